// The DMA controller. Transfers whose timing the guest cannot observe move
// their words when started and only delay the completion; the MDEC and the
// CD-ROM drive set the pace of theirs, so those move in dma_advance as
// guest time passes, limited by a per-channel cycle credit. Emulation
// thread only; everything here runs on the guest road and stays C-style.
#include "core/dma.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cdrom/cdrom.h"
#include "core/bus_observer.h"
#include "core/dirty_ram.h"
#include "core/dma_diag.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/memory_diag.h"
#include "core/mod_memory.h"
#include "core/psx_cycles.h"
#include "core/psx_devices.h"
#include "core/psx_ram_pages.h"
#include "core/psx_ram_geometry.h"
#include "core/render_pass_seam.h"
#include "diag/debug_server.h"
#include "diag/event_ring.h"
#include "diag/parity_trace.h"
#include "gpu/gpu.h"
#include "gte/pgxp.h"
#include "mdec/mdec.h"
#include "platform/host_time.h"
#include "platform/zero_pages.h"
#include "psx_fatal.h"
#include "psx_section.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"

namespace {

constexpr uint32_t kBase = 0x1F801080u;
constexpr uint32_t kDpcr = 0x1F8010F0u;
constexpr uint32_t kDicr = 0x1F8010F4u;
constexpr uint32_t kNone = 0xFFFFFFFFu;

constexpr uint32_t kFromRam = 1u << 0;
constexpr uint32_t kStepBack = 1u << 1;
constexpr uint32_t kBusy = 1u << 24;
constexpr uint32_t kTrigger = 1u << 28;
// The ordering-table channel keeps only its start, trigger and bit 30; it
// always walks backwards (bit 1 reads as 1) and its sync mode is fixed at 0.
constexpr uint32_t kOtcWritable = kBusy | kTrigger | (1u << 30);

constexpr uint32_t kDicrForce = 1u << 15;
constexpr uint32_t kDicrMaster = 1u << 23;
constexpr uint32_t kDicrFlags = 0x7F000000u;
constexpr uint32_t kDicrWritable = 0x00FF807Fu; // bits 0-6, 15, 16-23
constexpr uint32_t kDicrKept = 0x00007F80u;     // bits 7-14

constexpr int kMdecIn = 0;
constexpr int kMdecOut = 1;
constexpr int kGpu = 2;
constexpr int kCdrom = 3;
constexpr int kSpu = 4;
constexpr int kPio = 5;
constexpr int kOtc = 6;

// Cycle cost per word of the paced transfers and of SPU completion.
constexpr uint32_t kMdecOutCycles = 14;
constexpr uint32_t kSpuCycles = 48;
// CD-ROM data landing here is the BIOS and driver work area, never a
// loaded overlay.
constexpr uint32_t kCdWindowLo = 0x1C0000u;
constexpr uint32_t kCdWindowHi = 0x1FFFFFu;

struct Channel {
    uint32_t madr, bcr, chcr;
};

// Everything the save-state section carries, so a section can be decoded
// whole into a copy and applied only once it has been checked.
struct Controller {
    Channel ch[DMA_CHANNELS] = {};
    uint32_t dpcr = 0x07654321u, dicr = 0;
    DmaAsyncRecord mdec[2] = {};
    DmaAsyncRecord cd = {};
    DmaGpuLlState ll = {};
    DmaDelayedRecord delayed[DMA_CHANNELS] = {};
};

struct CdLogEntry {
    int32_t lba;
    uint32_t address;
    uint32_t bytes;
};

constexpr int64_t kNoHistory = -1;

// The recorders: rings and counters, all zero at power-on except the open
// history entry. dma_init clears them without making the rings' pages
// resident until they record.
struct DmaDiag {
    DmaTraceRecord trace[DMA_TRACE_LEN];
    uint64_t trace_seq;
    DmaCdromHistoryEntry history[DMA_CDROM_HISTORY_LEN];
    uint64_t history_seq;
    int64_t history_active = kNoHistory;
    CdLogEntry cd_log[DMA_CD_LOG_LEN];
    uint32_t cd_log_head;
    uint32_t cd_log_total;
    DmaGpuOtStats ot_stats;
    DmaGpuHoldStats hold_stats;
    DmaGpuHoldRecord hold_ring[DMA_HOLD_RING_LEN];
    uint64_t hold_seq;
};
DmaDiag s_diag;

// The drive's data port, adapted to the port table's types.
int cdrom_port_ready() { return cdrom_dma_ready(); }
uint32_t cdrom_port_word() { return cdrom_dma_read(); }
uint32_t cdrom_port_sector_words() {
    int words = cdrom_dma_sector_word_count();
    return words > 0 ? uint32_t(words) : 0u;
}
int32_t cdrom_port_setloc_lba() { return cdrom_get_setloc_lba(); }

constexpr DmaDevicePorts kConsolePorts = {
    mdec_dma_write_ready, mdec_dma_write_words, mdec_dma_write_word, mdec_dma_read_ready, mdec_dma_read_word,
    gpu_set_gp0_source,   gpu_write_gp0,        gpu_read_gpuread,    cdrom_port_ready,   cdrom_port_word,
    cdrom_port_sector_words, cdrom_port_setloc_lba, spu_dma_read,    spu_dma_write,
};
// What the layers above wire in: the device ports and the observers. They
// outlive dma_init, which re-initialises everything else.
struct DmaWiring {
    DmaDevicePorts ports = kConsolePorts;
    const DmaCdLandingObserver *cd_landing = nullptr;
    const DmaGpuListObserver *gpu_list = nullptr;
};

// The controller: the saved registers and transfers first, then what the
// roads derive from them.
struct DmaState : Controller {
    // Bit c set while delayed[c] is pending: the device-service road steps
    // and asks the delayed completions on every service, mostly with none.
    uint32_t delayed_mask = 0;
    uint32_t initiator_pc[DMA_CHANNELS] = {};
    // Set while a held walk has run ahead of the other devices: their service
    // then steps and asks everything but the walker.
    bool walker_aside = false;
    DmaWiring wiring;
};
constinit DmaState s;

void mirror_delayed() {
    s.delayed_mask = 0;
    for (int c = 0; c < DMA_CHANNELS; c++)
        if (s.delayed[c].pending) s.delayed_mask |= 1u << c;
}

void gpu_list_begin(uint32_t start) {
    if (s.wiring.gpu_list && s.wiring.gpu_list->begin) s.wiring.gpu_list->begin(start);
}
void gpu_list_end() {
    if (s.wiring.gpu_list && s.wiring.gpu_list->end) s.wiring.gpu_list->end();
}

// ---- small helpers --------------------------------------------------------

inline uint32_t sat_add(uint32_t a, uint32_t b) { return a > kNone - b ? kNone : a + b; }
inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }
inline bool busy(int c) { return (s.ch[c].chcr & kBusy) != 0; }
inline bool enabled(int c) { return (s.dpcr >> (4 * c + 3)) & 1u; }
inline bool from_ram(int c) { return (s.ch[c].chcr & kFromRam) != 0; }
inline bool step_back(int c) { return (s.ch[c].chcr & kStepBack) != 0; }
inline uint32_t sync_mode(int c) { return (s.ch[c].chcr >> 9) & 3u; }
inline bool flag_enabled(int c) { return (s.dicr & kDicrMaster) && (s.dicr >> (16 + c) & 1u); }

