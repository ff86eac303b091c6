/*
 * Samples where the guest is at a fixed cycle interval and keeps the newest samples in a ring.
 * Installing reads the period from the environment and hangs gcp_sample on g_psx_clock; from then
 * on the cycle accounting calls it, and it passes a weight to gcp_record, which stores one record.
 * Readers address records by sequence number, and the CSV writer copies the matching ones before
 * handing them on for formatting. The ring, its running total and the period share one static
 * record, which is filled without a lock.
 */
#include "diag/guest_cycle_profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "diag/debug_client_path.h"
#include "diag/debug_hooks.h"
#include "diag/debug_server.h"
#include "diag/diag_exec_seam.h"
#include "diag/fntrace.h"
#include "platform/zero_pages.h"

namespace {

// The profile's record: the sample ring, the samples taken and the
// period installed.
struct Profile {
    GcpRecord ring[GCP_RING_LEN];
    // Also the sequence number of the next record; its low bits pick the slot, which works because
    // the ring length is a power of two.
    uint64_t total;
    uint32_t period;
};
// Zero-filled, so that the ring stays out of the program file; the period
// is set by the initialiser below.
Profile s_gcp;

void init_record() {
    // Page by page: a memset would make the 20 MiB ring resident at start.
    psx_zero_pages(&s_gcp, sizeof s_gcp);
    s_gcp.period = GCP_DEFAULT_PERIOD;
}

// Runs during static initialisation, so the period reads 4096 even if the profile is never
// installed.
const struct RecordInit {
    RecordInit() { init_record(); }
} s_record_init;

// The cycle accounting's call: periods whole periods have passed.
void gcp_sample(uint64_t now, uint32_t periods, uint64_t) {
    // The product is taken in 64 bits and capped at 32: 3 periods of 4096 give a weight of 12288.
    const uint64_t w = static_cast<uint64_t>(periods) * s_gcp.period;
    gcp_record(now, w > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(w));
}

} // namespace

