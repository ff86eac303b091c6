// The VSync query stand-in. It replays the guest routine's "-1" path
// instruction by instruction, with the same fetches, steps, loads, stores
// and interrupt checks, so guest time and memory are as if the routine had
// run. The routine it stands for (P = its address):
//
//   P+00 lui v0 / lw v0,(v0)        v0 = *gpustat_ptr
//   P+08 lui v1 / lw v1,(v1)        v1 = *timer1_ptr
//   P+10 addiu sp,-32; sw ra,24(sp); sw s1,20(sp); sw s0,16(sp)
//   P+20 lw s0,0(v0); lw v0,0(v1)   GPUSTAT, timer 1
//   P+28 lui v1 / lw v1,(v1)        v1 = *timer1_cache
//   P+30 subu v0,v0,v1; andi s1,v0,0xFFFF
//   P+38 bgez a0,<other path>; nop  (falls through to P+40 for -1)
//   P+40 lui v0 / lw v0,(v0)        v0 = *counter, the result
//   P+48 j P+130; nop
//   P+130 lw ra,24(sp); lw s1,20(sp); lw s0,16(sp); addiu sp,32
//   P+140 jr ra; nop
//
// Written C-style: it runs on the guest-execution road.
#include "exec/vsync_hle.h"

#include <cstdio>

#include "cdrom/cdrom.h"
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/mips_decode.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/psx_loads.h"
#include "diag/debug_server.h"
#include "psx_cpu.h"

namespace {

constexpr uint32_t kGpuStat = 0x1F801814u;
constexpr uint32_t kTimer1Count = 0x1F801110u;

// The routine's instruction words as far as timing sees them (register
// fields only: the step's register mask comes from them).
constexpr uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt) { return op << 26 | rs << 21 | rt << 16; }
enum : uint32_t { kV0 = 2, kV1 = 3, kA0 = 4, kS0 = 16, kS1 = 17, kSp = 29, kRa = 31 };
constexpr uint32_t kLuiV0 = itype(MIPS_OP_LUI, 0, kV0);
constexpr uint32_t kLuiV1 = itype(MIPS_OP_LUI, 0, kV1);
constexpr uint32_t kLwV0V0 = itype(MIPS_OP_LW, kV0, kV0);
constexpr uint32_t kLwV1V1 = itype(MIPS_OP_LW, kV1, kV1);
constexpr uint32_t kAddiuSp = itype(MIPS_OP_ADDIU, kSp, kSp);
constexpr uint32_t kSwRa = itype(MIPS_OP_SW, kSp, kRa);
constexpr uint32_t kSwS1 = itype(MIPS_OP_SW, kSp, kS1);
constexpr uint32_t kSwS0 = itype(MIPS_OP_SW, kSp, kS0);
constexpr uint32_t kLwS0V0 = itype(MIPS_OP_LW, kV0, kS0);
constexpr uint32_t kLwV0V1 = itype(MIPS_OP_LW, kV1, kV0);
constexpr uint32_t kSubu = kV0 << 21 | kV1 << 16 | kV0 << 11 | MIPS_FN_SUBU;
constexpr uint32_t kAndiS1 = itype(MIPS_OP_ANDI, kV0, kS1);
constexpr uint32_t kBgezA0 = itype(MIPS_OP_REGIMM, kA0, 1);
constexpr uint32_t kJ = MIPS_OP_J << 26;
constexpr uint32_t kLwRa = itype(MIPS_OP_LW, kSp, kRa);
constexpr uint32_t kLwS1 = itype(MIPS_OP_LW, kSp, kS1);
constexpr uint32_t kLwS0 = itype(MIPS_OP_LW, kSp, kS0);
constexpr uint32_t kJrRa = kRa << 21 | MIPS_FN_JR;
constexpr uint32_t kNop = 0;

struct SiteList {
    uint32_t pc[PSX_VSYNC_HLE_MAX_SITES];
    uint32_t n;
};

// The stand-in's configuration, sites and counts, re-initialised whole by
// psx_vsync_hle_reset.
struct VsyncHle {
    uint32_t cfg_func, cfg_counter, cfg_gpustat_ptr, cfg_timer1_ptr, cfg_timer1_cache;
    uint32_t enabled = 1, horizon_enabled = 1, extra_horizon_enabled = 1, horizon_any;
    SiteList horizon_sites, extra_horizon_sites;
    uint64_t calls, handled, fallback_mode, fallback_diagnostic, fallback_layout;
    uint64_t horizon_hits, horizon_cycles, extra_horizon_hits, extra_horizon_cycles;
};
VsyncHle s_vh;

void add_site(SiteList &l, uint32_t pc) {
    if (pc == 0 || l.n >= PSX_VSYNC_HLE_MAX_SITES) return;
    for (uint32_t k = 0; k < l.n; k++)
        if (l.pc[k] == pc) return;
    l.pc[l.n++] = pc;
}

