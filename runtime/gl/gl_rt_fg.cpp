// Frame generation on the render thread's replay: capture before each
// record's dispatch, and the plan at each present. See gl/gl_rt_fg.h.
#include "gl/gl_rt_fg.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gl/gl_internal.h"
#include "gl/gl_present.h"
#include "gl/gl_rt_internal.h"
#include "gl/gl_wide.h"

namespace glr {

namespace {

// The two reprojection snapshot surfaces, used in turn.
struct RpSnapshot {
    // list is the number of the capture list the picture was taken from, scale the internal scale
    // at that time; w and h are in scaled pixels.
    GLuint tex, fbo;
    int w, h, scale, list;
};

// The planner's own state: the owner's services and settings, the hold,
// the models made for the services, the scratch of the camera fit and the
// snapshot surfaces. rth_fg_state_reset sets it to its first values.
struct FgPlanState {
    // A copy of the owner's callback table. Entries may be null, so each call tests its entry
    // first.
    GlFgServices svc{};
    bool have_svc = false;
    // Raised by gl_rth_fg_frame_boundary and taken back to 0 by the next flip, so several late
    // frames between two flips count once.
    std::atomic<int> late{0};
    std::atomic<double> guest_hz{0}, refresh_hz{0};
    std::atomic<int> forced{0};
    std::atomic<int> reproject{0};
    std::atomic<const char *> hold_reason{nullptr};
    std::atomic<uint64_t> hold_until_ns{0};
    // The mode the breaker was last set up for: -1 none, 0 interpolation, 1 reprojection. A
    // difference from the current mode makes the next flip set it up again.
    int breaker_mode = -1;
    bool cost_made = false, ceiling_made = false;
    void *verts = nullptr;
    float *px = nullptr, *py = nullptr;
    // Capacities count objects and not bytes: verts has 48 bytes per object, px and py three
    // floats each.
    uint64_t verts_cap = 0, pos_cap = 0;
    GlFgFit fit{};
    RpSnapshot rp_ls[2]{};
    int rp_ls_new = -1;    // the newest snapshot, -1 none yet
    char size_why[96] = {}; // the text of the last "display size changed"
};
FgPlanState s_fgp;

constexpr uint64_t kDataStart = 1u << 20;
constexpr int32_t kOffsetsStart = 8192, kObjectsStart = 4096;

// Empties the list but keeps its buffers and their capacities, so later frames can record without
// allocating.
void list_clear(FgCapList &l) {
    l.used = 0;
    l.count = 0;
    l.objects = 0;
    l.valid = 0;
}

// A new current list: the owner's choice, else the lowest one that is
// neither newer nor older.
void list_open() {
    GlRenderThread &R = gl_rt();
    // Without the service, or with an answer outside 0 to 3, the pick is made here. At most two
    // numbers are taken, so the search ends at 2 or earlier: newer 0 and older 1 give 2.
    int pick = s_fgp.svc.next_list ? s_fgp.svc.next_list(s_fgp.svc.user, R.fg.newer, R.fg.older) : -1;
    if (pick < 0 || pick > 3) {
        pick = 0;
        while (pick == R.fg.newer || pick == R.fg.older) pick++;
    }
    R.fg.cur = pick;
    list_clear(R.fg.lists[pick]);
    // The raw objects belong to the current list and start again with it; rotate has to store
    // their count before this.
    R.fg.nraw = 0;
    if (s_fgp.svc.list_open) s_fgp.svc.list_open(s_fgp.svc.user, pick);
}

// The current list is complete, showing the buffer d: it becomes the newer
// one, the newer the older, and a fresh list is opened.
void rotate(const FgRect &d) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    FgCapList &c = R.fg.lists[R.fg.cur];
    c.disp[0] = d.x, c.disp[1] = d.y, c.disp[2] = d.w, c.disp[3] = d.h;
    // A list that missed a record must not be used for generated frames, since its replay would
    // lack something.
    c.valid = !R.fg.partial;
    c.objects = static_cast<int32_t>(R.fg.nraw);
    c.scale = G.out_scale;
    c.wide_w = G.wide_w;
    c.wide_off = G.wide_off;
    R.fg.partial = 0;
    // older takes the old value of newer before newer is overwritten. With current 2, newer 1 and
    // older 0, the result is newer 2 and older 1, and list 0 is free for reuse.
    R.fg.older = R.fg.newer;
    R.fg.newer = R.fg.cur;
    if (s_fgp.svc.rotate) s_fgp.svc.rotate(s_fgp.svc.user, R.fg.newer, R.fg.older);
    list_open();
}

// Doubles the capacity until need fits: a start of 4096 and a need of 5000 give 8192 units. On
// failure the old block and cap stay as they were, so the caller's data is still valid. start must
// be above 0, or the doubling would never reach need.
bool grow(void **p, uint64_t need, uint64_t &cap, uint64_t start, size_t unit) {
    if (need <= cap) return true;
    uint64_t n = cap ? cap : start;
    while (n < need) n *= 2;
    void *q = std::realloc(*p, n * unit);
    if (!q) return false;
    *p = q;
    cap = n;
    return true;
}

// Stores one record as an 8-byte head and the payload padded to a multiple of 4, which keeps the
// next head aligned. An 18-byte payload takes 8 + 20 = 28 bytes. offsets gets the byte position of
// the head.
bool append_entry(const RenderThreadRecord *h, const uint8_t *payload) {
    GlRenderThread &R = gl_rt();
    FgCapList &l = R.fg.lists[R.fg.cur];
    const uint64_t bytes = 8 + ((static_cast<uint64_t>(h->payload_bytes) + 3) & ~3ull);
    // The list keeps this capacity as a 32-bit number, while grow works on 64-bit ones, so it
    // passes through a local and is written back after both buffers have room.
    uint64_t ocap = static_cast<uint64_t>(l.ocap);
    if (!grow(reinterpret_cast<void **>(&l.data), l.used + bytes, l.cap, kDataStart, 1) ||
        !grow(reinterpret_cast<void **>(&l.offsets), static_cast<uint64_t>(l.count) + 1, ocap, kOffsetsStart, 4)) {
        // The record is lost, so rotate will mark this list invalid.
        R.fg.partial = 1;
        return false;
    }
    l.ocap = static_cast<int32_t>(ocap);
    // The operation is in the low 16 bits of the first word and the flags are in the high 16; the
    // second word is the unpadded payload size.
    const uint32_t head[2] = {static_cast<uint32_t>(h->op) | static_cast<uint32_t>(h->flags) << 16, h->payload_bytes};
    std::memcpy(l.data + l.used, head, 8);
    std::memcpy(l.data + l.used + 8, payload, h->payload_bytes);
    l.offsets[l.count++] = static_cast<uint32_t>(l.used);
    l.used += bytes;
    return true;
}

int32_t word(const uint8_t *p, int k) {
    int32_t v;
    std::memcpy(&v, p + 4 * k, 4);
    return v;
}

// Without a hash service the key is 0 for every object.
uint32_t key_hash(const uint32_t *w, uint32_t n) {
    return s_fgp.svc.hash ? s_fgp.svc.hash(0x811c9dc5u, w, n) : 0;
}

// Describes one captured triangle for matching between two lists: position, key, depth, source
// identity and draw area. The key leaves positions out, so a triangle that moves keeps its hash.
void add_object(int op, const uint8_t *p) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    FgRawObj o{};
    // The triangle's own record was appended just before, so it is the last entry.
    o.entry = R.fg.lists[R.fg.cur].count - 1;
    float xs[3], ys[3];
    uint32_t key[12];
    uint32_t nkey = 0;
    // Packs the two texture words of each vertex into one key word, the first in the low half: 16
    // and 32 become 0x00200010.
    const auto tex_key = [&](int stride, int tu) {
        for (int v = 0; v < 3; v++)
            key[nkey++] = static_cast<uint32_t>(word(p, v * stride + tu)) |
                          static_cast<uint32_t>(word(p, v * stride + tu + 1)) << 16;
    };
    if (op == RTOP_DRAW_PROJECTED_TRIANGLE) {
        double v[24];
        std::memcpy(v, p, RT_PROJECTED_BLOCK);
        for (int i = 0; i < 3; i++) {
            xs[i] = static_cast<float>(v[8 * i]);
            ys[i] = static_cast<float>(v[8 * i + 1]);
            // Texture coordinates are rounded down to sixteenths, so 2.5 becomes 40 and smaller
            // differences below one step do not change the key.
            const auto sixteenth = [](double t) { return static_cast<uint32_t>(static_cast<int32_t>(std::floor(t * 16))); };
            key[nkey++] = (sixteenth(v[8 * i + 3]) & 0xFFFF) | sixteenth(v[8 * i + 4]) << 16;
        }
        key[nkey++] = static_cast<uint32_t>(op);
        for (int k = 0; k < 4; k++) key[nkey++] = static_cast<uint32_t>(word(p + RT_PROJECTED_BLOCK, k));
    } else {
        // Words per vertex: position alone for a flat triangle, one more for a colour, two more
        // for texture coordinates, three more for both. The words shared by the whole triangle
        // follow at 3 * stride.
        const int stride = op == RTOP_DRAW_FLAT_TRIANGLE ? 2 : op == RTOP_DRAW_GOURAUD_TRIANGLE ? 3
                           : op == RTOP_DRAW_TEXTURED_TRIANGLE                                ? 4
                                                                                               : 5;
        for (int v = 0; v < 3; v++) xs[v] = static_cast<float>(word(p, v * stride)), ys[v] = static_cast<float>(word(p, v * stride + 1));
        if (op == RTOP_DRAW_FLAT_TRIANGLE) {
            key[nkey++] = static_cast<uint32_t>(op);
            key[nkey++] = static_cast<uint32_t>(word(p, 6));
        } else if (op == RTOP_DRAW_GOURAUD_TRIANGLE) {
            key[nkey++] = static_cast<uint32_t>(op);
        } else {
            tex_key(stride, 2);
            key[nkey++] = static_cast<uint32_t>(op);
            for (int k = 0; k < 3; k++) key[nkey++] = static_cast<uint32_t>(word(p, 3 * stride + k));
            if (op == RTOP_DRAW_SHADED_TEXTURED_TRIANGLE) key[nkey++] = static_cast<uint32_t>(word(p, 18));
        }
    }
    // A precise position sent ahead of the triangle replaces the whole-pixel one, and the source
    // test below then compares against it.
    if (R.fg.pc_valid)
        for (int i = 0; i < 3; i++) xs[i] = R.fg.pc[2 * i], ys[i] = R.fg.pc[2 * i + 1];
    o.hash = key_hash(key, nkey);
    std::memcpy(o.x, xs, sizeof xs);
    std::memcpy(o.y, ys, sizeof ys);
    // Depths below 1 are stored as 0, which is also what an object without a depth note holds.
    if (R.fg.dz_valid)
        for (int i = 0; i < 3; i++) o.z[i] = R.fg.dz[i] >= 1.0f ? R.fg.dz[i] : 0.0f;
    if (R.fg.src_valid) {
        // The source record: its key in words 0-2, the three screen
        // vertices as whole pixels in 3-8, then the camera-space vertices
        // and the projection scales, all signed integers.
        bool near = true;
        // A source record is accepted when all three vertices lie within 1.5 pixels of the drawn
        // ones on both axes: 100 against 101.25 passes, 100 against 102 does not. Otherwise it
        // describes another triangle, and id and src stay zero.
        for (int i = 0; i < 3 && near; i++) {
            const float rx = static_cast<float>(static_cast<int32_t>(R.fg.src[3 + 2 * i]));
            const float ry = static_cast<float>(static_cast<int32_t>(R.fg.src[4 + 2 * i]));
            near = std::fabs(rx - xs[i]) <= 1.5f && std::fabs(ry - ys[i]) <= 1.5f;
        }
        if (near) {
            std::memcpy(o.id, R.fg.src, sizeof o.id);
            for (int k = 0; k < 12; k++) o.src[k] = static_cast<float>(static_cast<int32_t>(R.fg.src[9 + k]));
        }
    }
    o.area[0] = G.area_x1, o.area[1] = G.area_y1, o.area[2] = G.area_x2, o.area[3] = G.area_y2;
    uint64_t cap = R.fg.rawcap;
    if (grow(reinterpret_cast<void **>(&R.fg.raw), R.fg.nraw + 1, cap, kObjectsStart, sizeof(FgRawObj))) {
        R.fg.rawcap = cap;
        R.fg.raw[R.fg.nraw++] = o;
    }
    // The notes are for a single triangle. Left set, they would give the next one the wrong
    // position, depth or identity.
    R.fg.pc_valid = R.fg.dz_valid = R.fg.src_valid = 0;
}

