/* Test seam of the debug server: shorter deadlines than a person at a
 * client needs, and one extra command ahead of the table. Tests only. */
#ifndef PSX_DEBUG_SERVER_SEAM_H
#define PSX_DEBUG_SERVER_SEAM_H

#include "diag/debug_commands.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Milliseconds a connection may take to send its line (5000), and that a
 * request waits for the emulation thread's reply (30000); 0 keeps one. */
void debug_server_test_set_deadlines(int read_ms, int reply_ms);
/* name runs handler before the table is searched; null clears it. */
void debug_server_test_set_command(const char *name, DebugCommandHandler handler);

#ifdef __cplusplus
}
#endif

#endif
