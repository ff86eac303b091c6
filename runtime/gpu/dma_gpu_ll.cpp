// The linked-list walker steps one header or data word per cycle. A header
// with words and the begin of its node share one cycle, so a node of n
// words costs n + 1 cycles and an empty node one.
#include "gpu/dma_gpu_ll.h"

#include <cstring>

namespace {

uint32_t resolve(const DmaGpuLlOps *ops, void *user, uint32_t addr) {
    return ops->resolve_address ? ops->resolve_address(user, addr) : addr;
}

void finish(DmaGpuLlState *s, const DmaGpuLlOps *ops, void *user) {
    s->wait = 0;
    s->active = 0;
    s->phase = 0;
    if (ops->complete) ops->complete(user, s->error);
}

void cut(DmaGpuLlState *s, const DmaGpuLlOps *ops, void *user) {
    s->error = 1;
    s->active = 0;
    s->phase = 0;
    s->wait = 0;
    if (ops->complete) ops->complete(user, 1);
}

void step_header(DmaGpuLlState *s, const DmaGpuLlOps *ops, void *user) {
    if (s->nodes >= s->node_limit) {
        cut(s, ops, user);
        return;
    }
    s->node = resolve(ops, user, s->node);
    uint32_t header = ops->read_word(user, s->node);
    if (ops->observe_header) ops->observe_header(user, s->node, header);
    s->nodes++;
    s->index = 0;
    s->words++;
    s->next = header & DMA_GPU_LL_END;
    s->count = header >> 24;
    if (s->count == 0) {
        s->empty_nodes = s->empty_nodes < 0 ? 0 : s->empty_nodes + 1;
        s->emit = ops->begin_node ? ops->begin_node(user, s->node, 0) != 0 : 1;
        if (s->next == DMA_GPU_LL_END) {
            finish(s, ops, user);
            return;
        }
        s->node = resolve(ops, user, s->next);
        s->wait = 1;
        return;
    }
    s->phase = DMA_GPU_LL_PHASE_BEGIN;
    s->emit = 1;
    s->wait = 0;
}

void step_begin(DmaGpuLlState *s, const DmaGpuLlOps *ops, void *user) {
    s->emit = ops->begin_node ? ops->begin_node(user, s->node, s->count) != 0 : 1;
    s->phase = DMA_GPU_LL_PHASE_WORDS;
    s->wait = 1;
}

// After a node's word or words: the next step is a cycle away, and the
// node's last word ends the walk or leads to the next header.
inline __attribute__((always_inline)) void after_words(DmaGpuLlState *s, const DmaGpuLlOps *ops, void *user) {
    s->wait = 1;
    if (s->index < s->count) return;
    if (s->next == DMA_GPU_LL_END) {
        finish(s, ops, user);
        return;
    }
    s->phase = DMA_GPU_LL_PHASE_HEADER;
    s->node = resolve(ops, user, s->next);
}

void step_word(DmaGpuLlState *s, const DmaGpuLlOps *ops, void *user) {
    uint32_t addr = resolve(ops, user, s->node + 4u + 4u * s->index);
    if (s->emit) {
        uint32_t word = ops->read_word(user, addr);
        if (ops->emit_word) ops->emit_word(user, addr, word);
    }
    s->words++;
    s->index++;
    after_words(s, ops, user);
}

// The words of a node that are due now and within the budget, in one
// run: the first takes the cycle that is due, each further one a cycle of
// the budget, as that many step_word calls would.
inline __attribute__((always_inline)) void step_word_run(DmaGpuLlState *s, const DmaGpuLlOps *ops, void *user,
                                                         uint32_t *budget) {
    const uint32_t left = s->count - s->index;
    const uint32_t k = left <= *budget ? left : *budget + 1u;
    ops->emit_run(user, s->node + 4u + 4u * s->index, k);
    *budget -= k - 1u;
    s->words += k;
    s->index += k;
    after_words(s, ops, user);
}

// A table of callbacks as the run walker's calls.
struct TableOps {
    const DmaGpuLlOps *ops;
    void *user;
    uint32_t read_word(uint32_t addr) const { return ops->read_word(user, addr); }
    void emit_run(uint32_t addr, uint32_t n, uint32_t) const { ops->emit_run(user, addr, n); }
    void complete(int error) const {
        if (ops->complete) ops->complete(user, error);
    }
};

void step(DmaGpuLlState *s, const DmaGpuLlOps *ops, void *user) {
    switch (s->phase) {
    case DMA_GPU_LL_PHASE_HEADER: step_header(s, ops, user); break;
    case DMA_GPU_LL_PHASE_BEGIN: step_begin(s, ops, user); break;
    case DMA_GPU_LL_PHASE_WORDS: step_word(s, ops, user); break;
    default: cut(s, ops, user); break;
    }
}

} // namespace

extern "C" {

int dma_gpu_ll_start(DmaGpuLlState *s, uint32_t addr, uint32_t node_limit) {
    std::memset(s, 0, sizeof *s);
    s->active = 1;
    s->phase = DMA_GPU_LL_PHASE_HEADER;
    s->start = addr;
    s->node = addr;
    s->wait = 1;
    s->node_limit = node_limit;
    s->empty_nodes = -1;
    return 257;
}

void dma_gpu_ll_cancel(DmaGpuLlState *s) { std::memset(s, 0, sizeof *s); }

uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLlState *s) {
    if (!s->active) return 0xFFFFFFFFu;
    return s->wait ? s->wait : 1u;
}

void dma_gpu_ll_advance(DmaGpuLlState *s, uint32_t cycles, const DmaGpuLlOps *ops, void *user) {
    if (!s->active || cycles == 0 || !ops || !ops->read_word) return;
    const bool runs = ops->emit_run && !ops->resolve_address;
    if (runs && !ops->observe_header && !ops->begin_node) {
        dma_gpu_ll_advance_runs(s, cycles, TableOps{ops, user});
        return;
    }
    if (s->wait > cycles) {
        s->wait -= cycles;
        return;
    }
    uint32_t budget = cycles - s->wait;
    s->wait = 0;
    for (;;) {
        if (runs && s->phase == DMA_GPU_LL_PHASE_WORDS && s->emit)
            step_word_run(s, ops, user, &budget);
        else
            step(s, ops, user);
        if (!s->active) return;
        if (s->wait) {
            // The next step is a cycle away; without budget it stays due.
            if (budget == 0) return;
            budget--;
            s->wait = 0;
        }
    }
}

} // extern "C"
