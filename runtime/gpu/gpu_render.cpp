// The renderer backend table and its forwarders. The GPU core never draws
// itself: everything goes through the current table, and the forwarders
// keep texture replacement (the watch it installs, gpu/gpu_seams.h) told
// of what each operation may have changed. The OpenGL backend installs
// itself as the renderer seam (gpu_render.h) when its context comes up.
#include "gpu/gpu_render.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_seams.h"

// Sends each gr_ call through the function table in s_gr.ops, which gr_set_backend or
// gr_set_backend_table selects. On the way it keeps a copy of the blend, texture window, offset
// and perspective state, since the texture watch needs them to work out which texels a draw reads
// and which part of VRAM it changes. Sampled texels are reported before the backend draws, changed
// areas afterwards. A shared flag, g_gr_triangle_state_set, tells the triangle preparation whether
// the backend may still hold per-triangle state. The table is filled by position, so its slot
// count is checked at compile time.
static_assert(sizeof(GpuBackendOps) == 48 * sizeof(void *), "the backend table has 48 pointer slots");

// Entries must stay in the order of the struct's members. A null slot marks an operation this
// backend lacks, so its forwarder has to test the slot before calling.
extern "C" const GpuBackendOps SW_BACKEND = {
    "software",
    sw_init,
    sw_set_scale,
    sw_scale,
    sw_set_texture_filter,
    sw_texture_filter,
    sw_set_semi_transparency,
    sw_set_mask_bits,
    sw_set_texture_window,
    sw_set_color_modulation,
    sw_set_precise_triangle,
    sw_set_perspective_triangle,
    nullptr, // set_dither
    sw_fill_rect,
    sw_copy_rect,
    sw_draw_flat_triangle,
    sw_draw_gouraud_triangle,
    sw_draw_textured_triangle,
    sw_draw_shaded_textured_triangle,
    sw_draw_flat_rect,
    sw_draw_textured_rect,
    sw_draw_textured_rect_scaled,
    sw_draw_line,
    sw_draw_shaded_line,
    sw_render_display,
    sw_render_display_hires,
    sw_vram_write,
    sw_vram_read,
    sw_vram_transfer_in,
    sw_vram_transfer_out,
    sw_set_draw_area,
    sw_get_draw_area,
    sw_set_draw_offset,
    sw_wide_configure,
    sw_wide_set_view,
    sw_wide_set_target,
    sw_wide_disable_target,
    sw_wide_clear,
    sw_wide_clear_margins,
    sw_render_wide_display,
    sw_wide_dump_full,
    nullptr, // set_depth_triangle
    nullptr, // hd_texture_note
    nullptr, // vram_upload_open
    sw_wide_feedback_rect,
    {nullptr, nullptr, nullptr},
};

