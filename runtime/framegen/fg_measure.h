/* The render thread's measured frame as frame generation sees it: a
 * generated frame made inside a real frame's measurement is paused out of
 * it, so that neither its time nor its swap is charged to the real frame,
 * and the real frame's GPU timing continues in a new query segment. Render
 * thread only; the executor owns the record and the queries. */
#ifndef PSX_FG_MEASURE_H
#define PSX_FG_MEASURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RTHF_SEGMENTS 4

typedef struct RthFrame {
    int32_t open, paused;
    uint64_t pause_start_ns, excluded_ns;
    uint64_t swap_ns;       /* swap time charged to the frame so far */
    uint64_t swap_at_pause; /* put back at the resume */
    int32_t gpu;            /* the frame is timed on the GPU */
    int32_t segments;       /* query segments begun */
    int32_t gpu_bad;        /* more segments than queries: GPU time unusable */
    uint32_t query[RTHF_SEGMENTS];
} RthFrame;

typedef struct RthQueryOps {
    void (*begin)(void *user, uint32_t query); /* a time-elapsed query */
    void (*end)(void *user);
    void *user;
} RthQueryOps;

/* Before a generated frame: an open, running frame stops its clock and its
 * GPU query. */
void rthf_pause(RthFrame *f, uint64_t now_ns, const RthQueryOps *q);
/* After it: the paused time is excluded, the swap time restored, and the
 * GPU timing goes on in the next segment. */
void rthf_resume(RthFrame *f, uint64_t now_ns, const RthQueryOps *q);

#ifdef __cplusplus
}
#endif

#endif
