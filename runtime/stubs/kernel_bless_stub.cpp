/*
 * The boot reset has nothing to clear and returns at once.
 */
#include "core/kernel_bless.h"

extern "C" void psx_kernel_bless_reset_for_boot(void) {}
