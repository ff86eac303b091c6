/* The system's own HD texture pack: a folder of PNG replacements named by
 * the CRC-32 of the PS1 upload they replace (and of its CLUT). Opening a
 * pack, tracking which uploads are still intact in VRAM, the "HDT1"
 * tracking blob, the decode cache with its worker and preload, and the
 * matching of draws to replacements. The texture-replacement front end is
 * the only caller. Every function takes the pack first and accepts a null
 * pack; int results are 1 success or ready, 0 not found or pending,
 * 2 ambiguous, -1 invalid or unavailable. Tracking and matching run on one
 * renderer thread at a time; the decode cache has its own lock. */
#ifndef PSX_HD_TEXTURE_PACK_H
#define PSX_HD_TEXTURE_PACK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HdTexturePack HdTexturePack;

/* CLUT hash of an entry whose CLUT is not part of its key ("index"). */
#define HD_TEXTURE_CLUT_INDEX 0xFFFFFFFFu
/* Words of the full 1024x512 VRAM. */
#define HD_TEXTURE_VRAM_WORDS 524288u

typedef struct HdTexturePackInfo {
    const char *root;            /* valid while the pack lives */
    const char *replacement_dir; /* valid while the pack lives */
    uint64_t numeric_images;     /* every numeric image file, duplicates included */
    uint64_t replacements;       /* keys with exactly one image */
    uint64_t ambiguous;          /* keys with two or more images */
    uint64_t hash_list_entries;  /* distinct keys of "Hashes.ini" */
} HdTexturePackInfo;

/* One textured draw as both pack formats see it. */
typedef struct HdTextureDrawQuery {
    uint16_t page_x; /* VRAM column of the texture page, a multiple of 64 */
    uint16_t page_y; /* 0 or 256 */
    uint8_t mode;    /* 0 4-bit, 1 8-bit, 2 15-bit direct */
    uint8_t u_min, u_max, v_min, v_max; /* a maximum below its minimum wraps past 255 */
    uint16_t clut_x, clut_y;
    const uint16_t *vram;
    uint64_t vram_words;
} HdTextureDrawQuery;

typedef struct HdTextureMatch {
    uint32_t texture_hash;
    uint32_t clut_hash; /* HD_TEXTURE_CLUT_INDEX for an "index" entry */
    const char *image_path;
    const char *name; /* "" when "Hashes.ini" names none */
    uint64_t upload_serial;
    uint32_t upload_size; /* height << 16 | width */
    uint16_t source_x, source_y; /* word of (u min, v min) inside the upload */
} HdTextureMatch;

typedef struct HdTextureEntryInfo {
    uint32_t texture_hash;
    uint32_t clut_hash;
    const char *image_path;
    const char *name;
} HdTextureEntryInfo;

/* Decoded RGBA pixels shared with the cache; they stay valid after
 * eviction or destruction of the pack until released. */
typedef struct HdTexturePixels {
    const uint8_t *pixels;
    uint32_t width;
    uint32_t height;
    uint32_t stride; /* width * 4 */
    void *owner;
} HdTexturePixels;

typedef struct HdTexturePreloadStats {
    int32_t candidates;    /* entries that are not ambiguous */
    int32_t preloaded;     /* candidates holding a pinned image after the call */
    int32_t over_cap;      /* skipped because the preload budget ran out */
    int32_t failed;        /* the rest */
    int32_t worker_errors; /* jobs that ended with an exception */
    uint64_t preloaded_bytes;
} HdTexturePreloadStats;

/* The value of one hexadecimal digit (either case), or -1; the key texts of
 * both pack formats are read with it. */
static inline int hd_texture_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* ---- Layout and loading ---- */

/* Opens the pack at root (null or empty: QUORVALEN_HD_TEXTURE_ROOT). 1 with
 * the pack in *out; 0 with *out null and the reason in msg. */
int hd_texture_pack_create(const char *root, HdTexturePack **out, char *msg, size_t msg_size);
/* Stops the decode worker and frees the pack. */
void hd_texture_pack_destroy(HdTexturePack *pack);
void hd_texture_pack_get_info(const HdTexturePack *pack, HdTexturePackInfo *info);
/* FNV-1a of the sorted entry keys, never 0; 0 for a null pack. */
uint32_t hd_texture_pack_identity(const HdTexturePack *pack);

