// The generation tick and the protection trips.
#include "framegen/fg_tick.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framegen/fg_drawstate.h"
#include "framegen/fg_reproj.h"
#include "gl/gl_internal.h"
#include "gl/gl_present.h"

namespace {

// The generation's operations, installed by the session or a test.
struct TickState {
    // Held by value: the caller's struct may go away after fg_set_tick_ops, but what its user
    // pointer refers to must stay alive.
    FgTickOps ops{};
    bool ops_set = false;
};

TickState s_tick;

// A generated frame presented this recently means generation is what
// keeps the render thread behind.
constexpr uint64_t kRecentNs = 500000000;

const FgRtOps *rt() { return fg_rt_ops(); }
uint64_t rt_bp() { return rt() && rt()->backpressure_events ? rt()->backpressure_events(rt()->user) : 0; }
int rt_ahead() { return rt() && rt()->frames_ahead ? rt()->frames_ahead(rt()->user) : 0; }
// Without a render-thread clock the caller's own time is used, so durations measured within one
// tick come out as 0.
uint64_t rt_now(uint64_t fallback) { return rt() && rt()->now_ns ? rt()->now_ns(rt()->user) : fallback; }

// Calls an op with the installed user pointer in front, or gives the fallback when the op is not
// installed.
template <typename F, typename... A> auto op_or(F f, decltype(f(nullptr, std::declval<A>()...)) fallback, A... a) {
    return f ? f(s_tick.ops.user, a...) : fallback;
}

// The environment is read once, on the first call. Unset or empty gives 0.02, which is 2 percent
// of the largest region.
double max_unplaced() {
    static double v = [] {
        const char *e = std::getenv("PSX_FG_MAX_UNPLACED");
        return e && *e ? std::atof(e) : 0.02;
    }();
    return v;
}

bool placed(const FgGen *g, uint32_t prim) {
    // The last of the three corners must lie inside the array: with verts_cap 6, primitive 1 ends
    // at index 5 and passes, while primitive 2 would end at 8 and counts as unplaced. One placed
    // corner is enough.
    if (!g->verts || prim * 3 + 2 >= g->verts_cap) return false;
    const FgVertPlace *v = g->verts + 3 * prim;
    return v[0].kind || v[1].kind || v[2].kind;
}

// Geometry placed by its recorded depth is warped without a camera fit of
// its own; only geometry without either is left unplaced.
bool has_depth(const FgPrim &p) { return p.depth[0] >= 1 && p.depth[1] >= 1 && p.depth[2] >= 1; }

// The rectangle of a region clamped to the visible display, in display
// coordinates; false when nothing is left.
bool clamp_region(const float r[4], int vw, int vh, int out[4]) {
    // Rounds outwards before clamping: -3.5, 10.2, 320.4, 200.7 on a 320x240 display becomes 0,
    // 10, 320, 201.
    out[0] = std::max(0, static_cast<int>(std::floor(r[0])));
    out[1] = std::max(0, static_cast<int>(std::floor(r[1])));
    out[2] = std::min(vw, static_cast<int>(std::ceil(r[2])));
    out[3] = std::min(vh, static_cast<int>(std::ceil(r[3])));
    return out[2] > out[0] && out[3] > out[1];
}

void edge_strips(FgGen *g, const FgList &base, int vh, int target) {
    if (!s_tick.ops.strip) return;
    for (int v = 0; v < g->fit.views && v < FG_CAM_MAX_VIEWS; v++) {
        if (!g->fit.valid || !g->fit.view[v].fitted) continue;
        int r[4];
        if (!clamp_region(g->fit.view[v].rect, base.display.w, vh, r)) continue;
        const int w = r[2] - r[0], h = r[3] - r[1];
        const float *m = g->margin[v];
        // One pixel more than the rounded-up margin, but no more than the region: a margin of 2.3
        // gives a strip of 4.
        auto size = [](float margin, int limit) { return std::min(limit, static_cast<int>(std::ceil(margin)) + 1); };
        const int X = base.display.x + r[0], Y = std::max(0, base.display.y) + r[1];
        if (m[0] > 0) s_tick.ops.strip(s_tick.ops.user, g, X, Y, size(m[0], w), h, target);
        if (m[1] > 0) s_tick.ops.strip(s_tick.ops.user, g, X + w - size(m[1], w), Y, size(m[1], w), h, target);
        if (m[2] > 0) s_tick.ops.strip(s_tick.ops.user, g, X, Y, w, size(m[2], h), target);
        if (m[3] > 0) s_tick.ops.strip(s_tick.ops.user, g, X, Y + h - size(m[3], h), w, size(m[3], h), target);
    }
}

// What one tick carries from the query's start to its end: whether a picture exists to swap, and
// whether a query is open that must be closed.
struct Frame {
    bool drawn = false;
    bool query = false;
    uint64_t start = 0;
};

// Steps 10 to 16 of one generated frame: whether it was drawn.
bool make_frame(FgGen *g, double w, Frame &f) {
    glr::GlContext &G = glr::gl_context();
    FgLists &l = g->lists;
    if (g->pa < 0 || g->pb < 0 || g->pa >= FG_LISTS || g->pb >= FG_LISTS) return false;
    const FgList &older = l.list[g->pa], &newer = l.list[g->pb];
    if (!older.complete || !newer.complete) return false;
    if (op_or(s_tick.ops.hires_window, 0)) return false;
    int target = -1;
    // A wide list can only be replayed at the width it was recorded for, so a width changed since
    // then means no frame.
    if (newer.wide) {
        const int ww = op_or(s_tick.ops.wide_width, 0);
        if (ww <= 0 || ww != newer.wide_w) return false;
        target = op_or(s_tick.ops.wide_target_at, -1, static_cast<int>(newer.display.x));
        if (target < 0) return false;
    }
    // Tested before any state is saved or changed, so this refusal can return directly.
    if (g->reproject && g->fit.valid && !fg_unplaced_ok(g, &newer)) {
        g->tick.skip_unplaced++;
        return false;
    }
    // The result is used only in the condition further down; when it is 0 the function still
    // passes through the save and restore and draws nothing.
    const bool surfaces = op_or(s_tick.ops.surfaces, 0, g, newer.wide ? 1 : 0) != 0;

    if (s_tick.ops.flush) s_tick.ops.flush(s_tick.ops.user, g->drawing ? 0 : 1);
    FgDrawSave saved;
    fg_draw_save(&saved);
    G.depth_need_clear = 1;
    G.depth_need_reason = 0;
    G.pz_valid = 0;

    // base is the list whose picture is copied or warped, other the one it is blended with.
    // src_older makes the older list the base.
    const int base_i = g->src_older ? g->pa : g->pb, other_i = g->src_older ? g->pb : g->pa;
    const FgList &base = l.list[base_i];
    const int vh = fg_visible_h(&base.display);
    const bool same = surfaces && base.display.x == newer.display.x && base.display.w == newer.display.w &&
                      vh == fg_visible_h(&newer.display) && fg_visible_h(&older.display) == vh &&
                      older.display.x == newer.display.x && older.display.w == newer.display.w;
    if (same) {
        // Swapping base and other turns the phase round as well: 0.25 with the older list as base
        // is handed on as 0.75.
        if (g->src_older) w = 1.0 - w;
        // The backend's draws now reach only the generation surfaces: the
        // software copy of VRAM keeps the real frame.
        g->drawing = G.fg_drawing = 1;
        if (s_tick.ops.bind_generation) s_tick.ops.bind_generation(s_tick.ops.user, g, target);
        g->replay_objects_only = 0;
        g->reprojected_now = 0;
        if (g->reproject && s_tick.ops.reproject)
            g->reprojected_now = s_tick.ops.reproject(s_tick.ops.user, g, base_i, other_i, w, target) == 1;
        // Anything but 1 from the reprojection falls back to a plain copy of the base picture, so
        // the replay starts from a filled surface either way.
        if (!g->reprojected_now && s_tick.ops.copy_base) s_tick.ops.copy_base(s_tick.ops.user, g, &base, target);
        // Must be set before the replay, which gets g and can then leave out what the reprojection
        // has already moved.
        g->replay_objects_only = g->reprojected_now;
        const int y0 = std::max(0, base.display.y);
        glr::dirty_grow(G.stencil_stale, base.display.x, y0, std::min(1023, base.display.x + base.display.w - 1),
                        std::min(511, y0 + vh - 1));
        if (s_tick.ops.suppress_dumps) s_tick.ops.suppress_dumps(s_tick.ops.user, 1);
        if (s_tick.ops.replay) s_tick.ops.replay(s_tick.ops.user, g, &l.list[other_i], &base, w, target);
        if (s_tick.ops.suppress_dumps) s_tick.ops.suppress_dumps(s_tick.ops.user, 0);
        if (s_tick.ops.flush) s_tick.ops.flush(s_tick.ops.user, 0);
        // Follows the replay and its flush, so that the strips land on top of the replayed
        // geometry, and comes before the picture is presented.
        edge_strips(g, base, vh, target);
        if (s_tick.ops.present) s_tick.ops.present(s_tick.ops.user, g, &base, target, g->reprojected_now);
        if (s_tick.ops.unbind_generation) s_tick.ops.unbind_generation(s_tick.ops.user, g, target);
        // Lowered only after the generation surfaces are unbound; while it is up, draws are taken
        // as belonging to a generated frame.
        g->drawing = G.fg_drawing = 0;
        f.drawn = true;
    }
    // Every path puts the real frame's state back, including the depth
    // clear forced above: a frame skipped here drew nothing to clear for.
    fg_draw_restore(&saved);
    return f.drawn;
}

} // namespace

