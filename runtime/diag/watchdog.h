/* The freeze watchdog: a thread that samples the emulator every 100 ms,
 * keeps the last 64 samples, rewrites "psx_freeze_heartbeat.json" in the
 * diagnostics folder (by rename) and classifies the last 20 samples.
 * When a freeze is named, the dump policy decides whether a freeze dump
 * "psx_freeze_dump_<backend>_<epoch>_<seq>.json" is written: the state,
 * the sample ring, the debug server's trace rings, the main thread's
 * native stack (captured on the main thread by a real-time signal with
 * backtrace(), resolved on the watchdog thread with dladdr) and the guest
 * CPU. A fatal stop writes one freeze dump directly and then no automatic
 * dump follows. The emulator feeds nothing: the thread reads its counters
 * without locks. */
#ifndef PSX_WATCHDOG_H
#define PSX_WATCHDOG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    FREEZE_KIND_NONE = 0,
    FREEZE_KIND_HARD = 1,
    FREEZE_KIND_REENTRY_STORM = 2,
    FREEZE_KIND_SLOW_FRAMES = 3,
    FREEZE_KIND_FATAL = 4,
    FREEZE_KIND_SPIN = 5,
};
/* "hard_freeze", "reentry_storm", "slow_frames", "fatal", "spin_freeze",
 * "(none)" for 0 and "unknown" for anything else. */
const char *freeze_kind_name(int kind);

typedef struct FreezeSample {
    uint64_t frame;
    uint64_t reentries;
    uint64_t dirty_insns;
    uint64_t fn_store; /* current function << 32 | last store PC */
} FreezeSample;

/* The freeze kind of count samples (oldest first); diversity is the count
 * of distinct guest functions seen (-1 unknown, 9 for more than eight);
 * media_active (may be null) says whether a movie decoded within frames. */
int freeze_wedge_classify(const FreezeSample *s, int count, int diversity, int (*media_active)(uint32_t frames));
/* Distinct guest functions among profile positions [max(first, oldest),
 * end): 1..8, 9 for more, -1 when no sample was usable. read gives the
 * sample's function and whether it was taken in an exception (0 when the
 * position cannot be read). */
int freeze_window_fn_diversity(uint64_t first, uint64_t end, uint64_t oldest,
                               int (*read)(uint64_t pos, uint32_t *fn, int *in_exception));

typedef struct FreezeDumpPolicy {
    uint32_t dumps_written, dumps_failed, suppressed;
    uint32_t quiet, episode_kind, attempt_kind;
    uint32_t fail_other, fail_hard;
    uint32_t latch_other, latch_hard;
    uint32_t in_episode;
} FreezeDumpPolicy;
/* 1 when a dump is to be written now for kind. */
int freeze_dump_policy_observe(FreezeDumpPolicy *p, int kind, int suppress);
/* Books the attempt the last observe announced. */
void freeze_dump_policy_record_result(FreezeDumpPolicy *p, int ok);

/* "psx_freeze_dump_%s_%lld_%u.json" into buf; 1 when it fits. */
int freeze_dump_format_path(char *buf, size_t size, const char *backend, int64_t epoch, uint32_t seq);

/* Main thread, once per process, after the memory cards are set up: the
 * backend name (null or empty keeps "psx-runtime", cut to 31 characters)
 * and the heartbeat thread. 1 when running (also for a second call), 0
 * when the thread could not start. */
int freeze_heartbeat_start(const char *backend);
/* Pauses (non-zero) or resumes classification; the heartbeat file is
 * still rewritten. */
void freeze_heartbeat_set_paused(int paused);
/* Once per process: the fatal freeze dump (kind "fatal"). */
void freeze_heartbeat_fatal_dump(const char *reason);
/* The same from a crash signal handler: the watchdog thread writes the
 * dump while the handler waits (at most a few seconds); nothing when the
 * watchdog is not running or the crash is on its own thread. */
void freeze_heartbeat_fatal_dump_from_signal(const char *reason);

#ifdef __cplusplus
}
#endif

#endif
