/* The local debug server and the trace feeds the runtime writes into. The
 * server is off unless debug_server_init is called (the host does so for
 * --debug-port N): it then listens on 127.0.0.1 only and takes one request
 * line per connection. Its I/O thread "psx-dbg-io" serves up to 128
 * connections at once without blocking on any of them, so an idle or slow
 * client delays no other; the emulation thread runs the queued commands
 * one at a time at its debug_server_poll calls, between guest instructions
 * and in the host's modal loops. The I/O thread never touches emulation
 * state. Every reply is one line. */
#ifndef PSX_DEBUG_SERVER_H
#define PSX_DEBUG_SERVER_H

#include <stddef.h>
#include <stdint.h>

#include "psx_fatal.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

extern uint32_t g_debug_last_store_pc;
extern uint32_t g_debug_current_func_addr;
extern uint32_t g_psx_last_fn_entry;
extern int32_t g_ram_read_watch_active;
/* CPU context registered with the debug server, or null. */
extern struct CPUState *debug_cpu_ptr;
/* Frames presented so far; devices stamp their records with its low 32 bits. */
extern uint64_t s_frame_count;

void debug_server_trace_mmio_read(uint32_t p, uint32_t value, uint32_t width);
void debug_server_trace_mmio_write(uint32_t p, uint32_t value, uint32_t width);
void debug_server_trace_ram_read_watch(uint32_t p, uint32_t value);
void debug_server_set_cpu(struct CPUState *cpu);
/* A native table dispatch of key. */
void debug_server_trace_dispatch(uint32_t key);
/* Holds the guest while the server has it paused. */
void debug_server_wait_if_paused(void);

/* --- The server ---------------------------------------------------- */

/* Starts the server on port (values of 0 or less keep 4370). A failed
 * set-up prints why on standard output and leaves the server off; the
 * session goes on without it. A second call while it runs does nothing. */
void debug_server_init(int port);
/* Emulation thread: runs at most one pending request; returns at once
 * while the server is off or a command is already running. */
void debug_server_poll(void);
/* Stops and joins the I/O thread and closes the sockets. Safe when the
 * server never started, and more than once. */
void debug_server_shutdown(void);
/* Each pointer may be null: 1 while listening, the port, the errno of the
 * last failed set-up step (0 if none). */
void debug_server_get_status(int *listening, unsigned *port, int *listen_err);
/* No connection is held open between requests: always 0. */
int debug_server_is_connected(void);
/* Milliseconds spent inside blocking sends so far. */
uint64_t debug_server_get_tcp_stall_ms(void);
/* Sends dropped by count: none are, so always 0. */
uint64_t debug_server_get_tcp_drops(void);

/* The host's orderly end of the process, run by the `quit` command once its
 * reply has reached the client: it records the exit origin it is given,
 * shuts the runtime down and does not return. Without one, quit records the
 * origin, stops the server and exits with 0. */
void debug_server_set_quit_handler(void (*end_process)(const char *origin));
/* Run on the emulation thread just before and just after each command:
 * guest execution installs its lockstep check's pause here, so a
 * command's guest accesses are not taken for the guest's own. Without
 * them, nothing runs around a command. Either may be null. */
void debug_server_set_command_bracket(void (*begin)(void), void (*end)(void));
/* The command table: runs one request line (replying through the calls
 * below). The table sits above the machine, so the host hands it over
 * before starting the server; without one every line gets the "unknown
 * command" reply. */
void debug_server_set_command_runner(void (*run)(const char *line));
/* Inside a command: its reply waits until a file write handed to another
 * thread is done (debug_server_write_done with the token returned). 0
 * outside a command. */
uint64_t debug_server_hold_reply(void);
/* Any thread: the held write of token is done; a non-empty error replaces
 * the command's reply with an error line carrying it. */
void debug_server_write_done(uint64_t token, const char *error);
/* 1 while a command runs (on the emulation thread). */
int debug_server_in_command(void);

/* Called by the quit command: the process ends after this command's reply
 * has been sent. A reply that is discarded (the client timed out) cancels
 * it. */
void debug_server_request_quit(void);

/* --- Replies (emulation thread, inside a command) ------------------ */

/* Appends text and a newline to the reply. Outside a command it does
 * nothing. A reply that would pass 64 MiB, or whose text cannot be
 * formatted, is replaced as a whole by one error line ("reply too large",
 * "reply format failed"): a client never gets a cut line. */
void debug_server_send_line(const char *text);
void debug_server_send_fmt(const char *fmt, ...) PSX_PRINTF(1, 2);
/* {"id":id,"ok":false,"error":"<message, escaped>"} */
void debug_server_send_error(int id, const char *message);

/* A listing reply: a head that opens an array, items separated by commas,
 * and a tail. Items stop once the line would pass max_bytes (0: the reply
 * limit); a cut array is still closed and the reply then carries
 * "truncated":true before the tail's members. */
typedef struct DebugListing {
    size_t line_start; /* reply offset where the line begins */
    size_t limit;      /* the line's largest size for items */
    int items;         /* items written */
    int cut;           /* an item did not fit */
    size_t item_start; /* reply offset where the last item (with its comma) began */
} DebugListing;
/* head must end with the array's '['. */
void debug_listing_begin(DebugListing *l, size_t max_bytes, const char *head_fmt, ...) PSX_PRINTF(3, 4);
/* 1 when the item was added, 0 when the listing is cut. */
int debug_listing_item(DebugListing *l, const char *item_fmt, ...) PSX_PRINTF(2, 3);
/* Takes back the item just added (when an action it announced failed), so
 * a shorter one can stand in its place. */
void debug_listing_take_back(DebugListing *l);
/* Closes the array; tail holds the remaining members and the closing '}'
 * (for example ",\"emitted\":%d}"). Ends the line. */
void debug_listing_end(DebugListing *l, const char *tail_fmt, ...) PSX_PRINTF(2, 3);

#ifdef __cplusplus
}
#endif

#endif
