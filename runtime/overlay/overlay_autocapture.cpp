// Automatic overlay capture: once per host frame, a small state machine of
// named gates decides whether to freeze a snapshot, write it on a worker
// thread and hand its signature to the code provider. Runs on the VBlank
// callback road, so it is written C-style.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "core/psx_ram_geometry.h"
#include "diag/debug_server.h"
#include "diag/host_span.h"
#include "exec/dirty_ram_interp.h"
#include "exec/dirty_ram_interp_diag.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_capture_deps.h"
#include "platform/host_time.h"

namespace {

constexpr int kSpanAutocaptureTick = 1;
// A sample is due once either limit is reached, so a slow host that runs few frames still samples
// every 2000 ms.
constexpr uint64_t kSampleFrames = 120, kSampleMs = 2000;
constexpr uint64_t kMinDispatches = 128, kMinInsns = 100000;
constexpr uint64_t kRateFrames = 300, kRateMs = 5000;
constexpr uint32_t kBackoffCap = 64;

// The values index kGateNames, so both lists must keep the same order; GATE_INTERVAL must stay
// last because the name lookup uses it as its upper bound.
enum Gate : uint32_t {
    GATE_NONE = 0,
    GATE_WRITE_JOIN = 1,
    GATE_WRITE_RETRY = 2,
    GATE_PROVIDER_PENDING = 3,
    GATE_DISABLED = 4,
    GATE_WRITE_BUSY = 5,
    GATE_INTERVAL = 6
};
const char *const kGateNames[] = {"none",    "write-join", "write-retry", "provider-pending",
                                  "disabled", "write-busy", "interval"};

// Both RUNNING and FINISHED mean that a thread still has to be joined; only IDLE allows a new one
// to be started.
enum { WRITE_IDLE = 0, WRITE_RUNNING = 1, WRITE_FINISHED = 2 };

// The writer's state, apart from the record: the writer thread stores it.
std::atomic<int> s_autocap_write_state{WRITE_IDLE};

// The module's state: the switch, the writer's job and thread, the last
// gate, the sampling marks, the rate limit, the provider request and its
// retries, the back-off and the counters, and the test seams' provider
// and clock.
struct Autocapture {
    uint32_t enabled = 0;
    // Owned here from the start of a write until the signature is taken over. It stays set while a
    // failed write waits for its retry.
    overlay_capture_snapshot *write_job = nullptr;
    pthread_t write_thread{};
    uint32_t gate_hit = 0;
    uint64_t last_check = 0, last_check_ms = 0, last_sample_ms = 0;
    uint64_t last_disp = 0, last_insns = 0, last_delta = 0, last_insns_delta = 0;
    uint64_t next_ok = 0, next_ok_ms = 0;
    // A signature of 0 means that nothing waits for the provider.
    uint64_t provider_sig_pending = 0, provider_retry_frame = 0;
    uint32_t provider_attempts = 0;
    // Written only when a request is accepted. The start value 0 cannot equal a pending signature,
    // so the first capture is not mistaken for a repeat.
    uint64_t sig_at_req = 0;
    uint32_t reg_at_req = 0xFFFFFFFFu;
    uint32_t backoff = 1;
    uint32_t futile = 0, triggers = 0;
    const CodeProvider *provider_override = nullptr;
    uint64_t (*clock)(void) = nullptr;
};
Autocapture s_ac;

uint64_t now_ms() { return s_ac.clock ? s_ac.clock() : psx_host_mono_ms(); }
const CodeProvider *provider() { return s_ac.provider_override ? s_ac.provider_override : code_provider_active(); }

// Frames before a failed write or a refused request is tried again.
uint64_t retry_delay(uint32_t n) {
    // Linear with a ceiling: 6 frames for a count of 0 or 1, 18 for 3, 60 from 10 on.
    if (n == 0) return 6;
    return n >= 10 ? 60 : 6ull * n;
}

void *write_thread_main(void *arg) {
    pthread_setname_np(pthread_self(), "overlay-capture");
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    overlay_capture_snapshot *job = static_cast<overlay_capture_snapshot *>(arg);
    job->result = write_and_commit_snapshot(job, "autocap", job->seq);
    // Stored last, so that whoever reads FINISHED also sees the result written above.
    s_autocap_write_state.store(WRITE_FINISHED);
    return nullptr;
}

bool start_writer(overlay_capture_snapshot *job) {
    job->result = 0;
    // Set before the thread exists: a quick writer may store FINISHED before pthread_create
    // returns, and a later RUNNING would overwrite it, leaving the thread unjoined.
    s_autocap_write_state.store(WRITE_RUNNING);
    if (pthread_create(&s_ac.write_thread, nullptr, write_thread_main, job) == 0) return true;
    s_autocap_write_state.store(WRITE_IDLE);
    return false;
}

void request_try(const CodeProvider *prov, uint64_t f) {
    if (!s_ac.provider_sig_pending || f < s_ac.provider_retry_frame) return;
    // A busy provider is not a refusal: the signature stays pending, no attempt is counted and the
    // next frame tries again.
    if (!prov || !prov->request || (prov->busy && prov->busy())) return;
    uint32_t n = overlay_loader_registered_count();
    const bool failing = prov->failing && prov->failing();
    if (s_ac.provider_sig_pending == s_ac.sig_at_req && n == s_ac.reg_at_req && !failing) {
        // The same capture again with nothing new registered since: asking
        // the compiler again would bring nothing, so wait longer each time.
        // After a failed run it is asked again: the run itself brought
        // nothing, and the compiler's own delay paces the retries (so a
        // command that always fails is seen failing and said to).
        s_ac.futile++;
        // The first futile round raises the back-off from 1 to 2, which gives 600 frames or 10000
        // ms; at the cap of 64 it is 19200 frames or 320000 ms. The next accepted request puts it
        // back to 1.
        if (s_ac.backoff < kBackoffCap) s_ac.backoff *= 2;
        s_ac.next_ok = f + uint64_t(s_ac.backoff) * kRateFrames;
        s_ac.next_ok_ms = now_ms() + uint64_t(s_ac.backoff) * kRateMs;
    } else if (prov->request()) {
        s_ac.reg_at_req = n;
        s_ac.sig_at_req = s_ac.provider_sig_pending;
        s_ac.triggers++;
        s_ac.backoff = 1;
    } else {
        s_ac.provider_attempts++;
        s_ac.provider_retry_frame = f + retry_delay(s_ac.provider_attempts);
        return;
    }
    // Reached when the request was accepted or judged futile; either way this signature is
    // finished with. A refusal has returned above and keeps it.
    s_ac.provider_sig_pending = 0;
    s_ac.provider_retry_frame = 0;
    s_ac.provider_attempts = 0;
}

// Work already begun comes first: the finished writer, then a job to retry, then a pending
// signature. These stand before the enabled check, so switching capture off still lets them
// complete. Each path sets gate_hit, which the caller reports.
void tick(uint64_t f) {
    const CodeProvider *prov = provider();
    int ws = s_autocap_write_state.load();
    if (ws == WRITE_FINISHED) {
        s_ac.gate_hit = GATE_WRITE_JOIN;
        pthread_join(s_ac.write_thread, nullptr);
        s_autocap_write_state.store(WRITE_IDLE);
        overlay_capture_snapshot *job = s_ac.write_job;
        if (!job) return;
        // A result of 0 is a failed write. The job is kept, since the bitmaps were reset when it
        // started and a new snapshot would lack its code.
        if (!job->result) {
            job->retry_count++;
            job->retry_frame = f + retry_delay(job->retry_count);
            return;
        }
        s_ac.provider_sig_pending = job->result;
        // Due at once, so the request below can go out in this same frame.
        s_ac.provider_retry_frame = f;
        s_ac.provider_attempts = 0;
        s_ac.write_job = nullptr;
        request_try(prov, f);
        capture_snapshot_free(job);
        return;
    }
    if (s_ac.write_job) {
        s_ac.gate_hit = GATE_WRITE_RETRY;
        overlay_capture_snapshot *job = s_ac.write_job;
        // Also holds while the writer is still running, so the gate reads write-retry then too.
        if (ws != WRITE_IDLE || f < job->retry_frame) return;
        if (!start_writer(job)) {
            job->retry_count++;
            job->retry_frame = f + retry_delay(job->retry_count);
        }
        return;
    }
    if (s_ac.provider_sig_pending) {
        s_ac.gate_hit = GATE_PROVIDER_PENDING;
        request_try(prov, f);
        return;
    }
    if (!s_ac.enabled || !overlay_capture_armed()) {
        s_ac.gate_hit = GATE_DISABLED;
        return;
    }
    if (ws != WRITE_IDLE) {
        s_ac.gate_hit = GATE_WRITE_BUSY;
        return;
    }
    uint64_t t = now_ms();
    // Both limits must be unreached to skip. With 60 frames but 2100 ms gone by, the sample is
    // taken.
    if (f - s_ac.last_check < kSampleFrames && t - s_ac.last_check_ms < kSampleMs) {
        s_ac.gate_hit = GATE_INTERVAL;
        return;
    }
    // From here on the gate stays at none, even if a later check ends the tick without a capture.
    s_ac.gate_hit = GATE_NONE;
    s_ac.last_check = f;
    s_ac.last_check_ms = t;
    s_ac.last_sample_ms = t;
    uint64_t disp = dirty_ram_diag()->window_dispatches, insns = g_interp.insns_run;
    // The marks advance before the checks below, so each delta covers one sampling interval
    // whether or not a capture follows.
    s_ac.last_delta = disp - s_ac.last_disp;
    s_ac.last_insns_delta = insns - s_ac.last_insns;
    s_ac.last_disp = disp;
    s_ac.last_insns = insns;
    // Either measure is enough: 50 dispatches with 150000 instructions go on.
    if (s_ac.last_delta < kMinDispatches && s_ac.last_insns_delta < kMinInsns) return;
    // The interval has already been restarted, so a sample dropped here or below is not repeated
    // on the next frame.
    if (cdrom_load_in_progress()) return;
    if (prov && prov->busy && prov->busy()) return;
    // Closed only while both deadlines lie ahead; the first one to pass opens it.
    if (f < s_ac.next_ok && t < s_ac.next_ok_ms) return;
    // Set before the snapshot is made, so a failure below is rate limited as well. A futile
    // request later moves both deadlines further out.
    s_ac.next_ok = f + kRateFrames;
    s_ac.next_ok_ms = t + kRateMs;
    overlay_capture_snapshot *job = capture_snapshot_create(0, psx_ram_size());
    if (!job) return;
    s_ac.write_job = job;
    if (start_writer(job)) {
        // The next snapshot shows only code run since this one.
        dirty_ram_interp_reset_bitmaps();
    } else {
        // With no thread started the job is dropped, not retried; the bitmaps are left alone, so
        // the next snapshot still covers this code.
        s_ac.write_job = nullptr;
        capture_snapshot_free(job);
    }
}

} // namespace

