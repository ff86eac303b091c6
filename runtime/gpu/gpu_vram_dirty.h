/* VRAM dirty rows: which rows changed since a consumer last looked. */
#ifndef PSX_GPU_VRAM_DIRTY_H
#define PSX_GPU_VRAM_DIRTY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_psx_vram_dirty_tracking;
void gpu_vram_dirty_mark_row_impl(int y);
void gpu_vram_dirty_mark_all(void);

/* A consumer that mirrors VRAM (the save-state writer) copies only the
 * rows marked since its last clear. Every VRAM writer marks the rows it
 * touched; columns are not tracked. While tracking is off every query
 * answers "all rows dirty", so a consumer never skips a row unseen. */
#define GPU_VRAM_DIRTY_ROWS 512
#define GPU_VRAM_DIRTY_WORDS 8

/* The inline mark at each writer: the impl sets the bit unconditionally. */
static inline void gpu_vram_dirty_mark_row(int y) {
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
}

/* On: every row dirty until the first clear. Off: nothing tracked. */
void gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking(void);
/* Rows y .. y + count - 1, wrapping past row 511; 512 or more marks all. */
void gpu_vram_dirty_mark_rows(int y, int count);
/* Rows of a rectangle; x is not tracked. */
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_clear(void);
int gpu_vram_dirty_any(void);
int gpu_vram_dirty_row_count(void);
/* Eight words; bit (row & 63) of word (row >> 6) stands for a row. */
const uint64_t *gpu_vram_dirty_mask(void);
/* PSX_NET_VRAM_DIRTY_VERIFY: compare the mirror after each incremental
 * update (read once and cached). */
int gpu_vram_dirty_verify_enabled(void);

#ifdef __cplusplus
}
#endif

#endif
