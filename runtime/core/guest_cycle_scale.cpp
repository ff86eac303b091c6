// Guest cycle scale: the configured and live divisors, the mod gate and
// the RAM gates, and the Q16 reciprocal the charge path multiplies by.
#include "core/guest_cycle_scale.h"

#include "core/mod_seam.h"
#include "core/psx_cycles.h"

namespace {

struct RamGate {
    uint32_t address;
    uint32_t size;
    uint32_t mask;
    uint32_t expected;
};

// The configured and live divisors, the mod gate and the RAM gates,
// re-initialised whole by psx_guest_cycle_scale_reset.
struct GuestCycleScale {
    uint32_t cfg = 1;
    uint32_t live = 1;
    uint32_t gated = 0;
    uint32_t open = 0;
    RamGate ram[PSX_GCS_MAX_RAM_GATES] = {};
    uint32_t ram_n = 0;
    uint32_t ram_open = 0;
    psx_gcs_ram_reader ram_read = nullptr;
};
GuestCycleScale s_gcs;

void set_live(uint32_t divisor, uint32_t recip) {
    s_gcs.live = divisor;
    g_psx_clock.gcs_recip_q16 = recip;
    g_psx_clock.gcs_frac = 0;
    // Cycles already batched were charged at the old rate; the next charge
    // must take the slow road so they are committed before the new one.
    g_psx_clock.batch_limit = 0;
}

void apply_gate_rule() {
    bool closed = (s_gcs.gated && !s_gcs.open) || (s_gcs.ram_n && !s_gcs.ram_open);
    if (closed) {
        if (s_gcs.live != 1) set_live(1, PSX_GCS_UNSCALED);
        return;
    }
    uint32_t d = s_gcs.cfg;
    if (s_gcs.live != d) set_live(d, d == 1 ? PSX_GCS_UNSCALED : (0x10000u + d / 2) / d);
}

} // namespace

extern "C" {

void psx_guest_cycle_scale_reset(void) {
    s_gcs = GuestCycleScale{};
    set_live(1, PSX_GCS_UNSCALED);
}

void psx_guest_cycle_scale_set(uint32_t divisor) {
    if (divisor == 0) divisor = 1;
    if (divisor > PSX_GCS_MAX_DIVISOR) divisor = PSX_GCS_MAX_DIVISOR;
    s_gcs.cfg = divisor;
    apply_gate_rule();
}

void psx_guest_cycle_scale_set_gated(int gated) {
    s_gcs.gated = gated != 0;
    apply_gate_rule();
}

void psx_guest_cycle_scale_gate_open(int open) {
    s_gcs.open = open != 0;
    apply_gate_rule();
}

void psx_mod_set_guest_cycle_scale_gate(int open) {
    const PsxModSeam *mods = psx_mod_seam();
    if (mods && mods->host_output_scope()) return;
    psx_guest_cycle_scale_gate_open(open);
}

void psx_guest_cycle_scale_set_ram_reader(psx_gcs_ram_reader reader) { s_gcs.ram_read = reader; }

int psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t size, uint32_t mask, uint32_t value) {
    if (s_gcs.ram_n >= PSX_GCS_MAX_RAM_GATES) return 0;
    if (size != 1 && size != 2 && size != 4) return 0;
    uint32_t p = address & 0x1FFFFFFFu;
    if (p & (size - 1)) return 0;
    if (p & 0x1F800000u) return 0;
    if (size == 1) mask &= 0xFFu;
    if (size == 2) mask &= 0xFFFFu;
    s_gcs.ram[s_gcs.ram_n++] = RamGate{p, size, mask, value & mask};
    s_gcs.ram_open = 0;
    // Closed until the next VBlank evaluation says otherwise.
    set_live(1, PSX_GCS_UNSCALED);
    return 1;
}

void psx_guest_cycle_scale_ram_gate_clear(void) {
    s_gcs.ram_n = 0;
    s_gcs.ram_open = 0;
    apply_gate_rule();
}

void psx_guest_cycle_scale_vblank(void) {
    if (!s_gcs.ram_n || !s_gcs.ram_read) return;
    uint32_t open = 1;
    for (uint32_t i = 0; i < s_gcs.ram_n; i++) {
        const RamGate &g = s_gcs.ram[i];
        if ((s_gcs.ram_read(g.address, g.size) & g.mask) != g.expected) {
            open = 0;
            break;
        }
    }
    if (open != s_gcs.ram_open) {
        s_gcs.ram_open = open;
        apply_gate_rule();
    }
}

void psx_guest_cycle_scale_snapshot(psx_guest_cycle_scale_state *out) {
    if (!out) return;
    out->frac = g_psx_clock.gcs_frac;
    out->gate_open = s_gcs.open;
    out->ram_gate_open = s_gcs.ram_open;
}

void psx_guest_cycle_scale_restore(const psx_guest_cycle_scale_state *in) {
    if (!in) return;
    s_gcs.open = in->gate_open != 0;
    s_gcs.ram_open = in->ram_gate_open != 0;
    apply_gate_rule();
    g_psx_clock.gcs_frac = g_psx_clock.gcs_recip_q16 != PSX_GCS_UNSCALED ? (in->frac & 0xFFFFu) : 0;
}

uint32_t psx_guest_cycle_scale(void) { return s_gcs.live; }
uint32_t psx_mod_guest_cycle_scale(void) { return s_gcs.live; }
uint32_t psx_guest_cycle_scale_config(void) { return s_gcs.cfg; }

} // extern "C"
