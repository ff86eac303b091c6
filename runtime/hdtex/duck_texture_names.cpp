// Replacement names of config.yaml packs, both directions, and the XXH3-64
// hashes of VRAM words they carry. A name is
//   texupload|texpage - [ST]P4|P8 - hash - palette hash - WxH - x - y - WxH - Pmin - max
// or, for 16-bit textures, the same without the palette fields.
#include <cstdio>
#include <cstring>

#include "hdtex/duck_texture_pack_record.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace duck {

// Names become DuckTextureKey values by splitting at the dashes and checking every field, and keys
// become names again in one fixed spelling, which the loader uses as the identity of an entry.
// Both directions go through valid_key, and a failed parse leaves the caller's key untouched. The
// two hash functions feed VRAM words low byte first, so the results do not depend on the host's
// byte order. The small text helpers also serve the loader, for checking extensions and for
// ordering and showing file names.
bool decimal(const std::string &text, uint32_t max, uint32_t &out) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (uint64_t)(c - '0');
        // Tested after each digit, so v is at most max before the next multiplication and a long
        // run of digits cannot overflow 64 bits. Leading zeros pass: 007 is 7.
        if (v > max) return false;
    }
    out = (uint32_t)v;
    return true;
}

bool image_extension(const std::string &name) {
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && replacement_image_extension(name.substr(dot));
}

