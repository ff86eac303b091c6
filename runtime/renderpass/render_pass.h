/* Render passes: checkpointed re-execution of a guest span. The memory bus
 * keeps a pass's reads and stores from leaking into the real machine
 * through the seam a pass installs (core/render_pass_seam.h). */
#ifndef PSX_RENDER_PASS_H
#define PSX_RENDER_PASS_H

#include <stdint.h>

#include "core/render_pass_seam.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Drops every pass a session's mods registered. */
void render_pass_session_reset(void);

#ifdef __cplusplus
}
#endif

#endif
