// The render-thread ring. Positions are absolute byte counts published with
// sequentially consistent stores, so neither side's fast path takes the lock:
// the lock and the two condition variables only put a side to sleep and wake
// it. Each side announces that it sleeps (consumer sleeping, producer
// waiting) before it re-tests its condition under the lock, and the other
// side reads that flag after publishing, so a wake-up is never lost and only
// issued to a side that needs one.
#include "gl/gl_rt_ring.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/sdl_seam.h"

namespace {

// Record sizes are multiples of 16, so the byte limit is passed once 131072 bytes (128 KiB) are
// pending. Until this or the record limit is reached, a sleeping render thread is not woken by a
// commit.
constexpr uint32_t kWakeBytes = 0x1FFFF;
constexpr uint32_t kWakeRecords = 256;
constexpr int kSpin = 4096;

struct Stats {
    std::atomic<uint64_t> records, bytes, acquires, releases, oversize;
    std::atomic<uint64_t> frame_waits, space_waits, frame_wait_ns, space_wait_ns;
    std::atomic<uint64_t> acquire_ns, busy_ns, idle_ns, peak_fill, backpressure;
};

// Positions in write and read only grow and are reduced to a buffer offset with mask, so write -
// read is the fill and equal positions mean an empty ring, never a full one.
struct Ring {
    uint8_t *base = nullptr;
    uint64_t size = 0, mask = 0;
    int32_t max_ahead = 1;
    RtExecFn exec = nullptr;
    RtContextFn context = nullptr;
    RtTickFn tick = nullptr;
    void *user = nullptr;
    uint64_t deadline = 0; // render thread only

    std::atomic<uint64_t> write{0}, read{0};
    std::atomic<uint64_t> submitted{0}, done{0};
    uint32_t pend_bytes = 0, pend_records = 0; // producer only

    std::atomic<bool> sleeping{false}, producer_waiting{false}, running{false};
    // The handover of the context goes through three flags: hold is the producer's request, parked
    // the render thread's answer once it has given the context up, and held says that the producer
    // has made it current.
    std::atomic<bool> hold{false}, stop{false}, parked{false}, held{false};
    bool open = false; // producer only
    uint64_t open_start = 0, open_size = 0;
    uint32_t next_seq = 0;

