/* Lockstep comparison of native and interpreted code: record and replay
 * of guest memory traffic. */
#ifndef PSX_LOCKSTEP_H
#define PSX_LOCKSTEP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 off, 1 record, 2 replay. */
extern int32_t g_ls_mode;
extern int32_t g_ls_suppress_record;

uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_shadow_record_unreplayable(void);
/* An exception handler is being entered. */
void ls_note_exception_entry(void);

/* 1 while a replay runs: guest time then takes the careful path. */
extern int32_t g_ls_replay_active;

#ifdef __cplusplus
}
#endif

#endif
