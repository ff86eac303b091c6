/*
 * Boot timing marks are dropped and their label is never read.
 */
#include "launcher/launcher_timing.h"

extern "C" void launcher_boot_timing_mark(const char *) {}
