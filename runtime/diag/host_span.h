/* Host-side timing recorders: the host clock, the span ring (host-time
 * spans of slow work on any thread, such as disc reads, overlay loading,
 * capture and compilation, kept when they last 50 microseconds or more)
 * and one stamp per host frame with the process's page faults and bytes
 * read. Any thread writes spans; the frame stamp comes from the VBlank.
 * Tickets come from an atomic counter and each slot has its own lock word
 * taken by one compare-and-swap: a busy slot drops the record, so no
 * recorder ever waits. Readers take the same lock and check the slot's
 * stamp, so they never see a torn or overwritten record. Nothing is
 * recorded while the recorders are off (diag_recorders.h). */
#ifndef PSX_HOST_SPAN_H
#define PSX_HOST_SPAN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Span kinds (host_span_kind_name gives their names). */
enum {
    HOST_SPAN_NONE = 0,
    HOST_SPAN_AUTOCAPTURE_TICK = 1,
    HOST_SPAN_PROVIDER_POLL = 2,
    HOST_SPAN_PUBLISH_COMMIT = 3,
    HOST_SPAN_LOADER_RESCAN = 4,
    HOST_SPAN_DLL_REGISTER = 5,
    HOST_SPAN_LAZY_LOAD = 6,
    HOST_SPAN_CAPTURE_ON_DMA = 7,
    HOST_SPAN_CAPTURE_BEFORE_DMA = 8,
    HOST_SPAN_AC_REQUEST = 9,
    HOST_SPAN_AC_DONE_JOIN = 10,
    HOST_SPAN_AC_PREPARE_IMAGE = 11,
    HOST_SPAN_AC_CHILD = 12,
    HOST_SPAN_OVERLAY_DISPATCH = 13,
    HOST_SPAN_MOD_WORK = 14,
    HOST_SPAN_FRAME_PRESENT = 15,
    HOST_SPAN_DISC_READ = 16
};

#define HOST_SPAN_RING_LEN 65536u
#define HOST_FRAME_STAMP_RING_LEN 131072u
/* Spans shorter than this many microseconds are not stored. */
#define HOST_SPAN_MIN_US 50u
/* The frame stamp reads the process counters once in this many frames
 * (two system calls); the frames between repeat the last reading. */
#define HOST_FRAME_COUNTER_PERIOD 16u

/* Microseconds since the first call on the monotonic clock; the first call
 * returns 1, so a stamp of 0 always means "none". */
uint64_t host_clock_us(void);

/* The start of a span (host_clock_us), or 0 while the recorders are off. */
uint64_t host_span_begin(void);
/* Records the span from start to now with its kind and detail; returns the
 * elapsed microseconds, or 0 when nothing was stored (off, a start of 0 or
 * in the future, shorter than 50 us, or a busy slot). */
uint64_t host_span_end(int kind, uint64_t start, int detail);
/* Stores a span of a known duration the same way (also only from 50 us). */
void host_span_record(int kind, uint64_t start, uint64_t duration, uint32_t detail);

typedef struct HostSpan {
    uint64_t start;    /* us */
    uint32_t duration; /* us, 0xFFFFFFFF when longer */
    uint32_t frame;    /* the frame of the latest frame stamp */
    uint32_t detail;
    uint16_t kind;
    uint16_t on_frame_thread; /* 1 when recorded on the thread of the frame stamps */
} HostSpan;

/* Tickets taken so far. */
/* Forgets every span and frame stamp (no writer may run meanwhile); the
 * clock keeps its epoch. */
void host_span_reset(void);
uint64_t host_span_total(void);
/* 1 with the span of that ticket, when it is among the newest 65536 and
 * its slot still holds it (and is not being written). */
int host_span_get(uint64_t ticket, HostSpan *out);
/* "none" .. "disc_read"; "?" above 16. */
const char *host_span_kind_name(int kind);

/* One stamp per host frame: the frame, two values of the caller (the
 * VBlank passes the interpreted instructions and 0), the process's page
 * faults and KiB read so far. Remembers the calling thread for the spans'
 * on-frame-thread flag. */
void host_frame_stamp(uint32_t frame, uint32_t second, uint32_t third);

typedef struct HostFrameStamp {
    uint64_t time_us;
    uint32_t frame;
    uint32_t second;
    uint32_t third;
    uint32_t page_faults;
    uint32_t read_kib;
} HostFrameStamp;

uint64_t host_frame_stamp_total(void);
int host_frame_stamp_get(uint64_t ticket, HostFrameStamp *out);

#ifdef __cplusplus
}
#endif

#endif
