#include "host/launcher_phase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "cdrom/disc_identity.h"
#include "cdrom/iso_disc.h"
#include "codegen/codegen_host.h"
#include "config/game_toml_edit.h"
#include "config/launch_timing.h"
#include "config/runtime_files.h"
#include "config/settings_fields.h"
#include "diag/crash_trace.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_bios_module.h"
#include "host/bios_launcher.h"
#include "host/bios_resolve.h"
#include "host/codegen_apply.h"
#include "host/disc_resolution.h"
#include "host/host_main.h"
#include "host/launch_decision.h"
#include "host/host_vblank.h"
#include "host/host_window.h"
#include "host/launcher_disc_services.h"
#include "hostio/host_players.h"
#include "launcher/launcher_fields.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_timing.h"
#include "mods/mod_netplay.h"
#include "mods/mod_runtime.h"
#include "platform/sdl_seam.h"
#include "regional/regional.h"
#include "savestate/host_osd.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

namespace {

constexpr int32_t kDefaultHotkeys[4] = {1272, 2040, 1528, 0};
constexpr int32_t kMaxHotkeyCode = 2098151;

template <size_t N> void put_text(char (&field)[N], const std::string &text) {
    std::snprintf(field, N, "%s", text.c_str());
}

bool default_sdl_init() { return qv_sdl_init(QV_SDL_INIT_VIDEO | QV_SDL_INIT_GAMEPAD) != 0; }
void default_sdl_quit() { qv_sdl_quit(); }
int default_run_window(const char *title, RecompLauncherCGameInfo *info, RecompLauncherCSettings *settings,
                       const char *initial_disc, char *out, size_t size) {
    return recomp_launcher_run_window(title, settings, info, nullptr, initial_disc, out, size);
}

int32_t hotkey_or(int32_t code, int index) {
    return code >= 0 && code <= kMaxHotkeyCode ? code : kDefaultHotkeys[index];
}

void lobby_view_switch(int flag) { mod_runtime_set_netplay_lobby_view(flag != 0); }

// A stick dead zone (0..32767) as the launcher's percent and back, each
// rounded to the nearest: a percent shown and handed back unchanged gives
// the value it came from, so an untouched dead zone never drifts.
int deadzone_percent(int deadzone) { return (std::clamp(deadzone, 0, 32767) * 100 + 32767 / 2) / 32767; }
int deadzone_from_percent(int percent) { return (std::clamp(percent, 0, 100) * 32767 + 50) / 100; }

int vsync_choice_of(int vsync) {
    if (vsync == 0) return RECOMP_LAUNCHER_VSYNC_OFF;
    if (vsync < 0) return RECOMP_LAUNCHER_VSYNC_ADAPTIVE;
    return RECOMP_LAUNCHER_VSYNC_ON;
}

// The codegen host relaunches the executable the launcher's rebuild left.
void default_codegen_relaunch(const char *disc_path) {
    char exe[512] = {};
    recomp_launcher_relaunch_exe(exe, sizeof exe);
    psx_game_codegen_relaunch_or_exit(disc_path, exe);
}

} // namespace

const LauncherPhaseOps &launcher_phase_default_ops() {
    static const LauncherPhaseOps ops{default_sdl_init, default_sdl_quit, default_run_window, regional::handoff,
                                      default_codegen_relaunch};
    return ops;
}

bool lps_streq_ci(const char *a, const char *b) {
    if (!a || !b) return false;
    for (; *a && *b; a++, b++) {
        const char ca = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
        const char cb = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
        if (ca != cb) return false;
    }
    return *a == *b;
}

bool launcher_profile_apply(RecompLauncherCGameInfo *info, const char *platform) {
    if (!info) return false;
    if (lps_streq_ci(platform, "psx") || lps_streq_ci(platform, "ps1") || lps_streq_ci(platform, "playstation")) {
        info->platform_display_name = "PLAYSTATION";
        info->platform_word = "psx";
        info->media_word = "Disc";
        return true;
    }
    return false;
}

// The lobby client is compiled out: its join information is an empty
// record, never joined through a hub.
bool ae_np_launch_is_ice_hub(int32_t ice_hub_flag) { return ice_hub_flag != 0 && false; }

