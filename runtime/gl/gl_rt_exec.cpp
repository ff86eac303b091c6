// The render thread's replay: one record at a time through the same
// GL_BACKEND operations that run on the emulation thread without a render
// thread, so that a recorded frame renders exactly like an immediate one.
// Around the replay it keeps the frame timing window (CPU time, and GPU time
// through timer queries when the driver has them) and drops a present that
// two queued frames have already overtaken.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "gl/gl_backend.h"
#include "gl/gl_internal.h"
#include "gl/gl_present.h"
#include "gl/gl_render_pass_internal.h"
#include "gl/gl_render_thread.h"
#include "gl/gl_renderer_triangle.h"
#include "gl/gl_rt_internal.h"
#include "hdtex/gpu_hd_textures.h"

namespace glr {

namespace {

// ---- the timing frame ------------------------------------------------------------

constexpr int kSlots = 8, kSegs = 4;
// One measured window of replay and the ring of GPU timer queries behind it. Each of the kSlots
// ring slots holds one frame and up to kSegs query segments, because a pause cuts the frame's GPU
// time into pieces.
struct TimingFrame {
    // qok has three states: -1 not probed yet, 0 no usable timers, 1 query names made. has_q says
    // that this frame owns a ring slot; q_active says that a query is running at this moment.
    int open = 0, taint = 0, paused = 0, has_q = 0, q_active = 0, qok = -1;
    uint64_t t0 = 0, idle0 = 0, swap0 = 0, excl = 0, pause_t0 = 0;
    GLuint q[kSlots * kSegs] = {};
    int nseg[kSlots] = {};
    uint64_t slot_cpu[kSlots] = {};
    // Running counts that are masked for indexing and never wrapped by hand: head is the next slot
    // to fill, tail the oldest one still waiting for its GPU result. Equal counts mean an empty
    // ring.
    uint64_t head = 0, tail = 0;
};

// The replay's own state: the neighbour table, the display the last
// internal-scale change gave, the open timing frame, the cost statistics
// and the present drop's last answer. rth_exec_reset sets it to its first
// values.
struct RtExecState {
    GlRtNeighbours neighbours{};
    // Set just while apply_internal_scale runs, so gl_rth_internal_scale_display has an answer
    // during that call and none outside it.
    int dyn_disp_valid = 0;
    int32_t dyn_disp[5] = {};
    TimingFrame frame;
    std::atomic<uint64_t> cpu_ns{0}, gpu_ns{0}, gpu_frames{0}, cost_ns{0}, frames{0}, dropped{0};
    double real_gpu_ema = 0; // the CPU average is frame generation's (fg)
    int skipped_last = 0;
};
RtExecState s_rx;
TimingFrame &F = s_rx.frame;

// The first sample is taken whole, since an average of 0 means no sample yet; later ones weigh a
// tenth. With 0.010 s so far, a 20 ms sample gives 0.9 * 0.010 + 0.1 * 0.020 = 0.011 s.
void ema(double &avg, uint64_t ns) {
    const double x = static_cast<double>(ns) * 1e-9;
    avg = avg > 0 ? 0.9 * avg + 0.1 * x : x;
}

// The mask works because kSlots is a power of two: position 9 is slot 1, whose four names start at
// q[4].
GLuint *slot_q(uint64_t pos) { return &F.q[(pos & (kSlots - 1)) * kSegs]; }
void query_begin(GLuint q) {
    p_glBeginQuery(GL_TIME_ELAPSED, q);
    F.q_active = 1;
}
// Does nothing when no query runs, so a frame whose last resume found no free segment can be
// closed by the same path.
void query_end() {
    if (F.q_active) p_glEndQuery(GL_TIME_ELAPSED);
    F.q_active = 0;
}

// Leaves qok at 0 or 1, so the probe is not repeated until a reset puts it back to -1. A value
// starting with '0' in the environment variable turns the timers off even where the driver has
// them.
void probe_timers() {
    const char *env = std::getenv("PSX_DYNRES_GPU_TIMER");
    const bool allowed = !env || env[0] != '0';
    if (allowed && p_glGenQueries && p_glBeginQuery && p_glEndQuery && p_glGetQueryObjectui64v) {
        p_glGenQueries(kSlots * kSegs, F.q);
        F.qok = 1;
    } else {
        F.qok = 0;
    }
}

// Called for each record that finds no open window. When neither measurement nor frame generation
// is wanted, the window stays closed and the next record asks again.
void frame_open() {
    GlRenderThread &R = gl_rt();
    if (!R.rthf_want.load() && !R.fg_on.load()) return;
    if (F.qok < 0) probe_timers();
    F.open = 1;
    F.taint = F.paused = 0;
    F.excl = 0;
    F.t0 = rt_now_ns();
    F.idle0 = rt_render_idle_ns();
    F.swap0 = 0;
    F.has_q = 0;
    // A slot is free while at most 7 frames wait: head 9 and tail 2 still fit, head 10 and tail 2
    // do not. A frame without a slot is measured by CPU time alone.
    if (F.qok == 1 && F.head - F.tail <= kSlots - 1) {
        F.has_q = 1;
        F.nseg[F.head & (kSlots - 1)] = 1;
        query_begin(slot_q(F.head)[0]);
    }
}

// Takes finished frames from the oldest on and stops at the first whose result is not ready, so
// the render thread does not wait for the GPU here.
void retire_slots() {
    GlRenderThread &R = gl_rt();
    while (F.tail != F.head) {
        const int slot = static_cast<int>(F.tail & (kSlots - 1));
        const GLuint *q = slot_q(F.tail);
        GLuint64 ready = 0;
        // Asking the last segment is enough, as queries of one target finish in the order they
        // were issued; the earlier results can then be read without blocking.
        p_glGetQueryObjectui64v(q[F.nseg[slot] - 1], GL_QUERY_RESULT_AVAILABLE, &ready);
        if (!ready) break;
        uint64_t gpu = 0;
        for (int s = 0; s < F.nseg[slot]; s++) {
            GLuint64 v = 0;
            p_glGetQueryObjectui64v(q[s], GL_QUERY_RESULT, &v);
            gpu += v;
        }
        const uint64_t cpu = F.slot_cpu[slot];
        s_rx.cpu_ns += cpu;
        s_rx.gpu_ns += gpu;
        s_rx.gpu_frames++;
        // CPU and GPU work overlap, so a frame costs the longer of the two: 4 ms CPU and 6 ms GPU
        // count as 6 ms.
        s_rx.cost_ns += cpu > gpu ? cpu : gpu;
        s_rx.frames++;
        ema(R.fg.real_ema, cpu);
        ema(s_rx.real_gpu_ema, gpu);
        F.tail++;
    }
}

// Ends the window. With a query the CPU time is parked in the slot until retire_slots can pair it
// with the GPU time; without one the frame is counted at once, with its CPU time as its cost.
void frame_close() {
    GlRenderThread &R = gl_rt();
    if (!F.open) return;
    // This comes before the taint test because the resume adds the open pause to excl and may
    // itself taint the frame.
    if (F.paused) gl_rth_frame_resume();
    F.open = 0;
    if (F.taint) {
        // The running query has to be ended even though its result is thrown away, since GL allows
        // one active query per target.
        if (F.has_q) {
            query_end();
            F.head++;
            F.tail = F.head;
        }
        s_rx.dropped++;
        return;
    }
    const uint64_t now = rt_now_ns(), elapsed = now - F.t0;
    // Time spent paused and time spent idle waiting for records are not work. Of 16 ms elapsed
    // with 3 ms paused and 5 ms idle, 8 ms remain.
    const uint64_t excluded = F.excl + (rt_render_idle_ns() - F.idle0);
    // The times are unsigned, so an exclusion larger than the window has to give 0 and not wrap to
    // a huge value.
    const uint64_t cpu = excluded < elapsed ? elapsed - excluded : 0;
    if (F.has_q) {
        query_end();
        F.slot_cpu[F.head & (kSlots - 1)] = cpu;
        F.head++;
    } else {
        s_rx.cpu_ns += cpu;
        s_rx.cost_ns += cpu;
        s_rx.frames++;
        ema(R.fg.real_ema, cpu);
    }
    if (F.qok == 1) retire_slots();
}

// ---- payload access ----------------------------------------------------------------

struct Words {
    // A payload seen as 32-bit words. Reading through memcpy makes no demand on the alignment or
    // type of the bytes. There is no bounds check: the size test in gl_rth_exec covers fixed
    // layouts.
    const uint8_t *p;
    int32_t i(int k) const {
        int32_t v;
        std::memcpy(&v, p + 4 * k, 4);
        return v;
    }
    uint32_t u(int k) const { return static_cast<uint32_t>(i(k)); }
    // Keeps the low 16 bits of the word; 16-bit values take up a full word in a payload.
    uint16_t h(int k) const { return static_cast<uint16_t>(u(k)); }
    float f(int k) const {
        float v;
        std::memcpy(&v, p + 4 * k, 4);
        return v;
    }
};

// The drop is decided before the branch, so its alternation goes on in both modes. Frame
// generation gets the answer as a flag and not as an early return, because it has to follow flips
// even when the picture is not shown.
void replay_present(int op, const uint8_t *payload, uint32_t bytes) {
    GlRenderThread &R = gl_rt();
    const bool stale = rth_present_drop(rt_frames_ahead(), s_rx.skipped_last);
    if (R.fg_on.load()) {
        rth_fg_present(op, payload, bytes, stale);
        return;
    }
    if (stale) {
        R.rth_presents_stale++;
        return;
    }
    rth_present_payload(op, payload, bytes);
}

// Unpacks the words of one record in the argument order of the operation. The wide operations may
// be absent from a backend and are tested first.
void dispatch(int op, const uint8_t *payload, uint32_t bytes) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    const GpuBackendOps &B = GL_BACKEND;
    const Words w{payload};
    switch (op) {
    case RTOP_SET_SEMI_TRANSPARENCY: B.set_semi_transparency(w.i(0), w.i(1)); break;
    case RTOP_SET_MASK_BITS: B.set_mask_bits(w.i(0), w.i(1)); break;
    case RTOP_SET_TEXTURE_WINDOW: B.set_texture_window(w.u(0)); break;
    case RTOP_SET_COLOR_MODULATION: B.set_color_modulation(w.i(0), w.i(1), w.i(2), w.i(3)); break;
    case RTOP_SET_PRECISE_TRIANGLE:
        B.set_precise_triangle(w.i(0), w.i(1), w.i(2), w.i(3), w.i(4), w.i(5), w.i(6));
        break;
    case RTOP_SET_PERSPECTIVE_TRIANGLE: B.set_perspective_triangle(w.i(0), w.f(1), w.f(2), w.f(3)); break;
    case RTOP_FILL_RECT: B.fill_rect(w.i(0), w.i(1), w.i(2), w.i(3), w.h(4)); break;
    case RTOP_COPY_RECT: B.copy_rect(w.i(0), w.i(1), w.i(2), w.i(3), w.i(4), w.i(5)); break;
    case RTOP_DRAW_FLAT_TRIANGLE: B.draw_flat_triangle(w.i(0), w.i(1), w.i(2), w.i(3), w.i(4), w.i(5), w.h(6)); break;
    case RTOP_DRAW_GOURAUD_TRIANGLE:
        B.draw_gouraud_triangle(w.i(0), w.i(1), w.h(2), w.i(3), w.i(4), w.h(5), w.i(6), w.i(7), w.h(8));
        break;
    case RTOP_DRAW_TEXTURED_TRIANGLE:
        B.draw_textured_triangle(w.i(0), w.i(1), w.i(2), w.i(3), w.i(4), w.i(5), w.i(6), w.i(7), w.i(8), w.i(9),
                                 w.i(10), w.i(11), w.h(12), w.h(13), w.h(14));
        break;
    case RTOP_DRAW_SHADED_TEXTURED_TRIANGLE:
        B.draw_shaded_textured_triangle(w.i(0), w.i(1), w.i(2), w.i(3), w.i(4), w.i(5), w.i(6), w.i(7), w.i(8),
                                        w.i(9), w.i(10), w.i(11), w.i(12), w.i(13), w.i(14), w.h(15), w.h(16),
                                        w.h(17), w.i(18));
        break;
    case RTOP_DRAW_FLAT_RECT: B.draw_flat_rect(w.i(0), w.i(1), w.i(2), w.i(3), w.h(4)); break;
    case RTOP_DRAW_TEXTURED_RECT:
        B.draw_textured_rect(w.i(0), w.i(1), w.i(2), w.i(3), w.i(4), w.i(5), w.h(6), w.h(7), w.h(8));
        break;
    case RTOP_DRAW_TEXTURED_RECT_SCALED:
        B.draw_textured_rect_scaled(w.i(0), w.i(1), w.i(2), w.i(3), w.i(4), w.i(5), w.i(6), w.i(7), w.h(8), w.h(9),
                                    w.h(10));
        break;
    case RTOP_DRAW_LINE: B.draw_line(w.i(0), w.i(1), w.i(2), w.i(3), w.h(4)); break;
    case RTOP_DRAW_SHADED_LINE: B.draw_shaded_line(w.i(0), w.i(1), w.h(2), w.i(3), w.i(4), w.h(5)); break;
    case RTOP_VRAM_WRITE: B.vram_write(w.i(0), w.i(1), w.h(2)); break;
    case RTOP_VRAM_TRANSFER_IN: {
        const int x = w.i(0), y = w.i(1), ww = w.i(2), hh = w.i(3);
        const size_t n = ww > 0 && hh > 0 ? static_cast<size_t>(ww) * static_cast<size_t>(hh) : 0;
        // The pixel count comes from the payload itself, so it is checked against the bytes that
        // arrived: 64 by 32 pixels need the head plus 4096 bytes. A size of zero or less counts as
        // no pixels and passes a null pointer.
        if (bytes < RT_UPLOAD_HEAD + 2 * n) break;
        // The pixels sit 16 bytes into a 16-aligned payload: u16-aligned.
        B.vram_transfer_in(x, y, ww, hh, n ? reinterpret_cast<const uint16_t *>(payload + RT_UPLOAD_HEAD) : nullptr);
        break;
    }
    case RTOP_SET_DRAW_AREA: B.set_draw_area(w.i(0), w.i(1), w.i(2), w.i(3)); break;
    case RTOP_SET_DRAW_OFFSET: B.set_draw_offset(w.i(0), w.i(1)); break;
    case RTOP_WIDE_CONFIGURE:
        if (B.wide_configure && G.raster_ok) B.wide_configure(w.i(0), w.i(1));
        break;
    case RTOP_WIDE_SET_VIEW:
        if (B.wide_set_view) B.wide_set_view(w.i(0), w.i(1), w.i(2), w.i(3));
        break;
    case RTOP_WIDE_SET_TARGET:
        // If the target cannot be set, wide_cur is cleared so that an earlier target does not stay
        // selected.
        if (B.wide_set_target && G.raster_ok)
            B.wide_set_target(w.i(0));
        else
            G.wide_cur = 0;
        break;
    case RTOP_WIDE_DISABLE_TARGET:
        if (B.wide_disable_target) B.wide_disable_target();
        break;
    case RTOP_WIDE_CLEAR:
        if (B.wide_clear) B.wide_clear(w.i(0), w.i(1), w.i(2), w.h(3));
        break;
    case RTOP_WIDE_CLEAR_MARGINS:
        if (B.wide_clear_margins) B.wide_clear_margins(w.i(0), w.i(1), w.i(2), w.h(3), w.i(4));
        break;
    case RTOP_DRAW_PROJECTED_TRIANGLE: {
        double v[3][8];
        // The 24 doubles are copied out as a block; the six integers after it are numbered from 0
        // again.
        std::memcpy(v, payload, RT_PROJECTED_BLOCK);
        const Words t{payload + RT_PROJECTED_BLOCK};
        gl_renderer_draw_projected_triangle(v, t.i(0), t.i(1), t.i(2), t.i(3), t.i(4), t.i(5));
        break;
    }
    case RTOP_NOTE_WIDE_TRIANGLE_RECOVERY: gl_renderer_note_wide_triangle_recovery(w.i(0)); break;
    case RTOP_SET_INTERPOLATION_SUSPENDED: gl_renderer_set_interpolation_suspended(w.i(0)); break;
    case RTOP_PRESENT_VRAM:
    case RTOP_PRESENT_WIDE: replay_present(op, payload, bytes); break;
    // This changes render thread state and no backend state. Going through the queue keeps it in
    // order with the draws and presents around it.
    case RTOP_COMPOSITE_MODE:
        R.rths_flat_bd = w.i(0);
        R.rths_vp_w = w.i(1);
        R.rths_bg_full = w.i(2);
        break;
    case RTOP_FBO_PEEK: {
        uint64_t ticket;
        // The 64-bit ticket follows the four rectangle words, hence byte 16.
        std::memcpy(&ticket, payload + 16, 8);
        rth_peek_replay(w.i(0), w.i(1), w.i(2), w.i(3), ticket);
        break;
    }
    case RTOP_APPLY_INTERNAL_SCALE:
        // The display words must be in place and marked valid before the callback, which can ask
        // for them through gl_rth_internal_scale_display.
        for (int k = 0; k < 5; k++) s_rx.dyn_disp[k] = w.i(1 + k);
        s_rx.dyn_disp_valid = 1;
        if (s_rx.neighbours.apply_internal_scale) s_rx.neighbours.apply_internal_scale(w.i(0));
        s_rx.dyn_disp_valid = 0;
        break;
    case RTOP_SET_DEPTH_TRIANGLE: B.set_depth_triangle(w.i(0), w.u(1), w.u(2), w.u(3)); break;
    case RTOP_HD_TEXTURE_NOTE: rth_hd_note(w.i(0), w.i(1), w.i(2), w.i(3), w.i(4), w.i(5), w.i(6)); break;
    case RTOP_SET_DITHER: B.set_dither(w.i(0)); break;
    case RTOP_WIDE_FEEDBACK_RECT:
        if (B.wide_feedback_rect)
            B.wide_feedback_rect(w.i(0), w.i(1), w.i(2), w.i(3), w.i(4), w.i(5), w.i(6), w.i(7), w.i(8), w.i(9),
                                 w.i(10), w.i(11));
        break;
    case RTOP_PASS_VBLANK: {
        uint64_t n;
        std::memcpy(&n, payload, 8);
        pass_vblank_replay(n);
        break;
    }
    default: break; // 35, 38 and unknown numbers replay nothing
    }
}

} // namespace

