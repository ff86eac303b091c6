#include "hdtex/gpu_hd_textures.h"

// No texture pack is loaded until HD texture replacement lands.
extern "C" {
int gpu_hd_textures_active(void) { return 0; }
// No pack is loaded: there is no residency to keep, and none fits.
int gpu_hd_textures_residency_save(uint8_t **data, size_t *len) {
    if (data) *data = nullptr;
    if (len) *len = 0;
    return 0;
}
int gpu_hd_textures_residency_load(const uint8_t *, size_t) { return 0; }
int gpu_hd_textures_dump_enabled(void) { return 0; }
void gpu_hd_textures_set_vram(uint16_t *) {}
void gpu_hd_textures_invalidate(int, int, int, int) {}
void gpu_hd_textures_track_upload(int, int, int, int, const uint16_t *) {}
void gpu_hd_textures_begin_upload(int, int, int, int) {}
void gpu_hd_textures_begin_copy(int, int, int, int, int, int) {}
void gpu_hd_textures_end_copy(void) {}
void gpu_hd_textures_observe_draw(uint16_t, uint16_t, uint16_t, const GpuHdTexelRect *, uint32_t, int) {}
}
