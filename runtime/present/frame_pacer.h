/* The frame pacer: holds the host frame to a fixed grid of deadlines, one
 * period per call, on a counter of ticks at a known frequency (the host's
 * monotonic clock in nanoseconds, or an injected clock). Called by the
 * VBlank frame on the main thread after each present. */
#ifndef PSX_FRAME_PACER_H
#define PSX_FRAME_PACER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Presentation runs faster than real time on this VBlank: the host's
 * VBlank sets it each frame, the render passes read it. */
int psx_presentation_fast_forward(void);
void psx_presentation_set_fast_forward(int on);

/* The clock a pacer waits on: now in ticks of `frequency` per second,
 * and a sleep of whole milliseconds. */
typedef struct FramePacerClock {
    uint64_t (*now)(void *user);
    void (*sleep_ms)(void *user, uint32_t ms);
    void *user;
    uint64_t frequency;
} FramePacerClock;

/* The coarse sleep before a deadline: 0 when now >= target or the
 * frequency is 0; otherwise min(max_ticks, target - now) in whole ms,
 * less one, and 0 when that quotient is below 2 (the rest is spun). */
uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t target, uint64_t frequency, uint64_t max_ticks);

/* With no deadline (0), or 12 periods or more past it, the deadline
 * becomes now + period at once. Before the deadline it sleeps as above,
 * then spins to the deadline, and the deadline advances one period; late
 * by less than 12 periods it advances one period without waiting, so
 * later frames run back to back until the grid is reached again. The
 * period is period_ms of ticks, truncated. Returns the ticks waited. */
uint64_t frame_pacer_wait(uint64_t *deadline, double period_ms);
uint64_t frame_pacer_wait_on(uint64_t *deadline, double period_ms, const FramePacerClock *clock);

/* The period in whole ticks of a frequency. */
uint64_t frame_pacer_period_ticks(double period_ms, uint64_t frequency);

#ifdef __cplusplus
}
#endif

#endif