namespace {

// What the next drawing call is given besides the primitive: perspective,
// blending, texture window and drawing offset; gr_init starts it anew.
struct HdCall {
    // True only when the weights set for the coming triangle were all positive. The triangle
    // forwarders reset it, so it describes one triangle at most.
    int perspective = 0;
    int semi = 0;
    uint32_t texture_window = 0;
    // Kept because boxes arrive at the forwarders before the offset is applied, while the watch
    // needs real VRAM positions.
    int offset_x = 0;
    int offset_y = 0;
};

// The renderer seam's record: the current table first (read by every
// primitive), which renderer it is, the state set for the next drawing
// call, the texture watch and VRAM.
struct Renderer {
    // Never null: a missing table is replaced by the software one, so the forwarders use it
    // without a test.
    const GpuBackendOps *ops = &SW_BACKEND;
    // The software table is current: each triangle it draws consumes the
    // precise and perspective state set for it.
    bool sw_table = true;
    // 1 for OpenGL, 2 for Vulkan, 0 for the software table and also for a table given through
    // gr_set_backend_table.
    int effective = 0;
    HdCall hd;
    const GpuTextureWatch *watch = nullptr;
    // The buffer given to gr_init; it is only remembered here, not freed.
    uint16_t *vram = nullptr;
};
Renderer s_gr;

// Also the null check for the watch: code that goes on to call note relies on it.
bool watching() {
    const GpuTextureWatch *w = s_gr.watch;
    return w && w->active();
}
bool dumping() {
    const GpuTextureWatch *w = s_gr.watch;
    return w && w->dump_enabled();
}

// Call only after watching() was true, as the watch is used without a test. Kind 0 reports changed
// pixels, 1 a finished upload and 2 the start of one. A backend with its own hook gets the note
// instead of the watch, and then without the source pointer.
void note(int kind, int a, int b, int c, int d, const uint16_t *src = nullptr) {
    if (s_gr.ops->hd_texture_note) {
        s_gr.ops->hd_texture_note(kind, a, b, c, d, 0, 0);
        return;
    }
    if (kind == 0) s_gr.watch->invalidate(a, b, c, d);
    if (kind == 1) s_gr.watch->track_upload(a, b, c, d, src);
    if (kind == 2) s_gr.watch->begin_upload(a, b, c, d);
}

// What a primitive may have drawn: its box moved by the drawing offset and
// clipped to the drawing area.
void draw_rect_rule(int x0, int y0, int x1, int y1) {
    int ax1 = 0, ay1 = 0, ax2 = 0, ay2 = 0;
    // The drawing area has no copy in this layer, so the backend is asked for it.
    s_gr.ops->get_draw_area(&ax1, &ay1, &ax2, &ay2);
    x0 = std::max(x0 + s_gr.hd.offset_x, ax1);
    x1 = std::min(x1 + s_gr.hd.offset_x, ax2);
    y0 = std::max(y0 + s_gr.hd.offset_y, ay1);
    y1 = std::min(y1 + s_gr.hd.offset_y, ay2);
    if (x0 > x1 || y0 > y1) return;
    // Both corners are inclusive, hence the + 1. A box from 300 to 340 in an area ending at 319 is
    // noted as x 300 with width 20.
    if (watching()) note(0, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

void box3(int x0, int y0, int x1, int y1, int x2, int y2) {
    // The test comes first so that the box is not worked out for nobody.
    if (watching())
        draw_rect_rule(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}), std::max({y0, y1, y2}));
}

// One axis of a half-open texel span in either direction.
void observe_axis(int start, int end, uint32_t &lo_out, uint32_t &hi_out) {
    // The end texel itself is not read, in either direction. A span from 0 to 32 covers 0 to 31,
    // and a mirrored one from 32 to 0 covers 1 to 32. Equal ends count as one texel.
    int lo = std::min(start, end), hi = std::max(start, end);
    if (end - start > 0 && lo < hi) hi--;
    if (end - start < 0 && lo < hi) lo++;
    // Texel coordinates wrap at 256, so a span across that border falls into two pieces, and the
    // full range is reported instead. From 250 to 260 gives 0 to 255, while 256 to 272 stays
    // within one page and gives 0 to 15.
    if ((lo >> 8) != (hi >> 8)) {
        lo_out = 0;
        hi_out = 255;
    } else {
        lo_out = static_cast<uint32_t>(lo) & 255u;
        hi_out = static_cast<uint32_t>(hi) & 255u;
    }
}

void observe_rect(int u0, int v0, int u1, int v1, uint16_t cx, uint16_t cy, uint16_t tp) {
    // Sampled texels matter only while textures are being dumped, and this path is not used for
    // OpenGL.
    if (s_gr.effective == 1 || !dumping()) return;
    GpuHdTexelRect r;
    observe_axis(u0, u1, r.u_min, r.u_max);
    observe_axis(v0, v1, r.v_min, r.v_max);
    s_gr.watch->observe_draw(tp, cx, cy, &r, s_gr.hd.texture_window, s_gr.hd.semi);
}

void observe_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
                      uint16_t cx, uint16_t cy, uint16_t tp) {
    if (s_gr.effective == 1 || !dumping()) return;
    // The pixel returned is dropped; the read is made for its effect on the backend before the
    // watch looks at the draw.
    if (s_gr.effective == 2) s_gr.ops->vram_read(0, 0);
    uint32_t lim[4];
    // Depends on the perspective flag, so the forwarder may reset that flag only after this has
    // run.
    sw_tri_uv_limits(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, s_gr.hd.perspective, lim);
    GpuHdTexelRect r{lim[0], lim[1], lim[2], lim[3]};
    s_gr.watch->observe_draw(tp, cx, cy, &r, s_gr.hd.texture_window, s_gr.hd.semi);
}

