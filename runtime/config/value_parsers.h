// Small pure parsers shared by game.toml, settings.toml and the
// environment overrides: an internal-resolution word or line count, a
// display aspect "W:H", and a pad mode word. None keeps state or prints.
#pragma once

#include <cstdint>
#include <span>
#include <string>

extern "C" {

// Internal-resolution code: -(100 + N) for a scale factor N of 1 to 32, 1
// native, 2 to 8640 a target line count, -1 match the display, -2 automatic.
// 0 is never a code (it stands for "not given").
typedef struct PsxIrPreset {
    const char *key; // lower case
    const char *label;
    int value;
} PsxIrPreset;

enum { PSX_IR_PRESET_COUNT = 41 };

// 1 with *code written when text is a preset key (ASCII case folded) or a
// plain decimal line count from 2 to 8640; 0 otherwise, *code untouched.
int psx_ir_parse(const char *text, int *code);
}

inline constexpr const PsxIrPreset k_psx_ir_presets[PSX_IR_PRESET_COUNT] = {
    {"1x", "1x (Native)", -101}, {"2x", "2x", -102},    {"3x", "3x", -103},       {"4x", "4x", -104},
    {"5x", "5x", -105},          {"6x", "6x", -106},    {"7x", "7x", -107},       {"8x", "8x", -108},
    {"9x", "9x", -109},          {"10x", "10x", -110},  {"11x", "11x", -111},     {"12x", "12x", -112},
    {"13x", "13x", -113},        {"14x", "14x", -114},  {"15x", "15x", -115},     {"16x", "16x", -116},
    {"17x", "17x", -117},        {"18x", "18x", -118},  {"19x", "19x", -119},     {"20x", "20x", -120},
    {"21x", "21x", -121},        {"22x", "22x", -122},  {"23x", "23x", -123},     {"24x", "24x", -124},
    {"25x", "25x", -125},        {"26x", "26x", -126},  {"27x", "27x", -127},     {"28x", "28x", -128},
    {"29x", "29x", -129},        {"30x", "30x", -130},  {"31x", "31x", -131},     {"32x", "32x", -132},
    {"native", "Native", 1},     {"720p", "720p", 720}, {"1080p", "1080p", 1080}, {"1440p", "1440p", 1440},
    {"4k", "4K", 2160},          {"5k", "5K", 2880},    {"8k", "8K", 4320},       {"display", "Match display", -1},
    {"auto", "Auto", -2},
};

namespace QuorvalenV4 {

// Pad mode codes.
constexpr int kPadModeAnalog = 1;
constexpr int kPadModeDigital = 2;

// "W:H" with each side 1 to 99, no narrower than 4:3 and no wider than
// 32:9. True with both outputs written; false leaves them alone.
bool parse_aspect_ratio(const std::string &text, int *numerator, int *denominator);

// game.toml: "analog" 1, "digital" 2 (any case), else fallback; "hybrid"
// throws, as it is a mod policy and not a value of the file.
int pad_mode_from_string(const std::string &text, int fallback);
// settings.toml: as above, but "hybrid" reads as analog and nothing throws.
int pad_mode_from_settings_string(const std::string &text, int fallback);
// "digital" for 2, "analog" for any other code.
const char *pad_mode_to_string(int code);

// Words of an enumerated key and their codes, compared exactly.
struct ConfigWord {
    const char *word;
    int32_t code;
};
// [video] renderer (0 software, 1 OpenGL, 2 Vulkan) and vsync (1 on, 0
// immediate, -1 adaptive, 2 variable refresh), shared by game.toml and
// settings.toml.
inline constexpr ConfigWord kRendererWordTable[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
inline constexpr ConfigWord kVsyncWordTable[] = {{"on", 1},        {"vsync", 1},     {"off", 0},
                                                 {"immediate", 0}, {"adaptive", -1}, {"vrr", 2}};
inline constexpr std::span<const ConfigWord> kRendererWords = kRendererWordTable;
inline constexpr std::span<const ConfigWord> kVsyncWords = kVsyncWordTable;
// True with *code written when text is one of words.
bool config_word_code(std::span<const ConfigWord> words, const std::string &text, int32_t *code);

} // namespace QuorvalenV4
