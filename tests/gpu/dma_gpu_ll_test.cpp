// The linked-list walker on its own: a scripted memory of nodes, the
// words it sends, its per-cycle timing, the node limit and cancellation.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "gpu/dma_gpu_ll.h"

namespace {

// Equality is needed so that whole vectors of sent words can be compared at once.
struct Emitted {
    uint32_t addr, word;
    bool operator==(const Emitted &o) const { return addr == o.addr && word == o.word; }
};

// Stands in for memory and the GPU port: the callbacks receive it as their user pointer, read the
// scripted words and log what the walker asked for, so a test can check both results and order.
struct FakeBus {
    std::map<uint32_t, uint32_t> mem;
    std::vector<Emitted> sent;
    std::vector<uint32_t> headers_seen;
    std::vector<std::pair<uint32_t, uint32_t>> nodes_begun;
    std::vector<int> completions;
    bool refuse_nodes = false;
    int reads = 0;
};

uint32_t bus_read(void *u, uint32_t a) {
    auto *b = static_cast<FakeBus *>(u);
    b->reads++;
    // An address the test did not script reads as zero. The count check keeps such a read from
    // inserting an entry into the map.
    return b->mem.count(a) ? b->mem[a] : 0;
}
void bus_header(void *u, uint32_t a, uint32_t) { static_cast<FakeBus *>(u)->headers_seen.push_back(a); }
int bus_begin(void *u, uint32_t a, uint32_t n) {
    auto *b = static_cast<FakeBus *>(u);
    b->nodes_begun.push_back({a, n});
    // Returning 0 refuses the node's words; the walker still spends their cycles.
    return b->refuse_nodes ? 0 : 1;
}
void bus_emit(void *u, uint32_t a, uint32_t w) { static_cast<FakeBus *>(u)->sent.push_back({a, w}); }
void bus_complete(void *u, int error) { static_cast<FakeBus *>(u)->completions.push_back(error); }

// The first slot, which resolves addresses, and the last, which sends runs, stay null, so
// addresses are used as given and words go out singly.
const DmaGpuLlOps kOps = {nullptr, bus_read, bus_header, bus_begin, bus_emit, bus_complete, nullptr};

class Walker : public ::testing::Test {
protected:
    // Writes a node: header (count << 24 | next) and its words.
    void node(uint32_t at, uint32_t next, std::vector<uint32_t> words) {
        // Three words linking to 0x2000 make the header 0x03002000; the words follow from the next
        // address, four bytes apart.
        bus.mem[at] = static_cast<uint32_t>(words.size()) << 24 | next;
        for (size_t i = 0; i < words.size(); i++) bus.mem[at + 4 + 4 * static_cast<uint32_t>(i)] = words[i];
    }
    // Cycles until the walk completes, advancing one cycle at a time.
    int cycles_to_complete(int limit = 1000) {
        // The count starts at 1, so completion in the first call returns 1. A walk that never
        // completes returns -1 and fails the caller's comparison instead of hanging.
        for (int t = 1; t <= limit; t++) {
            dma_gpu_ll_advance(&s, 1, &kOps, &bus);
            if (!bus.completions.empty()) return t;
        }
        return -1;
    }
    DmaGpuLlState s{};
    FakeBus bus;
};

TEST_F(Walker, StartSetsUpTheFirstHeaderOneCycleAway) {
    EXPECT_EQ(dma_gpu_ll_start(&s, 0x1000, 16), 257);
    EXPECT_EQ(s.active, 1);
    EXPECT_EQ(s.phase, DMA_GPU_LL_PHASE_HEADER);
    EXPECT_EQ(s.start, 0x1000u);
    EXPECT_EQ(s.node, 0x1000u);
    // The count of empty nodes starts at -1, so the first empty node brings it to 0.
    EXPECT_EQ(s.empty_nodes, -1);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&s), 1u);
    dma_gpu_ll_cancel(&s);
    EXPECT_EQ(s.active, 0);
    // All ones means that no event is due, which is the answer for an inactive walker.
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&s), 0xFFFFFFFFu);
}