// The software table's triangle took whatever per-triangle state was set.
inline void triangle_drawn() { g_gr_triangle_state_set = !s_gr.sw_table; }

// The OpenGL backend's current table; none while it never installed itself.
const GpuBackendOps *opengl_table() {
    // Asked anew on each call, so a table that the backend has since replaced is picked up by
    // gr_refresh_backend.
    const GpuRendererSeam *r = g_gr_renderer_seam;
    return r ? r->backend() : nullptr;
}

} // namespace

extern "C" {

const GpuRendererSeam *g_gr_renderer_seam;
// Starts at 1 because nothing is known of the backend's state yet. Only a triangle drawn by the
// software table lowers it to 0; the setters and each change of table raise it again.
int g_gr_triangle_state_set = 1;

void gr_set_renderer_seam(const GpuRendererSeam *seam) { g_gr_renderer_seam = seam; }
void gr_set_texture_watch(const GpuTextureWatch *watch) { s_gr.watch = watch; }
uint16_t *gr_vram(void) { return s_gr.vram; }

// Only selects the table; it does not initialise it. gr_init calls init on whichever table is
// current at that moment. An id other than 1 or 2 selects software without a message.
void gr_set_backend(int id) {
    if (id == 1 || id == 2) {
        const GpuBackendOps *t = id == 1 ? opengl_table() : vk_backend_get();
        const char *word = id == 1 ? "opengl" : "vulkan";
        if (t) {
            s_gr.ops = t;
            s_gr.effective = id;
            s_gr.sw_table = false;
            // The new table may hold state from earlier use, so the next triangle must go through
            // the preparation.
            g_gr_triangle_state_set = 1;
            std::printf("quorvalen: renderer = %s (%s)\n", word, t->name);
            return;
        }
        std::printf("quorvalen: renderer = %s requested but unavailable \xE2\x80\x94 falling back to software\n", word);
    }
    s_gr.ops = &SW_BACKEND;
    s_gr.effective = 0;
    s_gr.sw_table = true;
    g_gr_triangle_state_set = 1;
}

int gr_backend(void) { return s_gr.effective; }

void gr_refresh_backend(void) {
    if (s_gr.effective != 1) return;
    // If the renderer offers no table just now, the previous one stays in use.
    if (const GpuBackendOps *t = opengl_table()) s_gr.ops = t;
    g_gr_triangle_state_set = 1;
}

void gr_set_backend_table(const GpuBackendOps *ops) {
    s_gr.ops = ops ? ops : &SW_BACKEND;
    // A custom table reports backend 0 just as software does. Only sw_table tells them apart, and
    // it decides whether a drawn triangle counts as having used up its state.
    s_gr.effective = 0;
    s_gr.sw_table = s_gr.ops == &SW_BACKEND;
    g_gr_triangle_state_set = 1;
}

const GpuBackendOps *gr_current_backend(void) { return s_gr.ops; }

int gr_init(uint16_t *vram) {
    s_gr.vram = vram;
    // The watch learns of VRAM here, before the backend starts. One installed later is not given
    // the pointer by gr_set_texture_watch.
    if (s_gr.watch) s_gr.watch->set_vram(vram);
    int r = s_gr.ops->init(vram);
    g_gr_triangle_state_set = 1;
    // Offset, texture window and blending fall back to zero, so a caller that needs other values
    // has to set them again after this.
    s_gr.hd = HdCall{};
    return r;
}

int gr_set_scale(int scale) { return s_gr.ops->set_scale(scale); }
int gr_scale(void) { return s_gr.ops->scale(); }
int gr_set_texture_filter(int filter) { return s_gr.ops->set_texture_filter(filter); }
int gr_texture_filter(void) { return s_gr.ops->texture_filter(); }

void gr_set_semi_transparency(int enabled, int mode) {
    // Only the on/off part is kept, for the watch; the blend mode goes to the backend alone.
    s_gr.hd.semi = enabled;
    s_gr.ops->set_semi_transparency(enabled, mode);
}

void gr_set_mask_bits(int set_mask, int check_mask) { s_gr.ops->set_mask_bits(set_mask, check_mask); }

void gr_set_texture_window(uint32_t window) {
    s_gr.ops->set_texture_window(window);
    s_gr.hd.texture_window = window;
}

void gr_set_color_modulation(int r, int g, int b, int raw) { s_gr.ops->set_color_modulation(r, g, b, raw); }

void gr_set_precise_triangle(int enabled, int x0, int y0, int x1, int y1, int x2, int y2) {
    // Raised even when the call clears the state. The flag means that state may be present, not
    // that a correction is on.
    g_gr_triangle_state_set = 1;
    if (s_gr.ops->set_precise_triangle) s_gr.ops->set_precise_triangle(enabled, x0, y0, x1, y1, x2, y2);
}

void gr_set_perspective_triangle(int enabled, float q0, float q1, float q2) {
    g_gr_triangle_state_set = 1;
    // A zero or negative weight makes this layer treat the triangle as affine when it works out
    // the texel range. The backend still gets the values as they came.
    s_gr.hd.perspective = enabled && q0 > 0 && q1 > 0 && q2 > 0;
    if (s_gr.ops->set_perspective_triangle) s_gr.ops->set_perspective_triangle(enabled, q0, q1, q2);
}

void gr_set_dither(int enabled) {
    if (s_gr.ops->set_dither) s_gr.ops->set_dither(enabled);
}

void gr_set_depth_triangle(int enabled, uint32_t a, uint32_t b, uint32_t c) {
    g_gr_triangle_state_set = 1;
    // The software table has no depth slot, so there the call only raises the flag.
    if (s_gr.ops->set_depth_triangle) s_gr.ops->set_depth_triangle(enabled, a, b, c);
}

void gr_fill_rect(int x, int y, int w, int h, uint16_t color15) {
    s_gr.ops->fill_rect(x, y, w, h, color15);
    // Fills are noted with the rectangle as given, without the drawing offset or the clip that
    // primitives go through.
    if (watching()) note(0, x, y, w, h);
}

// The copy is bracketed: the watch or the backend's hook is told both rectangles before the pixels
// move, and is told of the end afterwards. With nobody watching, only the copy itself is done.
void gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!watching()) {
        s_gr.ops->copy_rect(sx, sy, dx, dy, w, h);
        return;
    }
    if (s_gr.ops->hd_texture_note) {
        // Kind 3 puts the destination and size first and the source last, the reverse of this
        // function's own order. Kind 4 closes the bracket and carries no coordinates.
        s_gr.ops->hd_texture_note(3, dx, dy, w, h, sx, sy);
        s_gr.ops->copy_rect(sx, sy, dx, dy, w, h);
        s_gr.ops->hd_texture_note(4, 0, 0, 0, 0, 0, 0);
        return;
    }
    if (s_gr.effective == 2) s_gr.ops->vram_read(0, 0);
    s_gr.watch->begin_copy(sx, sy, dx, dy, w, h);
    s_gr.ops->copy_rect(sx, sy, dx, dy, w, h);
    // Read once more after the copy, so that end_copy comes after the backend has dealt with a
    // read that follows it.
    if (s_gr.effective == 2) s_gr.ops->vram_read(0, 0);
    s_gr.watch->end_copy();
}

