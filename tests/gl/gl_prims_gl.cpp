// Textured and untextured primitives of the OpenGL backend: the UV bounds
// a rectangle or triangle samples, lines as quads, the HD replacement
// cache (with a fake replacement service), texture banks, and
// precise-geometry depth.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "gl/gl_internal.h"
#include "gl/gl_options.h"
#include "gl/gl_sources.h"
#include "gl_fixture.h"

namespace {

using namespace glr;
using GlPrims = GlTest;

constexpr uint16_t kPage15 = 8 | 1 << 4 | 2 << 7;

// ---- UV bounds -----------------------------------------------------------

TEST_F(GlPrims, RectanglesAndTrianglesSampleTheirPs1Texels) {
    glr::GlContext &G = glr::gl_context();
    ASSERT_EQ(start(1), 1);
    struct Case {
        const char *what;
        int kind; // 0 sprite, 1 scaled rectangle, 2 triangle
        int u0, u1;
        int lo, hi, corner0, corner1;
    } cases[] = {
        {"a 16 x 16 sprite", 0, 0, 16, 0, 15, 0, 16},
        {"a scaled rectangle stepping backwards", 1, 16, 0, 1, 16, 17, 1},
        {"a scaled rectangle stepping forwards", 1, 4, 36, 4, 35, 4, 36},
        {"a triangle across u = 256", 2, 250, 260, 0, 255, 250, 260},
        {"a triangle inside one block", 2, 300, 310, 44, 53, 300, 310},
    };
    for (const Case &c : cases) {
        if (c.kind == 0)
            GL_BACKEND.draw_textured_rect(10, 10, 16, 16, c.u0, 0, 0, 480, kPage15);
        else if (c.kind == 1)
            GL_BACKEND.draw_textured_rect_scaled(10, 10, 16, 16, c.u0, 0, c.u1, 16, 0, 480, kPage15);
        else
            GL_BACKEND.draw_textured_triangle(10, 10, c.u0, 0, 40, 10, c.u1, 0, 10, 40, c.u0, 30, 0, 480, kPage15);
        ASSERT_GE(G.tb_n, 3) << c.what;
        EXPECT_EQ(G.tb[0].limits[0], static_cast<float>(c.lo)) << c.what;
        EXPECT_EQ(G.tb[0].limits[2], static_cast<float>(c.hi)) << c.what;
        EXPECT_EQ(G.tb[0].u, static_cast<float>(c.corner0)) << c.what;
        EXPECT_EQ(G.tb[1].u, static_cast<float>(c.corner1)) << c.what;
        gl_renderer_flush_cpu_uploads();
        flush_draw_batches(1, 1);
    }
}

// ---- lines ----------------------------------------------------------------

// The programs sample a pixel at its integer position (plus 1/64), so the
// quad is centred on the endpoints themselves: one pixel across and half
// a pixel longer at each end.
TEST_F(GlPrims, ALineBecomesAQuadOverThePs1LinePixels) {
    struct Case {
        const char *what;
        float x0, y0, x1, y1;
        float minx, maxx, miny, maxy;
    } cases[] = {
        {"(0,0)-(4,0) covers pixels 0..4", 0, 0, 4, 0, -0.5f, 4.5f, -0.5f, 0.5f},
        {"a vertical line keeps one pixel in x", 3, 1, 3, 6, 2.5f, 3.5f, 0.5f, 6.5f},
        {"a zero-length line covers one pixel", 7, 7, 7, 7, 6.5f, 7.5f, 6.5f, 7.5f},
        {"backwards", 4, 2, 0, 2, -0.5f, 4.5f, 1.5f, 2.5f},
    };
    for (const Case &c : cases) {
        const GEOV in[2] = {{c.x0, c.y0, 0, 0, 0, 0}, {c.x1, c.y1, 1, 1, 1, 1}};
        GEOV out[6];
        line_to_quad(in, out);
        float lx = 1e9f, hx = -1e9f, ly = 1e9f, hy = -1e9f;
        for (const GEOV &v : out) lx = std::min(lx, v.x), hx = std::max(hx, v.x), ly = std::min(ly, v.y), hy = std::max(hy, v.y);
        EXPECT_EQ(lx, c.minx) << c.what;
        EXPECT_EQ(hx, c.maxx) << c.what;
        EXPECT_EQ(ly, c.miny) << c.what;
        EXPECT_EQ(hy, c.maxy) << c.what;
    }
}

// Drawn at 2x (as quads) the horizontal line lights pixels 0..4 of its
// row, the zero-length one exactly its own.
TEST_F(GlPrims, LinesAtTwiceTheScaleLightTheirOwnPixels) {
    ASSERT_EQ(start(2), 1);
    GL_BACKEND.draw_line(100, 100, 104, 100, 0x7FFF);
    GL_BACKEND.draw_line(200, 50, 200, 50, 0x001F);
    gl_renderer_sync_cpu();
    for (int y = 98; y < 103; y++)
        for (int x = 98; x < 107; x++)
            EXPECT_EQ(vram[y * kW + x], (y == 100 && x >= 100 && x <= 104) ? 0x7FFF : 0) << x << "," << y;
    for (int y = 48; y < 53; y++)
        for (int x = 198; x < 203; x++) EXPECT_EQ(vram[y * kW + x], (x == 200 && y == 50) ? 0x001F : 0) << x << "," << y;
}

// ---- HD replacement cache ---------------------------------------------------

// A replacement service that answers every draw with the image the test
// names: a flat RGBA picture keyed by its number.
struct FakeHd {
    int next = 0;
    int size = 8;
    int acquired = 0, released = 0, uploads = 0, evictions = 0;
    std::map<int, std::vector<uint8_t>> pixels;
};
FakeHd s_fake;

int fake_acquire(uint16_t, int, int, const uint32_t *, uint32_t, int, GlHdImage *img) {
    std::vector<uint8_t> &p = s_fake.pixels[s_fake.next];
    p.assign(static_cast<size_t>(s_fake.size) * s_fake.size * 4, static_cast<uint8_t>(0x40 + s_fake.next));
    img->pixels = p.data();
    img->width = img->height = s_fake.size;
    img->row_bytes = s_fake.size * 4;
    img->key[0] = 0x1000u + static_cast<uint64_t>(s_fake.next);
    img->key[1] = 0xABCDu;
    img->src_x = img->src_y = 0;
    img->src_w = img->src_h = 16;
    img->mode = 2;
    s_fake.acquired++;
    return 1;
}
void fake_release(GlHdImage *) { s_fake.released++; }
void fake_note_gl_cache(int evicted) { (evicted ? s_fake.evictions : s_fake.uploads)++; }
const GlContentSources kFakeSources = {fake_acquire, fake_release, nullptr, fake_note_gl_cache, nullptr, nullptr};

class GlHdCache : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        s_fake = FakeHd{};
        gl_renderer_set_content_sources(&kFakeSources);
    }
    void TearDown() override {
        gl_renderer_set_hd_texture_mode(0);
        gl_renderer_set_content_sources(nullptr);
        GlTest::TearDown();
    }
    void draw_image(int n) {
        s_fake.next = n;
        GL_BACKEND.draw_textured_rect(10, 10, 16, 16, 0, 0, 0, 480, kPage15);
    }
    bool cached(int n) {
        int w = 0, h = 0;
        return gl_renderer_hd_texture_cached(0x1000u + static_cast<uint64_t>(n), 0xABCDu, &w, &h) != 0;
    }
};

