/*
 * Builds one HostRuntimeConfig by laying configuration layers over one another.
 * find_and_load_game_config needs cfg.exe_dir and fills cfg.game, so it has to run before
 * resolve_runtime_config, which lays down the game's values, the user's settings, the values the
 * host fixes, the environment and the command line, in that order. A setting or variable that is
 * absent leaves what the layer below gave. cfg.origins notes, for rows of the settings table,
 * which layer supplied the value. The remaining functions are small helpers for paths, addresses
 * and hotkeys.
 */
#include "config/startup_config.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "config/codegen_hash.h"
#include "config/env_overrides.h"
#include "config/projection_scale.h"
#include "config/project_paths.h"
#include "config/runtime_files.h"
#include "config/settings_fields.h"
#include "platform/sdl_seam.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

namespace {

// Tells find_runtime_file_in_project where to stop climbing: one marker is enough to make a folder
// the project's root. The names are tested for existence only, so .git may be a folder or a file.
bool project_marker_in(const fs::path &folder) {
    for (const char *m : {".gitignore", ".git", "CMakeLists.txt"})
        if (path_entry_exists(folder / m)) return true;
    return path_entry_exists(folder / "licenses" / "quorvalen-LICENSE");
}

// True when path lies in folder or below it.
bool inside_tree(const fs::path &path, const fs::path &folder) {
    // An empty or an absolute result of relative_to_folder counts as outside.
    // find_and_load_game_config stores the answer in overlay_commands_trusted, which decides
    // whether the game file's autocompile commands are kept.
    const fs::path rel = relative_to_folder(path, folder);
    return !rel.empty() && !rel.is_absolute();
}

// Changes ASCII a to z only and ignores the locale, so the bytes of a UTF-8 name outside that
// range pass through and a disc's key is the same on every machine.
std::string upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// d: the netplay local viewport's split and aspect.
void resolve_local_viewport(HostRuntimeConfig &cfg) {
    const GameConfig &g = cfg.game;
    // Any text other than the exact "vertical_split" means no split, and an aspect missing from
    // the table below becomes 0, so a misspelt value falls back silently instead of stopping the
    // start.
    cfg.local_viewport_split = g.local_viewport == "vertical_split";
    static const std::map<std::string, int> kAspects = {{"16:9", 1}, {"21:9", 2}, {"fixed", 4}, {"adaptive", 3}};
    const auto aspect = kAspects.find(g.local_viewport_aspect);
    cfg.local_viewport_aspect = aspect == kAspects.end() ? 0 : aspect->second;
}

} // namespace

// Turns an action and a button name into a slot of pad_hotkeys and its encoded hotkey. Both
// outputs are written only when true is returned, so the caller's values survive an unknown name.
// The action is compared exactly, including case.
bool direct_shortcut_hotkey(const std::string &action, const std::string &button, int *index, int32_t *hotkey) {
    static const char *const kActions[4] = {"rewind", "save_state_menu", "fast_forward", "fast_forward_toggle"};
    const int b = qv_sdl_gamepad_button_from_name(button.c_str());
    // The hotkey encoding holds the first 21 buttons.
    if (b < 0 || b > 20) return false;
    for (int i = 0; i < 4; i++) {
        // The slot is the action's position in kActions, so reordering that list moves the
        // hotkeys. The code is 1000 plus the button's bit: "rewind" on button number 4 gives slot
        // 0 and 1000 + 16 = 1016, and button 20 gives the largest code, 1049576.
        if (action != kActions[i]) continue;
        *index = i;
        *hotkey = 1000 + (int32_t{1} << b);
        return true;
    }
    return false;
}

// Masks off the top three address bits, so 0x80010000 and 0xA0010000 both become 0x00010000.
// Sorting comes after the masking because the masking can change the order. Duplicates are kept,
// so the result has as many entries as the input.
std::vector<uint32_t> physical_sorted(const std::vector<uint32_t> &addresses) {
    std::vector<uint32_t> out;
    out.reserve(addresses.size());
    for (uint32_t a : addresses) out.push_back(a & 0x1FFFFFFFu);
    std::sort(out.begin(), out.end());
    return out;
}