// What the forwarder itself keeps is set before the backend draws (the
// draw reads none of it); with no texture watch the backend's call is the
// last thing done, and the watch's note follows it on its own road.
[[gnu::noinline]] static void flat_triangle_watched(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color15) {
    s_gr.ops->draw_flat_triangle(x0, y0, x1, y1, x2, y2, color15);
    box3(x0, y0, x1, y1, x2, y2);
}

void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color15) {
    triangle_drawn();
    // Untextured triangles use no weights, but the flag is still reset so that it does not carry
    // over to the next textured one.
    s_gr.hd.perspective = 0;
    if (s_gr.watch) {
        flat_triangle_watched(x0, y0, x1, y1, x2, y2, color15);
        return;
    }
    s_gr.ops->draw_flat_triangle(x0, y0, x1, y1, x2, y2, color15);
}

[[gnu::noinline]] static void gouraud_triangle_watched(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                                                int y2, uint16_t c2) {
    s_gr.ops->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    box3(x0, y0, x1, y1, x2, y2);
}

void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2) {
    triangle_drawn();
    s_gr.hd.perspective = 0;
    if (s_gr.watch) {
        gouraud_triangle_watched(x0, y0, c0, x1, y1, c1, x2, y2, c2);
        return;
    }
    s_gr.ops->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}