// The meaning of a to f depends on kind: a copy takes e and f first, then the rectangle in a to d.
// Kinds outside 1 to 4 invalidate the rectangle.
void rth_hd_note(int kind, int a, int b, int c, int d, int e, int f) {
    switch (kind) {
    case 1: gpu_hd_textures_track_upload(a, b, c, d, nullptr); break;
    case 2: gpu_hd_textures_begin_upload(a, b, c, d); break;
    case 3: gpu_hd_textures_begin_copy(e, f, a, b, c, d); break;
    case 4: gpu_hd_textures_end_copy(); break;
    default: gpu_hd_textures_invalidate(a, b, c, d); break;
    }
}

// Never drops two presents in a row, so a lasting backlog still shows every second one: 2, 3 and 3
// frames ahead give drop, show, drop.
bool rth_present_drop(int64_t frames_ahead, int &skipped_last) {
    if (frames_ahead >= 2 && !skipped_last) {
        skipped_last = 1;
        return true;
    }
    skipped_last = 0;
    return false;
}

// Marks the open window as unfit for the statistics; frame_close then counts it as dropped.
// Outside a window there is nothing to mark.
void rth_frame_taint() {
    if (F.open) F.taint = 1;
}

// Query names belong to the context they were made on, which may be gone
// since the last start: they are probed and made again.
void rth_frame_reset() {
    F = TimingFrame{};
    s_rx.skipped_last = 0;
}

