/* The escape road of guest execution: the only two ways to abandon a
 * chain of native calls. Each jump buffer is file-static in the module
 * that owns its frame and is reached through one function here:
 * - the scheduler's top-level frame (exec/psx_scheduler.cpp), for a guest
 *   thread switch, a save-state restore, a return to the lobby or a fatal
 *   condition: psx_scheduler_escape;
 * - the frame of the exception handler being run (core/exceptions.cpp),
 *   for an escape out of the handler: deferred_exception_longjmp
 *   (core/exceptions.h).
 * Nothing else longjmps. Code between a frame and its escape is C-style:
 * nothing on that road owns a destructor. */
#ifndef PSX_ESCAPE_H
#define PSX_ESCAPE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the scheduler does when it is escaped to. */
enum {
    PSX_SCHED_ESC_NONE = 0,
    PSX_SCHED_ESC_RESUME_TCB = 1, /* resume the current kernel TCB's thread */
    PSX_SCHED_ESC_RESUME_PC = 2,  /* resume at the argument PC */
    PSX_SCHED_ESC_FINISHED = 3,   /* the guest finished */
    PSX_SCHED_ESC_LOBBY = 4,      /* return to the lobby */
    PSX_SCHED_ESC_FATAL = 5
};

/* Stores the escape (arg: a PC or a TCB address) and jumps to the
 * scheduler's frame. Only called while the scheduler runs. */
__attribute__((noreturn)) void psx_scheduler_escape(uint32_t code, uint32_t arg);

#ifdef __cplusplus
}
#endif

#endif