// At 64 MiB four 2048 x 2048 images fit; the fifth evicts the least
// recently used one, and a use renews an image.
TEST_F(GlHdCache, TheLeastRecentlyUsedImageLeavesWhenTheBudgetIsFull) {
    setenv("PSX_HD_GL_CACHE_MIB", "64", 1);
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_hd_texture_mode(1);
    s_fake.size = 2048;
    for (int n = 1; n <= 4; n++) draw_image(n);
    for (int n = 1; n <= 4; n++) EXPECT_TRUE(cached(n)) << n;
    EXPECT_EQ(gl_context().hd_gl_cache_bytes, 4ull * 2048 * 2048 * 4);
    draw_image(1); // renewed: image 2 is now the oldest
    draw_image(5);
    EXPECT_TRUE(cached(1));
    EXPECT_FALSE(cached(2));
    EXPECT_TRUE(cached(5));
    EXPECT_EQ(s_fake.evictions, 1);
    EXPECT_EQ(s_fake.uploads, 5);
    EXPECT_EQ(s_fake.released, s_fake.acquired) << "every acquired image is released";
    unsetenv("PSX_HD_GL_CACHE_MIB");
}

// An image the GPU could not hold is refused; a size limit of 0 (none
// reported) refuses nothing.
TEST_F(GlHdCache, ALimitOfZeroMeansNoLimit) {
    glr::GlContext &G = glr::gl_context();
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_hd_texture_mode(1);
    const int limit = G.gl_max_dim;
    G.gl_max_dim = 4;
    draw_image(1);
    EXPECT_FALSE(cached(1)) << "an 8 x 8 image over a limit of 4";
    G.gl_max_dim = 0;
    draw_image(2);
    EXPECT_TRUE(cached(2));
    G.gl_max_dim = limit;
}

