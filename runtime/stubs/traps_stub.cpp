#include "core/exceptions.h"

// Syscalls and guest threads: without them there is no HLE scheduler and
// only the two "no PC" values are refused.
extern "C" {
int psx_hle_scheduler_enabled(void) { return 0; }
int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXC_SENTINEL_PC; }
void psx_save_context_to_tcb(struct CPUState *, uint32_t, uint32_t) {}
}