// These are RTOP numbers, so any renumbering has to be carried into this list and into the ranges
// tested in rth_fg_capture. Presents are not captured.
bool captured_op(int op) {
    return (op >= 1 && op <= 7) || (op >= 9 && op <= 17) || op == 20 || op == 21 || (op >= 23 && op <= 28) ||
           op == 33 || op == 39 || op == 41;
}

// Finds the known display buffer that holds the point and makes it the one being drawn. The right
// and bottom edges are outside: with 240-line buffers at y 0 and y 240, row 240 belongs to the
// second. A point in no known buffer changes nothing, so drawing elsewhere stays in the current
// list.
void switch_buffer(int px, int py) {
    GlRenderThread &R = gl_rt();
    for (int i = 0; i < R.fg.nbuf; i++) {
        const FgRect &b = R.fg.buf[i];
        if (px < b.x || px >= b.x + b.w || py < b.y || py >= b.y + b.h) continue;
        if (i != R.fg.cur_buf) {
            // No buffer was being drawn, so there is no finished picture to rotate; a fresh list
            // starts without the partial mark.
            if (R.fg.cur_buf < 0) {
                list_open();
                R.fg.partial = 0;
            } else {
                // Drawing has moved to another buffer, which completes the picture of the one left
                // behind.
                rotate(R.fg.buf[R.fg.cur_buf]);
            }
            R.fg.cur_buf = i;
        }
        return;
    }
}

