#include "gl/gl_renderer_triangle.h"

// Rescued wide triangles are noted by the render thread, not built yet.
extern "C" {
void gl_renderer_note_wide_triangle_recovery(int) {}
}
