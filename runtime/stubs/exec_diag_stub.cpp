#include "exec/exec_diag.h"

// No game text is native and no call/return window is armed until the
// execution diagnostics land.
extern "C" {
int psx_game_address_in_text(uint32_t) { return 0; }
int callret_armed(void) { return 0; }
}
