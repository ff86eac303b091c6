// The present thread's slot queue. Slot states: 0 free, 1 held by the
// producer, 2 queued, 3 being presented. The producer may run at most
// n - 1 slots ahead of the one it draws into; it blocks only when every
// other slot is queued or being presented. Every change wakes all waiters.
#include "present/present_thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr int kMaxSlots = 4;

struct Slot {
    int state = 0;
    void *fence = nullptr; // submitted by the producer
    void *done = nullptr;  // handed back by the present callback
};

// The fifo holds count slot numbers from head on and wraps at kMaxSlots, not at n. A slot is
// queued at most once at a time, so the ring cannot overflow. The mutex guards the fields, but the
// callbacks context and present run without it.
struct Queue {
    std::mutex mu;
    std::condition_variable cv;
    int n = 0;
    Slot slot[kMaxSlots];
    int fifo[kMaxSlots] = {0, 0, 0, 0};
    int head = 0, count = 0;
    int current = 0;
    PtConfig cfg{};
    bool started = false, stop = false, ready = false, ctx_ok = false;
    uint64_t stats[PT_STAT_N] = {0};
    std::thread thread;
    // A thread still running at exit presents what is queued and stops.
    ~Queue() {
        {
            std::lock_guard<std::mutex> lk(mu);
            stop = true;
        }
        cv.notify_all();
        // Destroying a std::thread that is still joinable would end the process; after pt_stop
        // there is nothing left to join.
        if (thread.joinable()) thread.join();
    }
} P;

uint64_t now_ns() {
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Above normal where the process may raise it; without the right to, the
// thread keeps its priority.
void raise_priority() { (void)setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), -5); }

void thread_main() {
    raise_priority();
    const int ok = P.cfg.context(P.cfg.user, 1);
    // pt_start holds the mutex until it waits, so this blocks until then and the wake-up below
    // cannot be missed.
    std::unique_lock<std::mutex> lk(P.mu);
    P.ctx_ok = ok != 0;
    P.ready = true;
    P.cv.notify_all();
    if (!ok) return;
    for (;;) {
        while (P.count == 0) {
            // Stop is looked at only when the fifo is empty, so slots queued before it are still
            // presented.
            if (P.stop) goto done;
            P.cv.wait(lk);
        }
        const int s = P.fifo[P.head];
        P.head = (P.head + 1) % kMaxSlots;
        // From here count may be 0 while this slot is still on its way to the window; state 3 is
        // what shows that.
        P.count--;
        P.slot[s].state = 3;
        void *fence = P.slot[s].fence;
        P.slot[s].fence = nullptr;
        // Presenting can take long, so the producer must be able to submit and pick a free slot
        // meanwhile.
        lk.unlock();
        const uint64_t t0 = now_ns();
        void *done = P.cfg.present(P.cfg.user, s, fence);
        const uint64_t dt = now_ns() - t0;
        lk.lock();
        P.stats[PT_STAT_PRESENTS]++;
        P.stats[PT_STAT_PRESENT_NS] += dt;
        if (dt > P.stats[PT_STAT_PRESENT_MAX_NS]) P.stats[PT_STAT_PRESENT_MAX_NS] = dt;
        // The fence and the free state change under one lock, so a producer that finds the slot
        // free also finds its fence.
        P.slot[s].done = done;
        P.slot[s].state = 0;
        P.cv.notify_all();
    }
done:
    // Fences the producer never collected are disposed of before the context is released. The
    // mutex is held here, so dispose must not call back into this queue.
    for (int i = 0; i < P.n; i++) {
        if (!P.slot[i].done) continue;
        if (P.cfg.dispose) P.cfg.dispose(P.cfg.user, P.slot[i].done);
        P.slot[i].done = nullptr;
    }
    lk.unlock();
    P.cfg.context(P.cfg.user, 0);
}

} // namespace

