// The dynamic-resolution controllers. Both close short windows of
// samples into a load figure, step down to the level predicted to meet a
// target, judge each step on the second window after it (the first still
// holds frames of the old level), and rate-limit steps up per level with
// back-offs that double when the level relapses.
#include "video/dynres_ctl.h"

#include <cstring>

namespace {

// Window sums are compared with this much slack so that a window of
// exactly window_s periods closes despite rounding.
constexpr double kEps = 1e-9;

double dmax(double a, double b) { return a > b ? a : b; }
double dmin(double a, double b) { return a < b ? a : b; }
int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The load after moving from one level to another when share of it
// scales with the pixel count.
double predict(double share, double load, int from, int to) {
    // A level of zero or below has no area to compare, so the load is passed through unchanged.
    if (from <= 0 || to <= 0) return load;
    // Going from 4 to 3 gives an area of 9/16; with a share of 0.6 a load of 0.9 becomes 0.9 *
    // (0.5625 * 0.6 + 0.4), about 0.66.
    const double area = double(to) * double(to) / (double(from) * double(from));
    return load * (area * share + (1.0 - share));
}

// Levels: the ceiling within 1..32, the floor within 1..ceiling.
template <class C> void set_levels(C *c, int floor, int ceiling, int start) {
    c->ceiling = clampi(ceiling, 1, DYNRES_MAX_LEVEL);
    // The ceiling must be settled first, since it bounds the floor, and both bound the start
    // level: floor 2, ceiling 8 and start 12 begin at 8.
    c->floor = clampi(floor, 1, c->ceiling);
    c->level = clampi(start, c->floor, c->ceiling);
}

// Reads the back-offs and the share from c->p, so the parameters must be in place before this
// runs.
template <class C> void init_per_level(C *c) {
    for (int l = 0; l < DYNRES_LEVELS; l++) {
        c->last_up[l] = DYNRES_NEVER;
        c->up_backoff[l] = c->p.up_block_s;
    }
    c->down_backoff = c->p.down_block_s;
    c->share = c->p.scaled_share;
    c->last_change = DYNRES_NEVER;
    c->last_reason = "start";
}

template <class C> double up_blocked(const C *c, int level, double now) {
    // The level comes from the caller and indexes an array, so one out of range is reported as not
    // blocked.
    if (level < 0 || level > DYNRES_MAX_LEVEL) return 0.0;
    return dmax(0.0, c->up_blocked_until[level] - now);
}

// After up_block_reset_s at a level entered by a step up, a relapse out of
// it is forgiven: its back-off starts again from up_block_s.
template <class C> void up_block_reset(C *c, double now) {
    const int l = c->level;
    // With the default of 60 s, a level entered at 100 s gets its first back-off again from 160 s
    // on, and clearing last_up keeps a later exit from counting as a relapse.
    if (now - c->last_up[l] >= c->p.up_block_reset_s) {
        c->up_backoff[l] = c->p.up_block_s;
        c->last_up[l] = DYNRES_NEVER;
    }
}

// Leaving a level soon after stepping up into it blocks the next step up
// into it, for a back-off that doubles each time.
template <class C> void note_relapse(C *c, double now) {
    // Must run while c->level is still the level being left. With the default parameters repeated
    // relapses block that level for 10, 20, 40, 80 and then at most 160 s.
    const int l = c->level;
    if (now - c->last_up[l] < c->p.relapse_s) {
        c->up_blocked_until[l] = now + c->up_backoff[l];
        c->up_backoff[l] = dmin(c->p.up_block_max_s, 2.0 * c->up_backoff[l]);
        c->relapses++;
    }
    // The mark is used up on leaving, so one step up can count as one relapse at most.
    c->last_up[l] = DYNRES_NEVER;
}

// Blocks down steps for the current back-off, which doubles; cases far
// apart start again from down_block_s.
template <class C> void block_downs(C *c, double now, double &last_case) {
    // last_case refers to the controller's own field and must be compared before it is
    // overwritten. A first case blocks for down_block_s, and the next one within the reset time
    // for twice that, up to down_block_max_s.
    if (now - last_case > c->p.down_block_reset_s) c->down_backoff = c->p.down_block_s;
    last_case = now;
    c->down_blocked_until = now + c->down_backoff;
    c->down_backoff = dmin(c->p.down_block_max_s, 2.0 * c->down_backoff);
}

// What the step did to the load teaches the share that scales with area.
template <class C> void learn_share(C *c, double load) {
    // A load near zero would make the ratio meaningless, and equal levels would divide by zero.
    if (c->probe_load_before <= 0.05 || c->probe_from == c->probe_to) return;
    const double from = c->probe_from, to = c->probe_to;
    // A step from 4 to 3 that takes the load from 0.8 to 0.6 gives -0.25 / -0.4375, about 0.57. At
    // a share_rate of 0.3 a share of 0.6 then moves to about 0.59, so one odd window shifts it
    // only a little.
    double ratio = (load / c->probe_load_before - 1.0) / (to * to / (from * from) - 1.0);
    ratio = ratio < 0.1 ? 0.1 : ratio > 0.95 ? 0.95 : ratio;
    c->share += (ratio - c->share) * c->p.share_rate;
}

template <class C> bool probe_fell_short(const C *c, double load) {
    const double expected = c->probe_load_before - c->probe_predicted;
    const double actual = c->probe_load_before - load;
    return c->probe_down && expected > 0 && actual < c->p.ineffective_ratio * expected;
}

// Has to be called before c->level changes, because the old level is taken from it both as
// probe_from and for the prediction.
template <class C> void start_probe(C *c, int down, int to, double before) {
    c->probe_pending = 1;
    c->probe_from = c->level;
    c->probe_to = to;
    c->probe_windows = 0;
    c->probe_down = down;
    c->probe_load_before = before;
    c->probe_predicted = c->level > 0 && to > 0 ? predict(c->share, before, c->level, to) : before;
}

// Besides the window sums this drops the pending probe, so a step interrupted by a hold is never
// judged. A prev_load of -1 means no previous window, so the two-window busy test needs two new
// ones. A scheduled undo is kept.
void discard(DynresController *c) {
    c->win_frame_s = c->win_busy_s = c->win_elapsed_s = 0;
    c->win_frames = c->win_late = 0;
    c->headroom = 0;
    c->probe_pending = 0;
    c->prev_load = -1;
    c->up_armed = 0;
}

// The strike and the down-step block are left in place; only evidence gathered from consecutive
// windows starts over.
void discard(DynrtController *c) {
    c->win_frame_s = c->win_elapsed_s = c->win_render_s = c->win_wait_s = c->win_fg_s = 0;
    c->win_frames = c->win_rendered = 0;
    c->headroom = 0;
    c->probe_pending = 0;
    c->over_count = 0;
}

// A discarded window that had frames counts as held.
template <class C> void discard_counted(C *c) {
    if (c->win_frames > 0) c->held_windows++;
    discard(c);
}

template <class C> void hold(C *c, double now, double seconds) {
    // A hold can only be extended: a shorter one asked for during a longer one does not cut it,
    // and negative seconds count as zero.
    c->hold_until = dmax(c->hold_until, now + dmax(seconds, 0.0));
    discard_counted(c);
}

template <class C> void decide(C *c, double now, const char *reason) {
    c->last_reason = reason;
    c->last_decision = now;
}

} // namespace

