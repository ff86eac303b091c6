/*
 * No detector state is kept here, so the reset changes nothing.
 */
#include "core/idle_skip.h"

extern "C" void psx_idle_skip_reset_detector(uint64_t) {}
