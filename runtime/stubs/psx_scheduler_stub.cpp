#include <cstring>

#include "exec/psx_scheduler.h"
#include "psx_fatal.h"

// Without the dispatcher no guest code can run: stopping with the reason
// is the only honest answer.
extern "C" void psx_scheduler_run(struct CPUState *) {
    psx_fatal_halt("guest execution is not available in this build (no dispatcher)");
}
extern "C" int psx_return_to_lobby_requested(void) { return 0; }
extern "C" void psx_scheduler_slice_diag(PsxSliceDiag *out) { std::memset(out, 0, sizeof *out); }

extern "C" {
PsxSchedEscape g_sched_escape;
jmp_buf g_scheduler_jmpbuf;
int psx_scheduler_top_level_resume_active(void) { return 0; }
}