inline uint32_t ram_start(uint32_t madr) { return madr & g_psx_ram_mask & 0x7FFFFCu; }
inline uint32_t ram_next(uint32_t a, bool back) { return (back ? a - 4u : a + 4u) & g_psx_ram_mask & 0x7FFFFFu; }
inline bool outside_cd_window(uint32_t a) { return a < kCdWindowLo || a > kCdWindowHi; }

bool irq_line(uint32_t dicr) { return (dicr & kDicrForce) || ((dicr & kDicrMaster) && (dicr & kDicrFlags)); }

uint32_t dicr_read() { return (s.dicr & 0x7FFFFFFFu) | (irq_line(s.dicr) ? 0x80000000u : 0u); }

void trace(uint32_t kind, int c, uint32_t value) {
    DmaTraceRecord &r = s_diag.trace[s_diag.trace_seq % DMA_TRACE_LEN];
    std::memset(&r, 0, sizeof r);
    r.seq = s_diag.trace_seq++;
    r.cycle = psx_get_cycle_count();
    r.kind = kind;
    r.channel = c;
    if (c >= 0) {
        r.madr = s.ch[c].madr;
        r.bcr = s.ch[c].bcr;
        r.chcr = s.ch[c].chcr;
    }
    r.dpcr = s.dpcr;
    r.dicr = s.dicr;
    r.value = value;
    r.pc = g_debug_last_store_pc;
}

// Publishes the channel as the one moving words, for store attribution and
// the store watch; scopes nest (a hold services devices that move words).
DmaMove move_begin(int c) {
    const DmaMove outer = g_dma_move;
    g_dma_move = DmaMove{outer.depth + 1, s.initiator_pc[c], c, s.ch[c].madr, s.ch[c].bcr};
    return outer;
}

void move_end(const DmaMove &outer) { g_dma_move = outer; }

// ---- completion and interrupts -------------------------------------------

void complete_transfer(int c) {
    s.ch[c].chcr &= ~(kBusy | kTrigger);
    uint32_t before = s.dicr;
    if (flag_enabled(c)) {
        s.dicr |= 1u << (24 + c);
        if (!(before & kDicrFlags) && !(before & kDicrForce))
            psx_irq_raise(3, static_cast<int>(s.dicr & kDicrFlags));
    }
    trace(DMA_TRACE_COMPLETE, c, 0);
    event_ring_record_aux(EVENT_RING_DMA_DONE, c, s.dicr);
}

void write_dicr(uint32_t value, uint32_t ack_mask) {
    uint32_t old = s.dicr;
    uint32_t flags = old & kDicrFlags & ~(value & ack_mask & kDicrFlags);
    s.dicr = (value & kDicrWritable) | (old & kDicrKept) | flags;
    if (!irq_line(old) && irq_line(s.dicr)) psx_irq_raise(3, static_cast<int>(s.dicr & kDicrFlags));
    trace(DMA_TRACE_DICR, -1, value);
}

// ---- CD-ROM history and log ----------------------------------------------

void history_open() {
    DmaCdromHistoryEntry &e = s_diag.history[s_diag.history_seq % DMA_CDROM_HISTORY_LEN];
    std::memset(&e, 0, sizeof e);
    e.seq = s_diag.history_seq;
    e.start_cycle = psx_get_cycle_count();
    e.frame_start = e.frame_end = static_cast<uint32_t>(s_frame_count);
    e.lba = s.wiring.ports.cdrom_setloc_lba();
    e.address = s.cd.address;
    e.total_words = s.cd.total;
    e.pc = s.initiator_pc[kCdrom];
    s_diag.history_active = static_cast<int64_t>(s_diag.history_seq);
    s_diag.history_seq++;
}

DmaCdromHistoryEntry *history_current() {
    if (s_diag.history_active < 0) return nullptr;
    return &s_diag.history[static_cast<uint64_t>(s_diag.history_active) % DMA_CDROM_HISTORY_LEN];
}

void history_word(uint32_t w) {
    DmaCdromHistoryEntry *e = history_current();
    if (!e) return;
    if (e->moved_words < 16) e->first[e->moved_words] = w;
    e->last[e->moved_words % 16] = w;
    e->moved_words++;
}

void history_close(uint32_t how) {
    DmaCdromHistoryEntry *e = history_current();
    if (!e) return;
    e->closed = how;
    e->end_cycle = psx_get_cycle_count();
    e->frame_end = static_cast<uint32_t>(s_frame_count);
    s_diag.history_active = kNoHistory;
}

void cd_log(int32_t lba, uint32_t address, uint32_t bytes) {
    s_diag.cd_log[s_diag.cd_log_head] = CdLogEntry{lba, address, bytes};
    s_diag.cd_log_head = (s_diag.cd_log_head + 1) % DMA_CD_LOG_LEN;
    s_diag.cd_log_total++;
}

uint32_t ram_room(uint32_t address, uint64_t bytes) {
    uint64_t room = psx_ram_size() > address ? psx_ram_size() - address : 0;
    return static_cast<uint32_t>(bytes < room ? bytes : room);
}

// A CD-ROM load outside the work area may be an overlay: the capture store
// and the LBA log hear of it.
void cd_landed(uint32_t address, uint32_t bytes, int32_t lba) {
    if (lba >= 0) cd_log(lba, address, bytes);
    if (s.wiring.cd_landing) s.wiring.cd_landing->after(address, bytes, memory_get_ram_ptr() + address);
}

void cd_landing_before(uint32_t address, uint32_t bytes) {
    if (s.wiring.cd_landing) s.wiring.cd_landing->before(address, bytes);
}

// ---- the linked-list walker's callbacks ----------------------------------

void gpu_ll_complete(void *, int error) {
    if (error)
        s_diag.ot_stats.walks_cut++;
    else
        s_diag.ot_stats.walks_completed++;
    s_diag.ot_stats.nodes += s.ll.nodes;
    s_diag.ot_stats.words += s.ll.words;
    if (s.ll.nodes > s_diag.ot_stats.max_nodes) s_diag.ot_stats.max_nodes = s.ll.nodes;
    if (s.ll.words > s_diag.ot_stats.max_words) s_diag.ot_stats.max_words = s.ll.words;
    gpu_list_end();
    complete_transfer(kGpu);
}