// Looks for name in folder and then in its parents. An empty path means not found, and is also the
// answer to a null or empty name. An absolute name is only checked for existence, never searched
// for.
fs::path find_runtime_file_in_project(const fs::path &folder, const char *name) {
    if (!name || !*name) return {};
    std::error_code ec;
    const fs::path n(name);
    if (host_path_is_absolute(n)) return path_entry_exists(n) ? n : fs::path();
    fs::path at = host_absolute(folder, ec);
    if (ec) return {};
    // Looks at eight folders at most, the starting one included, so a build placed deep outside
    // any project cannot climb without end.
    for (int i = 0; i < 8; i++) {
        if (path_entry_exists(at / n)) return at / n;
        // The stop test follows the file test so that a file lying in the project's root folder
        // itself is still found. A parent equal to the folder marks the top of the file system,
        // where climbing would repeat the same folder.
        if (project_marker_in(at) || at.parent_path() == at) break;
        at = at.parent_path();
    }
    return {};
}

// Computes the overlay floor and the start of the program text as physical addresses. Each output
// is written only when its condition holds and *floor is also read at the end, so the caller must
// set both beforehand.
void overlay_region_bounds(uint32_t text_start, uint32_t text_size, bool has_explicit, uint32_t explicit_floor,
                           uint32_t *floor, uint32_t *text_lo) {
    // With a start of 0x80010000 and a size of 0x50000 the end is 0x60000, which becomes the
    // floor. The start masks to 0x10000, below the 0x10001 limit, so *text_lo keeps the caller's
    // value.
    const uint32_t end = (text_start + text_size) & 0x1FFFFFFFu;
    if (end >= 0x10001u) *floor = end;
    // An explicit floor replaces the computed one even when it is lower. One whose physical
    // address is below 0x10000 counts as not given: 0x8000F000 is ignored, while 0x80100000 gives
    // 0x100000.
    if (has_explicit && (explicit_floor & 0x1FFF0000u) != 0) *floor = explicit_floor & 0x1FFFFFFFu;
    const uint32_t start = text_start & 0x1FFFFFFFu;
    if (start >= 0x10001u && start < *floor) *text_lo = start;
}

// Returns -1 when start-up may go on, with or without a game file, and 1 after a failure that has
// already been printed to stderr. A path from the options beats the regional file, which beats the
// search for game.toml.
int find_and_load_game_config(const LaunchOptions &opts, const fs::path &regional_game_toml, HostRuntimeConfig &cfg) {
    fs::path path;
    if (opts.has_game_path) {
        const fs::path given(opts.game_path);
        path = given;
        if (!host_path_is_absolute(given)) {
            // A relative path is looked for from the executable's folder upwards. If nothing is
            // found there it stays as given and goes to load_game_config in that form.
            const fs::path found = find_runtime_file_in_project(cfg.exe_dir, opts.game_path.c_str());
            if (!found.empty()) path = found;
        }
    } else if (!regional_game_toml.empty()) {
        path = regional_game_toml;
        std::error_code ec;
        // The error_code form does not throw; a path that cannot be examined yields false and is
        // reported as missing. Unlike the searched game.toml, a regional file that was named has
        // to exist.
        if (!fs::is_regular_file(path, ec)) {
            std::fprintf(stderr, "Missing regional backend game.toml\n");
            return 1;
        }
    } else {
        path = find_runtime_file_in_project(cfg.exe_dir, "game.toml");
        if (path.empty()) return -1; // the built-in defaults
    }
    try {
        cfg.game = load_game_config(path);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quorvalen: failed to load --game %s: %s\n", path.c_str(), e.what());
        return 1;
    }
    // Set only after the load succeeded. The later layers test this flag before they take the
    // game's values, so a failed load must not leave it true.
    cfg.has_game_config = true;
    cfg.game_config_path = cfg.game.config_path;
    cfg.overlay_commands_trusted = inside_tree(cfg.game_config_path, cfg.exe_dir);
    return -1;
}

