/* Linked into tovalin only: registers the bundled BIOS backend before
 * main runs, so the registry holds it from the first call on. The tests
 * link their own backends instead. */
#include "exec/psx_bios_backend.h"

extern const psx_bios_backend QvBundledRom_psx_bios_backend;

__attribute__((constructor)) static void register_bundled_bios(void) {
    psx_bios_register(&QvBundledRom_psx_bios_backend);
}
