// The native-text catalog, its strict UTF-8 decoder, the glyph encoder
// and the font composer, against their rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xlate/native_text.h"

using namespace QuorvalenV4;

namespace {

// Has the form of a SHA-256 digest, 64 lower-case hex digits, which is all these cases rely on.
const std::string kSha(64, 'a');

// Schema and entries are pasted in as raw JSON, so a case can pass a number, a string or a broken
// element. Only the language is quoted here.
std::string catalog(const std::string &schema, const std::string &entries, const std::string &lang = "fr") {
    return "{\"schema\":" + schema + ",\"language\":\"" + lang + "\",\"entries\":[" + entries + "]}";
}
// The extra part is raw JSON as well, so a case can leave the translation out or give it another
// type. Identifier and digest are quoted but not escaped, so they must not contain quotes or
// backslashes.
std::string item(const std::string &id, const std::string &extra = "\"translation\":\"Oui\"",
                 const std::string &sha = kSha) {
    return "{\"id\":\"" + id + "\",\"original\":\"\u306f\u3044\"," + extra + ",\"source_sha256\":\"" + sha + "\"}";
}

// Each case loads over a catalog that already holds an entry, so a refusal that kept old entries
// would show. In the duplicate case the first "a" is valid by itself, yet the catalog must end up
// empty. The schema must be the integer 1, not 1.0 or a string, while an empty translation is
// allowed.
TEST(NativeTextCatalog, LoadsSchemaOneAndRefusesEverythingElseWholly) {
    struct Case {
        const char *what;
        std::string json, language, error;
    };
    // Shared by the cases that fail on the catalog's header, before any entry is looked at, and so
    // it names no identifier.
    const std::string bad_schema = "Expected native-text schema 1 and the selected language";
    const Case cases[] = {
        {"good", catalog("1", item("menu.yes") + "," + item("menu.no", "\"translation\":\"\"")), "fr", ""},
        {"any language when none is selected", catalog("1", item("a"), "de"), "", ""},
        {"schema 1.0", catalog("1.0", item("a")), "fr", bad_schema},
        {"schema \"1\"", catalog("\"1\"", item("a")), "fr", bad_schema},
        {"another language", catalog("1", item("a"), "en"), "fr", bad_schema},
        {"entries not an array", "{\"schema\":1,\"language\":\"fr\",\"entries\":{}}", "fr", bad_schema},
        {"duplicate id", catalog("1", item("a") + "," + item("a")), "fr", "Invalid or duplicate translation ID: a"},
        {"id too long", catalog("1", item(std::string(161, 'i'))), "fr",
         "Invalid or duplicate translation ID: " + std::string(161, 'i')},
        {"translation missing", catalog("1", item("a", "\"x\":1")), "fr", "Invalid or duplicate translation ID: a"},
        {"translation a number", catalog("1", item("a", "\"translation\":3")), "fr",
         "Invalid or duplicate translation ID: a"},
        {"element not an object", catalog("1", "3"), "fr", "Invalid or duplicate translation ID: "},
        {"upper-case digest", catalog("1", item("a", "\"translation\":\"x\"", std::string(64, 'A'))), "fr",
         "Missing source SHA-256: a"},
        {"short digest", catalog("1", item("a", "\"translation\":\"x\"", "abc")), "fr", "Missing source SHA-256: a"},
        {"NUL in the translation", catalog("1", item("a", "\"translation\":\"x\\u0000\"")), "fr",
         "a: Invalid UTF-8 text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NativeTextCatalog cat;
        std::string error = "stale";
        // Fills the catalog with "old" first. This load has to succeed, or the check that "old" is
        // gone would pass without proving anything.
        ASSERT_TRUE(cat.load(catalog("1", item("old")), "fr", error));
        EXPECT_EQ(cat.load(c.json, c.language, error), c.error.empty());
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(cat.find("old"), nullptr) << "a load replaces or empties the catalog";
        // Success leaves entries and failure leaves none, so a caller never sees part of a
        // catalog.
        EXPECT_EQ(cat.entries().empty(), !c.error.empty());
    }
    NativeTextCatalog cat;
    std::string error;
    ASSERT_TRUE(cat.load(catalog("1", item("menu.yes")), "fr", error));
    ASSERT_NE(cat.find("menu.yes"), nullptr);
    EXPECT_EQ(cat.find("menu.yes")->translation, "Oui");
    // Cut-off JSON fails in the parser. The wording is the parser's own, so only its presence is
    // checked.
    EXPECT_FALSE(cat.load("{\"schema\":", "fr", error));
    EXPECT_FALSE(error.empty()) << "the parser's message";
}

TEST(NativeTextCatalog, EightMebibytesAreReadAndOneByteMoreIsNot) {
    const std::string base = catalog("1", item("a"));
    // JSON allows spaces after the closing brace, so padding reaches exactly 8 * 1024 * 1024 bytes
    // without changing the contents. The one space added later can then fail on size alone.
    std::string text = base + std::string(8388608 - base.size(), ' ');
    NativeTextCatalog cat;
    std::string error;
    EXPECT_TRUE(cat.load(text, "fr", error)) << error;
    text += ' ';
    EXPECT_FALSE(cat.load(text, "fr", error));
    EXPECT_EQ(error, "Translation catalog exceeds 8 MiB");
}

// Beyond well-formed sequences, the scalar itself is checked. E0 80 80 and F0 8F BF BF are longer
// than their values need, ED A0 80 is the surrogate D800h, and F4 90 80 80 is 110000h, just past
// the last code point. C1h and F5h are refused as lead bytes. NUL counts as invalid too, though
// UTF-8 itself permits it.
TEST(NativeTextUtf8, DecodesStrictly) {
    struct Case {
        std::string text;
        std::vector<uint32_t> cps;
        const char *error;
    };
    // The NUL case is built with an explicit length, as a plain literal would end at the NUL and
    // become an empty string.
    const Case cases[] = {
        {"A\xC3\xA9", {0x41, 0xE9}, ""},
        {"\xE3\x81\xAF", {0x306F}, ""},
        {"\xF0\x9F\x98\x80", {0x1F600}, ""},
        {std::string("\0", 1), {}, "Invalid UTF-8 text"},
        {"\x80", {}, "Invalid UTF-8 text"},
        {"\xC1\xBF", {}, "Invalid UTF-8 text"},
        {"\xF5\x80\x80\x80", {}, "Invalid UTF-8 text"},
        {"\xE3\x81", {}, "Truncated UTF-8 text"},
        {"\xE3\x41\x81", {}, "Invalid UTF-8 continuation"},
        {"\xE0\x80\x80", {}, "Invalid Unicode scalar"},
        {"\xF0\x8F\xBF\xBF", {}, "Invalid Unicode scalar"},
        {"\xED\xA0\x80", {}, "Invalid Unicode scalar"},
        {"\xF4\x90\x80\x80", {}, "Invalid Unicode scalar"},
    };
    for (const Case &c : cases) {
        // Output and error start with leftovers. Failure must empty the code points and success
        // must empty the message.
        std::vector<uint32_t> cps{7};
        std::string error = "stale";
        EXPECT_EQ(native_text_utf8(c.text, cps, error), *c.error == 0);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(cps, c.cps);
    }
}

// Breaks have no code of their own: they are flags on the last glyph before them. "Ab cd" needs 5
// columns, so at width 3 the space disappears and b carries the line break, 0x3000 | 0x100 | 2 =
// 0x3102. At width 5 the space stays as 0x300F. The final glyph has both the page and end flags,
// so d becomes 0x3000 | 0x200 | 0x400 | 4 = 0x3604.
TEST(NativeTextEncode, LaysWordsOutInLinesAndPages) {
    // Only these four letters have glyphs, so Z and é stand for unsupported characters. The space
    // is not in the map; its code comes from the layout.
    const std::map<uint32_t, uint16_t> glyphs{{'A', 1}, {'b', 2}, {'c', 3}, {'d', 4}};
    // line break 0x100, page break 0x200, end 0x400; every glyph gets 0x1000 | 0x2000.
    const auto layout = [](uint32_t width, uint32_t lines) {
        return NativeTextLayout{width, lines, 0x0F, 0x100, 0x200, 0x400, 0x1000, 0x2000};
    };
    struct Case {
        const char *text;
        NativeTextLayout layout;
        std::vector<uint16_t> codes;
        const char *error;
    };
    // With one line per page a newline already fills the page, so "A\nb" gives the same codes as
    // "A\fb". A leading space is dropped. A word is never split, so one wider than the line is an
    // error even when it could start on a new line.
    const Case cases[] = {
        {"Ab cd", layout(3, 2), {0x3001, 0x3102, 0x3003, 0x3604}, ""},
        {"Ab cd", layout(5, 2), {0x3001, 0x3002, 0x300F, 0x3003, 0x3604}, ""},
        {"A\nb", layout(4, 1), {0x3201, 0x3602}, ""},
        {"A\fb", layout(4, 4), {0x3201, 0x3602}, ""},
        {" A", layout(4, 4), {0x3601}, ""},
        {"bbbbb", layout(4, 2), {}, "A translated word exceeds the native line width"},
        {"A bbbbb", layout(4, 2), {}, "A translated word exceeds the native line width"},
        {"AZ", layout(4, 2), {}, "Unsupported native glyph U+005A"},
        {"A\xC3\xA9", layout(4, 2), {}, "Unsupported native glyph U+00E9"},
        {"", layout(4, 2), {}, "Empty translated message"},
        {"\nA", layout(4, 2), {}, "Empty translated line/page"},
        {"A\n\nb", layout(4, 4), {}, "Empty translated line/page"},
        {"A\n", layout(4, 2), {}, "Translation ends with an empty line/page"},
        {"A", layout(0, 2), {}, "Invalid native text layout"},
        {"A", layout(4, 129), {}, "Invalid native text layout"},
        {"A\xE3\x81", layout(4, 2), {}, "Truncated UTF-8 text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A leftover code that must be gone after a failure, so callers cannot pick up half a
        // message.
        std::vector<uint16_t> codes{9};
        std::string error;
        EXPECT_EQ(native_text_encode(c.text, glyphs, c.layout, codes, error), *c.error == 0);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(codes, c.codes);
    }
    std::vector<uint16_t> codes;
    std::string error;
    std::string many;
    // Each word is short and the layout is valid, so only the total can fail: 16385 words of two
    // glyphs make at least 32770 codes.
    for (int i = 0; i < 16385; i++) many += "bb ";
    EXPECT_FALSE(native_text_encode(many, glyphs, layout(1024, 128), codes, error));
    EXPECT_EQ(error, "Translated message exceeds native buffer limit");
}

// An atlas of 2x2 cells of 8x12 pixels.
struct Atlas {
    // Two pixels share a byte, so 16 x 24 pixels take 192 bytes. They start at zero, which counts
    // as blank.
    NativeFontAtlas a{16, 24, 8, 12, std::vector<uint8_t>(16 * 24 / 2)};
    // Cells are numbered across, then down. Cell 3 starts at pixel (12 + 0) * 16 + 8 = 200, which
    // is byte 100. Even pixels use the low half of the byte and odd ones the high half.
    uint8_t get(int cell, int row, int col) const {
        const size_t p = static_cast<size_t>((cell / 2 * 12 + row) * 16 + cell % 2 * 8 + col);
        return p % 2 ? a.pixels[p / 2] >> 4 : a.pixels[p / 2] & 15;
    }
    // Replaces one half of the byte and keeps the other, which belongs to the neighbouring pixel.
    // v must be below 16, or it would spill into that neighbour.
    void set(int cell, int row, int col, uint8_t v) {
        const size_t p = static_cast<size_t>((cell / 2 * 12 + row) * 16 + cell % 2 * 8 + col);
        uint8_t &b = a.pixels[p / 2];
        b = p % 2 ? static_cast<uint8_t>((b & 15) | v << 4) : static_cast<uint8_t>((b & 0xF0) | v);
    }
    // Gives a cell as 12 strings of hex digits, one per pixel, so that a failed comparison prints
    // a readable picture.
    std::vector<std::string> rows(int cell) const {
        std::vector<std::string> r;
        for (int y = 0; y < 12; y++) {
            std::string s;
            for (int x = 0; x < 8; x++) s += "0123456789abcdef"[get(cell, y, x)];
            r.push_back(s);
        }
        return r;
    }
};

// A bar of colour 7 in column 3 on rows top..bottom, and one pixel of
// colour 3 beside its foot.
Atlas bar(int top, int bottom) {
    Atlas t;
    for (int y = top; y <= bottom; y++) t.set(0, y, 3, 7);
    // This pixel makes the glyph lopsided both ways. A plain bar would not show whether it had
    // been turned round or mirrored.
    t.set(0, bottom, 4, 3);
    return t;
}

// An accent starts three rows above the glyph's top. With the top at row 5 the acute fills rows 2
// and 3 and row 4 stays clear. With the top at row 1 there is no such room, so the glyph moves
// down two rows and the diaeresis goes to row 0. The cedilla hangs from the foot. Inverting turns
// the whole cell by 180 degrees, so row 6 becomes row 5 and column 3 becomes column 4.
TEST(NativeFontCompose, DrawsMarksAboveOrBelowTheGlyph) {
    struct Case {
        const char *what;
        int top, bottom;
        int32_t mark;
        uint32_t drop;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"acute", 5, 10, NATIVE_MARK_ACUTE, 0,
         {"00000000", "00000000", "00007700", "00077000", "00000000", "00070000", "00070000", "00070000", "00070000",
          "00070000", "00073000", "00000000"}},
        {"diaeresis, moved down for room", 1, 4, NATIVE_MARK_DIAERESIS, 0,
         {"00770077", "00000000", "00000000", "00070000", "00070000", "00070000", "00073000", "00000000", "00000000",
          "00000000", "00000000", "00000000"}},
        {"unknown mark draws a diaeresis", 5, 8, 42, 0,
         {"00000000", "00000000", "00770077", "00000000", "00000000", "00070000", "00070000", "00070000", "00073000",
          "00000000", "00000000", "00000000"}},
        {"cedilla", 2, 6, NATIVE_MARK_CEDILLA, 0,
         {"00000000", "00000000", "00070000", "00070000", "00070000", "00070000", "00073000", "00007000", "00000700",
          "00077000", "00000000", "00000000"}},
        {"inverted", 2, 6, NATIVE_MARK_INVERTED, 0,
         {"00000000", "00000000", "00000000", "00000000", "00000000", "00037000", "00007000", "00007000", "00007000",
          "00007000", "00000000", "00000000"}},
        {"tilde after dropping two rows", 3, 9, NATIVE_MARK_TILDE, 2,
         {"00077007", "00700770", "00000000", "00070000", "00070000", "00070000", "00070000", "00070000", "00070000",
          "00073000", "00000000", "00000000"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Atlas t = bar(c.top, c.bottom);
        // Dropping two rows clears this ink and frees rows 0 and 1 for the tilde. If it counted,
        // the glyph's top would be row 0 and the mark would have no place above the letter.
        if (c.drop) {
            t.set(0, 0, 0, 5); // dropped rows hold ink that must not count
            t.set(0, 1, 7, 5);
        }
        std::string error;
        ASSERT_TRUE(native_font_compose(t.a, 0, 3, c.mark, error, c.drop)) << error;
        EXPECT_EQ(t.rows(3), c.expected);
    }
}

// Each case has one reason to fail, so the message shows which check caught it. The pixels are
// compared afterwards, because a refusal must come before anything is written.
TEST(NativeFontCompose, RefusesWithoutTouchingTheAtlas) {
    struct Case {
        const char *what;
        Atlas atlas;
        uint16_t src, dst;
        int32_t mark;
        uint32_t drop;
        const char *error;
    };
    Atlas occupied = bar(5, 10);
    // One pixel in the last corner of cell 1 is enough to make it occupied, so the check has to
    // cover the whole cell.
    occupied.set(1, 11, 7, 1);
    Atlas odd = bar(5, 10);
    // With two pixels to a byte, an odd width would leave a row ending in the middle of one.
    odd.a.atlas_width = 15;
    Atlas short_pixels = bar(5, 10);
    short_pixels.a.pixels.pop_back();
    Atlas small = bar(5, 10);
    // A consistent atlas of four 6 x 10 cells, 12 * 20 / 2 = 120 bytes, so it passes the format
    // checks and fails only because the cell is too small for an accent.
    small.a = NativeFontAtlas{12, 20, 6, 10, std::vector<uint8_t>(120)};
    // Inks the first two pixels of cell 0, as the glyph would otherwise be refused as blank.
    small.a.pixels[0] = 0x11;
    // There are four cells, so 4 is the first index outside. For the grave, the glyph fills rows 0
    // to 9 and would have to move down three, but just two rows are free below. For the cedilla,
    // the foot is on row 9 and its three rows would run past row 11.
    const Case cases[] = {
        {"occupied", occupied, 0, 1, NATIVE_MARK_ACUTE, 0, "Destination glyph cell is occupied"},
        {"odd width", odd, 0, 1, NATIVE_MARK_ACUTE, 0, "Invalid native font atlas"},
        {"short pixels", short_pixels, 0, 1, NATIVE_MARK_ACUTE, 0, "Invalid native font atlas"},
        {"cell outside", bar(5, 10), 0, 4, NATIVE_MARK_ACUTE, 0, "Glyph cell outside native atlas"},
        {"same cell", bar(5, 10), 0, 0, NATIVE_MARK_ACUTE, 0, "Glyph cell outside native atlas"},
        {"drop all rows", bar(5, 10), 0, 1, NATIVE_MARK_ACUTE, 12, "Glyph cell outside native atlas"},
        {"blank", bar(5, 10), 2, 1, NATIVE_MARK_ACUTE, 0, "Source font glyph is blank"},
        {"ink only in dropped rows", bar(1, 2), 0, 1, NATIVE_MARK_ACUTE, 3, "Source font glyph is blank"},
        {"no room below", bar(2, 9), 0, 1, NATIVE_MARK_CEDILLA, 0, "No native-font room for cedilla"},
        {"no headroom", bar(0, 9), 0, 1, NATIVE_MARK_GRAVE, 0, "No native-font headroom for accent"},
        {"cell too small", small, 0, 1, NATIVE_MARK_ACUTE, 0, "Native cell too small for an accent"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Works on a copy, which leaves the atlas in the table as the reference for the comparison
        // at the end.
        Atlas t = c.atlas;
        std::string error;
        EXPECT_FALSE(native_font_compose(t.a, c.src, c.dst, c.mark, error, c.drop));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(t.a.pixels, c.atlas.a.pixels);
    }
}

} // namespace
