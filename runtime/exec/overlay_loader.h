/* The overlay loader: native overlay routines validated against the RAM
 * bytes they were compiled from. The memory bus tells it when watched code
 * may have been overwritten. */
#ifndef PSX_OVERLAY_LOADER_H
#define PSX_OVERLAY_LOADER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A store hit a page watched for code writes, or RAM was restored. */
void overlay_loader_note_code_write(void);
/* A guest store of size bytes at addr: routines running now whose code it
 * overlaps are self-modifying and stop being trusted. */
void overlay_loader_active_write_check(uint32_t addr, uint32_t size);
/* After a RAM restore every candidate re-checks its CRC on next use. */
void overlay_loader_resync_validation_after_restore(void);
/* A scheduler escape abandons a native shadow comparison in progress. */
void overlay_loader_shadow_scheduler_escape_fixup(void);
/* Overlay call units open on the host stack. */
extern int32_t g_call_unit_depth;

#ifdef __cplusplus
}
#endif

#endif
