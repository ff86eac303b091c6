// The tick's, replay's and surfaces' operations on the OpenGL backend.
#include "framegen/fg_tick_gl.h"

#include <algorithm>
#include <cstring>

#include "framegen/fg_reproj.h"
#include "gl/gl_backend.h"
#include "gl/gl_internal.h"
#include "gl/gl_present.h"
#include "gl/gl_render_thread.h"
#include "gl/gl_renderer_triangle.h"
#include "gl/gl_rt_fg.h"
#include "gl/gl_wide.h"
#include "hdtex/gpu_hd_textures.h"

using namespace glr;

namespace {

// The real upscaled surface while the generation surface stands in, and
// for a wide target the real wide surface of its slot with the base list's
// display X and wide offset.
struct Real {
    GLuint tex = 0, fbo = 0;
    int slot = -1;
    GLuint wide_tex = 0, wide_rb = 0, wide_fbo = 0;
    int wide_as = 0, base_x = 0, wide_off = 0;
} s_real;

int scale_now() { return gl_context().hr_scale > 0 ? gl_context().hr_scale : 1; }

int alloc_hr(void *, int scale, FgSurface *out) { return fg_make_target(out, kVramW * scale, kVramH * scale, 0, 1); }
int alloc_wide(void *, int scale, int width, FgSurface *out) {
    return width > 0 && fg_make_target(out, width * scale, kVramH * scale, 0, 1);
}
void release(void *, FgSurface *s) { fg_free_target(s); }

const FgSurfaceOps kSurfaceOps = {alloc_hr, alloc_wide, release, nullptr, nullptr};

int surfaces(void *, FgGen *g, int wide) {
    if (!g->surf_ops.alloc_hr) g->surf_ops = kSurfaceOps;
    g->surf.cost = fg_cost(g);
    return fg_surfaces_ensure(&g->surf, &g->surf_ops, scale_now(), wide, gl_context().wide_w);
}

int reproject_ready(void *, FgGen *g) { return rp_resources(fg_cost(g)); }

int queries(void *, uint32_t q[4]) {
    if (!p_glGenQueries || !p_glBeginQuery || !p_glEndQuery || !p_glGetQueryObjectui64v) return 0;
    p_glGenQueries(4, q);
    return 1;
}
void query_begin(void *, uint32_t q) { p_glBeginQuery(GL_TIME_ELAPSED, q); }
void query_end(void *) { p_glEndQuery(GL_TIME_ELAPSED); }
int query_result(void *, uint32_t q, uint64_t *ns) {
    GLuint64 ready = 0;
    p_glGetQueryObjectui64v(q, GL_QUERY_RESULT_AVAILABLE, &ready);
    if (!ready) return 0;
    GLuint64 v = 0;
    p_glGetQueryObjectui64v(q, GL_QUERY_RESULT, &v);
    *ns = v;
    return 1;
}

PresentPayload s_borrowed;
void set_overlays(void *, const PresentOverlaySet *set) {
    if (set) s_borrowed.overlays = *set;
    present_overlays_borrow(set ? &s_borrowed : nullptr);
}

int hires_window(void *) { return gl_context().hiw; }
int wide_width(void *) { return gl_context().wide_w; }
int wide_target_at(void *, int x) { return wide_slot_for_base(x); }

void flush(void *, int packed) {
    flush_draw_batches(38, 39);
    flush_uploads_if_pending();
    if (packed) pack_flush();
}

void bind_generation(void *, FgGen *g, int target) {
    glr::GlContext &G = glr::gl_context();
    s_real.tex = G.hr_tex, s_real.fbo = G.hr_fbo;
    G.hr_tex = g->surf.hr.tex, G.hr_rb = g->surf.hr.rb, G.hr_fbo = g->surf.hr.fbo;
    s_real.slot = target >= 0 && target < kWideSlots && g->surf.wide.fbo ? target : -1;
    if (s_real.slot < 0) return;
    const int t = s_real.slot;
    s_real.wide_tex = G.wide_tex[t], s_real.wide_rb = G.wide_rb[t], s_real.wide_fbo = G.wide_fbo[t];
    s_real.wide_as = G.wide_as[t];
    G.wide_tex[t] = g->surf.wide.tex, G.wide_rb[t] = g->surf.wide.rb, G.wide_fbo[t] = g->surf.wide.fbo;
    G.wide_as[t] = scale_now();
    const FgList &base = g->lists.list[g->src_older ? g->pa : g->pb];
    s_real.base_x = base.display.x, s_real.wide_off = base.wide_off;
}

// The upscaled surface comes back with the draw state; the wide one here.
void unbind_generation(void *, FgGen *, int) {
    glr::GlContext &G = glr::gl_context();
    const int t = s_real.slot;
    if (t < 0) return;
    G.wide_tex[t] = s_real.wide_tex, G.wide_rb[t] = s_real.wide_rb, G.wide_fbo[t] = s_real.wide_fbo;
    G.wide_as[t] = s_real.wide_as;
    s_real.slot = -1;
}

// The visible display rectangle in surface pixels.
void visible(const FgList *l, int *x, int *y, int *w, int *h) {
    const int S = scale_now();
    *x = l->display.x * S, *y = std::max(0, l->display.y) * S, *w = l->display.w * S;
    *h = fg_visible_h(&l->display) * S;
}

void copy_base(void *, FgGen *g, const FgList *base, int) {
    int x, y, w, h;
    visible(base, &x, &y, &w, &h);
    fg_blit2(s_real.fbo, g->surf.hr.fbo, x, y, x, y, w, h);
    if (s_real.slot >= 0) fg_blit2(s_real.wide_fbo, g->surf.wide.fbo, 0, y, 0, y, gl_context().wide_w * scale_now(), h);
}

int reproject(void *, FgGen *g, int base, int other, double w, int) {
    const FgList &b = g->lists.list[base];
    RpFrame f{};
    f.lists = &g->lists;
    f.base = base;
    f.older = other;
    f.w = w;
    f.target_fbo = g->surf.hr.fbo;
    f.x = b.display.x, f.y = std::max(0, b.display.y), f.width = b.display.w, f.height = fg_visible_h(&b.display);
    f.x_offset = 0;
    if (s_real.slot >= 0) {
        // A wide picture: its whole width, the 4:3 centre at the offset.
        f.target_fbo = g->surf.wide.fbo;
        f.x = 0, f.width = gl_context().wide_w, f.x_offset = b.wide_off;
    }
    f.scale = scale_now();
    f.fit = &g->fit;
    f.places = g->verts;
    f.flips = static_cast<uint32_t>(g->plan.flips);
    f.rect_of = fg_rect_of;
    f.cost = fg_cost(g);
    // The render thread's present step keeps the pictures; without it
    // (nothing taken there) they are the ones rp_snapshot_take made.
    RpSnapshot snaps[2];
    for (int k = 0; k < 2; k++) {
        RpSnapshot &r = snaps[k];
        if (!gl_rth_fg_snapshot_slot(k, &r.list, &r.tex, &r.fbo, &r.w, &r.h, &r.scale)) r = RpSnapshot{-1, 0, 0, 0, 0, 0};
    }
    if (gl_rth_fg_snapshot(nullptr, nullptr, nullptr)) f.snaps = snaps;
    return fg_reproject(&f);
}

void replay(void *, FgGen *g, const FgList *other, const FgList *base, double w, int) {
    uint32_t n = 0;
    const uint8_t *mask = g->replay_objects_only ? rp_mask(&n) : nullptr;
    fg_replay(g, fg_replay_gl_ops(), other, base, w, s_real.slot >= 0 ? g->surf.wide.fbo : 0, mask, n);
}

void suppress_dumps(void *, int on) { gpu_hd_textures_suppress_dumps(on); }

void strip(void *, FgGen *g, int x, int y, int w, int h, int) {
    const int S = scale_now();
    if (s_real.slot >= 0) {
        // Display columns sit at the wide offset of the wide surface.
        const int wx = (x - s_real.base_x + s_real.wide_off) * S;
        fg_blit2(s_real.wide_fbo, g->surf.wide.fbo, wx, y * S, wx, y * S, w * S, h * S);
        return;
    }
    fg_blit2(s_real.fbo, g->surf.hr.fbo, x * S, y * S, x * S, y * S, w * S, h * S);
}

// The real presents' own steps: a wide picture (its centre brought over
// from the generated VRAM picture unless reprojection drew it whole) at its
// full width, a VRAM picture over its display rectangle.
void present(void *, FgGen *g, const FgList *base, int, int reprojected) {
    glr::GlContext &G = glr::gl_context();
    const FgRect &d = base->display;
    const int top = std::max(0, d.y), rows = fg_visible_h(&d), S = scale_now();
    if (s_real.slot >= 0) {
        if (!reprojected) wide_blit_center(g->surf.wide.fbo, d.x);
        gl_present_generated(g->surf.wide.fbo, g->surf.wide.tex, G.wide_w, kVramH, 0, top, G.wide_w, rows,
                             base->present.linear, 0, S);
        return;
    }
    gl_present_generated(g->surf.hr.fbo, g->surf.hr.tex, kVramW, kVramH, d.x, top, d.w, rows, base->present.linear,
                         base->present.force_4_3, S);
}

void swap(void *) { gl_swap_with_osd(); }

// The render thread's measured frame leaves the generated one out.
void measure_pause(void *, uint64_t) { gl_rth_frame_pause(); }
void measure_resume(void *, uint64_t) { gl_rth_frame_resume(); }

int window_size_ok(int *w, int *h) {
    glr::GlContext &G = glr::gl_context();
    return G.win && qv_sdl_get_window_size_in_pixels(G.win, w, h);
}

void present_real(void *, FgGen *g) {
    FgPresentOps p{};
    p.window_size = [](void *, int *w, int *h) {
        if (!window_size_ok(w, h)) *w = *h = 0;
    };
    p.swap_now = [](void *) { gl_swap_now(); };
    p.now_ns = [](void *) -> uint64_t {
        const FgRtOps *rt = fg_rt_ops();
        return rt && rt->now_ns ? rt->now_ns(rt->user) : 0;
    };
    fg_present_real(&g->real, &p, &g->due, g->step_ns);
}

const FgTickOps kTickOps = {
    measure_pause, measure_resume, surfaces, reproject_ready, queries,      query_begin, query_end, set_overlays, hires_window,
    wide_width, wide_target_at, flush, bind_generation, unbind_generation, copy_base, reproject, replay,
    suppress_dumps, strip, present, swap, present_real, query_result, nullptr};

void set_wide_target(void *, uint32_t fbo, int base) {
    glr::GlContext &G = glr::gl_context();
    G.wide_cur = fbo != 0;
    G.wide_cur_base = base;
}

void draw_flush(void *) { flush_draw_batches(38, 39); }

// A projected triangle record: three vertices of eight doubles (the first
// two its position as captured), then six 32-bit arguments.
void draw_projected(void *, const uint8_t *payload, uint32_t bytes, const double xs[3], const double ys[3]) {
    constexpr uint32_t kBlock = 3 * 8 * sizeof(double);
    if (bytes < kBlock + 6 * 4) return;
    double v[3][8];
    std::memcpy(v, payload, kBlock);
    int32_t a[6];
    std::memcpy(a, payload + kBlock, sizeof a);
    for (int i = 0; i < 3; i++) v[i][0] = xs[i], v[i][1] = ys[i];
    gl_renderer_draw_projected_triangle(v, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// A replayed fill changes only the generation surface: the CPU copy of
// VRAM, which an authority mode makes the truth, keeps the real frame.
void fill_gl_only(int x, int y, int w, int h, uint16_t colour) {
    glr::GlContext &G = glr::gl_context();
    const int dual = G.cpu_auth_dual, hd = G.hd_native_authority, d24 = G.depth24_skip_up;
    G.cpu_auth_dual = G.hd_native_authority = G.depth24_skip_up = 0;
    glb_fill_rect(x, y, w, h, colour);
    G.cpu_auth_dual = dual, G.hd_native_authority = hd, G.depth24_skip_up = d24;
}

GpuBackendOps replay_backend() {
    GpuBackendOps o = GL_BACKEND;
    o.fill_rect = fill_gl_only;
    return o;
}
const GpuBackendOps kReplayBackend = replay_backend();

const FgReplayOps kReplayOps = {&kReplayBackend, nullptr, nullptr, set_wide_target, draw_projected, draw_flush, nullptr};

} // namespace

const FgTickOps *fg_tick_gl_ops(void) { return &kTickOps; }
const FgReplayOps *fg_replay_gl_ops(void) { return &kReplayOps; }
const FgSurfaceOps *fg_surface_gl_ops(void) { return &kSurfaceOps; }

int fg_rect_of(uint16_t op, const uint8_t *payload, uint32_t bytes, float out[4]) {
    if (op < 13 || op > 15 || bytes < 16) return 0;
    int32_t r[4];
    std::memcpy(r, payload, sizeof r);
    for (int i = 0; i < 4; i++) out[i] = static_cast<float>(r[i]);
    return 1;
}
