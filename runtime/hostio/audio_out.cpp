// Host audio output. The ring is shared with SDL's audio thread and is only
// touched under the device lock; the statistics are copied under it too, so
// no reader sees a torn measurement. The pump moves at most 2048 frames
// through one static buffer and allocates nothing.
#include "hostio/audio_out.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "core/interrupts.h"
#include "diag/debug_server.h"
#include "exec/bios_hle.h"
#include "host/host_vblank.h"
#include "host/present_cadence.h"
#include "hostio/audio_ring.h"
#include "hostio/host_io.h"
#include "hostio/psx_sdl_audio.h"
#include "mods/mod_host_frame.h"
#include "netplay/netplay.h"
#include "platform/host_time.h"
#include "platform/sdl_seam.h"
#include "psx_env.h"
#include "savestate/host_menus.h"
#include "spu/audio_trace.h"

namespace {

// Audio trace event kinds of the host path.
enum : uint16_t {
    EV_PUMP = 2,
    EV_TRIM = 3,
    EV_UNDERRUN = 4,
    EV_MUTE = 5,
    EV_FADE_IN = 6,
    EV_SINK = 10,
};

// Audio update state of the VBlank frame.
struct FrameState {
    bool muted;
    int hangover;
    bool sink_was_active;
    uint64_t catchup_underruns;
    bool catchup_active;
};

// The module's state, from the device to the VBlank frame's mute and sink
// bookkeeping; the shutdown re-initialises it once the device is closed.
// The ring and its ready flag are what SDL's audio thread shares.
struct AudioOutState {
    HostAudioStatus status;
    bool subsystem; // this module's hold on SDL's audio subsystem
    int32_t host_rate = HOST_AUDIO_RATE;
    uint64_t legacy_underruns;
    RabState drc;
    std::atomic<bool> drc_ready{false};
    std::atomic<int> gate{HOST_AUDIO_GATE_DELIVER};
    // Ring underruns already reported, and whether the legacy queue has
    // ever been given audio.
    uint64_t prev_underruns;
    bool had_audio;
    FrameState frame;
    int16_t buf[HOST_AUDIO_PUMP_FRAMES * 2];
};
AudioOutState s_out;

// Apart from the record, which the shutdown sets anew: the environment's
// list of resolved switches links this one.
PsxEnvSwitch s_legacy_switch = PSX_ENV_SWITCH("QUORVALEN_AUDIO_LEGACY", 0);

struct RingView {
    uint64_t underruns;
    double fill_ms;
    double target_ms;
};

RingView ring_view_locked() {
    psx_sdl_audio_lock(s_out.status.device);
    RingView v{s_out.drc.underrun_frames, rab_fill_ms(&s_out.drc), s_out.drc.cfg.target_ms};
    psx_sdl_audio_unlock(s_out.status.device);
    return v;
}

void push_locked(const int16_t *frames, int32_t n) {
    psx_sdl_audio_lock(s_out.status.device);
    rab_push(&s_out.drc, frames, n);
    psx_sdl_audio_unlock(s_out.status.device);
}

// Hands popped frames to the device in either mode.
void deliver(const int16_t *frames, uint32_t n) {
    if (audio_legacy_mode()) {
        audio_trace_pcm(AUDIO_TRACE_TAP_HOST_OUT, frames, static_cast<int>(n));
        psx_sdl_audio_queue(s_out.status.device, frames, static_cast<int>(n * 4));
        s_out.had_audio = true;
    } else if (s_out.drc_ready.load(std::memory_order_acquire)) {
        push_locked(frames, static_cast<int32_t>(n));
    }
}

// Frame j of the fade-in (with left frames to go at j = 0) is scaled by
// 1 - (left - j) / 1764, so pumps of any size join without a step.
void apply_fade_in(uint32_t count) {
    const int32_t left = s_out.status.fade_in_left;
    const int32_t m = std::min<int32_t>(left, static_cast<int32_t>(count));
    for (int32_t j = 0; j < m; j++) {
        const float g = 1.0f - static_cast<float>(left - j) / HOST_AUDIO_FADE_FRAMES;
        for (int ch = 0; ch < 2; ch++) {
            int16_t &s = s_out.buf[j * 2 + ch];
            s = static_cast<int16_t>(static_cast<float>(s) * g);
        }
    }
    s_out.status.fade_in_left = left - m;
}

void apply_volume(uint32_t count) {
    const int v = host_volume_get();
    if (v >= 100) return;
    const float g = static_cast<float>(std::max(v, 0)) / 100.0f;
    for (uint32_t i = 0; i < count * 2; i++)
        s_out.buf[i] = static_cast<int16_t>(static_cast<float>(s_out.buf[i]) * g);
}

} // namespace

