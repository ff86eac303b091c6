/* Blank memory-card files for the launcher's "New card": a formatted
 * 131072-byte card (the serial port's own formatter, sio/memcard.h) built
 * in a temporary file beside the target, fsynced, and published only
 * where nothing is yet (never over an existing file), with mode 0600. On
 * any failure nothing is left at the path or beside it. Launcher main
 * thread. */
#ifndef PSX_LAUNCHER_MEMCARD_H
#define PSX_LAUNCHER_MEMCARD_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 on success; -1 with a one-line reason in err (may be null) naming the
 * file. */
int launcher_memcard_create(const char *path, char *err, size_t err_cap);
/* The same without a reason. */
int recompui_memcard_format_file(const char *path);

#ifdef __cplusplus
}
#endif

#endif
