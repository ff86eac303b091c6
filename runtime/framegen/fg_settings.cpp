// The emulation thread's side of frame generation: switches, rates,
// sources, holds, counters and the statistics object.
#include "framegen/fg_settings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framegen/fg_drawstate.h"
#include "framegen/fg_gen.h"
#include "framegen/fg_join.h"
#include "framegen/fg_reproj.h"
#include "gl/gl_internal.h"
#include "gl/gl_rt_fg.h"
#include "gl/gl_present.h"
#include "gl/gl_renderer_triangle.h"

namespace {

// Reads a plain field that another thread may write. The const_cast is there because atomic_ref
// wants a non-const object; nothing is written.
template <typename T> T load(const T &v) { return std::atomic_ref<T>(const_cast<T &>(v)).load(); }
// Atomic store that also returns the previous value, which the callers here ignore.
template <typename T> T swap_in(T &v, T x) { return std::atomic_ref<T>(v).exchange(x); }

// A missing table or a missing entry counts as "no", so callers can ask without checking each
// pointer.
bool call(int (*f)(void *), const FgRtOps *rt) { return rt && f && f(rt->user) != 0; }

bool rt_running(const FgRtOps *rt) { return rt && call(rt->running, rt); }
// True on the render thread and also for a caller that currently holds it; in both cases acquiring
// it again is pointless.
bool rt_mine(const FgRtOps *rt) { return call(rt->on_render_thread, rt) || call(rt->held, rt); }

// The render thread idles while the caller changes what it owns.
void take_context(const FgRtOps *rt, const char *reason) {
    if (rt_running(rt) && !rt_mine(rt) && rt->acquire) rt->acquire(rt->user, reason);
}

// Without a clock the time is 0.
uint64_t rt_now(const FgRtOps *rt) { return rt && rt->now_ns ? rt->now_ns(rt->user) : 0; }

// Forced mode wants exactly "1" at the start of the value: "yes" or "0"
// leave it off.
int read_force() {
    const char *v = std::getenv("PSX_FRAME_GEN_FORCE");
    return v && v[0] == '1';
}

// Starts the lists afresh from the drawing state in force now and drops the remembered last list,
// so nothing captured under the old settings is matched with what follows.
void reset_lists(FgGen *g) {
    FgOpenState open;
    fg_open_state_now(&open);
    fg_lists_reset(&g->lists, &open);
    g->have_last = 0;
    g->broken = 0;
    gl_rth_fg_lists_reset(); // and the render thread's capture lists with them
}

// The sources a precise triangle may hand over go only from the emulation
// thread to a running render thread it does not hold.
bool source_road(const FgGen *g, const FgRtOps *rt) { return load(g->on) && rt_running(rt) && !rt_mine(rt); }

} // namespace

