// Test seam of the mod runtime stand-in: the game-declared sites and the
// switches the host installed, the netplay matches it committed. Goes away
// with the stand-in when the mod runtime lands.
#pragma once

#include <string>
#include <vector>

#include "config/game_config.h"
#include "mods/mod_runtime.h"

struct ModRuntimeStubSites {
    std::vector<PsxModImmediateSite> immediate_sites;
    std::vector<DrawDistanceClamp> clamp_sites;
    bool content_negotiation = false;
    bool lobby_view = false;
    std::vector<std::string> commits; // netplay commits, as "netplay:" + game configuration
    std::vector<std::string> session_calls; // the session operations in call order
    bool fail_immediate = false;
    bool fail_savestate_scope = false;
    // What no mod chooses (tests set a choice).
    int netplay_aspect = -1;
    int controller_mode_override = -1;
    int load_acceleration = -1;
    int load_release_frames = 6;
};

ModRuntimeStubSites &mod_runtime_stub_sites();
