/* What the GPU core asks of the modules above it, each through a record
 * the module installs at start-up: texture replacement watches VRAM
 * uploads, copies, overwrites and draws; the mod runtime hears each VBlank
 * and may bank or position a textured packet; text translation may
 * replace a VRAM upload. (The renderers install theirs in gpu_render.h.)
 * With none installed each costs one test and answers as if the module
 * were absent. A record installed fills every member. Plain C99. */
#ifndef PSX_GPU_SEAMS_H
#define PSX_GPU_SEAMS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Texel bounds of a draw's texture coordinates, before the texture window. */
typedef struct GpuHdTexelRect {
    uint32_t u_min, v_min, u_max, v_max;
} GpuHdTexelRect;

/* Texture replacement: installed when its session is first configured. */
typedef struct GpuTextureWatch {
    /* Uploads and draws are reported only while this is 1. */
    int (*active)(void);
    int (*dump_enabled)(void);
    /* The VRAM the GPU core was initialised with. */
    void (*set_vram)(uint16_t *vram);
    void (*invalidate)(int x, int y, int w, int h);
    void (*track_upload)(int x, int y, int w, int h, const uint16_t *src);
    void (*begin_upload)(int x, int y, int w, int h);
    void (*begin_copy)(int sx, int sy, int dx, int dy, int w, int h);
    void (*end_copy)(void);
    /* window = mask_x | mask_y << 5 | offset_x << 10 | offset_y << 15. */
    void (*observe_draw)(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdTexelRect *rect,
                         uint32_t window, int semi);
} GpuTextureWatch;

/* Installs (null: removes) the record; it must live while installed. The
 * VRAM of the GPU core's last initialisation (null before one). */
void gr_set_texture_watch(const GpuTextureWatch *watch);
uint16_t *gr_vram(void);

/* The mod runtime: installed when it starts. */
typedef struct GpuModSeam {
    /* Per VBlank, before the VBlank interrupt is raised. */
    void (*on_vblank)(void);
    /* The mod texture bank of a shaded textured triangle packet, 0 for none. */
    int (*texture_packet_bank)(uint32_t source_address, const uint32_t *command, int words);
    /* Non-zero when a mod supplies the packet's perspective weights and
     * precise positions (x and y per vertex, before the drawing offset). */
    int (*texture_packet_precision)(uint32_t source_address, float q[3], float xy[6]);
} GpuModSeam;

extern const GpuModSeam *g_gpu_mod_seam;
void gpu_set_mod_seam(const GpuModSeam *seam);

/* Text translation: non-zero when it replaced the CPU-to-VRAM upload of
 * the rectangle. Installed when the translations are loaded. */
typedef int (*GpuUploadTranslator)(int x, int y, int w, int h);
void gpu_set_upload_translator(GpuUploadTranslator translator);

#ifdef __cplusplus
}
#endif

#endif