bool has_site(const SiteList &l, uint32_t pc) {
    for (uint32_t k = 0; k < l.n; k++)
        if (l.pc[k] == pc) return true;
    return false;
}

bool load_delay_on() {
    int32_t on = g_psx_clock.load_delay;
    if (on < 0) on = psx_load_delay_enabled();
    return on != 0;
}

inline void step(CPUState *c, uint32_t w) { psx_cyc_step(c, mips_step_uses(w)); }

// A load instruction: with the load-delay model on, the load's own timing
// is the instruction's step.
uint32_t load(CPUState *c, uint32_t w, uint32_t address) {
    uint32_t uses = mips_step_uses(w);
    if (!load_delay_on()) psx_cyc_step(c, uses);
    return psx_cyc_load_word(c, address, mips_rt(w), uses);
}

void load_timing_only(CPUState *c, uint32_t w, uint32_t address) {
    uint32_t uses = mips_step_uses(w);
    if (!load_delay_on()) psx_cyc_step(c, uses);
    psx_cyc_load_word_timing_only(c, address, mips_rt(w), uses);
}

void store(CPUState *c, uint32_t w, uint32_t pc, uint32_t address, uint32_t value) {
    step(c, w);
    g_debug_last_store_pc = pc;
    c->write_word(address, value);
}

// The interrupt check before a control transfer; true when an interrupt
// (or a bail) moved control, and the routine leaves at once.
bool moved(CPUState *c, uint32_t next) {
    c->pc = next;
    psx_cyc_batch_flush();
    psx_check_interrupts_at(c, next);
    return g_psx_exec.call_bail || c->pc != next;
}

void horizon(uint32_t ra) {
    const bool main_site = has_site(s_vh.horizon_sites, ra);
    const bool extra_site = !main_site && has_site(s_vh.extra_horizon_sites, ra);
    if (!s_vh.horizon_enabled || !cdrom_load_in_progress()) return;
    if (!main_site && !s_vh.horizon_any && !(extra_site && s_vh.extra_horizon_enabled)) return;
    uint32_t d = cycles_to_next_event();
    if (d <= 64u) d = cdrom_cycles_to_irq(0xFFFFFFFFu);
    if (d < PSX_VSYNC_HLE_HORIZON_MIN || d > PSX_VSYNC_HLE_HORIZON_MAX) return;
    psx_cyc_batch_flush();
    psx_cyc_charge(d);
    psx_cyc_batch_flush();
    if (extra_site) {
        s_vh.extra_horizon_hits++;
        s_vh.extra_horizon_cycles += d;
    } else {
        s_vh.horizon_hits++;
        s_vh.horizon_cycles += d;
    }
}

} // namespace

extern "C" {

void psx_vsync_hle_reset(void) { s_vh = VsyncHle{}; }

uint32_t psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                       uint32_t timer1_cache) {
    s_vh.cfg_func = func;
    s_vh.cfg_counter = counter;
    s_vh.cfg_gpustat_ptr = gpustat_ptr;
    s_vh.cfg_timer1_ptr = timer1_ptr;
    s_vh.cfg_timer1_cache = timer1_cache;
    return timer1_cache;
}

void psx_vsync_query_hle_add_event_horizon_site(uint32_t return_address) {
    add_site(s_vh.horizon_sites, return_address);
}

void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t return_address) {
    add_site(s_vh.extra_horizon_sites, return_address);
}

int psx_vsync_query_hle_set_enabled(int on) { return static_cast<int>(s_vh.enabled = on ? 1u : 0u); }
int psx_vsync_query_hle_set_horizon_enabled(int on) { return static_cast<int>(s_vh.horizon_enabled = on ? 1u : 0u); }
int psx_vsync_query_hle_set_extra_horizon_enabled(int on) {
    return static_cast<int>(s_vh.extra_horizon_enabled = on ? 1u : 0u);
}
int psx_vsync_query_hle_set_horizon_any(int on) { return static_cast<int>(s_vh.horizon_any = on ? 1u : 0u); }

int psx_vsync_query_hle_try(struct CPUState *cpu, uint32_t pc) {
    if (!s_vh.cfg_func || pc != s_vh.cfg_func) return 0;
    return psx_vsync_query_hle_enter(cpu, s_vh.cfg_func, s_vh.cfg_counter, s_vh.cfg_gpustat_ptr, s_vh.cfg_timer1_ptr,
                                     s_vh.cfg_timer1_cache);
}