void launcher_fill_game_info(const HostRuntimeConfig &cfg, const char *argv0, RecompLauncherCGameInfo &info,
                             LauncherGameInfoStore &store) {
    info = RecompLauncherCGameInfo{};
    launcher_profile_apply(&info);

    const GameConfig &game = cfg.game;
    info.title = game.name.c_str();
    info.region = game.region.empty() ? nullptr : game.region.c_str();
    info.players = game.players;
    info.menu_config_path = launcher_side_files().config_ini_path.c_str();
    info.menu_keybinds_path = launcher_side_files().keybinds_path.c_str();
    const char *icon = psx_window_icon_path(argv0);
    store.icon_path = icon ? icon : "";
    info.window_icon_path = store.icon_path.empty() ? nullptr : store.icon_path.c_str();

    if (!regional::state().root.empty()) {
        store.artwork_dir = (regional::state().root / "artwork").string();
        info.artwork_dir = store.artwork_dir.c_str();
    }
    info.disc_selection_locked = regional::state().disc_selection_locked ? 1 : 0;

    store.languages.clear();
    for (const auto &l : cfg.languages) store.languages.push_back(l.label);
    for (size_t i = 0; i < store.languages.size() && i < RECOMP_LAUNCHER_MAX_LANGUAGES; i++)
        info.languages[info.language_count++] = store.languages[i].c_str();
    info.disc_verify = ae_disc_verify;
    info.memcard_inspect = ae_memcard_inspect;

    if (!prepare_disc_script_in(cfg.exe_dir).empty()) {
        info.prepare_disc = ae_prepare_disc;
        info.prepare_disc_label = "Convert 2448-byte dump\xE2\x80\xA6";
        info.prepare_disc_hint = "If you have a 2448-byte/sector Pyrn ISO dump, convert it to a MODE2/2352 "
                                 ".bin/.cue under pyrn/ (same as tools/prepare_disc.py).";
    }

    LauncherBiosInfo bios;
    std::snprintf(bios.preselected_bios, sizeof bios.preselected_bios, "%s", store.preselected_bios.c_str());
    std::string disc = cfg.remembered_disc.string();
    launcher_bios_fill_preselection(bios, disc, [](const std::string &p) {
        return identify_disc(p, "", 0, false, false, nullptr).iso_header_found;
    });
    // The codegen host's setup part comes after the host's own fill; whether
    // it installed Generate decides what the BIOS choice can offer.
    psx_game_codegen_setup_apply(&info);
    // Generate replaces the BIOS Prepare action only where a rebuild can
    // follow it; a generator without a product build keeps Prepare offered.
    launcher_bios_fill_after_codegen(bios, info.prepare_disc_progress != nullptr && info.rebuild != nullptr);
    store.preselected_bios = bios.preselected_bios;
    info.bios_verify = bios.verify;
    info.preselected_bios = store.preselected_bios.c_str();
    info.bios_usable = bios.bios_usable ? 1 : 0;
    info.bios_setup = bios.setup;
    info.bios_retail_selectable = bios.retail_selectable;
    info.bios_prepare = bios.prepare;
    info.bios_prepare_title = bios.prepare_title;
    info.bios_prepare_note = bios.prepare_note;
    info.bios_prepare_button = bios.prepare_button;
    info.bios_prepare_start_text = bios.prepare_progress_title;
    info.bios_prepare_done_text = bios.prepare_done;
    // The launcher runs its setup jobs for this host when it has one to offer.
    info.setup_host = info.setup_host || info.bios_prepare ? 1 : 0;
    info.can_regenerate = bios_launcher().can_regen;
    store.discs.clear();
    store.disc_paths.clear();
    for (const auto &d : cfg.discs) store.disc_paths.push_back(d.string());
    for (size_t i = 0; i < store.disc_paths.size() && i < 8; i++)
        store.discs.push_back(RecompLauncherCDisc{static_cast<int32_t>(i + 1), nullptr, store.disc_paths[i].c_str()});
    info.discs = store.discs.empty() ? nullptr : store.discs.data();
    info.disc_count = static_cast<int32_t>(store.discs.size());

    info.renderers[0] = "Software";
    info.renderers[1] = "OpenGL (Recommended)";
    // This build has no Vulkan renderer: the choice is never listed, even
    // for a game that offers it.
    info.renderer_count = 2;

    static const char *const kShortcuts[4] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
    for (int i = 0; i < 4; i++) info.host_shortcuts[i] = kShortcuts[i];
    info.host_shortcut_count = 4;
    // The shortcuts are this host's assist mode: Assist Tools switches them.
    info.assist_tools_enabled = 1;
    for (int k = 0; k < 4; k++) info.host_shortcut_pad_defaults[k] = kDefaultHotkeys[k];
    int index = 0;
    int32_t hotkey = 0;
    if (direct_shortcut_hotkey(game.runtime.direct_shortcut, game.runtime.direct_shortcut_button, &index, &hotkey)) {
        info.direct_shortcut = index + 1;
        info.host_shortcut_pad_defaults[index] = hotkey;
    }
    // The display aspect belongs to the mods on this system (the session
    // clamps any other to 4:3), so the launcher offers no aspect choice.
    info.aspect_caps = 0;
    // The window's size (settings.toml's window_width), the output volume
    // and the post-effect preset reach the session; the console has no
    // linear-filtering switch.
    info.offers_window_width = 1;
    info.offers_shader = 1;
    info.hide_linear_filter = 1;
    info.mods = mod_runtime_launcher_provider();
    info.quick_controls = game.runtime.quick_controls ? 1 : 0;
    // The lobby's view of the mods exists only for a title with a netplay profile.
    info.lobby_view = psx_mod_netplay_profile() ? lobby_view_switch : nullptr;
    launcher_disc_services().netplay_available = false;
}

std::string launcher_shader_at_start(const HostRuntimeConfig &cfg) {
    if (cfg.settings.has_post_shader) return cfg.settings.post_shader;
    return cfg.game.runtime.post_shader.generic_string();
}

std::string canonical_bios_choice(const fs::path &exe_dir, const std::string &choice) {
    if (choice.empty()) return {};
    fs::path p = choice;
    if (p.is_relative()) p = exe_dir / p;
    std::error_code ec;
    if (!fs::exists(p, ec)) return {};
    fs::path c = fs::canonical(p, ec);
    if (ec) c = fs::absolute(p, ec);
    return c.string();
}

