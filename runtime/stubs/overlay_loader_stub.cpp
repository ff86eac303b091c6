#include "exec/overlay_loader.h"
#include "exec/overlay_module.h"

// No shadow comparison runs and no native-block list is kept: the loader's
// requests of them find nothing to do. The escape fix-ups still do the
// module interface's part.
extern "C" {
void overlay_loader_shadow_escape_fixup(uint64_t, uint32_t) { overlay_module_escape_fixup(); }
int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
void overlay_loader_shadow_scheduler_escape_fixup(void) { overlay_module_escape_fixup(); }
int psx_overlay_shadow_diff_active(void) { return 0; }
int overlay_loader_set_diff_mode(int on) { return on != 0; }
void overlay_loader_set_diff_addr(uint32_t) {}
}
