/*
 * Reduces the emulated machine's state to CRC-32 values, so that two machines can be compared by a
 * few numbers. Memory is hashed in place, while most devices first write a snapshot into a scratch
 * buffer that is then hashed. Larger digests chain the finished values of smaller ones, so the
 * order of the chained parts is part of the result. All calls share one static state without a
 * lock and therefore must not overlap. A digest that cannot be formed for want of a buffer counts
 * as unavailable.
 */
#include "netplay/netplay_state_digest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/checksum.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/psx_ram_geometry.h"
#include "core/timers.h"
#include "gpu/gpu.h"
#include "gpu/gpu_snapshot.h"
#include "mdec/mdec.h"
#include "mods/mod_runtime.h"
#include "psx_cpu.h"
#include "psx_env.h"
#include "sio/sio.h"
#include "spu/spu.h"

namespace {

// 1024 by 512 pixels of 16 bits, 1,048,576 bytes.
constexpr uint32_t kVramBytes = 1024u * 512u * 2u;
constexpr uint32_t kScratchpadBytes = 1024u;
// The GPU snapshot ends in 12 bytes of presentation bookkeeping that two
// equal machines need not share.
constexpr uint32_t kAvIgnoredTail = 12u;

// A scratch buffer that only grows; never freed, so that no allocation
// happens once every device has reported its size.
struct Scratch {
    uint8_t *data = nullptr;
    uint64_t cap = 0;
};

// On for exactly "1", said once per read of the switch (the shared cache:
// a reset of the environment switches makes the next use read it again).
long regs_only_value(const char *v) {
    const bool on = v && std::strcmp(v, "1") == 0;
    if (on)
        std::fputs("quorvalen: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 \xE2\x80\x94 skip SPU RAM in "
                   "spu/aux)\n",
                   stderr);
    return on;
}

// The digests' scratch buffers, the count of digests they could not give
// and the test's size limit (0 for none), with the SPU switch.
struct DigestState {
    // The shared buffer serves the SPU, MDEC and DMA snapshots in turn. That works because each is
    // hashed before the next is written and only the CRC leaves.
    Scratch gpu, cdrom, sio, sio_parts, shared;
    uint64_t unavailable = 0;
    uint64_t limit = 0;
    PsxEnvSwitch regs_only = PSX_ENV_SWITCH("PSX_RB_SPU_DIG_REGS_ONLY", 0);
};

constinit DigestState s_dg;

// Returns a buffer of at least size bytes, or null with the failure counted. The limit is tested
// before the capacity, so a low limit refuses even a size that already fits.
uint8_t *grow(Scratch &s, uint64_t size) {
    if ((s_dg.limit && size > s_dg.limit) || size > SIZE_MAX) {
        s_dg.unavailable++;
        return nullptr;
    }
    if (size <= s.cap) return s.data;
    void *p = std::realloc(s.data, size_t(size));
    // A failed realloc leaves the old block alive, and data and cap still describe it, so later
    // smaller requests keep working.
    if (!p) {
        s_dg.unavailable++;
        return nullptr;
    }
    s.data = static_cast<uint8_t *>(p);
    s.cap = size;
    return s.data;
}

// Running CRC-32 over mixed fields: starts from all ones and inverts at the end, so a chain that
// was fed nothing gives 0.
struct Chain {
    uint32_t crc = 0xFFFFFFFFu;
    void bytes(const void *p, uint64_t n) { crc = crc32_update(crc, p, n); }
    void u32(uint32_t v) {
        // Spelled out low byte first, so that the digest does not depend on the host's byte order.
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        bytes(b, 4);
    }
    void u64(uint64_t v) {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
    void words(const uint32_t *w, int n) {
        for (int i = 0; i < n; i++) u32(w[i]);
    }
    uint32_t done() const { return ~crc; }
};

// CRC-32 of a device snapshot written into a scratch buffer; 0 when the
// device reports none or the buffer cannot grow.
template <typename Size, typename Write> uint32_t snapshot_crc(Scratch &s, Size size, Write write) {
    // The size is asked first and the writer must fill exactly that many bytes, since all n are
    // hashed and a reused buffer still holds older data.
    const uint64_t n = uint64_t(size());
    if (n == 0) return 0;
    uint8_t *buf = grow(s, n);
    if (!buf) return 0;
    write(buf);
    return crc32_compute(buf, n);
}


int spu_regs_only() { return int(psx_env_parsed(&s_dg.regs_only, regs_only_value)); }

uint32_t mdec_crc() {
    return snapshot_crc(s_dg.shared, mdec_snapshot_bytes, [](uint8_t *b) { mdec_snapshot_write(b); });
}

} // namespace

extern "C" {

// Hashes each part of the core separately, so that a mismatch can be narrowed down to CPU, clock,
// timers, RAM, dirty map or mod. A null cpu leaves every field 0.
void netplay_core_digest_parts(const CPUState *cpu, NetplayCoreDigest *out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    if (!cpu) return;
    Chain c;
    c.words(cpu->gpr, 32);
    c.u32(cpu->pc);
    c.u32(cpu->hi);
    c.u32(cpu->lo);
    // Of the COP0 registers only 12, 13 and 14 (Status, Cause and EPC) take part.
    c.u32(cpu->cop0[12]);
    c.u32(cpu->cop0[13]);
    c.u32(cpu->cop0[14]);
    c.words(cpu->gte_data, 32);
    c.words(cpu->gte_ctrl, 32);
    out->cpu = c.done();

    Chain k;
    k.u64(psx_get_cycle_count());
    k.u32(memory_get_i_stat());
    k.u32(memory_get_i_mask());
    k.u32(interrupts_get_cycles_since_vblank());
    k.words(g_psx_icache_tv, PSX_ICACHE_WORDS);
    out->clk = k.done();

    uint16_t counters[3], targets[3];
    uint32_t modes[3], lines[3], frac[3];
    timers_get_snapshot(counters, modes, targets, lines, frac);
    Chain t;
    // Array by array, not timer by timer: all three counters, then all three modes, and so on.
    t.bytes(counters, sizeof counters);
    t.bytes(modes, sizeof modes);
    t.bytes(targets, sizeof targets);
    t.bytes(lines, sizeof lines);
    t.bytes(frac, sizeof frac);
    out->tim = t.done();

    const uint8_t *ram = memory_get_ram_ptr();
    const uint32_t ram_bytes = memory_get_ram_bytes();
    out->ram = ram && ram_bytes ? crc32_compute(ram, ram_bytes) : 0;

    Chain d;
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    for (uint32_t i = 0; i < words; i++) d.u32(dirty_ram_get_bitmap_word(i));
    out->dirty = d.done();

    // Presence is kept apart from the value: a mod whose digest is 0 still enters the total, while
    // without one the total covers five parts.
    const bool has_mod = psx_mod_netplay_has_state_digest() != 0;
    out->mod = has_mod ? psx_mod_netplay_state_digest() : 0;

    Chain all;
    all.u32(out->cpu);
    all.u32(out->clk);
    all.u32(out->tim);
    all.u32(out->ram);
    all.u32(out->dirty);
    if (has_mod) all.u32(out->mod);
    out->total = all.done();
}

uint32_t netplay_core_digest(const CPUState *cpu) {
    if (!cpu) return 0;
    NetplayCoreDigest d;
    netplay_core_digest_parts(cpu, &d);
    return d.total;
}

// The core total chained with the CD-ROM digest; the other devices are left to
// netplay_baseline_ext_digest.
uint32_t netplay_master_digest(const CPUState *cpu) {
    if (!cpu) return 0;
    Chain c;
    c.u32(netplay_core_digest(cpu));
    c.u32(netplay_cdrom_digest());
    return c.done();
}

// Covers the GPU snapshot followed by VRAM. A GPU that reports no snapshot is digested by VRAM
// alone, but one whose snapshot fails gives 0.
uint32_t netplay_av_digest(void) {
    const int n = gpu_snapshot_bytes();
    Chain c;
    if (n > 0) {
        uint8_t *buf = grow(s_dg.gpu, uint64_t(n));
        if (!buf) return 0;
        // A digest over VRAM alone would miss every register change.
        if (!gpu_snapshot_write(buf)) {
            s_dg.unavailable++;
            return 0;
        }
        // Cleared in the copy, not in the GPU. For a snapshot of 100 bytes this zeroes 88 to 99;
        // the bytes are still hashed, so the length stays the same.
        if (uint32_t(n) >= kAvIgnoredTail) std::memset(buf + n - kAvIgnoredTail, 0, kAvIgnoredTail);
        c.bytes(buf, uint64_t(n));
    }
    if (const uint16_t *vram = gpu_get_vram()) c.bytes(vram, kVramBytes);
    return c.done();
}

uint32_t netplay_spu_regs_digest(void) {
    return snapshot_crc(s_dg.shared, spu_snapshot_bytes, [](uint8_t *b) { spu_snapshot_write(b); });
}

uint32_t netplay_spu_digest(void) {
    Chain c;
    c.u32(netplay_spu_regs_digest());
    // The register digest is chained either way; the switch leaves out only the sound RAM. It
    // therefore changes the aux and baseline digests too, and machines being compared need the
    // same setting.
    if (!spu_regs_only()) {
        const uint8_t *ram = spu_get_ram_ptr();
        if (ram && spu_get_ram_bytes()) c.bytes(ram, spu_get_ram_bytes());
    }
    return c.done();
}

uint32_t netplay_mdec_digest(void) { return mdec_crc(); }

uint32_t netplay_aux_digest(void) {
    Chain c;
    c.u32(netplay_spu_digest());
    c.u32(mdec_crc());
    return c.done();
}

uint32_t netplay_cdrom_digest(void) {
    return snapshot_crc(s_dg.cdrom, cdrom_snapshot_bytes, [](uint8_t *b) { cdrom_snapshot_write(b); });
}

uint32_t netplay_spad_digest(void) {
    const uint8_t *p = memory_get_scratchpad_ptr();
    return p ? crc32_compute(p, kScratchpadBytes) : 0;
}

uint32_t netplay_dma_digest(void) {
    return snapshot_crc(s_dg.shared, dma_snapshot_bytes, [](uint8_t *b) { dma_snapshot_write(b); });
}

// Hashes only the first four of the five sections when the section table agrees with the snapshot
// size, else the whole snapshot. With ends {10, 20, 30, 40, 48} and n 48, bytes 0 to 39 count.
uint32_t netplay_sio_digest(void) {
    const uint64_t n = sio_snapshot_bytes();
    if (n == 0) return 0;
    uint8_t *buf = grow(s_dg.sio, n);
    if (!buf) return 0;
    sio_snapshot_write(buf);
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    if (ends[4] == n && ends[3] <= n) return crc32_compute(buf, ends[3]);
    sio_snapshot_write(buf);
    return crc32_compute(buf, n);
}

// The return value has two meanings: with a null out it is the snapshot size, otherwise the CRC of
// the fifth section, the one netplay_sio_digest leaves out.
uint32_t netplay_sio_digest_parts(NetplaySioDigestParts *out) {
    const uint64_t n = sio_snapshot_bytes();
    if (!out) return uint32_t(n);
    std::memset(out, 0, sizeof *out);
    if (n == 0) return 0;
    uint8_t *buf = grow(s_dg.sio_parts, n);
    if (!buf) return 0;
    sio_snapshot_write(buf);
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    if (ends[4] != n) return 0;
    uint32_t from = 0;
    for (int i = 0; i < 5; i++) {
        // Ends must not go backwards or pass the snapshot, or the length below would wrap. Parts
        // already filled are cleared, so the caller sees all or nothing.
        if (ends[i] < from || ends[i] > n) {
            std::memset(out, 0, sizeof *out);
            return 0;
        }
        out->part[i] = crc32_compute(buf + from, ends[i] - from);
        from = ends[i];
    }
    return out->part[4];
}

// Complements the core digest with the devices and the scratchpad. The CD-ROM is also in
// netplay_master_digest, so a difference there shows in both.
uint32_t netplay_baseline_ext_digest(void) {
    Chain c;
    c.u32(netplay_aux_digest());
    c.u32(netplay_cdrom_digest());
    c.u32(netplay_spad_digest());
    c.u32(netplay_dma_digest());
    c.u32(netplay_sio_digest());
    return c.done();
}

// Tells a 0 caused by a missing buffer from a 0 that is a real answer; the count only grows, so
// compare it before and after.
uint64_t netplay_digest_unavailable_count(void) { return s_dg.unavailable; }
// 0 lifts the limit. Buffers already grown are kept.
void netplay_digest_set_scratch_limit(uint64_t bytes) { s_dg.limit = bytes; }

} // extern "C"
