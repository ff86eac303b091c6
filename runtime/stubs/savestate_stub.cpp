#include "savestate/savestate.h"

extern "C" int32_t g_boot_state_cpu_timing_restored;
int32_t g_boot_state_cpu_timing_restored;
