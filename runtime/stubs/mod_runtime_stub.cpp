#include "mods/mod_runtime.h"

// No mod is loaded and no title declares rollback support until the mod
// runtime lands.
extern "C" {
uint32_t g_psx_mod_guest_functions;
int (*g_psx_func_override_hook)(struct CPUState *, uint32_t);
}
extern "C" int psx_mod_dispatch_guest_function(struct CPUState *, uint32_t) { return 0; }
extern "C" void mod_runtime_function_entry_context_save(PsxModEntryContext *out) { *out = PsxModEntryContext{}; }
extern "C" void mod_runtime_function_entry_context_restore(const PsxModEntryContext *) {}
extern "C" int psx_mod_host_output_scope(void) { return 0; }
extern "C" int psx_mod_netplay_rollback_supported(void) { return 0; }
