// The section table of the machine-state container and the VRAM mirror
// that raw saves keep.
#include "savestate/savestate_sections.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/guest_cycle_scale.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/mod_memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/psx_ram_geometry.h"
#include "core/interrupts.h"
#include "core/timers.h"
#include "diag/fntrace.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/gpu_vram_dirty.h"
#include "gte/gte.h"
#include "mdec/mdec.h"
#include "mods/mod_runtime.h"
#include "psx_cpu.h"
#include "savestate/savestate.h"
#include "savestate/savestate_container.h"
#include "sio/sio.h"
#include "spu/spu.h"

namespace {

// The VRAM mirror of raw saves (allocated by the first raw save) and what
// the last save did with it.
struct VramMirror {
    // Holds 1024 x 512 pixels of 16 bits once mirror() has been called. Raw saves hand out
    // pointers into it, so its contents change with the next raw save or load.
    std::vector<uint16_t> pixels;
    // Set while the mirror equals VRAM except for the rows marked dirty since; only then is
    // copying the dirty rows enough.
    int valid = 0;
    uint32_t last_dirty_rows = 512;
    int last_incremental = 0;
};

// The sections' state: the tests' seams, the mirror, and the disc later
// saves record.
struct SectionsState {
    BootStateTestSeams seams;
    VramMirror vram;
    // One byte more than the longest identity, for the terminator.
    char disc_identity[bs::kDiscIdentityMax + 1] = {};
};
SectionsState s_sec;

// Allocates on first use. The size never changes afterwards, so the pointer stays good until
// boot_state_vram_mirror_reset.
uint16_t *mirror() {
    if (s_sec.vram.pixels.empty()) s_sec.vram.pixels.resize(1024 * 512);
    return s_sec.vram.pixels.data();
}

} // namespace

// Hands out the live object: apply_one counts fail_apply_count down through this pointer.
BootStateTestSeams *boot_state_test_seams() { return &s_sec.seams; }

