/* Save states, rewind and in-game menus: what the machine core reads of
 * the state loader, and the pieces the session shell calls at teardown and
 * exit. */
#ifndef PSX_SAVESTATE_H
#define PSX_SAVESTATE_H

#include <stdint.h>

#include "core/check_polls.h"

#ifdef __cplusplus
extern "C" {
#endif


void psx_rewind_shutdown(void);
struct CPUState;
/* Per-check polls with the check point's resume PC; each is installed
 * into the interrupt check's table (core/check_polls.h) when its module
 * arms: a save-state request, a rewind session. */
void savestate_poll(struct CPUState *cpu, uint32_t resume_pc);
void psx_rewind_poll(struct CPUState *cpu, uint32_t resume_pc);
/* Saves the persistent game options now (run at process exit). */
void game_options_save_now(void);
/* Arms persistence of count game options (guest address, width in bytes,
 * name, allowed minimum and maximum; the ranges may be null) in the file
 * at path, reads the file and returns the number of values taken from it. */
int game_options_configure(const char *path, const uint32_t *addrs, const int32_t *sizes, const char *const *names,
                           const int32_t *mins, const int32_t *maxs, int count);
/* Disc scope of save-state file names: above 0 they carry "_disc%d" with
 * that number; 0 or less drops the suffix. Set by the CD-ROM disc roster
 * when a disc is selected. */
void savestate_set_disc_scope(int scope);

/* The status record and its JSON are in savestate/savestate_slots.h. */
/* Slots 0..11: the slot file exists; a request queued (non-zero). */
int savestate_slot_exists(int slot);
int savestate_request_save(int slot);
int savestate_request_load(int slot);
/* Non-zero while the title blocks save states; blocking drops pending
 * requests. */
int savestate_title_blocked(void);
void savestate_set_title_blocked(int blocked);

#ifdef __cplusplus
}
#endif

#endif
