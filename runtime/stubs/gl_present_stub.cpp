#include "gl/gl_present.h"

// Frame generation is not built: it is never started and its queries
// answer 0.
extern "C" void gl_renderer_set_frame_generation(int) {}
extern "C" void gl_renderer_set_frame_generation_method(int) {}
extern "C" void gl_renderer_frame_gen_configure(double, double) {}
