// The netplay shot fixture: a real launcher window (run under its own Xvfb
// server by CTest) with the recording host table in the model; shoot()
// draws a few frames and keeps the last in QV_SHOT_DIR/<name>.png.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "launcher/launcher_frame.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/ui/ui_theme.h"
#include "launcher_ui/fake_netplay_table.h"

namespace uitest {

class NetplayWindow : public ::testing::Test {
protected:
    LauncherPlatform w{};
    LauncherTheme theme{};
    uitest::FakeNetplayTable fake;
    RecompLauncherCGameInfo info{};
    RecompLauncherCSettings settings{};
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();

    void SetUp() override {
        open_window("Netplay - Launcher", 1100, 700);
        if (HasFatalFailure()) return;
        init_model();
    }
    // Opens the launcher window titled title, themed and with its fonts.
    void open_window(const char *title, int width, int height) {
        ASSERT_TRUE(launcher_platform_open(&w, title, width, height));
        launcher_theme_for("psx", &theme);
        ASSERT_TRUE(launcher_frame_setup(&w, &theme));
        ui::set_current_theme(&theme);
        apply_fonts();
    }
    void apply_fonts() {
        const std::filesystem::path fonts = QV_FONT_DIR;
        ui::apply_scale(&theme, w.ui_scale, (fonts / "LatoLatin-Regular.ttf").c_str(),
                        (fonts / "NotoSansJP-Subset.ttf").c_str(), (fonts / "NotoSansSymbols2-Regular.ttf").c_str(),
                        "");
    }
    // Starts the model on the game with netplay and the host table, and
    // forgets the calls that made.
    void init_model() {
        fill_netplay_game(info, settings);
        info.netplay_supported = 1;
        info.netplay = &fake.table;
        launcher_model_init(m.get(), &settings, &info, nullptr);
        fake.calls.clear();
    }
    void TearDown() override {
        ui::set_current_theme(nullptr);
        launcher_frame_teardown();
        launcher_platform_close(&w);
    }

    // The full-window container's name, and what a fixture does before
    // each frame and once the frame is drawn (before it is rendered).
    const char *shot_window = "##netplay";
    virtual void shot_frame_starts() {}
    virtual void shot_frame_drawn() {}

    // Draws a few frames in a full-window container and keeps the last as
    // the shot; returns its path.
    std::filesystem::path shoot(const std::string &name, const std::function<void()> &draw, int frames = 4) {
        std::filesystem::create_directories(QV_SHOT_DIR);
        const std::filesystem::path shot = std::filesystem::path(QV_SHOT_DIR) / (name + ".png");
        for (int frame = 0; frame < frames; frame++) {
            LauncherFrameInput in;
            shot_frame_starts();
            launcher_frame_begin(&w, &in);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin(shot_window, nullptr, ImGuiWindowFlags_NoDecoration);
            draw();
            ImGui::End();
            shot_frame_drawn();
            launcher_frame_render(&w, theme.colours[0]);
            if (frame == frames - 1) {
                EXPECT_EQ(launcher_capture_png(shot.c_str(), w.pixel_width, w.pixel_height), 1);
            }
            launcher_frame_present(&w);
        }
        return shot;
    }
};

} // namespace uitest