    Stats st;
    RenderThreadAcquireEvent events[RT_ACQUIRE_EVENTS]{};
    std::atomic<uint64_t> event_count{0};
    std::thread thread;
    // Guards the sleeps: the render thread waits on work, the producer on space.
    std::mutex lock;
    std::condition_variable work, space;
};

// The thread inside must be joined through rt_stop before static destruction, because destroying a
// joinable std::thread ends the process.
Ring R;
// Per thread: set on the render thread, so a call can tell where it runs.
thread_local int t_render = 0;

// Only valid while no render thread runs, since plain fields are written without the lock.
// Statistics outlive a stop and are cleared here, at the next start or by rt_reset.
void reset_state() {
    R.base = nullptr;
    R.size = R.mask = 0;
    R.max_ahead = 1;
    R.exec = nullptr;
    R.context = nullptr;
    R.tick = nullptr;
    R.user = nullptr;
    R.deadline = 0;
    R.write = 0, R.read = 0, R.submitted = 0, R.done = 0;
    R.pend_bytes = R.pend_records = 0;
    R.sleeping = false, R.producer_waiting = false, R.running = false;
    R.hold = false, R.stop = false, R.parked = false, R.held = false;
    R.open = false;
    R.open_start = R.open_size = 0;
    R.next_seq = 0;
    for (std::atomic<uint64_t> *c : {&R.st.records, &R.st.bytes, &R.st.acquires, &R.st.releases, &R.st.oversize,
                                     &R.st.frame_waits, &R.st.space_waits, &R.st.frame_wait_ns, &R.st.space_wait_ns,
                                     &R.st.acquire_ns, &R.st.busy_ns, &R.st.idle_ns, &R.st.peak_fill,
                                     &R.st.backpressure})
        c->store(0, std::memory_order_relaxed);
    std::memset(R.events, 0, sizeof R.events);
    R.event_count = 0;
}

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

void add(std::atomic<uint64_t> &c, uint64_t v) { c.fetch_add(v, std::memory_order_relaxed); }

// The consumer holds the lock from setting sleeping until it waits, so taking the lock here keeps
// the notify from falling between its last test and its wait.
void wake_consumer() {
    if (!R.sleeping.load()) return;
    std::lock_guard<std::mutex> g(R.lock);
    R.work.notify_all();
}

// Before any producer sleep: whatever is pending goes to the consumer now.
void kick_consumer() {
    R.pend_bytes = R.pend_records = 0;
    wake_consumer();
}

// Blocks until ready() holds. The predicate must depend on something the render thread changes
// before it notifies space: read, done or parked.
template <typename Pred> void producer_sleep(Pred ready) {
    kick_consumer();
    std::unique_lock<std::mutex> g(R.lock);
    R.producer_waiting = true;
    while (!ready()) R.space.wait(g);
    R.producer_waiting = false;
}

// Tells whether the ring can hold everything up to the absolute position end without touching
// bytes the consumer has not released yet.
bool fits(uint64_t end) { return end - R.read.load() <= R.size; }

void put_header(uint64_t pos, uint32_t size, uint16_t op, uint16_t flags, uint32_t payload, uint32_t seq) {
    RenderThreadRecord h{size, op, flags, payload, seq};
    std::memcpy(R.base + (pos & R.mask), &h, sizeof h);
}

// Each pass runs a due tick, then at most one record, so a long backlog cannot hold the timer back
// by more than one record. With nothing to read it spins, then sleeps, and parks or stops only
// once the ring is empty.
void render_main() {
    t_render = 1;
    R.context(R.user, 1);
    bool owns = true;
    uint64_t cursor = R.read.load();
    for (;;) {
        if (R.tick && R.deadline) {
            const uint64_t now = rt_now_ns();
            if (now >= R.deadline) {
                // Cleared before the call so that rt_tick_at, called from inside the tick, can set
                // a new deadline. The earlier of that one and the returned time wins; a return of
                // 0 asks for nothing.
                R.deadline = 0;
                const uint64_t want = R.tick(R.user, now);
                if (want && (!R.deadline || want < R.deadline)) R.deadline = want;
                add(R.st.busy_ns, rt_now_ns() - now);
            }
        }
        if (cursor != R.write.load()) {
            const uint64_t t0 = rt_now_ns();
            const auto *h = reinterpret_cast<const RenderThreadRecord *>(R.base + (cursor & R.mask));
            // Op 0 is the ring's own: with the marker flag it completes a frame, without it the
            // record is filler before the wrap and is merely stepped over.
            if (h->op != 0)
                R.exec(R.user, h, reinterpret_cast<const uint8_t *>(h) + sizeof *h);
            else if (h->flags & RT_FLAG_FRAME_MARKER)
                R.done.fetch_add(1);
            cursor += h->size;
            // Published after exec has returned, because the producer may overwrite the payload
            // from then on. It also lets rt_drain take read == write as proof that the work was
            // executed.
            R.read.store(cursor);
            add(R.st.busy_ns, rt_now_ns() - t0);
            if (R.producer_waiting.load()) {
                std::lock_guard<std::mutex> g(R.lock);
                R.space.notify_all();
            }
            continue;
        }
        bool arrived = false;
        for (int i = 0; i < kSpin && !arrived; i++) {
            cpu_pause();
            arrived = cursor != R.write.load();
        }
        if (arrived) continue;

        // Idle time starts here, so the spin is not counted, while time spent parked for a holder
        // is.
        const uint64_t idle0 = rt_now_ns();
        std::unique_lock<std::mutex> g(R.lock);
        R.sleeping = true;
        while (cursor == R.write.load() && !R.hold.load() && !R.stop.load()) {
            if (!R.deadline) {
                R.work.wait(g);
                continue;
            }
            const uint64_t now = rt_now_ns();
            if (now >= R.deadline) break;
            // Rounded up so the sleep does not end before the deadline: 2,500,000 ns left gives 3
            // ms.
            const uint64_t ms = (R.deadline - now + 999999) / 1000000;
            R.work.wait_for(g, std::chrono::milliseconds(ms < 1 ? 1 : ms));
        }
        R.sleeping = false;
        // A hold seen while records remain is left for a later pass, so the ring is worked off
        // before the context goes.
        if (R.hold.load() && cursor == R.write.load()) {
            g.unlock();
            // The context is given up before parked is set, as it can be current on one thread
            // only and the producer takes it as soon as it sees parked. The lock is dropped around
            // the call.
            R.context(R.user, 0);
            g.lock();
            R.parked = true;
            R.space.notify_all();
            while (R.hold.load() && !R.stop.load()) R.work.wait(g);
            R.parked = false;
            if (R.stop.load()) {
                // Stopped while parked: the producer has the context, so the release at the end
                // must be skipped.
                owns = false;
            } else {
                g.unlock();
                R.context(R.user, 1);
                g.lock();
            }
        }
        g.unlock();
        add(R.st.idle_ns, rt_now_ns() - idle0);
        if (R.stop.load() && cursor == R.write.load()) break;
    }
    if (owns) R.context(R.user, 0);
    t_render = 0;
    // The context calls left SDL data on this thread, which SDL did not make.
    qv_sdl_tls_cleanup();
}

// Clears hold along with setting stop, so that a parked thread leaves its wait. The buffer is
// freed only after the join, when nothing can read it.
void request_stop() {
    {
        std::lock_guard<std::mutex> g(R.lock);
        R.hold = false;
        R.stop = true;
        R.work.notify_all();
    }
    if (R.thread.joinable()) R.thread.join();
    R.running = false;
    R.held = false;
    std::free(R.base);
    R.base = nullptr;
}

} // namespace

