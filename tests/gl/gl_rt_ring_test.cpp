// The render-thread ring with fake callbacks: record sizes and refusals,
// fillers and sequence numbers, wake batching, the frame budget, held mode
// and its events, and a randomised producer against the render thread with
// checksums (also built under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "gl/gl_rt_ring.h"

#ifdef QV_RT_RING_STANDALONE
#include <time.h>
// The ring alone, without the platform layer: a monotonic nanosecond clock.
extern "C" uint64_t qv_sdl_get_performance_counter(void) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened to 64 bits before the multiplication, so the seconds cannot overflow a narrower
    // time_t.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
// Has to match the counter above, which counts nanoseconds: 10^9 ticks a second.
extern "C" uint64_t qv_sdl_get_performance_frequency(void) { return 1000000000ull; }
extern "C" void qv_sdl_tls_cleanup(void) {}
#endif

namespace {

using namespace std::chrono_literals;

// A copy of a record's header fields, because the record's ring space is used again once it has
// been executed. size is the whole record with header and padding, bytes the payload alone.
struct Seen {
    uint32_t size, op, flags, bytes, seq;
};

// What the fake callbacks observed; the render thread writes, tests read
// after a drain or under the lock.
struct Fake {
    std::mutex m;
    std::vector<Seen> records;
    std::vector<std::pair<std::thread::id, int>> ctx;
    // While this is set the render thread stays inside fake_exec, so the current record is not
    // finished and no later marker is passed.
    std::atomic<int> gate_closed{0};
    std::atomic<int> in_exec{0};
    std::atomic<uint64_t> execs{0};
};
// The callbacks ignore their user pointer and find the fixture here. It must be set before
// rt_start and stay valid until rt_stop has ended the thread.
Fake *g_fake = nullptr;

// Waits at the gate before taking the lock, so a test can still lock the mutex while the gate is
// closed.
void fake_exec(void *, const RenderThreadRecord *h, const uint8_t *) {
    g_fake->in_exec = 1;
    while (g_fake->gate_closed.load()) std::this_thread::sleep_for(1ms);
    std::lock_guard<std::mutex> g(g_fake->m);
    g_fake->records.push_back(Seen{h->size, h->op, h->flags, h->payload_bytes, h->sequence});
    g_fake->execs++;
    g_fake->in_exec = 0;
}
// Logs which thread called and whether it takes the context (1) or gives it up (0), in call order;
// the hand-off test checks that order.
void fake_ctx(void *, int32_t take) {
    std::lock_guard<std::mutex> g(g_fake->m);
    g_fake->ctx.emplace_back(std::this_thread::get_id(), take);
}

class RtRing : public testing::Test {
  protected:
    Fake fake;
    void SetUp() override { g_fake = &fake; }
    void TearDown() override {
        // The gate opens first: with it closed the render thread would never leave fake_exec, and
        // rt_stop could not finish.
        fake.gate_closed = 0;
        rt_stop();
        g_fake = nullptr;
    }
    int start(uint64_t size, int frames = 8) {
        RenderThreadConfig c{size, frames, fake_exec, fake_ctx, nullptr, nullptr};
        return rt_start(&c);
    }
    // Writes one complete record. The payload has to be filled between begin and commit, since the
    // render thread may read it as soon as it is committed.
    static void record(uint16_t op, uint32_t bytes) {
        void *p = rt_cmd_begin(op, 0, bytes);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xA5, bytes);
        rt_cmd_commit();
    }
    std::vector<Seen> drained() {
        rt_drain();
        std::lock_guard<std::mutex> g(fake.m);
        return fake.records;
    }
    // Polls every millisecond until the condition holds or the time is up. The condition is tested
    // before the clock, so it is looked at once even with a limit of zero.
    template <typename F> static bool within(std::chrono::milliseconds limit, F &&pred) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
};

TEST_F(RtRing, StartRefusesBadSizesAndConfigsWithoutStartingAThread) {
    struct Case {
        uint64_t size;
        bool exec, ctx;
    } cases[] = {{1048575, true, true}, {3u << 20, true, true}, {1u << 19, true, true}, {0, true, true},
                 {1u << 20, false, true}, {1u << 20, true, false}};
    for (const Case &c : cases) {
        RenderThreadConfig cfg{c.size, 2, c.exec ? fake_exec : nullptr, c.ctx ? fake_ctx : nullptr, nullptr, nullptr};
        EXPECT_EQ(rt_start(&cfg), 0) << c.size;
        EXPECT_EQ(rt_running(), 0);
    }
    EXPECT_EQ(rt_start(nullptr), 0);
    EXPECT_TRUE(fake.ctx.empty()) << "a refused start hands no context around";
    EXPECT_EQ(rt_cmd_begin(1, 0, 4), nullptr) << "nothing records while stopped";
}

