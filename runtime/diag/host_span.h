/* The host span ring: host-time spans of slow work on any thread (disc
 * reads, file I/O), kept when they last 50 microseconds or more. */
#ifndef PSX_HOST_SPAN_H
#define PSX_HOST_SPAN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Span kinds. */
#define HOST_SPAN_DISC_READ 16

/* The host clock in microseconds: the start of a span. */
uint64_t host_span_begin(void);
/* Records the span from start to now with its kind and detail. */
void host_span_end(int kind, uint64_t start, int detail);

#ifdef __cplusplus
}
#endif

#endif
