#!/bin/sh
# Compiles each header that generated routines include, alone, as C99.
set -eu
cc="$1"
root="$2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for h in include/psx_cpu.h include/psx_fatal.h core/memory.h core/psx_ram_geometry.h \
         core/psx_loads.h core/psx_cycles.h core/psx_icache.h gte/gte.h core/interrupts.h \
         core/exceptions.h exec/psx_generated.h exec/psx_bios_backend.h exec/psx_dispatch_loop.h \
         exec/psx_exception_calls.h exec/traps.h diag/debug_server.h core/mips_decode.h \
         exec/data_shards.h exec/vsync_hle.h overlay/overlay_module.h core/check_polls.h \
         core/mod_seam.h core/netplay_seam.h core/render_pass_seam.h cdrom/cdrom_seams.h gpu/gpu_seams.h \
         core/guest_exec_seam.h; do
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
    g_psx_clock.bb_defer++;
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
# A routine and a dispatch unit written to the generated-routine contract.
cat > "$tmp/image.c" <<'EOF2'
#include "exec/psx_generated.h"
void img_func_1FC00100(CPUState *c);
void img_func_1FC00100(CPUState *c) {
    uint32_t v = 0, rt_pending = 0;
    uint32_t resume = psx_gen_enter(c, 0x1FC00100u);
    if (resume == 0xBFC00110u) goto r_110;
    psx_gen_insn(c, 0xBFC00100u, psx_insn_uses_mask(0x8C880000u));
    if (psx_gen_lw(c, 0xBFC00100u, c->gpr[4], 8, 1u << 4, &v)) goto out;
    rt_pending = v;
    psx_gen_insn(c, 0xBFC00104u, psx_insn_uses_mask(0x25290001u));
    c->gpr[9] += 1;
    c->gpr[8] = rt_pending;
    psx_gen_insn(c, 0xBFC00108u, psx_insn_uses_mask(0x0C000000u));
    c->gpr[31] = 0xBFC00110u;
    if (psx_gen_check(c, 0xBFC00200u)) goto out;
    psx_gen_insn(c, 0xBFC0010Cu, 0);
    if (psx_gen_sw(c, 0xBFC0010Cu, c->gpr[29], c->gpr[8])) goto out;
    c->pc = 0xBFC00200u;
    goto out;
r_110:
    psx_gen_insn(c, 0xBFC00110u, psx_insn_uses_mask(0x0000000Cu));
    if (psx_gen_syscall(c, 0xBFC00110u)) goto out;
    if (psx_gen_mtc0(c, 12, c->gpr[8], 0xBFC00118u)) goto out;
    psx_gen_rfe(c);
    c->gpr[2] = psx_gen_lwl(c, c->gpr[4] + 3u, 2, 0, c->gpr[2]);
    psx_gen_swr(c, 0xBFC0011Cu, c->gpr[4], c->gpr[2]);
    if (psx_gen_jump_target_bad(c, 0xBFC00120u, c->gpr[31])) goto out;
    c->pc = c->gpr[31];
out:
    psx_gen_leave();
}
static void img_func_1FC00100_cont_BFC00110(CPUState *c) {
    c->pc = 0xBFC00110u;
    img_func_1FC00100(c);
}
static const psx_dispatch_entry img_table[] = {
    {0x1FC00100u, 0, img_func_1FC00100},
    {0x1FC00110u, 0, img_func_1FC00100_cont_BFC00110},
};
static const struct psx_bios_image img_image = {0x500u, 0x600u, 0x1000u, 0, 0, 0x80000u, 0, 0, "", "IMG", 0};
static const psx_dispatch_image img_dispatch = {&img_image, img_table, 2, 0, 0, 0, 0};
static void img_psx_dispatch(CPUState *c, uint32_t pc) { psx_dispatch_loop(&img_dispatch, c, pc, 0); }
static int img_psx_dispatch_call(CPUState *c, uint32_t pc, uint32_t ret) {
    return psx_dispatch_loop(&img_dispatch, c, pc, ret);
}
const psx_bios_backend img_psx_bios_backend = {&img_image, img_psx_dispatch, img_psx_dispatch_call, 0, 0, 0, 0};
EOF2
for f in use image; do
    if [ "$(basename "$cc")" = tcc ]; then
        "$cc" -I"$root" -I"$root/include" -c "$tmp/$f.c" -o "$tmp/$f.o"
    else
        "$cc" -std=c99 -pedantic-errors -Wall -Wextra -Werror -O2 -I"$root" -I"$root/include" -c "$tmp/$f.c" -o "$tmp/$f.o"
    fi
done
echo "C99 headers build with $cc"
