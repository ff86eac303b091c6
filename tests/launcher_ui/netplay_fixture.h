// The shared base of the windowless netplay fixtures: a headless UI, the
// recording host table, the game and settings the model starts from, and a
// working folder of the test's own that TearDown removes. The per-user
// configuration folder points into that folder meanwhile, so a screen that
// saves the network settings never writes the real user's file.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "launcher/launcher_model.h"
#include "launcher_ui/fake_netplay_table.h"
#include "launcher_ui/ui_harness.h"

namespace uitest {

class NetplayFixture : public ::testing::Test {
protected:
    explicit NetplayFixture(float width = 1100, float height = 700) : ui(width, height) {}

    HeadlessUi ui;
    FakeNetplayTable fake;
    RecompLauncherCGameInfo info{};
    RecompLauncherCSettings settings{};
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    std::filesystem::path cwd_before = std::filesystem::current_path();
    std::filesystem::path dir;
    std::string xdg_before;
    bool had_xdg = false, xdg_set = false;

    // Makes a fresh working folder qv_np_<tag>_<pid> (with sub inside when
    // given), enters it, points the configuration folder at its "config"
    // and fills in the game.
    void enter_dir(const std::string &tag, const std::string &sub = "") {
        dir = std::filesystem::temp_directory_path() / ("qv_np_" + tag + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(sub.empty() ? dir : dir / sub);
        std::filesystem::create_directories(dir / "config");
        std::filesystem::current_path(dir);
        if (const char *x = std::getenv("XDG_CONFIG_HOME")) had_xdg = true, xdg_before = x;
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        xdg_set = true;
        fill_netplay_game(info, settings);
    }
    // Starts the model with netplay flagged as given, with or without the
    // host table, and forgets the calls that made.
    void init(int flag = 1, bool with_table = true) {
        info.netplay_supported = flag;
        info.netplay = with_table ? &fake.table : nullptr;
        launcher_model_init(m.get(), &settings, &info, nullptr);
        fake.calls.clear();
    }
    void TearDown() override {
        if (xdg_set) {
            if (had_xdg) ::setenv("XDG_CONFIG_HOME", xdg_before.c_str(), 1);
            else ::unsetenv("XDG_CONFIG_HOME");
        }
        std::filesystem::current_path(cwd_before);
        std::filesystem::remove_all(dir);
    }
};

} // namespace uitest
