/*
 * Reads one field of a command line as text and accepts it only when it is a number of the asked
 * kind and range. The integer readers share read_number, which settles the base and the limit. A
 * reader writes its result only on ARG_OK, so a default the caller has preset survives an absent
 * field. The arg_refuse functions turn a result code into an error reply, for ARG_BAD alone.
 */
#include "debugcmd/debug_cmd_args.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "diag/debug_fields.h"
#include "diag/debug_server.h"

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Only digits of the base after the prefix: strtoull alone would accept a
// sign, blanks and trailing text.
int read_number(const char *line, const char *key, int base, uint64_t max, uint64_t *out) {
    char text[40];
    size_t needed = 0;
    if (!json_get_str_n(line, key, text, sizeof text, &needed)) return ARG_ABSENT;
    // The text was cut to fit, and its first 39 characters could pass for a different number.
    if (needed >= sizeof text) return ARG_BAD;
    const char *p = text;
    int b = base;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        b = 16;
    } else if (base == 0) {
        // So 010 is 8, while a lone 0 is decimal.
        b = p[0] == '0' && p[1] ? 8 : 10;
    }
    // Empty text, or a bare 0x.
    if (!*p) return ARG_BAD;
    for (const char *q = p; *q; q++)
        if (!(b == 16 ? is_hex_digit(*q) : (*q >= '0' && *q < '0' + b))) return ARG_BAD;
    errno = 0;
    const unsigned long long v = std::strtoull(p, nullptr, b);
    // errno catches values past 64 bits, max the narrower limit: 0x100000000 is refused for a
    // 32-bit reader.
    if (errno || v > max) return ARG_BAD;
    *out = v;
    return ARG_OK;
}

} // namespace

int arg_hex(const char *line, const char *key, uint32_t *out) {
    uint64_t v = 0;
    const int r = read_number(line, key, 16, 0xFFFFFFFFull, &v);
    if (r == ARG_OK) *out = static_cast<uint32_t>(v);
    return r;
}

int arg_hex_text(const char *line, const char *key, size_t max_len, uint32_t *out) {
    char text[48];
    size_t needed = 0;
    if (!json_get_str_n(line, key, text, sizeof text, &needed)) return ARG_ABSENT;
    return needed > max_len ? ARG_BAD : arg_hex(line, key, out);
}

int arg_double(const char *line, const char *key, double *out) {
    char text[64];
    size_t needed = 0;
    if (!json_get_str_n(line, key, text, sizeof text, &needed)) return ARG_ABSENT;
    // strtod would turn empty text into 0.
    if (needed >= sizeof text || !text[0]) return ARG_BAD;
    errno = 0;
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    // The text nan parses whole, so only isfinite stops it; 1.5x leaves end on the x.
    if (errno || *end || !std::isfinite(v)) return ARG_BAD;
    *out = v;
    return ARG_OK;
}

int arg_u64(const char *line, const char *key, uint64_t *out) {
    return read_number(line, key, 0, ~0ull, out);
}

int arg_u32(const char *line, const char *key, uint32_t *out) {
    uint64_t v = 0;
    const int r = read_number(line, key, 0, 0xFFFFFFFFull, &v);
    if (r == ARG_OK) *out = static_cast<uint32_t>(v);
    return r;
}

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

int arg_refuse_hex(int id, int r, const char *key) {
    if (r != ARG_BAD) return 0;
    char m[96];
    std::snprintf(m, sizeof m, "%s is not a hexadecimal address", key);
    debug_server_send_error(id, m);
    return 1;
}

int arg_refuse_num(int id, int r, const char *key) {
    if (r != ARG_BAD) return 0;
    char m[96];
    std::snprintf(m, sizeof m, "%s is not an unsigned number", key);
    debug_server_send_error(id, m);
    return 1;
}

const char *hex32(char out[11], uint32_t v) {
    // The 11 bytes are 0x, eight digits and the terminator.
    std::snprintf(out, 11, "0x%08X", v);
    return out;
}