// Null uninstalls: the ops are emptied too, so the null checks in this code skip them.
void fg_set_tick_ops(const FgTickOps *ops) {
    s_tick.ops_set = ops != nullptr;
    s_tick.ops = ops ? *ops : FgTickOps{};
}

const FgTickOps *fg_tick_ops(void) { return s_tick.ops_set ? &s_tick.ops : nullptr; }

// Counts the lines inside the 512 of VRAM: y -8 with height 240 gives 232, y 400 gives 112, and a
// rectangle wholly outside gives 0.
int fg_visible_h(const FgRect *r) {
    const int top = std::max(0, r->y), bottom = std::min(512, r->y + r->h);
    return std::max(0, bottom - top);
}

// Adds up the area of triangles that have neither a placed corner nor depth and compares it with
// the largest region. With a region of 76800 and the default limit 1536 pixels are allowed, so one
// 60x60 right triangle of 1800 is too much. Without a region, or without rec_prim, the answer is
// 1.
int fg_unplaced_ok(const FgGen *g, const FgList *newer) {
    const float largest = rp_largest_region(&g->fit);
    if (!(largest > 0)) return 1;
    double sum = 0;
    bool seen_placed = false;
    for (uint32_t r = 0; r < newer->nrec && newer->rec_prim; r++) {
        const uint8_t *payload;
        uint32_t bytes;
        if (!fg_op_is_triangle(fg_list_rec(newer, r, nullptr, &payload, &bytes))) continue;
        const int32_t pi = newer->rec_prim[r];
        if (pi < 0 || static_cast<uint32_t>(pi) >= newer->prims.count) continue;
        const FgPrim &p = newer->prims.p[pi];
        if (placed(g, static_cast<uint32_t>(pi))) {
            seen_placed = true;
            continue;
        }
        // Triangles recorded before the first placed one are not counted, so the order of the
        // records matters here.
        if (!seen_placed || has_depth(p)) continue;
        const float x0 = std::min({p.sx[0], p.sx[1], p.sx[2]}), x1 = std::max({p.sx[0], p.sx[1], p.sx[2]});
        const float y0 = std::min({p.sy[0], p.sy[1], p.sy[2]}), y1 = std::max({p.sy[0], p.sy[1], p.sy[2]});
        const float bw = x1 - x0, bh = y1 - y0;
        // Small pieces (particles, thin strips) do not show as holes.
        if (bw <= 160 && bh <= 120 && (bw < 24 || bh < 24)) continue;
        // The cross product is twice the area, hence the halving below. Its sign depends on the
        // winding, so the absolute value is added; overlapping triangles each count in full.
        const double cross =
            (p.sx[1] - p.sx[0]) * (p.sy[2] - p.sy[0]) - (p.sx[2] - p.sx[0]) * (p.sy[1] - p.sy[0]);
        sum += std::fabs(cross) / 2;
    }
    return sum / largest <= max_unplaced();
}

