/* What exception delivery asks of guest execution: run a handler through
 * the dispatch loop, whether a PC has code to dispatch to, the scheduler's
 * escape, a guest thread's saved context and the HLE scheduler's state.
 * The core owns the table and the execution state it shares with the
 * dispatch loop and the interpreter (core/exceptions.h); guest execution
 * installs its answers at start-up. With nothing installed a handler is not
 * run, no PC is dispatchable, there is no scheduler and an escape is fatal.
 *
 * Plain C99. */
#ifndef PSX_GUEST_EXEC_SEAM_H
#define PSX_GUEST_EXEC_SEAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

typedef struct PsxGuestExecSeam {
    void (*dispatch)(struct CPUState *cpu, uint32_t pc);
    int (*is_dispatchable)(uint32_t pc);
    /* Never returns (psx_scheduler_escape, core/psx_escape.h). */
    void (*scheduler_escape)(uint32_t code, uint32_t arg);
    void (*save_context_to_tcb)(struct CPUState *cpu, uint32_t tcb, uint32_t resume_pc);
    int (*hle_scheduler_enabled)(void);
    int (*scheduler_top_level_resume_active)(void);
} PsxGuestExecSeam;

/* Every member must be set; null puts the stand-ins back. A handler runner
 * set for a test (psx_exception_set_dispatch) stays in place. */
void psx_guest_exec_install(const PsxGuestExecSeam *seam);

#ifdef __cplusplus
}
#endif

#endif
