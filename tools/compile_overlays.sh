#!/bin/sh
# The project's stand-in compile command for runtime overlay compilation.
# The runtime starts it with an argument vector (no shell in between) and
# hands it the captures file and the cache root in its environment:
#   PSX_OVERLAY_CAPTURES   overlay_captures.json to compile
#   PSX_OVERLAY_CACHE_DIR  root of the overlay cache
#   PSX_OVERLAY_ARCH_ABI   platform segment of cache paths (linux-x64)
# Options:
#   --psxgen PATH            the stand-in generator
#   --runtime-include DIR    runtime/include (psx_cpu.h)
#   --game-id ID             cache folder of the game
#   --config-hash HEX        the game configuration hash of the cache tag
#   --compiler gcc|tcc       tier to build for (default gcc)
#   --cc PATH                the compiler program (default: gcc or tcc)
# Each module is written beside its manifest under a temporary name and
# renamed into place, then announced as "PSX_SHARD_PUBLISHED <path>"; the
# run ends with "PSX_SHARD_RESULT ok=N failed=N skipped=N" and exit code 0
# only when nothing failed. Every outside value is used as one quoted word.
set -u

die() {
    printf 'compile_overlays: %s\n' "$1" >&2
    printf 'PSX_SHARD_RESULT ok=0 failed=1 skipped=0\n'
    exit 2
}

psxgen= inc= game= hash= compiler=gcc cc=
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || die "option $1 needs a value"
    case "$1" in
    --psxgen) psxgen=$2 ;;
    --runtime-include) inc=$2 ;;
    --game-id) game=$2 ;;
    --config-hash) hash=$2 ;;
    --compiler) compiler=$2 ;;
    --cc) cc=$2 ;;
    *) die "unknown option $1" ;;
    esac
    shift 2
done

captures=${PSX_OVERLAY_CAPTURES:-}
cache=${PSX_OVERLAY_CACHE_DIR:-}
arch=${PSX_OVERLAY_ARCH_ABI:-linux-x64}
[ -n "$psxgen" ] && [ -x "$psxgen" ] || die "--psxgen names no executable generator"
[ -n "$inc" ] && [ -f "$inc/psx_cpu.h" ] || die "--runtime-include has no psx_cpu.h"
[ -n "$captures" ] && [ -f "$captures" ] || die "PSX_OVERLAY_CAPTURES names no captures file"
[ -n "$cache" ] && [ -d "$cache" ] || die "PSX_OVERLAY_CACHE_DIR names no folder"
case "$game" in '' | *[!A-Za-z0-9_-]*) die "--game-id must be letters, digits, '-' or '_'" ;; esac
case "$hash" in '' | *[!0-9A-Fa-f]*) die "--config-hash must be hexadecimal" ;; esac
[ ${#hash} -le 8 ] || die "--config-hash has more than eight digits"
case "$arch" in '' | *[!A-Za-z0-9_-]*) die "PSX_OVERLAY_ARCH_ABI is not a plain name" ;; esac
case "$compiler" in gcc | tcc) ;; *) die "--compiler must be gcc or tcc" ;; esac
[ -n "$cc" ] || cc=$compiler

tag=$(printf 'cg22_e060fa62_gc%08x_f0' "0x$hash")
out="$cache/$game/$compiler/$arch/$tag"
mkdir -p "$out" || die "cannot create $out"
work=$(mktemp -d "${TMPDIR:-$out}/compile_overlays.XXXXXX") || die "cannot create a work folder"
trap 'rm -rf "$work"' EXIT

ok=0 failed=0 skipped=0
"$psxgen" --overlay --captures "$captures" --out-dir "$work" >"$work/list"
gen=$?
while read -r kind stem rest; do
    case "$kind" in
    overlay-failed) failed=$((failed + 1)); continue ;;
    overlay-skipped) skipped=$((skipped + 1)); continue ;;
    overlay) ;;
    *) continue ;;
    esac
    case "$stem" in *[!0-9A-F_]*) failed=$((failed + 1)); continue ;; esac
    # The name carries the manifest's checksum: the same bytes captured
    # again with other entries make a module of their own, and a module a
    # running program may have loaded is never replaced under its name.
    crc=$(cksum <"$work/$stem.ranges") || { failed=$((failed + 1)); continue; }
    name=$(printf '%s_%08X' "$stem" "${crc%% *}")
    if [ -f "$out/$name.so" ]; then
        skipped=$((skipped + 1))
        continue
    fi
    if [ "$compiler" = tcc ]; then
        "$cc" -shared -I"$inc" -o "$work/$name.so" "$work/$stem.c" >&2
    else
        "$cc" -std=c99 -O1 -shared -fPIC -I"$inc" -o "$work/$name.so" "$work/$stem.c" >&2
    fi
    if [ $? -ne 0 ]; then
        failed=$((failed + 1))
        continue
    fi
    # The manifest first: a module is never taken without it.
    if cp "$work/$stem.ranges" "$out/.$name.ranges.tmp" && mv -f "$out/.$name.ranges.tmp" "$out/$name.ranges" &&
        cp "$work/$name.so" "$out/.$name.so.tmp" && mv -f "$out/.$name.so.tmp" "$out/$name.so"; then
        ok=$((ok + 1))
        printf 'PSX_SHARD_PUBLISHED %s\n' "$out/$name.so"
    else
        rm -f "$out/.$name.ranges.tmp" "$out/.$name.so.tmp"
        failed=$((failed + 1))
    fi
done <"$work/list"
# A generator that failed without naming a window failed as a whole.
[ "$gen" -eq 0 ] || [ "$failed" -gt 0 ] || failed=1

printf 'PSX_SHARD_RESULT ok=%u failed=%u skipped=%u\n' "$ok" "$failed" "$skipped"
[ "$failed" -eq 0 ]
