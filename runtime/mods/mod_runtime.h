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

/* Guest hooks that the interpreter consults. */
struct CPUState;
/* Installed function-entry hooks; 0 skips the call. */
extern uint32_t g_psx_mod_function_entry_hooks;
/* Non-zero when a mod ran the routine entered at pc. */
int psx_mod_function_entry(struct CPUState *ctx, uint32_t pc);
int psx_mod_try_function_replacement(struct CPUState *ctx, uint32_t pc);
/* Installed instruction hooks and live immediate patches; 0 skips them. */
extern uint32_t g_psx_mod_instruction_hooks;
extern uint32_t g_psx_mod_immediate_live;
void psx_mod_instruction(struct CPUState *ctx, uint32_t pc);
uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word);
uint32_t psx_mod_memory_address(struct CPUState *ctx, uint32_t pc, uint32_t word, uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
