/* Kernel patch ranges: bytes of the RAM copy of the kernel that the BIOS
 * itself patches at run time, left out when RAM is compared with ROM. Used
 * by the kernel bless and the dirty-RAM dispatch. */
#ifndef PSX_KERNEL_PATCH_RANGES_H
#define PSX_KERNEL_PATCH_RANGES_H

#include <stdint.h>

#include "core/bios_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Compares RAM bytes [start, end) (ram indexed by physical address) with
 * the ROM bytes they were copied from (rom[rom_off + (address - lo)]),
 * skipping the ranges of the sorted table. Each range skipped counts in
 * *skips when skips is not null. Returns 0 equal, 1 different. The caller
 * keeps [start, end) inside the window and both buffers. */
int psx_kernel_patch_cmp(const struct psx_bios_kernel_patch_range *ranges, uint32_t count,
                         const uint8_t *ram, const uint8_t *rom, uint32_t lo, uint32_t rom_off,
                         uint32_t start, uint32_t end, uint64_t *skips);

/* 1 when a range of the table ends exactly at address. */
int psx_kernel_patch_ends_at(const struct psx_bios_kernel_patch_range *ranges, uint32_t count,
                             uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
