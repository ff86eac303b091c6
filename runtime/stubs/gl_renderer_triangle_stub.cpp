#include "gl/gl_renderer_triangle.h"

// Without the OpenGL renderer nobody draws with frame generation or depth.
extern "C" {
int gl_renderer_frame_generation(void) { return 0; }
void gl_renderer_fg_source(const uint32_t *, const uint32_t *, const uint32_t *, const int *, const int *) {}
}
