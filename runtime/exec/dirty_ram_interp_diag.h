/* Diagnostics of dirty-RAM dispatch: the interrupt pump's counts, run
 * and hand-off counters, the last unsupported instruction, the first run
 * that ended at PC 0, the per-PC statistics, two hot-site rings and the
 * one-entry instruction log, in one record the dispatch keeps and
 * dirty_ram_diag() reaches. Read by the debug server, the end-of-run report
 * and tests. */
#ifndef PSX_DIRTY_RAM_INTERP_DIAG_H
#define PSX_DIRTY_RAM_INTERP_DIAG_H

#include <stdint.h>

#include "exec/dirty_ram_interp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Interrupt pump: how many checks and the widest gap between two
 * (g_interp.pump_count, g_interp.pump_max_gap_insns: exec/fallback_interp.h). */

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

/* One-entry instruction log. */
typedef struct PsxInsnLogEntry {
    uint64_t seq;
    uint32_t pc;
    uint32_t value;
    uint32_t frame;
    int32_t kind;
    uint32_t word;
    uint32_t extra;
} PsxInsnLogEntry;

/* The dispatch's diagnostic record. */
typedef struct PsxDirtyRamDiag {
    /* Runs, hand-offs to native code, guard yields, window dispatches and
     * asynchronous RFEs taken. */
    uint64_t blocks_run;
    uint64_t native_handoffs;
    uint64_t guard_yields;
    uint64_t window_dispatches;
    uint64_t async_rfe_fire_count;
    /* Runs that reached the handler sentinel. */
    uint64_t sentinel_reach_dirty;
    uint64_t sentinel_reach_traps;
    uint32_t sentinel_reach_async;

    /* The last unsupported instruction (or guard yield) that stopped a
     * run, for reports. */
    const char *last_unsupported_reason;
    uint32_t last_unsupported_pc;
    uint32_t last_unsupported_insn;
    uint32_t last_unsupported_insns;
    uint32_t last_unsupported_entry;
    uint32_t last_unsupported_entry_ra;
    uint32_t last_unsupported_entry_sp;
    uint64_t unsupported_midblock;

    /* First run that ended with the PC slot 0. */
    uint64_t pczero_count;
    uint32_t pczero_latched;
    uint32_t pczero_addr;
    uint32_t pczero_ra;
    uint32_t pczero_in_exc;
    uint32_t pczero_async_rfe;
    uint32_t pczero_dirty_safe;

    PsxHotSite site_dd954;
    PsxHotSite site_dd264;

    /* The instruction log and its freeze switch: the log freezes at the
     * nth dispatch of physical address insn_freeze_addr (0 = none). */
    PsxInsnLogEntry insn_log;
    uint64_t insn_log_seq;
    uint32_t insn_log_frozen;
    uint32_t insn_freeze_addr;
    uint32_t insn_freeze_nth;
    uint32_t insn_freeze_count;

    PsxDirtyPcStat pc_table[PSX_DIRTY_PC_TABLE_LEN];
} PsxDirtyRamDiag;
PsxDirtyRamDiag *dirty_ram_diag(void);
/* The entry of physical pc, or null when it was never recorded. */
const PsxDirtyPcStat *dirty_ram_pc_stat(uint32_t phys);
void dirty_ram_log_marker(uint32_t pc, uint32_t value, int32_t kind);

#ifdef __cplusplus
}
#endif

#endif
