// The launcher phase of `main`: the game information and settings handed to
// the launcher, the launcher's result turned into play, close, continue,
// relaunch or regional hand-off, and the adoption of its choices into
// settings.toml, bios.cfg, disc.cfg and game.toml's [controller]. Main
// thread only; the SDL, window, hand-off and relaunch steps go through a
// table that tests replace.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/startup_config.h"
#include "config/user_settings.h"
#include "launcher/recomp_launcher.h"

namespace QuorvalenV4 {

// The steps of the phase that leave the process.
struct LauncherPhaseOps {
    bool (*sdl_init)();
    void (*sdl_quit)();
    int (*run_window)(const char *title, RecompLauncherCGameInfo *info, RecompLauncherCSettings *settings,
                      const char *initial_disc, char *out, size_t out_size);
    int (*regional_handoff)();
    // Records the disc and BIOS, starts the rebuild helper or the rebuilt
    // product and ends the process; returning means it failed.
    void (*codegen_relaunch)(const char *disc_path);
};
const LauncherPhaseOps &launcher_phase_default_ops();

// Applies the platform profile chosen by name (ASCII, any case): "psx",
// "ps1" and "playstation" give the PlayStation words. False for a name
// no profile answers.
bool launcher_profile_apply(RecompLauncherCGameInfo *info, const char *platform = "psx");
bool lps_streq_ci(const char *a, const char *b);

// True only when the launch joins through an ICE hub the lobby has joined.
bool ae_np_launch_is_ice_hub(int32_t ice_hub_flag);

// The record's texts point into this, which must outlive the launcher.
struct LauncherGameInfoStore {
    std::vector<std::string> languages;
    std::string icon_path;
    std::string artwork_dir;
    std::string preselected_bios;
    std::vector<std::string> disc_paths;
    std::vector<RecompLauncherCDisc> discs;
};
void launcher_fill_game_info(const HostRuntimeConfig &cfg, const char *argv0, RecompLauncherCGameInfo &info,
                             LauncherGameInfoStore &store);

RecompLauncherCSettings launcher_settings_from(const HostRuntimeConfig &cfg);
// The settings fields the launcher's record carries, each with its way in
// and out (the field table's rows edited in the launcher): true when name
// has exactly one.
bool launcher_maps_field(const std::string &name);
std::vector<std::string> launcher_mapped_fields();
// The post-effect preset the launcher starts from: settings.toml's as it
// was written, else game.toml's.
std::string launcher_shader_at_start(const HostRuntimeConfig &cfg);

// What the adoption needs beyond the launcher's record.
struct LauncherAdoption {
    int result = RECOMP_LAUNCHER_CLOSED;
    std::filesystem::path exe_dir;
    std::string out_path;   // the launcher's output text
    size_t disc_count = 0;  // game.toml's discs
    std::vector<std::string> language_codes;
    bool digital_only = false;
    std::string shader_at_start; // the preset the launcher was given
    int p1_deadzone_percent_at_start = 10; // player 1's dead zone as the launcher was shown it
};
// The launcher's choices written over s, each marked present.
void adopt_launcher_choices(const RecompLauncherCSettings &l, const LauncherAdoption &a, UserSettings &s);

// Only what the user changed in the launcher written over s: the choices
// at the window's end are adopted where their adoption differs from that
// of the choices the window was opened with (start, with start_out as its
// disc); every other setting keeps what s holds, present or not. Returns
// how many settings were taken.
int adopt_changed_launcher_choices(const RecompLauncherCSettings &start, const std::string &start_out,
                                    const RecompLauncherCSettings &end, const LauncherAdoption &a, UserSettings &s);

// The launcher's BIOS choice: its canonical path when the file exists
// (anchored on the executable's folder), else empty.
std::string canonical_bios_choice(const std::filesystem::path &exe_dir, const std::string &choice);

// Makes the settings the launcher's choices were adopted into this
// session's: cfg.settings, and the values settings.toml maps to.
void launcher_apply_session_choices(const UserSettings &adopted, HostRuntimeConfig &cfg);

// One showing of the launcher window, for `main`'s loop that opens it
// again when the game could not start: what it starts from and how it
// ended.
struct LauncherVisit {
    // The command line's disc: the dashboard shows it (the session plays
    // it unless the user picks another); empty: none given.
    std::string cli_disc;
    // Why the last Play could not start the game, shown in the window.
    std::string start_failure;
    // Set when Play chose this session (its BIOS is then settings.toml's
    // choice in the configuration).
    bool played = false;
};

// Runs the phase when the decision asks for it: -1 to go on to the session
// (play, continue without the launcher), else the exit code. join_worker
// joins the overlay worker (false when it failed) and is called before
// every way out of the process; going on, the caller joins it.
int run_launcher_phase(HostRuntimeConfig &cfg, const char *argv0, const std::string &cli_bios, bool cli_bios_given,
                       const LauncherPhaseOps &ops, const std::function<bool()> &join_worker = {},
                       LauncherVisit *visit = nullptr);
// The BIOS the session is asked for: the command line's, else the one
// settings.toml names (relative to the program's folder); given_by says
// where the user gave it (null: nowhere, and bios.cfg's is looked at).
struct SessionBiosChoice {
    std::string option;
    const char *given_by = nullptr;
};
SessionBiosChoice session_bios_choice(const HostRuntimeConfig &cfg, const std::string &cli_bios, bool cli_given);
// Whether the session Play chose can start: its BIOS resolves and its disc
// (when one is named) opens. False with the reasons in why, as the
// start-up's messages give them; nothing is asked on the desktop.
bool launcher_session_can_start(const HostRuntimeConfig &cfg, const SessionBiosChoice &bios, const char *argv0,
                                std::string *why);

// The disc the launch looks for first: the remembered one (settings.toml,
// or the launcher's choice), else game.toml's first disc.
std::filesystem::path launch_configured_disc(const HostRuntimeConfig &cfg);
// The disc the launch would take as things stand at start-up, found
// without asking or warning (the launcher may still pick another).
std::filesystem::path known_launch_disc(const HostRuntimeConfig &cfg, const LaunchOptions &opts, const char *argv0);
// The session's disc, resolved when the command line, a game
// configuration or a remembered disc names one (else left empty): -1 to
// go on, 1 when a game configuration has no disc.
int resolve_launch_disc(const HostRuntimeConfig &cfg, const char *cli_disc, const char *argv0,
                        std::filesystem::path &disc);
// The selected mods committed for the disc (netplay: for the match): -1 to
// go on, 1 when the launch cannot go ahead with them.
int commit_launch_mods(const HostRuntimeConfig &cfg, const std::filesystem::path &disc, bool netplay);

} // namespace QuorvalenV4

namespace QuorvalenV4 {
// `main`'s launcher step: the game-mode and launch decision from the
// environment, the command line and the settings, then the phase when the
// launcher is wanted. -1 to go on to the session, else the exit code.
// When the launcher was shown and Play chose a session that cannot start,
// the launcher opens again with the reason, until the user plays a session
// that can or closes it; opts then holds the launcher's disc and BIOS
// choice in place of the command line's.
int run_launch_decision(LaunchOptions &opts, HostRuntimeConfig &cfg, const char *argv0, const LauncherPhaseOps &ops,
                        const std::function<bool()> &join_worker = {});
} // namespace QuorvalenV4
