/* The small shared rules of the config.yaml texture pack: when a key
 * is valid, which VRAM rectangle a draw samples, the hash of a captured
 * VRAM snapshot, the order in which one draw's candidates are tried, the
 * overlap tests that drop cached state when VRAM changes, and the text
 * helpers of its name and config.yaml readers. The pack and the front end's
 * compositions use them. */
#ifndef PSX_DUCK_TEXTURE_RULES_H
#define PSX_DUCK_TEXTURE_RULES_H

#include <stdint.h>

#include "hdtex/hd_texture_pack.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DuckTextureKey {
    uint64_t texture_hash; /* XXH3-64 of the texture's VRAM words */
    uint64_t palette_hash; /* XXH3-64 of the palette words; 0 for 16-bit */
    uint16_t vram_width;   /* hashed VRAM area, in words */
    uint16_t vram_height;
    uint16_t offset_x; /* replaced texture inside that area, in texels */
    uint16_t offset_y;
    uint16_t width;
    uint16_t height;
    uint8_t kind;   /* 0 "texupload", 1 "texpage" */
    uint8_t format; /* 0 P4, 1 P8, 2 C16 */
    uint8_t semi_transparent;
    uint8_t palette_min;
    uint8_t palette_max;
} DuckTextureKey;

/* One candidate replacement of one draw; its ten words also form the
 * per-part words of a composition key. */
typedef struct DuckTextureMatch {
    DuckTextureKey replacement;
    uint64_t key; /* position in the pack's replacement list plus one */
    const char *path;
    int32_t origin_u, origin_v; /* page-relative top-left texel of the replaced texture */
    uint16_t source_width, source_height;
    int32_t u_start, v_start; /* first page texel of the draw this candidate covers */
    uint16_t covered_width, covered_height;
} DuckTextureMatch;

#ifdef __cplusplus
}

#include <cstddef>
#include <string>
#include <vector>

struct DuckTexturePack;

static_assert(sizeof(DuckTextureKey) == 40, "a key is five words");
static_assert(sizeof(DuckTextureMatch) == 80, "a match is ten words");

namespace duck {

struct Rect {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// One remembered draw of a captured area: the part it sampled (relative to
// the area's origin), the palette as it stood then, and how it was drawn.
struct UsageRecord {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    uint16_t palette[256] = {};
    uint64_t palette_hash = 0;
    uint16_t palette_count = 0;
    uint16_t clut_x = 0, clut_y = 0;
    uint16_t page_x = 0, page_y = 0;
    uint8_t mode = 0;
    uint8_t semi_transparent = 0;
};

// A captured VRAM area: its rectangle and its words (pitch = rect.w), their
// hash, and the draws recorded on it.
struct Source {
    Rect rect;
    uint64_t hash = 0;
    std::vector<uint16_t> words;
    std::vector<UsageRecord> usages;
    const ::DuckTexturePack *owner = nullptr;
    uint8_t kind = 0; // 0 captured from an upload, 1 from a texture page
    bool used = false;  // a draw sampled it: never coalesced again
    bool dirty = false; // records added or grown since the last finalisation
};

struct PageSourceView {
    const Source *source = nullptr;
    uint8_t mode = 0;
    uint16_t clut_x = 0, clut_y = 0;
};

struct MatchCacheView {
    uint16_t page_x = 0, page_y = 0;
    uint8_t mode = 0;
    uint16_t clut_x = 0, clut_y = 0;
};

// The ignored items of a pack and the joined text of their messages.
struct Notes {
    uint64_t ignored = 0;
    std::string text;
};

constexpr size_t kNoteTextCap = 2048;
constexpr uint64_t kVramWords = 524288;

inline int texels_per_word(uint8_t format) { return format == 0 ? 4 : format == 1 ? 2 : 1; }

bool valid_key(const DuckTextureKey &key);
// The VRAM rectangle a draw samples; out is written whenever the query is
// well formed, even when the rectangle leaves the VRAM.
bool query_rect(const HdTextureDrawQuery *q, Rect &out);
// XXH3-64 of the rectangle's words of the snapshot (Source coordinates).
uint64_t snapshot_hash(const Source &source, Rect r);
// XXH3-64 of a VRAM rectangle's words row after row, and of a word array,
// each word little-endian: the VRAM and palette parts of a composition key.
uint64_t hash_rect(const uint16_t *vram, uint64_t vram_words, int x, int y, int w, int h);
uint64_t hash_words_le(const uint16_t *words, size_t count);
// The whole text as hexadecimal, at most 64 significant bits.
bool number(const std::string &text, uint64_t &out);
// Whether an extension (from its dot on) is ".png", ".jpg", ".jpeg" or
// ".webp" in any ASCII case: the replacement images either pack reads.
bool replacement_image_extension(const std::string &extension);
// Strips spaces, tabs, carriage returns and line feeds at both ends.
std::string trim(const std::string &text);
// Counts one ignored item; its message joins the text while that is
// shorter than kNoteTextCap.
void note(Notes &notes, const std::string &message);
// Strict weak order of one draw's candidates: texture pages first, then
// larger source areas, smaller keys, smaller v_start, smaller u_start.
bool match_before(const DuckTextureMatch &a, const DuckTextureMatch &b);

// Overlap predicates; all rectangles are half-open.
bool rects_intersect(const Rect &a, const Rect &b);
// The palette words a paletted record read: one row at its CLUT.
Rect palette_row(const UsageRecord &use);
bool page_source_dropped(const PageSourceView &page, const Rect &invalidated);
bool match_cache_dropped(const MatchCacheView &entry, const Rect &invalidated);
bool upload_serves_copy(const Rect &upload, const Rect &copy_source);
bool page_source_belongs(const PageSourceView &page, const HdTextureDrawQuery &draw);

} // namespace duck

#endif

#endif
