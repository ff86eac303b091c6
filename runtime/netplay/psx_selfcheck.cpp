// The rollback self-check's state machine. It runs inside the VBlank
// callback and the interrupt check's polls, both on the guest-execution
// road, and its reload leaves through the scheduler's escape: state is
// one file-static C-style record, nothing here owns an object with a
// destructor.
#include "netplay/psx_selfcheck.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/check_polls.h"
#include "core/dirty_ram.h"
#include "core/exceptions.h"
#include "core/exceptions_diag.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/kernel_bless.h"
#include "core/memory_diag.h"
#include "core/netplay_seam.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "diag/debug_server.h"
#include "diag/fntrace.h"
#include "exec/guest_threads.h"
#include "exec/lockstep.h"
#include "exec/psx_scheduler.h"
#include "exec/traps.h"
#include "gpu/gpu.h"
#include "netplay/netplay.h"
#include "netplay/netplay_state_digest.h"
#include "overlay/overlay_loader.h"
#include "psx_cpu.h"
#include "savestate/savestate_container.h"
#include "savestate/savestate_slots.h"
#include "sio/memcard.h"
#include "spu/spu.h"

namespace {

// A window runs kArmed, kRecording, then kWaitReload and kReplaying once for each replay, and back
// to kIdle. The values are ordered on purpose: the query functions and the masher test ranges of
// them, so a phase inserted in between changes their answers.
enum Phase { kOff = 0, kIdle = 1, kArmed = 2, kRecording = 3, kWaitReload = 4, kReplaying = 5 };
// Indices into Frame::d. The serial port's parts are stored in one run starting at kSioR, so those
// entries must stay consecutive and last; the fifth part lands in the slot after kSioT, which has
// no name here.
enum Digest { kCpu, kClk, kTim, kRam, kDirty, kMod, kTotal, kAv, kAux, kCd, kSpad, kDma, kSioR, kSioP, kSioM, kSioT };

constexpr uint32_t kFirstWindow = 900;
// Boundaries an armed window or a due reload may wait for its chance. Armed at boundary 900, the
// deadline is 910 and the window is given up at 911.
constexpr uint32_t kOpportunityFrames = 10;
// Room for the list of differing parts. All fourteen names with their commas take 63 characters.
constexpr size_t kPartsText = 128;
constexpr int kGprListed = 12;

// One frame of a run: the input that belongs to it and the digests taken at its end.
struct Frame {
    PsxNetPad pads[PSX_SELFCHECK_PORTS_PADS];
    uint32_t d[PSX_SELFCHECK_DIGESTS];
};

// A replay's frame together with the machine registers it ended on.
struct Regs {
    // Printed to help find a divergence; compare looks at the digests alone, so a difference in
    // these fields does not count as a mismatch.
    uint32_t gpr[32];
    uint32_t pc;
    uint64_t cycles;
    uint32_t csv;
    uint64_t host_frame;
};

// Read from the environment once, by init. The interval and span are in frames, prime is a number
// of replays and rate a percentage.
struct Settings {
    int on;
    uint32_t interval, span, prime, rate, seed;
    int fault, mash;
};

// The compared parts, in the order their names are listed.
struct PartName {
    int index;
    const char *name;
};
// Only parts listed here can make two frames differ. The mod digest, the core total and the fifth
// serial part are recorded too but are not compared.
constexpr PartName kParts[] = {{kCpu, "cpu"},   {kClk, "clk"},   {kTim, "tim"},   {kRam, "ram"},   {kDirty, "dirty"},
                               {kAv, "av"},     {kAux, "aux"},   {kCd, "cd"},     {kSpad, "spad"}, {kDma, "dma"},
                               {kSioR, "sioR"}, {kSioP, "sioP"}, {kSioM, "sioM"}, {kSioT, "sioT"}};

// Masks with a set bit for pressed; mash_step inverts the finished word, because the pad word is
// active low.
constexpr uint16_t kMashButtons[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                       0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
constexpr uint16_t kMashStart = 0x0008;

// Declared ahead of its definition at the end of the file, because the state below and init both
// take its address.
extern const PsxSelfcheckPorts kMachinePorts;

// The self-check's state. Init starts `run` afresh; the ports a test asks
// for and the host's snapshot hook are installed before init and kept by
// it, and the window's frames are written before they are read.
struct SelfcheckState {
    const PsxSelfcheckPorts *requested_ports = nullptr;
    void (*snapshot_loaded_hook)(void) = nullptr;
    const PsxSelfcheckPorts *ports = &kMachinePorts; // chosen by init

    // rec holds the recorded run. rep1 is the reference for the replay in progress: pass 1 fills
    // it and pass 2 overwrites it frame by frame, so pass 3 is compared with pass 2.
    Frame rec[PSX_SELFCHECK_MAX_SPAN] = {}, rep1[PSX_SELFCHECK_MAX_SPAN] = {};
    Regs rep1_regs[PSX_SELFCHECK_MAX_SPAN] = {};

    struct Run {
        Settings set{};
        int phase = kOff;
        CPUState *cpu = nullptr;
        uint32_t bios = 0, entry = 0;
        // boundary counts finished frames since init, and the other frame numbers here are on that
        // scale. arm_deadline serves both waits, the one for a snapshot and the one for a reload.
        uint32_t window_no = 0, boundary = 0, next_window = 0, arm_deadline = 0, snap_boundary = 0, snap_csv = 0;
        uint64_t snap_host_f = 0;
        // Owned here and released with std::free, so the save port has to hand out malloc memory.
        uint8_t *blob = nullptr;
        size_t blob_len = 0;
        // pass is 0 until the first counted replay begins and then runs from 1 to 3; priming
        // replays leave it at 0.
        uint32_t pass = 0, replay_idx = 0, prime_left = 0;
        int warming = 0, load_after_present = 0;
        uint64_t unavailable_at_arm = 0;

        // Counts of frames that differed, not of parts, each with the index of the first such
        // frame: pass 1 against the recording, pass 2 against pass 1, pass 3 against pass 2.
        uint32_t drift = 0, drift_idx = 0, cold = 0, cold_idx = 0, warm = 0, warm_idx = 0;
        char drift_parts[kPartsText] = {};
        uint32_t passed = 0, failed = 0;

        // Pads noted during the current frame; record_frame moves them into the frame's record.
        PsxNetPad staged[PSX_SELFCHECK_PORTS_PADS] = {};
        // The machine right after the load of pass 1, before the guest runs on; the later passes
        // compare their own load with it.
        Frame post1{};
        Regs post1_regs{};

        uint32_t mash_x = 0, mash_hold = 0, mash_edges = 0, mash_frame = 0;
        uint16_t mash_word = 0;
        int mash_seen = 0;
    };
    Run run;
};

// constinit rules out a run-time initialiser, which could otherwise run after ports or a hook had
// been installed and wipe them.
constinit SelfcheckState s_sc;

// ---- settings ---------------------------------------------------------------

// A decimal setting. Refused text keeps the default, a number outside
// lo..hi is clamped; either says so in one line.
long setting(const char *name, long fallback, long lo, long hi, bool *present = nullptr) {
    const char *v = std::getenv(name);
    if (present) *present = v != nullptr;
    if (!v) return fallback;
    errno = 0;
    char *end = nullptr;
    long n = std::strtol(v, &end, 10);
    // The whole text has to be a number: an empty value, "abc" and "75x" are all refused.
    if (!*v || end == v || *end != '\0') {
        std::fprintf(stderr, "quorvalen: selfcheck %s=\"%s\" is not a decimal number; using %ld\n", name, v, fallback);
        return fallback;
    }
    // An overflowing number is pinned to the end on its side and then takes the same range test as
    // the rest, so an interval of twenty nines ends up as 1000000.
    if (errno == ERANGE) n = n < 0 ? LONG_MIN : LONG_MAX;
    if (n < lo || n > hi) {
        const long c = n < lo ? lo : hi;
        std::fprintf(stderr, "quorvalen: selfcheck %s=%s is outside %ld..%ld; using %ld\n", name, v, lo, hi, c);
        return c;
    }
    return n;
}

// A switch: non-empty and a non-zero decimal.
int switch_setting(const char *name) {
    const char *v = std::getenv(name);
    // An empty value is quietly off; passed on to setting it would be reported as bad text.
    if (!v || !*v) return 0;
    return setting(name, 0, LONG_MIN, LONG_MAX) != 0;
}

void read_settings() {
    s_sc.run.set.interval = uint32_t(setting("PSX_RB_SELFCHECK_INTERVAL", 600, 120, 1000000));
    // The upper limit is the length of the frame arrays, which keeps every frame index below span
    // inside them.
    s_sc.run.set.span = uint32_t(setting("PSX_RB_SELFCHECK_SPAN", 32, 4, long(PSX_SELFCHECK_MAX_SPAN)));
    s_sc.run.set.fault = switch_setting("PSX_RB_SELFCHECK_FAULT");
    s_sc.run.set.prime = uint32_t(setting("PSX_RB_SELFCHECK_PRIME", 1, 0, 4));
    s_sc.run.set.mash = switch_setting("PSX_RB_SELFCHECK_MASH");
    // 0 is read as 1 without complaint: the smallest rate that presses.
    const char *rate = std::getenv("PSX_RB_SELFCHECK_MASH_RATE");
    s_sc.run.set.rate =
        rate && std::strcmp(rate, "0") == 0 ? 1u : uint32_t(setting("PSX_RB_SELFCHECK_MASH_RATE", 75, 1, 100));
    // A seed of 0 is replaced because the shifts and exclusive-ors of mash_next turn 0 into 0
    // again.
    const char *seed = std::getenv("PSX_RB_SELFCHECK_MASH_SEED");
    s_sc.run.set.seed = seed && std::strcmp(seed, "0") == 0
                     ? 1u
                     : uint32_t(setting("PSX_RB_SELFCHECK_MASH_SEED", 12648430, 1, long(UINT32_MAX)));
}

// ---- machine seam -----------------------------------------------------------

int seam_netplay_active() { return psx_netplay_active(); }
int seam_enabled() { return psx_selfcheck_enabled(); }
int seam_zero() { return 0; }
uint32_t seam_tick() { return 0; }
// Filled by position, so the order must follow PsxNetplaySeam. The first two entries report
// netplay's and the self-check's own state; the other three answer 0.
const PsxNetplaySeam kSeam = {seam_netplay_active, seam_enabled, seam_zero, seam_tick, seam_zero};

// The PC handed over by the interrupt check becomes the first choice for the snapshot's resume
// address.
void poll_entry(CPUState *cpu, uint32_t pc) { psx_selfcheck_poll(cpu, pc); }

// ---- records and texts ------------------------------------------------------

void clear_staged() { std::memset(s_sc.run.staged, 0, sizeof s_sc.run.staged); }

// Leaves f.pads to the caller. The registers come straight from the live CPU, while the real
// machine's digest works on a prepared copy, so raw registers can differ where the cpu digests
// agree.
void take(Frame &f, Regs &r) {
    s_sc.ports->digest(s_sc.run.cpu, f.d);
    std::memcpy(r.gpr, s_sc.run.cpu->gpr, sizeof r.gpr);
    r.pc = s_sc.run.cpu->pc;
    r.cycles = s_sc.ports->cycle_count();
    r.csv = s_sc.ports->cycles_since_vblank();
    r.host_frame = s_sc.ports->host_frame();
}

// The differing parts, comma-separated, into text (kPartsText bytes).
uint32_t compare(const Frame &a, const Frame &b, char *text) {
    uint32_t n = 0;
    size_t at = 0;
    text[0] = '\0';
    for (const PartName &p : kParts) {
        if (a.d[p.index] == b.d[p.index]) continue;
        n++;
        const int w = std::snprintf(text + at, kPartsText - at, "%s%s", at ? "," : "", p.name);
        // snprintf returns the length it wanted to write. When that does not fit, the position is
        // pinned to the last byte, so the remaining size passed next stays at least 1 and cannot
        // wrap.
        if (w > 0) at = size_t(w) + at < kPartsText ? at + size_t(w) : kPartsText - 1;
    }
    return n;
}

void gpr_line(const char *tag, const uint32_t *ref, const uint32_t *cur) {
    // One entry takes at most 22 characters, so twelve need 264 of these 296 bytes; this is what
    // lets the loop append without a check for space.
    char list[kGprListed * 24 + 8];
    size_t at = 0;
    int n = 0;
    list[0] = '\0';
    for (int i = 0; i < 32; i++) {
        if (ref[i] == cur[i]) continue;
        if (n < kGprListed)
            at +=
                size_t(std::snprintf(list + at, sizeof list - at, "%sr%d=%08x/%08x", n ? " " : "", i, ref[i], cur[i]));
        // Counts past the listed twelve, so n gives the full number of differing registers and the
        // line ends in dots when some are left out.
        n++;
    }
    std::fprintf(stderr, "quorvalen: selfcheck %s gpr_diff n=%d %s%s\n", tag, n, n ? list : "(none)",
                 n > kGprListed ? " ..." : "");
}

void free_blob() {
    std::free(s_sc.run.blob);
    // Cleared so that a second call is harmless and reload can tell that there is no snapshot.
    s_sc.run.blob = nullptr;
    s_sc.run.blob_len = 0;
}

// Leaves a window: the card writes held since the snapshot are the
// game's own from here on and go to the card files.
void end_window() {
    free_blob();
    // Undoes the freeze set when the window was armed. Verdicts, aborts and the switch-off for
    // netplay all come through here.
    s_sc.ports->overlay_freeze(0);
    memcard_hold_end();
}

void next_window_after(uint32_t b) {
    end_window();
    s_sc.run.load_after_present = 0;
    s_sc.run.warming = 0;
    s_sc.run.phase = kIdle;
    // The interval runs from the end of a window. Armed at 900 with span 32 and one priming
    // replay, a window takes five runs of 32 frames, ends at 1060 if no wait costs a frame, and
    // the next is due at 1660.
    s_sc.run.next_window = b + s_sc.run.set.interval;
}

// An aborted window counts neither as passed nor as failed. The guest is not put back: it carries
// on from wherever the recording or replay had brought it.
void abort_window(const char *why) {
    std::fprintf(stderr, "quorvalen: selfcheck win#%u aborted (%s)\n", s_sc.run.window_no, why);
    next_window_after(s_sc.run.boundary);
}

// Asks for the snapshot to be loaded again. The flag keeps psx_selfcheck_poll from doing it, so
// the load comes from psx_selfcheck_flush_load, once the frame has been presented.
void go_reload() {
    s_sc.run.phase = kWaitReload;
    s_sc.run.load_after_present = 1;
    s_sc.run.arm_deadline = s_sc.run.boundary + kOpportunityFrames;
}

// Measured against the count at arming, so a buffer lost before this window does not abort it.
bool digests_lost() { return s_sc.ports->digest_unavailable() != s_sc.run.unavailable_at_arm; }

// Only pass 3 against pass 2 decides. Differences between the recording and pass 1, or between
// passes 1 and 2, are printed but still allow a PASS.
void verdict() {
    const uint32_t span = s_sc.run.set.span;
    char drift[200];
    if (s_sc.run.drift)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_sc.run.drift, span,
                      s_sc.run.drift_idx, s_sc.run.drift_parts);
    else
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", span);
    char mash[32] = "";
    if (s_sc.run.set.mash) std::snprintf(mash, sizeof mash, " mash_edges=%u", s_sc.run.mash_edges);
    if (s_sc.run.warm) {
        // Counted before printing, so the totals in the line include this window.
        s_sc.run.failed++;
        std::fprintf(stderr,
                     "quorvalen: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; "
                     "cold(#1vs#2) mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)%s\n",
                     s_sc.run.window_no, s_sc.run.warm, span, s_sc.run.warm_idx, s_sc.run.cold, span, s_sc.run.cold_idx,
                     drift, s_sc.run.passed, s_sc.run.failed, mash);
    } else {
        s_sc.run.passed++;
        std::fprintf(stderr,
                     "quorvalen: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
                     "(pass=%u fail=%u)%s\n",
                     s_sc.run.window_no, span, span, s_sc.run.cold, span, drift, s_sc.run.passed, s_sc.run.failed,
                     mash);
    }
    next_window_after(s_sc.run.boundary);
}

// ---- the phases ---------------------------------------------------------------

void record_frame() {
    // A pending user savestate would mix with the window's own snapshot and loads; arming waits
    // for the same condition to clear.
    if (s_sc.ports->savestate_pending()) return abort_window("user savestate during record");
    // finish_frame has already counted this boundary, so the first one after the snapshot gives 0:
    // with a snapshot at 900, boundary 901 is index 0 and 932 is index 31.
    const uint32_t idx = s_sc.run.boundary - s_sc.run.snap_boundary - 1;
    if (idx < s_sc.run.set.span) {
        Regs unused;
        std::memcpy(s_sc.rec[idx].pads, s_sc.run.staged, sizeof s_sc.run.staged);
        take(s_sc.rec[idx], unused);
        if (digests_lost()) return abort_window("digest unavailable");
    }
    // A port that is not noted in the next frame must show up there as invalid, not with this
    // frame's pad.
    clear_staged();
    if (idx + 1 >= s_sc.run.set.span) {
        // The recording is complete. Priming replays come first if there are any; with prime 0 the
        // first reload starts pass 1 directly.
        s_sc.run.pass = 0;
        s_sc.run.prime_left = s_sc.run.set.prime;
        s_sc.run.warming = s_sc.run.set.prime != 0;
        go_reload();
    }
}

void replay_frame() {
    if (s_sc.ports->savestate_pending()) return abort_window("user savestate during replay");
    const uint32_t i = s_sc.run.replay_idx, span = s_sc.run.set.span;
    // Keeps the index inside the recorded frames should a boundary arrive after the last one.
    if (i >= span) return abort_window("replay past the window");
    // The recorded pads go in before the digests are taken, since the serial port's state is part
    // of what is compared. Ports without a valid pad are left as they are.
    for (int port = 0; port < PSX_SELFCHECK_PORTS_PADS; port++) {
        PsxNetPad pad = s_sc.rec[i].pads[port];
        if (!pad.valid) continue;
        // Changes the copy; the record keeps the type as it was noted.
        if (pad.type > 3) pad.type = 0;
        s_sc.ports->apply_pad(port, &pad);
    }
    Frame cur;
    Regs regs;
    std::memset(cur.pads, 0, sizeof cur.pads);
    std::memcpy(cur.pads, s_sc.rec[i].pads, sizeof cur.pads);
    take(cur, regs);
    // Checked ahead of the warming branch, so a digest lost while priming ends the window as well.
    if (digests_lost()) return abort_window("digest unavailable");
    s_sc.run.replay_idx = i + 1;
    const bool last = i + 1 == span;

    // A priming replay compares nothing. With prime 2 the first one leaves prime_left at 1 and
    // reloads, the second brings it to 0 and clears warming, and the reload after that begins pass
    // 1.
    if (s_sc.run.warming) {
        if (!last) return;
        s_sc.run.prime_left--;
        if (s_sc.run.prime_left > 0) {
            std::fprintf(stderr, "quorvalen: selfcheck win#%u ambient-prime pass done (%u left)\n", s_sc.run.window_no,
                         s_sc.run.prime_left);
        } else {
            std::fprintf(stderr,
                         "quorvalen: selfcheck win#%u ambient-prime done \xE2\x80\x94 starting counted resims\n",
                         s_sc.run.window_no);
            s_sc.run.warming = 0;
            s_sc.run.pass = 0;
        }
        return go_reload();
    }

    char parts[kPartsText];
    if (s_sc.run.pass == 1) {
        s_sc.rep1[i] = cur;
        s_sc.rep1_regs[i] = regs;
        // drift goes up only when compare finds a difference, and the test on its old value keeps
        // the index and part names of the first one.
        if (compare(s_sc.rec[i], cur, parts) && s_sc.run.drift++ == 0) {
            s_sc.run.drift_idx = i;
            std::memcpy(s_sc.run.drift_parts, parts, sizeof parts);
        }
    } else if (s_sc.run.pass == 2) {
        // The first two counted replays are held against each other. A difference is reported as
        // cold and does not fail the window.
        if (compare(s_sc.rep1[i], cur, parts)) {
            if (s_sc.run.cold++ == 0) {
                s_sc.run.cold_idx = i;
                std::fprintf(stderr, "quorvalen: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n",
                             s_sc.run.window_no, i, parts, s_sc.rep1_regs[i].pc, regs.pc);
                char tag[48];
                std::snprintf(tag, sizeof tag, "win#%u cold idx=%u", s_sc.run.window_no, i);
                gpr_line(tag, s_sc.rep1_regs[i].gpr, regs.gpr);
            }
        }
        // Replaced whether or not the frames matched. If pass 1 stayed as the reference, a cold
        // difference would come back in pass 3 and fail the window.
        s_sc.rep1[i] = cur;
        s_sc.rep1_regs[i] = regs;
    } else {
        // The judged pass. Each differing frame gets its own line, reference value first and
        // current value second, but the registers are listed for the first one alone.
        if (compare(s_sc.rep1[i], cur, parts)) {
            const Frame &r = s_sc.rep1[i];
            const Regs &rr = s_sc.rep1_regs[i];
            std::fprintf(stderr,
                         "quorvalen: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x "
                         "cpu=%08x/%08x clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu "
                         "d_cyc=%lld csv=%u/%u host_f=%llu raw_pc=%08x/%08x\n",
                         s_sc.run.window_no, i, parts, r.d[kTotal], cur.d[kTotal], r.d[kRam], cur.d[kRam], r.d[kCpu],
                         cur.d[kCpu], r.d[kClk], cur.d[kClk], r.d[kAv], cur.d[kAv], r.d[kCd], cur.d[kCd], r.d[kSioT],
                         cur.d[kSioT], (unsigned long long)rr.cycles, (unsigned long long)regs.cycles,
                         (long long)(regs.cycles - rr.cycles), rr.csv, regs.csv,
                         (unsigned long long)regs.host_frame, rr.pc, regs.pc);
            if (s_sc.run.warm++ == 0) {
                s_sc.run.warm_idx = i;
                char tag[40];
                std::snprintf(tag, sizeof tag, "win#%u idx=%u", s_sc.run.window_no, i);
                gpr_line(tag, rr.gpr, regs.gpr);
            }
        }
    }
    if (!last) return;
    if (s_sc.run.pass == 1) return go_reload();
    if (s_sc.run.pass == 2) {
        // The fault goes into the reference the judged pass (#3) is
        // compared with: pass 2 rewrites every replay-1 record, so a fault
        // put in before it would be gone by the verdict.
        if (s_sc.run.set.fault) {
            // Flips one bit of a stored digest, not of the machine. With span 32 and replays that
            // otherwise agree, pass 3 then reports ram at index 16 and the window fails with 1/32,
            // which shows that the comparison works.
            s_sc.rep1[span / 2].d[kRam] ^= 1u;
            std::fprintf(stderr, "quorvalen: selfcheck win#%u fault injected idx=%u\n", s_sc.run.window_no, span / 2);
        }
        return go_reload();
    }
    verdict();
}

// A PC the snapshot may resume at: dispatchable, aligned, no exception
// vector, in BIOS ROM or in RAM past the kernel's first page.
bool boundary_ok(uint32_t pc) {
    if (!pc || (pc & 3u) || pc == 0x80000000u || pc == 0x80000080u || pc == 0xBFC00180u) return false;
    // Drops the segment bits, so 0x80010000 and 0xA0010000 both test as RAM address 0x00010000.
    const uint32_t phys = pc & 0x1FFFFFFFu;
    // ROM is accepted through its uncached addresses, 0xBFC00000 to 0xBFCFFFFF; the same ROM at
    // 0x9FC00000 passes neither test.
    const bool rom = (pc >> 20) == 0xBFCu;
    const bool ram = phys >= 0x1000u && phys < s_sc.ports->ram_bytes();
    return (rom || ram) && s_sc.ports->dispatchable(pc);
}

// Runs from a poll while the window is armed. It picks an address the guest can resume at, saves
// the machine with that PC and starts the recording.
void snapshot(CPUState *cpu, uint32_t pc) {
    // In order of preference: the PC of this poll, then where the last check and the compiled code
    // would resume, then the return address and the CPU's own PC. The first that passes
    // boundary_ok wins.
    const uint32_t candidates[5] = {pc, s_sc.ports->last_check_pc(), s_sc.ports->compiled_resume_pc(), cpu->gpr[31],
                                    cpu->pc};
    uint32_t boundary = 0;
    for (uint32_t c : candidates)
        if (boundary_ok(c)) {
            boundary = c;
            break;
        }
    // The window stays armed, so the next poll tries again until the deadline passes.
    if (!boundary) return;
    // The chosen PC goes into a copy, because the running guest must carry on with its own.
    CPUState copy = *cpu;
    copy.pc = boundary;
    free_blob();
    uint8_t *blob = nullptr;
    size_t len = 0;
    if (!s_sc.ports->save(&copy, s_sc.run.bios, s_sc.run.entry, &blob, &len) || !blob || !len) {
        // A save that reported failure may still have handed out a buffer; freeing null does
        // nothing.
        std::free(blob);
        return abort_window("snap save failed");
    }
    s_sc.run.blob = blob;
    s_sc.run.blob_len = len;
    s_sc.run.snap_boundary = s_sc.run.boundary;
    // The cycles since VBlank and the host frame count are kept beside the blob and given to
    // after_load, which puts them back after each load.
    s_sc.run.snap_csv = s_sc.ports->cycles_since_vblank();
    s_sc.run.snap_host_f = s_sc.ports->host_frame();
    s_sc.run.phase = kRecording;
    // The card is no part of the snapshot: its files are left alone until
    // the window ends, and every replay starts from the card recorded on.
    memcard_hold_begin();
    std::fprintf(stderr,
                 "quorvalen: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n",
                 s_sc.run.window_no, s_sc.run.snap_boundary, boundary, len, s_sc.run.set.span, s_sc.run.snap_csv,
                 (unsigned long long)s_sc.run.snap_host_f, boundary != pc ? " (picked)" : "");
}

// Puts the machine back to the snapshot and starts the next replay, either a priming one or pass
// 1, 2 or 3.
void reload(const char *via) {
    if (!s_sc.run.cpu) return abort_window("load with null cpu");
    if (!s_sc.run.blob) return abort_window("no snap blob");
    char ambient[512];
    ambient[0] = '\0';
    // Taken before the load, so the line shows the state that the run just finished has left
    // behind.
    s_sc.ports->ambient(ambient, sizeof ambient);
    // Prints 0 for a priming replay, otherwise the number of the pass about to begin, since pass
    // is raised further down.
    std::fprintf(stderr, "quorvalen: selfcheck win#%u load ambient pre pass=%d via=%s%s\n", s_sc.run.window_no,
                 s_sc.run.warming ? 0 : int(s_sc.run.pass + 1), via, ambient);
    if (!s_sc.ports->load(s_sc.run.blob, s_sc.run.blob_len, s_sc.run.bios, s_sc.run.entry, s_sc.run.cpu))
        return abort_window("snap load failed");
    // The load does not cover the card, so it is rewound separately; otherwise a replay would see
    // the writes of the run before it.
    memcard_hold_rewind();
    s_sc.ports->after_load(s_sc.run.cpu, s_sc.run.snap_csv, s_sc.run.snap_host_f);
    // The phase and index must be set before resume_at, which on the real machine does not come
    // back here.
    s_sc.run.phase = kReplaying;
    s_sc.run.replay_idx = 0;
    s_sc.run.load_after_present = 0;
    const uint32_t pc = s_sc.run.cpu->pc;
    if (s_sc.run.warming) {
        std::fprintf(stderr, "quorvalen: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n",
                     s_sc.run.window_no, pc, s_sc.run.set.span, via);
    } else {
        s_sc.run.pass++;
        if (s_sc.run.pass == 1) {
            // The counts are cleared when pass 1 begins, so nothing an aborted window left behind
            // reaches this verdict.
            s_sc.run.drift = s_sc.run.drift_idx = s_sc.run.cold = s_sc.run.cold_idx = s_sc.run.warm =
                s_sc.run.warm_idx = 0;
            s_sc.run.drift_parts[0] = '\0';
        }
        Frame cur;
        Regs regs;
        // The whole frame may be copied into post1, so the pads are not left uninitialised.
        std::memset(cur.pads, 0, sizeof cur.pads);
        // Digested before the guest executes anything: a mismatch here points at the load itself,
        // one that first shows in a later frame at the replay.
        take(cur, regs);
        // The snapshot is loaded already: the machine resumes at its PC
        // even when the window ends here.
        if (digests_lost()) {
            abort_window("digest unavailable");
            std::fflush(stderr);
            return s_sc.ports->resume_at(pc);
        }
        const int ovl = s_sc.ports->overlay_modules(), freeze = s_sc.ports->overlay_frozen();
        if (s_sc.run.pass == 1) {
            s_sc.run.post1 = cur;
            s_sc.run.post1_regs = regs;
            std::fprintf(stderr,
                         "quorvalen: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x "
                         "cpu=%08x clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                         s_sc.run.window_no, pc, s_sc.run.set.span, cur.d[kTotal], cur.d[kRam], cur.d[kCpu],
                         cur.d[kClk], (unsigned long long)regs.cycles, (unsigned long long)regs.host_frame, ovl,
                         freeze);
        } else {
            char parts[kPartsText];
            const Frame &r = s_sc.run.post1;
            const Regs &rr = s_sc.run.post1_regs;
            // Reported but not counted; the verdict rests on the frames that follow.
            const uint32_t n = compare(r, cur, parts);
            std::fprintf(stderr,
                         "quorvalen: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s "
                         "core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu "
                         "ovl=%d freeze=%d\n",
                         s_sc.run.window_no, int(s_sc.run.pass), pc, s_sc.run.set.span, n ? "MISMATCH" : "MATCH",
                         n ? parts : "-", r.d[kTotal], cur.d[kTotal], r.d[kRam], cur.d[kRam], r.d[kCpu], cur.d[kCpu],
                         r.d[kClk], cur.d[kClk], (unsigned long long)rr.cycles, (unsigned long long)regs.cycles,
                         (unsigned long long)rr.host_frame, (unsigned long long)regs.host_frame, ovl, freeze);
            char tag[40];
            const bool gpr_differ = std::memcmp(rr.gpr, regs.gpr, sizeof regs.gpr) != 0;
            if (n) {
                std::snprintf(tag, sizeof tag, "win#%u post_load", s_sc.run.window_no);
                gpr_line(tag, rr.gpr, regs.gpr);
            } else if (gpr_differ) {
                std::snprintf(tag, sizeof tag, "win#%u post_load_gpr", s_sc.run.window_no);
                gpr_line(tag, rr.gpr, regs.gpr);
            }
            if (rr.pc != regs.pc)
                std::fprintf(stderr, "quorvalen: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", s_sc.run.window_no,
                             rr.pc, regs.pc);
        }
    }
    std::fflush(stderr);
    // Leaves through the scheduler's escape on the real machine. This must stay the last step,
    // with stderr flushed already and no local that needs a destructor.
    s_sc.ports->resume_at(pc);
}

// ---- input masher ---------------------------------------------------------------

uint32_t mash_next() {
    uint32_t x = s_sc.run.mash_x;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // From 0 the generator would return nothing but 0.
    if (x == 0) x = 0xA5A5A5A5u;
    return s_sc.run.mash_x = x;
}

// Moves the masher on by one frame. A drawn word lasts its own frame plus mash_hold more: one to
// three frames for a release, two to four for a press.
void mash_step() {
    if (s_sc.run.mash_hold > 0) {
        s_sc.run.mash_hold--;
        return;
    }
    uint16_t word;
    // With rate 75, draws 0 to 74 press and 75 to 99 release; rate 100 has no releases.
    if (mash_next() % 100u >= s_sc.run.set.rate) {
        word = 0xFFFF;
        s_sc.run.mash_hold = mash_next() % 3u;
    } else {
        const uint32_t n = mash_next() % 3u;
        uint16_t pressed = 0;
        // One to three draws, which may repeat, so three draws can still press a single button.
        for (uint32_t k = 0; k < 1 + n; k++) pressed |= kMashButtons[mash_next() % 12u];
        if (mash_next() % 100u < 8u) pressed |= kMashStart;
        // Back to active low: bits 0x0010 and 0x4000 pressed make 0x4010, which becomes 0xBFEF.
        word = static_cast<uint16_t>(~pressed);
        s_sc.run.mash_hold = mash_next() % 3u + 1u;
    }
    // Counts changes of the whole word, not of single buttons. A draw that repeats the current
    // word adds nothing.
    if (word != s_sc.run.mash_word) s_sc.run.mash_edges++;
    s_sc.run.mash_word = word;
}

} // namespace

