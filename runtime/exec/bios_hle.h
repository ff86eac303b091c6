/* BIOS HLE: the kernel's event calls served on the host, straight on the
 * guest's event control blocks, and the one-time skip of the BIOS shell
 * (its intro). Both work through the hook the dispatch loop consults
 * before the kernel vectors; every kernel vector call the hook sees is
 * logged in a ring for the debug server. Configured by the launch code
 * after a backend is activated. */
#ifndef PSX_BIOS_HLE_H
#define PSX_BIOS_HLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* Installs or removes the hook: the kernel-call tier needs the active
 * image's DeliverEvent anchor, the boot skip its shell entry anchor. */
void psx_bios_hle_configure(int tier, int boot_skip);
/* Everything off, the shell not skipped, the call ring empty. */
void psx_bios_hle_reset(void);
int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
/* 1 while the boot skip is armed and the game has not started. */
int psx_bios_hle_boot_turbo_active(void);
const char *psx_bios_hle_backend_name(void);

/* The hook itself (reached through g_psx_dispatch.bios_hle_hook). */
int bios_hle_dispatch(struct CPUState *ctx, uint32_t phys);

#define PSX_HLE_RING_LEN 16384u
enum { PSX_HLE_KIND_PASSED = 0, PSX_HLE_KIND_SERVED = 1, PSX_HLE_KIND_SHELL_SKIPPED = 2 };
typedef struct PsxHleRecord {
    uint64_t seq;
    uint64_t first_cycle;
    uint64_t last_cycle;
    uint32_t vector;
    uint32_t function;
    uint32_t a0, a1, a2, a3;
    uint32_t ra;
    uint32_t result;
    uint32_t count;
    uint32_t thread;
    uint8_t kind;
    uint8_t in_exception;
} PsxHleRecord;

uint64_t psx_hle_ring_seq(void);
/* Null when seq is not held (not yet written, or overwritten). */
const PsxHleRecord *psx_hle_ring_entry(uint64_t seq);

#ifdef __cplusplus
}
#endif

#endif
