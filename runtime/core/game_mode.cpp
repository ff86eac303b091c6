// Game-mode detection, in order of precedence: the command line, the
// explicit switch, a gamescope session, a gamepad session, else desktop.
#include "core/game_mode.h"

#include <cstring>

namespace {

int decide(const char **reason, const char *why, int on) {
    if (reason) *reason = why;
    return on;
}

bool non_empty(const char *s) { return s && *s; }

} // namespace

extern "C" int psx_game_mode_detect(const psx_game_mode_input *in, const char **reason) {
    if (!in) return decide(reason, "no environment", 0);
    if (in->cli_choice == 0 || in->cli_choice == 1)
        return decide(reason, in->cli_choice ? "--game-mode" : "--no-game-mode", in->cli_choice);
    // Only the exact text "0" turns the switch off: any other value asks
    // for game mode.
    if (non_empty(in->game_mode_env))
        return decide(reason, "PSX_GAME_MODE", std::strcmp(in->game_mode_env, "0") != 0);
    if ((in->desktop_session && std::strstr(in->desktop_session, "gamescope")) || non_empty(in->gamescope_marker))
        return decide(reason, "gamescope session", 1);
    if (in->gamepad_session && std::strcmp(in->gamepad_session, "1") == 0)
        return decide(reason, "Steam gamepad session", 1);
    return decide(reason, "desktop", 0);
}
