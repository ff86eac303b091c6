/* The debug server's command table: every command name in its fixed order
 * with its handler, and the look-up that runs a request line. A handler
 * reads its arguments from the raw line with the field readers
 * (diag/debug_fields.h) and replies through debug_server_send_* . Handlers
 * run only on the emulation thread, inside debug_server_poll. */
#ifndef PSX_DEBUG_COMMANDS_H
#define PSX_DEBUG_COMMANDS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*DebugCommandHandler)(int id, const char *line);

typedef struct DebugCommand {
    const char *name;
    DebugCommandHandler handler;
} DebugCommand;

/* The table, ended by an entry whose name is null. Names are unique; the
 * look-up compares exactly, in table order. */
const DebugCommand *debug_command_table(void);
/* Entries before the terminator. */
int debug_command_count(void);
/* The handler of name, or null. */
DebugCommandHandler debug_command_find(const char *name);
/* Runs the command a request line names with the line's "id" (0 when
 * absent); a name missing from the table gets the "unknown command" reply.
 * An empty line runs nothing. */
void debug_command_run(const char *line);
/* Tests only: name runs handler before the table is searched; null clears
 * it. */
void debug_command_test_set(const char *name, DebugCommandHandler handler);

/* The wide composite of the displayed buffer published as a PNG at a
 * client name inside the diagnostics folder, as wide_shot writes it: 1
 * when the picture is written, 0 when the backend has no wide compositor,
 * no wide frame is shown or the file cannot be written. The capture
 * mark's picture (the host hands it to the debug hooks). */
int debug_cmd_write_wide_png(const char *name);
/* Why the last debug_cmd_write_wide_png wrote nothing ("" after a write). */
const char *debug_cmd_wide_png_error(void);

#ifdef __cplusplus
}
#endif

#endif
