/*
 * Answers 1 unconditionally, without asking any mod about its state.
 */
#include "mods/mod_host_frame.h"

extern "C" int psx_mod_netplay_savestates_supported(void) { return 1; }
