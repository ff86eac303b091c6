#!/bin/sh
# Layers point one way: the machine core and the device folders include
# nothing of the folders above them. What they need from above goes
# through the seams they own, which the higher modules fill. Every include
# line that reaches up is named and the check fails.
set -u
root=$1
lower="core gpu cdrom spu sio mdec gte regional"
higher="exec|overlay|gl|savestate|mods|modpkg|netplay|renderpass|host|hostio|video|present|framegen|fmvhd|postfx|hdtex|xlate|codegen|menu|debugcmd"
found=""
for d in $lower; do
    hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<](\.\./)*($higher)/" "$root/runtime/$d")
    [ -n "$hits" ] && found="$found$hits
"
done
if [ -n "$found" ]; then
    echo "a lower layer includes a higher one:" >&2
    printf '%s' "$found" >&2
    exit 1
fi
echo "the core and the devices include no higher layer"