// The state holds atomics and cannot be assigned, so it is destroyed and built again in the same
// storage; the reference F stays good. The neighbour table is emptied too.
void rth_exec_reset() {
    s_rx.~RtExecState();
    ::new (&s_rx) RtExecState();
}

// Replays one record. The tag fields are set before dispatch and rthx_prim is cleared after it, so
// the tags apply to this record alone. A frame close ends the timing window and is not dispatched.
void gl_rth_exec(void *, const RenderThreadRecord *h, const uint8_t *payload) {
    GlRenderThread &R = gl_rt();
    R.rthx_prim = (h->flags & RT_TAG_VALID) ? 1 : 0;
    R.rthx_tagged = (h->flags & RT_TAG_TAGGED) ? 1 : 0;
    R.rthx_backdrop = (h->flags & RT_TAG_BACKDROP_MASK) >> 2;
    if (h->op == RTOP_FRAME_CLOSE) {
        frame_close();
        R.rthx_prim = 0;
        return;
    }
    if (!F.open) frame_open();
    // Capture runs before dispatch and so sees the draw area left by the earlier records, which is
    // the one this record draws with.
    if (R.fg_on.load()) rth_fg_capture(h, payload);
    const uint32_t fixed = rt_op_bytes(h->op);
    // A fixed-size op with fewer bytes than its layout cannot come from the
    // recorder; it is skipped rather than read past its end.
    if (fixed == 0 || h->payload_bytes >= fixed) dispatch(h->op, payload, h->payload_bytes);
    R.rthx_prim = 0;
}

} // namespace glr