void present_now(int op, const uint8_t *payload, uint32_t bytes) { rth_present_payload(op, payload, bytes); }

void register_buffer(const FgRect &d) {
    GlRenderThread &R = gl_rt();
    for (int i = 0; i < R.fg.nbuf; i++) {
        FgRect &b = R.fg.buf[i];
        if (b.x == d.x && b.y == d.y && b.w == d.w && b.h == d.h) return;
        // Same corner but a new size: the entry is changed in place, so cur_buf keeps pointing at
        // the right one.
        if (b.x == d.x && b.y == d.y) {
            b = d;
            return;
        }
    }
    // With four buffers known the oldest is dropped. The others move down by one, which makes the
    // index in cur_buf wrong, so it is cleared.
    if (R.fg.nbuf == 4) {
        std::memmove(R.fg.buf, R.fg.buf + 1, 3 * sizeof(FgRect));
        R.fg.nbuf = 3;
        R.fg.cur_buf = -1;
    }
    R.fg.buf[R.fg.nbuf++] = d;
}

// The way out for a present that gets no generated frames: shown as it is, or just counted when it
// is stale.
void no_plan(int op, const uint8_t *payload, uint32_t bytes, bool stale) {
    GlRenderThread &R = gl_rt();
    R.fg.last_n = 0;
    if (stale) {
        R.rth_presents_stale++;
        return;
    }
    present_now(op, payload, bytes);
}

// The owner's sequence is the one that runs: its pending flag, count and
// next frame are what the plan reads.
void sync_sequence() {
    GlRenderThread &R = gl_rt();
    // Without an owner's sequence the local pending flag, n and k stay in force.
    if (!s_fgp.svc.sequence) return;
    int n = 0, k = 0;
    R.fg.pending = s_fgp.svc.sequence(s_fgp.svc.user, &n, &k) ? 1 : 0;
    if (R.fg.pending) R.fg.n = n, R.fg.k = k;
}

// A plan that has not shown all its frames is counted as flushed; the real
// frame it held back is shown.
void abandon_plan() {
    GlRenderThread &R = gl_rt();
    sync_sequence();
    if (!R.fg.pending) return;
    // k is the next frame to show and starts at 1. With n = 2, k = 3 means that both were shown
    // and nothing is flushed.
    if (R.fg.k <= R.fg.n) R.fg.flushed++;
    R.fg.pending = 0;
    if (s_fgp.svc.present_real) s_fgp.svc.present_real(s_fgp.svc.user);
}

double now_s() { return static_cast<double>(rt_now_ns()) * 1e-9; }

void trip(const char *reason) {
    if (s_fgp.svc.trip) s_fgp.svc.trip(s_fgp.svc.user, reason);
}

// The cost model and the ceiling are made when first needed.
void cost_ready() {
    // rth_fg_present and the timing code call this before they use the model; the flag makes the
    // later calls cheap. New services clear it.
    if (s_fgp.cost_made || !s_fgp.svc.cost_init) return;
    s_fgp.svc.cost_init(s_fgp.svc.user, 2.0, 16.0);
    s_fgp.cost_made = true;
}

bool ceiling_ready() {
    if (!s_fgp.ceiling_made && s_fgp.svc.ceiling_init) {
        s_fgp.svc.ceiling_init(s_fgp.svc.user, 15, 2.0);
        s_fgp.ceiling_made = true;
    }
    return s_fgp.ceiling_made;
}

// The ring's waits since the last present, against a quarter of a guest
// frame per flip: a queue that backs up trips generation, and a present
// that arrives stale while generating lowers the frame ceiling.
void back_pressure(bool stale, bool recent, double now, double guest_hz) {
    GlRenderThread &R = gl_rt();
    RenderThreadStats st{};
    rt_get_stats(&st);
    const uint64_t total = st.frame_wait_ns + st.space_wait_ns;
    // A total below the last one means that the counters were restarted; the growth is then 0 and
    // not a wrapped huge number.
    const uint64_t grown = total >= R.fg.bp_last_ns ? total - R.fg.bp_last_ns : 0;
    R.fg.bp_last_ns = total;
    const double waited = static_cast<double>(grown) * 1e-9;
    // A flip lasting two vblanks at 60 Hz may wait 2 * 0.25 / 60 s, about 8.3 ms.
    const double allowed = R.fg.flip_vb * 0.25 / guest_hz;
    // Waiting counts against generation when a generated frame was shown recently; otherwise
    // generation cannot be the cause and the wait is just counted.
    if (waited > allowed) {
        if (recent)
            trip("queue backed up");
        else
            R.fg.ignored_bp++;
    } else if (waited > 0) {
        R.fg.ignored_bp++;
    }
    if (stale && recent) {
        R.fg.trip_behind++;
        if (ceiling_ready() && s_fgp.svc.ceiling_trip)
            s_fgp.svc.ceiling_trip(s_fgp.svc.user, R.fg.pending ? R.fg.n : R.fg.last_n, now);
    }
}

