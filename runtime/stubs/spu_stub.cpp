/*
 * Reads sound registers as zero and discards whatever is written.
 */
#include "spu/spu.h"

extern "C" uint32_t spu_read(uint32_t) { return 0; }
extern "C" void spu_write(uint32_t, uint32_t) {}
