#include "mods/mod_runtime.h"

// No mod is loaded and no title declares rollback support until the mod
// runtime lands.
extern "C" int psx_mod_host_output_scope(void) { return 0; }
extern "C" int psx_mod_netplay_rollback_supported(void) { return 0; }
extern "C" void mod_runtime_on_vblank(void) {}

extern "C" uint32_t mod_runtime_disc_extent_start(void) { return 0; }
extern "C" uint32_t mod_runtime_disc_sector_count(uint32_t base_sector_count) { return base_sector_count; }
extern "C" int mod_runtime_read_disc_extent(uint32_t, int, uint8_t *, uint32_t) { return 0; }
extern "C" void mod_runtime_patch_disc_sector(uint32_t, int, uint8_t *, int) {}
extern "C" int mod_runtime_cdda_track_count(void) { return 0; }
extern "C" uint32_t mod_runtime_cdda_track_start(int) { return 0; }
extern "C" int mod_runtime_read_cdda_sector(uint32_t, uint8_t *, uint32_t, uint32_t *) { return 0; }
