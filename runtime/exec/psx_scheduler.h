/* The guest's outermost loop: runs guest code from the context's PC until
 * the guest exits or the host asks to leave. It owns the scheduler jump
 * buffer: code that must abandon the current native call chain (a guest
 * thread switch, a save-state restore, a return to the lobby, a fatal
 * condition) leaves through psx_scheduler_escape (core/psx_escape.h).
 * main calls psx_scheduler_run once. */
#ifndef PSX_SCHEDULER_H
#define PSX_SCHEDULER_H

#include <stdint.h>

#include "core/psx_escape.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

typedef struct PsxSchedEscape {
    uint32_t code;
    uint32_t arg; /* PC or TCB address */
} PsxSchedEscape;

/* The run's state: the last escape, whether the run is on, the pending
 * top-level resume and its interrupt-edge check, the lobby request and a
 * thread switch the run completes after its dispatch returns. */
typedef struct PsxSchedState {
    PsxSchedEscape escape;
    uint32_t in_run;
    uint32_t top_level_resume;
    uint32_t restore_edge_check;
    uint32_t return_to_lobby_req;
    uint32_t switch_target;
} PsxSchedState;
const PsxSchedState *psx_scheduler_state(void);
/* The state and the switch ring back to none (outside the run). */
void psx_scheduler_reset(void);

void psx_scheduler_run(struct CPUState *cpu);
/* After a state restore: continue at pc from the top level. */
void psx_scheduler_resume_at(uint32_t pc);
int psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
/* Inside the run the request escapes at once; outside it is only noted. */
void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);

/* Thread switches made by the run loop. */
#define PSX_SCHED_SWITCH_RING_LEN 256u
typedef struct PsxSchedSwitch {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    uint32_t new_tcb;
    uint32_t old_tcb;
    uint32_t pc;
    uint32_t ra;
    uint32_t sp;
} PsxSchedSwitch;
uint64_t psx_sched_switch_seq(void);
const PsxSchedSwitch *psx_sched_switch_entry(uint64_t seq);

/* Why the last precise slice left the scheduler, for the end-of-run line. */
typedef struct PsxSliceDiag {
    uint64_t slice_fired;
    uint64_t slice_irq_taken;
    uint64_t dirty_insns;
    uint32_t exit_pc;
    uint32_t reason;
    uint32_t iter;
    uint32_t dispatchable;
    uint32_t dirty;
    uint32_t in_text;
    uint32_t want;
} PsxSliceDiag;

void psx_scheduler_slice_diag(PsxSliceDiag *out);

#ifdef __cplusplus
}
#endif

#endif
