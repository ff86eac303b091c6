/* Immediate patch sites and draw-distance clamps of the game description.
 * A site names an instruction whose 16-bit immediate a plugin may swap for
 * one of up to 15 alternatives (per selector group, chosen during
 * activation only and never online); the interpreter executes the patched
 * word while guest memory keeps the stored one. Clamp sites name ALU
 * instructions whose register input is limited while a plugin turned the
 * clamps on. The installers, the interpreter hook and the session resets
 * are declared in mods/mod_runtime.h. Main thread only. */
#ifndef PSX_MOD_IMMEDIATE_H
#define PSX_MOD_IMMEDIATE_H

#include <stdint.h>

#include "mods/mod_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_MOD_IMMEDIATE_MAX_SITES 4096
#define PSX_MOD_IMMEDIATE_GROUPS 64
#define PSX_DRAW_DISTANCE_MAX_CLAMPS 256

int psx_mod_immediate_site_count(void);
/* Selectors may be set between these two (plugin activation). */
void psx_mod_immediate_begin_activation(void);
void psx_mod_immediate_end_activation(void);
/* Plugin entry point: selector 0 (off) to 15 for a group below 64, only
 * during activation; a non-zero selector online is refused and makes the
 * session invalid. 1 when stored and at least one site exists. */
int psx_mod_set_immediate_selector(uint32_t group, uint32_t selector);
int psx_mod_immediate_selector(uint32_t group);

int psx_draw_distance_clamp_site_count(void);
/* The clamp site at pc whose expected word is word, or null. */
const struct DrawDistanceClamp *psx_draw_distance_clamp_find(uint32_t pc, uint32_t word);
int psx_mod_draw_distance_clamp_enabled(void);
/* Non-zero while the clamps are on and at least one site exists. */
int psx_draw_distance_clamp_live(void);

#ifdef __cplusplus
}
#endif

#endif
