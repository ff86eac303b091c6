/*
 * Records nothing; the read hook must pass its value through, since callers receive the result.
 */
#include "exec/lockstep.h"

extern "C" {
int32_t g_ls_mode;
int32_t g_ls_suppress_record;
int32_t g_ls_replay_active;
uint32_t ls_read_hook(uint32_t, uint32_t, uint32_t value) { return value; }
void ls_write_hook(uint32_t, uint32_t, uint32_t) {}
void ls_shadow_record_unreplayable(void) {}
void ls_note_exception_entry(void) {}
}
