// Eye pairs on llvmpipe: each eye's picture is taken at its end, only a
// complete pair of equal eyes is published, the built pair reads back as
// one image (left rows, then right), published pairs are dumped under
// their names, and the shared-screen local pair's area.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <stb_image.h>
#include <unistd.h>

#include "gl/gl_internal.h"
#include "gl/gl_present.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_render_pass_xr.h"
#include "present/present_shot.h"
#include "present/temporal_blend_gl.h"
#include "renderpass/render_mod.h"
#include "support/test_support.h"
#include "gl_fixture.h"

namespace {

constexpr int kX = 64, kY = 32, kW8 = 16, kH8 = 8;

class GlStereo : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        gl_renderer_stereo_reset();
    }
    // One eye of (x, y, w, h) drawn in a flat colour and taken.
    static int eye(int which, uint16_t colour, int w = kW8, int h = kH8) {
        if (gl_renderer_stereo_begin(kX, kY, w, h, 0) != 1) return -1;
        GL_BACKEND.set_draw_area(0, 0, kW - 1, kH - 1);
        GL_BACKEND.set_draw_offset(0, 0);
        GL_BACKEND.draw_flat_rect(kX, kY, w, h, colour);
        return gl_renderer_stereo_end(which, 1);
    }
    // A 320 x 240 window with a blank frame on show and a 4:3 display, and
    // a fresh folder (named from tag) for its screenshots.
    std::filesystem::path window_of_320x240(const char *tag) {
        qv_sdl_set_window_size(window, 320, 240);
        qv_sdl_sync_window(window);
        gl_renderer_present_blank();
        gl_renderer_set_display_aspect(4, 3);
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / (tag + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        return dir;
    }
};

TEST_F(GlStereo, OnlyACompletePairOfEqualEyesIsPublished) {
    ASSERT_EQ(start(2), 1);
    const int32_t views[2][3] = {{1, 2, 3}, {4, 5, 6}};
    gl_renderer_stereo_stage_reset();
    ASSERT_EQ(eye(0, 0x001F), 1);
    EXPECT_EQ(gl_renderer_stereo_publish(1, 10, views), 0) << "the left eye alone";
    ASSERT_EQ(eye(1, 0x7C00, kW8 * 2), 1);
    EXPECT_EQ(gl_renderer_stereo_publish(1, 10, views), 0) << "eyes of two sizes";
    ASSERT_EQ(eye(1, 0x7C00), 1);
    EXPECT_EQ(gl_renderer_stereo_publish(7, 70, views), 1);
    uint64_t d[6];
    gl_renderer_stereo_diag(d);
    EXPECT_EQ(d[0], 7u);
    EXPECT_EQ(d[1], 70u);
    EXPECT_EQ(d[3] & 0xFFFFFFFFu, 1u) << "a pair is shown";
    EXPECT_EQ(d[4] & 0xFFFFFFFFu, uint64_t(2 * kW8)) << "eye width at 2x";
    EXPECT_EQ(d[5], uint64_t(2 * kH8));
    // The pass put VRAM back after each eye, and a failed eye takes nothing.
    ASSERT_EQ(gl_renderer_stereo_begin(kX, kY, kW8, kH8, 0), 1);
    EXPECT_EQ(gl_renderer_stereo_end(0, 0), 1) << "a refused eye is rolled back";
    EXPECT_EQ(gl_renderer_stereo_end(0, 1), 0) << "no transaction open";
    // The pair's pictures go with their context.
    gl_renderer_shutdown();
    ASSERT_EQ(start(2), 1);
    gl_renderer_stereo_diag(d);
    EXPECT_EQ(d[3], 0u) << "a new context shows no pair of the old one";
    gl_renderer_stereo_stage_reset();
    ASSERT_EQ(eye(0, 0x001F), 1);
    ASSERT_EQ(eye(1, 0x7C00), 1);
    EXPECT_EQ(gl_renderer_stereo_publish(8, 80, views), 1) << "eyes taken afresh in the new context";
}

