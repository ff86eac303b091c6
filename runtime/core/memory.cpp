// The guest memory bus. Every guest and host access ends in the raw
// functions here; I/O accesses bring the devices up to date first and are
// traced for the debug server.
#include "core/memory.h"

#include "core/guest_tty.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/bios_image.h"
#include "core/bus_observer.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/kernel_bless.h"
#include "core/memory_diag.h"
#include "core/psx_ram_pages.h"
#include "core/mod_memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/render_pass_seam.h"
#include "core/psx_ram_geometry.h"
#include "core/timers.h"
#include "diag/card_read_summary.h"
#include "diag/debug_server.h"
#include "diag/fntrace.h"
#include "diag/parity_trace.h"
#include "gpu/gpu.h"
#include "gte/pgxp.h"
#include "mdec/mdec.h"
#include "platform/regular_file.h"
#include "platform/zero_pages.h"
#include "psx_cpu.h"
#include "psx_env.h"
#include "psx_fatal.h"
#include "sio/sio.h"
#include "spu/spu.h"

namespace {

// The bus's memories and registers. The memories stay zero pages until
// written: memory_init clears them and the registers a new machine starts
// without, and keeps the cache control word and the observers installed.
struct BusState {
    alignas(4096) uint8_t ram[PSX_RAM_BUFFER_BYTES] = {};
    uint8_t scratchpad[PSX_SCRATCHPAD_BYTES] = {};
    uint32_t mem_ctrl[16] = {};
    uint32_t ram_size_reg = 0;
    uint32_t cache_ctrl = 0;
    uint32_t *sr_ptr = nullptr;
    uint32_t bios_checksum = 0;
    const PsxBusObserver *observers[PSX_BUS_OBS_SLOTS] = {};
    uint8_t bios_rom[PSX_BIOS_BYTES] = {};
};
constinit BusState s;

PsxBusDiag s_diag;

constexpr uint32_t kIoBase = 0x1F801000u;
constexpr uint32_t kIStat = 0x1F801070u;
constexpr uint32_t kIMask = 0x1F801074u;
constexpr uint32_t kGp0 = 0x1F801810u;
constexpr uint32_t kGp1 = 0x1F801814u;

inline uint32_t width_mask(uint32_t w) {
    return w == 4 ? 0xFFFFFFFFu : (w == 2 ? 0xFFFFu : 0xFFu);
}

// Little-endian read of w bytes at off of a buffer of n bytes; bytes past
// the end read as 0 so a straddling access never leaves the buffer.
inline uint32_t buf_read(const uint8_t *buf, uint32_t n, uint32_t off, uint32_t w) {
    if (off + w <= n) {
        if (w == 4) return uint32_t(buf[off]) | uint32_t(buf[off + 1]) << 8 |
                           uint32_t(buf[off + 2]) << 16 | uint32_t(buf[off + 3]) << 24;
        if (w == 2) return uint32_t(buf[off]) | uint32_t(buf[off + 1]) << 8;
        return buf[off];
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < w; i++)
        if (off + i < n) v |= uint32_t(buf[off + i]) << (8 * i);
    return v;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "guest memory is stored in host byte order");

inline void buf_write(uint8_t *buf, uint32_t n, uint32_t off, uint32_t v, uint32_t w) {
    if (off + w <= n) {
        if (w == 4)
            std::memcpy(buf + off, &v, 4);
        else if (w == 2)
            std::memcpy(buf + off, &v, 2);
        else
            buf[off] = uint8_t(v);
        return;
    }
    for (uint32_t i = 0; i < w; i++)
        if (off + i < n) buf[off + i] = uint8_t(v >> (8 * i));
}

// Lane of a 32-bit register addressed by a byte or halfword access.
inline uint32_t lane_shift(uint32_t p, uint32_t w) { return w == 1 ? (p & 3) * 8 : (p & 2) * 8; }

inline uint32_t lane_read(uint32_t reg, uint32_t p, uint32_t w) {
    if (w == 4) return reg;
    return (reg >> lane_shift(p, w)) & width_mask(w);
}

// A byte or halfword store reaches a 32-bit register as the CPU drives the
// bus: the value moved to its lane and zeros in the others, and the
// register takes all 32 bits.
inline uint32_t bus_word(uint32_t p, uint32_t vw, uint32_t w) { return w == 4 ? vw : vw << lane_shift(p, w); }

inline bool cache_isolated() { return s.sr_ptr && (*s.sr_ptr & 0x10000u); }

uint32_t io_unmapped_read() {
    s_diag.io_openbus_reads++;
    return 0;
}

void io_unmapped_write() { s_diag.io_openbus_writes++; }

// A device register access marks the next events it can move, each device
// in its own read and write: the addressed device where the access changes
// its state, and any device whose answer looks at that state. The MDEC has
// no event of its own, but DMA's answer looks at whether it takes or gives
// a word, which a read of its data or a write of either register changes;
// a status read changes nothing.
inline void mdec_access_marks_dma() { psx_devices_event_changed(PSX_DEV_EVT_DMA); }

uint32_t interrupt_status_read(uint32_t p, uint32_t w) {
    if (!g_psx_render_pass_active) sio_tick(0);
    return lane_read(g_psx_bus.i_stat, p, w);
}

// The store's zero bits clear their lines; every store is a whole bus word.
void interrupt_acknowledge(uint32_t v) {
    uint32_t old = g_psx_bus.i_stat;
    g_psx_bus.i_stat = old ^ (old & ~v & 0x7FFu);
    if ((old & 1u) && !(g_psx_bus.i_stat & 1u)) s_diag.vblank_acks++;
    psx_irq_refresh_cause_ip2();
}

// The retail shell's GPU upload loop stores its words through a fixed PC;
// naming the RAM word it came from lets the GPU attribute the command to
// guest memory instead of to the GP0 port.
uint32_t gp0_source(uint32_t p) {
    if (!debug_cpu_ptr || g_debug_last_store_pc != 0x80050B1Cu ||
        psx_bios_image_state()->image.crc32 != PSX_BIOS_CRC_SCPH1001)
        return p;
    if (buf_read(s.ram, PSX_RAM_BUFFER_BYTES, 0x50B1Cu, 4) !=
        buf_read(s.bios_rom, PSX_BIOS_BYTES, 0x38B1Cu, 4))
        return p;
    uint32_t src = (debug_cpu_ptr->gpr[4] - 4u) & 0x1FFFFFFCu;
    if (src >= 0x00800000u && src < 0x01000000u && g_psx_bus.mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_BYTES &&
        src - 0x00800000u + 4u <= g_psx_bus.mod_gpu_dma_memory_used)
        return src;
    return src & g_psx_ram_mask & 0x7FFFFFu;
}

uint32_t io_device_read(uint32_t p, uint32_t w) {
    if (p <= 0x1F80103Fu) {
        uint32_t off = p - kIoBase;
        if (w == 4 && off > 0x3C) return io_unmapped_read();
        return lane_read(s.mem_ctrl[off / 4], p, w);
    }
    if (p >= 0x1F801040u && p <= 0x1F80105Fu) {
        if (w == 4) return sio_read(p);
        if (w == 2) return sio_read(p) & 0xFFFFu;
        if (p <= 0x1F80104Fu) return sio_read(p & ~3u) & 0xFFu;
        return io_unmapped_read();
    }
    if (p >= 0x1F801060u && p <= 0x1F801063u) {
        if (w == 4 && p != 0x1F801060u) return io_unmapped_read();
        return lane_read(s.ram_size_reg, p, w);
    }
    if (p >= kIStat && p <= kIStat + 3) {
        if ((w == 4 && p != kIStat) || (w == 2 && p > kIStat + 2)) return io_unmapped_read();
        return interrupt_status_read(p, w);
    }
    if (p >= kIMask && p <= kIMask + 3) {
        if ((w == 4 && p != kIMask) || (w == 2 && p > kIMask + 2)) return io_unmapped_read();
        return lane_read(g_psx_bus.i_mask, p, w);
    }
    if (p >= 0x1F801080u && p <= 0x1F8010FFu) {
        if (w == 4) return dma_read(p);
        return lane_read(dma_read(p & ~3u), p, w);
    }
    if (p >= 0x1F801100u && p <= 0x1F80112Fu) {
        if (w == 4) return timers_read(p);
        if (w == 2) return timers_read(p) & 0xFFFFu;
        return io_unmapped_read();
    }
    if (p >= 0x1F801800u && p <= 0x1F801803u) {
        if (w == 4) return cdrom_read(p);
        if (w == 1) return cdrom_read(p) & 0xFFu;
        return io_unmapped_read();
    }
    if (p == kGp0 && w == 4) return gpu_read_gpuread();
    if (p == kGp1 && w == 4) return gpu_read_gpustat();
    if (p >= 0x1F801820u && p <= 0x1F801827u) {
        if (p < 0x1F801824u) mdec_access_marks_dma();
        if (w == 4) {
            if (p == 0x1F801820u || p == 0x1F801824u) return mdec_read(p);
            return io_unmapped_read();
        }
        return lane_read(mdec_read(p & ~3u), p, w);
    }
    if (p >= 0x1F801C00u && p <= 0x1F801FFFu) {
        if (w == 4) return (spu_read(p) & 0xFFFFu) | (spu_read(p + 2u) & 0xFFFFu) << 16;
        if (w == 2) return spu_read(p) & 0xFFFFu;
        return io_unmapped_read();
    }
    // Nothing drives the data lines of expansion region 2: they float high.
    if (p >= 0x1F802000u && p <= 0x1F802FFFu) return width_mask(w);
    return io_unmapped_read();
}

void io_device_write(uint32_t p, uint32_t v, uint32_t w) {
    uint32_t vw = v & width_mask(w);
    if (p <= 0x1F80103Fu) {
        uint32_t off = p - kIoBase;
        if (w == 4 && off > 0x3C) return io_unmapped_write();
        s.mem_ctrl[off / 4] = bus_word(p, vw, w);
        return;
    }
    if (p >= 0x1F801040u && p <= 0x1F80105Fu) {
        if (w == 1)
            sio_write(p & ~3u, vw);
        else
            sio_write(p, vw);
        return;
    }
    if (p >= 0x1F801060u && p <= 0x1F801063u) {
        if (w == 4 && p != 0x1F801060u) return io_unmapped_write();
        s.ram_size_reg = bus_word(p, vw, w);
        return;
    }
    if (p >= kIStat && p <= kIStat + 3) {
        if ((w == 4 && p != kIStat) || (w == 2 && p > kIStat + 2)) return io_unmapped_write();
        interrupt_acknowledge(bus_word(p, vw, w));
        return;
    }
    if (p >= kIMask && p <= kIMask + 3) {
        if ((w == 4 && p != kIMask) || (w == 2 && p > kIMask + 2)) return io_unmapped_write();
        interrupt_write_mask_masked(bus_word(p, vw, w), 0xFFFFFFFFu, w * 8);
        return;
    }
    if (p >= 0x1F801080u && p <= 0x1F8010FFu) {
        dma_write(p & ~3u, bus_word(p, vw, w));
        return;
    }
    if (p >= 0x1F801100u && p <= 0x1F80112Fu) {
        timers_write(p & ~3u, bus_word(p, vw, w));
        return;
    }
    if (p >= 0x1F801800u && p <= 0x1F801803u) {
        if (w == 2) return io_unmapped_write();
        cdrom_write(p, vw);
        return;
    }
    if ((p & ~3u) == kGp0) {
        gpu_set_gp0_source(gp0_source(kGp0));
        gpu_write_gp0(bus_word(p, vw, w));
        return;
    }
    if ((p & ~3u) == kGp1) return gpu_write_gp1(bus_word(p, vw, w));
    if (p >= 0x1F801820u && p <= 0x1F801827u) {
        mdec_access_marks_dma();
        if (w == 4) {
            if (p == 0x1F801820u || p == 0x1F801824u) return mdec_write(p, vw);
            return io_unmapped_write();
        }
        mdec_write(p & ~3u, bus_word(p, vw, w));
        return;
    }
    if (p >= 0x1F801C00u && p <= 0x1F801FFFu) {
        if (w == 1) return io_unmapped_write();
        // A 16-bit device: a word store is two halfword writes, low first.
        spu_write(p, vw & 0xFFFFu);
        if (w == 4) spu_write(p + 2u, vw >> 16);
        return;
    }
    if (p >= 0x1F802000u && p <= 0x1F802FFFu) {
        if (w == 2) io_unmapped_write();
        // The expansion port's serial transmit register: the guest's console.
        if (w == 1 && p == 0x1F802023u) psx_guest_tty_putchar(int(vw & 0xFFu));
        return;
    }
    io_unmapped_write();
}

// Registers a read answers alike from devices that lag behind now, while
// no event is due and the lag holds back only the root counters and the
// VBlank count: no device state, the interrupt controller's, GPUSTAT
// (whose field bits move at VBlank), the SPU (which catches itself up),
// and the counters, read ahead of their lag. A waiting guest polls them.
inline bool read_tolerates_lag(uint32_t p, uint32_t w) {
    if (p < 0x1F801040u) return true;
    if (p >= 0x1F801060u && p <= kIMask + 3) return true;
    if (p >= 0x1F801100u && p <= 0x1F80112Fu) return true;
    if (p == kGp1) return w == 4 && !gpu_gpustat_read_raises();
    return p >= 0x1F801C00u && p <= 0x1F802FFFu;
}

uint32_t io_read(uint32_t p, uint32_t w) {
    if (g_psx_render_pass_active) {
        const PsxRenderPassSeam *rp = psx_render_pass_seam();
        if (!rp || !rp->mmio_read_allowed(p, w)) return 0;
    }
    uint32_t lag = 0;
    if (read_tolerates_lag(p, w))
        lag = psx_devices_mmio_sync_lagging();
    else
        psx_devices_mmio_sync();
    uint32_t value = 0;
    bool ahead = false;
    if (lag && w != 1 && p >= 0x1F801100u && p <= 0x1F80112Fu) {
        ahead = timers_read_ahead(p, lag, &value) != 0;
        if (!ahead) psx_devices_service_to_now();
    }
    g_mmio_access_count++;
    g_psx_bus.shadow_mmio_hits += static_cast<uint64_t>(static_cast<int64_t>(g_psx_bus.shadow_mmio_watch));
    if (!ahead) value = io_device_read(p, w);
    debug_server_trace_mmio_read(p, value, w);
    return value;
}

void io_write(uint32_t p, uint32_t v, uint32_t w) {
    psx_devices_mmio_sync();
    g_mmio_access_count++;
    g_psx_bus.shadow_mmio_hits += static_cast<uint64_t>(static_cast<int64_t>(g_psx_bus.shadow_mmio_watch));
    debug_server_trace_mmio_write(p, v & width_mask(w), w);
    io_device_write(p, v, w);
}

uint32_t raw_read(uint32_t a, uint32_t w) {
    if (a > 0xBFFFFFFFu) {
        if (w == 4 && a == PSX_CACHE_CTRL_ADDR) return s.cache_ctrl;
        s_diag.kseg2_ignored_reads++;
        return 0;
    }
    uint32_t p = a & 0x1FFFFFFFu;
    if ((p & 0x1F800000u) == 0) {
        p &= g_psx_ram_mask;
        uint32_t v = buf_read(s.ram, PSX_RAM_BUFFER_BYTES, p, w);
        if (w == 4 && g_ram_read_watch_active) debug_server_trace_ram_read_watch(p, v);
        return v;
    }
    if (p < 0x01000000u) {
        uint32_t off = p - 0x00800000u;
        if (g_psx_bus.mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_BYTES && off + w <= g_psx_bus.mod_gpu_dma_memory_used)
            return buf_read(g_psx_bus.mod_gpu_dma_memory, PSX_MOD_GPU_DMA_BYTES, off, w);
        return 0;
    }
    if (p < 0x1F000000u) return 0;
    if (p < 0x1F800000u) {
        uint32_t off = p - 0x1F000000u;
        if (g_psx_bus.mod_memory_used <= PSX_MOD_MEMORY_BYTES && off + w <= g_psx_bus.mod_memory_used)
            return buf_read(g_psx_bus.mod_memory, PSX_MOD_MEMORY_BYTES, off, w);
        return 0xFFFFFFFFu;
    }
    if (p < 0x1F800400u) return buf_read(s.scratchpad, PSX_SCRATCHPAD_BYTES, p - 0x1F800000u, w);
    if (p < kIoBase) return 0;
    if (p < 0x1F804000u) return io_read(p, w);
    if (p < 0x1FC00000u) return 0;
    if (p < 0x1FC80000u) return buf_read(s.bios_rom, PSX_BIOS_BYTES, p - 0x1FC00000u, w);
    return 0;
}

// While Status isolates the cache, stores go to the instruction-cache
// model (and, in scratchpad mode, to scratchpad) instead of memory.
void isolated_store(uint32_t a, uint32_t v, uint32_t w) {
    if (g_psx_bus_observed)
        for (const PsxBusObserver *o : s.observers)
            if (o && o->cache_store) o->cache_store();
    psx_icache_isc_store(s.cache_ctrl, a, v);
    if ((s.cache_ctrl & 0x80u) && !(s.cache_ctrl & 1u))
        for (uint32_t i = 0; i < w; i++) s.scratchpad[(a + i) & 0x3FFu] = uint8_t(v >> (8 * i));
}

// Guest PC a RAM store is charged to: the store that started a running
// DMA transfer, else the last guest store.
inline uint32_t store_attribution_pc() {
    return g_dma_move.depth > 0 && g_dma_move.initiator_pc != 0 ? g_dma_move.initiator_pc : g_debug_last_store_pc;
}

inline uint32_t ram_word(uint32_t p) { return buf_read(s.ram, PSX_RAM_BUFFER_BYTES, p, 4); }
inline uint32_t rom_word(uint32_t off) { return buf_read(s.bios_rom, PSX_BIOS_BYTES, off, 4); }

// Apart from the record: the environment's reset list holds its address.
PsxEnvSwitch s_env_drav_card_evcb_protect = PSX_ENV_SWITCH("PSX_DRAV_CARD_EVCB_PROTECT", 0);

bool is_scph1001() { return psx_bios_image_state()->image.crc32 == PSX_BIOS_CRC_SCPH1001; }

// The host zeroes the first 16 bytes of RAM when the game starts; these
// retail BIOS and kernel sites store through null pointers afterwards.
bool drops_null_pointer_store(uint32_t p, uint32_t pc) {
    if (pc == 0x00000F00u) return p <= 0xFu && ram_word(0xF00u) == rom_word(0x10A00u) && is_scph1001();
    if (p != 0) return false;
    switch (pc) {
    case 0xBFC04E90u:
    case 0xBFC04EF0u:
    case 0xBFC05164u:
    case 0xBFC0D634u:
    case 0x80012434u:
    case 0x800125ACu:
        return true;
    case 0x80056EB4u:
    case 0x800585E4u:
    case 0x80058788u:
    case 0x80059C50u: {
        uint32_t code = pc & 0x1FFFFFFFu;
        return is_scph1001() && ram_word(code) == rom_word(code - 0x18000u);
    }
    default:
        return false;
    }
}

// That kernel code would re-enable a memory-card event control block
// (class 0xF0000011, status 0x4000 = ready, mode 0x2000) before the game
// has seen the event.
bool drops_card_event_reenable(uint32_t p, uint32_t v, uint32_t pc) {
    if (pc != 0x00001CE4u || v != 0x2000u || !psx_env_flag(&s_env_drav_card_evcb_protect)) return false;
    if (!is_scph1001() || ram_word(0x1CE4u) != rom_word(0x117E4u)) return false;
    if (p < 4 || p + 8 > 0x7FFFFFu) return false;
    if (ram_word(p - 4) != 0xF0000011u || ram_word(p) != 0x4000u || ram_word(p + 8) != 0x2000u) return false;
    uint32_t mode = ram_word(p + 4);
    return mode == 4 || mode == 0x100u || mode == 0x200u || mode == 0x2000u || mode == 0x8000u;
}

bool store_filtered(uint32_t p, uint32_t v) {
    uint32_t pc = g_debug_last_store_pc;
    if (p > 0xFu && pc != 0x00001CE4u) return false;
    if (!fntrace_is_game_started()) return false;
    return drops_null_pointer_store(p, pc) || drops_card_event_reenable(p, v, pc);
}

void store_watch_record(uint32_t p, uint32_t v) {
    PsxStoreWatchRecord &r = s_diag.store_watch[s_diag.store_watch_seq % PSX_STORE_WATCH_LEN];
    r.seq = s_diag.store_watch_seq;
    r.new_value = v;
    r.old_value = ram_word(p);
    r.store_pc = g_debug_last_store_pc;
    r.dma_depth = g_dma_move.depth;
    r.dma_channel = static_cast<uint32_t>(g_dma_move.ch);
    r.dma_madr = g_dma_move.madr;
    r.dma_bcr = g_dma_move.bcr;
    r.frame = static_cast<uint32_t>(s_frame_count);
    s_diag.store_watch_seq++;
}

// A store into RAM tells everything that caches what RAM holds: the
// diagnostics, the kernel-area dirty bits and kernel bless, the text
// guard, the interpreter's code bitmaps and the overlay watch.
void ram_store(uint32_t p, uint32_t v, uint32_t w) {
    if (w == 4) {
        if (store_filtered(p, v)) return;
        if (p == PSX_STORE_WATCH_ADDR) store_watch_record(p, v);
    }
    if (g_parity_trace_armed) parity_trace_note_write(p, w, store_attribution_pc());
    card_data_writes_check(p, v, w);
    if (p <= 0xFFFFu) {
        dirty_ram_note_kernel_store(p);
        psx_kernel_bless_note_store(p);
    }
    dirty_ram_text_note_store(p, v, w);
    dirty_ram_note_code_store(p, w);
    if (g_dma_move.depth || g_psx_bus.host_store_depth) pgxp_invalidate_word(p);
    buf_write(s.ram, PSX_RAM_BUFFER_BYTES, p, v, w);
}

void raw_write(uint32_t a, uint32_t v, uint32_t w) {
    g_guest_store_count++;
    if (g_psx_bus.track_last_store) {
        if (w == 4) {
            g_psx_bus.last_store_addr = a;
            g_psx_bus.last_store_val = v;
        } else {
            g_psx_bus.last_store_addr = 0xFFFFFFFFu;
        }
    }
    if (cache_isolated() && g_dma_move.depth == 0 && g_psx_bus.host_store_depth == 0) {
        isolated_store(a, v, w);
        return;
    }
    if (a > 0xBFFFFFFFu) {
        if (w == 4 && a == PSX_CACHE_CTRL_ADDR)
            s.cache_ctrl = v;
        else
            s_diag.kseg2_ignored_writes++;
        return;
    }
    uint32_t p = a & 0x1FFFFFFFu;
    if ((p & 0x1F800000u) == 0) {
        ram_store(p & g_psx_ram_mask, v, w);
        return;
    }
    if (p < 0x01000000u) {
        uint32_t off = p - 0x00800000u;
        if (g_psx_bus.mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_BYTES && off + w <= g_psx_bus.mod_gpu_dma_memory_used)
            buf_write(g_psx_bus.mod_gpu_dma_memory, PSX_MOD_GPU_DMA_BYTES, off, v, w);
        return;
    }
    if (p < 0x1F000000u) return;
    if (p < 0x1F800000u) {
        uint32_t off = p - 0x1F000000u;
        if (g_psx_bus.mod_memory_used <= PSX_MOD_MEMORY_BYTES && off + w <= g_psx_bus.mod_memory_used)
            buf_write(g_psx_bus.mod_memory, PSX_MOD_MEMORY_BYTES, off, v, w);
        return;
    }
    if (p < 0x1F800400u) {
        if (g_dma_move.depth || g_psx_bus.host_store_depth) pgxp_invalidate_word(p);
        buf_write(s.scratchpad, PSX_SCRATCHPAD_BYTES, p - 0x1F800000u, v, w);
        return;
    }
    if (p >= kIoBase && p < 0x1F804000u) io_write(p, v, w);
    // ROM and unmapped space drop the store.
}

// A render pass re-executes guest code on checkpointed state: its stores
// into the mod arenas are journalled so they can be rolled back, and every
// other store goes through the pass's own filter.
void render_pass_store(uint32_t a, uint32_t v, uint32_t w) {
    if (a <= 0xBFFFFFFFu) {
        uint32_t p = a & 0x1FFFFFFFu;
        bool decodes_to_ram = (p & 0x1F800000u) == 0 && psx_ram_size() != PSX_RAM_BUFFER_BYTES;
        if (p >= psx_ram_size() && !decodes_to_ram) {
            uint8_t *arena = nullptr;
            uint32_t off = 0, bias = 0, size = 0;
            if (p >= 0x00800000u && p < 0x01000000u && g_psx_bus.mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_BYTES &&
                p - 0x00800000u + w <= g_psx_bus.mod_gpu_dma_memory_used) {
                arena = g_psx_bus.mod_gpu_dma_memory;
                off = p - 0x00800000u;
                bias = 256;
                size = PSX_MOD_GPU_DMA_BYTES;
            } else if (p >= 0x1F000000u && p < 0x1F800000u && g_psx_bus.mod_memory_used <= PSX_MOD_MEMORY_BYTES &&
                       p - 0x1F000000u + w <= g_psx_bus.mod_memory_used) {
                arena = g_psx_bus.mod_memory;
                off = p - 0x1F000000u;
                size = PSX_MOD_MEMORY_BYTES;
            }
            if (arena) {
                if (rp_mod_journal(arena, bias, off, w)) buf_write(arena, size, off, v, w);
                return;
            }
        }
    }
    PsxRenderPassStoreCtx ctx;
    ctx.ram = s.ram;
    ctx.ram_size = psx_ram_size();
    ctx.scratchpad = s.scratchpad;
    ctx.scratchpad_size = PSX_SCRATCHPAD_BYTES;
    ctx.isolated = cache_isolated() && g_dma_move.depth == 0 && g_psx_bus.host_store_depth == 0;
    ctx.mmio_write = render_pass_mmio_write;
    if (ctx.isolated) isolated_store(a, v, w);
    const PsxRenderPassSeam *rp = psx_render_pass_seam();
    int reason = rp ? rp->store_to(&ctx, a, v, w) : PSX_RP_DROP_OTHER;
    psx_render_pass_count_drop(reason);
}

// The observed road: each installed observer in slot order may answer
// the access; the first that does ends it.
uint32_t observed_read(uint32_t a, uint32_t w) {
    for (const PsxBusObserver *o : s.observers) {
        uint32_t v;
        if (o && o->read && o->read(a, w, &v)) return v;
    }
    return raw_read(a, w);
}

void observed_write(uint32_t a, uint32_t v, uint32_t w) {
    for (const PsxBusObserver *o : s.observers)
        if (o && o->write && o->write(a, v, w)) return;
    raw_write(a, v, w);
}

inline uint32_t hooked_read(uint32_t a, uint32_t w) {
    if (g_psx_bus_observed) return observed_read(a, w);
    return raw_read(a, w);
}

void hooked_write(uint32_t a, uint32_t v, uint32_t w) {
    if (g_psx_bus.overlay_flush_pending_cycles) g_psx_bus.overlay_flush_pending_cycles();
    if (g_psx_render_pass_active) {
        render_pass_store(a, v, w);
        return;
    }
    if (g_psx_bus_observed) {
        observed_write(a, v, w);
        return;
    }
    raw_write(a, v, w);
}

void host_write(uint32_t a, uint32_t v, uint32_t w) {
    g_psx_bus.host_store_depth++;
    hooked_write(a, v, w);
    g_psx_bus.host_store_depth--;
}

} // namespace

