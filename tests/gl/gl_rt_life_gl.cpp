// The render thread's lifecycle and recording rules on a real context:
// start and stop, held mode from a 24-bit display and the frame close it
// suppresses, the oversize fallbacks, the mirrors, the deferred peek, the
// statistics JSON and the frame timing.
#include <cstring>
#include <string>

#include "gl/gl_internal.h"
#include "gl/gl_render_thread.h"
#include "gl/gl_rt_internal.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"

namespace {

// Every test starts with the GL backend at scale 1 and the render thread off; a test starts the
// thread itself with the number of frames in flight it needs. GP0 and GP1 words go through the GPU
// front end, while calls on GL_RT_BACKEND go straight to the recording table.
class GlRtLife : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_EQ(start(1), 1);
        gr_set_backend(1);
        gpu_reset_state(1);
        gpu_write_gp0(0xE3000000u);
        // x sits in the low ten bits and y from bit 10, so the draw area runs from (0, 0) to
        // (1023, 511) and clips none of the rectangles.
        gpu_write_gp0(0xE4000000u | 511u << 10 | 1023u);
    }
    void TearDown() override {
        // Comes first so the thread is gone before the base fixture tears down, even when a failed
        // assertion left it running. Stopping a stopped thread does nothing.
        gl_renderer_render_thread_stop();
        // Back to 15-bit colour, so a 24-bit display mode cannot leak into the next test.
        gpu_write_gp1(0x08000000u);
        gl_renderer_render_thread_measure(0);
        GlTest::TearDown();
    }
    static RenderThreadStats stats() {
        RenderThreadStats st;
        rt_get_stats(&st);
        return st;
    }
    // Events come newest first, so an array of one yields the latest take. The result is empty
    // when nothing has been taken yet.
    static std::string last_reason() {
        RenderThreadAcquireEvent ev[1];
        return rt_acquire_events(ev, 1) == 1 ? ev[0].reason : "";
    }
    // Draws 8 x 8 pixels with three words: command and colour, position, size. The low byte of the
    // colour is red, so 0x0000FF reads back from VRAM as 0x001F. x must not be negative, or its
    // sign bits would overwrite y in the position word.
    static void flat_rect(int x, int y, uint32_t rgb) {
        gpu_write_gp0(0x60000000u | rgb);
        gpu_write_gp0(static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x));
        gpu_write_gp0(8u << 16 | 8u);
    }
};

TEST_F(GlRtLife, StartClampsTheFramesInFlightAndStartAndStopAreIdempotent) {
    gl_renderer_render_thread_stop(); // while off: nothing
    const struct {
        int asked, kept;
    } cases[] = {{0, 1}, {-3, 1}, {3, 3}, {9, 8}};
    for (const auto &c : cases) {
        ASSERT_EQ(gl_renderer_render_thread_start(c.asked), 1);
        // The second start reports success but its 5 is ignored: the next check still finds the
        // count from the first start, such as 3 for 3 or 8 for 9.
        EXPECT_EQ(gl_renderer_render_thread_start(5), 1) << "already running";
        EXPECT_EQ(stats().max_frames_ahead, c.kept) << c.asked;
        EXPECT_EQ(gr_current_backend(), &GL_RT_BACKEND);
        gl_renderer_render_thread_stop();
        EXPECT_EQ(gr_current_backend(), &GL_BACKEND);
        EXPECT_EQ(gl_renderer_render_thread_active(), 0);
    }
}

