/* The texture-replacement front end: one process-wide session of the packs
 * opened for one pack folder (the system's HD pack and the config.yaml
 * texture pack), the two user switches, and the hooks through which the GPU
 * core reports VRAM uploads, copies and overwrites and the OpenGL backend
 * asks for a replacement image per textured draw. The mod runtime and the
 * debug server configure it; the save states keep its residency. The
 * session is changed on the emulation thread with the render thread held;
 * the hooks run on the thread that drives the GPU. */
#ifndef PSX_GPU_HD_TEXTURES_H
#define PSX_GPU_HD_TEXTURES_H

#include <stddef.h>
#include <stdint.h>

#include "gpu/gpu_seams.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GpuHdTexelRect, the texel bounds of a draw, is the GPU core's
 * (gpu/gpu_seams.h): the core reports through the watch installed there. */

/* One draw's replacement, valid until gpu_hd_textures_release_image. */
typedef struct GpuHdTextureImage {
    const uint8_t *pixels; /* RGBA8 rows; null when the backend's cache holds the image */
    uint32_t width, height;
    uint32_t stride; /* width * 4 */
    uint64_t key;        /* first cache key */
    uint64_t generation; /* second cache key */
    int32_t origin_u, origin_v; /* page texel of the image's top-left corner */
    uint32_t source_width, source_height; /* texels the image spans */
    int32_t mode; /* 1 HD, 5 HD matched on the texture alone, 2 config.yaml, 3 its semi-transparent key, 4 composed */
    void *owner;
} GpuHdTextureImage;

/* What the session asks of the renderer that draws replacements. The
 * renderer installs it; without one the calls do nothing and nothing is
 * cached. */
typedef struct GpuHdTexturesRenderer {
    void (*set_mode)(int on);
    void (*clear_cache)(void);
    /* Holds the render thread until the session is consistent. */
    void (*sync)(const char *why);
    /* 1 with the size when the cache holds (key, generation). */
    int (*cached)(uint64_t key, uint64_t generation, int *width, int *height);
} GpuHdTexturesRenderer;
void gpu_hd_textures_set_renderer(const GpuHdTexturesRenderer *renderer);

/* ---- session ---- */

/* 1 success; 0 with the reason in buf (buf[0] is cleared first). */
int gpu_hd_textures_configure(const char *root, int replacements, int dump, char *buf, size_t size);
int gpu_hd_textures_reload(char *buf, size_t size);
void gpu_hd_textures_shutdown(void);
/* Rebuilds HD upload tracking from VRAM after a save-state load. */
void gpu_hd_textures_restage(void);
int gpu_hd_textures_replacements_enabled(void);
int gpu_hd_textures_dump_enabled(void);
/* Uploads and draws are reported only while this is 1. */
int gpu_hd_textures_active(void);
void gpu_hd_textures_set_dump_enabled(int on);
/* While set, draws are not dumped (generated frames, render passes). */
void gpu_hd_textures_suppress_dumps(int on);

/* ---- uploads, copies and overwrites (VRAM words and rows) ---- */

/* Sets the VRAM copy the hooks read and resets tracking. */
void gpu_hd_textures_set_vram(uint16_t *vram);
/* Sets the VRAM copy only (the render thread swapped its copies). */
void gpu_hd_textures_bind_vram(uint16_t *vram);
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
/* After the upload landed in VRAM; the words are read back from the VRAM
 * copy, src is the caller's buffer and is not needed. */
void gpu_hd_textures_track_upload(int x, int y, int w, int h, const uint16_t *src);
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h);
void gpu_hd_textures_end_copy(void);
void gpu_hd_textures_reset_tracking(void);

/* ---- draws ---- */

/* window = mask_x | mask_y << 5 | offset_x << 10 | offset_y << 15. The
 * software path only observes (dumps); acquire answers 1 with a
 * replacement. */
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdTexelRect *rect,
                                  uint32_t window, int semi);
int gpu_hd_textures_acquire_gl_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdTexelRect *rect,
                                    uint32_t window, int semi, GpuHdTextureImage *out);
int gpu_hd_textures_acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdTexelRect *rect,
                                 uint32_t window, int semi, GpuHdTextureImage *out);
void gpu_hd_textures_release_image(GpuHdTextureImage *image);
void gpu_hd_textures_note_applied(void);
void gpu_hd_textures_note_gl_cache(int evicted);

/* ---- residency ---- */

/* The "PHDR" residency record kept beside a save state: save gives 0 when
 * there is nothing to keep (else the caller frees *data); load gives 0
 * when the record does not fit the session's pack and VRAM. */
int gpu_hd_textures_residency_save(uint8_t **data, size_t *len);
int gpu_hd_textures_residency_load(const uint8_t *data, size_t len);

/* ---- install validation ---- */

/* Whether folder, or the one folder below it that is a config.yaml texture
 * pack for the game target, holds only usable replacement images: 1 with
 * the pack's absolute path in out_path, else 0; one line for the user in
 * message either way. Only reads. */
int gpu_hd_textures_validate_install(const char *folder, const char *target, char *out_path, size_t out_path_size,
                                     char *message, size_t message_size);

#ifdef __cplusplus
}
#endif

#endif
