/* Diagnostics of dirty-RAM dispatch: the interrupt pump's counts, run
 * and hand-off counters, the last unsupported instruction, the first run
 * that ended at PC 0, the per-PC statistics, two hot-site rings and the
 * one-entry instruction log. Read by the debug server, the end-of-run
 * report and tests. */
#ifndef PSX_DIRTY_RAM_INTERP_DIAG_H
#define PSX_DIRTY_RAM_INTERP_DIAG_H

#include <stdint.h>

#include "exec/dirty_ram_interp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Interrupt pump: how many checks and the widest gap between two
 * (g_dirty_pump_count, g_dirty_pump_max_gap_insns: dirty_ram_interp.h). */

/* Runs, hand-offs to native code, guard yields, window dispatches and
 * asynchronous RFEs taken. */
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_ram_native_handoffs;
extern uint64_t g_dirty_ram_guard_yields;
extern uint64_t g_dirty_window_dispatches;
extern uint64_t g_async_rfe_fire_count;
/* Runs that reached the handler sentinel. */
extern uint64_t g_sentinel_reach_dirty;
extern uint64_t g_sentinel_reach_traps;
extern uint32_t g_sentinel_reach_async;

/* The last unsupported instruction that stopped a run, for reports. */
extern const char *g_dirty_ram_last_unsupported_reason;
extern uint32_t g_dirty_ram_last_unsupported_pc;
extern uint32_t g_dirty_ram_last_unsupported_insn;
extern uint32_t g_dirty_ram_last_unsupported_insns;
extern uint32_t g_dirty_ram_last_unsupported_entry;
extern uint32_t g_dirty_ram_last_unsupported_entry_ra;
extern uint32_t g_dirty_ram_last_unsupported_entry_sp;
extern uint64_t g_dirty_ram_unsupported_midblock;

/* First run that ended with the PC slot 0. */
extern uint64_t g_pczero_count;
extern uint32_t g_pczero_latched;
extern uint32_t g_pczero_addr;
extern uint32_t g_pczero_ra;
extern uint32_t g_pczero_in_exc;
extern uint32_t g_pczero_async_rfe;
extern uint32_t g_pczero_dirty_safe;

/* Per-PC statistics: open addressing over the physical PC. */
#define PSX_DIRTY_PC_TABLE_LEN 262144u
#define PSX_DIRTY_PC_TABLE_PROBES 128u
typedef struct PsxDirtyPcStat {
    uint32_t pc;
    uint64_t dispatches;
    uint64_t insns;
    uint64_t fresh_entries;
    uint32_t resident_crc;
    uint8_t resident;
    uint32_t entry_ra;
} PsxDirtyPcStat;
extern PsxDirtyPcStat g_dirty_ram_pc_table[PSX_DIRTY_PC_TABLE_LEN];
/* The entry of physical pc, or null when it was never recorded. */
const PsxDirtyPcStat *dirty_ram_pc_stat(uint32_t phys);

/* Dispatch counts per frame at two hot game addresses. */
#define PSX_HOT_SITE_RING 32u
typedef struct PsxHotSiteEntry {
    uint32_t frame;
    uint32_t count;
    uint64_t cycle;
} PsxHotSiteEntry;
typedef struct PsxHotSite {
    PsxHotSiteEntry ring[PSX_HOT_SITE_RING];
    uint64_t seq;
    uint32_t cur_frame;
    uint32_t cur_count;
    uint32_t max_per_frame;
} PsxHotSite;
extern PsxHotSite g_site_dd954;
extern PsxHotSite g_site_dd264;

/* One-entry instruction log and its freeze switch. */
typedef struct PsxInsnLogEntry {
    uint64_t seq;
    uint32_t pc;
    uint32_t value;
    uint32_t frame;
    int32_t kind;
    uint32_t word;
    uint32_t extra;
} PsxInsnLogEntry;
extern PsxInsnLogEntry g_dirty_ram_insn_log;
extern uint64_t g_dirty_ram_insn_log_seq;
extern uint32_t g_insn_log_frozen;
/* Debug freeze point: the log freezes at the nth dispatch of this physical
 * address (0 = none). */
extern uint32_t g_insn_freeze_addr;
extern uint32_t g_insn_freeze_nth;
extern uint32_t g_insn_freeze_count;
void dirty_ram_log_marker(uint32_t pc, uint32_t value, int32_t kind);

#ifdef __cplusplus
}
#endif

#endif