namespace {

// A later player's device text in settings.toml's words.
std::string launcher_device_text(int choice, const char *name, size_t size) {
    if (choice == RECOMP_LAUNCHER_DEVICE_PAD) {
        const std::string n(name, strnlen(name, size));
        return n.empty() ? "gamepad" : n;
    }
    return choice == RECOMP_LAUNCHER_DEVICE_KEYBOARD ? "keyboard" : "none";
}

template <size_t N> std::string text_of(const char (&field)[N]) { return std::string(field, strnlen(field, N)); }

// A memory card the launcher names: relative to the program's folder.
fs::path card_choice(const std::string &text, const fs::path &exe_dir) {
    return text.empty() ? fs::path() : (fs::path(text).is_relative() ? exe_dir / text : fs::path(text));
}

using H = HostRuntimeConfig;
using L = RecompLauncherCSettings;
using A = LauncherAdoption;
using U = UserSettings;

// How each field of the settings the launcher edits travels: `show` puts
// the value in force into the launcher's record, `adopt` takes the
// record's choice back into the settings, side by side so that the two
// directions cannot drift apart. One entry per row of the field table
// marked as the launcher's (a test holds them to it).
struct LauncherFieldMap {
    const char *field;
    void (*show)(const H &cfg, L &l);
    void (*adopt)(const L &l, const A &a, U &s);
};

const LauncherFieldMap kLauncherFieldMaps[] = {
    {"renderer", [](const H &c, L &l) { l.renderer = c.video.renderer; },
     [](const L &l, const A &, U &s) { s.has_renderer = true, s.renderer = l.renderer; }},
    {"window_width", [](const H &c, L &l) { l.window_width = c.video.window_width; },
     [](const L &l, const A &, U &s) { s.has_window_width = true, s.window_width = l.window_width; }},
    {"fullscreen", [](const H &c, L &l) { l.fullscreen = c.video.fullscreen; },
     [](const L &l, const A &, U &s) { s.has_fullscreen = true, s.fullscreen = l.fullscreen; }},
    {"render_thread", [](const H &c, L &l) { l.render_thread = c.video.render_thread; },
     [](const L &l, const A &, U &s) { s.has_render_thread = true, s.render_thread = l.render_thread != 0; }},
    {"present_thread", [](const H &c, L &l) { l.present_thread = c.video.present_thread; },
     [](const L &l, const A &, U &s) { s.has_present_thread = true, s.present_thread = l.present_thread != 0; }},
    {"frame_generation", [](const H &c, L &l) { l.frame_generation = c.video.frame_generation; },
     [](const L &l, const A &, U &s) { s.has_frame_generation = true, s.frame_generation = l.frame_generation != 0; }},
    {"vsync", [](const H &c, L &l) { l.vsync_choice = vsync_choice_of(c.video.vsync); },
     [](const L &l, const A &, U &s) {
         switch (l.vsync_choice) {
         case RECOMP_LAUNCHER_VSYNC_ON:
             // Variable refresh is a kind of on that the launcher cannot name.
             if (!(s.has_vsync && s.vsync == 2)) s.vsync = 1;
             s.has_vsync = true;
             break;
         case RECOMP_LAUNCHER_VSYNC_OFF: s.has_vsync = true, s.vsync = 0; break;
         case RECOMP_LAUNCHER_VSYNC_ADAPTIVE: s.has_vsync = true, s.vsync = -1; break;
         default: break;
         }
     }},
    {"frame_interpolation", [](const H &c, L &l) { l.frame_interpolation = c.video.frame_interpolation; },
     [](const L &l, const A &, U &s) {
         s.has_frame_interpolation = true, s.frame_interpolation = l.frame_interpolation != 0;
     }},
    {"frame_interpolation_fps", [](const H &c, L &l) { l.frame_interpolation_fps = c.video.frame_interpolation_fps; },
     [](const L &l, const A &, U &s) {
         s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = l.frame_interpolation_fps;
     }},
    {"aspect_ratio",
     [](const H &c, L &l) { l.aspect_choice = c.video.aspect[0] == 16 ? 1 : c.video.aspect[0] == 21 ? 2 : 0; },
     [](const L &l, const A &, U &s) {
         s.has_aspect_ratio = true;
         s.aspect_ratio[0] = l.aspect_choice == 1 ? 16 : l.aspect_choice == 2 ? 21 : 4;
         s.aspect_ratio[1] = l.aspect_choice == 1 ? 9 : l.aspect_choice == 2 ? 9 : 3;
     }},
    {"post_shader", [](const H &c, L &l) { put_text(l.shader, launcher_shader_at_start(c)); },
     [](const L &l, const A &a, U &s) {
         // The preset is written once the launcher changed it (or the file
         // already names one), so game.toml's stays in force until then.
         const std::string shader = text_of(l.shader);
         if (s.has_post_shader || shader != a.shader_at_start) s.has_post_shader = true, s.post_shader = shader;
     }},
    {"rewind_pad", [](const H &c, L &l) { l.rewind_pad = c.pad_hotkeys[0]; },
     [](const L &l, const A &, U &s) { s.has_rewind_pad = true, s.rewind_pad = hotkey_or(l.rewind_pad, 0); }},
    {"save_state_menu_pad", [](const H &c, L &l) { l.save_state_menu_pad = c.pad_hotkeys[1]; },
     [](const L &l, const A &, U &s) {
         s.has_save_state_menu_pad = true, s.save_state_menu_pad = hotkey_or(l.save_state_menu_pad, 1);
     }},
    {"fast_forward_speed", [](const H &c, L &l) { l.fast_forward_speed = c.settings.fast_forward_speed; },
     [](const L &l, const A &, U &s) {
         s.has_fast_forward_speed = true, s.fast_forward_speed = psx_fast_forward_preference(l.fast_forward_speed);
     }},
    {"fast_forward_mode", [](const H &c, L &l) { l.fast_forward_mode = c.settings.fast_forward_mode; },
     [](const L &l, const A &, U &s) {
         s.has_fast_forward_mode = true, s.fast_forward_mode = l.fast_forward_mode != 0;
     }},
    {"fast_forward_pad", [](const H &c, L &l) { l.fast_forward_pad = c.pad_hotkeys[2]; },
     [](const L &l, const A &, U &s) {
         s.has_fast_forward_pad = true, s.fast_forward_pad = hotkey_or(l.fast_forward_pad, 2);
     }},
    {"fast_forward_toggle_pad", [](const H &c, L &l) { l.fast_forward_toggle_pad = c.pad_hotkeys[3]; },
     [](const L &l, const A &, U &s) {
         s.has_fast_forward_toggle_pad = true, s.fast_forward_toggle_pad = hotkey_or(l.fast_forward_toggle_pad, 3);
     }},
    {"assist_tools", [](const H &c, L &l) { l.assist_enabled = c.settings.assist_tools ? 1 : 0; },
     [](const L &l, const A &, U &s) { s.has_assist_tools = true, s.assist_tools = l.assist_enabled != 0; }},
    {"skip_launcher", [](const H &c, L &l) { l.skip_launcher = c.skip_launcher; },
     [](const L &l, const A &, U &s) { s.has_skip_launcher = true, s.skip_launcher = l.skip_launcher != 0; }},
    {"player_name", [](const H &c, L &l) { put_text(l.player_name, c.settings.player_name); },
     [](const L &l, const A &, U &s) { s.has_player_name = true, s.player_name = text_of(l.player_name); }},
    {"bios_path", [](const H &c, L &l) { put_text(l.bios_path, c.remembered_bios.string()); },
     [](const L &l, const A &a, U &s) {
         s.has_bios_path = true, s.bios_path = canonical_bios_choice(a.exe_dir, text_of(l.bios_path));
     }},
    // The launcher is handed the disc apart from its record, and hands its
    // choice back as the output path.
    {"disc_path", [](const H &, L &) {},
     [](const L &, const A &a, U &s) {
         if (a.result == RECOMP_LAUNCHER_PLAY && !a.out_path.empty()) s.has_disc_path = true, s.disc_path = a.out_path;
     }},
    {"disc_selected", [](const H &c, L &l) { l.disc_selected = c.settings.disc_selected; },
     [](const L &l, const A &a, U &s) {
         if (a.result == RECOMP_LAUNCHER_PLAY && a.disc_count >= 2 && l.disc_selected >= 1 &&
             static_cast<size_t>(l.disc_selected) <= a.disc_count)
             s.has_disc_selected = true, s.disc_selected = l.disc_selected;
     }},
    {"memcard_card1", [](const H &c, L &l) { put_text(l.memcard_card1, c.settings.memcard_card1.string()); },
     [](const L &l, const A &a, U &s) {
         s.has_memcard_card1 = true, s.memcard_card1 = card_choice(text_of(l.memcard_card1), a.exe_dir);
     }},
    {"memcard_card2", [](const H &c, L &l) { put_text(l.memcard_card2, c.settings.memcard_card2.string()); },
     [](const L &l, const A &a, U &s) {
         s.has_memcard_card2 = true, s.memcard_card2 = card_choice(text_of(l.memcard_card2), a.exe_dir);
     }},
    {"memcard_enable1", [](const H &c, L &l) { l.memcard_enable1 = c.settings.memcard_enable1; },
     [](const L &l, const A &, U &s) { s.has_memcard_enable1 = true, s.memcard_enable1 = l.memcard_enable1 != 0; }},
    {"memcard_enable2", [](const H &c, L &l) { l.memcard_enable2 = c.settings.memcard_enable2; },
     [](const L &l, const A &, U &s) { s.has_memcard_enable2 = true, s.memcard_enable2 = l.memcard_enable2 != 0; }},
    // The players: player 1 in its own fields, the later ones settings.toml
    // keeps in theirs (the ones past them start empty). A later player is
    // written once it has a device (or settings.toml already names one), so
    // an untouched file gains no empty players; its mode and dead zone
    // follow its device.
    {"player_device",
     [](const H &c, L &l) {
         l.p1_device_choice = c.controller_device == "none"       ? RECOMP_LAUNCHER_DEVICE_NONE
                              : c.controller_device == "keyboard" ? RECOMP_LAUNCHER_DEVICE_KEYBOARD
                                                                  : RECOMP_LAUNCHER_DEVICE_PAD;
         put_text(l.p1_device_name, c.controller_device);
         for (int p = 1; p < kSettingsPlayers; p++) {
             RecompLauncherCPlayer &o = l.other_players[p - 1];
             const int kind = launcher_source_from_device(c.settings.player_device[p].c_str());
             o.device_choice = kind == PLAYER_DEVICE_GAMEPAD    ? RECOMP_LAUNCHER_DEVICE_PAD
                               : kind == PLAYER_DEVICE_KEYBOARD ? RECOMP_LAUNCHER_DEVICE_KEYBOARD
                                                                : RECOMP_LAUNCHER_DEVICE_NONE;
             if (kind == PLAYER_DEVICE_GAMEPAD) put_text(o.device_name, c.settings.player_device[p]);
         }
     },
     [](const L &l, const A &, U &s) {
         s.has_player_device[0] = true;
         if (l.p1_device_choice == RECOMP_LAUNCHER_DEVICE_PAD) {
             const std::string name = text_of(l.p1_device_name);
             s.player_device[0] = !name.empty() ? name : l.p1_device_is_keyboard_source ? "keyboard" : "gamepad";
         } else {
             s.player_device[0] = l.p1_device_choice == RECOMP_LAUNCHER_DEVICE_KEYBOARD ? "keyboard" : "none";
         }
         for (int p = 1; p < kSettingsPlayers; p++) {
             const RecompLauncherCPlayer &o = l.other_players[p - 1];
             if (!s.has_player_device[p] && o.device_choice == RECOMP_LAUNCHER_DEVICE_NONE) continue;
             s.has_player_device[p] = true;
             s.player_device[p] = launcher_device_text(o.device_choice, o.device_name, sizeof o.device_name);
         }
     }},
    {"player_pad_mode",
     [](const H &c, L &l) {
         l.p1_pad_mode = c.settings.player_pad_mode[0];
         for (int p = 1; p <= RECOMP_LAUNCHER_OTHER_PLAYERS; p++)
             l.other_players[p - 1].pad_mode = p < kSettingsPlayers ? c.settings.player_pad_mode[p] : 1;
     },
     [](const L &l, const A &, U &s) {
         s.has_player_pad_mode[0] = true, s.player_pad_mode[0] = l.p1_pad_mode;
         for (int p = 1; p < kSettingsPlayers; p++) {
             const int mode = l.other_players[p - 1].pad_mode;
             if (s.has_player_device[p] && (mode == 1 || mode == 2))
                 s.has_player_pad_mode[p] = true, s.player_pad_mode[p] = mode;
         }
     }},
    // A dead zone is written only when its percent changed; player 1's is
    // compared with the percent the launcher was shown.
    {"player_deadzone",
     [](const H &c, L &l) {
         l.p1_deadzone_percent = deadzone_percent(c.controller_deadzone);
         for (int p = 1; p <= RECOMP_LAUNCHER_OTHER_PLAYERS; p++)
             l.other_players[p - 1].deadzone_percent =
                 deadzone_percent(p < kSettingsPlayers ? c.settings.player_deadzone[p] : 3277);
     },
     [](const L &l, const A &a, U &s) {
         const int dz1 = std::clamp(l.p1_deadzone_percent, 0, 100);
         if (dz1 != a.p1_deadzone_percent_at_start)
             s.has_player_deadzone[0] = true, s.player_deadzone[0] = deadzone_from_percent(dz1);
         for (int p = 1; p < kSettingsPlayers; p++) {
             if (!s.has_player_device[p]) continue;
             const int dz = std::clamp(l.other_players[p - 1].deadzone_percent, 0, 100);
             if (!s.has_player_deadzone[p] || dz != deadzone_percent(s.player_deadzone[p]))
                 s.has_player_deadzone[p] = true, s.player_deadzone[p] = deadzone_from_percent(dz);
         }
     }},
    {"multitap", [](const H &c, L &l) { l.multitap = c.multitap; },
     [](const L &l, const A &, U &s) { s.has_multitap = true, s.multitap = l.multitap != 0; }},
    {"multitap_analog", [](const H &c, L &l) { l.multitap_analog = c.multitap_analog; },
     [](const L &l, const A &a, U &s) {
         s.has_multitap_analog = true, s.multitap_analog = !a.digital_only && l.multitap_analog != 0;
     }},
    {"jogcon_force_feedback", [](const H &c, L &l) { l.jogcon_force_feedback = c.jogcon_force_feedback; },
     [](const L &l, const A &, U &s) {
         s.has_jogcon_force_feedback = true, s.jogcon_force_feedback = l.jogcon_force_feedback != 0;
     }},
    {"language",
     [](const H &c, L &l) {
         l.language_index = -1;
         for (size_t i = 0; i < c.languages.size(); i++)
             if (c.languages[i].code == c.language) l.language_index = static_cast<int32_t>(i);
     },
     [](const L &l, const A &a, U &s) {
         if (l.language_index >= 0 && static_cast<size_t>(l.language_index) < a.language_codes.size())
             s.has_language = true, s.language = a.language_codes[static_cast<size_t>(l.language_index)];
     }},
};

} // namespace

