/*
 * Paces a caller on a grid of deadlines that lives in the caller's own variable, so the waits keep
 * no state between calls. Each wait turns the period into ticks, reads the clock it was given,
 * sleeps in whole milliseconds while enough time is left and spins for the rest. The fast-forward
 * flag is separate: no wait here reads it.
 */
#include "present/frame_pacer.h"

#include <atomic>

#include "platform/host_time.h"

namespace {
std::atomic<int> s_fast_forward{0};
uint64_t real_now(void *) { return psx_host_mono_ns(); }
void real_sleep(void *, uint32_t ms) { psx_host_sleep_ms(ms); }
// Stalls this long (in periods) are not caught up: the grid starts anew.
constexpr uint64_t kReanchorPeriods = 12;
} // namespace

extern "C" int psx_presentation_fast_forward(void) { return s_fast_forward.load(std::memory_order_relaxed); }

extern "C" void psx_presentation_set_fast_forward(int on) { s_fast_forward.store(on, std::memory_order_relaxed); }

extern "C" uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t target, uint64_t frequency, uint64_t max_ticks) {
    if (now >= target || frequency == 0) return 0;
    uint64_t left = target - now;
    if (left > max_ticks) left = max_ticks;
    // Sleeps wake up to a millisecond late; one is left for the spin.
    const uint64_t ms = left * 1000u / frequency;
    // With 16,600,000 ns left the quotient is 16 and the sleep 15; with 1,900,000 ns it is 1 and
    // the caller spins.
    if (ms < 2) return 0;
    return ms - 1 > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)(ms - 1);
}

extern "C" uint64_t frame_pacer_period_ticks(double period_ms, uint64_t frequency) {
    // Written as a negated test so that NaN also yields 0.
    if (!(period_ms > 0)) return 0;
    return (uint64_t)(period_ms / 1000.0 * (double)frequency);
}

extern "C" uint64_t frame_pacer_wait_on(uint64_t *deadline, double period_ms, const FramePacerClock *c) {
    if (!deadline || !c) return 0;
    const uint64_t period = frame_pacer_period_ticks(period_ms, c->frequency);
    if (period == 0) return 0;
    const uint64_t start = c->now(c->user);
    // The first comparison keeps the unsigned subtraction from wrapping when the deadline is still
    // ahead.
    if (*deadline == 0 || (start >= *deadline && start - *deadline >= kReanchorPeriods * period)) {
        *deadline = start + period;
        return 0;
    }
    uint64_t now = start;
    if (now < *deadline) {
        // The cap is one period, so a far deadline takes several sleeps, with the clock read again
        // after each.
        for (uint32_t ms; (ms = frame_pacing_sleep_ms(now, *deadline, c->frequency, period)) > 0;) {
            c->sleep_ms(c->user, ms);
            now = c->now(c->user);
        }
        while (now < *deadline) now = c->now(c->user);
    }
    *deadline += period;
    return now - start;
}

extern "C" uint64_t frame_pacer_wait(uint64_t *deadline, double period_ms) {
    static const FramePacerClock real = {real_now, real_sleep, nullptr, 1000000000u};
    return frame_pacer_wait_on(deadline, period_ms, &real);
}
