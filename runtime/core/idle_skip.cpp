// Idle-loop skip. At each interrupt check point the detector compares the
// guest registers with those of the previous visit of the same PC: a loop
// that stores nothing, touches no I/O and changes at most one register,
// counting down by one (or one RAM word, in the extended mode), is a
// busy-wait. After a few identical iterations guest time jumps forward by
// whole iterations to the next event the loop could observe. Runs on the
// guest-execution road: plain C-style.
#include "core/idle_skip.h"

#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/bus_observer.h"
#include "core/exceptions.h"
#include "core/memory.h"
#include "core/memory_diag.h"
#include "core/netplay_seam.h"
#include "core/psx_cycles.h"
#include "core/psx_devices.h"
#include "core/psx_ram_pages.h"
#include "core/timers.h"
#include "psx_cpu.h"
#include "psx_env.h"
#include "sio/sio.h"

// Provided by the DMA controller.
extern "C" uint32_t dma_cycles_to_deliverable_irq(uint32_t mask);

namespace {

constexpr uint32_t kMaxStreak = 1000000u;
constexpr uint64_t kMaxIteration = 0x8000u;
constexpr uint32_t kMaxInnerEdges = 8u;
constexpr int32_t kNoProgress = -1;
constexpr int32_t kInvalid = -2;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kSpuLine = 1u << 9;
// Lockstep is recording or replaying guest accesses.
constexpr int32_t kRecordedOrReplayed = PSX_BUS_OBS_BIT(PSX_BUS_OBS_REPLAY) | PSX_BUS_OBS_BIT(PSX_BUS_OBS_RECORD);

// The stand-in for the host's tracker flag. The record points to it, so it
// stays outside the record: a re-initialised record points here again.
int32_t s_dummy_track;
const uint32_t kNoStore = kNone;

// The switches, the host's hooks, the statistics and the detector's view
// of the loop being tracked.
struct IdleSkip {
    int32_t enabled = -1;
    int32_t ext = -1;
    uint32_t note_suppress = 0;
    PsxIdleSkipStats stats{};

    psx_idle_host_writer host_write = nullptr;
    int32_t *track = &s_dummy_track;
    const uint32_t *last_addr = &kNoStore;
    const uint32_t *last_val = &kNoStore;
    uint32_t sites[PSX_IDLE_MAX_SITES] = {};
    int site_count = 0;
    uint32_t audited_only = 0;