extern "C" int audio_legacy_mode(void) { return psx_env_flag(&s_legacy_switch); }

extern "C" int host_audio_gate(void) { return s_out.gate.load(std::memory_order_relaxed); }

extern "C" const HostAudioStatus *host_audio_status(void) { return &s_out.status; }

extern "C" void host_audio_request_resync(void) { s_out.status.resync_pending = 1; }

extern "C" void host_audio_set_fade_in(int32_t frames) { s_out.status.fade_in_left = frames; }

extern "C" void sdl_drc_callback(void *, uint8_t *buffer, int bytes) {
    const int frames = bytes / 4;
    if (!s_out.drc_ready.load(std::memory_order_acquire)) {
        std::memset(buffer, 0, static_cast<size_t>(bytes));
        return;
    }
    int16_t *out = reinterpret_cast<int16_t *>(buffer);
    rab_pull(&s_out.drc, out, frames);
    audio_trace_pcm(AUDIO_TRACE_TAP_HOST_OUT, out, frames);
}

extern "C" void sdl_audio_pump(int sink) {
    enum class Road { Queue, Ring, Discard } road = Road::Discard;
    const bool device = s_out.status.device != 0;
    if (!sink && device) {
        if (audio_legacy_mode()) road = Road::Queue;
        else if (s_out.drc_ready.load(std::memory_order_acquire)) road = Road::Ring;
    }

    bool trim = false;
    uint32_t level = 0; // queued bytes or fill in ms, for the pump event
    if (road == Road::Queue) {
        level = psx_sdl_audio_queued_size(s_out.status.device);
        if (level == 0 && s_out.had_audio) {
            s_out.legacy_underruns++;
            audio_trace_event(EV_UNDERRUN, 0, 0);
        }
        if (level > HOST_AUDIO_LEGACY_MAX_QUEUED) {
            audio_trace_event(EV_TRIM, level, 0);
            trim = true;
        }
    } else if (road == Road::Ring) {
        const RingView v = ring_view_locked();
        if (s_out.status.rebase_pending) {
            s_out.prev_underruns = v.underruns;
            s_out.status.rebase_pending = 0;
        } else if (v.underruns > s_out.prev_underruns) {
            audio_trace_event(EV_UNDERRUN, static_cast<uint32_t>(v.underruns - s_out.prev_underruns), 1);
            s_out.prev_underruns = v.underruns;
        }
        level = static_cast<uint32_t>(v.fill_ms);
    }

    spu_catch_up();

    if (s_out.status.resync_pending) {
        spu_output_flush();
        s_out.status.resync_pending = 0;
        if (audio_legacy_mode() && device) psx_sdl_audio_clear(s_out.status.device);
        else s_out.status.rebase_pending = 1;
        return;
    }

    uint32_t n = spu_output_available();
    if (n == 0) return;
    if (n > HOST_AUDIO_PUMP_FRAMES) {
        // A late pump delivers the newest frames; older ones would only add
        // latency.
        const uint32_t excess = n - HOST_AUDIO_PUMP_FRAMES;
        spu_output_drop(excess);
        if (sink) s_out.status.sink_frames += excess;
        n = HOST_AUDIO_PUMP_FRAMES;
    }
    audio_trace_event(EV_PUMP, n, level);
    const uint32_t count = spu_output_pop(s_out.buf, n);

    if (sink) {
        s_out.status.sink_frames += count;
        audio_trace_event(EV_SINK, count, 0);
        return;
    }
    if (trim || road == Road::Discard) return;

    if (s_out.status.fade_in_left > 0) apply_fade_in(count);
    apply_volume(count);
    deliver(s_out.buf, count);
}

extern "C" void sdl_audio_pump_midframe(void) {
    switch (s_out.gate.load(std::memory_order_relaxed)) {
    case HOST_AUDIO_GATE_MUTED:
        return;
    case HOST_AUDIO_GATE_SINK:
        sdl_audio_pump(1);
        return;
    default:
        sdl_audio_pump(0);
    }
}