using namespace glr;

extern "C" {

void gl_rth_set_neighbours(const GlRtNeighbours *n) { s_rx.neighbours = n ? *n : GlRtNeighbours{}; }
void gl_rth_neighbours(GlRtNeighbours *out) { *out = s_rx.neighbours; }

int gl_rth_internal_scale_display(int32_t out[5]) {
    if (!s_rx.dyn_disp_valid || !out) return 0;
    std::memcpy(out, s_rx.dyn_disp, sizeof s_rx.dyn_disp);
    return 1;
}

// Takes the following work out of both times: the clock is noted for excl and the running query is
// ended. A second pause inside the first is ignored, so one resume ends both.
void gl_rth_frame_pause(void) {
    if (!F.open || F.paused) return;
    F.paused = 1;
    F.pause_t0 = rt_now_ns();
    query_end();
}

// GPU timing goes on in the slot's next query. A frame starts with one segment, so three resumes
// fit and the fourth taints it.
void gl_rth_frame_resume(void) {
    if (!F.open || !F.paused) return;
    F.paused = 0;
    F.excl += rt_now_ns() - F.pause_t0;
    if (!F.has_q) return;
    int &n = F.nseg[F.head & (kSlots - 1)];
    if (n >= kSegs) {
        F.taint = 1; // a fifth segment: the GPU time of this frame is lost
        return;
    }
    query_begin(slot_q(F.head)[n]);
    n++;
}

// Returns the previous setting, so a caller can restore it.
int gl_renderer_render_thread_measure(int on) {
    GlRenderThread &R = gl_rt();
    return R.rthf_want.exchange(on != 0);
}

// Times are sums in nanoseconds. Each counter is loaded on its own, so the six values need not
// belong to the same instant. Frames without a GPU result count in out[0] but not in out[4].
void gl_renderer_render_thread_costs(uint64_t out[6]) {
    if (!out) return;
    out[0] = s_rx.frames.load();
    out[1] = s_rx.cost_ns.load();
    out[2] = s_rx.cpu_ns.load();
    out[3] = s_rx.gpu_ns.load();
    out[4] = s_rx.gpu_frames.load();
    out[5] = s_rx.dropped.load();
}

} // extern "C"
