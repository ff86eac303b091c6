// Backend selection: the fallbacks to the software table, and the optional
// slots the software table leaves empty.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gpu/gpu_render.h"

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

} // namespace