bool launcher_maps_field(const std::string &name) {
    int entries = 0;
    for (const LauncherFieldMap &m : kLauncherFieldMaps) entries += name == m.field;
    // A row in a slot of the record is carried by the table walk alone.
    const SettingField *f = setting_field(name);
    return f && launcher_field_slotted(*f) ? entries == 0 : entries == 1;
}

std::vector<std::string> launcher_mapped_fields() {
    std::vector<std::string> names;
    for (const LauncherFieldMap &m : kLauncherFieldMaps) names.emplace_back(m.field);
    return names;
}

RecompLauncherCSettings launcher_settings_from(const HostRuntimeConfig &cfg) {
    RecompLauncherCSettings l{};
    for (const LauncherFieldMap &m : kLauncherFieldMaps) m.show(cfg, l);
    // The rows the views draw from the table alone.
    launcher_fields_show(cfg.settings, l);
    l.volume_percent = host_volume_get();
    return l;
}

void adopt_launcher_choices(const RecompLauncherCSettings &l, const LauncherAdoption &a, UserSettings &s) {
    for (const LauncherFieldMap &m : kLauncherFieldMaps) m.adopt(l, a, s);
    launcher_fields_adopt(l, s);
    // Never written back from here.
    s.has_auto_skip_fmv = false;
    s.has_turbo_loads = false;
}

