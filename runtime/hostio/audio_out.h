/* Host audio output: moves the SPU's output ring to the audio device. The
 * session start opens the device and the rate-controlled ring
 * (host_audio_start); the VBlank frame runs the audio update
 * (host_audio_frame_update) and the machine core's SPU-sample event the
 * mid-frame pump; SDL's audio thread pulls from the ring through
 * sdl_drc_callback. In legacy mode (QUORVALEN_AUDIO_LEGACY) frames are
 * queued to the device instead and the queue is kept short by trimming.
 * Everything here runs on the main thread except the callback. */
#ifndef PSX_AUDIO_OUT_H
#define PSX_AUDIO_OUT_H

#include <stdint.h>

#include "spu/spu.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_AUDIO_RATE 44100
#define HOST_AUDIO_BUFFER_FRAMES 1024
#define HOST_AUDIO_PUMP_FRAMES 2048
/* 40 ms at 44.1 kHz: the fade-in after audio resumes. */
#define HOST_AUDIO_FADE_FRAMES 1764
/* 200 ms of 44.1 kHz stereo 16-bit: the legacy queue's bound. */
#define HOST_AUDIO_LEGACY_MAX_QUEUED 35280u

/* Mid-frame gate values. */
#define HOST_AUDIO_GATE_DELIVER 0
#define HOST_AUDIO_GATE_MUTED 1
#define HOST_AUDIO_GATE_SINK 2

/* What the output's state says to the host loop and the debug views. */
typedef struct HostAudioStatus {
    uint32_t device;      /* the device id, 0 without audio */
    int32_t fade_in_left; /* frames of the fade-in still to apply; HOST_AUDIO_FADE_FRAMES
                             when audio resumes after a mute or a load */
    int32_t resync_pending; /* the next pump flushes the SPU output and resynchronises */
    int32_t rebase_pending; /* set by a flushing pump: the next pump takes the ring's
                               underruns as its new baseline */
    int32_t sink_active;  /* the VBlank frame discards the audio */
    uint64_t sink_frames; /* frames the sink has discarded */
} HostAudioStatus;
const HostAudioStatus *host_audio_status(void);
/* Asks the next pump to flush the SPU output and resynchronise. */
void host_audio_request_resync(void);
/* Frames of fade-in still to apply (0 cancels a fade-in under way). */
void host_audio_set_fade_in(int32_t frames);

/* QUORVALEN_AUDIO_LEGACY through the shared on/off parser, read once. */
int audio_legacy_mode(void);

/* Session start: audio trace, SDL audio, the 44.1 kHz S16 stereo device
 * with 1024-frame buffers, the ring with target fill buffer_ms (30-500, the
 * game description's audio buffer), the mid-frame pump and the SPU output
 * gate; ends with one mid-frame pump. Without audio every pump discards.
 * Returns the device id, 0 without audio. */
uint32_t host_audio_start(int32_t buffer_ms, SpuOutputGate gate);
/* The pump's gate (HOST_AUDIO_GATE_*); the SPU output gate reports muted
 * while it is HOST_AUDIO_GATE_MUTED. */
int host_audio_gate(void);

/* The default mode's pull callback (SDL's audio thread, device locked). */
void sdl_drc_callback(void *user, uint8_t *buffer, int bytes);
/* One pump; sink discards the SPU output and counts it. */
void sdl_audio_pump(int sink);
void sdl_audio_pump_midframe(void);

/* What the VBlank frame knows when it updates audio. */
typedef struct HostAudioFrame {
    uint32_t frame;              /* host frame number */
    int32_t skipping;            /* movies are being skipped */
    int32_t turbo;               /* turbo loading */
    int32_t sink_on_turbo;       /* discard audio while turbo loading */
    int32_t audio_sync;          /* audio paced to the guest */
    int32_t fast_audio;          /* boot turbo, or fast forward at a speed other than 1x */
    int32_t netplay_active;
    int32_t wall_pace;           /* presentation waits on the wall clock */
    int32_t has_deadline;        /* the frame pacer has a deadline */
    uint64_t now;                /* performance counter */
    uint64_t deadline;           /* the pacer's deadline, same unit */
    uint64_t frame_period_ticks; /* one guest frame, same unit */
} HostAudioFrame;
/* The per-VBlank audio update: mute and fade-out while movies are skipped,
 * the sink while running faster than real time (and to catch up after
 * underruns), fade-in on resume, then the pump. */
void host_audio_frame_update(const HostAudioFrame *f);

/* The VBlank frame's audio step: the frame's flags with the host's pacing
 * state, into host_audio_frame_update. */
void host_audio_update(int skipping, int turbo, int manual_fast_forward, double multiplier);

/* Fill, target, underruns, overflows and correction of the ring (or of the
 * legacy queue), the legacy flag and the device rate; 1 while audio plays
 * through a device, else 0. */
int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overflows,
                        double *correction, int *legacy, int *host_rate);

#ifdef __cplusplus
}
#endif

#endif
