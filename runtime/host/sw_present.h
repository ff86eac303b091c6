/* The software present path: the SDL renderer, its one streaming texture
 * and the staging buffer of 0xAARRGGBB pixels shared with the OpenGL CPU
 * present; the staging of the displayed picture (15-bit, hi-res, wide and
 * 24-bit, with the 24-bit cut-over blank and the frame blend); its draw
 * into the window, the blank display, and the screenshot capture. Runs on
 * the main thread inside the VBlank frame; screenshot requests may come
 * from any thread. */
#ifndef PSX_SW_PRESENT_H
#define PSX_SW_PRESENT_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "gpu/gpu.h"
#include "platform/sdl_seam.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The software present's objects and the values it stages and draws with:
 * one record of the session's (host/frame_session.h), set up by
 * sw_present_session_setup and set anew by sw_present_session_teardown. */
typedef struct SwPresent {
    QvSdlRenderer *renderer = nullptr;
    QvSdlTexture *texture = nullptr;
    int texture_width = 0, texture_height = 0;
    uint32_t *pixel_buf = nullptr; /* the staging buffer, 0xAARRGGBB */
    size_t pixel_buf_capacity = 0; /* in pixels */
    int video_scale = 1;
    int video_aa = 1;
    int aspect_num = 4, aspect_den = 3;
    int logical_w = 640;
    int depth24_trailing_margin = 8;
    unsigned slow_count = 0;
    int netplay_sw_gpu_locked = 0, netplay_gl_present = 0, netplay_sim_native_scale = 0;
    /* Blank presents: one per stretch of disabled display, one more after a load. */
    int disabled_frame_presented = 0, force_present_after_load = 0;
    /* The source and destination of the last software draw, for presenters
     * that show the held frame again. */
    QvSdlFRect hold_src = {0, 0, 0, 0}, hold_dst = {0, 0, 0, 0};
    int hold_valid = 0;
    int scale_nearest = -1; /* the texture's scale mode, -1 unknown */
    /* The 24-bit cut-over. */
    int d24_cutover_blank = 0, d24_prev_mdec = 0, d24_saw_gap = 0;
    int blend_cfg = -1; /* PSX_FRAME_BLEND, -1 not read yet */
    size_t prev_px = 0; /* pixels of the blend's previous picture */
    std::vector<uint32_t> prev_buf; /* that picture, allocated by the first blend */
    std::vector<uint32_t> black_pad; /* the black row below a picture that ends early */
} SwPresent;

SwPresent &sw_present(void);

/* mode 1: no vsync; otherwise vsync on. */
QvSdlRenderer *psx_sdl_create_renderer(QvSdlWindow *window, int mode);
int ensure_sw_sdl_present(void);
int ensure_sdl_present_texture(int w, int h);
int ensure_sdl_pixel_buf_capacity(size_t count);

/* The objects of the software present at session set-up: renderer (the
 * "opengl" driver, vsync when swap_interval is non-zero, one retry
 * without), logical presentation, staging buffer and texture; none of
 * them under OpenGL, whose first staged picture grows the buffer. 0, or
 * -1 with the message printed to standard error. */
int sw_present_session_setup(QvSdlWindow *window, int swap_interval);
/* Destroys texture and renderer and frees the staging buffer. */
void sw_present_session_teardown(void);

/* The present scale: 1 in netplay-native mode, else sw_present().video_scale. */
int sw_present_scale(void);

/* The cut-over bookkeeping of one VBlank, before the staging choice. */
void depth24_cutover_note(int depth24, int mdec_within_3, int mdec_within_30);
/* Stages a 24-bit picture width x frame height, with the cut-over blank. */
int depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *pixels, int width);
/* The cut-over state after a state load into a display of that depth. */
void depth24_cutover_after_load(int depth24);
int depth24_cutover_blank_left(void);
/* Drops the black frames left of a cut-over (a restore outside a movie). */
void depth24_cutover_clear_blank(void);

/* The staged picture of one VBlank. */
typedef struct SwStaged {
    int width, height; /* pixels in the buffer, row pitch = width */
    int scale;         /* 1, the hi-res scale or the backend's wide scale */
    int wide;          /* staged by a wide readout */
    int native43;
    int depth24;
    int rows;          /* rows to present (picture rows) */
    int cropped;       /* cut to a netplay local view */
} SwStaged;

/* Staging-buffer pixels one VBlank needs for the picture. */
size_t sw_present_stage_pixels(const GpuDisplayInfo *d, int staged_width, int backend_scale, int video_scale);
/* Stages d into sw_present().pixel_buf (the buffer must already be grown).
 * Returns 1 with *out filled, 0 when nothing could be staged. */
int sw_present_stage(const GpuDisplayInfo *d, SwStaged *out);
/* The frame blend of the software path (PSX_FRAME_BLEND). */
void sw_present_frame_blend(SwStaged *st);

/* Destination in logical coordinates for a staged picture of `rows` rows
 * at present scale s: pillarboxed to 640·s wide and centred vertically
 * for short pictures, or the whole logical area. */
QvSdlFRect sw_present_dest_rect(int pillarbox, int rows, int s, int logical_w);
/* The SDL draw of a staged picture; 1 when a present reached the window. */
int sw_present_draw(const SwStaged *st, int pillarbox);
/* One black frame for a disabled display. */
int sw_present_blank(void);

/* The slow-present rule over one present's counter readings. */
void sw_present_slow_rule(uint64_t before, uint64_t after, uint64_t frequency);
/* Screenshot, telemetry, SDL present and its result. */
void software_present_with_telemetry(QvSdlRenderer *renderer);
/* Serves a pending screenshot request (present/present_shot.h) from the
 * renderer's read-back. */
void software_present_capture(QvSdlRenderer *renderer);

/* Clears the software path's per-session state (blank flags, hold, the
 * 24-bit cut-over). */
void sw_present_session_reset(void);

#ifdef __cplusplus
}
#endif

#endif