int psx_vsync_query_hle_enter(struct CPUState *cpu, uint32_t func, uint32_t counter, uint32_t gpustat_ptr,
                              uint32_t timer1_ptr, uint32_t timer1_cache) {
    uint32_t *r = cpu->gpr;
    const uint32_t p = func;
    s_vh.calls++;
    if (!s_vh.enabled || r[kA0] != 0xFFFFFFFFu) {
        s_vh.fallback_mode++;
        return 0;
    }
    if (g_psx_exec.precise_mode) {
        s_vh.fallback_diagnostic++;
        return 0;
    }
    // Until the game has stored the register addresses, the routine would
    // read something else: let it run.
    if (cpu->read_word(gpustat_ptr) != kGpuStat || cpu->read_word(timer1_ptr) != kTimer1Count) {
        s_vh.fallback_layout++;
        return 0;
    }
    s_vh.handled++;
    horizon(r[kRa]);

    psx_icache_fetch(cpu, p);
    step(cpu, kLuiV0);
    r[kV0] = load(cpu, kLwV0V0, gpustat_ptr);
    step(cpu, kLuiV1);
    r[kV1] = load(cpu, kLwV1V1, timer1_ptr);

    psx_icache_fetch(cpu, p + 0x10u);
    step(cpu, kAddiuSp);
    r[kSp] -= 32u;
    store(cpu, kSwRa, p + 0x14u, r[kSp] + 24u, r[kRa]);
    store(cpu, kSwS1, p + 0x18u, r[kSp] + 20u, r[kS1]);
    store(cpu, kSwS0, p + 0x1Cu, r[kSp] + 16u, r[kS0]);

    // The device registers are read for their cost only: the result does
    // not depend on them.
    psx_icache_fetch(cpu, p + 0x20u);
    load_timing_only(cpu, kLwS0V0, kGpuStat);
    r[kS0] = 0;
    load_timing_only(cpu, kLwV0V1, kTimer1Count);
    r[kV0] = 0;
    step(cpu, kLuiV1);
    r[kV1] = load(cpu, kLwV1V1, timer1_cache);

    psx_icache_fetch(cpu, p + 0x30u);
    step(cpu, kSubu);
    r[kV0] -= r[kV1];
    step(cpu, kAndiS1);
    r[kS1] = r[kV0] & 0xFFFFu;
    step(cpu, kBgezA0);
    if (moved(cpu, p + 0x40u)) return 1;
    step(cpu, kNop);

    psx_icache_fetch(cpu, p + 0x40u);
    step(cpu, kLuiV0);
    r[kV0] = load(cpu, kLwV0V0, counter);
    step(cpu, kJ);
    if (moved(cpu, p + 0x130u)) return 1;
    step(cpu, kNop);

    psx_icache_fetch(cpu, p + 0x130u);
    r[kRa] = load(cpu, kLwRa, r[kSp] + 24u);
    r[kS1] = load(cpu, kLwS1, r[kSp] + 20u);
    r[kS0] = load(cpu, kLwS0, r[kSp] + 16u);
    step(cpu, kAddiuSp);
    r[kSp] += 32u;

    psx_icache_fetch(cpu, p + 0x140u);
    step(cpu, kJrRa);
    if (moved(cpu, r[kRa])) return 1;
    step(cpu, kNop);
    cpu->pc = r[kRa];
    return 1;
}

int psx_vsync_query_hle_stats_json(char *buf, size_t size) {
    if (!buf || size == 0) return 0;
    int n = std::snprintf(
        buf, size,
        "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,\"calls\":%llu,"
        "\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,\"fallback_layout\":%llu,"
        "\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,\"extra_horizon_sites\":%u,"
        "\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
        static_cast<int>(s_vh.enabled), static_cast<int>(s_vh.horizon_enabled), static_cast<int>(s_vh.extra_horizon_enabled),
        static_cast<int>(s_vh.horizon_any), static_cast<unsigned long long>(s_vh.calls),
        static_cast<unsigned long long>(s_vh.handled), static_cast<unsigned long long>(s_vh.fallback_mode),
        static_cast<unsigned long long>(s_vh.fallback_diagnostic), static_cast<unsigned long long>(s_vh.fallback_layout),
        s_vh.horizon_sites.n, static_cast<unsigned long long>(s_vh.horizon_hits),
        static_cast<unsigned long long>(s_vh.horizon_cycles), s_vh.extra_horizon_sites.n,
        static_cast<unsigned long long>(s_vh.extra_horizon_hits), static_cast<unsigned long long>(s_vh.extra_horizon_cycles));
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = 0;
        return 0;
    }
    return n;
}

void psx_vsync_query_hle_horizon_totals(uint64_t *hits, uint64_t *cycles) {
    if (hits) *hits = s_vh.horizon_hits + s_vh.extra_horizon_hits;
    if (cycles) *cycles = s_vh.horizon_cycles + s_vh.extra_horizon_cycles;
}

} // extern "C"
