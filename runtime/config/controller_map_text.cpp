/*
 * Turns input.ini text into gamepad sources and checks the file's lines. A source list is split at
 * commas, and each trimmed, lower-cased piece goes to parse_one, which tries the local name table
 * before asking SDL. The line check and the comment cutting share input_ini_line_text, so both see
 * a line the same way.
 */
#include "config/controller_map_text.h"

#include <cctype>

#include "platform/sdl_seam.h"

namespace {

// Kinds 1 to 3 are copied straight into a PadSource; 0 and 4 exist only in this table and are
// resolved to an axis half by parse_one.
struct NamedSource {
    const char *name;
    uint32_t kind;  // 0: an axis whose half the sign chooses; 4: a trigger (negative only with '-')
    uint32_t code;
};

// Our own names first; SDL's names after them.
constexpr NamedSource kNames[] = {
    {"a", kPadSourceButton, 0},           {"b", kPadSourceButton, 1},
    {"x", kPadSourceButton, 2},           {"y", kPadSourceButton, 3},
    {"back", kPadSourceButton, 4},        {"view", kPadSourceButton, 4},
    {"select", kPadSourceButton, 4},      {"start", kPadSourceButton, 6},
    {"menu", kPadSourceButton, 6},        {"guide", kPadSourceButton, 5},
    {"leftstick", kPadSourceButton, 7},   {"rightstick", kPadSourceButton, 8},
    {"leftshoulder", kPadSourceButton, 9}, {"lb", kPadSourceButton, 9},
    {"l1", kPadSourceButton, 9},          {"rightshoulder", kPadSourceButton, 10},
    {"rb", kPadSourceButton, 10},         {"r1", kPadSourceButton, 10},
    {"dpup", kPadSourceButton, 11},       {"dpadup", kPadSourceButton, 11},
    {"dpdown", kPadSourceButton, 12},     {"dpaddown", kPadSourceButton, 12},
    {"dpleft", kPadSourceButton, 13},     {"dpadleft", kPadSourceButton, 13},
    {"dpright", kPadSourceButton, 14},    {"dpadright", kPadSourceButton, 14},
    {"lefttrigger", 4, 4},                {"lt", 4, 4},
    {"l2", 4, 4},                         {"righttrigger", 4, 5},
    {"rt", 4, 5},                         {"r2", 4, 5},
    {"leftx", 0, 0},                      {"lefty", 0, 1},
    {"rightx", 0, 2},                     {"righty", 0, 3},
    {"lsright", kPadSourceAxisPositive, 0}, {"lsleft", kPadSourceAxisNegative, 0},
    {"lsdown", kPadSourceAxisPositive, 1},  {"lsup", kPadSourceAxisNegative, 1},
    {"rsright", kPadSourceAxisPositive, 2}, {"rsleft", kPadSourceAxisNegative, 2},
    {"rsdown", kPadSourceAxisPositive, 3},  {"rsup", kPadSourceAxisNegative, 3},
};

// Expects trimmed lower-case text. On false, *out is left untouched.
bool parse_one(std::string piece, PadSource *out) {
    if (piece.empty() || piece == "none" || piece == "disabled") return false;
    int sign = 0;
    if (piece.size() > 1 && (piece.back() == '+' || piece.back() == '-')) {
        const unsigned char before = static_cast<unsigned char>(piece[piece.size() - 2]);
        // The sign counts only directly after a name character: "leftx-" becomes "leftx" with sign
        // -1, while "leftx -" keeps its text and matches no table name.
        if (std::isalnum(before) || before == '_') {
            sign = piece.back() == '+' ? 1 : -1;
            piece.pop_back();
        }
    }
    for (const NamedSource &n : kNames) {
        if (piece != n.name) continue;
        // The name already fixes the source, so a sign is ignored: "a-" is still button 0.
        if (n.kind == kPadSourceButton || n.kind == kPadSourceAxisPositive || n.kind == kPadSourceAxisNegative) {
            *out = {n.kind, n.code};
            return true;
        }
        if (n.kind == 4) {
            *out = {sign < 0 ? kPadSourceAxisNegative : kPadSourceAxisPositive, n.code};
            return true;
        }
        // A bare "leftx" names no half and is refused. Returning here also keeps it from the SDL
        // lookup below, where an axis without a sign counts as positive.
        if (sign == 0) return false;
        *out = {sign > 0 ? kPadSourceAxisPositive : kPadSourceAxisNegative, n.code};
        return true;
    }
    const int button = qv_sdl_get_gamepad_button_from_string(piece.c_str());
    // A negative result means no such button; it must be caught before the cast to unsigned.
    if (button >= 0) {
        *out = {kPadSourceButton, static_cast<uint32_t>(button)};
        return true;
    }
    const int axis = qv_sdl_get_gamepad_axis_from_string(piece.c_str());
    if (axis >= 0) {
        *out = {sign < 0 ? kPadSourceAxisNegative : kPadSourceAxisPositive, static_cast<uint32_t>(axis)};
        return true;
    }
    return false;
}

} // namespace

// The casts matter because isspace is undefined for negative char values. Blank text gives an
// empty string.
std::string trim_copy(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// Keeps the order and repeats of the text and silently drops pieces that name no source: "a,
// lt,,leftx" gives button 0 and the positive half of axis 4.
std::vector<PadSource> parse_source_list(std::string_view text) {
    std::vector<PadSource> out;
    size_t at = 0;
    while (true) {
        const size_t comma = text.find(',', at);
        const std::string_view piece = text.substr(at, comma == std::string_view::npos ? text.npos : comma - at);
        PadSource s{};
        if (parse_one(psx_text_lower(trim_copy(piece)), &s)) out.push_back(s);
        if (comma == std::string_view::npos) break;
        // After a trailing comma this equals text.size(), which substr accepts and answers with an
        // empty piece.
        at = comma + 1;
    }
    return out;
}

std::string input_ini_line_text(std::string_view line) {
    // There is no quoting or escape, so a value cannot contain ";" or "#".
    const size_t cut = line.find_first_of(";#");
    if (cut != std::string_view::npos) line = line.substr(0, cut);
    return trim_copy(line);
}

// why is written only on failure.
bool input_ini_line_ok(std::string_view raw, std::string &why) {
    const std::string line = input_ini_line_text(raw);
    if (line.empty()) return true;
    // A line that starts with "[" is judged as a section only, so "[a=b" fails despite its "=".
    if (line.front() == '[') {
        if (line.back() == ']') return true;
        why = "opens a section without closing it with \"]\"";
        return false;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
        why = "is not a comment, a section or a key = value";
        return false;
    }
    // Only the key is required: "a=" passes, "=b" does not.
    if (trim_copy(std::string_view(line).substr(0, eq)).empty()) {
        why = "has no key before \"=\"";
        return false;
    }
    return true;
}

PsxTextFileRead input_ini_read(const std::string &path) {
    // input_ini_line_ok goes along as the line check, and the result is returned unchanged.
    return psx_read_text_file(path, kPsxSettingsTextMax, input_ini_line_ok);
}
