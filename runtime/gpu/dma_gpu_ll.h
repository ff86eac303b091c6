/* The GPU linked-list DMA walker: steps through an ordering table of nodes
 * (header word: next-node address in bits 0-23, word count in bits 24-31,
 * then that many GP0 words) in emulated time, one word per cycle. It knows
 * nothing of memory or the GPU; the DMA controller supplies every access
 * through a table of callbacks and holds the one walker record. */
#ifndef PSX_DMA_GPU_LL_H
#define PSX_DMA_GPU_LL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The header value whose low 24 bits end a walk. */
#define DMA_GPU_LL_END 0xFFFFFFu

enum { DMA_GPU_LL_PHASE_HEADER = 1, DMA_GPU_LL_PHASE_BEGIN = 2, DMA_GPU_LL_PHASE_WORDS = 3 };

typedef struct DmaGpuLlState {
    uint8_t active;
    uint8_t phase;
    uint8_t emit;  /* the current node's words are read and sent */
    uint8_t error; /* the walk was cut by the node limit */
    uint32_t start;
    uint32_t node;
    uint32_t next;
    uint32_t count;
    uint32_t index;
    uint32_t wait; /* cycles until the next step may run */
    uint32_t nodes;
    uint32_t node_limit;
    uint32_t words; /* headers and data words read in this walk */
    /* Ordering-table rank the widescreen engine follows: -1 at start, 0 at
     * the first empty node, one more at each further one. */
    int32_t empty_nodes;
} DmaGpuLlState;

typedef struct DmaGpuLlOps {
    uint32_t (*resolve_address)(void *user, uint32_t addr);
    uint32_t (*read_word)(void *user, uint32_t addr); /* required */
    void (*observe_header)(void *user, uint32_t addr, uint32_t header);
    int (*begin_node)(void *user, uint32_t addr, uint32_t count);
    void (*emit_word)(void *user, uint32_t addr, uint32_t word);
    void (*complete)(void *user, int error);
    /* Optional: reads and sends the n (>= 1) words of a node from addr on,
     * in order, as n read_word and emit_word calls would; word k of the
     * run is the walk's (words + k)th read. With no resolve_address, a
     * node's words are sent through it in runs as long as the cycles of
     * an advance reach. */
    void (*emit_run)(void *user, uint32_t addr, uint32_t n);
} DmaGpuLlOps;

/* Starts a walk at addr; returns 257. */
int dma_gpu_ll_start(DmaGpuLlState *s, uint32_t addr, uint32_t node_limit);
void dma_gpu_ll_cancel(DmaGpuLlState *s);
/* 0xFFFFFFFF when inactive, else the cycles until the next step (>= 1). */
uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLlState *s);
/* Runs the steps that fit into `cycles`; 0xFFFFFFFF runs the walk to its
 * end in one call. */
void dma_gpu_ll_advance(DmaGpuLlState *s, uint32_t cycles, const DmaGpuLlOps *ops, void *user);

#ifdef __cplusplus
}

/* The walk with words sent in runs, addresses resolving to themselves and
 * nobody hearing headers or node begins, as dma_gpu_ll_advance takes it
 * for such a table: the same steps and cycles as the general loop, a
 * node's header and begin taken together (they share a cycle), each
 * further step a cycle of the budget. Ops gives read_word(addr),
 * emit_run(addr, n, words) and complete(error), where words is the count
 * of headers and data words read before the run's first; a caller that
 * knows its own calls has them inlined here. The walk's fields are kept
 * in locals while it runs and written back before it returns or
 * completes: read_word and emit_run see the record as it was when the
 * call began (active, at its phase), never a half-stepped one; complete
 * sees it finished. */
template <class Ops> void dma_gpu_ll_advance_runs(DmaGpuLlState *s, uint32_t cycles, const Ops &ops) {
    if (!s->active || cycles == 0) return;
    if (s->wait > cycles) {
        s->wait -= cycles;
        return;
    }
    uint32_t budget = cycles - s->wait;
    s->wait = 0;
    uint8_t phase = s->phase, emit = s->emit;
    uint32_t node = s->node, next = s->next, count = s->count, index = s->index;
    uint32_t nodes = s->nodes, words = s->words;
    int32_t empty_nodes = s->empty_nodes;
    const uint32_t node_limit = s->node_limit;
    // The steps that fit into the budget, and how the walk leaves them:
    // paused with its next step a cycle on, at its end, or cut.
    enum class Exit { kPause, kEnd, kCut };
    const auto walk = [&]() -> Exit {
        for (;;) {
            switch (phase) {
            case DMA_GPU_LL_PHASE_HEADER:
                // Whole nodes in a row while the budget holds each one's
                // words: header, words and the cycle on to the next header,
                // as the loop's turns would take them. A node whose words
                // outrun the budget goes on to the words step with its
                // header taken.
                for (;;) {
                    if (nodes >= node_limit) return Exit::kCut;
                    const uint32_t header = ops.read_word(node);
                    nodes++;
                    index = 0;
                    words++;
                    next = header & DMA_GPU_LL_END;
                    count = header >> 24;
                    emit = 1;
                    if (count == 0) {
                        empty_nodes = empty_nodes < 0 ? 0 : empty_nodes + 1;
                    } else {
                        // The node's words are the next step, a cycle on.
                        if (budget == 0) {
                            phase = DMA_GPU_LL_PHASE_WORDS;
                            return Exit::kPause;
                        }
                        budget--;
                        if (count - 1u > budget) {
                            phase = DMA_GPU_LL_PHASE_WORDS;
                            break;
                        }
                        ops.emit_run(node + 4u, count, words);
                        budget -= count - 1u;
                        words += count;
                        index = count;
                    }
                    if (next == DMA_GPU_LL_END) return Exit::kEnd;
                    node = next;
                    if (budget == 0) return Exit::kPause;
                    budget--;
                }
                [[fallthrough]];
            case DMA_GPU_LL_PHASE_WORDS: {
                // The words due now and within the budget go in one run:
                // the first takes the cycle that is due, each further one a
                // cycle of the budget. A node whose words are not sent
                // steps one.
                uint32_t k = 1;
                if (emit) {
                    const uint32_t left = count - index;
                    k = left <= budget ? left : budget + 1u;
                    ops.emit_run(node + 4u + 4u * index, k, words);
                    budget -= k - 1u;
                }
                words += k;
                index += k;
                if (index >= count) {
                    if (next == DMA_GPU_LL_END) return Exit::kEnd;
                    phase = DMA_GPU_LL_PHASE_HEADER;
                    node = next;
                }
                break;
            }
            case DMA_GPU_LL_PHASE_BEGIN:
                emit = 1;
                phase = DMA_GPU_LL_PHASE_WORDS;
                break;
            default:
                return Exit::kCut;
            }
            // The next step is a cycle away; without budget it stays due.
            if (budget == 0) return Exit::kPause;
            budget--;
        }
    };
    const Exit how = walk();
    s->phase = phase;
    s->emit = emit;
    s->node = node;
    s->next = next;
    s->count = count;
    s->index = index;
    s->nodes = nodes;
    s->words = words;
    s->empty_nodes = empty_nodes;
    if (how == Exit::kPause) {
        s->wait = 1;
        return;
    }
    if (how == Exit::kCut) s->error = 1;
    s->active = 0;
    s->phase = 0;
    s->wait = 0;
    ops.complete(s->error);
}
#endif

#endif
