// The span ring under four writer threads and a reader: every record read
// back is whole (its fields agree with each other) and belongs to the
// ticket asked for. Built into the test program and, apart from it, under
// ThreadSanitizer (tests/diag/CMakeLists.txt).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "diag/diag_recorders.h"
#include "diag/host_span.h"

namespace {

TEST(HostSpanThreads, FourWritersAndAReaderNeverSeeATornSpan) {
    host_span_reset(); // the totals below count this case's spans only
    g_diag_recorders_on = 1;
    constexpr uint32_t kPerWriter = 40000; // four writers wrap the 65536 slots
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> checked{0}, torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const uint64_t total = host_span_total();
            for (uint64_t t = total > 256 ? total - 256 : 0; t < total; t++) {
                HostSpan s{};
                if (!host_span_get(t, &s)) continue;
                // Each writer stores start = detail and duration = 50 + its index.
                if (s.start != s.detail || s.duration < 50 || s.duration > 53 || s.kind != HOST_SPAN_MOD_WORK) torn++;
                checked++;
            }
        }
    });
    std::vector<std::thread> writers;
    for (uint32_t w = 0; w < 4; w++)
        writers.emplace_back([w] {
            for (uint32_t i = 0; i < kPerWriter; i++) {
                const uint32_t detail = w * kPerWriter + i;
                host_span_record(HOST_SPAN_MOD_WORK, detail, 50 + w, detail);
            }
        });
    for (auto &t : writers) t.join();
    stop = true;
    reader.join();
    g_diag_recorders_on = 0;
    EXPECT_EQ(host_span_total(), 4u * kPerWriter);
    EXPECT_EQ(torn.load(), 0u);
    // Once the writers are done, every ticket of the newest 65536 that was
    // not dropped on a busy slot reads back, with its own values.
    uint64_t held = 0;
    for (uint64_t t = host_span_total() - HOST_SPAN_RING_LEN; t < host_span_total(); t++) {
        HostSpan s{};
        if (!host_span_get(t, &s)) continue;
        EXPECT_EQ(s.start, s.detail);
        held++;
    }
    EXPECT_GT(held, HOST_SPAN_RING_LEN / 2);
}

// host_span_end answers whether it stored: with a reader holding slots
// now and then, the spans it reported stored are exactly those that read
// back (fewer writes than the ring holds, so none is overwritten).
TEST(HostSpanThreads, EndReportsAnElapsedTimeExactlyForTheSpansItStored) {
    g_diag_recorders_on = 1;
    constexpr uint32_t kPerWriter = 10000;
    const uint64_t first = host_span_total();
    std::vector<uint8_t> kept(4 * kPerWriter, 0);
    while (host_clock_us() < 200) std::this_thread::yield(); // starts 100 us back stay above 0
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            const uint64_t total = host_span_total();
            for (uint64_t t = total > 64 ? total - 64 : 0; t < total; t++) host_span_get(t, nullptr);
        }
    });
    std::vector<std::thread> writers;
    for (uint32_t w = 0; w < 4; w++)
        writers.emplace_back([w, &kept] {
            for (uint32_t i = 0; i < kPerWriter; i++) {
                const uint32_t detail = w * kPerWriter + i;
                const uint64_t start = host_clock_us() - 100;
                kept[detail] = host_span_end(HOST_SPAN_MOD_WORK, start, static_cast<int>(detail)) >= 100 ? 1 : 0;
            }
        });
    for (auto &t : writers) t.join();
    stop = true;
    reader.join();
    g_diag_recorders_on = 0;
    ASSERT_EQ(host_span_total() - first, 4u * kPerWriter);
    std::vector<uint8_t> held(4 * kPerWriter, 0);
    for (uint64_t t = first; t < host_span_total(); t++) {
        HostSpan s{};
        if (host_span_get(t, &s) && s.detail < held.size()) held[s.detail] = 1;
    }
    uint32_t stored = 0, mismatched = 0;
    for (size_t d = 0; d < kept.size(); d++) {
        stored += kept[d];
        mismatched += kept[d] != held[d];
    }
    EXPECT_EQ(mismatched, 0u);
    EXPECT_GT(stored, 2u * kPerWriter);
}

} // namespace
