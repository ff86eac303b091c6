// The CD-ROM sector timing ring, its statistics and the delay probes.
#include "cdrom/cdrom_diag.h"

#include <cstring>

#include "core/psx_cycles.h"
#include "diag/debug_server.h"
#include "diag/json_out.h"

namespace {

// One sector time at single speed in CPU cycles: 33868800 cycles a second over 75 sectors a second
// gives 451584. The statistics count interrupts exposed later than this.
constexpr uint64_t kOneSpeedSector = 451584;

struct TimingState {
    CdromTimingRecord ring[CDROM_TIMING_SIZE];
    // The number of records ever begun, which is also the sequence the next one gets. It never
    // goes back, so a record's slot is its sequence modulo the ring size.
    uint64_t s_cd_timing_total;
    uint64_t s_cd_timing_next_due;
    // These three link the hooks to the sector in service, the sector held back and the sector
    // whose interrupt was posted last. -1 means none, and valid() turns it into null.
    int64_t s_cd_timing_current_seq;
    int64_t s_cd_timing_pending_seq;
    int64_t s_cd_timing_irq_seq;
    uint64_t probe_count[CDROM_PROBE_KINDS];
    uint64_t probe_cycles[CDROM_PROBE_KINDS];
    uint64_t s_cd_timing_stream_starts;
    uint64_t s_cd_timing_reset_seq;
    uint64_t s_cd_timing_reset_cycle;
};

TimingState tm = {{}, 0, 0, -1, -1, -1, {}, {}, 0, 0, 0};

// Finds a record by sequence, or null when it was never begun or has been overwritten. With 5000
// begun and 4096 slots, 904 is the oldest still found, since 5000 - 904 = 4096.
CdromTimingRecord *valid(int64_t seq) {
    if (seq < 0) return nullptr;
    const uint64_t s = static_cast<uint64_t>(seq);
    if (s >= tm.s_cd_timing_total || tm.s_cd_timing_total - s > CDROM_TIMING_SIZE) return nullptr;
    CdromTimingRecord *r = &tm.ring[s % CDROM_TIMING_SIZE];
    return r->seq == s ? r : nullptr;
}

// Marking a record that is gone, or sequence -1, does nothing, so the hooks need not check whether
// a sector is in progress.
void cd_timing_flag(int64_t seq, uint8_t flags) {
    if (CdromTimingRecord *r = valid(seq)) r->flags |= flags;
}

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

} // namespace

