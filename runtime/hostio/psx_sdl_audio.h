/* The audio device: one playback stream of the SDL seam, fed either by a
 * pull callback run on SDL's audio thread or, without one, through the
 * stream's queue. The stream lock is the lock of everything the callback
 * shares. The device id arguments are accepted and ignored: there is one
 * stream. Called by the host audio pump (audio_out.h). */
#ifndef PSX_SDL_AUDIO_H
#define PSX_SDL_AUDIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*PsxSdlAudioCallback)(void *user, uint8_t *buffer, int bytes);

/* Signed 16-bit little-endian samples, SDL's value for them. */
#define PSX_SDL_AUDIO_S16LE 0x8010

typedef struct PsxSdlAudioSpec {
    int32_t rate;             /* Hz */
    int32_t format;           /* a seam audio format (QV_SDL_AUDIO_S16LE) */
    uint8_t channels;
    uint16_t buffer_frames;
    int32_t pull_mode;        /* set by the caller with a callback; not read */
    PsxSdlAudioCallback callback;
    void *userdata;
} PsxSdlAudioSpec;

/* Starts the audio subsystem; 0, or -1 with SDL's reason on stderr. */
int psx_sdl_audio_subsystem_init(void);
/* Gives back one start's hold on the audio subsystem. */
void psx_sdl_audio_subsystem_quit(void);
/* Opens the default playback device, paused; the device id, 0 on failure
 * or when a device is already open. have (may be null) gets the request:
 * SDL converts to whatever the hardware uses. */
uint32_t psx_sdl_audio_open(const PsxSdlAudioSpec *want, PsxSdlAudioSpec *have);
/* 0, or -1 when no device is open. */
int psx_sdl_audio_resume(uint32_t device);
void psx_sdl_audio_set_paused(uint32_t device, int paused);
void psx_sdl_audio_close(uint32_t device);
/* The stream's queue (a device opened without a callback): bytes are
 * played in order, silence when it runs dry. Drops queued audio. */
void psx_sdl_audio_clear(uint32_t device);
/* Bytes queued; 0 without a device. */
uint32_t psx_sdl_audio_queued_size(uint32_t device);
/* 0, or -1 without a device or when the bytes do not fit. */
int psx_sdl_audio_queue(uint32_t device, const void *data, int bytes);
void psx_sdl_audio_lock(uint32_t device);
void psx_sdl_audio_unlock(uint32_t device);

#ifdef __cplusplus
}
#endif

#endif