extern "C" {

uint64_t rt_now_ns(void) {
    const uint64_t f = qv_sdl_get_performance_frequency();
    if (!f) return 0;
    // Computed in double because an integer product with 1e9 would pass 64 bits after about 18
    // seconds of a 1 GHz counter.
    return static_cast<uint64_t>(static_cast<double>(qv_sdl_get_performance_counter()) * 1e9 / static_cast<double>(f));
}

// Must be called with the context current on the calling thread, which gives it up here. Returns 0
// if already running, misconfigured or out of resources; if the thread cannot be created, the
// caller gets the context back.
int32_t rt_start(const RenderThreadConfig *c) {
    if (!c || R.running.load() || !c->exec || !c->context) return 0;
    // The size must be a power of two for mask to work: 0x2000000 & 0x1FFFFFF is 0 and passes.
    if (c->ring_size < RT_MIN_RING_BYTES || (c->ring_size & (c->ring_size - 1))) return 0;
    auto *ring = static_cast<uint8_t *>(std::aligned_alloc(64, c->ring_size));
    if (!ring) return 0;
    reset_state();
    R.base = ring;
    R.size = c->ring_size;
    R.mask = c->ring_size - 1;
    R.max_ahead = c->max_frames_ahead <= 0 ? 1 : c->max_frames_ahead;
    R.exec = c->exec;
    R.context = c->context;
    R.tick = c->tick;
    R.user = c->user;
    R.context(R.user, 0);
    R.running = true;
    try {
        R.thread = std::thread(render_main);
    } catch (...) {
        R.running = false;
        R.context(R.user, 1);
        std::free(R.base);
        R.base = nullptr;
        return 0;
    }
    return 1;
}

// Either way the caller ends up with the context current: a holder has it already, otherwise the
// ring is drained, the thread releases it on exit and it is taken after the join.
void rt_stop(void) {
    if (!R.running.load()) return;
    if (R.held.load()) {
        request_stop();
        return;
    }
    rt_drain();
    request_stop();
    R.context(R.user, 1);
}

void rt_reset(void) {
    if (!R.running.load()) reset_state();
}

int32_t rt_running(void) { return R.running.load() ? 1 : 0; }
int32_t rt_on_render_thread(void) { return t_render; }
int32_t rt_held(void) { return R.held.load() ? 1 : 0; }

// Reserves a record and returns its payload space, or null if the ring is not running, another
// record is open, op is 0 or the record is too large. May block for space. The payload is not
// cleared, and nothing is visible to the render thread until rt_cmd_commit.
void *rt_cmd_begin(uint16_t op, uint16_t flags, uint32_t payload_bytes) {
    if (!R.running.load() || R.open || op == 0) return nullptr;
    // Adds the 16-byte header and rounds up to 16: a payload of 24 gives 55 & ~15 = 48, one of 4
    // gives 32.
    const uint64_t size = (static_cast<uint64_t>(payload_bytes) + 31) & ~static_cast<uint64_t>(15);
    // Filler is always smaller than the record that causes it, so with this limit both together
    // fit an empty ring and the wait below can end.
    if (size > R.size / 2) {
        add(R.st.oversize, 1);
        return nullptr;
    }
    const uint64_t w = R.write.load(std::memory_order_relaxed);
    const uint64_t off = w & R.mask;
    // A record is never split across the end of the buffer. With 32 bytes left and a size of 48,
    // 32 bytes of filler are laid down and the record starts at offset 0.
    const uint64_t filler = off + size > R.size ? R.size - off : 0;
    const uint64_t start = w + filler;
    if (!fits(start + size)) {
        add(R.st.space_waits, 1);
        const uint64_t t0 = rt_now_ns();
        if (!fits(start + size)) producer_sleep([&] { return fits(start + size); });
        add(R.st.space_wait_ns, rt_now_ns() - t0);
        add(R.st.backpressure, 1);
    }
    if (filler) put_header(w, static_cast<uint32_t>(filler), 0, 0, 0, 0);
    put_header(start, static_cast<uint32_t>(size), op, flags, payload_bytes, R.next_seq++);
    R.open_start = start;
    R.open_size = size;
    R.open = true;
    return R.base + (start & R.mask) + sizeof(RenderThreadRecord);
}

void rt_cmd_commit(void) {
    if (!R.open) return;
    R.open = false;
    const uint64_t w = R.open_start + R.open_size;
    // One store publishes the record and any filler before it, after both are fully written.
    R.write.store(w);
    add(R.st.records, 1);
    add(R.st.bytes, R.open_size);
    const uint64_t fill = w - R.read.load();
    if (fill > R.st.peak_fill.load(std::memory_order_relaxed)) R.st.peak_fill.store(fill, std::memory_order_relaxed);
    R.pend_bytes += static_cast<uint32_t>(R.open_size);
    if (R.pend_bytes > kWakeBytes || R.pend_records + 1 >= kWakeRecords)
        kick_consumer();
    else
        R.pend_records++;
}

void rt_frame_end(void) {
    if (!R.running.load()) return;
    if (R.held.load()) {
        // While held there is no marker to replay, so both counts move together and the distance
        // between them stays as it was.
        R.submitted.fetch_add(1);
        R.done.fetch_add(1);
        return;
    }
    // Counted before the marker is published, so done cannot overtake submitted and the unsigned
    // difference in over() cannot wrap.
    R.submitted.fetch_add(1);
    const uint64_t w = R.write.load(std::memory_order_relaxed);
    if (!fits(w + 16)) producer_sleep([&] { return fits(w + 16); });
    // Needs no filler: positions are multiples of 16, so at least 16 bytes remain before the end
    // of the buffer.
    put_header(w, 16, 0, RT_FLAG_FRAME_MARKER, 0, R.next_seq++);
    R.write.store(w + 16);
    kick_consumer();
    // The frame just ended counts too. With max_ahead 1, submitted 5 and done 3 blocks until done
    // reaches 4.
    const auto over = [] { return R.submitted.load() - R.done.load() > static_cast<uint64_t>(R.max_ahead); };
    if (over()) {
        add(R.st.frame_waits, 1);
        const uint64_t t0 = rt_now_ns();
        if (over()) producer_sleep([&] { return !over(); });
        add(R.st.frame_wait_ns, rt_now_ns() - t0);
        add(R.st.backpressure, 1);
    }
}

int64_t rt_frames_ahead(void) {
    // The oldest unfinished frame is not counted as ahead: submitted 5 and done 3 gives 1.
    const int64_t d = static_cast<int64_t>(R.submitted.load() - R.done.load()) - 1;
    return d > 0 ? d : 0;
}

void rt_drain(void) {
    if (!R.running.load() || R.held.load()) return;
    const uint64_t w = R.write.load();
    if (R.read.load() == w) return;
    producer_sleep([&] { return R.read.load() == w; });
}

// Drains the ring, has the render thread park, and makes the context current here. Does nothing if
// already held, so acquires do not nest and one rt_release ends them.
void rt_acquire(const char *reason) {
    if (!R.running.load() || R.held.load()) return;
    const uint64_t t0 = rt_now_ns();
    rt_drain();
    {
        std::lock_guard<std::mutex> g(R.lock);
        R.hold = true;
        R.work.notify_all();
    }
    // parked can still be set from a hold released just before. That is sound, as the render
    // thread clears it under the same lock in which it sees hold drop, before it takes the
    // context.
    if (!R.parked.load()) producer_sleep([] { return R.parked.load(); });
    R.context(R.user, 1);
    R.held = true;
    const uint64_t wait = rt_now_ns() - t0;
    add(R.st.acquires, 1);
    add(R.st.acquire_ns, wait);
    const uint64_t n = R.event_count.load(std::memory_order_relaxed);
    R.events[n % RT_ACQUIRE_EVENTS] = RenderThreadAcquireEvent{R.submitted.load(), wait, reason ? reason : "?"};
    R.event_count.store(n + 1);
}

void rt_release(void) {
    if (!R.running.load() || !R.held.load()) return;
    // Released before hold is cleared, since the render thread makes the context current as soon
    // as it wakes. This call does not wait for that.
    R.context(R.user, 0);
    {
        std::lock_guard<std::mutex> g(R.lock);
        R.hold = false;
        R.work.notify_all();
    }
    R.held = false;
    add(R.st.releases, 1);
}

void rt_tick_at(uint64_t ns) {
    // Ignored off the render thread, because deadline is a plain field of that thread; 0 stands
    // for no deadline. Only an earlier time replaces a pending one.
    if (!t_render || ns == 0) return;
    if (!R.deadline || ns < R.deadline) R.deadline = ns;
}

uint64_t rt_backpressure_events(void) { return R.st.backpressure.load(std::memory_order_relaxed); }
uint64_t rt_render_idle_ns(void) { return R.st.idle_ns.load(std::memory_order_relaxed); }

void rt_get_stats(RenderThreadStats *out) {
    if (!out) return;
    *out = RenderThreadStats{};
    // Counters are read one by one while the render thread may be running, so the values need not
    // belong to the same instant.
    const auto v = [](const std::atomic<uint64_t> &c) { return c.load(std::memory_order_relaxed); };
    out->records = v(R.st.records);
    out->bytes = v(R.st.bytes);
    out->frames_submitted = R.submitted.load();
    out->frames_done = R.done.load();
    out->acquires = v(R.st.acquires);
    out->releases = v(R.st.releases);
    out->oversize = v(R.st.oversize);
    out->frame_waits = v(R.st.frame_waits);
    out->space_waits = v(R.st.space_waits);
    out->frame_wait_ns = v(R.st.frame_wait_ns);
    out->space_wait_ns = v(R.st.space_wait_ns);
    out->acquire_ns = v(R.st.acquire_ns);
    out->busy_ns = v(R.st.busy_ns);
    out->idle_ns = v(R.st.idle_ns);
    out->peak_fill = v(R.st.peak_fill);
    out->max_frames_ahead = R.max_ahead;
    out->running = R.running.load() ? 1 : 0;
    out->held = R.held.load() ? 1 : 0;
}

// Events are written by the emulation thread only, which is also the only
// caller here; other readers may see a slot being rewritten.
int32_t rt_acquire_events(RenderThreadAcquireEvent *out, int32_t max) {
    if (!out || max <= 0) return 0;
    const uint64_t n = R.event_count.load();
    uint64_t k = n < RT_ACQUIRE_EVENTS ? n : RT_ACQUIRE_EVENTS;
    if (k > static_cast<uint64_t>(max)) k = static_cast<uint64_t>(max);
    // Newest first: after five events out[0] is the fifth and out[1] the fourth.
    for (uint64_t i = 0; i < k; i++) out[i] = R.events[(n - 1 - i) % RT_ACQUIRE_EVENTS];
    return static_cast<int32_t>(k);
}

} // extern "C"
