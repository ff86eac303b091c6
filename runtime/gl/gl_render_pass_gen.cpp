// Pass-generated frames. A generation pass re-runs the guest with another
// phase of the frame and its picture joins one of three generation slots:
// capture 0 is the picture at the generation's first begin, the others
// are ordered by phase. The plan decides how many phases a window
// affords from the measured cost of a pass and the time the presents left
// idle; temporal blending promotes the slot made for a flip when the flip
// is captured, and its presents then show the slot's captures (a blend of
// the two around each present's phase, or the lower one in hold mode).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/gl_dyn_apply.h"
#include "gl/gl_hires.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_render_pass_internal.h"
#include "gl/gl_rt_internal.h"
#include "gl/gl_wide.h"
#include "gl/render_pass_policy.h"
#include "platform/png_write.h"
#include "present/temporal_blend_gl.h"
#include "psx_env.h"

namespace glr {
namespace {

constexpr unsigned kSlots = kPassGenSlots, kMaxCaptures = kPassGenMaxCaptures;
constexpr double kSlotBytes = 268435456.0; // 256 MiB for three slots of RGBA8 captures
constexpr double kLatePhase = 1.015625;

// What a capture copies: the rectangle in VRAM pixels, from the upscaled
// surface (source 0) or from the wide surface based at x (source 1).
struct PassCapture {
    int x, y, w, h, source;
};

struct PassGenerationSlot {
    int valid, promoted;
    uint64_t order, vblank;
    int cap_x, cap_y, cap_w, cap_h;
    int pass_x, pass_y, pass_w, pass_h;
    int width, height, path;
    unsigned count;
    uint32_t phase[kMaxCaptures];
    int weight, flip_shown;
    double period, start;
};

// The generation slots, the plan's cost and time, the counters and the
// dump. The slots' textures are the context record's (GlContext::pass_gen).
struct PassGenState {
    PassGenerationSlot pgen[kSlots] = {};
    int pgen_write = 1, pgen_cur = 0, pgen_pending = -1;
    uint64_t order = 0;
    unsigned flip_shown = 0;
    uint64_t presents = 0, blends = 0, late = 0, early = 0, unmatched = 0, expired = 0, promotions = 0, rewarms = 0;
    uint64_t pass_plan_diag[12] = {};
    RenderPassCost pass_cost{};
    int cost_w = -1, cost_h = -1;
    double pass_time = 0; // ticks of passes since the last plan
    char dump_dir[400] = {};
    int dump_armed = 0;
    uint64_t dump_counter = 0;
};
PassGenState s_pg;
// Kept apart from the record: the environment's cache links it by address.
PsxEnvSwitch s_budget_env = PSX_ENV_SWITCH("PSX_RENDER_PASS_BUDGET", 80);

// The context record's capture textures.
inline GlPassGenObjects &pgo() { return g_gl_context.pass_gen; }

void prelude(const char *reason) { rth_take(reason); }

InterpPassView view() {
    InterpPassView v{};
    interp_pass_view(&v);
    return v;
}

// The capture a slot takes for the interpolation path it was made for.
PassCapture capture_of(const PassGenerationSlot &s) {
    return PassCapture{s.cap_x, s.cap_y, s.cap_w, s.cap_h, s.path == 1 ? 1 : 0};
}

// The size a capture of (w, h) VRAM pixels has on the given path.
void capture_size(int path, int w, int h, int *cw, int *ch) {
    GlContext &G = gl_context();
    const int S = path == 1 ? G.out_scale : G.hr_scale;
    *cw = (path == 1 ? G.wide_w : w) * S;
    *ch = h * S;
}

void pass_capture_into(GLuint tex, const PassCapture &c) {
    GlContext &G = gl_context();
    if (!tex) return;
    GLuint src = G.hr_fbo;
    int S = G.hr_scale, sx = c.x * S, sw = c.w * S;
    if (c.source == 1) {
        const int slot = G.wide_w > 0 ? wide_slot_for_base(c.x) : -1;
        if (slot < 0) return;
        src = G.wide_fbo[slot];
        // The wide surface's 4:3 centre is the frame buffer's copy when no
        // view needs its own.
        wide_blit_center(src, c.x);
        S = G.out_scale;
        sx = 0;
        sw = G.wide_w * S;
    }
    if (G.hq_n > 0) hiw_flush_pending();
    if (!pgo().cap_fbo) p_glGenFramebuffers(1, &pgo().cap_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pgo().cap_fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(sx, c.y * S, sx + sw, (c.y + c.h) * S, 0, 0, sw, c.h * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void delete_textures(unsigned slot) {
    GlContext &G = gl_context();
    for (GLuint &t : pgo().tex[slot]) {
        if (t && G.ctx) p_glDeleteTextures(1, &t);
        t = 0;
    }
    pgo().tex_n[slot] = 0;
    pgo().tex_w[slot] = pgo().tex_h[slot] = 0;
}

// Makes count capture textures of w x h exist in the slot.
int pass_gen_reserve(unsigned slot, unsigned count, int w, int h) {
    if (count > pass_gen_slot_limit(w, h)) {
        pass_diag_text(1, "generation_slot_cap");
        return 0;
    }
    if (pgo().tex_n[slot] && (pgo().tex_w[slot] != w || pgo().tex_h[slot] != h)) delete_textures(slot);
    pgo().tex_w[slot] = w;
    pgo().tex_h[slot] = h;
    while (pgo().tex_n[slot] < count) {
        pass_diag_text(1, "generation_texture");
        pass_diag_half(3, 0, p_glGetError());
        drain_gl_errors();
        const GLuint t = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
        pass_diag_half(3, 1, p_glGetError());
        drain_gl_errors();
        if (!t) return 0;
        pass_count_alloc();
        pgo().tex[slot][pgo().tex_n[slot]++] = t;
    }
    return 1;
}

uint32_t valid_mask() {
    uint32_t m = 0;
    for (unsigned i = 0; i < kSlots; i++)
        if (s_pg.pgen[i].valid) m |= 1u << i;
    return m;
}

void orders(uint64_t out[kSlots]) {
    for (unsigned i = 0; i < kSlots; i++) out[i] = s_pg.pgen[i].order;
}

void dump_generation(unsigned slot) {
    const PassGenerationSlot &g = s_pg.pgen[slot];
    const int w = g.width, h = g.height;
    uint8_t *rgb = static_cast<uint8_t *>(std::malloc(size_t(w) * h * 3));
    if (!rgb || !pgo().cap_fbo) {
        std::free(rgb);
        return; // stays armed
    }
    for (unsigned i = 0; i < g.count && i < pgo().tex_n[slot]; i++) {
        char path[512];
        const int n = std::snprintf(path, sizeof path, "%s/g%03llu_%02u_a%05u.png", s_pg.dump_dir,
                                    static_cast<unsigned long long>(s_pg.dump_counter), i, g.phase[i]);
        if (n < 0 || size_t(n) >= sizeof path) {
            std::fprintf(stderr, "quorvalen: generation dump name too long for %s, capture %u not written\n",
                         s_pg.dump_dir, i);
            continue;
        }
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, pgo().cap_fbo);
        p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pgo().tex[slot][i], 0);
        p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        p_glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        char err[256] = "";
        if (!png_publish(path, rgb, w, h, 3, err, sizeof err))
            std::fprintf(stderr, "quorvalen: generation dump %s not written: %s\n", path, err[0] ? err : "unknown");
    }
    std::free(rgb);
    s_pg.dump_counter++;
    s_pg.dump_armed--;
}

} // namespace

bool pass_dump_dir_set(char (&dst)[400], const char *dir, const char *what) {
    if (!dir || !*dir) return false;
    if (std::strlen(dir) > sizeof dst - 1) {
        std::fprintf(stderr, "quorvalen: %s dump folder longer than %zu characters, dumps off: %.64s...\n", what,
                     sizeof dst - 1, dir);
        return false;
    }
    std::strcpy(dst, dir);
    return true;
}

unsigned pass_gen_slot_limit(int w, int h) {
    const double bytes = double(w) * double(h) * 4.0 * 3.0;
    if (bytes <= 0) return kMaxCaptures;
    const double n = std::floor(kSlotBytes / bytes);
    return n < kMaxCaptures ? unsigned(n) : kMaxCaptures;
}

unsigned pass_gen_phase_cap(int w, int h) {
    const double bytes = double(w) * double(h) * 4.0 * 3.0;
    if (bytes <= 0) return RENDER_PASS_PLAN_MAX;
    const double n = std::floor(kSlotBytes / bytes);
    if (n < 2) return 0;
    return n < 18 ? unsigned(n) - 1 : RENDER_PASS_PLAN_MAX;
}

int pass_gen_budget_parse(const char *text) {
    const int p = psx_atoi_saturating(text);
    return p >= 5 && p <= 100 ? p : 80;
}

int pass_gen_budget_percent() {
    return int(psx_env_parsed(&s_budget_env, [](const char *text) { return long(pass_gen_budget_parse(text)); }));
}

const char *pass_gen_open(PassGenOpen *req) {
    if (req->generate) {
        uint64_t ord[kSlots];
        orders(ord);
        const int slot = render_pass_generation_write(s_pg.pgen_cur, valid_mask(), ord, kSlots);
        if (slot >= 0) s_pg.pgen_write = slot;
    }
    const int slot = s_pg.pgen_write;
    req->slot = slot;
    PassGenerationSlot *g = slot >= 0 && slot < int(kSlots) ? &s_pg.pgen[slot] : nullptr;
    req->valid = g ? g->valid : 0;
    req->promoted = g ? g->promoted : 0;
    if (g && !req->generate) {
        req->capture[0] = g->cap_x;
        req->capture[1] = g->cap_y;
        req->capture[2] = g->cap_w;
        req->capture[3] = g->cap_h;
    }
    if (!req->generate) {
        if (!g || !g->valid || g->promoted || g->pass_x != req->x || g->pass_y != req->y || g->pass_w != req->w ||
            g->pass_h != req->h)
            return "generation_state";
        return nullptr;
    }
    if (!g) return "generation_reserve";
    const InterpPassView v = view();
    const int path = v.source_path == 1 ? 1 : 0;
    int cw = 0, ch = 0;
    capture_size(path, req->w, req->h, &cw, &ch);
    if (cw != v.w || ch != v.h) return "capture_size";
    if (!pass_gen_reserve(unsigned(slot), 1, cw, ch)) return "generation_reserve";
    *g = PassGenerationSlot{};
    g->order = ++s_pg.order;
    g->vblank = pass_vblank_now();
    g->cap_x = g->pass_x = req->x;
    g->cap_y = g->pass_y = req->y;
    g->cap_w = g->pass_w = req->w;
    g->cap_h = g->pass_h = req->h;
    g->width = cw;
    g->height = ch;
    g->path = v.source_path;
    g->weight = req->weight > 0 ? req->weight : 1;
    g->flip_shown = int(s_pg.flip_shown);
    pass_capture_into(pgo().tex[slot][0], capture_of(*g));
    g->count = 1;
    g->valid = 1;
    return nullptr;
}

void pass_gen_add_capture(unsigned phase) {
    const int slot = s_pg.pgen_write;
    if (slot < 0 || slot >= int(kSlots)) return;
    PassGenerationSlot &g = s_pg.pgen[slot];
    const unsigned n = g.count;
    if (!g.valid || g.promoted || n > 16 || n >= pass_gen_slot_limit(g.width, g.height)) return;
    if (!pass_gen_reserve(unsigned(slot), n + 1, g.width, g.height)) return;
    GLuint *tex = pgo().tex[slot];
    pass_capture_into(tex[n], capture_of(g));
    // Captures 1..n-1 of a larger phase move up; capture 0 stays.
    const GLuint t = tex[n];
    unsigned pos = n;
    while (pos > 1 && g.phase[pos - 1] > phase) {
        tex[pos] = tex[pos - 1];
        g.phase[pos] = g.phase[pos - 1];
        pos--;
    }
    tex[pos] = t;
    g.phase[pos] = phase;
    g.count = n + 1;
}

void pass_gen_note_flip(int x, int y, int path, int w, int h) {
    const uint64_t vblank = pass_vblank_now();
    uint32_t mask = 0;
    for (unsigned i = 0; i < kSlots; i++) {
        const PassGenerationSlot &g = s_pg.pgen[i];
        if (!g.valid || g.promoted) continue;
        const uint64_t age = vblank - g.vblank;
        if (age > 4u * uint64_t(g.weight)) continue; // older than four of its windows
        if (render_pass_gen_flip_matches(g.flip_shown, g.cap_x, g.cap_y, g.path, g.width, g.height, x, y, path, w, h))
            mask |= 1u << i;
    }
    uint64_t ord[kSlots];
    orders(ord);
    s_pg.pgen_pending = render_pass_generation_oldest(mask, ord, kSlots);
    if (s_pg.pgen_pending < 0) {
        PassGenerationSlot &cur = s_pg.pgen[s_pg.pgen_cur];
        if (cur.valid && cur.promoted) s_pg.unmatched++;
        cur.valid = 0;
        cur.promoted = 0;
    }
}

void pass_gen_promote(double start, double source_period) {
    GlContext &G = gl_context();
    const int p = s_pg.pgen_pending;
    if (p < 0) return;
    s_pg.pgen_pending = -1;
    if (p != s_pg.pgen_cur) {
        s_pg.pgen[s_pg.pgen_cur].valid = 0;
        s_pg.pgen[s_pg.pgen_cur].promoted = 0;
    }
    PassGenerationSlot &g = s_pg.pgen[p];
    g.promoted = 1;
    g.start = start;
    g.period = source_period * g.weight;
    s_pg.pgen_cur = p;
    s_pg.promotions++;
    if (s_pg.dump_armed > 0 && G.ctx) dump_generation(unsigned(p));
}

int pass_gen_present(uint64_t now) {
    GlContext &G = gl_context();
    PassGenerationSlot &g = s_pg.pgen[s_pg.pgen_cur];
    const InterpPassView v = view();
    if (!g.valid || !g.promoted || !(g.period > 0) || g.path != v.source_path || g.width != v.w || g.height != v.h)
        return 0;
    const double phase = (double(now) - g.start) / g.period;
    uint32_t a = 0, b = 0;
    float t = 0;
    if (!render_pass_gen_select_mode(g.phase, g.count, phase, v.hold, &a, &b, &t)) {
        s_pg.expired++;
        g.valid = 0;
        g.promoted = 0;
        return 0;
    }
    if (!G.ctx || !v.enabled || v.suspended || !v.valid) return 0;
    if (!interp_present_textures(pgo().tex[s_pg.pgen_cur][a], pgo().tex[s_pg.pgen_cur][b], t)) return 0;
    s_pg.presents++;
    if (a != b) s_pg.blends++;
    if (phase > kLatePhase) s_pg.late++;
    if (phase < 0) s_pg.early++;
    return 1;
}

void pass_gen_reset() {
    for (PassGenerationSlot &g : s_pg.pgen) {
        g.valid = 0;
        g.promoted = 0;
    }
    s_pg.pgen_pending = -1;
}

void pass_gen_release() {
    GlContext &G = gl_context();
    for (unsigned i = 0; i < kSlots; i++) delete_textures(i);
    if (pgo().cap_fbo && G.ctx) p_glDeleteFramebuffers(1, &pgo().cap_fbo);
    pgo().cap_fbo = 0;
    pass_gen_reset();
}

} // namespace glr

using namespace glr;

extern "C" {

int gl_renderer_pass_plan(unsigned a, unsigned b, int *phases, unsigned max, unsigned *count) {
    prelude("pass_plan");
    if (count) *count = 0;
    double idle = 0, present = 0, present_avg = 0;
    interp_take_plan_times(&idle, &present, &present_avg);
    const double pass_time = s_pg.pass_time;
    s_pg.pass_time = 0;
    if (gl_renderer_pass_unavailable() != GL_PASS_AVAILABLE || !phases || max == 0) return 0;
    const InterpPassView v = view();
    const FrameInterpSchedule *sched = interp_schedule();
    const double source_period = v.source_hz > 0 ? double(v.freq) / v.source_hz : 0;
    const double target_period = sched->period;
    if (!(source_period > 0) || !(target_period > 0)) return 0;
    const int percent = pass_gen_budget_percent();
    const unsigned cap = pass_gen_phase_cap(v.w, v.h);
    if (cap == 0) return 0;
    const bool warm_key = s_pg.cost_w == v.w && s_pg.cost_h == v.h;
    RenderPassPlan plan{};
    plan.anchor = sched->start; // the interval starts on the target grid
    plan.target_period = target_period;
    plan.window_start = sched->start + double(b) * source_period;
    plan.window_length = double(a) * source_period;
    plan.cost_estimate = warm_key ? render_pass_cost_estimate(&s_pg.pass_cost) : 0;
    double budget_in = idle + present - 2.0 * present_avg;
    if (budget_in < 0) budget_in = 0;
    plan.budget = render_pass_budget(budget_in, pass_time, plan.window_length, percent / 100.0);
    plan.phase_limit = cap < max ? cap : max;
    uint32_t found = 0;
    int n = render_pass_plan_phases(&plan, phases, &found);
    if (n > 0 && warm_key && render_pass_cost_note_plan(&s_pg.pass_cost)) {
        s_pg.rewarms++;
        plan.cost_estimate = 0;
        n = render_pass_plan_phases(&plan, phases, &found);
    }
    const double ms = v.freq ? 1000.0 / double(v.freq) : 0;
    uint64_t *d = s_pg.pass_plan_diag;
    d[0]++;
    d[1] = uint64_t(present * ms * 1000.0);   // microseconds from here on
    d[2] = uint64_t(idle * ms * 1000.0);
    d[3] = uint64_t(pass_time * ms * 1000.0);
    d[4] = uint64_t(budget_in * ms * 1000.0);
    d[5] = uint64_t(plan.cost_estimate * ms * 1000.0);
    d[6] = uint64_t(plan.budget > 0 ? plan.budget * ms * 1000.0 : 0);
    d[7] = uint64_t(n);
    d[8] = found;
    if (found > 0 && n == 0 && !(plan.budget > 0)) d[9]++;
    d[10] = uint64_t(percent);
    d[11] = plan.phase_limit;
    if (count) *count = found;
    return n;
}

void gl_renderer_pass_note_cost(uint64_t ticks) {
    const InterpPassView v = view();
    if (v.w != s_pg.cost_w || v.h != s_pg.cost_h) {
        s_pg.cost_w = v.w;
        s_pg.cost_h = v.h;
        s_pg.pass_cost = RenderPassCost{};
    }
    render_pass_cost_add(&s_pg.pass_cost, double(ticks), pass_allocated_since_begin() ? 1 : 0);
    s_pg.pass_time += double(ticks);
    dyn_ledger_add(kLedgerPasses, ticks); // counted while dynamic resolution is on
}

void gl_renderer_pass_service_presents(void) {
    GlContext &G = gl_context();
    prelude("pass_service_presents");
    if (G.pass_active || gl_renderer_pass_unavailable() != GL_PASS_AVAILABLE) return;
    FrameInterpSchedule *sched = interp_schedule();
    const InterpPassView v = view();
    const double source_period = v.source_hz > 0 ? double(v.freq) / v.source_hz : 0;
    const uint64_t limit = uint64_t(std::llround(sched->end + source_period));
    uint64_t t = 0;
    while (frame_interpolation_schedule_due(sched, interp_clock_now(), limit, &t)) {
        if (!pass_gen_present(t)) break;
        frame_interpolation_schedule_consume(sched);
    }
}

void gl_renderer_pass_set_flip_shown(unsigned shown) { s_pg.flip_shown = shown; }

int gl_renderer_pass_dump_arm(const char *dir, int count) {
    prelude("pass_dump_arm"); // the render thread reads these when it promotes
    s_pg.dump_armed = count > 0 && pass_dump_dir_set(s_pg.dump_dir, dir, "generation") ? count : 0;
    return s_pg.dump_armed;
}

void gl_renderer_pass_diag(uint64_t out[10]) {
    if (!out) return;
    prelude("pass_diag");
    const InterpPassView v = view();
    const double us = v.freq ? 1e6 / double(v.freq) : 0;
    out[0] = s_pg.unmatched;
    out[1] = s_pg.early;
    out[2] = s_pg.blends;
    out[3] = s_pg.expired;
    out[4] = s_pg.promotions;
    out[5] = s_pg.presents;
    out[6] = uint64_t(render_pass_cost_estimate(&s_pg.pass_cost) * us);
    out[7] = s_pg.pgen[s_pg.pgen_cur].valid && s_pg.pgen[s_pg.pgen_cur].promoted ? s_pg.pgen[s_pg.pgen_cur].count : 0;
    out[8] = s_pg.late;
    out[9] = s_pg.rewarms;
}

void gl_renderer_pass_plan_diag(uint64_t out[12]) {
    if (!out) return;
    prelude("pass_plan_diag");
    std::memcpy(out, s_pg.pass_plan_diag, sizeof s_pg.pass_plan_diag);
}

unsigned gl_renderer_pass_image_textures(uint64_t *bytes) {
    prelude("pass_image_textures");
    unsigned n = 0;
    uint64_t b = 0;
    for (unsigned i = 0; i < kSlots; i++) {
        n += pgo().tex_n[i];
        b += uint64_t(pgo().tex_n[i]) * uint64_t(pgo().tex_w[i]) * uint64_t(pgo().tex_h[i]) * 4u;
    }
    if (bytes) *bytes = b;
    return n;
}

} // extern "C"