// A 24-bit display turns the first recorded operation into a take; the
// whole frame then runs held, no frame close is recorded, and the frame
// boundary after the display returns to 15-bit records again.
TEST_F(GlRtLife, ATwentyFourBitDisplayRunsTheFrameHeldWithoutAFrameClose) {
    gl_renderer_render_thread_measure(1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    flat_rect(0, 0, 0x0000FF);
    gl_renderer_render_thread_frame_boundary();
    // This sync takes the context once, which makes it the first of the two acquires counted
    // further down. The boundary after it gives the context back, so the 24-bit part begins while
    // recording.
    gl_renderer_render_thread_sync("test");
    gl_renderer_render_thread_frame_boundary(); // releases: eligible
    ASSERT_EQ(rt_held(), 0);
    gpu_write_gp1(0x08000010u); // 24-bit colour
    const uint64_t before = stats().records;
    flat_rect(16, 0, 0x00FF00);
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(last_reason(), "depth24");
    flat_rect(32, 0, 0xFF0000);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 1) << "still 24-bit: stays held";
    EXPECT_EQ(stats().records, before) << "nothing recorded, not even the frame close";
    EXPECT_EQ(stats().acquires, 2u) << "one take for the whole frame";
    gpu_write_gp1(0x08000000u);
    flat_rect(48, 0, 0x0000FF); // held: immediate, and it ends the 24-bit upload skip
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
    // The rectangle at x 48 ran while held and adds no record, so the difference of one belongs to
    // the boundary alone.
    EXPECT_EQ(stats().records, before + 1) << "the frame close";
    uint16_t px[3];
    gl_renderer_render_thread_sync("check");
    // The first rectangle was replayed from the ring and the next two were drawn while held; all
    // three must be in the same VRAM.
    for (int i = 0; i < 3; i++) px[i] = GL_RT_BACKEND.vram_read(16 * i, 0);
    EXPECT_EQ(px[0], 0x001Fu);
    EXPECT_EQ(px[1], 0x03E0u);
    EXPECT_EQ(px[2], 0x7C00u);
}

TEST_F(GlRtLife, UploadRecordsCarryThePixelsAndAnOversizeOneRunsImmediately) {
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    const std::vector<uint16_t> small = random_words(7 * 5, 3);
    const struct {
        int w, h;
        uint64_t bytes;
    } cases[] = {{7, 5, (16 + 70 + 31) & ~15u}, {0, 5, 32}, {5, -1, 32}};
    for (const auto &c : cases) {
        const uint64_t b0 = stats().bytes;
        GL_RT_BACKEND.vram_transfer_in(100, 200, c.w, c.h, small.data());
        EXPECT_EQ(stats().bytes - b0, c.bytes) << c.w << "x" << c.h;
    }
    EXPECT_EQ(rt_held(), 0);
    // 4096 x 2100 words are more than half of the ring: taken, not dropped.
    const std::vector<uint16_t> big = random_words(4096u * 2100u, 9);
    GL_RT_BACKEND.vram_transfer_in(0, 0, 4096, 2100, big.data());
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(last_reason(), "oversize_upload");
    EXPECT_EQ(stats().oversize, 1u);
    // The last wrap of the upload is what VRAM keeps.
    EXPECT_EQ(GL_RT_BACKEND.vram_read(5, 3), big[(2048u + 3u) * 4096u + 3072u + 5u]);
}

