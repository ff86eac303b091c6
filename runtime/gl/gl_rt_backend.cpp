// GL_RT_BACKEND: the backend table while the render thread runs. Each
// operation records its op into the ring, takes the render thread and runs
// the GL_BACKEND operation at once, or answers from the emulation-side
// mirrors. Nothing here touches GL while the render thread owns the
// context; everything runs on the emulation thread.
#include <cstring>

#include "gl/gl_backend.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_thread.h"
#include "gl/gl_rt_internal.h"
#include "gl/gl_wide.h"
#include "gpu/gpu.h"
#include "gpu/gpu_sw_renderer.h"
#include "hdtex/gpu_hd_textures.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_gpu_stage.h"
#include "widescreen/ws_present.h"

namespace glr {

// False also on the render thread itself, so a table call made during the replay runs the
// GL_BACKEND operation directly instead of recording again.
bool rth_recording() { return gl_rt().rth_on && !rt_on_render_thread() && !rt_held(); }

namespace {

// Records op 33 ahead of the operation when the widescreen engine's
// composite answers changed since the last one recorded.
void composite_rule() {
    GlRenderThread &R = gl_rt();
    if (R.rthm_wide_w <= 0) return;
    const int flat = gpu_ws_nw_flat_backdrop_enabled() ? 1 : 0;
    const int vp = gpu_ws_netplay_local_viewport_width();
    const int full = 0; // the engine has no full-composite background yet
    if (flat == R.rthe_flat_bd && vp == R.rthe_vp_w && full == R.rthe_bg_full) return;
    R.rthe_flat_bd = flat, R.rthe_vp_w = vp, R.rthe_bg_full = full;
    // Goes to the ring directly, as rth_begin would call this function again. The 12 bytes are the
    // three words, and they are committed before rth_begin opens the operation's own record.
    if (auto *p = static_cast<int32_t *>(rt_cmd_begin(RTOP_COMPOSITE_MODE, 0, 12))) {
        p[0] = flat, p[1] = vp, p[2] = full;
        rt_cmd_commit();
    }
}

uint32_t word(int v) { return static_cast<uint32_t>(v); }
uint32_t word(uint32_t v) { return v; }
uint32_t word(uint16_t v) { return v; }
// The bit pattern, not the value: 1.0f becomes 0x3F800000, while a conversion would turn 0.5f into
// 0.
uint32_t word(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

// One fixed-size record of the arguments as 32-bit words; false when the
// operation has to run immediately instead.
template <typename... A> bool record(uint16_t op, uint16_t flags, A... args) {
    // One word an argument, in the order given, which the replay has to read them back in:
    // rtb_draw_line's five make 20 bytes. At false, rth_begin has either found recording off or
    // taken the render thread, so the caller's direct GL_BACKEND call comes after everything
    // recorded before it. The wrappers below rely on this; one that ignored the result would lose
    // the operation.
    constexpr uint32_t n = sizeof...(A);
    auto *p = static_cast<uint32_t *>(rth_begin(op, flags, 4 * n, "oversize"));
    if (!p) return false;
    const uint32_t w[n] = {word(args)...};
    std::memcpy(p, w, sizeof w);
    rt_cmd_commit();
    return true;
}
// The widescreen tag is asked for now, on the emulation thread, because it describes the primitive
// being issued; by the replay the engine may have moved on.
template <typename... A> bool record_draw(uint16_t op, A... args) { return record(op, rth_draw_flags(), args...); }

const GpuBackendOps &B = GL_BACKEND;

int rtb_init(uint16_t *vram) {
    GlRenderThread &R = gl_rt();
    if (R.rth_on && !rt_on_render_thread()) rth_take("init");
    // The public pointer is replaced on either thread. B.init is given the public memory too, so
    // the private copy has to be bound again after it, not before.
    if (R.rth_on) R.rth_vram_pub = vram;
    R.rth_a0_open = 0;
    const int r = B.init(vram);
    gpu_hd_textures_bind_vram(vram);
    // Reached on the render thread too: it goes on drawing into its copy.
    if (R.rth_on && !rt_held()) rth_bind_vram(R.rth_vram_priv);
    return r;
}
int rtb_set_scale(int scale) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    rth_take("set_scale");
    const int r = B.set_scale(scale);
    // Read back from the context, not copied from the argument: the mirror must hold the scale in
    // effect after the call, which rtb_scale reports while recording.
    R.rthm_scale = G.out_scale;
    return r;
}
int rtb_scale(void) { return rth_recording() ? gl_rt().rthm_scale : gl_context().out_scale; }
int rtb_set_texture_filter(int filter) {
    rth_take("texture_filter");
    return B.set_texture_filter(filter);
}
// Read from the context even while recording: rtb_set_texture_filter records nothing and takes the
// render thread first, so no filter change of this table waits in the ring.
int rtb_texture_filter(void) { return gl_context().tex_filter; }
void rtb_set_semi_transparency(int en, int mode) {
    if (!record(RTOP_SET_SEMI_TRANSPARENCY, 0, en, mode)) B.set_semi_transparency(en, mode);
}
void rtb_set_mask_bits(int set, int check) {
    if (!record(RTOP_SET_MASK_BITS, 0, set, check)) B.set_mask_bits(set, check);
}
void rtb_set_texture_window(uint32_t w) {
    if (!record(RTOP_SET_TEXTURE_WINDOW, 0, w)) B.set_texture_window(w);
}
void rtb_set_color_modulation(int r, int g, int b, int raw) {
    if (!record(RTOP_SET_COLOR_MODULATION, 0, r, g, b, raw)) B.set_color_modulation(r, g, b, raw);
}
void rtb_set_precise_triangle(int en, int x0, int y0, int x1, int y1, int x2, int y2) {
    if (!record(RTOP_SET_PRECISE_TRIANGLE, 0, en, x0, y0, x1, y1, x2, y2))
        B.set_precise_triangle(en, x0, y0, x1, y1, x2, y2);
}
void rtb_set_perspective_triangle(int en, float q0, float q1, float q2) {
    if (!record(RTOP_SET_PERSPECTIVE_TRIANGLE, 0, en, q0, q1, q2)) B.set_perspective_triangle(en, q0, q1, q2);
}
void rtb_set_dither(int en) {
    if (!record(RTOP_SET_DITHER, 0, en)) B.set_dither(en);
}
void rtb_fill_rect(int x, int y, int w, int h, uint16_t c) {
    if (!record(RTOP_FILL_RECT, 0, x, y, w, h, c)) B.fill_rect(x, y, w, h, c);
}
void rtb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!record(RTOP_COPY_RECT, 0, sx, sy, dx, dy, w, h)) B.copy_rect(sx, sy, dx, dy, w, h);
}
void rtb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    if (!record_draw(RTOP_DRAW_FLAT_TRIANGLE, x0, y0, x1, y1, x2, y2, c)) B.draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
}
void rtb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2) {
    if (!record_draw(RTOP_DRAW_GOURAUD_TRIANGLE, x0, y0, c0, x1, y1, c1, x2, y2, c2))
        B.draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
void rtb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t cx, uint16_t cy, uint16_t tp) {
    if (!record_draw(RTOP_DRAW_TEXTURED_TRIANGLE, x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp))
        B.draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp);
}
void rtb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1,
                                       int c1, int x2, int y2, int u2, int v2, int c2, uint16_t cx, uint16_t cy,
                                       uint16_t tp, int raw) {
    if (!record_draw(RTOP_DRAW_SHADED_TEXTURED_TRIANGLE, x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                     cx, cy, tp, raw))
        B.draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp, raw);
}
void rtb_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    if (!record_draw(RTOP_DRAW_FLAT_RECT, x, y, w, h, c)) B.draw_flat_rect(x, y, w, h, c);
}
void rtb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t tp) {
    if (!record_draw(RTOP_DRAW_TEXTURED_RECT, x, y, w, h, u, v, cx, cy, tp))
        B.draw_textured_rect(x, y, w, h, u, v, cx, cy, tp);
}
void rtb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx,
                                   uint16_t cy, uint16_t tp) {
    if (!record_draw(RTOP_DRAW_TEXTURED_RECT_SCALED, x, y, w, h, u0, v0, u1, v1, cx, cy, tp))
        B.draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, tp);
}
void rtb_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
    if (!record_draw(RTOP_DRAW_LINE, x0, y0, x1, y1, c)) B.draw_line(x0, y0, x1, y1, c);
}
void rtb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (!record_draw(RTOP_DRAW_SHADED_LINE, x0, y0, c0, x1, y1, c1)) B.draw_shaded_line(x0, y0, c0, x1, y1, c1);
}
// dst has to be filled on return, so everything recorded must be drawn first; the other operations
// here that give back pixels take the render thread for the same reason.
int rtb_render_display(uint32_t *dst, int pitch, int x, int y, int w, int h) {
    rth_take("render_display");
    return B.render_display(dst, pitch, x, y, w, h);
}
int rtb_render_display_hires(uint32_t *dst, int pitch, int x, int y, int w, int h) {
    rth_take("render_display_hires");
    return B.render_display_hires(dst, pitch, x, y, w, h);
}
void rtb_vram_write(int x, int y, uint16_t v) {
    if (!record(RTOP_VRAM_WRITE, 0, x, y, v)) B.vram_write(x, y, v);
}
uint16_t rtb_vram_read(int x, int y) {
    rth_take("vram_read");
    return B.vram_read(x, y);
}
void rtb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src) {
    // No words for an empty or negative size or a null source; the record then carries only the
    // rectangle.
    const size_t n = w > 0 && h > 0 && src ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0;
    // Counted in 64 bits, so that a size beyond the 32-bit record length is noticed instead of
    // wrapping to a small one. 256 x 256 words need the head plus 131072 bytes.
    const uint64_t bytes = RT_UPLOAD_HEAD + 2 * static_cast<uint64_t>(n);
    if (bytes <= UINT32_MAX) {
        if (auto *p = static_cast<uint8_t *>(
                rth_begin(RTOP_VRAM_TRANSFER_IN, 0, static_cast<uint32_t>(bytes), "oversize_upload"))) {
            const int32_t head[4] = {x, y, w, h};
            std::memcpy(p, head, sizeof head);
            // The words are copied into the ring now, since the source buffer is the caller's and
            // may change before the replay.
            if (n) std::memcpy(p + RT_UPLOAD_HEAD, src, 2 * n);
            rt_cmd_commit();
            return;
        }
    } else {
        // rth_begin was not asked here, so the take it makes for a refused record is made by hand;
        // the direct call below needs it.
        rth_take("oversize_upload");
    }
    B.vram_transfer_in(x, y, w, h, src);
}
void rtb_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst) {
    rth_take("vram_transfer_out");
    B.vram_transfer_out(x, y, w, h, dst);
}
void rtb_set_draw_area(int x1, int y1, int x2, int y2) {
    GlRenderThread &R = gl_rt();
    // Updated in step with the record, so that rtb_get_draw_area gives the area just set although
    // the replay may not have reached it.
    if (rth_recording()) R.rthm_area[0] = x1, R.rthm_area[1] = y1, R.rthm_area[2] = x2, R.rthm_area[3] = y2;
    if (!record(RTOP_SET_DRAW_AREA, 0, x1, y1, x2, y2)) B.set_draw_area(x1, y1, x2, y2);
}
void rtb_get_draw_area(int *x1, int *y1, int *x2, int *y2) {
    GlRenderThread &R = gl_rt();
    if (!rth_recording()) {
        B.get_draw_area(x1, y1, x2, y2);
        return;
    }
    *x1 = R.rthm_area[0], *y1 = R.rthm_area[1], *x2 = R.rthm_area[2], *y2 = R.rthm_area[3];
}
void rtb_set_draw_offset(int x, int y) {
    if (!record(RTOP_SET_DRAW_OFFSET, 0, x, y)) B.set_draw_offset(x, y);
}

