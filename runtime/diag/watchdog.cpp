/*
 * Watches the running guest from a thread of its own and writes diagnostics when it looks stuck.
 * On each beat, heartbeat gathers one State, pushes its Entry into a 64-slot ring, classifies the
 * newest 20 samples, lets the dump policy decide whether a dump is due, and then publishes the
 * heartbeat file. A dump is built in a temporary file and renamed to a numbered name; for a freeze
 * it includes main-thread stacks, which that thread captures itself when signalled. Fatal dumps
 * bypass the classifier and the policy and are attempted once per process. freeze_heartbeat_start
 * must be called on the main thread, because it records its caller as the thread to capture.
 */
#include "diag/watchdog.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/exceptions_diag.h"
#include "core/memory_diag.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/timers.h"
#include "diag/crash_trace.h"
#include "diag/crash_trace_text.h"
#include "diag/debug_hooks.h"
#include "diag/debug_server.h"
#include "diag/guest_cycle_profile.h"
#include "mdec/mdec.h"
#include "platform/publish_file.h"
#include "psx_cpu.h"
#include "sio/sio_diag.h"

using crash_text::Buf;

extern "C" {

const char *freeze_kind_name(int kind) {
    switch (kind) {
    case FREEZE_KIND_NONE: return "(none)";
    case FREEZE_KIND_HARD: return "hard_freeze";
    case FREEZE_KIND_REENTRY_STORM: return "reentry_storm";
    case FREEZE_KIND_SLOW_FRAMES: return "slow_frames";
    case FREEZE_KIND_FATAL: return "fatal";
    case FREEZE_KIND_SPIN: return "spin_freeze";
    default: return "unknown";
    }
}

// Judges the window mostly by its first and last sample, testing the kinds in a fixed order: hard
// freeze, re-entry storm, slow frames, spin. The samples must be oldest first. A diversity of -1
// means unknown and does not rule out a spin; media_active may be null, which counts as no media
// activity.
int freeze_wedge_classify(const FreezeSample *s, int count, int diversity, int (*media_active)(uint32_t frames)) {
    if (!s || count < 2) return FREEZE_KIND_NONE;
    const FreezeSample &first = s[0], &last = s[count - 1];
    if (last.frame < first.frame) return FREEZE_KIND_HARD;
    const uint64_t frames = last.frame - first.frame;
    // The counters are unsigned, so the rate is computed only when the re-entry count did not go
    // backwards; otherwise the subtraction would wrap to a huge value and look like a storm.
    if (last.reentries >= first.reentries) {
        if (frames == 0) return FREEZE_KIND_HARD;
        // Re-entries per frame, by integer division: 400000 re-entries over 19 frames give 21052,
        // a storm, while exactly 20000 per frame is not. The zero-frame return above also keeps
        // this from dividing by zero.
        if ((last.reentries - first.reentries) / frames > 20000) return FREEZE_KIND_REENTRY_STORM;
    } else if (frames == 0) {
        return FREEZE_KIND_HARD;
    }
    // From frame 1000 to 1009 is 9 frames and counts as slow; reaching 1010 goes on to the spin
    // test. At the heartbeat's pace the 20 samples span about 1.9 seconds.
    if (frames >= 1 && frames <= 9) return FREEZE_KIND_SLOW_FRAMES;
    // A spin means that frames still advance while the dirty instruction count and the function
    // and store pair stay identical in every sample. One differing sample ends the loop and rules
    // it out.
    bool same = true;
    for (int i = 1; i < count && same; i++)
        same = s[i].dirty_insns == first.dirty_insns && s[i].fn_store == first.fn_store;
    if (same && (diversity == -1 || diversity <= 8)) {
        // The window counts both end frames, so frames 1000 to 1114 give 115, and it is clamped
        // because the callback takes 32 bits. Recent media activity explains a static picture, so
        // then no spin is reported.
        const uint32_t window = frames + 1 > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(frames + 1);
        if (!media_active || !media_active(window)) return FREEZE_KIND_SPIN;
    }
    return FREEZE_KIND_NONE;
}

// Counts the distinct functions in profile positions first up to but not including end. The result
// is exact up to 8, 9 stands for more than 8, and -1 means that no usable record was found. The
// classifier's limit of 8 relies on these values.
int freeze_window_fn_diversity(uint64_t first, uint64_t end, uint64_t oldest,
                               int (*read)(uint64_t pos, uint32_t *fn, int *in_exception)) {
    if (!read || first >= end) return -1;
    uint32_t seen[8];
    int n = 0, used = 0;
    // Positions before oldest are skipped at once: with first 100, oldest 250 and end 300, only
    // 250 to 299 are read.
    for (uint64_t pos = first > oldest ? first : oldest; pos < end; pos++) {
        uint32_t fn = 0;
        int in_exc = 0;
        // Records taken inside an exception are left out, so that interrupt handlers do not make a
        // tight guest loop look varied. If no record remains, used stays 0 and the result is -1
        // rather than 0.
        if (!read(pos, &fn, &in_exc) || in_exc) continue;
        used++;
        int i = 0;
        while (i < n && seen[i] != fn) i++;
        if (i < n) continue;
        // A ninth distinct function settles the answer, so the scan stops here, which also keeps
        // the write below inside seen.
        if (n == 8) return 9;
        seen[n++] = fn;
    }
    return used ? n : -1;
}

// Returns 1 when a dump should be written now. The caller must then report the outcome to
// freeze_dump_policy_record_result, which reads attempt_kind to know which latch to touch. While
// suppress is set nothing changes, not even the quiet count.
int freeze_dump_policy_observe(FreezeDumpPolicy *p, int kind, int suppress) {
    if (!p || suppress) return 0;
    if (kind == FREEZE_KIND_NONE) {
        // An episode ends at the 20th calm observation in a row, so a freeze that flickers between
        // stuck and calm is treated as one event. A freeze observation in between sets the count
        // back to zero.
        if (p->in_episode && ++p->quiet > 19) {
            p->quiet = 0;
            p->episode_kind = 0;
            p->in_episode = 0;
        }
        return 0;
    }
    if (kind != FREEZE_KIND_HARD && kind != FREEZE_KIND_REENTRY_STORM && kind != FREEZE_KIND_SLOW_FRAMES &&
        kind != FREEZE_KIND_SPIN)
        return 0;
    p->quiet = 0;
    if (p->in_episode) {
        // Within an episode the one change that can still ask for a dump is a worsening to a hard
        // freeze. A storm that becomes slow frames is ignored; a storm that becomes a hard freeze
        // goes on to the hard latch.
        if (kind != FREEZE_KIND_HARD || p->episode_kind == FREEZE_KIND_HARD) return 0;
        p->episode_kind = FREEZE_KIND_HARD;
    } else {
        p->in_episode = 1;
        p->episode_kind = static_cast<uint32_t>(kind);
    }
    // Hard freezes have a latch of their own and the other kinds share one, so an early storm dump
    // does not use up the dump for a later hard freeze.
    uint32_t &latch = kind == FREEZE_KIND_HARD ? p->latch_hard : p->latch_other;
    if (latch) {
        p->suppressed++;
        return 0;
    }
    p->attempt_kind = static_cast<uint32_t>(kind);
    return 1;
}

// Closes the attempt that the observer opened; without a pending attempt it does nothing, so a
// second call for the same attempt is harmless.
void freeze_dump_policy_record_result(FreezeDumpPolicy *p, int ok) {
    if (!p || !p->attempt_kind) return;
    const bool hard = p->attempt_kind == FREEZE_KIND_HARD;
    if (ok) {
        (hard ? p->latch_hard : p->latch_other) = 1;
        p->dumps_written++;
    } else {
        p->dumps_failed++;
        uint32_t &fails = hard ? p->fail_hard : p->fail_other;
        // Two failures leave the latch open for a retry and the third closes it, so an unwritable
        // folder does not cause endless attempts.
        if (++fails > 2) (hard ? p->latch_hard : p->latch_other) = 1;
        // Ending the episode is what makes the retry possible: with it still open, the next
        // observation of the same kind would return 0 before reaching the latch.
        p->in_episode = 0;
        p->episode_kind = 0;
        p->quiet = 0;
    }
    p->attempt_kind = 0;
}

// Builds the bare file name, for example psx_freeze_dump_psx-runtime_1000_3.json for epoch 1000
// and number 3. snprintf returns the length it needed, so a name that was cut short is reported as
// 0.
int freeze_dump_format_path(char *buf, size_t size, const char *backend, int64_t epoch, uint32_t seq) {
    if (!buf || !backend || size == 0) return 0;
    const int n = std::snprintf(buf, size, "psx_freeze_dump_%s_%lld_%u.json", backend, static_cast<long long>(epoch),
                                seq);
    return n > 0 && static_cast<size_t>(n) < size ? 1 : 0;
}

} // extern "C"

