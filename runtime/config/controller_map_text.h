/* input.ini as text, shared by the session's controller map and the
 * launcher's controller-map store: the grammar of a gamepad source list and
 * the line grammar of the file, read whole and checked. No state. */
#ifndef PSX_CONTROLLER_MAP_TEXT_H
#define PSX_CONTROLLER_MAP_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/regular_file.h"

// kind 1 = gamepad button (code: SDL button), 2 = positive half of an axis,
// 3 = negative half (code: SDL axis 0..5).
struct PadSource {
    uint32_t kind;
    uint32_t code;
};

enum : uint32_t { kPadSourceButton = 1, kPadSourceAxisPositive = 2, kPadSourceAxisNegative = 3 };

std::vector<PadSource> parse_source_list(std::string_view text);
std::string trim_copy(std::string_view text);
/* A line of input.ini once its comment (from the first ";" or "#") is cut:
 * blank, a section "[...]", or key = value with a key. */
bool input_ini_line_ok(std::string_view line, std::string &why);
/* The line without its comment, trimmed. */
std::string input_ini_line_text(std::string_view line);
/* input.ini read whole and checked. */
PsxTextFileRead input_ini_read(const std::string &path);

#endif
