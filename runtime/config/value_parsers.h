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
extern const PsxIrPreset k_psx_ir_presets[PSX_IR_PRESET_COUNT];

// 1 with *code written when text is a preset key (ASCII case folded) or a
// plain decimal line count from 2 to 8640; 0 otherwise, *code untouched.
int psx_ir_parse(const char *text, int *code);
}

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
extern const std::span<const ConfigWord> kRendererWords;
extern const std::span<const ConfigWord> kVsyncWords;
// True with *code written when text is one of words.
bool config_word_code(std::span<const ConfigWord> words, const std::string &text, int32_t *code);

} // namespace QuorvalenV4
