/* Traps of guest code: SYSCALL (critical sections and thread changes are
 * served here, other codes enter the kernel's handler), BREAK, overflow,
 * address errors, and the report of a PC that no code serves. Called by
 * generated routines, the interpreter and the dispatch loop. Plain C99. */
#ifndef PSX_TRAPS_H
#define PSX_TRAPS_H

#include <stdint.h>

#include "diag/crash_trace.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* The exception sentinel PC that delivery plants when no resume PC is
 * usable; never dispatchable. */
#define PSX_EXC_SENTINEL_PC 0x80000048u

/* The SYSCALL whose PC is in the PC slot, selected by a0. Non-zero: leave
 * the routine with the PC slot as it was left. */
int psx_syscall(struct CPUState *ctx);
/* BREAK stops the guest. */
void psx_break(uint32_t code, uint32_t pc);
/* An overflow trap at the PC in the PC slot stops the guest. */
void psx_arith_overflow(struct CPUState *ctx);
/* Reports a misaligned access (first three hits). */
void psx_unaligned_access(struct CPUState *ctx, uint32_t address, uint32_t pc);
/* Raises the guest address-error exception: BadVaddr, EPC, Cause code
 * (4 load or jump target, 5 store), the mode stack pushed and the PC slot
 * at the exception vector. */
#define PSX_EXC_ADEL 4u
#define PSX_EXC_ADES 5u
void psx_address_error(struct CPUState *ctx, uint32_t address, uint32_t pc, uint32_t code);
/* No code serves target: report, then stop (fail-fast) or return with
 * psx_pc0_reason() 4. */
void psx_unknown_dispatch(struct CPUState *ctx, uint32_t target, uint32_t phys);
int psx_is_dispatchable(uint32_t pc);

/* Why a routine left with PC 0: 3 critical-section syscall, 4 unknown
 * dispatch survived; and the unknown dispatches survived. */
int32_t psx_pc0_reason(void);
uint64_t psx_unknown_dispatch_count(void);
/* The traps' state (crash text, ledger, tripwire, counts) back to none. */
void traps_reset(void);

/* The bail ledger: call frames that never returned, by site. */
void psx_bail_record(uint32_t pc, uint32_t a, uint32_t ra, uint32_t b);
/* The most frequent bail (pc, ra, count) and the number of distinct ones;
 * 0 when none was recorded. */
int psx_bail_ledger_top(uint32_t *pc, uint32_t *ra, uint32_t *count, uint32_t *unique);
/* Latches the first time r31 is 1 (a return through a null link). */
void psx_ra_tripwire(struct CPUState *ctx, uint32_t pc);
/* The ledger and the tripwire as the freeze files show them
 * (PsxBailLedgerView: diag/crash_trace.h). */
void psx_bail_ledger_view(PsxBailLedgerView *out);
uint32_t traps_parity_rw(struct CPUState *ctx, uint32_t address);

/* Appends text to this run's crash report (psx_crash.txt) and publishes
 * it; trap_crash then stops with the fatal halt. */
void trap_crash_note(const char *text);
void trap_crash(const char *message);

#ifdef __cplusplus
}
#endif

#endif
