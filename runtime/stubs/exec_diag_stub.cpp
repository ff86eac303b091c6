#include "exec/exec_diag.h"

// No game text is native in this build.
extern "C" {
int psx_game_address_in_text(uint32_t) { return 0; }
int psx_game_text_native_ok(uint32_t) { return 0; }
void dirty_ram_xprobe_call_note(struct CPUState *, uint32_t, uint32_t, int) {}
}
