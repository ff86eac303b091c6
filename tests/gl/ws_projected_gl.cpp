// The widescreen engine's projected path on llvmpipe: a textured quad sent
// through GP0 in native-wide mode at 16:9 is drawn once the ordinary way
// and once through the projected triangles, with precise projections that
// put every vertex where its vertex word does (w 1); the wide surfaces
// come out the same. A projection missing for one vertex leaves the
// ordinary draw; a projection elsewhere shows the path really draws.
#include <cstring>

#include "core/memory.h"
#include "diag/debug_server.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "gte/pgxp.h"
#include "widescreen/widescreen.h"

namespace {

constexpr uint32_t kLink = 0x00011000u;
constexpr int kWideW = 426; // 320 + 2 x 53

struct V {
    int x, y, u, v;
};
constexpr V kQuad[4] = {{100, 60, 0, 0}, {200, 50, 63, 0}, {90, 150, 0, 63}, {210, 170, 63, 63}};

uint32_t vtx(int x, int y) { return (static_cast<uint32_t>(y) & 0xFFFFu) << 16 | (static_cast<uint32_t>(x) & 0xFFFFu); }

enum class Projections { none, exact, missing_third, moved };

// A precise projection at (x, y) with w 1 on the vertex word at address.
void project(uint32_t address, uint32_t word, float x, float y) {
    PGXPWordShadow r{};
    ASSERT_EQ(pgxp_capture_word_shadow(address, word, &r), 1);
    r.valid = 1;
    r.x = static_cast<int32_t>(x * 65536.0f);
    r.y = static_cast<int32_t>(y * 65536.0f);
    r.z = 100;
    r.flags = PGXP_VALID_X | PGXP_VALID_Y | PGXP_HAS_PROJECTION;
    const PGXPProjection p{x, y, 100.0f, 1.0f};
    std::memcpy(r.projection, &p, sizeof p);
    ASSERT_EQ(pgxp_restore_word_shadow(address, word, &r), 1);
}

class WsProjected : public GlTest {
  protected:
    // The widescreen engine is left off for whatever case runs next.
    void TearDown() override {
        gpu_ws_reset_config();
        GlTest::TearDown();
    }
    std::vector<uint32_t> picture(Projections how) {
        gl_renderer_shutdown();
        psx_env_reset_all();
        gpu_set_power_on_video_mode(0);
        gpu_init();
        EXPECT_EQ(start(1), 1);
        gr_set_backend(1);
        gr_init(gpu_get_vram());
        // A 64 x 64 15-bit texture at (512, 0), no transparent texels.
        uint16_t *vram = gpu_get_vram();
        std::vector<uint16_t> tex = random_words(64 * 64, 7);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) vram[y * 1024 + 512 + x] = static_cast<uint16_t>(tex[y * 64 + x] | 0x0421);
        gl_renderer_restage_vram_after_savestate();
        s_frame_count = 100;
        gpu_write_gp1(0x08000001u);
        gpu_write_gp1(0x05000000u);
        gpu_write_gp1(0x07040010u);
        gpu_write_gp1(0x03000000u);
        gpu_write_gp0(0xE3000000u);
        gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
        gpu_write_gp0(0xE5000000u);
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 2);

        const uint16_t page = 8 | 2 << 7;
        std::vector<uint32_t> words = {0x2C808080u};
        for (int k = 0; k < 4; k++) {
            words.push_back(vtx(kQuad[k].x, kQuad[k].y));
            uint32_t uv = static_cast<uint32_t>(kQuad[k].u | kQuad[k].v << 8);
            if (k == 1) uv |= static_cast<uint32_t>(page) << 16;
            words.push_back(uv);
        }
        psx_write_word_raw(kLink, 0x09FFFFFFu);
        for (size_t i = 0; i < words.size(); i++) psx_write_word_raw(kLink + 4 + 4 * static_cast<uint32_t>(i), words[i]);
        if (how != Projections::none) {
            pgxp_set_enabled(1);
            psx_mod_set_native_wide_projection_correction(1);
            pgxp_checkpoint_rollback();
            pgxp_checkpoint_begin();
            for (int k = 0; k < 4; k++) {
                if (how == Projections::missing_third && k == 2) continue;
                const float dx = how == Projections::moved ? 8.0f : 0.0f;
                const uint32_t at = kLink + 4 + 4 * static_cast<uint32_t>(1 + 2 * k);
                project(at, words[1 + 2 * k], static_cast<float>(kQuad[k].x) + dx, static_cast<float>(kQuad[k].y));
            }
        }
        for (size_t i = 0; i < words.size(); i++) {
            gpu_set_gp0_source(kLink + 4 + 4 * static_cast<uint32_t>(i));
            gpu_write_gp0(words[i]);
        }
        std::vector<uint32_t> px(static_cast<size_t>(kWideW) * 240, 0);
        const int n = GL_BACKEND.render_wide_display(px.data(), kWideW * 4, 0, 0, 240);
        EXPECT_GT(n, 0);
        if (how != Projections::none) {
            psx_mod_set_native_wide_projection_correction(0);
            pgxp_checkpoint_rollback();
            pgxp_set_enabled(0);
        }
        gr_set_backend(0);
        return px;
    }
};

long differing(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    long n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) n += (a[i] & 0xF8F8F8u) != (b[i] & 0xF8F8F8u);
    return n;
}

long drawn(const std::vector<uint32_t> &a) {
    long n = 0;
    for (uint32_t p : a) n += (p & 0xF8F8F8u) != 0;
    return n;
}

TEST_F(WsProjected, AProjectedQuadEqualsTheOrdinaryDraw) {
    const std::vector<uint32_t> ordinary = picture(Projections::none);
    ASSERT_GT(drawn(ordinary), 8000) << "the quad covers about 11,000 pixels";
    EXPECT_EQ(differing(picture(Projections::exact), ordinary), 0);
    EXPECT_EQ(differing(picture(Projections::missing_third), ordinary), 0) << "the ordinary draw took it";
    EXPECT_GT(differing(picture(Projections::moved), ordinary), 500) << "the projected path drew the moved quad";
}

} // namespace
