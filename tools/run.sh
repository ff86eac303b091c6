#!/bin/sh
# Installs what is missing, builds the program and runs it with the given
# arguments.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build/release" -j "$(nproc)" --target tovalin
exec "$root/build/release/tovalin" "$@"
