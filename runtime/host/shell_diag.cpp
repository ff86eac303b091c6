/*
 * Watches the guest for 300 VBlanks after the probe is armed, writes a start-up receipt file when
 * asked to, and turns stack samples into JSON. The probe and the receipt share one static record
 * but not each other's fields; the stack samples live in the profile that present_stack_profile
 * returns. Arming the probe takes a baseline sample, and each VBlank call then reports the change
 * since the previous sample. The receipt is driven by a tick that reads the environment on its
 * first call, follows recorded load requests and publishes at most one file. At the end are
 * bounded reads of guest RAM.
 */
#include "host/shell_diag.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_diag.h"
#include "core/exceptions.h"
#include "core/exceptions_diag.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "diag/debug_server.h"
#include "diag/json_out.h"
#include "exec/guest_threads.h"
#include "gpu/gpu.h"
#include "gpu/gpu_stats.h"
#include "host/session.h"
#include "overlay/overlay_module.h"
#include "platform/publish_file.h"
#include "psx_cpu.h"
#include "savestate/savestate.h"
#include "savestate/savestate_slots.h"
#include "video/present_telemetry.h"

namespace {

// The execution of the game a receipt speaks of; a process runs one.
constexpr uint64_t kExecutionGeneration = 0;

// ---- post-load probe ----

constexpr int kProbeVblanks = 300;
// Distinct program counters a table can hold. A ninth distinct address is dropped, while the eight
// already stored go on counting.
constexpr int kTable = 8;

// A small histogram of guest addresses: pc[i] was seen n[i] times, and only the first `used`
// entries are meaningful. Entries stay in the order they were first seen, not sorted by count.
struct PcTable {
    uint32_t pc[kTable];
    uint32_t n[kTable];
    int used;
};

// Declared ahead of its body because the default sampler in Probe names it.
void machine_sample(PostLoadSample *s);

// One probe run. `left` counts down from 300 while `index` counts up from 1, and `base` holds the
// previous sample that the next one is compared with.
struct Probe {
    // -1 means the environment has not been read yet; 0 and 1 are the remembered answer.
    int enabled = -1;
    int left = 0;
    int index = 0;
    PostLoadSample base{};
    // Sums of the per-VBlank changes over the whole run, printed in the closing DONE line.
    uint64_t swap_tot = 0, skip_tot = 0, dirty_tot = 0, gp0_tot = 0;
    PcTable stall{}, live{};
    // True from the first VBlank of a stall until the VBlank that ends it, so the end is reported
    // once.
    bool stalled = false;
    int stall_len = 0;
    // The machine's figures, or a test's.
    void (*sampler)(PostLoadSample *) = machine_sample;
};

// ---- OpenXR readiness receipt ----

struct LoadRequest {
    // Goes up with each recorded request. The tick compares it with request_seen to notice a new
    // one, so repeating the same slot still counts as a new request.
    uint64_t counter;
    uint64_t generation;
    // The savestate status generation at the moment of the request; only a load that finishes with
    // a later generation can answer it.
    uint32_t status_seq;
    int slot;
    // Empty for a request that was accepted. A longer message is cut to 63 characters and the
    // terminator.
    char error[64];
};
// Progress of the one receipt: `requested` means a usable path was given, `resolved` that the
// awaited load has an outcome, `ready` that it succeeded, and `published` that the file is written
// and nothing more is to be done.
struct Receipt {
    bool initialised = false;
    bool requested = false;
    std::string path;
    uint64_t execution_generation = 0;
    bool load_expected = false;
    int expected_slot = -1;
    bool resolved = false;
    bool ready = false;
    std::string error;
    uint64_t request_seen = 0;
    uint32_t request_status_seq = 0;
    uint64_t submission_floor = 0;
    bool published = false;
    // Time on the now_ms scale before which no new write is tried; 0 allows the first attempt at
    // once.
    double retry_at = 0;
    // The last load the OpenXR side asked for, which the receipt waits on.
    LoadRequest load_request{};
};

// The shell's diagnostics: the post-load probe and the OpenXR receipt.
struct ShellDiagState {
    Probe probe;
    Receipt receipt;
};
ShellDiagState s_diag;

// A steady clock, so a change of the system time disturbs neither the host_ms intervals nor the
// receipt's retry delay. Only differences between two readings mean anything.
double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Fills a sample from the live machine. The counters are stored as running totals; the VBlank
// handler turns them into changes, so nothing is subtracted here.
void machine_sample(PostLoadSample *s) {
    *s = PostLoadSample{};
    s->gp0 = gpu_get_gp0_count();
    PsxCheckPathDiag chk{};
    psx_interrupt_check_path_diag(&chk);
    // This order must match the labels of the chk(...) part of the probe's print: e, fsr, fn, mid,
    // eval, irq.
    const uint64_t c[6] = {chk.entry, chk.fast_sr, chk.fast_none, chk.total_checks, chk.evaluations, chk.deliveries};
    for (int i = 0; i < 6; i++) s->chk[i] = c[i];
    overlay_loader_get_ci_skip_diag(&s->ci[0], &s->ci[1], &s->ci[2], &s->ci[3], &s->ci[4], &s->ci[5]);
    s->cycles = g_psx_clock.cycle_count;
    s->host_ms = now_ms();
    // Without a current CPU the register fields keep their cleared values. A live PC of 0 is then
    // left out of the live table.
    if (const CPUState *cpu = debug_cpu_ptr) {
        s->live = cpu->pc;
        s->ra = cpu->gpr[31];
        s->sr = cpu->cop0[PSX_COP0_STATUS];
        s->cause = cpu->cop0[PSX_COP0_CAUSE];
        s->tcb = psx_sched_current_tcb(const_cast<CPUState *>(cpu));
        // Registers 28 and 31 are the MIPS global pointer and return address. The two words are
        // read relative to the global pointer, and only when the CPU has a read callback.
        if (cpu->read_word) {
            s->gp9f8 = static_cast<int32_t>(cpu->read_word(cpu->gpr[28] + 0x9F8u));
            s->gpA48 = static_cast<int32_t>(cpu->read_word(cpu->gpr[28] + 0xA48u));
        }
    }
    s->irq_pc = psx_last_irq_check_pc();
    s->resume = psx_compiled_irq_resume_pc();
    s->func = g_debug_current_func_addr;
    s->store = g_debug_last_store_pc;
    PsxFreezeDiag fd{};
    psx_get_freeze_diag(&fd);
    s->exc = int(fd.in_exception);
    s->cool = int(fd.cooldown_left);
    s->istat = memory_get_i_stat();
    s->imask = memory_get_i_mask();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    s->fb_w = d.width;
    s->fb_h = d.picture_height;
    s->fb_x = d.x;
    s->fb_y = d.y;
    s->dis = int(d.disabled);
    s->d24 = int(d.depth24);
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    s->cd_pend = int(cd.pending_armed);
    s->cd_cmd = cd.pending_cmd;
    s->cd_dly = int(cd.pending_cycles_left);
    s->cd_read = int(cd.reading);
    s->cd_rdly = cd.read_delay;
    s->xa = cdrom_xa_stream_active();
    s->wait = cdrom_savestate_cd_wait_active();
    s->boost = cdrom_savestate_boost_vblanks_remaining();
}

// Counts one sighting of an address. The counter stops at its maximum instead of wrapping to 0,
// which would make the most frequent address look rare.
void table_add(PcTable &t, uint32_t pc) {
    for (int i = 0; i < t.used; i++)
        if (t.pc[i] == pc) {
            if (t.n[i] != 0xFFFFFFFFu) t.n[i]++;
            return;
        }
    if (t.used < kTable) {
        t.pc[t.used] = pc;
        t.n[t.used++] = 1;
    }
}

void table_dump(const char *name, const PcTable &t, const char *tag) {
    std::fprintf(stderr, "post_load_probe %s (%s):", name, tag);
    for (int i = 0; i < t.used; i++) std::fprintf(stderr, " 0x%08X\xC3\x97%u", t.pc[i], t.n[i]);
    std::fputc('\n', stderr);
}

// Skips an empty table, since the dump functions would print its heading with nothing after it.
void dump_tables(const char *tag) {
    if (s_diag.probe.stall.used) post_load_probe_stall_pc_dump(tag);
    if (s_diag.probe.live.used) post_load_probe_live_pc_dump(tag);
}

// Returns the change since the last call and moves the base forward, so a caller must use it
// exactly once per field and sample. With base 100 and now 130 it returns 30 and leaves base at
// 130; a second call with 130 would return 0.
uint64_t delta(uint64_t now, uint64_t &base) {
    const uint64_t d = now - base;
    base = now;
    return d;
}

// ---- OpenXR readiness receipt (its state is in the record above) ----


bool path_state(const std::string &path, const char **refusal) {
    // True only when the path does not exist. An existing entry is refused as "existing", and a
    // stat failure other than ENOENT as "unreadable", because such a failure does not show that
    // the name is free.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        *refusal = "existing";
        return false;
    }
    if (errno != ENOENT) {
        *refusal = "unreadable";
        return false;
    }
    return true;
}