TEST_F(RtRing, RecordSizesRoundThePayloadUpAndRefuseMoreThanHalfTheRing) {
    ASSERT_EQ(start(1u << 20), 1);
    EXPECT_EQ(rt_start(nullptr), 0) << "a second start while running";
    const struct {
        uint32_t payload, size;
    } cases[] = {{0, 16}, {1, 32}, {16, 32}, {17, 48}, {524272, 524288}};
    for (const auto &c : cases) record(7, c.payload);
    const auto seen = drained();
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_EQ(seen[i].size, cases[i].size) << cases[i].payload;
        EXPECT_EQ(seen[i].bytes, cases[i].payload);
    }
    EXPECT_EQ(rt_cmd_begin(7, 0, 524273), nullptr);
    EXPECT_EQ(rt_cmd_begin(0, 0, 4), nullptr) << "op 0 is the ring's own";
    ASSERT_NE(rt_cmd_begin(7, 0, 4), nullptr);
    EXPECT_EQ(rt_cmd_begin(7, 0, 4), nullptr) << "one record open at a time";
    rt_cmd_commit();
    RenderThreadStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.oversize, 1u);
    // The extra one is the 4-byte record committed last. The refused calls count as no record, and
    // only the too large one counts as oversize.
    EXPECT_EQ(st.records, std::size(cases) + 1);
}

// A record that would cross the end goes after a filler reaching exactly to
// it (the record then starts at offset 0); the filler takes no sequence
// number, and commands and markers share one gap-free series.
TEST_F(RtRing, FillersReachTheRingEndAndSequencesHaveNoGaps) {
    ASSERT_EQ(start(1u << 20), 1);
    constexpr uint64_t kRing = 1u << 20;
    // The test's own model of the write position, counted without wrapping. Each pointer the ring
    // returns is checked against it.
    uint64_t pos = 0;
    int wraps = 0;
    uint8_t *first = nullptr;
    for (int i = 0; i < 60; i++) {
        const uint32_t payload = 40000 + 1000u * (i % 7);
        const uint64_t size = (payload + 31) & ~15ull;
        // A record that ends exactly at the ring's end still fits and needs no filler.
        if ((pos % kRing) + size > kRing) {
            pos += kRing - pos % kRing;
            wraps++;
        }
        auto *p = static_cast<uint8_t *>(rt_cmd_begin(9, 0, payload));
        ASSERT_NE(p, nullptr);
        // The first record starts at offset 0, so its address serves as the base for all later
        // offsets.
        if (!first) first = p;
        EXPECT_EQ(static_cast<uint64_t>(p - first), pos % kRing) << i;
        rt_cmd_commit();
        pos += size;
        if (i % 5 == 4) {
            rt_frame_end();
            // A marker is a bare 16-byte header. Positions are multiples of 16, so it fits before
            // the end without a filler.
            pos += 16;
        }
    }
    EXPECT_GE(wraps, 2);
    const auto seen = drained();
    // Fillers and frame markers never reach the exec callback; only the 60 commands do.
    ASSERT_EQ(seen.size(), 60u);
    uint32_t expect = 0;
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_EQ(seen[i].seq, expect) << i;
        expect += (i % 5 == 4) ? 2 : 1; // a frame marker followed
    }
    RenderThreadStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.frames_done, 12u);
}

TEST_F(RtRing, CommitsWakeASleepingConsumerOnlyAtTheBatchThresholds) {
    ASSERT_EQ(start(1u << 22), 1);
    std::this_thread::sleep_for(50ms); // past the spin: the consumer sleeps
    // Each takes 32 bytes, 8160 in all, far below the byte threshold, so only the record count can
    // wake the consumer here.
    for (int i = 0; i < 255; i++) record(3, 4);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fake.execs.load(), 0u) << "255 small records stay batched";
    record(3, 4);
    EXPECT_TRUE(within(2000ms, [&] { return fake.execs.load() == 256; })) << "the 256th wakes it";

    // Lets the consumer fall asleep again; while still spinning it would pick up the next record
    // without being woken.
    std::this_thread::sleep_for(50ms);
    // Records of 65520 and 65552 bytes: 131072 pending, beyond 131071.
    record(3, 65520 - 16);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fake.execs.load(), 256u);
    record(3, 65536);
    EXPECT_TRUE(within(2000ms, [&] { return fake.execs.load() == 258; })) << "131072 pending bytes wake it";
}