TEST_F(GlStereo, TheReadBackHoldsTheLeftRowsThenTheRight) {
    ASSERT_EQ(start(2), 1);
    std::vector<uint8_t> out(size_t(kW8) * kH8 * 8, 0xAA);
    EXPECT_EQ(gl_renderer_stereo_stage_readback_pair(kW8, kH8, out.data()), 0) << "no pair built yet";
    gl_renderer_stereo_stage_reset();
    ASSERT_EQ(eye(0, 0x001F), 1); // red
    ASSERT_EQ(eye(1, 0x7C00), 1); // blue
    EXPECT_EQ(gl_renderer_stereo_stage_readback_pair(1025, kH8, out.data()), 0);
    EXPECT_EQ(gl_renderer_stereo_stage_readback_pair(kW8, 0, out.data()), 0);
    EXPECT_EQ(gl_renderer_stereo_stage_readback_pair(kW8, kH8, nullptr), 0);
    // Whatever state the caller had stays.
    glr::p_glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glr::p_glEnable(GL_SCISSOR_TEST);
    ASSERT_EQ(gl_renderer_stereo_stage_readback_pair(kW8, kH8, out.data()), 1);
    GLint align = 0;
    glr::p_glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    EXPECT_EQ(align, 8);
    EXPECT_TRUE(glr::p_glIsEnabled(GL_SCISSOR_TEST));
    glr::p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glr::p_glDisable(GL_SCISSOR_TEST);
    // Odd sizes write exactly w x 2h x 4 bytes (the guard after stays) and
    // the caller's framebuffer bindings come back.
    GLuint fbos[2] = {0, 0};
    glr::p_glGenFramebuffers(2, fbos);
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbos[0]);
    glr::p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbos[1]);
    for (const auto &sz : {std::pair<int, int>{kW8, kH8}, {37, 23}, {1, 1}, {kW8 + 1, 3}}) {
        const int w = sz.first, h = sz.second;
        constexpr size_t kGuard = 64;
        const size_t n = size_t(w) * h * 8;
        std::vector<uint8_t> buf(n + kGuard, 0xAA);
        ASSERT_EQ(gl_renderer_stereo_stage_readback_pair(w, h, buf.data()), 1) << w << "x" << h;
        GLint rd = -1, dr = -1;
        glr::p_glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &rd);
        glr::p_glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &dr);
        EXPECT_EQ(GLuint(rd), fbos[0]) << w << "x" << h;
        EXPECT_EQ(GLuint(dr), fbos[1]) << w << "x" << h;
        int bad = 0, guard = 0;
        for (int r = 0; r < 2 * h; r++)
            for (int x = 0; x < w; x++) {
                const uint8_t *p = &buf[(size_t(r) * w + x) * 4];
                const bool left = r < h;
                if (p[0] != (left ? 0xF8 : 0) || p[2] != (left ? 0 : 0xF8) || p[1] != 0) bad++;
            }
        for (size_t i = n; i < buf.size(); i++) guard += buf[i] != 0xAA;
        EXPECT_EQ(bad, 0) << w << "x" << h << ": rows 0..h-1 red, h..2h-1 blue";
        EXPECT_EQ(guard, 0) << w << "x" << h << ": nothing written past w x 2h x 4";
    }
    glr::p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glr::p_glDeleteFramebuffers(2, fbos);
}

