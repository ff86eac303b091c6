// The built-in mods, the host enhancement requests they make, the option
// parsers, the session's internal resolution request and audio sync.
#include "mods/mod_builtin.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/value_parsers.h"
#include "core/psx_ram_geometry.h"
#include "gte/pgxp.h"
#include "modpkg/mod_packages.h"
#include "mods/mod_options.h"

namespace {

using QuorvalenV4::ModBuiltinSetters;
using QuorvalenV4::ModPresentationSetters;

// Wraps pgxp_mod_request so that it can sit in the setters table with the other real setters and
// be swapped out with them.
void real_precise_geometry(int enable, int cpu_mode, int culling) { pgxp_mod_request(enable, cpu_mode, culling); }

// The presentation's setters before the video settings install theirs.
int none_2u(unsigned, unsigned) { return 0; }
// Answers 0, "not taken". Because each slot of the default table holds such a function, the
// built-ins call through it without a null check.
int none_u(unsigned) { return 0; }
int none_path(const char *) { return 0; }
// Filled by position, so the order must follow ModPresentationSetters: one pair setter too many or
// too few would shift the later functions into the wrong slots.
constexpr ModPresentationSetters kNoPresentation = {none_2u, none_2u, none_path, none_2u, none_2u,
                                                    none_u,  none_u,  none_u,    none_u};

// Carries the placeholder presentation, so whoever copies this table must put the installed
// presentation back over it afterwards.
constexpr ModBuiltinSetters kRealSetters = {real_precise_geometry, psx_mod_set_main_ram_8mb,
                                            psx_mod_set_hd_texture_pack, kNoPresentation};

// The built-in features' requests to the host, the host's appliers, and
// the setters they reach (a test swaps them; resetting them keeps the
// presentation the video settings installed).
struct BuiltinState {
    // Zeroed, so each *_requested flag starts at 0 and its group counts as not asked for.
    PsxHostEnhRequest req{};
    void (*live_applier)(void) = nullptr;
    int (*resolution_applier)(int32_t) = nullptr;
    uint32_t requested_lines = 0;
    int audio_sync = 0;
    // A second copy of what the video settings installed. It survives a test overwriting setters,
    // and mod_builtin_setters_reset restores from it.
    ModPresentationSetters presentation = kNoPresentation;
    ModBuiltinSetters setters = kRealSetters;
};

// Built at compile time because other code writes here before main (the presentation install, the
// registration below). With a run-time initialiser, the order of static initialisation could wipe
// what was already installed.
constinit BuiltinState s_bi;

// Null compares unequal to every word, which is how the parsers below turn a null text into their
// fallback.
bool equals(const char *text, const char *word) { return text && std::strcmp(text, word) == 0; }

// A decimal integer that uses the whole text.
bool whole_number(const char *text, long *out) {
    // On failure *out is left alone, so callers must test the result before using the value.
    if (!text) return false;
    const char *digits = text[0] == '-' ? text + 1 : text;
    // strtol itself would skip leading blanks and accept '+', so the first digit is checked by
    // hand. A lone "-" fails here too, since the character after it is the terminator.
    if (*digits < '0' || *digits > '9') return false; // no blanks or '+' before it
    // strtol reports overflow through errno and does not clear it on success, so an older error
    // would otherwise be taken for one of this call.
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // A character left over after the number refuses the whole text: "12x" fails, while "-5"
    // passes as -5 and is left to the caller's range check.
    if (errno || *end || end == text) return false;
    *out = v;
    return true;
}

} // namespace

