// The controller map: for each of the 24 PlayStation inputs, the host
// gamepad sources (buttons, or one half of an axis) that press it. One
// default map and any number of per-model maps keyed by the gamepad's GUID
// text, kept in input.ini beside the executable, which the launcher's
// binding editor writes too. Read by the pad state on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/controller_map_text.h"

struct PlayerInput;

struct PsxButtonMap {
    uint16_t psx_mask;  // active-low pad bits this input clears; 0 for stick entries
    const char *name;
    std::vector<PadSource> sources;  // in file order
    uint16_t dpad_mask;  // the d-pad bit a left-stick entry presses in digital presentation
};

constexpr int kControllerMapEntries = 24;
using ControllerMap = std::array<PsxButtonMap, kControllerMapEntries>;

// What input.ini's [controller] section said at the last load, beyond the
// mapping: its dead zone (raw SDL axis units, clamped to 0..32767; 3277
// when the file has none). The session's stick dead zone is its resolved
// configuration's (host_players_deadzone), not this.
struct InputIniValues {
    bool has_deadzone = false;
    int32_t deadzone = 3277;
};
const InputIniValues &input_ini_values();

// The maps in force: the default map, the per-model maps by lower-case
// GUID text, the stick law's anti-dead zone (raw SDL axis units) and what
// input.ini said. One record; a load sets it anew from the defaults.
struct ControllerMaps {
    ControllerMap active;
    std::unordered_map<std::string, ControllerMap> by_guid;
    int32_t anti_deadzone = 0;
    InputIniValues ini;
};
ControllerMaps &controller_maps();

// Resets the maps to the defaults, reads input.ini from the executable's
// folder (writing the default file only when there is none), then loads
// the keyboard binds. Every call starts again from the defaults.
void load_input_config(const char *argv0);
// The same over a given input.ini path, without the keyboard binds.
void load_input_config_file(const std::string &path);

// Replaces the sources of the default map's entry called name.
void apply_sources_to_map(std::string_view name, std::string_view text);
// The player's per-GUID map when its device_guid names one exactly, else
// the default map.
const ControllerMap &controller_map_for(const PlayerInput &player);

// The file written when input.ini is missing, byte for byte.
const std::string &input_ini_default_text();