// Every generated frame whose GPU time is known feeds the cost model with
// the larger of its CPU and GPU time.
void retire_gen_timing() {
    GlRenderThread &R = gl_rt();
    if (!s_fgp.svc.query_ok || !s_fgp.svc.query_take || s_fgp.svc.query_ok(s_fgp.svc.user) <= 0) return;
    double gpu = 0, cpu = 0;
    // Takes each finished measurement, as more than one can arrive between two flips. fit_s has to
    // be current here, which is why rth_fg_present computes it before the call.
    while (s_fgp.svc.query_take(s_fgp.svc.user, &gpu, &cpu)) {
        const double cost = gpu > cpu ? gpu : cpu;
        cost_ready();
        if (s_fgp.svc.cost_add) R.fg.cost_avg.store(s_fgp.svc.cost_add(s_fgp.svc.user, cost, R.fg.fit_s));
        R.fg.gen_cost_ns.fetch_add(static_cast<uint64_t>(cost * 1e9));
        R.fg.gen_measured++;
        // The CPU time kept here decides at a later flip whether a late guest is ignored in
        // reprojection mode.
        R.fg.last_gpu_ms = gpu * 1e3;
        R.fg.last_cpu_ms = cpu * 1e3;
    }
}

// The newer list's picture, kept for reprojection: from its wide surface
// when one has the list's base, else from the upscaled VRAM.
void snapshot(int list) {
    // Copies the picture into the surface not used last time, so the previous snapshot stays
    // whole. A failure on the way leaves rp_ls_new on that earlier one.
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    if (list < 0 || list > 3 || !G.raster_ok) return;
    const FgCapList &l = R.fg.lists[list];
    const int S = G.hr_scale;
    const bool from_wide = wide_slot_for_base(l.disp[0]) >= 0;
    const GLuint src = from_wide ? wide_fbo_for(l.disp[0]) : G.hr_fbo;
    // The rows are cut to the 512 lines of VRAM: a 240-line display at y 400 keeps rows 400 to
    // 511, which is 112 lines.
    const int y0 = l.disp[1] > 0 ? l.disp[1] : 0;
    const int y1 = l.disp[1] + l.disp[3] < 512 ? l.disp[1] + l.disp[3] : 512;
    const int w = (from_wide ? l.wide_w : l.disp[2]) * S, h = (y1 - y0) * S;
    if (!src || w <= 0 || h <= 0) return;
    const int slot = s_fgp.rp_ls_new < 0 ? 0 : s_fgp.rp_ls_new ^ 1;
    RpSnapshot &r = s_fgp.rp_ls[slot];
    // The surface is reused while its size matches. On a size change both objects are made again,
    // and a half-made pair is removed so that the slot reads as empty.
    if (r.w != w || r.h != h || !r.fbo) {
        if (r.fbo) p_glDeleteFramebuffers(1, &r.fbo);
        if (r.tex) p_glDeleteTextures(1, &r.tex);
        r = RpSnapshot{};
        r.tex = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
        if (!r.tex || !make_fbo(&r.fbo, r.tex, 0)) {
            if (r.tex) p_glDeleteTextures(1, &r.tex);
            r = RpSnapshot{};
            return;
        }
        r.w = w, r.h = h;
        // A new surface: the cost of the next frames is unknown again.
        cost_ready();
        if (s_fgp.svc.cost_cold) s_fgp.svc.cost_cold(s_fgp.svc.user, 3);
    }
    // Draws still waiting in a batch are not in the framebuffer yet and would be missing from the
    // copy.
    flush_draw_batches(0, 0);
    // A wide surface begins at its own column 0, while in VRAM the display begins at its x
    // position.
    const int sx = from_wide ? 0 : l.disp[0] * S;
    if (s_fgp.svc.blit2) s_fgp.svc.blit2(s_fgp.svc.user, src, r.fbo, sx, y0 * S, 0, 0, w, h);
    // In this mode the middle of the picture is taken from the upscaled VRAM by a second copy,
    // laid over the wide one wide_off columns in.
    if (from_wide && G.wide_fast && wide_fast_situation() && !R.rths_vp_w && !R.rths_bg_full && !G.hiw &&
        s_fgp.svc.blit2)
        s_fgp.svc.blit2(s_fgp.svc.user, G.hr_fbo, r.fbo, l.disp[0] * S, y0 * S, l.wide_off * S, 0, l.disp[2] * S, h);
    r.scale = S;
    r.list = list;
    // Set last, so the new slot is named after its content has been copied.
    s_fgp.rp_ls_new = slot;
}

// A wide list's candidates that span the whole visible width reach into
// the margins too.
void widen(GlFgFit &fit, const FgCapList &l) {
    if (!l.wide) return;
    const int last = l.disp[2] - 1;
    // The fit may report more candidates than its array holds, so the loop stops at the array's
    // size.
    const int n = fit.candidates < GL_FG_FIT_CANDIDATES ? fit.candidates : GL_FG_FIT_CANDIDATES;
    for (int i = 0; i < n; i++) {
        GlFgFitCandidate &c = fit.candidate[i];
        // With a 320 wide display and an offset of 53, a candidate from 0 to 319 becomes -53 to
        // 372. One that stops short of either edge is left alone.
        if (c.x0 <= 0 && c.x1 >= last) c.x0 -= l.wide_off, c.x1 += l.wide_off;
    }
}

// Starts from an empty fit, so nothing from an earlier attempt remains when the service is absent.
// wide_of is the list whose margins count for the candidates.
int fit_lists(int first, int second, double threshold, const FgCapList &wide_of, GlFgFit &fit) {
    fit = GlFgFit{};
    const int ok =
        s_fgp.svc.cam_fit ? s_fgp.svc.cam_fit(s_fgp.svc.user, first, second, threshold, s_fgp.verts, &fit) : 0;
    widen(fit, wide_of);
    return ok;
}

