/* What the OpenGL backend's textured draws take from other subsystems:
 * HD replacement images (the texture-replacement service) and the pixels
 * of mod texture banks (the mod runtime). The owners install their answers
 * here when they arm; with nothing installed HD images come from the
 * texture-replacement front end's session and no bank has pixels. Called
 * on the thread that owns the GL context. */
#ifndef PSX_GL_SOURCES_H
#define PSX_GL_SOURCES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One replacement image: RGBA pixels of width x height with row_bytes per
 * row, a 128-bit key that identifies it for GPU caching, the native texel
 * rectangle it replaces and its mode (1..5). The rest belongs to the
 * owner. */
typedef struct GlHdImage {
    const uint8_t *pixels;
    int32_t width, height, row_bytes;
    uint64_t key[2];
    int32_t src_x, src_y, src_w, src_h;
    int32_t mode;
    void *owner;
} GlHdImage;

typedef struct GlContentSources {
    /* Non-zero and the image filled when a replacement applies to a draw
     * of this texture page, CLUT, inclusive UV bounds {umin, vmin, umax,
     * vmax} and texture window (mask_x | mask_y << 5 | off_x << 10 |
     * off_y << 15). */
    int (*hd_acquire)(uint16_t texpage, int clut_x, int clut_y, const uint32_t bounds[4], uint32_t window,
                      int semi, GlHdImage *image);
    /* Releases what acquire filled; also safe on an image never filled. */
    void (*hd_release)(GlHdImage *image);
    /* A draw used a replacement. */
    void (*hd_note_applied)(void);
    /* 1 after an image was evicted from the GPU cache, 0 after an upload. */
    void (*hd_note_gl_cache)(int evicted);
    /* The bank's native 16-bit pixels and size, non-zero when it has them. */
    int (*bank_pixels)(int index, const uint16_t **pixels, int *width, int *height);
    /* Non-zero when bank draws may share a batch (bank batching on, a bank
     * in use, check-mask off, mode 0, 1 or 3). */
    int (*bank_batchable)(int has_bank, int mask_check, int semi);
} GlContentSources;

/* Null restores the front end's HD images and no bank pixels. The table must outlive its use. */
void gl_renderer_set_content_sources(const GlContentSources *sources);
/* The bank answers of the mod runtime, used where the installed table
 * has none (null removes them). */
void gl_renderer_set_bank_sources(int (*bank_pixels)(int index, const uint16_t **pixels, int *width, int *height),
                                  int (*bank_batchable)(int has_bank, int mask_check, int semi));

#ifdef __cplusplus
}
#endif

#endif
