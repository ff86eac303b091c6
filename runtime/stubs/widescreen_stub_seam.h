// Test seam of the widescreen stand-in (guest-code sites): the per-session
// resets the host made, and the precise-NCLIP answer the tests choose. Goes away with the stand-in when those land.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WidescreenStubSettings {
    // The per-session resets in call order, with their arguments.
    std::vector<std::string> session_calls;
};

WidescreenStubSettings &widescreen_stub_settings();
// gpu_ws_precise_nclip_enabled answers this (0 by default).
extern "C" int ws_stub_precise_nclip;
