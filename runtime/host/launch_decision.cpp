/*
 * Settles launcher or no launcher in one pass: game mode first turns a known disc into a reason to
 * skip, then a force request outranks each reason to skip.
 */
#include "host/launch_decision.h"

namespace QuorvalenV4 {

LaunchDecision decide_launch(const LaunchDecisionInput &in) {
    LaunchDecision d;
    d.no_launcher = in.no_launcher;
    const char *reason = "";
    if (psx_game_mode_detect(&in.game_mode, &reason) && !in.headless && !in.hidden_window) {
        const bool disc_known = in.cli_disc || in.remembered_disc_exists;
        if (disc_known && !in.force_launcher) d.no_launcher = true;
        // Also true when no_launcher came in set and no disc is known.
        d.fullscreen = d.no_launcher;
        d.game_mode_line = std::string("quorvalen: game mode (") + (reason ? reason : "") + "): fullscreen, " +
                           (d.no_launcher ? "no launcher" : "launcher first (no disc set up yet)");
    }
    d.run_launcher = in.force_launcher || !(in.no_launcher_env || d.no_launcher || in.settings_skip_launcher);
    return d;
}

} // namespace QuorvalenV4