// The slot the render thread's allocation will give a base: the same
// rule, applied to the mirrored bases before the replay makes it.
bool wide_fits() {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    // Measured with the larger of the mirrored scale and the allocated one. A width of 640 is 5120
    // pixels at scale 8 and fits a limit of 8192; at 16 it is 10240 and does not. With a limit of
    // 0 or less no test is applied.
    const int S = R.rthm_scale > G.alloc_scale ? R.rthm_scale : G.alloc_scale;
    return G.gl_max_dim <= 0 || (R.rthm_wide_w * S <= G.gl_max_dim && kVramH * S <= G.gl_max_dim);
}
int predict_slot(int base) {
    GlRenderThread &R = gl_rt();
    // A base that already has a slot keeps it, without the size test. Otherwise the first free one
    // (-1) is claimed at once, so a later call finds it: with bases 0, -1, -1, -1, asking for 256
    // writes it into slot 1 and returns 1. With four others in use the answer is -1 and nothing
    // changes.
    for (int i = 0; i < 4; i++)
        if (R.rthm_base[i] == base) return i;
    if (!wide_fits()) return -1;
    for (int i = 0; i < 4; i++)
        if (R.rthm_base[i] == -1) {
            R.rthm_base[i] = base;
            return i;
        }
    return -1;
}