void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    // Runs ahead of the draw and of the perspective reset at the end, as the texel range is worked
    // out from that flag.
    observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    s_gr.ops->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    triangle_drawn();
    box3(x0, y0, x1, y1, x2, y2);
    s_gr.hd.perspective = 0;
}

void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1, int c1,
                                      int x2, int y2, int u2, int v2, int c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw) {
    observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    s_gr.ops->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                       texpage, raw);
    triangle_drawn();
    box3(x0, y0, x1, y1, x2, y2);
    s_gr.hd.perspective = 0;
}

[[gnu::noinline]] static void flat_rect_watched(int x, int y, int w, int h, uint16_t color15) {
    s_gr.ops->draw_flat_rect(x, y, w, h, color15);
    // The watch's boxes are inclusive, so a width of 8 at x 10 ends at 17. An empty rectangle is
    // not noted, since its right edge would lie left of its left one.
    if (w > 0 && h > 0 && watching()) draw_rect_rule(x, y, x + w - 1, y + h - 1);
}

void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t color15) {
    if (s_gr.watch) {
        flat_rect_watched(x, y, w, h, color15);
        return;
    }
    s_gr.ops->draw_flat_rect(x, y, w, h, color15);
}

void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage) {
    // One texel per pixel, so the texel span is as long as the rectangle; observe_axis leaves out
    // the end texel.
    observe_rect(u, v, u + w, v + h, clut_x, clut_y, texpage);
    s_gr.ops->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
    if (w > 0 && h > 0 && watching()) draw_rect_rule(x, y, x + w - 1, y + h - 1);
}

void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage) {
    // The corners are passed in their own order, as observe_axis needs the direction to drop the
    // right end of a mirrored span.
    observe_rect(u0, v0, u1, v1, clut_x, clut_y, texpage);
    s_gr.ops->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    if (w > 0 && h > 0 && watching()) draw_rect_rule(x, y, x + w - 1, y + h - 1);
}

void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t color15) {
    s_gr.ops->draw_line(x0, y0, x1, y1, color15);
    // The line's whole bounding box is noted, which for a slanted line covers more pixels than it
    // touches.
    if (watching()) draw_rect_rule(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    s_gr.ops->draw_shaded_line(x0, y0, c0, x1, y1, c1);
    if (watching()) draw_rect_rule(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

int gr_render_display(uint32_t *dst, int pitch, int x, int y, int w, int h) { return s_gr.ops->render_display(dst, pitch, x, y, w, h); }
int gr_render_display_hires(uint32_t *dst, int pitch, int x, int y, int w, int h) {
    return s_gr.ops->render_display_hires(dst, pitch, x, y, w, h);
}

void gr_vram_write(int x, int y, uint16_t value) {
    s_gr.ops->vram_write(x, y, value);
    if (watching()) note(0, x, y, 1, 1);
}

uint16_t gr_vram_read(int x, int y) { return s_gr.ops->vram_read(x, y); }

void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src) {
    s_gr.ops->vram_transfer_in(x, y, w, h, src);
    // The note comes after the transfer and hands over the source texels too, for the watch to
    // track the upload.
    if (watching()) note(1, x, y, w, h, src);
}

void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst) { s_gr.ops->vram_transfer_out(x, y, w, h, dst); }

void gr_vram_upload_begin(int x, int y, int w, int h) {
    // The backend learns of the upload first and the watch second. gr_vram_upload_commit closes in
    // the reverse order, so the note of the finished upload is made while the backend still has it
    // open.
    if (s_gr.ops->vram_upload_open) s_gr.ops->vram_upload_open(1);
    if (watching()) note(2, x, y, w, h);
}

void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t *src) {
    // Each commit transfers and notes the given rectangle, then closes the upload; a caller with
    // more to send has to open it again.
    s_gr.ops->vram_transfer_in(x, y, w, h, src);
    if (watching()) note(1, x, y, w, h, src);
    if (s_gr.ops->vram_upload_open) s_gr.ops->vram_upload_open(0);
}

