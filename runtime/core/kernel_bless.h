/* Kernel bless: whether a kernel routine that the BIOS copied from ROM to
 * RAM may run as its native translation. A routine is compared with the
 * ROM once (patch ranges left out), the verdict is kept, and guest stores
 * or restores into it drop the verdict. Called by the dispatch chain, the
 * dirty-RAM dispatch, the memory bus and save-state loading. */
#ifndef PSX_KERNEL_BLESS_H
#define PSX_KERNEL_BLESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Most kernel bodies a backend may have for blessing to stay on. */
#define PSX_KBLESS_MAX_BODIES 4096u

/* 1 when the kernel routine entered at physical pc may run natively. */
int psx_kernel_bless_dispatchable(uint32_t pc);
/* A guest store at physical p: verdicts of the bodies holding p drop. */
void psx_kernel_bless_note_store(uint32_t p);
/* A restore or load wrote [address, address + length). */
void psx_kernel_bless_note_range(uint32_t address, uint32_t length);
/* 1 when a patch range in use ends exactly at address (0 until the first
 * decision has resolved the window). */
int psx_kernel_patch_range_ends_at(uint32_t address);
/* Eight counters: body count, blessed, refused, native hits, verifies,
 * invalidations, patch ranges in use, patch skips. */
void psx_kernel_bless_stats(uint64_t out[8]);
/* Every verdict back to unverified. */
void psx_kernel_bless_resync_after_restore(void);
/* Settings, window and verdicts forgotten; the next decision resolves
 * them again. */
void psx_kernel_bless_reset_for_boot(void);

#ifdef __cplusplus
}
#endif

#endif
