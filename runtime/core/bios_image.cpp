// The active BIOS image's descriptor and kernel tables.
#include "core/bios_image.h"

extern "C" {
struct psx_bios_image psx_bios_image = {};
const struct psx_bios_kernel_body *psx_bios_kernel_bodies;
uint32_t psx_bios_kernel_body_count;
const struct psx_bios_kernel_patch_range *psx_bios_kernel_patch_ranges;
uint32_t psx_bios_kernel_patch_range_count;
}
