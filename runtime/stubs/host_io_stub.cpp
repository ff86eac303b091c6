#include "hostio/host_io.h"

// No window or player is opened until host video and input land.
extern "C" void psx_local_mouse_clear(void) {}
extern "C" void host_players_close(void) {}
