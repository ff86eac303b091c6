// Frame generation planning, the breaker, the cost estimate, the frame
// ceiling and the pace note.
#include "framegen/fg_plan.h"

#include <algorithm>
#include <cmath>

namespace {

// A refresh counts as covering the source frame from 98.5 % on, so a
// display a hair slower than twice the content still gets two slots.
constexpr double kSlotCover = 0.985;
constexpr double kNever = -1e30;

// The refreshes per source frame, or 64 when none of 1..63 covers it.
int slot_count(double s, double r) {
    for (int i = 1; i <= 63; i++)
        if (i / (s * r) >= kSlotCover) return i;
    return 64;
}

} // namespace

int fg_slots(double s, double r) {
    if (s <= 0 || r <= 0) return 0;
    return slot_count(s, r);
}

double fg_plan_hz(double s, double r) {
    if (s <= 0 || r <= 0) return r;
    return slot_count(s, r) / s;
}

int fg_plan(double s, double p, double c, double g, double b, int n) {
    if (s <= 0 || p <= 0 || n <= 0) return 0;
    const double slots = std::floor(s * p + 0.5);
    if (slots <= 1) return 0;
    const double budget = s * b;
    const double avail = budget - std::max(c, 0.0);
    if (avail <= 0) return 0;
    // Without an estimate one frame is tried when a third of the budget is
    // left; its measured cost seeds the estimate.
    if (g <= 0) return avail >= budget / 3 ? 1 : 0;
    const double k = std::floor(avail / g);
    const double top = std::min(slots - 1, static_cast<double>(n));
    return static_cast<int>(std::clamp(k, 0.0, top));
}

double fg_step_s(double s, double r, int k) {
    if (r > 0) return 1.0 / r;
    if (k <= 0) return std::max(s, 0.0);
    return s <= 0 ? 0 : s / (k + 1);
}

uint64_t fg_next_due(uint64_t d, uint64_t t, uint64_t q) {
    if (d != 0 && d <= t && t - d < q / 2) return d + q;
    return t + q;
}

double fg_clock_phase(uint64_t e, uint64_t q, uint64_t f) {
    if (f == 0) return 0;
    const double w = (static_cast<double>(e) + static_cast<double>(q)) / static_cast<double>(f);
    return w < kSlotCover ? w : 0;
}

void fg_breaker_init(FgBreaker *b, double initial, double largest, double window) {
    *b = FgBreaker{};
    b->blocked_until = kNever;
    b->last_end = kNever;
    b->initial = initial;
    b->largest = largest;
    b->window = window;
}

double fg_breaker_trip(FgBreaker *b, double now, const char *reason) {
    b->trips++;
    b->reason = reason;
    if (now < b->blocked_until) return b->blocked_until;
    // A failure soon after the last block ended escalates; a quiet spell
    // longer than the window starts over.
    if (b->backoff > 0 && now - b->last_end <= b->window)
        b->backoff = std::min(b->backoff * 2, b->largest);
    else
        b->backoff = b->initial;
    b->blocked_until = b->last_end = now + b->backoff;
    return b->backoff;
}

int fg_breaker_open(const FgBreaker *b, double now) { return now >= b->blocked_until ? 1 : 0; }

void fg_cost_init(FgCost *c, double probe_interval, double largest_interval) {
    *c = FgCost{};
    c->interval = c->initial_interval = probe_interval;
    c->largest_interval = largest_interval;
    c->over_since = -1;
}

void fg_cost_cold(FgCost *c, int n) { c->skip = std::max(c->skip, n); }

void fg_cost_add(FgCost *c, double sample, double budget) {
    if (sample <= 0) return;
    if (c->skip > 0) {
        c->skip--;
        c->skipped++;
        return;
    }
    c->samples++;
    if (c->reseed) {
        // The probe's sample stands alone; a probe that is still over
        // budget waits twice as long before the next one.
        c->estimate = sample;
        c->reseed = 0;
        if (budget > 0 && sample > budget) {
            c->interval = std::min(c->interval * 2, c->largest_interval);
        } else {
            c->interval = c->initial_interval;
            c->over_since = -1;
        }
        return;
    }
    if (c->estimate > 0) {
        if (c->clamp) sample = std::min(sample, 4 * c->estimate);
        c->estimate = 0.8 * c->estimate + 0.2 * sample;
    } else {
        c->estimate = sample;
    }
    if (budget <= 0 || budget >= c->estimate) c->over_since = -1;
}

double fg_cost_estimate(FgCost *c, double now, double budget) {
    if (c->estimate <= 0) return 0;
    if (c->reseed) {
        if (now - c->probe_start < c->interval) return c->estimate;
        // No sample came during the probe: wait a whole interval again
        // before the next one.
        c->reseed = 0;
        c->over_since = now;
    }
    if (budget > 0 && budget < c->estimate) {
        if (c->over_since < 0) {
            c->over_since = now;
            return c->estimate;
        }
        if (now - c->over_since >= c->interval) {
            c->probes++;
            c->reseed = 1;
            c->over_since = c->probe_start = now;
            return 0;
        }
        return c->estimate;
    }
    c->over_since = -1;
    return c->estimate;
}

void fg_ceiling_init(FgCeiling *c, int n, double interval) {
    c->current = c->full = n;
    c->last_change = kNever;
    c->interval = interval;
}

void fg_ceiling_trip(FgCeiling *c, int k, double now) {
    if (k <= 0) return;
    c->current = std::min(c->current, std::max(k, 2) - 1);
    c->last_change = now;
}

int fg_ceiling_get(FgCeiling *c, double now) {
    while (c->current < c->full && now - c->last_change >= c->interval) {
        c->current++;
        c->last_change = c->last_change == kNever ? now : c->last_change + c->interval;
    }
    return c->current;
}

int fg_pace_note(FgPace *p, double t, double period, double tolerance) {
    if (period <= 0) return 0;
    if (!p->started) {
        p->started = 1;
        p->next = t + period;
        return 0;
    }
    const int late = t > p->next + tolerance;
    // A late frame or a clock that jumped back restarts the cadence at t.
    const double base = (late || t < p->next - period) ? t : p->next;
    p->next = base + period;
    return late;
}
