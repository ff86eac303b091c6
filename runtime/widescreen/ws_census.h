/* The primitive census of the widescreen engine: while on, the GPU core's
 * widescreen stage records every drawing primitive in a ring (ws_census_next,
 * ws_gpu_stage.h); the debug server switches it and dumps a frame range as
 * CSV. Dumps go only into the diagnostics folder, under a plain file name.
 * Emulation thread only. */
#ifndef PSX_WS_CENSUS_H
#define PSX_WS_CENSUS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Switches the census; returns the switch as stored (0 or 1). */
int gpu_ws_census_set(int on);
/* Records written since the start. */
uint64_t gpu_ws_census_seq(void);
/* Off, no census kept (the ring is freed; switching on allocates it again
 * with the first record) and no records written; the diagnostics folder
 * stays. */
void gpu_ws_census_reset(void);
/* The folder dumps are written into (the working directory until the host
 * names another; null or empty restores that). */
void gpu_ws_set_diagnostics_folder(const char *folder);
/* Writes the kept records of frames first..last as CSV to the file named
 * by the last component of name inside the diagnostics folder. Returns the
 * rows written, 0 without a census (no file), -1 when the name has no
 * usable file name or the file cannot be published. */
int64_t gpu_ws_census_dump(uint32_t first, uint32_t last, const char *name);

#ifdef __cplusplus
}
#endif

#endif
