// Temporal blending on the OpenGL present. Each captured guest frame opens
// a source interval; inside it the window is presented at the target rate,
// each output a crossfade of the previous and the current capture at the
// output's phase (or the current capture alone in hold mode), with the
// presenting thread sleeping between outputs. The flip-aware source
// captures only new pictures and takes its phases from the game's cadence.
#include "present/temporal_blend_gl.h"

#include <cmath>
#include <cstdio>

#include "gl/gl_dyn_apply.h"
#include "gl/gl_hires.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_pass_internal.h"
#include "gl/gl_rt_internal.h"
#include "gl/render_pass_policy.h"
#include "platform/host_time.h"
#include "present/temporal_blend.h"
#include "psx_env.h"

using namespace glr;

namespace {

// The blending's state: its settings, captures, schedule, what render
// passes read and the diagnostics. interp_state_reset sets it to its first
// values.
struct TemporalBlend {
    // settings
    int interp_enabled = 0, interp_blend_mode = 0, interp_hold = 0, interp_source = 0;
    int interp_suspended = 0, interp_diag = 0;
    double interp_host_hz = 0, interp_target_hz = 0, interp_source_hz = 0;

    // captures
    GLuint interp_tex[3] = {0, 0, 0};
    GLuint interp_fbo = 0; // the helper framebuffer captures are blitted through
    int interp_w = 0, interp_h = 0, interp_src_w = 0, interp_src_h = 0;
    int interp_source_path = -1, interp_force43 = 0, interp_linear = 0;
    int interp_valid = 0, interp_cur = 0, interp_prev = 0;
    int interp_origin_x = -1, interp_origin_y = -1;
    double interp_phase_lo = 0, interp_phase_hi = 1.0;
    uint64_t captures = 0, duplicates = 0, blended = 0;
    FrameInterpSchedule sched{};
    FrameFlipTracker flip{0, 1, 0};

    // what render passes read
    double acc_idle = 0, acc_present = 0, present_avg = 0;
    InterpFrame last_frame{};
    bool have_frame = false;

