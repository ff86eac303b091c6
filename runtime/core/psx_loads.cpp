// Cycle-charged loads: access classes by region and width, the load-delay
// credit retired at each load, and the RAM poll-proof penalty. Every
// charge goes through the cycle accounting, so a charge that reaches the
// deadline services the devices before the load reads.
#include "core/psx_loads.h"

#include "core/dma.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "diag/debug_server.h"
#include "psx_cpu.h"
#include "psx_env.h"

namespace {

// The environment's switches stay apart from the records: the
// environment's reset list holds their addresses.
PsxEnvSwitch s_env_load_delay = PSX_ENV_SWITCH("PSX_LOAD_DELAY", 1);
PsxEnvSwitch s_env_mmio_wait = PSX_ENV_SWITCH("PSX_MMIO_WAIT", 1);
PsxEnvSwitch s_env_poll_proof = PSX_ENV_SWITCH("PSX_POLL_PROOF", 0);

constexpr uint32_t kScratchBase = 0x1F800000u;
constexpr uint32_t kScratchEnd = 0x1F800400u;
constexpr uint32_t kIoBase = 0x1F801000u;
constexpr uint32_t kIoEnd = 0x1F803000u;

// Classes per width: word, halfword, byte, LWC2.
struct ClassRow {
    uint32_t first;
    uint32_t last;
    uint8_t cls[4];
};

// Device wait states of the I/O window, tested top to bottom. The SPU and
// CD-ROM buses are slow and narrow; the rest answer in a few cycles.
constexpr ClassRow kIoRows[] = {
    {0x1F801C00u, 0x1F801FFFu, {38, 18, 18, 37}}, // SPU
    {0x1F801800u, 0x1F80180Fu, {26, 14, 8, 25}},  // CD-ROM
    {0x1F801810u, 0x1F801817u, {3, 3, 3, 2}},     // GPU
    {0x1F801820u, 0x1F801827u, {3, 3, 3, 2}},     // MDEC
    {0x1F801000u, 0x1F801023u, {3, 3, 3, 2}},     // memory control
    {0x1F801040u, 0x1F80105Fu, {3, 3, 3, 2}},     // serial port
    {0x1F801070u, 0x1F801077u, {3, 3, 3, 2}},     // interrupt controller
    {0x1F801080u, 0x1F80113Fu, {3, 3, 3, 2}},     // DMA and root counters
};
constexpr uint8_t kFlat[4] = {2, 2, 2, 1};

// The rows laid out by 4-byte register: a load's class is one look-up.
struct IoClasses {
    uint8_t cls[(kIoEnd - kIoBase) / 4][4];
};

constexpr IoClasses io_classes() {
    IoClasses t{};
    for (uint32_t i = 0; i < (kIoEnd - kIoBase) / 4; i++) {
        const uint32_t p = kIoBase + 4u * i;
        const uint8_t *cls = kFlat;
        for (const ClassRow &row : kIoRows)
            if (p >= row.first && p <= row.last) {
                cls = row.cls;
                break;
            }
        for (int k = 0; k < 4; k++) t.cls[i][k] = cls[k];
    }
    return t;
}

constexpr IoClasses kIoClasses = io_classes();

inline bool in_ram(uint32_t p) { return (p & 0x1F800000u) == 0; }
inline bool in_scratchpad(uint32_t p) { return p >= kScratchBase && p < kScratchEnd; }

bool mmio_wait_enabled() { return psx_env_flag(&s_env_mmio_wait) != 0; }

uint32_t poll_proof_cycles() {
    long n = psx_env_number(&s_env_poll_proof);
    return n > 0 ? static_cast<uint32_t>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n) : 0u;
}

// The penalty that keeps tight RAM polling loops at console speed. Inside
// an idle-skip window at 1:1 it moves time directly, without a deadline
// check the skip has already accounted for.
void charge_poll_proof() {
    uint32_t n = poll_proof_cycles();
    if (!n || g_psx_bus_replaying) return;
    if (g_psx_clock.gcs_recip_q16 == PSX_GCS_UNSCALED && !g_psx_clock.step_conservative && g_psx_clock.fast_limit &&
        g_psx_clock.cycle_count + n <= g_psx_clock.fast_limit) {
        g_psx_clock.cycle_count += n;
        psx_cyc_batch_close_if_empty();
        return;
    }
    psx_cyc_charge(n);
}

// Steps 1 to 6 of a timed load.
void load_timing(CPUState *c, uint32_t a, uint32_t rt, uint32_t uses, int kind) {
    uint32_t i = c->ld_credit_index;
    if (c->ld_credit[i])
        c->ld_credit[i]--;
    else
        psx_cyc_charge(1);
    psx_cyc_clear_uses(c, uses & ~1u);

    uint32_t p = c->ld_pending_target;
    if (p == rt) {
        // A load into the register the previous load targets supersedes it.
        c->ld_credit[0] = static_cast<uint8_t>(c->ld_pending_credit);
        p = 0;
        c->ld_prev_target = 0;
    } else {
        c->ld_credit[p] = static_cast<uint8_t>(c->ld_pending_credit);
        c->ld_prev_target = static_cast<uint8_t>(p);
    }
    c->ld_pending_target = PSX_LD_NONE;
    c->ld_credit[c->ld_credit_index | (p & 31u)] = 0;
    c->ld_credit_index = 0;

    uint32_t phys = a & 0x1FFFFFFFu;
    if (in_scratchpad(phys)) {
        c->ld_pending_credit = 0;
        c->ld_pending_target = static_cast<uint8_t>(rt);
        return;
    }
    uint32_t cls = psx_load_access_class(a, kind);
    c->ld_pending_credit = static_cast<int32_t>(cls);
    psx_cyc_charge(p == PSX_LD_NONE ? cls + 2u : cls);
    c->ld_pending_target = static_cast<uint8_t>(rt);
    if (in_ram(phys)) charge_poll_proof();
}

