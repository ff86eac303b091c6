#include "gl/gl_present.h"

// Frame generation and the render thread are not built: they are never
// started and their queries answer 0.
extern "C" void gl_renderer_set_frame_generation(int) {}
extern "C" void gl_renderer_set_frame_generation_method(int) {}
extern "C" void gl_renderer_frame_gen_configure(double, double) {}
extern "C" int gl_renderer_render_thread_start(int) { return 0; }
extern "C" void gl_renderer_render_thread_frame_boundary(void) {}
extern "C" int gl_renderer_render_thread_active(void) { return 0; }
