// The GL side of render passes on llvmpipe: a begin and its restore leave
// the upscaled surface, the raw surface and the CPU copy byte-identical
// whatever the pass drew or wrote (inside the rectangle it vanishes,
// outside it is journaled and undone); keep mode keeps the picture; the refusals name themselves.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <filesystem>
#include <unistd.h>

#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "exec/interp_spans.h"
#include "gl/gl_hires.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_wide.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "guest_harness.h"
#include "platform/sdl_seam.h"
#include "renderpass/render_pass.h"
#include "renderpass/render_transaction.h"

namespace {

constexpr int kPx = 96, kPy = 64, kPw = 256, kPh = 160;

struct Surfaces {
    std::vector<uint8_t> hr;
    std::vector<uint16_t> raw, cpu;
};

class GlRenderPass : public GlTest {
  protected:
    void TearDown() override {
        unsetenv("PSX_RENDER_PASS_REFUSE");
        unsetenv("PSX_RENDER_PASS_VERIFY");
        unsetenv("PSX_GL_HIRES_WINDOW");
        GlTest::TearDown();
    }
    // A VRAM of noise, uploaded, with a triangle drawn over it so the
    // upscaled surface holds detail the raw surface lacks.
    void prepare(const GpuBackendOps &t) {
        const std::vector<uint16_t> noise = random_words(size_t{kW} * kH, 108);
        t.vram_transfer_in(0, 0, kW, kH, noise.data());
        t.set_draw_area(0, 0, kW - 1, kH - 1);
        t.set_draw_offset(0, 0);
        t.draw_flat_triangle(10, 10, 500, 40, 200, 400, 0x7C1F);
    }
    // The three forms made coherent first (the raw surface packed from the
    // upscaled one, the CPU copy read back), then read whole.
    static Surfaces read() {
        glr::flush_draw_batches(9001, 9002);
        glr::flush_uploads_if_pending();
        if (glr::gl_context().pack_dirty.valid) glr::pack_flush();
        glr::ensure_cpu();
        const int S = glr::gl_context().hr_scale;
        Surfaces s;
        s.hr.resize(size_t(kW) * kH * S * S * 4);
        s.raw.resize(size_t(kW) * kH);
        glr::p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, glr::gl_context().hr_fbo);
        glr::p_glReadPixels(0, 0, kW * S, kH * S, GL_RGBA, GL_UNSIGNED_BYTE, s.hr.data());
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, glr::gl_context().raw_fbo);
        glr::p_glReadPixels(0, 0, kW, kH, GL_RED_INTEGER, GL_UNSIGNED_SHORT, s.raw.data());
        glr::p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        s.cpu.assign(glr::gl_context().vram, glr::gl_context().vram + size_t(kW) * kH);
        return s;
    }
    static void expect_same(const Surfaces &a, const Surfaces &b, const std::string &what) {
        EXPECT_TRUE(a.hr == b.hr) << what << ": upscaled surface";
        EXPECT_TRUE(a.raw == b.raw) << what << ": raw surface";
        EXPECT_TRUE(a.cpu == b.cpu) << what << ": CPU copy";
    }
    // Everything a pass may do: draws across its edge (clipped to it), a
    // fill and a poke inside, and outside a fill, a poke, an upload and a
    // copy (each journaled).
    static void scribble(const GpuBackendOps &t) {
        t.draw_flat_triangle(0, 0, 600, 100, 300, 500, 0x03E0);
        t.draw_flat_rect(kPx - 20, kPy - 20, 60, 60, 0x001F);
        t.fill_rect(kPx + 16, kPy + 16, 32, 32, 0x7FFF);
        t.vram_write(kPx + 1, kPy + 1, 0x1234);
        t.fill_rect(600, 300, 48, 20, 0x4210);
        t.vram_write(700, 10, 0x5555);
        const std::vector<uint16_t> words(40 * 8, 0x2A2A);
        t.vram_transfer_in(800, 400, 40, 8, words.data());
        t.copy_rect(kPx, kPy, 900, 100, 64, 32);
        // Writes that wrap at the VRAM edges: each piece is journaled.
        t.fill_rect(1008, 200, 64, 16, 0x3333);
        const std::vector<uint16_t> corner(16 * 16, 0x4C4C);
        t.vram_transfer_in(1016, 504, 16, 16, corner.data());
        t.vram_write(kW + 6, 10, 0x6666);
    }
    // The journal entries scribble makes: four plain writes, two pieces of
    // the wrapped fill, four of the corner upload and the wrapped poke.
    static constexpr uint64_t kScribbleEntries = 4 + 2 + 4 + 1;
    static std::string diag_name() {
        uint64_t d[GL_PASS_DIAG_WORDS];
        gl_renderer_pass_begin_diag(d);
        const char *n = gl_pass_diag_text(d[0]);
        return n ? n : "";
    }
};

