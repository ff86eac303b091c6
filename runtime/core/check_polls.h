/* The host's work at interrupt checks: modules above the core (save
 * states, rewind, netplay's snapshot, the rollback self-check) poll the
 * machine where the CPU context is whole. A module installs its poll into
 * its slot when it arms; the check calls the installed ones in slot order
 * every few checks, and at once while a poll is urgent.
 * With none installed a check costs one test per slot. Emulation thread
 * only. Plain C99. */
#ifndef PSX_CHECK_POLLS_H
#define PSX_CHECK_POLLS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;
/* resume_pc: where the guest goes on after the check. */
typedef void (*PsxCheckPoll)(struct CPUState *cpu, uint32_t resume_pc);

enum {
    PSX_CHECK_POLL_SAVESTATE = 0,
    PSX_CHECK_POLL_NETPLAY = 1,
    PSX_CHECK_POLL_SELFCHECK = 2,
    PSX_CHECK_POLL_REWIND = 3,
    PSX_CHECK_POLLS = 4
};

/* Installs (null: removes) the poll of a slot. */
void psx_check_poll_set(int slot, PsxCheckPoll poll);

/* Set (1) by the save-state module while a request waits, cleared (0)
 * when none does: the next check polls at once instead of at its period. */
void psx_check_poll_set_urgent(int on);
int psx_check_poll_urgent(void);

#ifdef __cplusplus
}
#endif

#endif
