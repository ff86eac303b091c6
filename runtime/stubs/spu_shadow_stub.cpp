#include "spu/spu_shadow.h"

// Without the shadow mixer the canonical mix is always the output.
extern "C" int spu_shadow_enabled(void) { return 0; }
extern "C" void spu_shadow_reset(void) {}
extern "C" void spu_shadow_process(int16_t *, int) {}
