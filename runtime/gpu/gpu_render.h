/* The renderer backend table and the gr_* forwarders through which the GPU
 * core reaches the current backend. The forwarders also keep the HD-texture
 * runtime informed of every draw, upload, copy and fill. */
#ifndef PSX_GPU_RENDER_H
#define PSX_GPU_RENDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuBackendOps {
    const char *name;
    int (*init)(uint16_t *vram);
    int (*set_scale)(int scale);
    int (*scale)(void);
    int (*set_texture_filter)(int filter);
    int (*texture_filter)(void);
    void (*set_semi_transparency)(int enabled, int mode);
    void (*set_mask_bits)(int set_mask, int check_mask);
    void (*set_texture_window)(uint32_t window);
    void (*set_color_modulation)(int r, int g, int b, int raw);
    void (*set_precise_triangle)(int enabled, int x0, int y0, int x1, int y1, int x2, int y2);
    void (*set_perspective_triangle)(int enabled, float q0, float q1, float q2);
    void (*set_dither)(int enabled);
    void (*fill_rect)(int x, int y, int w, int h, uint16_t color15);
    void (*copy_rect)(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
    void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color15);
    void (*draw_gouraud_triangle)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                  uint16_t c2);
    void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                   int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
    void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1,
                                          int c1, int x2, int y2, int u2, int v2, int c2, uint16_t clut_x,
                                          uint16_t clut_y, uint16_t texpage, int raw);
    void (*draw_flat_rect)(int x, int y, int w, int h, uint16_t color15);
    void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                               uint16_t texpage);
    void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage);
    void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t color15);
    void (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
    int (*render_display)(uint32_t *dst, int pitch_bytes, int x, int y, int w, int h);
    int (*render_display_hires)(uint32_t *dst, int pitch_bytes, int x, int y, int w, int h);
    void (*vram_write)(int x, int y, uint16_t value);
    uint16_t (*vram_read)(int x, int y);
    void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t *src);
    void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t *dst);
    void (*set_draw_area)(int x1, int y1, int x2, int y2);
    void (*get_draw_area)(int *x1, int *y1, int *x2, int *y2);
    void (*set_draw_offset)(int x, int y);
    void (*wide_configure)(int width, int margin);
    void (*wide_set_view)(int enabled, int shift, int pad_left, int pad_right);
    void *(*wide_set_target)(int target);
    void (*wide_disable_target)(void);
    void (*wide_clear)(int target, int y, int h, uint16_t color15);
    void (*wide_clear_margins)(int target, int y, int h, uint16_t color15, int flags);
    int (*render_wide_display)(uint32_t *dst, int pitch_bytes, int target, int y, int h);
    int (*wide_dump_full)(uint32_t *dst, int capacity_pixels, int *out_w, int *out_h, int target);
    void (*set_depth_triangle)(int enabled, uint32_t a, uint32_t b, uint32_t c);
    void (*hd_texture_note)(int kind, int a, int b, int c, int d, int e, int f);
    void (*vram_upload_open)(int open);
    int (*wide_feedback_rect)(int src_target, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r,
                              int g, int b, int raw, int semi);
    void *reserved[3];
} GpuBackendOps;

extern const GpuBackendOps SW_BACKEND;

/* The OpenGL backend, above the GPU core, installs this record when its
 * context is being made: the table it offers now (null without a
 * context) and what the core asks of it beyond the table. Until it does,
 * an OpenGL request falls back to software. A record installed fills
 * every member. */