// Keys chosen so each lands in its own hint slot: all 4,096 entries are
// then found through their hints, and one whose hint was lost is found by
// the scan, which repairs the hint.
TEST_F(GlHdCache, EveryEntryIsFoundThroughItsHint) {
    glr::GlContext &G = glr::gl_context();
    ASSERT_EQ(start(1), 1);
    std::vector<uint64_t> keys;
    std::vector<bool> used(kHdHints, false);
    for (uint64_t k = 1; keys.size() < static_cast<size_t>(kHdCache); k++) {
        const int slot = hd_gl_hint_slot(k, 0xABCDu);
        if (!used[slot]) used[slot] = true, keys.push_back(k);
    }
    for (size_t i = 0; i < keys.size(); i++) {
        G.hd_gl_cache[i] = HdGlCacheEntry{0xABCDu, keys[i], 1, static_cast<uint32_t>(900000 + i), 4, 1, 1};
        G.hd_gl_hint[hd_gl_hint_slot(keys[i], 0xABCDu)] = static_cast<int16_t>(i + 1);
    }
    const uint64_t scans = G.hd_gl_scans;
    for (size_t i = 0; i < keys.size(); i++) ASSERT_EQ(hd_gl_find(keys[i], 0xABCDu), static_cast<int>(i));
    EXPECT_EQ(G.hd_gl_scans, scans);
    const int slot = hd_gl_hint_slot(keys[7], 0xABCDu);
    G.hd_gl_hint[slot] = 0;
    EXPECT_EQ(hd_gl_find(keys[7], 0xABCDu), 7);
    EXPECT_EQ(G.hd_gl_hint[slot], 8) << "the scan repaired the hint";
    EXPECT_EQ(G.hd_gl_scans, scans + 1);
    EXPECT_EQ(hd_gl_find(0x7777777, 0xABCDu), -1);
    // The fake textures were never created: forget them before shutdown.
    std::memset(G.hd_gl_cache, 0, sizeof G.hd_gl_cache);
    std::memset(G.hd_gl_hint, 0, sizeof G.hd_gl_hint);
}

// ---- texture banks -------------------------------------------------------------

std::vector<uint16_t> s_bank_words;
int fake_bank_pixels(int, const uint16_t **px, int *w, int *h) {
    *px = s_bank_words.data();
    *w = kW;
    *h = kH;
    return 1;
}
const GlContentSources kBankSources = {nullptr, nullptr, nullptr, nullptr, fake_bank_pixels, nullptr};

class GlBanks : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        gl_renderer_set_content_sources(&kBankSources);
    }
    void TearDown() override {
        gl_renderer_set_content_sources(nullptr);
        GlTest::TearDown();
    }
};

