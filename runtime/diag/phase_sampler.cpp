/*
 * A host thread wakes about every millisecond, reads the phase word published by the execution
 * core and adds one sample to the current second's bucket, the running totals and, for two of the
 * phases, a hot-address table. Start, stop and reset own the thread. Stop joins it before its
 * pointer is cleared, and reset stops it before wiping the samples, so the wipe never races the
 * thread's own writes.
 */
#include "diag/phase_sampler.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

#include "core/exceptions.h"
#include "core/interrupts.h"
#include "diag/debug_server.h"
#include "diag/diag_exec_seam.h"
#include "platform/host_time.h"

namespace {

// What the samples gathered, set anew by a reset.
struct Sampled {
    PhaseBucket phase[PHASE_SAMPLER_SECONDS];
    PhaseTotals totals;
    PhaseHotTable hot_native, hot_static;
};

// The sampler's record: the samples and its thread (main thread only).
struct Sampler {
    Sampled sampled;
    std::thread *thread;
    std::atomic<int> run{0};
};
Sampler s_ps;

// The execution core writes these on the emulation thread; the sampler
// reads them as they are, one word at a time.
template <typename T> T peek(const T &v) { return __atomic_load_n(&v, __ATOMIC_RELAXED); }

void sampler_main() {
    while (s_ps.run.load(std::memory_order_acquire)) {
        psx_host_sleep_ms(1);
        phase_sampler_sample(psx_host_mono_ms());
    }
}

} // namespace

extern "C" {

void phase_hot_insert(PhaseHotTable *t, uint32_t address) {
    if (!address) return;
    // Hashes the word number; only the low 12 bits pick the slot. Address 4 gives 0x9E3779B1, so
    // probing starts at slot 0x9B1 (2481).
    const uint32_t h = (address >> 2) * 0x9E3779B1u;
    for (uint32_t i = 0; i < PHASE_HOT_PROBES; i++) {
        const uint32_t slot = (h + i) & (PHASE_HOT_SLOTS - 1);
        if (t->addr[slot] == address) {
            t->cnt[slot]++;
            return;
        }
        // Slots are emptied only by a whole reset, so an empty one proves the address is not
        // further along the probe run.
        if (!t->addr[slot]) {
            t->addr[slot] = address;
            t->cnt[slot] = 1;
            return;
        }
    }
    t->drops++;
}

void phase_sampler_sample(uint64_t tick_ms) {
    const uint64_t sec = tick_ms / 1000;
    PhaseBucket &b = s_ps.sampled.phase[sec & (PHASE_SAMPLER_SECONDS - 1)];
    // A bucket is reused every 64 seconds: second 130 lands in bucket 2 and replaces the counts of
    // second 66.
    if (b.sec != sec) b = PhaseBucket{sec, 0, 0, 0, 0, 0, 0};
    b.total++;
    s_ps.sampled.totals.samples_all++;
    switch (peek(g_psx_exec.exec_phase)) {
    case PSX_PHASE_INTERP:
        b.interp++;
        s_ps.sampled.totals.interp_all++;
        break;
    case PSX_PHASE_NATIVE: {
        b.native++;
        s_ps.sampled.totals.native_total++;
        const PsxDiagExecSeam *x = peek(g_psx_diag_exec);
        // With no seam, no hook or no routine in progress the address is 0, which is not inserted,
        // so the table can hold fewer hits than native_total.
        phase_hot_insert(&s_ps.sampled.hot_native, x && x->overlay_inprogress ? x->overlay_inprogress() : 0);
        break;
    }
    case PSX_PHASE_HOST_CALL:
        b.statics++;
        s_ps.sampled.totals.static_total++;
        phase_hot_insert(&s_ps.sampled.hot_static, peek(g_psx_last_fn_entry));
        break;
    case PSX_PHASE_GPU_COMMAND: b.gpu++; break;
    default: break;
    }
    // Counted on top of the phase, so exc overlaps the other counts and must not be added to them.
    if (psx_get_in_exception()) b.exc++;
}

int phase_sampler_start(void) {
    if (s_ps.thread) return 1;
    // Must be set before the thread exists, or its loop could see 0 and end at once.
    s_ps.run.store(1, std::memory_order_release);
    try {
        s_ps.thread = new std::thread(sampler_main);
    } catch (const std::exception &e) {
        s_ps.run.store(0);
        std::printf("quorvalen: phase sampler: cannot start its thread (%s); phases are not sampled\n", e.what());
        std::fflush(stdout);
        return 0;
    }
    return 1;
}

void phase_sampler_stop(void) {
    if (!s_ps.thread) return;
    s_ps.run.store(0, std::memory_order_release);
    s_ps.thread->join();
    delete s_ps.thread;
    s_ps.thread = nullptr;
}

void phase_sampler_reset(void) {
    phase_sampler_stop();
    std::memset(&s_ps.sampled, 0, sizeof s_ps.sampled);
}

int phase_sampler_running(void) { return s_ps.thread ? 1 : 0; }

const PhaseBucket *phase_sampler_buckets(void) { return s_ps.sampled.phase; }
PhaseTotals phase_sampler_totals(void) { return s_ps.sampled.totals; }
const PhaseHotTable *phase_sampler_hot(int which) { return which ? &s_ps.sampled.hot_static : &s_ps.sampled.hot_native; }

} // extern "C"