// The common end of a sequence, whether it ran out or was cut short: the kept real frame is shown
// now. The 0 it returns is passed on by fg_tick and means that no further tick is due.
uint64_t fg_end_sequence(FgGen *g) {
    g->pending = 0;
    g->lists.seq.pending = 0;
    if (g->real.kept && s_tick.ops.present_real) s_tick.ops.present_real(s_tick.ops.user, g);
    g->real.kept = 0;
    return 0;
}

void fg_sequence_begin(FgGen *g, int n, int pa, int pb, uint64_t t0, uint64_t flip_ns, uint64_t step_ns,
                       uint64_t bp_seen) {
    g->n = n;
    g->k = 1;
    g->pa = pa;
    g->pb = pb;
    g->t0 = t0;
    g->flip_ns = flip_ns;
    g->step_ns = step_ns;
    // A due time within one step of t0 is carried over so the pacing runs on between sequences;
    // another restarts at t0. With t0 1000 and step 8, 1005 stays while 990 and 1009 become 1000.
    if (g->due < t0 || g->due > t0 + step_ns) g->due = t0;
    g->bp_seen = bp_seen;
    g->pending = 1;
    g->last_n = n;
    // The list side gets its own copy of the pair in use; fg_end_sequence clears its pending flag
    // together with the one in g.
    g->lists.seq = FgSeqLists{1, pa, pb};
}