void resolve_game_config(HostRuntimeConfig &cfg, const EnvLookup &env) {
    const GameConfig &g = cfg.game;
    const RuntimeConfig &r = g.runtime;
    if (cfg.has_game_config) {
        // a, b, f: identity and disc roster, kept for launch preparation.
        cfg.multitap_analog = r.multitap_analog;
        cfg.discs = g.discs;
        if (!g.discs.empty()) cfg.default_disc = g.discs.front();
        // disc_serials and required_disc_fps run parallel to discs but may be shorter, hence the
        // bounds checks. The maps are keyed by upper-case stem, so "Game.cue" is stored under
        // "GAME"; two discs with the same stem share one key and the later value wins.
        for (size_t i = 0; i < g.discs.size(); i++) {
            const std::string stem = upper(g.discs[i].stem().string());
            if (i < g.disc_serials.size() && !g.disc_serials[i].empty())
                cfg.disc_serial_by_stem[stem] = g.disc_serials[i];
            if (i < g.required_disc_fps.size() && !g.required_disc_fps[i].empty())
                cfg.disc_fp_by_stem[stem] = g.required_disc_fps[i];
        }
        resolve_local_viewport(cfg);
        // e: whether a netplay match negotiates its mod content; no title
        // registers a netplay profile of its own that could ask for it.
        cfg.content_negotiation = g.content_negotiation;
        // g, h, i: title, languages, disc speed and warm routes.
        if (r.has_window_title) cfg.window_title = r.window_title;
        cfg.languages = r.languages;
        cfg.language = r.language;
        cfg.disc_speed = r.disc_speed;
        cfg.instant_max_per_frame = r.instant_max_per_frame;
        cfg.warm_cd_routes = r.warm_cd_routes;
        // j, k: retired and opt-in audio switches.
        if (r.has_turbo_loads || r.has_offer_turbo_loads) {
            const bool both = r.has_turbo_loads && r.has_offer_turbo_loads;
            std::printf("quorvalen: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off "
                        "unless the player enables the \"Fast Loading (host pacing)\" mod. Remove the key from "
                        "game.toml.\n",
                        r.has_turbo_loads ? "turbo_loads" : "", both ? " / " : "",
                        r.has_offer_turbo_loads ? "offer_turbo_loads" : "");
        }
        cfg.turbo_audio_sink = r.turbo_audio_sink;
        if (r.turbo_audio_sink) std::printf("quorvalen: turbo_audio_sink enabled (opt-in)\n");
    }
    // l: idle skip and its store-counter loops.
    const char *skip_env = env("PSX_IDLE_SKIP");
    const char *ext_env = env("PSX_IDLE_SKIP_EXT");
    cfg.idle_skip = env::first_char_one(skip_env).value_or(r.idle_skip);
    cfg.idle_skip_ext = env::first_char_one(ext_env).value_or(r.idle_skip_store_counters);
    // These flags say that the variable is set at all, even when its text gave no value and the
    // game's value was used.
    cfg.idle_skip_from_env = skip_env != nullptr;
    cfg.idle_skip_ext_from_env = ext_env != nullptr;
    if (cfg.has_game_config) {
        // n, p, r: video and presentation defaults of the game.
        HostVideoConfig &v = cfg.video;
        // A width below 1 leaves the width cfg already has, whereas the lines that follow copy the
        // game's value whatever it is.
        if (r.window_width >= 1) v.window_width = r.window_width;
        v.internal_resolution = r.internal_resolution;
        v.supersample_milli = r.supersample;
        v.antialiasing_mode = r.antialiasing_mode;
        v.dynamic_resolution = r.dynamic_resolution;
        v.dynamic_resolution_min = r.dynamic_resolution_min;
        v.texture_filter = r.texture_filtering;
        v.texture_lod = r.texture_lod;
        v.anisotropic_filtering = r.anisotropic_filtering;
        v.dithering = r.dithering;
        v.pgxp_seam = r.pgxp_seam;
        v.pgxp_depth_threshold = r.pgxp_depth_threshold;
        v.pgxp_depth_buffer = r.pgxp_depth_buffer;
        v.pgxp_color_correction = r.pgxp_color_correction;
        v.fmv_chroma_smoothing = r.fmv_chroma_smoothing;
        v.accurate_blending = r.accurate_blending;
        v.renderer = r.renderer;
        v.scanlines = r.scanlines;
        v.scanline_strength = r.scanline_strength;
        v.aspect[0] = r.aspect_ratio[0], v.aspect[1] = r.aspect_ratio[1];
        v.native_wide = g.native_wide;
        v.low_latency_input = r.low_latency_input;
        v.texture_window_batching = r.texture_window_batching;
        v.render_thread = r.render_thread;
        v.frame_generation = r.frame_generation;
        v.frame_generation_method = r.frame_generation_method;
        v.present_thread = r.present_thread;
        v.vsync = r.vsync;
        v.frame_interpolation = r.frame_interpolation;
        v.frame_interpolation_fps = r.frame_interpolation_fps;
        v.auto_skip_fmv = r.auto_skip_fmv;
        v.title_scale = r.supersampling;
        v.reference_lines = r.resolution_reference_lines;
        v.match_display_max_lines = r.match_display_max_lines;
        v.supersample_disable_at_lines = r.supersample_disable_at_lines;
        v.screen_kind = r.crt_filter;
        v.smoothing = r.antialiasing;
        v.fmv_filter = r.fmv_filter;
        v.spu_hq = r.spu_hq;
        // o: the projection's FOV scale of the game configuration.
        v.fov_scale = psx_projection_scale_load_config(cfg.game_config_path.c_str());
    }
    // q: the guest cycle scale.
    cfg.guest_cycle_scale_batch = env::first_char_one(env("PSX_GCS_BATCH")).value_or(r.guest_cycle_scale_batch);
    cfg.guest_cycle_scale = env::guest_cycle_scale(env("PSX_GUEST_CYCLE_SCALE")).value_or(r.guest_cycle_scale);
    // What is above applies to every start; what is below needs a game file. This includes
    // PSX_OVERLAY_REGION_FLOOR, which is not read without one.
    if (!cfg.has_game_config) return;
    // u: the title's JogCon default.
    cfg.jogcon_force_feedback = r.experimental_jogcon_force_feedback;
    if (r.experimental_jogcon_force_feedback)
        std::printf("quorvalen: EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the player "
                    "setting overrides)\n");
    // v: the title's direct shortcut.
    if (!r.direct_shortcut.empty()) {
        int index = 0;
        int32_t hotkey = 0;
        if (direct_shortcut_hotkey(r.direct_shortcut, r.direct_shortcut_button, &index, &hotkey)) {
            // The slot is stored from 0 and direct_shortcut from 1: "fast_forward" fills
            // pad_hotkeys[2] and sets direct_shortcut to 3.
            cfg.pad_hotkeys[index] = hotkey;
            cfg.direct_shortcut = index + 1;
        } else {
            std::printf("quorvalen: [controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n",
                        r.direct_shortcut.c_str(), r.direct_shortcut_button.c_str());
        }
    }
    // Read but not served by this build: said once rather than dropped.
    if (r.has_velmora_timing && (r.velmora_mode != "stock" || r.extra_early != 0 || r.extra_late != 0))
        std::printf("quorvalen: [velmora_timing] mode %s not applied: the timing assist is not part of this build\n",
                    r.velmora_mode.c_str());
    if (r.has_debug_port && r.debug_port != 0)
        std::printf("quorvalen: [runtime] debug_port %u not used: the debug server starts only with --debug-port\n",
                    static_cast<unsigned>(r.debug_port));
    if (r.spu_hq) std::printf("quorvalen: [audio] spu_hq not applied: the enhanced SPU path is not part of this build\n");
    if (r.has_anti_deadzone && r.anti_deadzone != 0)
        std::printf("quorvalen: [controller] anti_deadzone %d not applied: not part of this build\n", r.anti_deadzone);
    // w: pads and the multitap.
    if (r.has_deadzone) cfg.controller_deadzone = r.deadzone;
    // The has_ flags keep a key that game.toml leaves out from overwriting what cfg already holds.
    if (r.has_p1_device) cfg.controller_device = r.p1_device;
    if (r.has_multitap) cfg.multitap = r.multitap;
    // x: BIOS wishes.
    cfg.openbios = r.openbios;
    cfg.bios_hle = r.bios_hle;
    cfg.bios_hle_keep_intro = r.bios_hle_keep_intro;
    cfg.fast_boot = r.fast_boot;
    // y, z: the overlay region and the overlay cache.
    cfg.has_explicit_region_floor = r.has_overlay_region_floor;
    cfg.explicit_region_floor = r.overlay_region_floor;
    // A value from the environment replaces the file's floor and also marks it explicit, so it
    // counts even when game.toml names none.
    if (const std::optional<uint32_t> e = env::overlay_region_floor(env("PSX_OVERLAY_REGION_FLOOR")))
        cfg.has_explicit_region_floor = true, cfg.explicit_region_floor = *e;
    cfg.overlay_cache = r.overlay_cache;
    if (!cfg.overlay_commands_trusted && (r.has_overlay_autocompile_cmd || r.has_overlay_autocompile_cmd_tcc)) {
        std::fprintf(stderr,
                     "quorvalen: overlay_autocompile_cmd ignored: %s lies outside the executable's folder, so its "
                     "commands are not run\n",
                     cfg.game_config_path.c_str());
        // Both commands and both flags are cleared in cfg.game itself, so code that reads the
        // game's record later finds no command to run.
        cfg.game.runtime.overlay_autocompile_cmd.clear();
        cfg.game.runtime.overlay_autocompile_cmd_tcc.clear();
        cfg.game.runtime.has_overlay_autocompile_cmd = cfg.game.runtime.has_overlay_autocompile_cmd_tcc = false;
    }
    // Comes after the clearing above, so the hash is computed from the game record as the rest of
    // the run will see it.
    cfg.overlay_config_hash = overlay_codegen_config_hash(cfg.game);
    std::printf("quorvalen: loaded game config %s (%s, %s)\n", cfg.game_config_path.c_str(), g.name.c_str(),
                g.id.c_str());
}

