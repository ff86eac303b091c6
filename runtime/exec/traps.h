/* Syscalls, traps and the call-bail ledger: what guest SYSCALL and BREAK
 * instructions and broken call frames turn into. Called by generated code
 * and the interpreters. */
#ifndef PSX_TRAPS_H
#define PSX_TRAPS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* The SYSCALL whose PC is in the PC slot, by a0. Non-zero when control
 * left the caller (the PC slot then holds where it went). */
int psx_syscall(struct CPUState *ctx);
/* A BREAK instruction: stops the guest. */
void psx_break(uint32_t code, uint32_t pc);
/* Raises the guest address-error exception: BadVaddr, EPC, Cause code
 * (4 load or jump target, 5 store), the mode stack pushed and the PC slot
 * at the exception vector. */
#define PSX_EXC_ADEL 4u
#define PSX_EXC_ADES 5u
void psx_address_error(struct CPUState *ctx, uint32_t address, uint32_t pc, uint32_t code);
/* Notes a call frame that did not return as called. */
void psx_bail_record(uint32_t pc, uint32_t a, uint32_t ra, uint32_t b);

#ifdef __cplusplus
}
#endif

#endif