uint32_t gpu_ll_resolve_address(void *, uint32_t addr) {
    uint32_t r = psx_mod_gpu_dma_resolve_address(addr);
    return psx_mod_gpu_dma_memory_contains(r, 4) ? r : addr;
}

uint32_t gpu_ll_read_word(void *, uint32_t addr) { return psx_read_word(addr); }

void gpu_ll_observe_header(void *, uint32_t addr, uint32_t header) {
    if (s.wiring.gpu_list && s.wiring.gpu_list->header) s.wiring.gpu_list->header(addr, header);
}

int gpu_ll_begin_node(void *, uint32_t addr, uint32_t count) {
    if (s.wiring.gpu_list && s.wiring.gpu_list->node) s.wiring.gpu_list->node(addr, count);
    return 1;
}

void gpu_ll_emit_word(void *, uint32_t addr, uint32_t word) {
    s.wiring.ports.gpu_gp0_source(addr);
    s.wiring.ports.gpu_gp0(word);
}

const DmaGpuLlOps gpu_ll_ops = {gpu_ll_resolve_address, gpu_ll_read_word, gpu_ll_observe_header,
                                gpu_ll_begin_node,      gpu_ll_emit_word, gpu_ll_complete,
                                nullptr};

inline __attribute__((always_inline)) uint32_t gpu_ll_read_ram_word(void *, uint32_t addr) { return dma_list_word(addr); }

// A node's words from RAM to GP0 in one run; run ahead, each word is sent
// at its own cycle of the stretch (`first` is the run's first word's).
// Where they lie together in RAM, the words that start, fill or complete
// a command of two or more words are handed over in bulk, each command
// run at the cycle of its last word (nothing else of theirs is seen at
// its own cycle); every other word goes by itself.
// Bulk needs the GPU's own port behind GP0.
bool gp0_takes_bulk() { return s.wiring.ports.gpu_gp0 == gpu_write_gp0 && s.wiring.ports.gpu_gp0_source == gpu_set_gp0_source; }

// How many of the `left` words at addr the GPU takes in bulk, the first
// sent at cycle at0 when run ahead; 0 where they cannot go in bulk.
template <bool kAhead> inline uint32_t gpu_ll_bulk_take(uint32_t addr, uint32_t left, bool bulk, uint64_t at0) {
    const unsigned char *words = bulk ? dma_list_run(addr, left) : nullptr;
    if (!words) return 0;
    return gpu_write_gp0_run(words, left, addr, kAhead ? &g_psx_clock.cycle_count : nullptr, at0);
}

// Word k of a run of n, at addr (the word's own address), one the bulk
// road did not take, by itself, and the run's remaining words after it;
// `first` is the cycle of the run's word 0.
template <bool kAhead>
[[gnu::noinline]] void gpu_ll_emit_words(uint32_t addr, uint32_t k, uint32_t n, bool bulk, uint64_t first) {
    for (;;) {
        const uint32_t word = gpu_ll_read_ram_word(nullptr, addr);
        if (kAhead) g_psx_clock.cycle_count = first + k;
        if (bulk) {
            gpu_set_gp0_source(addr);
            gpu_write_gp0(word);
        } else {
            gpu_ll_emit_word(nullptr, addr, word);
        }
        k++;
        addr += 4u;
        if (k == n) break;
        const uint32_t took = gpu_ll_bulk_take<kAhead>(addr, n - k, bulk, first + k);
        k += took;
        addr += 4u * took;
        if (k == n) break;
    }
    if (kAhead) g_psx_clock.cycle_count = first + n - 1u;
}

// Most nodes are one command lying whole in RAM, taken in one bulk run:
// that road is inlined into the walker.
template <bool kAhead>
inline __attribute__((always_inline)) void gpu_ll_emit_run_of(uint32_t addr, uint32_t n, bool bulk, uint64_t first) {
    if (n == 0) return;
    const uint32_t took = gpu_ll_bulk_take<kAhead>(addr, n, bulk, first);
    if (took != n) {
        gpu_ll_emit_words<kAhead>(addr + 4u * took, took, n, bulk, first);
        return;
    }
    if (kAhead) g_psx_clock.cycle_count = first + n - 1u;
}
void gpu_ll_emit_run(void *, uint32_t addr, uint32_t n) { gpu_ll_emit_run_of<false>(addr, n, gp0_takes_bulk(), 0); }

// With no list observer, no mod arena for GPU lists and no watch on the
// bus, every address resolves to itself, headers and nodes are heard by
// nobody and reads go straight to RAM.
const DmaGpuLlOps gpu_ll_ram_ops = {nullptr, gpu_ll_read_ram_word, nullptr, nullptr, gpu_ll_emit_word,
                                    gpu_ll_complete, gpu_ll_emit_run};

// The end of a walk run ahead, its cycle set.
void gpu_ll_ahead_complete(int error) { gpu_ll_complete(nullptr, error); }

bool walker_on_ram() {
    const bool observed = s.wiring.gpu_list && (s.wiring.gpu_list->header || s.wiring.gpu_list->node);
    return !(observed || g_psx_bus.mod_gpu_dma_memory_used != 0 || g_psx_bus_observed || g_ram_read_watch_active);
}

const DmaGpuLlOps *walker_ops() { return walker_on_ram() ? &gpu_ll_ram_ops : &gpu_ll_ops; }

void run_walker(uint32_t cycles) {
    const DmaMove m = move_begin(kGpu);
    dma_gpu_ll_advance(&s.ll, cycles, walker_ops(), nullptr);
    move_end(m);
}

inline bool walker_may_run() { return s.ll.active && busy(kGpu) && enabled(kGpu); }

inline bool walker_stepped() { return !s.walker_aside && walker_may_run(); }

