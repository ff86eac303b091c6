// Warm routes and sector bursts of the CD-ROM controller.
#include "cdrom/cdrom_accel.h"

#include <cstring>

#include "cdrom/cdrom.h"
#include "diag/json_out.h"

namespace {

// Cycles in one 60 Hz frame: 60 of them make 33,868,800. A route's sector period is this divided
// by its rate in sectors per frame.
constexpr int64_t kFrame60 = 564480;
// Floor for a sector period in cycles. It takes effect above 1128 sectors a frame, where the
// division drops below 500.
constexpr int64_t kShortest = 500;
constexpr int64_t kInvalidRoutePeriod = 17640; // 32 sectors a frame

// One registered sequence: a Setloc to arm_lba announces it, then lbas[0] to lbas[count - 1] are
// expected in order. Entries past count stay zero and must not be compared.
struct WarmRoute {
    int32_t arm_lba;
    int32_t lbas[CDROM_WARM_ROUTE_ENTRIES];
    int32_t count;
    int32_t rate;
};

// Tracking moves from idle to armed (the arm LBA was seen) to active (lbas[0] followed it). While
// active, s_warm_route_next indexes the entry expected next, and s_warm_route_last_lba lets a
// repeated Setloc pass without effect. The -1 defaults mark "no LBA" and "no route", since 0 is a
// usable value for both.
struct AccelState {
    WarmRoute s_warm_routes[CDROM_WARM_ROUTES_MAX] = {};
    int32_t s_warm_routes_count = 0;
    int32_t s_warm_route_configured = 0;
    int32_t s_warm_route_enabled = 0;
    int32_t s_warm_route_armed = 0;
    int32_t s_warm_route_armed_lba = -1;
    int32_t s_warm_route_active = 0;
    int32_t s_warm_route_active_index = -1;
    int32_t s_warm_route_next = 0;
    int32_t s_warm_route_last_lba = -1;
    uint64_t s_warm_route_matches = 0;
    uint64_t s_warm_route_mismatches = 0;
    uint64_t s_warm_route_sectors = 0;
    uint64_t s_warm_route_consumer_waits = 0;
    uint64_t s_warm_route_consumer_wait_cycles = 0;
    // The newest bursts, a ring, and how many began since the drive's init.
    CdromBurst bursts[CDROM_BURSTS] = {};
    int32_t burst_count = 0;
};

const AccelState kNoRoutes{};
AccelState acc;

// Returns tracking to idle but keeps the routes, the enabled flag and the statistics. Index -1
// also makes index_valid() fail.
void disarm() {
    acc.s_warm_route_active_index = -1;
    acc.s_warm_route_active = 0;
    acc.s_warm_route_armed = 0;
    acc.s_warm_route_armed_lba = -1;
    acc.s_warm_route_next = 0;
    acc.s_warm_route_last_lba = -1;
}

void deactivate() {
    disarm();
    acc.s_warm_route_mismatches++;
}

bool index_valid() {
    return acc.s_warm_route_active_index >= 0 && acc.s_warm_route_active_index < acc.s_warm_routes_count;
}

// burst_count keeps growing past the ring size, so the slot comes from the modulo: after 130
// bursts the newest is in slot 129 % 128 = 1.
CdromBurst *newest_burst() { return acc.burst_count > 0 ? &acc.bursts[(acc.burst_count - 1) % CDROM_BURSTS] : nullptr; }

} // namespace

