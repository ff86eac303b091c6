#include "core/mod_memory.h"

// Without the journal a render-pass store into an arena could not be
// rolled back, so it is refused.
extern "C" int rp_mod_journal(uint8_t *, uint32_t, uint32_t, uint32_t) { return 0; }