extern "C" {

// Clears the request record alone; the appliers, the setters, the requested lines and the
// audio-sync flag keep their values.
void psx_host_enh_reset(void) { s_bi.req = PsxHostEnhRequest{}; }

// Stores the values unchecked and replaces an earlier request of the same group, so the last
// caller wins. Range checks belong to the parsers.
void psx_host_enh_request_crt(int32_t screen_kind, int32_t scanlines, int32_t strength) {
    s_bi.req.crt_requested = 1;
    s_bi.req.crt_screen_kind = screen_kind;
    s_bi.req.crt_scanlines = scanlines;
    s_bi.req.crt_scanline_strength = strength;
}

void psx_host_enh_request_image(int32_t smoothing, int32_t texture_filter, int32_t fmv_filter) {
    s_bi.req.image_requested = 1;
    s_bi.req.image_smoothing = smoothing;
    s_bi.req.image_texture_filter = texture_filter;
    s_bi.req.image_fmv_filter = fmv_filter;
}

void psx_host_enh_request_audio(void) { s_bi.req.audio_requested = 1; }

void psx_host_enh_request_rewind(int32_t depth, int32_t interval) {
    s_bi.req.rewind_requested = 1;
    s_bi.req.rewind_depth = depth;
    s_bi.req.rewind_interval = interval;
}

void psx_host_enh_request_resolution(int32_t resolution) {
    s_bi.req.resolution_requested = 1;
    s_bi.req.resolution = resolution;
}

void psx_host_enh_requests(PsxHostEnhRequest *out) {
    if (out) *out = s_bi.req;
}

void psx_host_enh_set_live_applier(void (*applier)(void)) { s_bi.live_applier = applier; }

// The applier returns nothing, so 1 means that it was called, not that the look changed.
// changed_live takes this 1 as success and keeps the new request.
int psx_host_enh_apply_live(void) {
    if (!s_bi.live_applier) return 0;
    s_bi.live_applier();
    return 1;
}

void psx_host_enh_set_resolution_applier(int (*applier)(int32_t)) { s_bi.resolution_applier = applier; }

// A 0 from the applier, or no applier at all, makes changed_live roll the request back.
int psx_host_enh_apply_resolution_live(int32_t resolution) {
    return s_bi.resolution_applier ? s_bi.resolution_applier(resolution) : 0;
}

int psx_host_enh_parse_screen_kind(const char *text) {
    if (equals(text, "crt")) return 1;
    if (equals(text, "composite")) return 2;
    if (equals(text, "trinitron")) return 3;
    return -1;
}

int psx_host_enh_parse_tristate(const char *text) { return equals(text, "on") ? 1 : equals(text, "off") ? 0 : -1; }

// Out-of-range numbers are not clamped: "0", "101" and "abc" all give 50, while "100" gives 100.
int psx_host_enh_parse_strength(const char *text) {
    long v = 0;
    return whole_number(text, &v) && v >= 1 && v <= 100 ? static_cast<int>(v) : 50;
}

int psx_host_enh_parse_smoothing(const char *text) {
    return equals(text, "smooth") ? 1 : equals(text, "sharp") ? 0 : -1;
}

// The codes are not consecutive: xbr is 3, and 2 is not produced here. The FMV parser below
// numbers its filters differently, so the two results must not be mixed.
int psx_host_enh_parse_texture_filter(const char *text) {
    if (equals(text, "nearest")) return 0;
    if (equals(text, "bilinear")) return 1;
    if (equals(text, "xbr")) return 3;
    return -1;
}

int psx_host_enh_parse_fmv_filter(const char *text) {
    if (equals(text, "nearest")) return 0;
    if (equals(text, "bilinear")) return 1;
    if (equals(text, "sharp")) return 2;
    if (equals(text, "bicubic")) return 3;
    return -1;
}

// Accepts just the four listed depths. A number between them is not rounded: "120" gives 50, not
// 100.
int psx_host_enh_parse_rewind_depth(const char *text) {
    long v = 0;
    return whole_number(text, &v) && (v == 50 || v == 100 || v == 150 || v == 200) ? static_cast<int>(v) : 50;
}

// The fallback 15 is not in the accepted list, yet the text "15" still yields 15 because it fails
// the test and takes the fallback.
int psx_host_enh_parse_rewind_interval(const char *text) {
    long v = 0;
    return whole_number(text, &v) && (v == 1 || v == 4 || v == 8 || v == 12) ? static_cast<int>(v) : 15;
}

// "default" gives 0, the code that leaves the choice to the game description, whereas an unknown
// text gives the fixed request -104. The two are therefore not interchangeable.
int psx_host_enh_parse_internal_resolution(const char *text) {
    if (equals(text, "default")) return 0;
    if (text)
        // The 41 names of the internal-resolution table, compared exactly.
        for (const PsxIrPreset &p : k_psx_ir_presets)
            if (std::strcmp(text, p.key) == 0) return p.value;
    return -104;
}

// A refused value leaves the earlier request standing: after 480, a call with 119 returns 0 and
// 480 remains. Passing 0 is accepted and withdraws the request.
int psx_mod_set_internal_resolution(uint32_t lines) {
    if (lines != 0 && (lines < 120 || lines > 8192)) return 0;
    s_bi.requested_lines = lines;
    return 1;
}

uint32_t psx_mod_internal_resolution_request(void) { return s_bi.requested_lines; }

void psx_mod_internal_resolution_reset(void) { s_bi.requested_lines = 0; }

void psx_audio_sync_set_enabled(int on) { s_bi.audio_sync = on; }

int psx_audio_sync_enabled(void) { return s_bi.audio_sync; }

// While the flag is set the caller's own target is ignored, whether it is larger or smaller than
// 80.
int psx_audio_sync_target(int requested) { return s_bi.audio_sync ? 80 : requested; }

void psx_host_enh_video_requests(PsxHostEnhRequests *out) {
    if (!out) return;
    *out = PsxHostEnhRequests{};
    // No resolution request leaves the game description's (code 0).
    out->internal_resolution_on = 1;
    // The flag above is set even without a request, so the code has to be a meaningful one in both
    // cases.
    out->internal_resolution = s_bi.req.resolution_requested ? s_bi.req.resolution : 0;
    // In each group below, the values count only when its flag is set. Without a request they are
    // 0, which would read as "off" or "nearest" and not as the -1 that keeps the game
    // description's setting.
    out->crt_on = s_bi.req.crt_requested;
    out->screen_kind = s_bi.req.crt_screen_kind;
    out->scanlines = s_bi.req.crt_scanlines;
    out->scanline_strength = s_bi.req.crt_scanline_strength;
    out->image_filtering_on = s_bi.req.image_requested;
    out->smoothing = s_bi.req.image_smoothing;
    out->texture_filter = s_bi.req.image_texture_filter;
    out->fmv_filter = s_bi.req.image_fmv_filter;
    out->enhanced_audio = s_bi.req.audio_requested;
    out->rewind_on = s_bi.req.rewind_requested;
    out->rewind_depth = s_bi.req.rewind_depth;
    out->rewind_interval = s_bi.req.rewind_interval;
}

} // extern "C"

