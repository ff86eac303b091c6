// The netplay screens in a real launcher window (run under its own Xvfb
// server by CTest), drawn against the recording host table. Each case
// keeps its shot in QV_SHOT_DIR/<name>.png.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <stb_image.h>

#include "launcher/launcher_frame.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/ui/ui_netplay.h"
#include "launcher/ui/ui_theme.h"
#include "launcher_ui/fake_netplay_table.h"
#include "launcher_ui/netplay_window.h"

namespace fs = std::filesystem;

namespace {

using uitest::NetplayWindow;

// The mode page through the table: the shot is kept for review.
TEST_F(NetplayWindow, ModePageShot) {
    ASSERT_NE(ui::np_table(m.get()), nullptr);
    m->view = 8;
    const fs::path shot = shoot("mode_page", [&] { ui::draw_netplay_mode_page(m.get(), &theme); });
    int pw = 0, ph = 0, n = 0;
    unsigned char *px = stbi_load(shot.c_str(), &pw, &ph, &n, 3);
    ASSERT_NE(px, nullptr) << shot;
    EXPECT_GT(pw, 0);
    EXPECT_GT(ph, 0);
    stbi_image_free(px);
}

} // namespace

int main(int argc, char **argv) {
    // Mesa's driver stays loaded, so that the leak checker can match what
    // it keeps to the suppressions naming it.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