// One stretch of a held walk in bulk: the walker runs alone, cycle by
// cycle, up to the cycle before any other device's next event (or to its
// own end), then the others are stepped over that stretch at once. The
// order of everything that can be seen is that of stepping all devices one
// cycle at a time: nothing of theirs fires inside the stretch, the walker
// reads nothing of theirs, and their steps read nothing of the GPU's. The
// event's own cycle is left to the ordinary service. False when that
// cycle is the next one or the devices are not the console's, in step.
bool walk_ahead() {
    if (!psx_devices_console_table() || g_psx_clock.guest_time_frozen ||
        psx_devices_get_synced_cycle() != g_psx_clock.cycle_count)
        return false;
    s.walker_aside = true;
    psx_devices_event_changed(PSX_DEV_EVT_DMA);
    const uint64_t end = psx_devices_recompute_deadline() - 1u;
    if (end <= g_psx_clock.cycle_count) {
        s.walker_aside = false;
        psx_devices_event_changed(PSX_DEV_EVT_DMA);
        return false;
    }
    g_psx_clock.in_device_service = 1;
    g_psx_clock.fast_limit = 0;
    g_psx_clock.batch_limit = 0;
    const DmaMove m = move_begin(kGpu);
    const uint32_t n = static_cast<uint32_t>(end - g_psx_clock.cycle_count);
    // A walk cut by the node limit ends on a cycle that reads no word:
    // only stretches that cannot reach the limit run in one advance.
    if (walker_on_ram() && s.ll.node_limit - s.ll.nodes > n) {
        // The port stays put for the stretch.
        const GpuListAhead ahead{g_psx_clock.cycle_count, s.ll.words, gp0_takes_bulk(), gpu_ll_emit_words<true>,
                                 gpu_ll_ahead_complete};
        gpu_walk_list_ahead(&s.ll, n, ahead);
        if (s.ll.active) g_psx_clock.cycle_count = end;
    } else {
        const DmaGpuLlOps *ops = walker_ops();
        while (g_psx_clock.cycle_count < end && walker_may_run()) {
            g_psx_clock.cycle_count++;
            dma_gpu_ll_advance(&s.ll, 1, ops, nullptr);
        }
    }
    move_end(m);
    g_psx_clock.in_device_service = 0;
    psx_devices_service_to_now();
    s.walker_aside = false;
    psx_devices_event_changed(PSX_DEV_EVT_DMA);
    return true;
}

// The CPU waits in its store to CHCR while the list is walked: guest time
// moves on by the walker's steps and every device is serviced in between,
// so the walk takes its time and other devices interleave with it.
void hold_cpu_for_walk() {
    const uint64_t t0 = psx_host_mono_us();
    const uint64_t c0 = g_psx_clock.cycle_count;
    const uint32_t start = s.ll.start;
    bool stalled = false;
    while (walker_may_run()) {
        if (walk_ahead()) continue;
        const DmaGpuLlState before = s.ll;
        g_psx_clock.cycle_count += dma_gpu_ll_cycles_to_event(&s.ll);
        psx_devices_service_to_now();
        if (s.ll.active && s.ll.wait == before.wait && s.ll.words == before.words && s.ll.nodes == before.nodes &&
            s.ll.phase == before.phase) {
            stalled = true;
            break;
        }
    }
    const uint64_t us = psx_host_mono_us() - t0;
    const uint64_t cycles = g_psx_clock.cycle_count - c0;
    s_diag.hold_stats.holds++;
    s_diag.hold_stats.host_us_total += us;
    if (us > s_diag.hold_stats.host_us_max) s_diag.hold_stats.host_us_max = us;
    s_diag.hold_stats.cycles_total += cycles;
    if (cycles > s_diag.hold_stats.cycles_max) s_diag.hold_stats.cycles_max = cycles;
    if (stalled) s_diag.hold_stats.stalled++;
    DmaGpuHoldRecord &r = s_diag.hold_ring[s_diag.hold_seq++ % DMA_HOLD_RING_LEN];
    r = DmaGpuHoldRecord{c0, cycles, us, start, s.ll.nodes, s.ll.words, s.ll.active ? 0u : 1u,
                         static_cast<uint32_t>(s_frame_count)};
}

void start_linked_list() {
    if (s.ll.active) {
        s_diag.ot_stats.restarts_ignored++;
        return;
    }
    uint32_t start = psx_mod_gpu_dma_resolve_address(s.ch[kGpu].madr);
    gpu_list_begin(start);
    dma_gpu_ll_start(&s.ll, start, DMA_GPU_LL_NODE_LIMIT);
    s_diag.ot_stats.walks++;
    if (g_psx_render_pass_active) {
        s_diag.hold_stats.render_pass++;
        run_walker(kNone);
        return;
    }
    if (g_psx_clock.in_device_service || g_psx_bus_replaying || g_psx_clock.guest_time_frozen) {
        s_diag.hold_stats.not_held++;
        return;
    }
    hold_cpu_for_walk();
}

// ---- starting channels -----------------------------------------------------

uint64_t word_count(int c) {
    const uint32_t bcr = s.ch[c].bcr;
    if (c == kCdrom && bcr == 0) return s.wiring.ports.cdrom_sector_words();
    const uint64_t size = (bcr & 0xFFFFu) ? (bcr & 0xFFFFu) : 0x10000u;
    if (sync_mode(c) != 1) return size;
    const uint64_t blocks = (bcr >> 16) ? (bcr >> 16) : 1u;
    return size * blocks;
}

void finish_or_delay(int c, uint32_t words, uint32_t cycles) {
    if (words == 0 || cycles == 0 || g_psx_render_pass_active) {
        complete_transfer(c);
        return;
    }
    s.delayed[c] = DmaDelayedRecord{1, words, cycles};
    s.delayed_mask |= 1u << c;
}

void start_gpu_block(uint32_t n) {
    Channel &ch = s.ch[kGpu];
    const bool back = step_back(kGpu);
    const uint32_t mode = sync_mode(kGpu);
    uint32_t a = ram_start(ch.madr);
    uint32_t moved = 0;
    const DmaMove m = move_begin(kGpu);
    if (!from_ram(kGpu)) {
        if (mode == 1)
            for (; moved < n; moved++, a = ram_next(a, back)) psx_write_word(a, s.wiring.ports.gpu_read());
    } else {
        for (; moved < n; moved++, a = ram_next(a, back)) {
            uint32_t w = psx_read_word(a);
            s.wiring.ports.gpu_gp0_source(a);
            s.wiring.ports.gpu_gp0(w);
        }
    }
    move_end(m);
    if (moved) ch.madr = a;
    finish_or_delay(kGpu, moved, moved);
}

void start_spu(uint32_t n) {
    Channel &ch = s.ch[kSpu];
    const bool back = step_back(kSpu);
    const bool out = from_ram(kSpu);
    const uint32_t first = ram_start(ch.madr);
    uint32_t a = first;
    const DmaMove m = move_begin(kSpu);
    for (uint32_t i = 0; i < n; i++, a = ram_next(a, back)) {
        if (out)
            s.wiring.ports.spu_write(psx_read_word(a));
        else
            psx_write_word(a, s.wiring.ports.spu_read());
    }
    move_end(m);
    ch.madr = a;
    audio_trace_event(out ? 8 : 11, n, first);
    const uint64_t cycles = uint64_t(n) * kSpuCycles;
    finish_or_delay(kSpu, n, cycles > kNone ? kNone : static_cast<uint32_t>(cycles));
}