extern "C" uint32_t host_audio_start(int32_t buffer_ms, SpuOutputGate gate) {
    audio_trace_init();
    if (!s_out.subsystem && psx_sdl_audio_subsystem_init() == 0) s_out.subsystem = true;
    if (s_out.subsystem) {
        const bool legacy = audio_legacy_mode() != 0;
        PsxSdlAudioSpec want{};
        want.rate = HOST_AUDIO_RATE;
        want.format = QV_SDL_AUDIO_S16LE;
        want.channels = 2;
        want.buffer_frames = HOST_AUDIO_BUFFER_FRAMES;
        want.pull_mode = legacy ? 0 : 1;
        want.callback = legacy ? nullptr : sdl_drc_callback;
        PsxSdlAudioSpec have{};
        s_out.status.device = psx_sdl_audio_open(&want, &have);
        if (s_out.status.device != 0) {
            if (!legacy) {
                RabConfig cfg;
                rab_config_defaults(&cfg);
                cfg.input_rate = HOST_AUDIO_RATE;
                cfg.output_rate = have.rate;
                cfg.target_ms = buffer_ms;
                s_out.drc_ready.store(rab_init(&s_out.drc, &cfg) == RAB_OK, std::memory_order_release);
            }
            s_out.host_rate = have.rate;
            audio_trace_set_tap_rate(AUDIO_TRACE_TAP_HOST_OUT, have.rate);
            psx_sdl_audio_resume(s_out.status.device);
        }
    }
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    spu_set_output_gate(gate);
    sdl_audio_pump_midframe();
    return s_out.status.device;
}

extern "C" void host_audio_shutdown(void) {
    psx_sdl_audio_clear(s_out.status.device);
    // Closing waits for a running callback; the ring is freed after.
    psx_sdl_audio_close(s_out.status.device);
    s_out.drc_ready.store(false, std::memory_order_release);
    rab_free(&s_out.drc);
    // SDL counts the subsystem's users: the start's hold is given back, so
    // the next start opens the driver the environment names then.
    if (s_out.subsystem) psx_sdl_audio_subsystem_quit();
    std::destroy_at(&s_out);
    std::construct_at(&s_out);
}

extern "C" void host_audio_frame_update(const HostAudioFrame *f) {
    const bool device = s_out.status.device != 0;
    const bool ready = device && s_out.drc_ready.load(std::memory_order_acquire);
    const bool skipping = f->skipping != 0;

    // 1. What this VBlank wants: mute while movies are skipped; sink when
    // running faster than real time.
    bool sink = false, mute = skipping;
    if (f->audio_sync && f->fast_audio) {
        sink = mute = true;
    } else if (f->turbo) {
        sink = f->sink_on_turbo != 0;
        mute = mute || sink;
    }

    // 2. Catch-up: after underruns while the pacer is late, discard rather
    // than play the audio that piled up meanwhile.
    if (ready) {
        psx_sdl_audio_lock(s_out.status.device);
        const uint64_t u = s_out.drc.underrun_frames;
        const double buffered = rab_fill_ms(&s_out.drc);
        const double target = s_out.drc.cfg.target_ms;
        psx_sdl_audio_unlock(s_out.status.device);
        const bool evaluate = f->audio_sync && !f->netplay_active && f->wall_pace &&
                              u >= s_out.frame.catchup_underruns && f->has_deadline && !mute &&
                              (!s_out.frame.sink_was_active || s_out.frame.catchup_active) &&
                              f->frame_period_ticks != 0 && f->deadline <= f->now;
        if (evaluate) {
            if (u > s_out.frame.catchup_underruns && f->now - f->deadline >= f->frame_period_ticks)
                s_out.frame.catchup_active = true;
            if (s_out.frame.catchup_active && target > 0.0 && buffered >= target) sink = true;
        } else {
            s_out.frame.catchup_active = false;
        }
        s_out.frame.catchup_underruns = u;
    } else {
        s_out.frame.catchup_underruns = 0;
        s_out.frame.catchup_active = false;
    }

    // 3.
    audio_trace_note_frame(f->frame);

    // 4. Skipping: fade the first block out, then stay silent.
    if (skipping) {
        if (!s_out.frame.muted) {
            const int v = host_volume_get();
            const int32_t fade = s_out.status.fade_in_left;
            s_out.status.fade_in_left = 0;
            spu_catch_up();
            const uint32_t n = spu_output_pop(s_out.buf, HOST_AUDIO_FADE_FRAMES);
            if (n > 0) {
                const float start = (1.0f - static_cast<float>(fade) / HOST_AUDIO_FADE_FRAMES) *
                                    static_cast<float>(v) / 100.0f;
                const float fall = start / static_cast<float>(n);
                float g = start;
                for (uint32_t i = 0; i < n; i++, g -= fall)
                    for (int ch = 0; ch < 2; ch++) {
                        int16_t &s = s_out.buf[i * 2 + ch];
                        s = static_cast<int16_t>(static_cast<float>(s) * g);
                    }
            }
            audio_trace_event(EV_MUTE, n, 0);
            if (device) deliver(s_out.buf, n);
            s_out.frame.muted = true;
        }
        s_out.gate.store(HOST_AUDIO_GATE_MUTED, std::memory_order_relaxed);
        s_out.frame.hangover = 8;
        s_out.frame.sink_was_active = s_out.status.sink_active != 0;
        return;
    }

    // 5. Resume after skipping: eight silent VBlanks, then a fade-in.
    if (s_out.frame.muted) {
        if (s_out.frame.hangover > 0) {
            s_out.frame.hangover--;
            s_out.frame.sink_was_active = s_out.status.sink_active != 0;
            return;
        }
        s_out.frame.muted = false;
        s_out.status.fade_in_left = HOST_AUDIO_FADE_FRAMES;
        audio_trace_event(EV_FADE_IN, HOST_AUDIO_FADE_FRAMES, 0);
        s_out.status.rebase_pending = 1;
    }
    if (sink) {
        if (!s_out.frame.sink_was_active) audio_trace_event(EV_MUTE, 0, 2);
        s_out.status.sink_active = 1;
        s_out.gate.store(HOST_AUDIO_GATE_SINK, std::memory_order_relaxed);
        sdl_audio_pump(1);
    } else {
        s_out.status.sink_active = 0;
        if (s_out.frame.sink_was_active) {
            if (f->audio_sync && ready) {
                psx_sdl_audio_lock(s_out.status.device);
                rab_resume_after_sink(&s_out.drc);
                psx_sdl_audio_unlock(s_out.status.device);
            }
            s_out.status.fade_in_left = HOST_AUDIO_FADE_FRAMES;
            audio_trace_event(EV_FADE_IN, HOST_AUDIO_FADE_FRAMES, 2);
            s_out.status.rebase_pending = 1;
        }
        s_out.gate.store(HOST_AUDIO_GATE_DELIVER, std::memory_order_relaxed);
        sdl_audio_pump(0);
    }
    s_out.frame.sink_was_active = s_out.status.sink_active != 0;
}