TEST_F(GlBanks, ForgettingTheSelectedBankClearsTheSelectionFirst) {
    glr::GlContext &G = glr::gl_context();
    s_bank_words = random_words(kW * kH, 4);
    ASSERT_EQ(start(1), 1);
    ASSERT_EQ(gl_renderer_select_texture_bank_live_clut(65535), 1);
    EXPECT_NE(G.selected_bank_tex, 0u);
    EXPECT_EQ(G.selected_bank_live_clut, 1);
    gl_renderer_forget_texture_bank_range(65535, 2);
    EXPECT_NE(G.selected_bank_tex, 0u) << "a range past the last index is refused whole";
    gl_renderer_forget_texture_bank_range(65535, 1);
    EXPECT_EQ(G.selected_bank_tex, 0u);
    EXPECT_EQ(G.selected_bank_live_clut, 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(0), 1) << "bank 0 always selects nothing";
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_select_texture_bank(3), 0) << "no banks in dual-raster mode";
}

// A 4-bit sprite through a live-CLUT bank: texels from the bank, the
// palette from VRAM. The software rasteriser draws the same sprite on the
// bank with VRAM's palette row in it.
TEST_F(GlBanks, ALiveClutBankDrawEqualsTheSoftwareDrawOnTheBank) {
    s_bank_words = random_words(kW * kH, 21);
    ASSERT_EQ(start(2), 1);
    std::vector<uint16_t> live = random_words(kW * kH, 22);
    for (size_t i = 0; i < 200 * kW; i++) s_bank_words[i] = live[i]; // rows the sprite lands on
    GL_BACKEND.vram_transfer_in(0, 0, kW, kH, live.data());
    ASSERT_EQ(gl_renderer_select_texture_bank_live_clut(9), 1);
    const uint16_t page4 = 8 | 1 << 4 | 0 << 7;
    // The palette row lies where bank and VRAM agree; the bank's page
    // (rows 256 up) differs from VRAM's.
    GL_BACKEND.draw_textured_rect(40, 30, 100, 120, 7, 9, 600, 100, page4);
    gl_renderer_select_texture_bank(0);
    gl_renderer_sync_cpu();
    std::vector<uint16_t> ref = s_bank_words;
    sw_rebind_vram(ref.data());
    sw_draw_textured_rect(40, 30, 100, 120, 7, 9, 600, 100, page4);
    sw_rebind_vram(vram.data());
    int bad = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < kW; x++) {
            bad += vram[y * kW + x] != ref[y * kW + x];
        }
    EXPECT_EQ(bad, 0);
}

// ---- precise-geometry depth ---------------------------------------------------------

class GlDepth : public GlTest {
  protected:
    void TearDown() override {
        gl_renderer_set_pgxp_depth(0);
        gl_renderer_set_pgxp_seam(0);
        gl_renderer_set_pgxp_depth_threshold(4096.0f);
        GlTest::TearDown();
    }
    // A flat triangle with precise positions and depths.
    void tri(int x0, int y0, int x1, int y1, int x2, int y2, float z0, float z1, float z2, uint16_t c) {
        GL_BACKEND.set_precise_triangle(1, x0 << 16, y0 << 16, x1 << 16, y1 << 16, x2 << 16, y2 << 16);
        uint32_t b[3];
        const float z[3] = {z0, z1, z2};
        std::memcpy(b, z, sizeof b);
        GL_BACKEND.set_depth_triangle(1, b[0], b[1], b[2]);
        GL_BACKEND.draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
    }
    uint64_t clears(int reason) {
        uint64_t r[5];
        gl_renderer_pgxp_depth_clear_reasons(r);
        return r[reason];
    }
};

