#include "savestate/savestate.h"

// Rewind answers neutrally until it lands: nothing is captured, nothing to
// stop.
extern "C" {
void psx_rewind_poll(struct CPUState *, uint32_t) {}
void psx_rewind_shutdown(void) {}
}
