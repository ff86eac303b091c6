/* A mod's controller source: the mod supplies player 1's whole pad state
 * itself. Every state it returns is checked; a bad one gives the neutral
 * pad. Removing the source owes one neutral release frame, so no button
 * stays held in the guest. Sampled by the pad resolution on the main
 * thread; the host frame starts a fresh per-frame cache. */
#ifndef PSX_MOD_CONTROLLER_SOURCE_H
#define PSX_MOD_CONTROLLER_SOURCE_H

#include <stdint.h>

#include "hostio/pad_external.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the state and returns non-zero when it did. */
typedef int32_t (*ModControllerSourceFn)(ZUVUraControllerState *state);

int32_t psx_mod_set_controller_source(int player, ModControllerSourceFn source);
int32_t psx_mod_set_controller_source_connected(int player, uint32_t connected);
int mod_controller_source_present(int player);
int mod_controller_source_connected(int player);
void mod_controller_source_begin_frame(void);
/* 1 with state filled (released: the one release frame after removal),
 * 0 when no mod source drives the player this frame. */
int32_t mod_controller_source_sample(int player, ZUVUraControllerState *state, int32_t *released);
void mod_controller_source_reset(void);

#ifdef __cplusplus
}
#endif

#endif