TEST_F(GlRtLife, QueriesAnswerFromMirrorsWhileRecordingAndFromLiveStateWhileHeld) {
    glr::GlRenderThread &R = glr::gl_rt();
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    GL_RT_BACKEND.set_draw_area(10, 20, 300, 200);
    int a[4];
    GL_RT_BACKEND.get_draw_area(&a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ((std::vector<int>(a, a + 4)), (std::vector<int>{10, 20, 300, 200}));
    EXPECT_EQ(GL_RT_BACKEND.scale(), 1);
    // The mirror moves on ahead of the replay; held, the software
    // rasteriser's own area answers.
    R.rthm_area[0] = 99;
    GL_RT_BACKEND.get_draw_area(&a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ(a[0], 99);
    gl_renderer_render_thread_sync("test");
    GL_RT_BACKEND.get_draw_area(&a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ(a[0], 10);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(R.rthm_area[0], 10) << "the release refreshes the mirrors";
}

TEST_F(GlRtLife, WideTargetsArePredictedWithTheSlotRule) {
    glr::GlContext &G = glr::gl_context();
    glr::GlRenderThread &R = glr::gl_rt();
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    uint64_t r0 = stats().records;
    GL_RT_BACKEND.wide_configure(480, 80);
    EXPECT_EQ(R.rthm_wide_w, 480);
    EXPECT_EQ(stats().records - r0, 2u) << "the first record with a wide surface brings the composite mode";
    r0 = stats().records;
    GL_RT_BACKEND.set_dither(1);
    EXPECT_EQ(stats().records - r0, 1u) << "unchanged: not again";
    // cur tells whether a target is predicted, and bases lists the slots after the step. A new
    // base takes the first free slot, a known one (the second 0) changes nothing, and 100 finds
    // all four taken: no target, and the bases stay.
    const struct {
        int base, cur;
        int bases[4];
    } steps[] = {{0, 1, {0, -1, -1, -1}},  {320, 1, {0, 320, -1, -1}},  {0, 1, {0, 320, -1, -1}},
                 {640, 1, {0, 320, 640, -1}}, {512, 1, {0, 320, 640, 512}}, {100, 0, {0, 320, 640, 512}}};
    for (const auto &s : steps) {
        GL_RT_BACKEND.wide_set_target(s.base);
        EXPECT_EQ(R.rthm_cur, s.cur) << s.base;
        EXPECT_EQ((std::vector<int>(R.rthm_base, R.rthm_base + 4)), (std::vector<int>(s.bases, s.bases + 4))) << s.base;
    }
    GL_RT_BACKEND.wide_disable_target();
    EXPECT_EQ(R.rthm_cur, 0);
    GL_RT_BACKEND.wide_configure(600, 60);
    EXPECT_EQ(R.rthm_base[0], -1) << "a new width forgets the bases";
    const int max_dim = G.gl_max_dim;
    // The surface is 600 wide at scale 1, so a limit of 512 refuses it. The old limit is put back
    // afterwards because the context outlives this check.
    G.gl_max_dim = 512;
    GL_RT_BACKEND.wide_set_target(0);
    EXPECT_EQ(R.rthm_cur, 0) << "a surface over the size limit is not predicted";
    G.gl_max_dim = max_dim;
    GL_RT_BACKEND.wide_configure(0, 0);
}

// The deferred peek reads in ring order into a buffer of the backend: the
// caller's buffer may be gone long before (clean under AddressSanitizer).
TEST_F(GlRtLife, ADeferredPeekNeverWritesThroughTheCallersPointerLater) {
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    flat_rect(40, 40, 0x0000F8);
    auto *dst = new uint16_t[64];
    EXPECT_EQ(gl_renderer_fbo_peek_deferred(40, 40, 8, 8, dst), 1);
    delete[] dst;
    const uint64_t ticket = gl_renderer_fbo_peek_deferred_ticket();
    // The last column would be past the 1024 of VRAM. The refusal must not use up a ticket, or the
    // collect below would ask for the wrong peek.
    EXPECT_EQ(gl_renderer_fbo_peek_deferred(1000, 0, 25, 4, nullptr), 0) << "x + w = 1025";
    EXPECT_EQ(gl_renderer_fbo_peek_deferred_ticket(), ticket);
    flat_rect(40, 40, 0x00F800); // drawn after the peek: not in it
    gl_renderer_render_thread_sync("test");
    uint16_t got[64] = {};
    ASSERT_EQ(gl_renderer_fbo_peek_deferred_collect(ticket, got, 64), 1);
    // Red 0xF8 becomes 31 in five bits, hence 0x001F; a peek that ran too late would show the
    // green 0x03E0. The mask bit is left out of the comparison.
    for (uint16_t w : got) EXPECT_EQ(w & 0x7FFF, 0x001Fu);
    EXPECT_EQ(gl_renderer_fbo_peek_deferred_collect(ticket + 1, got, 64), 0);
}

TEST_F(GlRtLife, TheJsonIsCutShortButNeverOverruns) {
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    // Leaves the context held with exactly one event in the list, which the expected text below
    // relies on.
    gl_renderer_render_thread_sync("json");
    char full[4096];
    const int n = gl_renderer_render_thread_json(full, sizeof full);
    ASSERT_GT(n, 0);
    const std::string s(full, static_cast<size_t>(n));
    EXPECT_EQ(s.rfind("\"active\":1,\"held\":1,\"max_frames\":2,", 0), 0u) << s;
    EXPECT_NE(s.find("\"recent_acquires\":[{\"frame\":0,\"wait_us\":"), std::string::npos) << s;
    EXPECT_NE(s.find("\"reason\":\"json\"}],"), std::string::npos) << s;
    for (int size : {1, 40, 400, n}) {
        // Sixteen guard bytes follow the size that is passed on, so a write past the limit shows
        // up as a changed '#'.
        std::vector<char> buf(static_cast<size_t>(size) + 16, '#');
        const int m = gl_renderer_render_thread_json(buf.data(), size);
        EXPECT_LT(m, size);
        for (size_t i = static_cast<size_t>(size); i < buf.size(); i++) ASSERT_EQ(buf[i], '#') << size;
        // A size of 40 gives 39 characters and the terminator. Even size n loses the last
        // character, since the full text needs n + 1 bytes.
        EXPECT_EQ(std::string(buf.data()), s.substr(0, static_cast<size_t>(size - 1)));
    }
}

TEST_F(GlRtLife, TimedFramesCountAndAFrameWithATakeIsDropped) {
    setenv("PSX_DYNRES_GPU_TIMER", "0", 1);
    gl_renderer_render_thread_measure(1);
    ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
    // The counters run on, so frames (index 0) and dropped frames (index 5) are compared as
    // differences between snapshots. Each snapshot follows a sync, so that the recorded frames
    // have been replayed.
    uint64_t c0[6], c1[6], c2[6];
    gl_renderer_render_thread_costs(c0);
    for (int f = 0; f < 6; f++) {
        flat_rect(8 * f, 100, 0x808080);
        gl_renderer_render_thread_frame_boundary();
    }
    gl_renderer_render_thread_sync("test");
    gl_renderer_render_thread_costs(c1);
    EXPECT_EQ(c1[0] - c0[0], 6u) << "frames";
    EXPECT_EQ(c1[4], 0u) << "no GPU timer: no GPU frames";
    // Gives back the context that the sync took. By the sums below, this boundary adds neither a
    // frame nor a drop.
    gl_renderer_render_thread_frame_boundary();
    flat_rect(0, 120, 0x808080);
    gl_renderer_render_thread_sync("mid-frame");
    gl_renderer_render_thread_frame_boundary();
    flat_rect(0, 130, 0x808080);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("test");
    gl_renderer_render_thread_costs(c2);
    EXPECT_EQ(c2[5] - c1[5], 1u) << "the frame the take interrupted";
    EXPECT_EQ(c2[0] - c1[0], 1u) << "the frame after it";
    unsetenv("PSX_DYNRES_GPU_TIMER");
}

TEST(GlRtPresentDrop, APresentIsDroppedWithTwoFramesQueuedButNeverTwiceInARow) {
    const struct {
        int64_t ahead;
        bool dropped;
    } seq[] = {{0, false}, {1, false}, {2, true}, {2, false}, {3, true}, {5, false}, {5, true}, {1, false}, {2, true}};
    // rth_present_drop updates this flag itself, so the rows are one running sequence and their
    // order matters: the first 2 is dropped, the second is shown because a drop came just before,
    // and the 3 may be dropped again.
    int skipped_last = 0;
    for (size_t i = 0; i < std::size(seq); i++)
        EXPECT_EQ(glr::rth_present_drop(seq[i].ahead, skipped_last), seq[i].dropped) << i;
}

} // namespace