namespace bs {
namespace {

// Variable-size device sections are inflated up to this much.
constexpr uint64_t kDeviceBound = 4u << 20;
// Larger than the device bound because the blob holds whatever the mods save. Like the other
// bounds, it limits the unpacked size a packed section may announce.
constexpr uint64_t kModBlobBound = 16u << 20;

// Leading bits of v equal to its sign bit; 32 for 0 and -1.
uint32_t leading_sign_bits(uint32_t v) {
    // Inverting a negative value turns its leading ones into zeros, so one count serves both
    // signs: 0x00FF0000 gives 8, and 0xFFFF0000 becomes 0x0000FFFF and gives 16.
    if (v & 0x80000000u) v = ~v;
    // __builtin_clz is undefined for 0, which is what both 0 and -1 have become by now.
    if (v == 0) return 32;
    return static_cast<uint32_t>(__builtin_clz(v));
}

// Fillers for the table's present and required columns, for sections that are written in every
// save, needed by every load, or never needed.
int yes(const WriteCtx &) { return 1; }
int req_always(const LoadCtx &) { return 1; }
int req_never(const LoadCtx &) { return 0; }

// --- 1: CPU context ---
uint64_t cpu_size() { return kCpuBytes; }
uint64_t cpu_wsize(const WriteCtx &) { return kCpuBytes; }
// The write functions share one convention: a section built in place fills s and returns it, while
// one that already lies in memory returns a pointer to that memory and leaves s alone. The order
// of fields here must match cpu_apply and the PC offset used by load_body.
const uint8_t *cpu_write(WriteCtx &w, uint8_t *s, uint64_t) {
    const CPUState *c = w.cpu;
    uint8_t *p = s;
    for (uint32_t r : c->gpr) wr32(p, r), p += 4;
    wr32(p, c->pc), p += 4;
    wr32(p, c->hi), p += 4;
    wr32(p, c->lo), p += 4;
    for (uint32_t r : c->cop0) wr32(p, r), p += 4;
    // Data register 31 is the leading-sign count of register 30, so it is worked out afresh here
    // and the value held in the context is not written.
    for (int i = 0; i < 32; ++i, p += 4) wr32(p, i == 31 ? leading_sign_bits(c->gte_data[30]) : c->gte_data[i]);
    for (uint32_t r : c->gte_ctrl) wr32(p, r), p += 4;
    return s;
}
int cpu_validate(const uint8_t *, uint64_t n, const LoadCtx &) { return n == kCpuBytes; }
// Reads in the order cpu_write wrote. The length needs no test, since cpu_validate accepted
// nothing but kCpuBytes.
int cpu_apply(const uint8_t *d, uint64_t, LoadCtx &l) {
    CPUState *c = l.cpu;
    for (uint32_t &r : c->gpr) r = rd32(d), d += 4;
    c->pc = rd32(d), d += 4;
    c->hi = rd32(d), d += 4;
    c->lo = rd32(d), d += 4;
    for (uint32_t &r : c->cop0) r = rd32(d), d += 4;
    for (uint32_t &r : c->gte_data) r = rd32(d), d += 4;
    for (uint32_t &r : c->gte_ctrl) r = rd32(d), d += 4;
    // Runs last because it works on the restored registers; calling it before the loops would let
    // them overwrite its result.
    gte_canonicalize_cpu_state(c);
    return 1;
}

// --- 2: main RAM, 3: scratchpad ---
uint64_t ram_size() { return memory_get_ram_bytes(); }
uint64_t ram_wsize(const WriteCtx &) { return memory_get_ram_bytes(); }
// Returns live RAM without a copy, so the guest must not run until the writer has consumed it.
const uint8_t *ram_write(WriteCtx &, uint8_t *, uint64_t n) { return n ? memory_get_ram_ptr() : nullptr; }
int ram_validate(const uint8_t *, uint64_t n, const LoadCtx &) {
    // The size must match exactly, and the pointer is tested here so that ram_apply can copy
    // without a failure case of its own.
    return n == memory_get_ram_bytes() && memory_get_ram_ptr() != nullptr;
}
int ram_apply(const uint8_t *d, uint64_t n, LoadCtx &) {
    std::memcpy(memory_get_ram_ptr(), d, n);
    // The copy bypasses guest stores, so the whole range from 0 is reported as written.
    psx_kernel_bless_note_range(0, static_cast<uint32_t>(n));
    return 1;
}
uint64_t scratch_size() { return 1024; }
uint64_t scratch_wsize(const WriteCtx &) { return 1024; }
const uint8_t *scratch_write(WriteCtx &, uint8_t *, uint64_t) { return memory_get_scratchpad_ptr(); }
int scratch_validate(const uint8_t *, uint64_t n, const LoadCtx &) {
    return n == 1024 && memory_get_scratchpad_ptr() != nullptr;
}
int scratch_apply(const uint8_t *d, uint64_t n, LoadCtx &) {
    std::memcpy(memory_get_scratchpad_ptr(), d, n);
    return 1;
}

// --- 4: interrupt controller ---
uint64_t irq_size() { return 12; }
uint64_t irq_wsize(const WriteCtx &) { return 12; }
const uint8_t *irq_write(WriteCtx &, uint8_t *s, uint64_t) {
    wr32(s, g_psx_bus.i_stat);
    wr32(s + 4, g_psx_bus.i_mask);
    wr32(s + 8, interrupts_get_cycles_since_vblank());
    return s;
}
// Two lengths are valid: 8 bytes hold the status and mask alone, 12 add the cycles since vblank.
// This is why the table does not mark the section as exact.
int irq_validate(const uint8_t *, uint64_t n, const LoadCtx &) { return n == 8 || n == 12; }
int irq_apply(const uint8_t *d, uint64_t n, LoadCtx &) {
    g_psx_bus.i_stat = rd32(d);
    g_psx_bus.i_mask = rd32(d + 4);
    // The short form has no third word, so the count starts from 0; reading at offset 8 would run
    // past its end.
    interrupts_set_cycles_since_vblank(n == 12 ? rd32(d + 8) : 0);
    return 1;
}

// --- 5: root counters ---
uint64_t timers_size() { return 48; }
uint64_t timers_wsize(const WriteCtx &) { return 48; }
// Stored as arrays, not per counter: 6 bytes of counts, 12 of modes, 6 of targets, 12 of states
// and 12 of fractions, 48 in all. timers_apply must read them in the same order.
const uint8_t *timers_write(WriteCtx &, uint8_t *s, uint64_t) {
    uint16_t counts[3], targets[3];
    uint32_t modes[3], states[3], fracs[3];
    timers_get_snapshot(counts, modes, targets, states, fracs);
    uint8_t *p = s;
    // The 16-bit values are stored low byte first, so 0x1234 becomes 34 12 whatever the host's
    // byte order.
    for (uint16_t v : counts) p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p += 2;
    for (uint32_t v : modes) wr32(p, v), p += 4;
    for (uint16_t v : targets) p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p += 2;
    for (uint32_t v : states) wr32(p, v), p += 4;
    for (uint32_t v : fracs) wr32(p, v), p += 4;
    return s;
}
int timers_validate(const uint8_t *, uint64_t n, const LoadCtx &) { return n == 48; }
int timers_apply(const uint8_t *d, uint64_t, LoadCtx &) {
    uint16_t counts[3], targets[3];
    uint32_t modes[3], states[3], fracs[3];
    for (uint16_t &v : counts) v = uint16_t(d[0] | d[1] << 8), d += 2;
    for (uint32_t &v : modes) v = rd32(d), d += 4;
    for (uint16_t &v : targets) v = uint16_t(d[0] | d[1] << 8), d += 2;
    for (uint32_t &v : states) v = rd32(d), d += 4;
    for (uint32_t &v : fracs) v = rd32(d), d += 4;
    timers_set_snapshot(counts, modes, targets, states, fracs);
    return 1;
}

// --- 6: guest cycle counter ---
uint64_t cycles_size() { return 8; }
uint64_t cycles_wsize(const WriteCtx &) { return 8; }
const uint8_t *cycles_write(WriteCtx &, uint8_t *s, uint64_t) {
    // The counter after all work done while saving.
    psx_cyc_batch_flush();
    wr64(s, g_psx_clock.cycle_count);
    return s;
}
int cycles_validate(const uint8_t *, uint64_t n, const LoadCtx &) { return n == 8; }
// This must run before timing_apply, which adds its distances to the counter set here;
// apply_sections holds the timing back for that reason.
int cycles_apply(const uint8_t *d, uint64_t, LoadCtx &) {
    g_psx_clock.cycle_count = rd64(d);
    g_psx_clock.gcs_frac = 0;
    return 1;
}

// --- 7: GPU registers ---
uint64_t gpu_size() { return static_cast<uint64_t>(gpu_snapshot_bytes()); }
uint64_t gpu_wsize(const WriteCtx &) { return gpu_size(); }
const uint8_t *gpu_write(WriteCtx &, uint8_t *s, uint64_t) { return gpu_snapshot_write(s) ? s : nullptr; }
// The range test comes before the cast, which would otherwise cut a length such as 0x100000010 to
// 0x10 and validate the wrong size. The other device sections guard their casts in the same way.
int gpu_validate(const uint8_t *d, uint64_t n, const LoadCtx &) {
    return n <= 0xFFFFFFFFu && gpu_snapshot_validate(d, static_cast<uint32_t>(n));
}
// Returns the device's own verdict. A 0 at this point stops the load after earlier sections have
// been applied, which is the case the rollback exists for.
int gpu_apply(const uint8_t *d, uint64_t n, LoadCtx &) { return gpu_snapshot_read(d, static_cast<uint32_t>(n)); }

// --- 8: VRAM ---
uint64_t vram_size() { return kVramBytes; }
uint64_t vram_wsize(const WriteCtx &) { return kVramBytes; }
// Compressed saves read VRAM whole into s. Raw saves with row tracking bring the mirror up to date
// and return it, so that frequent saves copy just what changed.
const uint8_t *vram_write(WriteCtx &w, uint8_t *s, uint64_t) {
    if (!w.raw || !gpu_vram_dirty_tracking()) {
        // This path touches neither the mirror nor the dirty mask, so a compressed save between
        // two raw ones does not make the second miss rows.
        gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t *>(s));
        s_sec.vram.last_dirty_rows = 512;
        s_sec.vram.last_incremental = 0;
        return s;
    }
    s_sec.vram.last_dirty_rows = static_cast<uint32_t>(gpu_vram_dirty_row_count());
    const uint16_t *vram = gpu_get_vram();
    if (!vram) {
        // Without a directly readable VRAM the pixels are fetched through the renderer, always as
        // a whole.
        gr_vram_transfer_out(0, 0, 1024, 512, mirror());
        s_sec.vram.valid = 1;
        s_sec.vram.last_dirty_rows = 512;
        s_sec.vram.last_incremental = 0;
    } else if (!s_sec.vram.valid || s_sec.vram.last_dirty_rows > 511) {
        // Without a valid mirror the mask cannot tell which rows are stale, and with all 512 rows
        // dirty one large copy does the work of 512 small ones.
        std::memcpy(mirror(), vram, kVramBytes);
        s_sec.vram.valid = 1;
        s_sec.vram.last_incremental = 0;
    } else {
        // One bit per row in 64-bit words: row 130 is bit 2 of word 2. A row is 1024 pixels of 2
        // bytes, hence 2048 bytes. With no dirty rows the mirror is already current.
        const uint64_t *mask = gpu_vram_dirty_mask();
        if (s_sec.vram.last_dirty_rows)
            for (int r = 0; r < 512; ++r)
                if (mask[r >> 6] >> (r & 63) & 1u) std::memcpy(mirror() + r * 1024, vram + r * 1024, 2048);
        s_sec.vram.last_incremental = 1;
    }
    // Checks the tracking by reading VRAM afresh into the otherwise unused s. On a difference the
    // mirror is replaced, so the save is right even when a write escaped the mask.
    if (gpu_vram_dirty_verify_enabled()) {
        uint16_t *fresh = reinterpret_cast<uint16_t *>(s);
        gr_vram_transfer_out(0, 0, 1024, 512, fresh);
        if (std::memcmp(fresh, mirror(), kVramBytes) != 0) {
            std::fprintf(stderr, "quorvalen: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d \u2014 forcing full mirror\n",
                         s_sec.vram.last_dirty_rows, s_sec.vram.last_incremental);
            std::memcpy(mirror(), fresh, kVramBytes);
            s_sec.vram.last_dirty_rows = 512;
            s_sec.vram.last_incremental = 0;
        }
    }
    // Comes after the copy and the comparison: clearing earlier would lose the list of rows still
    // to be copied. From here on the mask collects changes against this mirror.
    gpu_vram_dirty_clear();
    return reinterpret_cast<const uint8_t *>(mirror());
}
int vram_validate(const uint8_t *, uint64_t n, const LoadCtx &) { return n == kVramBytes; }
int vram_apply(const uint8_t *d, uint64_t n, LoadCtx &) {
    // Through the mirror: the section may sit at any byte offset.
    std::memcpy(mirror(), d, n);
    gr_vram_transfer_in(0, 0, 1024, 512, mirror());
    // After the transfer the mirror and VRAM are equal, so the next raw save can be incremental.
    // Without tracking, later writes would go unnoticed, so the mirror is marked stale.
    s_sec.vram.valid = gpu_vram_dirty_tracking() ? 1 : 0;
    // The transfer itself may have marked rows, and they already match the mirror.
    if (s_sec.vram.valid) gpu_vram_dirty_clear();
    return 1;
}

// --- 9: SPU, 10: SPU RAM, 21: SPU CD audio ---
uint64_t spu_size() { return kDeviceBound; }
uint64_t spu_wsize(const WriteCtx &) { return spu_snapshot_bytes(); }
const uint8_t *spu_write(WriteCtx &, uint8_t *s, uint64_t) {
    spu_snapshot_write(s);
    return s;
}
// The length check takes a signed int, hence the limit of 0x7FFFFFFF in place of the full 32 bits.
int spu_validate(const uint8_t *d, uint64_t n, const LoadCtx &) {
    return n <= 0x7FFFFFFFu && spu_snapshot_len_ok(static_cast<int>(n)) &&
           spu_snapshot_validate(d, static_cast<uint32_t>(n));
}
int spu_apply(const uint8_t *d, uint64_t n, LoadCtx &) { return spu_snapshot_read(d, static_cast<uint32_t>(n)); }
uint64_t spuram_size() { return spu_get_ram_bytes(); }
uint64_t spuram_wsize(const WriteCtx &) { return spu_get_ram_bytes(); }
// Like main RAM, returned in place without a copy; a size of 0 gives null.
const uint8_t *spuram_write(WriteCtx &, uint8_t *, uint64_t n) { return n ? spu_get_ram_ptr() : nullptr; }
int spuram_validate(const uint8_t *, uint64_t n, const LoadCtx &) {
    return n == spu_get_ram_bytes() && spu_get_ram_ptr() != nullptr;
}
int spuram_apply(const uint8_t *d, uint64_t n, LoadCtx &) {
    std::memcpy(spu_get_ram_ptr(), d, n);
    return 1;
}
uint64_t spucd_wsize(const WriteCtx &) { return spu_cd_snapshot_bytes(); }
const uint8_t *spucd_write(WriteCtx &, uint8_t *s, uint64_t) {
    spu_cd_snapshot_write(s);
    return s;
}
// The data has to be whole 4-byte words and at least one of them, so 6 bytes are refused before
// the SPU looks at them. The section is not required, so a container without it still loads.
int spucd_validate(const uint8_t *d, uint64_t n, const LoadCtx &) {
    return n >= 4 && n % 4 == 0 && n <= 0xFFFFFFFFu && spu_cd_snapshot_validate(d, static_cast<uint32_t>(n));
}
int spucd_apply(const uint8_t *d, uint64_t n, LoadCtx &) {
    return spu_cd_snapshot_read(d, static_cast<uint32_t>(n));
}

// --- 11: CD-ROM, 12: DMA, 13: SIO, 15: MDEC ---
uint64_t bound() { return kDeviceBound; }
uint64_t cdrom_wsize(const WriteCtx &) { return static_cast<uint64_t>(cdrom_snapshot_bytes()); }
const uint8_t *cdrom_write(WriteCtx &, uint8_t *s, uint64_t) {
    cdrom_snapshot_write(s);
    return s;
}
int cdrom_validate(const uint8_t *d, uint64_t n, const LoadCtx &) {
    return n <= 0x7FFFFFFFu && cdrom_snapshot_validate(d, static_cast<int>(n));
}
int cdrom_apply(const uint8_t *d, uint64_t n, LoadCtx &) { return cdrom_snapshot_read(d, static_cast<int>(n)); }
uint64_t dma_size() { return dma_snapshot_bytes(); }
uint64_t dma_wsize(const WriteCtx &) { return dma_snapshot_bytes(); }
const uint8_t *dma_write(WriteCtx &, uint8_t *s, uint64_t) {
    dma_snapshot_write(s);
    return s;
}
// The DMA state has a fixed size, so its length is compared exactly, unlike the CD-ROM, SIO and
// MDEC sections, whose own validators judge it.
int dma_validate(const uint8_t *d, uint64_t n, const LoadCtx &) {
    return n == dma_snapshot_bytes() && dma_snapshot_validate(d, static_cast<int>(n));
}
int dma_apply(const uint8_t *d, uint64_t n, LoadCtx &) { return dma_snapshot_read(d, static_cast<int>(n)); }
uint64_t sio_wsize(const WriteCtx &) { return sio_snapshot_bytes(); }
const uint8_t *sio_write(WriteCtx &, uint8_t *s, uint64_t) {
    sio_snapshot_write(s);
    return s;
}
int sio_validate(const uint8_t *d, uint64_t n, const LoadCtx &) {
    return n <= 0xFFFFFFFFu && sio_snapshot_validate(d, static_cast<uint32_t>(n));
}
int sio_apply(const uint8_t *d, uint64_t n, LoadCtx &) { return sio_snapshot_read(d, static_cast<uint32_t>(n)); }
uint64_t mdec_wsize(const WriteCtx &) { return mdec_snapshot_bytes(); }
const uint8_t *mdec_write(WriteCtx &, uint8_t *s, uint64_t) {
    mdec_snapshot_write(s);
    return s;
}
int mdec_validate(const uint8_t *d, uint64_t n, const LoadCtx &) {
    return n <= 0xFFFFFFFFu && mdec_snapshot_validate(d, static_cast<uint32_t>(n));
}
int mdec_apply(const uint8_t *d, uint64_t n, LoadCtx &) { return mdec_snapshot_read(d, static_cast<uint32_t>(n)); }

// --- 14: dirty-RAM page bitmap ---
uint64_t dirty_size() { return 4ull * dirty_ram_get_bitmap_word_count(); }
uint64_t dirty_wsize(const WriteCtx &) { return dirty_size(); }
// The word count comes from n, which dirty_wsize took from the current bitmap.
const uint8_t *dirty_write(WriteCtx &, uint8_t *s, uint64_t n) {
    for (uint32_t i = 0; i < n / 4; ++i) wr32(s + 4 * i, dirty_ram_get_bitmap_word(i));
    return s;
}
// A bitmap shorter than this session's is accepted, so the number of words is passed on to
// dirty_ram_set_bitmap_words; a longer one is refused.
int dirty_validate(const uint8_t *, uint64_t n, const LoadCtx &) {
    return n % 4 == 0 && n / 4 <= dirty_ram_get_bitmap_word_count();
}
int dirty_apply(const uint8_t *d, uint64_t n, LoadCtx &) {
    uint32_t words[PSX_DIRTY_RAM_PAGE_BITMAP_WORDS * 4];
    const uint32_t count = static_cast<uint32_t>(n / 4);
    // validate compares with the session's word count, not with this array, so the array's own
    // capacity is tested before the loop fills it.
    if (count > sizeof words / sizeof words[0]) return 0;
    for (uint32_t i = 0; i < count; ++i) words[i] = rd32(d + 4 * i);
    dirty_ram_set_bitmap_words(words, count);
    return 1;
}

// --- 16: instruction-cache tags ---
uint64_t icache_size() { return 4096; }
uint64_t icache_wsize(const WriteCtx &) { return 4096; }
const uint8_t *icache_write(WriteCtx &, uint8_t *s, uint64_t) {
    for (uint32_t i = 0; i < PSX_ICACHE_WORDS; ++i) wr32(s + 4 * i, g_psx_icache_tv[i]);
    return s;
}
int icache_validate(const uint8_t *, uint64_t n, const LoadCtx &) { return n == 4096; }
int icache_apply(const uint8_t *d, uint64_t, LoadCtx &) {
    for (uint32_t i = 0; i < PSX_ICACHE_WORDS; ++i) g_psx_icache_tv[i] = rd32(d + 4 * i);
    // The tags were replaced in bulk behind the cache's back, so it is told once, after the last
    // one is in place.
    psx_icache_tags_changed();
    return 1;
}
// The counterpart of modmem_required: a session without mod arenas needs the cache tags, and one
// with arenas needs the arena section instead.
int icache_required(const LoadCtx &) { return psx_mod_memory_snapshot_bytes() == 0; }

// --- 17: mod arenas ---
int modmem_present(const WriteCtx &w) { return w.mod_mem_bytes != 0; }
uint64_t modmem_wsize(const WriteCtx &w) { return w.mod_mem_bytes; }
const uint8_t *modmem_write(WriteCtx &, uint8_t *s, uint64_t) {
    psx_mod_memory_snapshot_write(s);
    return s;
}
int modmem_validate(const uint8_t *d, uint64_t n, const LoadCtx &) {
    return n <= 0xFFFFFFFFu && psx_mod_memory_snapshot_validate(d, static_cast<uint32_t>(n));
}
int modmem_apply(const uint8_t *d, uint64_t n, LoadCtx &) {
    return psx_mod_memory_snapshot_read(d, static_cast<uint32_t>(n));
}
int modmem_required(const LoadCtx &) { return psx_mod_memory_snapshot_bytes() != 0; }

// --- 18: game-started flag ---
uint64_t started_size() { return 4; }
uint64_t started_wsize(const WriteCtx &) { return 4; }
const uint8_t *started_write(WriteCtx &, uint8_t *s, uint64_t) {
    wr32(s, fntrace_is_game_started() ? 1u : 0u);
    return s;
}
// The four bytes must read as 0 or 1: 01 00 00 00 passes, 02 00 00 00 and 00 01 00 00 do not. This
// lets started_apply use the first byte alone.
int started_validate(const uint8_t *d, uint64_t n, const LoadCtx &l) {
    return n == 4 && d[0] <= 1 && d[1] == 0 && d[2] == 0 && d[3] == 0 && !(l.seen & (1u << kTagStarted));
}
int started_apply(const uint8_t *d, uint64_t, LoadCtx &) {
    fntrace_restore_game_started(d[0]);
    return 1;
}
// Containers below version 9 may lack the flag, and loading one without it leaves the session's
// flag as it is.
int started_required(const LoadCtx &l) { return l.version >= 9; }

// --- 19: guest cycle scale ---
int scale_present(const WriteCtx &w) { return w.cycle_scale_div != 1; }
uint64_t scale_size() { return 12; }
uint64_t scale_wsize(const WriteCtx &) { return 12; }
const uint8_t *scale_write(WriteCtx &, uint8_t *s, uint64_t) {
    psx_guest_cycle_scale_state st;
    psx_guest_cycle_scale_snapshot(&st);
    wr32(s, st.frac);
    wr32(s + 4, st.gate_open);
    wr32(s + 8, st.ram_gate_open);
    return s;
}
int scale_validate(const uint8_t *, uint64_t n, const LoadCtx &) { return n == 12; }
int scale_apply(const uint8_t *d, uint64_t, LoadCtx &) {
    psx_guest_cycle_scale_state st;
    st.frac = rd32(d);
    st.gate_open = rd32(d + 4);
    st.ram_gate_open = rd32(d + 8);
    psx_guest_cycle_scale_restore(&st);
    return 1;
}

// --- 20: CPU timing ---
uint64_t timing_size() { return kCpuTimingBytes; }
uint64_t timing_wsize(const WriteCtx &) { return kCpuTimingBytes; }
// Cycles left until ready, held within 32 bits. With now at 1000, a ready cycle of 1050 gives 50
// and one of 900 gives 0; the test for the past also keeps the subtraction from wrapping.
uint32_t until(uint64_t ready, uint64_t now) {
    if (ready <= now) return 0;
    const uint64_t d = ready - now;
    return d > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
}
// Ready times are stored as distances from the counter, not as absolute cycles. Layout: two
// distances at 0 and 4, the 33 credit bytes at 8 to 40, three single bytes at 41 to 43 and the
// pending credit at 44.
const uint8_t *timing_write(WriteCtx &w, uint8_t *s, uint64_t) {
    const CPUState *c = w.cpu;
    // cycles_write stands earlier in the table and has flushed the batched cycles, so this is the
    // same counter the container records.
    const uint64_t now = g_psx_clock.cycle_count;
    wr32(s, until(c->gte_ready_cycle, now));
    wr32(s + 4, until(c->muldiv_ready_cycle, now));
    std::memcpy(s + 8, c->ld_credit, 33);
    s[41] = c->ld_credit_index;
    s[42] = c->ld_prev_target;
    s[43] = c->ld_pending_target;
    wr32(s + 44, static_cast<uint32_t>(c->ld_pending_credit));
    return s;
}
// The index and the targets address the 33 credit bytes.
int timing_validate(const uint8_t *d, uint64_t n, const LoadCtx &) {
    return n == kCpuTimingBytes && d[41] <= PSX_LD_NONE && d[42] <= PSX_LD_NONE && d[43] <= PSX_LD_NONE;
}
int timing_apply(const uint8_t *d, uint64_t, LoadCtx &l) {
    CPUState *c = l.cpu;
    // Turns the distance back into an absolute cycle: a saved 50 with the restored counter at 5000
    // gives 5050. A saved 0 means ready at once.
    c->gte_ready_cycle = g_psx_clock.cycle_count + rd32(d);
    c->muldiv_ready_cycle = g_psx_clock.cycle_count + rd32(d + 4);
    std::memcpy(c->ld_credit, d + 8, 33);
    c->ld_credit_index = d[41];
    c->ld_prev_target = d[42];
    c->ld_pending_target = d[43];
    // The credit is signed and travels as its bit pattern, so -1 is written as 0xFFFFFFFF and
    // comes back as -1.
    c->ld_pending_credit = static_cast<int32_t>(rd32(d + 44));
    psx_cycles_mark_timing_restored(1);
    return 1;
}

// --- 22: mod snapshot blob ---
uint64_t blob_size() { return kModBlobBound; }
int blob_present(const WriteCtx &w) { return w.mod_blob_len != 0; }
uint64_t blob_wsize(const WriteCtx &w) { return w.mod_blob_len; }
// Returns the blob held by the write context, not a copy, so it must stay allocated until the
// section has been consumed.
const uint8_t *blob_write(WriteCtx &w, uint8_t *, uint64_t) { return w.mod_blob; }
// A blob in a container below version 10 is refused, even if its content would pass the mod
// runtime's check.
int blob_validate(const uint8_t *d, uint64_t n, const LoadCtx &l) {
    return l.version >= 10 && !(l.seen & (1u << kTagModBlob)) && n <= 0xFFFFFFFFu &&
           psx_mod_snapshot_validate(d, static_cast<uint32_t>(n));
}
// Handed over after every other section applied (the loader does it).
int blob_apply(const uint8_t *, uint64_t, LoadCtx &) { return 1; }
// Required from version 10 on, and for a session whose mods give a non-zero layout cookie. As
// blob_validate refuses the section below version 10, such a session cannot load an older
// container at all.
int blob_required(const LoadCtx &l) { return l.version >= 10 || psx_mod_snapshot_layout_cookie() != 0; }

// The disc later saves record is section 23, written after the table and
// skipped by the loader like any tag it does not know.

const Section kSections[] = {
    {kTagCpu, cpu_size, 1, yes, cpu_wsize, cpu_write, cpu_validate, cpu_apply, req_always},
    {kTagRam, ram_size, 1, yes, ram_wsize, ram_write, ram_validate, ram_apply, req_always},
    {kTagScratch, scratch_size, 1, yes, scratch_wsize, scratch_write, scratch_validate, scratch_apply, req_always},
    {kTagModMem, bound, 0, modmem_present, modmem_wsize, modmem_write, modmem_validate, modmem_apply,
     modmem_required},
    {kTagIrq, irq_size, 0, yes, irq_wsize, irq_write, irq_validate, irq_apply, req_always},
    {kTagTimers, timers_size, 1, yes, timers_wsize, timers_write, timers_validate, timers_apply, req_always},
    {kTagCycles, cycles_size, 1, yes, cycles_wsize, cycles_write, cycles_validate, cycles_apply, req_always},
    {kTagGpu, gpu_size, 1, yes, gpu_wsize, gpu_write, gpu_validate, gpu_apply, req_always},
    {kTagVram, vram_size, 1, yes, vram_wsize, vram_write, vram_validate, vram_apply, req_always},
    {kTagSpu, spu_size, 0, yes, spu_wsize, spu_write, spu_validate, spu_apply, req_always},
    {kTagSpuRam, spuram_size, 1, yes, spuram_wsize, spuram_write, spuram_validate, spuram_apply, req_always},
    {kTagCdrom, bound, 0, yes, cdrom_wsize, cdrom_write, cdrom_validate, cdrom_apply, req_always},
    {kTagDma, dma_size, 1, yes, dma_wsize, dma_write, dma_validate, dma_apply, req_always},
    {kTagSio, bound, 0, yes, sio_wsize, sio_write, sio_validate, sio_apply, req_always},
    {kTagMdec, bound, 0, yes, mdec_wsize, mdec_write, mdec_validate, mdec_apply, req_always},
    {kTagIcache, icache_size, 1, yes, icache_wsize, icache_write, icache_validate, icache_apply, icache_required},
    {kTagDirtyRam, dirty_size, 0, yes, dirty_wsize, dirty_write, dirty_validate, dirty_apply, req_always},
    {kTagStarted, started_size, 1, yes, started_wsize, started_write, started_validate, started_apply,
     started_required},
    {kTagSpuCd, bound, 0, yes, spucd_wsize, spucd_write, spucd_validate, spucd_apply, req_never},
    {kTagCpuTiming, timing_size, 1, yes, timing_wsize, timing_write, timing_validate, timing_apply, req_never},
    {kTagCycleScale, scale_size, 1, scale_present, scale_wsize, scale_write, scale_validate, scale_apply,
     req_never},
    {kTagModBlob, blob_size, 0, blob_present, blob_wsize, blob_write, blob_validate, blob_apply, blob_required},
};

} // namespace

