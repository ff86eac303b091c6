// The present thread's slot queue without graphics: fences are tagged
// pointers, the present callback records what it was given and can be held
// back by the test. Slot counts, the producer's wait for a free slot, done
// fences handed back or disposed, and a stopped queue (this file also runs
// under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "present/present_thread.h"

namespace {

// Drives the slot queue from the test thread as producer, while callbacks log into a Recorder
// reached through the global R. A submit queues the current slot with its fence and returns the
// next slot to draw into, along with the done fence from that slot's previous present. Holding the
// present callback freezes the queue in a known state; draining or stopping it makes the log
// complete before it is checked.
void *tag(uintptr_t v) { return reinterpret_cast<void *>(v); }

// What the callbacks saw; the present callback waits while `hold` is set.
struct Recorder {
    // Guards the fields below, which the test and the callbacks touch from different threads.
    std::mutex mu;
    std::condition_variable cv;
    bool hold = false, ctx_fails = false;
    int ctx_on = 0, ctx_off = 0, presenting = 0;
    std::vector<std::pair<int, void *>> presented; // slot, fence
    std::vector<void *> disposed;
    // The k-th present, counting from 0, returns 0x1000 + k, a range apart from the submitted
    // fences, so a tag tells which present made it.
    uintptr_t next_done = 0x1000;
};
// Must be set before pt_start and stay set until pt_stop returns, because the callbacks
// dereference it unchecked.
Recorder *R = nullptr;

int ctx_cb(void *, int on) {
    std::lock_guard<std::mutex> lk(R->mu);
    (on ? R->ctx_on : R->ctx_off)++;
    // Only making the context current can fail; releasing it reports success even with ctx_fails
    // set.
    return on && R->ctx_fails ? 0 : 1;
}
void *present_cb(void *, int slot, void *fence) {
    std::unique_lock<std::mutex> lk(R->mu);
    // Counted on entry, before the hold, so a test can see that a present has begun; the presented
    // list grows only once the hold is lifted.
    R->presenting++;
    R->cv.notify_all();
    // Waiting gives up the mutex, which lets release() take it and clear hold.
    R->cv.wait(lk, [] { return !R->hold; });
    R->presented.emplace_back(slot, fence);
    return tag(R->next_done++);
}
void dispose_cb(void *, void *fence) {
    std::lock_guard<std::mutex> lk(R->mu);
    R->disposed.push_back(fence);
}

class PresentQueue : public testing::Test {
  protected:
    void SetUp() override { R = &rec; }
    // The hold is lifted first, because pt_stop waits for queued presents and a held callback
    // would block it forever.
    void TearDown() override {
        release();
        pt_stop();
        R = nullptr;
    }
    PtConfig config(int slots) { return PtConfig{slots, ctx_cb, present_cb, dispose_cb, nullptr}; }
    void release() {
        std::lock_guard<std::mutex> lk(rec.mu);
        rec.hold = false;
        rec.cv.notify_all();
    }
    void wait_presenting(int n) {
        std::unique_lock<std::mutex> lk(rec.mu);
        rec.cv.wait(lk, [&] { return rec.presenting >= n; });
    }
    std::vector<uint64_t> stats() {
        std::vector<uint64_t> s(PT_STAT_N);
        pt_get_stats(s.data());
        return s;
    }
    Recorder rec;
};

TEST_F(PresentQueue, StartRefusesWhatItCannotRun) {
    const struct {
        const char *what;
        PtConfig cfg;
        bool ctx_fails;
    } cases[] = {
        {"one slot", config(1), false},
        {"five slots", config(5), false},
        {"no context callback", PtConfig{3, nullptr, present_cb, dispose_cb, nullptr}, false},
        {"no present callback", PtConfig{3, ctx_cb, nullptr, dispose_cb, nullptr}, false},
        {"a context that cannot be made current", config(3), true},
    };
    for (const auto &c : cases) {
        rec.ctx_fails = c.ctx_fails;
        EXPECT_EQ(pt_start(&c.cfg), 0) << c.what;
        EXPECT_EQ(pt_running(), 0) << c.what;
        EXPECT_EQ(pt_current(), -1) << c.what;
    }
    rec.ctx_fails = false;
    const PtConfig ok = config(3);
    ASSERT_EQ(pt_start(&ok), 1);
    EXPECT_EQ(pt_start(&ok), 0) << "already started";
    EXPECT_EQ(pt_current(), 0) << "slot 0 is the first to draw into";
}

TEST_F(PresentQueue, WithTwoSlotsTheSecondSubmitWaitsForTheFirstSlotAndCountsOneWait) {
    const PtConfig cfg = config(2);
    rec.hold = true;
    ASSERT_EQ(pt_start(&cfg), 1);
    // Both out-values start non-zero, so the checks below prove that the submit wrote them.
    uint64_t wait_ns = 1;
    void *done = tag(1);
    EXPECT_EQ(pt_submit(tag(0xA0), &done, &wait_ns), 1) << "slot 1 is free at once";
    EXPECT_EQ(done, nullptr);
    EXPECT_EQ(wait_ns, 0u);
    // Without this wait slot 0 could still be queued when slot 1 is submitted, and the highest
    // depth could be 2 instead of 1.
    wait_presenting(1); // slot 0 is on screen and held there
    std::atomic<int> second{-2};
    std::atomic<uint64_t> second_wait{0};
    std::thread producer([&] {
        uint64_t w = 0;
        second = pt_submit(tag(0xA1), nullptr, &w);
        second_wait = w;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // -2 is the initial value and no slot number, so it shows that the submit has not returned.
    EXPECT_EQ(second.load(), -2) << "no slot is free while slot 0 is presented and slot 1 queued";
    release();
    producer.join();
    EXPECT_EQ(second.load(), 0);
    EXPECT_GT(second_wait.load(), 0u);
    pt_drain();
    const std::vector<uint64_t> s = stats();
    EXPECT_EQ(s[PT_STAT_SUBMITS], 2u);
    EXPECT_EQ(s[PT_STAT_WAITS], 1u);
    EXPECT_EQ(s[PT_STAT_PRESENTS], 2u);
    EXPECT_GE(s[PT_STAT_WAIT_NS], second_wait.load());
    EXPECT_EQ(s[PT_STAT_PACKED] & 0xFFFFFFFFu, 2u) << "slot count";
    EXPECT_EQ(s[PT_STAT_PACKED] >> 32, 1u) << "highest queue depth: slot 0 had left the queue for the screen";
    std::lock_guard<std::mutex> lk(rec.mu);
    ASSERT_EQ(rec.presented.size(), 2u);
    EXPECT_EQ(rec.presented[0], std::make_pair(0, tag(0xA0)));
    EXPECT_EQ(rec.presented[1], std::make_pair(1, tag(0xA1)));
    // The second submit passed no out-parameter: slot 0's done fence was disposed.
    ASSERT_EQ(rec.disposed.size(), 1u);
    EXPECT_EQ(rec.disposed[0], tag(0x1000));
}

TEST_F(PresentQueue, EachSlotsDoneFenceComesBackWhenTheProducerGetsItAgain) {
    const PtConfig cfg = config(3);
    ASSERT_EQ(pt_start(&cfg), 1);
    std::vector<int> slots;
    std::vector<void *> dones;
    for (int i = 0; i < 6; i++) {
        void *done = nullptr;
        slots.push_back(pt_submit(tag(0x100 + (uintptr_t)i), &done, nullptr));
        dones.push_back(done);
        // Draining each round finishes the present before the next submit, which fixes the order
        // of the done tags. The third submit gets slot 0 back with 0x1000, the fourth slot 1 with
        // 0x1001.
        pt_drain();
    }
    EXPECT_EQ(slots, (std::vector<int>{1, 2, 0, 1, 2, 0}));
    // Slot 0 was presented first (done 0x1000), slot 1 second, ...
    EXPECT_EQ(dones, (std::vector<void *>{nullptr, nullptr, tag(0x1000), tag(0x1001), tag(0x1002), tag(0x1003)}));
    ASSERT_EQ(pt_stop(), 1);
    std::lock_guard<std::mutex> lk(rec.mu);
    // The done fences of slots 1 and 2 were never handed out: disposed at stop.
    EXPECT_EQ(rec.disposed, (std::vector<void *>{tag(0x1004), tag(0x1005)}));
    EXPECT_EQ(rec.ctx_on, 1);
    EXPECT_EQ(rec.ctx_off, 1);
}

TEST_F(PresentQueue, StopPresentsWhatIsQueuedAndAStoppedQueueHandsOutNothing) {
    const PtConfig cfg = config(4);
    rec.hold = true;
    ASSERT_EQ(pt_start(&cfg), 1);
    // Three submits fill slots 0 to 2 and leave slot 3 to draw into, so none of them blocks
    // despite the hold.
    for (int i = 0; i < 3; i++) pt_submit(tag(0x200 + (uintptr_t)i), nullptr, nullptr);
    wait_presenting(1);
    // Stopping runs on its own thread because it cannot return while the callback is held; the
    // sleep gives it time to begin before the release.
    std::thread stopper([] { pt_stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release();
    stopper.join();
    {
        std::lock_guard<std::mutex> lk(rec.mu);
        EXPECT_EQ(rec.presented.size(), 3u) << "the queue empties before the thread ends";
    }
    void *done = tag(7);
    uint64_t wait_ns = 9;
    EXPECT_EQ(pt_submit(tag(0x300), &done, &wait_ns), -1);
    EXPECT_EQ(done, nullptr);
    EXPECT_EQ(wait_ns, 0u);
    EXPECT_EQ(pt_current(), -1);
    EXPECT_EQ(pt_stop(), 0);
}

} // namespace
