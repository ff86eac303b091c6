// Temporal blending's schedule and flip tracker. Plain arithmetic on
// doubles of ticks: the caller owns the clock, so tests run it on a fake one.
#include "present/temporal_blend.h"

#include <cmath>

namespace {

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Both public entry points land here. T, the end of the previous interval, decides whether this
// one is chained to it or started afresh at now; lo and hi are only stored, for the phase
// calculation in frame_interpolation_schedule_next.
int begin(FrameInterpSchedule *s, uint64_t now_ticks, uint64_t freq, double source, double target, double lo,
          double hi) {
    if (!s) return 0;
    const bool rates = std::isfinite(source) && std::isfinite(target) && source >= 1 && source <= target &&
                       target <= 1000;
    // Bad rates or a zero freq leave S and P at 0, so nothing is divided by zero and the test
    // below rejects them.
    const double S = rates && freq ? (double)freq / source : 0, P = rates && freq ? (double)freq / target : 0;
    if (!freq || !rates || S < 1 || P < 1) {
        frame_interpolation_schedule_reset(s);
        return 0;
    }
    const double now = (double)now_ticks, T = s->next_source;
    // Chaining tolerates a frame up to one source period early or four late. With S = 100 and T =
    // 1000, now may be 900 to 1400; next_due is then left alone so output spacing carries across
    // the boundary.
    if (T > 0 && T <= now + S && now <= T + 4 * S) {
        s->start = T; // the next interval follows on: the output grid carries on
        s->end = T + S;
    } else {
        s->start = now;
        s->end = now + S;
        s->next_due = now + P;
    }
    s->next_source = s->end;
    s->period = P;
    s->phase_lo = lo;
    s->phase_hi = hi;
    // After a stall at most one overdue output is left.
    if (now >= s->next_due + P) {
        // With next_due = 100, P = 10 and now = 135, k is 3 and next_due becomes 130: still on the
        // grid, with one output overdue.
        double k = std::floor((now - s->next_due) / P);
        while (s->next_due + (k + 1) * P <= now) k++; // a quotient rounded down past a grid point
        while (k > 0 && s->next_due + k * P > now) k--;
        s->next_due += k * P;
    }
    return 1;
}

} // namespace

extern "C" {

void frame_interpolation_schedule_reset(FrameInterpSchedule *s) {
    if (s) *s = FrameInterpSchedule{};
}

int frame_interpolation_schedule_begin(FrameInterpSchedule *s, uint64_t now, uint64_t freq, double source_hz,
                                       double target_hz) {
    return begin(s, now, freq, source_hz, target_hz, 0.0, 1.0);
}

int frame_interpolation_schedule_begin_phase(FrameInterpSchedule *s, uint64_t now, uint64_t freq, double source_hz,
                                             double target_hz, double lo, double hi) {
    // Phases are clamped to 0..1 and never run backwards: lo = 0.5 with hi = 0.2 gives a constant
    // 0.5.
    const double l = lo > 0 ? (lo < 1 ? lo : 1) : 0;
    double h = l;
    if (hi > 0) h = hi < 1 ? hi : 1;
    if (h < l) h = l;
    return begin(s, now, freq, source_hz, target_hz, l, h);
}

int frame_interpolation_schedule_next(FrameInterpSchedule *s, uint64_t now_ticks, uint64_t *time, double *phase) {
    // The half tick lets an output meant for the interval's end survive rounding in the fractional
    // period sums.
    if (!s || s->period <= 0 || s->next_due > s->end + 0.5) return 0;
    double t = s->next_due;
    if (t < (double)now_ticks) t = (double)now_ticks;
    if (t > s->end) t = s->end;
    // Steps from the grid, not from the clamped t, so a late output does not shift later ones.
    s->next_due += s->period;
    const double f = s->end > s->start ? clamp01((t - s->start) / (s->end - s->start)) : 1.0;
    if (time) *time = (uint64_t)std::llround(t);
    if (phase) *phase = s->phase_lo + (s->phase_hi - s->phase_lo) * f;
    return 1;
}

int frame_interpolation_schedule_due(FrameInterpSchedule *s, uint64_t now_ticks, uint64_t limit_ticks,
                                     uint64_t *time) {
    // Does not consume the output it reports: repeated calls return the same one until
    // frame_interpolation_schedule_consume steps past it.
    if (!s || s->period <= 0 || s->next_due <= 0) return 0;
    const double now = (double)now_ticks, limit = (double)limit_ticks;
    while (s->next_due + s->period <= now && s->next_due + s->period <= limit) s->next_due += s->period;
    if (s->next_due > now || s->next_due > limit) return 0;
    if (time) *time = (uint64_t)std::llround(s->next_due);
    return 1;
}

void frame_interpolation_schedule_consume(FrameInterpSchedule *s) {
    if (s) s->next_due += s->period;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpSchedule *s) {
    return s && s->end > 0 ? (uint64_t)std::llround(s->end) : 0;
}

void frame_flip_tracker_reset(FrameFlipTracker *t) {
    // Cadence starts at 1 because frame_flip_tracker_vblank divides by it.
    if (t) *t = FrameFlipTracker{0, 1, 0};
}

int frame_flip_is_new_frame(int forced, int valid_captures, int new_content, int origin_x, int origin_y, int last_x,
                            int last_y) {
    return forced || valid_captures == 0 || new_content || origin_x != last_x || origin_y != last_y;
}

uint32_t frame_flip_tracker_vblank(FrameFlipTracker *t, int is_new, double *now, double *next) {
    if (!t) return 0;
    if (t->cadence < 1) t->cadence = 1;
    double a = 0, b = 0;
    if (is_new) {
        // The gap just finished predicts the next one. New pictures on every second VBlank give
        // cadence 2, so phases run 0 to 0.5, then 0.5 to 1; a picture held longer stays at 1.
        if (t->pictures > 0) t->cadence = t->since == 0 ? 1 : t->since > 4 ? 4 : t->since;
        if (t->pictures != 0xFFFFFFFFu) t->pictures++;
        t->since = 0;
        b = 1.0 / t->cadence;
    } else {
        a = clamp01((double)t->since / t->cadence);
        b = clamp01((double)(t->since + 1) / t->cadence);
    }
    if (now) *now = a;
    if (next) *next = b;
    const uint32_t before = t->since;
    if (t->since < 0xFFFEu) t->since++;
    return before;
}

} // extern "C"
