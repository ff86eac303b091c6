#include "gpu/gpu_precise.h"

#include "gpu/gpu_render.h"

// Without precise geometry every triangle is drawn from its integer
// vertices, affinely textured.
extern "C" {
int s_native_wide_projection_correction;
void prepare_precise_triangle(int, int, int, const int *, const int *) {
    gr_set_perspective_triangle(0, 0, 0, 0);
    gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
}
void prepare_texture_triangle(int, int, int) { gr_set_perspective_triangle(0, 0, 0, 0); }
int gpu_texture_correction_enabled(void) { return 0; }
}
