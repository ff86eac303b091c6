/*
 * Measures how the runtime spends its time and reports it as log lines, a window title and
 * on-screen status, and as records for the debug server. The host frame calls
 * host_frame_diag_begin and host_frame_diag_end around its work; the time from one end to the next
 * begin counts as guest work. Most counters are cumulative, and each report subtracts a baseline
 * kept from its predecessor, then moves the baseline. The environment is read on first use and the
 * answer kept. Two rings hold presented pictures and loading transitions while the recorders are
 * on.
 */
#include "video/present_telemetry.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdrom/cdrom.h"
#include "diag/debug_server.h"
#include "diag/diag_recorders.h"
#include "diag/fntrace.h"
#include "exec/dirty_ram_interp.h"
#include "exec/dirty_ram_interp_diag.h"
#include "gl/gl_backend_diag.h"
#include "gpu/psx_video_timing.h"
#include "host/host_vblank.h"
#include "host/host_window.h"
#include "host/present_cadence.h"
#include "hostio/audio_out.h"
#include "overlay/overlay_loader.h"
#include "present/seq_ring.h"
#include "psx_env.h"
#include "savestate/host_menus.h"
#include "video/dynres_host.h"
#include "video/video_ports.h"

namespace {

const VideoPorts &P() { return *video_ports(); }

// Saturates instead of wrapping: 70000 is stored as 65535, where a plain cast would give 4464.
uint16_t clamp16(uint64_t v) { return v > 0xFFFF ? 0xFFFF : uint16_t(v); }

// ---- runtime perf diagnostics ----

struct BenchWindow {
    // Both started and done stay set once reached, so a window is measured once.
    bool enabled = false, started = false, done = false;
    uint64_t start_frame = 0, end_frame = 0;
    RuntimePerfSnapshot start{};
};

// The accumulators are in counter ticks, except pacer_ns_seen, which is the host-clock nanosecond
// total already folded into pacer_wait.
struct RuntimePerf {
    bool enabled = false, initialised = false;
    unsigned interval = 5000;
    // Nonzero from the start, so ms_of cannot divide by zero before init_perf has run.
    uint64_t frequency = 1;
    // Counter value at the end of the last host frame; 0 until the first one, which keeps start-up
    // time out of guest_work.
    uint64_t host_work_end = 0;
    uint64_t guest_work = 0, pacer_wait = 0, autocapture = 0, provider_poll = 0;
    uint64_t pacer_ns_seen = 0;
    BenchWindow bench;
    // The periodic line.
    bool ticked = false;
    // Baseline of the periodic line. The underrun, overflow and GL totals below belong to the same
    // moment and must move together with it.
    RuntimePerfSnapshot last{};
    uint64_t spu_frames = 0, underruns = 0, overflows = 0, gl[6] = {};
};

// The frame report.
struct FrameReport {
    // -1 means the environment has not been read yet, 0 means the report is off.
    int interval = -1;
    uint64_t first_ms = 0, last_ms = 0, last_counter = 0, last_frame = 0, last_wait_ns = 0;
    uint64_t last_generated = 0, last_real = 0;
};

// Everything but the rings, re-initialised whole by the tests' reset.
struct TelemetryValues {
    PresentStackProfile stack{};
    // The last loading transition noted, and the frames loading has run.
    int last_read = -1, last_loading = -1, last_turbo = -1;
    int load_run = 0;
    RuntimePerf perf;
    FrameReport frame_report;
    // The FPS readout.
    int fps_telemetry_enabled = -1;
    // The window's own title, captured before the readout first replaces it, so that readings do
    // not pile up and switching off can restore it.
    std::string fps_base_title;
    uint64_t fps_last_time = 0, fps_last_frame = 0;
};
TelemetryValues s_tel;
// The rings, kept apart from the values so that they are constant-
// initialised to zero: no start-up code writes them, and they are emptied
// slot by slot (reset) rather than made anew, so a ring that was never
// written keeps its pages out of memory. Only the debug server reads them:
// they record while the recorders are on (diag_recorders.h).
struct TelemetryRings {
    QuorvalenV4::SeqRing<PresentRingRecord, PRESENT_RING_SIZE> pres_ring;
    QuorvalenV4::SeqRing<LoadTransitionRecord, LOAD_TRANSITION_RING_SIZE> load_transitions;
};
// constinit makes the build fail if the rings ever need code to run at start-up.
constinit TelemetryRings s_rings;

uint64_t now_ticks() { return P().counter(); }

// Uses the frequency set by init_perf: at 10 MHz, 25,000 ticks are 2.5 ms.
double ms_of(uint64_t ticks) { return double(ticks) * 1000.0 / double(s_tel.perf.frequency); }

void init_perf() {
    RuntimePerf &p = s_tel.perf;
    // Set before the switch is tested, so a disabled run does not read the environment again each
    // frame.
    p.initialised = true;
    const char *on = std::getenv("PSX_RUNTIME_PERF_DIAG");
    // The first character alone decides: unset, empty, or anything that starts with 0 is off.
    p.enabled = on && *on && *on != '0';
    if (!p.enabled) return;
    p.frequency = P().frequency() ? P().frequency() : 1;
    // Takes the waits so far as seen, so the first fold does not count pacing from before the
    // diagnostics began.
    p.pacer_ns_seen = host_frame().frame_report_wait_ns;
    if (const char *ms = std::getenv("PSX_RUNTIME_PERF_DIAG_MS")) {
        unsigned v = 0;
        if (runtime_perf_parse_interval(ms, &v))
            p.interval = v;
        else
            std::fprintf(stderr, "quorvalen: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", ms);
    }
    if (const char *b = std::getenv("PSX_BENCH_WINDOW")) {
        if (runtime_perf_parse_bench(b, &p.bench.start_frame, &p.bench.end_frame))
            p.bench.enabled = true;
        else
            std::fprintf(stderr,
                         "quorvalen: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > "
                         "start)\n",
                         b);
    }
    std::printf("quorvalen: runtime perf diagnostics enabled: interval=%u ms", p.interval);
    if (p.bench.enabled)
        std::printf(", bench=%llu:%llu", (unsigned long long)p.bench.start_frame,
                    (unsigned long long)p.bench.end_frame);
    std::printf("\n");
    std::fflush(stdout);
}

// Pacer waits are kept in host-clock ns by the frame; they are counted
// here in counter ticks like the other accumulators.
void fold_pacer_wait() {
    RuntimePerf &p = s_tel.perf;
    const uint64_t ns = host_frame().frame_report_wait_ns;
    // Adds what is new since the last fold: 3,000,000 ns at 10 MHz become 30,000 ticks. If the
    // total went backwards nothing is added and the lower value becomes the new baseline, which
    // avoids a huge unsigned difference.
    if (ns >= p.pacer_ns_seen)
        p.pacer_wait += uint64_t(double(ns - p.pacer_ns_seen) * double(p.frequency) / 1e9);
    p.pacer_ns_seen = ns;
}

// Every figure is the difference of the two snapshots, except the last dispatch delta, which is
// printed as the end snapshot holds it.
void bench_line(const RuntimePerfSnapshot &a, const RuntimePerfSnapshot &b) {
    using ull = unsigned long long;
    const BenchWindow &w = s_tel.perf.bench;
    std::printf("[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
                "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
                "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
                "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
                "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
                ull(w.start_frame), ull(w.end_frame), ull(w.end_frame - w.start_frame), ms_of(b.counter - a.counter),
                ms_of(b.guest_work - a.guest_work), ms_of(b.pacer_wait - a.pacer_wait),
                ms_of(b.autocapture - a.autocapture), ms_of(b.provider_poll - a.provider_poll),
                ull(b.dirty_insns - a.dirty_insns), ull(b.dirty_dispatches - a.dirty_dispatches),
                ull(b.overlay_native - a.overlay_native), ull(b.overlay_interp - a.overlay_interp),
                b.overlay_loads - a.overlay_loads, b.overlay_invalidations - a.overlay_invalidations,
                b.overlay_unregistered - a.overlay_unregistered, ull(b.overlay_stale - a.overlay_stale),
                b.overlay_revalidations - a.overlay_revalidations, b.capture_triggers - a.capture_triggers,
                b.capture_overlays - a.capture_overlays, ull(b.capture_last_dispatch_delta));
    std::fflush(stdout);
}

// The frame is compared for equality, so this must run on each frame number; if the start frame
// were skipped the window would not open. A window of 100:400 takes snapshots at frames 100 and
// 400 and reports 300 frames.
void bench_step(uint64_t frame) {
    BenchWindow &w = s_tel.perf.bench;
    if (!w.enabled || w.done) return;
    if (!w.started && frame == w.start_frame) {
        runtime_perf_snapshot(&w.start, now_ticks());
        w.started = true;
    } else if (w.started && frame == w.end_frame) {
        RuntimePerfSnapshot end{};
        runtime_perf_snapshot(&end, now_ticks());
        bench_line(w.start, end);
        w.done = true;
    }
}

// ---- the frame report ----

void frame_report_step() {
    FrameReport &r = s_tel.frame_report;
    // This comes before the clock is read, so a report that is switched off costs one comparison
    // per frame.
    if (r.interval == 0) return;
    const uint64_t ms = P().host_ms();
    if (r.interval < 0) {
        const char *v = std::getenv("PSX_FRAME_REPORT_MS");
        // Text that is not a number gives 0 from atoi and so leaves the report off, as does a
        // negative value.
        const int n = v ? std::atoi(v) : 0;
        r.interval = n > 0 ? n : 0;
        // The first call just sets the baselines; the first line appears one full interval later.
        r.first_ms = r.last_ms = ms;
        r.last_counter = now_ticks();
        r.last_frame = s_frame_count;
        r.last_wait_ns = host_frame().frame_report_wait_ns;
        if (r.interval) {
            std::printf("quorvalen: frame report every %d ms\n", r.interval);
            std::fflush(stdout);
        }
        return;
    }
    if (ms < r.last_ms + uint64_t(r.interval)) return;
    const uint64_t counter = now_ticks(), f = P().frequency() ? P().frequency() : 1;
    const double e = double(counter - r.last_counter) / double(f);
    uint64_t generated = 0, real = 0, fg_ns = 0;
    P().frame_gen_costs(&generated, &real, &fg_ns);
    uint64_t waits[2] = {};
    P().render_thread_waits(waits);
    uint64_t costs[6] = {};
    P().render_thread_costs(costs);
    DynresRendererStats dyn{};
    P().dynres_stats(&dyn);
    const uint64_t frames = s_frame_count;
    const double since_last_s = double(ms - r.last_ms) / 1000.0, since_first_s = double(ms - r.first_ms) / 1000.0;
    const double fps = since_last_s > 0 ? double(frames - r.last_frame) / since_last_s : 0.0;
    const double avg = since_first_s > 0 ? double(frames) / since_first_s : 0.0;
    double emu_busy = 0, render_busy = 0, gen_fps = 0, real_fps = 0;
    if (e > 0) {
        // Busy is what remains after waiting, which is the pacer's time plus both render-thread
        // waits. With e = 2 s and 0.5 s of waits, emu_busy is (1 - 0.25) * 100 = 75%.
        const double wait_s = double(host_frame().frame_report_wait_ns - r.last_wait_ns) * 1e-9 + double(waits[0] + waits[1]) * 1e-9;
        emu_busy = (1.0 - wait_s / e) * 100.0;
        if (P().render_thread_active()) render_busy = double(costs[1]) * 1e-9 * 100.0 / e;
        gen_fps = double(generated - r.last_generated) / e;
        real_fps = double(real - r.last_real) / e;
    }
    std::printf("quorvalen: frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f emu_busy=%.1f%% render_busy=%.1f%% "
                "dynres=%d load=%.2f gen_fps=%.1f real_fps=%.1f\n",
                (unsigned long long)frames, (unsigned long long)(ms - r.first_ms), fps, avg, emu_busy, render_busy,
                dyn.level, dynres_load(), gen_fps, real_fps);
    std::fflush(stdout);
    // All baselines move in the same step; one left behind would make its next rate cover a longer
    // interval than the others.
    r.last_ms = ms;
    r.last_counter = counter;
    r.last_frame = frames;
    r.last_wait_ns = host_frame().frame_report_wait_ns;
    r.last_generated = generated;
    r.last_real = real;
}

// ---- the FPS readout ----

bool fps_enabled() {
    // The environment is consulted only while the value is still -1, so a choice made by
    // fps_readout_toggle is not overridden later.
    if (s_tel.fps_telemetry_enabled < 0) s_tel.fps_telemetry_enabled = psx_env_on("PSX_FPS_TELEMETRY") ? 1 : 0;
    return s_tel.fps_telemetry_enabled == 1;
}

void fps_step() {
    // During the load barrier the baseline stays where it is, so the first reading afterwards
    // includes the time spent there.
    if (!fps_enabled() || P().netplay_in_load_barrier()) return;
    const uint64_t now = now_ticks(), f = P().frequency() ? P().frequency() : 1;
    // Zero means that no baseline exists, which is why a real counter value of 0 is stored as 1.
    if (!s_tel.fps_last_time) {
        s_tel.fps_last_time = now ? now : 1;
        s_tel.fps_last_frame = s_frame_count;
        if (host_window().window && s_tel.fps_base_title.empty()) {
            const char *t = qv_sdl_get_window_title(host_window().window);
            s_tel.fps_base_title = t ? t : "";
        }
        return;
    }
    // f ticks are one second, so the readout changes at most once a second, and the division below
    // has a nonzero divisor.
    if (now - s_tel.fps_last_time < f) return;
    const double seconds = double(now - s_tel.fps_last_time) / double(f);
    const double game = double(s_frame_count - s_tel.fps_last_frame) / seconds;
    // Speed is relative to the video standard's field rate: 59.94 frames per second on NTSC or 50
    // on PAL read 1.00x, and 29.97 on NTSC reads 0.50x.
    const double speed = game / (psx_video_timing_is_pal() ? 50.0 : 59.94);
    double display = 0;
    // Stays 0 without interpolation on GL, which leaves the display part out of both texts. An
    // interpolation rate of 0 means following the display, so the host's refresh rate is shown.
    if (present_cadence().frame_interpolation && P().gl_active())
        display = present_cadence().frame_interpolation_fps > 0 ? present_cadence().frame_interpolation_fps : present_cadence().host_refresh_hz;
    if (!host_frame().headless) {
        if (host_window().window) {
            double rate = 0;
            unsigned hitches = 0, max_ms = 0;
            const int cadence = P().present_cadence(1000, &rate, &hitches, &max_ms);
            char title[256];
            fps_readout_title(title, sizeof title, s_tel.fps_base_title.c_str(), game, speed, display, cadence, rate,
                              hitches, max_ms);
            qv_sdl_set_window_title(host_window().window, title);
        }
        char status[96];
        if (display > 0)
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", game, speed, display);
        else
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", game, speed);
        host_osd_set_status(status);
    }
    // Netplay counts no frames in this build, so the netplay timing form of
    // the line never applies.
    std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", game, speed,
                 (unsigned long long)s_frame_count);
    std::fflush(stderr);
    s_tel.fps_last_time = now ? now : 1;
    s_tel.fps_last_frame = s_frame_count;
}

