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
/* Overlay call units open on the host stack (overlay_loader_call_unit_depth
 * reads them); the setter puts a count back (a checkpoint, a scheduler
 * reset). */
void overlay_loader_set_call_unit_depth(int32_t depth);

struct CPUState;
/* 1 when pc is the entry of a known overlay routine. */
int overlay_loader_is_candidate(uint32_t pc);
/* Non-zero while the loader is active and knows some entry: when 0,
 * overlay_loader_is_candidate answers 0 for every PC, which callers on a
 * hot path test inline. */
extern uint32_t g_overlay_candidate_live;
/* Runs the validated native routine at pc; non-zero when it ran. */
int overlay_loader_dispatch(struct CPUState *ctx, uint32_t pc);
/* A call from interpreted code: non-zero when a native routine ran it. */
int overlay_loader_call_native(struct CPUState *ctx, uint32_t target);
/* The last CRC the loader computed over routine code (0 when a range was
 * outside RAM); *crc, when given, is set to 0. */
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
/* Closes the modules and puts the whole loader (candidates, index, rings,
 * counters, switches) back to its state at process start. */
void overlay_loader_reset(void);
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

/* --- Registration, lazy loading and publication. --- */
#define OVERLAY_LOADER_CAND_CAP 32768
/* Loads one module file of the cache: routines registered (> 0), -1 for a
 * duplicate of a module/manifest pair already loaded, 0 when rejected
 * (the reason is the loader's last message). */
int overlay_loader_load_module(const char *path);
/* The lazy load a dispatch miss at pc makes: 1 when a file was loaded. */
int overlay_loader_try_load_region(uint32_t pc);
void overlay_loader_rescan(void);
void overlay_loader_clear_lazy_miss(void);
int overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen(void);
/* Publication by the runtime compiler: prepared on its publishing thread
 * (canonical path checked under the cache root, library mapped), committed
 * or discarded on the main thread. Commit returns as load_module. */
typedef struct overlay_prepared overlay_prepared;
overlay_prepared *overlay_loader_prepare_published(const char *path);
int overlay_loader_commit_published(overlay_prepared *rec);
void overlay_loader_discard_prepared(overlay_prepared *rec);

int32_t overlay_loader_range_link_count(void);
int overlay_loader_range_index_overflow(void);
uint64_t overlay_loader_candidate_overflow(void);
uint64_t overlay_loader_pair_aliases(void);
/* Candidates valid now. */
int32_t overlay_loader_registered_count(void);
/* Microseconds spent loading modules. */
void overlay_loader_get_load_timing(uint64_t *total, uint64_t *max, uint64_t *last);

/* One registered routine, for diagnostics and tests. State 0 valid, 1
 * stale, 2 blacklisted; tier 2 gcc, 1 tcc; next is the following
 * candidate at the same address (-1 ends). */
typedef struct overlay_loader_candidate_view {
    uint32_t addr;
    uint32_t seg;
    int32_t state;
    int32_t tier;
    int32_t owner;
    int32_t next;
} overlay_loader_candidate_view;
int overlay_loader_candidate_count(void);
int overlay_loader_candidate_info(int32_t i, overlay_loader_candidate_view *out);
/* First candidate of the address chain of pc, or -1. */
int32_t overlay_loader_chain_head(uint32_t pc);

/* --- Dispatch state and counters. --- */
int overlay_loader_get_native_exec(void);
uint32_t overlay_loader_native_inprogress(void);
uint32_t overlay_loader_get_inprogress(void);
/* Render-pass rollback reads and restores the native call nesting. */
void overlay_loader_native_nesting(int32_t *depth, uint32_t *inprogress);
void overlay_loader_set_native_nesting(int32_t depth, uint32_t inprogress);
/* The most called routine since the last take (PSX_RUNTIME_PERF_DIAG). */
void overlay_loader_take_hot_native(uint32_t *addr, uint64_t *calls);
/* The candidate-selection probe of one physical PC. */
void overlay_loader_cps_probe_set(uint32_t pc);
void overlay_loader_cps_probe_get(uint32_t *pc, uint32_t *count, uint32_t *found, int32_t *cand,
                                  int32_t *ranges, int32_t *matched, int32_t *outcome, int32_t *in_range);
void overlay_loader_get_counters(int32_t *modules, uint64_t *invalidations, uint64_t *no_manifest,
                                 uint64_t *native, uint64_t *interp, uint64_t *stale_blocked,
                                 uint32_t *write_pc, uint32_t *write_addr, uint32_t *write_size,
                                 int32_t *modules2, uint32_t *revalidations);
uint64_t overlay_loader_gen_fastpath(void);
uint64_t overlay_loader_segment_native(void);
uint64_t overlay_loader_segment_alias_interp(void);
typedef struct overlay_loader_dispatch_stats {
    uint64_t native_calls_total;
    uint64_t would_run_native;
    uint32_t rehashes;
    uint32_t rehash_miss;
    uint32_t selfmod;
    uint64_t diffgate_interp;
    uint32_t last_crc;
} overlay_loader_dispatch_stats;
void overlay_loader_get_dispatch_stats(overlay_loader_dispatch_stats *out);

/* --- Diagnostics: JSON into a caller buffer, the length written. --- */
/* The native-call ring, newest first. */
int overlay_loader_dump_native_ring(char *buffer, int size);
/* Every candidate with its code checked against the RAM now. */
int overlay_loader_dump_candidates(char *buffer, int size);
/* The candidates at pc's physical address. */
int overlay_loader_dump_candidates_at(uint32_t pc, char *buffer, int size);
/* The region a lazy load at pc would look for and the lazy manifest
 * entries at exactly pc. */
int overlay_loader_dump_lazy_at(uint32_t pc, char *buffer, int size);
/* Whether the loader is active, the valid count, the regions lazy loads
 * looked for (up to max copied), the cache folder and game id (cut to
 * their buffers), the last CRC, and whether the last lazy load found a
 * file. */
void overlay_loader_get_status(int *active, int32_t *valid, int *regions, char *cache_dir, int cache_dir_size,
                               char *game_id, int game_id_size, uint32_t *region_out, int max, int *copied,
                               uint32_t *last_crc, int *last_file_found);
/* Valid count, self-modification blacklists, candidates, modules, last
 * CRC, re-hashes, failed re-hashes, last CRC. */
void overlay_loader_get_reload_debug(int32_t *valid, uint32_t *selfmod, int32_t *candidates, int32_t *modules,
                                     uint32_t *last_crc, uint32_t *rehashes, uint32_t *rehash_miss,
                                     uint32_t *last_crc2);

#ifdef __cplusplus
}
#endif

#endif