TEST_F(GlRenderPass, BeginThenRestoreLeavesEveryVramFormByteIdentical) {
    for (int scale : {1, 4})
        for (bool threaded : {false, true}) {
            const std::string what = "scale " + std::to_string(scale) + (threaded ? " threaded" : "");
            ASSERT_EQ(start(scale), 1) << what;
            const GpuBackendOps &t = begin_table(threaded);
            prepare(t);
            if (threaded) gl_renderer_render_thread_sync("test");
            const Surfaces before = read();
            const uint64_t journaled = gl_renderer_pass_journaled();
            ASSERT_EQ(gl_renderer_local_pair_begin(kPx, kPy, kPw, kPh, 0), 1) << what;
            scribble(t);
            EXPECT_EQ(gl_renderer_pass_journaled() - journaled, kScribbleEntries) << what;
            EXPECT_EQ(gl_renderer_pass_leaks(), 0u) << what;
            const Surfaces during = read();
            EXPECT_FALSE(during.hr == before.hr) << what << ": the pass drew";
            gl_renderer_stereo_end(1, 1);
            expect_same(read(), before, what);
            end_table(threaded);
            gl_renderer_shutdown();
        }
}

TEST_F(GlRenderPass, SixtyFourJournalEntriesHoldEveryOutsideWrite) {
    ASSERT_EQ(start(2), 1);
    prepare(GL_BACKEND);
    const Surfaces before = read();
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 64, 64, 0), 1);
    // The 64th entry saves the whole VRAM, so the 65th write and every
    // later one lie inside it: nothing is refused, everything is undone.
    for (int i = 0; i < 70; i++) GL_BACKEND.fill_rect(100 + (i % 8) * 100, 100 + (i / 8) * 40, 8, 8, 0x1111);
    EXPECT_EQ(gl_renderer_pass_journaled(), 64u);
    EXPECT_EQ(gl_renderer_pass_leaks(), 0u);
    gl_renderer_stereo_end(0, 1);
    expect_same(read(), before, "after 70 outside writes");
}

TEST_F(GlRenderPass, KeepModeKeepsThePictureAndMarksItsBlocks) {
    glr::GlContext &G = glr::gl_context();
    ASSERT_EQ(start(2), 1);
    gl_renderer_set_cpu_auth_dual(1);
    prepare(GL_BACKEND);
    const Surfaces before = read();
    std::memset(G.present_dirty, 0, sizeof G.present_dirty);
    ASSERT_EQ(gl_renderer_local_view_begin(kPx, kPy, kPw, kPh), 1);
    GL_BACKEND.fill_rect(kPx, kPy, kPw, kPh, 0x7FFF);
    EXPECT_EQ(gl_renderer_local_view_end(1), 1);
    EXPECT_EQ(gl_renderer_local_commits(), 1u);
    const Surfaces after = read();
    EXPECT_TRUE(after.raw == before.raw);
    EXPECT_TRUE(after.cpu == before.cpu);
    const int S = G.hr_scale;
    for (int y = 0; y < kH * S; y++)
        for (int x = 0; x < kW * S; x++) {
            const bool inside = x >= kPx * S && x < (kPx + kPw) * S && y >= kPy * S && y < (kPy + kPh) * S;
            const size_t at = (size_t(y) * kW * S + x) * 4;
            const bool white = after.hr[at] >= 248 && after.hr[at + 1] >= 248 && after.hr[at + 2] >= 248;
            const bool same = std::memcmp(&after.hr[at], &before.hr[at], 4) == 0;
            if (inside ? !white : !same) {
                ADD_FAILURE() << "pixel " << x << "," << y << (inside ? " lost the kept picture" : " changed");
                y = kH * S;
                break;
            }
        }
    // Blocks of 16x16: rows 4..13 (64..223), columns 6..21 (96..351).
    for (int r = 0; r < 32; r++) {
        const uint64_t want = r >= 4 && r <= 13 ? ((1ull << 22) - 1) & ~((1ull << 6) - 1) : 0;
        EXPECT_EQ(G.present_dirty[r], want) << "block row " << r;
    }
    // A kept restore leaves no backup to reuse.
    const uint64_t reused = gl_renderer_pass_backups_reused();
    ASSERT_EQ(gl_renderer_local_pair_begin(kPx, kPy, kPw, kPh, 1), 1);
    EXPECT_EQ(gl_renderer_pass_backups_reused(), reused);
    gl_renderer_stereo_end(1, 0);
    ASSERT_EQ(gl_renderer_local_pair_begin(kPx, kPy, kPw, kPh, 1), 1);
    EXPECT_EQ(gl_renderer_pass_backups_reused(), reused + 1) << "a full rollback is reused";
    gl_renderer_stereo_end(1, 0);
}

