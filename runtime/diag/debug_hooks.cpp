/*
 * Serves as the debug layer's passive side: the running system calls in at fixed points, and the
 * functions consult or fill one static record that debug commands edit in place through
 * debug_hooks(). Input queries take a route step first and a plain override second, using up what
 * they return. After each counted frame the CPU state, the displayed VRAM and the fingerprint
 * words go into rings indexed by frame number or head, and the history bound moves last. Readers
 * and the JSON exporters check that a slot still holds the frame they want, since rings are
 * overwritten without being cleared.
 */
#include "diag/debug_hooks.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/exceptions.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "diag/debug_server.h"
#include "diag/gpu_timeline.h"
#include "diag/json_out.h"
#include "diag/present_image_ring.h"
#include "gpu/gpu.h"
#include "gpu/gpu_stats.h"
#include "psx_cpu.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"
#include "platform/zero_pages.h"

namespace {

// The module's record: what the commands see (DebugHooksState), the
// buffers allocated on first use (the frame history, about 35 MiB, the
// display ring's VRAM copies, 64 MiB, and the read recorder, 12 MiB), the
// fingerprint ring, the render seam and the switches read from the
// environment once (-1 until read).
struct HooksModule {
    DebugHooksState pub;
    DebugFrameRecord *history;
    uint16_t *disp_vram;
    DebugReadRecord *rec_buf;
    DebugFpEntry fp_ring[DEBUG_FP_RING];
    const DebugRenderSeam *render;
    int disp_ring_on;
    int fmv_quiet_enable;
};

// Zero-filled until the initialiser below runs, so that its megabytes of
// rings stay out of the program file.
HooksModule s_mod;

// The state at start: everything zero but the "none" values.
void init_record() {
    // Page by page: a memset would make the rings resident at start.
    psx_zero_pages(&s_mod.pub, sizeof s_mod.pub);
    // The render seam and the history, display and read buffers are deliberately left out here:
    // the record is also set anew by a reset, where the seam has to survive and the pointers are
    // dealt with by the caller.
    psx_zero_pages(s_mod.fp_ring, sizeof s_mod.fp_ring);
    DebugInputOverrides &in = s_mod.pub.input;
    // Zero is a valid button word, so "none" needs -1; the getters hand these values straight to
    // the pad path.
    in.buttons = in.buttons_p2 = in.pad_type = -1;
    in.pad_connected[0] = in.pad_connected[1] = -1;
    // Neutral input: 0x80 in each axis byte is mid-scale, and the button word is active low, so
    // all ones means nothing pressed.
    in.axis_st = in.host_axes = 0x80808080u;
    in.host_buttons = 0xFFFFu;
    s_mod.pub.route.port = 1;
    s_mod.pub.cyc_watch.max_hits = 16;
    // Masked addresses have 29 bits, so this value matches no real PC and the first arrival can't
    // be taken for a repeat.
    s_mod.pub.cyc_watch.last_phys = 0xFFFFFFFFu;
    s_mod.pub.cyc_watch.last_cycle = ~0ull;
    s_mod.pub.frames.rec_frame = -1;
    // -1 makes env_off read the variable again, so a reset also picks up a changed environment.
    s_mod.disp_ring_on = -1;
    s_mod.fmv_quiet_enable = -1;
}

// Runs during static initialisation, after which the "none" values hold. The hooks depend on that:
// in a merely zeroed record, buttons 0 would be reported as a real override.
const struct RecordInit {
    RecordInit() { init_record(); }
} s_record_init;

// Uses up one poll of the route and returns its 16-bit button word, or 0x10000, which no button
// word can equal, when the route does not apply to this port now. The unit is calls, not frames,
// so a step of 3 frames lasts 3 polls of the port.
uint32_t route_step(int port) {
    if (s_mod.pub.route.port != port || !s_mod.pub.route.active || s_mod.pub.route.index >= s_mod.pub.route.count ||
        s_mod.pub.route.wait_load || s_frame_count < s_mod.pub.route.start_frame)
        return 0x10000u;
    // Read before the countdown, because the last poll of a step moves index on. With remaining at
    // 1, this call still returns the current step's buttons and the next call sees the following
    // step.
    const uint16_t buttons = s_mod.pub.route.steps[s_mod.pub.route.index].buttons;
    if (s_mod.pub.route.remaining && --s_mod.pub.route.remaining == 0) {
        if (++s_mod.pub.route.index < s_mod.pub.route.count)
            s_mod.pub.route.remaining = s_mod.pub.route.steps[s_mod.pub.route.index].frames;
        else
            s_mod.pub.route.active = 0;
    }
    return buttons;
}

// A playing route wins, and the plain override's countdown stands still meanwhile. With value
// 0xFFFE and frames 2, two calls return 0xFFFE, the second one also resets value to -1, and the
// third returns -1. With frames 0 the value stays until it is changed.
int override_for(int port, int *value, int *frames) {
    const uint32_t r = route_step(port);
    if (r <= 0xFFFFu) return static_cast<int>(r);
    const int v = *value;
    if (v >= 0 && *frames > 0 && --*frames == 0) *value = -1;
    return v;
}

// Tells whether the variable switches a feature off. Just the first character counts: "0" or
// "0abc" is off, while unset, empty or other text leaves it on. The answer is cached as 0 or 1, so
// getenv runs once per reset.
bool env_off(const char *name, int *cache) {
    if (*cache < 0) {
        const char *v = std::getenv(name);
        *cache = v && v[0] == '0' ? 0 : 1;
    }
    return *cache == 0;
}

// Runs at each block entry while the watch is armed. Point mode stores the absolute cycle count of
// each arrival at the anchor; region mode stores the cycles elapsed from anchor to end. Reaching
// max_hits disarms the watch, and max_hits never exceeds the ring's length when set by the arm
// function.
void cyc_watch_step(uint32_t pc) {
    DebugCycWatch &w = s_mod.pub.cyc_watch;
    const uint64_t now = psx_get_cycle_count();
    // Dropping the top three bits makes the segment mirrors of an address compare equal:
    // 0x80010000 and 0xA0010000 both become 0x00010000.
    const uint32_t phys = pc & 0x1FFFFFFFu;
    // The same block reported twice at the same cycle counts as one arrival; without this a single
    // entry could open a region and then be seen again.
    if (phys == w.last_phys && now == w.last_cycle) return;
    w.last_phys = phys;
    w.last_cycle = now;
    if (!w.end_phys) {
        if (phys != w.anchor_phys) return;
        if (w.hits < w.max_hits) {
            w.ring[w.hits] = DebugCycWatchHit{w.hits, phys, now};
            w.hits++;
        }
        if (w.hits >= w.max_hits) w.armed = 0;
        return;
    }
    // While a region is open, further arrivals at the anchor do not restart it. If anchor and end
    // are the same address, arrivals alternate: the first opens, the second closes, and the third
    // opens the next region.
    if (!w.in_region) {
        if (phys == w.anchor_phys) {
            w.in_region = 1;
            w.region_start = now;
        }
        return;
    }
    if (phys != w.end_phys) return;
    w.in_region = 0;
    if (w.hits < w.max_hits) {
        w.ring[w.hits] = DebugCycWatchHit{w.hits, phys, now - w.region_start};
        w.hits++;
    }
    if (w.hits >= w.max_hits) w.armed = 0;
}

void fill_history(DebugFrameRecord &r, const CPUState *c) {
    std::memset(&r, 0, sizeof r);
    r.frame = static_cast<uint32_t>(s_frame_count);
    // Marks the slot as written. It has to follow the memset, since holds() treats 0 as a slot
    // that was never filled.
    r.verify_pass = -1;
    std::memcpy(r.gpr, c->gpr, sizeof r.gpr);
    r.hi = c->hi;
    r.lo = c->lo;
    r.cop0_sr = c->cop0[PSX_COP0_STATUS];
    r.cop0_cause = c->cop0[PSX_COP0_CAUSE];
    r.cop0_epc = c->cop0[PSX_COP0_EPC];
    r.i_stat = memory_get_i_stat();
    r.i_mask = memory_get_i_mask();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    r.disp_x = static_cast<uint16_t>(d.x);
    r.disp_y = static_cast<uint16_t>(d.y);
    r.disp_w = static_cast<uint16_t>(d.width);
    r.disp_h = static_cast<uint16_t>(d.picture_height);
    r.disp_disabled = d.disabled ? 1 : 0;
    r.pad_buttons = sio_get_pad_buttons();
    r.sio_stat = sio_peek_stat();
    r.sio_ctrl = sio_peek_ctrl();
    r.total_dispatches = s_frame_count;
    std::strcpy(r.last_func, "(no tracking)");
    for (int i = 0; i < 4; i++) {
        // The address is stored even for an inactive snapshot, whose 128 bytes then stay zero from
        // the memset.
        r.snap_addr[i] = s_mod.pub.frames.snap_addr[i];
        if (!s_mod.pub.frames.snap_active[i] || !s_mod.pub.frames.snap_addr[i]) continue;
        for (uint32_t b = 0; b < 128; b++)
            r.snap[i][b] = static_cast<uint8_t>(psx_read_byte(s_mod.pub.frames.snap_addr[i] + b));
    }
}

void record_display() {
    if (s_mod.pub.capture.frozen || env_off("PSX_DISPLAY_RING", &s_mod.disp_ring_on)) return;
    if (!s_mod.disp_vram) {
        s_mod.disp_vram = static_cast<uint16_t *>(
            std::malloc(size_t(DEBUG_DISP_RING) * GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT * sizeof(uint16_t)));
        if (!s_mod.disp_vram) return; // tried again next frame
    }
    const uint32_t frame = static_cast<uint32_t>(s_frame_count);
    // The mask works as a modulo because the ring length, 64, is a power of two: frame 130 goes to
    // slot 2.
    DebugDispSlot &s = s_mod.pub.frames.disp_ring[frame & (DEBUG_DISP_RING - 1)];
    s.frame = frame;
    // Cleared before the early returns below, so a frame with the display off, or without a VRAM
    // source, leaves a slot that names the frame but is marked empty.
    s.valid = 0;
    // Set on each frame because a reset zeroes the slots while the block of copies stays
    // allocated.
    s.vram = s_mod.disp_vram + size_t(frame & (DEBUG_DISP_RING - 1)) * GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.picture_height <= 0) return;
    // Packs the display origin into one word, y in the upper half: x 320, y 240 gives 0x00F00140.
    gpu_timeline_note(8, (static_cast<uint32_t>(d.y) << 16) | static_cast<uint32_t>(d.x), 0);
    const int32_t words[10] = {d.x,   d.y,       d.width,  d.picture_height, d.frame_height,
                               d.top, d.skipped, d.centring, d.depth24,      d.disabled};
    std::memcpy(s.info, words, sizeof words);
    // Asks the renderer for the picture first. For 24-bit frames, without the callback, or when
    // the callback returns 0, the software VRAM is copied instead.
    const bool peeked = !d.depth24 && s_mod.render && s_mod.render->fbo_peek_deferred &&
                        s_mod.render->fbo_peek_deferred(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, s.vram);
    if (!peeked) {
        const uint16_t *v = gpu_get_vram();
        if (!v) return;
        std::memcpy(s.vram, v, size_t(GPU_VRAM_WIDTH) * GPU_VRAM_HEIGHT * sizeof(uint16_t));
    }
    s.valid = 1;
}

