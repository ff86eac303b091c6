// Backend selection: the fallbacks to the software table, the optional
// slots the software table leaves empty, and the software table's
// per-triangle state lasting exactly one triangle.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"

namespace {

TEST(GpuRender, UnavailableRenderersFallBackToSoftware) {
    struct Case {
        int id;
        const char *line;
    };
    const Case cases[] = {
        {2, "quorvalen: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to software\n"},
        {1, "quorvalen: renderer = opengl requested but unavailable \xE2\x80\x94 falling back to software\n"},
        {0, ""},
        {7, ""},
    };
    for (const Case &c : cases) {
        ::testing::internal::CaptureStdout();
        gr_set_backend(c.id);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line) << c.id;
        EXPECT_EQ(gr_backend(), 0);
        EXPECT_EQ(gr_current_backend(), &SW_BACKEND);
        EXPECT_STREQ(gr_current_backend()->name, "software");
    }
}

TEST(GpuRender, SoftwareTableLeavesItsOptionalSlotsEmpty) {
    EXPECT_EQ(SW_BACKEND.set_dither, nullptr);
    EXPECT_EQ(SW_BACKEND.set_depth_triangle, nullptr);
    EXPECT_EQ(SW_BACKEND.hd_texture_note, nullptr);
    EXPECT_EQ(SW_BACKEND.vram_upload_open, nullptr);
    for (void *slot : SW_BACKEND.reserved) EXPECT_EQ(slot, nullptr);
    gr_set_backend(0);
    gr_set_dither(1);
    gr_set_depth_triangle(1, 1, 2, 3);
    gr_vram_upload_set_open(1);
    EXPECT_EQ(gr_wide_supported(), 1);
    char buf[8];
    EXPECT_EQ(vk_perf_json(buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "[]");
    EXPECT_EQ(vk_perf_json(buf, 2), 0);
    EXPECT_EQ(vk_backend_get(), nullptr);
}

uint32_t V(int x, int y) { return (static_cast<uint32_t>(y) & 0x7FFu) << 16 | (static_cast<uint32_t>(x) & 0x7FFu); }

// The software backend at scale 2, where precise vertices move the
// picture: after `before`, a Gouraud triangle sent through GP0, and the
// 2x picture of its corner of VRAM.
std::vector<uint32_t> gp0_triangle_at_scale_2(const std::function<void()> &before) {
    gr_set_backend(0);
    gpu_init();
    sw_set_scale(2);
    for (uint32_t w : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u}) gpu_write_gp0(w);
    before();
    for (uint32_t w : {0x30F08020u, V(2, 1), 0x0020F080u, V(13, 3), 0x008020F0u, V(5, 12)}) gpu_write_gp0(w);
    std::vector<uint32_t> out(32 * 32);
    sw_render_display_hires(out.data(), 32 * 4, 0, 0, 16, 16);
    sw_set_scale(1);
    return out;
}

// Precise vertices 4 pixels right of the triangle's own.
void set_shifted_precise() { gr_set_precise_triangle(1, 6 << 16, 1 << 16, 17 << 16, 3 << 16, 9 << 16, 12 << 16); }

// A flat triangle far from the picture taking precise vertices as far.
void draw_far_precise_triangle() {
    gr_set_precise_triangle(1, 200 << 16, 200 << 16, 210 << 16, 200 << 16, 200 << 16, 210 << 16);
    gr_draw_flat_triangle(200, 200, 210, 200, 200, 210, 0x7FFF);
}

TEST(GpuRender, PreciseStateLeftBeforeAGp0TriangleIsClearedByIt) {
    const std::vector<uint32_t> plain = gp0_triangle_at_scale_2([] {});
    // The shifted vertices do move the picture when a triangle takes them:
    // a white one under the GP0 triangle shows beside it.
    const std::vector<uint32_t> moved = gp0_triangle_at_scale_2([] {
        set_shifted_precise();
        gr_draw_gouraud_triangle(2, 1, 0x7FFF, 13, 3, 0x7FFF, 5, 12, 0x7FFF);
    });
    ASSERT_NE(moved, plain);
    struct Case {
        const char *what;
        std::function<void()> before;
    };
    const Case cases[] = {
        {"set and not yet used", set_shifted_precise},
        {"set, then a rectangle", [] {
             set_shifted_precise();
             gr_draw_flat_rect(200, 200, 4, 4, 0x7FFF);
         }},
        {"set, then the backend chosen again", [] {
             set_shifted_precise();
             gr_set_backend(0);
         }},
        {"a triangle took it, then set again", [] {
             draw_far_precise_triangle();
             set_shifted_precise();
         }},
        {"a triangle took it", draw_far_precise_triangle},
    };
    for (const Case &c : cases) EXPECT_EQ(gp0_triangle_at_scale_2(c.before), plain) << c.what;
}

} // namespace