// Loads settings.toml from the executable's folder and lays it over the game's values. A file with
// a syntax error is moved aside and none of its values is applied, so the game's layer stands.
void apply_user_settings(HostRuntimeConfig &cfg) {
    // What game.toml gave is the layer settings.toml is laid over.
    if (cfg.has_game_config)
        for (const SettingField &f : setting_fields())
            if (f.game_key) cfg.origins.set(f, 0, SettingOrigin::GameToml);
    cfg.settings_path = cfg.exe_dir / "settings.toml";
    const UserSettings s = load_user_settings(cfg.settings_path);
    // The whole record is kept as well, because rows without an apply function are read from it by
    // their consumers, and apply_host_owned_values looks up turbo_loads in it.
    cfg.settings = s;
    if (s.syntax_error) {
        fs::path bad = cfg.settings_path;
        bad += ".bad";
        std::error_code ec;
        // An older .bad file is removed first, since a rename onto an existing file does not
        // succeed on every platform. A failure here is ignored: the rename sets ec anew, so the
        // message below reports the rename alone.
        fs::remove(bad, ec);
        fs::rename(cfg.settings_path, bad, ec);
        std::string text = "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run "
                           "(renderer, BIOS/disc paths, everything).\n\n";
        text += ec ? "The broken file was left at:\n" + cfg.settings_path.string()
                   : "The broken file was preserved as:\n" + bad.string();
        text += "\n\nFix the syntax error and restore the file, or set your options again from the launcher (a "
                "fresh settings.toml will be written).";
        launcher_warning("Settings file ignored", text.c_str());
        return;
    }
    apply_settings_values(s, cfg);
}

