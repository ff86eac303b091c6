/*
 * Times launch steps with scopes on the stack and keeps the newest results in a fixed ring. A
 * scope's constructor takes an id from the ring, notes the thread's enclosing scope and starts the
 * clock; its destructor measures the time, restores the enclosing scope and stores the finished
 * record. The ring's mutex guards its counters and records, while the open scope is thread-local
 * and needs no lock. Scopes of one thread must close in reverse order of opening, or later records
 * would name the wrong parent.
 */
#include "config/launch_timing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host_time.h"
#include "psx_env.h"

namespace QuorvalenV4 {

namespace {

// The scope open on this thread, which a new scope of the same ring nests
// under.
struct CurrentScope {
    const HostLaunchTimingRing *ring;
    uint64_t id;
};
// Per thread, so apart from the ring: each thread's open scope.
thread_local CurrentScope t_current{nullptr, 0};

// Keeps at most 63 bytes and the terminator: a 70-byte text loses its last 7 and sets the flag. A
// null src leaves dst as it was, which is empty because the record starts zeroed.
void copy_label(char (&dst)[64], const char *src, uint32_t &flags) {
    if (!src) return;
    size_t n = std::strlen(src);
    if (n >= sizeof dst) {
        n = sizeof dst - 1;
        flags |= HOST_LAUNCH_LABEL_CUT;
    }
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

} // namespace

const char *host_launch_stage_name(int32_t stage) {
    // Indexed by the enum's value, so the order must match HostLaunchStage.
    static const char *const names[] = {
        "provider_commit",   "runtime_commit",    "commit",           "disc_hash",
        "prepare_resources", "media_provider",    "resolve",          "overlay_verify",
        "derived_disc",      "save_state",        "build_disc_index", "overlay_worker",
        "overlay_join",      "plugin_activation", "plugin_callback",  "provider_netplay_commit"};
    if (stage < 0 || stage >= static_cast<int32_t>(sizeof names / sizeof names[0])) return "unknown";
    return names[stage];
}

HostLaunchTimingRing &host_launch_timing_ring() {
    static HostLaunchTimingRing ring;
    return ring;
}

uint32_t host_launch_timing_snapshot(HostLaunchTimingRecord *out, uint32_t max, uint64_t *total, uint64_t *dropped) {
    return host_launch_timing_ring().snapshot(out, out ? max : 0, total, dropped);
}

const char *host_launch_timing_stage_name(uint32_t index) {
    return index > INT32_MAX ? "unknown" : host_launch_stage_name(static_cast<int32_t>(index));
}

uint32_t HostLaunchTimingRing::snapshot(HostLaunchTimingRecord *out, uint32_t cap, uint64_t *written,
                                        uint64_t *overwritten) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t n = records_written_;
    const uint64_t held = n < kCapacity ? n : kCapacity;
    const uint64_t take = cap < held ? cap : held;
    for (uint64_t k = 0; k < take; k++) {
        // Sequence s sits in slot (s - 1) % 256. With 300 written and a cap of 10, k = 0 copies
        // sequence 291 from slot 34, and 44 records count as overwritten.
        uint64_t seq = n - take + k + 1;
        out[k] = records_[(seq - 1) % kCapacity];
    }
    if (written) *written = n;
    if (overwritten) *overwritten = n > kCapacity ? n - kCapacity : 0;
    return static_cast<uint32_t>(take);
}

HostLaunchTimingScope::HostLaunchTimingScope(HostLaunchStage stage, const char *label, const char *detail,
                                             HostLaunchTimingRing &ring)
    : ring_(ring), record_{}, saved_ring_(t_current.ring), saved_id_(t_current.id) {
    {
        std::lock_guard<std::mutex> lock(ring_.mutex_);
        record_.scope_id = ++ring_.scopes_opened_;
    }
    // Ids are counted per ring, so an enclosing scope of another ring cannot be named as parent.
    record_.parent_id = saved_ring_ == &ring_ ? saved_id_ : 0;
    record_.stage = static_cast<int32_t>(stage);
    copy_label(record_.label, label, record_.flags);
    copy_label(record_.detail, detail, record_.flags);
    record_.start_us = psx_host_mono_us();
    t_current = {&ring_, record_.scope_id};
}

HostLaunchTimingScope::~HostLaunchTimingScope() {
    record_.duration_us = psx_host_mono_us() - record_.start_us;
    t_current = {saved_ring_, saved_id_};
    HostLaunchTimingRecord local = record_;
    std::lock_guard<std::mutex> lock(ring_.mutex_);
    const uint64_t n = ring_.records_written_;
    // Numbered at close, so an inner scope's record comes before its parent's.
    local.sequence = n + 1;
    ring_.records_[n % HostLaunchTimingRing::kCapacity] = local;
    ring_.records_written_ = n + 1;
}

} // namespace QuorvalenV4
