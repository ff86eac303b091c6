#include "exec/overlay_loader.h"

// No overlay routines are loaded: nothing to re-validate.
extern "C" {
void overlay_loader_note_code_write(void) {}
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_resync_validation_after_restore(void) {}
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
