// Guest services of the mod C interface on a booted machine: guest calls
// leave the registers as they were (and, uncharged within their limit,
// guest time too), RAM writes land only inside RAM, LoadImage sends what
// the library sends, and an SPU upload reaches sound RAM.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/guest_device_fixture.h"
#include "gpu/gpu.h"
#include "mods/mod_guest_services.h"
#include "spu/spu.h"

namespace {

// The three routines start 0x40 bytes apart, room for sixteen instructions each; the longest, at
// kSum, has eight.
constexpr uint32_t kCode = 0x80100000u;
constexpr uint32_t kSum = kCode;          // v0 = a0 + a1 + a2 + a3, clobbering t0, s0, hi and lo
constexpr uint32_t kSpin = kCode + 0x40;  // loops a0 times
constexpr uint32_t kReturn = kCode + 0x80; // returns at once

// Masking with 0x1FFFFFFF turns a segment address into an offset into host RAM, so 0x80100000
// becomes 0x100000. The words bypass the guest's store path, so the written range is reported to
// the dirty-RAM tracker by hand. The range must lie inside RAM, as the offset is not checked here.
void put_code(uint32_t at, std::initializer_list<uint32_t> words) {
    uint32_t a = at & 0x1FFFFFFFu;
    for (uint32_t w : words) {
        std::memcpy(memory_get_ram_ptr() + a, &w, 4);
        a += 4;
    }
    dirty_ram_mark_executable_range(at & 0x1FFFFFFFu, static_cast<uint32_t>(words.size() * 4));
}

class GuestServices : public GuestDeviceProgram {
protected:
    void SetUp() override {
        GuestDeviceProgram::SetUp();
        // The last three useful instructions exist to spoil state: t0 becomes 0x1234, s0 becomes
        // 7, and the multiply leaves 0x7F6C in lo and 0 in hi. A call that failed to restore any
        // of them would show up in the register comparison.
        put_code(kSum, {0x00851021u,   // addu v0, a0, a1
                        0x00461021u,   // addu v0, v0, a2
                        0x00471021u,   // addu v0, v0, a3
                        0x34081234u,   // ori t0, zero, 0x1234
                        0x34100007u,   // ori s0, zero, 7
                        0x01100018u,   // mult t0, s0
                        0x03E00008u,   // jr ra
                        0x00000000u});
        // The branch offset counts from the delay slot at +8, so -2 words leads back to +0. a0
        // must be at least 1: starting from 0 it would wrap to 0xFFFFFFFF and go round 2^32 times.
        put_code(kSpin, {0x2484FFFFu,  // addiu a0, a0, -1
                         0x1480FFFEu,  // bnez a0, -2 (back to the addiu)
                         0x00000000u,
                         0x03E00008u,  // jr ra
                         0x00000000u});
        put_code(kReturn, {0x03E00008u, 0x00000000u});
        // One run activates the test backend the calls dispatch through.
        cpu.pc = kReturn;
        // With the harness's exit address in r31, the jr ra at kReturn ends the run. If it does
        // not finish, the fatal assertion keeps the test body from running.
        cpu.gpr[31] = kQvGuestExitPc;
        ASSERT_TRUE(qv_guest_run(&cpu, 1).finished);
    }
};

TEST_F(GuestServices, AChargedCallGivesV0AndPutsEveryRegisterBack) {
    // Each register gets its own value, so a lost or swapped one is seen. r0 is left out because
    // it is hardwired to zero.
    for (int r = 1; r < 32; r++) cpu.gpr[r] = 0x1000u + static_cast<uint32_t>(r);
    cpu.hi = 0xAAAA, cpu.lo = 0xBBBB, cpu.pc = 0x80123456u;
    const CPUState before = cpu;
    const uint64_t start = psx_get_cycle_count();
    // Each argument fills its own decimal digit, so the sum 4321 shows that all four arrived: a
    // missing a2, for example, would give 4021.
    EXPECT_EQ(psx_mod_call_guest(&cpu, kSum, kQvGuestExitPc, 1, 20, 300, 4000), 4321u);
    // The comparison includes v0, which must hold 0x1002 again; the sum comes back only as the
    // host return value.
    EXPECT_EQ(std::memcmp(cpu.gpr, before.gpr, sizeof cpu.gpr), 0);
    EXPECT_EQ(cpu.hi, before.hi);
    EXPECT_EQ(cpu.lo, before.lo);
    EXPECT_EQ(cpu.pc, before.pc);
    EXPECT_GT(psx_get_cycle_count(), start) << "the call's guest time stays charged";
    EXPECT_EQ(psx_mod_call_guest(nullptr, kSum, kQvGuestExitPc, 1, 2, 3, 4), 0u);
}

TEST_F(GuestServices, AnUnchargedCallWithinItsLimitLeavesGuestTimeAndOneOverItReportsExceeded) {
    // Cycles may still wait in the batch, so it is flushed before each reading to make the totals
    // comparable.
    psx_cyc_batch_flush();
    const uint64_t start = psx_get_cycle_count();
    // -1 is neither of the two expected answers, so a call that left the flag unwritten would fail
    // the checks.
    int exceeded = -1;
    uint64_t used = 0;
    EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&cpu, kSum, kQvGuestExitPc, 1, 2, 3, 4, 100000, &exceeded, &used),
              10u);
    EXPECT_EQ(exceeded, 0);
    EXPECT_GT(used, 0u);
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_get_cycle_count(), start) << "guest time rolled back";

    exceeded = -1;
    // 200000 passes of a three-instruction loop go far beyond the limit of 1000 cycles.
    psx_mod_call_guest_uncharged(&cpu, kSpin, kQvGuestExitPc, 200000, 0, 0, 0, 1000, &exceeded);
    EXPECT_EQ(exceeded, 1);
    psx_cyc_batch_flush();
    EXPECT_GT(psx_get_cycle_count(), start + 1000) << "past its limit the call's time stays charged";
}