extern "C" {

// Takes effect at the next init, which is where the ports are chosen.
void psx_selfcheck_set_ports(const PsxSelfcheckPorts *ports) { s_sc.requested_ports = ports; }
// Works at once, without a new init, but is called by the real machine's after_load alone; null
// removes it.
void psx_selfcheck_set_snapshot_loaded_hook(void (*hook)(void)) { s_sc.snapshot_loaded_hook = hook; }

void psx_selfcheck_init(CPUState *cpu, uint32_t bios, uint32_t entry) {
    s_sc.ports = s_sc.requested_ports ? s_sc.requested_ports : &kMachinePorts;
    // Both releases come before the reset of run, which would otherwise lose the pointer to a blob
    // left from an unfinished window.
    free_blob();
    memcard_hold_end();
    s_sc.run = SelfcheckState::Run{};
    const char *on = std::getenv("PSX_RB_SELFCHECK");
    // Judged by its first character, unlike the other switches: empty, "0" and "01" are off, while
    // "1" and even "no" are on.
    s_sc.run.set.on = on && *on && *on != '0';
    if (!s_sc.run.set.on) return;
    // Reloading abandons the current call stack through the scheduler. Returning here leaves the
    // phase at kOff, which turns the other entry points into no-ops.
    if (!s_sc.ports->hle_scheduler()) {
        std::fputs("quorvalen: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler (rewind longjmp)\n", stderr);
        return;
    }
    s_sc.run.cpu = cpu;
    s_sc.run.bios = bios;
    s_sc.run.entry = entry;
    read_settings();
    s_sc.run.mash_x = s_sc.run.set.seed;
    s_sc.run.mash_word = 0xFFFF;
    s_sc.run.phase = kIdle;
    s_sc.run.next_window = kFirstWindow;
    if (s_sc.ports->idle_skip_on()) {
        s_sc.ports->idle_skip_off();
        std::fputs("quorvalen: selfcheck \xE2\x80\x94 idle_skip forced off\n", stderr);
    }
    std::fprintf(stderr, "quorvalen: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n",
                 s_sc.run.set.interval, s_sc.run.set.span, s_sc.run.set.fault, s_sc.run.set.prime, s_sc.run.set.mash,
                 s_sc.run.set.rate, s_sc.run.set.seed);
    // The poll and the seam are installed last, when the state they read is complete, and not at
    // all if the self-check stays off.
    psx_check_poll_set(PSX_CHECK_POLL_SELFCHECK, poll_entry);
    psx_netplay_seam_set(&kSeam);
}

void psx_selfcheck_poll(CPUState *cpu, uint32_t pc) {
    if (!cpu) return;
    if (s_sc.run.phase == kArmed) {
        // With netplay active no snapshot is taken; the next finished frame switches the
        // self-check off.
        if (!s_sc.ports->netplay_active()) snapshot(cpu, pc);
    } else if (s_sc.run.phase == kWaitReload && !s_sc.run.load_after_present) {
        reload("poll");
    }
}

// The clock of the self-check, called once per finished frame: it counts the boundary and lets the
// current phase act on it.
void psx_selfcheck_finish_frame(int netplay) {
    if (s_sc.run.phase == kOff) return;
    if (s_sc.ports->netplay_active()) {
        std::fputs("quorvalen: selfcheck off (netplay active)\n", stderr);
        end_window();
        // Stays off until the next init, even if netplay ends.
        s_sc.run.phase = kOff;
        return;
    }
    // Done ahead of the switch, because replay_frame moves the phase on at the window's last
    // frame.
    if (s_sc.run.phase == kReplaying) s_sc.ports->top_level_resume_clear();
    const uint32_t b = ++s_sc.run.boundary;
    switch (s_sc.run.phase) {
    case kIdle:
        // When a condition fails the phase stays idle and the next boundary asks again, so a due
        // window starts late and is not dropped.
        if (b >= s_sc.run.next_window && !netplay && s_sc.ports->game_started() && !s_sc.ports->display_depth24() &&
            !s_sc.ports->savestate_pending()) {
            s_sc.run.window_no++;
            clear_staged();
            s_sc.ports->overlay_freeze(1);
            s_sc.run.unavailable_at_arm = s_sc.ports->digest_unavailable();
            s_sc.run.phase = kArmed;
            s_sc.run.arm_deadline = b + kOpportunityFrames;
        }
        break;
    case kArmed:
        // No snapshot was taken in the frame just ended, so its pads belong to no record.
        clear_staged();
        if (b > s_sc.run.arm_deadline) abort_window("no BB-edge save opportunity");
        break;
    case kRecording:
        record_frame();
        break;
    case kWaitReload:
        if (b > s_sc.run.arm_deadline) abort_window("no BB-edge load opportunity");
        break;
    case kReplaying:
        replay_frame();
        break;
    default:
        break;
    }
}

void psx_selfcheck_flush_load(void) {
    // Reached after go_reload has set the flag. On the real machine a successful reload does not
    // return to the caller.
    if (s_sc.run.phase == kWaitReload && s_sc.run.load_after_present) reload("present");
}

void psx_selfcheck_note_pad(int port, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry,
                            uint8_t type) {
    // Armed counts too, because the snapshot may fall in the middle of a frame and that frame
    // becomes index 0. During replays the input comes from the record, and host pads must not
    // overwrite it.
    if ((s_sc.run.phase != kArmed && s_sc.run.phase != kRecording) || port < 0 || port >= PSX_SELFCHECK_PORTS_PADS)
        return;
    PsxNetPad &p = s_sc.run.staged[port];
    p.buttons = buttons;
    p.sticks[0] = lx;
    p.sticks[1] = ly;
    p.sticks[2] = rx;
    p.sticks[3] = ry;
    p.type = type;
    p.valid = 1;
}

int psx_selfcheck_mash_override(uint16_t *word) {
    // The masher acts from idle to recording. Its presses are recorded like any other input, so
    // the replays must not draw new ones.
    if (!s_sc.run.set.mash || s_sc.run.phase < kIdle || s_sc.run.phase > kRecording || !word) return 0;
    // One step per boundary, however many callers ask, so they all see the same word within a
    // frame. mash_seen is needed for boundary 0, which mash_frame equals before the first step.
    if (!s_sc.run.mash_seen || s_sc.run.mash_frame != s_sc.run.boundary) {
        s_sc.run.mash_seen = 1;
        s_sc.run.mash_frame = s_sc.run.boundary;
        mash_step();
    }
    *word = s_sc.run.mash_word;
    return 1;
}

int psx_selfcheck_enabled(void) { return s_sc.run.phase != kOff; }
int psx_selfcheck_defer_present(void) { return s_sc.run.phase >= kArmed && s_sc.run.phase <= kReplaying; }
int psx_selfcheck_resim_active(void) { return s_sc.run.phase >= kRecording && s_sc.run.phase <= kReplaying; }
// Begins where recording ends, at the same phase from which note_pad and the masher stop taking
// part.
int psx_selfcheck_replay_input(void) { return s_sc.run.phase >= kWaitReload && s_sc.run.phase <= kReplaying; }
int psx_selfcheck_input_locked(void) { return s_sc.run.phase >= kRecording && s_sc.run.phase <= kReplaying; }
int psx_selfcheck_phase(void) { return s_sc.run.phase; }

// Totals since init; either pointer may be null.
void psx_selfcheck_results(uint32_t *passed, uint32_t *failed) {
    if (passed) *passed = s_sc.run.passed;
    if (failed) *failed = s_sc.run.failed;
}

} // extern "C"