namespace QuorvalenV4 {

namespace {

// Looked up at each call and not cached, so setters swapped by a test or installed later reach the
// built-ins at once.
const ModBuiltinSetters &S() { return s_bi.setters; }

// One option of a fixed package and feature, or of the running plugin's
// feature (package null); empty when missing.
struct Option {
    // Zeroed before each lookup, so the built-ins can compare it without testing found first. They
    // test found where a missing option must differ from an unrecognised one.
    char text[32];
    bool found;
};
// The size is cut to the buffer, so a caller cannot ask for more than text holds. The default of
// 16 suits short words and numbers; a longer value needs a larger size, as the screen model's 32.
Option option(const char *package, const char *feature, const char *id, unsigned size = 16) {
    Option o{};
    if (size > sizeof o.text) size = sizeof o.text;
    o.found = package ? psx_mod_option_value(package, feature, id, o.text, size) != 0
                      : psx_mod_current_option_value(id, o.text, static_cast<int>(size)) != 0;
    return o;
}

// Missing, malformed, zero and negative values all give the fallback, so a setter reached through
// here is not handed 0 by a bad option. The upper bound keeps the cast to unsigned from dropping
// bits.
unsigned positive(const Option &o, unsigned fallback) {
    long v = 0;
    return o.found && whole_number(o.text, &v) && v > 0 && v <= 0xffffffffL ? static_cast<unsigned>(v) : fallback;
}

constexpr const char kCdSpeed[] = "psx.enhancement.cd-speed";
constexpr const char kFastLoading[] = "psx.enhancement.fast-loading";
constexpr const char kPgxp[] = "psx.enhancement.pgxp";
constexpr const char kCrt[] = "psx.enhancement.crt-filter";
constexpr const char kImage[] = "psx.enhancement.image-filtering";
constexpr const char kRewind[] = "psx.feature.rewind";
constexpr const char kResolution[] = "psx.enhancement.internal-resolution";
constexpr const char kTovalinQol[] = "tovalin.qol";

// One of the two arguments is 0 in either mode, which tells the setter which mode is meant. With
// no options given the call is disc_speed(4, 0); with instant "true" and no budget it is
// disc_speed(0, 32).
void cd_speed() {
    if (std::strcmp(option(kCdSpeed, "cd-speed", "instant").text, "true") == 0)
        S().presentation.disc_speed(0, positive(option(kCdSpeed, "cd-speed", "instant_budget"), 32));
    else
        S().presentation.disc_speed(positive(option(kCdSpeed, "cd-speed", "multiplier"), 4), 0);
}

// Uncapped is passed as a multiplier of 0. As positive() cannot give 0 here, a bad multiplier text
// ends up as 4 and not as uncapped.
void fast_loading() {
    if (std::strcmp(option(kFastLoading, "fast-loading", "uncapped").text, "true") == 0)
        S().presentation.load_acceleration(0, 0);
    else
        S().presentation.load_acceleration(positive(option(kFastLoading, "fast-loading", "multiplier"), 4), 0);
}

void pgxp() {
    S().precise_geometry(1, std::strcmp(option(kPgxp, "pgxp", "cpu_mode").text, "true") == 0,
                         std::strcmp(option(kPgxp, "pgxp", "culling").text, "true") == 0);
}

// Without an image the setter is not called at all, so the artwork already in place, if any, is
// untouched and a message is printed.
void bezel() {
    char path[1024];
    if (psx_mod_current_resource_path("artwork", path, sizeof path))
        S().presentation.bezel_artwork(path);
    else
        std::fputs("quorvalen: bezel artwork enabled with no image selected\n", stdout);
}

void ram_8mb() { S().main_ram_8mb(1); }

// Reads the running plugin's own feature, so it depends on being called during activation. The two
// options default differently: a missing "replacements" means on and a missing "dump" means off,
// giving ("pack", 1, 0).
void hd_textures() {
    const Option replacements = option(nullptr, nullptr, "replacements");
    const Option dump = option(nullptr, nullptr, "dump");
    S().hd_texture_pack("pack", !replacements.found || std::strcmp(replacements.text, "true") == 0,
                        std::strcmp(dump.text, "true") == 0);
}

// Doubles as the activation function and as the request step of crt_changed, so it reads all three
// options anew each time, not just the changed one.
void crt_request() {
    psx_host_enh_request_crt(psx_host_enh_parse_screen_kind(option(kCrt, "crt-filter", "screen_model", 32).text),
                             psx_host_enh_parse_tristate(option(kCrt, "crt-filter", "scanlines").text),
                             psx_host_enh_parse_strength(option(kCrt, "crt-filter", "scanline_strength").text));
}

void image_request() {
    psx_host_enh_request_image(
        psx_host_enh_parse_smoothing(option(kImage, "image-filtering", "smoothing").text),
        psx_host_enh_parse_texture_filter(option(kImage, "image-filtering", "texture_filtering").text),
        psx_host_enh_parse_fmv_filter(option(kImage, "image-filtering", "fmv_filtering").text));
}

void enhanced_audio() { psx_host_enh_request_audio(); }

void rewind_request() {
    psx_host_enh_request_rewind(psx_host_enh_parse_rewind_depth(option(kRewind, "rewind", "buffer").text),
                                psx_host_enh_parse_rewind_interval(option(kRewind, "rewind", "interval").text));
}

void resolution_request() {
    psx_host_enh_request_resolution(
        psx_host_enh_parse_internal_resolution(option(kResolution, "internal-resolution", "resolution").text));
}

// A live change the host cannot take leaves the request as it was, so the
// session's settings never carry a look or resolution that is not running.
int changed_live(void (*request)(), int (*apply)()) {
    // The snapshot has to precede request(), which overwrites the record in place, and request()
    // has to precede apply(), which acts on the new values. The whole record is restored on
    // failure, flags included.
    const PsxHostEnhRequest before = s_bi.req;
    request();
    if (apply()) return 1;
    s_bi.req = before;
    return 0;
}
// Passes on the code that resolution_request has just stored, so it must run after it.
int apply_resolution() { return psx_host_enh_apply_resolution_live(s_bi.req.resolution); }
// The arguments are ignored: the handler reads the feature's options again, so the new value must
// be readable through psx_mod_option_value by the time it is called.
int crt_changed(const char *, const char *) { return changed_live(crt_request, psx_host_enh_apply_live); }
int image_changed(const char *, const char *) { return changed_live(image_request, psx_host_enh_apply_live); }
int resolution_changed(const char *, const char *) { return changed_live(resolution_request, apply_resolution); }

// Sets both aspects: 16:9 as the fixed one and 21:9 as the upper limit of the adaptive one.
void tovalin_fit21() {
    S().presentation.fixed_display_aspect(16, 9);
    S().presentation.adaptive_display_aspect(21, 9);
}

void tovalin_cd2x() { S().presentation.disc_speed(2, 0); }

// A missing option and an unknown text both keep mode 1, so turning the filter off takes the exact
// text "off".
void tovalin_anti_aliasing() {
    const Option mode = option(kTovalinQol, "anti-aliasing", "mode");
    unsigned value = 1;
    if (mode.found && std::strcmp(mode.text, "off") == 0) value = 0;
    if (mode.found && std::strcmp(mode.text, "fxaa_hq") == 0) value = 2;
    S().presentation.post_aa(value);
}

// Source and blend are set first, so both are in place when the rate arrives. A rate other than
// "60" or "120" is passed as 0.
void tovalin_smooth_motion() {
    const Option rate = option(kTovalinQol, "smooth-motion", "output-rate");
    const unsigned presents = std::strcmp(rate.text, "60") == 0 ? 60 : std::strcmp(rate.text, "120") == 0 ? 120 : 0;
    S().presentation.frame_interpolation_source(1);
    S().presentation.frame_interpolation_blend(1);
    S().presentation.frame_interpolation(presents);
}

struct Builtin {
    const char *id;
    void (*activate)();
    // Null for a built-in that takes its options at activation alone; such a feature gets no
    // option-changed registration.
    psx_mod_option_changed_fn changed;
};
constexpr Builtin kBuiltins[] = {
    {"psx.cd-speed", cd_speed, nullptr},
    {"psx.fast-loading", fast_loading, nullptr},
    {"psx.pgxp", pgxp, nullptr},
    {"psx.bezel", bezel, nullptr},
    {"psx.8mb-ram", ram_8mb, nullptr},
    {"psx.hd-textures", hd_textures, nullptr},
    {"psx.crt-filter", crt_request, crt_changed},
    {"psx.image-filtering", image_request, image_changed},
    {"psx.enhanced-audio", enhanced_audio, nullptr},
    {"psx.rewind", rewind_request, nullptr},
    {"psx.internal-resolution", resolution_request, resolution_changed},
    {"tovalin.widescreen.fit21", tovalin_fit21, nullptr},
    {"tovalin.loading.cd2x", tovalin_cd2x, nullptr},
    {"tovalin.visual.anti-aliasing", tovalin_anti_aliasing, nullptr},
    {"tovalin.presentation.smooth-motion", tovalin_smooth_motion, nullptr},
};

// Exists for its initialiser, which runs the registration during static initialisation. The
// built-in table is constexpr and s_bi is constinit, so neither depends on the order of
// initialisers.
[[maybe_unused]] const int s_registered = mod_builtin_register_all();

} // namespace

ModBuiltinSetters &mod_builtin_setters() { return s_bi.setters; }

// The copy of kRealSetters brings the placeholder presentation with it, so the second assignment
// must come after the first or the video settings' setters would be lost.
void mod_builtin_setters_reset() {
    s_bi.setters = kRealSetters;
    s_bi.setters.presentation = s_bi.presentation;
}

const ModPresentationSetters &mod_presentation() { return s_bi.presentation; }

// Writes both copies: the one mod_presentation() and the reset read, and the one the built-ins
// call. This also replaces a fake presentation that a test had put into the setters.
void mod_presentation_install(const ModPresentationSetters &setters) {
    s_bi.presentation = setters;
    s_bi.setters.presentation = setters;
}

// The count sums the results of the activation registrations; those of the option-changed handlers
// are not included.
int mod_builtin_register_all() {
    int count = 0;
    for (const Builtin &b : kBuiltins) {
        count += psx_mod_register_activation_plugin(b.id, b.activate);
        if (b.changed) psx_mod_register_option_changed_plugin(b.id, b.changed);
    }
    return count;
}

} // namespace QuorvalenV4
