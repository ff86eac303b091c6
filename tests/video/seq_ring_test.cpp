// The telemetry ring under a reader racing its writer: a reader gets a
// whole record or nothing, also while the newest record is rewritten in
// place. Also built alone under ThreadSanitizer (tests/video/CMakeLists.txt).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "present/seq_ring.h"

namespace {

// Every field is derived from the record's number, so a record mixed from
// two writes shows itself.
struct Rec {
    uint32_t n;
    uint16_t a, b;
    uint8_t c, marked;
    uint32_t d;
    uint64_t e;
};

Rec make(uint32_t n) { return Rec{n, uint16_t(n * 7), uint16_t(n ^ 0x5A5A), uint8_t(n % 251), 0, ~n, uint64_t(n) * 3}; }

bool whole(const Rec &r) {
    const Rec x = make(r.n);
    return r.a == x.a && r.b == x.b && r.c == x.c && r.d == x.d && r.e == x.e && r.marked <= 1;
}

using Ring = QuorvalenV4::SeqRing<Rec, 256>;

TEST(SeqRing, paging_stops_at_the_capacity_and_at_the_total) {
    static Ring ring;
    for (uint32_t i = 0; i < 300; i++) ring.commit(make(i));
    Rec r{};
    EXPECT_EQ(ring.get(300 - 256, &r), 1);
    EXPECT_EQ(r.n, 44u);
    EXPECT_EQ(ring.get(300 - 257, &r), 0);
    EXPECT_EQ(ring.get(300, &r), 0);
    Rec last{};
    ASSERT_TRUE(ring.newest(&last));
    last.marked = 1;
    ring.rewrite_newest(last);
    ASSERT_EQ(ring.get(299, &r), 1);
    EXPECT_EQ(r.marked, 1);
}

TEST(SeqRing, a_reader_racing_the_writer_never_sees_a_torn_record) {
    static Ring ring;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> torn{0}, wrong_number{0}, read{0};
    std::thread reader([&] {
        Rec r{};
        while (!done.load()) {
            const uint64_t total = ring.total();
            for (uint64_t back = 1; back <= 300 && back <= total; back++) {
                const uint64_t seq = total - back;
                if (!ring.get(seq, &r)) continue;
                read++;
                if (!whole(r)) torn++;
                if (r.n != uint32_t(seq)) wrong_number++;
            }
        }
    });
    // The writer goes on until the reader has read at least once: on a busy
    // machine the reader may not be scheduled before 200000 commits are done.
    for (uint32_t i = 0; i < 200000 || read.load() == 0; i++) {
        ring.commit(make(i));
        if (i % 3 == 0) { // the late mark of a wide-readout fallback
            Rec r{};
            ring.newest(&r);
            r.marked = 1;
            ring.rewrite_newest(r);
        }
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_EQ(wrong_number.load(), 0u);
    EXPECT_GT(read.load(), 0u);
}

} // namespace
