// Stand-in for the software rasteriser until it lands: VRAM reads, writes
// and transfers act on the shared array exactly; primitives draw nothing.
#include <cstring>

#include "gpu/gpu_sw_renderer.h"

namespace {
// Borrowed from the caller of sw_init and never freed here. While it is null, writes are dropped
// and reads give 0.
uint16_t *s_vram;
// Inclusive corners x1, y1, x2, y2, at first the whole 1024x512 VRAM. They are only stored and
// read back; VRAM writes are not clipped to them.
int s_area[4] = {0, 0, 1023, 511};
} // namespace

extern "C" {
// The array must hold 1024 * 512 halfwords and outlive its use here. A second call swaps the array
// and resets the drawing area.
int sw_init(uint16_t *vram) {
    s_vram = vram;
    s_area[0] = 0;
    s_area[1] = 0;
    s_area[2] = 1023;
    s_area[3] = 511;
    return 1;
}
int sw_set_scale(int) { return 1; }
int sw_scale(void) { return 1; }
int sw_set_texture_filter(int) { return 0; }
int sw_texture_filter(void) { return 0; }
void sw_set_semi_transparency(int, int) {}
void sw_set_mask_bits(int, int) {}
void sw_set_texture_window(uint32_t) {}
void sw_set_color_modulation(int, int, int, int) {}
void sw_set_precise_triangle(int, int, int, int, int, int, int) {}
void sw_set_perspective_triangle(int, float, float, float) {}
// Fills and copies leave VRAM unchanged too; only the write and transfer-in calls alter it.
void sw_fill_rect(int, int, int, int, uint16_t) {}
void sw_copy_rect(int, int, int, int, int, int) {}
void sw_draw_flat_triangle(int, int, int, int, int, int, uint16_t) {}
void sw_draw_gouraud_triangle(int, int, uint16_t, int, int, uint16_t, int, int, uint16_t) {}
void sw_draw_textured_triangle(int, int, int, int, int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void sw_draw_shaded_textured_triangle(int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t, int) {}
void sw_draw_flat_rect(int, int, int, int, uint16_t) {}
void sw_draw_textured_rect(int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void sw_draw_textured_rect_scaled(int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void sw_draw_line(int, int, int, int, uint16_t) {}
void sw_draw_shaded_line(int, int, uint16_t, int, int, uint16_t) {}
// Returns 0 without touching the pixel buffer.
int sw_render_display(uint32_t *, int, int, int, int, int) { return 0; }
int sw_render_display_hires(uint32_t *, int, int, int, int, int) { return 0; }
// Coordinates wrap instead of failing: x 1025, y 514 becomes column 1, row 2, index 2 * 1024 + 1 =
// 2049.
void sw_vram_write(int x, int y, uint16_t value) {
    if (s_vram) s_vram[(y & 511) * 1024 + (x & 1023)] = value;
}
uint16_t sw_vram_read(int x, int y) { return s_vram ? s_vram[(y & 511) * 1024 + (x & 1023)] : 0; }
// The source is packed row by row with no padding, w * h halfwords. Each pixel wraps on its own:
// at x 1020 with w 8, the last four columns land at 0 to 3 of the same row. A zero or negative
// size copies nothing.
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src) {
    for (int i = 0; i < h; i++)
        for (int j = 0; j < w; j++) sw_vram_write(x + j, y + i, src[i * w + j]);
}
// Mirrors the transfer in, with the same packing and wrapping; dst needs room for w * h halfwords.
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst) {
    for (int i = 0; i < h; i++)
        for (int j = 0; j < w; j++) dst[i * w + j] = sw_vram_read(x + j, y + i);
}
// Stored as given, without clamping or ordering the corners.
void sw_set_draw_area(int x1, int y1, int x2, int y2) {
    s_area[0] = x1;
    s_area[1] = y1;
    s_area[2] = x2;
    s_area[3] = y2;
}
void sw_get_draw_area(int *x1, int *y1, int *x2, int *y2) {
    *x1 = s_area[0];
    *y1 = s_area[1];
    *x2 = s_area[2];
    *y2 = s_area[3];
}
void sw_set_draw_offset(int, int) {}
void sw_wide_configure(int, int) {}
void sw_wide_set_view(int, int, int, int) {}
void *sw_wide_set_target(int) { return nullptr; }
void sw_wide_disable_target(void) {}
void sw_wide_clear(int, int, int, uint16_t) {}
void sw_wide_clear_margins(int, int, int, uint16_t, int) {}
int sw_render_wide_display(uint32_t *, int, int, int, int) { return 0; }
int sw_wide_dump_full(uint32_t *, int, int *, int *, int) { return 0; }
int sw_wide_feedback_rect(int, int, int, int, int, int, int, int, int, int, int, int) { return 0; }
// Gives the full 8-bit coordinate range, 0 to 255 on both axes, whatever the triangle.
void sw_tri_uv_limits(int, int, int, int, int, int, int, int, int, int, int, int, int, uint32_t out[4]) {
    out[0] = out[1] = 0;
    out[2] = out[3] = 255;
}
}