// Makes at most one generated frame per call and returns when it wants to be called again, or 0
// when nothing is pending. With n = 1 the first due tick draws and the next one shows the real
// frame.
uint64_t fg_tick(void *, uint64_t now) {
    FgGen *g = fg_gen();
    if (!g->pending) return 0;
    const uint64_t bp = rt_bp();
    const int ahead = rt_ahead();
    const bool left = g->k <= g->n;
    // force skips both checks, so a sequence then runs on even when the render thread is behind.
    if (!g->force) {
        if (ahead > 0) {
            const uint64_t last = std::atomic_ref<uint64_t>(g->last_gen_ns).load();
            // The ceiling is tripped only when no new backpressure event explains the delay, more
            // than one frame is waiting and a generated frame was shown in the last half second.
            // Otherwise the sequence just ends.
            if (bp == g->bp_seen && ahead != 1 && last && now - last < kRecentNs) {
                g->tick.trip_behind++;
                fg_ceiling_trip(fg_ceiling(g), fg_planned_count(g), fg_ns_to_s(now));
            }
            // Only sequences that still had generated frames to show count as flushed.
            if (left) {
                (bp == g->bp_seen ? g->tick.end_ahead : g->tick.end_bp)++;
                g->tick.flushed++;
            }
            g->bp_seen = bp;
            return fg_end_sequence(g);
        }
        if (bp != g->bp_seen) {
            if (left) g->tick.end_bp++, g->tick.flushed++;
            // Remembered before ending, so the same events are not blamed on a later check.
            g->bp_seen = bp;
            return fg_end_sequence(g);
        }
    }
    if (now < g->due) return g->due;
    // All n generated frames have had their turn, so this due time belongs to the real frame.
    if (!left) return fg_end_sequence(g);
    const double w = fg_clock_phase(now - g->t0, g->step_ns, g->flip_ns);
    if (w <= 0) {
        g->tick.flushed++;
        g->tick.end_phase++;
        return fg_end_sequence(g);
    }

    // Paired with the resume near the end; no return may be placed between the two, or the
    // measurement would stay paused.
    if (s_tick.ops.measure_pause) s_tick.ops.measure_pause(s_tick.ops.user, now);
    // Clears the flag on the shared state, not just for this tick: make_frame then copies the
    // base, and fg_plan_frame reads the same flag for its cost clamp.
    if (g->reproject && s_tick.ops.reproject_ready && !s_tick.ops.reproject_ready(s_tick.ops.user, g)) g->reproject = 0;

    Frame f;
    // A negative qok means the queries have not been asked for yet. The answer is stored as 0 or
    // 1, so a failure is not retried here.
    if (g->qok < 0) g->qok = s_tick.ops.queries && s_tick.ops.queries(s_tick.ops.user, g->q) ? 1 : 0;
    // The four queries form a ring, with qh and qt counting up without wrapping at 4. With qh 6
    // and qt 3, slots 3, 0 and 1 are in flight and slot 2 is next. When four are in flight, the
    // frame goes unmeasured.
    if (g->qok > 0 && g->qh - g->qt < 4 && s_tick.ops.query_begin) {
        s_tick.ops.query_begin(s_tick.ops.user, g->q[g->qh % 4]);
        f.query = true;
    }
    f.start = rt_now(now);

    // The kept real present's overlays are drawn on the generated frame.
    PresentPayload kept;
    if (g->real_p && present_payload_read(g->real_p, g->real_p_size, &kept) && s_tick.ops.set_overlays)
        s_tick.ops.set_overlays(s_tick.ops.user, &kept.overlays);

    make_frame(g, w, f);

    // Closed even when nothing was drawn, since the query was begun. It ends before the swap,
    // whose cost fg_plan_frame adds separately.
    if (f.query) {
        if (s_tick.ops.query_end) s_tick.ops.query_end(s_tick.ops.user);
        const uint64_t end = rt_now(now);
        g->q_cpu[g->qh % 4] = end > f.start ? end - f.start : 0;
        g->qh++;
    }
    if (f.drawn) {
        g->presenting = 1;
        if (s_tick.ops.swap) s_tick.ops.swap(s_tick.ops.user);
        g->presenting = 0;
        std::atomic_ref<uint64_t>(g->tick.generated).fetch_add(1);
        std::atomic_ref<uint64_t>(g->last_gen_ns).exchange(now);
    }
    // The overlays point into the local payload, so they must be taken back before this function
    // returns.
    if (s_tick.ops.set_overlays) s_tick.ops.set_overlays(s_tick.ops.user, nullptr);
    if (s_tick.ops.measure_resume) s_tick.ops.measure_resume(s_tick.ops.user, rt_now(now));
    // Advances for a skipped frame too, so a sequence ends after n turns even if none of them
    // could be drawn.
    g->k++;
    g->due = fg_next_due(g->due, now, g->step_ns);
    return g->due;
}

