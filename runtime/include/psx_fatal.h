/* The two ways the runtime stops: a start-up error ("FATAL: ..." and exit
 * code 1) and the fatal halt of a running guest. Tests install a hook to
 * observe the message instead of losing the process. */
#ifndef PSX_FATAL_H
#define PSX_FATAL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__TINYC__)
#define PSX_NORETURN __attribute__((noreturn))
#define PSX_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define PSX_NORETURN
#define PSX_PRINTF(f, a)
#endif

/* Receives the full message and the exit code. It must not return (a test
 * hook throws or jumps); if it does, the process exits as usual. */
typedef void (*psx_fatal_hook_fn)(const char *message, int exit_code);
void psx_fatal_set_hook(psx_fatal_hook_fn hook);

/* What the fatal halt asks of the diagnostics above it; they register it
 * (null members, or no table, are skipped: the halt then just exits 1).
 * - report: writes the last-run report and the fatal dump once; 1 on the
 *   first call, with the report's path in path ("" when none is known);
 * - serving: 1 while a debug server listens (its port in *port);
 * - serve: one round of the debug server;
 * - stop_requested: 1 once a stop signal asked the process to end;
 * - stop_fd: the descriptor a stop signal makes readable (-1: none);
 * - reason: the fatal reason the diagnostics hold (null: this halt's). */
typedef struct PsxFatalHaltHooks {
    int (*report)(const char *reason, char *path, size_t cap);
    int (*serving)(unsigned *port);
    void (*serve)(void);
    int (*stop_requested)(void);
    int (*stop_fd)(void);
    const char *(*reason)(void);
} PsxFatalHaltHooks;
void psx_fatal_set_halt_hooks(const PsxFatalHaltHooks *hooks);

/* Prints "FATAL: " and the formatted text (which ends in a newline) on
 * standard error and ends the process with exit code 1. */
PSX_NORETURN void psx_fatal_startup(const char *fmt, ...) PSX_PRINTF(1, 2);

/* Stops a running guest for good: message (null = "(fatal)") on standard
 * error, the report, exit code 1. While a debug server listens the
 * process stays up serving it, until a stop signal arrives. */
PSX_NORETURN void psx_fatal_halt(const char *message);

#ifdef __cplusplus
}
#endif

#endif
