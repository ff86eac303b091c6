// Whether the launcher runs before the session: forced by the command line,
// skipped by PSX_NO_LAUNCHER (present at all), by a headless or hidden run
// or by settings.toml, and skipped on a console-like desktop (game mode)
// once a disc is known. Used by `main`'s launcher phase; pure.
#pragma once

#include <string>

#include "core/game_mode.h"

namespace QuorvalenV4 {

struct LaunchDecisionInput {
    // The environment and the command-line choice (-1 none).
    psx_game_mode_input game_mode{nullptr, nullptr, nullptr, nullptr, -1};
    bool force_launcher = false;     // --launcher, --netplay-query
    bool no_launcher = false;        // --no-launcher, headless or hidden window
    bool headless = false;
    bool hidden_window = false;
    bool no_launcher_env = false;    // PSX_NO_LAUNCHER is set, whatever its value
    bool settings_skip_launcher = false;
    bool cli_disc = false;           // --disc was given
    bool remembered_disc_exists = false; // disc.cfg names a disc that exists
};

struct LaunchDecision {
    bool run_launcher = false;
    bool no_launcher = false; // after the game-mode rule
    bool fullscreen = false;  // set by game mode when the launcher is skipped
    std::string game_mode_line; // "quorvalen: game mode (...): fullscreen, ..." or empty
};

LaunchDecision decide_launch(const LaunchDecisionInput &in);

} // namespace QuorvalenV4