namespace {

// At about ten beats a second the ring holds some 6.4 seconds of history. It must not be smaller
// than kWindow, which is read back from it.
constexpr int kRing = 64;
constexpr int kWindow = 20;
constexpr const char *kHeartbeatName = "psx_freeze_heartbeat.json";

// What one beat keeps in the ring, both for the classifier and for the history printed in the dump
// and the heartbeat file. profile_pos is the profile's record total at that beat, so two entries
// delimit the profile records made between them.
struct Entry {
    uint64_t frame, cycles, reentries, dirty_insns;
    uint32_t cur_fn, store_pc, i_stat;
    uint16_t sio_stat, sio_ctrl;
    uint8_t in_exc, mc_max;
    int64_t wall;
    uint64_t tcp_ms;
    uint16_t t1_count;
    uint64_t t1_irqs;
    uint64_t profile_pos;
};

// Everything one heartbeat gathers.
struct State {
    Entry e;
    PsxFreezeDiag fd;
    int sio_irq_pending, sio_countdown, card_active;
    uint16_t t1_target;
    uint32_t t1_mode;
    uint32_t i_mask;
    int32_t tx_writes;
    uint64_t dirty_blocks;
    // Guest execution's and the host's figures (zero when not installed),
    // and the machine's VBlank and interrupt delivery counts.
    uint64_t pump_count, pump_max_gap;
    uint64_t bail_first, bail_resolved, bail_flattened, bail_anomaly;
    PsxBailLedgerView ledger;
    uint64_t present_slow;
    int vsync_disabled;
    uint64_t vblank_raise, vblank_deliver, vblank_ack, irq_deliver;
};

uint64_t read_u64(const uint64_t *p) { return p ? *p : 0; }

// The watchdog's whole state. The watch thread, the main thread, the stack
// handler and a crash handler all reach it; the fields those share across
// threads or with a handler are atomics, volatile or semaphores.
struct Watchdog {
    // The host's name for the backend; empty (never set empty) for the
    // default, so that every initial value is zero and the record's
    // buffers stay in zeroed memory rather than in the program file.
    char backend[32]{};
    std::atomic<int> started{0};
    pthread_t main_thread{}, watch_thread{};
    // Set by the watch thread itself at its start, so that a crash handler running on that thread
    // can recognise it and not wait for its own loop.
    pid_t watch_tid = 0;
    volatile int paused = 0;
    std::atomic<int> dump_busy{0};
    std::atomic<uint32_t> dump_seq{0};
    std::atomic<int> fatal_dumped{0};
    Entry ring[kRing]{};
    // head is the next slot to write and count the filled slots, up to kRing. classified counts
    // the beats since the start or the last pause, up to kWindow.
    int head = 0, count = 0, classified = 0;
    FreezeDumpPolicy policy{};
    // A crash handler's request for the fatal dump, served by the watchdog.
    sem_t wake{};
    // A non-null pointer is the request itself; this file tests it but does not print the text.
    const char *volatile fatal_request = nullptr;
    volatile int fatal_served = 0;
    // Main-thread stack capture: the watchdog queues the signal with a
    // request number; the handler fills the frames, echoes the number and
    // posts. A late answer to an earlier request (one that timed out) is
    // told apart by its number and never read as the current one.
    int stack_signal = 0;
    sem_t stack_done{};
    void *stack_frames[128]{};
    volatile int stack_depth = 0;
    std::atomic<int> stack_answer{0};
    int stack_request = 0;
    alignas(16) char watch_alt_stack[64 * 1024]{};
    // The dump's stream buffer and the heartbeat file's text, both built
    // on the watch thread only (the dump_busy flag keeps one dump at once).
    char stream_buf[64 * 1024]{};
    char heartbeat_text[64 * 1024]{};
    // The dump's heartbeat ring and CPU block, built on the watch thread.
    char ring_text[kRing * 400]{};
    char cpu_text[6 * 1024]{};
};

Watchdog s_wd;

const char *backend_name() { return s_wd.backend[0] ? s_wd.backend : "psx-runtime"; }

// Runs on the main thread. errno is saved and restored because the signal can land between a
// failing call and the code that reads its errno.
void stack_signal_handler(int, siginfo_t *si, void *) {
    const int saved = errno;
    s_wd.stack_depth = backtrace(s_wd.stack_frames, 128);
    // The frames and the depth are written before this release store, and main_stack reads the
    // number with acquire before it uses them. Posting earlier could wake the waiter to an
    // unfinished capture.
    s_wd.stack_answer.store(si->si_value.sival_int, std::memory_order_release);
    sem_post(&s_wd.stack_done);
    errno = saved;
}

int64_t wall_now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec;
}

