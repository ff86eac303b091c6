#include "exec/overlay_loader.h"
#include "exec/overlay_module.h"

// No overlay routines are loaded: nothing to re-validate. The escape
// fix-ups still do the module interface's part.
extern "C" {
void overlay_loader_note_code_write(void) {}
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_resync_validation_after_restore(void) {}
void overlay_loader_shadow_escape_fixup(uint64_t, uint32_t) { overlay_module_escape_fixup(); }
int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
void overlay_loader_shadow_scheduler_escape_fixup(void) { overlay_module_escape_fixup(); }
}

// No module is loaded: every native offer declines.
extern "C" {
int overlay_loader_dispatch(struct CPUState *, uint32_t) { return 0; }
int overlay_loader_call_native(struct CPUState *, uint32_t) { return 0; }
int psx_overlay_resident_crc_at(uint32_t, uint32_t *crc) {
    if (crc) *crc = 0;
    return 0;
}
}

// No routine is registered and nothing is compared: the cache start-up's
// requests of registration and dispatch find nothing to do.
extern "C" {
int psx_overlay_shadow_diff_active(void) { return 0; }
int overlay_loader_active_covers(uint32_t) { return 0; }
int overlay_loader_candidate_table_full(void) { return 0; }
void overlay_loader_registration_reset(void) {}
void overlay_loader_preload_resident(void) {}
void overlay_loader_mark_registered_exact(void) {}
void overlay_loader_perf_diag_enable(void) {}
int overlay_loader_set_native_exec(int on) { return on != 0; }
int overlay_loader_set_diff_mode(int on) { return on != 0; }
void overlay_loader_set_diff_addr(uint32_t) {}
int overlay_loader_native_block_add(uint32_t) { return 0; }
}