TEST_F(GlRenderPass, RefusedBeginsNameTheirFailureAndChangeNothing) {
    ASSERT_EQ(start(2), 1);
    prepare(GL_BACKEND);
    const Surfaces before = read();
    EXPECT_EQ(gl_renderer_stereo_begin(1000, 0, 30, 10, 0), 0);
    EXPECT_EQ(diag_name(), "rect_range");
    EXPECT_EQ(gl_renderer_stereo_begin(0, 0, 0, 10, 0), 0);
    EXPECT_EQ(diag_name(), "rect_range");
    EXPECT_EQ(gl_renderer_local_view_begin(0, 0, 64, 64), 0) << "local views need dual CPU authority";
    EXPECT_EQ(diag_name(), "gl_status");
    EXPECT_EQ(gl_renderer_pass_begin(0, 0, 64, 64, 1, 1, 0), 0) << "frame interpolation is off";
    EXPECT_EQ(diag_name(), "gl_status");
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, kW, kH, 0), 1) << "the whole VRAM is a valid rectangle";
    GL_BACKEND.fill_rect(0, 0, 64, 64, 0x7FFF);
    EXPECT_EQ(gl_renderer_local_pair_begin(kPx, kPy, kPw, kPh, 0), 0);
    EXPECT_EQ(diag_name(), "gl_active");
    gl_renderer_stereo_end(0, 0);
    expect_same(read(), before, "the first transaction stayed intact and was restored whole");
}

TEST_F(GlRenderPass, TheRefusalSwitchAndWindowModeRefuseEveryKind) {
    struct Case {
        const char *what;
        const char *env, *value;
        int scale;
        bool notice;
    } cases[] = {{"PSX_RENDER_PASS_REFUSE=1", "PSX_RENDER_PASS_REFUSE", "1", 2, true},
                 {"hi-res windows", "PSX_GL_HIRES_WINDOW", "1", 2, false}};
    for (const Case &c : cases) {
        setenv(c.env, c.value, 1);
        psx_env_reset_all();
        ASSERT_EQ(start(c.scale), 1) << c.what;
        prepare(GL_BACKEND);
        const Surfaces before = read();
        testing::internal::CaptureStderr();
        EXPECT_EQ(gl_renderer_stereo_unavailable(), 2) << c.what;
        EXPECT_EQ(gl_renderer_local_pair_unavailable(), 2) << c.what;
        gl_renderer_set_cpu_auth_dual(1);
        EXPECT_EQ(gl_renderer_local_view_unavailable(), 2) << c.what;
        gl_renderer_set_cpu_auth_dual(0);
        EXPECT_EQ(gl_renderer_pass_unavailable(), 1) << c.what << ": code 1 first (no interpolation)";
        EXPECT_EQ(gl_renderer_local_pair_begin(kPx, kPy, kPw, kPh, 0), 0) << c.what;
        EXPECT_EQ(diag_name(), "gl_status") << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string notice = "render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)";
        const size_t at = err.find(notice);
        EXPECT_EQ(at != std::string::npos, c.notice) << c.what << ": " << err;
        if (at != std::string::npos) {
            EXPECT_EQ(err.find(notice, at + 1), std::string::npos) << "said once";
        }
        expect_same(read(), before, c.what);
        unsetenv(c.env);
        // The backend caches the refusal switch; drop it so the next case
        // is refused by its own mode alone.
        gl_renderer_pass_force_refuse(0);
        gl_renderer_shutdown();
    }
}

