/* Save states, rewind and in-game menus: what the machine core reads of
 * the state loader, and the pieces the session shell calls at teardown and
 * exit. */
#ifndef PSX_SAVESTATE_H
#define PSX_SAVESTATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Set by the state loader when the state carried the CPU timing fields;
 * cleared by psx_cycles_resync_after_restore. */
extern int32_t g_boot_state_cpu_timing_restored;

void psx_rewind_shutdown(void);
struct CPUState;
/* Non-zero while a save-state request waits; the interrupt check then
 * polls on every call. */
extern int32_t g_psx_savestate_pending;
/* Per-check polls with the check point's resume PC. */
void savestate_poll(struct CPUState *cpu, uint32_t resume_pc);
void psx_rewind_poll(struct CPUState *cpu, uint32_t resume_pc);
/* Saves the persistent game options now (run at process exit). */
void game_options_save_now(void);
/* Arms persistence of count game options (name, guest address, width in
 * bytes, allowed minimum and maximum) in the file at path; returns the
 * number of fields armed. */
int game_options_configure(int count, const char *const *names, const uint32_t *addrs, const int32_t *widths,
                           const int32_t *mins, const int32_t *maxs, const char *path);
/* Disc scope of save-state file names: above 0 they carry "_disc%d" with
 * that number; 0 or less drops the suffix. Set by the CD-ROM disc roster
 * when a disc is selected. */
void savestate_set_disc_scope(int scope);

/* The last save-state operation: generation counts finished operations. */
typedef struct SavestateStatus {
    uint32_t generation;
    uint32_t pending;
    int32_t last_ok;
    uint32_t last_is_load;
    int32_t last_slot;
} SavestateStatus;
void savestate_get_status(SavestateStatus *out);
/* The status as JSON members (no braces); the snprintf result. */
int savestate_status_json(char *buf, int size);
/* Slots 0..11: the slot file exists; a request queued (non-zero). */
int savestate_slot_exists(int slot);
int savestate_request_save(int slot);
int savestate_request_load(int slot);
/* Non-zero while the title blocks save states; blocking drops pending
 * requests. */
int savestate_title_blocked(void);
int savestate_set_title_blocked(int blocked);

#ifdef __cplusplus
}
#endif

#endif