void start_pio(uint32_t n) {
    const bool back = step_back(kPio);
    const bool out = from_ram(kPio);
    uint32_t a = ram_start(s.ch[kPio].madr);
    const DmaMove m = move_begin(kPio);
    for (uint32_t i = 0; i < n; i++, a = ram_next(a, back)) {
        if (out)
            (void)psx_read_word(a);
        else
            psx_write_word(a, 0);
    }
    move_end(m);
    complete_transfer(kPio);
}

// Ordering-table clear: each word points at the one below it, the last
// holds the end marker. A word on a page nobody watches, with no parity
// trace armed, lands in place as the bus's store road would land it (the
// word's PGXP tag dropped, the store counted); any other takes that road.
void start_otc(uint32_t n) {
    uint32_t a = ram_start(s.ch[kOtc].madr);
    const DmaMove m = move_begin(kOtc);
    const bool in_place = !g_parity_trace_armed;
    for (uint32_t i = 0; i < n; i++, a = ram_next(a, true)) {
        const uint32_t v = i + 1 == n ? DMA_GPU_LL_END : (a - 4u) & 0xFFFFFFu;
        uint32_t p;
        if (in_place && psx_ram_store_page_open(a, &p)) {
            pgxp_invalidate_word(p);
            psx_ram_store_bytes(g_psx_bus.ram + p, v, 4);
        } else {
            psx_write_word(a, v);
        }
    }
    move_end(m);
    complete_transfer(kOtc);
}

void finish_mdec(int c) {
    DmaAsyncRecord &r = s.mdec[c];
    if (c == kMdecIn)
        mdec_debug_dma_in_end(r.address, r.total - r.remaining);
    else
        mdec_debug_dma_out_end(r.address, r.total - r.remaining);
    r = DmaAsyncRecord{};
    complete_transfer(c);
}

void finish_cd() {
    history_close(1);
    const DmaAsyncRecord r = s.cd;
    s.cd = DmaAsyncRecord{};
    if (!step_back(kCdrom) && r.total && outside_cd_window(r.address))
        cd_landed(r.address, ram_room(r.address, uint64_t(r.total) * 4u), s.wiring.ports.cdrom_setloc_lba());
    complete_transfer(kCdrom);
}

PSX_NORETURN void insane_length(int c, uint64_t n) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)", c,
                  static_cast<unsigned>(n), s.ch[c].madr, s.ch[c].bcr, s.ch[c].chcr);
    psx_fatal_halt(msg);
}

void try_execute(int c) {
    Channel &ch = s.ch[c];
    if (!(ch.chcr & kBusy) || !enabled(c)) return;
    // In sync mode 0 a start waits for the trigger bit; the table clear
    // has no other mode.
    if (c == kOtc && !(ch.chcr & kTrigger)) return;
    ch.chcr &= ~kTrigger;
    const uint64_t count = word_count(c);
    if (count > DMA_MAX_WORDS) insane_length(c, count);
    const uint32_t n = static_cast<uint32_t>(count);
    trace(DMA_TRACE_START, c, n);
    event_ring_record_aux(EVENT_RING_DMA_KICK, c, n);
    s.initiator_pc[c] = g_debug_last_store_pc;
    switch (c) {
    case kMdecIn:
    case kMdecOut: {
        DmaAsyncRecord &r = s.mdec[c];
        if (r.active) return;
        r = DmaAsyncRecord{1, 0, n, n, 0, ram_start(ch.madr)};
        if (c == kMdecIn)
            mdec_debug_dma_in_start(r.address);
        else
            mdec_debug_dma_out_start(r.address);
        return;
    }
    case kGpu:
        if (sync_mode(kGpu) == 2)
            start_linked_list();
        else
            start_gpu_block(n);
        return;
    case kCdrom:
        // The drive only sends; a transfer towards it is refused outright.
        if (from_ram(kCdrom)) {
            ch.chcr &= ~(kBusy | kTrigger);
            return;
        }
        if (s.cd.active) return;
        s.cd = DmaAsyncRecord{1, 0, n, n, 0, ram_start(ch.madr)};
        history_open();
        if (n == 0) finish_cd();
        return;
    case kSpu: start_spu(n); return;
    case kPio: start_pio(n); return;
    default: start_otc(n); return;
    }
}

void cancel(int c) {
    if (c == kMdecIn || c == kMdecOut) s.mdec[c] = DmaAsyncRecord{};
    if (c == kCdrom) {
        s.cd = DmaAsyncRecord{};
        history_close(2);
    }
    if (c == kGpu && s.ll.active) {
        s_diag.ot_stats.walks_cancelled++;
        s_diag.ot_stats.nodes += s.ll.nodes;
        s_diag.ot_stats.words += s.ll.words;
        gpu_list_end();
        dma_gpu_ll_cancel(&s.ll);
        trace(DMA_TRACE_CANCEL, c, 0);
    }
    s.delayed[c] = DmaDelayedRecord{};
    s.delayed_mask &= ~(1u << c);
}

// The CD-ROM drive's pace looks at whether its channel moves, and a
// transfer started by a register write may drain its data FIFO at once.
void mark_written() {
    psx_devices_event_changed(PSX_DEV_EVT_DMA);
    psx_devices_event_changed(PSX_DEV_EVT_CDROM);
}

void write_reg(uint32_t addr, uint32_t value, uint32_t mask) {
    // A start may walk a list at once, servicing the devices on the way:
    // marked before and after.
    mark_written();
    const bool full = mask == 0xFFFFFFFFu;
    if (addr == kDpcr) {
        s.dpcr = (value & mask) | (s.dpcr & ~mask);
        return;
    }
    if (addr == kDicr) {
        // Lanes the store does not cover keep their bits and acknowledge
        // nothing.
        write_dicr((value & mask) | (s.dicr & ~mask & ~kDicrFlags), mask);
        return;
    }
    if (addr >= kBase && addr < kBase + 16u * DMA_CHANNELS) {
        const int c = static_cast<int>((addr - kBase) >> 4);
        Channel &ch = s.ch[c];
        switch (addr & 0xFu) {
        case 0x0: ch.madr = (value & mask) | (ch.madr & ~mask); return;
        case 0x4: ch.bcr = (value & mask) | (ch.bcr & ~mask); return;
        case 0x8:
            ch.chcr = (value & mask) | (ch.chcr & ~mask);
            if (c == kOtc) ch.chcr &= kOtcWritable;
            if (!full && !(mask & kBusy)) return;
            if (ch.chcr & kBusy)
                try_execute(c);
            else
                cancel(c);
            return;
        case 0xC: return;
        default: break;
        }
    }
    memory_diag()->io_openbus_writes++;
}

// ---- pacing ---------------------------------------------------------------

