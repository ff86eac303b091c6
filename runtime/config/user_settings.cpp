#include "config/user_settings.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include <toml.hpp>

#include "config/project_paths.h"
#include "config/runtime_files.h"
#include "config/toml_readers.h"
#include "config/value_parsers.h"
#include "platform/publish_file.h"
#include "platform/toml_text.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

const char *const kDevKeys[kSettingsPlayers] = {"p1_device", "p2_device", "p3_device", "p4_device", "p5_device"};
const char *const kAnalogKeys[kSettingsPlayers] = {"p1_analog", "p2_analog", "p3_analog", "p4_analog", "p5_analog"};
const char *const kModeKeys[kSettingsPlayers] = {"p1_mode", "p2_mode", "p3_mode", "p4_mode", "p5_mode"};
const char *const kDzKeys[kSettingsPlayers] = {"p1_deadzone", "p2_deadzone", "p3_deadzone", "p4_deadzone",
                                               "p5_deadzone"};

double safe_fast_forward_speed(double speed) {
    if (!std::isfinite(speed)) return 4.0;
    if (speed < 1.0) return 1.0;
    return std::floor(std::fmin(speed, 5.0) * 10.0 + 0.5) / 10.0;
}

namespace {

constexpr int64_t kMaxPadCode = 2098151; // 0x2003E7

// ---- reading: each key by itself; a wrong type or a value outside its
// rule is skipped as if the key were absent.

const toml::value *key_of(const toml::value &t, const char *key) { return t.contains(key) ? &t.at(key) : nullptr; }

void take_bool(const toml::value &t, const char *key, bool &has, bool &out) {
    const toml::value *v = key_of(t, key);
    if (v && v->is_boolean()) has = true, out = v->as_boolean();
}

// A 64-bit integer compared without sign against lo..hi.
template <typename T>
void take_int(const toml::value &t, const char *key, uint64_t lo, uint64_t hi, bool &has, T &out) {
    const toml::value *v = key_of(t, key);
    if (!v || !v->is_integer()) return;
    const uint64_t u = static_cast<uint64_t>(v->as_integer());
    if (u >= lo && u <= hi) has = true, out = static_cast<T>(v->as_integer());
}

bool number_of(const toml::value *v, double &out) {
    if (v && v->is_floating()) return out = v->as_floating(), true;
    if (v && v->is_integer()) return out = static_cast<double>(v->as_integer()), true;
    return false;
}

// Strings accepted when not empty.
bool text_of(const toml::value &t, const char *key, std::string &out) {
    const toml::value *v = key_of(t, key);
    if (!v || !v->is_string() || v->as_string().str.empty()) return false;
    out = v->as_string().str;
    return true;
}

void take_text(const toml::value &t, const char *key, bool &has, std::string &out) {
    if (text_of(t, key, out)) has = true;
}

void take_path(const toml::value &t, const char *key, bool &has, fs::path &out) {
    std::string s;
    if (text_of(t, key, s)) has = true, out = fs::path(s);
}

bool take_word(const toml::value &t, const char *key, std::span<const ConfigWord> words, bool &has, int32_t &out) {
    const toml::value *v = key_of(t, key);
    if (!v || !v->is_string() || !config_word_code(words, v->as_string().str, &out)) return false;
    has = true;
    return true;
}

void read_video(const toml::value &t, UserSettings &s) {
    take_word(t, "renderer", kRendererWords, s.has_renderer, s.renderer);
    take_int(t, "window_width", 640, 7680, s.has_window_width, s.window_width);
    if (number_of(key_of(t, "fov_scale"), s.fov_scale)) s.has_fov_scale = true;
    take_bool(t, "auto_skip_fmv", s.has_auto_skip_fmv, s.auto_skip_fmv);
    take_bool(t, "turbo_loads", s.has_turbo_loads, s.turbo_loads);
    take_bool(t, "fast_boot", s.has_fast_boot, s.fast_boot);
    take_bool(t, "bios_hle", s.has_bios_hle, s.bios_hle);
    if (const toml::value *v = key_of(t, "fullscreen")) {
        if (v->is_integer()) {
            const uint32_t low = static_cast<uint32_t>(v->as_integer());
            s.fullscreen = low <= 2 ? static_cast<int32_t>(low) : 0;
            s.has_fullscreen = true;
        } else if (v->is_boolean()) {
            s.fullscreen = v->as_boolean() ? 1 : 0;
            s.has_fullscreen = true;
        }
    }
    take_bool(t, "low_latency_input", s.has_low_latency_input, s.low_latency_input);
    take_bool(t, "render_thread", s.has_render_thread, s.render_thread);
    take_bool(t, "present_thread", s.has_present_thread, s.present_thread);
    take_bool(t, "frame_generation", s.has_frame_generation, s.frame_generation);
    take_word(t, "vsync", kVsyncWords, s.has_vsync, s.vsync);
    take_bool(t, "frame_interpolation", s.has_frame_interpolation, s.frame_interpolation);
    if (const toml::value *v = key_of(t, "frame_interpolation_fps"); v && v->is_integer()) {
        const int32_t fps = static_cast<int32_t>(v->as_integer());
        if (fps == 0 || fps >= 90) s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = fps;
    }
    if (const toml::value *v = key_of(t, "aspect_ratio"); v && v->is_string())
        if (parse_aspect_ratio(v->as_string().str, &s.aspect_ratio[0], &s.aspect_ratio[1])) s.has_aspect_ratio = true;
    take_bool(t, "adaptive_view", s.has_adaptive_view, s.adaptive_view);
    take_text(t, "post_shader", s.has_post_shader, s.post_shader);
}

void read_hotkeys(const toml::value &t, UserSettings &s) {
    take_int(t, "rewind_pad", 0, kMaxPadCode, s.has_rewind_pad, s.rewind_pad);
    take_int(t, "save_state_menu_pad", 0, kMaxPadCode, s.has_save_state_menu_pad, s.save_state_menu_pad);
    // The range applies to the speed rounded to one decimal, so 5.04 is
    // taken as 5.0 while 5.2 is refused.
    double speed = 0;
    if (number_of(key_of(t, "fast_forward_speed"), speed) && std::isfinite(speed)) {
        speed = std::floor(speed * 10.0 + 0.5) / 10.0;
        if (speed >= 1.0 && speed <= 5.0) s.fast_forward_speed = speed, s.has_fast_forward_speed = true;
    }
    static constexpr ConfigWord kModes[] = {{"hold", 0}, {"toggle", 1}};
    int32_t mode = 0;
    if (take_word(t, "fast_forward_mode", kModes, s.has_fast_forward_mode, mode)) s.fast_forward_mode = mode == 1;
    take_int(t, "fast_forward_pad", 0, kMaxPadCode, s.has_fast_forward_pad, s.fast_forward_pad);
    take_int(t, "fast_forward_toggle_pad", 0, kMaxPadCode, s.has_fast_forward_toggle_pad, s.fast_forward_toggle_pad);
    take_bool(t, "assist_tools", s.has_assist_tools, s.assist_tools);
}

void read_controller(const toml::value &t, UserSettings &s) {
    for (int p = 0; p < kSettingsPlayers; p++) {
        take_text(t, kDevKeys[p], s.has_player_device[p], s.player_device[p]);
        if (const toml::value *v = key_of(t, kAnalogKeys[p]); v && v->is_boolean()) {
            s.player_pad_mode[p] = v->as_boolean() ? kPadModeAnalog : kPadModeDigital;
            s.has_player_pad_mode[p] = true;
        }
        if (const toml::value *v = key_of(t, kModeKeys[p]); v && v->is_string()) {
            s.player_pad_mode[p] = pad_mode_from_settings_string(v->as_string().str, kPadModeAnalog);
            s.has_player_pad_mode[p] = true;
        }
        take_int(t, kDzKeys[p], 0, 32767, s.has_player_deadzone[p], s.player_deadzone[p]);
    }
    take_bool(t, "multitap", s.has_multitap, s.multitap);
    take_bool(t, "multitap_analog", s.has_multitap_analog, s.multitap_analog);
    take_bool(t, "jogcon_force_feedback", s.has_jogcon_force_feedback, s.jogcon_force_feedback);
    take_int(t, "deadzone", 0, 32767, s.has_deadzone, s.deadzone);
    // The shared dead zone fills every player without one of their own.
    if (s.has_deadzone)
        for (int p = 0; p < kSettingsPlayers; p++)
            if (!s.has_player_deadzone[p]) s.has_player_deadzone[p] = true, s.player_deadzone[p] = s.deadzone;
}

void read_document(const toml::value &doc, UserSettings &s) {
    auto table = [&](const char *name) -> const toml::value * {
        const toml::value *t = key_of(doc, name);
        return t && t->is_table() ? t : nullptr;
    };
    if (const toml::value *t = table("video")) read_video(*t, s);
    if (const toml::value *t = table("hotkeys")) read_hotkeys(*t, s);
    if (const toml::value *t = table("launcher")) take_bool(*t, "skip_launcher", s.has_skip_launcher, s.skip_launcher);
    if (const toml::value *t = table("netplay")) {
        take_text(*t, "player_name", s.has_player_name, s.player_name);
        take_text(*t, "lobby_url", s.has_lobby_url, s.lobby_url);
    }
    if (const toml::value *t = table("bios")) take_path(*t, "path", s.has_bios_path, s.bios_path);
    if (const toml::value *t = table("disc")) {
        take_path(*t, "path", s.has_disc_path, s.disc_path);
        if (const toml::value *v = key_of(*t, "selected"); v && v->is_integer()) {
            const int32_t n = static_cast<int32_t>(v->as_integer());
            s.disc_selected = n < 1 ? 1 : n;
            s.has_disc_selected = true;
        }
    }
    if (const toml::value *t = table("memcard")) {
        take_path(*t, "dir", s.has_memcard_dir, s.memcard_dir);
        take_path(*t, "card1", s.has_memcard_card1, s.memcard_card1);
        take_path(*t, "card2", s.has_memcard_card2, s.memcard_card2);
        take_bool(*t, "enable1", s.has_memcard_enable1, s.memcard_enable1);
        take_bool(*t, "enable2", s.has_memcard_enable2, s.memcard_enable2);
    }
    if (const toml::value *t = table("localization")) take_text(*t, "language", s.has_language, s.language);
    if (const toml::value *t = table("velmora_timing")) {
        if (const toml::value *v = key_of(*t, "mode"); v && v->is_string()) {
            const std::string m = toml_readers::lower(v->as_string().str);
            for (const char *known : {"stock", "off", "medium", "permissive", "easy", "custom"})
                if (m == known) s.velmora_mode = m, s.has_velmora_mode = true;
        }
        take_int(*t, "extra_early", 0, 60, s.has_extra_early, s.extra_early);
        take_int(*t, "extra_late", 0, 60, s.has_extra_late, s.extra_late);
    }
    if (const toml::value *t = table("controller")) read_controller(*t, s);
}

// ---- writing

class Writer {
public:
    explicit Writer(fs::path folder) : folder_(std::move(folder)) {}
    void table(const char *name) { out_ << "\n[" << name << "]\n"; }
    void line(const char *lead, const std::string &value) { out_ << lead << value << "\n"; }
    void flag(const char *lead, bool value) { line(lead, value ? "true" : "false"); }
    void number(const char *lead, int64_t value) { line(lead, std::to_string(value)); }
    void real(const char *lead, double value) {
        std::ostringstream s;
        s << value;
        line(lead, s.str());
    }
    void text(const char *lead, const std::string &value) { line(lead, psx_toml_quote(value)); }
    void path(const char *lead, const fs::path &p) {
        std::string s = relative_to_folder(p, folder_).string();
        for (char &c : s)
            if (c == '\\') c = '/';
        text(lead, s);
    }
    std::ostringstream out_;

private:
    fs::path folder_;
};

std::string render(const fs::path &file, const UserSettings &s) {
    std::error_code ec;
    Writer w(host_absolute(file, ec).parent_path());
    w.out_ << "# quorvalen user settings - written by the launcher. Safe to "
              "hand-edit.\n"
              "# Overrides the bundled game.toml; the command line overrides "
              "this file.\n\n[video]\n";
    if (s.has_renderer)
        w.text("renderer          = ", s.renderer == 2 ? "vulkan" : s.renderer == 1 ? "opengl" : "software");
    if (s.has_window_width) w.number("window_width      = ", s.window_width);
    if (s.has_fov_scale) w.real("fov_scale         = ", s.fov_scale);
    if (s.has_auto_skip_fmv) w.flag("auto_skip_fmv     = ", s.auto_skip_fmv);
    if (s.has_fast_boot) w.flag("fast_boot         = ", s.fast_boot);
    if (s.has_bios_hle) w.flag("bios_hle          = ", s.bios_hle);
    if (s.has_fullscreen) w.number("fullscreen        = ", s.fullscreen);
    if (s.has_low_latency_input) w.flag("low_latency_input = ", s.low_latency_input);
    if (s.has_render_thread) w.flag("render_thread = ", s.render_thread);
    if (s.has_present_thread) w.flag("present_thread = ", s.present_thread);
    if (s.has_frame_generation) w.flag("frame_generation = ", s.frame_generation);
    if (s.has_vsync)
        w.text("vsync             = ", s.vsync == 0   ? "immediate"
                                       : s.vsync < 0  ? "adaptive"
                                       : s.vsync == 2 ? "vrr"
                                                      : "on");
    if (s.has_frame_interpolation) w.flag("frame_interpolation = ", s.frame_interpolation);
    if (s.has_frame_interpolation_fps) w.number("frame_interpolation_fps = ", s.frame_interpolation_fps);
    if (s.has_aspect_ratio)
        w.text("aspect_ratio      = ", std::to_string(s.aspect_ratio[0]) + ":" + std::to_string(s.aspect_ratio[1]));
    if (s.has_adaptive_view) w.flag("adaptive_view     = ", s.adaptive_view);
    if (s.has_post_shader) w.text("post_shader       = ", s.post_shader);

    if (s.has_rewind_pad || s.has_save_state_menu_pad || s.has_fast_forward_speed || s.has_fast_forward_mode ||
        s.has_fast_forward_pad || s.has_fast_forward_toggle_pad || s.has_assist_tools) {
        w.table("hotkeys");
        if (s.has_rewind_pad) w.number("rewind_pad = ", s.rewind_pad);
        if (s.has_save_state_menu_pad) w.number("save_state_menu_pad = ", s.save_state_menu_pad);
        if (s.has_fast_forward_speed) w.real("fast_forward_speed = ", safe_fast_forward_speed(s.fast_forward_speed));
        if (s.has_fast_forward_mode) w.text("fast_forward_mode = ", s.fast_forward_mode ? "toggle" : "hold");
        if (s.has_fast_forward_pad) w.number("fast_forward_pad = ", s.fast_forward_pad);
        if (s.has_fast_forward_toggle_pad) w.number("fast_forward_toggle_pad = ", s.fast_forward_toggle_pad);
        if (s.has_assist_tools) w.flag("assist_tools = ", s.assist_tools);
    }
    if (s.has_skip_launcher) {
        w.table("launcher");
        w.flag("skip_launcher = ", s.skip_launcher);
    }
    const bool name = s.has_player_name && !s.player_name.empty(), lobby = s.has_lobby_url && !s.lobby_url.empty();
    if (name || lobby) {
        w.table("netplay");
        if (name) w.text("player_name = ", s.player_name);
        if (lobby) w.text("lobby_url = ", s.lobby_url);
    }
    if (s.has_bios_path) {
        w.table("bios");
        w.path("path = ", s.bios_path);
    }
    if (s.has_disc_path || s.has_disc_selected) {
        w.table("disc");
        if (s.has_disc_path) w.path("path = ", s.disc_path);
        if (s.has_disc_selected) w.number("selected = ", s.disc_selected);
    }
    if (s.has_memcard_dir || s.has_memcard_card1 || s.has_memcard_card2 || s.has_memcard_enable1 ||
        s.has_memcard_enable2) {
        w.table("memcard");
        if (s.has_memcard_dir) w.path("dir     = ", s.memcard_dir);
        if (s.has_memcard_card1) w.path("card1   = ", s.memcard_card1);
        if (s.has_memcard_card2) w.path("card2   = ", s.memcard_card2);
        if (s.has_memcard_enable1) w.flag("enable1 = ", s.memcard_enable1);
        if (s.has_memcard_enable2) w.flag("enable2 = ", s.memcard_enable2);
    }
    bool any_player = false;
    for (int p = 0; p < kSettingsPlayers; p++)
        any_player = any_player || s.has_player_device[p] || s.has_player_pad_mode[p] || s.has_player_deadzone[p];
    if (any_player || s.has_deadzone || s.has_multitap || s.has_multitap_analog || s.has_jogcon_force_feedback) {
        w.table("controller");
        for (int p = 0; p < kSettingsPlayers; p++) {
            if (s.has_player_device[p]) w.text((std::string(kDevKeys[p]) + " = ").c_str(), s.player_device[p]);
            if (s.has_player_pad_mode[p])
                w.text((std::string(kModeKeys[p]) + "   = ").c_str(), pad_mode_to_string(s.player_pad_mode[p]));
            if (s.has_player_deadzone[p]) w.number((std::string(kDzKeys[p]) + " = ").c_str(), s.player_deadzone[p]);
        }
        if (s.has_multitap) w.flag("multitap  = ", s.multitap);
        if (s.has_multitap_analog) w.flag("multitap_analog = ", s.multitap_analog);
        if (s.has_jogcon_force_feedback) w.flag("jogcon_force_feedback = ", s.jogcon_force_feedback);
        // The shared key fills every player without a key of their own when
        // read back, so only a shared value writes it: player 1's own would
        // reach players 2 to 5 on the next load.
        if (s.has_deadzone) w.number("deadzone  = ", s.deadzone);
    }
    if (s.has_language) {
        w.table("localization");
        w.text("language = ", s.language);
    }
    if (s.has_velmora_mode || s.has_extra_early || s.has_extra_late) {
        w.table("velmora_timing");
        if (s.has_velmora_mode) w.text("mode = ", s.velmora_mode);
        if (s.has_extra_early) w.number("extra_early = ", s.extra_early);
        if (s.has_extra_late) w.number("extra_late = ", s.extra_late);
    }
    return w.out_.str();
}

} // namespace