extern "C" void host_audio_update(int skipping, int turbo, int manual_fast_forward, double multiplier) {
    HostAudioFrame f{};
    f.frame = static_cast<uint32_t>(s_frame_count);
    f.skipping = skipping;
    f.turbo = turbo;
    f.sink_on_turbo = host_frame().turbo_audio_sink_enabled;
    f.audio_sync = psx_audio_sync_enabled();
    f.fast_audio = psx_bios_hle_boot_turbo_active() || (manual_fast_forward && multiplier != 1.0);
    f.netplay_active = psx_netplay_active();
    f.wall_pace = present_should_wall_pace();
    // The pacer keeps its deadline in nanoseconds of the host clock.
    f.has_deadline = present_cadence().frame_pacer != 0;
    f.now = psx_host_mono_ns();
    f.deadline = present_cadence().frame_pacer;
    f.frame_period_ticks = present_cadence().frame_period_ms > 0 ? static_cast<uint64_t>(present_cadence().frame_period_ms * 1e6) : 0;
    host_audio_frame_update(&f);
}

extern "C" int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overflows,
                                   double *correction, int *legacy, int *host_rate) {
    const bool leg = audio_legacy_mode() != 0;
    if (legacy) *legacy = leg ? 1 : 0;
    if (host_rate) *host_rate = s_out.host_rate;
    const bool device = s_out.status.device != 0;
    if (!leg && device && s_out.drc_ready.load(std::memory_order_acquire)) {
        psx_sdl_audio_lock(s_out.status.device);
        RabStats st;
        rab_get_stats(&s_out.drc, &st);
        const double target = s_out.drc.cfg.target_ms;
        psx_sdl_audio_unlock(s_out.status.device);
        if (fill_ms) *fill_ms = st.fill_ms;
        if (target_ms) *target_ms = target;
        if (underruns) *underruns = st.underrun_frames;
        if (overflows) *overflows = st.overflow_drops;
        if (correction) *correction = st.correction;
        return 1;
    }
    if (fill_ms) *fill_ms = device ? psx_sdl_audio_queued_size(s_out.status.device) / 176400.0 * 1000.0 : 0.0;
    if (target_ms) *target_ms = 0.0;
    if (underruns) *underruns = s_out.legacy_underruns;
    if (overflows) *overflows = 0;
    if (correction) *correction = 0.0;
    return device ? 1 : 0;
}