TEST_F(Walker, AnEndMarkerAloneCompletesAfterOneStep) {
    node(0x1000, DMA_GPU_LL_END, {});
    dma_gpu_ll_start(&s, 0x1000, 16);
    // Reading the header, finding no words and seeing the end marker all fall in one cycle.
    EXPECT_EQ(cycles_to_complete(), 1);
    EXPECT_EQ(bus.completions, std::vector<int>{0});
    EXPECT_TRUE(bus.sent.empty());
    EXPECT_EQ(s.active, 0);
    EXPECT_EQ(s.empty_nodes, 0);
}

TEST_F(Walker, ANodeOfThreeWordsTakesFourCyclesFromItsHeaderToTheEnd) {
    node(0x1000, 0x2000, {0x11, 0x22, 0x33});
    node(0x2000, DMA_GPU_LL_END, {});
    dma_gpu_ll_start(&s, 0x1000, 16);
    dma_gpu_ll_advance(&s, 1, &kOps, &bus); // the first header is read here
    ASSERT_EQ(bus.headers_seen, std::vector<uint32_t>{0x1000});
    EXPECT_TRUE(bus.sent.empty()) << "header and node begin share the cycle";
    // The three words take cycles 2, 3 and 4 of the walk, and the second header, which ends it,
    // takes cycle 5: four more after the one already spent.
    EXPECT_EQ(cycles_to_complete(), 4);
    const std::vector<Emitted> want = {{0x1004, 0x11}, {0x1008, 0x22}, {0x100C, 0x33}};
    EXPECT_EQ(bus.sent, want);
    EXPECT_EQ(s.words, 5u) << "two headers and three words";
    EXPECT_EQ(s.nodes, 2u);
}

TEST_F(Walker, BudgetsAreSpentExactlyAcrossCalls) {
    // Node of 2 words (header at cycle 1, words at 2 and 3), an empty node
    // (cycle 4), a node of 1 word with the end marker (5 and 6).
    node(0x100, 0x200, {1, 2});
    node(0x200, 0x300, {});
    node(0x300, DMA_GPU_LL_END, {3});
    for (uint32_t split : {1u, 2u, 3u, 7u}) {
        SCOPED_TRACE(split);
        bus.sent.clear();
        bus.completions.clear();
        // Memory and state are reused for every split, so the start must reset the walker's
        // counters, including the one checked at the end of the loop.
        dma_gpu_ll_start(&s, 0x100, 16);
        uint32_t spent = 0;
        while (bus.completions.empty() && spent < 100) {
            dma_gpu_ll_advance(&s, split, &kOps, &bus);
            spent += split;
        }
        EXPECT_EQ(bus.sent.size(), 3u);
        EXPECT_GE(spent, 6u);
        // Spent grows by whole calls, so it may pass 6 by less than one split: with 7 the walk
        // ends in the first call and spent is 7.
        EXPECT_LT(spent, 6u + split) << "completion falls in the call that reaches cycle 6";
        EXPECT_EQ(s.empty_nodes, 0);
    }
}