/* CRC-32 of 16-bit words in little-endian byte order; 0 for none. */
uint32_t hd_texture_crc32_words_le(const uint16_t *words, uint64_t count);
/* CRC-32 of the 16 (mode 0) or 256 (mode 1) CLUT words, wrapping within the
 * CLUT's row; 0 for mode 2 and above or a VRAM shorter than the full one. */
uint32_t hd_texture_hash_clut(const uint16_t *vram, uint64_t vram_words, uint16_t clut_x, uint16_t clut_y,
                              uint8_t mode);

/* ---- Upload tracking ---- */

/* Records a finished upload of w x h words (taken as 16-bit values; w 1..1024,
 * h 1..512) at (x, y); 1 with its hash, or 0 with hash 0. */
int hd_texture_pack_track_upload(HdTexturePack *pack, int x, int y, int w, int h, const uint16_t *words,
                                 uint64_t word_count, uint32_t *out_hash);
/* Cuts the rectangle out of every tracked upload. */
void hd_texture_pack_invalidate(HdTexturePack *pack, int x, int y, int w, int h);
/* Forgets every upload; the next serial is kept, so serials never repeat. */
void hd_texture_pack_reset_tracking(HdTexturePack *pack);
uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack *pack);
/* JSON objects (comma separated, no brackets) of the uploads covering the
 * word (x, y), newest first; returns how many whole objects fit. */
int hd_texture_pack_debug_uploads_at(const HdTexturePack *pack, uint32_t x, uint32_t y, char *buf, size_t size);

/* ---- "HDT1" tracking blob ---- */

/* 1 with a malloc'd blob (the caller frees it); a null pack gives the empty
 * blob. 0 for null out pointers or a state that cannot be saved. */
int hd_texture_pack_tracking_state_save(const HdTexturePack *pack, uint8_t **data, size_t *length);
int hd_texture_pack_tracking_state_check(const uint8_t *data, size_t length);
/* All or nothing: an invalid blob returns 0 and leaves the tracking as it was. */
int hd_texture_pack_tracking_state_load(HdTexturePack *pack, const uint8_t *data, size_t length);

/* ---- Decode cache ---- */

/* 1 ready, 0 pending (queued, decoding, or the queue is full), -1 unavailable. */
int hd_texture_pack_request_decode(HdTexturePack *pack, uint32_t texture_hash, uint32_t clut_hash);
/* 1 with a new reference in *out; 0 not ready; -1 failed or invalid. */
int hd_texture_pack_acquire_decoded(HdTexturePack *pack, uint32_t texture_hash, uint32_t clut_hash,
                                    HdTexturePixels *out);
void hd_texture_pixels_release(HdTexturePixels *pixels);
/* Sets the on-demand budget (0 disables decoding) and evicts down to it. */
void hd_texture_pack_set_decode_budget(HdTexturePack *pack, uint64_t bytes);
/* Decodes every candidate up front on up to `threads` threads into pinned
 * images within budget_bytes. 1 all preloaded, 0 some not, -1 failure. */
int hd_texture_pack_preload(HdTexturePack *pack, uint64_t budget_bytes, int threads, HdTexturePreloadStats *stats);

/* ---- Matching ---- */

/* 1 matched, 0 none, 2 ambiguous, -1 invalid query. */
int hd_texture_pack_match(const HdTexturePack *pack, const HdTextureDrawQuery *query, HdTextureMatch *out);
/* The same from a GP0 texture page word. */
int hd_texture_pack_match_draw(const HdTexturePack *pack, uint32_t texpage, uint16_t clut_x, uint16_t clut_y,
                               uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max, const uint16_t *vram,
                               uint64_t vram_words, HdTextureMatch *out);
/* Exact key look-up: 1 found, 2 ambiguous, 0 none, -1 null pack. */
int hd_texture_pack_lookup(const HdTexturePack *pack, uint32_t texture_hash, uint32_t clut_hash,
                           HdTextureEntryInfo *out);
int hd_texture_pack_has_texture(const HdTexturePack *pack, uint32_t texture_hash);

#ifdef __cplusplus
}
#endif

#endif