TEST_F(GlStereo, PublishedPairsAreDumpedUnderTheirNames) {
    ASSERT_EQ(start(1), 1);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv_stereo_dump_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    gl_renderer_stereo_dump_arm(dir.c_str(), 250);
    const int32_t views[2][3] = {{1, 2, 3}, {4, 5, 6}};
    for (uint64_t id = 1; id <= 101; id++) {
        gl_renderer_stereo_stage_reset();
        ASSERT_EQ(eye(0, 0x001F), 1);
        ASSERT_EQ(eye(1, 0x7C00), 1);
        ASSERT_EQ(gl_renderer_stereo_publish(id, id * 10, views), 1);
    }
    for (const char *name : {"p000001_left.png", "p000001_right.png", "p000001_sbs.png", "p000100_sbs.png"})
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(dir / "p000101_sbs.png")) << "250 arms 100 dumps";
    std::vector<uint64_t> recs(6 * 120);
    EXPECT_EQ(gl_renderer_stereo_capture_records(recs.data(), 120), 100u);
    EXPECT_EQ(recs[0], 1u);
    EXPECT_EQ(recs[1], 10u);
    EXPECT_EQ(recs[2], uint64_t(kW8) | uint64_t(kH8) << 32);
    int32_t pose[6];
    std::memcpy(pose, &recs[3], sizeof pose);
    EXPECT_EQ(pose[5], 6);
    EXPECT_EQ(gl_renderer_stereo_capture_records(nullptr, 120), 0u);
    // A folder too long for the name is refused whole, never cut.
    testing::internal::CaptureStderr();
    gl_renderer_stereo_dump_arm(std::string(400, 'd').c_str(), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("stereo dump folder longer than 399"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// A swapchain image of w x h in the given format, read back as RGBA8.
struct Image {
    GLuint tex = 0;
    int w, h;
    Image(int w_, int h_, GLenum format) : w(w_), h(h_) {
        tex = glr::make_texture(GLint(format), w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    }
    ~Image() { glr::p_glDeleteTextures(1, &tex); }
    std::vector<uint8_t> read() const {
        std::vector<uint8_t> px(size_t(w) * h * 4);
        GLuint fbo = 0;
        glr::make_fbo(&fbo, tex, 0);
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glr::p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glr::p_glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glr::p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glr::p_glDeleteFramebuffers(1, &fbo);
        return px;
    }
};

// An eye whose upper rows (lower VRAM rows) are red and the rest blue, so
// a flip shows.
int two_colour_eye(int which) {
    if (gl_renderer_stereo_begin(kX, kY, kW8, kH8, 0) != 1) return -1;
    GL_BACKEND.set_draw_area(0, 0, kW - 1, kH - 1);
    GL_BACKEND.set_draw_offset(0, 0);
    GL_BACKEND.draw_flat_rect(kX, kY, kW8, kH8 / 2, 0x001F);
    GL_BACKEND.draw_flat_rect(kX, kY + kH8 / 2, kW8, kH8 / 2, 0x7C00);
    return gl_renderer_stereo_end(which, 1);
}

double srgb_to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

TEST_F(GlStereo, TheEyeCopyFillsTheImageUpsideDown) {
    ASSERT_EQ(start(1), 1);
    Image none(kW8, kH8, GL_SRGB8_ALPHA8);
    EXPECT_EQ(openxr_copy_eye_as(0, none.tex, kW8, kH8, PSX_OPENXR_GL_SRGB8_ALPHA8), 0) << "no pair published";
    gl_renderer_stereo_stage_reset();
    ASSERT_EQ(two_colour_eye(0), 1);
    ASSERT_EQ(two_colour_eye(1), 1);
    ASSERT_EQ(gl_renderer_stereo_publish(1, 1, nullptr), 1);
    // Red (5-bit 31) is 0xF8 in the eye; the image's GL row 0 is the
    // eye's last row.
    const struct {
        const char *what;
        GLenum format;
        int64_t as;
        double red;
    } cases[] = {{"sRGB image, gamma 1 (blit)", GL_SRGB8_ALPHA8, PSX_OPENXR_GL_SRGB8_ALPHA8, 0xF8},
                 {"linear image (drawn, converted)", GL_RGBA8, 0, srgb_to_linear(0xF8 / 255.0) * 255.0}};
    for (const auto &c : cases) {
        Image img(kW8, kH8, c.format);
        glr::p_glEnable(GL_SCISSOR_TEST);
        ASSERT_EQ(openxr_copy_eye_as(0, img.tex, kW8, kH8, c.as), 1) << c.what;
        EXPECT_TRUE(glr::p_glIsEnabled(GL_SCISSOR_TEST)) << c.what << ": the scissor enable put back";
        glr::p_glDisable(GL_SCISSOR_TEST);
        const std::vector<uint8_t> px = img.read();
        const uint8_t *bottom = &px[0], *top = &px[(size_t(kH8) - 1) * kW8 * 4];
        EXPECT_NEAR(bottom[2], c.red, 1.5) << c.what << ": image row 0 is the eye's last (blue) row";
        EXPECT_EQ(bottom[0], 0) << c.what;
        EXPECT_NEAR(top[0], c.red, 1.5) << c.what << ": the image's top row is the eye's first (red) row";
        EXPECT_EQ(top[2], 0) << c.what;
    }
}

TEST_F(GlStereo, TheModCallsRefuseAsThisBuildHasNoHeadset) {
    ASSERT_EQ(start(1), 1);
    EXPECT_EQ(psx_mod_openxr_enable(0), 1);
    EXPECT_EQ(psx_mod_openxr_enable(1), 0);
    PsxOpenXrStats s{};
    psx_openxr_stats(&s);
    EXPECT_STREQ(psx_openxr_stage_text(&s), "not_compiled");
    ASSERT_EQ(gl_renderer_stereo_begin(kX, kY, kW8, kH8, 0), 1);
    psx_openxr_shutdown();
    EXPECT_EQ(psx_mod_openxr_enable(0), 0) << "refused while a pass is open";
    EXPECT_EQ(psx_mod_openxr_quad(1, 1, 1), 0);
    gl_renderer_stereo_end(0, 0);
    EXPECT_EQ(psx_mod_openxr_native_surface(0, -1, 0), 0) << "in range, but not compiled";
    EXPECT_EQ(psx_mod_openxr_begin(320, 513, 100), 0);
    EXPECT_EQ(psx_mod_openxr_begin(0, 240, 100), 0);
    EXPECT_EQ(psx_mod_openxr_begin(320, 240, 100), 0) << "the bridge begins no frame";
    EXPECT_EQ(psx_mod_openxr_end(1), 0);
    EXPECT_EQ(openxr_surface_draw(0), 1) << "no surface: nothing to draw";
}

TEST(LocalPairArea, TwoFourByThreePicturesSideBySide) {
    const struct {
        int W, H, x, y, w, h;
    } cases[] = {{1600, 900, 0, 150, 1600, 600}, {1600, 500, 133, 0, 1333, 500}, {800, 300, 0, 0, 800, 300}};
    for (const auto &c : cases) {
        int x, y, w, h;
        local_pair_area(c.W, c.H, &x, &y, &w, &h);
        EXPECT_EQ(x, c.x) << c.W << "x" << c.H;
        EXPECT_EQ(y, c.y) << c.W << "x" << c.H;
        EXPECT_EQ(w, c.w) << c.W << "x" << c.H;
        EXPECT_EQ(h, c.h) << c.W << "x" << c.H;
    }
    // Stereo takes modes 0 and 1; the local pair is mode 2.
    EXPECT_EQ(gl_renderer_stereo_set_presentation(2), 0);
    EXPECT_EQ(psx_mod_set_stereo_presentation(2), 0);
    EXPECT_EQ(gl_renderer_stereo_mode(), 0) << "a refused mode changes nothing";
    EXPECT_EQ(psx_mod_set_stereo_presentation(1), 1);
    EXPECT_EQ(gl_renderer_stereo_mode(), 1);
    EXPECT_EQ(psx_mod_set_local_pair_presentation(1), 1);
    EXPECT_EQ(gl_renderer_stereo_mode(), 2);
    EXPECT_EQ(gl_renderer_local_pair_set_presentation(0), 1);
    EXPECT_EQ(gl_renderer_stereo_mode(), 0);
}

// The window image the next present swaps, top row first (RGB).
std::vector<uint8_t> next_window_image(const std::filesystem::path &dir, int *w, int *h,
                                       void (*present)(void)) {
    const std::string path = (dir / "window.png").string();
    const int ticket = present_shot_request(path.c_str());
    present();
    std::vector<uint8_t> rgb;
    if (present_shot_result(ticket) != 1) return rgb;
    unsigned char *px = stbi_load(path.c_str(), w, h, nullptr, 3);
    if (px) rgb.assign(px, px + size_t(*w) * size_t(*h) * 3);
    stbi_image_free(px);
    return rgb;
}

TEST_F(GlStereo, ThePresentShowsThePublishedPairSideBySideAndTheLocalPairTwice) {
    const qvtest::RecordersOn recorders; // the presents' records are kept only then
    ASSERT_EQ(start(2), 1);
    const std::filesystem::path dir = window_of_320x240("qv_stereo_present_");
    static void (*const present)(void) = [] { gl_renderer_present_vram(kX, kY, kW8, kH8, 0, 0); };
    // VRAM under the rectangle is green; the eyes are red and blue.
    std::vector<uint16_t> green(size_t(kW8) * kH8, 0x03E0);
    GL_BACKEND.vram_transfer_in(kX, kY, kW8, kH8, green.data());
    gl_renderer_flush_cpu_uploads();
    gl_renderer_stereo_stage_reset();
    ASSERT_EQ(eye(0, 0x001F), 1);
    ASSERT_EQ(eye(1, 0x7C00), 1);
    ASSERT_EQ(gl_renderer_stereo_publish(3, 30, nullptr), 1);
    ASSERT_EQ(gl_renderer_stereo_set_presentation(1), 1);
    int w = 0, h = 0;
    std::vector<uint8_t> img = next_window_image(dir, &w, &h, present);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    auto px = [&](int x, int y) { return &img[(size_t(y) * w + x) * 3]; };
    // The pair fills 8:3, 320 x 120 at row 60: red on the left, blue on
    // the right, black above.
    EXPECT_GT(px(80, 120)[0], 200);
    EXPECT_LT(px(80, 120)[2], 40);
    EXPECT_GT(px(240, 120)[2], 200);
    EXPECT_LT(px(240, 120)[0], 40);
    EXPECT_EQ(px(160, 30)[0] + px(160, 30)[1] + px(160, 30)[2], 0);
    uint64_t d[6];
    gl_renderer_stereo_diag(d);
    EXPECT_EQ(d[2], 1u) << "one present of the pair";
    // Mode 0 shows the VRAM picture (green) across the 4:3 window.
    ASSERT_EQ(gl_renderer_stereo_set_presentation(0), 1);
    img = next_window_image(dir, &w, &h, present);
    ASSERT_EQ(img.size(), size_t(320) * 240 * 3);
    EXPECT_GT(px(160, 30)[1], 200);
    // A refused begin leaves diagnostics without an allocation's steps
    // (no blending: no generation pass); the local pair's own target,
    // made by the present below, leaves them so.
    ASSERT_EQ(gl_renderer_pass_begin(kX, kY, kW8, kH8, 1, 1, 0), 0);
    uint64_t before[GL_PASS_DIAG_WORDS] = {}, after[GL_PASS_DIAG_WORDS] = {};
    gl_renderer_pass_begin_diag(before);
    // The local pair drops the published pair and shows the picture twice
    // in the pair area.
    ASSERT_EQ(gl_renderer_local_pair_set_presentation(1), 1);
    gl_renderer_stereo_diag(d);
    EXPECT_EQ(d[3] & 0xFFFFFFFFu, 0u) << "no pair shown";
    GL_BACKEND.vram_transfer_in(kX, kY, kW8, kH8, green.data()); // new content: not a skipped present
    gl_renderer_flush_cpu_uploads();
    img = next_window_image(dir, &w, &h, present);
    ASSERT_EQ(img.size(), size_t(320) * 240 * 3);
    EXPECT_EQ(px(160, 30)[0] + px(160, 30)[1] + px(160, 30)[2], 0) << "above the pair area";
    EXPECT_GT(px(80, 120)[1], 200);
    EXPECT_GT(px(240, 120)[1], 200);
    gl_renderer_pass_begin_diag(after);
    for (int word : {2, 3}) EXPECT_EQ(after[word], before[word]) << "begin diagnostic word " << word;
    // The present's record names the pair area (320 x 120 at row 60).
    GlPresentProbe probe{};
    ASSERT_EQ(gl_renderer_present_probe_get(gl_renderer_present_probe_total() - 1, &probe), 1);
    EXPECT_EQ(probe.dst[0], 0);
    EXPECT_EQ(probe.dst[1], 60);
    EXPECT_EQ(probe.dst[2], 320);
    EXPECT_EQ(probe.dst[3], 120);
    ASSERT_EQ(gl_renderer_local_pair_set_presentation(0), 1);
    std::filesystem::remove_all(dir);
}

// The hold present on a shared screen: a held copy of a window that showed
// the pair is shown as it was (a pair drawn again inside itself would leave
// black rows above each picture), and the native picture blending keeps is
// shown twice in the pair area like any present.
TEST_F(GlStereo, TheHoldPresentShowsTheLocalPairOnce) {
    ASSERT_EQ(start(2), 1);
    const std::filesystem::path dir = window_of_320x240("qv_stereo_hold_");
    std::vector<uint16_t> green(size_t(kW8) * kH8, 0x03E0);
    auto show = [&] {
        GL_BACKEND.vram_transfer_in(kX, kY, kW8, kH8, green.data());
        gl_renderer_flush_cpu_uploads();
        gl_renderer_present_vram(kX, kY, kW8, kH8, 0, 0);
    };
    static int held = 0;
    static void (*const hold)(void) = [] { held = gl_renderer_present_hold_last(); };
    ASSERT_EQ(gl_renderer_local_pair_set_presentation(1), 1);
    const struct {
        const char *what;
        int blending;
    } cases[] = {{"the window copy", 0}, {"the native picture of blending", 1}};
    for (const auto &c : cases) {
        if (c.blending) gl_renderer_set_interpolation(1, 60, 120, 30, 0);
        show();
        for (int round = 0; round < 2; round++) {
            int w = 0, h = 0;
            held = 0;
            const std::vector<uint8_t> img = next_window_image(dir, &w, &h, hold);
            ASSERT_EQ(held, 1) << c.what;
            ASSERT_EQ(img.size(), size_t(320) * 240 * 3) << c.what;
            auto px = [&](int x, int y) { return &img[(size_t(y) * w + x) * 3]; };
            const uint8_t *above = px(160, 30);
            EXPECT_EQ(above[0] + above[1] + above[2], 0) << c.what << " hold " << round << ": above the pair area";
            for (int x : {80, 240})
                for (int y : {70, 120, 170})
                    EXPECT_GT(px(x, y)[1], 200) << c.what << " hold " << round << ": (" << x << ", " << y << ")";
        }
        if (c.blending) gl_renderer_set_interpolation(0, 60, 0, 30, 0);
    }
    ASSERT_EQ(gl_renderer_local_pair_set_presentation(0), 1);
    std::filesystem::remove_all(dir);
}

TEST_F(GlStereo, APairIsShownForTwentyFourVBlanksPresentedOrNot) {
    ASSERT_EQ(start(2), 1);
    qv_sdl_set_window_size(window, 320, 240);
    qv_sdl_sync_window(window);
    gl_renderer_present_blank();
    gl_renderer_stereo_stage_reset();
    ASSERT_EQ(eye(0, 0x001F), 1);
    ASSERT_EQ(eye(1, 0x7C00), 1);
    ASSERT_EQ(gl_renderer_stereo_publish(4, 40, nullptr), 1);
    ASSERT_EQ(gl_renderer_stereo_set_presentation(1), 1);
    std::vector<uint16_t> words(size_t(kW8) * kH8, 0x03E0);
    auto pair_presents = [&](uint16_t colour) {
        words.assign(words.size(), colour); // new content: not a skipped present
        GL_BACKEND.vram_transfer_in(kX, kY, kW8, kH8, words.data());
        gl_renderer_flush_cpu_uploads();
        gl_renderer_present_vram(kX, kY, kW8, kH8, 0, 0);
        uint64_t d[6];
        gl_renderer_stereo_diag(d);
        return d[2];
    };
    const uint64_t first = pair_presents(0x03E0);
    EXPECT_GE(first, 1u) << "a fresh pair is shown";
    // VBlanks without a present (or with a present of another kind) age
    // the pair as well.
    for (int i = 0; i < 24; i++) gl_renderer_pass_note_vblank();
    EXPECT_EQ(pair_presents(0x03E1), first + 1) << "24 VBlanks old: shown";
    gl_renderer_pass_note_vblank();
    gl_renderer_present_blank();
    EXPECT_EQ(pair_presents(0x03E2), first + 1) << "25 VBlanks old: the normal picture";
    ASSERT_EQ(gl_renderer_stereo_set_presentation(0), 1);
}

} // namespace
