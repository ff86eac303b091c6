#include "mods/mod_runtime.h"

// No mod is loaded and no title declares rollback support until the mod
// runtime lands.
extern "C" int psx_mod_host_output_scope(void) { return 0; }
extern "C" int psx_mod_netplay_rollback_supported(void) { return 0; }
extern "C" void mod_runtime_on_vblank(void) {}
extern "C" int mod_texture_packet_bank(uint32_t, const uint32_t *, int) { return 0; }
extern "C" int mod_texture_packet_precision(uint32_t, float *, float *) { return 0; }
