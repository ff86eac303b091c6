#include "savestate/savestate.h"

#include <cstdio>

// No state is loaded and no game option is armed for persistence until
// save states land.
extern "C" {
int32_t g_boot_state_cpu_timing_restored;
int32_t g_psx_savestate_pending;
void savestate_poll(struct CPUState *, uint32_t) {}
void psx_rewind_poll(struct CPUState *, uint32_t) {}
void psx_rewind_shutdown(void) {}
void game_options_save_now(void) {}
// Nothing can be kept without the persistence store: no field is armed.
int game_options_configure(int, const char *const *, const uint32_t *, const int32_t *, const int32_t *,
                           const int32_t *, const char *) {
    return 0;
}
// No slot files are named until save states land: the scope has nothing to
// change.
void savestate_set_disc_scope(int) {}
// No operation has run: generation 0 and no slot.
void savestate_get_status(SavestateStatus *out) {
    if (out) *out = SavestateStatus{0, 0, 0, 0, -1};
}
int savestate_status_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    return std::snprintf(buf, size_t(size),
                         "\"generation\":0,\"pending\":0,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":-1,"
                         "\"polls\":0,\"wait\":\"\"");
}
// No slot file is written and no request is taken until save states land.
int savestate_slot_exists(int) { return 0; }
int savestate_request_save(int) { return 0; }
int savestate_request_load(int) { return 0; }
int savestate_title_blocked(void) { return 0; }
int savestate_set_title_blocked(int) { return 0; }
}