// The host's VBlank advances s_frame_count; a record stamps the frame it
// presented and only moves the history's bound past it.
uint32_t note_frame() {
    // The bound is exclusive: after frame 99 it is 100. It follows s_frame_count and is not a
    // count of records, so frames inside it may have no record.
    s_mod.pub.frames.history_count = s_frame_count + 1;
    DebugFpEntry &e = s_mod.fp_ring[s_mod.pub.frames.fp_head];
    e.frame = static_cast<uint32_t>(s_frame_count);
    std::memcpy(e.fp, s_mod.pub.frames.fp, sizeof e.fp);
    e.cycles = psx_get_cycle_count();
    s_mod.pub.frames.fp_total++;
    // Relies on DEBUG_FP_RING being a power of two: from 32767 the head wraps to 0. The head names
    // the slot to be written next, and fp_total tells whether the ring has wrapped.
    s_mod.pub.frames.fp_head = (s_mod.pub.frames.fp_head + 1) & (DEBUG_FP_RING - 1);
    return s_mod.pub.frames.fp_head;
}

// A slot holds a record of its frame; a never-written slot (all zeros)
// has verify_pass 0, a written one -1.
bool holds(const DebugFrameRecord &r, uint64_t frame) {
    return r.verify_pass == -1 && r.frame == static_cast<uint32_t>(frame);
}