extern "C" {

// No word store tracked yet; the arenas empty.
PsxBus g_psx_bus = {s.ram, s.scratchpad, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu, 0, nullptr, 0, 0, {}, {}};
uint64_t g_mmio_access_count;
uint64_t g_guest_store_count;
int32_t g_psx_bus_observed;
int32_t g_psx_bus_replaying;
int32_t g_psx_render_pass_active;

void psx_bus_observer_set(int slot, const PsxBusObserver *observer) {
    if (slot < 0 || slot >= PSX_BUS_OBS_SLOTS) return;
    s.observers[slot] = observer;
    int32_t bits = 0;
    for (int i = 0; i < PSX_BUS_OBS_SLOTS; i++)
        if (s.observers[i] && (s.observers[i]->read || s.observers[i]->write)) bits |= PSX_BUS_OBS_BIT(i);
    g_psx_bus_observed = bits;
    psx_ram_store_road_update();
}

const PsxBusObserver *psx_bus_observer_get(int slot) {
    return slot >= 0 && slot < PSX_BUS_OBS_SLOTS ? s.observers[slot] : nullptr;
}

uint32_t psx_bus_read_unobserved(uint32_t address, uint32_t width) { return raw_read(address, width); }
void psx_bus_write_unobserved(uint32_t address, uint32_t value, uint32_t width) { raw_write(address, value, width); }

void memory_init(const char *bios_path) {
    psx_ram_apply_size_request();
    psx_zero_pages(s.ram, sizeof s.ram); // 8 MiB of room; most sessions use 2
    std::memset(s.scratchpad, 0, sizeof s.scratchpad);
    s.ram_size_reg = 0;
    std::memset(s.mem_ctrl, 0, sizeof s.mem_ctrl);
    // The Status word of the last machine's context may be gone; the new
    // machine's owner registers its own.
    s.sr_ptr = nullptr;
    s_diag = PsxBusDiag{};
    g_psx_bus.i_stat = 0;
    g_psx_bus.i_mask = 0;
    // No word store tracked on the new machine.
    g_psx_bus.track_last_store = 0;
    g_psx_bus.last_store_addr = 0xFFFFFFFFu;
    g_psx_bus.last_store_val = 0;
    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset_for_boot();

    FILE *f = nullptr;
    const PsxRegularOpen opened = psx_fopen_regular(bios_path, &f);
    if (opened == PSX_REGULAR_OPEN_FAILED)
        psx_fatal_startup("cannot open BIOS file: %s\n%s\n", bios_path, std::strerror(errno));
    if (opened != PSX_REGULAR_OK)
        psx_fatal_startup("BIOS file %s %s\n", bios_path, psx_regular_open_text(opened));
    size_t got = std::fread(s.bios_rom, 1, PSX_BIOS_BYTES, f);
    std::fclose(f);
    if (got < PSX_BIOS_BYTES)
        psx_fatal_startup("BIOS file %s is %zu bytes (expected %d)\n", bios_path, got,
                          static_cast<int>(PSX_BIOS_BYTES));

    uint32_t sum = 0;
    for (uint32_t off = 0; off < PSX_BIOS_BYTES; off += 4) sum += buf_read(s.bios_rom, PSX_BIOS_BYTES, off, 4);
    s.bios_checksum = sum;
}

uint32_t memory_get_bios_checksum(void) { return s.bios_checksum; }

void memory_clear_low_boot_scratch(void) { std::memset(s.ram, 0, 16); }

void memory_set_sr_ptr(uint32_t *status) { s.sr_ptr = status; }
uint32_t memory_get_sr(void) { return s.sr_ptr ? *s.sr_ptr : 0; }

uint32_t psx_read_byte_raw(uint32_t address) { return raw_read(address, 1); }
uint32_t psx_read_half_raw(uint32_t address) { return raw_read(address, 2); }
uint32_t psx_read_word_raw(uint32_t address) { return raw_read(address, 4); }
void psx_write_byte_raw(uint32_t address, uint32_t value) { raw_write(address, value & 0xFFu, 1); }
void psx_write_half_raw(uint32_t address, uint32_t value) { raw_write(address, value & 0xFFFFu, 2); }
void psx_write_word_raw(uint32_t address, uint32_t value) { raw_write(address, value, 4); }

void mmio_write32(uint32_t p, uint32_t value) { io_write(p, value, 4); }
void mmio_write16(uint32_t p, uint32_t value) { io_write(p, value & 0xFFFFu, 2); }

void render_pass_mmio_write(uint32_t p, uint32_t value, uint32_t width) {
    if (width == 4)
        mmio_write32(p, value);
    else if (width == 2)
        mmio_write16(p, value);
    else
        io_write(p, value & 0xFFu, 1);
}

void interrupt_write_mask_masked(uint32_t value, uint32_t lane_mask, uint32_t width_bits) {
    uint32_t old = g_psx_bus.i_mask;
    uint32_t now = (((old ^ value) & lane_mask) ^ old) & 0x7FFu;
    g_psx_bus.i_mask = now;

    PsxImaskTraceRecord &r = s_diag.imask_trace[s_diag.imask_trace_idx];
    r.old_mask = old;
    r.new_mask = now;
    r.func_addr = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.width_bits = uint8_t(width_bits);
    r.bit7_set = uint8_t(!(old & 0x80u) && (now & 0x80u));
    r.bit7_cleared = uint8_t((old & 0x80u) && !(now & 0x80u));
    r.in_exception = uint8_t(psx_get_in_exception());
    s_diag.imask_bit7_set_count += r.bit7_set;
    s_diag.imask_bit7_clear_count += r.bit7_cleared;
    s_diag.imask_trace_count++;
    s_diag.imask_trace_idx = (s_diag.imask_trace_idx + 1) % PSX_IMASK_TRACE_LEN;

    if (g_psx_bus.i_stat & now) g_psx_exc.attention = 1;
    sio_card_handoff_on_imask(old, now);
    psx_irq_refresh_cause_ip2();
}

uint32_t memory_get_i_stat(void) { return g_psx_bus.i_stat; }
uint32_t memory_get_i_mask(void) { return g_psx_bus.i_mask; }
void memory_set_i_stat(uint32_t value) {
    g_psx_bus.i_stat = value & 0x7FFu;
    if (g_psx_bus.i_stat & g_psx_bus.i_mask) g_psx_exc.attention = 1;
}
void memory_set_i_mask(uint32_t value) {
    g_psx_bus.i_mask = value & 0x7FFu;
    if (g_psx_bus.i_stat & g_psx_bus.i_mask) g_psx_exc.attention = 1;
}

uint32_t psx_read_word(uint32_t address) { return hooked_read(address, 4); }
uint32_t psx_read_half(uint32_t address) { return hooked_read(address, 2); }
uint32_t psx_read_byte(uint32_t address) { return hooked_read(address, 1); }
uint32_t psx_guest_read_word(uint32_t address) { return hooked_read(address, 4); }
uint32_t psx_guest_read_half(uint32_t address) { return hooked_read(address, 2); }
uint32_t psx_guest_read_byte(uint32_t address) { return hooked_read(address, 1); }
void psx_write_word(uint32_t address, uint32_t value) { hooked_write(address, value, 4); }
void psx_write_half(uint32_t address, uint32_t value) { hooked_write(address, value & 0xFFFFu, 2); }
void psx_write_byte(uint32_t address, uint32_t value) { hooked_write(address, value & 0xFFu, 1); }
void psx_host_write_word(uint32_t address, uint32_t value) { host_write(address, value, 4); }
void psx_host_write_half(uint32_t address, uint32_t value) { host_write(address, value & 0xFFFFu, 2); }
void psx_host_write_byte(uint32_t address, uint32_t value) { host_write(address, value & 0xFFu, 1); }

int psx_peek_word(uint32_t address, uint32_t *out) {
    if (address >= 0xC0000000u || (address & 3u)) return 0;
    uint32_t p = address & 0x1FFFFFFFu;
    uint32_t v;
    if ((p & 0x1F800000u) == 0) {
        p &= g_psx_ram_mask;
        if (p + 4 > psx_ram_size()) return 0;
        v = buf_read(s.ram, PSX_RAM_BUFFER_BYTES, p, 4);
    } else if (p >= 0x1F800000u && p <= 0x1F8003FCu) {
        v = buf_read(s.scratchpad, PSX_SCRATCHPAD_BYTES, p - 0x1F800000u, 4);
    } else if (p >= 0x1FC00000u && p <= 0x1FC7FFFCu) {
        v = buf_read(s.bios_rom, PSX_BIOS_BYTES, p - 0x1FC00000u, 4);
    } else {
        return 0;
    }
    if (out) *out = v;
    return 1;
}

uint32_t psx_peek_word_untraced(uint32_t address) { return raw_read(address, 4); }

uint8_t *memory_get_ram_ptr(void) { return s.ram; }
uint8_t *memory_get_scratchpad_ptr(void) { return s.scratchpad; }
const uint8_t *memory_get_bios_ptr(void) { return s.bios_rom; }

const PsxImaskTraceRecord *memory_get_imask_trace(uint32_t *next_index, uint32_t *total) {
    if (next_index) *next_index = s_diag.imask_trace_idx;
    if (total) *total = s_diag.imask_trace_count;
    return s_diag.imask_trace;
}

PsxBusDiag *memory_diag(void) { return &s_diag; }

uint32_t memory_get_imask_bit7_set_count(void) { return s_diag.imask_bit7_set_count; }
uint32_t memory_get_imask_bit7_clear_count(void) { return s_diag.imask_bit7_clear_count; }

} // extern "C"
