/*
 * Turns short configuration texts into codes and numbers: a resolution, an aspect ratio, a pad
 * mode or a word from a caller's table. Parsers with output arguments write them only on success,
 * so a caller may pass a live field. The pad mode readers fold case and return the fallback for an
 * unknown word.
 */
#include "config/value_parsers.h"

#include <stdexcept>

#include "config/toml_readers.h"

extern "C" {

// Only text is folded, so key must already be lower case. Both must end together: "720" does not
// match "720p".
static bool equals_folded(const char *text, const char *key) {
    for (; *text && *key; text++, key++) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *key) return false;
    }
    return *text == '\0' && *key == '\0';
}

int psx_ir_parse(const char *text, int *code) {
    if (!text || !*text) return 0;
    for (const PsxIrPreset &p : k_psx_ir_presets)
        if (equals_folded(text, p.key)) {
            *code = p.value;
            return 1;
        }
    int n = 0, digits = 0;
    const char *c = text;
    for (; *c >= '0' && *c <= '9'; c++, digits++) {
        n = n * 10 + (*c - '0');
        // Testing inside the loop keeps n from overflowing on long input: it never passes 86409.
        if (n > 8640) return 0;
    }
    if (digits == 0 || n < 2 || *c != '\0') return 0;
    *code = n;
    return 1;
}
}

namespace QuorvalenV4 {

namespace {

// std::stoi with base 10, the whole part consumed; false on any failure.
bool whole_int(const std::string &part, int &out) {
    try {
        size_t used = 0;
        out = std::stoi(part, &used, 10);
        // Refuses trailing text: for "9x" stoi uses one character of two.
        return used == part.size();
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

bool parse_aspect_ratio(const std::string &text, int *numerator, int *denominator) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    int w = 0, h = 0;
    if (!whole_int(text.substr(0, colon), w) || !whole_int(text.substr(colon + 1), h)) return false;
    if (w < 1 || w > 99 || h < 1 || h > 99) return false;
    // Cross products avoid division: 16:9 passes with 48 >= 36 and 144 <= 288, while 5:4 fails
    // with 15 < 16.
    if (3 * w < 4 * h || 9 * w > 32 * h) return false;
    *numerator = w;
    *denominator = h;
    return true;
}

int pad_mode_from_string(const std::string &text, int fallback) {
    const std::string t = toml_readers::lower(text);
    if (t == "hybrid")
        throw std::runtime_error("[controller] pad mode \"hybrid\" is not selectable. Hybrid is a "
                                 "game-owned mod "
                                 "policy, not a game.toml value. Use \"analog\" or \"digital\" here.");
    if (t == "analog") return kPadModeAnalog;
    if (t == "digital") return kPadModeDigital;
    return fallback;
}

int pad_mode_from_settings_string(const std::string &text, int fallback) {
    const std::string t = toml_readers::lower(text);
    if (t == "hybrid" || t == "analog") return kPadModeAnalog;
    if (t == "digital") return kPadModeDigital;
    return fallback;
}

const char *pad_mode_to_string(int code) { return code == kPadModeDigital ? "digital" : "analog"; }

// Success is told by the return value because 0 is a valid code, as for "off".
bool config_word_code(std::span<const ConfigWord> words, const std::string &text, int32_t *code) {
    for (const ConfigWord &w : words)
        if (text == w.word) {
            *code = w.code;
            return true;
        }
    return false;
}

} // namespace QuorvalenV4