    // diagnostics
    uint64_t diag_since = 0, diag_captures = 0, diag_presents = 0;
};
TemporalBlend s_tb;

void reset_state() {
    s_tb.interp_valid = 0;
    s_tb.interp_w = s_tb.interp_h = s_tb.interp_src_w = s_tb.interp_src_h = 0;
    s_tb.interp_source_path = -1;
    s_tb.interp_cur = s_tb.interp_prev = 0;
    frame_interpolation_schedule_reset(&s_tb.sched);
    frame_flip_tracker_reset(&s_tb.flip);
    s_tb.interp_origin_x = s_tb.interp_origin_y = -1;
    s_tb.interp_phase_lo = 0;
    s_tb.interp_phase_hi = 1.0;
    pass_gen_reset();
}

void reallocate(int w, int h) {
    for (GLuint &t : s_tb.interp_tex) {
        if (t) p_glDeleteTextures(1, &t);
        t = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    }
    if (!s_tb.interp_fbo) p_glGenFramebuffers(1, &s_tb.interp_fbo);
}

// The size a capture of the frame's picture takes: its scaled size, or
// smaller under high-resolution windows.
void capture_size(const InterpFrame &f, int *cw, int *ch) {
    hiw_capture_size(f.w * f.scale, f.h * f.scale, f.force43, cw, ch);
}

// The frame's scaled picture into the bound draw framebuffer at cw x ch:
// copied texel for texel at its own size, else scaled with the frame's
// filter.
void copy_picture(const InterpFrame &f, int cw, int ch) {
    const int sx = f.x * f.scale, sy = f.y * f.scale, sw = f.w * f.scale, sh = f.h * f.scale;
    const GLenum filter = (cw == sw && ch == sh) || !f.linear ? GL_NEAREST : GL_LINEAR;
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, f.source_fbo);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(sx, sy, sx + sw, sy + sh, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT, filter);
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// The native picture kept for hold mode, on every VBlank blending takes.
void capture_for_hold(const InterpFrame &f) {
    int cw = 0, ch = 0;
    capture_size(f, &cw, &ch);
    if (cw <= 0 || ch <= 0 || !f.hold_target(cw, ch, f.force43, f.linear)) return;
    copy_picture(f, cw, ch);
}

// Captures the picture unless it is not a new one (flip-aware source).
void capture(const InterpFrame &f) {
    int cw = 0, ch = 0;
    capture_size(f, &cw, &ch);
    bool forced = false;
    if (cw != s_tb.interp_w || ch != s_tb.interp_h || f.w != s_tb.interp_src_w || f.h != s_tb.interp_src_h ||
        f.path != s_tb.interp_source_path || f.force43 != s_tb.interp_force43 || !s_tb.interp_tex[0]) {
        reallocate(cw, ch);
        s_tb.interp_w = cw;
        s_tb.interp_h = ch;
        s_tb.interp_src_w = f.w;
        s_tb.interp_src_h = f.h;
        s_tb.interp_valid = s_tb.interp_cur = s_tb.interp_prev = 0;
        forced = true;
    }
    if (!s_tb.interp_source) {
        s_tb.interp_phase_lo = 0;
        s_tb.interp_phase_hi = 1.0;
    } else {
        const int fresh = frame_flip_is_new_frame(forced, s_tb.interp_valid, f.new_content, f.origin_x, f.origin_y,
                                                  s_tb.interp_origin_x, s_tb.interp_origin_y);
        s_tb.interp_origin_x = f.origin_x;
        s_tb.interp_origin_y = f.origin_y;
        frame_flip_tracker_vblank(&s_tb.flip, fresh, &s_tb.interp_phase_lo, &s_tb.interp_phase_hi);
        if (!fresh) {
            s_tb.duplicates++;
            return;
        }
        // A generation the passes made for this flip is shown between it
        // and the next. Passes need the flip-aware source (they are
        // refused without it, and a change of source drops every
        // generation), so there is nothing to promote in the other branch.
        pass_gen_note_flip(f.origin_x, f.origin_y, f.path, cw, ch);
    }
    const int target = s_tb.interp_valid == 0   ? 0
                       : s_tb.interp_valid == 1 ? (s_tb.interp_cur + 1) % 3
                                                : s_tb.interp_prev;
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, s_tb.interp_fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_tb.interp_tex[target], 0);
    copy_picture(f, cw, ch);
    if (s_tb.interp_valid > 0) s_tb.interp_prev = s_tb.interp_cur;
    s_tb.interp_valid = s_tb.interp_valid > 0 ? 2 : 1;
    s_tb.interp_cur = target;
    s_tb.interp_linear = f.linear;
    s_tb.interp_force43 = f.force43;
    s_tb.interp_source_path = f.path;
    s_tb.captures++;
    s_tb.diag_captures++;
}

uint64_t counter_now(void *) { return qv_sdl_get_performance_counter(); }
void counter_sleep_until(void *, uint64_t t) {
    const uint64_t now = qv_sdl_get_performance_counter(), freq = qv_sdl_get_performance_frequency();
    if (t <= now || !freq) return;
    const double us = (double)(t - now) * 1e6 / (double)freq;
    psx_host_sleep_micros(us > 1e6 ? 1000000u : (uint32_t)us);
}
// Kept apart from the record: the clock is a seam (interp_set_clock) that a
// test installs and keeps across interp_state_reset.
InterpClock s_clock{counter_now, 0, counter_sleep_until, nullptr};

uint64_t clock_now() { return s_clock.now(s_clock.user); }
uint64_t clock_freq() { return s_clock.freq ? s_clock.freq : qv_sdl_get_performance_frequency(); }
void sleep_until(uint64_t t) { s_clock.sleep_until(s_clock.user, t); }