void advance_mdec_in(uint32_t n) {
    DmaAsyncRecord &r = s.mdec[kMdecIn];
    if (!r.active || !busy(kMdecIn) || !enabled(kMdecIn)) return;
    if (!from_ram(kMdecIn)) {
        finish_mdec(kMdecIn);
        return;
    }
    if (!s.wiring.ports.mdec_in_ready()) return;
    r.credit = sat_add(r.credit, n);
    r.started = 1;
    Channel &ch = s.ch[kMdecIn];
    const bool back = step_back(kMdecIn);
    const uint8_t *ram = memory_get_ram_ptr();
    const DmaMove m = move_begin(kMdecIn);
    while (r.remaining && r.credit && s.wiring.ports.mdec_in_ready()) {
        const uint32_t a = ram_start(ch.madr);
        uint32_t got;
        if (!back) {
            // In bulk up to the end of RAM; the next call wraps to its start.
            uint32_t words[256];
            uint32_t want = min_u32(min_u32(r.remaining, r.credit), (psx_ram_size() - a) / 4u);
            want = min_u32(want, 256u);
            std::memcpy(words, ram + a, size_t(want) * 4u);
            got = s.wiring.ports.mdec_in_words(words, want);
            if (!got) break;
            if (got > want) got = want;
            ch.madr = (a + 4u * got) & g_psx_ram_mask & 0x7FFFFFu;
        } else {
            s.wiring.ports.mdec_in_word(psx_read_word(a));
            got = 1;
            ch.madr = ram_next(a, true);
        }
        r.remaining -= got;
        r.credit -= got;
    }
    move_end(m);
    if (!r.remaining) finish_mdec(kMdecIn);
}

void advance_mdec_out(uint32_t n) {
    DmaAsyncRecord &r = s.mdec[kMdecOut];
    if (!r.active || !busy(kMdecOut) || !enabled(kMdecOut)) return;
    if (from_ram(kMdecOut)) {
        finish_mdec(kMdecOut);
        return;
    }
    if (!s.wiring.ports.mdec_out_ready()) return;
    r.credit = sat_add(r.credit, n);
    r.started = 1;
    Channel &ch = s.ch[kMdecOut];
    const bool back = step_back(kMdecOut);
    const DmaMove m = move_begin(kMdecOut);
    while (r.remaining && r.credit >= kMdecOutCycles && s.wiring.ports.mdec_out_ready()) {
        const uint32_t a = ram_start(ch.madr);
        psx_write_word(a, s.wiring.ports.mdec_out_word());
        ch.madr = ram_next(a, back);
        r.remaining--;
        r.credit -= kMdecOutCycles;
    }
    move_end(m);
    if (!r.remaining) finish_mdec(kMdecOut);
}

bool cd_may_move() { return s.cd.active && busy(kCdrom) && enabled(kCdrom) && !from_ram(kCdrom); }

void advance_cdrom(uint32_t n) {
    DmaAsyncRecord &r = s.cd;
    if (!cd_may_move() || !s.wiring.ports.cdrom_ready()) return;
    r.credit = sat_add(r.credit, n);
    if (!r.started) {
        r.started = 1;
        if (outside_cd_window(r.address)) cd_landing_before(r.address, ram_room(r.address, uint64_t(r.total) * 4u));
    }
    Channel &ch = s.ch[kCdrom];
    const bool back = step_back(kCdrom);
    const DmaMove m = move_begin(kCdrom);
    while (r.remaining && r.credit && s.wiring.ports.cdrom_ready()) {
        const uint32_t a = ram_start(ch.madr);
        const uint32_t w = s.wiring.ports.cdrom_word();
        psx_write_word(a, w);
        dirty_ram_mark_executable_range(a, 4);
        history_word(w);
        ch.madr = ram_next(a, back);
        r.remaining--;
        r.credit--;
    }
    move_end(m);
    if (!r.remaining) finish_cd();
}

// Nothing in flight: no transfer paced, walked or waiting to complete.
bool idle() {
    return !(s.mdec[kMdecIn].active || s.mdec[kMdecOut].active || s.cd.active || s.ll.active || s.delayed_mask);
}

uint32_t record_irq_distance(const DmaAsyncRecord &r) { return r.credit >= r.remaining ? 0 : r.remaining - r.credit; }

// Deadline of the async records, the walker and the delayed completions;
// only channels `want` accepts count.
template <typename Want> uint32_t irq_distance(Want want) {
    uint32_t d = kNone;
    for (int c = kMdecIn; c <= kMdecOut; c++)
        if (s.mdec[c].active && want(c)) d = min_u32(d, record_irq_distance(s.mdec[c]));
    if (s.cd.active && want(kCdrom)) d = min_u32(d, record_irq_distance(s.cd));
    if (want(kGpu)) d = min_u32(d, dma_gpu_ll_cycles_to_event(&s.ll));
    for (int c = 0; c < DMA_CHANNELS; c++)
        if (s.delayed[c].pending && want(c)) d = min_u32(d, s.delayed[c].cycles_left);
    return d;
}

// ---- save-state section ---------------------------------------------------

void write_record(PsxSectionCursor *c, const DmaAsyncRecord &r) {
    psx_sec_w_u8(c, r.active);
    psx_sec_w_u8(c, r.started);
    psx_sec_w_u32(c, r.total);
    psx_sec_w_u32(c, r.remaining);
    psx_sec_w_u32(c, r.credit);
    psx_sec_w_u32(c, r.address);
}

void read_record(PsxSectionCursor *c, DmaAsyncRecord &r) {
    psx_sec_r_u8(c, &r.active);
    psx_sec_r_u8(c, &r.started);
    psx_sec_r_u32(c, &r.total);
    psx_sec_r_u32(c, &r.remaining);
    psx_sec_r_u32(c, &r.credit);
    psx_sec_r_u32(c, &r.address);
}

void write_section(PsxSectionCursor *c, const Controller &t) {
    for (const Channel &ch : t.ch) {
        psx_sec_w_u32(c, ch.madr);
        psx_sec_w_u32(c, ch.bcr);
        psx_sec_w_u32(c, ch.chcr);
    }
    psx_sec_w_u32(c, t.dpcr);
    psx_sec_w_u32(c, t.dicr & 0x7FFFFFFFu);
    write_record(c, t.mdec[0]);
    write_record(c, t.mdec[1]);
    write_record(c, t.cd);
    const DmaGpuLlState &l = t.ll;
    psx_sec_w_u8(c, l.active);
    psx_sec_w_u8(c, l.phase);
    psx_sec_w_u8(c, l.emit);
    psx_sec_w_u8(c, l.error);
    for (uint32_t v : {l.start, l.node, l.next, l.count, l.index, l.wait, l.nodes, l.node_limit, l.words,
                       static_cast<uint32_t>(l.empty_nodes)})
        psx_sec_w_u32(c, v);
    for (const DmaDelayedRecord &d : t.delayed) {
        psx_sec_w_u8(c, d.pending);
        psx_sec_w_u32(c, d.words);
        psx_sec_w_u32(c, d.cycles_left);
    }
}