void fg_trip(const char *reason) {
    FgGen *g = fg_gen();
    const double now = fg_ns_to_s(rt_now(0));
    FgBreaker *b = fg_breaker(g);
    // Only the first letter of the reason is looked at; a null reason counts as backpressure.
    if (reason && reason[0] == 'g')
        g->tick.trip_late++;
    else
        g->tick.trip_bp++;
    fg_breaker_trip(b, now, reason);
    const int count = fg_planned_count(g);
    if (count > 0) fg_ceiling_trip(fg_ceiling(g), count, now);
}

// Ends the sequence early when its lists are about to go: the kept real frame is still shown, even
// if no sequence is pending.
extern "C" void fg_lists_end_hook(void *user) {
    FgGen *g = static_cast<FgGen *>(user);
    if (g->pending && g->k <= g->n) g->tick.flushed++;
    fg_end_sequence(g);
}

int fg_query_take(FgGen *g, uint64_t *gpu_ns, uint64_t *cpu_ns) {
    if (g->qok <= 0 || !s_tick.ops.query_result || g->qt == g->qh) return 0;
    const uint32_t slot = g->qt % 4;
    uint64_t gpu = 0;
    // Only the oldest query is asked. If it has no result yet, qt stays and newer ones wait behind
    // it, so costs come out in order.
    if (!s_tick.ops.query_result(s_tick.ops.user, g->q[slot], &gpu)) return 0;
    *gpu_ns = gpu;
    *cpu_ns = g->q_cpu[slot];
    g->tick.gen_gpu_ms = static_cast<double>(gpu) * 1e-6;
    g->tick.gen_cpu_ms = static_cast<double>(g->q_cpu[slot]) * 1e-6;
    g->qt++;
    // The dearer side counts: 3 ms of GPU and 5 ms of CPU time publish 5 ms.
    fg_publish_cost(g, std::max(gpu, *cpu_ns));
    return 1;
}