// A strict UTF-8 decoder. It returns false if any byte was bad, yet still fills out for the whole
// text, which sorting relies on.
bool utf16_units(const std::string &text, std::u16string &out) {
    out.clear();
    bool valid = true;
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = s[i];
        // Length 0 marks bytes that cannot begin a character: continuation bytes and those from
        // 0xF8 up.
        unsigned len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = len != 0 && i + len <= n;
        for (unsigned k = 1; ok && k < len; k++) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            else cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // The smallest code point for each length, which refuses overlong forms: C0 80 decodes to
        // 0, below the 0x80 that two bytes must reach.
        static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            // A stray byte still sorts somewhere fixed: the low surrogate
            // range holds no valid character.
            out.push_back((char16_t)(0xDC00 | c));
            valid = false;
            // Only the one byte is skipped, so a valid character right after it is still read.
            i++;
            continue;
        }
        if (cp >= 0x10000) {
            // Above 0xFFFF a character takes a surrogate pair: U+1F600 leaves 0xF600, which gives
            // D83D and DE00.
            out.push_back((char16_t)(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back((char16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back((char16_t)cp);
        }
        i += len;
    }
    return valid;
}

// The key's name without an extension, or an empty string when the key is not valid.
std::string stem(const DuckTextureKey &key) {
    if (!valid_key(key)) return {};
    char buf[kNameMax];
    if (!duck_texture_format_name(&key, buf, sizeof buf)) return {};
    return buf;
}

namespace {

// Reads fields such as 64x32. A zero side is refused, and so is 64x32x1, because 32x1 is not a
// number. The outputs are written only on success.
bool dimension(const std::string &field, uint16_t &w, uint16_t &h) {
    const size_t x = field.find('x');
    uint32_t a = 0, b = 0;
    if (x == std::string::npos || !decimal(field.substr(0, x), 65535, a) || !decimal(field.substr(x + 1), 65535, b))
        return false;
    if (a == 0 || b == 0) return false;
    w = (uint16_t)a;
    h = (uint16_t)b;
    return true;
}

bool hash16(const std::string &field, uint64_t &out) { return field.size() == 16 && number(field, out); }

bool parse(const char *name, DuckTextureKey &out) {
    std::string text(name);
    if (text.size() > kNameMax) return false;
    // A name must be a bare file name, never a path.
    if (text.find('/') != std::string::npos || text.find('\\') != std::string::npos) return false;
    // A name without a dot is accepted too, so an alias key may be written without an extension.
    if (text.find('.') != std::string::npos) {
        std::u16string units;
        if (!utf16_units(text, units) || !image_extension(text)) return false;
        // The key ends at the first dot, while the extension was taken from the last: in
        // name.v2.png the .png is checked and .v2 is ignored.
        text.resize(text.find('.'));
    }
    std::vector<std::string> f;
    for (size_t at = 0;;) {
        const size_t dash = text.find('-', at);
        f.push_back(text.substr(at, dash == std::string::npos ? std::string::npos : dash - at));
        if (dash == std::string::npos) break;
        at = dash + 1;
    }
    // Seven fields for 16-bit textures, ten with the palette hash and the two palette bounds.
    // Doubled dashes produce empty fields, which the checks below refuse.
    if (f.size() != 7 && f.size() != 10) return false;
    DuckTextureKey k{};
    if (f[0] == "texupload") k.kind = 0;
    else if (f[0] == "texpage") k.kind = 1;
    else return false;
    std::string mode = f[1];
    if (mode.size() > 2 && mode.compare(0, 2, "ST") == 0) {
        mode.erase(0, 2);
        k.semi_transparent = 1;
    }
    if (mode == "P4") k.format = 0;
    else if (mode == "P8") k.format = 1;
    else if (mode == "C16") k.format = 2;
    else return false;
    if (!hash16(f[2], k.texture_hash)) return false;
    size_t at = 3;
    if (k.format == 2) {
        // The field count must suit the format, because the fixed positions read below depend on
        // it.
        if (f.size() != 7) return false;
    } else {
        if (f.size() != 10 || !hash16(f[3], k.palette_hash)) return false;
        at = 4;
    }
    uint32_t ox = 0, oy = 0;
    if (!dimension(f[at], k.vram_width, k.vram_height) || !decimal(f[at + 1], 65535, ox) ||
        !decimal(f[at + 2], 65535, oy) || !dimension(f[at + 3], k.width, k.height))
        return false;
    k.offset_x = (uint16_t)ox;
    k.offset_y = (uint16_t)oy;
    if (k.format != 2) {
        uint32_t lo = 0, hi = 0;
        // The dash splits the palette range in two: P0-15 arrives as P0 and 15.
        if (f[8].empty() || f[8][0] != 'P' || !decimal(f[8].substr(1), 0xFFFFFFFFu, lo) || lo > 255) return false;
        if (!decimal(f[9], 0xFFFFFFFFu, hi) || hi > 255) return false;
        k.palette_min = (uint8_t)lo;
        k.palette_max = (uint8_t)hi;
    }
    if (!valid_key(k)) return false;
    out = k;
    return true;
}

} // namespace
} // namespace duck

extern "C" int duck_texture_format_name(const DuckTextureKey *key, char *buf, size_t size) {
    if (!key || !buf || size == 0 || !duck::valid_key(*key)) return 0;
    const char *type = key->kind ? "texpage" : "texupload";
    const char *marker = key->semi_transparent ? "ST" : "";
    int n;
    if (key->format == 2)
        n = std::snprintf(buf, size, "%s-%s%s-%016llX-%ux%u-%u-%u-%ux%u", type, marker, "C16",
                          (unsigned long long)key->texture_hash, key->vram_width, key->vram_height, key->offset_x,
                          key->offset_y, key->width, key->height);
    else
        n = std::snprintf(buf, size, "%s-%s%s-%016llX-%016llX-%ux%u-%u-%u-%ux%u-P%u-%u", type, marker,
                          key->format ? "P8" : "P4", (unsigned long long)key->texture_hash,
                          (unsigned long long)key->palette_hash, key->vram_width, key->vram_height, key->offset_x,
                          key->offset_y, key->width, key->height, key->palette_min, key->palette_max);
    // A name that does not fit is emptied, so a caller cannot take a cut-off name for a whole one.
    if (n < 0 || (size_t)n >= size) {
        buf[0] = 0;
        return 0;
    }
    return 1;
}

extern "C" int duck_texture_parse_name(const char *name, DuckTextureKey *out) {
    if (!name || !out) return 0;
    // Parsing allocates strings and may throw; an exception must not cross the C interface, so it
    // counts as a name that does not parse.
    try {
        return duck::parse(name, *out) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Returns 0 for refused input; a count of 0 is allowed and gives the hash of no data.
extern "C" uint64_t duck_texture_hash_words_le(const uint16_t *words, size_t count) {
    if ((!words && count) || count > duck::kVramWords) return 0;
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    uint8_t chunk[2048];
    for (size_t done = 0; done < count;) {
        const size_t n = count - done < 1024 ? count - done : 1024;
        for (size_t i = 0; i < n; i++) {
            // The word 0x1234 is fed as 34 12. Hashing in blocks of 1024 words gives the same
            // result as hashing all the bytes at once.
            chunk[2 * i] = (uint8_t)words[done + i];
            chunk[2 * i + 1] = (uint8_t)(words[done + i] >> 8);
        }
        XXH3_64bits_update(&state, chunk, n * 2);
        done += n;
    }
    return XXH3_64bits_digest(&state);
}

extern "C" uint64_t duck_texture_hash_rect(const uint16_t *vram, size_t vram_words, unsigned x, unsigned y, unsigned w,
                                           unsigned h) {
    // Masking to 16 bits keeps x + w and y + h from wrapping in the bounds check: an x of
    // 0xFFFFFFFF with w 2 would otherwise add up to 1 and pass.
    x &= 0xFFFF;
    y &= 0xFFFF;
    w &= 0xFFFF;
    h &= 0xFFFF;
    // A refused rectangle hashes to 0. The limit of 1024 on x + w also ensures that a row fits the
    // 2048-byte buffer.
    if (!vram || vram_words < duck::kVramWords || w == 0 || h == 0 || x + w > 1024 || y + h > 512) return 0;
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    uint8_t row[2048];
    for (unsigned r = 0; r < h; r++) {
        // Rows lie 1024 words apart in VRAM but are fed end to end, so the same texels give the
        // same hash wherever the rectangle lies.
        const uint16_t *src = vram + (size_t)(y + r) * 1024 + x;
        for (unsigned i = 0; i < w; i++) {
            row[2 * i] = (uint8_t)src[i];
            row[2 * i + 1] = (uint8_t)(src[i] >> 8);
        }
        XXH3_64bits_update(&state, row, (size_t)w * 2);
    }
    return XXH3_64bits_digest(&state);
}
