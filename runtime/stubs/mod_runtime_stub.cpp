#include "mods/mod_runtime.h"

// No mod is loaded and no title declares rollback support until the mod
// runtime lands.
extern "C" {
uint32_t g_psx_mod_guest_functions;
}
extern "C" int psx_mod_dispatch_guest_function(struct CPUState *, uint32_t) { return 0; }
extern "C" int psx_mod_host_output_scope(void) { return 0; }
extern "C" int psx_mod_netplay_rollback_supported(void) { return 0; }
extern "C" void mod_runtime_on_vblank(void) {}
extern "C" int psx_mod_function_entry_active(void) { return 0; }
extern "C" void *mod_runtime_function_entry_context_save(void) { return nullptr; }
extern "C" void mod_runtime_function_entry_context_restore(void *) {}
