// settings.toml: the user's own choices (renderer and window, presentation
// switches, pad hotkeys, launcher and netplay identity, BIOS, disc and
// memory-card paths, per-player controllers, language, timing assist). The
// launcher and the in-game menus write it; a user may edit it by hand. It
// overrides game.toml; the command line overrides it.
//
// The reader never fails: a missing file gives the defaults, an unparsable
// one the defaults with syntax_error set, and a bad value is skipped as if
// absent. Every setting carries a presence flag, so consumers apply only
// what the file holds and the writer writes back only that.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace QuorvalenV4 {

constexpr int kSettingsPlayers = 5;

struct UserSettings {
    bool syntax_error = false; // the file exists but could not be read or parsed

    // [video]
    bool has_renderer = false;
    int32_t renderer = 1; // 0 software, 1 OpenGL, 2 Vulkan
    bool has_window_width = false;
    int32_t window_width = 1280;
    bool has_fov_scale = false;
    double fov_scale = 1.0;
    bool has_auto_skip_fmv = false;
    bool auto_skip_fmv = false;
    bool has_turbo_loads = false;
    bool turbo_loads = false; // retired: read so the host can warn, never written
    bool has_fast_boot = false;
    bool fast_boot = false;
    bool has_bios_hle = false;
    bool bios_hle = false;
    bool has_fullscreen = false;
    int32_t fullscreen = 0; // 0 windowed, 1 desktop, 2 exclusive
    bool has_low_latency_input = false;
    bool low_latency_input = true;
    bool has_render_thread = false;
    bool render_thread = false;
    bool has_present_thread = false;
    bool present_thread = false;
    bool has_frame_generation = false;
    bool frame_generation = false;
    bool has_vsync = false;
    int32_t vsync = 1; // 0 immediate, 1 on, -1 adaptive, 2 variable refresh
    bool has_frame_interpolation = false;
    bool frame_interpolation = false;
    bool has_frame_interpolation_fps = false;
    int32_t frame_interpolation_fps = 0;
    // [launcher], [netplay]
    bool has_skip_launcher = false;
    bool skip_launcher = false;
    bool has_player_name = false;
    std::string player_name;
    bool has_lobby_url = false;
    std::string lobby_url;
    // [video]
    bool has_aspect_ratio = false;
    int32_t aspect_ratio[2] = {4, 3};
    bool has_adaptive_view = false;
    bool adaptive_view = false;
    // The post-effect preset as the launcher stored it: relative to the
    // program's folder, or absolute; empty chooses none.
    bool has_post_shader = false;
    std::string post_shader;
    // [hotkeys]: opaque pad hotkey codes of the host, 0 to 2098151
    bool has_rewind_pad = false;
    int32_t rewind_pad = 1272;
    bool has_save_state_menu_pad = false;
    int32_t save_state_menu_pad = 2040;
    bool has_fast_forward_pad = false;
    int32_t fast_forward_pad = 1528;
    bool has_fast_forward_speed = false;
    double fast_forward_speed = 4.0;
    bool has_fast_forward_mode = false;
    bool fast_forward_mode = false; // false: while held, true: toggles
    bool has_fast_forward_toggle_pad = false;
    int32_t fast_forward_toggle_pad = 0;
    // Assist Tools: the host shortcuts above act only while it is on.
    bool has_assist_tools = false;
    bool assist_tools = true;
    // [bios], [disc], [memcard]: paths as written, unresolved
    bool has_bios_path = false;
    std::filesystem::path bios_path;
    bool has_disc_path = false;
    std::filesystem::path disc_path;
    bool has_disc_selected = false;
    int32_t disc_selected = 1; // 1-based
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_memcard_card1 = false;
    std::filesystem::path memcard_card1;
    bool has_memcard_card2 = false;
    std::filesystem::path memcard_card2;
    bool has_memcard_enable1 = false;
    bool memcard_enable1 = true;
    bool has_memcard_enable2 = false;
    bool memcard_enable2 = true;
    // [controller], element 0 is player 1
    bool has_player_device[kSettingsPlayers] = {};
    std::string player_device[kSettingsPlayers] = {"keyboard", "none", "none", "none", "none"};
    bool has_player_pad_mode[kSettingsPlayers] = {};
    int32_t player_pad_mode[kSettingsPlayers] = {1, 1, 1, 1, 1};
    bool has_player_deadzone[kSettingsPlayers] = {};
    int32_t player_deadzone[kSettingsPlayers] = {3277, 3277, 3277, 3277, 3277};
    bool has_deadzone = false;
    int32_t deadzone = 3277; // for every player without one of their own
    bool has_multitap = false;
    bool multitap = true;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_jogcon_force_feedback = false;
    bool jogcon_force_feedback = false;
    // [localization], [velmora_timing]
    bool has_language = false;
    std::string language = "en";
    bool has_velmora_mode = false;
    std::string velmora_mode = "stock";
    bool has_extra_early = false;
    int32_t extra_early = 0;
    bool has_extra_late = false;
    int32_t extra_late = 0;
};

// Never throws and prints nothing.
UserSettings load_user_settings(const std::filesystem::path &file);

// Writes the present settings in the fixed hand-editable layout, paths
// relative to the file's folder when inside it. The file is published
// atomically: a failed save leaves the old file as it was. True when the
// whole text was published.
bool save_user_settings(const std::filesystem::path &file, const UserSettings &settings);

// The load-change-save road of every caller that keeps the file up to
// date: loads, and when the file could not be parsed saves nothing (the
// user's broken file is never overwritten) and returns false; otherwise
// lets change edit the record and saves it.
bool update_user_settings(const std::filesystem::path &file, const std::function<void(UserSettings &)> &change);
// The same for a change that may find nothing to change: when edit returns
// false the file is left as it is (and true is returned).
bool update_user_settings_if(const std::filesystem::path &file, const std::function<bool(UserSettings &)> &edit);

// The fast-forward speed as the writer stores it: 4 when not finite, at
// least 1, at most 5, rounded to one decimal.
double safe_fast_forward_speed(double speed);

} // namespace QuorvalenV4