// The candidate with the most matches scores above 0.
bool best_scores(const GlFgFit &fit) {
    const int n = fit.candidates < GL_FG_FIT_CANDIDATES ? fit.candidates : GL_FG_FIT_CANDIDATES;
    int best = -1;
    // The comparison is strict, so among equal match counts the first candidate stands.
    for (int i = 0; i < n; i++)
        if (best < 0 || fit.candidate[i].matches > fit.candidate[best].matches) best = i;
    return best >= 0 && fit.candidate[best].score > 0;
}

// The camera motion between the two lists and the objects placed at the
// first generated frame; null when usable, else why not.
const char *camera_fit(int n, bool reproject, const FgCapList &older, const FgCapList &newer) {
    // Reprojection fits older to newer and places the newer list. Interpolation first tries the
    // opposite direction with the older list as source, and falls back to the newer one when the
    // fit fails or its best candidate has no positive score. src_older records the choice.
    GlRenderThread &R = gl_rt();
    // The scratch has to hold either list, since both directions may be tried; at least one entry
    // is made so that an empty pair still has a buffer.
    const int32_t objs = older.objects > newer.objects ? older.objects : newer.objects;
    uint64_t cap = s_fgp.verts_cap;
    if (!grow(&s_fgp.verts, static_cast<uint64_t>(objs > 0 ? objs : 1), cap, 1, 48)) return "out of memory";
    s_fgp.verts_cap = cap;
    if (s_fgp.svc.cam_defaults) s_fgp.svc.cam_defaults(s_fgp.svc.user);
    const uint64_t t0 = rt_now_ns();
    GlFgFit &fit = s_fgp.fit;
    int from;
    if (reproject) {
        fit_lists(R.fg.older, R.fg.newer, 0.3, newer, fit);
        from = R.fg.newer;
        R.fg.src_older = 0;
    } else if (fit_lists(R.fg.newer, R.fg.older, -1.0, older, fit) && best_scores(fit)) {
        from = R.fg.older;
        R.fg.src_older = 1;
    } else {
        fit_lists(R.fg.older, R.fg.newer, -1.0, newer, fit);
        from = R.fg.newer;
        R.fg.src_older = 0;
    }
    R.fg.last_match_ms = static_cast<double>(rt_now_ns() - t0) * 1e-6;
    if (!fit.usable) return fit.why ? fit.why : "no fit";
    const FgCapList &src = R.fg.lists[from];
    const uint64_t need = static_cast<uint64_t>(src.objects > 0 ? src.objects : 1);
    // px and py grow one after the other but share a capacity. Each works on its own copy and the
    // smaller result is kept, so pos_cap never claims more than both have.
    uint64_t pcap = s_fgp.pos_cap, qcap = s_fgp.pos_cap;
    if (!grow(reinterpret_cast<void **>(&s_fgp.px), need, pcap, 1, 12) ||
        !grow(reinterpret_cast<void **>(&s_fgp.py), need, qcap, 1, 12))
        return "out of memory";
    s_fgp.pos_cap = pcap < qcap ? pcap : qcap;
    // The first of n generated frames lies at 1 / (n + 1) of the way: with n = 2, at one third.
    if (s_fgp.svc.cam_place)
        s_fgp.svc.cam_place(s_fgp.svc.user, from, &fit, s_fgp.verts, 1.0 / (n + 1), s_fgp.px, s_fgp.py);
    // The objects are already placed when this reason is returned, and a forced plan goes on with
    // them.
    if (fit.pass_through) return "camera passes through geometry";
    return nullptr;
}

} // namespace

void rth_fg_reset() {
    GlRenderThread &R = gl_rt();
    // A sequence the owner still runs from before (the render thread
    // stopped during it) ends with its kept frame shown.
    if (s_fgp.svc.sequence) abandon_plan();
    for (FgCapList &l : R.fg.lists) {
        list_clear(l);
        l.partial = 0;
    }
    // With newer and older at -1 no list is taken, so the list_open at the end is free to choose
    // any; it has to run after these are set.
    R.fg.cur = 0, R.fg.newer = R.fg.older = -1;
    R.fg.have_last = 0;
    R.fg.cur_buf = -1;
    R.fg.nbuf = 0;
    R.fg.partial = 0;
    R.fg.broken = 0;
    R.fg.pending = 0;
    R.fg.pc_valid = R.fg.dz_valid = R.fg.src_valid = 0;
    list_open();
}

// Frees the heap blocks before the structures that point to them are cleared. The services and
// settings go too and have to be set again, and the pointer to the real frame given to
// sequence_begin is no longer valid.
void rth_fg_state_reset() {
    GlRenderThread &R = gl_rt();
    for (FgCapList &l : R.fg.lists) {
        std::free(l.data);
        std::free(l.offsets);
        l = FgCapList{};
    }
    std::free(R.fg.raw);
    R.fg.raw = nullptr;
    R.fg.nraw = R.fg.rawcap = 0;
    std::free(R.fg.real_p);
    R.fg.real_p = nullptr;
    R.fg.real_cap = R.fg.real_bytes = 0;
    std::free(s_fgp.verts);
    std::free(s_fgp.px);
    std::free(s_fgp.py);
    s_fgp.~FgPlanState();
    ::new (&s_fgp) FgPlanState();
}

// The names are forgotten without delete calls: in a new context the same numbers could belong to
// other objects.
void rth_fg_forget_gl_objects() {
    // The snapshot surfaces died with their context; a new one starts cold.
    for (RpSnapshot &r : s_fgp.rp_ls) r = RpSnapshot{};
    s_fgp.rp_ls_new = -1;
}

// broken is acted on by the next rth_fg_present, which invalidates the finished lists and marks
// the current one partial.
void rth_fg_context_lost() {
    GlRenderThread &R = gl_rt();
    abandon_plan();
    R.fg.broken = 1;
}

