/* The dispatch loop: one runtime function that runs guest PCs for an image
 * given its sorted table of native routines and its kernel and shell
 * windows. Each PC passes, in fixed order, the mod guest functions, the
 * BIOS HLE hook, the kernel vector trampolines, the function override,
 * the image's table and finally the dirty-RAM dispatch. An image's
 * generated dispatch unit contributes only data and routines and calls
 * psx_dispatch_loop from its dispatch entries. Plain C99. */
#ifndef PSX_DISPATCH_LOOP_H
#define PSX_DISPATCH_LOOP_H

#include <stdint.h>

#include "exec/psx_bios_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

typedef void (*psx_routine_fn)(struct CPUState *ctx);

/* One key of an image's table: a routine entry or a resume point, by
 * physical address (kernel keys by RAM address, shell keys by ROM
 * address). Sorted ascending, keys unique. */
typedef struct psx_dispatch_entry {
    uint32_t addr;
    uint32_t zero;
    psx_routine_fn fn;
} psx_dispatch_entry;

/* What the loop needs of one image. The kernel window comes from the
 * descriptor ([kbless_ram_lo, kbless_ram_hi) in RAM, copied from ROM
 * offset kbless_rom_off); the shell is shell_size bytes at ROM offset
 * shell_rom_off, copied to RAM at the descriptor's shell_entry_phys.
 * shell_bodies gives, for each shell key (ROM form), the ROM range of the
 * routine holding it, sorted by entry: a RAM key is served by the shell's
 * native code only while those RAM bytes equal the ROM. A key without a
 * body entry is checked against the whole shell window. */
typedef struct psx_dispatch_image {
    const struct psx_bios_image *image;
    const psx_dispatch_entry *table;
    uint32_t count;
    uint32_t shell_rom_off;
    uint32_t shell_size;
    const struct psx_bios_kernel_body *shell_bodies;
    uint32_t shell_body_count;
} psx_dispatch_image;

/* Runs guest code from pc (ret = 0) or the routine at pc until it returns
 * to ret. Returns 1 when the call came back to ret, else 0. */
int psx_dispatch_loop(const psx_dispatch_image *img, struct CPUState *ctx, uint32_t pc, uint32_t ret);

/* The fetches and steps of n consecutive instructions from pc, one by one
 * (uses[k]: the register mask of the k-th): the road of a generated run
 * whose whole-run shortcut does not apply, and of the kernel stubs. */
void psx_gen_run_steps(struct CPUState *ctx, uint32_t pc, uint32_t n, const uint32_t *uses);

/* The test of a wait loop's counter that leaves it: v == 0, v != 0, and
 * v (signed) <= 0, > 0, < 0, >= 0. */
#define PSX_GEN_EXIT_EQZ 0u
#define PSX_GEN_EXIT_NEZ 1u
#define PSX_GEN_EXIT_LEZ 2u
#define PSX_GEN_EXIT_GTZ 3u
#define PSX_GEN_EXIT_LTZ 4u
#define PSX_GEN_EXIT_GEZ 5u
/* The rounds of a wait loop's copy on host locals that may be booked at
 * once (psx_gen_loop_rounds): how many in a row, from the local batch at
 * the top of the next, each adding round to it, find every check of the
 * copy passing (each half of the local short of its bit 31; judged at the
 * round's end, which no check of it passes) and the counter's test at the
 * top going on, the counter v first and moved by step each round (exit:
 * PSX_GEN_EXIT_*, the test that leaves). 0 while switched off. */
uint32_t psx_gen_poll_rounds(uint64_t batch, uint64_t round, uint32_t v, uint32_t step, uint32_t exit);
/* Whether the test exit (PSX_GEN_EXIT_*) leaves the loop with the counter at v. */
static inline int psx_wait_counter_exits(uint32_t exit, uint32_t v) {
    switch (exit) {
    case PSX_GEN_EXIT_EQZ: return v == 0;
    case PSX_GEN_EXIT_NEZ: return v != 0;
    case PSX_GEN_EXIT_LEZ: return (int32_t)v <= 0;
    case PSX_GEN_EXIT_GTZ: return (int32_t)v > 0;
    case PSX_GEN_EXIT_LTZ: return (int32_t)v < 0;
    default: return (int32_t)v >= 0;
    }
}
/* Of the next most rounds of a wait loop whose counter, at v when the
 * first is tested, moves by step each round, how many lead ones the test
 * exit (PSX_GEN_EXIT_*) lets go round. Where the counter's signed value
 * does not wrap it moves one way, so the first test that leaves is found
 * by arithmetic; the rounds stop short of a wrap. The interpreter's and
 * the generated code's wait-loop skips both count by it. */
uint64_t psx_wait_counter_rounds(uint32_t exit, uint32_t v, uint32_t step, uint64_t most);
/* Switches the booking at once (on by default, off: round by round) and
 * counts the rounds booked so, for the tests comparing both. */
void psx_gen_set_poll_skip(int on);
uint64_t psx_gen_poll_rounds_skipped(void);

/* Links installed by other modules; null is skipped. Non-zero means the
 * PC was served and the loop continues at r31. */
typedef int (*psx_dispatch_hook_fn)(struct CPUState *ctx, uint32_t phys);

/* The loop's links and counters, one record. Every PC the loop runs tests
 * both links and bumps a counter, the interpreter tests the override at
 * each call it hands on, and a loaded BIOS module is given the addresses
 * of the HLE link and the counters in its host table. */
typedef struct PsxDispatch {
    /* Set by BIOS HLE (exec/bios_hle.h). */
    psx_dispatch_hook_fn bios_hle_hook;
    /* Set by the mod runtime while function overrides exist. */
    psx_func_override_hook_fn func_override_hook;
    /* Table routines run; entered through another segment than their home. */
    uint64_t static_hits;
    uint64_t segment_misses;
    /* Call frames that never returned: bails begun, resolved by the frame
     * that owned them, and flattened by the outer loop. */
    uint64_t bail_first;
    uint64_t bail_resolved;
    uint64_t bail_flattened;
} PsxDispatch;
extern PsxDispatch g_psx_dispatch;

#ifdef __cplusplus
}
#endif

#endif