extern "C" {

void overlay_autocapture_tick(void) {
    uint64_t span = host_span_begin();
    tick(s_frame_count);
    host_span_end(kSpanAutocaptureTick, span, static_cast<int>(s_ac.gate_hit));
}

void overlay_autocapture_set_enabled(int on) { s_ac.enabled = on != 0; }

// Blocks until the writer ends and discards its result, so no request follows. With no thread to
// join it leaves a job waiting for its retry in place.
void overlay_autocapture_shutdown(void) {
    if (s_autocap_write_state.load() == WRITE_IDLE) return;
    pthread_join(s_ac.write_thread, nullptr);
    capture_snapshot_free(s_ac.write_job);
    s_ac.write_job = nullptr;
    s_autocap_write_state.store(WRITE_IDLE);
}

void overlay_autocapture_reset(void) {
    overlay_autocapture_shutdown();
    // Frees a job that was waiting for its retry, which the shutdown leaves behind.
    capture_snapshot_free(s_ac.write_job);
    // This also drops the provider and clock overrides and turns capture off.
    s_ac = Autocapture{};
}

// Ownership passes to the caller and the tick no longer retries the job. Null until a started
// writer has been joined, as the thread works on the same job.
overlay_capture_snapshot *overlay_autocapture_take_pending_job(void) {
    if (s_autocap_write_state.load() != WRITE_IDLE) return nullptr;
    overlay_capture_snapshot *job = s_ac.write_job;
    s_ac.write_job = nullptr;
    return job;
}

void overlay_autocapture_get_status(uint32_t *enabled, uint32_t *triggers, uint64_t *last_delta) {
    if (enabled) *enabled = s_ac.enabled;
    if (triggers) *triggers = s_ac.triggers;
    if (last_delta) *last_delta = s_ac.last_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void) { return s_ac.last_insns_delta; }

void overlay_autocapture_get_futility(uint32_t *backoff, uint32_t *futile) {
    if (backoff) *backoff = s_ac.backoff;
    if (futile) *futile = s_ac.futile;
}

const char *overlay_autocapture_gate_name(void) {
    return s_ac.gate_hit <= GATE_INTERVAL ? kGateNames[s_ac.gate_hit] : "none";
}

// 0 stands both for no sample yet and for a clock that reads earlier than the last sample.
uint64_t overlay_autocapture_ms_since_sample(void) {
    if (!s_ac.last_sample_ms) return 0;
    uint64_t t = now_ms();
    return t < s_ac.last_sample_ms ? 0 : t - s_ac.last_sample_ms;
}

// A pending job with an idle write state is one waiting for its retry.
void overlay_autocapture_get_gates(uint32_t *armed, int32_t *write_state, uint32_t *job_pending,
                                   uint32_t *job_retries, uint32_t *sig_pending, uint32_t *provider_attempts) {
    const overlay_capture_snapshot *job = s_ac.write_job;
    if (armed) *armed = static_cast<uint32_t>(overlay_capture_armed());
    if (write_state) *write_state = s_autocap_write_state.load();
    if (job_pending) *job_pending = job != nullptr;
    if (job_retries) *job_retries = job ? job->retry_count : 0;
    if (sig_pending) *sig_pending = s_ac.provider_sig_pending != 0;
    if (provider_attempts) *provider_attempts = s_ac.provider_attempts;
}

// Only the pointer is kept, so the provider must outlive its use; null returns to the active one.
void overlay_autocapture_set_provider(const CodeProvider *p) { s_ac.provider_override = p; }
void overlay_autocapture_set_clock(uint64_t (*fn)(void)) { s_ac.clock = fn; }

} // extern "C"