// The depth of the upscaled surface (D24S8) inside the pass rectangle.
static std::vector<uint32_t> pass_depth() {
    glr::GlContext &G = glr::gl_context();
    const int S = G.hr_scale;
    std::vector<uint32_t> d(size_t(kPw) * kPh * S * S);
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, G.hr_fbo);
    glr::p_glReadPixels(kPx * S, kPy * S, kPw * S, kPh * S, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, d.data());
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return d;
}

// What a pass's 3D drawing leaves in a framebuffer's depth: all of it
// written (0.25).
static bool write_depth(GLuint fbo) {
    using ClearDepth = void (*)(double);
    const auto clear_depth = reinterpret_cast<ClearDepth>(qv_sdl_gl_get_proc_address("glClearDepth"));
    if (!clear_depth) return false;
    glr::p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glr::p_glDisable(GL_SCISSOR_TEST);
    clear_depth(0.25);
    glr::p_glClear(GL_DEPTH_BUFFER_BIT);
    clear_depth(1.0);
    glr::p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

TEST_F(GlRenderPass, TheRestorePutsDepthAndItsStateBack) {
    glr::GlContext &G = glr::gl_context();
    ASSERT_EQ(start(2), 1);
    prepare(GL_BACKEND);
    glr::flush_draw_batches(9001, 9002);
    const std::vector<uint32_t> before = pass_depth();
    const int need_clear = G.depth_need_clear, used = G.depth_used;
    ASSERT_EQ(gl_renderer_local_pair_begin(kPx, kPy, kPw, kPh, 0), 1);
    // Depth written, the state moved.
    ASSERT_TRUE(write_depth(G.hr_fbo));
    ASSERT_FALSE(pass_depth() == before) << "the pass wrote depth";
    G.depth_need_clear = !need_clear;
    G.depth_used = !used;
    gl_renderer_stereo_end(1, 1);
    EXPECT_TRUE(pass_depth() == before) << "depth inside the pass rectangle restored";
    EXPECT_EQ(G.depth_need_clear, need_clear);
    EXPECT_EQ(G.depth_used, used);
}

// A wide surface based at the pass x carries D24S8 as the upscaled one
// does: its depth inside the pass rows comes back too.
TEST_F(GlRenderPass, TheRestorePutsTheWideSurfacesDepthBack) {
    glr::GlContext &G = glr::gl_context();
    ASSERT_EQ(start(2), 1);
    prepare(GL_BACKEND);
    GL_BACKEND.wide_configure(428, 54);
    ASSERT_NE(GL_BACKEND.wide_set_target(kPx), nullptr);
    int slot = -1;
    for (int i = 0; i < glr::kWideSlots; i++)
        if (G.wide_base[i] == kPx) slot = i;
    ASSERT_GE(slot, 0);
    const GLuint wide = G.wide_fbo[slot];
    const int W = G.out_scale, ww = 428 * W, wh = kPh * W;
    auto depth = [&] {
        std::vector<uint32_t> d(size_t(ww) * wh);
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, wide);
        glr::p_glReadPixels(0, kPy * W, ww, wh, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, d.data());
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return d;
    };
    glr::flush_draw_batches(9001, 9002);
    const std::vector<uint32_t> before = depth();
    ASSERT_EQ(gl_renderer_local_pair_begin(kPx, kPy, kPw, kPh, 0), 1);
    ASSERT_TRUE(write_depth(wide));
    ASSERT_FALSE(depth() == before) << "the pass wrote the wide surface's depth";
    gl_renderer_stereo_end(1, 1);
    EXPECT_TRUE(depth() == before) << "the wide surface's depth inside the pass rows restored";
}

