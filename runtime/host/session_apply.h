// The session set-up's side of the start-up configuration: the resolved
// configuration (config/startup_config.h) applied to the machine, guest
// execution, the widescreen engine, the mods, save states and host input,
// the writable-state folder made, the persisted game options armed and the
// mod catalogue opened; and the mod-state reset at the start of every
// session. `main` runs configure_runtime once; main thread only.
#pragma once

#include <filesystem>
#include <string>

#include "config/startup_config.h"

namespace QuorvalenV4 {

// The configuration of this process, filled by configure_runtime.
HostRuntimeConfig &host_runtime_config();

// The disc the regional start-up accepted for this executable, when no
// --disc was given: true when disc_path took it.
bool take_regional_disc(bool has_disc_path, std::string &disc_path);
// The game.toml a regional backend must run with (beside its own
// executable); empty when the package has no regional profiles.
std::filesystem::path regional_backend_game_toml();

// Steps of the road, each usable alone. The ones returning int give -1 to
// go on, or the exit code the process ends with.
// game.toml's values pushed into the subsystems in their fixed order.
void apply_game_config(const HostRuntimeConfig &cfg);
// The writable-state folder (and the memory cards' folder) made.
int prepare_writable_dir(const LaunchOptions &opts, HostRuntimeConfig &cfg);
void arm_game_options(HostRuntimeConfig &cfg);
void init_mods(const LaunchOptions &opts, const char *argv0, HostRuntimeConfig &cfg);

// The whole road in order: game.toml read, every layer resolved, the
// result applied; -1 to go on, else the exit code.
int configure_runtime(const LaunchOptions &opts, const char *argv0, HostRuntimeConfig &cfg);

// The parts of the session reset that live in the host's frame and
// presentation state: session set-up supplies them, each called at its
// place in the reset order (null: skipped), and tests record them.
struct SessionResetHostSteps {
    // The turbo audio sink back to its configured value.
    void (*restore_turbo_audio_sink)(bool configured) = nullptr;
    // Frame period and native VBlank rate: recorded as the baseline on the
    // first session, restored from it on later ones.
    void (*cadence_baseline)(bool first) = nullptr;
    // The frame-interpolation blend cleared.
    void (*clear_presentation)() = nullptr;
    // A mod's controller mode replaces player 1's.
    void (*controller_mode)(int mode) = nullptr;
};

// Run at the start of every session; false when it cannot start.
bool session_mod_state_reset(bool netplay, const SessionResetHostSteps &host = {});
// Forgets the sessions reset so far and their baseline, as a process
// starts (tests).
void session_mod_state_reset_for_tests();

} // namespace QuorvalenV4