// --- Freeze-dump exports: one writer over a file or a bounded buffer ---

struct Sink {
    FILE *f = nullptr;
    PsxJsonOut o{};
    int items = 0;
    bool stopped = false;

    void open() {
        if (f) std::fputc('[', f);
        else psx_json_put(&o, "[");
    }
    // One element; a buffer stops at the first that does not fit whole.
    PSX_PRINTF(2, 3) bool item(const char *fmt, ...) {
        // Returns false just when the output is full, which tells the caller to stop. Once
        // stopped, later and perhaps shorter elements are refused too, so the array has no gap
        // caused by lack of room.
        if (stopped) return false;
        char text[1024];
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
        // An element too long for text is left out but reported as true, so the export goes on
        // with the next one. items is not raised, which keeps the commas right.
        if (n < 0 || static_cast<size_t>(n) >= sizeof text) return true; // never a cut element
        const char *sep = items ? "," : "";
        if (f) std::fprintf(f, "%s%s", sep, text);
        else if (!psx_json_put_item(&o, "%s%s", sep, text)) return !(stopped = true);
        items++;
        return true;
    }
    void close() {
        if (f) std::fputc(']', f);
        else psx_json_put_tail(&o, "]");
    }
};

void export_frame_history(Sink &s, unsigned max) {
    const uint64_t h = s_mod.pub.frames.history_count;
    // Picks the newest frames still in the ring. With h 40000 and max 100, first is 4000, then
    // 39900. With max 38000, h - max is 2000, older than the ring reaches, so 4000 stays. Testing
    // h > max first keeps the subtraction from wrapping.
    uint64_t first = h > DEBUG_HISTORY_LEN ? h - DEBUG_HISTORY_LEN : 0;
    if (h > max && h - max > first) first = h - max;
    for (uint64_t fr = first; s_mod.history && fr < h; fr++) {
        const DebugFrameRecord &r = s_mod.history[fr % DEBUG_HISTORY_LEN];
        // Frames that passed without a record leave an older frame in their slot; they are
        // skipped, so fewer than max elements may come out.
        if (!holds(r, fr)) continue;
        // Twice the size leaves room for a backslash before each character. The copy in raw gets
        // its own terminator because last_func may fill its 32 bytes without one.
        char func[2 * sizeof r.last_func];
        char raw[sizeof r.last_func + 1];
        std::memcpy(raw, r.last_func, sizeof r.last_func);
        raw[sizeof r.last_func] = '\0';
        json_escape_string(func, sizeof func, raw);
        if (!s.item("{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\","
                    "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\","
                    "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,\"disp\":{\"x\":%u,"
                    "\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                    r.frame, r.verify_pass, r.cop0_sr, r.cop0_cause, r.cop0_epc, r.i_stat, r.i_mask, r.pad_buttons,
                    r.sio_stat, r.sio_ctrl, r.dispatch_count, static_cast<unsigned long long>(r.total_dispatches),
                    r.disp_x, r.disp_y, r.disp_w, r.disp_h, r.disp_disabled, func))
            break;
    }
}