extern "C" {

uint32_t guest_cycle_profile_parse_period(const char *text, int *bad) {
    if (bad) *bad = 0;
    if (!text || !*text) return GCP_DEFAULT_PERIOD;
    uint32_t v = 0;
    // "0x40" is accepted as 64, while "63" parses but falls through to the default with *bad set.
    if (psx_diag_read_u32(text, std::strlen(text), &v) && v >= GCP_MIN_PERIOD) return v;
    if (bad) *bad = 1;
    return GCP_DEFAULT_PERIOD;
}

uint32_t guest_cycle_profile_install(void) {
    const char *text = std::getenv("PSX_GCP_PERIOD");
    int bad = 0;
    s_gcp.period = guest_cycle_profile_parse_period(text, &bad);
    if (bad)
        std::printf("quorvalen: PSX_GCP_PERIOD '%.32s' is not a period of %u or more guest cycles; using %u\n", text,
                    GCP_MIN_PERIOD, GCP_DEFAULT_PERIOD);
    std::printf("quorvalen: guest cycle profile: one sample every %u guest cycles\n", s_gcp.period);
    std::fflush(stdout);
    g_psx_clock.sample_hook = gcp_sample;
    // Must equal s_gcp.period, by which gcp_sample multiplies to get the weights.
    g_psx_clock.sample_period = s_gcp.period;
    return s_gcp.period;
}

void guest_cycle_profile_uninstall(void) {
    // A hook set by someone else is left in place.
    if (g_psx_clock.sample_hook != gcp_sample) return;
    // The period goes to 0 before the hook is cleared, so a non-zero period is not paired with a
    // null hook.
    g_psx_clock.sample_period = 0;
    g_psx_clock.sample_hook = nullptr;
}

void guest_cycle_profile_reset(void) {
    guest_cycle_profile_uninstall();
    init_record();
}

void gcp_record(uint64_t cycle, uint32_t weight) {
    GcpRecord &r = s_gcp.ring[s_gcp.total & (GCP_RING_LEN - 1)];
    const PsxDiagExecSeam *x = g_psx_diag_exec;
    r.cycle = cycle;
    r.frame = static_cast<uint32_t>(s_frame_count);
    // Stays 0 when the seam or its block pointer is absent.
    r.block = x && x->last_block ? *x->last_block : 0;
    r.fn = g_psx_last_fn_entry;
    r.ra = debug_guest_ra();
    r.native = x && x->overlay_inprogress ? x->overlay_inprogress() : 0;
    r.disp = g_debug_current_func_addr;
    r.weight = weight;
    r.phase = static_cast<uint8_t>(g_psx_exec.exec_phase);
    r.flags = psx_get_in_exception() ? 1 : 0;
    s_gcp.total++;
}

uint32_t guest_cycle_profile_period(void) { return s_gcp.period; }
uint64_t guest_cycle_profile_total(void) { return s_gcp.total; }
uint32_t guest_cycle_profile_capacity(void) { return GCP_RING_LEN; }
// With 524290 samples taken, sequences 0 and 1 are overwritten and the oldest is 2.
uint64_t guest_cycle_profile_oldest(void) { return s_gcp.total > GCP_RING_LEN ? s_gcp.total - GCP_RING_LEN : 0; }

int guest_cycle_profile_get(uint64_t seq, GcpRecord *out) {
    // The first test keeps the subtraction from wrapping below zero. A null out merely asks
    // whether the record is held.
    if (seq >= s_gcp.total || s_gcp.total - seq > GCP_RING_LEN) return 0;
    if (out) *out = s_gcp.ring[seq & (GCP_RING_LEN - 1)];
    return 1;
}

int guest_cycle_profile_write_csv(const char *path, uint64_t frame_lo, uint64_t frame_hi, uint64_t *rows,
                                  uint64_t *weight, char *err, size_t err_cap) {
    // The records are copied here, where they are made; the rows are
    // formatted and written where the write runs (off the emulation
    // thread inside a debug command).
    struct Held {
        uint64_t seq;
        GcpRecord r;
    };
    std::vector<Held> held;
    uint64_t sum = 0;
    const uint64_t total = s_gcp.total;
    for (uint64_t seq = guest_cycle_profile_oldest(); seq < total; seq++) {
        const GcpRecord &r = s_gcp.ring[seq & (GCP_RING_LEN - 1)];
        if (r.frame < frame_lo || r.frame > frame_hi) continue;
        held.push_back(Held{seq, r});
        sum += r.weight;
    }
    // Counted here because the move into the lambda below empties the vector.
    const uint64_t n = held.size();
    char why[512];
    const int ok = debug_client_path_publish_built(
        path,
        [held = std::move(held)](std::string &text, std::string &) {
            text.reserve(64 + held.size() * 72);
            text = "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n";
            char row[160];
            for (const Held &h : held) {
                const GcpRecord &r = h.r;
                const int len = std::snprintf(row, sizeof row, "%llu,%llu,%u,%u,%u,%u,%08X,%08X,%08X,%08X,%08X\n",
                                              static_cast<unsigned long long>(h.seq),
                                              static_cast<unsigned long long>(r.cycle), r.frame, r.weight, r.phase,
                                              r.flags, r.block, r.fn, r.ra, r.native, r.disp);
                // snprintf returns the length it wanted, so a row that did not fit is left out
                // rather than cut short.
                if (len > 0 && static_cast<size_t>(len) < sizeof row) text.append(row, static_cast<size_t>(len));
            }
            return true;
        },
        why, sizeof why);
    // On failure rows and weight keep the caller's values.
    if (!ok) {
        std::fprintf(stderr, "quorvalen: guest cycle profile: %s\n", why);
        if (err && err_cap) std::snprintf(err, err_cap, "%s", why);
        return 0;
    }
    if (rows) *rows = n;
    if (weight) *weight = sum;
    return 1;
}

} // extern "C"
