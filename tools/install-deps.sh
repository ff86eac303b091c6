#!/bin/sh
# Installs every Debian 12 package the build and the tests need, skipping
# those already present. Runs apt-get directly as root, through sudo otherwise.
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config git
libsdl2-dev libimgui-dev libtoml11-dev libfmt-dev nlohmann-json3-dev
fonts-lato fonts-noto-core fonts-noto-cjk fonttools xdotool openbox
libfreetype-dev libharfbuzz-dev fonts-noto-color-emoji
zlib1g-dev libwebp-dev libstb-dev libxxhash-dev
liblzma-dev libflac-dev libzstd-dev
libgl-dev libgl1-mesa-dri libegl-dev
googletest libgtest-dev libgmock-dev libbenchmark-dev
gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu
tcc mame-tools genisoimage xorriso xdelta3 xvfb xauth zip libx11-dev
clang-14 libclang-rt-14-dev
curl openssl python3
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
else
    SUDO="sudo"
fi

echo "install-deps: installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
