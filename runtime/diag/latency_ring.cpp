#include "diag/latency_ring.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "diag/diag_recorders.h"
#include "diag/json_out.h"
#include "platform/host_time.h"

namespace {

// The stamps are the host clock in nanoseconds (the counter's frequency
// is 10^9); 0 means "not stamped".
struct Slot {
    std::atomic<uint64_t> stamp[4] = {};
    std::atomic<uint64_t> frame{0};
};

// The frames recorded, emptied slot by slot by a reset.
struct Recorded {
    Slot ring[LATENCY_RING_LEN];
    std::atomic<uint64_t> frames{0};
};

double us(uint64_t ns) { return static_cast<double>(ns) / 1000.0; }

struct Set {
    double v[LATENCY_RING_LEN];
    int n; // set by the summary before each use: no initialiser to write at start-up
    void add(uint64_t from, uint64_t to) {
        if (from && to && from <= to && n < static_cast<int>(LATENCY_RING_LEN)) v[n++] = us(to - from);
    }
};

// The ring's record: what was recorded and the backend and present mode
// the host named (they outlive a reset).
struct LatencyRing {
    Recorded rec;
    char backend[16] = {};
    int present_mode = 0;
};
// Constant-initialised to zero, so that no start-up code writes the ring
// (a plain run never records and keeps its pages out of memory) and it
// stays out of the program file; the backend is named "none" by the
// initialiser below.
constinit LatencyRing s_lat;
// The summary's four sets of up to 4096 doubles: scratch kept off the
// stack of the emulation thread, touched only by a summary.
Set s_summary_sets[4];

const struct RecordInit {
    RecordInit() { std::snprintf(s_lat.backend, sizeof s_lat.backend, "none"); }
} s_record_init;

Slot &slot_of(uint64_t frame) { return s_lat.rec.ring[frame & (LATENCY_RING_LEN - 1)]; }

// The slot of frame when it still holds it.
bool held(uint64_t frame, uint64_t st[4]) {
    const Slot &s = slot_of(frame);
    if (s.frame.load(std::memory_order_relaxed) != frame) return false;
    for (int i = 0; i < 4; i++) st[i] = s.stamp[i].load(std::memory_order_relaxed);
    return true;
}

void put_set(PsxJsonOut *o, const char *name, Set &s, const char *sep) {
    double mean = 0, lo = 0, hi = 0, p50 = 0, p95 = 0;
    if (s.n) {
        std::sort(s.v, s.v + s.n);
        double sum = 0;
        for (int i = 0; i < s.n; i++) sum += s.v[i];
        mean = sum / s.n;
        lo = s.v[0];
        hi = s.v[s.n - 1];
        p50 = s.v[static_cast<int>(0.5 * s.n)];
        p95 = s.v[static_cast<int>(0.95 * s.n)];
    }
    psx_json_put(o, "%s\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"n\":%d}",
                 sep, name, mean, lo, hi, p50, p95, s.n);
}

} // namespace