// ---- the stack profile ----

uintptr_t stack_base() {
    // Per thread: each thread's stack has its own base.
    static thread_local uintptr_t base = 0;
    // Zero doubles as "not known": after a failed query the next call tries again, and after
    // success the thread library is not asked any more.
    if (base) return base;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void *addr = nullptr;
    size_t size = 0;
    // pthread_attr_getstack gives the lowest address, while the stack grows down from the other
    // end, so the size is added to get the base.
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) base = uintptr_t(addr) + size;
    // pthread_getattr_np may allocate inside the attribute, so it is released even when
    // pthread_attr_getstack fails.
    pthread_attr_destroy(&attr);
    return base;
}

void stack_step() {
    PresentStackProfile &sp = s_tel.stack;
    sp.frame_now = uint32_t(s_frame_count);
    // The address of this local marks the current stack depth; 200,000 bytes below the base are
    // recorded as 195 KB. The depth is that of this call, not the deepest point reached in the
    // frame.
    char here;
    const uintptr_t pos = uintptr_t(&here), base = stack_base();
    if (base && pos < base) {
        sp.used_now_kb = uint32_t((base - pos) / 1024);
        if (sp.used_now_kb > sp.used_max_kb) sp.used_max_kb = sp.used_now_kb;
    } else {
        sp.used_now_kb = 0;
    }
    // One sample every 128 frames into 512 slots covers 65,536 frames, about 18 minutes at 60 per
    // second, before the oldest is overwritten. The upper 32 bits hold the KB, the lower 32 the
    // frame.
    if ((sp.frame_now & 0x7F) == 0) {
        sp.ring[sp.seq & 0x1FF] = (uint64_t(sp.used_now_kb) << 32) | sp.frame_now;
        sp.seq++;
    }
}

