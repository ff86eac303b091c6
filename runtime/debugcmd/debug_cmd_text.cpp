/*
 * Turns bytes into hexadecimal text through one shared routine; the two public functions differ
 * only in the digit table they hand it, and an n of 0 gives an empty string.
 */
#include "debugcmd/debug_cmd_text.h"

namespace {

std::string hex_digits(const uint8_t *bytes, unsigned n, const char *digits) {
    std::string s;
    s.resize(size_t(n) * 2);
    for (unsigned i = 0; i < n; i++) {
        s[2 * i] = digits[bytes[i] >> 4];
        s[2 * i + 1] = digits[bytes[i] & 15];
    }
    return s;
}

} // namespace

std::string hex_lower(const uint8_t *bytes, unsigned n) { return hex_digits(bytes, n, "0123456789abcdef"); }
std::string hex_upper(const uint8_t *bytes, unsigned n) { return hex_digits(bytes, n, "0123456789ABCDEF"); }
