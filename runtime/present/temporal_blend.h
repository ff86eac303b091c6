/* Temporal blending's arithmetic, free of graphics and of any clock: the
 * schedule of blended presents inside each source interval (times are
 * performance-counter ticks the caller passes in), and the flip tracker
 * that finds the game's real frame cadence (one new picture every one to
 * four VBlanks). The OpenGL side (temporal_blend_gl.cpp) captures frames
 * and presents the pairs on the presenting thread. */
#ifndef PSX_TEMPORAL_BLEND_H
#define PSX_TEMPORAL_BLEND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* All zero: reset. */
typedef struct FrameInterpSchedule {
    double next_source; /* end of the current interval */
    double next_due;    /* next output due time */
    double start, end;  /* the interval */
    double period;      /* output period */
    double phase_lo, phase_hi;
} FrameInterpSchedule;

typedef struct FrameFlipTracker {
    uint32_t since;    /* VBlanks since the last new picture (saturates below 0xffff) */
    uint32_t cadence;  /* VBlanks per picture, 1..4 */
    uint32_t pictures; /* pictures seen (stops at 0xffffffff) */
} FrameFlipTracker;

void frame_interpolation_schedule_reset(FrameInterpSchedule *s);
/* Opens the interval of a new source frame at now; 0 (and a reset
 * schedule) unless freq > 0, 1 <= source <= target <= 1000 and both
 * periods are at least one tick. An interval that follows the last one
 * closely continues it seamlessly; otherwise the schedule restarts. */
int frame_interpolation_schedule_begin(FrameInterpSchedule *s, uint64_t now, uint64_t freq, double source_hz,
                                       double target_hz);
/* The same with the interval's phases running from lo to hi. */
int frame_interpolation_schedule_begin_phase(FrameInterpSchedule *s, uint64_t now, uint64_t freq, double source_hz,
                                             double target_hz, double lo, double hi);
/* The next output of the interval: 1 with its time and phase, 0 when the
 * interval has none left. */
int frame_interpolation_schedule_next(FrameInterpSchedule *s, uint64_t now, uint64_t *time, double *phase);
/* 1 with the due time when an output is due by now and by limit (missed
 * ones are passed over), else 0. */
int frame_interpolation_schedule_due(FrameInterpSchedule *s, uint64_t now, uint64_t limit, uint64_t *time);
void frame_interpolation_schedule_consume(FrameInterpSchedule *s);
/* The interval end in whole ticks (0 when there is none). */
uint64_t frame_interpolation_schedule_end(const FrameInterpSchedule *s);

void frame_flip_tracker_reset(FrameFlipTracker *t);
/* A new picture: the capture was forced (sizes changed), there is no valid
 * capture, the frame drew new content, or the display origin moved. */
int frame_flip_is_new_frame(int forced, int valid_captures, int new_content, int origin_x, int origin_y, int last_x,
                            int last_y);
/* One VBlank: the phase of this VBlank's picture (*now) and of the next
 * (*next) within the cadence; returns the VBlanks since the last new
 * picture before this one was counted. */
uint32_t frame_flip_tracker_vblank(FrameFlipTracker *t, int is_new, double *now, double *next);

#ifdef __cplusplus
}
#endif

#endif