extern "C" {

void cdrom_accel_clear_routes(void) { acc = kNoRoutes; }

// With arm LBA 100 and entries 200, 300: Setloc 100 arms, 200 activates with next = 1, 300 moves
// next to 2, and another 300 changes nothing. A following 400 ends the route and counts a
// mismatch. Until then the route stays active, even past its last entry.
void cdrom_warm_route_on_setloc(int32_t t) {
    if (!acc.s_warm_route_configured || !acc.s_warm_route_enabled) return;
    // Arm LBAs are tested before anything else, so a Setloc to one restarts tracking even in the
    // middle of a route, with no mismatch counted.
    for (int i = 0; i < acc.s_warm_routes_count; i++) {
        if (acc.s_warm_routes[i].arm_lba != t) continue;
        acc.s_warm_route_armed = 1;
        acc.s_warm_route_armed_lba = t;
        acc.s_warm_route_active = 0;
        acc.s_warm_route_active_index = -1;
        acc.s_warm_route_next = 0;
        acc.s_warm_route_last_lba = t;
        return;
    }
    if (acc.s_warm_route_active) {
        if (!index_valid()) {
            if (t != acc.s_warm_route_last_lba) deactivate();
            return;
        }
        const WarmRoute &r = acc.s_warm_routes[acc.s_warm_route_active_index];
        if (t == acc.s_warm_route_last_lba) return;
        // The bound must come first: after the last entry, next equals count, which for a full
        // route is one past the end of the array.
        if (acc.s_warm_route_next < r.count && r.lbas[acc.s_warm_route_next] == t) {
            acc.s_warm_route_last_lba = t;
            acc.s_warm_route_next++;
            return;
        }
        deactivate();
        return;
    }
    if (acc.s_warm_route_armed) {
        // Several routes may share an arm LBA; their first entry decides between them, and the
        // earliest registered wins a tie.
        for (int i = 0; i < acc.s_warm_routes_count; i++) {
            const WarmRoute &r = acc.s_warm_routes[i];
            if (r.arm_lba != acc.s_warm_route_armed_lba || r.lbas[0] != t) continue;
            acc.s_warm_route_active = 1;
            acc.s_warm_route_active_index = i;
            acc.s_warm_route_next = 1;
            acc.s_warm_route_last_lba = t;
            acc.s_warm_route_matches++;
            acc.s_warm_route_armed = 0;
            return;
        }
        // An armed route gets a single chance: the first Setloc that fits no candidate drops it.
        acc.s_warm_route_mismatches++;
        acc.s_warm_route_armed = 0;
    }
}

void cdrom_warm_route_disarm(void) { disarm(); }

int cdrom_warm_route_active(void) { return acc.s_warm_route_active; }

// Rate 4 gives 564480 / 4 = 141120 cycles; rate 4096 gives 137, raised to 500. The division relies
// on registration keeping the rate at 1 or more.
int64_t cdrom_warm_route_period(int32_t *rate_out) {
    if (!index_valid()) {
        if (rate_out) *rate_out = 0;
        return kInvalidRoutePeriod;
    }
    const int32_t rate = acc.s_warm_routes[acc.s_warm_route_active_index].rate;
    if (rate_out) *rate_out = rate;
    const int64_t p = kFrame60 / rate;
    return p < kShortest ? kShortest : p;
}

void cdrom_warm_route_note_wait(uint32_t cycles) {
    acc.s_warm_route_consumer_waits++;
    acc.s_warm_route_consumer_wait_cycles += cycles;
}

void cdrom_warm_route_note_sector(void) { acc.s_warm_route_sectors++; }

// A refused call changes nothing. A successful one enables the routes, even if they had been
// switched off, and drops any tracking in progress, so the next match needs a fresh arming Setloc.
int cdrom_register_warm_route(int arm_lba, const int *lbas, int count, int rate) {
    if (count < 1 || count > CDROM_WARM_ROUTE_ENTRIES || !lbas || arm_lba < 0 ||
        acc.s_warm_routes_count >= CDROM_WARM_ROUTES_MAX)
        return 0;
    WarmRoute &r = acc.s_warm_routes[acc.s_warm_routes_count++];
    std::memset(&r, 0, sizeof r);
    r.arm_lba = arm_lba;
    for (int i = 0; i < count; i++) r.lbas[i] = lbas[i];
    r.count = count;
    r.rate = rate < 1 ? 1 : (rate > 4096 ? 4096 : rate);
    acc.s_warm_route_configured = 1;
    acc.s_warm_route_enabled = 1;
    disarm();
    return 1;
}

// Returns the resulting state as 0 or 1. Switching off abandons the current route without a
// mismatch; switching on again does not resume it.
int cdrom_warm_route_set_enabled(int on) {
    acc.s_warm_route_enabled = on ? 1 : 0;
    if (!on) disarm();
    return acc.s_warm_route_enabled;
}

int cdrom_warm_route_stats_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    int arm = -1, entries = 0, rate = 0;
    // With no route active, the first registered one supplies arm_lba, route_entries and rate,
    // while active_route still reads -1.
    const int shown = acc.s_warm_route_active && index_valid() ? acc.s_warm_route_active_index
                      : acc.s_warm_routes_count > 0          ? 0
                                                             : -1;
    if (shown >= 0) {
        arm = acc.s_warm_routes[shown].arm_lba;
        entries = acc.s_warm_routes[shown].count;
        rate = acc.s_warm_routes[shown].rate;
    }
    PsxJsonOut o;
    psx_json_begin(&o, buf, size, 1); // the terminator
    psx_json_put(&o,
                 "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,"
                 "\"active_route\":%d,\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,"
                 "\"matches\":%llu,\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,"
                 "\"consumer_wait_cycles\":%llu",
                 acc.s_warm_route_configured, acc.s_warm_route_enabled, acc.s_warm_route_armed,
                 acc.s_warm_route_active, acc.s_warm_routes_count,
                 acc.s_warm_route_active ? acc.s_warm_route_active_index : -1, arm, entries,
                 acc.s_warm_route_next, rate, static_cast<unsigned long long>(acc.s_warm_route_matches),
                 static_cast<unsigned long long>(acc.s_warm_route_mismatches),
                 static_cast<unsigned long long>(acc.s_warm_route_sectors),
                 static_cast<unsigned long long>(acc.s_warm_route_consumer_waits),
                 static_cast<unsigned long long>(acc.s_warm_route_consumer_wait_cycles));
    return psx_json_end(&o);
}

