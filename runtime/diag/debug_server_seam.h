/* Test seam of the debug server: shorter deadlines than a person at a
 * client needs. Tests only. */
#ifndef PSX_DEBUG_SERVER_SEAM_H
#define PSX_DEBUG_SERVER_SEAM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Milliseconds a connection may take to send its line (5000), and that a
 * request waits for the emulation thread's reply (30000); 0 keeps one. */
void debug_server_test_set_deadlines(int read_ms, int reply_ms);

#ifdef __cplusplus
}
#endif

#endif
