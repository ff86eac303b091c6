/* Save states, rewind and in-game menus: what the machine core reads of
 * the state loader. */
#ifndef PSX_SAVESTATE_H
#define PSX_SAVESTATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Set by the state loader when the state carried the CPU timing fields;
 * cleared by psx_cycles_resync_after_restore. */
extern int32_t g_boot_state_cpu_timing_restored;

#ifdef __cplusplus
}
#endif

#endif
