// Test seam of the mod runtime stand-in: the session operations the host
// called. Goes away with the stand-in when the mod runtime lands.
#pragma once

#include <string>
#include <vector>

#include "mods/mod_runtime.h"

struct ModRuntimeStubSites {
    std::vector<std::string> session_calls; // the session operations in call order
    // What no mod chooses (tests set a choice).
    int load_acceleration = -1;
    int load_release_frames = 6;
};

ModRuntimeStubSites &mod_runtime_stub_sites();
