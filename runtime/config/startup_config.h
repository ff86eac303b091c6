// The start-up configuration of `main`, read and resolved: game.toml is
// found and loaded, then settings.toml, the host-owned values, the
// environment and the command line are laid over it, each layer overriding
// the one before, into one HostRuntimeConfig. Nothing here reaches a device
// or a feature: the session set-up (host/session_apply.h) applies the
// resolved record.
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

// What the command line asks for (the host's parser fills it).
struct LaunchOptions {
    std::string bios_path = "bios/OpenBIOS.BIN";
    bool bios_given = false;
    bool has_game_path = false;
    std::string game_path;
    bool has_disc_path = false;
    std::string disc_path;
    bool has_memcard_dir = false;
    std::string memcard_dir;
    bool has_window_title = false;
    std::string window_title;
    int renderer = -1;  // 0 software, 1 OpenGL, 2 Vulkan
    std::string renderer_unknown; // a last --renderer word that names no renderer
    int game_mode = -1; // -1 detect, 1 force on, 0 force off
    bool launcher_disc_check = false;
    bool force_launcher = false;
    bool no_launcher = false;
    bool headless = false;
    bool headless_opengl = false;
    bool hidden_window = false;
    int debug_port = 0;             // --debug-port: 0 leaves the debug server off
    std::string debug_port_error;   // a --debug-port value that is no port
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
    // Idle skip and its store-counter loops (game.toml, then PSX_IDLE_SKIP
    // and PSX_IDLE_SKIP_EXT), and whether the environment chose each.
    bool idle_skip = false;
    bool idle_skip_ext = false;
    bool idle_skip_from_env = false;
    bool idle_skip_ext_from_env = false;
    bool guest_cycle_scale_batch = false;
    uint32_t guest_cycle_scale = 1; // game.toml, then PSX_GUEST_CYCLE_SCALE
    // An explicit overlay region floor: game.toml's, then
    // PSX_OVERLAY_REGION_FLOOR's.
    bool has_explicit_region_floor = false;
    uint32_t explicit_region_floor = 0;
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

// Steps of the reading, each usable alone. The ones returning int give -1
// to go on, or the exit code the process ends with.
// game.toml: --game's, the regional backend's own (regional_game_toml, not
// empty when the package has regional profiles: it must exist), else the
// one found from the executable's folder; -1 to go on (also without one), 1
// when it fails.
int find_and_load_game_config(const LaunchOptions &opts, const std::filesystem::path &regional_game_toml,
                              HostRuntimeConfig &cfg);
// game.toml's values (and the environment switches that replace some of
// them) taken into the configuration, with the lines about keys it reads
// but does not serve.
void resolve_game_config(HostRuntimeConfig &cfg, const EnvLookup &env);
void apply_user_settings(HostRuntimeConfig &cfg);
// The values settings.toml holds, laid over the configuration: what
// apply_user_settings does after reading the file, and what the launcher's
// adopted choices go through for this session.
void apply_settings_values(const UserSettings &s, HostRuntimeConfig &cfg,
                           SettingOrigin origin = SettingOrigin::SettingsToml);
void apply_host_owned_values(HostRuntimeConfig &cfg);
void apply_environment(HostRuntimeConfig &cfg, const EnvLookup &env);
// The values the command line gives, over everything before.
void apply_command_line(const LaunchOptions &opts, HostRuntimeConfig &cfg);

// The whole precedence pass after game.toml was read: game.toml, then
// settings.toml, the host-owned values, the environment and the command
// line.
void resolve_runtime_config(const LaunchOptions &opts, HostRuntimeConfig &cfg, const EnvLookup &env);

// The writable-state folder the command line or game.toml names (empty:
// the executable's), and which of them named it (null when none did).
std::filesystem::path named_writable_dir(const LaunchOptions &opts, const HostRuntimeConfig &cfg,
                                         const char **named_by);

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

} // namespace QuorvalenV4
