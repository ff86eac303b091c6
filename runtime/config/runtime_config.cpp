/*
 * Turns a parsed TOML document into a RuntimeConfig, checking values on the way.
 * parse_runtime_block starts from a default-built struct and hands it to one reader per section;
 * an absent section leaves its fields as they were. The small helpers at the top do the shared
 * work: test for the key, fetch it, check it, and only then write the member. A bad value goes to
 * fail with a message naming the section or key, and the code after such a call relies on fail not
 * returning. Many has_ members record that a key was given, so a value equal to the default can be
 * told from silence.
 */
#include "config/runtime_config.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "config/runtime_files.h"
#include "config/toml_readers.h"
#include "config/value_parsers.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

using namespace toml_readers;

namespace {

// Ranges of this reader test the 64-bit TOML integer without sign, so a
// negative value is always out of range.
bool within(int64_t v, uint64_t lo, uint64_t hi) {
    // The cast turns -1 into 18446744073709551615, so one upper test also catches negatives. This
    // holds as long as hi stays below 2^63; a larger hi would let negative values in.
    const uint64_t u = static_cast<uint64_t>(v);
    return u >= lo && u <= hi;
}

// Does no presence test of its own: toml11 raises an error for an absent key and for a value that
// is not an integer. Callers test has first when the key is optional, and skip that when it is
// required.
int64_t wide(const toml::value &t, const char *key) { return toml::find<int64_t>(t, key); }

// An integer key in lo..hi, else message with the value; absent keys leave
// the member alone. Returns whether the key was read.
template <typename T>
bool read_ranged(const toml::value &t, const char *key, uint64_t lo, uint64_t hi, const char *message, T &out) {
    // The false returned here is what several callers store straight into a has_ member, so the
    // result has to mean "key present and accepted", not "value changed".
    if (!has(t, key)) return false;
    const int64_t v = wide(t, key);
    // The range test comes before the cast because static_cast to T would silently cut a wide
    // value. It follows that T must be able to hold hi. The message is a run-time fmt pattern, so
    // any brace in it is read as a placeholder.
    if (!within(v, lo, hi)) fail(fmt::format(fmt::runtime(message), v));
    out = static_cast<T>(v);
    return true;
}

// Passes the member's present value as the fallback, so the default stays in one place, the
// struct, and is not repeated at each call.
void read_flag(const toml::value &t, const char *key, bool &out) { out = read_bool(t, key, out); }

// A string compared exactly against words; message takes the text.
void read_word(const toml::value &t, const char *key, std::span<const ConfigWord> words, const char *message,
               int32_t &out) {
    // An absent key leaves out untouched, so the struct's default code stands.
    if (!has(t, key)) return;
    const std::string s = toml::find<std::string>(t, key);
    // The text is handed to fmt even if the message has no placeholder, as with pgxp_seam; fmt
    // ignores spare arguments and the message is used as it stands.
    if (!config_word_code(words, s, &out)) fail(fmt::format(fmt::runtime(message), s));
}

// Lets a caller write its words in braces at the call. The span made here points into the list's
// temporary array, which lives only until the caller's full expression ends, so the words must not
// be kept after the call.
void read_word(const toml::value &t, const char *key, std::initializer_list<ConfigWord> words, const char *message,
               int32_t &out) {
    read_word(t, key, std::span<const ConfigWord>(words.begin(), words.size()), message, out);
}

// A TOML integer or float; any other type raises toml11's cast error.
double read_real(const toml::value &t, const char *key) {
    // Integers are taken as well so that a user may write bloom = 1 as well as bloom = 1.0; TOML
    // treats the two as different types.
    const toml::value &v = toml::find(t, key);
    if (v.is_integer()) return static_cast<double>(v.as_integer());
    return v.cast<toml::value_t::floating>();
}

// ---- [localization] and [runtime]

void read_localization(const toml::value &doc, RuntimeConfig &c) {
    // Both keys write the same member, so when both are given "default" beats "language". A
    // language in [runtime] is read later still and beats both.
    if (!has(doc, "localization")) return;
    const toml::value &l = doc.at("localization");
    c.language = read_string(l, "language", c.language);
    c.language = read_string(l, "default", c.language);
    // A languages value that is not an array is passed over without an error, unlike an array
    // entry that is not a table, which raises one.
    if (!has(l, "languages") || !l.at("languages").is_array()) return;
    for (const toml::value &e : l.at("languages").as_array()) {
        // Called only for its type check: toml11 raises an error here if the entry is not a table.
        // The result is not needed.
        e.as_table();
        if (!has(e, "code")) continue;
        RuntimeConfig::LanguageOption o;
        o.code = toml::find<std::string>(e, "code");
        // The label falls back to the code, so an entry with just code = "fr" is shown as "fr". An
        // entry with no code, or an empty one, is dropped and the rest of the list still counts.
        o.label = has(e, "label") ? toml::find<std::string>(e, "label") : o.code;
        if (!o.code.empty()) c.languages.push_back(std::move(o));
    }
}

// Builds one route and appends it only after every check has passed, so routes never holds a
// half-read entry. ctx names the entry in messages; it also becomes part of an fmt pattern below,
// so it must not contain braces.
void read_route(const toml::value &v, const std::string &ctx, std::vector<RuntimeConfig::WarmCdRoute> &routes) {
    v.as_table();
    if (!has(v, "arm_lba") || !has(v, "lbas")) fail(ctx + " arm_lba and lbas are required");
    RuntimeConfig::WarmCdRoute r;
    const int64_t arm = wide(v, "arm_lba");
    if (!within(arm, 0, 0x7FFFFFFF)) fail(fmt::format("{} arm_lba out of range: {}", ctx, arm));
    r.arm_lba = static_cast<uint32_t>(arm);
    const toml::array &lbas = toml::find(v, "lbas").as_array();
    // The lower bound matters beyond this function's input: the duplicate test calls lbas.front()
    // on this route and on all stored ones, which is defined only for a non-empty list.
    if (lbas.empty() || lbas.size() > 64) fail(ctx + " lbas must contain 1..64 entries");
    for (const toml::value &e : lbas) {
        const int64_t lba = e.as_integer();
        if (!within(lba, 0, 0x7FFFFFFF)) fail(fmt::format("{} LBA out of range: {}", ctx, lba));
        r.lbas.push_back(static_cast<uint32_t>(lba));
    }
    // The pattern is a temporary string; its c_str() stays valid because the temporary lives until
    // the whole call has finished. When the key is absent the route keeps its own default, not the
    // [runtime] value of the same name.
    read_ranged(v, "instant_max_per_frame", 1, 4096,
                (ctx + " instant_max_per_frame out of range (1..4096): {}").c_str(), r.instant_max_per_frame);
    // Two routes clash when both the arming LBA and the first listed LBA agree; later LBAs do not
    // count. Arm 100 with 200, 201 clashes with arm 100 with 200, but not with arm 100 with 201.
    for (const RuntimeConfig::WarmCdRoute &o : routes)
        if (o.arm_lba == r.arm_lba && o.lbas.front() == r.lbas.front())
            fail(fmt::format("{} duplicates route arm {} / first LBA {}", ctx, r.arm_lba, r.lbas.front()));
    routes.push_back(std::move(r));
}

// Accepts the old single table and the newer array together. The single one is read first and goes
// into the same vector, so array entries are checked against it for duplicates, and the vector can
// reach 1 + 16 = 17 routes.
void read_warm_routes(const toml::value &rt, RuntimeConfig &c) {
    if (has(rt, "warm_cd_route")) {
        std::fputs("quorvalen: warning: [runtime.warm_cd_route] is deprecated; use "
                   "[[runtime.warm_cd_routes]]\n",
                   stderr);
        read_route(rt.at("warm_cd_route"), "[runtime.warm_cd_route]", c.warm_cd_routes);
    }
    if (!has(rt, "warm_cd_routes")) return;
    const toml::value &list = rt.at("warm_cd_routes");
    // The array test has to come first, since as_array raises toml11's own error on another type.
    // An array that is present but empty is refused; leaving the key out is the way to have no
    // routes.
    if (!list.is_array() || list.as_array().empty() || list.as_array().size() > 16)
        fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
    const toml::array &a = list.as_array();
    for (size_t i = 0; i < a.size(); i++) {
        if (!a[i].is_table()) fail("[[runtime.warm_cd_routes]] entries must be tables");
        read_route(a[i], fmt::format("[[runtime.warm_cd_routes]] entry {}", i), c.warm_cd_routes);
    }
}

// Judges the path by its text alone and never touches the disk. An empty string passes. Both slash
// kinds count as separators on every platform, so a config is accepted or refused alike
// everywhere.
void check_persist_dir(const std::string &d) {
    const char *field = "runtime.overlay_capture_persist_dir";
    // A TOML string may carry a NUL through an escape, while C path calls would stop reading at it
    // and see a shorter path than the one checked here.
    if (d.find('\0') != std::string::npos) fail(fmt::format("{} must not contain a NUL byte", field));
    // Any letter followed by a colon is refused, including "C:saves", which has no slash but is
    // still relative to a drive and not to the project.
    const bool drive = d.size() >= 2 && d[1] == ':' && ((d[0] >= 'A' && d[0] <= 'Z') || (d[0] >= 'a' && d[0] <= 'z'));
    if ((!d.empty() && (d[0] == '/' || d[0] == '\\')) || drive) fail(fmt::format("{} must be project-relative", field));
    size_t start = 0;
    // The loop runs one step past the last character so that the end of the string closes the
    // final segment like a separator. For "a/../b" the segments are "a", then at i = 4 the two
    // characters from start = 2, which are ".." and fail. A name such as "..a" passes, while
    // "a/.." is refused even though it would resolve inside the project.
    for (size_t i = 0; i <= d.size(); i++) {
        if (i < d.size() && d[i] != '/' && d[i] != '\\') continue;
        if (d.compare(start, i - start, "..") == 0 && i - start == 2)
            fail(fmt::format("{} must stay inside the project", field));
        start = i + 1;
    }
}

void read_region_floor(const toml::value &rt, RuntimeConfig &c) {
    if (!has(rt, "overlay_region_floor")) return;
    const toml::value &v = rt.at("overlay_region_floor");
    const char *range = "[runtime] overlay_region_floor out of range "
                        "(0x10000..0x7FFFFF physical, KSEG0/KSEG1 "
                        "prefix allowed): ";
    uint32_t floor = 0;
    // The address may be a hex string or a plain TOML integer. For any other type as_integer
    // raises toml11's cast error.
    if (v.is_string()) {
        floor = parse_hex(v.as_string(), "runtime.overlay_region_floor");
    } else {
        const int64_t n = v.as_integer();
        if (!within(n, 0, 0xFFFFFFFFu)) fail(fmt::format("{}{}", range, n));
        floor = static_cast<uint32_t>(n);
    }
    // Drops the top three address bits so that cached, uncached and physical forms are judged
    // alike: 0x80010000 becomes 0x10000 and passes, while 0xA0800000 becomes 0x800000 and is one
    // past the limit.
    const uint32_t phys = floor & 0x1FFFFFFFu;
    if (phys < 0x10000u || phys > 0x7FFFFFu) fail(fmt::format("{}0x{:08X}", range, floor));
    // Stored as written, segment prefix included; phys serves only the range test. Code that
    // compares this with physical addresses has to mask it first.
    c.overlay_region_floor = floor;
    c.has_overlay_region_floor = true;
}

void read_runtime(const toml::value &doc, const fs::path &root, RuntimeConfig &c) {
    if (!has(doc, "runtime")) return;
    const toml::value &r = doc.at("runtime");
    // Falls back to what [localization] gave, so this key overrides it only when present. That is
    // why read_localization must run before this function.
    c.language = read_string(r, "language", c.language);
    c.has_debug_port =
        read_ranged(r, "debug_port", 0, 65535, "[runtime] debug_port out of range (0..65535): {}", c.debug_port);
    // The flag follows the key's presence, not its content: an empty title still counts as given.
    if (has(r, "window_title")) {
        c.window_title = toml::find<std::string>(r, "window_title");
        c.has_window_title = true;
    }
    if (has(r, "controller")) {
        // Lowered before the comparison, so "DualShock" is accepted and the stored word is in
        // lower case for later comparisons.
        c.controller = lower(toml::find<std::string>(r, "controller"));
        if (c.controller != "digital" && c.controller != "dualshock")
            fail(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'", c.controller));
        c.has_controller = true;
    }
    if (has(r, "memcard_dir")) {
        c.memcard_dir = read_path(r, "memcard_dir", root);
        c.has_memcard_dir = true;
    }
    if (has(r, "disc_speed")) {
        // The text is taken as it is; no set of allowed words is checked at this point, in
        // contrast to controller above.
        c.disc_speed = toml::find<std::string>(r, "disc_speed");
        c.has_disc_speed = true;
    }
    c.has_instant_max_per_frame =
        read_ranged(r, "instant_max_per_frame", 1, 4096, "[runtime] instant_max_per_frame out of range (1..4096): {}",
                    c.instant_max_per_frame);
    read_warm_routes(r, c);
    read_flag(r, "fast_boot", c.fast_boot);
    read_flag(r, "openbios", c.openbios);
    read_flag(r, "bios_hle", c.bios_hle);
    read_flag(r, "bios_hle_keep_intro", c.bios_hle_keep_intro);
    read_flag(r, "hide_hidden_mod_features", c.hide_hidden_mod_features);
    read_flag(r, "hle_scheduler", c.hle_scheduler);
    read_flag(r, "overlay_cache", c.overlay_cache);
    read_flag(r, "overlay_capture_history", c.overlay_capture_history);
    if (has(r, "overlay_capture_persist_dir")) {
        const std::string d = toml::find<std::string>(r, "overlay_capture_persist_dir");
        // Checked before it is stored, and stored relative: unlike memcard_dir it is not joined to
        // the project root here, so whoever uses it must do that.
        check_persist_dir(d);
        c.overlay_capture_persist_dir = d;
    }
    // Presence is recorded apart from the value, so turbo_loads = false can be told from a file
    // that does not mention it.
    c.has_turbo_loads = has(r, "turbo_loads");
    read_flag(r, "turbo_loads", c.turbo_loads);
    c.has_offer_turbo_loads = has(r, "offer_turbo_loads");
    read_flag(r, "offer_turbo_loads", c.offer_turbo_loads);
    read_flag(r, "turbo_audio_sink", c.turbo_audio_sink);
    read_flag(r, "idle_skip_store_counters", c.idle_skip_store_counters);
    c.idle_skip_store_counter_sites = read_hex_list(r, "runtime", "idle_skip_store_counter_sites");
    read_flag(r, "idle_skip", c.idle_skip);
    c.overlay_autocompile_cmd = read_string(r, "overlay_autocompile_cmd");
    // Here the flag depends on content: an empty command string counts as not given, unlike
    // window_title.
    c.has_overlay_autocompile_cmd = !c.overlay_autocompile_cmd.empty();
    c.overlay_autocompile_cmd_tcc = read_string(r, "overlay_autocompile_cmd_tcc");
    c.has_overlay_autocompile_cmd_tcc = !c.overlay_autocompile_cmd_tcc.empty();
    c.overlay_backend = read_string(r, "overlay_backend");
    read_region_floor(r, c);
    c.overlay_native_block = read_hex_list(r, "runtime", "overlay_native_block");
}

// ---- [velmora_timing] and [timing]

void read_velmora(const toml::value &doc, RuntimeConfig &c) {
    if (!has(doc, "velmora_timing")) return;
    const toml::value &v = doc.at("velmora_timing");
    // Set by the section's presence alone, so an empty [velmora_timing] table is enough to raise
    // the flag.
    c.has_velmora_timing = true;
    if (has(v, "mode")) c.velmora_mode = lower(toml::find<std::string>(v, "mode"));
    // Both keys share one range and one message, so they are walked as pairs of key and member
    // pointer; a new key with the same limits needs only another pair.
    for (auto [key, member] : {std::pair{"extra_early", &c.extra_early}, std::pair{"extra_late", &c.extra_late}}) {
        if (!has(v, key)) continue;
        const int64_t n = wide(v, key);
        if (!within(n, 0, 60)) fail(fmt::format("[velmora_timing] {} out of range (0..60): {}", key, n));
        *member = static_cast<int32_t>(n);
    }
}

// Used without a has test for addr and value, which makes those two required: toml11 raises an
// error if either is absent. size and mask are tested first by the caller and keep their defaults
// otherwise.
uint32_t gate_word(const toml::value &p, const char *key) {
    const int64_t n = wide(p, key);
    if (!within(n, 0, 0xFFFFFFFFu)) fail(fmt::format("[timing] guest_cycle_scale_gate: {} must be 0..0xFFFFFFFF", key));
    return static_cast<uint32_t>(n);
}

void read_timing(const toml::value &doc, RuntimeConfig &c) {
    if (!has(doc, "timing")) return;
    const toml::value &t = doc.at("timing");
    if (has(t, "guest_cycle_scale")) {
        const int64_t n = wide(t, "guest_cycle_scale");
        if (!within(n, 1, 64)) fail("[timing] guest_cycle_scale must be 1..64");
        c.guest_cycle_scale = static_cast<uint32_t>(n);
    }
    read_flag(t, "guest_cycle_scale_gated", c.guest_cycle_scale_gated);
    read_flag(t, "guest_cycle_scale_batch", c.guest_cycle_scale_batch);
    if (!has(t, "guest_cycle_scale_gate")) return;
    const toml::value &g = t.at("guest_cycle_scale_gate");
    // Holds pointers into doc, not copies, which works because doc outlives this call. A single
    // table and an array of tables then go through the same loop, and an empty array simply yields
    // no predicates.
    std::vector<const toml::value *> preds;
    if (g.is_table()) {
        preds.push_back(&g);
    } else {
        for (const toml::value &e : g.as_array()) preds.push_back(&e);
    }
    if (preds.size() > 8) fail("[timing] guest_cycle_scale_gate: at most 8 predicates");
    for (const toml::value *p : preds) {
        RuntimeConfig::GuestCycleScaleGate gate;
        gate.addr = gate_word(*p, "addr");
        gate.value = gate_word(*p, "value");
        if (has(*p, "size")) gate.size = gate_word(*p, "size");
        if (has(*p, "mask")) gate.mask = gate_word(*p, "mask");
        // The same rule the cycle-scale service applies when it takes the
        // predicate: a width of 1, 2 or 4, aligned, inside main RAM.
        const bool sized = gate.size == 1 || gate.size == 2 || gate.size == 4;
        // For size 4 the mask is 3, so 0x80010002 leaves 2 and is refused. The last test wants
        // bits 23 to 28 clear: 0x80010000 passes with its prefix, while 0x1F800000 and 0x00800000
        // do not. It therefore admits the first 8 MB of physical space. An invalid size ends the
        // test first, so size - 1 is never used with size 0.
        if (!sized || (gate.addr & (gate.size - 1) & 0x1FFFFFFFu) != 0 || (gate.addr & 0x1F800000u) != 0)
            fail("[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM "
                 "address and size 1, 2 or 4");
        c.guest_cycle_scale_gate.push_back(gate);
    }
}

// ---- [video]

// internal_resolution and dynamic_resolution_min: a word for psx_ir_parse
// or an integer line count 2..8640.
bool ir_value(const toml::value &v, bool allow_auto, int32_t &out) {
    // Parsed into a local so that out changes only on success; on false the caller's setting is
    // intact and the caller words the error, since the two keys accept different sets.
    int code = 0;
    if (v.is_string()) {
        // With allow_auto false the parser's code -2 is refused too, because a lower bound for
        // dynamic resolution has to name a definite size.
        if (!psx_ir_parse(v.as_string().str.c_str(), &code) || (!allow_auto && code == -2)) return false;
    } else if (v.is_integer()) {
        if (!within(v.as_integer(), 2, 8640)) return false;
        code = static_cast<int32_t>(v.as_integer());
    } else {
        return false;
    }
    out = code;
    return true;
}

void read_video(const toml::value &doc, const fs::path &root, RuntimeConfig &c) {
    if (!has(doc, "video")) return;
    const toml::value &v = doc.at("video");
    read_ranged(v, "supersampling", 1, 32, "[video] supersampling out of range (1..32): {}", c.supersampling);
    read_ranged(v, "depth24_trailing_margin", 0, 64, "[video] depth24_trailing_margin out of range (0..64): {}",
                c.depth24_trailing_margin);
    if (has(v, "internal_resolution") && !ir_value(v.at("internal_resolution"), true, c.internal_resolution))
        fail("[video] internal_resolution must be 1x..32x, native, 720p, 1080p, "
             "1440p, 4k, 5k, 8k, display, auto, or "
             "a number of lines");
    read_flag(v, "dynamic_resolution", c.dynamic_resolution);
    if (has(v, "dynamic_resolution_min") && !ir_value(v.at("dynamic_resolution_min"), false, c.dynamic_resolution_min))
        fail("[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, "
             "1440p, 4k, 5k, 8k, display, or a "
             "number of lines");
    read_ranged(v, "resolution_reference_lines", 120, 1024,
                "[video] resolution_reference_lines out of range (120..1024): {}", c.resolution_reference_lines);
    // Zero lies outside 240..8640 but is a valid setting for both keys, so it is let through
    // separately: 0 and 1080 pass, 100 and -1 fail.
    for (auto [key, member, message] : {std::tuple{"match_display_max_lines", &c.match_display_max_lines,
                                                   "[video] match_display_max_lines must be 0 (no cap) or "
                                                   "240..8640: {}"},
                                        std::tuple{"supersample_disable_at_lines", &c.supersample_disable_at_lines,
                                                   "[video] supersample_disable_at_lines must be 0 or "
                                                   "240..8640: {}"}}) {
        if (!has(v, key)) continue;
        const int64_t n = wide(v, key);
        if (n != 0 && !within(n, 240, 8640)) fail(fmt::format(fmt::runtime(message), n));
        *member = static_cast<int32_t>(n);
    }
    read_ranged(v, "window_width", 640, 7680, "[video] window_width out of range (640..7680): {}", c.window_width);
    read_flag(v, "antialiasing", c.antialiasing);
    read_word(v, "antialiasing_mode", {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}},
              "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": {}", c.antialiasing_mode);
    if (has(v, "bloom")) {
        const double b = read_real(v, "bloom");
        // Written as a negated range so that NaN, which TOML allows as a float, fails as well; b <
        // 0.0 || b > 2.0 would let it through.
        if (!(b >= 0.0 && b <= 2.0)) fail(fmt::format("[video] bloom out of range (0.0..2.0): {}", b));
        c.bloom = static_cast<float>(b);
    }
    if (has(v, "post_shader")) {
        const std::string s = toml::find<std::string>(v, "post_shader");
        // An empty string counts as no shader given and leaves the member alone, so the project
        // root itself is never resolved as a shader path.
        if (!s.empty()) c.post_shader = host_resolve(root, s);
    }
    if (has(v, "supersample")) {
        const double s = read_real(v, "supersample");
        if (!(s >= 1.0 && s <= 4.0)) fail(fmt::format("[video] supersample out of range (1.0..4.0): {}", s));
        // Kept as whole thousandths: 1.5 becomes 1500. Adding 0.5 before the cast rounds to the
        // nearest, so 1.3337 gives 1334 and not 1333.
        c.supersample = static_cast<int32_t>(s * 1000.0 + 0.5);
    }
    // The codes are not consecutive: no word gives 2 here. They are the stored values, so they
    // must not be renumbered to close the gap.
    read_word(v, "texture_filtering", {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}},
              "[video] texture_filtering must be \"nearest\", \"bilinear\" or "
              "\"xbr\": {}",
              c.texture_filtering);
    read_word(v, "fmv_filter", {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}},
              "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" "
              "or \"bicubic\": {}",
              c.fmv_filter);
    read_word(v, "renderer", kRendererWords, "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}",
              c.renderer);
    read_flag(v, "offer_vulkan", c.offer_vulkan);
    read_flag(v, "geometry_correction", c.geometry_correction);
    read_flag(v, "perspective_texturing", c.perspective_texturing);
    read_flag(v, "pgxp_cpu_mode", c.pgxp_cpu_mode);
    if (has(v, "pgxp_tolerance")) {
        c.pgxp_tolerance = toml_number(v, "pgxp_tolerance");
        c.has_pgxp_tolerance = true;
    }
    if (has(v, "pgxp_position_fallback")) {
        c.pgxp_position_fallback = toml::find<bool>(v, "pgxp_position_fallback");
        c.has_pgxp_position_fallback = true;
    }
    read_flag(v, "pgxp_preserve_projection", c.pgxp_preserve_projection);
    read_flag(v, "fmv_chroma_smoothing", c.fmv_chroma_smoothing);
    read_word(v, "texture_lod", {{"off", 0}, {"mipmap", 1}}, "[video] texture_lod must be \"off\" or \"mipmap\": {}",
              c.texture_lod);
    if (has(v, "anisotropic_filtering")) {
        const int64_t n = wide(v, "anisotropic_filtering");
        const uint32_t low = static_cast<uint32_t>(n);
        if (low < 1 || low > 16) fail(fmt::format("[video] anisotropic_filtering must be 1..16: {}", n));
        c.anisotropic_filtering = static_cast<int32_t>(low);
    }
    read_flag(v, "accurate_blending", c.accurate_blending);
    // "scaled" is a second spelling of "on"; both store 1, so later code cannot tell which was
    // written.
    read_word(v, "dithering", {{"off", 0}, {"on", 1}, {"scaled", 1}, {"fine", 2}},
              "[video] dithering must be \"on\", \"fine\" or \"off\": {}", c.dithering);
    read_flag(v, "pgxp_depth_buffer", c.pgxp_depth_buffer);
    read_flag(v, "pgxp_color_correction", c.pgxp_color_correction);
    if (has(v, "pgxp_depth_threshold")) c.pgxp_depth_threshold = toml_number(v, "pgxp_depth_threshold");
    read_word(v, "pgxp_seam", {{"off", 0}, {"fine", 1}, {"wide", 2}},
              "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"", c.pgxp_seam);
    read_flag(v, "pgxp_mod_only", c.pgxp_mod_only);
    read_word(v, "crt_filter", {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}},
              "[video] crt_filter must be "
              "\"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}",
              c.crt_filter);
    read_flag(v, "scanlines", c.scanlines);
    if (has(v, "scanline_strength")) {
        const double s = toml_number(v, "scanline_strength");
        // Out-of-range strengths are pulled to the nearest end instead of raising an error as
        // bloom does: 1.7 becomes 1.0 and -0.2 becomes 0.0.
        c.scanline_strength = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
    }
    read_flag(v, "auto_skip_fmv", c.auto_skip_fmv);
    read_flag(v, "offer_skip_fmv", c.offer_skip_fmv);
    for (auto [key, member] :
         {std::pair{"fmv_skip_total_table", &c.fmv_skip_total_table},
          std::pair{"fmv_skip_movie_id", &c.fmv_skip_movie_id}, std::pair{"fmv_skip_end_total", &c.fmv_skip_end_total}})
        if (has(v, key)) *member = static_cast<uint32_t>(wide(v, key));
    read_flag(v, "fmv_skip_no_xa", c.fmv_skip_no_xa);
    if (has(v, "fmv_skip_no_xa_hold")) {
        c.fmv_skip_no_xa_hold = static_cast<int32_t>(wide(v, "fmv_skip_no_xa_hold"));
        const uint32_t hold = static_cast<uint32_t>(c.fmv_skip_no_xa_hold);
        if (hold < 4 || hold > 3600) fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
    }
    read_flag(v, "low_latency_input", c.low_latency_input);
    read_flag(v, "texture_window_batching", c.texture_window_batching);
    read_flag(v, "render_thread", c.render_thread);
    read_flag(v, "offer_render_pipeline", c.offer_render_pipeline);
    read_flag(v, "present_thread", c.present_thread);
    read_flag(v, "frame_generation", c.frame_generation);
    read_word(v, "frame_generation_method", {{"redraw", 0}, {"reprojection", 1}},
              "[video] frame_generation_method must be \"redraw\"|\"reprojection\": {}", c.frame_generation_method);
    read_word(v, "vsync", kVsyncWords,
              "[video] vsync must be "
              "\"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": {}",
              c.vsync);
    read_flag(v, "frame_interpolation", c.frame_interpolation);
    if (has(v, "frame_interpolation_fps")) {
        const int32_t fps = static_cast<int32_t>(wide(v, "frame_interpolation_fps"));
        if (fps != 0 && fps < 90) fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        c.frame_interpolation_fps = fps;
    }
    read_flag(v, "offer_frame_interpolation", c.offer_frame_interpolation);
    if (has(v, "aspect_ratio")) {
        const std::string a = toml::find<std::string>(v, "aspect_ratio");
        if (!parse_aspect_ratio(a, &c.aspect_ratio[0], &c.aspect_ratio[1]))
            fail(fmt::format("[video] aspect_ratio must be \"W:H\", no narrower than "
                             "4:3 and no wider than 32:9 (e.g. "
                             "\"4:3\", \"16:9\"): {}",
                             a));
    }
}