void rtb_wide_configure(int width, int offset) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    // The mirrors follow only what can be recorded: with a 24-bit display rth_begin takes the
    // render thread and the call runs directly.
    if (rth_recording() && !gpu_display_is_depth24() && G.raster_ok) {
        if (width < 1) {
            R.rthm_wide_w = R.rthm_wide_off = 0;
            for (int &b : R.rthm_base) b = -1;
            R.rthm_cur = 0;
        } else {
            // A new width drops the mirrored bases and the current target, a new offset alone
            // keeps them: 400, 40 then 400, 50 leaves the bases, 420, 50 clears them.
            if (width != R.rthm_wide_w) {
                R.rthm_wide_w = width;
                for (int &b : R.rthm_base) b = -1;
                R.rthm_cur = 0;
            }
            R.rthm_wide_off = offset;
        }
    }
    // The wide entries of GL_BACKEND may be null, so they are tested before the direct call; a
    // recorded operation does not reach the test.
    if (!record(RTOP_WIDE_CONFIGURE, 0, width, offset) && B.wide_configure) B.wide_configure(width, offset);
}
void rtb_wide_set_view(int en, int shift, int pl, int pr) {
    if (!record(RTOP_WIDE_SET_VIEW, 0, en, shift, pl, pr) && B.wide_set_view) B.wide_set_view(en, shift, pl, pr);
}
void *rtb_wide_set_target(int base) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    // predict_slot stands last in the condition because it claims a slot: it must not run when no
    // wide width is set or the rasteriser is not ready. The mirror is 1 only if a slot was found.
    if (rth_recording() && !gpu_display_is_depth24())
        R.rthm_cur = G.raster_ok && R.rthm_wide_w > 0 && predict_slot(base) >= 0 ? 1 : 0;
    // The replay has yet to set the target, so null here does not mean failure;
    // gl_rth_wide_current_mirrored tells whether one is expected to be current.
    if (record(RTOP_WIDE_SET_TARGET, 0, base)) return nullptr;
    return B.wide_set_target ? B.wide_set_target(base) : nullptr;
}
void rtb_wide_disable_target(void) {
    GlRenderThread &R = gl_rt();
    if (rth_recording()) R.rthm_cur = 0;
    // The 0 is a filler: record keeps its words in an array of one entry per argument, which
    // cannot have length zero.
    if (!record(RTOP_WIDE_DISABLE_TARGET, 0, 0) && B.wide_disable_target) B.wide_disable_target();
}
void rtb_wide_clear(int base, int y, int h, uint16_t c) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    // Called only to claim the slot, so that gl_rth_wide_base_mirrored knows the base as soon as
    // its clear is recorded; the current target stays as it was.
    if (rth_recording() && !gpu_display_is_depth24() && G.raster_ok && G.ws_ablate != 1 && R.rthm_wide_w > 0)
        predict_slot(base);
    if (!record(RTOP_WIDE_CLEAR, 0, base, y, h, c) && B.wide_clear) B.wide_clear(base, y, h, c);
}
void rtb_wide_clear_margins(int base, int y, int h, uint16_t c, int flags) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    if (rth_recording() && !gpu_display_is_depth24() && G.raster_ok && G.ws_ablate != 1 && R.rthm_wide_w > 0 &&
        R.rthm_wide_off > 0)
        predict_slot(base);
    if (!record(RTOP_WIDE_CLEAR_MARGINS, 0, base, y, h, c, flags) && B.wide_clear_margins)
        B.wide_clear_margins(base, y, h, c, flags);
}
int rtb_render_wide_display(uint32_t *dst, int pitch, int base, int y, int h) {
    rth_take("render_wide_display");
    return B.render_wide_display ? B.render_wide_display(dst, pitch, base, y, h) : 0;
}
int rtb_wide_dump_full(uint32_t *dst, int cap, int *w, int *h, int base) {
    rth_take("wide_dump_full");
    return B.wide_dump_full ? B.wide_dump_full(dst, cap, w, h, base) : 0;
}
void rtb_set_depth_triangle(int en, uint32_t a, uint32_t b, uint32_t c) {
    if (!record(RTOP_SET_DEPTH_TRIANGLE, 0, en, a, b, c)) B.set_depth_triangle(en, a, b, c);
}
void rtb_hd_texture_note(int kind, int a, int b, int c, int d, int e, int f) {
    if (!record(RTOP_HD_TEXTURE_NOTE, 0, kind, a, b, c, d, e, f)) rth_hd_note(kind, a, b, c, d, e, f);
}
void rtb_vram_upload_open(int open) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    R.rth_a0_open = open;
    if (open && G.hd_native_authority) rth_take("hd_upload");
}
int rtb_wide_feedback_rect(int st, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                           int semi) {
    // 1 says the rectangle was accepted, not drawn: while recording the real result is not known
    // yet.
    if (record(RTOP_WIDE_FEEDBACK_RECT, 0, st, sx, sy, dx, dy, w, h, r, g, b, raw, semi)) return 1;
    return B.wide_feedback_rect ? B.wide_feedback_rect(st, sx, sy, dx, dy, w, h, r, g, b, raw, semi) : 0;
}

} // namespace

