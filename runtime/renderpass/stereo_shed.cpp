/*
 * Decides, pair by pair, whether stereo rendering fits the frame budget, from measured pair times
 * alone. Ask stereo_shed_policy_should_shed before a pair; if it returns 0 and the pair is
 * rendered, pass its time to stereo_shed_policy_note_pair. The two meet in probe_pending: the
 * first sets it when a streak has run long enough, and the second then judges recovery by that one
 * sample. All state is in the caller's policy struct, and nothing here locks it.
 */
#include "renderpass/stereo_shed.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "psx_env.h"
#include "renderpass/render_pass_env.h"

namespace {

// A clock reading earlier than the stored one counts as no time passed; plain unsigned subtraction
// would wrap to a huge span and force a probe.
uint64_t since(uint64_t now, uint64_t then) { return now >= then ? now - then : 0; }

// probe_ms as whole milliseconds; the configured range keeps it small, but
// a hand-set field saturates instead of overflowing the conversion.
uint64_t whole_ms(double ms) {
    // The negated test sends NaN to 0 as well.
    if (!(ms > 0.0)) return 0;
    if (ms >= 18446744073709551615.0) return UINT64_MAX;
    return uint64_t(ms);
}

} // namespace

extern "C" {

void stereo_shed_policy_init(StereoShedPolicy *p) {
    if (!p) return;
    std::memset(p, 0, sizeof *p);
    p->enabled = 1;
    p->probe_ms = 250.0;
    p->max_streak = 8;
    p->hysteresis = 0.9;
}

void stereo_shed_policy_configure_from_env(StereoShedPolicy *p) {
    namespace env = QuorvalenV4::render_pass_env;
    if (!p) return;
    const int on = psx_env_parse_on_off(std::getenv("PSX_STEREO_SHED"));
    if (on >= 0) p->enabled = on;
    double d = 0;
    if (env::decimal("PSX_STEREO_SHED_PROBE_MS", 10.0, 5000.0, &d)) p->probe_ms = d;
    int64_t n = 0;
    if (env::integer("PSX_STEREO_SHED_MAX_STREAK", 1, 240, &n)) p->max_streak = int32_t(n);
    if (env::decimal("PSX_STEREO_SHED_HYSTERESIS", 0.5, 1.0, &d)) p->hysteresis = d;
}

void stereo_shed_policy_set_budget(StereoShedPolicy *p, double ms) {
    if (p) p->budget_ms = ms > 0.0 ? ms : 0.0;
}

void stereo_shed_policy_reset(StereoShedPolicy *p) {
    if (!p) return;
    p->avg_ms = 0.0;
    p->shedding = 0;
    p->probe_pending = 0;
    p->streak = 0;
    p->streak_start_ms = 0;
    p->samples = 0;
}

int stereo_shed_policy_should_shed(StereoShedPolicy *p, uint64_t now) {
    if (!p || !p->enabled) return 0;
    uint64_t elapsed = 0;
    if (p->avg_ms > p->budget_ms) {
        if (!p->shedding) {
            p->shedding = 1;
            p->streak_start_ms = now;
            p->streak = 0;
        } else {
            elapsed = since(now, p->streak_start_ms);
        }
    } else if (p->avg_ms < p->budget_ms * p->hysteresis) {
        p->shedding = 0;
        p->streak = 0;
        return 0;
    } else {
        if (!p->shedding) return 0;
        elapsed = since(now, p->streak_start_ms);
    }
    // Whichever limit comes first ends the run: with max_streak 8, eight calls shed and the ninth
    // lets a pair through.
    if (p->streak < p->max_streak && elapsed < whole_ms(p->probe_ms)) {
        p->total_sheds++;
        p->streak++;
        return 1;
    }
    // Render this pair: its time tells whether the streak can end.
    p->probe_pending = 1;
    p->streak = 0;
    p->streak_start_ms = now;
    return 0;
}

void stereo_shed_policy_note_pair(StereoShedPolicy *p, double pair_ms, uint64_t now, int published) {
    if (!p) return;
    const double sample = pair_ms > 0.0 ? pair_ms : 0.0;
    if (p->probe_pending) {
        p->probe_pending = 0;
        // The probe replaces the average outright. Blended in, a 10 ms probe after an average of
        // 30 would give 28, still over a budget of 16.
        p->avg_ms = sample;
        if (sample <= p->budget_ms) {
            p->shedding = 0;
            p->streak = 0;
        }
    } else {
        p->avg_ms = p->samples == 0 ? sample : 0.9 * p->avg_ms + 0.1 * sample;
    }
    p->samples++;
    if (published) {
        p->last_pair_ms = now;
        p->have_pair = 1;
    }
}

uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy *p) {
    return p && p->streak > 0 ? uint32_t(p->streak) : 0;
}

uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy *p, uint64_t now) {
    if (!p || !p->shedding || now < p->streak_start_ms) return 0;
    const uint64_t d = now - p->streak_start_ms;
    return d > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(d);
}

double stereo_shed_policy_avg_ms(const StereoShedPolicy *p) { return p ? p->avg_ms : 0.0; }

uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy *p, uint64_t now) {
    // 0 also stands for no published pair yet.
    if (!p || !p->have_pair || now < p->last_pair_ms) return 0;
    return now - p->last_pair_ms;
}

} // extern "C"
