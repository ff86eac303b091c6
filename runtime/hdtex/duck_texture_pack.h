/* What the texture-replacement front end needs of the config.yaml texture
 * pack: opening and closing a pack with its counts and warnings, the
 * replacement file-name parser and the image decoder, and for a session
 * preload, upload and copy tracking, dumps, matching and decoded images.
 * The pack module installs these calls as the built-in ones; tests may
 * install their own. Below the table: the pack's own C entry points, the
 * replacement-name grammar and the VRAM hashes. */
#ifndef PSX_DUCK_TEXTURE_PACK_H
#define PSX_DUCK_TEXTURE_PACK_H

#include <stddef.h>
#include <stdint.h>

#include "hdtex/duck_texture_rules.h"
#include "hdtex/hd_texture_pack.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DuckTexturePack DuckTexturePack;

typedef struct DuckTexturePackInfo {
    size_t replacements; /* distinct replacement names */
    size_t ambiguous;    /* names given by more than one file */
    size_t ignored;
    const char *text; /* the pack's warnings; "" for none; valid while the pack lives */
    uint64_t dumped_textures, pending_dumps; /* dumps written, dump items still waiting */
    uint64_t decoded_images, decode_evictions, decoded_bytes;
} DuckTexturePackInfo;

typedef struct DuckTexturePackOps {
    /* 1 with *out set, or 0 with the reason in msg. */
    int (*create)(const char *root, DuckTexturePack **out, char *msg, size_t msg_size);
    void (*destroy)(DuckTexturePack *pack);
    void (*get_info)(const DuckTexturePack *pack, DuckTexturePackInfo *info);
    /* 1 when the file name is a replacement name, with the width and
     * height of the texture it replaces. */
    int (*parse_name)(const char *file_name, uint32_t *width, uint32_t *height);
    /* 1 with the image's size when the bytes decode to RGBA within the
     * budget, else 0 with the reason in msg. */
    int (*image_decode)(const uint8_t *bytes, size_t size, uint64_t rgba_budget, uint32_t *width, uint32_t *height,
                        char *msg, size_t msg_size);

    /* Session calls. Results below 0 are failures. */
    int (*preload)(DuckTexturePack *pack, uint64_t budget_bytes, int threads, HdTexturePreloadStats *stats);
    int (*flush_dumps)(DuckTexturePack *pack, char *msg, size_t msg_size);
    /* 1 when the old pack's upload tracking was carried into the new one. */
    int (*copy_tracking)(DuckTexturePack *to, const DuckTexturePack *from);
    void (*reset_tracking)(DuckTexturePack *pack);
    void (*track_upload)(DuckTexturePack *pack, int x, int y, int w, int h, const uint16_t *vram, uint64_t vram_words);
    void (*invalidate)(DuckTexturePack *pack, int x, int y, int w, int h);
    /* Above 0 when the copy is tracked until end_copy. */
    int (*begin_copy)(DuckTexturePack *pack, int sx, int sy, int dx, int dy, int w, int h, const uint16_t *vram,
                      uint64_t vram_words);
    int (*end_copy)(DuckTexturePack *pack, const uint16_t *vram, uint64_t vram_words);
    /* 1 dumped, 0 nothing to do. */
    int (*dump_draw)(DuckTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent, char *msg,
                     size_t msg_size);
    /* 1 with the draw's candidates in match order. */
    int (*match_parts)(DuckTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                       DuckTextureMatch *out, size_t capacity, size_t *count);
    int (*request_decode)(DuckTexturePack *pack, uint64_t key);
    /* 1 with a reference released through hd_texture_pixels_release. */
    int (*acquire_decoded)(DuckTexturePack *pack, uint64_t key, HdTexturePixels *out);
    /* 1 when the pack's config.yaml asks for linear filtering. */
    int (*linear_filter)(const DuckTexturePack *pack);
} DuckTexturePackOps;

/* The calls in force; never null. */
const DuckTexturePackOps *duck_texture_pack_ops(void);
/* Null restores the built-in ones. */
void duck_texture_pack_set_ops(const DuckTexturePackOps *ops);
/* The built-in calls (the pack module's, or its stand-in's). */
const DuckTexturePackOps *duck_texture_pack_builtin_ops(void);

/* The name stem (no extension) of a valid key: 1, or 0 when the key is
 * invalid or the name and its NUL do not fit. */
int duck_texture_format_name(const DuckTextureKey *key, char *buf, size_t size);
/* 1 with *out filled from a file name or a name stem; 0 leaves *out as it was. */
int duck_texture_parse_name(const char *name, DuckTextureKey *out);
/* XXH3-64 of words as little-endian bytes; 0 for a null pointer with a
 * count, or a count above the VRAM's 524288 words. No allocation. */