// Adds a record to the current list. Precise, depth and source notes are remembered until the next
// triangle, which takes them in add_object.
void rth_fg_capture(const RenderThreadRecord *h, const uint8_t *p) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    const int op = h->op;
    if (op == RTOP_FG_SOURCE) {
        if (h->payload_bytes < sizeof R.fg.src) return;
        std::memcpy(R.fg.src, p, sizeof R.fg.src);
        R.fg.src_valid = 1;
        R.fg.src_seen++;
        return;
    }
    if (!captured_op(op)) return;
    // The buffer switch comes before the append, so the first draw into another buffer lands in
    // that buffer's list. A fill names its own place; other draws are placed by the corner of the
    // draw area.
    if (op == RTOP_FILL_RECT)
        switch_buffer(word(p, 0), word(p, 1));
    else if ((op >= 9 && op <= 17) || op == RTOP_DRAW_PROJECTED_TRIANGLE)
        switch_buffer(G.area_x1, G.area_y1);
    if (!append_entry(h, p)) return;
    if (op == RTOP_SET_PRECISE_TRIANGLE) {
        // The positions are 16.16 fixed point: 98304 becomes 1.5.
        R.fg.pc_valid = word(p, 0) != 0;
        if (R.fg.pc_valid)
            for (int k = 0; k < 6; k++) R.fg.pc[k] = static_cast<float>(word(p, 1 + k)) / 65536.0f;
    } else if (op == RTOP_SET_DEPTH_TRIANGLE) {
        R.fg.dz_valid = word(p, 0) != 0;
        if (R.fg.dz_valid) std::memcpy(R.fg.dz, p + 4, sizeof R.fg.dz);
    } else if ((op >= 9 && op <= 12) || op == RTOP_DRAW_PROJECTED_TRIANGLE) {
        add_object(op, p);
    }
}

