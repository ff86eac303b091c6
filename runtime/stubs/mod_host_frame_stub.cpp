#include "mods/mod_host_frame.h"

// No mod runtime here: audio not synchronised, nothing noted.
extern "C" int psx_audio_sync_enabled(void) { return 0; }
extern "C" void mod_runtime_note_vsync_forced_off(void) {}
extern "C" int psx_mod_netplay_savestates_supported(void) { return 1; }
