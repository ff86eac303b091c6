// The live internal-scale change. A change keeps the picture continuous:
// the upscaled surface is reduced to a 1x copy, the display and drawing
// areas are saved at full detail, the surface is reallocated at the new
// scale and reseeded from the 1x copy, and the saved areas are drawn back
// by a shader that maps each VRAM texel's block at the old scale onto its
// block at the new one. Areas outside them hold 1x detail until drawn.
#include "gl/gl_dyn_apply.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "gl/gl_hires.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_thread.h"
#include "gl/gl_rt_internal.h"
#include "gl/gl_shaders.h"
#include "gl/gl_wide.h"
#include "gpu/gpu.h"
#include "platform/sdl_seam.h"
#include "psx_env.h"
#include "widescreen/ws_present.h"

namespace glr {

namespace {


// Each output texel takes the top-left texel of its block.
const char *kReduceFs = "#version 330\n"
                        "uniform sampler2D u_hr;\n"
                        "uniform int u_s;\n"
                        "out vec4 frag;\n"
                        "void main() { frag = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_s, 0); }\n";
// Nearest-neighbour enlargement of the 1x copy.
const char *kSeedFs = "#version 330\n"
                      "uniform sampler2D u_src;\n"
                      "uniform int u_s;\n"
                      "out vec4 frag;\n"
                      "void main() { frag = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_s, 0); }\n";
// Output pixel d (from the destination offset) lies in block b = d / new
// at r = d - b x new; it reads the texel at the same place of block b at
// the old scale.
const char *kRescaleFs = "#version 330\n"
                         "uniform sampler2D u_src;\n"
                         "uniform int u_old;\n"
                         "uniform int u_new;\n"
                         "uniform ivec2 u_off;\n"
                         "uniform ivec2 u_src_off;\n"
                         "out vec4 frag;\n"
                         "void main() {\n"
                         "  ivec2 d = ivec2(gl_FragCoord.xy) - u_off;\n"
                         "  ivec2 b = d / u_new;\n"
                         "  ivec2 r = d - b * u_new;\n"
                         "  frag = texelFetch(u_src, u_src_off + b * u_old + (r * u_old) / u_new, 0);\n"
                         "}\n";

// Dynamic resolution's state on the GL side.
struct DynApplyState {
    // Whether dynamic resolution is on, and the change waiting for the next
    // present (0 = none): set by the emulation thread with the render thread
    // held, read by whichever thread presents.
    std::atomic<int> on{0}, pending{0};
    // The reduce, seed and rescale programs and the 1x copy (forgotten with
    // the context, dyn_forget).
    GLuint tl_prog = 0, seed_prog = 0, rs_prog = 0;
    GLuint tex_1x = 0, fbo_1x = 0;
    int timing = -1;
    DynresStats stats{};
    std::atomic_flag stats_lock; // clear
    // Added to by the presenting thread, read by the host without a lock.
    std::atomic<uint64_t> ledger[kLedgerN] = {};
};
DynApplyState s_dyn;

struct StatsLock {
    StatsLock() {
        while (s_dyn.stats_lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~StatsLock() { s_dyn.stats_lock.clear(std::memory_order_release); }
};

template <class F> void with_stats(F f) {
    StatsLock lock;
    f(s_dyn.stats);
}

double ms_between(uint64_t a, uint64_t b) {
    const uint64_t f = qv_sdl_get_performance_frequency();
    return f ? double(b - a) * 1000.0 / double(f) : 0.0;
}

bool timing_on() {
    if (s_dyn.timing < 0) {
        const char *v = psx_env_value("PSX_DYNRES_TIMING");
        s_dyn.timing = v && v[0] && v[0] != '0' ? 1 : 0;
    }
    return s_dyn.timing == 1;
}

int clamp_scale(int scale, int hi) { return scale < 1 ? 1 : scale > hi ? hi : scale; }

// Past the driver's limit an allocation can only fail, and some drivers
// report that late or not at all.
bool fits_limit(int width, int scale) {
    GlContext &G = gl_context();
    return G.gl_max_dim <= 0 || (width * scale <= G.gl_max_dim && kVramH * scale <= G.gl_max_dim);
}

void refuse() {
    with_stats([](DynresStats &s) { s.refused++; });
}

struct Rect {
    int x, y, w, h;
};

// Clipped to VRAM; false when nothing is left.
bool clip(Rect &r) {
    int x0 = r.x < 0 ? 0 : r.x, y0 = r.y < 0 ? 0 : r.y;
    int x1 = r.x + r.w > kVramW ? kVramW : r.x + r.w, y1 = r.y + r.h > kVramH ? kVramH : r.y + r.h;
    if (x1 <= x0 || y1 <= y0) return false;
    r = Rect{x0, y0, x1 - x0, y1 - y0};
    return true;
}

bool contains(const Rect &outer, const Rect &inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// The areas worth full detail: the displayed picture and the drawing
// area, the latter only where the display does not already hold it.
int full_detail_rects(Rect out[2]) {
    GlContext &G = gl_context();
    // The render thread replays ahead of the GPU core's display state: it
    // reads the display as it was when the step was recorded.
    int32_t rec[5];
    Rect disp{};
    bool disabled = false;
    if (rt_on_render_thread() && gl_rth_internal_scale_display(rec)) {
        disabled = rec[0] != 0;
        disp = Rect{rec[1], rec[2], rec[3], rec[4]};
    } else {
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
        disabled = d.disabled != 0;
        disp = Rect{d.x, d.y, d.width, d.picture_height};
    }
    int n = 0;
    const bool have_disp = !disabled && disp.w > 0 && disp.h > 0;
    const bool have_area = G.area_x2 >= G.area_x1 && G.area_y2 >= G.area_y1;
    const Rect area{G.area_x1, G.area_y1, G.area_x2 - G.area_x1 + 1, G.area_y2 - G.area_y1 + 1};
    if (have_disp) out[n++] = disp;
    if (have_area && (!have_disp || !contains(disp, area))) out[n++] = area;
    return n;
}

// Saves the rectangles at the old scale side by side into the scratch
// texture; returns how many were kept.
int save_rects(Rect rects[2], int n, int old) {
    GlContext &G = gl_context();
    int kept = 0, total_w = 0, max_h = 0;
    for (int i = 0; i < n; i++) {
        Rect r = rects[i];
        if (!clip(r)) continue;
        if (G.gl_max_dim > 0 && (r.w * old > G.gl_max_dim || r.h * old > G.gl_max_dim)) continue;
        rects[kept++] = r;
        total_w += r.w * old;
        if (r.h * old > max_h) max_h = r.h * old;
    }
    if (!kept) return 0;
    if (!scratch_fit(total_w, max_h))
        return 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, G.hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, G.scratch_fbo);
    p_glDisable(GL_SCISSOR_TEST);
    int at = 0;
    for (int i = 0; i < kept; i++) {
        const Rect &r = rects[i];
        p_glBlitFramebuffer(r.x * old, r.y * old, (r.x + r.w) * old, (r.y + r.h) * old, at, 0, at + r.w * old,
                            r.h * old, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        at += r.w * old;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    return kept;
}

// The scratch texture grows for big copies; it is brought back to what
// the new scale needs (capped at 2048 x 2048 above 2x).
void shrink_scratch(int target) {
    GlContext &G = gl_context();
    int nw = 0, nh = 0;
    scratch_default_size(target, &nw, &nh);
    if (G.scratch_w <= nw && G.scratch_h <= nh) return;
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, G.scratch_tex);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    G.scratch_w = nw;
    G.scratch_h = nh;
}

// The columns of a wide surface worth carrying over: in the fast path
// the 4:3 centre is copied from the frame buffer anew each frame, so only
// the two margins are.
int wide_regions(int x0[2], int x1[2]) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    const bool rth = rt_on_render_thread() != 0;
    const int viewport_w = rth ? R.rths_vp_w : gpu_ws_netplay_local_viewport_width();
    const int full_composite = rth ? R.rths_bg_full : 0;
    const int inner = G.wide_w - 2 * G.wide_off;
    if (G.wide_fast && viewport_w <= 0 && !full_composite && !G.view_enabled && G.wide_off > 0 && inner > 0) {
        x0[0] = 0, x1[0] = G.wide_off;
        x0[1] = G.wide_off + inner, x1[1] = G.wide_w;
        return 2;
    }
    x0[0] = 0, x1[0] = G.wide_w;
    return 1;
}

// 64 rows at a time through the scratch texture, in the order that never
// overwrites rows not yet read: downwards when shrinking, upwards when
// growing.
void rescale_wide_in_place(int slot, int old, int target) {
    GlContext &G = gl_context();
    constexpr int kBand = 64;
    if (!scratch_fit(G.wide_w * old, kBand * old)) return;
    const int bands = kVramH / kBand;
    for (int i = 0; i < bands; i++) {
        const int y = (target < old ? i : bands - 1 - i) * kBand;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, G.wide_fbo[slot]);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, G.scratch_fbo);
        p_glDisable(GL_SCISSOR_TEST);
        p_glBlitFramebuffer(0, y * old, G.wide_w * old, (y + kBand) * old, 0, 0, G.wide_w * old, kBand * old,
                            GL_COLOR_BUFFER_BIT, GL_NEAREST);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        dyn_rescale_rect(G.scratch_tex, 0, 0, old, G.wide_fbo[slot], 0, y, G.wide_w, kBand, target);
    }
}

void release_wide_slot(int slot) {
    GlContext &G = gl_context();
    if (G.wide_cur == static_cast<int>(G.wide_fbo[slot])) G.wide_cur = 0;
    delete_target(&G.wide_tex[slot], &G.wide_rb[slot], &G.wide_fbo[slot]);
    G.wide_as[slot] = 0;
    G.wide_base[slot] = -1;
}

// Every wide surface follows the scale: reallocated and rescaled, or
// rescaled in place when a new one cannot be had but the old one is large
// enough, or released when it is too small.
void rescale_wide(int old, int target) {
    GlContext &G = gl_context();
    int x0[2], x1[2];
    const int regions = wide_regions(x0, x1);
    for (int slot = 0; slot < kWideSlots; slot++) {
        if (!G.wide_fbo[slot]) continue;
        GLuint tex = 0, rb = 0, fbo = 0;
        if (fits_limit(G.wide_w, target) && wide_alloc_surface(target, &tex, &rb, &fbo)) {
            for (int r = 0; r < regions; r++)
                dyn_rescale_rect(G.wide_tex[slot], x0[r] * old, 0, old, fbo, x0[r], 0, x1[r] - x0[r], kVramH, target);
            if (G.wide_cur == static_cast<int>(G.wide_fbo[slot])) G.wide_cur = static_cast<int>(fbo);
            delete_target(&G.wide_tex[slot], &G.wide_rb[slot], &G.wide_fbo[slot]);
            G.wide_tex[slot] = tex;
            G.wide_rb[slot] = rb;
            G.wide_fbo[slot] = fbo;
            G.wide_as[slot] = target;
            with_stats([](DynresStats &s) { s.wide_reallocs++; });
        } else if (G.wide_as[slot] < target) {
            release_wide_slot(slot);
            continue;
        } else {
            rescale_wide_in_place(slot, old, target);
        }
        wst_add(slot, 0, 0, G.wide_w, kVramH);
    }
}

void commit_scale(int target) {
    GlContext &G = gl_context();
    G.hr_scale = G.out_scale = target;
    G.shift_hi = G.shift_hr = 0.5f / static_cast<float>(target) - 0.015625f;
    // A textured program not built yet takes the scale when it is.
    for (GLuint prog : {G.geo_prog, G.tex_prog, G.blit_prog}) {
        if (!prog) continue;
        p_glUseProgram(prog);
        const GLint loc = p_glGetUniformLocation(prog, "u_shift");
        if (loc >= 0) p_glUniform1f(loc, G.shift_hr);
    }
    // The dither cell is the native pixel under each output pixel.
    for (GLuint prog : {G.geo_prog, G.tex_prog}) {
        if (!prog) continue;
        p_glUseProgram(prog);
        const GLint loc = p_glGetUniformLocation(prog, "u_out_scale");
        if (loc >= 0) p_glUniform1i(loc, target);
    }
    p_glUseProgram(0);
}

void invalidate_after_change() {
    GlContext &G = gl_context();
    G.stencil_valid = 0;
    dirty_grow(G.stencil_stale, 0, 0, kVramW - 1, kVramH - 1);
    if (G.mask_check) rebuild_mask_stencils();
    for (uint64_t &w : G.present_dirty) w = ~0ull;
}

void pass_end() {
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// One draw over a whole target of a program that takes its source on unit
// 0 and a scale in u_s.
void scale_pass(GLuint prog, const char *sampler, GLuint fbo, int w, int h, GLuint src, int s) {
    dyn_pass_begin(prog, fbo, 0, 0, w, h, src);
    p_glUniform1i(p_glGetUniformLocation(prog, sampler), 0);
    p_glUniform1i(p_glGetUniformLocation(prog, "u_s"), s);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    pass_end();
}

} // namespace

int dyn_resources() {
    struct Prog {
        GLuint &prog;
        const char *fs;
    } progs[] = {{s_dyn.tl_prog, kReduceFs}, {s_dyn.seed_prog, kSeedFs}, {s_dyn.rs_prog, kRescaleFs}};
    for (Prog &p : progs) {
        if (!p.prog) p.prog = build_program_ex(kFullscreenVs, p.fs, false);
        if (!p.prog) return 0;
    }
    if (!s_dyn.tex_1x) s_dyn.tex_1x = make_texture(GL_RGBA8, kVramW, kVramH, GL_RGBA, GL_UNSIGNED_BYTE);
    if (!s_dyn.fbo_1x) {
        if (!make_fbo(&s_dyn.fbo_1x, s_dyn.tex_1x, 0)) {
            GLuint rb = 0;
            delete_target(&s_dyn.tex_1x, &rb, &s_dyn.fbo_1x);
            return 1;
        }
        const GLuint zero[4] = {0, 0, 0, 0};
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_dyn.fbo_1x);
        p_glClearBufferuiv(GL_COLOR, 0, zero);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    return 1;
}

void dyn_pass_begin(unsigned prog, unsigned fbo, int x, int y, int w, int h, unsigned src_tex) {
    GlContext &G = gl_context();
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glViewport(x, y, w, h);
    p_glDisable(GL_SCISSOR_TEST);
    p_glDisable(GL_BLEND);
    p_glDisable(GL_STENCIL_TEST);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glUseProgram(prog);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, src_tex);
    p_glBindVertexArray(G.empty_vao);
}

void dyn_rescale_rect(unsigned src_tex, int sx, int sy, int old_scale, unsigned dst_fbo, int x, int y, int w, int h,
                      int new_scale) {
    dyn_pass_begin(s_dyn.rs_prog, dst_fbo, x * new_scale, y * new_scale, w * new_scale, h * new_scale, src_tex);
    p_glUniform1i(p_glGetUniformLocation(s_dyn.rs_prog, "u_src"), 0);
    p_glUniform1i(p_glGetUniformLocation(s_dyn.rs_prog, "u_old"), old_scale);
    p_glUniform1i(p_glGetUniformLocation(s_dyn.rs_prog, "u_new"), new_scale);
    p_glUniform2i(p_glGetUniformLocation(s_dyn.rs_prog, "u_off"), x * new_scale, y * new_scale);
    p_glUniform2i(p_glGetUniformLocation(s_dyn.rs_prog, "u_src_off"), sx, sy);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    pass_end();
}

int dyn_apply(int scale) {
    GlContext &G = gl_context();
    // 1. Only a prepared GPU rasteriser on a full-VRAM surface changes.
    if (!G.alloc_scale || !G.raster_ok || !G.ctx || G.hiw) {
        refuse();
        return 0;
    }
    const int target = clamp_scale(scale, G.alloc_scale);
    const int old = G.hr_scale;
    if (target == old) return 1;
    // 2. A render pass draws with the surface it started with.
    if (G.pass_active) {
        with_stats([](DynresStats &s) { s.deferred++; });
        s_dyn.pending = target;
        return 0;
    }
    // 3.
    const bool timing = timing_on();
    uint64_t t[7];
    auto mark = [&](int i) {
        if (timing) p_glFinish();
        t[i] = qv_sdl_get_performance_counter();
    };
    t[0] = qv_sdl_get_performance_counter();
    // 4. Drain everything queued against the old surface.
    flush_draw_batches(7101, 7102);
    flush_uploads_if_pending();
    if (G.pack_dirty.valid && !G.fg_drawing) pack_flush();
    mark(1);
    // 5. Reduce to 1x.
    scale_pass(s_dyn.tl_prog, "u_hr", s_dyn.fbo_1x, kVramW, kVramH, G.hr_tex, old);
    // 6. Save the areas worth full detail.
    Rect rects[2];
    const int nrects = save_rects(rects, full_detail_rects(rects), old);
    mark(2);
    // 7. Reallocate; a larger allocation that stays serves a smaller scale.
    GLuint tex = 0, rb = 0, fbo = 0;
    if (fits_limit(kVramW, target) && hr_alloc_surface(target, &tex, &rb, &fbo)) {
        delete_target(&G.hr_tex, &G.hr_rb, &G.hr_fbo);
        G.hr_tex = tex;
        G.hr_rb = rb;
        G.hr_fbo = fbo;
        G.hr_alloc = target;
        with_stats([](DynresStats &s) { s.hr_reallocs++; });
    } else if (G.hr_alloc < target) {
        refuse();
        std::printf("quorvalen: dynamic resolution %dx -> %dx refused (the surface could not be allocated)\n", old,
                    target);
        return 0;
    }
    // 8. Reseed the whole surface from the 1x copy.
    scale_pass(s_dyn.seed_prog, "u_src", G.hr_fbo, kVramW * target, kVramH * target, s_dyn.tex_1x, target);
    mark(3);
    // 9. The saved areas back at full detail.
    int src_x = 0;
    for (int i = 0; i < nrects; i++) {
        const Rect &r = rects[i];
        dyn_rescale_rect(G.scratch_tex, src_x, 0, old, G.hr_fbo, r.x, r.y, r.w, r.h, target);
        src_x += r.w * old;
    }
    mark(4);
    // 10-11.
    if (G.wide_w > 0) rescale_wide(old, target);
    shrink_scratch(target);
    mark(5);
    // 12-13. Commit and invalidate what depended on the old surface.
    commit_scale(target);
    invalidate_after_change();
    t[6] = qv_sdl_get_performance_counter();
    // 14.
    const double total = ms_between(t[0], t[6]), drain = ms_between(t[0], t[1]), prep = ms_between(t[1], t[2]),
                 reseed = ms_between(t[2], t[3]), back = ms_between(t[3], t[4]), wide = ms_between(t[4], t[5]);
    with_stats([&](DynresStats &s) {
        s.last_from = old;
        s.last_to = target;
        s.steps++;
        s.last_ms = total;
        s.last_prep_ms = drain;
        s.last_seed_ms = prep + reseed;
        s.last_rects_ms = back;
        s.last_wide_ms = wide;
        s.rect_count = nrects;
    });
    if (timing)
        std::printf("quorvalen: dynamic resolution %dx -> %dx in %.2f ms (drain %.2f, 1x+rects %.2f, reseed %.2f, rects "
                    "back %.2f, wide %.2f)\n",
                    old, target, total, drain, prep, reseed, back, wide);
    return 1;
}

void dyn_after_present() {
    // A present recorded for the render thread applies it there.
    if (!s_dyn.pending || rth_recording()) return;
    const int scale = s_dyn.pending;
    s_dyn.pending = 0;
    dyn_apply(scale);
}

void dyn_ledger_add(int slot, uint64_t amount) {
    if (s_dyn.on && slot >= 0 && slot < kLedgerN) s_dyn.ledger[slot].fetch_add(amount, std::memory_order_relaxed);
}

void dyn_forget() {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    s_dyn.tl_prog = s_dyn.seed_prog = s_dyn.rs_prog = 0;
    s_dyn.tex_1x = s_dyn.fbo_1x = 0;
    G.alloc_scale = 0;
    s_dyn.pending = 0;
    R.rthm_scale = 0;
    s_dyn.timing = -1;
    with_stats([](DynresStats &s) { s = DynresStats{}; });
    for (auto &v : s_dyn.ledger) v.store(0, std::memory_order_relaxed);
}

namespace {

enum StepSend { kSent, kNotSent };

// The emulation side of a step while the render thread records: an op
// 36 with the display as it is now, nothing when that scale was sent
// last, or (24-bit display, a full ring) the render thread taken so the
// caller changes the scale itself.
StepSend send_step(int target) {
    GlRenderThread &R = gl_rt();
    if (gpu_display_is_depth24()) {
        rth_take("depth24");
        return kNotSent;
    }
    if (target == R.rthm_scale) return kSent;
    auto *p = static_cast<int32_t *>(rth_begin(RTOP_APPLY_INTERNAL_SCALE, 0, 24, "dyn_step"));
    if (!p) return kNotSent;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int32_t words[6] = {target, d.disabled ? 1 : 0, d.x, d.y, d.width, d.picture_height};
    std::memcpy(p, words, sizeof words);
    rt_cmd_commit();
    R.rthm_scale = target;
    return kSent;
}

void replay_step(int scale) { dyn_apply(scale); }

// The replay reaches the change through its neighbour table; the other
// entries are kept.
void install_replay() {
    GlRtNeighbours n{};
    gl_rth_neighbours(&n);
    if (n.apply_internal_scale == replay_step) return;
    n.apply_internal_scale = replay_step;
    gl_rth_set_neighbours(&n);
}

} // namespace

} // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_set_dynamic_resolution(int on) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    if (!G.ctx) {
        s_dyn.on = on ? 1 : 0;
        return;
    }
    rth_take("set_dynamic_resolution");
    s_dyn.on = on ? 1 : 0;
    if (!G.raster_ok) return;
    if (on) {
        if (!G.alloc_scale && !G.hiw && !G.cpu_auth_dual && G.hr_scale > 1 && dyn_resources()) {
            G.alloc_scale = R.rthm_scale = G.hr_scale;
            install_replay();
        }
    } else if (G.alloc_scale) {
        // The full scale returns after the next present.
        s_dyn.pending = G.alloc_scale;
    }
}

