/* What the texture-replacement front end needs of the config.yaml texture
 * pack: opening and closing a pack with its counts and warnings, the
 * replacement file-name parser and the image decoder. The pack itself
 * lives in its own module, which installs these calls; until then a
 * stand-in refuses to open any pack. Tests install their own. */
#ifndef PSX_DUCK_TEXTURE_PACK_H
#define PSX_DUCK_TEXTURE_PACK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DuckTexturePack DuckTexturePack;

typedef struct DuckTexturePackInfo {
    size_t replacements; /* distinct replacement names */
    size_t ambiguous;    /* names given by more than one file */
    size_t ignored;
    const char *text; /* the pack's warnings; "" for none; valid while the pack lives */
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
} DuckTexturePackOps;

/* The calls in force; never null. */
const DuckTexturePackOps *duck_texture_pack_ops(void);
/* Null restores the built-in ones. */
void duck_texture_pack_set_ops(const DuckTexturePackOps *ops);
/* The built-in calls (the pack module's, or its stand-in's). */
const DuckTexturePackOps *duck_texture_pack_builtin_ops(void);

#ifdef __cplusplus
}
#endif

#endif
