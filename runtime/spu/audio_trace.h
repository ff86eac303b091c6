/* Audio trace: always-on frame counters at four points of the audio path
 * and one ring of timestamped audio events. Fed by the SPU, the CD-ROM
 * controller and the host audio path; read by the diagnostics. */
#ifndef PSX_AUDIO_TRACE_H
#define PSX_AUDIO_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Taps: SPU output, CD-audio input, host output, SPU voice-only mix. */
#define AUDIO_TRACE_TAP_SPU_OUT 0
#define AUDIO_TRACE_TAP_CD_IN 1
#define AUDIO_TRACE_TAP_HOST_OUT 2
#define AUDIO_TRACE_TAP_VOICES 3

#define AUDIO_TRACE_EVENT_CAPACITY 524288u

typedef struct AudioTraceEvent {
    uint64_t number;
    uint64_t spu_frames; /* frames seen on tap 0 when recorded */
    uint32_t frame;      /* host frame last noted */
    uint16_t type;
    uint16_t zero;
    uint32_t a;
    uint32_t b;
} AudioTraceEvent;

typedef struct AudioTraceStats {
    uint64_t frames[4];
    uint64_t nonzero_frames[4];
    uint64_t loud_frames[4]; /* larger absolute sample above 256 */
    int32_t peak[4];
    uint64_t pump_calls;
    uint64_t pump_skips;
    uint64_t underruns;
    uint32_t queue_hiwater;
    uint32_t queue_lowater;
    uint64_t mute_events;
    uint64_t unmute_events;
    uint64_t events;
} AudioTraceStats;

void audio_trace_init(void);
void audio_trace_set_tap_rate(unsigned tap, int32_t rate);
int32_t audio_trace_tap_rate(unsigned tap);
void audio_trace_note_frame(uint32_t frame);
void audio_trace_pcm(unsigned tap, const int16_t *frames, int n);
void audio_trace_event(uint16_t type, uint32_t a, uint32_t b);
uint64_t audio_trace_events_total(void);
uint64_t audio_trace_tap_total(unsigned tap);
unsigned audio_trace_events_get(AudioTraceEvent *dst, unsigned n);
void audio_trace_get_stats(AudioTraceStats *dst);
/* The trace keeps counts, not samples: always -1. */
int64_t audio_trace_dump_wav(unsigned tap, const char *path, uint32_t frames);

#ifdef __cplusplus
}
#endif

#endif