int adopt_changed_launcher_choices(const RecompLauncherCSettings &start, const std::string &start_out,
                                   const RecompLauncherCSettings &end, const LauncherAdoption &a, UserSettings &s) {
    LauncherAdoption a_start = a;
    a_start.out_path = start_out;
    UserSettings base = s, from = s;
    adopt_launcher_choices(start, a_start, base);
    adopt_launcher_choices(end, a, from);
    // Every setting the launcher edits, as the field table lists them.
    int taken = 0;
    for (const SettingField &f : setting_fields()) {
        if (!f.launcher) continue;
        for (int p = 0; p < field_values(f); p++) {
            if (field_present(f, from, p) == field_present(f, base, p) && field_value_equal(f, from, base, p)) continue;
            field_copy(f, from, s, p);
            taken++;
        }
    }
    // Never written back from here.
    s.has_auto_skip_fmv = false;
    s.has_turbo_loads = false;
    return taken;
}

namespace {

// BIOS preselection: the command-line BIOS (shown even where the build
// cannot use it, so that the dashboard says so), settings.toml's, then
// bios.cfg's; else a retail dump beside the program, adopted once.
std::string preselect_bios(const HostRuntimeConfig &cfg, const char *argv0, const std::string &cli_bios,
                           bool cli_bios_given) {
    const bool selectable = psx_bios_has_selectable() || psx_bios_registry_seeded_count() == 0 ||
                            psx_bios_module_supported(cfg.exe_dir.string().c_str());
    std::string chosen;
    if (cli_bios_given) chosen = cli_bios;
    else if (cfg.settings.has_bios_path && !cfg.settings.bios_path.empty()) chosen = cfg.settings.bios_path.string();
    else if (selectable) chosen = launcher_sidecar_read(cfg.exe_dir.string(), cfg.exe_dir.string(), "bios.cfg");
    std::string found = canonical_bios_choice(cfg.exe_dir, chosen);
    std::error_code ec;
    const fs::path kept = launcher_sidecar_folder(cfg.exe_dir.string(), cfg.exe_dir.string(), "bios.cfg");
    if (found.empty() && selectable && !fs::exists(kept / "bios.cfg", ec)) {
        found = discover_retail_bios_near(argv0);
        if (!found.empty()) {
            write_cached_path_in(cfg.exe_dir, "bios.cfg", found);
            std::fprintf(stderr, "quorvalen: setup adopted retail BIOS %s\n", found.c_str());
        }
    }
    return found;
}

LauncherAdoption adoption_for(const HostRuntimeConfig &cfg, int result, const char *out) {
    LauncherAdoption a;
    a.result = result;
    a.exe_dir = cfg.exe_dir;
    a.out_path = out;
    a.disc_count = cfg.discs.size();
    for (const auto &l : cfg.languages) a.language_codes.push_back(l.code);
    a.digital_only = cfg.game.runtime.controller == "digital";
    a.shader_at_start = launcher_shader_at_start(cfg);
    a.p1_deadzone_percent_at_start = deadzone_percent(cfg.controller_deadzone);
    return a;
}

} // namespace

