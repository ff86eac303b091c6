// The GTE's far-threshold statistics and dome probe, and the trace
// interfaces this build leaves empty.
#include "gte/gte_diag.h"

namespace {

// Two recorders share one static record: running figures on the depths of far tests, and a small
// table that groups deep projections by call site. The projection writes through the note
// functions, and the getters copy the results out. Reading the far-test figures restarts them,
// while dumping the table leaves it as it was.
constexpr int kProbeSlots = 48;
struct ProbeSlot {
    uint32_t site, count, max_sz;
};

// The module's state: the far-test statistics since they were last read,
// and the dome probe's switch, threshold and slots.
struct Diag {
    // The minimum starts at the largest int32 so that the first ordinary depth noted replaces it.
    int32_t ws_sz_min = 0x7FFFFFFF, ws_sz_max = 0, ws_sz_n = 0, ws_sz_far = 0;
    int32_t dome_probe_on = 0;
    int32_t dome_probe_thr = 4000;
    ProbeSlot dome_probe[kProbeSlots] = {};
};
Diag s_diag;

int empty_json(char *buf, size_t size) {
    if (buf && size)
        buf[0] = '\0';
    return 0;
}

} // namespace

extern "C" {

void gte_diag_reset(void) { s_diag = Diag{}; }

void gte_diag_note_far_test(int32_t sz3, int far) {
    if (sz3 < s_diag.ws_sz_min)
        s_diag.ws_sz_min = sz3;
    if (sz3 > s_diag.ws_sz_max)
        s_diag.ws_sz_max = sz3;
    s_diag.ws_sz_n++;
    if (far)
        s_diag.ws_sz_far++;
}

void gte_diag_note_projection(uint32_t ra, int32_t sz3) {
    if (!s_diag.dome_probe_on || sz3 < s_diag.dome_probe_thr)
        return;
    ProbeSlot *chosen = nullptr;
    for (ProbeSlot &s : s_diag.dome_probe) {
        // A free slot is only remembered while the scan goes on, so a slot that already holds ra
        // wins and no site takes two.
        if (s.count == 0) {
            if (!chosen)
                chosen = &s;
            continue;
        }
        if (s.site == ra) {
            chosen = &s;
            break;
        }
    }
    // Once 48 other sites hold the slots, a new site is ignored and the known ones keep counting.
    if (!chosen)
        return;
    chosen->site = ra;
    chosen->count++;
    // The cast cannot wrap: sz3 has reached the threshold, which starts at 4000 and is replaced
    // only by positive values.
    if (static_cast<uint32_t>(sz3) > chosen->max_sz)
        chosen->max_sz = static_cast<uint32_t>(sz3);
}

void gte_ws_get_sz_stats(int32_t *min, int32_t *max, int32_t *count, int32_t *far_count) {
    if (min)
        *min = s_diag.ws_sz_n ? s_diag.ws_sz_min : 0;
    if (max)
        *max = s_diag.ws_sz_max;
    if (count)
        *count = s_diag.ws_sz_n;
    if (far_count)
        *far_count = s_diag.ws_sz_far;
    s_diag.ws_sz_min = 0x7FFFFFFF;
    s_diag.ws_sz_max = s_diag.ws_sz_n = s_diag.ws_sz_far = 0;
}

void gte_dome_probe(int32_t on, int32_t threshold) {
    if (on) {
        s_diag.dome_probe_on = 1;
        for (ProbeSlot &s : s_diag.dome_probe)
            s = ProbeSlot{};
    } else {
        s_diag.dome_probe_on = 0;
    }
    if (threshold > 0)
        s_diag.dome_probe_thr = threshold;
}

// Fills the three parallel arrays, any of which may be null, in slot order up to capacity, and
// returns the number of entries.
int32_t gte_dome_probe_dump(int32_t *sites, int32_t *counts, int32_t *max_sz, int32_t capacity) {
    if (capacity < 1)
        return 0;
    int32_t n = 0;
    for (const ProbeSlot &s : s_diag.dome_probe) {
        if (s.count == 0)
            continue;
        if (n == capacity)
            break;
        if (sites)
            sites[n] = static_cast<int32_t>(s.site);
        if (counts)
            counts[n] = static_cast<int32_t>(s.count);
        if (max_sz)
            max_sz[n] = static_cast<int32_t>(s.max_sz);
        n++;
    }
    return n;
}

uint32_t gte_rtp_ring_total(void) { return 0; }
uint32_t gte_latch_total(void) { return 0; }
uint32_t gte_intpl_ring_total(void) { return 0; }
uint64_t gte_get_exec_count(void) { return 0; }
// These dumps take the same path: the buffer becomes an empty string and the length returned is 0.
int gte_rtp_ring_dump_json(char *buf, size_t size, ...) { return empty_json(buf, size); }
int gte_latch_dump_json(char *buf, size_t size, ...) { return empty_json(buf, size); }
int gte_intpl_ring_dump_json(char *buf, size_t size, ...) { return empty_json(buf, size); }
int gte_fstat_dump_json(char *buf, size_t size, ...) { return empty_json(buf, size); }

} // extern "C"
