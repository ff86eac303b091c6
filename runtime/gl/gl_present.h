/* What the host frame asks of the OpenGL renderer's presentation side:
 * presents, swap interval, interpolation, frame generation and the render
 * thread. Called by the VBlank frame, the cadence rules and the software
 * present path only while OpenGL is the active backend (present_cadence().gl_active),
 * except for the queries, which answer 0 without a context. */
#ifndef PSX_GL_PRESENT_H
#define PSX_GL_PRESENT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gl_renderer_present_vram(int x, int y, int width, int height, int filter, int pillarbox);
int gl_renderer_present_wide_fbo(int left, int y, int height, int filter);
void gl_renderer_present(uint32_t *pixels, int width, int height, int filter, int pillarbox, int flags,
                         uint64_t cycles, uint64_t frame, uint64_t fmv_epoch, uint64_t stream_generation,
                         int stream_start_lba, int delivered_lba, int mdec_decodes);
void gl_renderer_present_blank(void);
void gl_renderer_flush_cpu_uploads(void);
void gl_renderer_sync_cpu(void);
void gl_renderer_set_fmv_filter(int filter);
void gl_renderer_note_present_depth24(int depth24);
void gl_renderer_set_interpolation_suspended(int flag);
int gl_renderer_interpolation_owns_cadence(void);
void gl_renderer_set_interpolation(int on, double host_hz, int fps, double guest_hz, int blend);
void gl_renderer_set_swap_interval(int interval);
/* The host's cadence rule: non-zero while vsync paces the presents to the
 * guest's frames, so that a present of an unchanged picture still swaps.
 * Installed by the host's cadence rules when they apply; with none, no
 * present is paced by vsync. */
void gl_renderer_set_vsync_cadence_probe(int (*vsync_owns_cadence)(void));
int gl_renderer_swap_timing_json(char *buf, int size);
void gl_renderer_set_present_thread(int on, int slots);
void gl_renderer_set_frame_generation(int on);
void gl_renderer_set_frame_generation_method(int method);
void gl_renderer_frame_gen_configure(double host_hz, double guest_hz);
void gl_renderer_set_display_aspect(int num, int den);
void gl_renderer_display_aspect(int *num, int *den);
int gl_renderer_fit_wide_aspect(int display_width, int *num, int *den);
/* The render thread: start (non-zero on success), the frame boundary,
 * and the queries of the cadence rules. */
int gl_renderer_render_thread_start(int frames);
void gl_renderer_render_thread_frame_boundary(void);
int gl_renderer_render_thread_active(void);
int gl_renderer_vendor_is_nvidia(void);

/* ---- present paths ---------------------------------------------------------
 * Each present flushes pending drawing, may skip a frame nothing changed,
 * fits the picture by the display aspect, draws it with the one present
 * primitive, hands it to the swap with overlays, and leaves the shown
 * rectangle clean in the dirty map. */
int gl_renderer_present_hold_last(void);
int gl_renderer_set_scanlines(int on, float strength);
int gl_renderer_get_scanlines(float *strength);
int gl_renderer_set_bezel(const uint8_t *rgba, int width, int height);
int gl_renderer_has_bezel(void);
int gl_renderer_set_fmv_chroma_smoothing(int on);
int gl_renderer_fmv_chroma_smoothing(void);
uint64_t gl_renderer_fmv_chroma_frames(void);
void gl_renderer_present_probe_reset(void);
void gl_renderer_present_probe_take(uint64_t *skipped, uint64_t *swapped, uint64_t *dirty_marks,
                                    int *force_remaining);
int gl_renderer_present_rect_dirty(int x, int y, int width, int height);
/* The picture gamma of every present with gamma on (1 is neutral); the
 * post-effect settings write it. */
float &gl_present_gamma();

/* The one drawing primitive: the source rectangle (sx, sy, sw, sh) of a
 * texture of tex_w x tex_h source pixels (scale texels each) into the
 * viewport rectangle (dx, dy, dw, dh) of the default framebuffer. */
void present_target_quad(uint32_t tex, int tex_w, int tex_h, int sx, int sy, int sw, int sh, int linear, int dx,
                         int dy, int dw, int dh, int rows_top_down, int use_gamma, int scale);

/* The aspect fit of every path: the largest num:den rectangle in W x H,
 * centred (integer maths, truncating); 1 when it leaves borders. */
typedef struct PresentRect {
    int x, y, w, h;
} PresentRect;
int present_fit_aspect(int drawable_w, int drawable_h, int num, int den, PresentRect *out);
/* The wide-surface narrowing with an explicit texture limit and scale. */
int present_fit_wide_aspect_limit(int max_texture, int scale, int display_width, int *num, int *den);

/* ---- the payload of a recorded present --------------------------------------
 * 80 bytes, little-endian: overlay-needs-present, image mask, four widths,
 * four heights, the rewind slide, six present values, 12 zero bytes; then
 * the BGRA pixels of each image in mask-bit order. */