// Direct RAM reads are only taken where no hook would see the access.
bool direct_ram_read_allowed(uint32_t a) {
    return !g_psx_bus_observed && !g_psx_bus_replaying && g_dma_move.depth == 0 && a < 0xC0000000u &&
           !g_ram_read_watch_active && in_ram(a & 0x1FFFFFFFu);
}

// The guest word at b, stored in guest byte order.
inline uint32_t le_word(const uint8_t *b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// A load's value after its timing (which may have serviced the devices):
// the scratchpad in place where nothing has to hear of it, else the bus.
// Word and halfword loads come aligned.
inline uint32_t scratchpad_or_bus_read(uint32_t a, uint32_t w) {
    if (const uint8_t *b = psx_scratchpad_load_target(a)) {
        if (w == 4) return le_word(b);
        if (w == 2) return uint32_t(b[0]) | uint32_t(b[1]) << 8;
        return b[0];
    }
    if (w == 4) return psx_read_word(a);
    if (w == 2) return psx_read_half(a);
    return psx_read_byte(a);
}

bool delay_on() {
    if (g_psx_clock.load_delay < 0) g_psx_clock.load_delay = psx_load_delay_enabled();
    return g_psx_clock.load_delay != 0;
}

} // namespace

extern "C" {

// The check count's step and the two limit bits of a loop on host locals
// (PSX_GEN_LOOP_CHECK and PSX_GEN_LOOP_DUE of psx_generated.h), kept in
// memory for the generated code to read.
extern const uint64_t g_psx_gen_loop_bits[2] = {0x100000000ull, 0x8000000080000000ull};

int psx_load_delay_enabled(void) {
    int on = psx_env_flag(&s_env_load_delay);
    g_psx_clock.load_delay = on;
    return on;
}

uint32_t psx_load_access_class(uint32_t address, int kind) {
    uint32_t p = address & 0x1FFFFFFFu;
    if (in_scratchpad(p)) return 0;
    if (in_ram(p)) return kind == PSX_LD_LWC2 ? 4u : PSX_LD_CLASS_RAM;
    if (p < kIoBase || p >= kIoEnd || !mmio_wait_enabled()) return kFlat[kind];
    return kIoClasses.cls[(p - kIoBase) >> 2][kind];
}

uint32_t psx_cyc_load_word_slow(struct CPUState *c, uint32_t address, uint32_t rt, uint32_t uses) {
    if (delay_on()) load_timing(c, address, rt, uses, PSX_LD_WORD);
    return scratchpad_or_bus_read(address, 4);
}

uint32_t psx_cyc_load_half_slow(struct CPUState *c, uint32_t address, uint32_t rt, uint32_t uses) {
    if (delay_on()) load_timing(c, address, rt, uses, PSX_LD_HALF);
    return scratchpad_or_bus_read(address, 2);
}

uint32_t psx_cyc_load_byte(struct CPUState *c, uint32_t address, uint32_t rt, uint32_t uses) {
    if (delay_on()) load_timing(c, address, rt, uses, PSX_LD_BYTE);
    if (direct_ram_read_allowed(address)) return g_psx_bus.ram[address & g_psx_ram_mask];
    return scratchpad_or_bus_read(address, 1);
}

void psx_cyc_load_word_timing_only(struct CPUState *c, uint32_t address, uint32_t rt, uint32_t uses) {
    if (delay_on()) load_timing(c, address, rt, uses, PSX_LD_WORD);
}

uint32_t psx_cyc_lwc2_read(struct CPUState *c, uint32_t address) {
    c->ld_credit[c->ld_credit_index] = 0;
    c->ld_credit_index = 0;
    uint32_t phys = address & 0x1FFFFFFFu;
    if (in_scratchpad(phys)) {
        c->ld_pending_target = PSX_LD_NONE;
        c->ld_pending_credit = 0;
    } else {
        uint32_t cls = psx_load_access_class(address, PSX_LD_LWC2);
        c->ld_pending_credit = static_cast<int32_t>(cls);
        psx_cyc_charge(c->ld_prev_target == PSX_LD_NONE ? cls + 2u : cls);
        // The destination is a GTE register, not a general one.
        c->ld_pending_target = PSX_LD_NONE;
        if (in_ram(phys)) charge_poll_proof();
    }
    uint32_t m = g_psx_ram_mask;
    uint32_t off = address & m;
    if (direct_ram_read_allowed(address) && off <= m - 3u) return le_word(g_psx_bus.ram + off);
    return scratchpad_or_bus_read(address, 4);
}

} // extern "C"
