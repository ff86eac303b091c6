/* The render-thread command ring: one producer (the emulation thread) writes
 * opaque records into a byte ring, one render thread replays them in order
 * through an exec callback and owns the GL context meanwhile. The producer
 * may take the context back (held mode) and keeps it until it releases.
 * The ring knows nothing of GL or of what an op means: the recording
 * backend writes the records, its replay reads them. */
#ifndef PSX_GL_RT_RING_H
#define PSX_GL_RT_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One record: a 16-byte header, then the payload, the whole padded to a
 * multiple of 16. Op 0 is a wrap filler or (flags bit 15) a frame marker. */
typedef struct RenderThreadRecord {
    uint32_t size;
    uint16_t op;
    uint16_t flags;
    uint32_t payload_bytes;
    uint32_t sequence;
} RenderThreadRecord;

#define RT_FLAG_FRAME_MARKER 0x8000u
#define RT_MIN_RING_BYTES 1048576u

typedef void (*RtExecFn)(void *user, const RenderThreadRecord *record, const uint8_t *payload);
/* take 1: make the GL context current on the calling thread; 0: release it. */
typedef void (*RtContextFn)(void *user, int32_t take);
/* Returns the next wanted tick time in ns, 0 for none. */
typedef uint64_t (*RtTickFn)(void *user, uint64_t now_ns);

typedef struct RenderThreadConfig {
    uint64_t ring_size; /* a power of two, at least 1 MiB */
    int32_t max_frames_ahead;
    RtExecFn exec;
    RtContextFn context;
    void *user;
    RtTickFn tick; /* may be null */
} RenderThreadConfig;

typedef struct RenderThreadStats {
    uint64_t records, bytes, frames_submitted, frames_done;
    uint64_t acquires, releases, oversize;
    uint64_t frame_waits, space_waits, frame_wait_ns, space_wait_ns;
    uint64_t acquire_ns, busy_ns, idle_ns, peak_fill;
    int32_t max_frames_ahead, running, held;
} RenderThreadStats;

typedef struct RenderThreadAcquireEvent {
    uint64_t frame;
    uint64_t wait_ns;
    const char *reason;
} RenderThreadAcquireEvent;

#define RT_ACQUIRE_EVENTS 64

/* 1 when the thread runs; 0 (the caller keeps the context) on refusal. */
int32_t rt_start(const RenderThreadConfig *config);
/* Drains, stops and joins the thread; the caller ends up with the context. */
void rt_stop(void);
/* While stopped: the statistics and acquire events of the last run are
 * forgotten (they outlive rt_stop for the diagnostics; tests, between
 * cases). */
void rt_reset(void);
int32_t rt_running(void);
int32_t rt_on_render_thread(void);
int32_t rt_held(void);

/* Reserves a record and returns its payload area, or null (not running, a
 * record already open, op 0, or larger than half the ring). */
void *rt_cmd_begin(uint16_t op, uint16_t flags, uint32_t payload_bytes);
void rt_cmd_commit(void);
/* Writes a frame marker, then blocks while more frames than allowed are in
 * flight. */
void rt_frame_end(void);
int64_t rt_frames_ahead(void);
void rt_drain(void);

void rt_acquire(const char *reason);
void rt_release(void);

/* Render thread only: the tick callback is wanted no later than ns. */
void rt_tick_at(uint64_t ns);
uint64_t rt_now_ns(void);
uint64_t rt_backpressure_events(void);
uint64_t rt_render_idle_ns(void);
void rt_get_stats(RenderThreadStats *out);
/* Newest first; at most min(max, 64, acquires so far). */
int32_t rt_acquire_events(RenderThreadAcquireEvent *out, int32_t max);

#ifdef __cplusplus
}
#endif

#endif
