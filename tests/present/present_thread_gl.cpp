// The present thread on Mesa's llvmpipe under Xvfb: a frame presented
// through it reaches the window as the same frame swapped directly; a slot
// drawn before the window grew is scaled with black borders; a slot
// framebuffer the driver cannot complete ends the present thread and the
// frames appear all the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gl/gl_fixture.h"
#include "gl/gl_render_thread.h"
#include "gpu/gpu.h"
#include "present/present_thread.h"
#include "present/present_thread_gl.h"

namespace {

// glCheckFramebufferStatus as the driver answers, or incomplete on demand.
using CheckFn = unsigned (*)(unsigned);
CheckFn s_real_check = nullptr;
bool s_force_incomplete = false;
unsigned check_status(unsigned target) { return s_force_incomplete ? 0x8CD6u : s_real_check(target); }
void *filter(const char *name, void *found) {
    if (std::string(name) != "glCheckFramebufferStatus") return found;
    s_real_check = reinterpret_cast<CheckFn>(found);
    return reinterpret_cast<void *>(&check_status);
}

struct Rgb {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    const uint8_t *at(int x, int y) const { return &px[((size_t)y * w + x) * 3]; }
};

class PresentThreadGl : public GlTest {
  protected:
    void TearDown() override {
        gl_renderer_render_thread_stop();
        pt_end();
        pt_set_present_observer(nullptr, nullptr);
        gl_renderer_set_present_thread(0, 3);
        s_force_incomplete = false;
        GlTest::TearDown();
    }
    void size(int w, int h) {
        qv_sdl_set_window_size(window, w, h);
        qv_sdl_sync_window(window);
    }
    Rgb drawable() {
        Rgb r;
        r.px.resize(1280 * 1024 * 3);
        if (!gl_renderer_read_drawable_rgb(r.px.data(), r.px.size(), &r.w, &r.h)) r.px.clear();
        r.px.resize((size_t)r.w * r.h * 3);
        return r;
    }
    // A 64 x 48 picture of coloured bands at VRAM (0, 0).
    void picture() {
        std::vector<uint16_t> words(64 * 48);
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 64; x++) words[(size_t)y * 64 + x] = (uint16_t)((x / 8) * 4 | (y / 6) * 4 << 5 | 12 << 10);
        GL_BACKEND.vram_transfer_in(0, 0, 64, 48, words.data());
        gl_renderer_flush_cpu_uploads();
    }
    // What the window shows once the present thread has stopped.
    Rgb shown() {
        pt_drain();
        pt_end();
        return drawable();
    }
};

TEST_F(PresentThreadGl, AFrameThroughThePresentThreadEqualsTheFrameSwappedDirectly) {
    ASSERT_EQ(start(1), 1);
    size(640, 480);
    picture();
    gl_renderer_present_vram(0, 0, 64, 48, 0, 0);
    const Rgb direct = drawable();
    ASSERT_EQ(direct.w, 640);
    gl_renderer_present_blank();
    ASSERT_EQ(drawable().at(320, 240)[0], 0) << "the window holds black before the threaded present";

    gl_renderer_set_present_thread(1, 3);
    ASSERT_EQ(pt_begin(), 1);
    EXPECT_EQ(gl_renderer_present_thread_active(), 1);
    gl_renderer_present_vram(0, 0, 64, 48, 0, 0);
    char json[512];
    ASSERT_GT(gl_renderer_present_thread_json(json, sizeof json), 0);
    EXPECT_NE(std::string(json).find("\"active\":1,\"slots\":3,\"submits\":1,"), std::string::npos) << json;
    const Rgb threaded = shown();
    ASSERT_EQ(threaded.w, direct.w);
    ASSERT_EQ(threaded.h, direct.h);
    EXPECT_TRUE(threaded.px == direct.px) << "pixel for pixel";
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
}

// The window as the present thread left it before its last swap.
Rgb seen;
void observe(void *, int w, int h) {
    auto read = reinterpret_cast<void (*)(int, int, int, int, unsigned, unsigned, void *)>(
        qv_sdl_gl_get_proc_address("glReadPixels"));
    auto store = reinterpret_cast<void (*)(unsigned, int)>(qv_sdl_gl_get_proc_address("glPixelStorei"));
    seen.w = w;
    seen.h = h;
    seen.px.assign((size_t)w * h * 3, 0);
    store(0x0D05 /* GL_PACK_ALIGNMENT */, 1);
    read(0, 0, w, h, 0x1907 /* GL_RGB */, 0x1401 /* GL_UNSIGNED_BYTE */, seen.px.data());
}

