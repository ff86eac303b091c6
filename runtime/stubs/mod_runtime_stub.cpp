#include "modrt/mod_runtime.h"

// No title declares rollback support until the mod runtime lands.
extern "C" int psx_mod_netplay_rollback_supported(void) { return 0; }
extern "C" void mod_runtime_on_vblank(void) {}