void launcher_apply_session_choices(const UserSettings &adopted, HostRuntimeConfig &cfg) {
    // The choices made in the launcher are this session's, not only the
    // next start's: the rows the launcher edits go through the same mapping
    // settings.toml does. The other rows keep what start-up resolved, so
    // that an environment variable or option laid over the file's value
    // stays in force after the launcher too.
    const UserSettings before = cfg.settings;
    cfg.settings = adopted;
    for (const SettingField &f : setting_fields()) {
        if (!f.launcher) continue;
        for (int p = 0; p < field_values(f); p++) {
            if (!field_present(f, adopted, p)) continue;
            if (f.apply) f.apply(adopted, p, cfg);
            if (field_present(f, before, p) != field_present(f, adopted, p) ||
                !field_value_equal(f, before, adopted, p))
                cfg.origins.set(f, p, SettingOrigin::Launcher);
        }
    }
}

int run_launcher_phase(HostRuntimeConfig &cfg, const char *argv0, const std::string &cli_bios, bool cli_bios_given,
                       const LauncherPhaseOps &ops, const std::function<bool()> &join_worker, LauncherVisit *visit) {
    // Every way out of the process joins the overlay worker first; a worker
    // that failed ends the run with 1 whatever the launcher chose.
    auto joined = [&] { return !join_worker || join_worker(); };
    launcher_boot_timing_mark("host:before_sdl_init");
    if (!ops.sdl_init()) return -1;
    launcher_boot_timing_mark("host:after_sdl_init");
    recomp_launcher_set_preserve_sdl(1);

    LauncherGameInfoStore store;
    store.preselected_bios = preselect_bios(cfg, argv0, cli_bios, cli_bios_given);
    RecompLauncherCSettings settings = launcher_settings_from(cfg);
    put_text(settings.bios_path, store.preselected_bios);
    const std::string title = cfg.window_title + " - Launcher";
    bios_launcher().argv0 = argv0;
    launcher_disc_services().expected_serial = cfg.game.id;
    launcher_disc_services().expected_crc = cfg.game.disc_crc;
    launcher_disc_services().has_crc = cfg.game.has_disc_crc;
    RecompLauncherCGameInfo info;
    launcher_fill_game_info(cfg, argv0, info, store);
    if (visit && !visit->start_failure.empty()) info.start_failure = visit->start_failure.c_str();

    launcher_boot_timing_mark("host:setup_checks_done");
    launcher_boot_timing_mark("host:before_run_window");
    char out[RECOMP_LAUNCHER_OUT_PATH] = {};
    // The dashboard shows the disc the session would play: the command
    // line's when it names one.
    const std::string initial_disc =
        visit && !visit->cli_disc.empty() ? visit->cli_disc : launch_configured_disc(cfg).string();
    // What the window opens with, as the launcher corrected it: only what
    // differs from it at the end is the user's change, and only that is
    // written.
    RecompLauncherCSettings at_start = settings;
    info.opened_settings = &at_start;
    // A stop signal while the window shows closes the launcher, so that
    // the choices are kept and the process ends as a close ends it.
    psx_crash_trace_serve_stops(1);
    const int result = ops.run_window(title.c_str(), &info, &settings, initial_disc.c_str(), out, sizeof out);
    psx_crash_trace_serve_stops(0);
    launcher_boot_timing_mark("host:after_run_window");
    out[sizeof out - 1] = '\0';

    switch (result) {
    case RECOMP_LAUNCHER_REGIONAL:
        if (!joined()) return ops.sdl_quit(), 1;
        ops.sdl_quit();
        return ops.regional_handoff();
    case RECOMP_LAUNCHER_REGENERATED: {
        std::printf("quorvalen: relaunch after generate/rebuild\n");
        if (!joined()) return ops.sdl_quit(), 1;
        // The output path is the disc the build was made from (empty: none
        // is recorded); the codegen host asks the launcher for what to
        // start. It ends the process once that started, and returns when it
        // could not.
        ops.codegen_relaunch(out);
        ops.sdl_quit();
        return 1;
    }
    case RECOMP_LAUNCHER_PLAY:
    case RECOMP_LAUNCHER_CLOSED: break;
    default: return -1; // the window could not be shown: go on with what was loaded
    }

    const LauncherAdoption adoption = adoption_for(cfg, result, out);
    // The file gains only what the user changed; this session plays with
    // every choice the window showed, even when the file could not be
    // written (or read).
    const bool saved = update_user_settings_if(cfg.settings_path, [&](UserSettings &s) {
        return adopt_changed_launcher_choices(at_start, initial_disc, settings, adoption, s) > 0;
    });
    if (!saved)
        std::fprintf(stderr, "quorvalen: %s was not updated (it could not be read or written)\n",
                     cfg.settings_path.string().c_str());
    UserSettings adopted = cfg.settings;
    adopt_launcher_choices(settings, adoption, adopted);
    if (cfg.has_game_config && !adoption.digital_only && settings.multitap_analog != at_start.multitap_analog) {
        std::string why;
        if (!upsert_game_toml_controller_bool(cfg.game_config_path, "multitap_analog", settings.multitap_analog != 0,
                                              &why) &&
            !why.empty())
            std::fprintf(stderr, "quorvalen: %s\n", why.c_str());
    }

    if (result == RECOMP_LAUNCHER_CLOSED) {
        std::printf("quorvalen: launcher closed; exiting.\n");
        const bool ok = joined();
        ops.sdl_quit();
        return ok ? 0 : 1;
    }
    const std::string bios(settings.bios_path, strnlen(settings.bios_path, sizeof settings.bios_path));
    write_cached_path_in(cfg.exe_dir, "bios.cfg", canonical_bios_choice(cfg.exe_dir, bios));
    if (visit) visit->played = true;
    launcher_apply_session_choices(adopted, cfg);
    // Players past settings.toml's are told here; the others at the
    // session's set-up.
    for (int p = kSettingsPlayers; p <= RECOMP_LAUNCHER_OTHER_PLAYERS; p++) {
        const RecompLauncherCPlayer &o = settings.other_players[p - 1];
        if (o.device_choice != RECOMP_LAUNCHER_DEVICE_NONE)
            host_players_report_unreachable(
                p + 1, launcher_device_text(o.device_choice, o.device_name, sizeof o.device_name).c_str());
    }
    host_volume_set(settings.volume_percent);
    if (out[0]) {
        write_cached_path_in(cfg.exe_dir, "disc.cfg", normalize_disc_path_for_launch(out));
        cfg.remembered_disc = normalize_disc_path_for_launch(out);
    }
    return -1;
}