// A wait of the interval; its length is idle time in the ledger (the
// clock is the performance counter outside tests).
void idle_until(uint64_t t) {
    const uint64_t from = clock_now();
    sleep_until(t);
    const uint64_t to = clock_now();
    dyn_ledger_add(kLedgerPairIdle, to > from ? to - from : 0);
    s_tb.acc_idle += to > from ? double(to - from) : 0.0;
}

void set1i(GLint loc, int v) {
    if (loc >= 0) p_glUniform1i(loc, v);
}
void set1f(GLint loc, float v) {
    if (loc >= 0) p_glUniform1f(loc, v);
}

void bind_capture(int unit, GLuint tex) {
    p_glActiveTexture(GL_TEXTURE0 + (GLenum)unit);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    const GLint filter = s_tb.interp_linear ? GL_LINEAR : GL_NEAREST;
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

// The blend of prev and cur at alpha, presented with the frame's steps.
void present_textures(const InterpFrame &f, GLuint prev, GLuint cur, float alpha) {
    glr::GlContext &G = glr::gl_context();
    const uint64_t start = clock_now();
    f.prologue(f.drawable_w, f.drawable_h, f.bordered);
    p_glViewport(f.dst.x, f.dst.y, f.dst.w, f.dst.h);
    bind_capture(1, cur);
    bind_capture(0, prev);
    const GLuint prog = G.interp_prog;
    p_glUseProgram(prog);
    set1i(p_glGetUniformLocation(prog, "u_prev"), 0);
    set1i(p_glGetUniformLocation(prog, "u_curr"), 1);
    set1f(p_glGetUniformLocation(prog, "u_alpha"), alpha);
    set1i(p_glGetUniformLocation(prog, "u_blend_mode"), s_tb.interp_blend_mode);
    set1f(p_glGetUniformLocation(prog, "u_gamma"), gl_present_gamma());
    const GLint uv = p_glGetUniformLocation(prog, "u_uv_rect");
    if (uv >= 0) p_glUniform4f(uv, 0, 0, 1, 1);
    float strength = 0;
    const int scan = gl_renderer_get_scanlines(&strength) && s_tb.interp_h > 0 && f.dst.h > 0;
    set1i(p_glGetUniformLocation(prog, "u_scanline"), scan);
    set1f(p_glGetUniformLocation(prog, "u_scanline_strength"), strength);
    set1f(p_glGetUniformLocation(prog, "u_scanline_lines"), (float)s_tb.interp_h);
    set1f(p_glGetUniformLocation(prog, "u_scanline_scale"),
          s_tb.interp_h > 0 ? (float)f.dst.h / (float)s_tb.interp_h : 1.0f);
    p_glBindVertexArray(G.empty_vao);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glActiveTexture(GL_TEXTURE1);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE0);
    const PresentRect src{0, 0, s_tb.interp_w, s_tb.interp_h};
    f.record(4, &src, &f.dst, f.drawable_w, f.drawable_h);
    const uint64_t drawn = clock_now();
    const uint64_t cost = drawn > start ? drawn - start : 0;
    dyn_ledger_add(kLedgerPairPresent, cost);
    dyn_ledger_add(kLedgerPairs, 1);
    s_tb.acc_present += double(cost);
    s_tb.present_avg = render_pass_ema(s_tb.present_avg, double(cost));
    f.swap();
    s_tb.blended++;
    s_tb.diag_presents++;
}

void present_pair(const InterpFrame &f, float alpha) {
    present_textures(f, s_tb.interp_tex[s_tb.interp_valid > 1 ? s_tb.interp_prev : s_tb.interp_cur],
                     s_tb.interp_tex[s_tb.interp_cur], alpha);
}

bool blending_live() {
    return gl_context().ctx && s_tb.interp_enabled && !s_tb.interp_suspended && s_tb.interp_valid > 0;
}

