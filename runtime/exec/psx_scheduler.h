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

extern PsxSchedEscape g_sched_escape;
extern uint32_t g_in_scheduler_run;
extern uint32_t g_sched_top_level_resume;
extern uint32_t g_sched_restore_edge_check;
extern uint32_t g_return_to_lobby_req;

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