// Run alone (as ctest runs each test), so the backend reads the switch here.
TEST_F(GlRenderPass, TheRefusalSwitchSetToOffRefusesNothing) {
    setenv("PSX_RENDER_PASS_REFUSE", "off", 1);
    psx_env_reset_all();
    ASSERT_EQ(start(2), 1);
    prepare(GL_BACKEND);
    testing::internal::CaptureStderr();
    EXPECT_EQ(gl_renderer_local_pair_unavailable(), 0);
    EXPECT_EQ(gl_renderer_local_pair_begin(kPx, kPy, kPw, kPh, 0), 1);
    gl_renderer_stereo_end(0, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("PSX_RENDER_PASS_REFUSE"), std::string::npos) << err;
}

TEST_F(GlRenderPass, VerificationComparesTheReadBacksAndTheVramHash) {
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    psx_env_reset_all();
    ASSERT_EQ(start(2), 1);
    prepare(GL_BACKEND);
    ASSERT_EQ(gl_renderer_local_pair_begin(kPx, kPy, kPw, kPh, 0), 1);
    scribble(GL_BACKEND);
    gl_renderer_stereo_end(1, 1);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
    // A change the restore cannot know of shows as a difference.
    ASSERT_EQ(gl_renderer_local_pair_begin(kPx, kPy, kPw, kPh, 0), 1);
    glr::gl_context().vram[500 * kW + 3] ^= 1;
    gl_renderer_stereo_end(1, 1);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 0);
}

// The guest kit's drawing program as the span of a pass: the pass draws
// it again into its rectangle, and afterwards the machine and every form
// of VRAM are those from before.
struct SpanRun {
    uint32_t entry, end;
    int ran;
    uint8_t green[4]; // the rectangle's texel on the upscaled surface, drawn
};

int run_span(CPUState *cpu, void *user, uint32_t) {
    glr::GlContext &G = glr::gl_context();
    SpanRun *r = static_cast<SpanRun *>(user);
    cpu->gpr[31] = r->end;
    r->ran = dirty_ram_run_span(cpu, r->entry, r->end, 1000000);
    glr::flush_draw_batches(9003, 9004);
    const int S = G.hr_scale;
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, G.hr_fbo);
    glr::p_glReadPixels(6 * S, 6 * S, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, r->green);
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return r->ran;
}

TEST_F(GlRenderPass, AGuestDrawingSpanIsDrawnAgainAndRolledBack) {
    const std::string bios =
        (std::filesystem::temp_directory_path() / ("qv_rp_bios_" + std::to_string(getpid()) + ".bin")).string();
    std::string err;
    ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
    CPUState cpu{};
    qv_guest_boot(bios, &cpu);
    ASSERT_EQ(start(2), 1);
    gr_set_backend(1);
    gr_init(gpu_get_vram());
    gl_renderer_restage_vram_after_savestate();
    render_pass_session_reset();
    ASSERT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program("gpu_draw"), &err)) << err;
    const uint32_t entry = cpu.pc;
    ASSERT_TRUE(qv_guest_run(&cpu, 60).finished);
    // Another picture over the program's, so the pass's drawing shows.
    GL_BACKEND.fill_rect(0, 0, 64, 64, 0x0000);
    const Surfaces before = read();
    const CPUState cpu_before = cpu;
    const std::vector<uint8_t> ram(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());

    SpanRun r{entry, entry + 0x10000u, 0, {}};
    RenderPassRequest req{16, 0, 0, 0, 64, 64};
    ASSERT_EQ(transaction_status(RENDER_PASS_TYPE_STEREO), 0);
    render_transaction(&cpu, &req, run_span, &r, RENDER_PASS_KIND_EYE_LEFT);
    EXPECT_EQ(r.ran, 1);
    // The rectangle's colour: green 0xF8, blue 0x08 (5-bit 31 and 1).
    EXPECT_EQ(r.green[0], 0) << "red";
    EXPECT_GE(r.green[1], 0xF0) << "green";
    EXPECT_EQ(r.green[2], 8) << "blue";

    RenderPassStats st{};
    render_pass_get_stats(&st);
    EXPECT_EQ(st.aborted, 0u);
    EXPECT_EQ(st.vram_leaks, 0u);
    EXPECT_EQ(std::memcmp(&cpu, &cpu_before, sizeof cpu), 0) << "the CPU record";
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), memory_get_ram_ptr())) << "guest RAM";
    expect_same(read(), before, "after the span's pass");
    gr_set_backend(0);
    std::filesystem::remove(bios);
}

} // namespace