int gl_renderer_dynamic_resolution_ceiling(void) {
    return s_dyn.on && gl_context().raster_ok ? gl_context().alloc_scale : 0;
}

int gl_renderer_internal_scale_live_capable(void) {
    return gl_context().ctx && gl_context().raster_ok && !gl_context().hiw && !gl_context().cpu_auth_dual;
}

int gl_renderer_request_internal_scale(int scale) {
    GlContext &G = gl_context();
    if (!G.alloc_scale || !G.raster_ok) return 0;
    const int target = clamp_scale(scale, G.alloc_scale);
    if (!rth_recording() || send_step(target) == kNotSent) s_dyn.pending = target == G.hr_scale ? 0 : target;
    return 1;
}

int gl_renderer_step_internal_scale_now(int scale) {
    GlContext &G = gl_context();
    if (!G.alloc_scale || !G.raster_ok) return 0;
    const int target = clamp_scale(scale, G.alloc_scale);
    if (rth_recording() && send_step(target) == kSent) return 1;
    s_dyn.pending = 0;
    dyn_apply(target);
    return G.hr_scale == target ? 1 : 0;
}

int gl_renderer_set_internal_scale_live(int scale) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    rth_take("set_internal_scale_live");
    if (!G.ctx || !G.raster_ok || G.hiw || G.cpu_auth_dual || G.pass_active) return 0;
    int target = scale <= 1 ? 1 : scale < 32 ? scale : 32;
    // The surface must fit the texture limit and s^2 x 4 MiB the budget.
    auto fits = [&G](int t) {
        const bool budget = G.vram_budget == 0 || uint64_t(t) * uint64_t(t) * (4ull << 20) <= G.vram_budget;
        return fits_limit(kVramW, t) && budget;
    };
    while (target > 1 && !fits(target)) target--;
    if (!G.alloc_scale && !dyn_resources()) return 0;
    install_replay();
    const int old_ceiling = G.alloc_scale;
    G.alloc_scale = target;
    if (!dyn_apply(target) || G.hr_scale != target) {
        G.alloc_scale = old_ceiling;
        return 0;
    }
    s_dyn.pending = 0;
    R.rthm_scale = G.req_scale = target;
    return target;
}

void gl_renderer_dynres_stats(DynresStats *out) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    with_stats([out](DynresStats &s) { *out = s; });
    // While the render thread replays, the emulation side knows the scale
    // it sent last.
    out->level = !G.raster_ok ? 0 : rth_recording() ? R.rthm_scale : G.hr_scale;
    out->ceiling = G.raster_ok && s_dyn.on ? G.alloc_scale : 0;
    out->pending = s_dyn.pending;
}

void gl_renderer_host_ledger(uint64_t out[6]) {
    for (int i = 0; i < kLedgerN; i++) out[i] = s_dyn.ledger[i].load(std::memory_order_relaxed);
}

} // extern "C"