extern "C" {

/* ---- the emulation-thread controller ---------------------------------------- */

void dynres_default_params(DynresParams *p) {
    std::memset(p, 0, sizeof *p);
    // At 1/60 s per frame a window closes after 30 frames.
    p->window_s = 0.5;
    p->late_factor = 1.1;
    p->gap_factor = 4.0;
    p->gap_hold_s = 1.0;
    p->busy_load = 0.9;
    p->late_frames = 2;
    p->busy_load_twice = 0.92;
    p->down_target_load = 0.8;
    p->down_spacing_s = 2.0;
    p->down_spacing_late = 6;
    p->ineffective_ratio = 0.3;
    p->undo_delay_s = 1.0;
    p->down_block_s = 30.0;
    p->down_block_max_s = 480.0;
    p->down_block_reset_s = 300.0;
    // Compared with the load predicted for the next level up. Lying below busy_load, it leaves a
    // gap so that a step up does not at once call for a step down.
    p->up_load = 0.75;
    p->up_headroom_s = 3.0;
    p->up_wait_after_up_s = 3.0;
    p->up_wait_after_down_s = 5.0;
    p->relapse_s = 10.0;
    p->up_block_s = 10.0;
    p->up_block_max_s = 160.0;
    p->up_block_reset_s = 60.0;
    p->scaled_share = 0.6;
    p->share_rate = 0.3;
    p->step_cost_s = 0.004;
}

void dynres_init(DynresController *c, const DynresParams *params, int floor, int ceiling, int start) {
    std::memset(c, 0, sizeof *c);
    if (params)
        c->p = *params;
    else
        dynres_default_params(&c->p);
    // Comes after the parameters are copied, as init_per_level reads them; a null params selects
    // the defaults.
    set_levels(c, floor, ceiling, start);
    init_per_level(c);
    c->step_cost = c->p.step_cost_s;
    c->last_down = c->last_ineffective = DYNRES_NEVER;
    c->prev_load = -1;
}

double dynres_predict(const DynresController *c, double load, int from, int to) {
    return predict(c->share, load, from, to);
}

double dynres_up_blocked_s(const DynresController *c, int level, double now) { return up_blocked(c, level, now); }

void dynres_hold(DynresController *c, double now, double seconds) { hold(c, now, seconds); }

void dynres_note_step_cost(DynresController *c, double seconds) {
    // A moving average: from 4 ms, one measured change of 10 ms gives 5.8 ms. Zero or negative
    // measurements are ignored.
    if (seconds > 0) c->step_cost += (seconds - c->step_cost) * 0.3;
}

// A positive level is clamped and pinned, and dynres_sample returns it untouched until a call with
// zero or less. Releasing keeps the current level and lets sampling go on from there.
int dynres_force(DynresController *c, int level) {
    if (level > 0) {
        c->level = c->forced = clampi(level, c->floor, c->ceiling);
        c->last_reason = "forced";
        c->probe_pending = 0;
        c->undo_target = 0;
    } else {
        c->forced = 0;
        c->last_reason = "force released";
    }
    discard_counted(c);
    return c->level;
}

int dynres_sample(DynresController *c, double now, const DynresSample *s) {
    const DynresParams &p = c->p;
    // Written as a negated comparison so that a frame_s that is not a number is turned away as
    // well.
    if (c->forced > 0 || !s || !(s->frame_s > 0)) return c->level;
    if (s->skip || now < c->hold_until) {
        discard_counted(c);
        return c->level;
    }
    // With the default factor of 4, a 16.7 ms frame that took over 66.7 ms is treated as a stall
    // rather than load, and the hold keeps its aftermath out of the next window.
    if (s->elapsed_s > p.gap_factor * s->frame_s) {
        hold(c, now, p.gap_hold_s);
        c->last_reason = "gap";
        return c->level;
    }
    // A step up waits for a frame with slack for the change itself.
    const double busy = dmax(s->busy_s, 0.0);
    // up_armed was set when an earlier window closed. A 16.7 ms period with 11 ms busy leaves 5.7
    // ms, enough for a step cost of 4 ms. This sample is not added to the window, whose earlier
    // frames belong to the old level.
    if (c->up_armed && s->frame_s - busy >= c->step_cost && c->level < c->ceiling) {
        start_probe(c, 0, c->level + 1, c->load);
        c->level++;
        c->last_up[c->level] = now;
        c->ups++;
        c->last_change = now;
        c->last_change_up = 1;
        c->prev_load = -1;
        c->headroom = 0;
        c->up_armed = 0;
        decide(c, now, "headroom");
        return c->level;
    }

    c->win_frame_s += s->frame_s;
    c->win_busy_s += busy;
    c->win_elapsed_s += s->elapsed_s;
    c->win_frames++;
    if (s->elapsed_s > p.late_factor * s->frame_s) c->win_late++;
    if (c->win_frame_s < p.window_s - kEps) return c->level;

    const double frame_sum = c->win_frame_s;
    const double load = c->win_busy_s / frame_sum;
    const int late = c->win_late;
    c->load = load;
    c->late = late;
    c->vblank_hz = c->win_elapsed_s > 0 ? double(c->win_frames) / c->win_elapsed_s : 0.0;
    c->windows++;
    // Cleared as soon as they are copied, because many of the paths below return early and the
    // next sample must start a new window.
    c->win_frame_s = c->win_busy_s = c->win_elapsed_s = 0;
    c->win_frames = c->win_late = 0;

    // The first window after a step still holds the change itself; the
    // second one judges it.
    if (c->probe_pending && ++c->probe_windows > 1) {
        c->probe_pending = 0;
        // A failed step does not teach the share. It blocks further down steps and schedules the
        // return to the old level, which is carried out when a window closes after undo_delay_s.
        if (probe_fell_short(c, load)) {
            block_downs(c, now, c->last_ineffective);
            c->undo_target = c->probe_from;
            c->undo_time = now + p.undo_delay_s;
            decide(c, now, "down step did not lower the load (not resolution-bound)");
        } else {
            learn_share(c, load);
        }
    }
    if (c->undo_target && now >= c->undo_time) {
        const int target = clampi(c->undo_target, c->floor, c->ceiling);
        c->undo_target = 0;
        // The return does not set last_up, so it is not taken for a step up and leaving this level
        // again is no relapse.
        if (target != c->level) {
            c->level = target;
            c->undos++;
            c->last_change = now;
            c->last_change_up = 1;
            c->prev_load = -1;
            c->headroom = 0;
            c->up_armed = 0;
            decide(c, now, "undo");
            return c->level;
        }
    }
    up_block_reset(c, now);
    const double previous = c->prev_load;
    c->prev_load = load;
    // No new step is chosen until the last one has been judged and any undo carried out; otherwise
    // the effects of two steps would mix.
    if (c->probe_pending || c->undo_target) return c->level;

    // With the defaults, a load of 0.91 and two late frames is busy at once, while 0.93 without
    // late frames must be seen in two windows running.
    const bool with_late = load >= p.busy_load && late >= p.late_frames;
    if (with_late || (load > p.busy_load_twice && previous > p.busy_load_twice)) {
        c->headroom = 0;
        c->up_armed = 0;
        // The spacing between down steps is waived when down_spacing_late frames were late, but
        // the block after an ineffective step is not.
        if (c->level <= c->floor || now < c->down_blocked_until ||
            (now - c->last_down < p.down_spacing_s && late < p.down_spacing_late))
            return c->level;
        // Takes the nearest level predicted to meet the target, or the floor if none does. At
        // level 4 with load 1.2 and share 0.6, level 3 predicts 0.885 and level 2 predicts 0.66,
        // so a target of 0.8 picks 2.
        int target = c->floor;
        for (int l = c->level - 1; l >= c->floor; l--) {
            if (predict(c->share, load, c->level, l) <= p.down_target_load) {
                target = l;
                break;
            }
        }
        // This call and start_probe both read the old level, so c->level is assigned only after
        // them.
        note_relapse(c, now);
        start_probe(c, 1, target, load);
        c->downs++;
        c->level = target;
        c->last_change = c->last_down = now;
        c->prev_load = -1;
        c->last_change_up = 0;
        decide(c, now, late >= p.late_frames ? "busy with late frames" : "busy for two windows");
        return c->level;
    }
    // Also keeps level + 1 within the ceiling for the prediction and the array index below.
    if (c->level >= c->ceiling) {
        c->headroom = 0;
        c->up_armed = 0;
        return c->level;
    }
    // Headroom counts frame time over consecutive windows; a single late frame or too high a
    // prediction starts it from zero. At level 2 with share 0.6, a load of 0.42 predicts 0.735 for
    // level 3 and passes 0.75, but 0.45 predicts 0.79 and does not.
    if (late == 0 && predict(c->share, load, c->level, c->level + 1) <= p.up_load)
        c->headroom += frame_sum;
    else
        c->headroom = 0;
    const double wait = c->last_change_up ? p.up_wait_after_up_s : p.up_wait_after_down_s;
    // Worked out anew at each window that gets this far, so an armed step is withdrawn if the
    // conditions lapse before a frame with slack arrives.
    c->up_armed = c->headroom >= p.up_headroom_s - kEps && now - c->last_change >= wait &&
                  now >= c->up_blocked_until[c->level + 1];
    return c->level;
}

/* ---- the render-thread controller ------------------------------------------- */

void dynrt_default_params(DynrtParams *p) {
    std::memset(p, 0, sizeof *p);
    p->window_s = 0.25;
    // The budget ends at a load of 1 - 0.15 = 0.85.
    p->budget_margin = 0.15;
    p->over_windows = 2;
    p->over_interval_load = 1.0;
    p->queue_full_share = 0.05;
    p->queue_empty_share = 0.01;
    p->guest_slow_factor = 1.03;
    p->guest_cost_factor = 0.9;
    p->up_load = 0.7;
    p->up_headroom_s = 3.0;
    p->up_wait_s = 2.0;
    p->ineffective_ratio = 0.3;
    p->down_block_s = 20.0;
    p->down_block_max_s = 320.0;
    p->down_block_reset_s = 300.0;
    p->strike_s = 2.0;
    p->relapse_s = 10.0;
    p->up_block_s = 10.0;
    p->up_block_max_s = 160.0;
    p->up_block_reset_s = 60.0;
    p->scaled_share = 0.8;
    p->share_rate = 0.3;
    p->gap_factor = 4.0;
    p->gap_hold_s = 1.0;
    p->thin_ratio = 0.5;
    p->descent_s = 6.0;
    p->descent_target_load = 0.78;
}

void dynrt_init(DynrtController *c, const DynrtParams *params, int floor, int ceiling, int start) {
    std::memset(c, 0, sizeof *c);
    if (params)
        c->p = *params;
    else
        dynrt_default_params(&c->p);
    set_levels(c, floor, ceiling, start);
    init_per_level(c);
    c->last_two_strike = DYNRES_NEVER;
    // A descent_s of zero or less turns the fast descent off, here and in dynrt_arm_descent.
    c->descent_armed = c->p.descent_s > 0;
}

double dynrt_predict(const DynrtController *c, double load, int from, int to) {
    return predict(c->share, load, from, to);
}

double dynrt_up_blocked_s(const DynrtController *c, int level, double now) { return up_blocked(c, level, now); }

void dynrt_hold(DynrtController *c, double now, double seconds) { hold(c, now, seconds); }

int dynrt_force(DynrtController *c, int level) {
    if (level > 0) {
        c->level = c->forced = clampi(level, c->floor, c->ceiling);
        c->last_reason = "forced";
    } else {
        c->forced = 0;
        c->last_reason = "force released";
    }
    discard_counted(c);
    return c->level;
}

void dynrt_arm_descent(DynrtController *c) {
    if (c->p.descent_s <= 0) return;
    c->descent_armed = 1;
    c->descent_used = 0;
    // Zero means the clock has not started: the first window with enough rendered frames sets the
    // deadline, so time without rendering does not use up the allowance.
    c->descent_deadline = 0;
}

// Area alone, without the share: after a disruptive event the whole cost
// is taken to scale, so the jump errs on the low side.
int dynrt_descent_target(const DynrtController *c, double load, int level) {
    const double from2 = double(level) * double(level);
    // At level 8 with load 1.6, levels 7 and 6 give 1.225 and 0.9, and level 5 gives 0.625, the
    // first within a target of 0.78.
    for (int l = level - 1; l >= c->floor; l--)
        if (double(l) * double(l) * load / from2 <= c->p.descent_target_load) return l;
    return c->floor < level ? c->floor : level;
}

int dynrt_sample(DynrtController *c, double now, const DynrtSample *s) {
    const DynrtParams &p = c->p;
    if (c->forced > 0 || !s || !(s->frame_s > 0)) return c->level;
    if (s->skip || now < c->hold_until) {
        discard_counted(c);
        return c->level;
    }
    // Time blocked by the render thread is its cost, not a stall.
    if (s->elapsed_s - dmax(s->wait_s, 0.0) > p.gap_factor * s->frame_s) {
        hold(c, now, p.gap_hold_s);
        c->last_reason = "gap";
        return c->level;
    }

    c->win_frame_s += s->frame_s;
    c->win_elapsed_s += s->elapsed_s;
    c->win_frames++;
    // Samples without a finished measurement still count as frames but add no cost. The fg part is
    // capped at the render time, so base_load cannot turn negative.
    if (s->gpu_frames > 0 && s->render_s >= 0) {
        c->win_rendered += s->gpu_frames;
        c->win_render_s += s->render_s;
        c->win_fg_s += dmin(s->render_s, dmax(s->fg_s, 0.0));
    }
    if (s->wait_s > 0) c->win_wait_s += s->wait_s;
    if (c->win_frame_s < p.window_s - kEps) return c->level;

    const double frame_sum = c->win_frame_s, elapsed = c->win_elapsed_s, render = c->win_render_s,
                 wait = c->win_wait_s, fg = c->win_fg_s;
    const int frames = c->win_frames, rendered = c->win_rendered;
    c->windows++;
    c->win_frame_s = c->win_elapsed_s = c->win_render_s = c->win_wait_s = c->win_fg_s = 0;
    c->win_frames = c->win_rendered = 0;
    // Too few rendered frames say nothing about the cost of one.
    if (rendered <= 0 || double(rendered) < p.thin_ratio * double(frames)) {
        c->thin_windows++;
        c->over_count = 0;
        c->headroom = 0;
        c->probe_pending = 0;
        return c->level;
    }

    // Cost is per rendered frame but the period is per frame: 0.12 s over 10 rendered frames
    // against 1/60 s gives a load of 0.72, however many frames went unrendered.
    const double cost = render / rendered;
    const double period = frame_sum / frames;
    const double load = cost / period;
    c->load = load;
    c->base_load = ((render - fg) / rendered) / period;
    c->bp_share = elapsed > 0 ? wait / elapsed : 0.0;
    c->guest_hz = elapsed > 0 ? double(frames) / elapsed : 0.0;
    const double bp = c->bp_share;

    if (c->descent_armed && c->descent_deadline == 0) c->descent_deadline = now + p.descent_s;
    if (c->descent_armed && now > c->descent_deadline) c->descent_armed = 0;

    // Slow frames with an idle queue and a render thread that keeps up:
    // the guest, not the resolution, sets the pace.
    const double mean_elapsed = elapsed / frames;
    // With the defaults, a 16.7 ms period, frames taking 20 ms, an empty queue and a cost of 12 ms
    // is guest-bound: 20 exceeds 17.2, and 0.9 * 20 = 18 exceeds 12.
    c->guest_bound = bp < p.queue_empty_share && mean_elapsed > p.guest_slow_factor * period &&
                     p.guest_cost_factor * mean_elapsed > cost;
    if (c->guest_bound) c->guest_bound_windows++;

    if (c->probe_pending) {
        // The first window is skipped as a mix of both levels, but time spent at the level still
        // counts towards forgiving a relapse.
        if (++c->probe_windows <= 1) {
            up_block_reset(c, now);
            return c->level;
        }
        c->probe_pending = 0;
        // A step that emptied a full queue helped even if the cost stayed.
        const bool relieved = c->probe_bp_before >= p.queue_full_share && bp < p.queue_empty_share;
        if (probe_fell_short(c, load) && !relieved) {
            c->descent_armed = 0;
            // One poor result may be noise, so it is only noted, and this same window may go on to
            // take another down step. A second one before the strike lapses undoes both.
            if (!c->strike) {
                c->strike = 1;
                c->strike_from = c->probe_from;
                c->strike_time = now;
                decide(c, now, "down step removed less than predicted (one strike)");
            } else {
                c->strike = 0;
                block_downs(c, now, c->last_two_strike);
                // Steps from 6 to 5 and from 5 to 4 that both fell short lead back to 6, where the
                // first began.
                const int higher = c->strike_from > c->probe_from ? c->strike_from : c->probe_from;
                const int target = clampi(higher, c->floor, c->ceiling);
                if (target != c->level) {
                    c->undos++;
                    c->level = target;
                    c->last_change = now;
                }
                c->over_count = 0;
                c->headroom = 0;
                decide(c, now, "two down steps did not lower the cost: undone, down steps blocked");
                return c->level;
            }
        } else {
            if (c->probe_down) c->strike = 0;
            learn_share(c, load);
        }
    }
    if (c->strike && now - c->strike_time > p.strike_s) c->strike = 0;
    up_block_reset(c, now);

    const bool over_budget = load >= 1.0 - p.budget_margin;
    const bool queue_full = bp >= p.queue_full_share;
    // A guest-bound window is never over budget, whatever its load, since fewer pixels would not
    // speed the guest up.
    if (c->guest_bound || (!over_budget && !queue_full)) {
        c->over = 0;
        c->over_count = 0;
        // Once a descent step has brought the cost within budget, the fast descent is finished and
        // later steps go one level at a time.
        if (c->descent_used) c->descent_armed = 0;
        if (c->guest_bound) c->last_reason = "guest-bound (no step)";
    } else {
        c->over = 1;
        c->headroom = 0;
        c->over_count++;
        if (c->level <= c->floor) {
            c->last_reason = "over budget at the floor";
            return c->level;
        }
        // over_count has already grown above, so a load that stays high acts in the first window
        // after the block ends.
        if (now < c->down_blocked_until) return c->level;
        const char *reason;
        // A full queue or a cost above the whole interval acts at once; a load of 0.9 that is
        // merely over budget must last over_windows windows.
        if (queue_full) {
            reason = "queue full (render thread behind)";
        } else if (load >= p.over_interval_load) {
            reason = "render cost over the interval";
        } else {
            if (c->over_count < p.over_windows) return c->level;
            reason = "render cost over budget";
        }
        int target = c->level - 1;
        // A full queue alone does not allow a jump: with a low load, area says little about how
        // far to go.
        if (c->descent_armed && (load >= p.over_interval_load || c->over_count >= p.over_windows)) {
            target = dynrt_descent_target(c, load, c->level);
            if (target < c->level - 1) {
                c->fast_downs++;
                reason = "fast descent (predicted from area)";
            }
        }
        if (c->descent_armed) c->descent_used = 1;
        // The probe and the relapse check need the old level, so both come before the assignment.
        start_probe(c, 1, target, load);
        c->probe_bp_before = bp;
        note_relapse(c, now);
        c->downs++;
        c->level = target;
        c->last_change = now;
        c->over_count = 0;
        decide(c, now, reason);
        return c->level;
    }

    if (c->level >= c->ceiling) {
        c->headroom = 0;
        return c->level;
    }
    // Guest-bound windows get here too and can build headroom. With the defaults, twelve good
    // windows of 0.25 s in a row are needed, and one bad window starts the count again.
    if (bp < p.queue_empty_share && predict(c->share, load, c->level, c->level + 1) <= p.up_load)
        c->headroom += frame_sum;
    else
        c->headroom = 0;
    if (c->headroom >= p.up_headroom_s - kEps && now - c->last_change >= p.up_wait_s &&
        now >= c->up_blocked_until[c->level + 1]) {
        // Unlike the emulation-thread controller, this one steps up as the window closes, without
        // waiting for a frame with slack.
        start_probe(c, 0, c->level + 1, load);
        c->probe_bp_before = bp;
        c->descent_armed = 0;
        c->last_up[c->level + 1] = now;
        c->ups++;
        c->level++;
        c->last_change = now;
        c->headroom = 0;
        decide(c, now, "headroom");
    }
    return c->level;
}

} // extern "C"