// Reads the counters one after another without stopping the guest, so values in one State can
// belong to slightly different moments. It starts from an empty Entry, and what comes from readers
// that are not installed stays zero.
void gather(State &st) {
    Entry &e = st.e;
    e = Entry{};
    e.frame = s_frame_count;
    e.cycles = psx_get_cycle_count();
    psx_get_freeze_diag(&st.fd);
    e.reentries = st.fd.reentry_blocks;
    e.in_exc = static_cast<uint8_t>(st.fd.in_exception ? 1 : 0);
    const PsxCrashExecReaders *x = psx_crash_trace_exec_readers();
    e.dirty_insns = x && x->dirty_insns_run ? *x->dirty_insns_run : 0;
    e.cur_fn = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.i_stat = g_psx_bus.i_stat;
    st.i_mask = g_psx_bus.i_mask;
    sio_get_freeze_diag(&st.sio_irq_pending, &st.sio_countdown, &e.sio_stat, &e.sio_ctrl, &st.card_active);
    const int32_t mc = sio_get_mc_max_state();
    // Clamped before narrowing to 8 bits: -1 is stored as 0 and 300 as 255, where a plain cast
    // would give 255 and 44.
    e.mc_max = static_cast<uint8_t>(mc < 0 ? 0 : mc > 255 ? 255 : mc);
    st.tx_writes = sio_get_tx_writes();
    st.dirty_blocks = x && x->dirty_blocks_run ? *x->dirty_blocks_run : 0;
    e.wall = wall_now();
    e.tcp_ms = debug_server_get_tcp_stall_ms();
    timers_get_debug(1, &e.t1_count, &st.t1_target, &st.t1_mode, &e.t1_irqs);
    e.profile_pos = guest_cycle_profile_total();
    if (x) {
        st.pump_count = read_u64(x->dirty_pump_count);
        st.pump_max_gap = read_u64(x->dirty_pump_max_gap_insns);
        st.bail_first = read_u64(x->bail_first);
        st.bail_resolved = read_u64(x->bail_resolved);
        st.bail_flattened = read_u64(x->bail_flattened);
        if (x->bail_ledger) x->bail_ledger(&st.ledger);
        st.present_slow = x->present_slow_count ? *x->present_slow_count : 0;
        st.vsync_disabled = x->present_vsync_disabled ? *x->present_vsync_disabled : 0;
    }
    st.bail_anomaly = psx_exception_diag()->bail_anomalies;
    st.vblank_raise = interrupts_diag()->vblank_raises;
    st.vblank_deliver = psx_exception_diag()->vblank_deliveries;
    st.vblank_ack = memory_diag()->vblank_acks;
    st.irq_deliver = psx_exception_diag()->irq_deliveries;
}

// Packs the function into the high and the store address into the low 32 bits, so the classifier
// compares both at once: 0x80012340 and 0x80045678 become 0x8001234080045678.
FreezeSample sample_of(const Entry &e) {
    return FreezeSample{e.frame, e.reentries, e.dirty_insns,
                        static_cast<uint64_t>(e.cur_fn) << 32 | static_cast<uint64_t>(e.store_pc)};
}

// Adapts the profile to the reader that freeze_window_fn_diversity expects: 0 for a position that
// cannot be read, otherwise the record's disp as the function and bit 0 of its flags as the
// exception mark.
int profile_read(uint64_t pos, uint32_t *fn, int *in_exc) {
    GcpRecord r{};
    if (!guest_cycle_profile_get(pos, &r)) return 0;
    *fn = r.disp;
    *in_exc = r.flags & 1;
    return 1;
}

