// Frame generation's services to the render thread's capture and plan.
#include "framegen/fg_join.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framegen/fg_drawstate.h"
#include "framegen/fg_tick.h"
#include "framegen/fg_tick_gl.h"
#include "gl/gl_internal.h"
#include "gl/gl_rt_internal.h"
#include "gl/gl_rt_ring.h"

namespace {

// Adapts frame generation to the table of callbacks the render thread calls, with the FgGen record
// travelling as the untyped user pointer. Captured triangles enter through rotate, cam_fit matches
// two lists and leaves its result in the record, and cam_place reads that result to position
// vertices, so the fit has to come first. sequence_begin then starts the generated frames and tick
// drives them. fg_join_switch installs or removes the table, and fg_join_plan_stats copies the
// render thread's counters back into the record.
FgGen *gen(void *user) { return static_cast<FgGen *>(user); }

// The presents' pacing and the closed list's triangles in the lists'
// layout (kept to reuse its memory).
struct JoinState {
    // Fed by pace_note and cleared by fg_join_switch.
    FgPace pace{};
    std::vector<FgRawPrim> raw;
};

JoinState s_join;

void list_open(void *user, int list) {
    FgGen *g = gen(user);
    if (list < 0 || list >= FG_LISTS) return;
    FgOpenState open;
    // Read from the live context at this moment, so the call has to come before the new list's
    // drawing changes that state.
    fg_open_state_now(&open);
    // fg_list_open is given no index, so the current list must be set first.
    g->lists.cur = list;
    fg_list_open(&g->lists, &open);
}

FgRawPrim raw_prim(const glr::FgRawObj &o) {
    FgRawPrim p;
    p.record = static_cast<uint32_t>(o.entry);
    p.hash = o.hash;
    std::memcpy(p.key, o.id, sizeof p.key);
    std::memcpy(p.sx, o.x, sizeof p.sx);
    std::memcpy(p.sy, o.y, sizeof p.sy);
    std::memcpy(p.cam, o.src, sizeof p.cam);
    // The scale values follow the camera values in the same source array, from element 9 on.
    std::memcpy(p.scale, o.src + 9, sizeof p.scale);
    std::memcpy(p.depth, o.z, sizeof p.depth);
    std::memcpy(p.area, o.area, sizeof p.area);
    return p;
}

// The list the capture just closed becomes the newer frame list, with its
// records copied and its triangles turned into primitives.
void rotate(void *user, int newer, int older) {
    glr::GlRenderThread &R = glr::gl_rt();
    FgGen *g = gen(user);
    if (newer < 0 || newer >= FG_LISTS) return;
    // The capture's lists and frame generation's lists share their numbering, so one index serves
    // both.
    const glr::FgCapList &c = R.fg.lists[newer];
    s_join.raw.clear();
    for (uint64_t i = 0; i < R.fg.nraw; i++) s_join.raw.push_back(raw_prim(R.fg.raw[i]));
    const FgRect disp{c.disp[0], c.disp[1], c.disp[2], c.disp[3]};
    const FgCloseInfo info{c.wide, c.wide_w, c.wide_off, c.scale};
    fg_list_adopt(&g->lists, newer, c.data, c.used, c.offsets, static_cast<uint32_t>(c.count), s_join.raw.data(),
                  static_cast<uint32_t>(s_join.raw.size()), &disp, &info, c.valid, newer, older);
}

// The lowest list that is neither newer nor older nor, while a sequence
// is pending, one of its two; with none free the sequence ends first.
int next_list(void *user, int newer, int older) {
    FgGen *g = gen(user);
    // With newer 2, older 1 and nothing pending, this picks 0. If a pending sequence uses 0 and 1,
    // the first pass skips 0 to 2 and takes a higher list if there is one, else gives -1.
    const auto free_list = [&](bool with_sequence) {
        for (int i = 0; i < FG_LISTS; i++) {
            if (i == newer || i == older) continue;
            if (with_sequence && g->pending && (i == g->pa || i == g->pb)) continue;
            return i;
        }
        return -1;
    };
    int pick = free_list(true);
    if (pick < 0) {
        // The sequence must end before one of its lists is handed out for refilling, or its
        // remaining frames would be built from the new contents.
        fg_lists_end_hook(g);
        pick = free_list(false);
    }
    return pick;
}

void list_shown(void *user, int list, int wide, const int32_t disp[4], const uint32_t tail[2]) {
    FgGen *g = gen(user);
    if (list < 0 || list >= FG_LISTS) return;
    FgList &l = g->lists.list[list];
    l.wide = wide;
    l.display = FgRect{disp[0], disp[1], disp[2], disp[3]};
    // A VRAM present's tail is its filter and its 4:3 pillarbox; a wide
    // present's its filter.
    l.present.linear = tail[0] != 0;
    // The second tail word counts only for a present that is not wide: a tail of 1, 1 gives filter
    // and pillarbox with wide 0, but the filter alone with wide 1.
    l.present.force_4_3 = !wide && tail[1] != 0;
}

int plan(void *, double period, double hz, double real, double budget, double share, int ceiling) {
    return fg_plan(period, hz, real, budget, share, ceiling);
}

void breaker_init(void *user, double initial, double largest, double window) {
    FgGen *g = gen(user);
    fg_breaker_init(&g->breaker, initial, largest, window);
    // Records the method these limits belong to; otherwise the next fg_breaker call could replace
    // them with its built-in ones. A later change of method still does.
    g->breaker_rp = g->reproject != 0;
}
// Going through fg_breaker means a change of method sets the breaker up afresh before the question
// is answered.
int breaker_open(void *user, double now) { return fg_breaker_open(fg_breaker(gen(user)), now); }
void trip(void *, const char *reason) { fg_trip(reason); }

// The caller's numbers are ignored: fg_ceiling sets its own limits on first use, and a repeated
// call keeps the current state.
void ceiling_init(void *user, int, double) { fg_ceiling(gen(user)); }
int ceiling_get(void *user, double now) { return fg_ceiling_get(fg_ceiling(gen(user)), now); }
void ceiling_trip(void *user, int n, double now) { fg_ceiling_trip(fg_ceiling(gen(user)), n, now); }

// As with the ceiling, the arguments are unused and a repeated call does not clear what the model
// has learnt.
void cost_init(void *user, double, double) { fg_cost(gen(user)); }
double cost_add(void *user, double cost, double budget) {
    FgGen *g = gen(user);
    FgCost *c = fg_cost(g);
    fg_cost_add(c, cost, budget);
    // Stored atomically because the estimate is read across threads.
    std::atomic_ref<double>(g->cost_pub).store(c->estimate);
    return c->estimate;
}
double cost_estimate(void *user, double now, double budget) {
    FgGen *g = gen(user);
    FgCost *c = fg_cost(g);
    // Set before each estimate, since the method may have been switched since the last one.
    c->clamp = g->reproject != 0;
    return fg_cost_estimate(c, now, budget);
}
void cost_cold(void *user, int n) { fg_cost_cold(fg_cost(gen(user)), n); }

int query_ok(void *user) { return gen(user)->qok; }
int query_take(void *user, double *gpu_s, double *cpu_s) {
    uint64_t gpu = 0, cpu = 0;
    // With no finished measurement the outputs stay untouched, so the caller must check the result
    // before reading them.
    if (!fg_query_take(gen(user), &gpu, &cpu)) return 0;
    *gpu_s = fg_ns_to_s(gpu), *cpu_s = fg_ns_to_s(cpu);
    return 1;
}

void surfaces_ensure(void *user, int wide) {
    // Both the tick table and its surfaces entry are optional; without them nothing is allocated
    // here.
    const FgTickOps *t = fg_tick_ops();
    if (t && t->surfaces) t->surfaces(t->user, gen(user), wide);
}

// Empty because cam_fit starts from fresh defaults on every call.
void cam_defaults(void *) {}

// The fit of the first list's primitives against the second's, placing the
// second's; a frame without 3D geometry has no camera to follow and is
// generated from its recorded and HUD-matched positions.
int cam_fit(void *user, int first, int second, double threshold, void *, GlFgFit *out) {
    FgGen *g = gen(user);
    if (first < 0 || first >= FG_LISTS || second < 0 || second >= FG_LISTS) return 0;
    const FgPrimList *a = &g->lists.list[first].prims, *b = &g->lists.list[second].prims;
    // Three placements per primitive, counted in 64 bits so the product cannot wrap: 1,500,000,000
    // primitives need 4,500,000,000, which is over the 32-bit limit and refused below.
    const uint64_t need = static_cast<uint64_t>(b->count) * 3;
    if (need > g->verts_cap) {
        // Kept in q first, because a failed realloc leaves the old block allocated and still owned
        // by the record.
        void *q = need <= UINT32_MAX ? std::realloc(g->verts, need * sizeof(FgVertPlace)) : nullptr;
        if (!q) {
            out->why = "out of memory";
            return 0;
        }
        g->verts = static_cast<FgVertPlace *>(q);
        g->verts_cap = static_cast<uint32_t>(need);
    }
    FgCamParams p;
    fg_cam_defaults(&p);
    // A negative threshold keeps the default share; zero is taken as a real setting.
    if (threshold >= 0) p.min_inlier_share = static_cast<float>(threshold);
    const int ok = fg_cam_fit(a, b, &p, &g->fit, g->verts);
    // Wider than the return value, which stays 0 for a frame without projections. The case is
    // recognised by its message text, so rewording that message in the fit would break it.
    out->usable = ok || (g->fit.why && std::strcmp(g->fit.why, "no projections") == 0);
    out->why = g->fit.why;
    out->candidates = std::min(g->fit.views, static_cast<int32_t>(GL_FG_FIT_CANDIDATES));
    for (int i = 0; i < out->candidates; i++) {
        const FgCamView &v = g->fit.view[i];
        GlFgFitCandidate &c = out->candidate[i];
        c.matches = v.inliers;
        // The share of pairs that agree with the camera: 30 inliers of 40 pairs score 0.75.
        // Testing the pair count also avoids a division by zero.
        c.score = v.fitted && v.pairs > 0 ? static_cast<float>(v.inliers) / static_cast<float>(v.pairs) : 0.0f;
        c.x0 = static_cast<int32_t>(v.rect[0]);
        c.x1 = static_cast<int32_t>(v.rect[2]);
    }
    return ok;
}

// Uses the fit and placements cam_fit left in the record, not the fit passed in, so the list must
// be the second one of that latest fit.
void cam_place(void *user, int list, GlFgFit *, const void *, double t, float *px, float *py) {
    FgGen *g = gen(user);
    if (list < 0 || list >= FG_LISTS) return;
    fg_cam_place(&g->lists.list[list].prims, &g->fit, g->verts, t, px, py, g->place_stats);
}

void blit2(void *, uint32_t src, uint32_t dst, int sx, int sy, int dx, int dy, int w, int h) {
    fg_blit2(src, dst, sx, sy, dx, dy, w, h);
}

// A plan abandoned early: counted when frames were left, the kept real
// frame shown.
void present_real(void *user) { fg_lists_end_hook(user); }

uint64_t tick(void *, uint64_t now) { return fg_tick(nullptr, now); }

int pace_note(void *, double now, double step, double late_after) {
    return fg_pace_note(&s_join.pace, now, step, late_after);
}

void sequence_begin(void *user, int n, int pa, int pb, uint64_t t0, uint64_t flip_ns, uint64_t step_ns,
                    const uint8_t *present, uint32_t bytes) {
    FgGen *g = gen(user);
    if (present && bytes) {
        if (g->real_p_cap < bytes) {
            void *q = std::realloc(g->real_p, bytes);
            if (q) g->real_p = static_cast<uint8_t *>(q), g->real_p_cap = bytes;
        }
        // Capacity is tested again because a failed growth keeps the smaller buffer, which the
        // copy would overrun.
        if (g->real_p_cap >= bytes) std::memcpy(g->real_p, present, bytes), g->real_p_size = bytes;
    }
    g->src_older = glr::gl_rt().fg.src_older; // the fit chose which list the frames are placed from
    fg_sequence_begin(g, n, pa, pb, t0, flip_ns, step_ns, rt_backpressure_events());
}

int sequence(void *user, int *n, int *k) {
    // The counts are written even when nothing is pending; the return value tells whether they
    // describe a running sequence.
    const FgGen *g = gen(user);
    *n = g->n, *k = g->k;
    return g->pending;
}

int keep_real(void *user) {
    glr::GlContext &G = glr::gl_context();
    int w = 0, h = 0;
    // The size is asked for in pixels, which can differ from the window's logical size on scaled
    // displays. Without a window or a size, nothing is kept.
    if (!G.win || !qv_sdl_get_window_size_in_pixels(G.win, &w, &h)) return 0;
    return fg_real_keep(&gen(user)->real, w, h);
}

GlFgServices make_services() {
    // Starts zeroed, so an entry not assigned below is null.
    GlFgServices s{};
    s.list_open = list_open;
    s.rotate = rotate;
    s.hash = fg_hash;
    s.slots = fg_slots;
    s.plan_hz = fg_plan_hz;
    s.step_s = fg_step_s;
    s.plan = plan;
    s.breaker_init = breaker_init;
    s.breaker_open = breaker_open;
    s.trip = trip;
    s.ceiling_init = ceiling_init;
    s.ceiling_get = ceiling_get;
    s.ceiling_trip = ceiling_trip;
    s.cost_init = cost_init;
    s.cost_add = cost_add;
    s.cost_estimate = cost_estimate;
    s.cost_cold = cost_cold;
    s.query_ok = query_ok;
    s.query_take = query_take;
    s.surfaces_ensure = surfaces_ensure;
    s.cam_defaults = cam_defaults;
    s.cam_fit = cam_fit;
    s.cam_place = cam_place;
    s.blit2 = blit2;
    s.present_real = present_real;
    s.tick = tick;
    s.pace_note = pace_note;
    s.next_list = next_list;
    s.list_shown = list_shown;
    s.sequence_begin = sequence_begin;
    s.sequence = sequence;
    s.keep_real = keep_real;
    // The record is a static object that fg_gen_reset sets up again in place, so this pointer
    // stays valid for as long as the table does.
    s.user = fg_gen();
    return s;
}

} // namespace