// ---- [launcher], [audio], [controller]

// A pad-mode key (a boolean analog key or a mode word) into the players'
// modes; b may be null.
void read_pad_mode(const toml::value &t, const char *key, bool analog_key, RuntimeConfig &c, int32_t *a, int32_t *b) {
    // Returning before anything is written is what lets the calls in read_controller be layered:
    // an absent key neither clears an earlier key's mode nor raises the flag.
    if (!has(t, key)) return;
    const int32_t mode = analog_key ? (toml::find<bool>(t, key) ? kPadModeAnalog : kPadModeDigital)
                                    : pad_mode_from_string(toml::find<std::string>(t, key), kPadModeAnalog);
    *a = mode;
    if (b) *b = mode;
    // One flag serves both players. With only p1_mode given it is set although p2_mode still holds
    // its default.
    c.has_pad_modes = true;
}

void read_controller(const toml::value &t, RuntimeConfig &c) {
    // Read in this order, a later key wins for the same player: a player's
    // mode beats default_mode, which beats the player's analog key, which
    // beats default_analog.
    read_pad_mode(t, "default_analog", true, c, &c.p1_mode, &c.p2_mode);
    // For example, default_analog = true with p1_mode = "digital" first makes both players analog,
    // then turns player 1 to digital and leaves player 2 analog. Moving a call changes which key
    // wins.
    read_pad_mode(t, "p1_analog", true, c, &c.p1_mode, nullptr);
    read_pad_mode(t, "p2_analog", true, c, &c.p2_mode, nullptr);
    read_pad_mode(t, "default_mode", false, c, &c.p1_mode, &c.p2_mode);
    read_pad_mode(t, "p1_mode", false, c, &c.p1_mode, nullptr);
    read_pad_mode(t, "p2_mode", false, c, &c.p2_mode, nullptr);
    c.p1_device = read_string(t, "p1_device");
    // An empty device name is treated as no device given, so the flag and the string always agree.
    c.has_p1_device = !c.p1_device.empty();
    c.p2_device = read_string(t, "p2_device");
    c.has_p2_device = !c.p2_device.empty();
    read_flag(t, "lock_mode", c.lock_mode);
    read_flag(t, "lock_device", c.lock_device);
    c.has_deadzone =
        read_ranged(t, "deadzone", 0, 32767, "[controller] deadzone out of range (0..32767): {}", c.deadzone);
    c.has_multitap_port =
        read_ranged(t, "multitap_port", 1, 2, "[controller] multitap_port must be 1 or 2, got {}", c.multitap_port);
    c.has_multitap = has(t, "multitap");
    read_flag(t, "multitap", c.multitap);
    c.has_multitap_analog = has(t, "multitap_analog");
    read_flag(t, "multitap_analog", c.multitap_analog);
    read_flag(t, "legacy_pad_config", c.legacy_pad_config);
    // The action and its button are a pair: an action without a button is an error, while a button
    // without an action is not read at all. The words are compared exactly, with no lowering of
    // case, and the button's name is not checked here.
    if (has(t, "direct_shortcut")) {
        const std::string s = toml::find<std::string>(t, "direct_shortcut");
        if (s != "rewind" && s != "save_state_menu" && s != "fast_forward" && s != "fast_forward_toggle")
            fail(fmt::format("[controller] direct_shortcut must be rewind, "
                             "save_state_menu, fast_forward or "
                             "fast_forward_toggle, got '{}'",
                             s));
        if (!has(t, "direct_shortcut_button")) fail("[controller] direct_shortcut needs direct_shortcut_button");
        c.direct_shortcut = s;
        c.direct_shortcut_button = toml::find<std::string>(t, "direct_shortcut_button");
    }
    read_flag(t, "experimental_jogcon_force_feedback", c.experimental_jogcon_force_feedback);
    read_flag(t, "experimental_jogcon_force_feedback_invert", c.experimental_jogcon_force_feedback_invert);
    c.has_anti_deadzone = read_ranged(t, "anti_deadzone", 0, 32767,
                                      "[controller] anti_deadzone out of range (0..32767): {}", c.anti_deadzone);
}

} // namespace

// [localization] must come before [runtime] because both write language and the later one wins;
// the other sections write separate fields. project_root is needed only for memcard_dir and
// post_shader. The struct is local until the end, so an error raised along the way leaves the
// caller with no partly filled config.
RuntimeConfig parse_runtime_block(const toml::value &doc, const fs::path &project_root) {
    RuntimeConfig c;
    read_localization(doc, c);
    read_runtime(doc, project_root, c);
    read_velmora(doc, c);
    read_timing(doc, c);
    read_video(doc, project_root, c);
    if (has(doc, "launcher")) read_flag(doc.at("launcher"), "quick_controls", c.quick_controls);
    if (has(doc, "audio")) {
        const toml::value &a = doc.at("audio");
        read_ranged(a, "buffer_ms", 30, 500, "[audio] buffer_ms out of range (30..500): {}", c.buffer_ms);
        read_flag(a, "spu_hq", c.spu_hq);
    }
    if (has(doc, "controller")) read_controller(doc.at("controller"), c);
    return c;
}

} // namespace QuorvalenV4