void present_source_interval(const InterpFrame &f) {
    if (!frame_interpolation_schedule_begin_phase(&s_tb.sched, clock_now(), clock_freq(),
                                                  s_tb.interp_source_hz, s_tb.interp_target_hz, s_tb.interp_phase_lo,
                                                  s_tb.interp_phase_hi))
        return;
    // A generation waiting for this flip takes over the interval.
    pass_gen_promote(s_tb.sched.start, s_tb.sched.end - s_tb.sched.start);
    uint64_t t = 0;
    double phase = 0;
    while (frame_interpolation_schedule_next(&s_tb.sched, clock_now(), &t, &phase)) {
        idle_until(t);
        if (pass_gen_present(t)) continue;
        if (blending_live()) present_pair(f, s_tb.interp_hold ? 1.0f : (float)phase);
    }
    idle_until(frame_interpolation_schedule_end(&s_tb.sched));
    if (s_tb.interp_diag) {
        const uint64_t now = psx_host_mono_ms();
        if (!s_tb.diag_since) s_tb.diag_since = now;
        if (now - s_tb.diag_since >= 5000) {
            const double secs = (double)(now - s_tb.diag_since) / 1000.0;
            std::printf("quorvalen: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
                        (double)s_tb.diag_captures / secs, (double)s_tb.diag_presents / secs);
            std::fflush(stdout);
            s_tb.diag_since = now;
            s_tb.diag_captures = s_tb.diag_presents = 0;
        }
    }
}

} // namespace

extern "C" void interp_reset(void) { reset_state(); }

extern "C" void interp_state_reset(void) { s_tb = TemporalBlend{}; }

namespace glr {

void interp_pass_view(InterpPassView *out) {
    out->enabled = s_tb.interp_enabled;
    out->suspended = s_tb.interp_suspended;
    out->valid = s_tb.interp_valid;
    out->hold = s_tb.interp_hold;
    out->w = s_tb.interp_w;
    out->h = s_tb.interp_h;
    out->source_path = s_tb.interp_source_path;
    out->source_hz = s_tb.interp_source_hz;
    out->target_hz = s_tb.interp_target_hz;
    out->freq = clock_freq();
}

FrameInterpSchedule *interp_schedule() { return &s_tb.sched; }
uint64_t interp_clock_now() { return clock_now(); }

void interp_take_plan_times(double *idle, double *present, double *present_avg) {
    *idle = s_tb.acc_idle;
    *present = s_tb.acc_present;
    *present_avg = s_tb.present_avg;
    s_tb.acc_idle = s_tb.acc_present = 0;
}

int interp_present_textures(unsigned a, unsigned b, float t) {
    glr::GlContext &G = glr::gl_context();
    if (!s_tb.have_frame || !G.ctx || !G.interp_prog) return 0;
    present_textures(s_tb.last_frame, a, b, t);
    return 1;
}

} // namespace glr

extern "C" void interp_set_clock(const InterpClock *clock) {
    s_clock =
        clock && clock->now && clock->sleep_until ? *clock : InterpClock{counter_now, 0, counter_sleep_until, nullptr};
}

extern "C" void interp_forget_gl_objects(void) {
    for (GLuint &t : s_tb.interp_tex) t = 0;
    s_tb.interp_fbo = 0;
    s_tb.have_frame = false;
    reset_state();
}

extern "C" int interp_present_frame(const InterpFrame *f) {
    glr::GlContext &G = glr::gl_context();
    if (!f || !s_tb.interp_enabled || s_tb.interp_suspended || !f->source_fbo || f->w <= 0 || f->h <= 0 || !G.ctx ||
        !f->prologue || !f->record || !f->hold_target || !f->swap || !glr::interp_program())
        return 0;
    // A VBlank without a new picture (flip-aware source) still has its
    // interval: it shows the later part of the crossfade the game's cadence
    // spreads over several VBlanks, and paces the run like any other.
    s_tb.last_frame = *f;
    s_tb.have_frame = true;
    capture(*f);
    capture_for_hold(*f);
    present_source_interval(*f);
    return 1;
}