// Writes the receipt as one line of JSON. A refused path ends the receipt for good, while a failed
// write leaves it pending for another attempt.
void receipt_publish(uint64_t frame, int ready, const char *error) {
    Receipt &r = s_diag.receipt;
    // The path must still be new: a receipt never replaces a file.
    const char *refusal = nullptr;
    if (!path_state(r.path, &refusal)) {
        std::fprintf(stderr, "quorvalen: refusing %s OpenXR readiness path '%s'\n", refusal, r.path.c_str());
        // Clearing this makes later ticks return early, so the refusal is printed once and not at
        // every tick.
        r.requested = false;
        return;
    }
    char members[512];
    // When no status text is produced, the savestate object is written empty and the line remains
    // valid JSON.
    if (savestate_status_json(members, sizeof members) <= 0) members[0] = '\0';
    char line[1024];
    // This build carries no OpenXR bridge: its statistics are all zero.
    const int n = std::snprintf(line, sizeof line,
                                "{\"schema\":2,\"ready\":%d,\"error\":\"%s\",\"frame\":%llu,\"openxr\":{"
                                "\"session_generation\":%llu,\"submitted_session_generation\":%llu,\"running\":%u,"
                                "\"tracking\":%u,\"submitted\":%llu,\"empty\":%llu,\"failures\":%llu},"
                                "\"savestate\":{%s}}\n",
                                ready, error, static_cast<unsigned long long>(frame), 0ull, 0ull, 0u, 0u, 0ull, 0ull,
                                0ull, members);
    std::string why;
    // snprintf returns the length the whole text needs, so a value of 1024 or more means the line
    // was cut. A cut line is not written, and `why` stays empty, which selects the "too long"
    // message below.
    if (n > 0 && size_t(n) < sizeof line && psx::atomic_write_file(r.path.c_str(), line, size_t(n), &why)) {
        r.published = true;
        return;
    }
    if (why.empty()) why = "receipt too long";
    std::fprintf(stderr, "quorvalen: cannot publish OpenXR startup receipt '%s': %s\n", r.path.c_str(),
                 why.c_str());
    // Waits a second before the next attempt, so a failing write is not repeated at every tick.
    r.retry_at = now_ms() + 1000.0;
}

