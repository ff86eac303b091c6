#include "savestate/savestate.h"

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
}
