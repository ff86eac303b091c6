// Pausing and resuming the render thread's measured frame around a
// generated frame.
#include "framegen/fg_measure.h"

void rthf_pause(RthFrame *f, uint64_t now_ns, const RthQueryOps *q) {
    if (!f->open || f->paused) return;
    f->paused = 1;
    f->pause_start_ns = now_ns;
    f->swap_at_pause = f->swap_ns;
    if (f->gpu && f->segments > 0 && q && q->end) q->end(q->user);
}

void rthf_resume(RthFrame *f, uint64_t now_ns, const RthQueryOps *q) {
    if (!f->open || !f->paused) return;
    f->paused = 0;
    if (now_ns > f->pause_start_ns) f->excluded_ns += now_ns - f->pause_start_ns;
    f->swap_ns = f->swap_at_pause;
    if (!f->gpu) return;
    uint32_t query;
    if (f->segments < RTHF_SEGMENTS) {
        query = f->query[f->segments++];
    } else {
        // Out of queries: the GPU time of this frame cannot be summed, but
        // the query stays balanced with the executor's end.
        f->gpu_bad = 1;
        query = f->query[RTHF_SEGMENTS - 1];
    }
    if (q && q->begin) q->begin(q->user, query);
}