void ring_entry(Buf &b, const Entry &e) {
    b.put("{\"wall\":");
    b.i64(e.wall);
    b.put(",\"frame\":");
    b.u64(e.frame);
    b.put(",\"cyc\":");
    b.u64(e.cycles);
    b.put(",\"exc_re\":");
    b.u64(e.reentries);
    b.put(",\"dirty_insns\":");
    b.u64(e.dirty_insns);
    b.put(",\"cur_fn\":");
    b.q32(e.cur_fn);
    b.put(",\"store_pc\":");
    b.q32(e.store_pc);
    b.put(",\"i_stat\":");
    b.q32(e.i_stat);
    b.put(",\"sio_stat\":\"");
    b.hex(e.sio_stat, 4);
    b.put("\",\"sio_ctrl\":\"");
    b.hex(e.sio_ctrl, 4);
    b.put("\",\"in_exc\":");
    b.u64(e.in_exc);
    b.put(",\"mc_max\":");
    b.u64(e.mc_max);
    b.put(",\"t1_count\":");
    b.u64(e.t1_count);
    b.put(",\"t1_irq_fired\":");
    b.u64(e.t1_irqs);
    b.put(",\"tcp_ms\":");
    b.u64(e.tcp_ms);
    b.ch('}');
}

// The ring, oldest first, one entry a line.
void ring_list(Buf &b) {
    // Until the ring is full the oldest entry is in slot 0; afterwards it is at head, the next
    // slot to be overwritten. With 64 entries and head at 5 the order is 5 to 63, then 0 to 4.
    const int start = s_wd.count < kRing ? 0 : s_wd.head;
    for (int i = 0; i < s_wd.count; i++) {
        b.put("    ");
        ring_entry(b, s_wd.ring[(start + i) % kRing]);
        b.put(i + 1 < s_wd.count ? ",\n" : "\n");
    }
}

// The guest CPU, the scratchpad and the RAM peeks.
void cpu_block(Buf &b) {
    const CPUState *c = debug_cpu_ptr;
    // Stands in when there is no CPU pointer yet, so the block keeps its members and shows zeros.
    CPUState zero{};
    b.put("  \"cpu\":");
    crash_text::cpu_json(b, c ? c : &zero);
    b.put(",\n  \"scratchpad\":\"");
    uint8_t pad[1024];
    // Only the bytes actually read are printed, so a short read gives a shorter hex string and not
    // uninitialised stack bytes.
    const int n = crash_peek_guest(0x1F800000u, pad, 1024);
    b.hexrun(pad, static_cast<size_t>(n));
    b.put("\",\n  \"ram_peeks\":");
    crash_text::ram_peeks_json(b, c ? c : &zero, false);
}

// Replaces quotes, backslashes and control bytes by an underscore instead of escaping them, and
// stops after 510 bytes, so one source byte is always one output byte.
void write_escaped_symbol(FILE *f, const char *s) {
    int n = 0;
    for (; *s && n < 510; s++, n++) {
        const unsigned char c = static_cast<unsigned char>(*s);
        std::fputc(c == '"' || c == '\\' || c < 0x20 ? '_' : c, f);
    }
}

// The main thread's frames, captured on the main thread itself: "[]" on
// the main thread, before start, or when it does not answer in time.
void main_stack(FILE *f) {
    if (!s_wd.started.load() || pthread_equal(pthread_self(), s_wd.main_thread) || !s_wd.stack_signal) {
        std::fputs("[]", f);
        return;
    }
    // Discards posts left by captures that answered after their deadline, so that the wait below
    // does not wake for them.
    while (sem_trywait(&s_wd.stack_done) == 0) {
    }
    const int request = ++s_wd.stack_request;
    sigval v{};
    v.sival_int = request;
    if (pthread_sigqueue(s_wd.main_thread, s_wd.stack_signal, v) != 0) {
        std::fputs("[]", f);
        return;
    }
    timespec until{};
    // One absolute deadline serves every round of the loop, so interruptions and stale answers
    // cannot stretch the wait beyond 500 ms. The monotonic clock keeps it independent of changes
    // to the wall clock.
    crash_text::deadline_in(until, 500);
    bool answered = false;
    while (!answered) {
        if (sem_clockwait(&s_wd.stack_done, CLOCK_MONOTONIC, &until) != 0) {
            if (errno == EINTR) continue;
            break;
        }
        answered = s_wd.stack_answer.load(std::memory_order_acquire) == request;
    }
    if (!answered) {
        std::fputs("[]", f);
        return;
    }
    void *frames[128];
    const int depth = s_wd.stack_depth;
    // Printing works on a local copy, because the next capture overwrites the shared array.
    std::memcpy(frames, s_wd.stack_frames, sizeof(void *) * static_cast<size_t>(depth));
    std::fputc('[', f);
    // Frame 0 is the capture handler itself and frame 1 the signal
    // trampoline: the list starts at frame 2, where the main thread was.
    int out = 0;
    for (int i = 2; i < depth; i++) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(frames[i]);
        if (out) std::fputc(',', f);
        std::fprintf(f, "\n    {\"depth\":%d,\"addr\":\"0x%016llX\"", out++, static_cast<unsigned long long>(a));
        Dl_info info{};
        // Frame 2 is the interrupted instruction itself; the others are
        // return addresses, which point after the call: look up the byte
        // before.
        if (dladdr(reinterpret_cast<void *>(i == 2 ? a : a - 1), &info)) {
            if (info.dli_sname) {
                int status = -1;
                // The demangled name is allocated with malloc and belongs to this function. On
                // failure it is null, the raw symbol is printed instead, and freeing null does
                // nothing.
                char *dem = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
                std::fputs(",\"symbol\":\"", f);
                write_escaped_symbol(f, status == 0 && dem ? dem : info.dli_sname);
                std::free(dem);
                // The displacement uses the real address, not the one looked up: for a symbol at
                // 0x1000 and a return address of 0x1010 the lookup uses 0x100F and the output says
                // 16.
                std::fprintf(f, "\",\"displacement\":%llu",
                             static_cast<unsigned long long>(a - reinterpret_cast<uintptr_t>(info.dli_saddr)));
            }
            if (info.dli_fname) {
                const char *name = std::strrchr(info.dli_fname, '/');
                std::fputs(",\"module\":\"", f);
                write_escaped_symbol(f, name ? name + 1 : info.dli_fname);
                // The offset from the module's load address stays the same between runs even when
                // the module is loaded elsewhere, so it can be matched against the binary.
                std::fprintf(f, "\",\"rva\":\"0x%llX\"",
                             static_cast<unsigned long long>(a - reinterpret_cast<uintptr_t>(info.dli_fbase)));
            }
        }
        std::fputc('}', f);
    }
    std::fputs(out ? "\n  ]" : "]", f);
}