// Copies the text, so the caller's string need not live on. Null becomes empty, and anything
// beyond kDiscIdentityMax characters is cut.
void set_disc_identity(const char *identity) {
    std::snprintf(s_sec.disc_identity, sizeof s_sec.disc_identity, "%s", identity ? identity : "");
}
const char *disc_identity() { return s_sec.disc_identity; }

const Section *sections(size_t *count) {
    *count = sizeof kSections / sizeof kSections[0];
    return kSections;
}

// Null means a tag outside the table, the disc section among them; the loader takes that as a sign
// to skip. apply_one can use the result untested because such tags never enter its list.
const Section *section_for(uint32_t tag) {
    for (const Section &s : kSections)
        if (s.tag == tag) return &s;
    return nullptr;
}

// Sums up the session's memory layout in one header word. XOR lets the checker take single terms
// out again, to find the saved mod cookie or to see that the RAM size alone differs.
uint32_t layout_word() {
    return psx_mod_memory_layout_cookie() ^ psx_mod_snapshot_layout_cookie() ^
           (psx_ram_8mb_active() ? kLayout8MiB : 0u) ^ kLayoutConst;
}

} // namespace bs

extern "C" uint32_t boot_state_last_vram_dirty_rows(void) { return s_sec.vram.last_dirty_rows; }
extern "C" int boot_state_last_vram_incremental(void) { return s_sec.vram.last_incremental; }
// Frees the pixels and clears valid, so the next raw save copies VRAM whole. Pointers from an
// earlier raw save into the mirror are dead after this.
extern "C" void boot_state_vram_mirror_reset(void) { s_sec.vram = VramMirror{}; }