extern "C" {

uint64_t cdrom_timing_total(void) { return tm.s_cd_timing_total; }

int cdrom_timing_record(uint64_t seq, CdromTimingRecord *out) {
    // A larger sequence would turn negative in the cast, so it is answered as not found.
    const CdromTimingRecord *r = seq > 0x7FFFFFFFFFFFFFFFull ? nullptr : valid(static_cast<int64_t>(seq));
    if (!r || !out) return 0;
    *out = *r;
    return 1;
}

// Moves only the start of the window. Records and the running total stay, so readers that follow
// the ring by sequence are not disturbed.
void cdrom_timing_reset(void) {
    tm.s_cd_timing_reset_seq = tm.s_cd_timing_total;
    tm.s_cd_timing_reset_cycle = g_psx_clock.cycle_count;
    std::memset(tm.probe_count, 0, sizeof tm.probe_count);
    std::memset(tm.probe_cycles, 0, sizeof tm.probe_cycles);
    tm.s_cd_timing_stream_starts = 0;
}

int cdrom_timing_stats_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    const uint64_t records = tm.s_cd_timing_total - tm.s_cd_timing_reset_seq;
    // Once the window has outgrown the ring only its newest 4096 records can be examined; the
    // difference is reported as dropped.
    const uint64_t kept = records > CDROM_TIMING_SIZE ? CDROM_TIMING_SIZE : records;
    uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {};
    uint64_t armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0, over = 0;
    uint64_t pended = 0, lost = 0, refills = 0, lo = UINT64_MAX, hi = 0;
    for (uint64_t s = tm.s_cd_timing_total - kept; s < tm.s_cd_timing_total; s++) {
        const CdromTimingRecord *r = valid(static_cast<int64_t>(s));
        // Sectors never marked as stored are left out of every figure gathered below, though they
        // still count in "records".
        if (!r || !(r->flags & CDROM_TIMING_STORED)) continue;
        data++;
        // An early service is only counted. Subtracting would wrap the unsigned difference and
        // ruin the sum and the maximum.
        if (r->service < r->scheduled) {
            early++;
        } else {
            const uint64_t d = r->service - r->scheduled;
            if (d == 0) {
                exact++;
                bins[0]++;
            } else {
                late++;
                // Bin 0 holds exact services; the others end at 64, 1024 and 5000 cycles, with the
                // rest in bin 4. A delay of 65 lands in bin 2.
                bins[d <= 64 ? 1 : d <= 1024 ? 2 : d <= 5000 ? 3 : 4]++;
            }
            // Exact services add 0 here, and the average divides by the late ones alone: delays of
            // 0, 10 and 30 report 20.
            late_sum += d;
            if (d > late_max) late_max = d;
        }
        if (r->flags & CDROM_TIMING_POSTED) {
            const uint64_t d = r->posted - r->service;
            armed++;
            arm_sum += d;
            if (d > arm_max) arm_max = d;
        }
        if (r->flags & CDROM_TIMING_RAISED) {
            const uint64_t d = r->raised - r->service;
            exposed++;
            exp_sum += d;
            if (d > exp_max) exp_max = d;
            if (d > kOneSpeedSector) over++;
        }
        if (r->flags & CDROM_TIMING_HELD) pended++;
        if (r->flags & CDROM_TIMING_LOST) lost++;
        if (r->flags & CDROM_TIMING_STORED_DURING_DMA) refills++;
        if (r->scheduled < lo) lo = r->scheduled;
        if (r->service > hi) hi = r->service;
    }
    // From the earliest schedule to the latest service. Without data sectors lo is still
    // UINT64_MAX, so the span must be forced to 0.
    const uint64_t span = data && hi > lo ? hi - lo : 0;
    // Gives 0 instead of a wrapped value when the clock is not past the reset stamp.
    const uint64_t window = g_psx_clock.cycle_count > tm.s_cd_timing_reset_cycle ? g_psx_clock.cycle_count - tm.s_cd_timing_reset_cycle : 0;
    uint64_t upper = 0;
    for (uint64_t c : tm.probe_cycles) upper += c;
    PsxJsonOut o;
    psx_json_begin(&o, buf, size, 1); // the terminator
    psx_json_put(&o,
                 "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,"
                 "\"schedule_exact\":%llu,\"schedule_early\":%llu,\"schedule_late\":%llu,"
                 "\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,\"late_bins\":[%llu,%llu,%llu,%llu,%llu],",
                 ull(tm.s_cd_timing_stream_starts), ull(records), ull(records - kept), ull(data), ull(exact),
                 ull(early), ull(late), ull(late ? late_sum / late : 0), ull(late_max), ull(bins[0]), ull(bins[1]),
                 ull(bins[2]), ull(bins[3]), ull(bins[4]));
    psx_json_put(&o,
                 "\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,\"intc_exposed\":%llu,"
                 "\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,\"exposure_over_1x_sector\":%llu,"
                 "\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,\"data_span_cycles\":%llu,\"window_cycles\":%llu,",
                 ull(armed), ull(armed ? arm_sum / armed : 0), ull(arm_max), ull(exposed),
                 ull(exposed ? exp_sum / exposed : 0), ull(exp_max), ull(over), ull(pended), ull(lost), ull(refills),
                 ull(span), ull(window));
    psx_json_put(&o,
                 "\"read_start_count\":%llu,\"read_start_cycles\":%llu,\"pause_count\":%llu,\"pause_cycles\":%llu,"
                 "\"seek_count\":%llu,\"seek_cycles\":%llu,\"motor_count\":%llu,\"motor_cycles\":%llu,"
                 "\"stop_count\":%llu,\"stop_cycles\":%llu,\"latency_upper_cycles\":%llu",
                 ull(tm.probe_count[CDROM_PROBE_READ_START]), ull(tm.probe_cycles[CDROM_PROBE_READ_START]),
                 ull(tm.probe_count[CDROM_PROBE_PAUSE]), ull(tm.probe_cycles[CDROM_PROBE_PAUSE]),
                 ull(tm.probe_count[CDROM_PROBE_SEEK]), ull(tm.probe_cycles[CDROM_PROBE_SEEK]),
                 ull(tm.probe_count[CDROM_PROBE_MOTOR]), ull(tm.probe_cycles[CDROM_PROBE_MOTOR]),
                 ull(tm.probe_count[CDROM_PROBE_STOP]), ull(tm.probe_cycles[CDROM_PROBE_STOP]), ull(upper));
    return psx_json_end(&o);
}