extern "C" void gl_renderer_set_interpolation(int enabled, double host_hz, int target_hz, double source_hz,
                                              int blend) {
    rth_take("set_interpolation");
    double target = target_hz > 0 ? (double)target_hz : host_hz;
    if (target < source_hz) target = source_hz;
    const int on = enabled && std::isfinite(source_hz) && std::isfinite(target) && source_hz >= 1 &&
                   source_hz <= 1000 && target <= 1000;
    const char *diag = psx_env_value("PSX_GL_INTERP_DIAG");
    s_tb.interp_diag = diag && diag[0] != '0';
    if (on != s_tb.interp_enabled || (on && (source_hz != s_tb.interp_source_hz || target != s_tb.interp_target_hz)))
        reset_state();
    s_tb.interp_enabled = on;
    s_tb.interp_blend_mode = blend == 1;
    s_tb.interp_hold = blend == 2;
    s_tb.interp_host_hz = host_hz;
    if (on) {
        s_tb.interp_source_hz = source_hz;
        s_tb.interp_target_hz = target;
        std::printf("quorvalen: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the "
                    "render thread (%s; no motion vectors)\n",
                    target, source_hz,
                    s_tb.interp_hold         ? "hold, in-between frames from render passes"
                    : s_tb.interp_blend_mode ? "change-adaptive blend"
                                          : "linear blend");
    } else {
        s_tb.interp_source_hz = s_tb.interp_target_hz = 0;
        std::printf("quorvalen: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
    }
}

extern "C" int gl_renderer_set_interpolation_blend(int blend) {
    rth_take("set_interpolation_blend");
    s_tb.interp_blend_mode = blend == 1;
    s_tb.interp_hold = blend == 2;
    return s_tb.interp_hold;
}

extern "C" void gl_renderer_set_interpolation_source(int source) {
    rth_take("set_interpolation_source");
    const int flip = source == 1;
    if (flip != s_tb.interp_source) reset_state();
    s_tb.interp_source = flip;
    if (s_tb.interp_enabled && flip)
        std::printf("quorvalen: GL temporal blending follows guest frame flips (flip-aware source)\n");
}

extern "C" void gl_renderer_set_interpolation_suspended(int suspended) {
    const int on = suspended ? 1 : 0;
    // The flag travels in the ring (op 30) so it changes between the frames
    // it belongs to; a 24-bit display applies it here after a take.
    if (auto *p =
            static_cast<int32_t *>(rth_begin(RTOP_SET_INTERPOLATION_SUSPENDED, 0, 4, "set_interpolation_suspended"))) {
        p[0] = on;
        rt_cmd_commit();
        return;
    }
    if (on != s_tb.interp_suspended) reset_state();
    s_tb.interp_suspended = on;
}

extern "C" int gl_renderer_interpolation_owns_cadence(void) {
    return gl_context().ctx && s_tb.interp_enabled && !s_tb.interp_suspended ? 1 : 0;
}

extern "C" void gl_renderer_interpolation_diag(int *enabled, int *suspended, int *valid, double *host_hz,
                                               double *target_hz, uint64_t *presents) {
    rth_take("interpolation_diag");
    if (enabled) *enabled = s_tb.interp_enabled;
    if (suspended) *suspended = s_tb.interp_suspended;
    if (valid) *valid = s_tb.interp_valid;
    if (host_hz) *host_hz = s_tb.interp_host_hz;
    if (target_hz) *target_hz = s_tb.interp_target_hz;
    if (presents) *presents = s_tb.blended;
}

extern "C" void gl_renderer_interpolation_source_diag(int *flip_aware, int *cadence, uint64_t *captures,
                                                      uint64_t *duplicates) {
    rth_take("interpolation_source_diag");
    if (flip_aware) *flip_aware = s_tb.interp_source;
    if (cadence) *cadence = (int)s_tb.flip.cadence;
    if (captures) *captures = s_tb.captures;
    if (duplicates) *duplicates = s_tb.duplicates;
}
