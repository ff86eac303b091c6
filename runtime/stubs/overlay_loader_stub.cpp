#include "exec/overlay_loader.h"

// No overlay routines are loaded: nothing to re-validate.
extern "C" {
void overlay_loader_note_code_write(void) {}
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_resync_validation_after_restore(void) {}
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
int32_t g_call_unit_depth;
}