// Decodes a whole section into t; 0 with the reason when it is refused.
int read_section(const void *buf, int size, Controller &t, char *why, size_t why_len) {
    if (!buf || size != DMA_SNAPSHOT_BYTES) {
        std::snprintf(why, why_len, "%d bytes, expected %d", buf ? size : 0, DMA_SNAPSHOT_BYTES);
        return 0;
    }
    PsxSectionCursor c;
    psx_sec_reader(&c, buf, static_cast<size_t>(size));
    for (Channel &ch : t.ch) {
        psx_sec_r_u32(&c, &ch.madr);
        psx_sec_r_u32(&c, &ch.bcr);
        psx_sec_r_u32(&c, &ch.chcr);
    }
    psx_sec_r_u32(&c, &t.dpcr);
    psx_sec_r_u32(&c, &t.dicr);
    t.dicr &= 0x7FFFFFFFu;
    read_record(&c, t.mdec[0]);
    read_record(&c, t.mdec[1]);
    read_record(&c, t.cd);
    DmaGpuLlState &l = t.ll;
    psx_sec_r_u8(&c, &l.active);
    psx_sec_r_u8(&c, &l.phase);
    psx_sec_r_u8(&c, &l.emit);
    psx_sec_r_u8(&c, &l.error);
    uint32_t *fields[] = {&l.start, &l.node, &l.next, &l.count, &l.index, &l.wait, &l.nodes, &l.node_limit, &l.words};
    for (uint32_t *f : fields) psx_sec_r_u32(&c, f);
    uint32_t rank = 0;
    psx_sec_r_u32(&c, &rank);
    l.empty_nodes = static_cast<int32_t>(rank);
    for (DmaDelayedRecord &d : t.delayed) {
        psx_sec_r_u8(&c, &d.pending);
        psx_sec_r_u32(&c, &d.words);
        psx_sec_r_u32(&c, &d.cycles_left);
    }
    if (c.failed || psx_sec_remaining(&c) != 0) {
        std::snprintf(why, why_len, "layout does not add up to %d bytes", DMA_SNAPSHOT_BYTES);
        return 0;
    }
    if (l.phase > DMA_GPU_LL_PHASE_WORDS) {
        std::snprintf(why, why_len, "linked-list walker phase %u is not 0 to 3", l.phase);
        return 0;
    }
    if (l.index > l.count) {
        std::snprintf(why, why_len, "linked-list walker index %u is past its node's %u words", l.index, l.count);
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

DmaMove g_dma_move = {0, 0, -1, 0, 0};

void dma_set_cd_landing_observer(const DmaCdLandingObserver *observer) { s.wiring.cd_landing = observer; }
void dma_set_gpu_list_observer(const DmaGpuListObserver *observer) { s.wiring.gpu_list = observer; }

void dma_set_device_ports(const DmaDevicePorts *ports) {
    s.wiring.ports = ports ? *ports : kConsolePorts;
    psx_devices_event_changed(PSX_DEV_EVT_DMA);
    // A scripted table may leave ports out; those stay the console's.
#define DMA_PORT_DEFAULT(f) \
    if (!s.wiring.ports.f) s.wiring.ports.f = kConsolePorts.f
    DMA_PORT_DEFAULT(mdec_in_ready);
    DMA_PORT_DEFAULT(mdec_in_words);
    DMA_PORT_DEFAULT(mdec_in_word);
    DMA_PORT_DEFAULT(mdec_out_ready);
    DMA_PORT_DEFAULT(mdec_out_word);
    DMA_PORT_DEFAULT(gpu_gp0_source);
    DMA_PORT_DEFAULT(gpu_gp0);
    DMA_PORT_DEFAULT(gpu_read);
    DMA_PORT_DEFAULT(cdrom_ready);
    DMA_PORT_DEFAULT(cdrom_word);
    DMA_PORT_DEFAULT(cdrom_sector_words);
    DMA_PORT_DEFAULT(cdrom_setloc_lba);
    DMA_PORT_DEFAULT(spu_read);
    DMA_PORT_DEFAULT(spu_write);
#undef DMA_PORT_DEFAULT
}

void dma_init(void) {
    const DmaWiring wiring = s.wiring;
    s = DmaState{};
    s.wiring = wiring;
    // The recorders' rings stay out of memory until they record.
    psx_zero_pages(&s_diag, sizeof s_diag);
    s_diag.history_active = kNoHistory;
    g_dma_move = DmaMove{0, 0, -1, 0, 0};
    psx_devices_event_changed(PSX_DEV_EVT_DMA);
}

uint32_t dma_read(uint32_t addr) {
    if (addr == kDpcr) return s.dpcr;
    if (addr == kDicr) return dicr_read();
    if (addr >= kBase && addr < kBase + 16u * DMA_CHANNELS) {
        const int c = static_cast<int>((addr - kBase) >> 4);
        switch (addr & 0xFu) {
        case 0x0: return s.ch[c].madr;
        case 0x4: return s.ch[c].bcr;
        case 0x8:
            if (c == kGpu) {
                s_diag.ot_stats.chcr_reads++;
                if (s.ll.active) s_diag.ot_stats.chcr_polls++;
            }
            return c == kOtc ? s.ch[c].chcr | kStepBack : s.ch[c].chcr;
        case 0xC: return 0;
        default: break;
        }
    }
    memory_diag()->io_openbus_reads++;
    return 0;
}

void dma_write(uint32_t addr, uint32_t value) {
    write_reg(addr, value, 0xFFFFFFFFu);
    mark_written();
}

void dma_write_masked(uint32_t addr, uint32_t value, uint32_t lane_mask) {
    write_reg(addr, value, lane_mask);
    mark_written();
}

void dma_advance(uint32_t n) {
    if (n == 0) return;
    // Only a controller with nothing in flight keeps its next event (none)
    // across a step.
    if (!idle()) psx_devices_event_changed(PSX_DEV_EVT_DMA);
    advance_mdec_in(n);
    advance_mdec_out(n);
    if (walker_stepped()) run_walker(n);
    advance_cdrom(n);
    // A completion may start another transfer: the mask is read afresh
    // for each channel, as the records would be.
    for (int c = 0; s.delayed_mask >> c; c++) {
        DmaDelayedRecord &d = s.delayed[c];
        if (!(s.delayed_mask >> c & 1u)) continue;
        if (d.cycles_left > n) {
            d.cycles_left -= n;
            continue;
        }
        d = DmaDelayedRecord{};
        s.delayed_mask &= ~(1u << c);
        complete_transfer(c);
    }
}

int dma_steps_idle(void) { return idle() && !walker_stepped(); }

uint32_t dma_cycles_to_irq(uint32_t mask) {
    if (!(mask & (1u << 3))) return kNone;
    return irq_distance([](int) { return true; });
}

uint32_t dma_cycles_to_deliverable_irq(uint32_t mask) {
    if (!(mask & (1u << 3))) return kNone;
    return irq_distance([](int c) { return flag_enabled(c); });
}

uint32_t dma_cycles_to_internal_event(void) {
    uint32_t d = kNone;
    for (int c = kMdecIn; c <= kMdecOut; c++) {
        const DmaAsyncRecord &r = s.mdec[c];
        if (!r.active || !busy(c) || !enabled(c)) continue;
        const bool invalid = c == kMdecIn ? !from_ram(c) : from_ram(c);
        if (invalid || (c == kMdecIn && s.wiring.ports.mdec_in_ready())) d = 1;
        else if (c == kMdecOut && s.wiring.ports.mdec_out_ready())
            d = min_u32(d, r.credit < kMdecOutCycles ? kMdecOutCycles - r.credit : 1u);
    }
    if (cd_may_move() && s.wiring.ports.cdrom_ready()) d = 1;
    if (walker_stepped()) d = min_u32(d, dma_gpu_ll_cycles_to_event(&s.ll));
    for (uint32_t m = s.delayed_mask; m; m &= m - 1u) d = min_u32(d, s.delayed[__builtin_ctz(m)].cycles_left);
    return d;
}

uint32_t dma_get_dpcr(void) { return s.dpcr; }
uint32_t dma_get_dicr(void) { return dicr_read(); }
int dma_gpu_linked_list_active(void) { return s.ll.active ? 1 : 0; }
int dma_cdrom_transfer_active(void) { return cd_may_move() ? 1 : 0; }

int dma_host_cdrom_write(uint32_t addr, const void *data, uint32_t len, int32_t lba) {
    if ((addr & 3u) || (len & 3u) || (!data && len)) return 0;
    const uint32_t p = addr & 0x1FFFFFFFu;
    if (p >= psx_ram_size() || len > psx_ram_size() - p) return 0;
    if (len == 0) return 1;
    const DmaMove outer = g_dma_move;
    g_dma_move.ch = kCdrom;
    g_dma_move.bcr = len / 4u;
    g_dma_move.depth++;
    const bool outside = outside_cd_window(p);
    if (outside) cd_landing_before(p, len);
    const uint8_t *src = static_cast<const uint8_t *>(data);
    for (uint32_t off = 0; off < len; off += 4) {
        uint32_t w;
        std::memcpy(&w, src + off, 4);
        psx_write_word(p + off, w);
    }
    dirty_ram_mark_executable_range(p, len);
    if (outside) cd_landed(p, len, lba);
    g_dma_move = outer;
    return 1;
}

uint32_t dma_snapshot_bytes(void) { return DMA_SNAPSHOT_BYTES; }

void dma_snapshot_write(void *buf) {
    if (!buf) return;
    PsxSectionCursor c;
    psx_sec_writer(&c, buf, DMA_SNAPSHOT_BYTES);
    write_section(&c, s);
}

int dma_snapshot_read(const void *buf, int size) {
    Controller t{};
    char why[160];
    if (!read_section(buf, size, t, why, sizeof why)) {
        std::fprintf(stderr, "quorvalen: DMA section refused: %s\n", why);
        return 0;
    }
    const bool was_walking = s.ll.active != 0;
    static_cast<Controller &>(s) = t;
    mirror_delayed();
    psx_devices_event_changed(PSX_DEV_EVT_DMA);
    if (was_walking) gpu_list_end();
    if (s.ll.active) {
        gpu_list_begin(s.ll.start);
        if (s.wiring.gpu_list && s.wiring.gpu_list->restore_rank) s.wiring.gpu_list->restore_rank(s.ll.empty_nodes);
    }
    return 1;
}

int dma_snapshot_validate(const void *buf, int size) {
    Controller t{};
    char why[160];
    return read_section(buf, size, t, why, sizeof why);
}

const DmaTraceRecord *dma_debug_get_trace(uint64_t *seq) {
    if (seq) *seq = s_diag.trace_seq;
    return s_diag.trace;
}

void dma_debug_clear_trace(void) {
    std::memset(s_diag.trace, 0, sizeof s_diag.trace);
    s_diag.trace_seq = 0;
    dma_debug_clear_cdrom_history();
}

const DmaCdromHistoryEntry *dma_debug_get_cdrom_history(uint64_t *seq) {
    if (seq) *seq = s_diag.history_seq;
    return s_diag.history;
}

void dma_debug_clear_cdrom_history(void) {
    std::memset(s_diag.history, 0, sizeof s_diag.history);
    s_diag.history_seq = 0;
    s_diag.history_active = kNoHistory;
}

void dma_debug_get_gpu_ot_stats(DmaGpuOtStats *out) { *out = s_diag.ot_stats; }

const DmaGpuHoldRecord *dma_debug_get_gpu_hold(DmaGpuHoldStats *stats, uint64_t *seq) {
    if (stats) *stats = s_diag.hold_stats;
    if (seq) *seq = s_diag.hold_seq;
    return s_diag.hold_ring;
}

void dma_debug_get_state(DmaDebugState *out) {
    std::memset(out, 0, sizeof *out);
    for (int c = 0; c < DMA_CHANNELS; c++) {
        out->madr[c] = s.ch[c].madr;
        out->bcr[c] = s.ch[c].bcr;
        out->chcr[c] = s.ch[c].chcr;
        out->initiator_pc[c] = s.initiator_pc[c];
        out->delayed[c] = s.delayed[c];
    }
    out->dpcr = s.dpcr;
    out->dicr = dicr_read();
    out->mdec_in = s.mdec[0];
    out->mdec_out = s.mdec[1];
    out->cdrom = s.cd;
    out->walker = s.ll;
    out->cur_ch = g_dma_move.ch;
    out->cur_madr = g_dma_move.madr;
    out->cur_bcr = g_dma_move.bcr;
    out->exec_depth = g_dma_move.depth;
    out->hold = s_diag.hold_stats;
}

uint32_t cd_dma_log_get_total(void) { return s_diag.cd_log_total; }

void cd_dma_log_get_entry(uint32_t i, int32_t *lba, uint32_t *addr, uint32_t *bytes) {
    const bool in_ring = i < s_diag.cd_log_total && s_diag.cd_log_total - i <= DMA_CD_LOG_LEN;
    const CdLogEntry e = in_ring ? s_diag.cd_log[i % DMA_CD_LOG_LEN] : CdLogEntry{-1, 0, 0};
    if (lba) *lba = e.lba;
    if (addr) *addr = e.address;
    if (bytes) *bytes = e.bytes;
}

} // extern "C"