TEST_F(RtRing, TheFrameBudgetBlocksTheThirdFrameEndUntilTheFirstMarkerIsPassed) {
    ASSERT_EQ(start(1u << 20, 2), 1);
    fake.gate_closed = 1;
    std::atomic<int> step{0};
    std::atomic<int64_t> ahead{-1};
    // The third frame end blocks, so it needs a thread of its own while the test thread watches
    // the steps and opens the gate.
    std::thread producer([&] {
        record(5, 8);
        rt_frame_end();
        rt_frame_end();
        // Reads 1 with two markers queued. Both are still ahead because the gate keeps the render
        // thread in the record before them.
        ahead = rt_frames_ahead();
        step = 1;
        rt_frame_end();
        step = 2;
    });
    EXPECT_TRUE(within(2000ms, [&] { return step.load() == 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(step.load(), 1) << "the third frame end waits";
    EXPECT_EQ(ahead.load(), 1) << "two markers outstanding";
    // The record can now finish, the render thread passes the first marker, and the waiting frame
    // end has room in the budget of 2.
    fake.gate_closed = 0;
    EXPECT_TRUE(within(2000ms, [&] { return step.load() == 2; }));
    producer.join();
    RenderThreadStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.frame_waits, 1u);
    EXPECT_EQ(rt_backpressure_events(), 1u);
    EXPECT_EQ(st.max_frames_ahead, 2);
}

TEST_F(RtRing, HeldModeMovesTheContextAndCountsFramesAtOnce) {
    ASSERT_EQ(start(1u << 20, 1), 1);
    ASSERT_TRUE(within(2000ms, [&] {
        std::lock_guard<std::mutex> g(fake.m);
        return !fake.ctx.empty();
    }));
    rt_release(); // without an acquire: nothing
    record(4, 16);
    rt_acquire("first");
    rt_acquire("second"); // already held: nothing
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(fake.execs.load(), 1u) << "the acquire drained the ring";
    for (int i = 0; i < 5; i++) rt_frame_end(); // held: never blocks on the budget of 1
    RenderThreadStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.acquires, 1u);
    // While held nothing is queued, so a frame counts as submitted and done in the same call.
    EXPECT_EQ(st.frames_submitted, st.frames_done);
    EXPECT_EQ(st.held, 1);
    {
        std::lock_guard<std::mutex> g(fake.m);
        ASSERT_GE(fake.ctx.size(), 3u);
        const auto me = std::this_thread::get_id();
        EXPECT_EQ(fake.ctx[0], std::make_pair(me, 0)) << "start gives the caller's context up";
        EXPECT_NE(fake.ctx[1].first, me);
        EXPECT_EQ(fake.ctx[1].second, 1) << "the render thread takes it";
        EXPECT_EQ(fake.ctx.back(), std::make_pair(me, 1)) << "the acquire ends with the caller holding it";
    }
    rt_release();
    record(4, 16);
    rt_drain();
    EXPECT_EQ(fake.execs.load(), 2u);
    rt_acquire("again");
    size_t calls;
    {
        // The lock ends with this block because a context call made by the ring would lock the
        // same mutex on this thread and deadlock.
        std::lock_guard<std::mutex> g(fake.m);
        calls = fake.ctx.size();
    }
    rt_stop(); // held: the caller keeps the context, no hand-off
    EXPECT_EQ(rt_running(), 0);
    std::lock_guard<std::mutex> g(fake.m);
    EXPECT_EQ(fake.ctx.size(), calls);
}

TEST_F(RtRing, AcquireEventsKeepTheNewestSixtyFour) {
    ASSERT_EQ(start(1u << 20), 1);
    // The ring keeps the reason pointers and does not copy the text, so the strings must outlive
    // the events; the comparison below is by address.
    static char reasons[70][8];
    for (int i = 0; i < 70; i++) {
        std::snprintf(reasons[i], sizeof reasons[i], "r%d", i);
        rt_acquire(reasons[i]);
        rt_frame_end();
        rt_release();
    }
    // A null reason is stored as "?". This is event 71, so of the 64 kept it is the newest and r7
    // the oldest.
    rt_acquire(nullptr);
    rt_release();
    RenderThreadAcquireEvent ev[80];
    ASSERT_EQ(rt_acquire_events(ev, 80), 64);
    EXPECT_STREQ(ev[0].reason, "?");
    for (int i = 1; i < 64; i++) {
        EXPECT_EQ(ev[i].reason, reasons[70 - i]) << i;
        // Acquire number i came after i frame ends, so ev[1] is r69 at frame 69 and ev[63] is r7
        // at frame 7.
        EXPECT_EQ(ev[i].frame, static_cast<uint64_t>(70 - i));
    }
    EXPECT_EQ(rt_acquire_events(ev, 3), 3);
    EXPECT_STREQ(ev[0].reason, "?");
}

// The producer writes random payloads whose bytes derive from their sequence
// number, ends frames, holds and releases; the render thread checks every
// byte and sums them, and asks for ticks.
std::atomic<uint64_t> g_sum{0}, g_bad{0}, g_ticks{0};
std::atomic<uint32_t> g_next_seq{0};
// Both threads compute the expected bytes with this. i * 7 repeats every 256 bytes, and the i >> 8
// term shifts each such block, so data displaced by 256 bytes is noticed.
uint8_t byte_of(uint32_t seq, uint32_t i) { return static_cast<uint8_t>(seq * 131u + i * 7u + (i >> 8)); }
void stress_exec(void *, const RenderThreadRecord *h, const uint8_t *p) {
    if (h->op != static_cast<uint16_t>(1 + h->sequence % 42)) g_bad++;
    // Sequence numbers may skip ahead over frame markers but must never repeat or go back, hence a
    // comparison with less and not with unequal.
    if (h->sequence < g_next_seq.load()) g_bad++;
    g_next_seq = h->sequence + 1;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < h->payload_bytes; i++) {
        if (p[i] != byte_of(h->sequence, i)) g_bad++;
        sum += p[i];
    }
    g_sum += sum;
    // Asks for a tick 0.2 ms from now, from the render thread itself, so ticks fall between
    // records while the producer keeps writing.
    if (h->sequence % 97 == 0) rt_tick_at(rt_now_ns() + 200000);
}
uint64_t stress_tick(void *, uint64_t) {
    g_ticks++;
    return 0;
}
void stress_ctx(void *, int32_t) {}