// Reads the environment once. With no path, or a refused one, `requested` stays false and the
// ticks do nothing more.
void receipt_first_call() {
    // Set before the early returns, so that these outcomes are final too and the environment is
    // not read again.
    s_diag.receipt.initialised = true;
    const char *path = std::getenv("PSX_OPENXR_READY_FILE");
    if (!path || !*path) return;
    s_diag.receipt.path = path;
    const char *refusal = nullptr;
    if (!path_state(s_diag.receipt.path, &refusal)) {
        std::fprintf(stderr, "quorvalen: refusing %s OpenXR readiness path '%s'\n", refusal, path);
        return;
    }
    s_diag.receipt.requested = true;
    const char *slot = std::getenv("PSX_LOAD_SLOT");
    if (slot && *slot) {
        int n = 0;
        // A slot given at start-up makes the receipt wait for that load. Text that does not parse
        // is recorded as a failed request, which the same tick then picks up and resolves as an
        // error.
        s_diag.receipt.load_expected = true;
        if (QuorvalenV4::session_parse_load_slot(slot, &n))
            s_diag.receipt.expected_slot = n;
        else
            openxr_ready_record_load_request(-1, "state_load_request_invalid");
    }
    s_diag.receipt.execution_generation = kExecutionGeneration;
}

// ---- guest-stack profile ----

