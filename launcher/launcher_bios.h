/* The records and callbacks through which the launcher asks the host about
 * a BIOS: the verdict of one check, and the one-time preparation of a
 * retail dump with its progress. Plain C: the launcher is its own unit. */
#ifndef PSX_LAUNCHER_BIOS_H
#define PSX_LAUNCHER_BIOS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Cleared by the host before it fills it. */
typedef struct RecompLauncherCBiosVerify {
    int usable;
    int image_mismatch;
    char status[160];
    int needs_action;
    int reserved; /* never written by the host */
} RecompLauncherCBiosVerify;

typedef int (*RecompLauncherBiosVerifyFn)(const char *bios_path, RecompLauncherCBiosVerify *out);
typedef void (*RecompLauncherProgressFn)(void *ctx, float fraction, const char *text);
typedef int (*RecompLauncherBiosPrepareFn)(const char *bios_path, char *err, size_t err_size,
                                           RecompLauncherProgressFn progress, void *progress_ctx);

#ifdef __cplusplus
}
#endif

#endif
