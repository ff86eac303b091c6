/* The rate-controlled audio ring between the SPU's 44.1 kHz output and the
 * host audio device: the emulation thread pushes 16-bit frames, the audio
 * thread pulls frames through a windowed-sinc resampler whose step a small
 * controller trims so the buffered amount stays near a target latency.
 * It knows nothing of SDL and takes no lock: the caller serialises every
 * call that changes the state (the audio device's lock, see audio_out.h). */
#ifndef PSX_AUDIO_RING_H
#define PSX_AUDIO_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RabConfig {
    int32_t channels;        /* 1 or 2 */
    double input_rate;       /* frames per second pushed */
    double output_rate;      /* frames per second pulled */
    int32_t taps;            /* resampler window in input frames; even, >= 4 */
    int32_t phases;          /* fractional positions of the filter bank; >= 16 */
    double target_ms;        /* fill that playback starts at and steers to */
    double max_ms;           /* fill the ring must hold (sizes it) */
    double kp;               /* correction per unit of relative fill error */
    double ki;               /* the same per second */
    double max_correction;   /* bound of the rate correction (0.005 = 0.5 %) */
    double error_tc_ms;      /* time constant of the fill-error filter */
    double slew_pct_per_s;   /* how fast the applied correction may move */
    double dead_band_ms;     /* error counts as zero this close to the target */
    double reserved_ms[2];   /* carried for the record's layout; unread */
} RabConfig;

typedef struct RabState {
    RabConfig cfg;
    int32_t half_window;
    float *filter;           /* phases x taps, row p for position p / phases */
    float *ring;             /* capacity x channels, frames interleaved */
    int64_t capacity;        /* frames */
    uint64_t write_pos;      /* frames ever pushed */
    double read_pos;         /* fractional input position of the next output */
    double step;             /* input frames per output frame */
    double filtered_error;
    double applied_correction;
    double integral;
    double gain;             /* output fade, 0..1 */
    int32_t started;         /* the fill has reached the target once */
    float hold[2];           /* last resampled frame */
    uint64_t pushed_frames;
    uint64_t pulled_frames;
    uint64_t underrun_frames;
    uint64_t overflow_drops;
    double fill_ms;          /* as measured by the last pull */
    double correction;       /* applied correction after the last pull */
} RabState;

typedef struct RabStats {
    uint64_t pushed_frames;
    uint64_t pulled_frames;
    uint64_t underrun_frames;
    uint64_t overflow_drops;
    double fill_ms;
    double correction;
} RabStats;

/* rab_init results. */
#define RAB_OK 0
#define RAB_ERR_NULL 1
#define RAB_ERR_CHANNELS 2
#define RAB_ERR_TAPS 3
#define RAB_ERR_PHASES 4
#define RAB_ERR_RATE 5
#define RAB_ERR_FILTER_ALLOC 6
#define RAB_ERR_RING_ALLOC 7

void rab_config_defaults(RabConfig *cfg);
/* Builds the filter bank and the zeroed ring; RAB_OK or an error above. */
int32_t rab_init(RabState *st, const RabConfig *cfg);
void rab_free(RabState *st);
double rab_fill_ms(const RabState *st);
/* Appends count interleaved frames; a full ring drops its oldest frames. */
void rab_push(RabState *st, const int16_t *frames, int32_t count);
/* Produces count interleaved frames: resampled input, or the last frame
 * fading to silence while input is missing. */
void rab_pull(RabState *st, int16_t *out, int32_t count);
/* After a stretch whose audio was discarded: wait for the target again when
 * the fill is below it, and restart the controller. */
void rab_resume_after_sink(RabState *st);
void rab_get_stats(const RabState *st, RabStats *out);

#ifdef __cplusplus
}
#endif

#endif