void gr_vram_upload_set_open(int open) {
    if (s_gr.ops->vram_upload_open) s_gr.ops->vram_upload_open(open ? 1 : 0);
}

void gr_set_draw_area(int x1, int y1, int x2, int y2) { s_gr.ops->set_draw_area(x1, y1, x2, y2); }
void gr_get_draw_area(int *x1, int *y1, int *x2, int *y2) { s_gr.ops->get_draw_area(x1, y1, x2, y2); }

void gr_set_draw_offset(int x, int y) {
    s_gr.ops->set_draw_offset(x, y);
    // Kept in step with the backend's offset. If the two differed, the watch would be told of the
    // wrong part of VRAM.
    s_gr.hd.offset_x = x;
    s_gr.hd.offset_y = y;
}

// The wide operations are optional. With a null slot the call does nothing, and those with a
// result return null or 0.
void gr_wide_configure(int width, int margin) {
    if (s_gr.ops->wide_configure) s_gr.ops->wide_configure(width, margin);
}
void gr_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    if (s_gr.ops->wide_set_view) s_gr.ops->wide_set_view(enabled, shift, pad_left, pad_right);
}
void *gr_wide_set_target(int target) { return s_gr.ops->wide_set_target ? s_gr.ops->wide_set_target(target) : nullptr; }
void gr_wide_disable_target(void) {
    if (s_gr.ops->wide_disable_target) s_gr.ops->wide_disable_target();
}
void gr_wide_clear(int target, int y, int h, uint16_t color15) {
    if (s_gr.ops->wide_clear) s_gr.ops->wide_clear(target, y, h, color15);
}
void gr_wide_clear_margins(int target, int y, int h, uint16_t color15, int flags) {
    if (s_gr.ops->wide_clear_margins) s_gr.ops->wide_clear_margins(target, y, h, color15, flags);
}
int gr_wide_feedback_rect(int src_target, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                          int b, int raw, int semi) {
    return s_gr.ops->wide_feedback_rect ? s_gr.ops->wide_feedback_rect(src_target, src_x, src_y, dst_x, dst_y, w, h, r, g, b, raw, semi)
                                   : 0;
}
int gr_render_wide_display(uint32_t *dst, int pitch, int target, int y, int h) {
    return s_gr.ops->render_wide_display ? s_gr.ops->render_wide_display(dst, pitch, target, y, h) : 0;
}
int gr_wide_dump_full(uint32_t *dst, int capacity, int *out_w, int *out_h, int target) {
    return s_gr.ops->wide_dump_full ? s_gr.ops->wide_dump_full(dst, capacity, out_w, out_h, target) : 0;
}
// One slot stands for the whole group: a table that can show a wide picture is taken to support
// wide drawing.
int gr_wide_supported(void) { return s_gr.ops->render_wide_display != nullptr; }

// With no table here, gr_set_backend(2) prints its fallback message and ends up on software.
const GpuBackendOps *vk_backend_get(void) { return nullptr; }

int vk_perf_json(char *buf, int size) {
    // The text takes three bytes with its terminator, so a size of 3 is the smallest that works.
    // Below that the buffer is left untouched and 0 is returned; otherwise the result is 2, the
    // length without the terminator.
    if (!buf || size <= 2) return 0;
    std::memcpy(buf, "[]", 3);
    return 2;
}

} // extern "C"
