// The start-up configuration road of `main`: game.toml is found and loaded
// and its values pushed into the subsystems in a fixed order, then
// settings.toml, the host-owned values, the environment, the writable-state
// folder, the persisted game options and the mod catalogue follow, each
// layer overriding the one before. What `main` keeps for the launcher and
// the session stays in one HostRuntimeConfig.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "config/settings_fields.h"
#include "config/user_settings.h"

namespace QuorvalenV4 {

// What the command line contributes to the road.
struct HostRuntimeConfig;

struct StartupArgs {
    const char *argv0 = nullptr;
    bool has_game_path = false;
    std::string game_path;
    bool has_disc_path = false;
    std::string disc_path;
    bool has_memcard_dir = false;
    std::string memcard_dir;
    bool has_window_title = false;
    std::string window_title;
    int renderer = -1; // -1 not given
    // The disc the launch would start with, found the way the launch finds
    // it; the host fills this in. Without it the mods see no disc until the
    // commit.
    std::filesystem::path (*startup_disc)(const HostRuntimeConfig &cfg, const StartupArgs &args) = nullptr;
};

// Video and presentation values; their subsystems take them at session
// set-up.
struct HostVideoConfig {
    int renderer = 1; // 0 software, 1 OpenGL, 2 Vulkan
    int window_width = 0;
    int fullscreen = 0;
    int internal_resolution = 0;
    int supersample_milli = 1000;
    int antialiasing_mode = 0;
    bool dynamic_resolution = false;
    int dynamic_resolution_min = 720;
    int texture_filter = 0;
    int texture_lod = 0;
    int anisotropic_filtering = 1;
    int dithering = 1;
    int pgxp_seam = 0;
    double pgxp_depth_threshold = 4096.0;
    bool pgxp_depth_buffer = false;
    bool pgxp_color_correction = false;
    bool fmv_chroma_smoothing = false;
    bool accurate_blending = true;
    bool texture_window_batching = false;
    bool render_thread = false;
    int render_thread_frames = 2;
    bool present_thread = false;
    int present_thread_slots = 3;
    bool frame_generation = false;
    int frame_generation_method = 0;
    bool scanlines = false;
    double scanline_strength = 0.5;
    bool low_latency_input = true;
    int vsync = 1;
    bool smooth_60fps = false;
    bool frame_interpolation = false;
    int frame_interpolation_fps = 0;
    bool auto_skip_fmv = false;
    bool gl_force_cpu_present = false;
    double fov_scale = 1.0;
    int aspect[2] = {4, 3};
    // Widescreen widens the scene itself rather than squeezing the
    // projection (the game description's native_wide).
    bool native_wide = true;
    // The game description's picture: its supersampling scale, the lines
    // of a scale-1 picture, the cap of "match display", the display height
    // that turns supersampling off, the screen model, smoothing, the movie
    // filter and the enhanced SPU.
    int title_scale = 1;
    int reference_lines = 240;
    int match_display_max_lines = 0;
    int supersample_disable_at_lines = 0;
    int screen_kind = 0;
    bool smoothing = true;
    int fmv_filter = 0;
    bool spu_hq = false;
};

struct HostRuntimeConfig {
    std::filesystem::path exe_dir;
    bool has_game_config = false;
    GameConfig game;
    std::filesystem::path game_config_path;
    // Command values of game.toml are taken only from a file inside the
    // executable's folder tree.
    bool overlay_commands_trusted = false;
    std::vector<std::filesystem::path> discs;
    std::filesystem::path default_disc;
    std::map<std::string, std::string> disc_serial_by_stem; // upper-cased file stem
    std::map<std::string, std::string> disc_fp_by_stem;
    bool content_negotiation = false; // a netplay match negotiates its mod content
    bool local_viewport_split = false;
    int local_viewport_aspect = 0; // 1 16:9, 2 21:9, 3 adaptive, 4 fixed
    std::filesystem::path writable_dir;
    // The folder of the memory-card files: the writable-state directory,
    // or settings.toml's [memcard] dir when neither --memcard-dir nor
    // game.toml names a folder.
    std::filesystem::path memcard_dir;
    std::string window_title = "Tovalin Recompiled";
    std::string controller_device = "keyboard";
    int controller_deadzone = 3277;
    std::vector<RuntimeConfig::LanguageOption> languages;
    std::string language = "en";
    std::string disc_speed;
    uint32_t instant_max_per_frame = 0;
    std::vector<RuntimeConfig::WarmCdRoute> warm_cd_routes;
    bool overlay_cache = false;
    // The overlay codegen configuration hash of game, for the overlay
    // worker: the loader's cache folders and the compile command carry it.
    uint32_t overlay_config_hash = 0;
    bool fast_boot = false;
    bool bios_hle = false;
    bool bios_hle_keep_intro = false;
    bool openbios = true;
    bool multitap = true;
    bool multitap_analog = true;
    bool jogcon_force_feedback = false;
    // Pad hotkeys of rewind, save-state menu, fast forward and its toggle:
    // 1000 plus the gamepad buttons' bits, 0 for none.
    int32_t pad_hotkeys[4] = {1272, 2040, 1528, 0};
    int direct_shortcut = 0; // the title's direct-shortcut action + 1, 0 for none
    bool turbo_audio_sink = false;
    bool guest_cycle_scale_batch = false;
    bool skip_launcher = false;
    bool no_launcher_env = false;
    std::filesystem::path remembered_bios;
    std::filesystem::path remembered_disc;
    std::filesystem::path settings_path;
    UserSettings settings; // as read from settings.toml
    // Where each setting's value in force came from.
    SettingOrigins origins;
    HostVideoConfig video;
};

// How the road reads the environment (tests give their own).
using EnvLookup = std::function<const char *(const char *name)>;

// The folder that holds name: folder itself, or the nearest ancestor that
// holds it, searching no further up than the first folder marking a project
// (licenses/quorvalen-LICENSE, ".gitignore", ".git" or "CMakeLists.txt")
// and no more than eight folders; the absolute path of name there, or empty.
std::filesystem::path find_runtime_file_in_project(const std::filesystem::path &folder, const char *name);

// Steps of the road, each usable alone. The ones returning int give -1 to
// go on, or the exit code the process ends with.
// The disc the regional start-up accepted for this executable, when no
// --disc was given: true when disc_path took it.
bool take_regional_disc(bool has_disc_path, std::string &disc_path);
// game.toml: --game's, the regional backend's own (which must exist when
// the package has regional profiles), else the one found from the
// executable's folder; -1 to go on (also without one), 1 when it fails.
int find_and_load_game_config(const StartupArgs &args, HostRuntimeConfig &cfg);
void push_game_config(HostRuntimeConfig &cfg, const EnvLookup &env);
void apply_user_settings(HostRuntimeConfig &cfg);
// The values settings.toml holds, laid over the configuration: what
// apply_user_settings does after reading the file, and what the launcher's
// adopted choices go through for this session.
void apply_settings_values(const UserSettings &s, HostRuntimeConfig &cfg,
                           SettingOrigin origin = SettingOrigin::SettingsToml);
void apply_host_owned_values(HostRuntimeConfig &cfg);
void apply_environment(HostRuntimeConfig &cfg, const EnvLookup &env);
// The command line's values laid over everything before.
void apply_command_line(const StartupArgs &args, HostRuntimeConfig &cfg);
int prepare_writable_dir(const StartupArgs &args, HostRuntimeConfig &cfg);
void arm_game_options(HostRuntimeConfig &cfg);
void init_mods(const StartupArgs &args, HostRuntimeConfig &cfg);

// The whole road in order; -1 to go on, else the exit code.
int configure_runtime(const StartupArgs &args, HostRuntimeConfig &cfg);

// The overlay region floor rule: the game text end becomes the floor when
// it is at least 0x10001, an explicit floor (game.toml, then the
// environment) with bits 16..28 set replaces it; the text start is the
// text-image low mark when above 0x10000 and below the floor.
void overlay_region_bounds(uint32_t text_start, uint32_t text_size, bool has_explicit, uint32_t explicit_floor,
                           uint32_t *floor, uint32_t *text_lo);

// The title's direct shortcut: the action's index (rewind, save_state_menu,
// fast_forward, fast_forward_toggle) and its pad hotkey, 1000 plus the
// gamepad button's bit; false for an action or a button name not known.
bool direct_shortcut_hotkey(const std::string &action, const std::string &button, int *index, int32_t *hotkey);

// A site list as the consuming subsystems take it: physical addresses
// (value & 0x1FFFFFFF), sorted.
std::vector<uint32_t> physical_sorted(const std::vector<uint32_t> &addresses);

// The parts of the session reset that live in the host's frame and
// presentation state, which this module does not reach: session set-up
// supplies them, each called at its place in the reset order (null: skipped).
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

// The configuration of this process, filled by configure_runtime.
HostRuntimeConfig &host_runtime_config();

} // namespace QuorvalenV4