TEST(RtRingStress, ARandomProducerAndTheRenderThreadAgreeOnEveryByte) {
    g_sum = g_bad = g_ticks = 0;
    g_next_seq = 0;
    // A small ring and a budget of 3 frames make the producer run into both kinds of waiting: for
    // space and for frames.
    RenderThreadConfig c{1u << 20, 3, stress_exec, stress_ctx, nullptr, stress_tick};
    ASSERT_EQ(rt_start(&c), 1);
    // The seed is fixed, so every run produces the same records. seq is the producer's own count
    // and must stay equal to the numbers the ring hands out.
    uint32_t rng = 12345, seq = 0;
    const auto next = [&] { return rng = rng * 1664525u + 1013904223u; };
    uint64_t expect = 0;
    for (int i = 0; i < 20000; i++) {
        const uint32_t r = next();
        uint32_t n = (r >> 8) % 300;
        // At most 199999 bytes, well under half of the ring, so begin cannot refuse it for its
        // size. The small sizes include 0.
        if ((r & 63) == 0) n = (r >> 4) % 200000; // now and then a large one
        // Ops run from 1 to 42 with the sequence number and so avoid 0, which the ring refuses.
        // The render thread checks the same relation.
        auto *p = static_cast<uint8_t *>(rt_cmd_begin(static_cast<uint16_t>(1 + seq % 42), 0, n));
        ASSERT_NE(p, nullptr);
        for (uint32_t k = 0; k < n; k++) expect += p[k] = byte_of(seq, k);
        rt_cmd_commit();
        seq++;
        if ((r & 31) == 1) {
            rt_frame_end();
            // A marker takes a number while recording; without this step every later payload would
            // be built from the wrong sequence number.
            seq++;
        }
        // Never in the same round as the frame end above: a remainder of 2 in the low nine bits
        // also means 2 in the low five, not 1.
        if ((r & 511) == 2) {
            rt_acquire("stress");
            rt_frame_end(); // held frames take no sequence number
            rt_release();
        }
    }
    // Comes before the checks because the sums agree only once all committed records have been
    // executed.
    rt_stop();
    EXPECT_EQ(g_bad.load(), 0u);
    EXPECT_EQ(g_sum.load(), expect);
    RenderThreadStats st;
    rt_get_stats(&st);
    EXPECT_EQ(st.records, 20000u);
    EXPECT_EQ(st.frames_submitted, st.frames_done);
    EXPECT_GT(g_ticks.load(), 0u);
}

} // namespace