void export_ring(Sink &s, DebugFreezeRing ring, unsigned max) {
    s.open();
    // Only the frame history has a writer in this build; the write,
    // thread, restore, call-entry and dirty-block rings are fed by empty
    // hooks and do not exist, and the SIO PC ring is always empty.
    if (ring == DEBUG_FREEZE_FRAME_HISTORY && max) export_frame_history(s, max);
    s.close();
}

void export_file(DebugFreezeRing ring, FILE *f, unsigned max) {
    if (!f) return;
    Sink s;
    s.f = f;
    export_ring(s, ring, max);
}

} // namespace

extern "C" {

void debug_server_set_cpu(struct CPUState *cpu) {
    debug_cpu_ptr = cpu;
}

// The record has static storage and a reset rewrites it in place, so a pointer taken once stays
// usable.
DebugHooksState *debug_hooks(void) { return &s_mod.pub; }

void debug_hooks_reset(void) {
    // The history and the read recorder are given back (taken again on
    // first use, zero-filled); the display ring's copies are only
    // referenced by slots the reset marks empty.
    std::free(s_mod.history);
    s_mod.history = nullptr;
    std::free(s_mod.rec_buf);
    s_mod.rec_buf = nullptr;
    // Has to come with the buffers already dropped: it zeroes history_count and rec_count, and the
    // null pointers make the getters return null until new records are made.
    init_record();
}

uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }
uint32_t debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0; }

int debug_server_get_input_override(void) { return override_for(1, &s_mod.pub.input.buttons, &s_mod.pub.input.frames); }
int debug_server_get_input_override_port2(void) {
    return override_for(2, &s_mod.pub.input.buttons_p2, &s_mod.pub.input.frames_p2);
}

int debug_server_get_axis_override(uint32_t *sticks) {
    if (!s_mod.pub.input.axis_on) return 0;
    if (sticks) *sticks = s_mod.pub.input.axis_st;
    return 1;
}

