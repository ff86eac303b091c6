/* HD texture replacement: what the GPU forwarders tell it about VRAM. */
#ifndef PSX_GPU_HD_TEXTURES_H
#define PSX_GPU_HD_TEXTURES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuHdTexelRect {
    uint32_t u_min, v_min, u_max, v_max;
} GpuHdTexelRect;

int gpu_hd_textures_active(void);
int gpu_hd_textures_dump_enabled(void);
void gpu_hd_textures_set_vram(uint16_t *vram);
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
void gpu_hd_textures_track_upload(int x, int y, int w, int h, const uint16_t *src);
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h);
void gpu_hd_textures_end_copy(void);
/* The "HDT1" residency blob kept beside a save state: save gives 0 when
 * there is nothing to keep (else the caller frees *data); load gives 0
 * when the blob does not fit the loaded pack and VRAM. */
int gpu_hd_textures_residency_save(uint8_t **data, size_t *len);
int gpu_hd_textures_residency_load(const uint8_t *data, size_t len);
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdTexelRect *rect,
                                  uint32_t window, int semi);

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