#define PRESENT_PAYLOAD_HEAD 80
enum { PRESENT_IMG_OSD = 0, PRESENT_IMG_VOLUME = 1, PRESENT_IMG_REWIND = 2, PRESENT_IMG_MENU = 3, PRESENT_IMG_N = 4 };
typedef struct PresentOverlayImage {
    const uint32_t *pixels;
    int width, height;
} PresentOverlayImage;
typedef struct PresentOverlaySet {
    PresentOverlayImage image[PRESENT_IMG_N];
    float rewind_slide;
    int needs_present;
} PresentOverlaySet;
typedef struct PresentPayload {
    PresentOverlaySet overlays; /* pixels point into the payload */
    int32_t values[6];
} PresentPayload;
/* Bytes of the payload for a set: 80 + width x height x 4 per image with
 * pixels and a positive size. */
size_t present_payload_size(const PresentOverlaySet *set);
/* Writes the payload; the bytes written, or 0 when cap is short or count
 * is not 1..6. */
size_t present_payload_write(uint8_t *dst, size_t cap, const PresentOverlaySet *set, int count, const int32_t *values);
/* Reads a payload back, checking every size against the bytes given:
 * 1, or 0 for a payload that does not hold what it says. */
int present_payload_read(const uint8_t *src, size_t size, PresentPayload *out);
/* The overlays a present records now: from the payload being replayed
 * when there is one, else from their owners. */
void present_overlays_gather(PresentOverlaySet *out);
/* A present recorded for the render thread took the overlays: their owner
 * hears it now, on the main thread, as an immediate present tells it at
 * its swap (a replay never does). */
void present_overlays_recorded(void);
/* A generated frame draws the overlays of the real present it follows (null: its owners' again). */
void present_overlays_borrow(const PresentPayload *payload);
/* Replays a recorded present: op 31 the VRAM present with its six values,
 * op 32 the wide present with the first four; the overlay answers come
 * from the payload meanwhile. 0 for an unknown op or a bad payload. */
int rth_present_payload(int op, const uint8_t *payload, size_t size);

/* The owners of the overlay images; a missing function answers "none".
 * The host installs them once the on-screen display is up. */
typedef struct PresentOverlaySources {
    int (*osd_image)(const uint32_t **pixels, int *width, int *height);
    int (*volume_image)(const uint32_t **pixels, int *width, int *height);
    int (*rewind_image)(const uint32_t **pixels, int *width, int *height);
    float (*rewind_slide)(void);
    int (*menu_image)(const uint32_t **pixels, int *width, int *height);
    int (*needs_present)(void);
    void (*present_done)(void);
    /* The drawable the images are laid out on, told before they are taken. */
    void (*view_size)(int width, int height);
} PresentOverlaySources;
void present_set_overlay_sources(const PresentOverlaySources *sources);

/* ---- swap and overlays ------------------------------------------------------ */
void gl_swap_with_osd(void);
void gl_draw_osd_image(const uint32_t *pixels, int width, int height, int dst_w, int dst_h, int dst_x, int dst_y,
                       int drawable_w, int drawable_h);
void gl_swap_now(void);
/* Buffer swaps so far, every present path together. */
uint64_t gl_present_swaps(void);
/* Draws a generated picture (rectangle x, y, w, h of a tex_w x tex_h
 * logical surface at scale) into the window as a real present would:
 * fitted (4:3 when force43), with the bezel, then the post effects. The
 * caller swaps. */
void gl_present_generated(uint32_t fbo, uint32_t tex, int tex_w, int tex_h, int x, int y, int w, int h, int linear,
                          int force43, int scale);
int gl_renderer_get_swap_interval(void);
/* Where each overlay lands on a W x H drawable (top-left origin); a
 * rectangle with zero width is not drawn. */
typedef struct PresentOsdLayout {
    int scale, margin;
    PresentRect image[PRESENT_IMG_N];
} PresentOsdLayout;
void present_osd_layout(int drawable_w, int drawable_h, const PresentOverlaySet *set, PresentOsdLayout *out);
/* The histogram bucket of a gap between swaps, in whole ms. */
int present_swap_gap_bucket(uint64_t gap_ms);

/* ---- read-backs ------------------------------------------------------------- */
int gl_renderer_capture_display_hires(uint32_t *pixels, int stride_bytes, int x, int y, int w, int h);
int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t *pixels, int capacity_pixels, int *out_w,
                                   int *out_h);
/* The drawable as RGB rows, top row first, into rgb (w x h x 3 bytes at
 * most cap); 1 with the size, 0 without a context or room. */
int gl_renderer_read_drawable_rgb(uint8_t *rgb, size_t cap, int *w, int *h);

/* ---- the present probe ring ----------------------------------------------------
 * One record per present while the recorders are on (diag_recorders.h); the
 * pixel reads and the error code only with PSX_GL_PRESENT_PROBE=1. */
typedef struct GlPresentProbe {
    uint64_t frame;
    uint64_t ticks;
    int32_t kind;
    uint32_t gl_error;
    uint16_t src[4], dst[4];
    uint8_t dst_rgb[3], src_rgb[3];
    uint8_t src_read;
} GlPresentProbe;
uint64_t gl_renderer_present_probe_total(void);
int gl_renderer_present_probe_get(uint64_t seq, GlPresentProbe *out);

#ifdef __cplusplus
}
#endif

#endif