    uint32_t pc = 0;
    uint32_t have_snap = 0;
    uint32_t gpr[32] = {};
    uint32_t hi = 0;
    uint32_t lo = 0;
    uint64_t last_cycle = 0;
    uint64_t last_stores = 0;
    uint64_t last_mmio = 0;
    uint32_t store_addr = kNone;
    uint32_t store_val = 0;
    uint32_t edges = 0;
    uint32_t iter_edges = 0;
    uint32_t streak = 0;
    uint64_t quantum = 0;
    int32_t progress_reg = kInvalid;
    int32_t progress_delta = 0;
    uint32_t mem_progress = 0;
};

IdleSkip s;

// The tracker's flag also steers the inline guest store: every write of it
// recomputes the store road.
void set_track(int32_t on) {
    *s.track = on;
    psx_ram_store_road_update();
}

bool ext_enabled() {
    if (s.ext < 0) {
        const char *v = std::getenv("PSX_IDLE_SKIP_EXT");
        s.ext = psx_env_parse_on_off(v) == 1 ? 1 : 0;
        if (!v) set_track(0);
    }
    return s.ext > 0;
}

bool is_site(uint32_t pc) {
    for (int i = 0; i < s.site_count; i++)
        if (s.sites[i] == pc) return true;
    return false;
}

// An aligned word in the first 8 MiB of RAM or in the scratchpad.
bool counter_address(uint32_t a) {
    if (a == kNone || (a & 3u)) return false;
    uint32_t p = a & 0x1FFFFFFFu;
    return p < 0x800000u || (p >= 0x1F800000u && p < 0x1F800400u);
}

void light_reset() {
    s.pc = 0;
    s.streak = 0;
    s.have_snap = 0;
    s.edges = 0;
}

void full_reset() {
    light_reset();
    s.quantum = 0;
    s.progress_reg = kInvalid;
    s.progress_delta = 0;
    s.mem_progress = 0;
}

void restart(uint32_t pc) {
    s.pc = pc;
    s.have_snap = 0;
    s.edges = 0;
    s.streak = 0;
}

void note_counters() {
    s.last_cycle = psx_get_cycle_count();
    s.last_stores = g_guest_store_count;
    s.last_mmio = g_mmio_access_count;
}

void refresh_snapshot(const CPUState *cpu, bool mem_loop) {
    std::memcpy(s.gpr, cpu->gpr, sizeof s.gpr);
    s.hi = cpu->hi;
    s.lo = cpu->lo;
    s.store_addr = mem_loop ? *s.last_addr : kNone;
    s.store_val = mem_loop ? *s.last_val : 0;
    s.iter_edges = s.edges;
    s.edges = 0;
    s.have_snap = 1;
    note_counters();
}

void first_snapshot(const CPUState *cpu, bool mem_loop) {
    refresh_snapshot(cpu, mem_loop);
    s.streak = 0;
    s.quantum = 0;
    s.progress_reg = kInvalid;
    s.progress_delta = 0;
    s.mem_progress = 0;
}

// What changed since the snapshot: which single register counts down, and
// whether a RAM counter went down by one.
void classify(const CPUState *cpu, bool mem_loop, int32_t *reg, int32_t *delta, uint32_t *mem) {
    int changed = 0;
    int r = 0;
    for (int i = 1; i < 32; i++)
        if (cpu->gpr[i] != s.gpr[i]) {
            changed++;
            r = i;
        }
    *mem = 0;
    *delta = 0;
    if (changed == 0 && cpu->hi == s.hi && cpu->lo == s.lo) {
        *reg = kNoProgress;
    } else if (changed == 1 && cpu->hi == s.hi && cpu->lo == s.lo) {
        *delta = static_cast<int32_t>(cpu->gpr[r] - s.gpr[r]);
        *reg = *delta == -1 ? r : kInvalid;
    } else {
        *reg = kInvalid;
    }
    if (!mem_loop || *reg == kInvalid) return;
    uint32_t addr = *s.last_addr;
    uint32_t val = *s.last_val;
    bool counts_down = addr == s.store_addr && s.store_val >= 2 && val == s.store_val - 1;
    bool reg_holds_it = *reg == kNoProgress || cpu->gpr[*reg] == val;
    if (counts_down && reg_holds_it)
        *mem = 1;
    else
        *reg = kInvalid;
}

void try_skip(CPUState *cpu, uint32_t pc, bool mem_loop) {
    if (s.streak < PSX_IDLE_MIN_STREAK) return;
    bool inner = s.iter_edges != 0;
    if (inner && !s.mem_progress) return;
    uint64_t e = psx_idle_cycles_to_next_observable_event();
    if (inner || s.mem_progress) {
        // Cycles the devices have not been stepped over yet already count
        // against the distance.
        uint64_t pend = g_psx_clock.cycle_count - psx_devices_get_synced_cycle();
        if (pend >= e) return;
        e -= pend;
    }
    uint64_t q = s.quantum;
    if (q == 0 || q >= e) return;
    uint64_t n = inner ? (e - 1) / q : (e + q - 1) / q;
    int32_t r = s.progress_reg;
    if (r > 0) {
        uint64_t v = cpu->gpr[r];
        uint64_t limit = v ? v - 1 : 0;
        if (n > limit) n = limit;
    }
    if (s.mem_progress) {
        if (s.store_val < 2) return;
        if (n > s.store_val - 1u) n = s.store_val - 1u;
    }
    uint64_t cycles = q * n;
    if (n == 0 || cycles > PSX_IDLE_MAX_SKIP_CYCLES) return;

    if (r > 0) cpu->gpr[r] -= static_cast<uint32_t>(n);
    if (s.mem_progress && s.host_write) {
        s.store_val -= static_cast<uint32_t>(n);
        s.host_write(s.store_addr, s.store_val);
    }
    s.stats.cycles += cycles;
    s.stats.count++;
    s.stats.last_pc = pc;
    s.stats.last_quantum = static_cast<uint32_t>(q);
    uint32_t written = s.store_val;
    bool wrote = s.mem_progress != 0;
    psx_advance_cycles(static_cast<uint32_t>(cycles));
    first_snapshot(cpu, mem_loop);
    // The next iteration counts down from the value written back, not from
    // the loop's own last store.
    if (wrote) s.store_val = written;
}

} // namespace