void cdrom_diag_timing_begin(int32_t lba) {
    // The total rises before the record is filled. A reader can therefore find the slot by range
    // while it still holds the old lap, and the stored sequence tells the two apart.
    const uint64_t seq = tm.s_cd_timing_total++;
    CdromTimingRecord *r = &tm.ring[seq % CDROM_TIMING_SIZE];
    // The later hooks only add flags, so those of the sector that used this slot before must go
    // first.
    std::memset(r, 0, sizeof *r);
    r->seq = seq;
    // With no due time known (0) the sector counts as scheduled now, which makes its delay 0.
    r->scheduled = tm.s_cd_timing_next_due ? tm.s_cd_timing_next_due : g_psx_clock.cycle_count;
    r->service = g_psx_clock.cycle_count;
    r->frame = static_cast<uint32_t>(s_frame_count);
    r->lba = lba;
    tm.s_cd_timing_current_seq = static_cast<int64_t>(seq);
}

void cdrom_diag_timing_stored(int during_dma) {
    cd_timing_flag(tm.s_cd_timing_current_seq,
                   static_cast<uint8_t>(CDROM_TIMING_STORED | (during_dma ? CDROM_TIMING_STORED_DURING_DMA : 0)));
}

void cdrom_diag_timing_held(int lost_previous) {
    // There is one pending link, so the sector being displaced must be marked before the link is
    // overwritten.
    if (lost_previous) cd_timing_flag(tm.s_cd_timing_pending_seq, CDROM_TIMING_LOST);
    tm.s_cd_timing_pending_seq = tm.s_cd_timing_current_seq;
    cd_timing_flag(tm.s_cd_timing_pending_seq, CDROM_TIMING_HELD);
}

// A held sector is posted through the pending link, which is then spent; otherwise the current
// sector is meant. Either way the record is remembered so that the raise hook can find it.
void cdrom_diag_timing_posted(int held) {
    const int64_t seq = held ? tm.s_cd_timing_pending_seq : tm.s_cd_timing_current_seq;
    if (held) tm.s_cd_timing_pending_seq = -1;
    if (CdromTimingRecord *r = valid(seq)) {
        r->flags |= CDROM_TIMING_POSTED;
        r->posted = g_psx_clock.cycle_count;
        tm.s_cd_timing_irq_seq = seq;
    }
}

void cdrom_diag_timing_raised(void) {
    if (CdromTimingRecord *r = valid(tm.s_cd_timing_irq_seq)) {
        // The first raise keeps its time; repeated calls for the same interrupt would otherwise
        // stretch the exposure delay.
        if (r->flags & CDROM_TIMING_RAISED) return;
        r->flags |= CDROM_TIMING_RAISED;
        r->raised = g_psx_clock.cycle_count;
    }
}

// Until the next begin, the stored hook and a direct post find no current record and change
// nothing.
void cdrom_diag_timing_end(void) { tm.s_cd_timing_current_seq = -1; }

void cdrom_diag_timing_set_next_due(uint64_t due) { tm.s_cd_timing_next_due = due; }

void cdrom_diag_stream_start(void) { tm.s_cd_timing_stream_starts++; }

void cdrom_diag_probe(CdromProbe kind, int64_t cycles) {
    if (kind < 0 || kind >= CDROM_PROBE_KINDS) return;
    tm.probe_count[kind]++;
    // A zero or negative delay still counts as an event but adds no cycles, so the sum cannot
    // wrap.
    tm.probe_cycles[kind] += cycles > 0 ? static_cast<uint64_t>(cycles) : 0;
}

// Records already in the ring stay readable. Only the links are cut, so hooks that run after the
// restore cannot stamp sectors from before it.
void cdrom_diag_resync_timing(uint64_t next_due) {
    tm.s_cd_timing_next_due = next_due;
    tm.s_cd_timing_current_seq = tm.s_cd_timing_pending_seq = tm.s_cd_timing_irq_seq = -1;
}

} // extern "C"
