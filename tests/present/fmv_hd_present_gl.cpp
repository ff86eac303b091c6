// HD FMV replacement through the OpenGL CPU-picture present: a 24-bit
// picture whose luma grid equals a signature of the pack reaches the
// window as the pack's HD frame, fitted by the frame's own aspect; the same
// picture as a 15-bit one is shown as the game drew it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <thread>

#include "fmvhd/fmv_hd.h"
#include "fmvhd/fmv_hd_fixture.h"
#include "gl/gl_fixture.h"
#include "support/test_support.h"

namespace {

class FmvHdPresentGl : public GlTest {
  protected:
    void TearDown() override {
        gpu_fmv_hd_shutdown();
        unsetenv("PSX_FMV_HD_DIR");
        gl_renderer_note_present_depth24(0);
        GlTest::TearDown();
    }
    std::vector<uint8_t> drawable(int &w, int &h) {
        std::vector<uint8_t> buf(1280 * 1024 * 3);
        if (!gl_renderer_read_drawable_rgb(buf.data(), buf.size(), &w, &h)) return {};
        buf.resize((size_t)w * h * 3);
        return buf;
    }
    qvtest::TempDir tmp;
};

TEST_F(FmvHdPresentGl, ATwentyFourBitPictureMatchingASignatureIsPresentedAsTheHdFrame) {
    ASSERT_EQ(start(1), 1);
    qv_sdl_set_window_size(window, 640, 480);
    qv_sdl_sync_window(window);
    gl_renderer_present_blank();
    const fmvfix::Picture pic = fmvfix::blocky(320, 240, 5);
    fmvfix::Index ix = fmvfix::index_of({fmvfix::grid(pic, 0, 0, 320, 240, 16, 12)}, 16, 12);
    ix.ref_w = ix.crop_w = 320;
    ix.ref_h = ix.crop_h = 240;
    const auto movie = tmp.path() / "opening";
    fmvfix::write_file(movie / "index.bin", fmvfix::index_bytes(ix));
    ASSERT_TRUE(fmvfix::write_frame(movie, 0, 128, 72, 250, 40, 40)); // 16:9
    fmvfix::write_list(tmp.path(), "opening\n");
    setenv("PSX_FMV_HD_DIR", tmp.path().c_str(), 1);

    std::vector<uint32_t> px = pic.bgra;
    auto present = [&] { gl_renderer_present(px.data(), 320, 240, 1, 0, 0, 1000, 1, 0, 1, 100, 100, 1); };
    gl_renderer_note_present_depth24(1);
    uint64_t hd = 0;
    for (int i = 0; i < 400 && hd == 0; i++) {
        present();
        gpu_fmv_hd_stats(&hd, nullptr, nullptr);
        if (!hd) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(hd, 0u) << "the workers decoded the frame";
    int W = 0, H = 0;
    std::vector<uint8_t> rgb = drawable(W, H);
    ASSERT_EQ(W, 640);
    ASSERT_EQ(H, 480);
    const uint8_t *centre = &rgb[((size_t)(H / 2) * W + W / 2) * 3];
    EXPECT_NEAR(centre[0], 250, 8);
    EXPECT_NEAR(centre[1], 40, 8);
    EXPECT_NEAR(centre[2], 40, 8);
    // 16:9 in 4:3: 640 x 360 at y = 60, black above and below.
    const uint8_t *bar = &rgb[((size_t)20 * W + W / 2) * 3];
    EXPECT_EQ(bar[0] + bar[1] + bar[2], 0) << "letterbox of the HD frame's own aspect";
    const uint8_t *inside = &rgb[((size_t)70 * W + W / 2) * 3];
    EXPECT_NEAR(inside[0], 250, 8);

    char json[1024];
    ASSERT_GT(gl_renderer_fmv_hd_debug_json(json, sizeof json), 0);
    EXPECT_NE(std::string(json).find("\"movies\":1,"), std::string::npos) << json;

    // Not a 24-bit display: the game's own picture, full 4:3.
    gl_renderer_note_present_depth24(0);
    present();
    rgb = drawable(W, H);
    const uint8_t *game = &rgb[((size_t)20 * W + W / 2) * 3];
    EXPECT_EQ(game[0], game[1]) << "grey blocks of the game picture";
    EXPECT_EQ(game[1], game[2]);
}

} // namespace