extern "C" {

// The render thread is taken before anything changes, because the surfaces and lists below are its
// own. GL objects are released only when switching off and only if a context exists; the lists are
// reset in both directions.
void gl_renderer_set_frame_generation(int on) {
    FgGen *g = fg_gen();
    const FgRtOps *rt = fg_rt_ops();
    take_context(rt, "frame_generation");
    std::atomic_ref<int32_t>(g->on).store(on != 0);
    // Reread on each switch, so a changed environment value takes effect at the next call.
    g->force = read_force();
    fg_join_switch(on); // the render thread's capture and plan follow the switch
    gl_rth_fg_configure(load(g->guest_hz), load(g->refresh_hz), g->force);
    gl_rth_fg_set_reprojection(g->reproject);
    if (!on && call(rt ? rt->has_context : nullptr, rt)) {
        fg_surfaces_release(&g->surf, &g->surf_ops);
        fg_real_release(&g->real);
        rp_free();
    }
    reset_lists(g);
}

int gl_renderer_frame_generation(void) { return load(fg_gen()->on); }

void gl_renderer_set_frame_generation_method(int method) {
    FgGen *g = fg_gen();
    const FgRtOps *rt = fg_rt_ops();
    take_context(rt, "frame_generation_method");
    // Only 1 selects reprojection; each other number selects the replay method.
    const int rp = method == 1;
    // Choosing the current method again keeps the lists and GL objects.
    if (rp == g->reproject) return;
    g->reproject = rp;
    gl_rth_fg_set_reprojection(rp);
    if (!rp && call(rt ? rt->has_context : nullptr, rt)) rp_free();
    reset_lists(g);
}

int gl_renderer_frame_generation_method(void) { return fg_gen()->reproject ? 1 : 0; }

void gl_renderer_frame_gen_configure(double host_hz, double guest_hz) {
    FgGen *g = fg_gen();
    swap_in(g->refresh_hz, host_hz);
    // A guest rate of 1 or less, or NaN, is ignored and the earlier rate stays, while the host
    // rate is always replaced.
    if (guest_hz > 1.0) swap_in(g->guest_hz, guest_hz);
    gl_rth_fg_configure(load(g->guest_hz), host_hz, g->force);
}

// Sends one triangle's source data to the render thread as a fixed block of words. Calls made
// while generation is off, without a running render thread, or from a thread that already holds it
// do nothing.
void gl_renderer_fg_source(const uint32_t key[3], const uint32_t cam[9], const uint32_t scales[3], const int xs[3],
                           const int ys[3]) {
    FgGen *g = fg_gen();
    const FgRtOps *rt = fg_rt_ops();
    if (!source_road(g, rt)) return;
    if (call(rt->depth24, rt)) {
        // A 24-bit picture is shown from the CPU copy: the render thread
        // stops and nothing is generated from this frame.
        if (rt->acquire) rt->acquire(rt->user, "depth24");
        return;
    }
    if (!rt->send) return;
    if (glr::gl_context().wide_w > 0) {
        int32_t bd[3] = {0, 0, 0};
        if (rt->backdrop_flags) rt->backdrop_flags(rt->user, bd);
        // The backdrop flags go ahead of the source and only when they differ from the last ones;
        // bd_sent forces the first send, when there is nothing to compare with.
        if (!g->bd_sent || std::memcmp(bd, g->bd_last, sizeof bd) != 0) {
            rt->send(rt->user, FG_OP_COMPOSITE, bd, sizeof bd);
            std::memcpy(g->bd_last, bd, sizeof bd);
            g->bd_sent = 1;
        }
    }
    // Layout: words 0 to 2 the key, 3 to 8 the three x, y pairs, 9 to 17 the camera, 18 to 20 the
    // scales. The receiver must read the same order.
    uint32_t w[FG_SOURCE_WORDS];
    std::memcpy(w, key, 3 * sizeof(uint32_t));
    for (int v = 0; v < 3; v++) {
        w[3 + 2 * v] = static_cast<uint32_t>(xs[v]);
        w[4 + 2 * v] = static_cast<uint32_t>(ys[v]);
    }
    std::memcpy(w + 9, cam, 9 * sizeof(uint32_t));
    std::memcpy(w + 18, scales, 3 * sizeof(uint32_t));
    rt->send(rt->user, FG_OP_SOURCE, w, sizeof w);
}

// Estimates what fraction of the time between two flips the real frame may use once the generated
// frames are paid for. It returns 1, the full time, whenever nothing can be generated or the
// needed figures are not known yet.
double gl_renderer_frame_gen_real_share(void) {
    FgGen *g = fg_gen();
    const FgRtOps *rt = fg_rt_ops();
    if (!source_road(g, rt)) return 1.0;
    if (call(rt->depth24, rt)) {
        if (rt->acquire) rt->acquire(rt->user, "depth24");
        return 1.0;
    }
    double guest = load(g->guest_hz);
    // The negated comparison catches NaN as well as rates that were never set.
    if (!(guest > 1.0)) guest = 59.94;
    const int flip_vb = fg_join_flip_vblanks();
    // Seconds between flips: 2 vblanks at 60 Hz are 33.3 ms. With one vblank per flip the next
    // line gives the real frame everything.
    const double T = flip_vb / guest, refresh = load(g->refresh_hz);
    if (!(T > 0) || !(refresh > 0) || flip_vb <= 1) return 1.0;
    const int slots = fg_slots(T, refresh);
    const double cost = load(g->cost_pub), swap = load(g->swap_ema);
    if (!(cost > 0) || slots <= 1 || !(cost + swap > 0)) return 1.0;
    // Keeps 15 % in reserve and subtracts each generated frame's cost and swap. With T 33.3 ms, 4
    // slots and 3 ms per frame this is 0.85 - 9 / 33.3 = 0.58. At 8 ms per frame it would be 0.13,
    // and the floor of 0.35 applies.
    const double share = (0.85 * T - (slots - 1) * (cost + swap)) / T;
    return std::min(1.0, std::max(0.35, share));
}

void gl_renderer_frame_gen_hold(int kind, double seconds) {
    FgGen *g = fg_gen();
    if (!load(g->on)) return;
    const bool rp = g->reproject != 0;
    // Reprojection costs too little to be the cause of an over-budget
    // frame, and it is held only briefly when the resolution steps.
    if (kind == 1 && rp) return;
    // Zero, negative and NaN durations become a tenth of a second.
    double pause = seconds > 0 ? seconds : 0.1;
    if (rp) pause = std::min(pause, 0.05);
    const char *reason = kind == 1 ? "dynres over budget" : "dynres stepped down";
    // Only the pointer is stored, so the reason must be text that outlives the hold, as these
    // literals do.
    std::atomic_ref<const char *>(g->hold_reason).store(reason);
    const uint64_t until = rt_now(fg_rt_ops()) + static_cast<uint64_t>(pause * 1e9);
    std::atomic_ref<uint64_t> end(g->hold_until_ns);
    uint64_t cur = end.load();
    // Moves the end of the hold forward only. A failed exchange reloads cur, so if another thread
    // has set a later end the loop stops and keeps it. With 80 ms left, a new 50 ms hold changes
    // nothing.
    while (until > cur && !end.compare_exchange_weak(cur, until)) {
    }
    // The render thread's plan holds until the later end too.
    const uint64_t now = rt_now(fg_rt_ops()), last = std::max(until, cur);
    // Passes the time left rather than the end itself, worked out from a fresh clock reading.
    gl_rth_fg_hold(last > now ? fg_ns_to_s(last - now) : 0.0, reason);
}

// Either pointer may be null. The two counters are read separately, so they need not belong to the
// same instant.
void gl_renderer_frame_gen_counts(uint64_t *generated, uint64_t *real) {
    const FgGen *g = fg_gen();
    if (generated) *generated = load(g->tick.generated);
    if (real) *real = load(g->real.presents);
}

void gl_renderer_frame_gen_costs(uint64_t *generated, uint64_t *measured, uint64_t *cost_ns) {
    const FgGen *g = fg_gen();
    // The sequence number is odd while the writer is changing the pair. The loop retries until it
    // reads the same even number before and after, so measured and cost_ns belong together;
    // generated is read outside that guarantee.
    std::atomic_ref<uint32_t> seq(const_cast<uint32_t &>(g->cost_seq));
    uint64_t m, c;
    for (;;) {
        const uint32_t s0 = seq.load(std::memory_order_acquire);
        if (s0 & 1) continue;
        m = load(g->gen_measured);
        c = load(g->gen_cost_ns);
        if (seq.load(std::memory_order_acquire) == s0) break;
    }
    if (generated) *generated = load(g->tick.generated);
    if (measured) *measured = m;
    if (cost_ns) *cost_ns = c;
}

int gl_renderer_frame_gen_json(char *buf, size_t size) {
    const FgRtOps *rt = fg_rt_ops();
    // Brings the plan's counters into the state first, since the statistics are printed from
    // there.
    fg_join_plan_stats(fg_gen());
    return fg_stats_json(fg_gen(), fg_ns_to_s(rt_now(rt)), rt_running(rt), buf, size);
}

} // extern "C"