UserSettings load_user_settings(const fs::path &file) {
    UserSettings s;
    if (file.empty() || !path_entry_exists(file)) return s;
    try {
        // Read whole first: toml11 sizes its buffer from the stream's end,
        // which a folder or a pipe does not give.
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) throw std::runtime_error("not a regular file");
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot open");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) throw std::runtime_error("cannot read");
        read_document(psx_toml_parse_text(text, file.string()), s);
    } catch (const std::exception &) {
        UserSettings fresh;
        fresh.syntax_error = true;
        return fresh;
    }
    return s;
}

bool save_user_settings(const fs::path &file, const UserSettings &settings) {
    if (file.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
    }
    const std::string text = render(file, settings);
    return psx::atomic_write_file(file.c_str(), text.data(), text.size(), nullptr);
}

bool update_user_settings_if(const fs::path &file, const std::function<bool(UserSettings &)> &edit) {
    UserSettings s = load_user_settings(file);
    if (s.syntax_error) return false;
    if (!edit(s)) return true;
    return save_user_settings(file, s);
}

bool update_user_settings(const fs::path &file, const std::function<void(UserSettings &)> &change) {
    return update_user_settings_if(file, [&](UserSettings &s) {
        change(s);
        return true;
    });
}

} // namespace QuorvalenV4