const GlFgServices *fg_join_services(void) {
    // Built on the first call and never changed, so the render thread can hold on to its address.
    static const GlFgServices s = make_services();
    return &s;
}

void fg_join_switch(int on) {
    // A sequence of the last switch never outlives it: its lists are reset
    // and its kept frame is gone with the surfaces.
    FgGen *g = fg_gen();
    // The record and its lists each keep a pending flag, and both have to agree that no sequence
    // is left.
    g->pending = 0;
    g->lists.seq.pending = 0;
    if (on) {
        // Installs the GL table only when there is none, so one set earlier stays in use.
        if (!fg_tick_ops()) fg_set_tick_ops(fg_tick_gl_ops());
        // The table goes in before the switch is turned on and comes out after it is turned off,
        // so the feature is not on without its services.
        gl_rth_set_fg_services(fg_join_services());
        gl_rth_set_fg_on(1);
    } else {
        gl_rth_set_fg_on(0);
        gl_rth_set_fg_services(nullptr);
    }
    // Forgets the earlier presents, so the time spent switched off is not taken for a late frame.
    s_join.pace = FgPace{};
}

void fg_join_plan_stats(FgGen *g) {
    const glr::FgRt &r = glr::gl_rt().fg;
    FgPlanStats &p = g->plan;
    p.flips = r.flips, p.dups = r.dups, p.skipped_plan = r.skipped_plan, p.rejected = r.rejected;
    p.np_brk = r.np_brk, p.np_stale = r.np_stale, p.np_held = r.np_held, p.np_room = r.np_room;
    p.ignored_late = r.ignored_late, p.ignored_bp = r.ignored_bp;
    p.src_seen = r.src_seen;
    p.last_slots = r.last_slots, p.flip_vb = r.flip_vb;
    p.last_match_ms = r.last_match_ms;
    // Only the pointers are copied, so the texts must outlive the statistics that show them.
    p.noplan_why = r.noplan_why, p.reject_why = r.reject_why, p.hold_why = r.hold_why;
    // These two averages are read across threads, unlike the plain counters above.
    std::atomic_ref<double>(g->real_ema).store(r.real_ema);
    std::atomic_ref<double>(g->swap_ema).store(r.swap_ema);
}

int fg_join_flip_vblanks(void) { return std::atomic_ref<int>(glr::gl_rt().fg.flip_vb).load(); }