TEST_F(GuestServices, HostRamWritesLandByteExactInsideRamOnly) {
    uint8_t *ram = memory_get_ram_ptr();
    const uint8_t data[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // The eleven bytes go to 0x2001 through 0x200B, unaligned at both ends. The 0xEE bytes at
    // 0x2000 and 0x200C catch a write rounded out to whole words.
    std::memset(ram + 0x2000, 0xEE, 16);
    ASSERT_EQ(psx_mod_host_write_ram(0x80002001u, data, sizeof data), 1);
    EXPECT_EQ(ram[0x2000], 0xEE);
    EXPECT_EQ(std::memcmp(ram + 0x2001, data, sizeof data), 0);
    EXPECT_EQ(ram[0x2001 + sizeof data], 0xEE);
    struct Refused {
        uint32_t address, length;
        bool null_data;
    };
    // In order: an address above the segments, a range four bytes past the 2 MB end, null data
    // with a length, the scratchpad, and a length that wraps. In the last, offset 4 plus
    // 0xFFFFFFFC is 0 in 32 bits, so an end check on that sum alone would let it through.
    for (const Refused &r : {Refused{0xC0000000u, 4, false}, Refused{0x801FFFFCu, 8, false},
                             Refused{0x80000000u, 4, true}, Refused{0x1F800000u, 4, false},
                             Refused{0x80000004u, 0xFFFFFFFCu, false}})
        EXPECT_EQ(psx_mod_host_write_ram(r.address, r.null_data ? nullptr : data, r.length), 0)
            << std::hex << r.address << " " << r.length;
    // With nothing to copy, a null pointer is accepted.
    EXPECT_EQ(psx_mod_host_write_ram(0x80000000u, nullptr, 0), 1);

    const uint8_t words[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4};
    ASSERT_EQ(psx_mod_dma_write_ram(0x80003000u, words, 8, 20), 1);
    EXPECT_EQ(std::memcmp(ram + 0x3000, words, 8), 0);
    EXPECT_EQ(psx_mod_dma_write_ram(0x80003002u, words, 8, -1), 0) << "not word-aligned";
    std::memset(ram, 0x5A, 8);
    // Both addresses become 0 under the 0x1FFFFFFF mask, so masking without a segment check would
    // overwrite the 0x5A bytes with 0xA1 and its followers.
    for (uint32_t address : {0xC0000000u, 0xE0000000u})
        EXPECT_EQ(psx_mod_dma_write_ram(address, words, 8, -1), 0) << std::hex << address;
    EXPECT_EQ(ram[0], 0x5A) << "an address above the guest's segments does not land at RAM 0";
    EXPECT_EQ(psx_mod_dma_write_ram(0x801FFFFCu, words, 8, -1), 0) << "past the end of RAM";
}

TEST_F(GuestServices, LoadImageSendsTheWordsTheLibrarySendsAndSetsDmaDirectionOnlyForLargeImages) {
    uint8_t *ram = memory_get_ram_ptr();
    std::vector<uint16_t> pixels(4 * 8);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint16_t>(0x100 + i);
    pixels.push_back(0x7777); // the word after a 1x1 image's pixel
    std::memcpy(ram + 0x4000, pixels.data(), pixels.size() * 2);
    // Bits 29 and 30 of GPUSTAT hold the DMA direction last set through GP1.
    auto dma_direction = [] { return (gpu_read_gpustat() >> 29) & 3u; };

    const uint16_t untouched = gpu_vram_peek(101, 50);
    // A pixel is half a word, so the single word sent carries 0x100 and also 0x101, the next
    // half-word in RAM. The second must not appear at x = 101.
    ASSERT_EQ(psx_mod_psyq_load_image(100, 50, 1, 1, 0x80004000u), 1);
    EXPECT_EQ(gpu_vram_peek(100, 50), 0x100);
    EXPECT_EQ(gpu_vram_peek(101, 50), untouched) << "one word: the pixel and a half-word dropped";
    EXPECT_EQ(dma_direction(), 0u) << "a 1x1 image ends without GP1 0x04000002";

    ASSERT_EQ(psx_mod_psyq_load_image(200, 60, 4, 8, 0x80004000u), 1);
    for (uint32_t y = 0; y < 8; y++)
        for (uint32_t x = 0; x < 4; x++) EXPECT_EQ(gpu_vram_peek(200 + x, 60 + y), 0x100 + y * 4 + x);
    EXPECT_EQ(dma_direction(), 2u) << "a 4x8 image ends with GP1 0x04000002";

    struct Refused {
        uint32_t x, y, w, h, address;
    };
    // Position and size are each tried just outside the 1024x512 VRAM, then a zero width, a source
    // that is not word-aligned, and a full-screen image of 1 MiB with only 256 bytes of RAM left.
    for (const Refused &r : {Refused{1024, 0, 1, 1, 0x80004000u}, Refused{0, 512, 1, 1, 0x80004000u},
                             Refused{0, 0, 0, 1, 0x80004000u}, Refused{0, 0, 1025, 1, 0x80004000u},
                             Refused{0, 0, 1, 513, 0x80004000u}, Refused{0, 0, 1, 1, 0x80004002u},
                             Refused{0, 0, 1024, 512, 0x801FFF00u}})
        EXPECT_EQ(psx_mod_psyq_load_image(r.x, r.y, r.w, r.h, r.address), 0) << r.x << "," << r.y << " " << r.w << "x"
                                                                              << r.h;
}

TEST_F(GuestServices, AnSpuUploadReachesSoundRamAndRestoresTheTransferMode) {
    uint8_t *ram = memory_get_ram_ptr();
    std::vector<uint8_t> sample(64);
    // Seven is odd, so the 64 byte values are all different and a shifted or repeated byte cannot
    // pass unnoticed.
    for (size_t i = 0; i < sample.size(); i++) sample[i] = static_cast<uint8_t>(i * 7 + 1);
    std::memcpy(ram + 0x5000, sample.data(), sample.size());
    ASSERT_EQ(psx_mod_spu_upload(0x1000, 0x80005000u, 64, 1), 1);
    EXPECT_EQ(std::memcmp(spu_get_ram() + 0x1000, sample.data(), sample.size()), 0);
    EXPECT_EQ(spu_read(0x1F801DAAu) & 0x30u, 0u) << "the transfer mode is cleared afterwards";
    // These sixteen bytes are the sentinel for the refused ranges below that would wrap to the
    // start of sound RAM.
    std::memset(spu_get_ram(), 0x33, 16);
    struct Refused {
        uint32_t spu, ram, length;
    };
    // Sound RAM is 0x80000 bytes and its address must be a multiple of eight, which 0x1004 is not.
    // The last two cases start inside it and end eight bytes past it: 0x7FFF8 + 16 and 0x40000 +
    // 0x40008 both give 0x80008.
    for (const Refused &r : {Refused{0x1004, 0x80005000u, 64}, Refused{0x80000, 0x80005000u, 8},
                             Refused{0x1000, 0x80005002u, 64}, Refused{0x1000, 0x80005000u, 6},
                             Refused{0, 0x80005000u, 0x80004}, Refused{0x1000, 0x801FFFF8u, 16},
                             Refused{0x7FFF8, 0x80005000u, 16}, Refused{0x40000, 0x80005000u, 0x40008}})
        EXPECT_EQ(psx_mod_spu_upload(r.spu, r.ram, r.length, 0), 0) << std::hex << r.spu << " " << r.ram;
    EXPECT_EQ(std::memcmp(spu_get_ram(), std::vector<uint8_t>(16, 0x33).data(), 16), 0)
        << "a range past the end of sound RAM does not wrap to its start";
    ASSERT_EQ(psx_mod_spu_upload(0x7FFF8, 0x80005000u, 8, 1), 1) << "the last eight bytes fit exactly";
    EXPECT_EQ(std::memcmp(spu_get_ram() + 0x7FFF8, sample.data(), 8), 0);
}

} // namespace
