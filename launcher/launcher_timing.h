/* Named start-up marks recorded for the launcher's timing view. */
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
