#include "diag/host_span.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "diag/diag_recorders.h"
#include "platform/host_time.h"

namespace {

// Each slot's lock word is taken by one compare-and-swap; its fields are
// relaxed atomics so that a reader racing a writer on another slot's lock
// protocol is still well defined.
struct SpanSlot {
    std::atomic<uint32_t> lock{0};
    std::atomic<uint64_t> stamp{0}; // ticket + 1 of the record held
    std::atomic<uint64_t> start{0};
    std::atomic<uint32_t> duration{0};
    std::atomic<uint32_t> frame{0};
    std::atomic<uint32_t> detail{0};
    std::atomic<uint32_t> kind_flag{0}; // kind in the low half, the flag above
};

struct StampSlot {
    std::atomic<uint32_t> lock{0};
    std::atomic<uint64_t> stamp{0};
    std::atomic<uint64_t> time{0};
    std::atomic<uint32_t> frame{0}, second{0}, third{0}, faults{0}, read_kib{0};
};

// What the spans and stamps recorded, set anew by a reset.
struct Recorded {
    SpanSlot spans[HOST_SPAN_RING_LEN];
    StampSlot stamps[HOST_FRAME_STAMP_RING_LEN];
    std::atomic<uint64_t> span_tickets{0};
    std::atomic<uint64_t> stamp_tickets{0};
    // The frame of the latest frame stamp, for the spans (its thread is
    // kept beside the record: an atomic thread id has no constant
    // initialiser, and in here it would have the whole record, rings and
    // all, written by the start-up code and so made resident).
    std::atomic<uint32_t> last_frame{0};
    // The process counters of the last reading (frame-stamp thread only).
    uint32_t faults = 0, read_kib = 0;
    uint32_t counter_frames = 0;
};

// The module's record: the recorded part and the clock's epoch (the first
// reading, kept by a reset so that the clock never goes back).
struct HostSpans {
    Recorded rec;
    std::atomic<uint64_t> epoch{0};
};
HostSpans s_hs;
// The thread of the latest frame stamp, beside the record: an atomic thread
// id has no constant initialiser, so inside it the start-up code would
// write the whole record, rings and all, and make it resident.
std::atomic<std::thread::id> s_frame_thread{};

const char *const kKindNames[] = {"none",          "autocapture_tick",   "provider_poll",    "publish_commit",
                                  "loader_rescan", "dll_register",       "lazy_load",        "capture_on_dma",
                                  "capture_before_dma", "ac_request",    "ac_done_join",     "ac_prepare_image",
                                  "ac_child",      "overlay_dispatch",   "mod_work",         "frame_present",
                                  "disc_read"};

bool try_lock(std::atomic<uint32_t> &l) {
    uint32_t free = 0;
    return l.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed);
}
void unlock(std::atomic<uint32_t> &l) { l.store(0, std::memory_order_release); }

// Writes the record of ticket into its slot under the slot's lock, unless
// the slot is busy or already holds a newer record.
template <typename Slot, typename Fill> bool write_slot(Slot &s, uint64_t ticket, Fill fill) {
    if (!try_lock(s.lock)) return false;
    const bool newer = ticket + 1 > s.stamp.load(std::memory_order_relaxed);
    if (newer) {
        fill(s);
        s.stamp.store(ticket + 1, std::memory_order_relaxed);
    }
    unlock(s.lock);
    return newer;
}

// Reads the record of ticket (among the newest len of total) under the
// slot's lock; 1 when the slot holds it.
template <typename Slot, typename Copy>
int read_slot(Slot *ring, uint64_t len, uint64_t total, uint64_t ticket, Copy copy) {
    if (ticket >= total || total - ticket > len) return 0;
    Slot &s = ring[ticket & (len - 1)];
    if (!try_lock(s.lock)) return 0;
    const bool held = s.stamp.load(std::memory_order_relaxed) == ticket + 1;
    if (held) copy(s);
    unlock(s.lock);
    return held ? 1 : 0;
}

// True when the span was written (not dropped for a busy slot or a newer
// record in it).
bool store_span(int kind, uint64_t start, uint64_t duration, uint32_t detail) {
    const uint64_t ticket = s_hs.rec.span_tickets.fetch_add(1, std::memory_order_relaxed);
    // A slower writer holding an older ticket never replaces a newer record.
    return write_slot(s_hs.rec.spans[ticket & (HOST_SPAN_RING_LEN - 1)], ticket, [&](SpanSlot &s) {
        const bool on_frame_thread = s_frame_thread.load(std::memory_order_relaxed) == std::this_thread::get_id();
        s.start.store(start, std::memory_order_relaxed);
        s.duration.store(duration > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(duration),
                         std::memory_order_relaxed);
        s.frame.store(s_hs.rec.last_frame.load(std::memory_order_relaxed), std::memory_order_relaxed);
        s.detail.store(detail, std::memory_order_relaxed);
        s.kind_flag.store(static_cast<uint32_t>(kind & 0xFFFF) | (on_frame_thread ? 1u << 16 : 0u),
                          std::memory_order_relaxed);
    });
}

