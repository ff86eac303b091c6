#include "present/frame_pacer.h"

#include "core/host_time.h"

namespace {
uint64_t real_now(void *) { return psx_host_mono_ns(); }
void real_sleep(void *, uint32_t ms) { psx_host_sleep_ms(ms); }
} // namespace

extern "C" uint64_t frame_pacer_wait_on(uint64_t *deadline, double period_ms, const FramePacerClock *c) {
    if (!deadline || !c || !(period_ms > 0)) return 0;
    const uint64_t period = (uint64_t)(period_ms * 1e6 + 0.5);
    const uint64_t start = c->now_ns(c->user);
    if (*deadline == 0 || (start > *deadline && start - *deadline >= 12 * period)) {
        // Too far behind to catch up: start counting afresh.
        *deadline = start + period;
        return 0;
    }
    uint64_t now = start;
    // Sleeps end late by up to a millisecond; the last stretch spins.
    while (now < *deadline && *deadline - now >= 2000000u) {
        c->sleep_ms(c->user, (uint32_t)((*deadline - now) / 1000000u - 1));
        now = c->now_ns(c->user);
    }
    while (now < *deadline) now = c->now_ns(c->user);
    *deadline += period;
    return now - start;
}

extern "C" uint64_t frame_pacer_wait(uint64_t *deadline, double period_ms) {
    static const FramePacerClock real = {real_now, real_sleep, nullptr};
    return frame_pacer_wait_on(deadline, period_ms, &real);
}
