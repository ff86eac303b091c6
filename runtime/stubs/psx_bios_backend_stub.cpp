#include "exec/psx_bios_backend.h"

// No backend is active: an all-zero descriptor names no image.
extern "C" {
struct psx_bios_image psx_bios_image = {};
const struct psx_bios_kernel_body *psx_bios_kernel_bodies;
uint32_t psx_bios_kernel_body_count;
const struct psx_bios_kernel_patch_range *psx_bios_kernel_patch_ranges;
uint32_t psx_bios_kernel_patch_range_count;
}

// With no backend a call runs nothing and says so.
extern "C" {
int32_t g_psx_dispatch_depth;
uint32_t g_psx_call_bail;
uint64_t g_psx_bail_first;
uint64_t g_psx_bail_resolved;
psx_func_override_hook_fn g_psx_func_override_hook;
int psx_dispatch_call(struct CPUState *, uint32_t, uint32_t) { return 0; }
}
