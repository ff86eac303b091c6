/*
 * Turns the text of environment variables into typed values, with no state kept between calls
 * beyond the C library's errno. An empty optional leaves the decision to the caller, and the
 * functions that take a message also explain text they refuse. Plain integers go through
 * psx_atoi_saturating, decimals through whole_decimal and named choices through config_word_code,
 * so a change in one of these helpers reaches several variables at once.
 */
#include "config/env_overrides.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "config/value_parsers.h"
#include "psx_env.h"

namespace QuorvalenV4::env {

namespace {

void say(std::string *message, std::string text) {
    if (message) *message = std::move(text);
}

// Space plus the range from tab to carriage return is the white space of the C locale, tested
// directly so that the current locale has no influence.
bool only_space_after(const char *end) {
    while (*end == ' ' || (*end >= '\t' && *end <= '\r')) end++;
    return *end == '\0';
}

// strtod of the whole value (trailing white space allowed), finite.
std::optional<double> whole_decimal(const char *value) {
    if (!value || !*value) return std::nullopt;
    char *end = nullptr;
    // strtod sets errno on a range error but never clears it, so a stale ERANGE would otherwise
    // reject a good value.
    errno = 0;
    const double d = std::strtod(value, &end);
    // An unmoved end pointer means no number was read. The finite test is needed because strtod
    // also accepts "inf" and "nan".
    if (end == value || errno == ERANGE || !std::isfinite(d)) return std::nullopt;
    // "1.5 " passes while "1.5x" is refused.
    if (!only_space_after(end)) return std::nullopt;
    return d;
}

} // namespace

std::optional<bool> on_off(const char *value) {
    const int v = psx_env_parse_on_off(value);
    if (v < 0) return std::nullopt;
    return v == 1;
}

bool is_set(const char *value) { return value != nullptr; }

std::optional<bool> first_char_one(const char *value) {
    if (!value) return std::nullopt;
    // An empty value reads its terminator here and gives off; "10" gives on, since only the first
    // character counts.
    return value[0] == '1';
}

std::optional<int> number(const char *value) {
    if (!value) return std::nullopt;
    return psx_atoi_saturating(value);
}

std::optional<bool> nonzero(const char *value) {
    if (!value) return std::nullopt;
    return psx_atoi_saturating(value) != 0;
}

std::optional<uint32_t> guest_cycle_scale(const char *value) {
    if (!value || !*value) return std::nullopt;
    const int n = psx_atoi_saturating(value);
    if (n < 1) return std::nullopt;
    return static_cast<uint32_t>(n);
}

std::optional<uint32_t> overlay_region_floor(const char *value) {
    if (!value || !*value) return std::nullopt;
    errno = 0;
    char *end = nullptr;
    // Base 0 lets the prefix choose: 0x for hexadecimal, a leading 0 for octal, otherwise decimal.
    const unsigned long long n = std::strtoull(value, &end, 0);
    if (end == value || errno == ERANGE) return std::nullopt;
    const uint32_t v = static_cast<uint32_t>(n);
    // 0x80010000 keeps bit 16 and becomes 0x00010000; 0x8000FFFF has nothing left under the mask
    // and is refused.
    if ((v & 0x1FFF0000u) == 0) return std::nullopt;
    return v & 0x1FFFFFFFu;
}

std::optional<double> fov_scale(const char *value, std::string *message) {
    if (!value) return std::nullopt;
    const std::optional<double> d = whole_decimal(value);
    // An empty value also fails here, because whole_decimal refuses it, and so produces the
    // message instead of being skipped silently.
    if (!d || !(*d > 0.0 && *d <= 8.0)) {
        say(message, fmt::format("quorvalen: PSX_GTE_FOV_SCALE=\"{}\" ignored (must be a number > 0 and <= 8)", value));
        return std::nullopt;
    }
    return d;
}

std::optional<int> frame_interpolation_fps(const char *value) {
    if (!value) return std::nullopt;
    const int n = psx_atoi_saturating(value);
    // 0 is let through on its own; 1 to 89 and negative numbers are dropped without a message.
    if (n != 0 && n < 90) return std::nullopt;
    return n;
}

std::optional<int> internal_resolution(const char *name, const char *value, std::string *message) {
    if (!value || !*value) return std::nullopt;
    int code = 0;
    if (!psx_ir_parse(value, &code)) {
        say(message, fmt::format("quorvalen: {}={} not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, "
                                 "or lines)",
                                 name, value));
        return std::nullopt;
    }
    return code;
}

std::optional<int> supersample(const char *value, std::string *message) {
    if (!value || !*value) return std::nullopt;
    // Digits, an optional fraction whose digits beyond the third are read
    // and dropped, an optional "x"; in thousandths, 1000 to 4000.
    const char *p = value;
    const size_t whole = std::strspn(p, "0123456789");
    long milli = -1;
    // Four digits at most keep the product small: 9999 gives 9999000, which fits a 32-bit long. No
    // leading digit, as in ".5", leaves milli at -1.
    if (whole >= 1 && whole <= 4) {
        milli = std::strtol(std::string(p, whole).c_str(), nullptr, 10) * 1000;
        p += whole;
        if (*p == '.') {
            p++;
            const size_t frac = std::strspn(p, "0123456789");
            long scale = 100;
            // For "1.25x" this adds 200 and then 50 to 1000, giving 1250. A fourth digit has no
            // effect, so "4.0005" counts as 4000 and is accepted.
            for (size_t i = 0; i < frac && i < 3; i++, scale /= 10) milli += (p[i] - '0') * scale;
            p += frac;
        }
        if (*p == 'x' || *p == 'X') p++;
        // Leftover text puts milli back to -1, so the range test below rejects it with the same
        // message.
        if (*p != '\0') milli = -1;
    }
    if (milli < 1000 || milli > 4000) {
        say(message, fmt::format("quorvalen: PSX_SUPERSAMPLE={} not understood (1.0..4.0)", value));
        return std::nullopt;
    }
    return static_cast<int>(milli);
}

std::optional<int> aa_mode(const char *value, std::string *message) {
    if (!value || !*value) return std::nullopt;
    static constexpr ConfigWord kModes[] = {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}};
    int32_t code = 0;
    if (!config_word_code(kModes, value, &code)) {
        say(message, fmt::format("quorvalen: PSX_AA_MODE={} not understood (off, fxaa, fxaa_hq)", value));
        return std::nullopt;
    }
    return code;
}

std::optional<int> count_or(const char *value, int fallback) {
    if (!value) return std::nullopt;
    const int n = psx_atoi_saturating(value);
    // The fallback serves only a variable that is set; an unset one has already returned nothing.
    return n >= 1 ? n : fallback;
}

std::optional<int> frame_gen_method(const char *value, std::string *message) {
    if (!value || !*value) return std::nullopt;
    static constexpr ConfigWord kMethods[] = {{"redraw", 0}, {"reprojection", 1}};
    int32_t code = 0;
    if (!config_word_code(kMethods, value, &code)) {
        say(message, fmt::format("quorvalen: PSX_FRAME_GEN_METHOD={} ignored (redraw|reprojection)", value));
        return std::nullopt;
    }
    return code;
}

std::optional<double> scanline_strength(const char *value) {
    const std::optional<double> d = whole_decimal(value);
    // Both ends are accepted. Null and empty text are already refused by whole_decimal, so no
    // separate test is needed.
    if (!d || *d < 0.0 || *d > 1.0) return std::nullopt;
    return d;
}

std::optional<double> decimal(const char *value) { return whole_decimal(value); }

} // namespace QuorvalenV4::env
