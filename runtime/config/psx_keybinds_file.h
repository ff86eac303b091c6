/* keybinds.ini as text: the 24 PlayStation controls in the file's order
 * with their pad bits and default keys, key names both ways, the line
 * grammar, and the reading and writing of the five players' primary and
 * alternate keys. One table and one grammar for the session's keyboard
 * reader and the launcher's keyboard store; neither keeps state here. */
#ifndef PSX_KEYBINDS_FILE_H
#define PSX_KEYBINDS_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

#include "platform/regular_file.h"

constexpr int kPsxKbPlayers = 5;
constexpr int kPsxKbControlCount = 24;
/* Key codes: 0 unbound, 1..511 SDL scancodes, 513..517 mouse buttons 1..5. */
constexpr int32_t kPsxKbMouse1 = 513;

struct PsxKbControl {
    const char *key;   /* the name in the file */
    const char *label; /* the session's display label */
    uint16_t bit;      /* the active-low pad bit; 0 for the stick directions */
    int32_t default_code;
};
/* up, down, left, right, triangle, circle, cross, square, l1, l2, r1, r2,
 * l3, r3, start, select, ls_up, ls_down, ls_left, ls_right, rs_up,
 * rs_down, rs_left, rs_right. */
inline constexpr const PsxKbControl kPsxKbControls[kPsxKbControlCount] = {
    {"up", "Up", 0x0010, 82},
    {"down", "Down", 0x0040, 81},
    {"left", "Left", 0x0080, 80},
    {"right", "Right", 0x0020, 79},
    {"triangle", "Triangle", 0x1000, 4},
    {"circle", "Circle (O)", 0x2000, 22},
    {"cross", "Cross (X)", 0x4000, 27},
    {"square", "Square", 0x8000, 29},
    {"l1", "L1", 0x0400, 20},
    {"l2", "L2", 0x0100, 8},
    {"r1", "R1", 0x0800, 26},
    {"r2", "R2", 0x0200, 21},
    {"l3", "L3 (stick)", 0x0002, 23},
    {"r3", "R3 (stick)", 0x0004, 28},
    {"start", "Start", 0x0008, 40},
    {"select", "Select", 0x0001, 229},
    {"ls_up", "L-Stick Up", 0, 82},
    {"ls_down", "L-Stick Down", 0, 81},
    {"ls_left", "L-Stick Left", 0, 80},
    {"ls_right", "L-Stick Right", 0, 79},
    {"rs_up", "R-Stick Up", 0, 0},
    {"rs_down", "R-Stick Down", 0, 0},
    {"rs_left", "R-Stick Left", 0, 0},
    {"rs_right", "R-Stick Right", 0, 0},
};

struct PsxKbTables {
    int32_t primary[kPsxKbPlayers][kPsxKbControlCount];
    int32_t alt[kPsxKbPlayers][kPsxKbControlCount];
};

/* Every player's primary keys the defaults, every alternate unbound. */
void psx_kb_defaults(PsxKbTables &t);
void psx_kb_default_player(PsxKbTables &t, int player);
/* A key name's code: SDL's scancode names first, then the aliases ("enter",
 * "lshift", "Mouse1".."Mouse5", "lmb", "mouse left", "mouse middle",
 * "mouse right", "mouse x1", "mouse x2", ...). The session's reader and the
 * launcher's store both read names through this one function. */
int32_t psx_kb_name_to_scancode(std::string_view name);
/* "None" for 0 or a code SDL does not name, "Mouse1".."Mouse5", else SDL's
 * scancode name. */
std::string psx_kb_code_name(int32_t code);
/* A line of the file: blank, a comment ("#" or ";"), a section ("[") or a
 * key = value with a key. */
bool psx_kb_line_ok(std::string_view line, std::string &why);
/* Reads the players' keys from a checked text into t (controls the text
 * does not name keep their values). Returns the number of lines in player
 * sections whose key is one only this layout has (triangle, circle, cross,
 * square, l1, r1 and the stick directions): 0 for another layout's file. */
int psx_kb_parse(std::string_view text, PsxKbTables &t);
/* The file: the header lines, then each player's section. */
std::string psx_kb_text(const PsxKbTables &t, const char *const *header, size_t header_lines);
/* keybinds.ini read whole and checked. */
PsxTextFileRead psx_kb_read(const std::string &path);

#endif
