/* The present thread's slot queue, free of graphics: the producer (the
 * render thread, or the emulation thread holding the context) hands over a
 * drawn slot with a fence and gets the next slot to draw into; the present
 * thread presents queued slots in order through a callback and hands back
 * a done fence per slot. Fences are opaque here. One lock and one
 * condition variable guard the whole queue; the OpenGL side lives in
 * present_thread_gl.cpp. */
#ifndef PSX_PRESENT_THREAD_H
#define PSX_PRESENT_THREAD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PtConfig {
    int slots; /* 2..4 */
    /* on = 1: make the present thread's context current; 0: release it.
     * Returns non-zero on success. */
    int (*context)(void *user, int on);
    /* Presents a slot after waiting for its fence; returns the done fence
     * (or null). Runs on the present thread, outside the lock. */
    void *(*present)(void *user, int slot, void *fence);
    /* Frees a fence nobody will wait for; may be null. */
    void (*dispose)(void *user, void *fence);
    void *user;
} PtConfig;

enum { PT_STAT_SUBMITS, PT_STAT_PRESENTS, PT_STAT_WAITS, PT_STAT_WAIT_NS, PT_STAT_PRESENT_NS, PT_STAT_PRESENT_MAX_NS,
       PT_STAT_PACKED, PT_STAT_N };

/* 1 when the thread runs with its context current; 0 when already
 * started, a callback is missing, the count is outside 2..4, or the
 * thread's context could not be made current (the thread is joined). */
int pt_start(const PtConfig *config);
/* Queues the current slot with its fence and returns the next slot to draw
 * into, waiting while none is free; that slot's done fence goes to
 * *done_fence (disposed when done_fence is null) and the time waited to
 * *wait_ns. -1 (and no fence) when the queue is not started. */
int pt_submit(void *fence, void **done_fence, uint64_t *wait_ns);
/* Presents what is queued, stops and joins the thread; 0 when not started. */
int pt_stop(void);
/* Waits until nothing is queued or being presented. */
void pt_drain(void);
int pt_running(void);
/* The producer's current slot, -1 when not started. */
int pt_current(void);
/* Submits, presents, waits, wait ns, present ns, longest present ns, and
 * slot count | highest queue depth << 32. */
void pt_get_stats(uint64_t out[PT_STAT_N]);

#ifdef __cplusplus
}
#endif

#endif