int debug_server_get_host_pad(uint16_t *buttons, uint32_t *sticks, uint8_t *lt, uint8_t *rt) {
    if (!s_mod.pub.input.host_layer) return 0;
    if (buttons) *buttons = s_mod.pub.input.host_buttons;
    if (sticks) *sticks = s_mod.pub.input.host_axes;
    if (lt) *lt = s_mod.pub.input.host_lt;
    if (rt) *rt = s_mod.pub.input.host_rt;
    return 1;
}

int debug_server_get_pad_type_override(void) { return s_mod.pub.input.pad_type; }

int debug_server_get_pad_connected_override(int port) {
    return port >= 0 && port <= 1 ? s_mod.pub.input.pad_connected[port] : -1;
}

int debug_server_get_trigger_override(int *lt, int *rt) {
    if (!s_mod.pub.input.trigger_on) return 0;
    if (lt) *lt = s_mod.pub.input.trigger_lt;
    if (rt) *rt = s_mod.pub.input.trigger_rt;
    return 1;
}

int debug_server_turbo_enabled(void) { return s_mod.pub.input.turbo_enabled ? 1 : 0; }

void debug_server_check_watchpoints(void) {
    // Both tests come before the guest memory reads, so nothing is read, and last is not
    // refreshed, during FMV quiet or without a connection.
    if (s_mod.pub.fmv_quiet || !debug_server_is_connected()) return;
    for (DebugWatchpoint &w : s_mod.pub.watchpoints) {
        if (!w.active) continue;
        const uint8_t now = static_cast<uint8_t>(psx_read_byte(w.addr));
        if (now == w.last) continue;
        // Event lines go to a held connection; none is ever held.
        w.last = now;
    }
}

// Starts a fresh measurement: old hits are dropped by resetting the count, not by clearing the
// ring, so entries at or past hits are stale. The mode depends on the masked end, so an end of
// 0x80000000 selects point mode just as 0 does. armed is set last, once the rest is consistent.
void debug_server_cyc_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits) {
    DebugCycWatch &w = s_mod.pub.cyc_watch;
    w.anchor_raw = anchor;
    w.anchor_phys = anchor & 0x1FFFFFFFu;
    w.end_raw = end;
    w.end_phys = end & 0x1FFFFFFFu;
    w.max_hits = max_hits == 0 ? 16 : max_hits > DEBUG_CYC_WATCH_RING ? DEBUG_CYC_WATCH_RING : max_hits;
    w.hits = 0;
    w.in_region = 0;
    w.region_start = 0;
    w.last_phys = 0xFFFFFFFFu;
    w.last_cycle = ~0ull;
    w.armed = 1;
}

int debug_server_dirty_break_maybe_pause(uint32_t pc, struct CPUState *cpu) {
    // Comes before the break's range test, because the cycle watch has to see block entries
    // outside that range too.
    if (s_mod.pub.cyc_watch.armed) cyc_watch_step(pc);
    // Compares the raw PC, unlike the cycle watch: a range given as 0x80010000 does not match the
    // same code running at 0x00010000. hi itself is outside the range.
    if (!s_mod.pub.dirty_break.active || pc < s_mod.pub.dirty_break.lo || pc >= s_mod.pub.dirty_break.hi) return 0;
    s_mod.pub.dirty_break.hits++;
    s_mod.pub.dirty_break.target = pc;
    // One hit disarms the break, so the captured registers stay as they were until it is armed
    // again.
    s_mod.pub.dirty_break.active = 0;
    s_mod.pub.dirty_break.ra = cpu ? cpu->gpr[31] : 0;
    s_mod.pub.dirty_break.a0 = cpu ? cpu->gpr[4] : 0;
    s_mod.pub.dirty_break.a1 = cpu ? cpu->gpr[5] : 0;
    s_mod.pub.dirty_break.a2 = cpu ? cpu->gpr[6] : 0;
    s_mod.pub.dirty_break.a3 = cpu ? cpu->gpr[7] : 0;
    s_mod.pub.dirty_break.sp = cpu ? cpu->gpr[29] : 0;
    s_mod.pub.dirty_break.frame = s_frame_count;
    return 1;
}