void sleep_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    // nanosleep stores the time left in t when a signal interrupts it, so the loop sleeps only the
    // remainder.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

bool folder_path(const char *name, char *out, size_t cap) { return psx_crash_trace_path(name, out, cap) != 0; }

// A new private temporary file for a dump, this process's own name: it is
// created (never opened through a link or over another file), mode 0600.
FILE *open_dump_temp(char *tmp, size_t cap) {
    const char *folder = psx_crash_trace_folder();
    if (!folder[0]) return nullptr;
    (void)mkdir(folder, 0700);
    const int w = std::snprintf(tmp, cap, "%s/psx_freeze_dump.%ld.tmp", folder, static_cast<long>(getpid()));
    if (w <= 0 || static_cast<size_t>(w) >= cap) return nullptr;
    (void)unlink(tmp);
    const int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        unlink(tmp);
    }
    return f;
}

// Moves the built dump to its name; another process's dump of the same
// second and number is never replaced: the next number is taken instead.
bool place_dump(const char *tmp, int64_t wall, uint32_t seq) {
    for (int tries = 0; tries < 64; tries++, seq = s_wd.dump_seq.fetch_add(1)) {
        char name[128], path[4300];
        if (!freeze_dump_format_path(name, sizeof name, backend_name(), wall, seq) || !folder_path(name, path, sizeof path))
            return false;
        const int r = psx_rename_no_replace(tmp, path);
        if (r == 0) return true;
        // Only an existing target is worth another number; any other error would come back with
        // the next name too.
        if (r != EEXIST) return false;
    }
    return false;
}