TEST_F(PresentThreadGl, ASlotDrawnBeforeTheWindowShrankIsScaledWithBlackBorders) {
    ASSERT_EQ(start(1), 1);
    size(800, 480);
    gl_renderer_present_blank();
    pt_set_present_observer(observe, nullptr);
    gl_renderer_set_present_thread(1, 2);
    ASSERT_EQ(pt_begin(), 1);
    // The slot (800 x 480) is drawn white, then the window becomes 640 x 480.
    auto clear_colour = reinterpret_cast<void (*)(float, float, float, float)>(qv_sdl_gl_get_proc_address("glClearColor"));
    auto clear = reinterpret_cast<void (*)(unsigned)>(qv_sdl_gl_get_proc_address("glClear"));
    gl_bind_fb_redirect(0x8D40 /* GL_FRAMEBUFFER */, 0);
    clear_colour(1, 1, 1, 1);
    clear(0x4000 /* GL_COLOR_BUFFER_BIT */);
    size(640, 480);
    gl_swap_now();
    pt_drain();
    pt_end();
    // 800 x 480 fitted into 640 x 480 is 640 x 384 at y = 48; everything
    // but the fitted rectangle was cleared black.
    ASSERT_EQ(seen.w, 640);
    ASSERT_GE(seen.px.size(), (size_t)640 * 480 * 3);
    for (int y : {0, 20, 47, 432, 479}) EXPECT_EQ(seen.at(320, y)[0], 0) << "border at row " << y;
    for (int y : {49, 240, 430}) EXPECT_EQ(seen.at(320, y)[0], 255) << "slot at row " << y;
    for (int y : {49, 240, 430}) EXPECT_EQ(seen.at(639, y)[0], 255) << "slot's right edge at row " << y;
}

TEST_F(PresentThreadGl, AnIncompleteSlotFramebufferEndsThePresentThreadAndFramesStillAppear) {
    qv_sdl_gl_set_proc_filter(filter);
    for (const bool at_start : {true, false}) {
        ASSERT_EQ(start(1), 1);
        size(640, 480);
        picture();
        gl_renderer_present_vram(0, 0, 64, 48, 0, 0);
        const Rgb direct = drawable();
        gl_renderer_present_blank();
        gl_renderer_set_present_thread(1, 3);
        s_force_incomplete = at_start;
        if (at_start) {
            EXPECT_EQ(pt_begin(), 0) << "the first slot cannot be completed";
        } else {
            ASSERT_EQ(pt_begin(), 1);
            s_force_incomplete = true;
            size(641, 480); // the next frame rebuilds the slot
            gl_renderer_present_blank();
            size(640, 480);
        }
        gl_renderer_present_blank(); // the window's surface takes its size at a swap
        EXPECT_EQ(gl_renderer_present_thread_active(), 0) << at_start;
        EXPECT_EQ(pt_running(), 0) << at_start;
        s_force_incomplete = false;
        gl_renderer_present_vram(0, 0, 64, 48, 0, 0);
        EXPECT_TRUE(drawable().px == direct.px) << "swapped on this thread, start " << at_start;
        gl_renderer_shutdown();
    }
}

} // namespace

namespace {

// The window image the present thread made, as drawable() reads it (top row
// first).
Rgb s_last;
void keep_last(void *, int w, int h) {
    auto read = reinterpret_cast<void (*)(int, int, int, int, unsigned, unsigned, void *)>(
        qv_sdl_gl_get_proc_address("glReadPixels"));
    auto store = reinterpret_cast<void (*)(unsigned, int)>(qv_sdl_gl_get_proc_address("glPixelStorei"));
    std::vector<uint8_t> rows((size_t)w * h * 3);
    store(0x0D05 /* GL_PACK_ALIGNMENT */, 1);
    read(0, 0, w, h, 0x1907 /* GL_RGB */, 0x1401 /* GL_UNSIGNED_BYTE */, rows.data());
    s_last.w = w;
    s_last.h = h;
    s_last.px.resize(rows.size());
    for (int y = 0; y < h; y++)
        std::copy_n(&rows[(size_t)(h - 1 - y) * w * 3], (size_t)w * 3, &s_last.px[(size_t)y * w * 3]);
}

TEST_F(PresentThreadGl, TheRenderThreadsPresentsReachTheWindowThroughThePresentThread) {
    ASSERT_EQ(start(1), 1);
    gr_set_backend(1);
    gpu_reset_state(1);
    size(640, 480);
    picture();
    gl_renderer_present_vram(0, 0, 64, 48, 0, 0);
    const Rgb direct = drawable();
    gl_renderer_present_blank();
    pt_set_present_observer(keep_last, nullptr);
    gl_renderer_set_present_thread(1, 3);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    EXPECT_EQ(pt_running(), 1) << "the render thread's start started the present thread";
    for (int i = 0; i < 3; i++) {
        gl_renderer_present_vram(0, 0, 64, 48, 0, 0);
        gl_renderer_render_thread_frame_boundary();
    }
    gl_renderer_render_thread_sync("test");
    pt_drain();
    uint64_t st[PT_STAT_N];
    pt_get_stats(st);
    EXPECT_GE(st[PT_STAT_PRESENTS], 1u);
    EXPECT_EQ(st[PT_STAT_PRESENTS], st[PT_STAT_SUBMITS]);
    gl_renderer_render_thread_stop();
    EXPECT_EQ(pt_running(), 0) << "the render thread's stop ended it";
    ASSERT_EQ(s_last.w, direct.w);
    EXPECT_TRUE(s_last.px == direct.px) << "the last window image is the frame";
}

} // namespace
