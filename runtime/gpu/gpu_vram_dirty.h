/* VRAM dirty rows: which rows changed since a consumer last looked. */
#ifndef PSX_GPU_VRAM_DIRTY_H
#define PSX_GPU_VRAM_DIRTY_H

#ifdef __cplusplus
extern "C" {
#endif

extern int g_psx_vram_dirty_tracking;
void gpu_vram_dirty_mark_row_impl(int y);
void gpu_vram_dirty_mark_all(void);

#ifdef __cplusplus
}
#endif

#endif
