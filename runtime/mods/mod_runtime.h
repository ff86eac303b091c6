/* The mod runtime: what the machine core, the GPU and the host ask of it. */
#ifndef PSX_MOD_RUNTIME_H
#define PSX_MOD_RUNTIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* Registered mod guest functions (0: the dispatch link is skipped), and
 * the link: non-zero when one ran and set the PC slot to r31. */
extern uint32_t g_psx_mod_guest_functions;
int psx_mod_dispatch_guest_function(struct CPUState *ctx, uint32_t pc);
/* Installed while function overrides exist: non-zero when an override ran
 * in place of the routine at phys. */
extern int (*g_psx_func_override_hook)(struct CPUState *ctx, uint32_t phys);
/* The mod function-entry context, kept across handlers and escapes. */
typedef struct PsxModEntryContext {
    uint32_t active;
    uint32_t pc;
} PsxModEntryContext;
void mod_runtime_function_entry_context_save(PsxModEntryContext *out);
void mod_runtime_function_entry_context_restore(const PsxModEntryContext *in);

/* Non-zero while the mod host output scope is active (a mod then cannot
 * change the cycle-scale gate). */
int psx_mod_host_output_scope(void);
/* Non-zero when the title supports rollback netplay. */
int psx_mod_netplay_rollback_supported(void);

#ifdef __cplusplus
}
#endif

#endif
