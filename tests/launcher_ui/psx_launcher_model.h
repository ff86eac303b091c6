// The launcher model the panel tests draw over: the PlayStation's game
// description for two players and its settings, filled in by the test
// before init(); with_shortcuts() lists the host's four shortcut actions,
// load_binds() reads the binding files of a folder (none there yet).
#pragma once

#include <filesystem>
#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_settings.h"

namespace uitest {

struct PsxLauncherModel {
    RecompLauncherCGameInfo info{};
    RecompLauncherCSettings settings{};
    LauncherModel m{};
    std::string config, keybinds;

    PsxLauncherModel() {
        info.title = "Tovalin";
        info.players = 2;
        info.platform_display_name = "PLAYSTATION";
        info.platform_word = "psx";
    }
    void with_shortcuts() {
        static const char *const kShortcuts[4] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
        for (int i = 0; i < 4; i++) info.host_shortcuts[i] = kShortcuts[i];
        info.host_shortcut_count = 4;
    }
    void init() { launcher_model_init(&m, &settings, &info, nullptr); }
    void load_binds(const std::filesystem::path &folder) {
        config = (folder / "config.ini").string();
        keybinds = (folder / "keybinds.ini").string();
        launcher_binds_load(&m, config.c_str(), keybinds.c_str());
    }
};

} // namespace uitest
