#include "gte/pgxp.h"

// No precise-geometry layer yet: there are no shadows to drop.
extern "C" void pgxp_invalidate_word(uint32_t) {}
