/*
 * The boot reset has no state to clear and returns at once.
 */
#include "core/dirty_ram.h"

extern "C" void dirty_ram_reset_for_boot(void) {}