// What a walk does, cycle by cycle: each sent word with the cycle of the
// advance that sent it (the calls' own count), the completion's, and the
// walker's record after every call.
struct Timeline {
    std::vector<std::pair<uint64_t, Emitted>> sent;
    std::vector<std::vector<uint32_t>> after;
    std::vector<int> completions;
    // Counts advance calls, not cycles, as do the stamps on the sent words.
    uint64_t done = 0;
    uint32_t words = 0;
};
std::vector<uint32_t> record_of(const DmaGpuLlState &s) {
    // The starting value -1 is recorded as 0xFFFFFFFF, so every field fits one unsigned vector
    // that compares in one step.
    return {s.active, s.phase, s.emit, s.error, s.node, s.next, s.count, s.index, s.wait, s.nodes, s.words,
            static_cast<uint32_t>(s.empty_nodes)};
}
uint64_t g_now;
// The user pointer already carries the bus, so the timed log is reached through a global. It
// points into the Timeline of the walk in progress and must be set before any word is sent.
std::vector<std::pair<uint64_t, Emitted>> *g_timed;
void timed_emit(void *u, uint32_t a, uint32_t w) {
    bus_emit(u, a, w);
    g_timed->push_back({g_now, {a, w}});
}
void timed_run(void *u, uint32_t a, uint32_t n) {
    // Unrolls a run into the same reads and log entries that single words would make, so both
    // kinds of walk can be compared entry by entry.
    for (uint32_t k = 0; k < n; k++) timed_emit(u, a + 4u * k, bus_read(u, a + 4u * k));
}

TEST_F(Walker, NodeWordsSentInRunsGoAtTheCyclesAndInTheOrderOfSingleWords) {
    node(0x100, 0x200, {1, 2, 3, 4, 5});
    node(0x200, 0x300, {});
    node(0x300, 0x400, {6});
    node(0x400, 0x500, {7, 8, 9, 10, 11, 12, 13});
    node(0x500, 0x600, {});
    node(0x600, DMA_GPU_LL_END, {14, 15});
    const DmaGpuLlOps words = {nullptr, bus_read, nullptr, nullptr, timed_emit, bus_complete, nullptr};
    // Differs from the table above only in the last slot, so any difference in the timelines comes
    // from sending runs.
    const DmaGpuLlOps runs = {nullptr, bus_read, nullptr, nullptr, timed_emit, bus_complete, timed_run};
    auto walk = [&](const DmaGpuLlOps &ops, uint32_t split, uint32_t node_limit) {
        Timeline t;
        g_timed = &t.sent;
        bus.completions.clear();
        dma_gpu_ll_start(&s, 0x100, node_limit);
        // One cycle at a time, the full list takes 21 calls, for 6 headers and 15 words. The bound
        // of 100 only stops a walk that never completes.
        for (g_now = 0; bus.completions.empty() && g_now < 100; g_now++) {
            dma_gpu_ll_advance(&s, split, &ops, &bus);
            t.after.push_back(record_of(s));
        }
        t.done = g_now;
        t.words = s.words;
        t.completions = bus.completions;
        return t;
    };
    // The whole list, then limits that cut it at an empty node, after a
    // node of words and after the first node.
    for (uint32_t limit : {16u, 5u, 4u, 1u}) {
        // Small splits end inside a node: 4 covers the first header and three of its five words,
        // so a run has to stop at the budget and resume in the next call. The largest split does
        // the whole walk in one call.
        for (uint32_t split : {1u, 2u, 3u, 4u, 6u, 9u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(testing::Message() << "limit " << limit << ", split " << split);
            const Timeline a = walk(words, split, limit), b = walk(runs, split, limit);
            if (limit == 16) {
                // Guards against two walks that agree only because neither sent anything.
                EXPECT_EQ(a.sent.size(), 15u);
            }
            EXPECT_EQ(a.sent, b.sent);
            EXPECT_EQ(a.done, b.done);
            EXPECT_EQ(a.words, b.words);
            EXPECT_EQ(a.after, b.after);
            EXPECT_EQ(a.completions, b.completions);
            EXPECT_EQ(a.completions, std::vector<int>{limit == 16 ? 0 : 1});
        }
    }
}

TEST_F(Walker, AdvanceShorterThanTheWaitOnlyShortensIt) {
    node(0x1000, DMA_GPU_LL_END, {});
    dma_gpu_ll_start(&s, 0x1000, 16);
    // A longer wait than the start sets leaves room for an advance that does not reach the event:
    // 5 less 3 leaves 2, and no header is read.
    s.wait = 5;
    DmaGpuLlState before = s;
    dma_gpu_ll_advance(&s, 3, &kOps, &bus);
    EXPECT_EQ(s.wait, 2u);
    EXPECT_EQ(s.nodes, before.nodes);
    EXPECT_EQ(bus.reads, 0);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&s), 2u);
}