void *rth_begin(uint16_t op, uint16_t flags, uint32_t bytes, const char *fallback) {
    // Null tells the caller to run the operation itself, and by then the render thread is taken if
    // recording was on. A non-null area has to be filled and committed before the next record is
    // opened.
    if (!rth_recording()) return nullptr;
    if (gpu_display_is_depth24()) {
        rth_take("depth24");
        return nullptr;
    }
    // Has to come before rt_cmd_begin, or its record would land inside the operation's open one.
    composite_rule();
    if (void *p = rt_cmd_begin(op, flags, bytes)) return p;
    // The ring takes no record above half its size: the operation runs now,
    // after everything recorded before it.
    rth_take(fallback);
    return nullptr;
}

uint16_t rth_draw_flags() {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    // 0 lacks RT_TAG_VALID, so a primitive the engine was not asked about stays apart from one it
    // was asked about and did not tag.
    if (R.rthm_wide_w <= 0 || !G.ws_bd_stretch_on_gl) return 0;
    // Two bits of the backdrop answer go into bits 2 and 3: 1 gives 4, 2 gives 8, 3 gives 12;
    // higher bits are cut off.
    if (G.ws_bd_phase_mode) return static_cast<uint16_t>(RT_TAG_VALID | ((psx_ws_prim_in_backdrop() << 2) & 0xC));
    return psx_ws_prim_is_tagged() ? RT_TAG_VALID | RT_TAG_TAGGED : RT_TAG_VALID;
}

