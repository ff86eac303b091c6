// Launch timing: the slow steps between choosing to play and the first guest
// instruction (mod commits, disc hashing, overlay preparation, plug-in
// activation...) are timed by scopes on the timed code's stack; each closed
// scope leaves one record in a process-wide ring of the 256 newest. Written
// from any thread, read as a snapshot by diagnostics. Scopes nest per
// thread: a record names the scope that enclosed it.
#pragma once

#include <cstdint>
#include <mutex>

namespace QuorvalenV4 {

enum class HostLaunchStage : int32_t {
    provider_commit = 0,
    runtime_commit = 1,
    commit = 2,
    disc_hash = 3,
    prepare_resources = 4,
    media_provider = 5,
    resolve = 6,
    overlay_verify = 7,
    derived_disc = 8,
    save_state = 9,
    build_disc_index = 10,
    overlay_worker = 11,
    overlay_join = 12,
    plugin_activation = 13,
    plugin_callback = 14,
    provider_netplay_commit = 15,
};

// The stage's printable name; "unknown" for any other value.
const char *host_launch_stage_name(int32_t stage);

enum : uint32_t { HOST_LAUNCH_LABEL_CUT = 1u }; // a label was longer than 63 bytes

struct HostLaunchTimingRecord {
    uint64_t sequence;  // 1-based, assigned at close
    uint64_t scope_id;  // 1-based, assigned at open
    uint64_t parent_id; // enclosing scope of the same ring on this thread, 0 for none
    uint64_t start_us;  // monotonic clock
    uint64_t duration_us;
    int32_t stage;      // HostLaunchStage
    uint32_t succeeded; // 1 when the timed code marked its step complete
    uint32_t flags;     // HOST_LAUNCH_LABEL_CUT
    char label[64];
    char detail[64];
};

class HostLaunchTimingRing {
public:
    static constexpr uint32_t kCapacity = 256;

    // Copies up to cap of the newest records, oldest first; reports how
    // many were ever written and how many of those were overwritten.
    uint32_t snapshot(HostLaunchTimingRecord *out, uint32_t cap, uint64_t *written, uint64_t *overwritten) const;

private:
    friend class HostLaunchTimingScope;
    mutable std::mutex mutex_;
    HostLaunchTimingRecord records_[kCapacity]{};
    uint64_t scopes_opened_ = 0;
    uint64_t records_written_ = 0;
};

// The process-wide ring, created on first use.
HostLaunchTimingRing &host_launch_timing_ring();

// What diagnostics read of the process-wide ring: up to max of the newest
// records (none when out is null, the counts still reported), and a
// stage's name by index ("unknown" above the last stage).
uint32_t host_launch_timing_snapshot(HostLaunchTimingRecord *out, uint32_t max, uint64_t *total, uint64_t *dropped);
const char *host_launch_timing_stage_name(uint32_t index);

class HostLaunchTimingScope {
public:
    // Either text may be null.
    HostLaunchTimingScope(HostLaunchStage stage, const char *label, const char *detail,
                          HostLaunchTimingRing &ring = host_launch_timing_ring());
    ~HostLaunchTimingScope();
    HostLaunchTimingScope(const HostLaunchTimingScope &) = delete;
    HostLaunchTimingScope &operator=(const HostLaunchTimingScope &) = delete;

    // The record under construction: the timed code sets `succeeded` to 1
    // just before the scope closes on its normal path.
    HostLaunchTimingRecord &record() { return record_; }

private:
    HostLaunchTimingRing &ring_;
    HostLaunchTimingRecord record_;
    const HostLaunchTimingRing *saved_ring_;
    uint64_t saved_id_;
};

} // namespace QuorvalenV4