uint64_t duck_texture_hash_words_le(const uint16_t *words, size_t count);
/* XXH3-64 of the VRAM rectangle's words row after row (x, y, w, h taken as
 * 16 bits); 0 for a short VRAM, an empty or outlying rectangle. */
uint64_t duck_texture_hash_rect(const uint16_t *vram, size_t vram_words, unsigned x, unsigned y, unsigned w,
                                unsigned h);

/* A pack's config.yaml settings, in the file's key order. */
typedef struct DuckTexturePackConfig {
    uint16_t max_vram_write_splits;
    uint16_t max_vram_write_coalesce_width;
    uint16_t max_vram_write_coalesce_height;
    uint16_t dump_texture_width_threshold;
    uint16_t dump_texture_height_threshold;
    uint16_t dump_vram_write_width_threshold;
    uint16_t dump_vram_write_height_threshold;
    uint8_t dump_texture_pages;
    uint8_t dump_full_texture_pages;
    uint8_t dump_texture_force_alpha_channel;
    uint8_t dump_vram_write_force_alpha_channel;
    uint8_t dump_c16_textures;
    uint8_t reduce_palette_range;
    uint8_t convert_copies_to_writes;
    uint8_t replacement_scale_linear_filter;
} DuckTexturePackConfig;

/* A null pack or output: all zero (null output: nothing written). */
void duck_texture_pack_get_config(const DuckTexturePack *pack, DuckTexturePackConfig *out);
/* 0 for a null pack. */
uint64_t duck_texture_pack_revision(const DuckTexturePack *pack);
/* Sets the on-demand decode budget and evicts down to it. */
void duck_texture_pack_set_decode_budget(DuckTexturePack *pack, uint64_t bytes);

/* The session calls behind the table, on the thread that runs the GPU
 * backend. Coordinates and sizes are VRAM words, taken as 16 bits; vram is
 * the 1024 x 512 words and vram_words at least 524288. */

/* 1 when the upload (already in VRAM) was captured; its rectangle is
 * invalidated first whatever follows. */
int duck_texture_pack_track_upload(DuckTexturePack *pack, unsigned x, unsigned y, unsigned w, unsigned h,
                                   const uint16_t *vram, uint64_t vram_words);
/* Drops what is known about the written rectangle (wrapping at the edges);
 * wider than 1024 or taller than 512 drops everything. */
void duck_texture_pack_invalidate(DuckTexturePack *pack, unsigned x, unsigned y, unsigned w, unsigned h);
/* Writes every pending dump, then forgets all tracking. */
void duck_texture_pack_reset_tracking(DuckTexturePack *pack);
/* 1 when the copy is announced; the destination is invalidated either way. */
int duck_texture_pack_begin_copy(DuckTexturePack *pack, unsigned src_x, unsigned src_y, unsigned dst_x,
                                 unsigned dst_y, unsigned w, unsigned h, const uint16_t *vram, uint64_t vram_words);
/* 1 when an announced copy was completed. */
int duck_texture_pack_end_copy(DuckTexturePack *pack, const uint16_t *vram, uint64_t vram_words);
/* 1 when dst now tracks what src tracked; 0 leaves dst as it was. */
int duck_texture_pack_copy_tracking(DuckTexturePack *dst, const DuckTexturePack *src);

/* 1 with the draw's candidates in match order and their number in *count;
 * 0 none; 2 a candidate's name is given by two files; -1 bad arguments,
 * a budget exceeded or more candidates than capacity. */
int duck_texture_pack_match_parts(DuckTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                  DuckTextureMatch *out, size_t capacity, size_t *count);
/* The one candidate that covers the whole draw: 1, 0 none, 2 several. */
int duck_texture_pack_match_draw(DuckTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                 DuckTextureMatch *out);
int duck_texture_pack_match(DuckTexturePack *pack, const HdTextureDrawQuery *query, DuckTextureMatch *out);

/* Records the draw for dumping: 1 recorded, 0 nothing to record, -1 with
 * the reason in buf. */
int duck_texture_pack_dump_draw(DuckTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                char *buf, size_t size);
/* Dumps what changed since the last checkpoint: 1, or -1 with the reason. */
int duck_texture_pack_checkpoint_dumps(DuckTexturePack *pack, char *buf, size_t size);
/* Dumps everything recorded and waits until the files are in place. */
int duck_texture_pack_flush_dumps(DuckTexturePack *pack, char *buf, size_t size);
/* Flushes, forgets the names dumped and clears the dump errors. */
void duck_texture_pack_reset_dump(DuckTexturePack *pack);

#ifdef __cplusplus
}
#endif

#endif
