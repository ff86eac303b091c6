// Test seam of the widescreen stand-in (the adaptive view's ceiling): the
// per-session resets the host made. Goes away with the stand-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WidescreenStubSettings {
    // The per-session resets in call order, with their arguments.
    std::vector<std::string> session_calls;
};

WidescreenStubSettings &widescreen_stub_settings();
