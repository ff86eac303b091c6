/*
 * Reads numeric settings from the environment strictly: the whole text must parse, fit the range
 * and leave nothing but white space behind it. Both readers write *out only on success, so a
 * caller can preload its default and ignore the result.
 */
#include "renderpass/render_pass_env.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "psx_env.h"

namespace QuorvalenV4::render_pass_env {

namespace {

// Tab to carriage return covers the C white-space controls, so "5 " passes and "5x" does not.
bool only_space_after(const char *end) {
    while (*end == ' ' || (*end >= '\t' && *end <= '\r')) end++;
    return *end == '\0';
}

} // namespace

bool decimal(const char *name, double lo, double hi, double *out) {
    const char *value = psx_env_value(name);
    if (!value) return false;
    char *end = nullptr;
    errno = 0;
    const double d = std::strtod(value, &end);
    // strtod also reads "nan", which passes both range comparisons, so isfinite has to refuse it.
    if (end == value || errno == ERANGE || !only_space_after(end) || !std::isfinite(d) || d < lo || d > hi) {
        std::fprintf(stderr, "quorvalen: %s=%s refused: expected a number from %g to %g\n", name, value, lo, hi);
        return false;
    }
    *out = d;
    return true;
}

bool integer(const char *name, int64_t lo, int64_t hi, int64_t *out) {
    const char *value = psx_env_value(name);
    if (!value) return false;
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(value, &end, 0);
    if (end == value || errno == ERANGE || !only_space_after(end) || v < lo || v > hi) {
        std::fprintf(stderr, "quorvalen: %s=%s refused: expected a whole number from %" PRId64 " to %" PRId64 "\n",
                     name, value, lo, hi);
        return false;
    }
    *out = v;
    return true;
}

} // namespace QuorvalenV4::render_pass_env