// The "rchar" line of /proc/self/io (bytes the process has read), or 0.
uint64_t read_chars() {
    const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    buf[n] = '\0';
    const char *p = std::strstr(buf, "rchar:");
    return p ? std::strtoull(p + 6, nullptr, 10) : 0;
}

void read_process_counters() {
    rusage u{};
    s_hs.rec.faults = ::getrusage(RUSAGE_SELF, &u) == 0 ? static_cast<uint32_t>(u.ru_minflt + u.ru_majflt) : 0;
    s_hs.rec.read_kib = static_cast<uint32_t>(read_chars() >> 10);
}

} // namespace

extern "C" {

uint64_t host_clock_us(void) {
    const uint64_t now = psx_host_mono_us();
    uint64_t epoch = s_hs.epoch.load(std::memory_order_relaxed);
    if (!epoch) {
        // The epoch sits one microsecond before the first reading, so that
        // no stamp is ever 0 ("none"); the first caller sets it.
        uint64_t expected = 0;
        epoch = now > 1 ? now - 1 : 1;
        if (!s_hs.epoch.compare_exchange_strong(expected, epoch)) epoch = expected;
    }
    return now > epoch ? now - epoch : 0;
}

uint64_t host_span_begin(void) { return g_diag_recorders_on ? host_clock_us() : 0; }

uint64_t host_span_end(int kind, uint64_t start, int detail) {
    if (!g_diag_recorders_on || !start) return 0;
    const uint64_t now = host_clock_us();
    if (now < start || now - start < HOST_SPAN_MIN_US) return 0;
    return store_span(kind, start, now - start, static_cast<uint32_t>(detail)) ? now - start : 0;
}

void host_span_record(int kind, uint64_t start, uint64_t duration, uint32_t detail) {
    if (!g_diag_recorders_on || duration < HOST_SPAN_MIN_US) return;
    store_span(kind, start, duration, detail);
}

void host_span_reset(void) {
    std::destroy_at(&s_hs.rec);
    std::construct_at(&s_hs.rec);
    s_frame_thread.store(std::thread::id{}, std::memory_order_relaxed);
}

uint64_t host_span_total(void) { return s_hs.rec.span_tickets.load(std::memory_order_relaxed); }

int host_span_get(uint64_t ticket, HostSpan *out) {
    return read_slot(s_hs.rec.spans, HOST_SPAN_RING_LEN, host_span_total(), ticket, [&](SpanSlot &s) {
        if (!out) return;
        out->start = s.start.load(std::memory_order_relaxed);
        out->duration = s.duration.load(std::memory_order_relaxed);
        out->frame = s.frame.load(std::memory_order_relaxed);
        out->detail = s.detail.load(std::memory_order_relaxed);
        const uint32_t kf = s.kind_flag.load(std::memory_order_relaxed);
        out->kind = static_cast<uint16_t>(kf & 0xFFFF);
        out->on_frame_thread = static_cast<uint16_t>(kf >> 16);
    });
}

const char *host_span_kind_name(int kind) {
    return kind >= 0 && kind < static_cast<int>(sizeof kKindNames / sizeof kKindNames[0]) ? kKindNames[kind] : "?";
}

void host_frame_stamp(uint32_t frame, uint32_t second, uint32_t third) {
    if (!g_diag_recorders_on) return;
    s_frame_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    s_hs.rec.last_frame.store(frame, std::memory_order_relaxed);
    // The counters cost two system calls: most frames reuse the last ones.
    if (s_hs.rec.counter_frames++ % HOST_FRAME_COUNTER_PERIOD == 0) read_process_counters();
    const uint64_t ticket = s_hs.rec.stamp_tickets.fetch_add(1, std::memory_order_relaxed);
    write_slot(s_hs.rec.stamps[ticket & (HOST_FRAME_STAMP_RING_LEN - 1)], ticket, [&](StampSlot &s) {
        s.time.store(host_clock_us(), std::memory_order_relaxed);
        s.frame.store(frame, std::memory_order_relaxed);
        s.second.store(second, std::memory_order_relaxed);
        s.third.store(third, std::memory_order_relaxed);
        s.faults.store(s_hs.rec.faults, std::memory_order_relaxed);
        s.read_kib.store(s_hs.rec.read_kib, std::memory_order_relaxed);
    });
}

uint64_t host_frame_stamp_total(void) { return s_hs.rec.stamp_tickets.load(std::memory_order_relaxed); }

int host_frame_stamp_get(uint64_t ticket, HostFrameStamp *out) {
    return read_slot(s_hs.rec.stamps, HOST_FRAME_STAMP_RING_LEN, host_frame_stamp_total(), ticket, [&](StampSlot &s) {
        if (!out) return;
        out->time_us = s.time.load(std::memory_order_relaxed);
        out->frame = s.frame.load(std::memory_order_relaxed);
        out->second = s.second.load(std::memory_order_relaxed);
        out->third = s.third.load(std::memory_order_relaxed);
        out->page_faults = s.faults.load(std::memory_order_relaxed);
        out->read_kib = s.read_kib.load(std::memory_order_relaxed);
    });
}

} // extern "C"