TEST_F(Walker, TheNodeLimitCutsTheWalkBeforeTheNextHeaderIsRead) {
    // A ring of empty nodes never ends by itself.
    node(0x100, 0x200, {});
    node(0x200, 0x100, {});
    dma_gpu_ll_start(&s, 0x100, 5);
    // The budget is practically endless, so only the node limit can end this call.
    dma_gpu_ll_advance(&s, 0xFFFFFFFFu, &kOps, &bus);
    EXPECT_EQ(bus.completions, std::vector<int>{1});
    EXPECT_EQ(s.error, 1);
    EXPECT_EQ(s.active, 0);
    // The headers read are 0x100, 0x200, 0x100, 0x200 and 0x100; the sixth is never fetched. Five
    // empty nodes take the count from -1 to 4.
    EXPECT_EQ(bus.headers_seen.size(), 5u);
    EXPECT_EQ(s.empty_nodes, 4) << "the rank counts every empty node after the first";
}

TEST_F(Walker, ARefusedNodeIsSteppedButNothingIsReadOrSent) {
    node(0x100, DMA_GPU_LL_END, {7, 8, 9});
    bus.refuse_nodes = true;
    dma_gpu_ll_start(&s, 0x100, 16);
    // One cycle for the header and one for each of the three refused words, which also count in
    // the word total below.
    EXPECT_EQ(cycles_to_complete(), 4);
    EXPECT_TRUE(bus.sent.empty());
    EXPECT_EQ(bus.reads, 1) << "only the header";
    EXPECT_EQ(s.words, 4u);
}

TEST_F(Walker, ResolvedAddressesAreUsedAndStoredBack) {
    // Memory is scripted only at the resolved address, so a walker that read 0x100 directly would
    // find zeros and send nothing.
    const DmaGpuLlOps ops = {[](void *, uint32_t a) { return a | 0x800000u; }, bus_read, bus_header, bus_begin,
                             bus_emit, bus_complete, nullptr};
    node(0x800100, DMA_GPU_LL_END, {5});
    dma_gpu_ll_start(&s, 0x100, 16);
    dma_gpu_ll_advance(&s, 0xFFFFFFFFu, &ops, &bus);
    ASSERT_EQ(bus.sent.size(), 1u);
    // The outer parentheses keep the macro from splitting the braces at their comma.
    EXPECT_EQ(bus.sent[0], (Emitted{0x800104, 5}));
    EXPECT_EQ(s.node, 0x800100u);
}

TEST_F(Walker, NothingHappensWithoutOpsOrCycles) {
    node(0x100, DMA_GPU_LL_END, {});
    dma_gpu_ll_start(&s, 0x100, 16);
    const DmaGpuLlOps no_read = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    dma_gpu_ll_advance(&s, 10, nullptr, &bus);
    dma_gpu_ll_advance(&s, 10, &no_read, &bus);
    dma_gpu_ll_advance(&s, 0, &kOps, &bus);
    EXPECT_EQ(s.active, 1);
    // The wait is still 1, so calls without operations or a read callback do not consume their
    // budget either.
    EXPECT_EQ(s.wait, 1u);
    EXPECT_EQ(bus.reads, 0);
}

TEST_F(Walker, AnUnknownPhaseEndsAsTheNodeLimitDoes) {
    dma_gpu_ll_start(&s, 0x100, 16);
    // No phase is 0, so the walker must stop with error 1 instead of staying active forever.
    s.phase = 0;
    dma_gpu_ll_advance(&s, 1, &kOps, &bus);
    EXPECT_EQ(bus.completions, std::vector<int>{1});
    EXPECT_EQ(s.active, 0);
}

} // namespace
