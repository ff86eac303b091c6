// Test seam of the widescreen stand-in: what the host handed to its
// setters. Goes away with the stand-in when the widescreen engine lands.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct WidescreenStubSettings {
    std::vector<uint32_t> local_viewport_width_sites;
    int local_viewport_native_wide = 0;
    uint32_t local_viewport_state_addr = 0;
    std::vector<uint32_t> local_viewport_state_values;
    // The site-list setters by name: each call's arguments in order, an
    // array as its elements, a scalar as a one-element array.
    std::map<std::string, std::vector<std::vector<uint32_t>>> calls;
    // The per-session resets in call order, with their arguments.
    std::vector<std::string> session_calls;
};

WidescreenStubSettings &widescreen_stub_settings();
