#include "gl/gl_present.h"

// The OpenGL presentation side is not built: presents are never reached
// (g_gl_active stays 0) and the queries answer 0.
extern "C" void gl_renderer_present_vram(int, int, int, int, int, int) {}
extern "C" int gl_renderer_present_wide_fbo(int, int, int, int) { return 0; }
extern "C" void gl_renderer_present(uint32_t *, int, int, int, int, int, uint64_t, uint64_t, uint64_t, uint64_t, int,
                                    int, int) {}
extern "C" void gl_renderer_present_blank(void) {}
extern "C" void gl_renderer_set_fmv_filter(int) {}
extern "C" void gl_renderer_note_present_depth24(int) {}
extern "C" void gl_renderer_set_interpolation_suspended(int) {}
extern "C" int gl_renderer_interpolation_owns_cadence(void) { return 0; }
extern "C" void gl_renderer_set_interpolation(int, double, int, double, int) {}
extern "C" void gl_renderer_set_swap_interval(int) {}
extern "C" int gl_renderer_swap_timing_json(char *buf, int size) {
    if (buf && size > 0) buf[0] = '\0';
    return 0;
}
extern "C" void gl_renderer_set_present_thread(int, int) {}
extern "C" void gl_renderer_set_frame_generation(int) {}
extern "C" void gl_renderer_set_frame_generation_method(int) {}
extern "C" void gl_renderer_frame_gen_configure(double, double) {}
extern "C" void gl_renderer_set_display_aspect(int, int) {}
extern "C" int gl_renderer_fit_wide_aspect(int, int *, int *) { return 0; }
extern "C" int gl_renderer_render_thread_start(int) { return 0; }
extern "C" void gl_renderer_render_thread_frame_boundary(void) {}
extern "C" int gl_renderer_render_thread_active(void) { return 0; }
extern "C" int gl_renderer_vendor_is_nvidia(void) { return 0; }
