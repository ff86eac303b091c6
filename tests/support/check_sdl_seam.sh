#!/bin/sh
# Only the SDL seam includes SDL: any other source or header that does is
# named and the check fails.
set -u
root=$1
found=$(grep -rlE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](SDL2?/)?SDL' "$root/runtime" "$root/launcher" "$root/tools" 2>/dev/null |
    grep -v '/runtime/platform/sdl_seam\.cpp$')
if [ -n "$found" ]; then
    echo "SDL included outside runtime/platform/sdl_seam.cpp:" >&2
    echo "$found" >&2
    exit 1
fi
echo "only the seam includes SDL"