const DebugFrameRecord *debug_server_history_get(uint64_t frame) {
    // The second test guards the subtraction in the third. With a bound of 40000, frame 4000 is
    // the oldest one accepted and 3999 is refused. The pointer returned leads into the live ring,
    // whose slot is reused 36000 frames later.
    if (!s_mod.history || frame >= s_mod.pub.frames.history_count || s_mod.pub.frames.history_count - frame > DEBUG_HISTORY_LEN) return nullptr;
    const DebugFrameRecord &r = s_mod.history[frame % DEBUG_HISTORY_LEN];
    return holds(r, frame) ? &r : nullptr;
}

// Never null: the index wraps, so 32768 reads slot 0, and a slot not yet written reads as zeros.
const DebugFpEntry *debug_server_fp_get(uint32_t index) { return &s_mod.fp_ring[index & (DEBUG_FP_RING - 1)]; }

const DebugReadRecord *debug_server_rec_get(uint32_t index) {
    return s_mod.rec_buf && index < s_mod.pub.frames.rec_count ? &s_mod.rec_buf[index] : nullptr;
}

uint32_t debug_server_record_frame(void) {
    if (s_mod.pub.fmv_quiet) {
        // FMV quiet moves the bound without writing a slot. History lookups for such frames fail
        // in holds(), and the fingerprint head stays where it was.
        s_mod.pub.frames.history_count = s_frame_count + 1;
        return s_mod.pub.frames.fp_head;
    }
    if (!debug_cpu_ptr) return 0;
    if (!s_mod.history) {
        // calloc matters here: zeroed slots have verify_pass 0 and so count as never written. If
        // it fails, the bound stays put and the next frame tries again.
        s_mod.history = static_cast<DebugFrameRecord *>(std::calloc(DEBUG_HISTORY_LEN, sizeof(DebugFrameRecord)));
        if (!s_mod.history) return 0;
    }
    fill_history(s_mod.history[s_frame_count % DEBUG_HISTORY_LEN], debug_cpu_ptr);
    record_display();
    return note_frame();
}

void debug_server_note_savestate_loaded(void) {
    if (s_mod.pub.route.active && s_mod.pub.route.wait_load && s_mod.pub.route.count) {
        s_mod.pub.route.wait_load = 0;
        s_mod.pub.route.index = 0;
        // Frame 0 lies in the past for any counter value, so the route plays from the next poll
        // after the load.
        s_mod.pub.route.start_frame = 0;
        s_mod.pub.route.remaining = s_mod.pub.route.steps[0].frames;
    }
    if (s_mod.pub.frames.fp_reset_on_load) {
        // One request serves one load. The ring entries themselves stay, so after this fp_total is
        // what tells how many of them are new.
        s_mod.pub.frames.fp_reset_on_load = 0;
        std::memset(s_mod.pub.frames.fp, 0, sizeof s_mod.pub.frames.fp);
        s_mod.pub.frames.fp_head = 0;
        s_mod.pub.frames.fp_total = 0;
    }
}

void debug_server_trace_ram_read_watch(uint32_t p, uint32_t value) {
    // The range is half-open, so equal bounds watch nothing. The sign test has to precede the
    // cast, which would turn -1 into a huge frame number.
    if (p < s_mod.pub.frames.rwatch_lo || p >= s_mod.pub.frames.rwatch_hi || s_mod.pub.frames.rec_frame < 0 || static_cast<uint64_t>(s_mod.pub.frames.rec_frame) != s_frame_count)
        return;
    if (!s_mod.rec_buf) s_mod.rec_buf = static_cast<DebugReadRecord *>(std::calloc(DEBUG_REC_MAX, sizeof(DebugReadRecord)));
    if (!s_mod.rec_buf || s_mod.pub.frames.rec_count >= DEBUG_REC_MAX) {
        // Counts reads lost to a full buffer as well as those lost to a failed allocation; the
        // first 400000 reads of the frame are kept.
        s_mod.pub.frames.rec_overflow++;
        return;
    }
    s_mod.rec_buf[s_mod.pub.frames.rec_count++] = DebugReadRecord{4, p, value, 0, psx_get_cycle_count()};
}

// Keeps the pointer, not a copy, so the structure must outlive its use here. Null uninstalls the
// renderer's callbacks.
void debug_server_set_render_seam(const DebugRenderSeam *seam) { s_mod.render = seam; }

