#!/bin/sh
# Compiles each header that generated routines include, alone, as C99.
set -eu
cc="$1"
root="$2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for h in include/psx_cpu.h include/psx_fatal.h core/memory.h core/psx_ram_geometry.h \
         core/psx_loads.h core/psx_cycles.h core/psx_icache.h gte/gte.h; do
    printf '#include "%s"\nint main(void) { return 0; }\n' "$h" > "$tmp/t.c"
    if [ "$(basename "$cc")" = tcc ]; then
        "$cc" -I"$root" -I"$root/include" -c "$tmp/t.c" -o "$tmp/t.o"
    else
        "$cc" -std=c99 -pedantic-errors -Wall -Wextra -Werror -I"$root" -I"$root/include" -c "$tmp/t.c" -o "$tmp/t.o"
    fi
done
# What a generated routine does with them: the inline charge, step, load
# and fetch bodies must compile as well as parse.
cat > "$tmp/use.c" <<'EOF2'
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
uint32_t routine(CPUState *c);
uint32_t routine(CPUState *c) {
    uint32_t v;
    g_psx_cyc_bb_defer++;
    psx_icache_fetch(c, 0x80010000u);
    psx_cyc_step(c, 1u << 4);
    v = psx_cyc_load_word(c, 0x80001000u, 8, 1u << 29);
    v += psx_cyc_load_half(c, 0x80001004u, 9, 1u << 29);
    psx_cyc_charge(3);
    psx_muldiv_set(c, psx_mult_latency_s((int32_t)v) + psx_mult_latency_u(v));
    psx_cyc_batch_flush();
    psx_cyc_bb_defer_end();
    psx_advance_cycles(1);
    return v;
}
EOF2
if [ "$(basename "$cc")" = tcc ]; then
    "$cc" -I"$root" -I"$root/include" -c "$tmp/use.c" -o "$tmp/use.o"
else
    "$cc" -std=c99 -pedantic-errors -Wall -Wextra -Werror -O2 -I"$root" -I"$root/include" -c "$tmp/use.c" -o "$tmp/use.o"
fi
echo "C99 headers build with $cc"
