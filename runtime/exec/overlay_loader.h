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
/* Nesting of native overlay call units. */
uint32_t overlay_loader_call_unit_depth(void);
/* An exception escape left native code: flush its cycles and clean up a
 * shadow comparison begun at or after `epoch`. */
void overlay_loader_shadow_escape_fixup(uint64_t epoch, uint32_t value);
/* 1 when a shadow comparison's native replay must bail before a guest
 * thread switch. */
int overlay_loader_shadow_native_thread_switch_bail(void);
/* A scheduler escape abandons a native shadow comparison in progress. */
void overlay_loader_shadow_scheduler_escape_fixup(void);
/* Overlay call units open on the host stack. */
extern int32_t g_call_unit_depth;

struct CPUState;
/* 1 when pc is the entry of a known overlay routine. */
int overlay_loader_is_candidate(uint32_t pc);
/* Runs the validated native routine at pc; non-zero when it ran. */
int overlay_loader_dispatch(struct CPUState *ctx, uint32_t pc);
/* A call from interpreted code: non-zero when a native routine ran it. */
int overlay_loader_call_native(struct CPUState *ctx, uint32_t target);
/* 1 when a resident module covers pc, with its code CRC in *crc. */
int psx_overlay_resident_crc_at(uint32_t pc, uint32_t *crc);

/* What the overlay interface and cache start-up ask of candidate
 * registration, dispatch and the shadow comparison. */
/* 1 while a native/interpreted shadow comparison runs. */
int psx_overlay_shadow_diff_active(void);
/* 1 when pc (segment bits kept) lies inside a code range of the innermost
 * native routine running now. */
int overlay_loader_active_covers(uint32_t pc);
/* 1 when the candidate table has no free slot. */
int overlay_loader_candidate_table_full(void);
/* Forgets the range index of registered routines and its result cache. */
void overlay_loader_registration_reset(void);
/* Loads the BIOS-resident shards of the cache index. */
void overlay_loader_preload_resident(void);
/* Sets the exact-entry bit of every registered routine. */
void overlay_loader_mark_registered_exact(void);
/* The hot-routine table (PSX_RUNTIME_PERF_DIAG). */
void overlay_loader_perf_diag_enable(void);
int overlay_loader_set_native_exec(int on);
int overlay_loader_set_diff_mode(int on);
void overlay_loader_set_diff_addr(uint32_t phys);
/* New count, the unchanged count when listed, -1 when full. */
int overlay_loader_native_block_add(uint32_t addr);

#ifdef __cplusplus
}
#endif

#endif
