// Test seam of the widescreen stand-in (2D background layers): what the
// host handed to its setters. Goes away with the stand-in when those land.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct WidescreenStubSettings {
    // The site-list setters by name: each call's arguments in order, an
    // array as its elements, a scalar as a one-element array.
    std::map<std::string, std::vector<std::vector<uint32_t>>> calls;
    // The per-session resets in call order, with their arguments.
    std::vector<std::string> session_calls;
};

WidescreenStubSettings &widescreen_stub_settings();
