/* The two ways the runtime stops: a start-up error ("FATAL: ..." and exit
 * code 1) and the fatal halt of a running guest. Tests install a hook to
 * observe the message instead of losing the process. */
#ifndef PSX_FATAL_H
#define PSX_FATAL_H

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

/* Prints "FATAL: " and the formatted text (which ends in a newline) on
 * standard error and ends the process with exit code 1. */
PSX_NORETURN void psx_fatal_startup(const char *fmt, ...) PSX_PRINTF(1, 2);

/* Stops a running guest for good: message (null = "(fatal)") on standard
 * error, exit code 1. */
PSX_NORETURN void psx_fatal_halt(const char *message);

#ifdef __cplusplus
}
#endif

#endif