namespace {

// Builds a comma-separated list of members without the outer braces, so the caller has to add
// them.
struct Json {
    std::string out;
    void raw(const char *name, const char *fmt, ...) __attribute__((format(printf, 3, 4))) {
        // A value is cut at 159 characters, which for a text would also lose its closing quote, so
        // messages must stay short.
        char tmp[160];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(tmp, sizeof tmp, fmt, ap);
        va_end(ap);
        if (!out.empty()) out += ',';
        out += '"';
        out += name;
        out += "\":";
        out += tmp;
    }
    void i(const char *name, long long v) { raw(name, "%lld", v); }
    void u64(const char *name, uint64_t v) { raw(name, "%llu", static_cast<unsigned long long>(v)); }
    void u32(const char *name, uint32_t v) { raw(name, "%u", v); }
    // JSON has no NaN or infinity, so such values are printed as 0.
    void f(const char *name, double v, int decimals) { raw(name, "%.*f", decimals, std::isfinite(v) ? v : 0.0); }
    // Every text here is one of the system's own messages.
    void s(const char *name, const char *v) { raw(name, "\"%s\"", v ? v : ""); }
};

} // namespace

// Works with a null or zero-sized buffer and still returns the full length. A result of size or
// more therefore means the text was cut.
int fg_stats_json(const FgGen *g, double now_s, int render_thread, char *buf, size_t size) {
    const FgPlanStats &p = g->plan;
    const FgTickStats &t = g->tick;
    const FgCamFit &fit = g->fit;
    const RpStats *rp = rp_stats();
    const bool breaker_set = g->breaker_rp >= 0;
    // Remaining seconds, held at 0 once the moment has passed; the hold below is treated the same
    // way.
    const double breaker_s = breaker_set ? std::max(0.0, g->breaker.blocked_until - now_s) : 0.0;
    const double held_s = std::max(0.0, fg_ns_to_s(load(g->hold_until_ns)) - now_s);
    int32_t pairs = 0, inliers = 0;
    for (int v = 0; v < fit.views && v < FG_CAM_MAX_VIEWS; v++) pairs += fit.view[v].pairs, inliers += fit.view[v].inliers;
    double angle = 0, shift = 0;
    if (fit.views > 0) {
        const FgCamView &v = fit.view[0];
        // Rotation angle of the first view's quaternion in degrees. The absolute value is taken
        // because q and -q are the same rotation, and the cap at 1 keeps rounding from giving acos
        // a NaN. A q[0] of 0.9962 gives about 10 degrees.
        angle = 2.0 * std::acos(std::min(std::fabs(v.q[0]), 1.0)) * 57.29578;
        shift = std::sqrt(v.t[0] * v.t[0] + v.t[1] * v.t[1] + v.t[2] * v.t[2]);
    }
    const FgRtOps *rt = fg_rt_ops();
    const uint64_t swaps = rt && rt->swaps ? rt->swaps(rt->user) : 0;

    Json j;
    j.i("enabled", load(g->on));
    j.i("active", load(g->on) && render_thread && (!breaker_set || fg_breaker_open(&g->breaker, now_s)));
    j.i("forced", g->force);
    j.u64("generated", load(t.generated));
    j.u64("real", load(g->real.presents));
    j.u64("flips", p.flips);
    j.u64("dups", p.dups);
    j.u64("flushed", t.flushed);
    j.u64("not_planned", p.skipped_plan);
    j.i("last_n", g->last_n);
    j.i("slots", p.last_slots);
    j.i("flip_vblanks", p.flip_vb);
    j.f("refresh_hz", load(g->refresh_hz), 1);
    j.f("real_ms", load(g->real_ema) * 1e3, 3);
    j.f("gen_ms", load(g->cost_pub) * 1e3, 3);
    j.f("gen_cpu_ms", t.gen_cpu_ms, 3);
    j.f("gen_gpu_ms", t.gen_gpu_ms, 3);
    j.f("swap_ms", load(g->swap_ema) * 1e3, 3);
    j.f("match_ms", p.last_match_ms, 3);
    j.i("prims", fit.prims);
    j.i("views", fit.views);
    j.i("pairs", pairs);
    j.i("inliers", inliers);
    j.u64("src_triangles", p.src_seen);
    j.f("breaker_s", breaker_s, 2);
    j.i("trips", g->breaker.trips);
    j.s("last_trip", g->breaker.reason);
    j.f("held_s", held_s, 2);
    j.s("last_hold", p.hold_why);
    j.u64("swaps", swaps);
    j.i("gen_samples", g->cost.samples);
    j.i("gen_cold", g->cost.skipped);
    j.i("gen_probes", g->cost.probes);
    j.u64("ignored_late", p.ignored_late);
    j.u64("ignored_bp", p.ignored_bp);
    j.f("real_cpu_ms", load(g->real_ema) * 1e3, 3);
    j.f("real_gpu_ms", load(g->real_gpu_ema) * 1e3, 3);
    // Reports 15 until the ceiling has been set up.
    j.i("ceiling", g->ceiling_ready ? g->ceiling.current : 15);
    j.u32("trips_late", t.trip_late);
    j.u32("trips_backed_up", t.trip_bp);
    j.u32("trips_behind", t.trip_behind);
    j.i("place_camera", fit.n_camera);
    j.i("place_object", fit.n_own);
    j.i("place_neighbour", fit.n_inferred);
    j.i("place_unchanged", fit.n_none);
    j.u64("skip_unplaced", t.skip_unplaced);
    j.u64("rp_older", rp->from_older);
    j.f("pz_scale", rp->pz_scale, 4);
    j.f("cam_angle_deg", angle, 2);
    j.f("cam_shift", shift, 1);
    j.i("clamped", static_cast<long long>(g->place_stats[FG_PLACE_STAT_CLAMPED]));
    j.i("guessed", static_cast<long long>(g->place_stats[FG_PLACE_STAT_GUESSED]));
    j.i("verdict_ok", fit.valid);
    j.u64("rejected", p.rejected);
    j.s("reject_why", p.reject_why);
    j.s("noplan_why", p.noplan_why);
    // The first of the three numbers is a constant 0; the others are the ID and warp times.
    j.raw("rp_ms", "[0.0,%.3f,%.3f]", rp->id_ms, rp->warp_ms);
    j.u32("rp_zn", rp->id_size);
    j.u64("reprojected", rp->reprojected);
    j.u64("reproject_fallback", rp->fallbacks);
    j.i("reproject", g->reproject);
    j.raw("np", "[%llu,%llu,%llu,%llu]", static_cast<unsigned long long>(p.np_brk),
          static_cast<unsigned long long>(p.np_stale), static_cast<unsigned long long>(p.np_held),
          static_cast<unsigned long long>(p.np_room));
    j.u64("end_ahead", t.end_ahead);
    j.u64("end_bp", t.end_bp);
    j.u64("end_phase", t.end_phase);

    if (buf && size) {
        // Leaves one byte for the terminator, so the buffer always ends in a zero even when the
        // text is cut.
        const size_t n = std::min(j.out.size(), size - 1);
        std::memcpy(buf, j.out.data(), n);
        buf[n] = 0;
    }
    return static_cast<int>(j.out.size());
}