// Lays each value present in s over cfg and records origin for it. A caller handing in a record
// from another source passes that source as origin, so that the origins stay true.
void apply_settings_values(const UserSettings &s, HostRuntimeConfig &cfg, SettingOrigin origin) {
    // A freshly constructed record supplies the default values for the comparison that decides
    // whether a row that cannot be applied is worth a message.
    const UserSettings defaults;
    for (const SettingField &f : setting_fields())
        for (int p = 0; p < field_values(f); p++) {
            // Skipping absent values is what lets the lower layer show through; applying them
            // would overwrite the game's values with the record's defaults.
            if (!field_present(f, s, p)) continue;
            if (f.apply) f.apply(s, p, cfg);
            // A row this build cannot apply says so when it asks for
            // anything but the default, rather than being dropped unseen.
            if (const char *why = field_unavailable(f); why && !field_value_equal(f, s, defaults, p))
                std::printf("quorvalen: settings.toml [%s] %s = %s not applied: %s\n", f.table, field_key(f, p).c_str(),
                            field_text(f, s, p).c_str(), why);
            // Recorded for every value present, including rows with no apply function and rows
            // this build cannot apply. The origin tells who asked for the value, not that it took
            // effect.
            cfg.origins.set(f, p, origin);
        }
}

// Forces the values that neither game.toml nor settings.toml may decide, so it has to run after
// both. A message appears only when a layer asked for something else: an aspect of 16:9 is
// reported and set to 4:3, while 4:3 passes silently.
void apply_host_owned_values(HostRuntimeConfig &cfg) {
    HostVideoConfig &v = cfg.video;
    if (v.auto_skip_fmv) std::printf("quorvalen: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
    v.auto_skip_fmv = false;
    // Serves the message alone: the request may come from either file, and no field of cfg is
    // changed for it.
    const bool turbo = cfg.game.runtime.turbo_loads || (cfg.settings.has_turbo_loads && cfg.settings.turbo_loads);
    if (turbo) std::printf("quorvalen: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
    if (v.frame_interpolation || v.frame_interpolation_fps != 0)
        std::printf("quorvalen: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
    v.frame_interpolation = false;
    v.frame_interpolation_fps = 0;
    if (v.aspect[0] != 4 || v.aspect[1] != 3)
        std::printf("quorvalen: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n", v.aspect[0],
                    v.aspect[1]);
    v.aspect[0] = 4, v.aspect[1] = 3;
    // A game that takes only digital pads gets no analog pads on the
    // multitap either.
    if (cfg.has_game_config && cfg.game.runtime.controller == "digital") {
        cfg.multitap_analog = false;
    }
}

// Lays environment variables over the configuration. A parser that returns no value leaves the
// field as the lower layers set it, so an unset variable changes nothing.
void apply_environment(HostRuntimeConfig &cfg, const EnvLookup &env) {
    HostVideoConfig &v = cfg.video;
    std::string message;
    // Prints the text a parser left in message and empties it. It is called after each parser that
    // may leave one, so that a complaint is printed once and does not run into the next.
    auto say = [&message](bool to_stderr = false) {
        if (message.empty()) return;
        std::fprintf(to_stderr ? stderr : stdout, "%s\n", message.c_str());
        message.clear();
    };
    auto flag = [&](const char *name, bool &out) {
        if (const std::optional<bool> b = env::on_off(env(name))) out = *b;
    };
    auto integer = [&](const char *name, int &out) {
        if (const std::optional<int> n = env::number(env(name))) out = *n;
    };
    flag("PSX_GL_FORCE_CPU_PRESENT", v.gl_force_cpu_present);
    // The settings' own variables, row by row.
    for (const SettingField &f : setting_fields())
        if (f.env && f.from_env && f.from_env(env(f.env), cfg)) cfg.origins.set(f, 0, SettingOrigin::Environment);
    // From here on values are set without an entry in cfg.origins. They also come after the
    // table's rows, so where both write the same field, the variable read here wins.
    if (const auto b = env::nonzero(env("PSX_SMOOTH_60FPS"))) v.smooth_60fps = *b;
    if (const auto n = env::internal_resolution("PSX_INTERNAL_RESOLUTION", env("PSX_INTERNAL_RESOLUTION"), &message))
        v.internal_resolution = *n;
    say();
    if (const auto n = env::supersample(env("PSX_SUPERSAMPLE"), &message)) v.supersample_milli = *n;
    say();
    if (const auto n = env::aa_mode(env("PSX_AA_MODE"), &message)) v.antialiasing_mode = *n;
    say();
    flag("PSX_DYNRES", v.dynamic_resolution);
    if (const auto n = env::internal_resolution("PSX_DYNRES_MIN", env("PSX_DYNRES_MIN"), &message))
        v.dynamic_resolution_min = *n;
    say();
    integer("PSX_TEXTURE_FILTER", v.texture_filter);
    flag("PSX_PGXP_DEPTH", v.pgxp_depth_buffer);
    flag("PSX_PGXP_COLOR", v.pgxp_color_correction);
    flag("PSX_FMV_CHROMA", v.fmv_chroma_smoothing);
    flag("PSX_ACCURATE_BLENDING", v.accurate_blending);
    flag("PSX_GL_TEXWIN_BATCH", v.texture_window_batching);
    flag("PSX_SCANLINES", v.scanlines);
    integer("PSX_PGXP_SEAM", v.pgxp_seam);
    integer("PSX_TEXTURE_LOD", v.texture_lod);
    integer("PSX_ANISO", v.anisotropic_filtering);
    integer("PSX_DITHERING", v.dithering);
    if (const auto d = env::decimal(env("PSX_PGXP_DEPTH_THRESHOLD"))) v.pgxp_depth_threshold = *d;
    if (const auto n = env::count_or(env("PSX_PRESENT_THREAD_SLOTS"), 3)) v.present_thread_slots = *n;
    if (const auto n = env::count_or(env("PSX_RENDER_THREAD_FRAMES"), 2)) v.render_thread_frames = *n;
    if (const auto n = env::frame_gen_method(env("PSX_FRAME_GEN_METHOD"), &message)) v.frame_generation_method = *n;
    say(true);
    if (const auto d = env::scanline_strength(env("PSX_SCANLINE_STRENGTH"))) v.scanline_strength = *d;
    flag("PSX_BIOS_HLE_KEEP_INTRO", cfg.bios_hle_keep_intro);
}

void apply_command_line(const LaunchOptions &opts, HostRuntimeConfig &cfg) {
    if (opts.has_window_title) cfg.window_title = opts.window_title;
    // A negative number means the option was not given; 0 is a renderer like the others and must
    // be taken.
    if (opts.renderer >= 0) {
        cfg.video.renderer = opts.renderer;
        // The pointer is used unchecked, which relies on the table having a row named "renderer".
        // Renaming that row means changing this name too.
        cfg.origins.set(*setting_field("renderer"), 0, SettingOrigin::CommandLine);
    }
}

// The order of the calls is the order of precedence, lowest first, because each one overwrites
// fields the earlier ones set. apply_user_settings also needs the game's values in place, and
// apply_host_owned_values needs the settings record it loaded.
void resolve_runtime_config(const LaunchOptions &opts, HostRuntimeConfig &cfg, const EnvLookup &env) {
    resolve_game_config(cfg, env);
    apply_user_settings(cfg);
    apply_host_owned_values(cfg);
    apply_environment(cfg, env);
    apply_command_line(opts, cfg);
}

// Picks the memory card folder somebody named, the command line before game.toml, and sets
// *named_by to the text that names the source. If nobody named one, the path is empty and
// *named_by is null. The folder is neither checked nor created here.
fs::path named_writable_dir(const LaunchOptions &opts, const HostRuntimeConfig &cfg, const char **named_by) {
    *named_by = nullptr;
    // The comma operator stores the source's name first and then returns the path that follows it.
    if (opts.has_memcard_dir) return *named_by = "--memcard-dir", fs::path(opts.memcard_dir);
    if (cfg.has_game_config && cfg.game.runtime.has_memcard_dir)
        return *named_by = "game.toml [runtime] memcard_dir", cfg.game.runtime.memcard_dir;
    return {};
}

} // namespace QuorvalenV4