namespace {

// The start-up's warnings while the session Play chose is checked: kept
// for the launcher's window instead of a desktop box, and nothing is
// picked on the desktop (the launcher is where a file is chosen).
class StartCheckPrompts : public RuntimePrompts {
public:
    std::string text;
    bool pick_file(const std::string &, const char *, fs::path &) override { return false; }
    void warning_box(const std::string &title, const std::string &message) override {
        if (!text.empty()) text += "\n\n";
        text += title + ": " + message;
    }
};

} // namespace

SessionBiosChoice session_bios_choice(const HostRuntimeConfig &cfg, const std::string &cli_bios, bool cli_given) {
    SessionBiosChoice c;
    c.option = cli_bios;
    if (cli_given) {
        c.given_by = "--bios";
    } else if (cfg.settings.has_bios_path && !cfg.settings.bios_path.empty()) {
        c.option = host_resolve(cfg.exe_dir, cfg.settings.bios_path).string();
        c.given_by = "settings.toml [bios] path";
    }
    return c;
}

bool launcher_session_can_start(const HostRuntimeConfig &cfg, const SessionBiosChoice &bios, const char *argv0,
                                std::string *why) {
    StartCheckPrompts prompts;
    RuntimePrompts *before = host_runtime_prompts();
    host_set_runtime_prompts(&prompts);
    std::string reason;
    if (resolve_bios_for_runtime(bios.option, argv0, bios.given_by).empty()) {
        reason = "No BIOS can be used.";
    } else {
        fs::path disc;
        char text[512] = {};
        IsoDisc *opened = nullptr;
        if (resolve_launch_disc(cfg, nullptr, argv0, disc) >= 0) reason = "No disc image is selected.";
        else if (!disc.empty() && !iso_open_disc(disc.string().c_str(), &opened, text, sizeof text))
            reason = std::string("The disc cannot be read: ") + text;
        if (opened) iso_close(opened);
    }
    host_set_runtime_prompts(before);
    if (reason.empty()) return true;
    if (why) *why = prompts.text.empty() ? reason : prompts.text;
    return false;
}

