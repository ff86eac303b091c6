// The launch decision: what forces the launcher, what skips it, and what a
// console-like desktop changes.
#include <string>
#include <vector>

#include "host/launch_decision.h"
#include "support/test_support.h"

namespace {

using QuorvalenV4::decide_launch;
using QuorvalenV4::LaunchDecisionInput;

// Runs decide_launch over a table and compares its three results: whether the launcher opens,
// whether fullscreen is asked for, and the game mode line. Rows are copies of a base input with a
// few fields changed, so they share no state and their order is free. Forcing the launcher wins
// over the environment and the settings; without that, a skip request or, in game mode, a known
// disc avoids it.
TEST(LaunchDecision, TheTable) {
    LaunchDecisionInput plain;
    LaunchDecisionInput forced;
    forced.force_launcher = true;
    // Takes the input by value, so the base stays unchanged for the next row.
    auto with = [](LaunchDecisionInput in, auto change) {
        change(in);
        return in;
    };
    const LaunchDecisionInput env_empty = with(plain, [](auto &i) { i.no_launcher_env = true; });
    const LaunchDecisionInput gamescope = with(plain, [](auto &i) { i.game_mode.gamescope_marker = "wayland-1"; });
    struct Case {
        const char *what;
        LaunchDecisionInput in;
        bool run, fullscreen;
        std::string line;
    };
    const std::string first = "quorvalen: game mode (gamescope session): fullscreen, launcher first (no disc set up yet)";
    const std::string skip = "quorvalen: game mode (gamescope session): fullscreen, no launcher";
    // The last row has a disc but game mode switched off, and still expects the launcher: a disc
    // skips it only in game mode. Fullscreen is expected just where game mode skips the launcher.
    const std::vector<Case> cases = {
        {"nothing said", plain, true, false, ""},
        {"PSX_NO_LAUNCHER, even empty", env_empty, false, false, ""},
        {"--launcher overrides it", with(env_empty, [](auto &i) { i.force_launcher = true; }), true, false, ""},
        {"--no-launcher", with(plain, [](auto &i) { i.no_launcher = true; }), false, false, ""},
        {"settings.toml skips it", with(plain, [](auto &i) { i.settings_skip_launcher = true; }), false, false, ""},
        {"forced over settings", with(forced, [](auto &i) { i.settings_skip_launcher = true; }), true, false, ""},
        {"game mode without a disc shows the launcher", gamescope, true, false, first},
        {"game mode with a command-line disc skips it",
         with(gamescope, [](auto &i) { i.cli_disc = true; }), false, true, skip},
        {"game mode with a remembered disc skips it",
         with(gamescope, [](auto &i) { i.remembered_disc_exists = true; }), false, true, skip},
        {"game mode with a disc, launcher forced",
         with(gamescope, [](auto &i) { i.cli_disc = i.force_launcher = true; }), true, false, first},
        {"game mode and --no-launcher",
         with(gamescope, [](auto &i) { i.no_launcher = true; }), false, true, skip},
        {"headless runs have no game mode",
         with(gamescope, [](auto &i) { i.headless = i.no_launcher = i.cli_disc = true; }), false, false, ""},
        {"--no-game-mode", with(gamescope, [](auto &i) { i.game_mode.cli_choice = 0; i.cli_disc = true; }), true, false,
         ""},
    };
    for (const Case &c : cases) {
        // Names the row in a failure, since all rows go through the same checks.
        SCOPED_TRACE(c.what);
        const auto d = decide_launch(c.in);
        EXPECT_EQ(d.run_launcher, c.run);
        EXPECT_EQ(d.fullscreen, c.fullscreen);
        EXPECT_EQ(d.game_mode_line, c.line);
    }
}

} // namespace
