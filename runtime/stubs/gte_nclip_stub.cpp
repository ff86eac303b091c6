#include "gte/gte_nclip.h"

// No precise winding: the native NCLIP result stands.
extern "C" void gte_nclip_clear_zero_safe(void) {}

int32_t gte_nclip_precision(Quorvalen::GTE::GTEState &, int32_t native_mac0) { return native_mac0; }