// The samples are the host frame's own (video/present_telemetry.h): it
// measures the stack at every VBlank and keeps every 128th frame.
constexpr uint32_t kStackRing = 512;
// Only reported in the JSON as the spacing of the samples; stack_profile_sample stores every
// sample it is given and does no thinning itself.
constexpr uint32_t kStackStride = 128;

} // namespace

extern "C" {

// Null brings back the machine's own sampler.
void post_load_probe_set_sampler(void (*sampler)(PostLoadSample *)) {
    s_diag.probe.sampler = sampler ? sampler : machine_sample;
}

// Also forgets the remembered environment answer and any sampler that was set, so a test must set
// its sampler after this call.
void post_load_probe_reset_for_tests(void) { s_diag.probe = Probe{}; }

// Starts a run, or restarts one in progress. The environment is read at the first call only, and
// any value beginning with '1' turns the probe on.
void post_load_probe_arm(void) {
    if (s_diag.probe.enabled < 0) {
        const char *v = std::getenv("PSX_POST_LOAD_PROBE");
        s_diag.probe.enabled = v && v[0] == '1' ? 1 : 0;
    }
    if (!s_diag.probe.enabled) {
        s_diag.probe.left = 0;
        return;
    }
    // The baseline is taken now, so the first VBlank reports only what happened since arming and
    // not the totals since the process started.
    s_diag.probe.sampler(&s_diag.probe.base);
    s_diag.probe.left = kProbeVblanks;
    s_diag.probe.index = 0;
    s_diag.probe.swap_tot = s_diag.probe.skip_tot = s_diag.probe.dirty_tot = s_diag.probe.gp0_tot = 0;
    s_diag.probe.stall = PcTable{};
    s_diag.probe.live = PcTable{};
    s_diag.probe.stalled = false;
    s_diag.probe.stall_len = 0;
    std::fputs("savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n",
               stderr);
}

void post_load_probe_stall_pc_dump(const char *tag) { table_dump("stall_pcs", s_diag.probe.stall, tag); }
void post_load_probe_live_pc_dump(const char *tag) { table_dump("live_pcs", s_diag.probe.live, tag); }

// Takes one sample and reports it; outside a run it returns at once. `left` goes down before
// anything is printed, so it is already 0 on the last VBlank, which forces that line and the DONE
// line.
void post_load_probe_on_vblank(int turbo, int reached) {
    if (s_diag.probe.left <= 0) return;
    s_diag.probe.left--;
    const int index = ++s_diag.probe.index;
    PostLoadSample s;
    s_diag.probe.sampler(&s);
    // A reference, not a copy: the delta calls below must move the stored baseline forward for the
    // next VBlank.
    PostLoadSample &b = s_diag.probe.base;
    const uint64_t swap = delta(s.swaps, b.swaps), skip = delta(s.skips, b.skips);
    const uint64_t dirty = delta(s.dirty_marks, b.dirty_marks), gp0 = delta(s.gp0, b.gp0);
    const uint64_t vbr = delta(s.vb_raised, b.vb_raised), vbd = delta(s.vb_delivered, b.vb_delivered);
    const uint64_t vba = delta(s.vb_acked, b.vb_acked), stores = delta(s.stores, b.stores);
    uint64_t chk[6], ci[6];
    for (int i = 0; i < 6; i++) {
        chk[i] = delta(s.chk[i], b.chk[i]);
        ci[i] = delta(s.ci[i], b.ci[i]);
    }
    const uint64_t cyc = delta(s.cycles, b.cycles), adv_n = delta(s.adv_n, b.adv_n);
    const uint64_t adv_sum = delta(s.adv_sum, b.adv_sum), adv_svc = delta(s.adv_svc, b.adv_svc);
    const uint64_t blks = delta(s.dirty_blocks, b.dirty_blocks), dins = delta(s.dirty_insns, b.dirty_insns);
    const uint64_t dpump = delta(s.dirty_pumps, b.dirty_pumps), idle_n = delta(s.idle_n, b.idle_n);
    const uint64_t idle_cyc = delta(s.idle_cycles, b.idle_cycles), hz_n = delta(s.hz_n, b.hz_n);
    const uint64_t hz_cyc = delta(s.hz_cycles, b.hz_cycles);
    // Host time between two samples. It is a double, so it is moved forward by hand instead of
    // through delta.
    const double host_ms = s.host_ms - b.host_ms;
    b.host_ms = s.host_ms;
    s_diag.probe.swap_tot += swap;
    s_diag.probe.skip_tot += skip;
    s_diag.probe.dirty_tot += dirty;
    s_diag.probe.gp0_tot += gp0;

    // A VBlank without a GP0 word is a stall VBlank.
    const bool stall = gp0 == 0;
    if (stall) {
        s_diag.probe.stall_len++;
        s_diag.probe.stalled = true;
        // The interrupt-check address comes first, with the resume address as a fallback, and 0 is
        // not counted. The function address goes into the same table, so a stall VBlank can add
        // two counts: three VBlanks at one check address inside one function give 3 for each.
        if (const uint32_t pc = s.irq_pc ? s.irq_pc : s.resume) table_add(s_diag.probe.stall, pc);
        if (s.func) table_add(s_diag.probe.stall, s.func);
        if (s.live) table_add(s_diag.probe.live, s.live);
    } else if (s_diag.probe.stalled) {
        std::fprintf(stderr,
                     "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                     "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                     index, s_diag.probe.stall_len, s.irq_pc, s.resume, s.func, s.live, s.ra, s.unit, s.disp);
        // The tables are printed before they are cleared, and cleared so that the next stall lists
        // only its own addresses.
        dump_tables("end");
        s_diag.probe.stalled = false;
        s_diag.probe.stall_len = 0;
        s_diag.probe.stall = PcTable{};
        s_diag.probe.live = PcTable{};
    }
    // The first 32 VBlanks, every 15th, stalls and the last one print.
    if (stall || index <= 32 || index % 15 == 0 || s_diag.probe.left == 0) {
        // A run without stalls prints 50 of these lines: VBlanks 1 to 32, then the 18 multiples of
        // 15 from 45 to 300. The arguments must stay in the order of the labels.
        std::fprintf(
            stderr,
            "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
            "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
            "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d "
            "xa=%d wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X "
            "gp9f8=%d gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d "
            "cause=0x%08X cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) "
            "ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u svc=%llu) "
            "idle_skip(n=%llu cyc=%llu) hz(n=%llu cyc=%llu)\n",
            index, s.live, s.ra, s.irq_pc, s.resume, s.func, s.store, s.idle, s.unit, s.disp, turbo, reached,
            (unsigned long long)swap, (unsigned long long)skip, (unsigned long long)dirty, s.force, s.rect_dirty,
            s.fb_w, s.fb_h, s.fb_x, s.fb_y, s.dis, s.d24, (unsigned long long)gp0, s.cd_pend, s.cd_cmd, s.cd_dly,
            s.cd_read, s.cd_rdly, s.xa, s.wait, s.boost, s.exc, s.cool, s.istat, s.imask, (unsigned long long)vbr,
            (unsigned long long)vbd, (unsigned long long)vba, s.tcb, s.gp9f8, s.gpA48, (unsigned long long)blks,
            (unsigned long long)dins, (unsigned long long)dpump, (unsigned long long)stores, s.sr, int(s.sr & 1u),
            int((s.sr >> 10) & 1u), s.cause, (unsigned long long)cyc, host_ms, (unsigned long long)chk[0],
            (unsigned long long)chk[1], (unsigned long long)chk[2], (unsigned long long)chk[3],
            (unsigned long long)chk[4], (unsigned long long)chk[5], (unsigned long long)ci[0],
            (unsigned long long)ci[1], (unsigned long long)ci[2], (unsigned long long)ci[3], (unsigned long long)ci[4],
            (unsigned long long)ci[5], (unsigned long long)adv_n, (unsigned long long)adv_sum, s.adv_max,
            (unsigned long long)adv_svc, (unsigned long long)idle_n, (unsigned long long)idle_cyc,
            (unsigned long long)hz_n, (unsigned long long)hz_cyc);
    }
    if (s_diag.probe.left == 0) {
        // A stall still open at the last VBlank gets no STALL_END line, so its tables are printed
        // here under another tag.
        if (s_diag.probe.stalled) dump_tables("done-still-stalled");
        std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n",
                     index, (unsigned long long)s_diag.probe.swap_tot, (unsigned long long)s_diag.probe.skip_tot,
                     (unsigned long long)s_diag.probe.dirty_tot, (unsigned long long)s_diag.probe.gp0_tot);
    }
}