// ---- the real machine -------------------------------------------------------------

namespace {

int m_idle_skip_on() { return psx_idle_skip_is_enabled(); }
void m_idle_skip_off() { psx_idle_skip_set_enabled(0); }
void m_overlay_freeze(int on) { overlay_loader_set_load_freeze(on); }
int m_overlay_modules() {
    int32_t modules = 0;
    overlay_loader_get_counters(&modules, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    return modules;
}
// A snapshot is never taken while a mod function entry or a host call is
// on the stack: the resumed guest would skip its end.
int m_dispatchable(uint32_t pc) { return psx_is_dispatchable(pc) && psx_irq_resume_context_snapshot_safe_at(pc); }
uint32_t m_ram_bytes() { return psx_ram_size(); }

void m_digest(const CPUState *cpu, uint32_t out[PSX_SELFCHECK_DIGESTS]) {
    CPUState copy;
    // The digest is taken of a copy prepared by the netplay code, so the live CPU is left
    // unchanged.
    psx_netplay_rb_cpu_for_present_digest(&copy, cpu);
    NetplayCoreDigest core;
    netplay_core_digest_parts(&copy, &core);
    out[kCpu] = core.cpu;
    out[kClk] = core.clk;
    out[kTim] = core.tim;
    out[kRam] = core.ram;
    out[kDirty] = core.dirty;
    out[kMod] = core.mod;
    out[kTotal] = core.total;
    out[kAv] = netplay_av_digest();
    out[kAux] = netplay_aux_digest();
    out[kCd] = netplay_cdrom_digest();
    out[kSpad] = netplay_spad_digest();
    out[kDma] = netplay_dma_digest();
    NetplaySioDigestParts sio;
    netplay_sio_digest_parts(&sio);
    // Copies the parts in the digest's own order, which is why the kSio indices must follow it.
    for (int i = 0; i < 5; i++) out[kSioR + i] = sio.part[i];
}

uint64_t m_host_frame() { return s_frame_count; }

// Brings the state kept outside the snapshot into line with it; reload calls this after a
// successful load and before the guest resumes.
void m_after_load(CPUState *cpu, uint32_t csv, uint64_t host_frame) {
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    // Set after the resync, so the count noted at the snapshot is the one that stands.
    interrupts_set_cycles_since_vblank(csv);
    // Each replay then counts host frames from the same number as the recording did.
    s_frame_count = host_frame;
    overlay_loader_clear_lazy_miss();
    spu_cd_audio_reset();
    if (s_sc.snapshot_loaded_hook) s_sc.snapshot_loaded_hook();
    // The load may have come out of the present step, which resume_at does not return to, so its
    // guard and any deferred present are cleared here and not carried into the replay.
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
}

// The text starts with a space because reload prints it straight after the via value; anything
// beyond size is cut off.
void m_ambient(char *text, size_t size) {
    uint64_t mismatches = 0, bless[8] = {};
    dirty_ram_text_exact_mismatch_stats(&mismatches, nullptr);
    psx_kernel_bless_stats(bless);
    std::snprintf(text, size,
                  " dirty_resume=%08x irq_resume=%08x irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u "
                  "code_gen=%u stores=%llu irqctx=%llu ls_sup=%d ls_mode=%d idle_skip=%d ovl=%d txt_div=%u "
                  "kb_clean=%llu kb_mism=%llu",
                  g_psx_exc.dirty_safe_resume_pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(),
                  (unsigned long long)psx_last_irq_check_cycle(), (unsigned long long)psx_interrupt_total_checks(),
                  unsigned(psx_interrupt_fast_maintenance()), g_dirty_ram.code_gen,
                  (unsigned long long)g_guest_store_count, (unsigned long long)psx_exception_diag()->irqctx_seq,
                  ls_suppress_depth(), int(g_ls.mode), psx_idle_skip_is_enabled(), m_overlay_modules(),
                  unsigned(mismatches), (unsigned long long)bless[1], (unsigned long long)bless[2]);
}

// Filled by position, so the order must match PsxSelfcheckPorts. Tests replace the whole table
// through psx_selfcheck_set_ports.
const PsxSelfcheckPorts kMachinePorts = {
    psx_hle_scheduler_enabled,
    m_idle_skip_on,
    m_idle_skip_off,
    psx_netplay_active,
    fntrace_is_game_started,
    gpu_display_is_depth24,
    savestate_pending,
    m_overlay_freeze,
    overlay_loader_load_frozen,
    m_overlay_modules,
    m_dispatchable,
    psx_last_irq_check_pc,
    psx_compiled_irq_resume_pc,
    m_ram_bytes,
    boot_state_save_buffer_raw,
    boot_state_load_buffer,
    m_digest,
    netplay_digest_unavailable_count,
    psx_get_cycle_count,
    interrupts_get_cycles_since_vblank,
    m_host_frame,
    m_after_load,
    psx_pad_apply_to_sio,
    psx_scheduler_top_level_resume_clear,
    psx_scheduler_resume_at,
    m_ambient,
};

} // namespace