// Follows the presents, tells flips from repeats, and at a flip decides whether frames are
// generated between the two newest lists. The paths that end without a plan go through no_plan,
// except a short payload, a repeat during a plan and a real frame that could not be kept.
void rth_fg_present(int op, const uint8_t *payload, uint32_t bytes, bool stale) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    if (bytes < PRESENT_PAYLOAD_HEAD) return;
    int32_t v[6];
    for (int k = 0; k < 6; k++) v[k] = word(payload + 44, k);
    FgRect d{v[0], v[1], v[2], v[3]};
    // A wide present carries its height in the third word. The width is what lies between the
    // margins: 426 with an offset of 53 gives 320.
    if (op == RTOP_PRESENT_WIDE) {
        const int vis = G.wide_w - 2 * G.wide_off;
        d.w = vis > 0 ? vis : 320;
        d.h = v[2];
    }
    // The finished lists are invalid after a lost context and the current one lacks its start.
    // Clearing have_last makes this present count as a flip and not as a repeat.
    if (R.fg.broken) {
        R.fg.broken = 0;
        for (int i = 0; i < 4; i++)
            if (i != R.fg.cur) R.fg.lists[i].valid = 0;
        R.fg.have_last = 0;
        R.fg.partial = 1;
    }
    sync_sequence();
    register_buffer(d);

    // Vblanks since the last flip: one repeat and then a flip give 2, which is a 30 Hz picture on
    // a 60 Hz guest.
    const int vblanks = R.fg.vblanks + 1;
    // The same corner as last time means the same picture again. It is counted towards the length
    // of the next flip.
    if (R.fg.have_last && d.x == R.fg.last_dx && d.y == R.fg.last_dy) {
        R.fg.dups++;
        R.fg.vblanks = vblanks;
        if (R.fg.pending) return; // swallowed: the plan is still showing
        no_plan(op, payload, bytes, stale);
        return;
    }
    if (R.fg.pending) abandon_plan();
    R.fg.flips++;
    // Held to 1 to 4, so a long still picture does not make the next flip look like a very long
    // one.
    R.fg.flip_vb = R.fg.have_last ? (vblanks < 4 ? vblanks : 4) : 1;
    R.fg.vblanks = 0;
    R.fg.have_last = 1;
    R.fg.last_dx = d.x, R.fg.last_dy = d.y;
    if (R.fg.cur_buf >= 0) {
        const FgRect &b = R.fg.buf[R.fg.cur_buf];
        // The buffer shown is the one being drawn, so its list is complete now, without waiting
        // for the drawing to move on.
        if (b.x == d.x && b.y == d.y) {
            rotate(d);
            R.fg.cur_buf = -1;
        }
    }
    bool newer_usable = R.fg.newer >= 0;
    if (newer_usable) {
        FgCapList &nl = R.fg.lists[R.fg.newer];
        // A valid newer list has to show the buffer now presented; otherwise the two do not belong
        // together and no plan is made. An invalid one passes here and is refused further down.
        if (!nl.valid || (nl.disp[0] == d.x && nl.disp[1] == d.y)) {
            nl.wide = op == RTOP_PRESENT_WIDE;
            nl.disp[0] = d.x, nl.disp[1] = d.y, nl.disp[2] = d.w, nl.disp[3] = d.h;
            nl.tail[0] = static_cast<uint32_t>(op == RTOP_PRESENT_WIDE ? v[3] : v[4]);
            nl.tail[1] = op == RTOP_PRESENT_WIDE ? 0u : static_cast<uint32_t>(v[5]);
            if (s_fgp.svc.list_shown) s_fgp.svc.list_shown(s_fgp.svc.user, R.fg.newer, nl.wide, nl.disp, nl.tail);
        } else {
            newer_usable = false;
        }
    }
    const double now = now_s();
    const uint64_t now_ns = rt_now_ns();
    const uint64_t last_gen = R.fg.last_gen_ns.load();
    // A generated frame was shown less than half a second ago; problems older than that are not
    // blamed on generation.
    const bool recent = last_gen && now_ns - last_gen <= 499999999ull;
    const bool reproject = s_fgp.reproject.load() != 0;
    if (s_fgp.late.exchange(0)) {
        // Reprojection with under 3 ms of CPU time per generated frame is too cheap to be what
        // made the guest late.
        if (reproject && R.fg.last_cpu_ms < 3.0)
            R.fg.ignored_late++;
        else if (recent)
            trip("guest late");
        else
            R.fg.ignored_late++;
    }
    if (const char *hold = s_fgp.hold_reason.exchange(nullptr)) R.fg.hold_why = hold;

    const double guest_hz = s_fgp.guest_hz.load(), refresh = s_fgp.refresh_hz.load();
    // Until a usable rate is configured, 59.94 Hz stands in, which also keeps the divisions below
    // away from zero.
    const double guest = guest_hz > 1.0 ? guest_hz : 59.94;
    back_pressure(stale, recent, now, guest);
    // The two modes use different breaker settings, so a change of mode sets the breaker up again.
    if (s_fgp.breaker_mode != (reproject ? 1 : 0)) {
        s_fgp.breaker_mode = reproject ? 1 : 0;
        if (s_fgp.svc.breaker_init) {
            if (reproject)
                s_fgp.svc.breaker_init(s_fgp.svc.user, 0.1, 1.0, 1.0);
            else
                s_fgp.svc.breaker_init(s_fgp.svc.user, 0.5, 8.0, 2.0);
        }
    }

    const double period = R.fg.flip_vb / guest;
    const int slots = s_fgp.svc.slots ? s_fgp.svc.slots(period, refresh) : 0;
    R.fg.last_slots = slots;
    // real_ema is the CPU time of one timing frame, fed by frame_close, so a flip over two vblanks
    // costs it twice, plus one swap.
    const double real_cost = R.fg.flip_vb * R.fg.real_ema + R.fg.swap_ema;
    // Time left for generated frames, with 15 percent kept free. For a period of 33.3 ms, two
    // frames of 4 ms and swaps of 1 ms: 28.3 - 9 - 1 = 18.3 ms.
    R.fg.fit_s = 0.85 * period - real_cost - R.fg.swap_ema;
    retire_gen_timing();

    const char *why = nullptr;
    const FgCapList *o = R.fg.older >= 0 ? &R.fg.lists[R.fg.older] : nullptr;
    const FgCapList *nw = R.fg.newer >= 0 ? &R.fg.lists[R.fg.newer] : nullptr;
    // This test has to be first: newer_usable is false when there is no newer list, so the later
    // branches can use nw without a null test.
    if (!newer_usable)
        why = "newer list is another buffer";
    else if (!o || !o->valid)
        why = "older list invalid";
    else if (!nw->valid)
        why = "newer list invalid";
    else if (o->disp[2] != nw->disp[2] || o->disp[3] != nw->disp[3]) {
        // Written to a buffer in the static state because noplan_why keeps the pointer after this
        // call returns.
        std::snprintf(s_fgp.size_why, sizeof s_fgp.size_why, "display size changed %dx%d@%d,%d -> %dx%d@%d,%d",
                      o->disp[2], o->disp[3], o->disp[0], o->disp[1], nw->disp[2], nw->disp[3], nw->disp[0],
                      nw->disp[1]);
        why = s_fgp.size_why;
    } else if (o->wide_w != nw->wide_w)
        why = "wide width changed";
    else if (o->scale <= 0)
        why = "no scale";
    if (why) {
        R.fg.noplan_why = why;
        no_plan(op, payload, bytes, stale);
        return;
    }
    R.fg.noplan_why = "";
    if (!G.hiw && s_fgp.svc.surfaces_ensure) s_fgp.svc.surfaces_ensure(s_fgp.svc.user, nw->wide);

    int n = 0;
    const bool forced = s_fgp.forced.load() != 0;
    const bool brk_open = s_fgp.svc.breaker_open && s_fgp.svc.breaker_open(s_fgp.svc.user, now);
    const bool held = now_ns < s_fgp.hold_until_ns.load();
    if (forced) {
        // Forced mode fills each slot but the real frame's, and at least one: 4 slots give 3
        // frames. Breaker, hold and staleness are passed over.
        n = (slots > 2 ? slots : 2) - 1;
    } else if (brk_open && !held && !stale && s_fgp.svc.plan) {
        cost_ready();
        const double est = s_fgp.svc.cost_estimate ? s_fgp.svc.cost_estimate(s_fgp.svc.user, now, R.fg.fit_s) : 0.0;
        const int ceiling = ceiling_ready() && s_fgp.svc.ceiling_get ? s_fgp.svc.ceiling_get(s_fgp.svc.user, now) : 0;
        const double budget = est > 0 ? R.fg.swap_ema + est : 0.0;
        const double plan_hz = s_fgp.svc.plan_hz ? s_fgp.svc.plan_hz(period, refresh) : refresh;
        n = s_fgp.svc.plan(s_fgp.svc.user, period, plan_hz, real_cost, budget, 0.85, ceiling);
        // A negative answer shows the real frame without adding to the skip counters below.
        if (n < 0) {
            no_plan(op, payload, bytes, stale);
            return;
        }
    }
    if (n <= 0) {
        R.fg.skipped_plan++;
        // One cause is counted per skipped plan, in this order; np_room is left when the planner
        // itself found no space.
        if (!brk_open)
            R.fg.np_brk++;
        else if (stale)
            R.fg.np_stale++;
        else if (held)
            R.fg.np_held++;
        else
            R.fg.np_room++;
        no_plan(op, payload, bytes, stale);
        return;
    }
    const char *reject = camera_fit(n, reproject, *o, *nw);
    // Forced mode goes on without a usable fit.
    if (reject && !forced) {
        R.fg.rejected++;
        R.fg.reject_why = reject;
        no_plan(op, payload, bytes, stale);
        return;
    }
    // The plan: the real frame is shown now and kept for the sequence.
    if (R.fg.real_cap < bytes) {
        void *q = std::realloc(R.fg.real_p, bytes);
        if (!q) {
            no_plan(op, payload, bytes, stale);
            return;
        }
        R.fg.real_p = static_cast<uint8_t *>(q);
        R.fg.real_cap = bytes;
    }
    // The sequence works from this copy, so it does not depend on the record's payload after this
    // call.
    std::memcpy(R.fg.real_p, payload, bytes);
    R.fg.real_bytes = bytes;
    R.fg.real_kept = 0;
    // gl_rth_fg_hold_swap answers while this flag is set, so it has to surround the present
    // exactly. real_kept is cleared first and then tells whether the swap was held back.
    R.fg.capture_real = 1;
    present_now(op, payload, bytes);
    R.fg.capture_real = 0;
    if (s_fgp.svc.keep_real && !R.fg.real_kept) {
        // The real frame could not be kept back and is on screen already:
        // frames generated before it would now come after it.
        R.fg.last_n = 0;
        R.fg.noplan_why = "real frame not kept";
        return;
    }
    if (reproject) snapshot(R.fg.newer);
    R.fg.n = n;
    R.fg.k = 1;
    R.fg.pa = R.fg.older, R.fg.pb = R.fg.newer;
    R.fg.t0 = rt_now_ns();
    R.fg.flip_ns = static_cast<uint64_t>(period * 1e9);
    const double step = s_fgp.svc.step_s ? s_fgp.svc.step_s(period, refresh, n) : period / (n + 1);
    R.fg.step_ns = static_cast<uint64_t>(step * 1e9);
    // A due time within one step from now is kept, so the rhythm runs on from the last plan;
    // anything else starts again now.
    if (R.fg.due < R.fg.t0 || R.fg.due > R.fg.t0 + R.fg.step_ns) R.fg.due = R.fg.t0;
    R.fg.pending = 1;
    R.fg.last_n = n;
    if (s_fgp.svc.sequence_begin)
        s_fgp.svc.sequence_begin(s_fgp.svc.user, n, R.fg.pa, R.fg.pb, R.fg.t0, R.fg.flip_ns, R.fg.step_ns, R.fg.real_p,
                             R.fg.real_bytes);
    // The first tick runs at once; a result of 0 means that no further one has to be scheduled.
    if (s_fgp.svc.tick)
        if (const uint64_t due = s_fgp.svc.tick(s_fgp.svc.user, R.fg.t0)) rt_tick_at(due);
}

} // namespace glr

