// What reaches the window from a wide surface and from a high-resolution
// window tile, read back through the screenshot queue (the picture as it
// is swapped).
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "gl/gl_hires.h"
#include "gl/gl_internal.h"
#include "gl_fixture.h"
#include "present/present_shot.h"
#include "support/test_support.h"

namespace {

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const {
        const uint8_t *p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
};

class GlWidePresent : public GlTest {
  protected:
    void TearDown() override {
        gl_renderer_set_display_aspect(4, 3);
        unsetenv("PSX_GL_MAX_DIM");
        unsetenv("PSX_GL_HIRES_WINDOW");
        GlTest::TearDown();
    }
    Picture shot_of(const std::function<void()> &present) {
        const std::string path = (tmp.path() / "shot.png").string();
        std::filesystem::remove(path);
        const int ticket = present_shot_request(path.c_str());
        present();
        Picture p;
        EXPECT_EQ(present_shot_result(ticket), 1);
        unsigned char *px = stbi_load(path.c_str(), &p.w, &p.h, nullptr, 3);
        if (!px) return p;
        p.rgb.assign(px, px + static_cast<size_t>(p.w) * p.h * 3);
        stbi_image_free(px);
        return p;
    }
    qvtest::TempDir tmp;
};

TEST_F(GlWidePresent, AWideSurfaceIsPresentedByItsBase) {
    ASSERT_EQ(start(2), 1);
    gl_renderer_set_display_aspect(16, 9);
    GL_BACKEND.wide_configure(428, 54);
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0x03E0);
    GL_BACKEND.wide_clear(0, 0, 240, 0x001F);
    EXPECT_EQ(gl_renderer_present_wide_fbo(320, 0, 240, 0), 0) << "no surface of that base";
    const Picture p = shot_of([] { EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1); });
    ASSERT_GT(p.w, 0);
    PresentRect dst{};
    present_fit_aspect(p.w, p.h, 16, 9, &dst);
    // Rows of the picture run top-down in the shot; the fitted rectangle
    // is centred, so its middle row is the drawable's.
    const int y = p.h / 2;
    EXPECT_EQ(p.at(dst.x + dst.w * 5 / 428, y), 0xF80000u) << "left margin";
    EXPECT_EQ(p.at(dst.x + dst.w / 2, y), 0x00F800u) << "the 4:3 centre comes from VRAM";
    EXPECT_EQ(p.at(dst.x + dst.w * 423 / 428, y), 0xF80000u) << "right margin";
    if (dst.y > 0) {
        EXPECT_EQ(p.at(p.w / 2, dst.y / 2), 0u) << "letterbox";
    }
}

// The VRAM present in window mode shows the tile over the display, the
// picture the full surface at the same scale shows.
TEST_F(GlWidePresent, AWindowTilePresentsAsTheFullSurface) {
    Picture pic[2];
    for (int windowed = 0; windowed < 2; windowed++) {
        gl_renderer_shutdown();
        if (windowed) {
            setenv("PSX_GL_MAX_DIM", "1024", 1);
            setenv("PSX_GL_HIRES_WINDOW", "1", 1);
        }
        psx_env_reset_all();
        std::fill(vram.begin(), vram.end(), 0);
        ASSERT_EQ(start(2), 1);
        ASSERT_EQ(glr::gl_context().hiw, windowed);
        GL_BACKEND.set_draw_area(0, 0, 319, 239);
        // The first present makes the tile; what is drawn after reaches it.
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        GL_BACKEND.fill_rect(0, 0, 320, 240, 0x2108);
        GL_BACKEND.draw_line(0, 0, 319, 239, 0x7FFF);
        GL_BACKEND.draw_gouraud_triangle(10, 200, 0x001F, 300, 10, 0x7C00, 310, 230, 0x03E0);
        pic[windowed] = shot_of([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    }
    ASSERT_GT(pic[0].w, 0);
    ASSERT_EQ(pic[0].w, pic[1].w);
    ASSERT_EQ(pic[0].h, pic[1].h);
    long bad = 0, first = -1;
    for (size_t i = 0; i < pic[0].rgb.size(); i++)
        if (pic[0].rgb[i] != pic[1].rgb[i]) {
            if (first < 0) first = static_cast<long>(i / 3);
            bad++;
        }
    EXPECT_EQ(bad, 0) << "first at " << first % pic[0].w << "," << first / pic[0].w;
}

} // namespace