// Accepts digits alone, so signs, spaces and an empty range fail, and out is written only on
// success.
bool whole_unsigned(const char *s, const char *end, uint64_t *out) {
    if (s == end) return false;
    uint64_t v = 0;
    for (const char *c = s; c < end; c++) {
        if (*c < '0' || *c > '9') return false;
        const uint64_t d = uint64_t(*c - '0');
        // Tests before multiplying, because afterwards the overflow could not be seen. With v =
        // 1844674407370955161 a digit of 5 still fits exactly, and 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

} // namespace

extern "C" {

// ---- the rings ----

uint64_t present_ring_total(void) { return s_rings.pres_ring.total(); }
int present_ring_get(uint64_t seq, PresentRingRecord *out) { return s_rings.pres_ring.get(seq, out); }
uint64_t load_transition_total(void) { return s_rings.load_transitions.total(); }
int load_transition_get(uint64_t seq, LoadTransitionRecord *out) { return s_rings.load_transitions.get(seq, out); }

// Kind 3, set by present_ring_mark_wide_fallback, and any unknown value share the default name.
const char *present_ring_kind_name(int kind) {
    switch (kind) {
    case 0: return "blank";
    case 1: return "native43";
    case 2: return "wide";
    default: return "canonical";
    }
}

// Takes the caller's sizes and adds the widescreen state as it is at this moment, so it has to run
// while that state still describes the picture being presented. Negative sizes are stored as 0.
void present_ring_commit(int kind, int width, int rows, int presented_width) {
    if (!g_diag_recorders_on) return;
    PresentWsDebug ws{};
    P().ws_debug(&ws);
    PresentRingRecord r{};
    const uint32_t frame = uint32_t(s_frame_count);
    r.frame = frame;
    r.display_width = clamp16(width < 0 ? 0 : uint64_t(width));
    r.rows = clamp16(rows < 0 ? 0 : uint64_t(rows));
    r.presented_width = clamp16(presented_width < 0 ? 0 : uint64_t(presented_width));
    // The offset applies on both sides, so an offset of 53 is recorded as 106 extra columns.
    const int extra = ws.native_wide_presenting ? 2 * ws.native_wide_offset : 0;
    r.native_wide_extra = clamp16(extra < 0 ? 0 : uint64_t(extra));
    r.kind = uint8_t(kind);
    r.ws_game_mode = uint8_t(ws.game_mode);
    r.ws_native43 = uint8_t(ws.native43);
    // Signed 64-bit arithmetic lets a stamp later than the frame show as negative; that case and
    // an oversized distance both become 0x7FFFFFFF.
    const int64_t since = int64_t(frame) - int64_t(ws.tag_stamp);
    r.frames_since_tag = since < 0 || since > 0x7FFFFFFF ? 0x7FFFFFFFu : uint32_t(since);
    // Two counts share one word, each capped at 16 bits so that neither spills into the other: 300
    // vertices and an overhead of 2 give 0x0002012C.
    r.prev_counts = uint32_t(std::min<uint32_t>(ws.gte_verts, 0xFFFF)) |
                    (uint32_t(std::min<uint32_t>(ws.overhead, 0xFFFF)) << 16);
    // Stamp 0 means no backdrop was seen. A stamp of 100 counts as active for frames 100 to 106;
    // the middle test keeps a later stamp from wrapping the unsigned subtraction.
    r.backdrop_active = ws.backdrop_stamp && frame >= ws.backdrop_stamp && frame - ws.backdrop_stamp < 7 ? 1 : 0;
    s_rings.pres_ring.commit(r);
}

// Amends the newest record instead of adding one, so it must follow present_ring_commit for the
// same picture, before another is committed. An empty ring is left alone.
void present_ring_mark_wide_fallback(void) {
    PresentRingRecord r{};
    if (!s_rings.pres_ring.newest(&r)) return;
    r.wide_fallback = 1;
    r.kind = 3;
    r.presented_width = r.display_width;
    s_rings.pres_ring.rewrite_newest(r);
}

void load_transition_note_values(int read, int loading, int turbo, int load_run) {
    if (!g_diag_recorders_on) return;
    // The flags are reduced to 0 or 1 so that two different nonzero values do not look like a
    // change.
    read = read != 0;
    loading = loading != 0;
    turbo = turbo != 0;
    // Records changes, not frames. The remembered values start at -1, so the first call with the
    // recorders on always commits a record.
    if (read == s_tel.last_read && loading == s_tel.last_loading && turbo == s_tel.last_turbo) return;
    LoadTransitionRecord r{};
    r.frame = uint32_t(s_frame_count);
    r.host_ms = P().host_ms();
    r.load_run = clamp16(load_run < 0 ? 0 : uint64_t(load_run));
    r.read = uint8_t(read);
    r.load = uint8_t(loading);
    r.turbo = uint8_t(turbo);
    s_rings.load_transitions.commit(r);
    s_tel.last_read = read;
    s_tel.last_loading = loading;
    s_tel.last_turbo = turbo;
}

void host_load_transition_note(int turbo) {
    const int loading =
        fntrace_is_game_started() && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active()) ? 1 : 0;
    // Counts consecutive calls with loading active, even while the recorders are off. It is reset
    // before the note is made, so the record that marks the end of loading carries a run of 0.
    s_tel.load_run = loading ? s_tel.load_run + 1 : 0;
    load_transition_note_values(cdrom_data_read_active(), loading, turbo, s_tel.load_run);
}

// ---- runtime perf diagnostics ----

int runtime_perf_parse_interval(const char *text, unsigned *ms) {
    if (!text || !*text) return 0;
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a valid number.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    // Trailing text is refused and ms left untouched. Numbers out of range are clamped instead:
    // 100 and -5 become 250, and 700000 becomes 600000.
    if (*end != '\0' || errno == ERANGE) return 0;
    *ms = unsigned(v < 250 ? 250 : v > 600000 ? 600000 : v);
    return 1;
}

// Both sides must be pure digits, which also refuses a second colon. 100:400 is accepted; 0:10 and
// 5:5 are not, and the outputs are then left as they were.
int runtime_perf_parse_bench(const char *text, uint64_t *start, uint64_t *end) {
    if (!text) return 0;
    const char *colon = std::strchr(text, ':');
    if (!colon) return 0;
    uint64_t a = 0, b = 0;
    if (!whole_unsigned(text, colon, &a) || !whole_unsigned(colon + 1, colon + std::strlen(colon), &b)) return 0;
    if (a < 1 || b <= a) return 0;
    *start = a;
    *end = b;
    return 1;
}

// Copies running totals, not rates; a caller keeps two snapshots and subtracts. The pacer total is
// only as fresh as the last fold_pacer_wait, so fold first.
void runtime_perf_snapshot(RuntimePerfSnapshot *out, uint64_t now) {
    if (!out) return;
    const RuntimePerf &p = s_tel.perf;
    *out = RuntimePerfSnapshot{};
    out->counter = now;
    out->frame = s_frame_count;
    out->guest_work = p.guest_work;
    out->pacer_wait = p.pacer_wait;
    out->autocapture = p.autocapture;
    out->provider_poll = p.provider_poll;
    out->dirty_insns = g_interp.insns_run;
    out->dirty_dispatches = dirty_ram_diag()->window_dispatches;
    // These loader values either have another type than the snapshot's field or are not kept, so
    // they pass through locals and are narrowed below.
    int32_t modules = 0, modules2 = 0;
    uint64_t invalidations = 0, no_manifest = 0;
    uint32_t wpc = 0, waddr = 0, wsize = 0;
    overlay_loader_get_counters(&modules, &invalidations, &no_manifest, &out->overlay_native, &out->overlay_interp,
                                &out->overlay_stale, &wpc, &waddr, &wsize, &modules2, &out->overlay_revalidations);
    out->overlay_loads = uint32_t(modules);
    out->overlay_invalidations = uint32_t(invalidations);
    out->overlay_unregistered = uint32_t(no_manifest);
}

// Returns 0 when the diagnostics are off, which runtime_perf_section_done takes as nothing to
// measure.
uint64_t runtime_perf_section_begin(void) { return s_tel.perf.enabled ? now_ticks() : 0; }

void runtime_perf_section_end(uint64_t start, uint64_t *acc) {
    const uint64_t now = now_ticks();
    // A start later than now adds nothing, as the unsigned difference would otherwise be enormous.
    if (acc && now >= start) *acc += now - start;
}

void runtime_perf_section_done(int section, uint64_t start) {
    RuntimePerf &p = s_tel.perf;
    if (!p.enabled || !start) return;
    // Any section other than autocapture is counted as provider polling, so a new section needs
    // its own accumulator and case here.
    runtime_perf_section_end(start, section == RUNTIME_PERF_AUTOCAPTURE ? &p.autocapture : &p.provider_poll);
}

void runtime_perf_diag_tick(void) {
    RuntimePerf &p = s_tel.perf;
    if (!p.enabled) return;
    const uint64_t now = now_ticks();
    // The first call has no earlier totals to compare with, so it stores the baselines and prints
    // nothing.
    if (!p.ticked) {
        p.ticked = true;
        runtime_perf_snapshot(&p.last, now);
        gl_renderer_runtime_diag(p.gl);
        psx_audio_out_stats(nullptr, nullptr, &p.underruns, &p.overflows, nullptr, nullptr, nullptr);
        return;
    }
    // Multiplies before dividing to keep precision: 5000 ms at 10 MHz is 50,000,000 ticks.
    if (now - p.last.counter < uint64_t(p.interval) * p.frequency / 1000) return;
    const double s = double(now - p.last.counter) / double(p.frequency);
    RuntimePerfSnapshot cur{};
    runtime_perf_snapshot(&cur, now);
    double fill_ms = 0, correction = 0;
    uint64_t underruns = 0, overflows = 0;
    psx_audio_out_stats(&fill_ms, nullptr, &underruns, &overflows, &correction, nullptr, nullptr);
    uint64_t gl[6];
    gl_renderer_runtime_diag(gl);
    uint32_t hot = 0;
    uint64_t hot_calls = 0;
    overlay_loader_take_hot_native(&hot, &hot_calls);
    const RuntimePerfSnapshot &a = p.last;
    using ull = unsigned long long;
    auto per_s = [&](uint64_t d) { return double(d) / s; };
    // Gives milliseconds spent per second of wall time, so 600 means that the work took 60% of the
    // interval.
    auto ms_per_s = [&](uint64_t d) { return ms_of(d) / s; };
    std::printf("quorvalen: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
                "overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f "
                "draw=%.1f ms/s; work guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f "
                "insn/s %.0f dispatch/s; overlay native=+%llu interp=+%llu hot_native_owner=0x%08X/"
                "activations>=+%llu shadow=+%llu div=+%llu first_div=0x%08X loads=+%u revalidations=+%u "
                "load_wall=%.1f ms max=%.1f last=%.1f ms; capture triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
                per_s(cur.frame - a.frame), 0.0, fill_ms, ull(underruns - p.underruns), ull(overflows - p.overflows),
                correction, per_s(gl[0] - p.gl[0]), per_s(gl[1] - p.gl[1]), per_s(gl[2] - p.gl[2]) / 1e6,
                ms_per_s(gl[3] - p.gl[3]), ms_per_s(gl[4] - p.gl[4]), ms_per_s(gl[5] - p.gl[5]),
                ms_per_s(cur.guest_work - a.guest_work), ms_per_s(cur.pacer_wait - a.pacer_wait),
                ms_per_s(cur.autocapture - a.autocapture), ms_per_s(cur.provider_poll - a.provider_poll),
                per_s(cur.dirty_insns - a.dirty_insns), per_s(cur.dirty_dispatches - a.dirty_dispatches),
                ull(cur.overlay_native - a.overlay_native), ull(cur.overlay_interp - a.overlay_interp), hot,
                ull(hot_calls), ull(cur.shadow - a.shadow), ull(cur.divergences - a.divergences),
                cur.first_divergence, cur.overlay_loads - a.overlay_loads,
                cur.overlay_revalidations - a.overlay_revalidations, 0.0, 0.0, 0.0,
                cur.capture_triggers - a.capture_triggers, cur.capture_overlays - a.capture_overlays,
                ull(cur.capture_last_dispatch_delta));
    std::fflush(stdout);
    // Moved only after printing, because the line above still reads the old values through a and
    // p.
    p.last = cur;
    p.underruns = underruns;
    p.overflows = overflows;
    std::memcpy(p.gl, gl, sizeof gl);
}

// ---- the host-frame steps ----

void host_frame_diag_begin(void) {
    RuntimePerf &p = s_tel.perf;
    if (!p.initialised) init_perf();
    if (p.enabled) {
        const uint64_t now = now_ticks();
        // The guest ran from the last host_frame_diag_end until now. The first frame has no such
        // end and adds nothing.
        if (p.host_work_end && p.host_work_end <= now) p.guest_work += now - p.host_work_end;
        // Must come before the two steps below, whose snapshots would otherwise miss the latest
        // pacer waits.
        fold_pacer_wait();
        bench_step(s_frame_count);
        runtime_perf_diag_tick();
    }
    // These three run whether or not the perf diagnostics are enabled; the first two have switches
    // of their own.
    frame_report_step();
    fps_step();
    stack_step();
}

void host_frame_diag_end(void) {
    RuntimePerf &p = s_tel.perf;
    if (!p.enabled) return;
    // Folds first and takes the time last, so the cost of this function is not counted as guest
    // work.
    fold_pacer_wait();
    p.host_work_end = now_ticks();
}

int fps_readout_toggle(void) {
    const bool on = !fps_enabled();
    s_tel.fps_telemetry_enabled = on ? 1 : 0;
    if (!on) {
        // An empty base title means that none was captured, and the window title is then left
        // alone.
        if (host_window().window && !s_tel.fps_base_title.empty()) qv_sdl_set_window_title(host_window().window, s_tel.fps_base_title.c_str());
        host_osd_set_status("");
    }
    // Clears the baseline so that fps_step starts afresh; otherwise the first reading after
    // switching on would average over the time the readout was off.
    s_tel.fps_last_time = 0;
    return on ? 1 : 0;
}

void fps_readout_title(char *buf, size_t size, const char *base, double game, double speed, double display,
                       int has_cadence, double present_fps, unsigned hitches, unsigned max_ms) {
    if (!buf || size == 0) return;
    // Output is limited to 256 bytes however large the buffer is.
    const size_t cap = size < 256 ? size : 256;
    int n;
    if (display > 0)
        n = std::snprintf(buf, cap, "%s  [Game %.0f fps %.2fx | Display %.0f fps]", base ? base : "", game, speed,
                          display);
    else
        n = std::snprintf(buf, cap, "%s  [Game %.0f fps %.2fx]", base ? base : "", game, speed);
    // snprintf returns the length it wanted, which can exceed cap. Appending only when n is below
    // cap keeps buf + n inside the buffer and the remaining size above zero.
    if (has_cadence && n >= 0 && size_t(n) < cap)
        std::snprintf(buf + n, cap - size_t(n), " [Present %.1f fps, %u hitch, max %u ms]", present_fps, hitches,
                      max_ms);
}

PresentStackProfile *present_stack_profile(void) { return &s_tel.stack; }

// Assigning fresh values also brings back the "not read yet" states, so the next frame reads the
// environment again. The rings are outside s_tel and are emptied on their own; the cached stack
// base is kept.
void present_telemetry_reset_for_tests(void) {
    s_rings.pres_ring.reset();
    s_rings.load_transitions.reset();
    s_tel = TelemetryValues{};
}

} // extern "C"
