#include "platform/toml_text.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

size_t psx_utf8_first_bad_byte(std::string_view text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        size_t len;
        unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;   // no overlong forms
            if (c == 0xED) hi = 0x9F;   // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
        } else {
            return i;
        }
        if (i + len > n) return i;
        if (p[i + 1] < lo || p[i + 1] > hi) return i;
        for (size_t k = 2; k < len; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return i;
        i += len;
    }
    return std::string_view::npos;
}

toml::value psx_toml_parse_checked(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return toml::parse(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return toml::parse(path);
    const size_t bad = psx_utf8_first_bad_byte(text);
    if (bad != std::string_view::npos)
        throw std::runtime_error(path + ": not UTF-8 text (byte " + std::to_string(bad) + ")");
    std::istringstream stream(text);
    return toml::parse(stream, path);
}
