#!/bin/sh
# Compiles each header that generated routines include, alone, as C99.
set -eu
cc="$1"
root="$2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for h in include/psx_cpu.h include/psx_fatal.h core/memory.h core/psx_ram_geometry.h gte/gte.h; do
    printf '#include "%s"\nint main(void) { return 0; }\n' "$h" > "$tmp/t.c"
    if [ "$(basename "$cc")" = tcc ]; then
        "$cc" -I"$root" -I"$root/include" -c "$tmp/t.c" -o "$tmp/t.o"
    else
        "$cc" -std=c99 -pedantic-errors -Wall -Wextra -Werror -I"$root" -I"$root/include" -c "$tmp/t.c" -o "$tmp/t.o"
    fi
done
echo "C99 headers build with $cc"
