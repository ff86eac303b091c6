/* The guest's outermost loop: runs guest code from the context's PC until
 * the guest exits or the host asks to leave. */
#ifndef PSX_SCHEDULER_H
#define PSX_SCHEDULER_H

#include <setjmp.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

typedef struct PsxSchedEscape {
    uint32_t code;
    uint32_t arg; /* PC or TCB address */
} PsxSchedEscape;

extern PsxSchedEscape g_sched_escape;
extern jmp_buf g_scheduler_jmpbuf;
int psx_scheduler_top_level_resume_active(void);

void psx_scheduler_run(struct CPUState *cpu);
int psx_return_to_lobby_requested(void);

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