int debug_server_capture_mark(void) {
    if (s_mod.pub.capture.frozen) return 1;
    s_mod.pub.capture.count++;
    s_mod.pub.capture.frame = s_frame_count;
    std::snprintf(s_mod.pub.capture.wide_path, sizeof s_mod.pub.capture.wide_path, "capture_mark_%llu_wide.png",
                  static_cast<unsigned long long>(s_frame_count));
    // Comes before the wide picture is written, and the flag below after it, so the picture is
    // taken before the display ring stops recording.
    if (s_mod.render && s_mod.render->sync_cpu) s_mod.render->sync_cpu();
    s_mod.pub.capture.wide_ok = s_mod.render && s_mod.render->write_wide_png && s_mod.render->write_wide_png(s_mod.pub.capture.wide_path) ? 1 : 0;
    s_mod.pub.capture.frozen = 1;
    gpu_gp0_ring_set_frozen(1);
    // The frames the render thread still holds reach the present ring and
    // the timeline before they freeze.
    if (s_mod.render && s_mod.render->render_thread_sync) s_mod.render->render_thread_sync("capture_mark");
    present_image_ring_set_frozen(1);
    gpu_timeline_set_frozen(1);
    return 1;
}

void debug_server_set_fmv_quiet(int on) {
    // env_off is consulted just when quiet is being turned on, so turning it off works whatever
    // the environment says.
    s_mod.pub.fmv_quiet = on && !env_off("PSX_DEBUG_FMV_QUIET", &s_mod.fmv_quiet_enable) ? 1 : 0;
}

int debug_server_fmv_quiet(void) { return s_mod.pub.fmv_quiet; }

// Logs the event in a ring and counts it per target in an open-addressed table. The ring is
// indexed by seq modulo 65536, and the stored seq shows which lap an entry belongs to.
void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
    const uint64_t seq = s_mod.pub.unknown.seq;
    s_mod.pub.unknown.ring[seq & (DEBUG_UNKNOWN_RING - 1)] =
        DebugUnknownEntry{seq, addr, phys, ra, a0, a1, static_cast<uint32_t>(s_frame_count)};
    s_mod.pub.unknown.seq = seq + 1;
    for (uint32_t i = 0; i < DEBUG_UNKNOWN_UNIQUE; i++) {
        // Linear probing from the word address: 0x1000 and 0x2000 both start at slot 0, so the
        // second one seen takes slot 1. Entries are not removed, so the first empty slot proves
        // the target is new. count marks a slot as used, which lets address 0 be a target. With
        // 1024 targets stored, a new one appears in the ring alone.
        DebugUnknownUnique &u = s_mod.pub.unknown.unique[((phys >> 2) + i) & (DEBUG_UNKNOWN_UNIQUE - 1)];
        if (u.count && u.phys == phys) {
            u.count++;
            return;
        }
        if (!u.count) {
            u = DebugUnknownUnique{phys, 1};
            s_mod.pub.unknown.unique_count++;
            return;
        }
    }
}

// The index wraps and 1 is returned even for a slot not yet written, which reads as zeros;
// crash_trace_unknown_seq_get gives the number of events recorded.
int crash_trace_unknown_get(DebugUnknownEntry *out, uint32_t index) {
    if (!out) return 0;
    *out = s_mod.pub.unknown.ring[index & (DEBUG_UNKNOWN_RING - 1)];
    return 1;
}

uint64_t crash_trace_unknown_seq_get(void) { return s_mod.pub.unknown.seq; }
uint32_t crash_trace_dispatch_ring_get(uint32_t) { return 0; }
uint64_t crash_trace_dispatch_seq_get(void) { return 0; }

uint32_t psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                             uint32_t a3, uint32_t ra) {
    const uint64_t seq = s_mod.pub.bioscall.seq;
    s_mod.pub.bioscall.ring[seq & (DEBUG_BIOSCALL_RING - 1)] =
        DebugBiosCallEntry{seq,
                           table,
                           index,
                           func,
                           a0,
                           a1,
                           a2,
                           a3,
                           ra,
                           g_debug_current_func_addr,
                           static_cast<uint32_t>(s_frame_count),
                           static_cast<uint8_t>(g_psx_exc.in_exception ? 1 : 0)};
    s_mod.pub.bioscall.seq = seq + 1;
    // The unsigned product wraps modulo 2^32, and its low 11 bits choose the first slot. Different
    // pairs can share a slot, so the probe compares both table and index.
    const uint32_t h = (index * 0x9E3779B1u) ^ (table >> 2);
    uint32_t i = 0;
    for (; i < DEBUG_BIOSCALL_UNIQUE; i++) {
        DebugBiosCallUnique &u = s_mod.pub.bioscall.unique[(h + i) & (DEBUG_BIOSCALL_UNIQUE - 1)];
        if (!u.count) {
            u = DebugBiosCallUnique{table, index, 1};
            s_mod.pub.bioscall.unique_count++;
            break;
        }
        if (u.table == table && u.index == index) {
            u.count++;
            break;
        }
    }
    // 0 means the pair sat in its first slot. 2048 means the table was full and the pair was not
    // in it, so the call went into the ring uncounted.
    return i;
}

