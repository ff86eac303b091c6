// Test seam of the widescreen stand-in: what the host handed to its
// setters. Goes away with the stand-in when the widescreen engine lands.
#pragma once

#include <cstdint>
#include <vector>

struct WidescreenStubSettings {
    std::vector<uint32_t> local_viewport_width_sites;
    int local_viewport_native_wide = 0;
    uint32_t local_viewport_state_addr = 0;
    std::vector<uint32_t> local_viewport_state_values;
};

WidescreenStubSettings &widescreen_stub_settings();
