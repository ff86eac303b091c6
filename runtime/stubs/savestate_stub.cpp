#include "savestate/savestate.h"

// No game option is armed for persistence until save states land.
extern "C" void psx_rewind_shutdown(void) {}
extern "C" void game_options_save_now(void) {}
