/*
 * Presents are counted and the time between successive ones is kept in a ring, from which the
 * cadence call works out frame rate, percentiles and hitches. Writers make a sequence number odd
 * while they change the data and even when done; readers copy, check that the number has not moved
 * and give up after three tries, so neither side waits. The compose words use the same scheme
 * under a number of their own. The feeding calls do nothing while the recorders are off, but
 * reading still works.
 */
#include "diag/video_telemetry.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "diag/diag_recorders.h"
#include "platform/host_time.h"

namespace {

// The interval ring under its sequence lock; the words are relaxed
// atomics so a reader that races a writer reads values (which the
// sequence check then throws away), never undefined bytes.
struct Ring {
    std::atomic<uint32_t> seq{0};
    std::atomic<uint32_t> interval[VIDEO_TELEMETRY_RING_LEN];
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> prev_us{0};
    std::atomic<int> prev_valid{0};
    std::atomic<int> reset_requested{0};
};
// The telemetry's record: the interval ring, the present counts, the
// writer's flag and the compose words under their sequence.
struct Telemetry {
    Ring ring;
    std::atomic<uint64_t> presents{0}, skipped{0};
    std::atomic<int> last_ok{0};
    // Presents may come from the main and the present thread: one writer at
    // a time holds the ring. A present that finds it held is counted but
    // adds no interval, so no present ever waits.
    std::atomic_flag writer = ATOMIC_FLAG_INIT;
    std::atomic<uint32_t> compose_seq{0};
    std::atomic<int32_t> compose[8];
    // The cadence's sorted intervals (scratch, off the caller's stack).
    uint32_t cadence_vals[VIDEO_TELEMETRY_RING_LEN]{};
};
Telemetry s_vt;

// An ok of 0 only counts as skipped and leaves the last present time alone, so the next interval
// spans the skipped one. A negative ok still counts as a present and adds an interval, but sets
// last_ok to 0.
void add_present(int ok, uint64_t now) {
    if (!ok) {
        s_vt.skipped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    s_vt.presents.fetch_add(1, std::memory_order_relaxed);
    s_vt.last_ok.store(static_cast<uint32_t>(ok) < 0x80000000u ? 1 : 0, std::memory_order_relaxed);
    if (s_vt.writer.test_and_set(std::memory_order_acquire)) return;
    Ring &r = s_vt.ring;
    r.seq.fetch_add(1, std::memory_order_acq_rel); // odd: being written
    // Keeps the relaxed stores below from becoming visible ahead of the odd number.
    std::atomic_thread_fence(std::memory_order_release);
    // A reader only asks for the reset; it is done here, where the writer flag is held. This
    // present adds no interval but sets the start time, so the next one gives the first new
    // interval.
    if (r.reset_requested.load(std::memory_order_relaxed)) {
        r.reset_requested.store(0, std::memory_order_relaxed);
        r.count.store(0, std::memory_order_relaxed);
    } else if (r.prev_valid.load(std::memory_order_relaxed) && r.prev_us.load(std::memory_order_relaxed) < now) {
        const uint64_t d = now - r.prev_us.load(std::memory_order_relaxed);
        const uint64_t c = r.count.load(std::memory_order_relaxed);
        // The mask wraps the index only if the ring length is a power of two. Gaps beyond 32 bits
        // of microseconds, about 71 minutes, are stored as the maximum.
        r.interval[c & (VIDEO_TELEMETRY_RING_LEN - 1)].store(d > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(d),
                                                             std::memory_order_relaxed);
        r.count.store(c + 1, std::memory_order_relaxed);
    }
    r.prev_us.store(now, std::memory_order_relaxed);
    r.prev_valid.store(1, std::memory_order_relaxed);
    r.seq.fetch_add(1, std::memory_order_release); // even: whole
    s_vt.writer.clear(std::memory_order_release);
}

} // namespace

extern "C" {

void psx_video_telemetry_present(int ok) {
    if (!g_diag_recorders_on) return;
    add_present(ok, psx_host_mono_us());
}

// The time feeds the same last-present field as psx_video_telemetry_present, so mixed callers must
// use the same clock; a time not later than the previous one adds no interval.
void psx_video_telemetry_present_at(int ok, uint64_t time_us) {
    if (!g_diag_recorders_on) return;
    add_present(ok, time_us);
}

// Rebuilds the whole record in place, counts included, without taking the writer flag, so no other
// thread may be presenting or reading meanwhile.
void psx_video_telemetry_reset(void) {
    std::destroy_at(&s_vt);
    std::construct_at(&s_vt);
}

// Forgets only the last present time: the gap across a pause is not measured, and the intervals
// already held stay.
void psx_video_telemetry_restart(void) { s_vt.ring.prev_valid.store(0, std::memory_order_relaxed); }

void psx_video_telemetry_compose(int path, int scale, int a, int b, int out_w, int out_h, int c, int d) {
    if (!g_diag_recorders_on) return;
    const int32_t v[8] = {path, scale, a, b, out_w, out_h, c, d};
    // There is no writer flag here, so compose calls must not overlap; two at once would make the
    // number even while words are still changing.
    s_vt.compose_seq.fetch_add(1, std::memory_order_acq_rel);
    std::atomic_thread_fence(std::memory_order_release);
    for (int i = 0; i < 8; i++) s_vt.compose[i].store(v[i], std::memory_order_relaxed);
    s_vt.compose_seq.fetch_add(1, std::memory_order_release);
}

// The result stays all zero, with valid 0, when no consistent copy was had, a reset is pending or
// no interval fits the window. The scratch array is shared, so calls must not overlap.
void psx_video_telemetry_cadence(int window_ms, int reset, PsxVideoCadence *out) {
    if (!out) return;
    *out = PsxVideoCadence{};
    uint32_t *const vals = s_vt.cadence_vals;
    uint32_t n = 0;
    bool consistent = false;
    Ring &r = s_vt.ring;
    for (int attempt = 0; attempt < 3 && !consistent; attempt++) {
        const uint32_t before = r.seq.load(std::memory_order_acquire);
        if (before & 1u) continue;
        if (r.reset_requested.load(std::memory_order_relaxed)) break;
        const uint64_t count = r.count.load(std::memory_order_relaxed);
        const uint64_t held = std::min<uint64_t>(count, VIDEO_TELEMETRY_RING_LEN);
        const uint64_t limit = window_ms < 1 ? 0 : static_cast<uint64_t>(window_ms) * 1000u;
        uint64_t sum = 0;
        n = 0;
        for (uint64_t i = 0; i < held; i++) {
            const uint32_t v = r.interval[(count - 1 - i) & (VIDEO_TELEMETRY_RING_LEN - 1)].load(std::memory_order_relaxed);
            // Walks from the newest interval back and stops before passing the window: 100 ms
            // holds five intervals of 16667 us (83335), as a sixth would make 100002. A window
            // below 1 takes the whole ring.
            if (limit && sum + v > limit) break;
            sum += v;
            vals[n++] = v;
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        consistent = r.seq.load(std::memory_order_relaxed) == before;
    }
    // Asked for after the copy, so this call still reports the old intervals.
    if (reset) r.reset_requested.store(1, std::memory_order_relaxed);
    if (!consistent || n == 0) return;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; i++) sum += vals[i];
    std::sort(vals, vals + n);
    out->valid = 1;
    out->swaps = n;
    out->mean_us = static_cast<uint32_t>(sum / n);
    out->p50_us = vals[n / 2];
    // The index is rounded down: with 60 intervals p50 is element 30, p95 is 59 * 95 / 100 = 56
    // and p99 is 58.
    out->p95_us = vals[(n - 1) * 95 / 100];
    out->p99_us = vals[(n - 1) * 99 / 100];
    out->max_us = vals[n - 1];
    uint32_t hitches = 0;
    // A hitch is longer than one and a half medians, in whole numbers: with a median of 16667,
    // 25000 is not one (50000 against 50001) but 25001 is.
    for (uint32_t i = 0; i < n; i++) hitches += 2ull * vals[i] > 3ull * out->p50_us;
    out->hitches = hitches;
    out->span_ms = static_cast<double>(sum) / 1000.0;
    out->fps = sum ? static_cast<double>(n) * 1e6 / static_cast<double>(sum) : 0.0;
}

// Writes the members without enclosing braces, for the caller to place in an object. Text that
// does not fit is dropped whole, giving an empty string and 0, though a requested reset still
// stands.
int psx_video_telemetry_cadence_json(int window_ms, int reset, char *buf, int size) {
    if (!buf || size <= 0) return 0;
    PsxVideoCadence c;
    psx_video_telemetry_cadence(window_ms, reset, &c);
    const int n = std::snprintf(buf, static_cast<size_t>(size),
                                "\"valid\":%s,\"measurement\":\"host_api_completion\",\"swaps\":%u,\"span_ms\":%.1f,"
                                "\"fps\":%.2f,\"mean_us\":%u,\"p50_us\":%u,\"p95_us\":%u,\"p99_us\":%u,\"max_us\":%u,"
                                "\"hitches\":%u",
                                c.valid ? "true" : "false", c.swaps, c.span_ms, c.fps, c.mean_us, c.p50_us, c.p95_us,
                                c.p99_us, c.max_us, c.hitches);
    if (n < 0 || n >= size) {
        buf[0] = '\0';
        return 0;
    }
    return n;
}

void psx_video_telemetry_snapshot(PsxVideoTelemetrySnapshot *out) {
    if (!out) return;
    *out = PsxVideoTelemetrySnapshot{};
    out->presents = s_vt.presents.load(std::memory_order_relaxed);
    out->skipped = s_vt.skipped.load(std::memory_order_relaxed);
    out->last_ok = s_vt.last_ok.load(std::memory_order_relaxed);
    for (int attempt = 0; attempt < 3 && !out->compose_valid; attempt++) {
        const uint32_t before = s_vt.compose_seq.load(std::memory_order_acquire);
        // A number of 0 means nothing was composed yet, an odd one that a write is under way;
        // either uses up a try.
        if (!before || (before & 1u)) continue;
        for (int i = 0; i < 8; i++) out->compose[i] = s_vt.compose[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // After a failed check the words may mix two writes, so compose is meaningful only when
        // compose_valid is set.
        out->compose_valid = s_vt.compose_seq.load(std::memory_order_relaxed) == before;
    }
}

} // extern "C"