using namespace glr;

extern "C" {

// The table is copied, so the caller's structure need not live on. Null removes the services and
// turns frame generation off.
void gl_rth_set_fg_services(const GlFgServices *services) {
    GlRenderThread &R = gl_rt();
    s_fgp.have_svc = services != nullptr;
    s_fgp.svc = services ? *services : GlFgServices{};
    // New services keep new state: the breaker, the cost model and the
    // ceiling are set up again when next needed.
    s_fgp.breaker_mode = -1;
    s_fgp.cost_made = s_fgp.ceiling_made = false;
    if (!s_fgp.have_svc) R.fg_on = 0;
}

// Stays off without services, whatever is asked.
void gl_rth_set_fg_on(int on) { gl_rt().fg_on = on && s_fgp.have_svc ? 1 : 0; }

void gl_rth_fg_configure(double guest_hz, double refresh_hz, int forced) {
    s_fgp.guest_hz = guest_hz;
    s_fgp.refresh_hz = refresh_hz;
    s_fgp.forced = forced != 0;
}

void gl_rth_fg_set_reprojection(int on) { s_fgp.reproject = on != 0; }

// Blocks new plans until the given time from now; zero or less ends a hold. The reason is kept as
// a pointer and not copied, so its text has to outlive the call.
void gl_rth_fg_hold(double seconds, const char *reason) {
    const uint64_t span = seconds > 0 ? static_cast<uint64_t>(seconds * 1e9) : 0;
    s_fgp.hold_until_ns = rt_now_ns() + span;
    if (reason) s_fgp.hold_reason.exchange(reason);
}

// Gives the newest snapshot, or 0 when there is none. Each output may be null.
int gl_rth_fg_snapshot(int *list, int *scale, uint32_t *texture) {
    if (s_fgp.rp_ls_new < 0) return 0;
    const RpSnapshot &r = s_fgp.rp_ls[s_fgp.rp_ls_new];
    if (list) *list = r.list;
    if (scale) *scale = r.scale;
    if (texture) *texture = r.tex;
    return 1;
}

// Reads one slot whether or not it is the newest. Unlike gl_rth_fg_snapshot, it needs valid
// pointers for the outputs.
int gl_rth_fg_snapshot_slot(int slot, int32_t *list, uint32_t *texture, uint32_t *fbo, int32_t *w, int32_t *h,
                            int32_t *scale) {
    if (slot < 0 || slot > 1 || !s_fgp.rp_ls[slot].fbo) return 0;
    const RpSnapshot &r = s_fgp.rp_ls[slot];
    *list = r.list, *texture = r.tex, *fbo = r.fbo, *w = r.w, *h = r.h, *scale = r.scale;
    return 1;
}

void gl_rth_fg_note_generated(uint64_t now_ns) { gl_rt().fg.last_gen_ns.exchange(now_ns); }

// Returns the next due time, or 0 when generation is off or nothing is scheduled.
uint64_t gl_rth_fg_tick(uint64_t now_ns) {
    return gl_rt().fg_on.load() && s_fgp.svc.tick ? s_fgp.svc.tick(s_fgp.svc.user, now_ns) : 0;
}

// Returns 1 when the swap of the real frame is to be held back. That is possible just during the
// present that starts a plan, and the owner's keep_real has the last word.
int gl_rth_fg_hold_swap(void) {
    GlRenderThread &R = gl_rt();
    if (!R.fg.capture_real || !s_fgp.svc.keep_real || !s_fgp.svc.keep_real(s_fgp.svc.user)) return 0;
    R.fg.real_kept = 1;
    return 1;
}

// Makes the captured lists unusable but keeps their memory and the known display buffers. The next
// present counts as a flip.
void gl_rth_fg_lists_reset(void) {
    GlRenderThread &R = gl_rt();
    for (FgCapList &l : R.fg.lists) l.valid = 0;
    R.fg.have_last = 0;
    R.fg.cur_buf = -1;
    R.fg.partial = 0;
    R.fg.broken = 0;
    R.fg.pc_valid = R.fg.dz_valid = R.fg.src_valid = 0;
    list_open();
}

void gl_rth_fg_frame_boundary(void) {
    GlRenderThread &R = gl_rt();
    const double hz = s_fgp.guest_hz.load();
    // At 1 Hz or less the guest rate counts as not configured, which also protects the divisions
    // below.
    if (!R.fg_on.load() || hz <= 1.0 || !s_fgp.svc.pace_note) return;
    // The owner is given one guest period and a limit of two: at 60 Hz, 16.7 ms and 33.3 ms. The
    // mark is acted on at the next flip and not here.
    if (s_fgp.svc.pace_note(s_fgp.svc.user, now_s(), 1.0 / hz, 2.0 / hz)) s_fgp.late.exchange(1);
}

} // extern "C"
