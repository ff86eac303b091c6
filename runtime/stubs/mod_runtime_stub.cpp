#include "mods/mod_runtime.h"

extern "C" int psx_mod_host_output_scope(void) { return 0; }