// Notes a load request for the tick to follow and returns the savestate generation it was made at.
// A non-empty error marks a request that failed before any load began.
int openxr_ready_record_load_request(int slot, const char *error) {
    SavestateStatus st{};
    savestate_get_status(&st);
    LoadRequest &r = s_diag.receipt.load_request;
    r.counter++;
    r.generation = kExecutionGeneration;
    r.status_seq = st.generation;
    r.slot = slot;
    std::snprintf(r.error, sizeof r.error, "%s", error ? error : "");
    return int(st.generation);
}

// The next tick reads the environment again, and any recorded request is forgotten.
void openxr_ready_reset_for_tests(void) { s_diag.receipt = Receipt{}; }

// Moves the receipt one step: first-time set-up, then new requests, then the outcome of the
// awaited load, then publishing.
void openxr_ready_report_tick(uint64_t frame) {
    if (!s_diag.receipt.initialised) receipt_first_call();
    if (!s_diag.receipt.requested) return;
    Receipt &r = s_diag.receipt;
    if (r.execution_generation != kExecutionGeneration) {
        r.execution_generation = kExecutionGeneration;
        r.resolved = r.ready = false;
        r.error.clear();
    }
    const LoadRequest &req = s_diag.receipt.load_request;
    if (req.counter != r.request_seen) {
        r.request_seen = req.counter;
        r.request_status_seq = req.status_seq;
        r.load_expected = true;
        // A request that already failed is resolved here, since no savestate operation will follow
        // to report it.
        if (req.error[0]) {
            r.resolved = true;
            r.ready = false;
            r.error = req.error;
        } else {
            r.expected_slot = req.slot;
        }
    }
    if (r.load_expected && !r.resolved) {
        SavestateStatus st{};
        savestate_get_status(&st);
        // The finished operation must be a load of the expected slot, with nothing pending and a
        // generation later than the request's. The signed difference still works when the counter
        // wraps: from 0xFFFFFFFF to 0 it is 1, which counts as later.
        if (st.last_op_load && st.last_slot == r.expected_slot && !st.pending &&
            int32_t(st.generation - r.request_status_seq) > 0) {
            r.resolved = true;
            r.ready = st.last_ok != 0;
            r.submission_floor = 0;
        }
    }
    if (r.published || now_ms() < r.retry_at) return;
    if (r.load_expected) {
        // The load has no outcome yet, so nothing is written and a later tick looks again.
        if (!r.resolved) return;
        if (!r.ready) {
            receipt_publish(frame, 0, r.error.empty() ? "state_load_failed" : r.error.c_str());
            return;
        }
    }
    // Ready needs a running, tracking OpenXR session that has submitted
    // frames; this build has no OpenXR bridge, so it is never reached.
}