// Extends the newest burst or opens another. With the last sector at frame 100, one at frame 130
// still joins and one at 131 starts a new burst.
void cdrom_burst_note_sector(uint32_t frame, uint64_t tick_ms, uint32_t rate, uint32_t divisor) {
    CdromBurst *b = newest_burst();
    if (!b || b->last_frame + CDROM_BURST_GAP_FRAMES < frame) {
        b = &acc.bursts[acc.burst_count % CDROM_BURSTS];
        // After the ring has wrapped, the slot holds an old burst whose sector count would
        // otherwise carry over.
        std::memset(b, 0, sizeof *b);
        b->first_frame = frame;
        b->first_tick_ms = tick_ms;
        acc.burst_count++;
    }
    b->last_frame = frame;
    b->last_tick_ms = tick_ms;
    b->sectors++;
    // Rate and divisor are overwritten by each sector, so a burst reports those of its latest one.
    b->rate = rate;
    b->divisor = divisor;
}

// Uses the same inclusive limit as cdrom_burst_note_sector: a burst counts as recent exactly as
// long as another sector would still join it.
int cdrom_burst_recent(uint32_t frame) {
    const CdromBurst *b = newest_burst();
    return b && b->last_frame + CDROM_BURST_GAP_FRAMES >= frame;
}

int cdrom_get_bursts(CdromBurst *out, int capacity) {
    if (!out || capacity <= 0) return 0;
    int n = acc.burst_count < CDROM_BURSTS ? acc.burst_count : CDROM_BURSTS;
    if (n > capacity) n = capacity;
    // Walks back from the newest: with 130 bursts recorded, the slots read are 1, 0, 127, 126 and
    // so on. Capping n at the ring size keeps the index from going negative and a slot from being
    // returned twice.
    for (int i = 0; i < n; i++) out[i] = acc.bursts[(acc.burst_count - 1 - i) % CDROM_BURSTS];
    return n;
}

int cdrom_get_burst_total(void) { return acc.burst_count; }

} // extern "C"