// One freeze dump of the gathered state for kind.
int dump_write(const State &st, int kind) {
    // Returns 1 only when the complete file stands under its final name. The flag is taken without
    // waiting, so a dump asked for while another is being written returns 0 at once; from there on
    // each return must clear it.
    int idle = 0;
    if (!s_wd.dump_busy.compare_exchange_strong(idle, 1)) return 0;
    const uint32_t seq = s_wd.dump_seq.fetch_add(1);
    char tmp[4400];
    FILE *f = open_dump_temp(tmp, sizeof tmp);
    if (!f) {
        s_wd.dump_busy.store(0);
        return 0;
    }
    // Must come before the first write to the stream. The fixed buffer spares stdio an allocation
    // of its own and has to outlive fclose.
    std::setvbuf(f, s_wd.stream_buf, _IOFBF, sizeof s_wd.stream_buf);
    const Entry &e = st.e;
    std::fprintf(f,
                 "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n"
                 "  \"psx_cycle_count\":%llu,\n  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n"
                 "  \"total_checks\":%llu,\n  \"dispatch_count\":%u,\n  \"in_exception\":%u,\n"
                 "  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n  \"sio_stat\":\"0x%04X\",\n"
                 "  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n  \"i_stat\":\"0x%08X\",\n"
                 "  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%u,\n  \"tx_writes\":%d,\n  \"dirty_ram_blocks\":%llu,\n"
                 "  \"dirty_ram_insns\":%llu,\n  \"dirty_pump_max_gap_insns\":%llu,\n  \"dirty_pump_count\":%llu,\n"
                 "  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%llu,\n  \"bail_first\":%llu,\n"
                 "  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n  \"bail_anomaly\":%llu,\n"
                 "  \"present_slow_count\":%llu,\n  \"present_vsync_disabled\":%d,\n  \"wedge_kind\":%d,\n"
                 "  \"wedge_kind_name\":\"%s\",\n",
                 backend_name(), static_cast<long long>(e.wall), static_cast<unsigned long long>(e.frame),
                 static_cast<unsigned long long>(e.cycles), e.cur_fn, e.store_pc,
                 static_cast<unsigned long long>(st.fd.total_checks), st.fd.dispatch_count, st.fd.in_exception,
                 static_cast<unsigned long long>(st.fd.entries), static_cast<unsigned long long>(e.reentries),
                 e.sio_stat, e.sio_ctrl, st.card_active, e.i_stat, st.i_mask, e.mc_max, st.tx_writes,
                 static_cast<unsigned long long>(st.dirty_blocks), static_cast<unsigned long long>(e.dirty_insns),
                 static_cast<unsigned long long>(st.pump_max_gap), static_cast<unsigned long long>(st.pump_count),
                 static_cast<unsigned long long>(e.tcp_ms),
                 static_cast<unsigned long long>(debug_server_get_tcp_drops()),
                 static_cast<unsigned long long>(st.bail_first), static_cast<unsigned long long>(st.bail_resolved),
                 static_cast<unsigned long long>(st.bail_flattened), static_cast<unsigned long long>(st.bail_anomaly),
                 static_cast<unsigned long long>(st.present_slow), st.vsync_disabled, kind, freeze_kind_name(kind));
    // These capacities repeat the cap values in the table below and must be changed together with
    // them. The line also opens the heartbeat ring's array, which is closed after the ring text.
    std::fputs("  \"caps\":{\"wtrace_all\":262144,\"wtrace\":65536,\"frames\":3600,\"sio_pc\":65536,\"thread\":65536,"
               "\"restore\":65536,\"fn_entry\":65536,\"dirty_block\":262144},\n  \"heartbeat_ring\":[\n",
               f);
    {
        Buf b{s_wd.ring_text, sizeof s_wd.ring_text, 0, false};
        b.reset();
        ring_list(b);
        std::fwrite(b.data, 1, b.len, f);
    }
    std::fputs("  ],\n", f);
    const struct {
        const char *key;
        void (*write)(FILE *, unsigned);
        unsigned cap;
    } rings[] = {{"wtrace_all", debug_server_freeze_dump_wtrace_all_json, 262144},
                 {"wtrace", debug_server_freeze_dump_wtrace_json, 65536},
                 {"frame_history", debug_server_freeze_dump_frame_history_json, 3600},
                 {"sio_pc_trace", debug_server_freeze_dump_sio_pc_json, 65536},
                 {"thread_trace", debug_server_freeze_dump_thread_trace_json, 65536},
                 {"restore_trace", debug_server_freeze_dump_restore_trace_json, 65536},
                 {"fn_entry", debug_server_freeze_dump_fn_entry_json, 65536},
                 {"dirty_block", debug_server_freeze_dump_dirty_block_json, 262144}};
    // Each writer prints one complete JSON value after its key. The comma can always follow,
    // because the main_stack member comes after the last ring.
    for (const auto &r : rings) {
        std::fprintf(f, "  \"%s\":", r.key);
        r.write(f, r.cap);
        std::fputs(",\n", f);
    }
    std::fputs("  \"main_stack\":", f);
    // A thread in a hard freeze is expected to stay in one place, so one capture is enough. The
    // moving kinds get eight captures below, and a fatal dump gets neither.
    if (kind == FREEZE_KIND_HARD)
        main_stack(f);
    else
        std::fputs("[]", f);
    std::fputs(",\n  \"main_stack_samples\":", f);
    const bool sampled = (kind == FREEZE_KIND_REENTRY_STORM || kind == FREEZE_KIND_SLOW_FRAMES ||
                          kind == FREEZE_KIND_SPIN) &&
                         !pthread_equal(pthread_self(), s_wd.main_thread);
    if (sampled) {
        std::fputc('[', f);
        // Eight captures with 2 ms pauses show where a thread that still runs spends its time.
        // Each can wait up to 500 ms, so a main thread that does not answer can hold the dump for
        // about 4 seconds.
        for (int i = 0; i < 8; i++) {
            if (i) std::fputc(',', f);
            main_stack(f);
            sleep_ms(2);
        }
        std::fputc(']', f);
    } else {
        std::fputs("[]", f);
    }
    std::fputs(",\n", f);
    {
        Buf b{s_wd.cpu_text, sizeof s_wd.cpu_text, 0, false};
        b.reset();
        cpu_block(b);
        std::fwrite(b.data, 1, b.len, f);
    }
    std::fputs("\n}\n", f);
    // Checks for earlier write errors, then flushes stdio, then the kernel's buffers, in that
    // order because fsync sees only what stdio has handed over. The close is a separate statement
    // so that it runs even after a failure.
    const bool bad = std::ferror(f) != 0 || std::fflush(f) != 0 || fsync(fileno(f)) != 0;
    const bool closed = std::fclose(f) == 0;
    // The dump gets its final name only after everything was written and closed without error, so
    // a partial file never appears under that name.
    const int ok = !bad && closed && place_dump(tmp, e.wall, seq);
    if (!ok) unlink(tmp);
    s_wd.dump_busy.store(0);
    return ok;
}

