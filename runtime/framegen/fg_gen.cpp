// The frame-generation record, its reset and the protection records'
// first-use set-up.
#include "framegen/fg_gen.h"
#include "framegen/fg_tick.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// The frame-generation record, set up on first use, and the render
// thread's operations a test installed (none: the OpenGL ones).
struct GenState {
    FgGen gen{};
    bool gen_ready = false;
    FgRtOps rt_ops{};
    bool rt_set = false;
};

GenState s_fg;

void init(FgGen *g) {
    std::memset(g, 0, sizeof *g);
    g->guest_hz = 59.94;
    g->pa = g->pb = -1;
    g->qok = -1;
    g->breaker_rp = -1;
    fg_lists_init(&g->lists);
    g->lists.hooks = FgListHooks{fg_lists_end_hook, g};
    g->surf.cost = &g->cost;
    g->plan.noplan_why = g->plan.reject_why = g->plan.hold_why = nullptr;
}

} // namespace

FgGen *fg_gen(void) {
    if (!s_fg.gen_ready) {
        init(&s_fg.gen);
        s_fg.gen_ready = true;
    }
    return &s_fg.gen;
}

void fg_gen_reset(FgGen *g) {
    fg_lists_free(&g->lists);
    std::free(g->real_p);
    std::free(g->verts);
    std::free(g->px);
    std::free(g->py);
    init(g);
}

void fg_set_rt_ops(const FgRtOps *ops) {
    s_fg.rt_set = ops != nullptr;
    if (ops) s_fg.rt_ops = *ops;
}

const FgRtOps *fg_rt_ops(void) { return s_fg.rt_set ? &s_fg.rt_ops : fg_rt_gl_ops(); }

FgBreaker *fg_breaker(FgGen *g) {
    // The breaker's limits follow the method: reprojection is cheap to
    // retry, so it blocks for less and forgets sooner.
    const int rp = g->reproject != 0;
    if (g->breaker_rp != rp) {
        if (rp)
            fg_breaker_init(&g->breaker, 0.1, 1.0, 1.0);
        else
            fg_breaker_init(&g->breaker, 0.5, 8.0, 2.0);
        g->breaker_rp = rp;
    }
    return &g->breaker;
}

FgCost *fg_cost(FgGen *g) {
    if (!g->cost_ready) {
        fg_cost_init(&g->cost, 2.0, 16.0);
        g->cost_ready = 1;
    }
    return &g->cost;
}

FgCeiling *fg_ceiling(FgGen *g) {
    if (!g->ceiling_ready) {
        fg_ceiling_init(&g->ceiling, 15, 2.0);
        g->ceiling_ready = 1;
    }
    return &g->ceiling;
}

void fg_publish_cost(FgGen *g, uint64_t cost_ns) {
    std::atomic_ref<uint32_t> seq(g->cost_seq);
    seq.fetch_add(1, std::memory_order_acq_rel);
    std::atomic_ref<uint64_t>(g->gen_measured).fetch_add(1, std::memory_order_relaxed);
    std::atomic_ref<uint64_t>(g->gen_cost_ns).fetch_add(cost_ns, std::memory_order_relaxed);
    seq.fetch_add(1, std::memory_order_release);
}
