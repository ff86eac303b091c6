/*
 * Loads a JSON catalog of translated strings, turns text into the 16-bit codes of a game's text
 * format, and builds accented glyphs in a 4-bit font atlas. Loading and encoding share one strict
 * UTF-8 decoder, so text that the catalog accepts will also decode when it is encoded. The encoder
 * wraps words and marks line, page and message ends by setting bits on the last code before the
 * break. Glyph composition stands apart and works in place on an atlas. Results are handed over
 * only on success; failures return false with a message in the error argument.
 */
#include "xlate/native_text.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/hex_digest.h"

namespace QuorvalenV4 {

namespace {

constexpr size_t kCatalogMaxBytes = 8388608;
constexpr size_t kIdMaxBytes = 160;
constexpr size_t kMessageMaxCodes = 32768;

// A missing member and one of another type both give an empty string, so callers that must tell
// these from a real empty string need their own test.
std::string member_string(const nlohmann::json &o, const char *key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool fail(std::string &error, std::string message) {
    error = std::move(message);
    return false;
}

} // namespace

// The old entries are dropped first, so a failed load leaves the catalog empty rather than stale.
// New entries gather in a local map and are moved in once all have passed. An empty language
// accepts a catalog in any language.
bool NativeTextCatalog::load(std::string_view text, const std::string &language, std::string &error) {
    error.clear();
    entries_.clear();
    if (text.size() > kCatalogMaxBytes) return fail(error, "Translation catalog exceeds 8 MiB");
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception &e) {
        return fail(error, e.what());
    }
    // For a root that is not an object all three become end(), and the tests below fail before
    // anything is dereferenced.
    const auto schema = root.is_object() ? root.find("schema") : root.end();
    const auto lang = root.is_object() ? root.find("language") : root.end();
    const auto list = root.is_object() ? root.find("entries") : root.end();
    // The integer 1 only: 1.0 is another schema's way of writing it.
    const bool schema_ok = schema != root.end() && schema->is_number_integer() && *schema == 1;
    const bool lang_ok = lang != root.end() && lang->is_string() && !lang->get<std::string>().empty() &&
                         (language.empty() || lang->get<std::string>() == language);
    if (!root.is_object() || !schema_ok || !lang_ok || list == root.end() || !list->is_array())
        return fail(error, "Expected native-text schema 1 and the selected language");
    std::map<std::string, NativeTextEntry> loaded;
    for (const nlohmann::json &e : *list) {
        NativeTextEntry n;
        const bool object = e.is_object();
        if (object) {
            n.id = member_string(e, "id");
            n.original = member_string(e, "original");
            n.translation = member_string(e, "translation");
            n.source_sha256 = member_string(e, "source_sha256");
        }
        // Tested separately because an empty translation is allowed here while a missing one is
        // not. native_text_encode refuses the empty one later.
        const bool translation_string = object && e.contains("translation") && e["translation"].is_string();
        if (!object || n.id.empty() || n.id.size() > kIdMaxBytes || n.original.empty() || !translation_string ||
            loaded.count(n.id))
            return fail(error, "Invalid or duplicate translation ID: " + n.id);
        if (!is_lower_hex_sha256(n.source_sha256)) return fail(error, "Missing source SHA-256: " + n.id);
        // The decoded code points are thrown away; the calls only prove that both strings are
        // valid UTF-8.
        std::vector<uint32_t> cps;
        std::string why;
        if (!native_text_utf8(n.original, cps, why) || !native_text_utf8(n.translation, cps, why))
            return fail(error, n.id + ": " + why);
        // The key is copied out first because n, which keeps its own id, is moved in the same
        // call.
        std::string id = n.id;
        loaded.emplace(std::move(id), std::move(n));
    }
    entries_ = std::move(loaded);
    return true;
}

// The pointer belongs to the catalog and is valid until the next load, even one that fails.
const NativeTextEntry *NativeTextCatalog::find(const std::string &id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

// out is filled only if the whole text is valid. An empty text succeeds with no code points; a
// zero byte is refused.
bool native_text_utf8(std::string_view text, std::vector<uint32_t> &out, std::string &error) {
    error.clear();
    out.clear();
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        size_t n;
        uint32_t cp;
        if (b >= 0x01 && b <= 0x7F) {
            cps.push_back(b);
            i++;
            continue;
        }
        // The lead byte gives the length and the top bits. 0xC0 and 0xC1 are left out, as they
        // could only start overlong forms. E2 82 AC starts with 2 and grows to 0x82, then 0x20AC.
        if (b >= 0xC2 && b <= 0xDF)
            n = 2, cp = b & 0x1Fu;
        else if (b >= 0xE0 && b <= 0xEF)
            n = 3, cp = b & 0x0Fu;
        else if (b >= 0xF0 && b <= 0xF4)
            n = 4, cp = b & 0x07u;
        else
            return fail(error, "Invalid UTF-8 text");
        for (size_t k = 1; k < n; k++) {
            if (i + k >= text.size()) return fail(error, "Truncated UTF-8 text");
            const uint8_t c = static_cast<uint8_t>(text[i + k]);
            if (c < 0x80 || c > 0xBF) return fail(error, "Invalid UTF-8 continuation");
            cp = cp << 6 | (c & 0x3Fu);
        }
        // Rejects overlong forms, surrogates and values past the Unicode range, which the byte
        // ranges alone let through: ED A0 80 decodes to 0xD800 and F4 90 80 80 to 0x110000.
        if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return fail(error, "Invalid Unicode scalar");
        cps.push_back(cp);
        i += n;
    }
    out = std::move(cps);
    return true;
}

bool native_text_encode(std::string_view text, const std::map<uint32_t, uint16_t> &glyphs,
                        const NativeTextLayout &layout, std::vector<uint16_t> &codes, std::string &error) {
    error.clear();
    codes.clear();
    if (layout.line_width == 0 || layout.line_width > 1024 || layout.lines_per_page < 1 ||
        layout.lines_per_page > 128)
        return fail(error, "Invalid native text layout");
    std::vector<uint32_t> cps;
    if (!native_text_utf8(text, cps, error)) return false;
    if (cps.empty()) return fail(error, "Empty translated message");
    std::vector<uint16_t> out;
    // count is the number of codes on the current line, line the number of finished lines on the
    // current page.
    uint32_t count = 0, line = 0;
    // A break takes no code of its own; its bits go on the last code emitted, so out must not be
    // empty. The last line of a page gets the page bits instead of the line bits.
    const auto end_line = [&] {
        line++;
        if (line >= layout.lines_per_page) {
            out.back() |= layout.page_break_bits;
            line = 0;
        } else {
            out.back() |= layout.line_break_bits;
        }
        count = 0;
    };
    const auto emit = [&](uint16_t code) {
        out.push_back(static_cast<uint16_t>(layout.glyph_bits_a | layout.glyph_bits_b | code));
        count++;
        return out.size() <= kMessageMaxCodes;
    };
    for (size_t i = 0; i < cps.size(); i++) {
        const uint32_t c = cps[i];
        // A form feed starts a new page at once; a newline does so only when the page is full.
        // Empty lines are refused, since there is no code on them to carry the break.
        if (c == 0x0A || c == 0x0C) {
            if (out.empty() || count == 0) return fail(error, "Empty translated line/page");
            if (c == 0x0C) {
                out.back() |= layout.page_break_bits;
                line = 0;
                count = 0;
            } else {
                end_line();
            }
            continue;
        }
        if (c == 0x20) {
            // j is the length of the word after this space, 0 if another space, a break or the end
            // follows.
            size_t j = 0;
            while (i + 1 + j < cps.size() && cps[i + 1 + j] != 0x20 && cps[i + 1 + j] != 0x0A &&
                   cps[i + 1 + j] != 0x0C)
                j++;
            const bool last = i + 1 == cps.size();
            if (!last) {
                if (j > layout.line_width) return fail(error, "A translated word exceeds the native line width");
                // Spaces at the start of a line are dropped.
                if (count == 0) continue;
            } else if (count == 0) {
                return fail(error, "Translation ends with an empty line/page");
            }
            // Keeps the space if the next word still fits, else the space becomes the break. With
            // width 5, "ab cd ef" keeps the first space (2 + 1 + 2 = 5) and breaks at the second
            // (5 + 1 + 2 = 8).
            if (count + 1 + j <= layout.line_width) {
                if (!emit(layout.space_code)) return fail(error, "Translated message exceeds native buffer limit");
            } else {
                end_line();
            }
            continue;
        }
        // Words after a space were measured there; this catches a long word at the start of the
        // text or after an explicit break.
        if (count >= layout.line_width) return fail(error, "A translated word exceeds the native line width");
        auto g = glyphs.find(c);
        if (g == glyphs.end()) {
            char name[32];
            std::snprintf(name, sizeof name, "U+%04X", c);
            return fail(error, std::string("Unsupported native glyph ") + name);
        }
        if (!emit(g->second)) return fail(error, "Translated message exceeds native buffer limit");
    }
    if (out.empty() || count == 0) return fail(error, "Translation ends with an empty line/page");
    // The final code closes the page as well as the message.
    out.back() |= static_cast<uint16_t>(layout.end_bits | layout.page_break_bits);
    codes = std::move(out);
    return true;
}

namespace {

// Two pixels share a byte, the even one in the low half and the odd one in the high half.
// Coordinates are not checked here.
uint8_t atlas_pixel(const NativeFontAtlas &a, uint32_t x, uint32_t y) {
    const size_t p = static_cast<size_t>(y) * a.atlas_width + x;
    const uint8_t b = a.pixels[p / 2];
    return p % 2 ? b >> 4 : b & 0x0F;
}

void atlas_set(NativeFontAtlas &a, uint32_t x, uint32_t y, uint8_t v) {
    const size_t p = static_cast<size_t>(y) * a.atlas_width + x;
    uint8_t &b = a.pixels[p / 2];
    b = p % 2 ? static_cast<uint8_t>((b & 0x0F) | v << 4) : static_cast<uint8_t>((b & 0xF0) | (v & 0x0F));
}

} // namespace

// Copies the source glyph to a buffer, alters it there and writes it to the destination cell at
// the end, so a failure leaves the atlas unchanged. The source cell is not modified.
bool native_font_compose(NativeFontAtlas &atlas, uint16_t source_cell, uint16_t destination_cell, int32_t mark,
                         std::string &error, uint32_t rows_to_drop) {
    error.clear();
    const uint32_t aw = atlas.atlas_width, ah = atlas.atlas_height, cw = atlas.cell_width, ch = atlas.cell_height;
    if (!aw || !ah || !cw || !ch || aw % 2 || aw % cw || ah % ch ||
        atlas.pixels.size() != static_cast<size_t>(aw) * ah / 2 || cw > 64 || ch > 64)
        return fail(error, "Invalid native font atlas");
    const uint32_t per_row = aw / cw, cells = per_row * (ah / ch);
    if (source_cell >= cells || destination_cell >= cells || source_cell == destination_cell || rows_to_drop >= ch)
        return fail(error, "Glyph cell outside native atlas");
    // Cells are numbered row by row. In an atlas 128 wide with 8x16 cells there are 16 per row, so
    // cell 18 starts at (16, 16).
    const uint32_t sx = source_cell % per_row * cw, sy = source_cell / per_row * ch;
    const uint32_t dx = destination_cell % per_row * cw, dy = destination_cell / per_row * ch;
    std::vector<uint8_t> buf(static_cast<size_t>(cw) * ch);
    uint32_t histogram[16] = {};
    for (uint32_t y = 0; y < ch; y++)
        for (uint32_t x = 0; x < cw; x++) {
            // The destination must be fully blank, which keeps an existing glyph from being
            // overwritten.
            if (atlas_pixel(atlas, dx + x, dy + y)) return fail(error, "Destination glyph cell is occupied");
            const uint8_t v = atlas_pixel(atlas, sx + x, sy + y);
            buf[y * cw + x] = v;
            histogram[v]++;
        }
    // Clears the top rows of the copy before its extent is measured, so the mark is placed against
    // what remains.
    for (uint32_t y = 0; y < rows_to_drop; y++)
        for (uint32_t x = 0; x < cw; x++) buf[y * cw + x] = 0;
    int top = -1, bottom = -1;
    for (uint32_t y = 0; y < ch; y++)
        for (uint32_t x = 0; x < cw; x++)
            if (buf[y * cw + x]) {
                if (top < 0) top = static_cast<int>(y);
                bottom = static_cast<int>(y);
            }
    if (top < 0) return fail(error, "Source font glyph is blank");
    // The mark is drawn in the glyph's most frequent non-zero value, the lowest one on a tie. The
    // counts come from the full source cell, dropped rows included.
    uint8_t colour = 1;
    for (uint8_t v = 2; v < 16; v++)
        if (histogram[v] > histogram[colour]) colour = v;
    const int C = static_cast<int>(cw / 2), W = static_cast<int>(cw), H = static_cast<int>(ch);
    const auto set = [&](int row, int col) {
        if (row >= 0 && row < H && col >= 0 && col < W) buf[static_cast<size_t>(row * W + col)] = colour;
    };
    if (mark == NATIVE_MARK_INVERTED) {
        // Reversing the whole buffer turns the cell by 180 degrees: pixel (x, y) moves to (cw - 1
        // - x, ch - 1 - y).
        std::vector<uint8_t> turned(buf.rbegin(), buf.rend());
        buf = std::move(turned);
    } else if (mark == NATIVE_MARK_CEDILLA) {
        // The hook takes three rows below the glyph. In a cell 16 high, a glyph ending in row 12
        // fits and one ending in row 13 does not.
        if (cw < 8 || ch < 12 || bottom + 3 >= H) return fail(error, "No native-font room for cedilla");
        set(bottom + 1, C), set(bottom + 2, C + 1), set(bottom + 3, C), set(bottom + 3, C - 1);
    } else {
        // Marks reach from C - 2 to C + 3, which is columns 2 to 7 in a cell 8 wide.
        if (cw < 8 || ch < 12) return fail(error, "Native cell too small for an accent");
        // An accent needs three rows above the glyph. One starting in row 1 is moved down by 2,
        // provided its last row stays inside the cell.
        if (top <= 2) {
            const int shift = 3 - top;
            if (bottom + shift >= H) return fail(error, "No native-font headroom for accent");
            // Runs from the bottom up because each row is read from a higher one that must not
            // have been overwritten yet.
            for (int y = H - 1; y >= 0; y--)
                for (int x = 0; x < W; x++)
                    buf[static_cast<size_t>(y * W + x)] = y - shift >= 0 ? buf[static_cast<size_t>((y - shift) * W + x)] : 0;
            top = 3;
        }
        // The mark uses rows a and b; the row below them, top - 1, stays blank as a gap.
        const int a = top - 3, b = top - 2;
        switch (mark) {
        case NATIVE_MARK_ACUTE: set(a, C), set(a, C + 1), set(b, C - 1), set(b, C); break;
        case NATIVE_MARK_TILDE:
            set(a, C - 1), set(a, C), set(a, C + 3), set(b, C - 2), set(b, C + 1), set(b, C + 2);
            break;
        case NATIVE_MARK_GRAVE: set(a, C - 2), set(a, C - 1), set(b, C - 1), set(b, C); break;
        case NATIVE_MARK_CIRCUMFLEX: set(a, C), set(a, C + 1), set(b, C - 1), set(b, C + 2); break;
        default: set(a, C - 2), set(a, C - 1), set(a, C + 2), set(a, C + 3); break; // diaeresis
        }
    }
    // Writes the whole cell, zeros included.
    for (uint32_t y = 0; y < ch; y++)
        for (uint32_t x = 0; x < cw; x++) atlas_set(atlas, dx + x, dy + y, buf[y * cw + x]);
    return true;
}

} // namespace QuorvalenV4
