/* Named start-up marks: with PSX_LAUNCHER_BOOT_TIMING (or LNG_BOOT_TIMING)
 * on, each mark prints its time since the previous and the first mark to
 * standard error. Used by the host's start-up and the launcher; main
 * thread. */
#ifndef PSX_LAUNCHER_TIMING_H
#define PSX_LAUNCHER_TIMING_H

#ifdef __cplusplus
extern "C" {
#endif

void launcher_boot_timing_mark(const char *name);

#ifdef __cplusplus
}
#endif

#endif
