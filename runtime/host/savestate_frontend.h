/* The host's answers to the save-state, rewind and rollback modules: the
 * result and refusal notes on the on-screen display, the presentation
 * reset after a restore, the title-facing blocking switches and the
 * per-VBlank frame hooks of mod code. Main thread only. */
#ifndef PSX_HOST_SAVESTATE_FRONTEND_H
#define PSX_HOST_SAVESTATE_FRONTEND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Advanced on every restore: movie timelines started before it are stale. */
uint32_t fmv_timeline_epoch(void);

/* Result of a save or load of a 0-based slot. */
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
/* A request refused before it started (slot may be -1). */
void psx_frontend_on_savestate_refused(int is_load, int slot, const char *message);
/* A full state, or a rollback snapshot, was restored into the machine. */
void psx_frontend_on_savestate_loaded(void);
void psx_frontend_on_rb_snap_loaded(void);
/* Hands the three save-state callbacks above to the slot module, and
 * psx_frontend_on_rb_snap_loaded to the rollback self-check. */
void psx_frontend_install_savestate_hooks(void);

/* The title blocks save states or rewind (pending requests and the rewind
 * history are dropped there); the modules' answers. */
int psx_mod_set_savestate_blocked(int blocked);
int psx_mod_set_rewind_blocked(int blocked);

/* Hooks run once per VBlank in registration order; null is ignored, the
 * same hook twice runs twice, and a hook registered while they run starts
 * with the next VBlank. */
void mod_register_frame_hook(void (*hook)(void));
void mod_frame_hooks_run(void);

#ifdef __cplusplus
}
#endif

#endif
