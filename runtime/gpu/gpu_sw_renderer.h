/* The 1x software rasteriser: the operations of the software backend
 * table, drawing straight into the shared VRAM array. */
#ifndef PSX_GPU_SW_RENDERER_H
#define PSX_GPU_SW_RENDERER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int sw_init(uint16_t *vram);
/* Releases the surfaces and puts the whole rasteriser back as a process
 * starts it: no VRAM, scale 1, no filter, no wide surfaces, no precise or
 * perspective triangle pending. */
void sw_reset(void);
/* Points the rasteriser at another 1024 x 512 copy of VRAM; nothing else
 * changes (a backend that keeps several CPU copies swaps them this way). */
void sw_rebind_vram(uint16_t *vram);
/* Exact-1x mode: no texture filter and no precise or perspective extras
 * while on; the requested filter comes back when it goes off. */
void sw_set_faithful_authority(int on);
int sw_faithful_authority(void);
/* Triangles accepted as perspective-correct so far. */
int sw_perspective_triangle_count(void);
int sw_set_scale(int scale);
int sw_scale(void);
int sw_set_texture_filter(int filter);
int sw_texture_filter(void);
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set_mask, int check_mask);
void sw_set_texture_window(uint32_t window);
void sw_set_color_modulation(int r, int g, int b, int raw);
void sw_set_precise_triangle(int enabled, int x0, int y0, int x1, int y1, int x2, int y2);
void sw_set_perspective_triangle(int enabled, float q0, float q1, float q2);
void sw_fill_rect(int x, int y, int w, int h, uint16_t color15);
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color15);
void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1, int c1,
                                      int x2, int y2, int u2, int v2, int c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw);
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t color15);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage);
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t color15);
void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
int sw_render_display(uint32_t *dst, int pitch_bytes, int x, int y, int w, int h);
int sw_render_display_hires(uint32_t *dst, int pitch_bytes, int x, int y, int w, int h);
void sw_vram_write(int x, int y, uint16_t value);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst);
void sw_set_draw_area(int x1, int y1, int x2, int y2);
void sw_get_draw_area(int *x1, int *y1, int *x2, int *y2);
void sw_set_draw_offset(int x, int y);
void sw_wide_configure(int width, int margin);
void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void *sw_wide_set_target(int target);
void sw_wide_disable_target(void);
void sw_wide_clear(int target, int y, int h, uint16_t color15);
void sw_wide_clear_margins(int target, int y, int h, uint16_t color15, int flags);
int sw_render_wide_display(uint32_t *dst, int pitch_bytes, int target, int y, int h);
int sw_wide_dump_full(uint32_t *dst, int capacity_pixels, int *out_w, int *out_h, int target);
int sw_wide_width(void);
/* A 16 x 16 textured tile drawn into the current wide surface only. */
void sw_wide_emit_tile(int top, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                       uint32_t color24, int semi_on, int semi_mode, int raw);
int sw_wide_feedback_rect(int src_target, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                          int b, int raw, int semi);

/* Texel limits a triangle samples: u min, v min, u max, v max. */
void sw_tri_uv_limits(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
                      int perspective, uint32_t out[4]);

#ifdef __cplusplus
}
#endif

#endif
