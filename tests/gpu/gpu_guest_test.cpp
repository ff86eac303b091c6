// A guest program drawing through the GP0 port: the pixels VRAM must hold
// follow from the commands' rules (fill and rectangle colours as 15-bit
// BGR, uploads and copies word for word).
#include <gtest/gtest.h>

#include "gpu/gpu.h"
#include "guest_harness.h"
#include "cases_sprite.h"
#include "support/test_support.h"

namespace {

bool run_program(const char *name, qvtest::TempDir &tmp, std::string *err) {
    CPUState cpu{};
    const std::string bios = (tmp.path() / "bios.bin").string();
    if (!qv_guest_write_blank_bios(bios, err)) return false;
    qv_guest_boot(bios, &cpu);
    if (!qv_guest_load_exe(&cpu, qv_guest_program(name), err)) return false;
    const QvGuestRun run = qv_guest_run(&cpu, 60);
    if (!run.finished) *err = run.error;
    return run.finished;
}

TEST(GpuGuestProgram, FillRectangleUploadAndCopyLeaveTheirPixelsInVram) {
    qvtest::TempDir tmp;
    CPUState cpu{};
    std::string err;
    const std::string bios = (tmp.path() / "bios.bin").string();
    ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
    qv_guest_boot(bios, &cpu);
    ASSERT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program("gpu_draw"), &err)) << err;
    const QvGuestRun run = qv_guest_run(&cpu, 60);
    ASSERT_TRUE(run.finished) << run.error << " at 0x" << std::hex << run.stop_pc;

    const uint16_t red = 0x001F;                        // 0xF8 >> 3 in the low five bits
    const uint16_t green_blue = (31u << 5) | (1u << 10); // 0xF8 green, 0x08 blue
    for (uint32_t y = 0; y < 17; y++)
        for (uint32_t x = 0; x < 17; x++) {
            uint16_t want = 0;
            if (x < 16 && y < 16) want = (x >= 4 && x < 12 && y >= 4 && y < 12) ? green_blue : red;
            ASSERT_EQ(gpu_vram_peek(x, y), want) << "pixel " << x << "," << y;
        }
    const uint16_t uploaded[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(gpu_vram_peek(i, 32), uploaded[i]) << "uploaded pixel " << i;
        EXPECT_EQ(gpu_vram_peek(8 + i, 40), uploaded[i]) << "copied pixel " << i;
    }
    EXPECT_EQ(gpu_vram_peek(12, 40), 0u);
    // GPUSTAT: ready for a command and for DMA blocks (bits 26 and 28), no
    // VRAM read pending (bit 27), drawing to the displayed area allowed
    // (bit 10).
    const uint32_t stat = qv_guest_results()->values[0];
    EXPECT_EQ(stat & 0x1C000400u, 0x14000400u) << std::hex << stat;
}

// Sprites of each depth, the fixed sizes and windowed ones, with and
// without the texel flips of E1h: every pixel shows the texel the stepping
// rule names, and nothing lands beside a sprite.
TEST(GpuGuestProgram, TexturedRectanglesStepTheirTexelsBackwardsAlongFlippedAxes) {
    qvtest::TempDir tmp;
    std::string err;
    ASSERT_TRUE(run_program("gpu_sprite", tmp, &err)) << err;
    for (uint32_t n = 0; n < QV_SPR_COUNT; n++) {
        const QvSprite s = qv_spr_case(n);
        for (uint32_t j = 0; j <= s.h; j++)
            for (uint32_t i = 0; i <= s.w; i++) {
                const uint16_t want = (i < s.w && j < s.h) ? qv_spr_expected(&s, i, j) : 0;
                ASSERT_EQ(gpu_vram_peek(s.x + i, s.y + j), want)
                    << "sprite " << n << " (depth " << s.depth << ", flip " << s.flip << ", size " << s.size
                    << ", window " << s.window << ") pixel " << i << "," << j;
            }
    }
    // The flips change nothing GPUSTAT shows.
    const QvGuestResults *r = qv_guest_results();
    ASSERT_EQ(r->count, 2u);
    EXPECT_EQ(r->values[0], r->values[1]) << std::hex << r->values[0] << " " << r->values[1];
}

} // namespace