// Sets the mirrors to the real state, dropping whatever was predicted, so the answers given while
// recording start out right. A slot without a framebuffer counts as free whatever base it still
// names.
void rth_mirrors_refresh() {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    R.rthm_scale = G.out_scale;
    for (int i = 0; i < 4; i++) R.rthm_base[i] = G.wide_fbo[i] ? G.wide_base[i] : -1;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    sw_get_draw_area(&x1, &y1, &x2, &y2);
    R.rthm_area[0] = x1, R.rthm_area[1] = y1, R.rthm_area[2] = x2, R.rthm_area[3] = y2;
    R.rthm_wide_w = G.wide_w;
    R.rthm_wide_off = G.wide_off;
    R.rthm_cur = G.wide_cur != 0;
}

} // namespace glr

using namespace glr;

extern "C" {

// Filled by position, so the entries must keep the order of GpuBackendOps. The wide entries are
// present here even if GL_BACKEND lacks them: a caller testing for null finds them, and the
// wrappers then do nothing or return 0 or null.
const GpuBackendOps GL_RT_BACKEND = {
    "opengl",
    rtb_init,
    rtb_set_scale,
    rtb_scale,
    rtb_set_texture_filter,
    rtb_texture_filter,
    rtb_set_semi_transparency,
    rtb_set_mask_bits,
    rtb_set_texture_window,
    rtb_set_color_modulation,
    rtb_set_precise_triangle,
    rtb_set_perspective_triangle,
    rtb_set_dither,
    rtb_fill_rect,
    rtb_copy_rect,
    rtb_draw_flat_triangle,
    rtb_draw_gouraud_triangle,
    rtb_draw_textured_triangle,
    rtb_draw_shaded_textured_triangle,
    rtb_draw_flat_rect,
    rtb_draw_textured_rect,
    rtb_draw_textured_rect_scaled,
    rtb_draw_line,
    rtb_draw_shaded_line,
    rtb_render_display,
    rtb_render_display_hires,
    rtb_vram_write,
    rtb_vram_read,
    rtb_vram_transfer_in,
    rtb_vram_transfer_out,
    rtb_set_draw_area,
    rtb_get_draw_area,
    rtb_set_draw_offset,
    rtb_wide_configure,
    rtb_wide_set_view,
    rtb_wide_set_target,
    rtb_wide_disable_target,
    rtb_wide_clear,
    rtb_wide_clear_margins,
    rtb_render_wide_display,
    rtb_wide_dump_full,
    rtb_set_depth_triangle,
    rtb_hd_texture_note,
    rtb_vram_upload_open,
    rtb_wide_feedback_rect,
    {nullptr, nullptr, nullptr},
};

int gl_rth_recording(void) { return rth_recording() ? 1 : 0; }
void *gl_rth_record_begin(uint16_t op, uint16_t flags, uint32_t bytes, const char *fallback) {
    return rth_begin(op, flags, bytes, fallback);
}
uint16_t gl_rth_draw_flags(void) { return rth_draw_flags(); }
// Looks at the mirrors, so a base counts from the moment its slot is predicted, before the replay
// has made the surface.
int gl_rth_wide_base_mirrored(int base) {
    GlRenderThread &R = gl_rt();
    for (int b : R.rthm_base)
        if (b == base) return 1;
    return 0;
}
int gl_rth_wide_current_mirrored(void) { return gl_rt().rthm_cur; }

} // extern "C"