int run_launch_decision(LaunchOptions &opts, HostRuntimeConfig &cfg, const char *argv0, const LauncherPhaseOps &ops,
                        const std::function<bool()> &join_worker) {
    LaunchDecisionInput in;
    in.game_mode = {std::getenv("PSX_GAME_MODE"), std::getenv("XDG_CURRENT_DESKTOP"),
                    std::getenv("GAMESCOPE_WAYLAND_DISPLAY"), std::getenv("SteamGamepadUI"), opts.game_mode};
    in.force_launcher = opts.force_launcher;
    in.no_launcher = opts.no_launcher;
    in.headless = opts.headless;
    in.hidden_window = opts.hidden_window;
    in.no_launcher_env = cfg.no_launcher_env;
    in.settings_skip_launcher = cfg.skip_launcher;
    in.cli_disc = opts.has_disc_path;
    std::error_code ec;
    in.remembered_disc_exists = !cfg.remembered_disc.empty() && fs::exists(cfg.remembered_disc, ec);
    const LaunchDecision d = decide_launch(in);
    if (!d.game_mode_line.empty()) std::printf("%s\n", d.game_mode_line.c_str());
    if (d.fullscreen) cfg.video.fullscreen = 1;
    if (!d.run_launcher) return -1;
    LauncherVisit visit;
    if (opts.has_disc_path) visit.cli_disc = opts.disc_path;
    for (;;) {
        visit.played = false;
        const int code = run_launcher_phase(cfg, argv0, opts.bios_path, opts.bios_given, ops, join_worker, &visit);
        if (code >= 0 || !visit.played) return code;
        // What the window showed and Play chose is this session's, in
        // place of the command line's.
        opts.has_disc_path = false;
        opts.disc_path.clear();
        visit.cli_disc.clear();
        // The window's BIOS is this session's settings.toml choice now.
        opts.bios_given = false;
        if (launcher_session_can_start(cfg, session_bios_choice(cfg, opts.bios_path, false), argv0,
                                       &visit.start_failure)) {
            // The window's choices are laid over the resolved configuration;
            // the command line keeps the last word over them.
            apply_command_line(opts, cfg);
            return -1;
        }
        std::fprintf(stderr, "quorvalen: the game could not start; the launcher opens again\n");
    }
}

fs::path launch_configured_disc(const HostRuntimeConfig &cfg) {
    return cfg.remembered_disc.empty() ? cfg.default_disc : cfg.remembered_disc;
}

namespace {

// The boot serial the game's configuration expects, empty when none.
std::string launch_disc_serial(const HostRuntimeConfig &cfg) {
    return cfg.has_game_config && !cfg.game.disc_serials.empty() ? cfg.game.disc_serials.front() : std::string();
}

} // namespace

fs::path known_launch_disc(const HostRuntimeConfig &cfg, const LaunchOptions &opts, const char *argv0) {
    return known_disc_in_folder(exe_dir_from_argv(argv0), launch_configured_disc(cfg),
                                opts.has_disc_path ? opts.disc_path.c_str() : nullptr, launch_disc_serial(cfg));
}

int resolve_launch_disc(const HostRuntimeConfig &cfg, const char *cli_disc, const char *argv0, fs::path &disc) {
    disc.clear();
    const bool has_cli = cli_disc && *cli_disc;
    const fs::path configured = launch_configured_disc(cfg);
    if (!has_cli && !cfg.has_game_config && configured.empty() &&
        read_cached_path_in(exe_dir_from_argv(argv0), "disc.cfg").empty())
        return -1; // nothing names a disc: the session starts with an empty drive
    disc = resolve_disc_for_runtime(configured, has_cli ? cli_disc : nullptr, launch_disc_serial(cfg), argv0);
    if (cfg.has_game_config && disc.empty()) {
        std::fprintf(stderr, "quorvalen: no disc image selected; exiting.\n");
        return 1;
    }
    return -1;
}

int commit_launch_mods(const HostRuntimeConfig &cfg, const fs::path &disc, bool netplay) {
    HostLaunchTimingScope scope(HostLaunchStage::runtime_commit, nullptr, nullptr);
    std::string error;
    if (netplay) {
        if (mod_runtime_commit_netplay_match(disc.string(), cfg.video.aspect[0], cfg.video.aspect[1], &error))
            return scope.record().succeeded = 1, -1;
        std::fprintf(stderr,
                     cfg.content_negotiation ? "quorvalen: cannot apply netplay mods: %s\n"
                                                          : "quorvalen: cannot clear mods for netplay: %s\n",
                     error.c_str());
        return 1;
    }
    if (!mod_runtime_commit(disc, &error, true)) {
        std::fprintf(stderr, "quorvalen: cannot launch with selected mods: %s\n", error.c_str());
        return 1;
    }
    // Names the content the session runs with, so that two runs can be told
    // apart; nothing is said when mods are unavailable.
    if (!mod_runtime_fingerprint().empty())
        std::printf("quorvalen: mod plan committed: %zu package(s), fingerprint %s\n",
                    mod_runtime_committed_package_count(), mod_runtime_fingerprint().c_str());
    scope.record().succeeded = 1;
    return -1;
}

} // namespace QuorvalenV4