extern "C" {

int32_t psx_idle_skip_setting(void) { return s.enabled; }
void psx_idle_skip_set_enabled(int32_t on) { s.enabled = on; }
void psx_idle_skip_set_ext(int32_t on) { s.ext = on; }
void psx_idle_note_suppress(int on) {
    if (on)
        s.note_suppress++;
    else
        s.note_suppress--;
}
uint32_t psx_idle_note_suppressed(void) { return s.note_suppress; }
const PsxIdleSkipStats *psx_idle_skip_stats(void) { return &s.stats; }
void psx_idle_skip_reset(void) { s = IdleSkip{}; }

int psx_idle_skip_is_enabled(void) {
    if (psx_seam_lockstep()) return 0;
    if (s.enabled < 0) s.enabled = psx_env_on("PSX_IDLE_SKIP");
    return s.enabled;
}

void psx_idle_skip_set_host_writer(psx_idle_host_writer writer) { s.host_write = writer; }

void psx_idle_skip_set_store_tracker(int32_t *track, const uint32_t *last_addr, const uint32_t *last_val) {
    s.track = track ? track : &s_dummy_track;
    psx_ram_store_road_update();
    s.last_addr = last_addr ? last_addr : &kNoStore;
    s.last_val = last_val ? last_val : &kNoStore;
}

void psx_idle_skip_set_store_counter_sites(const uint32_t *pcs, int count) {
    if (!pcs || count < 0) count = 0;
    if (count > static_cast<int>(PSX_IDLE_MAX_SITES)) count = PSX_IDLE_MAX_SITES;
    for (int i = 0; i < count; i++) s.sites[i] = pcs[i];
    s.site_count = count;
}

void psx_idle_skip_set_audited_only(int on) {
    s.audited_only = on != 0;
    full_reset();
}

uint32_t psx_idle_cycles_to_next_observable_event(void) {
    uint32_t mask = memory_get_i_mask();
    uint32_t e = interrupts_cycles_to_vblank();
    uint32_t v = timers_cycles_to_irq(mask);
    if (v < e) e = v;
    v = cdrom_cycles_to_irq(mask);
    if (v < e) e = v;
    v = dma_cycles_to_deliverable_irq(mask);
    if (v < e) e = v;
    v = sio_cycles_to_irq(mask);
    if (v < e) e = v;
    if (mask & kSpuLine) {
        v = psx_spu_sample_event_cycles_to_next();
        if (v < e) e = v;
    }
    return e ? e : 1u;
}

void psx_idle_note_check(CPUState *cpu, uint32_t pc) {
    if (g_psx_bus_replaying || s.note_suppress) return;
    if (!psx_idle_skip_is_enabled()) {
        if (s.audited_only) set_track(0);
        return;
    }
    if (s.audited_only && !is_site(pc)) {
        full_reset();
        set_track(0);
        return;
    }
    if (pc == 0) {
        light_reset();
        return;
    }
    if (g_psx_exc.in_exception || g_psx_exec.call_bail || g_psx_exec.precise_mode || (g_psx_bus_observed & kRecordedOrReplayed)) {
        light_reset();
        return;
    }

    bool ext = ext_enabled();
    if (ext && s.host_write && s.track != &s_dummy_track) set_track(1);
    bool mem_loop = ext && is_site(s.pc ? s.pc : pc);
    bool io = g_mmio_access_count != s.last_mmio;
    uint64_t stores = g_guest_store_count - s.last_stores;

    if (mem_loop) {
        if (s.pc && pc != s.pc) {
            if (s.edges < kMaxInnerEdges && !io) {
                s.edges++;
                return;
            }
            restart(pc);
        } else if (s.pc != pc) {
            restart(pc);
        } else if (s.have_snap && (stores != 1 || !counter_address(*s.last_addr))) {
            restart(pc);
        }
    } else if (s.pc != pc || stores != 0) {
        restart(pc);
    }

    if (io) {
        restart(pc);
        note_counters();
        return;
    }
    if (!s.have_snap) {
        first_snapshot(cpu, mem_loop);
        return;
    }

    int32_t reg;
    int32_t delta;
    uint32_t mem;
    classify(cpu, mem_loop, &reg, &delta, &mem);
    uint64_t len = psx_get_cycle_count() - s.last_cycle;
    if (len == 0 || len > kMaxIteration || reg == kInvalid) {
        s.streak = 0;
        s.progress_reg = reg;
    } else if (s.streak > 0 && len == s.quantum && reg == s.progress_reg &&
               delta == s.progress_delta && mem == s.mem_progress && s.edges == s.iter_edges) {
        if (s.streak < kMaxStreak) s.streak++;
    } else {
        s.streak = 1;
        s.quantum = len;
        s.progress_reg = reg;
        s.progress_delta = delta;
        s.mem_progress = mem;
    }
    refresh_snapshot(cpu, mem_loop);
    try_skip(cpu, pc, mem_loop);
}

void psx_idle_skip_reset_detector(uint64_t now) {
    full_reset();
    if (s.audited_only) set_track(0);
    s.last_cycle = now;
}

} // extern "C"
