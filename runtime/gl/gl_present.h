/* What the host frame asks of the OpenGL renderer's presentation side:
 * presents, swap interval, interpolation, frame generation and the render
 * thread. Called by the VBlank frame, the cadence rules and the software
 * present path only while OpenGL is the active backend (g_gl_active),
 * except for the queries, which answer 0 without a context. */
#ifndef PSX_GL_PRESENT_H
#define PSX_GL_PRESENT_H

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
int gl_renderer_swap_timing_json(char *buf, int size);
void gl_renderer_set_present_thread(int on, int slots);
void gl_renderer_set_frame_generation(int on);
void gl_renderer_set_frame_generation_method(int method);
void gl_renderer_frame_gen_configure(double host_hz, double guest_hz);
void gl_renderer_set_display_aspect(int num, int den);
int gl_renderer_fit_wide_aspect(int display_width, int *num, int *den);
/* The render thread: start (non-zero on success), the frame boundary,
 * and the queries of the cadence rules. */
int gl_renderer_render_thread_start(int frames);
void gl_renderer_render_thread_frame_boundary(void);
int gl_renderer_render_thread_active(void);
int gl_renderer_vendor_is_nvidia(void);

#ifdef __cplusplus
}
#endif

#endif
