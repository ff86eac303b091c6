/*
 * Feeds the dynamic-resolution controllers with timing and carries out the level they choose.
 * dynres_setup works out the floor and ceiling and starts both controllers; from then on
 * dynres_tick turns the growth of cumulative counters since the previous tick into one sample,
 * adds a hold when something disturbed the measurement, and samples the controller that fits the
 * current threading mode. The answer goes through dynres_apply_level, whose cost is taken out of
 * the next interval. All of this shares g_dynres_host, which dynres_setup replaces whole, while
 * s_request outlives it. Ticks do nothing until a set-up has switched host_frame().dynres on.
 */
#include "video/dynres_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_vblank.h"
#include "host/present_cadence.h"
#include "psx_env.h"
#include "video/video_ports.h"
#include "video/video_settings.h"


namespace {

// The table is looked up at each use, so no pointer to it is kept here that a swap of the ports
// could leave stale.
const VideoPorts &P() { return *video_ports(); }

// What the session asked for, kept across set-ups: the environment's
// on/off (-1 unset, 0 off, 1 on) and floor, and the configured floor
// (request codes, 0 = none).
struct DynresRequest {
    int env = -1;
    int min = 0, min_env = 0;
};
DynresRequest s_request;

// Everything remembered from one tick to the next. The counters are baselines: the sources only
// report running totals, and a sample is the difference between two readings.
struct DynresHost {
    int floor = 0, ceiling = 0;
    bool first_tick = true;
    uint64_t last_counter = 0, last_wait_ns = 0;
    // Entry 4 is a count of events; the other entries read here are in counter ticks.
    uint64_t ledger[6] = {};
    uint64_t step_cost_ticks = 0;
    int last_w = 0, last_h = 0;
    bool size_seen = false;
    bool game_started = false;
    double pending_hold = 0;
    std::string reason; // shown hold reason
    int last_from = 0, last_to = 0;
    double last_ms = 0;
    bool stepped = false;
    FILE *trace = nullptr;
    double start_s = 0;
    bool rt_in_use = false;
    // Render-thread baselines.
    uint64_t rt_costs[6] = {}, rt_waits[2] = {}, fg_generated = 0, fg_ns = 0;
    // Frame-generation time from intervals in which no rendered frame finished, waiting to be
    // charged to the next one that has a frame.
    double fg_carry_s = 0;
    double cpu_ms_sum = 0, gpu_ms_sum = 0;
    int ms_samples = 0;
    double et_decision_s = 0;
    uint64_t rt_windows = 0;
    bool rt_header = false;
};

DynresHost g_dynres_host;

double now_s() {
    const uint64_t f = P().frequency();
    // A zero frequency gives time 0 instead of a division by zero.
    return f ? double(P().counter()) / double(f) : 0.0;
}

void trace_line(const char *fmt, ...) {
    FILE *f = g_dynres_host.trace;
    if (!f) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(f, fmt, ap);
    va_end(ap);
    // Flushed line by line, so the trace is complete up to the last event even if the process ends
    // abruptly.
    std::fflush(f);
}

int renderer_level() {
    DynresRendererStats s{};
    P().dynres_stats(&s);
    return s.level;
}

// Rounds up for positive values: 481 lines over 240 is (481 + 239) / 240 = 3.
int ceil_div(int a, int b) { return (a + b - 1) / b; }

// Turns a floor request into a level from 1 to the ceiling. Codes -101 to -132 name level 1 to 32
// directly, 2 and above is a number of lines, -1 follows the configured internal resolution or,
// when that is 0, the display height, and -2 goes by the display height in any case. Other codes,
// 0 among them, give level 1. With 240 reference lines, a 1080-line display needs level 5, as 4
// would cover only 960.
int floor_level(int request, int ceiling) {
    const int R = video_request()->ref_lines > 0 ? video_request()->ref_lines : 240;
    int F = request;
    if (F == -1 && effective_internal_resolution() != 0) F = effective_internal_resolution();
    // Must follow the line above: turned into -1 any earlier, -2 would be replaced by the
    // configured resolution too.
    if (F == -2) F = -1;
    int level;
    if (F >= -132 && F <= -101) {
        // -104 gives level 4.
        level = -100 - F;
    } else {
        int lines = 0;
        if (F == -1) {
            lines = P().display_pixel_height(0);
            const int cap = video_request()->match_max_lines;
            if (cap > 0 && cap < lines) lines = cap;
        } else if (F >= 2) {
            lines = F;
        }
        level = lines > R ? ceil_div(lines, R) : 1;
    }
    // The ceiling is applied before the lower bound, so the result is at least 1 even for a
    // ceiling below that.
    if (level > ceiling) level = ceiling;
    return level < 1 ? 1 : level;
}

void status_of(bool rt, DynresControllerStatus *s) {
    *s = DynresControllerStatus{};
    // Set before the port call as well as checked after it, so the reason is a valid string
    // whether the port leaves it alone or writes null.
    s->last_reason = "";
    if (rt)
        P().dynrt_status(s);
    else
        P().dynres_status(s);
    if (!s->last_reason) s->last_reason = "";
}

// The reason of a decision made at this tick, else nothing.
const char *decision_now(const DynresControllerStatus &s, double t) { return s.last_decision_s == t ? s.last_reason : ""; }

double down_blocked_s(const DynresControllerStatus &s, double t) {
    return s.down_blocked_until_s > t ? s.down_blocked_until_s - t : 0.0;
}

// Takes the current totals as the starting point. Without it the next rt_sample would count
// everything the render thread did since the previous baseline, or since it began, as the work of
// a single interval.
void take_rt_baselines(DynresHost &d) {
    P().render_thread_costs(d.rt_costs);
    P().render_thread_waits(d.rt_waits);
    uint64_t rendered = 0;
    P().frame_gen_costs(&d.fg_generated, &rendered, &d.fg_ns);
    d.fg_carry_s = 0;
}

// The disturbance of this interval: reason, hold seconds, disturbed flag.
struct Disturbance {
    const char *reason = nullptr;
    double hold = 0;
    bool disturbed = false;
    bool short_hold = false;
};

// Call it exactly once per tick: it uses up what it finds, namely the change to a started game, a
// new window size and a posted hold. Conditions are tested in rising priority, and a later match
// takes over the reason from an earlier one.
Disturbance disturbance(DynresHost &d) {
    Disturbance x;
    const bool started = P().game_started() != 0;
    if (!started) {
        x = {"boot", 0, true};
    } else if (!d.game_started) {
        // Seen only on the tick where the game goes from not started to started. The sample itself
        // is not marked as disturbed; the hold does the work.
        x = {"game entry", 5, false};
    }
    d.game_started = started;
    if (P().display_unsteady())
        x = {"FMV or no display", 1, true};
    else if (P().fast_forward())
        x = {"fast-forward", 1, true};
    const bool resim = P().netplay_resimulating() != 0;
    if (P().overlay_compile_busy())
        x = {resim ? "resim" : "overlay compile", 1, true};
    else if (resim)
        x = {"resim", 1, true};
    int w = 0, h = 0;
    if (P().window_pixel_size(&w, &h)) {
        // The first size read only sets the baseline; without size_seen it would count as a resize
        // from 0 by 0.
        if (d.size_seen && (w != d.last_w || h != d.last_h)) {
            // Reason and hold are set one by one, so a disturbed flag from the checks above
            // survives.
            x.reason = "window resize";
            x.hold = 1;
        }
        d.last_w = w;
        d.last_h = h;
        d.size_seen = true;
    }
    if (d.pending_hold > 0) {
        x.reason = "savestate load";
        // The longer hold wins: a posted 0.3 s does not shorten a 1 s hold already chosen.
        if (d.pending_hold > x.hold) x.hold = d.pending_hold;
        d.pending_hold = 0;
    }
    x.short_hold = x.reason && (!std::strcmp(x.reason, "game entry") || !std::strcmp(x.reason, "savestate load"));
    return x;
}

// The render-thread controller's hold: short holds are cut to half a
// second, and the big disturbances arm its fast descent.
void rt_hold(DynresHost &d, const Disturbance &x, double hold, double t) {
    // A game entry's 5 s becomes 0.5 s here, while the 1 s of a fast-forward is kept because it is
    // not a short hold.
    const double h = hold > 0.5 && x.short_hold ? 0.5 : hold;
    if (x.reason) {
        if (!std::strcmp(x.reason, "savestate load") || !std::strcmp(x.reason, "game entry") ||
            !std::strcmp(x.reason, "window resize"))
            P().dynrt_arm_descent();
        if (h > 0) P().dynrt_hold(t, h);
        d.reason = x.reason;
    } else {
        DynresControllerStatus s;
        status_of(true, &s);
        // The reason stays on show until the hold it explains has run out, not just for the tick
        // that caused it.
        if (s.hold_until_s <= t) d.reason.clear();
    }
}

// t is the current time, T the frame period, W the wall time of the interval and B its busy part,
// all in seconds.
void et_sample(DynresHost &d, double t, double T, double W, double B, bool disturbed) {
    const DynresSample s{T, W, B, disturbed ? 1 : 0};
    const int level = P().dynres_sample(t, &s);
    DynresControllerStatus st;
    status_of(false, &st);
    // The decision time serves as the change mark, so a line is written only when the controller
    // has decided something since the last sample.
    if (d.trace && st.last_decision_s != d.et_decision_s)
        trace_line("%.3f,%d,%.3f,%d,%.2f,%s\n", t - d.start_s, level, st.load, st.late, st.vblank_hz,
                   decision_now(st, t));
    d.et_decision_s = st.last_decision_s;
    dynres_apply_level(level);
}

// Builds the render-thread sample from the growth of the totals since the last call, and moves the
// baselines on even when disturbed, so that skipped work never turns up in a later sample.
void rt_sample(DynresHost &d, double t, double T, double W, bool disturbed) {
    uint64_t costs[6], waits[2], gen = 0, rendered = 0, ns = 0;
    P().render_thread_costs(costs);
    P().render_thread_waits(waits);
    P().frame_gen_costs(&gen, &rendered, &ns);
    const uint64_t frames = costs[0] - d.rt_costs[0];
    // Both wait totals are in nanoseconds; together they are the time the emulation thread was
    // blocked.
    const double bp = double((waits[0] - d.rt_waits[0]) + (waits[1] - d.rt_waits[1])) * 1e-9;
    double gen_s = double(ns - d.fg_ns) * 1e-9 + d.fg_carry_s;
    d.fg_carry_s = 0;
    if (disturbed) {
        gen_s = 0;
    } else if (frames == 0) {
        // With no finished frame to charge it to, the generation time is put aside. For example 2
        // ms now and 3 ms in the next interval, which has a frame, arrive there together as 5 ms.
        d.fg_carry_s = gen_s;
        gen_s = 0;
    }
    const double busy = double(costs[2] - d.rt_costs[2]) * 1e-9 + gen_s;
    if (frames) {
        // Adds up per-frame averages in milliseconds; the trace divides by ms_samples and starts
        // over with each window.
        d.cpu_ms_sum += double(costs[2] - d.rt_costs[2]) * 1e-6 / double(frames);
        const uint64_t gpu_frames = costs[4] - d.rt_costs[4];
        // GPU timings have their own frame count, which can be zero while frames were finished, so
        // it is checked separately.
        if (gpu_frames) d.gpu_ms_sum += double(costs[3] - d.rt_costs[3]) * 1e-6 / double(gpu_frames);
        d.ms_samples++;
    }
    std::memcpy(d.rt_costs, costs, sizeof costs);
    std::memcpy(d.rt_waits, waits, sizeof waits);
    d.fg_generated = gen;
    d.fg_ns = ns;
    const DynrtSample s{T, W, int32_t(frames), busy, bp, disturbed ? 1 : 0, gen_s};
    const int level = P().dynrt_sample(t, &s);
    DynresControllerStatus st;
    status_of(true, &st);
    // Has to run before dynres_apply_level below: once the step is taken, the renderer's level
    // equals the new one and a step down can no longer be recognised.
    if (level < renderer_level())
        P().frame_gen_hold(0, 0.25);
    else if (st.over && st.load >= st.budget)
        P().frame_gen_hold(1, 0.1);
    // The window count changes when a window closes, so the trace gets a line per window here and
    // not per VBlank.
    if (d.trace && st.windows != d.rt_windows) {
        if (!d.rt_header) {
            trace_line("# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n");
            d.rt_header = true;
        }
        // At least 1, since a window may close without a single measured frame.
        const double n = d.ms_samples ? d.ms_samples : 1;
        trace_line("%.3f,%d,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%s\n", t - d.start_s, level, st.load, st.bp_share,
                   st.guest_hz, d.cpu_ms_sum / n, d.gpu_ms_sum / n, st.guest_bound, decision_now(st, t));
        d.cpu_ms_sum = d.gpu_ms_sum = 0;
        d.ms_samples = 0;
    }
    d.rt_windows = st.windows;
    dynres_apply_level(level);
}

// Appends printf-formatted text; stops quietly at the end of the buffer.
struct Out {
    char *buf;
    int size, len = 0;
    void add(const char *fmt, ...) {
        // A null buffer or one without room writes nothing and leaves len as it is, so callers
        // need no check between calls.
        if (!buf || size <= 0 || len >= size - 1) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + len, size_t(size - len), fmt, ap);
        va_end(ap);
        // vsnprintf returns the length it wanted, not what it wrote, so len is capped at the last
        // character before the terminator: size 16, len 10 and a text of 9 give 15, not 19.
        if (n > 0) len = len + n < size - 1 ? len + n : size - 1;
    }
};

