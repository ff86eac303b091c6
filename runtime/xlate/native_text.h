// Native text: a second way of translating, apart from the Shift-JIS
// tables. A catalog of translations by translation ID read from JSON; an
// encoder that lays a UTF-8 translation out in the game's own 16-bit
// glyph codes within its line and page limits; and a font composer that
// makes accented letters in the game's 4-bit font atlas from its glyphs.
// No global state; failures are false plus a reason.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace QuorvalenV4 {

struct NativeTextEntry {
    std::string id;
    std::string original;      // the source text, UTF-8
    std::string translation;   // UTF-8, may be empty
    std::string source_sha256; // 64 lowercase hex digits
};

class NativeTextCatalog {
public:
    // Replaces the entries with those of the JSON text (schema 1, the
    // language when one is given); on failure the catalog is empty.
    bool load(std::string_view json, const std::string &language, std::string &error);
    const NativeTextEntry *find(const std::string &id) const;
    const std::map<std::string, NativeTextEntry> &entries() const { return entries_; }

private:
    std::map<std::string, NativeTextEntry> entries_;
};

struct NativeTextLayout {
    uint32_t line_width;     // glyphs per line, 1-1024
    uint32_t lines_per_page; // 1-128
    uint16_t space_code;
    uint16_t line_break_bits; // OR-ed into the last glyph of a line
    uint16_t page_break_bits; // ... of a page
    uint16_t end_bits;        // ... of the message, with page_break_bits
    uint16_t glyph_bits_a, glyph_bits_b; // OR-ed into every code
};

// 4-bit pixels, two per byte, the even-numbered pixel in the low nibble;
// cells numbered row by row.
struct NativeFontAtlas {
    uint32_t atlas_width, atlas_height, cell_width, cell_height;
    std::vector<uint8_t> pixels;
};

enum NativeGlyphMark : int32_t {
    NATIVE_MARK_ACUTE = 0,
    NATIVE_MARK_TILDE = 1,
    NATIVE_MARK_DIAERESIS = 2,
    NATIVE_MARK_INVERTED = 3,
    NATIVE_MARK_GRAVE = 4,
    NATIVE_MARK_CIRCUMFLEX = 5,
    NATIVE_MARK_CEDILLA = 6,
};

// Strict UTF-8: no NUL, no overlong forms, surrogates or values past
// U+10FFFF.
bool native_text_utf8(std::string_view text, std::vector<uint32_t> &code_points, std::string &error);
bool native_text_encode(std::string_view text, const std::map<uint32_t, uint16_t> &glyphs,
                        const NativeTextLayout &layout, std::vector<uint16_t> &codes, std::string &error);
// Draws source_cell with mark into the empty destination_cell, after
// clearing the source's first rows_to_drop rows.
bool native_font_compose(NativeFontAtlas &atlas, uint16_t source_cell, uint16_t destination_cell, int32_t mark,
                         std::string &error, uint32_t rows_to_drop);

} // namespace QuorvalenV4