void fg_queries_retire(FgGen *g, double fit_budget_s) {
    uint64_t gpu = 0, cpu = 0;
    while (fg_query_take(g, &gpu, &cpu)) {
        FgCost *c = fg_cost(g);
        fg_cost_add(c, fg_ns_to_s(std::max(gpu, cpu)), fit_budget_s);
        std::atomic_ref<double>(g->cost_pub).store(c->estimate);
    }
}

// Returns how many generated frames to plan. The budget is 85 percent of the period less the real
// frame and two swaps, one for each kind of frame: 33.3 ms with a real cost of 10 and a swap of 1
// leaves about 16.3 ms.
int fg_plan_frame(FgGen *g, double now_s, double period_s, double refresh_hz, double real_cost_s) {
    const double swap = std::atomic_ref<double>(g->swap_ema).load();
    const double real = real_cost_s + swap;
    // Comes before the hold check, so finished queries leave the ring even while no frames are
    // planned.
    fg_queries_retire(g, 0.85 * period_s - real - swap);
    if (fg_ns_to_s(std::atomic_ref<uint64_t>(g->hold_until_ns).load()) > now_s) {
        g->plan.np_held++;
        return 0;
    }
    FgCost *c = fg_cost(g);
    c->clamp = g->reproject != 0;
    const double est = fg_cost_estimate(c, now_s, 0.85 * period_s - real - swap);
    const double gen = est > 0 ? est + swap : 0;
    return fg_plan(period_s, fg_plan_hz(period_s, refresh_hz), real, gen, 0.85, fg_ceiling_get(fg_ceiling(g), now_s));
}

int fg_fit_lists(FgGen *g, int older, int newer, const char **reason) {
    if (reason) *reason = nullptr;
    if (newer < 0 || newer >= FG_LISTS) return 0;
    const FgPrimList *nw = &g->lists.list[newer].prims;
    const FgPrimList *od = older >= 0 && older < FG_LISTS ? &g->lists.list[older].prims : nullptr;
    // Three places for each primitive, multiplied in 64 bits so that a large count cannot wrap and
    // pass the size check.
    const uint64_t need = static_cast<uint64_t>(nw->count) * 3;
    if (need > g->verts_cap) {
        void *q = need <= UINT32_MAX ? std::realloc(g->verts, need * sizeof(FgVertPlace)) : nullptr;
        // A failed realloc leaves the old block valid, so verts and verts_cap are changed only
        // after success.
        if (!q) {
            if (reason) *reason = "out of memory";
            return 0;
        }
        g->verts = static_cast<FgVertPlace *>(q);
        g->verts_cap = static_cast<uint32_t>(need);
    }
    FgCamParams p;
    fg_cam_defaults(&p);
    // Reset before each fit, so the newer list is the base unless something sets it afterwards.
    g->src_older = 0;
    if (fg_cam_fit(od, nw, &p, &g->fit, g->verts)) return 1;
    // The reason is set even when the call goes on to return 1 for a scene without projections, so
    // callers must go by the result.
    if (reason) *reason = g->fit.why;
    // A frame without 3D geometry has no camera to follow: it is generated
    // from its recorded and HUD-matched positions.
    return g->fit.why && std::strcmp(g->fit.why, "no projections") == 0;
}
