/* The GPU core: register state, VRAM, GPUSTAT and GPUREAD, the GP0 command
 * port, the GP1 control port, VBlank and the description of the displayed
 * picture. Called by the memory bus, DMA channel 2, the interrupt
 * scheduler, the host's presenters and mods. */
#ifndef PSX_GPU_H
#define PSX_GPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPU_VRAM_WIDTH 1024
#define GPU_VRAM_HEIGHT 512

/* The displayed picture as ten numbers. */
typedef struct GpuDisplayInfo {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t picture_height;
    int32_t frame_height;
    int32_t top;
    int32_t skipped;
    int32_t centring;
    int32_t depth24;
    int32_t disabled;
} GpuDisplayInfo;

void gpu_init(void);
void gpu_set_power_on_video_mode(int pal);
void gpu_reset_state(int hard);

uint32_t gpu_read_gpuread(void);
uint32_t gpu_read_gpustat(void);
/* Nonzero when the next GPUSTAT read raises VBlank itself (the poll hack
 * of PSX_POLLHACK_VBLANK). */
int gpu_gpustat_read_raises(void);
uint16_t *gpu_get_vram(void);
uint16_t *gpu_get_vram_ptr(void);
int gpu_get_vram_bytes(void);
uint16_t gpu_vram_peek(uint32_t x, uint32_t y);

/* GP0: names the guest address of the next word, then takes the word. */
void gpu_set_gp0_source(uint32_t address);
void gpu_write_gp0(uint32_t value);
/* The words among the next n, from guest address `address` on, that open
 * a command of two or more words or fill the one being collected (none
 * completes, runs or streams a command), taken in bulk as
 * gpu_set_gp0_source and gpu_write_gp0 would take them one by one; returns
 * how many it took (0 when the next word is one for gpu_write_gp0). The
 * words are read as bytes in host order, so they may lie at any alignment,
 * in any byte array (guest RAM included). */
uint32_t gpu_write_gp0_filling(const void *words, uint32_t n, uint32_t address);
/* As gpu_write_gp0_filling, and the word that completes a command of two
 * or more words is taken too: the command runs at once, as
 * gpu_write_gp0 would run it on that word. When `at` is given, it is set
 * to at0 + k before the command whose last word is word k of the n runs
 * (the cycle its last word arrives at). Returns the words taken. */
uint32_t gpu_write_gp0_run(const void *words, uint32_t n, uint32_t address, uint64_t *at, uint64_t at0);
void gpu_write_gp1(uint32_t value);
/* Words of a GP0 command: -1 polyline, 0 unknown opcode. */
int gp0_command_word_count(int opcode);
int gpu_gp0_command_word_count(int opcode);
int parse_vertex(uint32_t word, int *x, int *y);
/* The GP0 command being executed: its guest address (0xFFFFFFFF when it
 * came from no guest memory), its words and their count. */
uint32_t gpu_gp0_current_packet(const uint32_t **words, int *count);

/* VBlank and deferred presents. */
void gpu_vblank_tick(void);
void gpu_set_vblank_callback(void (*fn)(void));
int gpu_vblank_flush_present(void);
int gpu_vblank_arm_deferred_present(void);
int gpu_vblank_present_pending(void);
void gpu_vblank_clear_deferred_present(void);
void gpu_vblank_release_present_flush_guard(void);

/* The displayed picture. */
int gpu_get_display_info(GpuDisplayInfo *out);
int gpu_display_is_depth24(void);
void gpu_display_pixel_rgb(const GpuDisplayInfo *info, int x, int y, uint8_t *r, uint8_t *g, uint8_t *b);
void gpu_display_pixel_rgb_in(const uint16_t *vram_copy, const GpuDisplayInfo *info, int x, int y, uint8_t *r,
                              uint8_t *g, uint8_t *b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo *info, int x, int y);
/* Row y of the displayed picture, pixels 0 .. count - 1, as gpu_display_pixel_argb gives them. */
void gpu_display_row_argb(const GpuDisplayInfo *info, int y, uint32_t *dst, int count);
/* The same at columns xs[0 .. count - 1] of row y (scaled-down copies). */
void gpu_display_cols_argb(const GpuDisplayInfo *info, int y, const int *xs, uint32_t *dst, int count);
void gpu_set_screen_kind(int kind);
/* Puts the display colour table back as a process starts it: the raw
 * kind configured, PSX_SCREEN read again when next needed. */
void gpu_screen_reset(void);
/* The screen kind the display colour table follows: the one PSX_SCREEN
 * names, else the configured one (0 raw, 1 crt, 2 composite, 3 trinitron).
 * Presenters that do not convert through gpu_display_* build their own
 * table of this kind. */
int gpu_display_screen_kind(void);

/* 24-bit display staging for the host's presenter. */
int gpu_depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *dst, int width, int right_margin);
void gpu_depth24_present_row(const GpuDisplayInfo *info, int row, uint32_t *dst, int count);
int gpu_depth24_rgb_limit(int x, int count);
void gpu_depth24_upload_span_reset(void);
int gpu_depth24_present_hold_tick(void);
void gpu_depth24_on_savestate_loaded(void);

void split_trace_note_draw_area(void);
void gpu_get_crtc_debug(int *x1, int *x2, int *y1, int *y2, int *hres1, int *hres2);

/* Frame-buffer origins seen by GP1 05h, oldest first (widescreen surfaces). */
extern int32_t ws_fb_base[4];
extern int32_t ws_fb_n;
/* The split-screen detection's record (gpu_display.cpp owns it). A draw
 * area covering one half of the display marks that half seen in this
 * frame's trace; at VBlank the trace becomes the last one and ages the
 * halves: frames since a draw into the left and the right half was last
 * seen, 255 = not since the display size changed. The display-offset
 * statistics are this frame's and the last frame that set an offset. */
typedef struct SplitTrace {
    uint8_t left_seen, right_seen;
    uint16_t width, height;
} SplitTrace;
typedef struct GpuSplitState {
    SplitTrace cur, last;
    uint16_t display_w, display_h; /* the size the ages refer to */
    uint8_t left_age, right_age;
    int32_t doff_cnt_this, doff_min_this, doff_max_this;
    int32_t doff_cnt_last, doff_min_last, doff_max_last;
} GpuSplitState;
extern GpuSplitState g_gpu_split;
/* Forced VBlanks of the GPUSTAT poll hook since power-on. */
uint64_t gpu_pollhack_vblank_count(void);

#ifdef __cplusplus
}
#endif

#endif
