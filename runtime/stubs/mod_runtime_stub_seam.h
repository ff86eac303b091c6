// Test seam of the mod runtime stand-in: the game-declared sites the host
// installed. Goes away with the stand-in when the mod runtime lands.
#pragma once

#include <vector>

#include "config/game_config.h"
#include "mods/mod_runtime.h"

struct ModRuntimeStubSites {
    std::vector<PsxModImmediateSite> immediate_sites;
    std::vector<DrawDistanceClamp> clamp_sites;
};

ModRuntimeStubSites &mod_runtime_stub_sites();
