#!/bin/sh
# Installs what is missing, builds with warnings as errors and runs every
# test; then does the same under AddressSanitizer and UndefinedBehaviorSanitizer;
# then fuzzes every parser of outside input for a short fixed time
# (QV_FUZZ_SECONDS each, as many at once as there are cores; 0 skips it).
set -eu
cd "$(dirname "$0")/.."
./tools/install-deps.sh
jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON
cmake --build build/release -j "$jobs"
(cd build/release && ctest -j "$jobs" --output-on-failure)

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_WERROR=ON -DQV_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
(cd build/sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest -j "$jobs" --output-on-failure)

# The fuzz targets are built by clang-14 with libFuzzer over the same
# runtime sources; a fault fails the run and keeps its input under
# tests/fuzz/regressions/.
fuzz_seconds="${QV_FUZZ_SECONDS:-20}"
if [ "$fuzz_seconds" != 0 ]; then
    CC=clang-14 CXX=clang++-14 cmake -S tests/fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build/fuzz -j "$jobs"
    sh tests/fuzz/run_fuzzers.sh build/fuzz "$fuzz_seconds"
fi
