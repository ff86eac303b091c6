/*
 * Keeps the settings as rows of one static table, so that reading, comparing, copying, printing
 * and applying them need no code of their own for each key. Every row carries accessors that
 * return an untyped pointer into UserSettings, and the generic functions cast it according to the
 * row's type. A row's apply function moves the user's value into HostRuntimeConfig, and its
 * from_env function lays an environment variable over it and tells whether that took effect.
 * SettingOrigins records beside this which source decided a value, under the row's name and
 * player.
 */
#include "config/settings_fields.h"

#include "config/env_overrides.h"
#include "config/startup_config.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <filesystem>
#include <sstream>
#include <type_traits>
#include <vector>

namespace QuorvalenV4 {

namespace {

using U = UserSettings;

// Maps a field type to the C++ type of its member. The primary template has no body, so a new
// FieldType without a line here fails to compile as soon as a row uses it. The casts in
// field_value_equal, field_copy and field_text must name the same types.
template <FieldType T> struct TypeOf;
template <> struct TypeOf<FieldType::Bool> { using type = bool; };
template <> struct TypeOf<FieldType::Int> { using type = int32_t; };
template <> struct TypeOf<FieldType::Real> { using type = double; };
template <> struct TypeOf<FieldType::Text> { using type = std::string; };
template <> struct TypeOf<FieldType::Path> { using type = std::filesystem::path; };
template <> struct TypeOf<FieldType::Aspect> { using type = int32_t[2]; };

// A row's accessors, checked against the row's type when the table is
// compiled: a row whose member has another type does not build.
struct Access {
    // Both take the player index, which one() ignores and each() uses. The value pointer is
    // untyped so that rows of all types fit in one table; only the row's type says what it points
    // to.
    bool *(*has)(U &, int);
    void *(*value)(U &, int);
};

// For members that exist once. The member pointers are template arguments, so the lambdas capture
// nothing and become plain function pointers that can be stored in a constant.
template <FieldType T, auto Has, auto Value> constexpr Access one() {
    using Member = std::remove_reference_t<decltype(std::declval<U &>().*Value)>;
    // The match must be exact: a uint32_t member in an Int row is refused, because the value is
    // later read through an int32_t pointer.
    static_assert(std::is_same_v<Member, typename TypeOf<T>::type>);
    // For an Aspect row this is the address of the whole array, which is also that of its first
    // element; readers therefore cast it to int32_t pointer.
    return {[](U &s, int) { return &(s.*Has); }, [](U &s, int) -> void * { return &(s.*Value); }};
}

// For members held as one array element per player. The index is not checked, so callers must keep
// p within the arrays of UserSettings.
template <FieldType T, auto Has, auto Value> constexpr Access each() {
    static_assert(std::is_same_v<std::remove_reference_t<decltype((std::declval<U &>().*Value)[0])>,
                                 typename TypeOf<T>::type>);
    return {[](U &s, int p) { return &(s.*Has)[p]; }, [](U &s, int p) -> void * { return &(s.*Value)[p]; }};
}

// The codes stand for a bool here: field_text turns true into 1 and so writes "toggle", and false
// into "hold".
constexpr ConfigWord kFastForwardModes[] = {{"hold", 0}, {"toggle", 1}};
constexpr ConfigWord kPadModes[] = {{"analog", kPadModeAnalog}, {"digital", kPadModeDigital}};
// The row that uses these is a Text row, so UserSettings holds the word itself and field_text
// returns it as it stands, without looking at the codes.
constexpr ConfigWord kVelmoraModes[] = {{"stock", 0}, {"off", 1},  {"medium", 2},
                                        {"permissive", 3}, {"easy", 4}, {"custom", 5}};

// The number comes first and the label second, the other way round from the ConfigWord tables
// above.
constexpr FieldChoice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};

// The upper limit of the four pad shortcut rows. Their apply functions store the codes at fixed
// places of pad_hotkeys: rewind 0, save-state menu 1, fast forward 2, fast-forward toggle 3.
// Moving a row in the table does not change its place there, and a new shortcut needs a place of
// its own.
constexpr int64_t kMaxPadCode = 2098151; // 0x2003E7

// The rows are filled by position, and the members are passed on by position again when the
// SettingField list is built. A member added in the middle shifts the values behind it in each
// row, so a new one belongs at the end, with a default.
struct Row {
    // The name identifies the row in the program, while table and key identify it in
    // settings.toml; they may differ, as with bios_path, which is key "path" of table "bios". The
    // assign text carries padding: "renderer" (8 letters) with 10 blanks and "window_width" (12)
    // with 6 both bring the equals sign behind column 18. An env name and a from_env function go
    // together: a row has both or neither.
    const char *name, *table, *key, *assign, *game_key, *env, *option;
    FieldType type;
    FieldRule rule;
    // Rows without a range of their own leave both at 0. That does not mean the value is free:
    // fov_scale has 0 and 0 here and tests its range in its apply function.
    int64_t lo, hi;
    std::span<const ConfigWord> words;
    // More than a description: field_unavailable looks for the opening words "not applied: " in
    // it, so rewording that start changes what the program reports about the setting.
    const char *applied;
    // per_player must agree with the accessor: rows with true use each(), the others one(). It
    // also decides whether field_key puts the player's number before the key.
    bool per_player, written, launcher;
    Access access;
    // Null where the table does not carry the value into HostRuntimeConfig, as for memcard_dir or
    // assist_tools, so a caller must test it before the call.
    void (*apply)(const UserSettings &, int, HostRuntimeConfig &) = nullptr;
    // The result says whether the environment decided the value. False means that the value from
    // the earlier sources still stands.
    bool (*from_env)(const char *, HostRuntimeConfig &) = nullptr;
    // Stays empty for rows that describe no widget here. The last entry of a view can name another
    // row: present_thread and frame_generation name "render_thread", so renaming that row means
    // changing them too.
    FieldView view = {};
};

using H = HostRuntimeConfig;

// An environment switch that is set: its value laid over out.
bool take_on_off(const char *text, bool &out) {
    // Text that on_off does not recognise gives no value; out then keeps what it had and the
    // result is false.
    const std::optional<bool> b = env::on_off(text);
    if (b) out = *b;
    return b.has_value();
}

using FT = FieldType;
using FR = FieldRule;

// Built on the first call, which the language makes safe against two threads arriving at once, and
// constant afterwards. References, spans and pointers to its entries therefore stay valid until
// the program ends.
const std::vector<SettingField> &table() {
    static const std::vector<SettingField> fields = [] {
        // A temporary form of the table, in which the accessors come as one Access value and
        // trailing members can be left out. The strings are literals, so the pointers copied from
        // here outlive the array.
        const Row rows[] = {
            // [video]
            {"renderer", "video", "renderer", "          = ", "[video] renderer", nullptr, "--renderer", FT::Int,
             FR::Words, 0, 2, kRendererWords, "session set-up: the renderer backend", false, true, true,
             one<FT::Int, &U::has_renderer, &U::renderer>(),
             [](const U &s, int, H &c) {
                 c.video.renderer = s.renderer;
                 // Depends on c.game already holding what game.toml says. A game that does not
                 // offer Vulkan gets OpenGL, so a request for 2 ends as 1.
                 if (s.renderer == 2 && !c.game.offer_vulkan) {
                     std::printf("quorvalen: settings requested Vulkan, but this game does not offer Vulkan in the "
                                 "launcher; using OpenGL.\n");
                     // Only the running configuration changes. The user's settings are const here
                     // and keep 2, so the fallback does not overwrite the choice.
                     c.video.renderer = 1;
                 }
             },
             nullptr},
            {"window_width", "video", "window_width", "      = ", "[video] window_width", nullptr, nullptr, FT::Int,
             FR::Plain, 640, 7680, {}, "host window: the window's width", false, true, true,
             one<FT::Int, &U::has_window_width, &U::window_width>(),
             [](const U &s, int, H &c) { c.video.window_width = s.window_width; },
             nullptr},
            {"fov_scale", "video", "fov_scale", "         = ", "projection scale file", "PSX_GTE_FOV_SCALE", nullptr,
             FT::Real, FR::Plain, 0, 0, {}, "geometry engine: the field-of-view multiplier (above 0, at most 8)",
             false, true, false, one<FT::Real, &U::has_fov_scale, &U::fov_scale>(),
             [](const U &s, int, H &c) {
                 // Zero is refused and 8 is accepted; a NaN fails both comparisons and is refused
                 // as well. With 8.5 the message appears and c.video.fov_scale keeps the value it
                 // had, from game.toml for example.
                 if (s.fov_scale > 0.0 && s.fov_scale <= 8.0)
                     c.video.fov_scale = s.fov_scale;
                 else
                     std::printf("quorvalen: settings.toml [video] fov_scale %g ignored (must be > 0 and <= 8)\n",
                                 s.fov_scale);
             },
             [](const char *text, H &c) {
                 // The message and the value are looked at separately: a message is printed
                 // whether or not a value came back, and without a value the earlier multiplier
                 // remains.
                 std::string message;
                 const std::optional<double> f = env::fov_scale(text, &message);
                 if (!message.empty()) std::printf("%s\n", message.c_str());
                 if (f) c.video.fov_scale = *f;
                 return f.has_value();
             }},
            {"auto_skip_fmv", "video", "auto_skip_fmv", "     = ", "[video] auto_skip_fmv", nullptr, nullptr, FT::Bool,
             FR::Plain, 0, 0, {}, "mod-owned: forced off at start", false, true, false,
             one<FT::Bool, &U::has_auto_skip_fmv, &U::auto_skip_fmv>(),
             [](const U &s, int, H &c) { c.video.auto_skip_fmv = s.auto_skip_fmv; },
             nullptr},
            {"turbo_loads", "video", "turbo_loads", " = ", nullptr, nullptr, nullptr, FT::Bool, FR::Plain, 0, 0, {},
             "retired: read only to warn", false, false, false, one<FT::Bool, &U::has_turbo_loads, &U::turbo_loads>(),
             [](const U &s, int, H &) {
                 // Only a stored true is worth a warning; false is passed over. Nothing reaches
                 // HostRuntimeConfig, and the row is the only one with written set to false.
                 if (s.turbo_loads)
                     std::printf("quorvalen: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; "
                                 "enable the \"Fast Loading (host pacing)\" mod instead. The stale key is dropped "
                                 "on the next settings save.\n");
             },
             nullptr},
            {"fast_boot", "video", "fast_boot", "         = ", "[runtime] fast_boot", nullptr, nullptr, FT::Bool,
             FR::Plain, 0, 0, {}, "session set-up: the BIOS boot plan", false, true, false,
             one<FT::Bool, &U::has_fast_boot, &U::fast_boot>(),
             [](const U &s, int, H &c) { c.fast_boot = s.fast_boot; },
             nullptr},
            {"bios_hle", "video", "bios_hle", "          = ", "[runtime] bios_hle", "PSX_BIOS_HLE", nullptr, FT::Bool,
             FR::Plain, 0, 0, {}, "session set-up: the BIOS backend plan", false, true, false,
             one<FT::Bool, &U::has_bios_hle, &U::bios_hle>(),
             [](const U &s, int, H &c) { c.bios_hle = s.bios_hle; },
             [](const char *text, H &c) { return take_on_off(text, c.bios_hle); }},
            {"fullscreen", "video", "fullscreen", "        = ", "[video] fullscreen", nullptr, nullptr, FT::Int,
             FR::Fullscreen, 0, 2, {}, "host window: windowed, desktop or exclusive fullscreen", false, true, true,
             one<FT::Int, &U::has_fullscreen, &U::fullscreen>(),
             [](const U &s, int, H &c) { c.video.fullscreen = s.fullscreen; },
             nullptr, {"display", "Fullscreen", nullptr, FieldWidget::Choice, kFullscreenChoices, nullptr}},
            {"low_latency_input", "video", "low_latency_input", " = ", "[video] low_latency_input",
             "PSX_LOW_LATENCY_INPUT", nullptr, FT::Bool, FR::Plain, 0, 0, {}, "host frame: pad sampling before present",
             false, true, false, one<FT::Bool, &U::has_low_latency_input, &U::low_latency_input>(),
             [](const U &s, int, H &c) { c.video.low_latency_input = s.low_latency_input; },
             [](const char *text, H &c) {
                 // Goes through env::nonzero, unlike the thread switches below, which use
                 // env::on_off by way of take_on_off. A change to one of the two readers does not
                 // affect the other's variables.
                 const std::optional<bool> b = env::nonzero(text);
                 if (b) c.video.low_latency_input = *b;
                 return b.has_value();
             }},
            {"render_thread", "video", "render_thread", " = ", "[video] render_thread", "PSX_RENDER_THREAD", nullptr,
             FT::Bool, FR::Plain, 0, 0, {}, "OpenGL backend: the render thread", false, true, true,
             one<FT::Bool, &U::has_render_thread, &U::render_thread>(),
             [](const U &s, int, H &c) { c.video.render_thread = s.render_thread; },
             [](const char *text, H &c) { return take_on_off(text, c.video.render_thread); },
             {"render pipeline", "Render thread",
              "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see "
              "stutter or glitches. Applies at next launch.",
              FieldWidget::Check, {}, nullptr}},
            {"present_thread", "video", "present_thread", " = ", "[video] present_thread", "PSX_PRESENT_THREAD",
             nullptr, FT::Bool, FR::Plain, 0, 0, {}, "presentation: the present thread", false, true, true,
             one<FT::Bool, &U::has_present_thread, &U::present_thread>(),
             [](const U &s, int, H &c) { c.video.present_thread = s.present_thread; },
             [](const char *text, H &c) { return take_on_off(text, c.video.present_thread); },
             {"render pipeline", "Present thread",
              "Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds "
              "Render thread. Applies at next launch.",
              FieldWidget::Check, {}, "render_thread"}},
            {"frame_generation", "video", "frame_generation", " = ", "[video] frame_generation", "PSX_FRAME_GEN",
             nullptr, FT::Bool, FR::Plain, 0, 0, {}, "presentation: generated frames", false, true, true,
             one<FT::Bool, &U::has_frame_generation, &U::frame_generation>(),
             [](const U &s, int, H &c) { c.video.frame_generation = s.frame_generation; },
             [](const char *text, H &c) { return take_on_off(text, c.video.frame_generation); },
             {"render pipeline", "Smooth motion",
              "Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to one "
              "frame of delay. Needs Render thread. Applies at next launch.",
              FieldWidget::Check, {}, "render_thread"}},
            {"vsync", "video", "vsync", "             = ", "[video] vsync", "PSX_VSYNC", nullptr, FT::Int, FR::Words,
             -1, 2, kVsyncWords, "host window: the swap interval", false, true, true,
             one<FT::Int, &U::has_vsync, &U::vsync>(),
             [](const U &s, int, H &c) { c.video.vsync = s.vsync; },
             [](const char *text, H &c) {
                 // The variable is read as a number in the row's codes, so -1 asks for adaptive
                 // and 2 for variable refresh. When no number comes back, the value from the files
                 // stands.
                 const std::optional<int> n = env::number(text);
                 if (n) c.video.vsync = *n;
                 return n.has_value();
             }},
            {"frame_interpolation", "video", "frame_interpolation", " = ", "[video] frame_interpolation",
             "PSX_FRAME_INTERPOLATION", nullptr, FT::Bool, FR::Plain, 0, 0, {}, "mod-owned: forced off at start",
             false, true, true, one<FT::Bool, &U::has_frame_interpolation, &U::frame_interpolation>(),
             [](const U &s, int, H &c) { c.video.frame_interpolation = s.frame_interpolation; },
             [](const char *text, H &) {
                 // Mod-owned (reset at start): asking for it here is said
                 // to change nothing rather than dropped.
                 if (env::nonzero(text).value_or(false))
                     std::printf("quorvalen: PSX_FRAME_INTERPOLATION=%s not applied: frame interpolation is mod-owned "
                                 "for this title; it stays off unless a mod turns it on\n",
                                 text);
                 // Always false, since the configuration was not touched: reporting true would
                 // credit the environment with a value it did not set.
                 return false;
             }},
            {"frame_interpolation_fps", "video", "frame_interpolation_fps", " = ", "[video] frame_interpolation_fps",
             "PSX_FRAME_INTERPOLATION_FPS", nullptr, FT::Int, FR::InterpFps, 0, 0, {},
             "mod-owned: forced off at start", false, true, true,
             one<FT::Int, &U::has_frame_interpolation_fps, &U::frame_interpolation_fps>(),
             [](const U &s, int, H &c) { c.video.frame_interpolation_fps = s.frame_interpolation_fps; },
             [](const char *text, H &) {
                 // A text that gives no number counts as 0, and 0 asks for nothing, so neither is
                 // mentioned. "60" does bring the message.
                 if (env::number(text).value_or(0) != 0)
                     std::printf("quorvalen: PSX_FRAME_INTERPOLATION_FPS=%s not applied: frame interpolation is "
                                 "mod-owned for this title; a mod sets its rate\n",
                                 text);
                 // As for frame_interpolation, false keeps the environment from being named as the
                 // source.
                 return false;
             }},
            {"aspect_ratio", "video", "aspect_ratio", "      = ", "[video] aspect_ratio", nullptr, nullptr, FT::Aspect,
             FR::Plain, 0, 0, {}, "mod-owned: clamped to 4:3 at start", false, true, true,
             one<FT::Aspect, &U::has_aspect_ratio, &U::aspect_ratio>(),
             [](const U &s, int, H &c) {
                 // Arrays cannot be assigned as a whole. Both numbers are copied together, because
                 // a width from one source with a height from another would give a ratio nobody
                 // chose.
                 c.video.aspect[0] = s.aspect_ratio[0], c.video.aspect[1] = s.aspect_ratio[1];
             },
             nullptr},
            {"adaptive_view", "video", "adaptive_view", "     = ", nullptr, nullptr, nullptr, FT::Bool, FR::Plain, 0, 0,
             {}, "not applied: the launcher's view mode of this build has no adaptive view", false, true, false,
             one<FT::Bool, &U::has_adaptive_view, &U::adaptive_view>()},
            {"post_shader", "video", "post_shader", "       = ", "[video] post_shader", nullptr, nullptr, FT::Text,
             FR::EmptyIsNone, 0, 0, {}, "presentation: the post-effect preset (empty: none)", false, true, true,
             one<FT::Text, &U::has_post_shader, &U::post_shader>(),
             [](const U &s, int, H &c) {
                 // The preset the user chose replaces game.toml's; a relative
                 // one is below the program's folder, wherever the program is
                 // started from.
                 const std::filesystem::path p = s.post_shader;
                 // The empty case must come first: exe_dir joined with an empty path would name
                 // the folder instead of "none". With exe_dir "/opt/game", "fx/crt.glsl" becomes
                 // "/opt/game/fx/crt.glsl". The result goes into the game's runtime options rather
                 // than c.video, and exe_dir must be set before this runs.
                 c.game.runtime.post_shader = p.empty() || p.is_absolute() ? p : c.exe_dir / p;
             },
             nullptr},
            // [hotkeys]
            {"rewind_pad", "hotkeys", "rewind_pad", " = ", "[controller] direct_shortcut", nullptr, nullptr, FT::Int,
             FR::Plain, 0, kMaxPadCode, {}, "host hotkeys: rewind", false, true, true,
             one<FT::Int, &U::has_rewind_pad, &U::rewind_pad>(),
             [](const U &s, int, H &c) { c.pad_hotkeys[0] = s.rewind_pad; },
             nullptr},
            {"save_state_menu_pad", "hotkeys", "save_state_menu_pad", " = ", "[controller] direct_shortcut", nullptr,
             nullptr, FT::Int, FR::Plain, 0, kMaxPadCode, {}, "host hotkeys: the save-state menu", false, true, true,
             one<FT::Int, &U::has_save_state_menu_pad, &U::save_state_menu_pad>(),
             [](const U &s, int, H &c) { c.pad_hotkeys[1] = s.save_state_menu_pad; },
             nullptr},
            {"fast_forward_speed", "hotkeys", "fast_forward_speed", " = ", nullptr, nullptr, nullptr, FT::Real,
             FR::FastForwardSpeed, 1, 5, {}, "host frame: the fast-forward speed", false, true, true,
             one<FT::Real, &U::has_fast_forward_speed, &U::fast_forward_speed>()},
            {"fast_forward_mode", "hotkeys", "fast_forward_mode", " = ", nullptr, nullptr, nullptr, FT::Bool, FR::Words,
             0, 1, kFastForwardModes, "host hotkeys: fast forward held or toggled", false, true, true,
             one<FT::Bool, &U::has_fast_forward_mode, &U::fast_forward_mode>()},
            {"fast_forward_pad", "hotkeys", "fast_forward_pad", " = ", "[controller] direct_shortcut", nullptr, nullptr,
             FT::Int, FR::Plain, 0, kMaxPadCode, {}, "host hotkeys: fast forward", false, true, true,
             one<FT::Int, &U::has_fast_forward_pad, &U::fast_forward_pad>(),
             [](const U &s, int, H &c) { c.pad_hotkeys[2] = s.fast_forward_pad; },
             nullptr},
            {"fast_forward_toggle_pad", "hotkeys", "fast_forward_toggle_pad", " = ", "[controller] direct_shortcut",
             nullptr, nullptr, FT::Int, FR::Plain, 0, kMaxPadCode, {}, "host hotkeys: the fast-forward toggle", false,
             true, true, one<FT::Int, &U::has_fast_forward_toggle_pad, &U::fast_forward_toggle_pad>(),
             [](const U &s, int, H &c) { c.pad_hotkeys[3] = s.fast_forward_toggle_pad; },
             nullptr},
            {"assist_tools", "hotkeys", "assist_tools", " = ", nullptr, nullptr, nullptr, FT::Bool, FR::Plain, 0, 0, {},
             "host hotkeys: the shortcuts act only while it is on", false, true, true,
             one<FT::Bool, &U::has_assist_tools, &U::assist_tools>()},
            // [launcher], [netplay]
            {"skip_launcher", "launcher", "skip_launcher", " = ", nullptr, "PSX_NO_LAUNCHER", "--no-launcher", FT::Bool,
             FR::Plain, 0, 0, {}, "launch decision: start without the launcher", false, true, true,
             one<FT::Bool, &U::has_skip_launcher, &U::skip_launcher>(),
             [](const U &s, int, H &c) { c.skip_launcher = s.skip_launcher; },
             [](const char *text, H &c) {
                 // Set at all, even empty, it skips the launcher.
                 if (env::is_set(text)) c.no_launcher_env = true;
                 // The variable has a flag of its own, no_launcher_env, and leaves skip_launcher
                 // as the settings gave it, so a single start without the launcher does not look
                 // like the user's saved choice.
                 return env::is_set(text);
             }},
            {"player_name", "netplay", "player_name", " = ", nullptr, nullptr, nullptr, FT::Text, FR::Plain, 0, 0, {},
             "launcher: the netplay display name", false, true, true,
             one<FT::Text, &U::has_player_name, &U::player_name>()},
            {"lobby_url", "netplay", "lobby_url", " = ", nullptr, nullptr, nullptr, FT::Text, FR::Plain, 0, 0, {},
             "not applied: the lobby client is not part of this build", false, true, false,
             one<FT::Text, &U::has_lobby_url, &U::lobby_url>()},
            // [bios], [disc], [memcard]
            {"bios_path", "bios", "path", " = ", nullptr, nullptr, "--bios", FT::Path, FR::Plain, 0, 0, {},
             "launch preparation: the BIOS image", false, true, true,
             one<FT::Path, &U::has_bios_path, &U::bios_path>(),
             [](const U &s, int, H &c) { c.remembered_bios = s.bios_path; },
             nullptr},
            {"disc_path", "disc", "path", " = ", "[game] disc", nullptr, "--disc", FT::Path, FR::Plain, 0, 0, {},
             "launch preparation: the disc image", false, true, true,
             one<FT::Path, &U::has_disc_path, &U::disc_path>(),
             [](const U &s, int, H &c) { c.remembered_disc = s.disc_path; },
             nullptr},
            {"disc_selected", "disc", "selected", " = ", nullptr, nullptr, nullptr, FT::Int, FR::DiscNumber, 1, 0, {},
             "launch preparation: the disc of a multi-disc set", false, true, true,
             one<FT::Int, &U::has_disc_selected, &U::disc_selected>()},
            {"memcard_dir", "memcard", "dir", "     = ", "[runtime] memcard_dir", nullptr, "--memcard-dir", FT::Path,
             FR::Plain, 0, 0, {}, "session set-up: the folder of the memory cards", false, true, false,
             one<FT::Path, &U::has_memcard_dir, &U::memcard_dir>()},
            {"memcard_card1", "memcard", "card1", "   = ", nullptr, nullptr, nullptr, FT::Path, FR::Plain, 0, 0, {},
             "session set-up: memory card 1's file", false, true, true,
             one<FT::Path, &U::has_memcard_card1, &U::memcard_card1>()},
            {"memcard_card2", "memcard", "card2", "   = ", nullptr, nullptr, nullptr, FT::Path, FR::Plain, 0, 0, {},
             "session set-up: memory card 2's file", false, true, true,
             one<FT::Path, &U::has_memcard_card2, &U::memcard_card2>()},
            {"memcard_enable1", "memcard", "enable1", " = ", nullptr, nullptr, nullptr, FT::Bool, FR::Plain, 0, 0, {},
             "serial port: memory card 1 inserted", false, true, true,
             one<FT::Bool, &U::has_memcard_enable1, &U::memcard_enable1>()},
            {"memcard_enable2", "memcard", "enable2", " = ", nullptr, nullptr, nullptr, FT::Bool, FR::Plain, 0, 0, {},
             "serial port: memory card 2 inserted", false, true, true,
             one<FT::Bool, &U::has_memcard_enable2, &U::memcard_enable2>()},
            // [controller]: the players first, each with its device, mode
            // and dead zone, then the shared keys
            {"player_device", "controller", "device", " = ", "[controller] p1_device", nullptr, nullptr, FT::Text,
             FR::Plain, 0, 0, {}, "host players: each player's input device", true, true, true,
             each<FT::Text, &U::has_player_device, &U::player_device>(),
             [](const U &s, int p, H &c) {
                 // Called with a player index, but HostRuntimeConfig has one controller_device
                 // here, which takes player 1's (index 0). For other indexes nothing is copied;
                 // their devices remain in UserSettings.
                 if (p == 0) c.controller_device = s.player_device[0];
             },
             nullptr},
            {"player_pad_mode", "controller", "mode", "   = ", "[runtime] controller", nullptr, nullptr, FT::Int,
             FR::PadMode, 1, 2, kPadModes, "host players: analog or digital pad", true, true, true,
             each<FT::Int, &U::has_player_pad_mode, &U::player_pad_mode>()},
            {"player_deadzone", "controller", "deadzone", " = ", "[controller] deadzone", nullptr, nullptr, FT::Int,
             FR::Plain, 0, 32767, {}, "host players: the stick dead zone (of 32767)", true, true, true,
             each<FT::Int, &U::has_player_deadzone, &U::player_deadzone>(),
             [](const U &s, int p, H &c) {
                 // The same rule as for the device: only index 0 reaches the single
                 // controller_deadzone.
                 if (p == 0) c.controller_deadzone = s.player_deadzone[0];
             },
             nullptr},
            {"multitap", "controller", "multitap", "  = ", "[controller] multitap", nullptr, nullptr, FT::Bool,
             FR::Plain, 0, 0, {}, "serial port: the multitap adapter", false, true, true,
             one<FT::Bool, &U::has_multitap, &U::multitap>(),
             [](const U &s, int, H &c) { c.multitap = s.multitap; },
             nullptr},
            {"multitap_analog", "controller", "multitap_analog", " = ", "[controller] multitap_analog", nullptr,
             nullptr, FT::Bool, FR::Plain, 0, 0, {}, "serial port: analog pads behind the multitap", false, true, true,
             one<FT::Bool, &U::has_multitap_analog, &U::multitap_analog>(),
             [](const U &s, int, H &c) { c.multitap_analog = s.multitap_analog; },
             nullptr},
            {"jogcon_force_feedback", "controller", "jogcon_force_feedback", " = ",
             "[controller] experimental_jogcon_force_feedback", nullptr, nullptr, FT::Bool, FR::Plain, 0, 0, {},
             "host players: JogCon force feedback", false, true, true,
             one<FT::Bool, &U::has_jogcon_force_feedback, &U::jogcon_force_feedback>(),
             [](const U &s, int, H &c) { c.jogcon_force_feedback = s.jogcon_force_feedback; },
             nullptr},
            {"deadzone", "controller", "deadzone", "  = ", nullptr, nullptr, nullptr, FT::Int, FR::SharedDeadzone, 0,
             32767, {}, "read: every player without a dead zone of their own", false, true, false,
             one<FT::Int, &U::has_deadzone, &U::deadzone>()},
            // [localization], [velmora_timing]
            {"language", "localization", "language", " = ", "[localization] language", nullptr, nullptr, FT::Text,
             FR::Plain, 0, 0, {}, "text translation: the language of the game's text", false, true, true,
             one<FT::Text, &U::has_language, &U::language>(),
             [](const U &s, int, H &c) { c.language = s.language; },
             nullptr},
            {"velmora_mode", "velmora_timing", "mode", " = ", "[velmora_timing] mode", nullptr, nullptr, FT::Text,
             FR::FoldedWords, 0, 0, kVelmoraModes, "not applied: the timing assist is not part of this build", false,
             true, false, one<FT::Text, &U::has_velmora_mode, &U::velmora_mode>()},
            {"extra_early", "velmora_timing", "extra_early", " = ", "[velmora_timing] extra_early", nullptr, nullptr,
             FT::Int, FR::Plain, 0, 60, {}, "not applied: the timing assist is not part of this build", false, true,
             false, one<FT::Int, &U::has_extra_early, &U::extra_early>()},
            {"extra_late", "velmora_timing", "extra_late", " = ", "[velmora_timing] extra_late", nullptr, nullptr,
             FT::Int, FR::Plain, 0, 60, {}, "not applied: the timing assist is not part of this build", false, true,
             false, one<FT::Int, &U::has_extra_late, &U::extra_late>()},
        };
        // Flattens each Row into the public SettingField. The arguments follow the member order of
        // SettingField, with access split into its two functions; several neighbours share a type,
        // so a swap of key and table, for example, would compile without complaint.
        std::vector<SettingField> out;
        for (const Row &r : rows)
            out.push_back({r.name, r.table, r.key, r.assign, r.game_key, r.env, r.option, r.type, r.rule, r.lo, r.hi,
                           r.words, r.applied, r.per_player, r.written, r.launcher, r.access.has, r.access.value,
                           r.apply, r.from_env, r.view});
        return out;
    }();
    return fields;
}

// T must be the type that TypeOf gives for f.type; nothing checks it at run time. The const_cast
// is needed because the accessors take a mutable reference, and the result is const again so that
// readers cannot write through it.
template <typename T> const T &get(const SettingField &f, const UserSettings &s, int p) {
    return *static_cast<const T *>(f.value(const_cast<UserSettings &>(s), p));
}

std::string real_text(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// The first word with the code wins, so where several words share one code, their order in the
// table decides which is written. The pointer returned is the table's or the caller's fallback;
// neither is copied.
const char *word_of(std::span<const ConfigWord> words, int32_t code, const char *fallback) {
    for (const ConfigWord &w : words)
        if (w.code == code) return w.word;
    return fallback;
}

} // namespace

const char *setting_origin_name(SettingOrigin origin) {
    // Has no default label, so a compiler can warn when an origin is added without a name.
    // Default, and a value outside the list, both end at the last return.
    switch (origin) {
    case SettingOrigin::GameToml: return "game.toml";
    case SettingOrigin::SettingsToml: return "settings.toml";
    case SettingOrigin::Environment: return "environment";
    case SettingOrigin::CommandLine: return "command line";
    case SettingOrigin::Launcher: return "launcher";
    case SettingOrigin::Default: break;
    }
    return "default";
}

std::span<const SettingField> setting_fields() { return table(); }

// Searches by the row's name, not by its key in settings.toml, since keys repeat: "path" belongs
// to both [bios] and [disc]. Null when no row has the name.
const SettingField *setting_field(const std::string &name) {
    for (const SettingField &f : table())
        if (name == f.name) return &f;
    return nullptr;
}

std::string field_key(const SettingField &f, int p) {
    // Players count from 0 in the program and from 1 in the file: index 1 with key "device" gives
    // "p2_device". The number also keeps the rows player_deadzone and deadzone apart, which share
    // the key "deadzone". For a shared row p has no effect.
    return f.per_player ? "p" + std::to_string(p + 1) + "_" + f.key : std::string(f.key);
}

// Returns the reason behind the prefix, or null when the setting is in use. sizeof counts the
// terminating zero, hence the -1: 14 bytes, 13 characters compared and skipped. The lobby_url row
// yields "the lobby client is not part of this build". The pointer leads into the row's own text
// and needs no freeing.
const char *field_unavailable(const SettingField &f) {
    constexpr char kPrefix[] = "not applied: ";
    return std::strncmp(f.applied, kPrefix, sizeof kPrefix - 1) == 0 ? f.applied + sizeof kPrefix - 1 : nullptr;
}

// Presence is a flag apart from the value, so a setting the user put to false, 0 or an empty text
// still counts as given.
bool field_present(const SettingField &f, const UserSettings &s, int p) {
    return *f.has(const_cast<UserSettings &>(s), p);
}

// Compares the values alone, not the presence flags: a setting that is absent on one side and
// holds an equal value on the other counts as equal. Callers that care must ask field_present too.
bool field_value_equal(const SettingField &f, const UserSettings &a, const UserSettings &b, int p) {
    switch (f.type) {
    case FieldType::Bool: return get<bool>(f, a, p) == get<bool>(f, b, p);
    case FieldType::Int: return get<int32_t>(f, a, p) == get<int32_t>(f, b, p);
    // An exact comparison, with no tolerance; a NaN would differ even from itself.
    case FieldType::Real: return get<double>(f, a, p) == get<double>(f, b, p);
    case FieldType::Text: return get<std::string>(f, a, p) == get<std::string>(f, b, p);
    case FieldType::Path: return get<std::filesystem::path>(f, a, p) == get<std::filesystem::path>(f, b, p);
    // get returns one value of a plain type, so the two numbers are compared by hand. The ratio is
    // not reduced: 4:3 and 8:6 are different.
    case FieldType::Aspect: {
        const int32_t *x = static_cast<const int32_t *>(f.value(const_cast<UserSettings &>(a), p));
        const int32_t *y = static_cast<const int32_t *>(f.value(const_cast<UserSettings &>(b), p));
        return x[0] == y[0] && x[1] == y[1];
    }
    }
    return false;
}

// Copies absence as well: when from does not have the setting, the flag in to is cleared and its
// value is overwritten with the one from holds. To lay only given settings over others, test
// field_present first.
void field_copy(const SettingField &f, const UserSettings &from, UserSettings &to, int p) {
    *f.has(to, p) = field_present(f, from, p);
    switch (f.type) {
    case FieldType::Bool: *static_cast<bool *>(f.value(to, p)) = get<bool>(f, from, p); break;
    case FieldType::Int: *static_cast<int32_t *>(f.value(to, p)) = get<int32_t>(f, from, p); break;
    case FieldType::Real: *static_cast<double *>(f.value(to, p)) = get<double>(f, from, p); break;
    case FieldType::Text: *static_cast<std::string *>(f.value(to, p)) = get<std::string>(f, from, p); break;
    case FieldType::Path:
        *static_cast<std::filesystem::path *>(f.value(to, p)) = get<std::filesystem::path>(f, from, p);
        break;
    // Written through an element pointer, because an array cannot be the target of an assignment.
    case FieldType::Aspect: {
        int32_t *d = static_cast<int32_t *>(f.value(to, p));
        const int32_t *src = static_cast<const int32_t *>(f.value(const_cast<UserSettings &>(from), p));
        d[0] = src[0], d[1] = src[1];
        break;
    }
    }
}

// Gives the bare text of a value, without quotes or escapes for Text and Path; whoever writes a
// TOML file has to add them. It does not look at the presence flag, so an absent setting yields
// the text of whatever its member holds.
std::string field_text(const SettingField &f, const UserSettings &s, int p) {
    switch (f.type) {
    case FieldType::Bool:
        // Only fast_forward_mode takes this path. A code missing from its word list would give an
        // empty text.
        if (f.rule == FieldRule::Words) return word_of(f.words, get<bool>(f, s, p) ? 1 : 0, "");
        return get<bool>(f, s, p) ? "true" : "false";
    case FieldType::Int: {
        const int32_t v = get<int32_t>(f, s, p);
        // Pad modes are spelled by the shared function, not by the row's own word list, so a new
        // mode has to be added in both.
        if (f.rule == FieldRule::PadMode) return pad_mode_to_string(v);
        // The vsync row is told apart by the address of its word table, so it must go on using
        // kVsyncWords itself and not a copy. Its codes are rounded to a word: -3 gives "adaptive",
        // 7 gives "on", and just 2 gives "vrr".
        if (f.rule == FieldRule::Words) {
            // The renderer and vsync codes the words do not name are
            // written as the nearest word the reader takes.
            if (f.words.data() == kVsyncWords.data())
                return v == 0 ? "immediate" : v < 0 ? "adaptive" : v == 2 ? "vrr" : "on";
            // The fallback fits the renderer, the one other Int row with this rule today. Another
            // such row would also turn unknown codes into "software" unless it gets a branch of
            // its own.
            return word_of(f.words, v, "software");
        }
        return std::to_string(v);
    }
    case FieldType::Real: {
        const double v = get<double>(f, s, p);
        // The fast-forward speed goes through safe_fast_forward_speed first, so the text can
        // differ from the number in memory. Other reals, such as fov_scale, are printed as they
        // are.
        return real_text(f.rule == FieldRule::FastForwardSpeed ? safe_fast_forward_speed(v) : v);
    }
    case FieldType::Text: return get<std::string>(f, s, p);
    case FieldType::Path: return get<std::filesystem::path>(f, s, p).string();
    case FieldType::Aspect: {
        const int32_t *a = static_cast<const int32_t *>(f.value(const_cast<UserSettings &>(s), p));
        // {16, 9} gives "16:9", with the numbers in the order they are stored.
        return std::to_string(a[0]) + ":" + std::to_string(a[1]);
    }
    }
    return {};
}

void SettingOrigins::set(const SettingField &f, int p, SettingOrigin origin) {
    // Index 0 is filed under the plain name and later ones with their index, so player 2's device
    // is "player_device[1]", although its key in the file says p2. A second call replaces the
    // first, so sources must be recorded from the weakest to the strongest.
    by_name[p == 0 ? std::string(f.name) : std::string(f.name) + "[" + std::to_string(p) + "]"] = origin;
}

SettingOrigin SettingOrigins::of(const SettingField &f, int p) const {
    // Must build the same name as set does; if the two drift apart, the lookup finds nothing and
    // reports Default.
    return of(p == 0 ? std::string(f.name) : std::string(f.name) + "[" + std::to_string(p) + "]");
}

SettingOrigin SettingOrigins::of(const std::string &name) const {
    // Uses find, since the [] operator would insert an entry and cannot be called on a const map.
    // A name nobody recorded, even a misspelt one, counts as Default.
    const auto it = by_name.find(name);
    return it == by_name.end() ? SettingOrigin::Default : it->second;
}

} // namespace QuorvalenV4
