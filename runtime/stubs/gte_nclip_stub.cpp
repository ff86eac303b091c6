#include "gte/gte_nclip.h"

// No precise winding: the native NCLIP result stands.
extern "C" void gte_nclip_clear_zero_safe(void) {}
extern "C" int gte_nclip_exact_sign(int32_t native_mac0, uint32_t) { return (native_mac0 > 0) - (native_mac0 < 0); }

int32_t gte_nclip_precision(Quorvalen::GTE::GTEState &, int32_t native_mac0) { return native_mac0; }
