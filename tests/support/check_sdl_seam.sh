#!/bin/sh
# Only the SDL seam includes SDL: its video, window, render and event half
# (runtime/platform/sdl_seam.cpp) and its audio half
# (runtime/hostio/psx_sdl_audio.cpp). The session's first window
# (runtime/host/session_window.cpp) stands in for the host present until the
# session set-up calls the seam's window and present, and is let through
# until then. Any other file that does is named and the check fails.
set -u
root=$1
found=$(grep -rlE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](SDL2?/)?SDL' "$root/runtime" "$root/launcher" "$root/tools" 2>/dev/null |
    grep -vE '/runtime/(platform/sdl_seam|hostio/psx_sdl_audio|host/session_window)\.cpp$')
if [ -n "$found" ]; then
    echo "SDL included outside the seam:" >&2
    echo "$found" >&2
    exit 1
fi
echo "only the seam includes SDL"
