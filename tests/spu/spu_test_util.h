// Drives the SPU frame by frame on a guest clock the test owns.
#pragma once

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace spu_test {

constexpr uint32_t kSpu = 0x1F801C00u;
constexpr uint32_t kMainVolL = 0x1F801D80u, kMainVolR = 0x1F801D82u;
constexpr uint32_t kKonLo = 0x1F801D88u, kKoffLo = 0x1F801D8Cu;
constexpr uint32_t kEndxLo = 0x1F801D9Cu, kEndxHi = 0x1F801D9Eu;
constexpr uint32_t kIrqAddr = 0x1F801DA4u, kXferAddr = 0x1F801DA6u, kXferData = 0x1F801DA8u;
constexpr uint32_t kSpucnt = 0x1F801DAAu, kSpustat = 0x1F801DAEu;
constexpr uint32_t kCdVolL = 0x1F801DB0u, kCdVolR = 0x1F801DB2u;
constexpr uint32_t kmBase = 0x1F801DA2u;

constexpr uint16_t kEnable = 0x8000, kIrqEnable = 0x40, kCdEnable = 0x01, kCdReverb = 0x04,
                   kReverbEnable = 0x80;

inline uint32_t voice_reg(int v, int r) { return kSpu + 16u * v + 2u * r; }
enum { VOL_L, VOL_R, PITCH, START, ADSR_LO, ADSR_HI, ENV, REPEAT };

class SpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_psx_clock.cycle_count = 0;
        memory_set_i_stat(0);
        spu_init();
        spu_catch_up(); // starts the clock at cycle 0
    }
    // Moves guest time to the end of frame `f` (frames counted from 1).
    void to_frame(uint64_t f) {
        g_psx_clock.cycle_count = f * SPU_CYCLES_PER_FRAME;
        spu_catch_up();
    }
    void frames(uint64_t n) { to_frame(g_psx_clock.cycle_count / SPU_CYCLES_PER_FRAME + n); }
    void w(uint32_t a, uint32_t v) { spu_write(a, v); }
    // CD volumes (raw signed) and main volumes (fixed, halved) per side.
    void mix_volumes(uint16_t cd_l, uint16_t cd_r, uint16_t main_l, uint16_t main_r) {
        w(kCdVolL, cd_l);
        w(kCdVolR, cd_r);
        w(kMainVolL, main_l);
        w(kMainVolR, main_r);
    }
    uint16_t r(uint32_t a) { return static_cast<uint16_t>(spu_read(a)); }
    int16_t ram16(uint32_t a) {
        const uint8_t *m = spu_get_ram();
        return static_cast<int16_t>(m[a] | m[a + 1] << 8);
    }
    // Copies bytes into sound RAM through the transfer port, as a guest would.
    void upload(uint32_t addr, const std::vector<uint8_t> &bytes) {
        w(kXferAddr, addr / 8);
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) w(kXferData, bytes[i] | bytes[i + 1] << 8);
    }
    std::vector<int16_t> pop_all() {
        std::vector<int16_t> out(2 * spu_output_available());
        uint32_t k = spu_output_pop(out.data(), spu_output_available());
        out.resize(2 * k);
        return out;
    }
};

// One 16-byte ADPCM block: header, flags, then 28 nibbles (low nibble first).
inline std::vector<uint8_t> adpcm_block(uint8_t header, uint8_t flags, const std::vector<int> &nibbles) {
    std::vector<uint8_t> b(16, 0);
    b[0] = header;
    b[1] = flags;
    for (size_t i = 0; i < nibbles.size() && i < 28; ++i)
        b[2 + i / 2] |= static_cast<uint8_t>((nibbles[i] & 0xF) << (4 * (i & 1)));
    return b;
}

} // namespace spu_test