// Builds the whole text in memory and publishes it in one go. The num and hex helpers end each
// member with a comma, so something must follow the last of them.
void heartbeat_file(const State &st) {
    Buf b{s_wd.heartbeat_text, sizeof s_wd.heartbeat_text, 0, false};
    b.reset();
    const Entry &e = st.e;
    auto num = [&b](const char *k, uint64_t v) {
        b.put("  \"");
        b.put(k);
        b.put("\":");
        b.u64(v);
        b.put(",\n");
    };
    auto hex = [&b](const char *k, uint64_t v, int digits) {
        b.put("  \"");
        b.put(k);
        b.put("\":\"");
        b.hex(v, digits);
        b.put("\",\n");
    };
    b.put("{\n  \"backend\":\"");
    b.esc(backend_name(), 32);
    b.put("\",\n  \"wall_clock_epoch\":");
    b.i64(e.wall);
    b.put(",\n");
    num("frame_count", e.frame);
    num("psx_cycle_count", e.cycles);
    hex("current_func", e.cur_fn, 8);
    hex("last_store_pc", e.store_pc, 8);
    num("total_checks", st.fd.total_checks);
    num("dispatch_count", st.fd.dispatch_count);
    num("in_exception", st.fd.in_exception);
    num("post_exception_cooldown", st.fd.cooldown_left);
    num("exception_entries", st.fd.entries);
    num("exception_reentry_blocks", e.reentries);
    num("sio_irq_pending", static_cast<uint64_t>(st.sio_irq_pending));
    // The signed countdown does not go through num, whose unsigned parameter would print -1 as
    // 18446744073709551615.
    b.put("  \"sio_irq_countdown\":");
    b.i64(st.sio_countdown);
    b.put(",\n");
    hex("sio_stat", e.sio_stat, 4);
    hex("sio_ctrl", e.sio_ctrl, 4);
    num("sio_card_active", static_cast<uint64_t>(st.card_active));
    hex("i_stat", e.i_stat, 8);
    hex("i_mask", st.i_mask, 8);
    num("mc_max_state", e.mc_max);
    b.put("  \"tx_writes\":");
    b.i64(st.tx_writes);
    b.put(",\n");
    num("dirty_ram_blocks", st.dirty_blocks);
    num("dirty_ram_insns", e.dirty_insns);
    num("dirty_pump_max_gap_insns", st.pump_max_gap);
    num("dirty_pump_count", st.pump_count);
    num("t1_count", e.t1_count);
    num("t1_target", st.t1_target);
    hex("t1_mode", st.t1_mode & 0xFFFFu, 4);
    // Bits 8 and 9 of the timer mode select the clock source and bit 4 enables the interrupt on
    // target: a mode of 0x0158 gives source 1 and interrupt 1.
    num("t1_clock_src", (st.t1_mode >> 8) & 3u);
    num("t1_irq_on_target", (st.t1_mode >> 4) & 1u);
    num("t1_irq_fired", e.t1_irqs);
    const PsxBailLedgerView &l = st.ledger;
    hex("bail_top_site_ra", l.top_site_ra, 8);
    hex("bail_top_wild_pc", l.top_wild_pc, 8);
    hex("bail_top_site_sp", l.top_site_sp, 8);
    hex("bail_top_guest_sp", l.top_guest_sp, 8);
    num("bail_top_count", l.top_count);
    num("bail_unique_keys", l.unique_keys);
    hex("bail_first_site_ra", l.first_site_ra, 8);
    hex("bail_first_wild_pc", l.first_wild_pc, 8);
    num("bail_first_frame", l.first_frame);
    num("bail_first_in_exc", l.first_in_exc);
    num("ra_tw_latched", l.tw_latched);
    hex("ra_tw_site", l.tw_site, 8);
    hex("ra_tw_pc", l.tw_pc, 8);
    hex("ra_tw_prev_ra", l.tw_prev_ra, 8);
    num("ra_tw_frame", l.tw_frame);
    num("ra_tw_in_exc", l.tw_in_exc);
    hex("ra_tw_sp", l.tw_sp, 8);
    num("vblank_raise_count", st.vblank_raise);
    num("vblank_deliver_count", st.vblank_deliver);
    num("vblank_ack_count", st.vblank_ack);
    num("irq_deliver_count", st.irq_deliver);
    num("tcp_send_stall_ms", e.tcp_ms);
    num("tcp_clients_dropped", debug_server_get_tcp_drops());
    num("bail_first", st.bail_first);
    num("bail_resolved", st.bail_resolved);
    num("bail_flattened", st.bail_flattened);
    num("bail_anomaly", st.bail_anomaly);
    num("automatic_freeze_dumps", s_wd.policy.dumps_written);
    num("failed_freeze_dumps", s_wd.policy.dumps_failed);
    num("suppressed_freeze_events", s_wd.policy.suppressed);
    // Matches the policy's two latches: one successful dump for a hard freeze and one for all
    // other kinds. Change it together with them; fatal dumps are not counted.
    num("automatic_freeze_dump_limit", 2);
    b.put("  \"fatal\":");
    const char *fatal = g_psx_fatal_reason;
    if (fatal) {
        b.ch('"');
        b.esc(fatal, 383, true);
        b.put("\",\n");
    } else {
        b.put("null,\n");
    }
    b.put("  \"ring\":[\n");
    ring_list(b);
    b.put("  ],\n");
    if (b.cap - b.len > 64) {
        const size_t mark = b.len;
        cpu_block(b);
        if (b.full) {
            b.len = mark;
            b.data[mark] = '\0';
            b.full = false;
        }
    }
    b.put("\n}\n");
    // Renamed into place (a private temporary file of this process), not
    // fsynced: ten times a second, and only the latest one matters.
    (void)psx_crash_trace_publish(kHeartbeatName, b.data, b.len, 0);
}

// One beat. The new entry goes into the ring first, so the window, the dump and the heartbeat file
// all include it.
void heartbeat() {
    State st{};
    gather(st);
    s_wd.ring[s_wd.head] = st.e;
    s_wd.head = (s_wd.head + 1) % kRing;
    if (s_wd.count < kRing) s_wd.count++;
    int kind = FREEZE_KIND_NONE;
    if (s_wd.paused) {
        // Restarting the count means that 20 new beats must pass after a pause before anything is
        // judged, so the window never contains paused samples. Paused beats still reach the policy
        // as calm ones and can end an episode.
        s_wd.classified = 0;
    } else {
        if (s_wd.classified < kWindow) s_wd.classified++;
        if (s_wd.classified >= kWindow && s_wd.count >= kWindow) {
            FreezeSample w[kWindow];
            // head already points past the newest entry, and adding kRing keeps the index from
            // going negative: with head at 5 the window runs from slot 49, (5 - 20 + 64) % 64, up
            // to slot 4.
            for (int i = 0; i < kWindow; i++) w[i] = sample_of(s_wd.ring[(s_wd.head - kWindow + i + kRing) % kRing]);
            kind = freeze_wedge_classify(w, kWindow, -1, mdec_recently_active);
            // The first pass runs with unknown diversity, so the profile is scanned only for a
            // suspected spin. The second pass can then confirm it or, with more than 8 functions
            // seen, drop it.
            if (kind == FREEZE_KIND_SPIN) {
                const Entry &oldest = s_wd.ring[(s_wd.head - kWindow + kRing) % kRing];
                const int div = freeze_window_fn_diversity(oldest.profile_pos, st.e.profile_pos,
                                                           guest_cycle_profile_oldest(), profile_read);
                kind = freeze_wedge_classify(w, kWindow, div, mdec_recently_active);
            }
        }
        // Once a fatal reason is set, freeze dumps are held back: the guest has stopped for a
        // known cause and the fatal dump covers it.
        if (freeze_dump_policy_observe(&s_wd.policy, kind, g_psx_fatal_reason != nullptr)) {
            freeze_dump_policy_record_result(&s_wd.policy, dump_write(st, kind));
        }
    }
    // Written last, so that the dump counters in the file already include this beat's dump.
    heartbeat_file(st);
}

