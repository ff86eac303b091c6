/*
 * Holds a requested size as a flag until psx_ram_apply_size_request turns it into the mask the
 * size functions read: 0x7FFFFF for 8 MiB, 0x1FFFFF for 2 MiB.
 */
#include "core/psx_ram_geometry.h"

namespace {
int s_ram_8mb_requested;
}

extern "C" {

uint32_t g_psx_ram_mask = 0x1FFFFFu;

int psx_mod_set_main_ram_8mb(int flag) {
    s_ram_8mb_requested = flag != 0;
    return 1;
}

void psx_ram_reset_size_request(void) { s_ram_8mb_requested = 0; }

void psx_ram_apply_size_request(void) {
    g_psx_ram_mask = (s_ram_8mb_requested ? 0x800000u : 0x200000u) - 1u;
}

uint32_t memory_get_ram_bytes(void) { return psx_ram_size(); }
int psx_ram_8mb_active(void) { return psx_ram_size() > 0x200000u; }

} // extern "C"
