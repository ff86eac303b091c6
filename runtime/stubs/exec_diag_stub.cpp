#include "exec/exec_diag.h"

// No game text is native in this build.
extern "C" {
int psx_game_address_in_text(uint32_t) { return 0; }
}
