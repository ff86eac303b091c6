#include "gl/gl_present.h"

// Temporal blending, the present thread and frame generation are not
// built: they are never started and their queries answer 0.
extern "C" void gl_renderer_set_interpolation_suspended(int) {}
extern "C" int gl_renderer_interpolation_owns_cadence(void) { return 0; }
extern "C" void gl_renderer_set_interpolation(int, double, int, double, int) {}
extern "C" void gl_renderer_set_present_thread(int, int) {}
extern "C" void gl_renderer_set_frame_generation(int) {}
extern "C" void gl_renderer_set_frame_generation_method(int) {}
extern "C" void gl_renderer_frame_gen_configure(double, double) {}
