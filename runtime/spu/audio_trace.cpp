// Audio trace. Tap 2 is also fed from the sound device's callback thread,
// so every counter is a relaxed atomic: the figures are statistics and
// need no ordering between threads, only freedom from torn updates. The
// event ring itself is written on the emulation thread only.
#include "spu/audio_trace.h"

#include <atomic>
#include <cstring>

#include "diag/diag_recorders.h"

namespace {

struct AudioTraceTap {
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> nonzero{0};
    std::atomic<uint64_t> loud{0};
    std::atomic<int32_t> peak{0};
};

constexpr uint32_t kEventMask = AUDIO_TRACE_EVENT_CAPACITY - 1;

AudioTraceTap s_taps[4];
std::atomic<int32_t> s_tap_rate[4] = {44100, 44100, 44100, 44100};
AudioTraceEvent s_events[AUDIO_TRACE_EVENT_CAPACITY];
std::atomic<uint64_t> s_event_head{0};
std::atomic<uint64_t> s_pump_calls{0};
std::atomic<uint64_t> s_pump_skips{0};
std::atomic<uint64_t> s_underruns{0};
std::atomic<uint64_t> s_mute_events{0};
std::atomic<uint64_t> s_unmute_events{0};
std::atomic<uint32_t> s_queue_hiwater{0};
std::atomic<uint32_t> s_queue_lowater{0xFFFFFFFFu};
std::atomic<uint32_t> s_noted_frame{0};

constexpr auto kRelaxed = std::memory_order_relaxed;

template <typename T> void atomic_max(std::atomic<T> &a, T v) {
    T cur = a.load(kRelaxed);
    while (v > cur && !a.compare_exchange_weak(cur, v, kRelaxed)) {
    }
}

template <typename T> void atomic_min(std::atomic<T> &a, T v) {
    T cur = a.load(kRelaxed);
    while (v < cur && !a.compare_exchange_weak(cur, v, kRelaxed)) {
    }
}

int32_t abs_sample(int16_t s) { return s < 0 ? -static_cast<int32_t>(s) : s; }

} // namespace

extern "C" {

void audio_trace_init(void) {
    for (AudioTraceTap &t : s_taps) {
        t.frames.store(0, kRelaxed);
        t.nonzero.store(0, kRelaxed);
        t.loud.store(0, kRelaxed);
        t.peak.store(0, kRelaxed);
    }
    s_event_head.store(0, kRelaxed);
    s_noted_frame.store(0, kRelaxed);
    s_pump_calls.store(0, kRelaxed);
    s_pump_skips.store(0, kRelaxed);
    s_underruns.store(0, kRelaxed);
    s_mute_events.store(0, kRelaxed);
    s_unmute_events.store(0, kRelaxed);
    s_queue_hiwater.store(0, kRelaxed);
    s_queue_lowater.store(0xFFFFFFFFu, kRelaxed);
}

void audio_trace_set_tap_rate(unsigned tap, int32_t rate) {
    if (tap > 3 || rate == 0) return;
    s_tap_rate[tap].store(rate, kRelaxed);
}

int32_t audio_trace_tap_rate(unsigned tap) {
    return tap > 3 ? 44100 : s_tap_rate[tap].load(kRelaxed);
}

void audio_trace_note_frame(uint32_t frame) { s_noted_frame.store(frame, kRelaxed); }

void audio_trace_pcm(unsigned tap, const int16_t *frames, int n) {
    if (!frames || n <= 0 || tap > 3) return;
    uint64_t nonzero = 0, loud = 0;
    int32_t peak = 0;
    for (int i = 0; i < n; ++i) {
        int32_t l = abs_sample(frames[2 * i]);
        int32_t r = abs_sample(frames[2 * i + 1]);
        int32_t m = l > r ? l : r;
        nonzero += m != 0;
        loud += m > 256;
        if (m > peak) peak = m;
    }
    AudioTraceTap &t = s_taps[tap];
    t.nonzero.fetch_add(nonzero, kRelaxed);
    t.loud.fetch_add(loud, kRelaxed);
    atomic_max(t.peak, peak);
    t.frames.fetch_add(static_cast<uint64_t>(n), kRelaxed);
}

void audio_trace_event(uint16_t type, uint32_t a, uint32_t b) {
    // The ring (16 MiB) is written only while the recorders run, its
    // readers being the debug server's commands; the counters below count
    // in every run.
    if (g_diag_recorders_on) {
        uint64_t number = s_event_head.load(kRelaxed);
        AudioTraceEvent &e = s_events[number & kEventMask];
        e.number = number;
        e.spu_frames = s_taps[AUDIO_TRACE_TAP_SPU_OUT].frames.load(kRelaxed);
        e.frame = s_noted_frame.load(kRelaxed);
        e.type = type;
        e.zero = 0;
        e.a = a;
        e.b = b;
        s_event_head.store(number + 1, kRelaxed);
    }
    switch (type) {
    case 2:
        s_pump_calls.fetch_add(1, kRelaxed);
        atomic_max(s_queue_hiwater, b);
        atomic_min(s_queue_lowater, b);
        break;
    case 3: s_pump_skips.fetch_add(1, kRelaxed); break;
    case 4: s_underruns.fetch_add(1, kRelaxed); break;
    case 5: s_mute_events.fetch_add(1, kRelaxed); break;
    case 6: s_unmute_events.fetch_add(1, kRelaxed); break;
    default: break;
    }
}

uint64_t audio_trace_events_total(void) { return s_event_head.load(kRelaxed); }

uint64_t audio_trace_tap_total(unsigned tap) {
    return tap > 3 ? 0 : s_taps[tap].frames.load(kRelaxed);
}

unsigned audio_trace_events_get(AudioTraceEvent *dst, unsigned n) {
    if (!dst || n == 0) return 0;
    uint64_t head = s_event_head.load(kRelaxed);
    uint64_t k = n;
    if (k > head) k = head;
    if (k > AUDIO_TRACE_EVENT_CAPACITY) k = AUDIO_TRACE_EVENT_CAPACITY;
    for (uint64_t i = 0; i < k; ++i) dst[i] = s_events[(head - k + i) & kEventMask];
    return static_cast<unsigned>(k);
}

void audio_trace_get_stats(AudioTraceStats *dst) {
    if (!dst) return;
    std::memset(dst, 0, sizeof *dst);
    for (int i = 0; i < 4; ++i) {
        dst->frames[i] = s_taps[i].frames.load(kRelaxed);
        dst->nonzero_frames[i] = s_taps[i].nonzero.load(kRelaxed);
        dst->loud_frames[i] = s_taps[i].loud.load(kRelaxed);
        dst->peak[i] = s_taps[i].peak.load(kRelaxed);
    }
    dst->pump_calls = s_pump_calls.load(kRelaxed);
    dst->pump_skips = s_pump_skips.load(kRelaxed);
    dst->underruns = s_underruns.load(kRelaxed);
    dst->queue_hiwater = s_queue_hiwater.load(kRelaxed);
    uint32_t low = s_queue_lowater.load(kRelaxed);
    dst->queue_lowater = low == 0xFFFFFFFFu ? 0 : low;
    dst->mute_events = s_mute_events.load(kRelaxed);
    dst->unmute_events = s_unmute_events.load(kRelaxed);
    dst->events = s_event_head.load(kRelaxed);
}

int64_t audio_trace_dump_wav(unsigned, const char *, uint32_t) { return -1; }

} // extern "C"
