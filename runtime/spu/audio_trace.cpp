// Audio trace. Tap 2 is also fed from the sound device's callback thread,
// so every counter is a relaxed atomic: the figures are statistics and
// need no ordering between threads, only freedom from torn updates. The
// event ring itself is written on the emulation thread only.
#include "spu/audio_trace.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "diag/diag_recorders.h"

namespace {

struct AudioTraceTap {
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> nonzero{0};
    std::atomic<uint64_t> loud{0};
    std::atomic<int32_t> peak{0};
};

constexpr uint32_t kEventMask = AUDIO_TRACE_EVENT_CAPACITY - 1;

// What audio_trace_init starts anew. The lowest queue depth is held
// inverted (~depth, raised by a maximum) so that every initial value is
// zero and the whole record, with its event ring, stays in zeroed memory.
struct Counters {
    AudioTraceTap taps[4];
    std::atomic<uint64_t> event_head{0};
    std::atomic<uint64_t> pump_calls{0};
    std::atomic<uint64_t> pump_skips{0};
    std::atomic<uint64_t> underruns{0};
    std::atomic<uint64_t> mute_events{0};
    std::atomic<uint64_t> unmute_events{0};
    std::atomic<uint32_t> queue_hiwater{0};
    std::atomic<uint32_t> queue_lowater_inv{0};
    std::atomic<uint32_t> noted_frame{0};
};

// The trace's record: the counters, the taps' rates (set by the host,
// outliving an init; 0 is the default 44100) and the event ring, whose
// records past the head are never read, so an init leaves them.
struct AudioTrace {
    Counters c;
    std::atomic<int32_t> tap_rate[4] = {};
    AudioTraceEvent events[AUDIO_TRACE_EVENT_CAPACITY]{};
};
AudioTrace s_at;

constexpr auto kRelaxed = std::memory_order_relaxed;

template <typename T> void atomic_max(std::atomic<T> &a, T v) {
    T cur = a.load(kRelaxed);
    while (v > cur && !a.compare_exchange_weak(cur, v, kRelaxed)) {
    }
}

int32_t abs_sample(int16_t s) { return s < 0 ? -static_cast<int32_t>(s) : s; }

} // namespace

extern "C" {

void audio_trace_init(void) {
    std::destroy_at(&s_at.c);
    std::construct_at(&s_at.c);
}

void audio_trace_set_tap_rate(unsigned tap, int32_t rate) {
    if (tap > 3 || rate == 0) return;
    s_at.tap_rate[tap].store(rate, kRelaxed);
}

int32_t audio_trace_tap_rate(unsigned tap) {
    if (tap > 3) return 44100;
    const int32_t rate = s_at.tap_rate[tap].load(kRelaxed);
    return rate ? rate : 44100;
}

void audio_trace_note_frame(uint32_t frame) { s_at.c.noted_frame.store(frame, kRelaxed); }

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
    AudioTraceTap &t = s_at.c.taps[tap];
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
        uint64_t number = s_at.c.event_head.load(kRelaxed);
        AudioTraceEvent &e = s_at.events[number & kEventMask];
        e.number = number;
        e.spu_frames = s_at.c.taps[AUDIO_TRACE_TAP_SPU_OUT].frames.load(kRelaxed);
        e.frame = s_at.c.noted_frame.load(kRelaxed);
        e.type = type;
        e.zero = 0;
        e.a = a;
        e.b = b;
        s_at.c.event_head.store(number + 1, kRelaxed);
    }
    switch (type) {
    case 2:
        s_at.c.pump_calls.fetch_add(1, kRelaxed);
        atomic_max(s_at.c.queue_hiwater, b);
        atomic_max(s_at.c.queue_lowater_inv, ~b);
        break;
    case 3: s_at.c.pump_skips.fetch_add(1, kRelaxed); break;
    case 4: s_at.c.underruns.fetch_add(1, kRelaxed); break;
    case 5: s_at.c.mute_events.fetch_add(1, kRelaxed); break;
    case 6: s_at.c.unmute_events.fetch_add(1, kRelaxed); break;
    default: break;
    }
}

uint64_t audio_trace_events_total(void) { return s_at.c.event_head.load(kRelaxed); }

uint64_t audio_trace_tap_total(unsigned tap) {
    return tap > 3 ? 0 : s_at.c.taps[tap].frames.load(kRelaxed);
}

unsigned audio_trace_events_get(AudioTraceEvent *dst, unsigned n) {
    if (!dst || n == 0) return 0;
    uint64_t head = s_at.c.event_head.load(kRelaxed);
    uint64_t k = n;
    if (k > head) k = head;
    if (k > AUDIO_TRACE_EVENT_CAPACITY) k = AUDIO_TRACE_EVENT_CAPACITY;
    for (uint64_t i = 0; i < k; ++i) dst[i] = s_at.events[(head - k + i) & kEventMask];
    return static_cast<unsigned>(k);
}

void audio_trace_get_stats(AudioTraceStats *dst) {
    if (!dst) return;
    std::memset(dst, 0, sizeof *dst);
    for (int i = 0; i < 4; ++i) {
        dst->frames[i] = s_at.c.taps[i].frames.load(kRelaxed);
        dst->nonzero_frames[i] = s_at.c.taps[i].nonzero.load(kRelaxed);
        dst->loud_frames[i] = s_at.c.taps[i].loud.load(kRelaxed);
        dst->peak[i] = s_at.c.taps[i].peak.load(kRelaxed);
    }
    dst->pump_calls = s_at.c.pump_calls.load(kRelaxed);
    dst->pump_skips = s_at.c.pump_skips.load(kRelaxed);
    dst->underruns = s_at.c.underruns.load(kRelaxed);
    dst->queue_hiwater = s_at.c.queue_hiwater.load(kRelaxed);
    uint32_t low = ~s_at.c.queue_lowater_inv.load(kRelaxed);
    dst->queue_lowater = low == 0xFFFFFFFFu ? 0 : low;
    dst->mute_events = s_at.c.mute_events.load(kRelaxed);
    dst->unmute_events = s_at.c.unmute_events.load(kRelaxed);
    dst->events = s_at.c.event_head.load(kRelaxed);
}

int64_t audio_trace_dump_wav(unsigned, const char *, uint32_t) { return -1; }

} // extern "C"