typedef struct GpuRendererSeam {
    const GpuBackendOps *(*backend)(void);
    /* Mod texture banks: whether the renderer has them; selecting one for
     * the following draws (0 deselects), non-zero on success. */
    int (*texture_banks_supported)(void);
    int (*select_texture_bank)(int bank);
    /* Per prepared triangle: whether it is a rescued wide one. */
    void (*note_wide_triangle_recovery)(int rescued);
    /* Frame generation is on (the GTE's source tracking follows it), and
     * each vertex's source record: f0, f2-f4 (three per vertex), f5, and
     * the positions as drawn. */
    int (*frame_generation)(void);
    void (*fg_source)(const uint32_t f0[3], const uint32_t f234[9], const uint32_t f5[3], const int xs[3],
                      const int ys[3]);
    /* Triangles carry precise depth. */
    int (*pgxp_render_wanted)(void);
    /* Projective drawing: whether the renderer has it now, and one
     * triangle of three vertices (x*w, y*w, w, u, v, r, g, b) with its
     * texture page, CLUT and modes. */
    int (*projective_supported)(void);
    void (*draw_projected_triangle)(const double vertices[3][8], int texpage, int clut_x, int clut_y, int raw,
                                    int semi, int perspective);
} GpuRendererSeam;

extern const GpuRendererSeam *g_gr_renderer_seam;
/* Zero while the backend holds no precise, perspective or depth state for
 * its next triangle: the software backend's triangles use up what was set
 * for them, so after one of its triangles, until a per-triangle setter
 * runs or the backend changes, a triangle that needs none has nothing to
 * clear. Always non-zero for any other backend. */
extern int g_gr_triangle_state_set;
void gr_set_renderer_seam(const GpuRendererSeam *seam);

/* 0 software, 1 OpenGL, 2 Vulkan (always falls back in this build). */
void gr_set_backend(int id);
int gr_backend(void);
void gr_refresh_backend(void);
/* Installs a table directly as a software-class backend; used by tools and
 * tests that observe the command stream. */
void gr_set_backend_table(const GpuBackendOps *ops);
const GpuBackendOps *gr_current_backend(void);
int gr_init(uint16_t *vram);

int gr_set_scale(int scale);
int gr_scale(void);
int gr_set_texture_filter(int filter);
int gr_texture_filter(void);
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set_mask, int check_mask);
void gr_set_texture_window(uint32_t window);
void gr_set_color_modulation(int r, int g, int b, int raw);
void gr_set_precise_triangle(int enabled, int x0, int y0, int x1, int y1, int x2, int y2);
void gr_set_perspective_triangle(int enabled, float q0, float q1, float q2);
void gr_set_dither(int enabled);
void gr_set_depth_triangle(int enabled, uint32_t a, uint32_t b, uint32_t c);
void gr_fill_rect(int x, int y, int w, int h, uint16_t color15);
void gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color15);
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1, int c1,
                                      int x2, int y2, int u2, int v2, int c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw);
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t color15);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage);
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t color15);
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
int gr_render_display(uint32_t *dst, int pitch_bytes, int x, int y, int w, int h);
int gr_render_display_hires(uint32_t *dst, int pitch_bytes, int x, int y, int w, int h);
void gr_vram_write(int x, int y, uint16_t value);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src);
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst);
void gr_vram_upload_begin(int x, int y, int w, int h);
void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t *src);
void gr_vram_upload_set_open(int open);
void gr_set_draw_area(int x1, int y1, int x2, int y2);
void gr_get_draw_area(int *x1, int *y1, int *x2, int *y2);
void gr_set_draw_offset(int x, int y);
void gr_wide_configure(int width, int margin);
void gr_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void *gr_wide_set_target(int target);
void gr_wide_disable_target(void);
void gr_wide_clear(int target, int y, int h, uint16_t color15);
void gr_wide_clear_margins(int target, int y, int h, uint16_t color15, int flags);
int gr_wide_feedback_rect(int src_target, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                          int b, int raw, int semi);
int gr_render_wide_display(uint32_t *dst, int pitch_bytes, int target, int y, int h);
int gr_wide_dump_full(uint32_t *dst, int capacity_pixels, int *out_w, int *out_h, int target);
int gr_wide_supported(void);

/* The Vulkan renderer is not part of this build. */
const GpuBackendOps *vk_backend_get(void);
int vk_perf_json(char *buf, int size);

#ifdef __cplusplus
}
#endif

#endif
