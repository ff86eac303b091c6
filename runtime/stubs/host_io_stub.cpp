#include "hostio/host_io.h"

// No window, audio device or player is opened until host I/O lands.
extern "C" void psx_local_mouse_clear(void) {}
extern "C" void host_audio_shutdown(void) {}
extern "C" void host_players_close(void) {}
