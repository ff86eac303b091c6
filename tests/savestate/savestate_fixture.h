// A whole machine for the save-state tests: the bus, guest time, GPU, DMA,
// root counters, interrupts, SIO, SPU and a CD-ROM drive with an ISO disc,
// running the ss_machine guest program. Also a hash of the machine taken
// through the devices' own interfaces, and a reader of container sections.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/dma.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "core/timers.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_snapshot.h"
#include "guest_devices.h"
#include "guest_harness.h"
#include "mdec/mdec.h"
#include "savestate/savestate_container.h"
#include "sio/sio.h"
#include "spu/spu.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace qvss {

constexpr uint32_t kBios = 0x0B105EEDu;
constexpr uint32_t kEntry = 0x80010000u;

inline uint32_t rd32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline void wr32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// FNV-1a over byte runs.
struct Hash {
    uint64_t h = 1469598103934665603ull;
    void add(const void *p, size_t n) {
        const auto *b = static_cast<const uint8_t *>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    template <class T> void val(const T &v) { add(&v, sizeof v); }
};

// The machine as its devices report it, and the CPU context.
inline uint64_t machine_hash(const CPUState &cpu) {
    Hash h;
    h.add(memory_get_ram_ptr(), memory_get_ram_bytes());
    h.add(memory_get_scratchpad_ptr(), 1024);
    std::vector<uint16_t> vram(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, vram.data());
    h.add(vram.data(), vram.size() * 2);
    h.add(spu_get_ram_ptr(), spu_get_ram_bytes());
    std::vector<uint8_t> buf(1 << 20);
    gpu_snapshot_write(buf.data());
    h.add(buf.data(), static_cast<size_t>(gpu_snapshot_bytes()));
    dma_snapshot_write(buf.data());
    h.add(buf.data(), dma_snapshot_bytes());
    cdrom_snapshot_write(buf.data());
    h.add(buf.data(), static_cast<size_t>(cdrom_snapshot_bytes()));
    sio_snapshot_write(buf.data());
    h.add(buf.data(), sio_snapshot_bytes());
    h.add(cpu.gpr, sizeof cpu.gpr);
    h.val(cpu.pc);
    h.val(cpu.hi);
    h.val(cpu.lo);
    h.add(cpu.cop0, sizeof cpu.cop0);
    h.add(cpu.gte_ctrl, sizeof cpu.gte_ctrl);
    h.val(psx_get_cycle_count());
    h.val(g_psx_bus.i_stat);
    h.val(g_psx_bus.i_mask);
    uint16_t counts[3], targets[3];
    uint32_t modes[3], states[3], fracs[3];
    timers_get_snapshot(counts, modes, targets, states, fracs);
    h.add(counts, sizeof counts);
    h.add(modes, sizeof modes);
    h.add(targets, sizeof targets);
    return h.h;
}

struct SectionView {
    uint32_t tag, flag;
    size_t head; // offset of the 16-byte head
    uint64_t len;
};

inline std::vector<SectionView> sections_of(const std::vector<uint8_t> &c) {
    std::vector<SectionView> out;
    size_t off = 36;
    const uint32_t count = rd32(c.data() + 28);
    for (uint32_t i = 0; i < count && off + 16 <= c.size(); ++i) {
        SectionView v{rd32(&c[off]), rd32(&c[off + 4]), off, uint64_t(rd32(&c[off + 8])) | uint64_t(rd32(&c[off + 12])) << 32};
        out.push_back(v);
        off += 16 + v.len;
    }
    return out;
}

// A container from parts: header words and (tag, flag, bytes) sections.
struct Part {
    uint32_t tag, flag;
    std::vector<uint8_t> bytes;
};
inline std::vector<uint8_t> build(const uint32_t header[9], const std::vector<Part> &parts) {
    std::vector<uint8_t> c(36);
    for (int i = 0; i < 9; ++i) wr32(&c[4 * i], header[i]);
    for (const Part &p : parts) {
        uint8_t h[16];
        wr32(h, p.tag);
        wr32(h + 4, p.flag);
        wr32(h + 8, static_cast<uint32_t>(p.bytes.size()));
        wr32(h + 12, 0);
        c.insert(c.end(), h, h + 16);
        c.insert(c.end(), p.bytes.begin(), p.bytes.end());
    }
    return c;
}
// The raw sections of a raw container, and its header.
inline std::vector<Part> parts_of(const std::vector<uint8_t> &c, uint32_t header[9]) {
    for (int i = 0; i < 9; ++i) header[i] = rd32(&c[4 * i]);
    std::vector<Part> out;
    for (const SectionView &v : sections_of(c))
        out.push_back({v.tag, v.flag, std::vector<uint8_t>(c.begin() + long(v.head + 16), c.begin() + long(v.head + 16 + v.len))});
    return out;
}

class Machine : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        const std::string bios = (tmp.path() / "bios.bin").string();
        ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
        qv_guest_boot(bios, &cpu);
        qv_guest_devices_boot();
        std::filesystem::create_directories(tmp.file("root"));
        std::vector<uint8_t> data(40000);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
        tmp.write("root/DATA.BIN", data);
        qvtest::cd::make_iso(tmp.file("root"), "QVSAVE", tmp.file("disc.iso"));
        ASSERT_TRUE(qv_guest_devices_mount(tmp.file("disc.iso").c_str()));
        ASSERT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program("ss_machine"), &err)) << err;
    }
    // The disc lies in this case's folder: the drive is emptied with it.
    void TearDown() override { qv_guest_devices_boot(); }

    // Runs the program for some frames; it never returns, so the run ends
    // on its budget.
    void run_frames(uint32_t frames) { last = qv_guest_run(&cpu, frames); }

    std::vector<uint8_t> save_raw() {
        uint8_t *d = nullptr;
        size_t n = 0;
        EXPECT_TRUE(boot_state_save_buffer_raw(&cpu, kBios, kEntry, &d, &n));
        std::vector<uint8_t> out(d, d + n);
        std::free(d);
        return out;
    }
    std::vector<uint8_t> save_compressed() {
        uint8_t *d = nullptr;
        size_t n = 0;
        EXPECT_TRUE(boot_state_save_buffer(&cpu, kBios, kEntry, &d, &n));
        std::vector<uint8_t> out(d, d + n);
        std::free(d);
        return out;
    }

    qvtest::TempDir tmp;
    CPUState cpu{};
    QvGuestRun last;
};

} // namespace qvss
