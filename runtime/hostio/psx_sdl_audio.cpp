// SDL2 audio device wrapper. The device's own callback is a trampoline to
// the registered pull callback, which is published with a release store so
// that SDL's audio thread never sees a half-set pair; SDL holds the device
// lock while the trampoline runs.
//
// Without a pull callback the trampoline drains a byte queue kept here.
// SDL's own queue would run the device thread on a 64 KiB stack, which
// cannot hold this program's thread-local storage (the thread is then
// refused), so the device always has a callback and the queue behaves as
// SDL's does: bytes played in order, silence when it runs dry.
#include "hostio/psx_sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<SDL_AudioDeviceID> s_audio_device{0};
std::atomic<PsxSdlAudioCallback> s_audio_callback{nullptr};
std::atomic<void *> s_audio_userdata{nullptr};

// The push-mode queue, guarded by the device lock. 1.5 s of 44.1 kHz
// stereo 16-bit, well above what the pump lets it hold.
constexpr size_t kQueueBytes = 262144;
uint8_t s_queue[kQueueBytes];
size_t s_queue_head;
size_t s_queue_size;

void drain_queue(Uint8 *stream, size_t len) {
    size_t done = 0;
    while (done < len && s_queue_size > 0) {
        const size_t run = std::min({len - done, s_queue_size, kQueueBytes - s_queue_head});
        std::memcpy(stream + done, s_queue + s_queue_head, run);
        s_queue_head = (s_queue_head + run) % kQueueBytes;
        s_queue_size -= run;
        done += run;
    }
    std::memset(stream + done, 0, len - done);
}

void SDLCALL sdl_audio_feed(void *, Uint8 *stream, int len) {
    PsxSdlAudioCallback cb = s_audio_callback.load(std::memory_order_acquire);
    if (cb) cb(s_audio_userdata.load(std::memory_order_acquire), stream, len);
    else drain_queue(stream, static_cast<size_t>(len));
}

void clear_callback() {
    s_audio_callback.store(nullptr, std::memory_order_release);
    s_audio_userdata.store(nullptr, std::memory_order_release);
}

} // namespace

extern "C" int psx_sdl_audio_subsystem_init(void) {
    if (SDL_WasInit(SDL_INIT_AUDIO)) return 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "quorvalen: audio unavailable: %s\n", SDL_GetError());
        return -1;
    }
    return 0;
}

extern "C" uint32_t psx_sdl_audio_open(const PsxSdlAudioSpec *want, PsxSdlAudioSpec *have) {
    if (!want || s_audio_device.load(std::memory_order_acquire) != 0) return 0;
    s_audio_userdata.store(want->userdata, std::memory_order_release);
    s_audio_callback.store(want->callback, std::memory_order_release);
    SDL_AudioSpec spec;
    std::memset(&spec, 0, sizeof spec);
    spec.freq = want->rate;
    spec.format = static_cast<SDL_AudioFormat>(want->format);
    spec.channels = want->channels;
    spec.samples = want->buffer_frames;
    spec.callback = sdl_audio_feed;
    s_queue_head = s_queue_size = 0;
    // No allowed changes: SDL converts to the hardware format, so the
    // request is what the callback and the queue see.
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
    if (dev == 0) {
        std::fprintf(stderr, "quorvalen: audio device did not open: %s\n", SDL_GetError());
        clear_callback();
        return 0;
    }
    s_audio_device.store(dev, std::memory_order_release);
    if (have) {
        std::memset(have, 0, sizeof *have);
        have->rate = want->rate;
        have->format = want->format;
        have->channels = want->channels;
        have->buffer_frames = want->buffer_frames;
    }
    return dev;
}

extern "C" int psx_sdl_audio_resume(uint32_t) {
    SDL_AudioDeviceID dev = s_audio_device.load(std::memory_order_acquire);
    if (dev == 0) return -1;
    SDL_PauseAudioDevice(dev, 0);
    return 0;
}

extern "C" void psx_sdl_audio_set_paused(uint32_t, int paused) {
    SDL_AudioDeviceID dev = s_audio_device.load(std::memory_order_acquire);
    if (dev != 0) SDL_PauseAudioDevice(dev, paused ? 1 : 0);
}

extern "C" void psx_sdl_audio_close(uint32_t) {
    SDL_AudioDeviceID dev = s_audio_device.exchange(0, std::memory_order_acq_rel);
    // Closing waits for a running callback, so nothing uses the pair after.
    if (dev != 0) SDL_CloseAudioDevice(dev);
    clear_callback();
}

extern "C" void psx_sdl_audio_clear(uint32_t) {
    SDL_AudioDeviceID dev = s_audio_device.load(std::memory_order_acquire);
    if (dev == 0) return;
    SDL_LockAudioDevice(dev);
    s_queue_head = s_queue_size = 0;
    SDL_UnlockAudioDevice(dev);
}

extern "C" uint32_t psx_sdl_audio_queued_size(uint32_t) {
    SDL_AudioDeviceID dev = s_audio_device.load(std::memory_order_acquire);
    if (dev == 0) return 0;
    SDL_LockAudioDevice(dev);
    const size_t n = s_queue_size;
    SDL_UnlockAudioDevice(dev);
    return static_cast<uint32_t>(n);
}

extern "C" int psx_sdl_audio_queue(uint32_t, const void *data, int bytes) {
    SDL_AudioDeviceID dev = s_audio_device.load(std::memory_order_acquire);
    if (dev == 0 || !data || bytes < 0) return -1;
    const size_t len = static_cast<size_t>(bytes);
    SDL_LockAudioDevice(dev);
    const bool fits = len <= kQueueBytes - s_queue_size;
    if (fits) {
        const uint8_t *src = static_cast<const uint8_t *>(data);
        const size_t tail = (s_queue_head + s_queue_size) % kQueueBytes;
        const size_t run = std::min(len, kQueueBytes - tail);
        std::memcpy(s_queue + tail, src, run);
        std::memcpy(s_queue, src + run, len - run);
        s_queue_size += len;
    }
    SDL_UnlockAudioDevice(dev);
    return fits ? 0 : -1;
}

extern "C" void psx_sdl_audio_lock(uint32_t) {
    SDL_AudioDeviceID dev = s_audio_device.load(std::memory_order_acquire);
    if (dev != 0) SDL_LockAudioDevice(dev);
}

extern "C" void psx_sdl_audio_unlock(uint32_t) {
    SDL_AudioDeviceID dev = s_audio_device.load(std::memory_order_acquire);
    if (dev != 0) SDL_UnlockAudioDevice(dev);
}
