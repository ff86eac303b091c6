/* The frame pacer: holds the caller to one period per call on the host's
 * monotonic clock (deadlines in its nanosecond ticks). Called by the VBlank
 * frame on the main thread. */
#ifndef PSX_FRAME_PACER_H
#define PSX_FRAME_PACER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The clock a pacer waits on: now in ns, and a sleep of whole ms. */
typedef struct FramePacerClock {
    uint64_t (*now_ns)(void *user);
    void (*sleep_ms)(void *user, uint32_t ms);
    void *user;
} FramePacerClock;

/* With no deadline (0), or 12 periods or more past it, the deadline
 * becomes now + period at once. Before the deadline it sleeps whole
 * milliseconds while 2 ms or more remain, then spins to the deadline, and
 * the deadline advances one period; late by less than 12 periods it
 * advances one period without waiting. Returns the ns spent waiting. */
uint64_t frame_pacer_wait(uint64_t *deadline, double period_ms);
uint64_t frame_pacer_wait_on(uint64_t *deadline, double period_ms, const FramePacerClock *clock);

#ifdef __cplusplus
}
#endif

#endif
