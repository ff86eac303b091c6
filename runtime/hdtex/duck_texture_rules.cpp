// Key validity, sampled rectangles, snapshot hashes, candidate order and
// the overlap tests of the config.yaml texture pack.
#include "hdtex/duck_texture_rules.h"

#include <algorithm>
#include <bit>

#define XXH_INLINE_ALL
#include <xxhash.h>

// These are stateless helpers that work from their arguments alone: key checks, hashing, text
// parsing, candidate ordering and overlap tests. query_rect turns a draw's texel range into a
// rectangle of VRAM words, the unit that the hashes and overlap tests also use. snapshot_hash and
// hash_rect feed XXH3 row by row, so both give the same digest for equal words in the same shape,
// whether captured or still in VRAM. The dropped tests decide from an invalidated rectangle
// whether cached state may stay.
static_assert(std::endian::native == std::endian::little, "snapshot words are hashed as their in-memory bytes");

namespace duck {

bool valid_key(const DuckTextureKey &k) {
    if (k.kind > 1 || k.format > 2 || k.semi_transparent > 1) return false;
    if (k.vram_width < 1 || k.vram_width > 1024 || k.vram_height < 1 || k.vram_height > 512) return false;
    if (k.width == 0 || k.height == 0) return false;
    const uint32_t tpw = (uint32_t)texels_per_word(k.format);
    if (k.format <= 1 && (k.offset_x % tpw != 0 || k.width % tpw != 0)) return false;
    // Texels are compared with texels: in format 0 a vram_width of 16 holds 64 texels, so offset_x
    // 48 with width 16 fits and width 20 does not.
    if ((uint32_t)k.vram_width * tpw < (uint32_t)k.offset_x + k.width) return false;
    if (k.vram_height < (uint32_t)k.offset_y + k.height) return false;
    // A page is 256 texels square, which makes vram_width 64, 128 or 256 words for formats 0, 1
    // and 2.
    if (k.kind == 1 && (k.vram_height != 256 || (uint32_t)k.offset_y + k.height > 256 ||
                        k.vram_width != 256 / tpw || (uint32_t)k.offset_x + k.width > 256))
        return false;
    // 16-bit texels use no palette, so leftover palette fields make the key invalid.
    if (k.format == 2) return k.palette_hash == 0 && k.palette_min == 0 && k.palette_max == 0;
    return k.palette_max >= k.palette_min && (k.format != 0 || k.palette_max <= 15);
}

// A false result can still leave out written, because the last bounds test runs after the
// assignments.
bool query_rect(const HdTextureDrawQuery *q, Rect &out) {
    if (!q || !q->vram || q->vram_words < kVramWords || q->mode > 2) return false;
    if (q->u_max < q->u_min || q->v_max < q->v_min) return false;
    if (q->page_x >= 1024 || q->page_x % 64 != 0 || q->page_y > 256 || q->page_y % 256 != 0) return false;
    const int tpw = texels_per_word(q->mode);
    if (q->page_x + 256 / tpw > 1024) return false;
    out.x = q->page_x + q->u_min / tpw;
    out.y = q->page_y + q->v_min;
    // Both ends are rounded down to words before subtracting. In mode 0, u 3 to 4 touches words 0
    // and 1, giving 2, where (4 - 3) / 4 + 1 would give 1.
    out.w = q->u_max / tpw - q->u_min / tpw + 1;
    out.h = q->v_max - q->v_min + 1;
    return out.w > 0 && out.h > 0 && q->page_x + q->u_max / tpw + 1 <= 1024 && out.y + out.h <= 512;
}

// r is relative to the capture's origin and must lie inside it; nothing here checks that.
uint64_t snapshot_hash(const Source &source, Rect r) {
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    const size_t pitch = (size_t)source.rect.w;
    for (int32_t i = 0; i < r.h; i++)
        XXH3_64bits_update(&state, source.words.data() + (size_t)(r.y + i) * pitch + (size_t)r.x,
                           (size_t)r.w * sizeof(uint16_t));
    return XXH3_64bits_digest(&state);
}

// The host is little-endian, so the words hash as they lie in memory.
uint64_t hash_rect(const uint16_t *vram, uint64_t vram_words, int x, int y, int w, int h) {
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    for (int i = 0; vram && i < h; i++) {
        const uint64_t at = (uint64_t)(y + i) * 1024u + (uint64_t)x;
        // Stops at the first row that runs past the buffer, so the digest then covers only the
        // rows before it.
        if (at + (uint64_t)w > vram_words) break;
        XXH3_64bits_update(&state, vram + at, (size_t)w * sizeof(uint16_t));
    }
    return XXH3_64bits_digest(&state);
}

uint64_t hash_words_le(const uint16_t *words, size_t count) {
    return XXH3_64bits(words, count * sizeof(uint16_t));
}

bool number(const std::string &text, uint64_t &out) {
    if (text.empty()) return false;
    uint64_t v = 0;
    int significant = 0;
    for (char c : text) {
        const int d = hd_texture_hex_digit(c);
        if (d < 0) return false;
        // Leading zeros are free, but zeros after the first nonzero digit count. A 17th
        // significant digit is refused before the shift could lose bits; out is then untouched.
        if (significant || d) significant++;
        if (significant > 16) return false;
        v = v << 4 | (uint64_t)d;
    }
    out = v;
    return true;
}

bool replacement_image_extension(const std::string &extension) {
    std::string ext = extension;
    for (char &c : ext)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

std::string trim(const std::string &text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t b = 0, e = text.size();
    while (b < e && blank(text[b])) b++;
    while (e > b && blank(text[e - 1])) e--;
    return text.substr(b, e - b);
}

void note(Notes &notes, const std::string &message) {
    notes.ignored++;
    // The cap is tested before appending, so the last message may carry the text past it, while
    // ignored keeps counting.
    if (notes.text.size() >= kNoteTextCap) return;
    if (!notes.text.empty()) notes.text += "; ";
    notes.text += message;
}

bool match_before(const DuckTextureMatch &a, const DuckTextureMatch &b) {
    if (a.replacement.kind != b.replacement.kind) return a.replacement.kind == 1;
    // Widened to unsigned first, since 65535 * 65535 fits 32 unsigned bits but overflows int.
    const uint32_t area_a = (uint32_t)a.source_width * a.source_height;
    const uint32_t area_b = (uint32_t)b.source_width * b.source_height;
    if (area_a != area_b) return area_a > area_b;
    if (a.key != b.key) return a.key < b.key;
    if (a.v_start != b.v_start) return a.v_start < b.v_start;
    return a.u_start < b.u_start;
}

// Rectangles that only share an edge do not intersect: x 0 with w 64 misses x 64.
bool rects_intersect(const Rect &a, const Rect &b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

Rect palette_row(const UsageRecord &use) { return Rect{use.clut_x, use.clut_y, use.palette_count, 1}; }

bool page_source_dropped(const PageSourceView &page, const Rect &invalidated) {
    if (!page.source) return false;
    if (rects_intersect(page.source->rect, invalidated)) return true;
    // Overwriting a palette that a recorded draw used also drops the page, even when its texels
    // are untouched.
    for (const UsageRecord &use : page.source->usages)
        if (use.mode <= 1 && rects_intersect(palette_row(use), invalidated)) return true;
    return false;
}

bool match_cache_dropped(const MatchCacheView &entry, const Rect &invalidated) {
    const int page_width = entry.mode == 0 ? 64 : entry.mode == 1 ? 128 : 256;
    if (rects_intersect(Rect{entry.page_x, entry.page_y, page_width, 256}, invalidated)) return true;
    if (entry.mode > 1) return false;
    // The palette row is cut at the VRAM's right edge: mode 1 at clut_x 1008 leaves 16 entries.
    const int entries = std::min(entry.mode == 0 ? 16 : 256, 1024 - (int)entry.clut_x);
    return rects_intersect(Rect{entry.clut_x, entry.clut_y, entries, 1}, invalidated);
}

// Full containment is required, equal edges included; a partial overlap is not enough.
bool upload_serves_copy(const Rect &u, const Rect &c) {
    return u.x <= c.x && u.y <= c.y && u.x + u.w >= c.x + c.w && u.y + u.h >= c.y + c.h;
}

bool page_source_belongs(const PageSourceView &page, const HdTextureDrawQuery &draw) {
    if (!page.source || page.mode != draw.mode) return false;
    if (page.source->rect.x != draw.page_x || page.source->rect.y != draw.page_y) return false;
    // The CLUT position matters only to paletted modes, so mode 2 draws match on page and mode
    // alone.
    return draw.mode > 1 || (page.clut_x == draw.clut_x && page.clut_y == draw.clut_y);
}

} // namespace duck
