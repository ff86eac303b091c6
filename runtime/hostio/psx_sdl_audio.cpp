// The audio device wrapper over the SDL seam's one playback stream. The
// stream, the pull callback and its argument are published with release
// stores, so SDL's audio thread never sees a half-set record; the stream's
// get callback feeds it from the pull callback in chunks of 16 KiB.
#include "hostio/psx_sdl_audio.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/sdl_seam.h"

namespace {

// The one playback stream, and the pull callback and its argument that
// SDL's audio thread reads.
struct SdlAudioState {
    std::atomic<QvSdlAudioStream *> stream{nullptr};
    std::atomic<PsxSdlAudioCallback> callback{nullptr};
    std::atomic<void *> userdata{nullptr};
};
SdlAudioState s_sdl_audio;

QvSdlAudioStream *stream() { return s_sdl_audio.stream.load(std::memory_order_acquire); }

void clear_callback() {
    s_sdl_audio.callback.store(nullptr, std::memory_order_release);
    s_sdl_audio.userdata.store(nullptr, std::memory_order_release);
}

// The stream's get callback (audio thread, stream locked).
void psx_sdl3_audio_feed(void *, QvSdlAudioStream *st, int additional, int) {
    uint8_t chunk[16384];
    while (additional > 0) {
        PsxSdlAudioCallback cb = s_sdl_audio.callback.load(std::memory_order_acquire);
        if (!cb) break;
        const int n = std::min<int>(additional, sizeof chunk);
        cb(s_sdl_audio.userdata.load(std::memory_order_acquire), chunk, n);
        if (!qv_sdl_put_audio_stream_data(st, chunk, n)) break;
        additional -= n;
    }
}

} // namespace

extern "C" int psx_sdl_audio_subsystem_init(void) {
    if (qv_sdl_init(QV_SDL_INIT_AUDIO)) return 0;
    std::fprintf(stderr, "quorvalen: audio unavailable: %s\n", qv_sdl_get_error());
    return -1;
}

extern "C" void psx_sdl_audio_subsystem_quit(void) { qv_sdl_quit_subsystem(QV_SDL_INIT_AUDIO); }

extern "C" uint32_t psx_sdl_audio_open(const PsxSdlAudioSpec *want, PsxSdlAudioSpec *have) {
    if (!want || stream()) return 0;
    s_sdl_audio.userdata.store(want->userdata, std::memory_order_release);
    s_sdl_audio.callback.store(want->callback, std::memory_order_release);
    const QvSdlAudioSpec spec = {static_cast<uint32_t>(want->format), want->channels, want->rate};
    QvSdlAudioStream *st =
        qv_sdl_open_audio_device_stream(&spec, want->buffer_frames, want->callback ? psx_sdl3_audio_feed : nullptr,
                                        nullptr);
    if (!st) {
        std::fprintf(stderr, "quorvalen: audio device did not open: %s\n", qv_sdl_get_error());
        clear_callback();
        return 0;
    }
    s_sdl_audio.stream.store(st, std::memory_order_release);
    if (have) {
        // The stream converts to whatever the device uses: the request is
        // what the callback and the queue see.
        std::memset(have, 0, sizeof *have);
        have->rate = want->rate;
        have->format = want->format;
        have->channels = want->channels;
        have->buffer_frames = want->buffer_frames;
    }
    return qv_sdl_get_audio_stream_device(st);
}

extern "C" int psx_sdl_audio_resume(uint32_t) { return qv_sdl_resume_audio_stream_device(stream()) ? 0 : -1; }

extern "C" void psx_sdl_audio_set_paused(uint32_t, int paused) {
    if (paused) qv_sdl_pause_audio_stream_device(stream());
    else qv_sdl_resume_audio_stream_device(stream());
}

extern "C" void psx_sdl_audio_close(uint32_t) {
    // Destroying waits for a running callback, so nothing uses the
    // callback record after.
    qv_sdl_destroy_audio_stream(s_sdl_audio.stream.exchange(nullptr, std::memory_order_acq_rel));
    clear_callback();
}

extern "C" void psx_sdl_audio_clear(uint32_t) { qv_sdl_clear_audio_stream(stream()); }

extern "C" uint32_t psx_sdl_audio_queued_size(uint32_t) {
    const int n = qv_sdl_get_audio_stream_queued(stream());
    return n > 0 ? static_cast<uint32_t>(n) : 0u;
}

extern "C" int psx_sdl_audio_queue(uint32_t, const void *data, int bytes) {
    return qv_sdl_put_audio_stream_data(stream(), data, bytes) ? 0 : -1;
}

extern "C" void psx_sdl_audio_lock(uint32_t) { qv_sdl_lock_audio_stream(stream()); }
extern "C" void psx_sdl_audio_unlock(uint32_t) { qv_sdl_unlock_audio_stream(stream()); }
