#include "launcher/launcher_model.h"

#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <locale.h>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "launcher/launcher_files.h"
#include "launcher/launcher_memcard.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_util.h"

using launcher_util::put;
using launcher_util::readable_file;
using launcher_util::same_ci;

namespace {

const LauncherButton kPsxButtons[] = {
    {"Up", 0},           {"Down", 1},          {"Left", 2},          {"Right", 3},          {"Triangle", 4},
    {"Circle", 5},       {"Cross", 6},         {"Square", 7},        {"L1", 8},             {"L2", 9},
    {"R1", 10},          {"R2", 11},           {"L3", 12},           {"R3", 13},            {"Start", 14},
    {"Select", 15},      {"L-Stick Up", 16},   {"L-Stick Down", 17}, {"L-Stick Left", 18},  {"L-Stick Right", 19},
    {"R-Stick Up", 20},  {"R-Stick Down", 21}, {"R-Stick Left", 22}, {"R-Stick Right", 23},
};
const char *const kPsxColumn0[] = {"game", "controller", "save", nullptr};
const char *const kPsxColumn1[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char *const kPsxColumn2[] = {"controller_config", nullptr};
// Every image kind the disc reader opens: a cue sheet, a CHD, and a track
// image of raw or cooked sectors by any of its usual names.
const char *const kPsxPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

const LauncherButton kSnesButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};
const char *const kSnesPatterns[] = {"*.sfc", "*.smc"};

// Player 1's keyboard defaults for the first twelve buttons.
const char *const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};

// Paths and text are UTF-8 on this system unless the user's locale says
// otherwise: say so once, as paths with other characters may not open.
// The user's locale is looked at as an object of its own: the process
// locale is never switched, as other threads (the overlay worker) format
// numbers by it meanwhile.
void warn_character_set_once() {
    static std::once_flag once; // kept apart: the warning is said once per process
    std::call_once(once, [] {
        std::string codeset = "unknown";
        if (locale_t user = ::newlocale(LC_ALL_MASK, "", locale_t(0))) {
            const char *cs = ::nl_langinfo_l(CODESET, user);
            if (cs && *cs) codeset = cs;
            ::freelocale(user);
        }
        if (codeset != "UTF-8" && codeset != "utf8")
            std::fprintf(stderr,
                         "[launcher] process character set is %s, not UTF-8; paths with non-ASCII characters may "
                         "not open\n",
                         codeset.c_str());
    });
}

// The first line of a sidecar file in the working folder, else beside the
// configuration file (or in the per-user folder the launcher keeps them in
// for a read-only program), resolved against its folder; empty when there
// is none.
std::string sidecar_entry(const LauncherModel *m, const char *name) {
    return launcher_sidecar_read({std::string(), launcher_config_dir(m->config_path)}, m->exe_dir, name);
}

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

char *memcard_field(LauncherModel *m, int slot) { return slot == 0 ? m->settings.memcard_card1 : m->settings.memcard_card2; }

// The host's summary of the slot's card file.
void inspect_memcard(LauncherModel *m, int slot) {
    const char *path = memcard_field(m, slot);
    RecompLauncherCMemcard card{};
    if (!m->memcard_inspect_cb || !*path || !m->memcard_inspect_cb(path, &card)) return;
    m->memcard_mask[slot] = 0;
    for (int b = 0; b < 15; b++)
        if (card.block_used[b]) m->memcard_mask[slot] |= uint16_t(1u << b);
    m->memcard_inspected[slot] = 1;
    m->memcard_formatted[slot] = card.formatted != 0;
    m->memcard_blocks_used[slot] = card.blocks_used;
}

const LauncherSystemProfile kSystemProfilePsx = {
    "psx",
    "PLAYSTATION",
    "psx",
    "Disc",
    kPsxButtons,
    24,
    {"pad.tga", "pad_analog.tga", "pad_digital.tga"},
    8,
    nullptr,
    0,
    1,
    2,
    0,
    1,
    0x2c391u,
    {kPsxColumn0, kPsxColumn1, kPsxColumn2},
    kPsxPatterns,
    6,
    "PlayStation disc images (.cue, .bin, .img, .iso, .car, .chd)",
    1,
    "brand_psx.tga",
};

