/* The mod runtime: what the machine core, the GPU and the host ask of it. */
#ifndef PSX_MOD_RUNTIME_H
#define PSX_MOD_RUNTIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while the mod host output scope is active (a mod then cannot
 * change the cycle-scale gate). */
int psx_mod_host_output_scope(void);
/* Non-zero when the title supports rollback netplay. */
int psx_mod_netplay_rollback_supported(void);
/* Per-VBlank hook, run before the VBlank interrupt is raised. */
void mod_runtime_on_vblank(void);
/* Non-zero while a mod function entry runs (snapshots are unsafe then). */
int psx_mod_function_entry_active(void);
/* The mod function-entry context, saved around exception handlers and
 * scheduler escapes; the token is handed back to restore. */
void *mod_runtime_function_entry_context_save(void);
void mod_runtime_function_entry_context_restore(void *saved);

struct CPUState;
/* Registered mod guest functions (0: the dispatch link is skipped), and
 * the link: non-zero when one ran and set the PC slot to r31. */
extern uint32_t g_psx_mod_guest_functions;
int psx_mod_dispatch_guest_function(struct CPUState *ctx, uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
