/*
 * Turns raw game bytes into hashed, classified text records, and translations into the double-byte
 * codes the game draws. On the way in, sj_read_record copies one record out of guest RAM,
 * xlate_source_hash gives it its table key and sj_capture_worthy judges whether it reads as prose.
 * On the way out, sj_transcode steps through UTF-8 with xlate_utf8_step and maps each character
 * through sj_fullwidth. The functions keep no state, so they may be called in any order.
 */
#include "xlate/sjis_text.h"

namespace {

// Half-width katakana, 0xA1 to 0xDF, count as printable beside ASCII.
bool printable(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF); }

uint8_t ram_byte(const uint8_t *ram, uint32_t mask, uint32_t address) {
    return ram[(address & mask) & 0x1FFFFFFFu];
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

uint64_t xlate_source_hash(const uint8_t *bytes, size_t length) {
    uint64_t h = kXlateHashBasis;
    for (size_t i = 0; i < length; i++) {
        // The xor comes before the multiplication; the other order would give different keys, and
        // no table entry would match. Zero bytes hash to the basis itself.
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

bool sj_first_byte_textish(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0x81 && b <= 0x9F) || (b >= 0xA1 && b <= 0xFC); }

bool sj_read_record(const uint8_t *ram, uint32_t ram_mask, uint32_t address, uint8_t buf[512], uint32_t *length,
                    XlateTerm *term) {
    if (!xlate_in_window(address) || !sj_first_byte_textish(ram_byte(ram, ram_mask, address))) return false;
    uint32_t n = 0, k = 0, d = 0;
    XlateTerm end = XLATE_TERM_NUL;
    for (uint32_t a = address; xlate_in_window(a);) {
        const uint8_t b = ram_byte(ram, ram_mask, a);
        if (b == 0) break;
        const bool next_in = xlate_in_window(a + 1);
        const uint8_t next = next_in ? ram_byte(ram, ram_mask, a + 1) : 0;
        // A lone 0xFF does not end the record; it is stored like an ordinary byte.
        if (b == 0xFF && next_in && next == 0xFF) {
            end = XLATE_TERM_FFFF;
            break;
        }
        // A lead byte whose partner is missing or no valid trail falls through and is stored
        // alone.
        if (sj_lead(b) && next_in && sj_trail(next)) {
            if (n + 2 > kSjRecordMax) return false;
            buf[n++] = b;
            buf[n++] = next;
            k++, d++;
            a += 2;
            continue;
        }
        if (n + 1 > kSjRecordMax) return false;
        buf[n++] = b;
        if (printable(b)) k++;
        a++;
    }
    // The outputs are set only past this test, so a refused record leaves *length and *term as
    // they were, though buf may already be written.
    if (d < 2 && k < 3) return false;
    *length = n;
    *term = end;
    return true;
}

bool sj_capture_worthy(const uint8_t *bytes, uint32_t length) {
    uint32_t j = 0, a = 0, kana = 0;
    for (uint32_t i = 0; i < length;) {
        const uint8_t b = bytes[i];
        if (!sj_lead(b) || i + 1 >= length || !sj_trail(bytes[i + 1])) {
            i++;
            continue;
        }
        const uint8_t t = bytes[i + 1];
        j++;
        if ((b >= 0x81 && b <= 0x83) || (b >= 0x88 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA)) a++;
        // Trails from 0x4F in row 0x82 include full-width digits and letters, which therefore
        // count here along with hiragana.
        if (b == 0x83 || (b == 0x82 && t > 0x4E)) kana++;
        i += 2;
    }
    // Four fifths of the pairs must be in the accepted rows, and those pairs must fill at least
    // half of the bytes. Four hiragana in 8 bytes give j, a and kana of 4: 20 >= 16 and 16 >= 8,
    // so the record passes.
    return length >= 4 && kana >= 2 && j >= 1 && 5 * a >= 4 * j && 4 * a >= length;
}

uint16_t sj_fullwidth(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<uint16_t>(0x8260 + (c - 'A'));
    if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(0x8281 + (c - 'a'));
    if (c >= '0' && c <= '9') return static_cast<uint16_t>(0x824F + (c - '0'));
    switch (c) {
    case '!': return 0x8149;
    case '"': return 0x8168;
    case '$': return 0x8190;
    case '%': return 0x8193;
    case '&': return 0x8195;
    case '\'': return 0x8166;
    case '(': return 0x8169;
    case ')': return 0x816A;
    case '*': return 0x8196;
    case '+': return 0x817B;
    case ',': return 0x8143;
    case '-': return 0x817C;
    case '.': return 0x8144;
    case '/': return 0x815E;
    case ':': return 0x8146;
    case ';': return 0x8147;
    case '<': return 0x8183;
    case '=': return 0x8181;
    case '>': return 0x8184;
    case '?': return 0x8148;
    case '@': return 0x8197;
    case '[': return 0x816D;
    case ']': return 0x816E;
    case '_': return 0x8151;
    default: return 0x8140; // also '#', '\\', '^', the space and non-ASCII
    }
}

// The index must lie inside the text. A four-byte character matches none of the forms, so it comes
// back as -1 four times, one byte at a time.
int32_t xlate_utf8_step(std::string_view s, size_t i, size_t *advance) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    const size_t left = s.size() - i;
    if (b < 0x80) {
        *advance = 1;
        return b;
    }
    if ((b & 0xE0) == 0xC0 && left >= 2) {
        *advance = 2;
        return static_cast<int32_t>((b & 0x1Fu) << 6 | (static_cast<uint8_t>(s[i + 1]) & 0x3Fu));
    }
    if ((b & 0xF0) == 0xE0 && left >= 3) {
        *advance = 3;
        return static_cast<int32_t>((b & 0x0Fu) << 12 | (static_cast<uint8_t>(s[i + 1]) & 0x3Fu) << 6 |
                                    (static_cast<uint8_t>(s[i + 2]) & 0x3Fu));
    }
    *advance = 1;
    return -1;
}

void sj_transcode(std::string_view utf8, std::vector<uint8_t> &out, bool little_endian) {
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        size_t step = 1;
        int32_t c = xlate_utf8_step(utf8, i, &step);
        i += step;
        if (c == 0x0A || c == 0x0C || c == 0x0D) {
            out.push_back(static_cast<uint8_t>(c));
            continue;
        }
        // Full-width U+FF21 becomes 0x41, the letter A, and then 0x8260.
        if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
        const uint16_t code = c < 0 ? 0x8140 : sj_fullwidth(static_cast<uint32_t>(c));
        const uint8_t hi = static_cast<uint8_t>(code >> 8), lo = static_cast<uint8_t>(code);
        out.push_back(little_endian ? lo : hi);
        out.push_back(little_endian ? hi : lo);
    }
}

std::vector<uint8_t> hex_to_bytes(std::string_view text) {
    std::vector<uint8_t> out;
    if (text.size() < 2) return out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        // One bad digit discards the bytes already decoded, so callers never see half a string.
        if (hi < 0 || lo < 0) return {};
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

std::vector<uint16_t> hex_to_halfwords(std::string_view text) {
    const std::vector<uint8_t> b = hex_to_bytes(text);
    std::vector<uint16_t> out;
    if (b.empty() || b.size() % 2) return out;
    out.reserve(b.size() / 2);
    // The bytes 40 81 become the halfword 0x8140.
    for (size_t i = 0; i < b.size(); i += 2) out.push_back(static_cast<uint16_t>(b[i] | b[i + 1] << 8));
    return out;
}