extern "C" {

void latency_ring_frame_begin_at(uint64_t ns) {
    if (!g_diag_recorders_on) return;
    const uint64_t f = s_lat.rec.frames.load(std::memory_order_relaxed);
    Slot &s = slot_of(f);
    for (auto &st : s.stamp) st.store(0, std::memory_order_relaxed);
    s.frame.store(f, std::memory_order_relaxed);
    s_lat.rec.frames.store(f + 1, std::memory_order_release);
    s.stamp[0].store(ns, std::memory_order_relaxed);
}

void latency_ring_mark_at(int point, uint64_t ns) {
    if (!g_diag_recorders_on || point < 1 || point > 3) return;
    const uint64_t n = s_lat.rec.frames.load(std::memory_order_acquire);
    if (n) slot_of(n - 1).stamp[point].store(ns, std::memory_order_relaxed);
}

void latency_ring_frame_begin(void) {
    if (g_diag_recorders_on) latency_ring_frame_begin_at(psx_host_mono_ns());
}

void latency_ring_mark(int point) {
    if (g_diag_recorders_on) latency_ring_mark_at(point, psx_host_mono_ns());
}

void latency_ring_restamp_input(void) {
    if (!g_diag_recorders_on) return;
    const uint64_t n = s_lat.rec.frames.load(std::memory_order_acquire);
    if (n) slot_of(n - 1).stamp[0].store(psx_host_mono_ns(), std::memory_order_relaxed);
}

void latency_ring_set_backend(const char *name) {
    std::snprintf(s_lat.backend, sizeof s_lat.backend, "%s", name ? name : "");
}

void latency_ring_set_present_mode(int swap_interval) { s_lat.present_mode = swap_interval; }

// Only the slots frames were recorded in are cleared: the others are
// still zero, and writing them would make the whole ring resident.
void latency_ring_reset(void) {
    const uint64_t n = s_lat.rec.frames.load(std::memory_order_relaxed);
    for (uint64_t f = n > LATENCY_RING_LEN ? n - LATENCY_RING_LEN : 0; f < n; f++) {
        Slot &s = slot_of(f);
        for (auto &st : s.stamp) st.store(0, std::memory_order_relaxed);
        s.frame.store(0, std::memory_order_relaxed);
    }
    s_lat.rec.frames.store(0, std::memory_order_release);
}

uint64_t latency_ring_frames(void) { return s_lat.rec.frames.load(std::memory_order_acquire); }

int latency_ring_summary_json(char *buf, int size, int frames) {
    if (frames <= 0) frames = 240;
    if (frames > static_cast<int>(LATENCY_RING_LEN)) frames = static_cast<int>(LATENCY_RING_LEN);
    const uint64_t total = latency_ring_frames();
    const uint64_t first = total > static_cast<uint64_t>(frames) ? total - static_cast<uint64_t>(frames) : 0;
    Set (&sets)[4] = s_summary_sets;
    for (Set &s : sets) s.n = 0;
    Set &period = sets[0], &to_swap = sets[1], &swap_block = sets[2], &to_paced = sets[3];
    uint64_t prev[4] = {};
    bool have_prev = false;
    for (uint64_t f = first; f < total; f++) {
        uint64_t st[4];
        if (!held(f, st)) {
            have_prev = false;
            continue;
        }
        if (have_prev) period.add(prev[0], st[0]);
        to_swap.add(st[0], st[2]);
        swap_block.add(st[2], st[3]);
        to_paced.add(st[0], st[1]);
        std::memcpy(prev, st, sizeof prev);
        have_prev = true;
    }
    char backend[40];
    json_escape_string(backend, sizeof backend, s_lat.backend);
    PsxJsonOut o;
    psx_json_begin(&o, buf, size, 2);
    psx_json_put(&o, "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", backend, s_lat.present_mode,
                 static_cast<unsigned long long>(total));
    put_set(&o, "frame_period", period, "");
    put_set(&o, "input_to_swap", to_swap, ",");
    put_set(&o, "swap_block", swap_block, ",");
    put_set(&o, "input_to_paced", to_paced, ",");
    psx_json_put_tail(&o, "}");
    return psx_json_end(&o);
}

int latency_ring_dump_json(char *buf, int size, int frames) {
    if (frames <= 0) frames = 120;
    if (frames > static_cast<int>(LATENCY_RING_LEN)) frames = static_cast<int>(LATENCY_RING_LEN);
    const uint64_t total = latency_ring_frames();
    const uint64_t first = total > static_cast<uint64_t>(frames) ? total - static_cast<uint64_t>(frames) : 0;
    PsxJsonOut o;
    psx_json_begin(&o, buf, size, 2);
    psx_json_put(&o, "[");
    uint64_t base = 0;
    int written = 0;
    for (uint64_t f = first; f < total; f++) {
        if (psx_json_room(&o) < 128) break;
        uint64_t st[4];
        if (!held(f, st)) continue;
        if (!written) base = st[0];
        double rel[4];
        for (int i = 0; i < 4; i++) rel[i] = st[i] ? (static_cast<double>(st[i]) - static_cast<double>(base)) / 1000.0 : -1.0;
        if (!psx_json_put_item(&o, "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
                               written ? "," : "", static_cast<unsigned long long>(f), rel[0], rel[1], rel[2], rel[3]))
            break;
        written++;
    }
    psx_json_put_tail(&o, "]");
    return psx_json_end(&o);
}

} // extern "C"
