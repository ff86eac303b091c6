/* GPU command statistics and transfer histories: what the GP0 command
 * processor counted and the last uploads and reads with the guest context
 * that issued them. Written by the GPU core on the emulation thread; read
 * by the debug server, the host's post-load probe and mods. */
#ifndef PSX_GPU_STATS_H
#define PSX_GPU_STATS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPU_A0_HISTORY_LEN 128
#define GPU_C0_HISTORY_LEN 256
#define GPU_SHADED_QUAD_CAPTURE_LEN 32

/* Counters of the GP0 port. All pointers are required. */
uint64_t gpu_get_gp0_count(void);
void gpu_get_gp0_stats(uint64_t *nop, uint64_t *fill, uint64_t *draw, uint64_t *env, uint64_t *copy);
uint32_t gpu_get_opcode_count(uint32_t opcode);

typedef struct GpuDrawArea {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t offset_x;
    int32_t offset_y;
} GpuDrawArea;
void gpu_get_draw_area(GpuDrawArea *out);

/* Mod interface: texture banks need the OpenGL backend's support. */
int psx_mod_texture_banks_supported(void);

/* Upload (A0h) history: the first 128 uploads, never overwritten. Each
 * getter returns 1 and fills every (required) pointer for a held entry,
 * else 0 and writes nothing. */
int gpu_get_a0_count(void);
int gpu_get_a0_history(int i, uint32_t *x, uint32_t *y, uint32_t *w, uint32_t *h, uint32_t *word0, uint32_t *word1,
                       uint32_t *words);
int gpu_get_a0_extra(int i, uint32_t *func, uint32_t *sp, uint32_t *ra, uint32_t *r17, uint64_t stack[5]);
int gpu_get_a0_src(int i, uint32_t *r18, uint32_t *a0, uint32_t *a1, uint32_t *frame);

/* Read (C0h) history: a ring of the last 256 reads; entry 0 is the oldest
 * held. */
uint64_t gpu_get_c0_total(void);
uint64_t gpu_get_c0_count(void);
int gpu_get_c0_history(int i, uint32_t *x, uint32_t *y, uint32_t *w, uint32_t *h, uint32_t *func, uint32_t *sp,
                       uint32_t *r17, uint32_t *word0, uint32_t *word1, uint32_t *words);
int gpu_get_c0_frame(int i);

/* One-frame capture of shaded quads that survive culling: positions with
 * the drawing offset added, 24-bit colours. */
typedef struct GpuShadedQuadCapture {
    int32_t x[4];
    int32_t y[4];
    uint32_t color[4];
} GpuShadedQuadCapture;
void gpu_arm_shaded_quad_capture(void);
/* Disarms; returns the number captured (at most 32) and the buffer. */
int gpu_get_shaded_quad_capture(const GpuShadedQuadCapture **out);

/* The GP0 trace ring is not part of this build; its interface answers
 * empty. */
void gpu_gp0_ring_set_frozen(int frozen);
uint64_t gpu_gp0_ring_total(void);
int gpu_gp0_ring_capacity(void);
int gpu_gp0_ring_max_words(void);
int gpu_gp0_ring_dump_frame(int frame, void *out, int capacity);
void gpu_gp0_ring_frame_span(int *first, int *last);

/* Writers, called by the GPU core. An upload opens an entry (-1 when the
 * history is full) and its data words arrive one by one; a read opens a
 * ring entry and GPUREAD adds the returned words. */
int gpu_hist_a0_open(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void gpu_hist_a0_word(int slot, uint32_t word);
int gpu_hist_c0_open(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void gpu_hist_c0_word(int slot, uint32_t word);
void gpu_hist_shaded_quad(const int xs[4], const int ys[4], const uint32_t colours[4]);

#ifdef __cplusplus
}
#endif

#endif