// Adds an object that maps each blocked level to the seconds left before a step up to it is
// allowed; levels that are not blocked are left out.
void up_blocked(Out &o, bool rt, double t) {
    char member[256];
    int n = 0;
    member[0] = '\0';
    if (host_frame().dynres) {
        // Stops while at least 25 bytes are free, enough for a usual entry such as a comma, a
        // quoted two-digit level and its seconds.
        for (int level = g_dynres_host.floor; level <= g_dynres_host.ceiling && n <= 231; level++) {
            const double s = rt ? P().dynrt_up_blocked_s(level, t) : P().dynres_up_blocked_s(level, t);
            if (s <= 0) continue;
            const int w = std::snprintf(member + n, sizeof member - size_t(n), "%s\"%d\":%.1f", n ? "," : "", level, s);
            if (w < 0 || n + w >= int(sizeof member)) break;
            n += w;
        }
    }
    o.add(",\"up_blocked\":{%s}", member);
}

} // namespace

extern "C" {

void dynres_setup(void) {
    DynresHost &d = g_dynres_host;
    // Closed before the state is replaced, which would otherwise lose the only handle to the open
    // file.
    if (d.trace) std::fclose(d.trace);
    d = DynresHost{};
    host_frame().dynres = 0;
    const int C = P().dynamic_resolution_ceiling();
    // At a ceiling of 1 there is no lower level to go to, so the feature stays off and ticks
    // return at once.
    if (!P().gl_active() || C <= 1) {
        const int requested = dynres_requested();
        if (requested && P().gl_active())
            std::printf("quorvalen: dynamic resolution off: the internal scale is fixed here (1x, the "
                        "high-resolution window, or dual raster)\n");
        return;
    }
    // A non-zero floor from the environment beats the configured one.
    const int F = s_request.min_env ? s_request.min_env : s_request.min;
    d.floor = floor_level(F, C);
    d.ceiling = C;
    // Both controllers are started at the ceiling, whichever is in use first, and work down from
    // there.
    P().dynres_init(d.floor, C, C);
    P().dynrt_init(d.floor, C, C);
    host_frame().dynres = d.floor < C;
    if (const char *force = psx_env_value("PSX_DYNRES_FORCE")) {
        char *end = nullptr;
        const long level = std::strtol(force, &end, 10);
        // Rejects empty text, trailing characters and values outside 1 to 1024; the controller
        // then clamps what is left to its own range.
        if (end != force && *end == '\0' && level > 0 && level <= 1024) {
            // Switched on even when floor equals ceiling, as otherwise dynres_tick would not run
            // for the forced level.
            host_frame().dynres = 1;
            const int accepted = P().dynres_force(int(level));
            P().dynrt_force(int(level));
            P().step_internal_scale_now(accepted);
        }
    }
    if (const char *path = psx_env_value("PSX_DYNRES_TRACE")) {
        // If the file cannot be opened, trace stays null and trace_line drops its output.
        d.trace = std::fopen(path, "w");
        trace_line("t_s,level,load,late,vblank_hz,decision\n");
    }
    d.start_s = now_s();
    const int R = video_request()->ref_lines;
    std::printf("quorvalen: dynamic resolution %s: %dx..%dx (%d..%d lines)\n",
                d.floor < C ? "on" : "inert (floor = ceiling)", d.floor, C, d.floor * R, C * R);
    std::fflush(stdout);
}

void dynres_tick(void) {
    DynresHost &d = g_dynres_host;
    if (!host_frame().dynres || !P().gl_active()) return;
    const uint64_t counter = P().counter(), freq = P().frequency() ? P().frequency() : 1;
    uint64_t ledger[6];
    P().host_ledger(ledger);
    const uint64_t wait_ns = host_frame().dynres_wait_ns;
    // There is no earlier reading to subtract yet, so this tick only takes baselines and gives no
    // sample.
    if (d.first_tick) {
        d.first_tick = false;
        d.last_counter = counter;
        d.last_wait_ns = wait_ns;
        std::memcpy(d.ledger, ledger, sizeof ledger);
        d.rt_in_use = P().render_thread_active() != 0;
        if (d.rt_in_use) take_rt_baselines(d);
        return;
    }
    const double f = double(freq);
    const double T = present_cadence().frame_period_ms / 1000.0;
    const double W = double(counter - d.last_counter) / f;
    // The wait total is in nanoseconds, unlike the ledger, which is in counter ticks.
    const double Pw = double(wait_ns - d.last_wait_ns) * 1e-9;
    const double L0 = double(ledger[0] - d.ledger[0]) / f, L1 = double(ledger[1] - d.ledger[1]) / f,
                 L3 = double(ledger[3] - d.ledger[3]) / f;
    const uint64_t events = ledger[4] - d.ledger[4];
    // Takes out the share of all events but one: 6 ms over 3 events removes 4 ms and leaves 2 ms
    // as work. With a single event nothing is removed.
    const double A = events > 1 ? double(ledger[2] - d.ledger[2]) / f * double(events - 1) / double(events) : 0.0;
    // Time spent changing level since the last tick. It is left out of the busy time so that a
    // step is not mistaken for load, and cleared so that it is subtracted once.
    const double S = double(d.step_cost_ticks) / f;
    d.step_cost_ticks = 0;
    d.last_counter = counter;
    d.last_wait_ns = wait_ns;
    std::memcpy(d.ledger, ledger, sizeof ledger);
    DynresControllerStatus et;
    status_of(false, &et);
    const double late_factor = et.late_factor > 0 ? et.late_factor : 1.1;
    // On a late frame with nothing in L1, L3 stays in the busy time. With T 16.7 ms and a factor
    // of 1.1 the limit is about 18.4 ms: for Pw 5, L0 1 and L3 2 ms, a W of 17 gives B = 9, but a
    // W of 20 gives 14, the 2 ms included.
    const double X = W > T * late_factor && L1 <= 0 ? 0.0 : L3;
    const double B = W - Pw - L0 - X - L1 - A - S;
    const double t = now_s();
    // Written one tick late on purpose: the interval that contains the step is only known now.
    if (d.stepped) {
        d.stepped = false;
        trace_line("%.3f,%d,,,,step %d->%d %.2f ms interval %.2f ms\n", t - d.start_s, d.last_to, d.last_from,
                   d.last_to, d.last_ms, W * 1000.0);
    }
    // Read before the mode is looked at, so that its one-time events are used up on every path
    // below.
    const Disturbance x = disturbance(d);
    const bool rt = P().render_thread_active() != 0;
    if (rt == d.rt_in_use) {
        if (!rt) {
            // The hold goes in before the sample, so the controller already knows of it when it
            // judges this interval.
            if (x.hold > 0) P().dynres_hold(t, x.hold);
            if (x.reason)
                d.reason = x.reason;
            else if (et.hold_until_s <= t)
                d.reason.clear();
            et_sample(d, t, T, W, B, x.disturbed);
        } else {
            rt_hold(d, x, x.hold, t);
            rt_sample(d, t, T, W, x.disturbed);
        }
        return;
    }
    d.rt_in_use = rt;
    const int level = renderer_level();
    // A change of controller is held for at least 1 s; a longer hold from a disturbance is kept.
    const double hold = x.hold > 1 ? x.hold : 1;
    if (!rt) {
        P().render_thread_measure(0);
        P().dynres_init(level, d.ceiling, level);
        DynresControllerStatus s;
        status_of(false, &s);
        if (s.forced > 0) P().dynres_force(s.forced);
        P().dynres_hold(t, hold);
        d.reason = x.reason ? x.reason : "render thread stopped";
        et_sample(d, t, T, W, B, x.disturbed);
        return;
    }
    P().render_thread_measure(1);
    P().dynrt_init(level, d.ceiling, level);
    DynresControllerStatus s;
    status_of(true, &s);
    if (s.forced > 0) P().dynrt_force(s.forced);
    // Needed before the rt_sample at the end of this tick, which then sees only the work done
    // since this point.
    take_rt_baselines(d);
    if (!x.reason) {
        Disturbance started = x;
        started.reason = "render thread started";
        started.short_hold = false;
        const double h = hold > 0.5 && x.short_hold ? 0.5 : hold;
        P().dynrt_hold(t, h);
        d.reason = started.reason;
    } else {
        rt_hold(d, x, hold, t);
    }
    rt_sample(d, t, T, W, x.disturbed);
}

void dynres_apply_level(int level) {
    DynresHost &d = g_dynres_host;
    // Compared with the renderer's own level, not a remembered one, so a change made elsewhere is
    // noticed.
    const int from = renderer_level();
    if (level == from) return;
    const uint64_t t0 = P().counter();
    // A refused step leaves no trace in the figures, and a later call with a differing level tries
    // again.
    if (!P().step_internal_scale_now(level)) return;
    const uint64_t ticks = P().counter() - t0;
    const uint64_t f = P().frequency() ? P().frequency() : 1;
    const double seconds = double(ticks) / double(f);
    // The cost goes to the emulation thread's controller in either mode, as it alone keeps a step
    // cost.
    P().dynres_note_step_cost(seconds);
    d.stepped = true;
    // Added up, because a forced step and a controller's step can fall into the same interval.
    d.step_cost_ticks += ticks;
    d.last_from = from;
    d.last_to = level;
    d.last_ms = seconds * 1000.0;
}

// Several posts before the next tick merge into the longest one. Zero and negative values have no
// effect.
void dynres_post_hold(double seconds) {
    if (seconds > g_dynres_host.pending_hold) g_dynres_host.pending_hold = seconds;
}

double dynres_load(void) {
    if (!host_frame().dynres) return 0.0;
    DynresControllerStatus s;
    status_of(g_dynres_host.rt_in_use, &s);
    return s.load;
}

void psx_dynres_summary(int *enabled, int *level, int *floor, int *ceiling) {
    if (enabled) *enabled = host_frame().dynres ? 1 : 0;
    if (level) *level = renderer_level();
    if (floor) *floor = host_frame().dynres ? g_dynres_host.floor : 0;
    if (ceiling) *ceiling = P().dynamic_resolution_ceiling();
}

// Returns the level the active controller accepted, or -1 while the feature is off. The step is
// made at once instead of at the next tick.
int psx_dynres_force(int level) {
    if (!host_frame().dynres) return -1;
    const int accepted = g_dynres_host.rt_in_use ? P().dynrt_force(level) : P().dynres_force(level);
    dynres_apply_level(accepted);
    return accepted;
}

// Writes the members without the enclosing braces, which are left to the caller. The returned
// length excludes the terminator; a result of size - 1 means the text may have been cut.
int psx_dynres_status_json(char *buf, int size) {
    if (buf && size > 0) buf[0] = '\0';
    Out o{buf, size};
    const DynresHost &d = g_dynres_host;
    const bool rt = d.rt_in_use;
    DynresControllerStatus s;
    status_of(rt, &s);
    DynresRendererStats r{};
    P().dynres_stats(&r);
    const double t = now_s();
    // A hold that has run out shows as 0, not as a negative time.
    const double hold_s = s.hold_until_s > t ? s.hold_until_s - t : 0.0;
    const int requested = dynres_requested();
    const int floor = host_frame().dynres ? d.floor : 0;
    using ull = unsigned long long;
    if (rt) o.add("\"mode\":\"render_thread\",");
    o.add("\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,\"internal_lines\":%d,"
          "\"forced\":%d,\"load\":%.3f",
          host_frame().dynres ? 1 : 0, requested, P().dynamic_resolution_ceiling(), floor, r.level,
          r.level * video_request()->ref_lines, s.forced, s.load);
    if (rt) {
        uint64_t costs[6];
        P().render_thread_costs(costs);
        o.add(",\"budget\":%.3f,\"bp_share\":%.3f,\"guest_hz\":%.2f,\"cpu_ms\":%.3f,\"gpu_ms\":%.3f,"
              "\"guest_bound\":%d,\"over\":%d,\"scaled_share\":%.3f",
              s.budget, s.bp_share, s.guest_hz, s.cpu_ms, s.gpu_ms, s.guest_bound, s.over, s.scaled_share);
        o.add(",\"hold\":\"%s\",\"hold_s\":%.2f,\"last_reason\":\"%s\"", d.reason.c_str(), hold_s, s.last_reason);
        o.add(",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,\"windows\":%llu,\"held_windows\":%llu,"
              "\"guest_bound_windows\":%llu,\"thin_windows\":%llu,\"steps\":%llu",
              ull(s.downs), ull(s.ups), ull(s.undos), ull(s.relapses), ull(s.windows), ull(s.held_windows),
              ull(s.guest_bound_windows), ull(s.thin_windows), ull(r.steps));
        o.add(",\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,\"frames_measured\":%llu,\"gpu_frames\":%llu,"
              "\"frames_dropped\":%llu,\"down_blocked_s\":%.1f",
              d.last_from, d.last_to, d.last_ms, ull(costs[0]), ull(costs[4]), ull(costs[5]), down_blocked_s(s, t));
        up_blocked(o, true, t);
        o.add(",\"fast_downs\":%llu,\"descent_armed\":%d", ull(s.fast_downs), s.descent_armed);
    } else {
        o.add(",\"late\":%d,\"vblank_hz\":%.2f,\"scaled_share\":%.3f", s.late, s.vblank_hz, s.scaled_share);
        o.add(",\"hold\":\"%s\",\"hold_s\":%.2f,\"last_reason\":\"%s\"", d.reason.c_str(), hold_s, s.last_reason);
        o.add(",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,\"windows\":%llu,\"held_windows\":%llu,"
              "\"steps\":%llu,\"deferred\":%llu",
              ull(s.downs), ull(s.ups), ull(s.undos), ull(s.relapses), ull(s.windows), ull(s.held_windows),
              ull(r.steps), ull(r.deferred));
        o.add(",\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,\"last_interval_ms\":%.3f,\"last_prep_ms\":%.3f,"
              "\"last_seed_ms\":%.3f,\"last_rects_ms\":%.3f,\"last_wide_ms\":%.3f",
              d.last_from, d.last_to, r.last_ms, r.last_interval_ms, r.last_prep_ms, r.last_seed_ms, r.last_rects_ms,
              r.last_wide_ms);
        o.add(",\"hr_reallocs\":%llu,\"wide_reallocs\":%llu,\"step_cost_ms\":%.3f,\"down_blocked_s\":%.1f",
              ull(r.hr_reallocs), ull(r.wide_reallocs), s.step_cost_s * 1000.0, down_blocked_s(s, t));
        up_blocked(o, false, t);
    }
    return o.len;
}

int dynres_requested(void) { return s_request.env >= 0 ? s_request.env : video_request()->dynres; }

// Only stored here; the floor is worked out from it at the next dynres_setup.
void dynres_set_floor_request(int code) { s_request.min = code; }

int dynres_floor(void) { return g_dynres_host.floor; }
// Points into the live string, so it must not be kept past the next tick or set-up, which may
// change the reason.
const char *dynres_hold_reason(void) { return g_dynres_host.reason.c_str(); }

void dynres_reset_for_tests(void) {
    if (g_dynres_host.trace) std::fclose(g_dynres_host.trace);
    g_dynres_host = DynresHost{};
    host_frame().dynres = 0;
    // Unlike dynres_setup, this also forgets the request, so one test's floor does not reach the
    // next.
    s_request = DynresRequest{};
}

} // extern "C"
