#include "mods/mod_host_frame.h"

// No disc requests reach the tray from mods.
extern "C" int mod_runtime_disc_request(int *flags) {
    if (flags) *flags = 0;
    return 0;
}
extern "C" int psx_mod_netplay_savestates_supported(void) { return 1; }