// The exchange lets exactly one caller through, whichever thread comes first. The mark is set
// before writing, so a failed fatal dump is not tried again.
void fatal_dump_now() {
    if (s_wd.fatal_dumped.exchange(1)) return;
    State st{};
    gather(st);
    dump_write(st, FREEZE_KIND_FATAL);
}

void *watch_main(void *) {
    s_wd.watch_tid = static_cast<pid_t>(syscall(SYS_gettid));
    // An alternate signal stack belongs to one thread, so the watch thread has to install its own;
    // handlers that ask for it then still have room if this thread's stack is exhausted.
    stack_t ss{};
    ss.ss_sp = s_wd.watch_alt_stack;
    ss.ss_size = sizeof s_wd.watch_alt_stack;
    sigaltstack(&ss, nullptr);
    for (;;) {
        heartbeat();
        // Sleep 100 ms, or until a crash handler asks for the fatal dump.
        timespec until{};
        crash_text::deadline_in(until, 100);
        // Only an interrupted wait is repeated, with the same deadline. Both a post and the
        // timeout lead on to the request check.
        while (sem_clockwait(&s_wd.wake, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
        }
        // The request is not cleared, so later rounds come through here too, but fatal_dump_now
        // returns at once after the first time. fatal_served follows the call because the crash
        // handler takes it as leave to go on.
        if (s_wd.fatal_request) {
            fatal_dump_now();
            s_wd.fatal_served = 1;
        }
    }
    return nullptr;
}

} // namespace

extern "C" {

// Returns 1 if the watchdog runs, also when it already did, in which case the new name is ignored;
// 0 if the thread could not be created. A name longer than 31 bytes is cut.
int freeze_heartbeat_start(const char *backend) {
    if (s_wd.started.load()) return 1;
    if (backend && *backend) {
        std::strncpy(s_wd.backend, backend, sizeof s_wd.backend - 1);
        s_wd.backend[sizeof s_wd.backend - 1] = '\0';
    }
    s_wd.main_thread = pthread_self();
    sem_init(&s_wd.wake, 0, 0);
    sem_init(&s_wd.stack_done, 0, 0);
    // The capture handler runs backtrace(): a first call here loads what
    // it needs, so the handler allocates nothing.
    void *warm[4];
    (void)backtrace(warm, 4);
    // A real-time signal is used because it is queued with its value, so each capture request
    // arrives with its own number.
    s_wd.stack_signal = SIGRTMIN + 3;
    struct sigaction sa {};
    sa.sa_sigaction = stack_signal_handler;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets many of the main thread's blocking calls continue after a capture, and
    // SA_ONSTACK uses an alternate stack if that thread has one.
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigaction(s_wd.stack_signal, &sa, nullptr);
    // The watchdog takes no stop or capture signals: they reach the main
    // thread.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    sigaddset(&block, s_wd.stack_signal);
    // A new thread inherits its creator's mask, so blocking before pthread_create leaves no moment
    // in which the watch thread could take these signals. The caller's own mask is restored right
    // after.
    pthread_sigmask(SIG_BLOCK, &block, &old);
    // Set before the thread exists, because code running on it reads this flag, and taken back if
    // the creation fails.
    s_wd.started.store(1);
    const int r = pthread_create(&s_wd.watch_thread, nullptr, watch_main, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (r != 0) {
        s_wd.started.store(0);
        return 0;
    }
    pthread_setname_np(s_wd.watch_thread, "psx-watchdog");
    // The watch loop has no exit and nothing joins it, so the thread is detached.
    pthread_detach(s_wd.watch_thread);
    return 1;
}

// A pause stops only the classification; samples are still gathered and the heartbeat file is
// still written. Meant for times when standing frames are expected.
void freeze_heartbeat_set_paused(int paused) { s_wd.paused = paused ? 1 : 0; }

// Writes the dump on the calling thread and returns when it is done. The reason argument is not
// used here.
void freeze_heartbeat_fatal_dump(const char *) { fatal_dump_now(); }

// For use inside a signal handler: it only reads flags, posts the semaphore and sleeps, and leaves
// the gathering and file work to the watch thread.
void freeze_heartbeat_fatal_dump_from_signal(const char *reason) {
    if (!s_wd.started.load() || s_wd.fatal_dumped.load()) return;
    // On the watch thread itself the wait below could not end early, because the loop that would
    // serve the request is the one interrupted.
    if (static_cast<pid_t>(syscall(SYS_gettid)) == s_wd.watch_tid) return;
    // The answer is cleared before the request is set and posted; clearing it later could erase an
    // answer already given and cost the full wait.
    s_wd.fatal_served = 0;
    s_wd.fatal_request = reason ? reason : "(fatal)";
    sem_post(&s_wd.wake);
    // Waits at most 300 times 10 ms, about 3 seconds, so a stuck watch thread delays the crash but
    // does not block it for good.
    for (int i = 0; i < 300 && !s_wd.fatal_served; i++) {
        timespec t{0, 10 * 1000 * 1000};
        nanosleep(&t, nullptr);
    }
}

} // extern "C"
