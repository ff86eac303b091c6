// The CD-ROM controller's trace ring and command and sector histories.
#include "cdrom/cdrom_trace.h"

#include <cstddef>
#include <cstring>

#include "diag/diag_recorders.h"
#include "platform/zero_pages.h"

// The record layouts are read by offset outside this process (reports,
// the debug server); keep them exactly as laid out.
static_assert(sizeof(CdromTraceRecord) == 64, "trace record layout");
static_assert(offsetof(CdromTraceRecord, kind) == 32 && offsetof(CdromTraceRecord, data_fifo_pos) == 48,
              "trace record layout");
static_assert(offsetof(CdromCommandRecord, kind) == 32 && offsetof(CdromCommandRecord, stat_reg) == 51 &&
                  offsetof(CdromCommandRecord, queued) == 67 && offsetof(CdromCommandRecord, response) == 69,
              "command record layout");
static_assert(offsetof(CdromSectorRecord, mode_reg) == 20 && offsetof(CdromSectorRecord, bytes_copied) == 30 &&
                  offsetof(CdromSectorRecord, data) == 32 && sizeof(CdromSectorRecord) == 160,
              "sector record layout");

namespace {

// The three rings with their counts, zero pages until recorded to.
struct CdromTraceRings {
    uint64_t trace_seq;
    uint64_t command_seq;
    uint64_t sector_seq;
    CdromTraceRecord trace[CDROM_TRACE_SIZE];
    CdromCommandRecord commands[CDROM_COMMAND_HISTORY_SIZE];
    CdromSectorRecord sectors[CDROM_SECTOR_HISTORY_SIZE];
};
CdromTraceRings rings;

// Recorded only while the recorders run (their readers are the debug
// server's commands): a plain run writes none of the rings' 5 MiB.
template <typename Record, size_t N>
void append(Record (&ring)[N], uint64_t &seq, Record *record) {
    if (!g_diag_recorders_on) return;
    record->seq = ++seq;
    ring[seq % N] = *record;
}

// Every write counts first, so a ring whose count is zero is still all zero
// bytes: clearing it again would only make its pages resident (the trace is
// 4 MiB, and the drive's init clears all three rings in every run). A ring
// that holds records has only the pages they were written to cleared.
template <typename Record, size_t N>
void clear(Record (&ring)[N], uint64_t &seq) {
    if (seq != 0) psx_zero_pages(ring, sizeof ring);
    seq = 0;
}

} // namespace

extern "C" {

void cdrom_trace_append(CdromTraceRecord *record) { append(rings.trace, rings.trace_seq, record); }
void cdrom_command_history_append(CdromCommandRecord *record) {
    append(rings.commands, rings.command_seq, record);
}
void cdrom_sector_history_append(CdromSectorRecord *record) { append(rings.sectors, rings.sector_seq, record); }

uint64_t cdrom_debug_get_trace(const CdromTraceRecord **out) {
    if (out) *out = rings.trace;
    return rings.trace_seq;
}

uint64_t cdrom_debug_get_command_history(const CdromCommandRecord **out) {
    if (out) *out = rings.commands;
    return rings.command_seq;
}

uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord **out) {
    if (out) *out = rings.sectors;
    return rings.sector_seq;
}

void cdrom_debug_clear_trace(void) {
    clear(rings.trace, rings.trace_seq);
}

void cdrom_debug_clear_command_history(void) {
    clear(rings.commands, rings.command_seq);
}

void cdrom_debug_clear_sector_history(void) {
    clear(rings.sectors, rings.sector_seq);
}

} // extern "C"
