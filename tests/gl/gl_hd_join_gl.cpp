// The texture-replacement front end joined to the OpenGL backend: with no
// content table installed, a sprite over an upload that an HD pack names
// is drawn from the pack's image on the upscaled surface.
#include <chrono>
#include <filesystem>
#include <thread>

#include "gl/gl_internal.h"
#include "gl/gl_sources.h"
#include "gl_fixture.h"
#include "hdtex/gpu_hd_textures.h"
#include "hdtex/hd_pack_fixture.h"
#include "support/test_support.h"

namespace {

using namespace glr;
using namespace hdtest;
namespace fs = std::filesystem;

// Page (64, 0), 4-bit; the upload is 16 x 8 words at (65, 0), so its
// first texel is page texel 4 and it spans 64 x 8 texels.
constexpr uint16_t kPage4 = 1;
constexpr int kUpX = 65, kUpW = 16, kUpH = 8, kTexels = 64, kOriginU = 4;
constexpr uint16_t kClutX = 0, kClutY = 480;

// The 2 x 2 replacement: one opaque primary per quadrant.
constexpr uint8_t kHd[2][2][3] = {{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 255, 255}}};

std::vector<uint8_t> replacement_png() {
    std::vector<uint8_t> px;
    for (const auto &row : kHd)
        for (const auto &c : row) px.insert(px.end(), {c[0], c[1], c[2], 255});
    std::vector<uint8_t> out(png_encoded_size(2, 2, 4));
    out.resize(png_encode_channels(px.data(), 2, 2, 4, out.data(), out.size()));
    return out;
}

class GlHdJoin : public GlTest {
  protected:
    void TearDown() override {
        gpu_hd_textures_shutdown();
        gpu_hd_textures_set_vram(nullptr);
        GlTest::TearDown();
    }
    // RGBA of the upscaled surface at a native pixel (scale 1).
    std::vector<uint8_t> surface(int x, int y, int w, int h) {
        flush_draw_batches(1, 1);
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
        p_glBindFramebuffer(GL_FRAMEBUFFER, gl_context().hr_fbo);
        p_glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return px;
    }
    qvtest::TempDir tmp;
};

TEST_F(GlHdJoin, ASpriteOverAMatchedUploadIsDrawnFromTheHdImage) {
    ASSERT_EQ(start(1), 1);
    gpu_hd_textures_set_vram(vram.data());
    // A 16-entry CLUT of distinct dark colours and the upload: the native
    // texels are never the replacement's full-intensity primaries.
    std::vector<uint16_t> clut(16);
    for (int i = 0; i < 16; i++) clut[i] = static_cast<uint16_t>(0x8000 | (i + 1));
    const std::vector<uint16_t> words = upload_words(kUpW, kUpH, 1);
    GL_BACKEND.vram_transfer_in(kClutX, kClutY, 16, 1, clut.data());
    GL_BACKEND.vram_transfer_in(kUpX, 0, kUpW, kUpH, words.data());
    const fs::path root = tmp.path() / "pack";
    const uint32_t clut_hash = hd_texture_hash_clut(vram.data(), vram.size(), kClutX, kClutY, 0);
    put(root / key_name(zlib_crc_words(words.data(), words.size()), clut_hash), replacement_png());
    char msg[256];
    ASSERT_EQ(gpu_hd_textures_configure(root.c_str(), 1, 0, msg, sizeof msg), 1) << msg;
    gpu_hd_textures_track_upload(kUpX, 0, kUpW, kUpH, nullptr);

    // The pack decodes off the draw path: wait until the image is ready.
    const GpuHdTexelRect rect{kOriginU, 0, kOriginU + kTexels - 1, kUpH - 1};
    GpuHdTextureImage ready{};
    for (int i = 0; i < 400 && !gpu_hd_textures_acquire_gl_draw(kPage4, kClutX, kClutY, &rect, 0, 0, &ready); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(ready.owner, nullptr) << "the pack never answered the draw";
    gpu_hd_textures_release_image(&ready);

    // The sprite covers the whole upload, unmodulated.
    constexpr int kX = 200, kY = 100;
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    GL_BACKEND.set_draw_offset(0, 0);
    GL_BACKEND.set_color_modulation(128, 128, 128, 1);
    GL_BACKEND.draw_textured_rect(kX, kY, kTexels, kUpH, kOriginU, 0, kClutX, kClutY, kPage4);
    const std::vector<uint8_t> px = surface(kX, kY, kTexels, kUpH);
    for (int y = 0; y < kUpH; y++)
        for (int x = 0; x < kTexels; x++) {
            const uint8_t *want = kHd[y * 2 / kUpH][x * 2 / kTexels];
            const uint8_t *got = &px[(static_cast<size_t>(y) * kTexels + x) * 4];
            for (int c = 0; c < 3; c++)
                ASSERT_NEAR(got[c], want[c], 8) << "pixel " << x << "," << y << " channel " << c;
        }
}

} // namespace
