/* Video presentation telemetry: every completed present adds the interval
 * since the previous one to a 4096-entry ring, and the cadence reader
 * gives mean, median, 95th and 99th percentile, maximum, hitches, span and
 * rate over a window; it also keeps the last composition the presenter
 * described. Presents come from the main and present threads, readers run
 * on the emulation thread: a sequence lock (odd while a writer updates)
 * lets a reader detect a concurrent update and retry. Nothing is recorded
 * while the recorders are off (diag_recorders.h). */
#ifndef PSX_VIDEO_TELEMETRY_H
#define PSX_VIDEO_TELEMETRY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VIDEO_TELEMETRY_RING_LEN 4096u

/* A present: ok 0 counts a skipped present; otherwise the interval since
 * the last present is stored (the first after a start or a reset stores
 * none). */
void psx_video_telemetry_present(int ok);
void psx_video_telemetry_present_at(int ok, uint64_t time_us);
/* Forgets the last present, so that the first present after the recorders
 * start again stores no interval (the time they were off is none). */
/* Forgets every interval, count and compose word (no present may be
 * counted meanwhile). */
void psx_video_telemetry_reset(void);
void psx_video_telemetry_restart(void);
/* The composed picture: path (1 = the software present), scale, source
 * size, drawable size and destination size, as the presenter gives them. */
void psx_video_telemetry_compose(int path, int scale, int a, int b, int out_w, int out_h, int c, int d);

typedef struct PsxVideoCadence {
    int valid;
    uint32_t swaps;
    double span_ms;
    double fps;
    uint32_t mean_us, p50_us, p95_us, p99_us, max_us;
    uint32_t hitches; /* intervals longer than 1.5 x the median */
} PsxVideoCadence;

/* The newest intervals whose sum stays within window_ms (all held ones
 * when window_ms < 1); reset asks the next present to start over. */
void psx_video_telemetry_cadence(int window_ms, int reset, PsxVideoCadence *out);
/* The cadence as JSON object members (no braces). Returns the length. */
int psx_video_telemetry_cadence_json(int window_ms, int reset, char *buf, int size);

typedef struct PsxVideoTelemetrySnapshot {
    uint64_t presents;
    uint64_t skipped;
    int last_ok;
    int compose_valid; /* the composition below was read whole */
    int32_t compose[8];
} PsxVideoTelemetrySnapshot;
void psx_video_telemetry_snapshot(PsxVideoTelemetrySnapshot *out);

#ifdef __cplusplus
}
#endif

#endif