const LauncherSystemProfile kSystemProfileSnes = {
    "snes",  "SUPER NINTENDO", "snes", "ROM",   kSnesButtons, 12, {"pad.tga", "pad.tga", "pad.tga"}, 2, nullptr, 0, 0,
    0,       0,                0,      0x0u,    {kPsxColumn0, kPsxColumn1, kPsxColumn2}, kSnesPatterns, 2,
    "Super Nintendo ROM images (.sfc, .smc)", 1, "brand_snes.tga",
};

} // namespace

extern "C" {

const LauncherSystemProfile *launcher_profile_psx(void) { return &kSystemProfilePsx; }
const LauncherSystemProfile *launcher_profile_snes(void) { return &kSystemProfileSnes; }

void launcher_model_normalize_settings(LauncherModel *m) {
    if (!m) return;
    RecompLauncherCSettings &s = m->settings;
    // The disc set: 1-based in the settings, an index here.
    m->disc_selected = m->disc_count > 0 ? clamp_int(s.disc_selected - 1, 0, m->disc_count - 1) : -1;
    if (m->aspect_caps) {
        const int v = s.aspect_choice;
        if ((v == 1 || v == 2) && (m->aspect_caps & (1 << v))) {
        } else if (v == 2 && (m->aspect_caps & 2)) {
            s.aspect_choice = 1;
        } else {
            s.aspect_choice = 0;
        }
    }
    // A width of the user's own that the Window size cycle does not list is
    // kept as it is (the row shows it, PLAY hands it back): only a width that
    // is no width at all falls back to the smallest listed one.
    if (m->offers_window_width && s.window_width <= 0) s.window_width = 960;
    if (m->offers_frame_interp) {
        const int f = s.frame_interpolation_fps;
        if (f != 0 && f != 90 && f != 120 && f != 144 && f != 165 && f != 240) s.frame_interpolation_fps = 0;
    }
    if (m->offers_vsync && (s.vsync_choice < 1 || s.vsync_choice > 3)) s.vsync_choice = RECOMP_LAUNCHER_VSYNC_ON;
    if (m->offers_rewind) {
        const int d = s.rewind_depth, i = s.rewind_interval;
        if (d != 50 && d != 100 && d != 150 && d != 200) s.rewind_depth = 50;
        if (i != 1 && i != 4 && i != 8 && i != 12 && i != 15) s.rewind_interval = 15;
    }
    if (m->offers_fmv_filter && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
    if (m->offers_run_ahead) s.run_ahead = clamp_int(s.run_ahead, 0, 4);
    if (m->offers_mouse) {
        // Nothing above 0 (or not a number) is no set-up: player 1's mouse
        // starts again from its defaults.
        if (!(s.mouse_sensitivity > 0.0f)) {
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = s.mouse_invert_y = 0;
            for (int32_t &b : s.mouse_bind) b = -1;
        } else if (s.mouse_sensitivity > 0.5f) {
            s.mouse_sensitivity = 0.5f;
        } else if (s.mouse_sensitivity < 0.01f) {
            s.mouse_sensitivity = 0.01f;
        }
    }
    if (m->offers_gyro)
        s.gyro_sensitivity = !(s.gyro_sensitivity > 0.0f) ? 1.0f : std::min(std::max(s.gyro_sensitivity, 0.25f), 4.0f);
    launcher_model_apply_renderer_settings(m);
    // -1 keeps its meaning of "no language chosen".
    s.language_index = m->language_count > 0 ? clamp_int(s.language_index, -1, m->language_count - 1) : -1;
}

void launcher_model_init(LauncherModel *m, const RecompLauncherCSettings *settings,
                         const RecompLauncherCGameInfo *gi, const char *initial_disc_path) {
    if (!m) return;
    // 1. Zero the whole model.
    std::memset(m, 0, sizeof *m);
    // 2. The character set, once per process.
    warn_character_set_once();
    // 3. The host's description, normalised.
    if (gi) {
        m->title = gi->title && *gi->title ? gi->title : "Unknown Game";
        m->region = gi->region ? gi->region : "";
        m->platform_name = gi->platform_display_name ? gi->platform_display_name : "";
        m->media_word = gi->media_word && *gi->media_word ? gi->media_word : "ROM";
        m->media_cache_name = gi->media_cache_name && *gi->media_cache_name ? gi->media_cache_name : "rom.cfg";
        m->config_path = gi->menu_config_path;
        m->binds_path = gi->menu_keybinds_path;
        m->player_count = gi->players == 0 ? 2 : clamp_int(gi->players, 1, LAUNCHER_MAX_PLAYERS);
        m->language_count = gi->language_count >= 1 ? std::min(gi->language_count, (int32_t)RECOMP_LAUNCHER_MAX_LANGUAGES) : 0;
        m->languages = m->language_count ? gi->languages : nullptr;
        m->renderer_count = gi->renderer_count >= 1 ? std::min(gi->renderer_count, (int32_t)3) : 0;
        m->renderer_labels = m->renderer_count ? gi->renderers : nullptr;
        m->aspect_caps = gi->aspect_caps & 6;
        m->offers_window_width = gi->offers_window_width != 0;
        m->offers_vsync = gi->offers_vsync != 0;
        m->offers_frame_interp = gi->offers_frame_interp != 0;
        m->offers_pad_mode = gi->offers_pad_mode != 0;
        m->pad_mode_selectable = gi->pad_mode_selectable != 0;
        m->default_pad_mode = clamp_int(gi->default_pad_mode, 0, 2);
        m->disc_verify_cb = gi->disc_verify;
        m->memcard_inspect_cb = gi->memcard_inspect;
        m->bios_verify_cb = gi->bios_verify;
        m->quick_mods_enabled = gi->quick_controls != 0;
        m->assist_tools_enabled = gi->assist_tools_enabled != 0;
        m->game_info = gi;
        if (gi->start_failure) put(m->start_failure, gi->start_failure);
        m->disc_count = gi->discs ? std::min(gi->disc_count, (int32_t)LAUNCHER_MAX_DISCS) : 0;
        if (m->disc_count < 0) m->disc_count = 0;
        for (int i = 0; i < m->disc_count; i++) {
            m->disc_numbers[i] = gi->discs[i].number;
            m->disc_default_paths[i] = gi->discs[i].default_path;
        }
        // The setup host's group counts only when the host says it is one.
        if (gi->setup_host) {
            m->setup_host = 1;
            m->setup_required = gi->setup_required != 0;
            m->build_after_prepare = gi->build_after_prepare != 0;
            m->restart_after_build = gi->restart_after_build != 0;
            m->prepare_disc_cb = gi->prepare_disc;
            m->prepare_disc_progress_cb = gi->prepare_disc_progress;
            m->rebuild_cb = gi->rebuild;
            m->bios_prepare_cb = gi->bios_prepare;
            m->pgo_cb = gi->setup_pgo;
            m->fmv_timing_cb = gi->setup_fmv_timing;
            m->toolchain_ensure_cb = gi->setup_ensure_toolchain;
            m->toolchain_ready_cb = gi->setup_toolchain_ready;
            m->toolchain_update_cb = gi->setup_toolchain_update_available;
            m->toolchain_note_cb = gi->setup_toolchain_repair_note;
            // The toolchain step exists where the host builds the game.
            m->toolchain_step = gi->setup_ensure_toolchain != nullptr || gi->setup_toolchain_ready != nullptr;
            m->persist_setup_cb = gi->setup_persist;
            m->persist_disc_set_cb = gi->setup_persist_discs;
            m->persist_user = gi->setup_user;
            // Why the last deferred rebuild failed, shown until one succeeds.
            if (gi->setup_last_build_error && *gi->setup_last_build_error) put(m->job_error, gi->setup_last_build_error);
        }
        // Netplay is offered only when the host sets both its flag and its table.
        m->netplay_callbacks = gi->netplay_supported ? gi->netplay : nullptr;
        m->netplay_available = gi->netplay_supported != 0 && gi->netplay != nullptr;
        m->netplay_view_sizes = gi->netplay_view_sizes;
        m->netplay_view_size_count =
            gi->netplay_view_sizes ? (gi->netplay_view_size_count < 16 ? gi->netplay_view_size_count : 16) : 0;
        m->netplay_view_cb = gi->lobby_view;
        m->mod_provider = gi->mods;
        m->offers_audio_rate = gi->offers_audio_rate != 0;
        m->offers_fmv_filter = gi->offers_fmv_filter != 0;
        m->offers_rewind = gi->offers_rewind != 0;
        m->offers_run_ahead = gi->offers_run_ahead != 0;
        m->offers_mouse = gi->offers_mouse != 0;
        m->offers_gyro = gi->offers_gyro != 0;
        m->binds_in_settings = gi->binds_in_settings != 0;
        m->offers_shader = gi->offers_shader != 0;
        m->offers_antialiasing = gi->offers_antialiasing != 0;
        m->offers_skip_fmv = gi->offers_skip_fmv != 0;
        m->offers_render_pipeline = gi->offers_render_pipeline != 0;
        m->hide_linear_filter = gi->hide_linear_filter != 0;
        m->offers_spu_hq = gi->offers_spu_hq != 0;
        m->offers_identity = gi->offers_identity != 0;
        m->offers_launcher_hotkey = gi->offers_launcher_hotkey != 0;
        m->audio_device_count = gi->audio_devices ? std::max(gi->audio_device_count, (int32_t)0) : 0;
        m->audio_devices = m->audio_device_count ? gi->audio_devices : nullptr;
        m->identity_note = gi->identity_note;
        m->assist_action_count = clamp_int(gi->assist_action_count, 0, 8);
        m->assist_pad_id = gi->assist_pad_id;
        std::memcpy(m->assist_default_binds, gi->assist_default_binds, sizeof m->assist_default_binds);
    } else {
        m->title = "Unknown Game";
        m->region = "";
        m->platform_name = "";
        m->media_word = "ROM";
        m->media_cache_name = "rom.cfg";
        m->player_count = 2;
    }
    // 4. The host's settings block.
    if (settings) m->settings = *settings;
    // A host that names no assist actions of its own has its shortcuts
    // bound here; a single button of its direct shortcut is a one-button
    // chord (it fires without Select).
    if (gi && m->assist_action_count == 0 && gi->host_shortcut_count > 0) {
        m->assist_is_host_shortcuts = 1;
        m->assist_action_count = clamp_int(gi->host_shortcut_count, 0, 4);
        m->assist_pad_id = gi->direct_shortcut - 1;
        const int32_t codes[4] = {m->settings.rewind_pad, m->settings.save_state_menu_pad, m->settings.fast_forward_pad,
                                  m->settings.fast_forward_toggle_pad};
        for (int i = 0; i < m->assist_action_count; i++) {
            m->assist_pad_bind[i] = codes[i];
            m->assist_default_binds[8 + i] = gi->host_shortcut_pad_defaults[i];
        }
    }
    {
        char exe[1024];
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            exe[n] = '\0';
            if (char *slash = std::strrchr(exe, '/')) *slash = '\0';
            put(m->exe_dir, exe);
        }
    }
    // 5. Settings values within what the host offers.
    launcher_model_normalize_settings(m);
    // 6. Player name and the network defaults.
    const RecompLauncherCNetplayCallbacks *np = m->netplay_callbacks;
    if (!m->settings.player_name[0] && np && np->player_name) put(m->settings.player_name, np->player_name(np->user));
    if (m->settings.player_name[0]) std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", m->settings.player_name);
    if (np && np->lobby_server) put(m->lobby_server, np->lobby_server(np->user));
    put(m->net_port_text, "7777");
    put(m->net_public_address, "Detecting...");
    put(m->net_local_address, "127.0.0.1");
    m->room_joinable = 1;
    // 7. The host's default settings, when it has them.
    if (gi && gi->default_settings) {
        m->host_defaults = *gi->default_settings;
        m->defaults_available = 1;
    }
    // 8. The profile by display name.
    if (gi && same_ci(gi->platform_display_name, "PLAYSTATION")) m->platform_profile = launcher_profile_psx();
    else m->platform_profile = launcher_profile_snes();
    // 9. Players and room size.
    m->player_count = std::min(m->platform_profile->max_players, m->player_count > 0 ? m->player_count : 1);
    m->room_size = m->player_count == 1 ? 2 : m->player_count;
    // 10. Pad modes; player 1's source and dead zone are the host's.
    for (int p = 0; p < LAUNCHER_MAX_PLAYERS; p++) m->player_pad_mode[p] = p == 0 ? m->settings.p1_pad_mode : 1;
    m->player_source[0] = clamp_int(m->settings.p1_device_choice, 0, 2);
    m->player_deadzone[0] = clamp_int(m->settings.p1_deadzone_percent, 0, 100);
    if (m->player_source[0] == LAUNCHER_SOURCE_GAMEPAD) put(m->player_gamepad_name[0], m->settings.p1_device_name);
    // The other players' choices come in the block's player records.
    for (int p = 1; p < LAUNCHER_MAX_PLAYERS; p++) {
        const RecompLauncherCPlayer &o = m->settings.other_players[p - 1];
        m->player_source[p] = clamp_int(o.device_choice, 0, 2);
        m->player_deadzone[p] = clamp_int(o.deadzone_percent, 0, 100);
        if (o.pad_mode == 1 || o.pad_mode == 2) m->player_pad_mode[p] = o.pad_mode;
        if (m->player_source[p] == LAUNCHER_SOURCE_GAMEPAD) put(m->player_gamepad_name[p], o.device_name);
    }
    if (m->offers_pad_mode) {
        if (!m->pad_mode_selectable) {
            for (int p = 0; p < LAUNCHER_MAX_PLAYERS; p++) m->player_pad_mode[p] = m->default_pad_mode;
        } else {
            for (int p = 0; p < LAUNCHER_MAX_PLAYERS; p++)
                if (m->player_pad_mode[p] == 0) m->player_pad_mode[p] = 1;
        }
        m->settings.p1_pad_mode = m->player_pad_mode[0];
    }
    // 11. Initial media: the host's lock, the initial path, then the sidecars.
    if (gi && gi->disc_selection_locked && initial_disc_path && *initial_disc_path) {
        launcher_model_set_rom(m, initial_disc_path);
        m->media_locked = 1;
    } else {
        std::string chosen;
        if (readable_file(initial_disc_path)) chosen = initial_disc_path;
        const char *names[3] = {m->media_cache_name, "rom.cfg", "disc.cfg"};
        for (int i = 0; i < 3 && chosen.empty(); i++) {
            bool repeat = false;
            for (int j = 0; j < i; j++) repeat = repeat || std::strcmp(names[i], names[j]) == 0;
            if (repeat) continue;
            const std::string entry = sidecar_entry(m, names[i]);
            if (readable_file(entry.c_str())) chosen = entry;
        }
        if (!chosen.empty()) launcher_model_set_rom(m, chosen.c_str());
    }
    // 12. Memory cards.
    for (int i = 0; i < 2; i++) inspect_memcard(m, i);
    // 13. The view state.
    m->view = LAUNCHER_VIEW_DASHBOARD;
    m->action = LAUNCHER_ACTION_NONE;
    m->setup_open = 0;
    m->setup_advance = 1;
    m->toolchain_auto_download = 1;
    m->job_progress = -1.0f;
    // 14. The BIOS status.
    launcher_model_refresh_bios_status(m);
    // 15-16. No lobby return without a netplay table; the wizard's steps
    // exist with a setup host only. 17. The toolchain step: without one the
    // toolchain counts as ready.
    if (!m->toolchain_step) {
        m->toolchain_ready = 1;
    } else if (m->toolchain_ready_cb && m->toolchain_ready_cb()) {
        m->toolchain_ready = 1;
        m->toolchain_system = gi && gi->setup_toolchain_is_system && gi->setup_toolchain_is_system();
        if (m->toolchain_update_cb &&
            m->toolchain_update_cb(m->toolchain_current_version, sizeof m->toolchain_current_version,
                                   m->toolchain_latest_version, sizeof m->toolchain_latest_version))
            m->toolchain_update_available = 1;
    } else if (m->toolchain_note_cb) {
        if (const char *note = m->toolchain_note_cb()) put(m->job_status, note);
    }
    // The setup host opens its wizard at start when there is no readable
    // disc, when a checked BIOS is neither usable nor waiting to be
    // prepared, or when the host requires setup; the toolchain page comes
    // first while the toolchain is missing or an update is offered.
    if (m->setup_host) {
        const bool no_disc = !m->media_set || std::strcmp(m->media_size_text, "--") == 0;
        const bool bios_blocked = launcher_model_bios_applies(m) && !m->bios_ok && !m->bios_needs_prepare;
        if (no_disc || bios_blocked || m->setup_required) m->setup_open = 1;
        // Why the game could not start is said first; the wizard follows.
        if (m->setup_open && m->start_failure[0]) m->setup_open = 0, m->setup_after_failure = 1;
        if (m->toolchain_step && (!m->toolchain_ready || m->toolchain_update_available)) m->setup_advance = 0;
    }
    m->selected_lobby = -1;
    // 18. Binding labels until the binding files are read.
    const int buttons = std::min(m->platform_profile->button_count, (int)LAUNCHER_CONTROLS);
    for (int b = 0; b < buttons; b++) {
        put(m->key_labels[0][b], b < 12 ? kP1Defaults[b] : "");
        put(m->key_labels[1][b], "(unbound)");
        put(m->pad_labels[0][b], "(unbound)");
        put(m->pad_labels[1][b], "(unbound)");
    }
}

void launcher_model_commit(LauncherModel *m, RecompLauncherCSettings *settings) {
    if (!m || !settings) return;
    // Player 1's choices travel in the host's player-1 fields.
    RecompLauncherCSettings &s = m->settings;
    s.p1_device_choice = m->player_source[0];
    s.p1_pad_mode = m->player_pad_mode[0];
    s.p1_deadzone_percent = m->player_deadzone[0];
    // A named pad is the device; any other choice names none, so that a
    // name kept from the start (the keyboard, an earlier pad) cannot win.
    if (m->player_source[0] == LAUNCHER_SOURCE_GAMEPAD && m->player_gamepad_name[0][0] &&
        std::strcmp(m->player_gamepad_name[0], "Gamepad") != 0)
        put(s.p1_device_name, m->player_gamepad_name[0]);
    else
        s.p1_device_name[0] = '\0';
    for (int p = 1; p < LAUNCHER_MAX_PLAYERS; p++) {
        RecompLauncherCPlayer &o = s.other_players[p - 1];
        o.device_choice = m->player_source[p];
        o.pad_mode = m->player_pad_mode[p];
        o.deadzone_percent = m->player_deadzone[p];
        if (m->player_source[p] == LAUNCHER_SOURCE_GAMEPAD && m->player_gamepad_name[p][0] &&
            std::strcmp(m->player_gamepad_name[p], "Gamepad") != 0)
            put(o.device_name, m->player_gamepad_name[p]);
        else
            o.device_name[0] = '\0';
    }
    if (m->assist_is_host_shortcuts) {
        int32_t *codes[4] = {&s.rewind_pad, &s.save_state_menu_pad, &s.fast_forward_pad, &s.fast_forward_toggle_pad};
        for (int i = 0; i < m->assist_action_count && i < 4; i++) *codes[i] = m->assist_pad_bind[i];
    }
    *settings = s;
}

const char *launcher_model_effective_rom_path(const LauncherModel *m) { return m && m->media_set ? m->media_path : ""; }

void launcher_model_request_action(LauncherModel *m, int action) {
    if (!m) return;
    // Play waits for the media, the BIOS and any running job; Close asks
    // first while a job runs.
    // A BIOS that must be prepared first asks how to go on.
    if (action == LAUNCHER_ACTION_PLAY && launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
        return;
    }
    if (action == LAUNCHER_ACTION_PLAY && !launcher_model_can_launch(m)) {
        if (m->job_running) put(m->job_error, "Wait for the current job to finish before playing.");
        return;
    }
    if (m->close_when_done) return; // closing already, once the job ends
    if (action == LAUNCHER_ACTION_CLOSE && m->job_running) {
        m->close_confirm_pending = 1;
        return;
    }
    // A disc that another executable must run is handed over instead of played.
    if (action == LAUNCHER_ACTION_PLAY && m->disc_handoff) m->handoff_pending = 1;
    m->action = action;
}

int launcher_model_set_memcard_path(LauncherModel *m, int slot, const char *path) {
    if (!m || slot < 0 || slot > 1) return 0;
    char *field = memcard_field(m, slot);
    // A path cut to the field would name another file: it is refused.
    if (path && std::strlen(path) >= sizeof m->settings.memcard_card1) {
        std::snprintf(m->memcard_message[slot], sizeof m->memcard_message[slot],
                      "That path is too long for a memory card (at most %zu bytes).",
                      sizeof m->settings.memcard_card1 - 1);
        return 0;
    }
    std::snprintf(field, sizeof m->settings.memcard_card1, "%s", path ? path : "");
    m->memcard_new[slot] = m->memcard_inspected[slot] = m->memcard_formatted[slot] = 0;
    m->memcard_mask[slot] = 0;
    m->memcard_blocks_used[slot] = 0;
    m->memcard_message[slot][0] = '\0';
    inspect_memcard(m, slot);
    return 1;
}

int launcher_model_new_memcard(LauncherModel *m, int slot, const char *path) {
    if (!m || slot < 0 || slot > 1 || !path || !*path) return 0;
    if (std::strlen(path) >= sizeof m->settings.memcard_card1) return launcher_model_set_memcard_path(m, slot, path);
    char why[sizeof m->memcard_message[0]];
    if (launcher_memcard_create(path, why, sizeof why) != 0) {
        put(m->memcard_message[slot], why);
        std::fprintf(stderr, "[launcher] memory card %d: %s\n", slot + 1, why);
        return 0;
    }
    launcher_model_set_memcard_path(m, slot, path);
    m->memcard_new[slot] = 1;
    std::snprintf(m->memcard_message[slot], sizeof m->memcard_message[slot], "New card created: %s", path);
    return 1;
}

void launcher_model_toggle_memcard(LauncherModel *m, int slot) {
    if (!m || slot < 0 || slot > 1) return;
    int32_t &on = slot == 0 ? m->settings.memcard_enable1 : m->settings.memcard_enable2;
    on = !on;
}

int launcher_model_memcard_blocks_used(const LauncherModel *m, int slot) {
    if (!m || slot < 0 || slot > 1) return 0;
    if (m->memcard_inspected[slot]) return m->memcard_mask[slot];
    if (m->memcard_new[slot] || m->memcard_inspect_cb) return 0;
    return slot == 0 ? 37 : 9;
}

} // extern "C"
