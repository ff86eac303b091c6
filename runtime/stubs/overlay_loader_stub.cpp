#include "exec/overlay_loader.h"

// No overlay routines are loaded: nothing to re-validate.
extern "C" {
void overlay_loader_note_code_write(void) {}
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_resync_validation_after_restore(void) {}
uint32_t overlay_loader_call_unit_depth(void) { return 0; }
void overlay_loader_shadow_escape_fixup(uint64_t, uint32_t) {}
int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
int32_t g_call_unit_depth;
}

// No module is loaded: every native offer declines.
extern "C" {
int overlay_loader_is_candidate(uint32_t) { return 0; }
int overlay_loader_dispatch(struct CPUState *, uint32_t) { return 0; }
int overlay_loader_call_native(struct CPUState *, uint32_t) { return 0; }
int psx_overlay_resident_crc_at(uint32_t, uint32_t *crc) {
    if (crc) *crc = 0;
    return 0;
}
}