// Unlike the empty hooks below, this one has an effect: the latest entry address replaces the one
// before it.
void debug_server_log_call_entry_fn(uint32_t pc) { g_psx_last_fn_entry = pc; }

int ce_profile_json(char *buf, int size) {
    // Constant text with zero counts and an empty frames list, so that readers find the usual
    // keys.
    PsxJsonOut o;
    psx_json_begin(&o, buf, size, 3);
    psx_json_put(&o,
                 "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,\"base\":"
                 "\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[",
                 4294967295u, 0u, 0u, 4294967295u, 0u, 0ull, 0ull, 0ull);
    psx_json_put_tail(&o, "]}");
    return psx_json_end(&o);
}

void debug_server_log_probe(void) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
void debug_server_log_thread_event(uint32_t, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_sio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_log_call_entry_cpu(void) {}
void debug_server_trace_write_check(void) {}
void debug_server_cyc_observe(void) {}
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_wait_if_paused(void) {}

void debug_server_freeze_dump_wtrace_all_json(FILE *f, unsigned max) { export_file(DEBUG_FREEZE_WTRACE_ALL, f, max); }
void debug_server_freeze_dump_wtrace_json(FILE *f, unsigned max) { export_file(DEBUG_FREEZE_WTRACE, f, max); }
void debug_server_freeze_dump_frame_history_json(FILE *f, unsigned max) {
    export_file(DEBUG_FREEZE_FRAME_HISTORY, f, max);
}
void debug_server_freeze_dump_sio_pc_json(FILE *f, unsigned max) { export_file(DEBUG_FREEZE_SIO_PC, f, max); }
void debug_server_freeze_dump_thread_trace_json(FILE *f, unsigned max) {
    export_file(DEBUG_FREEZE_THREAD_TRACE, f, max);
}
void debug_server_freeze_dump_restore_trace_json(FILE *f, unsigned max) {
    export_file(DEBUG_FREEZE_RESTORE_TRACE, f, max);
}
void debug_server_freeze_dump_fn_entry_json(FILE *f, unsigned max) { export_file(DEBUG_FREEZE_FN_ENTRY, f, max); }
void debug_server_freeze_dump_dirty_block_json(FILE *f, unsigned max) {
    export_file(DEBUG_FREEZE_DIRTY_BLOCK, f, max);
}

// Leaving s.f null sends the Sink to the buffer, so file and buffer share the same selection and
// element format.
int debug_server_freeze_dump_buf(DebugFreezeRing ring, char *buf, int size, unsigned max) {
    Sink s;
    psx_json_begin(&s.o, buf, size, 2);
    export_ring(s, ring, max);
    return psx_json_end(&s.o);
}

const char *thread_kind_name(uint32_t kind) {
    // The codes have gaps: 0, 14 to 19, 21 to 23, 25 and 27 to 29 give "unknown", as do codes
    // above 33.
    switch (kind) {
    case 1: return "save";
    case 2: return "restore";
    case 3: return "change_enter";
    case 4: return "invalid";
    case 5: return "same";
    case 6: return "inactive_current";
    case 7: return "target_missing";
    case 8: return "switch_to";
    case 9: return "switch_back";
    case 10: return "fiber_entry";
    case 11: return "fiber_done";
    case 12: return "fiber_return_restore";
    case 13: return "fiber_dispatch_exit";
    case 20: return "syscall3_enter";
    case 24: return "syscall3_enter_in_exc";
    case 26: return "fiber_dispatch_exit_in_exc";
    case 30: return "inexc_switch_escape";
    case 31: return "inexc_switch_defer";
    case 32: return "deferred_switch_escape";
    case 33: return "deferred_switch_stale";
    default: return "unknown";
    }
}

const char *restore_kind_name(uint32_t kind) {
    static const char *const k[] = {"unknown", "restore_escape", "rfe_escape", "restore_resume", "rfe_resume"};
    // kind is unsigned, so one comparison covers the range; 0 and values from 5 up both give
    // "unknown".
    return kind < sizeof k / sizeof k[0] ? k[kind] : "unknown";
}

} // extern "C"