TEST_F(GlDepth, AJumpToAFartherMeanClearsTheDepthBuffer) {
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_pgxp_depth(1);
    tri(0, 0, 50, 0, 0, 50, 2000, 2100, 2200, 0x1F);
    const uint64_t jumps = clears(3);
    tri(0, 0, 50, 0, 0, 50, 7000, 7100, 7200, 0x1F);
    EXPECT_EQ(clears(3) - jumps, 1u) << "5,000 farther";
    tri(0, 0, 50, 0, 0, 50, 2000, 2100, 2200, 0x1F);
    EXPECT_EQ(clears(3) - jumps, 1u) << "5,000 nearer";
    gl_renderer_set_pgxp_depth_threshold(0);
    tri(0, 0, 50, 0, 0, 50, 9000, 9100, 9200, 0x1F);
    EXPECT_EQ(clears(3) - jumps, 1u) << "threshold 0 disables the rule";
    EXPECT_EQ(pgxp_tri_depth_mode(-1), 0) << "side inputs are used once";
}

// Depth is interpolated as 1/z over the widened corners: equal depths stay
// equal, and each row of weights sums to 1.
TEST_F(GlDepth, SeamExpansionKeepsItsWeightsNormalised) {
    struct Case {
        float xs[3], ys[3], width;
    } cases[] = {{{0, 10, 0}, {0, 0, 10}, 0.5f},
                 {{5.5f, 90.25f, 40}, {3, 20, 77.75f}, 0.25f},
                 {{0, 100, 99}, {0, 1, 2}, 0.5f},
                 {{0, 0, 10}, {0, 10, 0}, 1.0f}};
    for (const Case &c : cases) {
        float xs[3], ys[3], M[9];
        std::memcpy(xs, c.xs, sizeof xs);
        std::memcpy(ys, c.ys, sizeof ys);
        ASSERT_EQ(seam_expand(xs, ys, c.width, M), 1);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(M[3 * i] + M[3 * i + 1] + M[3 * i + 2], 1.0f, 1e-5f);
        float sz[3] = {100, 100, 100};
        seam_sz(M, sz);
        for (float z : sz) EXPECT_NEAR(z, 100.0f, 1e-3f);
        // The widened triangle contains the old corners.
        const double area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
        const double old = (c.xs[1] - c.xs[0]) * (c.ys[2] - c.ys[0]) - (c.xs[2] - c.xs[0]) * (c.ys[1] - c.ys[0]);
        EXPECT_GT(std::abs(area), std::abs(old));
    }
    float xs[3] = {0, 1, 2}, ys[3] = {0, 1, 2}, M[9];
    EXPECT_EQ(seam_expand(xs, ys, 0.5f, M), 0) << "a degenerate triangle stays as it is";
}

TEST_F(GlDepth, SeamWidthsFollowTheModeAndScale) {
    ASSERT_EQ(start(4), 1);
    gl_renderer_set_pgxp_seam(1);
    EXPECT_FLOAT_EQ(pgxp_seam_width(), 0.25f);
    gl_renderer_set_pgxp_seam(2);
    EXPECT_FLOAT_EQ(pgxp_seam_width(), 0.5f);
    gl_renderer_shutdown();
    ASSERT_EQ(start(1), 1);
    EXPECT_FLOAT_EQ(pgxp_seam_width(), 0.0f);
}

// Two overlapping opaque triangles, the near one sent first: the far one
// stays behind it where they overlap.
TEST_F(GlDepth, OpaqueTrianglesInTheWrongOrderStillRenderCorrectly) {
    ASSERT_EQ(start(2), 1);
    gl_renderer_set_pgxp_depth(1);
    tri(100, 100, 200, 100, 100, 200, 2000, 2000, 2000, 0x001F);
    tri(120, 120, 220, 120, 120, 220, 3000, 3000, 3000, 0x7C00);
    tri(300, 100, 400, 100, 300, 200, 2000, 2000, 900, 0x03E0); // one vertex nearer than 1,024: no depth
    gl_renderer_sync_cpu();
    EXPECT_EQ(vram[130 * kW + 130], 0x001F) << "overlap shows the near triangle";
    EXPECT_EQ(vram[125 * kW + 200], 0x7C00) << "the far triangle outside the overlap";
    EXPECT_EQ(vram[110 * kW + 110], 0x001F);
    EXPECT_EQ(vram[110 * kW + 310], 0x03E0);
}

} // namespace