// Records one stack measurement, keeping the latest and the largest, and overwrites the oldest
// ring entry once 512 are held.
void stack_profile_sample(uint32_t frame, uint32_t kb) {
    PresentStackProfile &sp = *present_stack_profile();
    sp.frame_now = frame;
    sp.used_now_kb = kb;
    if (kb > sp.used_max_kb) sp.used_max_kb = kb;
    // Kilobytes go in the upper 32 bits and the frame in the lower. The widening must come before
    // the shift, because shifting a 32-bit value by 32 is undefined.
    sp.ring[sp.seq % kStackRing] = (uint64_t(kb) << 32) | frame;
    sp.seq++;
}

void stack_profile_reset(void) { *present_stack_profile() = PresentStackProfile{}; }

// Writes the profile as JSON, oldest sample first. `count` is the number of samples held; the list
// can be shorter when the buffer is small.
int stack_profile_json(char *buf, int size) {
    PsxJsonOut o;
    psx_json_begin(&o, buf, size, 3); // "]}" and the terminator
    const PresentStackProfile &sp = *present_stack_profile();
    const uint32_t taken = sp.seq;
    const uint32_t count = taken < kStackRing ? taken : kStackRing;
    psx_json_put(&o, "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                 sp.frame_now, sp.used_now_kb, sp.used_max_kb, kStackStride, count);
    // After 600 samples, 512 are held and `first` is 88, so the loop reads entries 88 to 511 and
    // then 0 to 87.
    const uint32_t first = taken - count;
    for (uint32_t i = 0; i < count; i++) {
        // A sample is appended only while the text is well short of the
        // buffer, so the answer always closes.
        if (size - 48 <= 0 || o.len >= size_t(size - 48)) break;
        const uint64_t e = sp.ring[(first + i) % kStackRing];
        if (!psx_json_put_item(&o, "%s{\"f\":%u,\"kb\":%u}", i ? "," : "", uint32_t(e), uint32_t(e >> 32))) break;
    }
    psx_json_put_tail(&o, "]}");
    return psx_json_end(&o);
}

// Reads up to four bytes, lowest address first as the low byte: 0x78 followed by 0x56 reads as
// 0x5678 at width 2. Missing RAM or a zero width gives 0, and a width above 4 reads four bytes.
// ram_size must be a power of two, because size - 1 serves as the address mask.
uint32_t gcs_read_ram_from(const uint8_t *ram, uint32_t ram_size, uint32_t address, uint32_t width) {
    if (!ram || ram_size == 0 || width == 0) return 0;
    uint32_t v = 0;
    // Each byte's address is masked, so no width or address leaves RAM.
    for (uint32_t i = 0; i < width && i < 4; i++) v |= uint32_t(ram[(address + i) & (ram_size - 1)]) << (8 * i);
    return v;
}

// The same read on the live guest RAM. Without RAM the size is passed as 0 and the answer is 0, so
// a caller cannot tell that case from memory that holds 0.
uint32_t gcs_gate_read_ram(uint32_t address, uint32_t width) {
    return gcs_read_ram_from(g_psx_bus.ram, g_psx_bus.ram ? PSX_RAM_BUFFER_BYTES : 0, address, width);
}

} // extern "C"