extern "C" int pt_start(const PtConfig *config) {
    if (!config || !config->context || !config->present || config->slots < 2 || config->slots > kMaxSlots) return 0;
    std::unique_lock<std::mutex> lk(P.mu);
    if (P.started) return 0;
    P.n = config->slots;
    for (Slot &s : P.slot) s = Slot{};
    // Slot 0 is current from the start although its state reads 0; the first submit sets it to 2
    // before it looks for a free slot.
    P.head = P.count = P.current = 0;
    P.cfg = *config;
    P.stop = P.ready = P.ctx_ok = false;
    for (uint64_t &v : P.stats) v = 0;
    P.stats[PT_STAT_PACKED] = (uint64_t)(uint32_t)P.n;
    try {
        P.thread = std::thread(thread_main);
    } catch (...) {
        return 0;
    }
    // Waiting releases the mutex, which the new thread needs to report its context.
    P.cv.wait(lk, [] { return P.ready; });
    if (!P.ctx_ok) {
        lk.unlock();
        P.thread.join();
        return 0;
    }
    P.started = true;
    return 1;
}

extern "C" int pt_submit(void *fence, void **done_fence, uint64_t *wait_ns) {
    if (done_fence) *done_fence = nullptr;
    if (wait_ns) *wait_ns = 0;
    std::unique_lock<std::mutex> lk(P.mu);
    if (!P.started) return -1;
    P.stats[PT_STAT_SUBMITS]++;
    const int cur = P.current;
    P.slot[cur].fence = fence;
    P.slot[cur].state = 2;
    // The tail wraps: with head 3 and count 1 the slot goes to index 0.
    P.fifo[(P.head + P.count) % kMaxSlots] = cur;
    P.count++;
    const uint64_t depth = (uint64_t)P.count;
    // The highest depth sits in the upper half: 3 slots and a depth of 2 read 0x200000003.
    if (depth > (P.stats[PT_STAT_PACKED] >> 32))
        P.stats[PT_STAT_PACKED] = (P.stats[PT_STAT_PACKED] & 0xFFFFFFFFull) | depth << 32;
    P.cv.notify_all();
    uint64_t wait_start = 0;
    int found = -1;
    for (;;) {
        // Searches round from the next slot: with n = 3 and cur = 1 it tries 2, 0, 1. The slot
        // just queued comes last and can be found only after a wait.
        for (int i = 1; i <= P.n && found < 0; i++) {
            const int e = (cur + i) % P.n;
            if (P.slot[e].state == 0) found = e;
        }
        if (found >= 0) break;
        // Set on the first failed search only, so several wake-ups count as one wait.
        if (!wait_start) {
            wait_start = now_ns();
            P.stats[PT_STAT_WAITS]++;
        }
        P.cv.wait(lk);
    }
    const uint64_t waited = wait_start ? now_ns() - wait_start : 0;
    P.stats[PT_STAT_WAIT_NS] += waited;
    P.current = found;
    P.slot[found].state = 1;
    void *done = P.slot[found].done;
    P.slot[found].done = nullptr;
    // Copied under the lock so that dispose can run after it is released.
    const PtConfig cfg = P.cfg;
    lk.unlock();
    if (done_fence) {
        *done_fence = done;
    } else if (done && cfg.dispose) {
        cfg.dispose(cfg.user, done);
    }
    if (wait_ns) *wait_ns = waited;
    return found;
}

extern "C" int pt_stop(void) {
    {
        std::lock_guard<std::mutex> lk(P.mu);
        if (!P.started) return 0;
        P.stop = true;
    }
    P.cv.notify_all();
    // Joined without the mutex, which the thread needs to finish its queue; started stays true
    // until it has ended.
    P.thread.join();
    std::lock_guard<std::mutex> lk(P.mu);
    P.started = false;
    return 1;
}

extern "C" void pt_drain(void) {
    std::unique_lock<std::mutex> lk(P.mu);
    if (!P.started) return;
    // An empty fifo is not enough, since the slot being presented has already left it.
    P.cv.wait(lk, [] {
        for (int i = 0; i < P.n; i++)
            if (P.slot[i].state == 3) return false;
        return P.count == 0;
    });
}

extern "C" int pt_running(void) {
    std::lock_guard<std::mutex> lk(P.mu);
    return P.started ? 1 : 0;
}

extern "C" int pt_current(void) {
    std::lock_guard<std::mutex> lk(P.mu);
    return P.started ? P.current : -1;
}

// Also works when stopped: the figures of the last run stay until the next pt_start clears them.
extern "C" void pt_get_stats(uint64_t out[PT_STAT_N]) {
    if (!out) return;
    std::lock_guard<std::mutex> lk(P.mu);
    for (int i = 0; i < PT_STAT_N; i++) out[i] = P.stats[i];
}
