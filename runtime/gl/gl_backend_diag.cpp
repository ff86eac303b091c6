// The OpenGL backend's diagnostics: ring getters, reads and comparisons
// of the native VRAM copy, the scale state and the dual-raster switch.
// Counters of parts not built yet (the render thread) read 0.
#include <cstdlib>
#include <cstring>

#include "diag/debug_server.h"
#include "gl/gl_backend_diag.h"
#include "gl/gl_hires.h"
#include "gl/gl_internal.h"
#include "gl/gl_present.h"
#include "gl/gl_render_thread.h"
#include "gl/gl_rt_internal.h"
#include "gl/gl_wide.h"

using namespace glr;

namespace {

// Both are needed: the VRAM readers below issue GL calls and test this first, returning 0 when it
// fails.
bool pipeline_up() { return gl_context().raster_ok && gl_context().ctx; }

// Holds sums rather than averages, so two kinds merge by adding their fields. Only total_max is
// different and merges by taking the larger.
struct PerfBucket {
    uint64_t n, total_sum, total_max, emu_sum, present_sum, prims_sum, batches_sum;
};
// The frames the host's frame loop timed, per kind (0 4:3, 1 wide), and
// the backend's counters at the previous note.
struct FramePerf {
    // Indexed by GlFramePerf's wide flag reduced to 0 or 1.
    PerfBucket kind[2];
    uint64_t prims_seen, batches_seen;
    // False until the first note, whose counter differences would span everything drawn before it
    // and are therefore dropped.
    bool started;
};
FramePerf s_perf;

// Packs the rectangle into the native copy so that reading it is exact.
void pack_rect(int x0, int y0, int x1, int y1) {
    GlContext &G = gl_context();
    // Corners are inclusive. Pending uploads go first so that the pack sees them; the rectangle
    // then joins whatever was already waiting to be packed, and the flush handles both.
    flush_uploads_if_pending();
    dirty_grow(G.pack_dirty, x0, y0, x1, y1);
    pack_flush();
}

// The largest scale from 32 down to 2 whose 1024 * n width fits D and whose n * n * 4 MiB fits the
// budget; a D or budget of 0 lifts that limit. With D = 16384 and 512 MiB the width allows 16, but
// 16 costs 1024 MiB and 12 costs 576, so the answer is 11 (484 MiB). Scale 1 is returned without
// any test.
int largest_surface_scale(int D) {
    GlContext &G = gl_context();
    for (int n = 32; n >= 2; n--)
        if ((D <= 0 || 1024 * n <= D) &&
            (G.vram_budget == 0 || static_cast<uint64_t>(n) * n * 4 * 1048576ull <= G.vram_budget))
            return n;
    return 1;
}

} // namespace

extern "C" {

const char *gl_renderer_coh_kind_name(int kind) {
    // The position is the kind number passed to coh_record, so a new kind goes at the end and the
    // bound below moves with it.
    static const char *const names[] = {"?",    "flush",  "fill",   "copy_src", "copy", "draw",
                                        "pack", "ensure", "present", "upload",  "peek", "diff"};
    return kind >= 1 && kind <= 11 ? names[kind] : "?";
}

void gl_renderer_runtime_diag(uint64_t out[6]) {
    GlContext &G = gl_context();
    // The length comes from the context's array, which must therefore not outgrow the caller's six
    // words.
    if (out) std::memcpy(out, G.rt_up_diag, sizeof G.rt_up_diag);
}

uint64_t gl_renderer_wide_triangle_recovery_count(void) { return gl_rt().wide_triangle_recovery_count.load(); }

uint64_t gl_renderer_coh_total(void) { return gl_context().coh_seq; }

int gl_renderer_coh_get(uint64_t sequence, GlCoherenceEvent *out) {
    GlContext &G = gl_context();
    // With T events recorded, only T - kCohRing to T - 1 can still be read; older slots have been
    // overwritten. Testing for a sequence at or past the end first keeps the unsigned subtraction
    // from wrapping. The mask used as the slot index needs kCohRing to be a power of two.
    if (!out || sequence >= G.coh_seq || G.coh_seq - sequence > kCohRing) return 0;
    *out = G.coh_ring[sequence & (kCohRing - 1)];
    return 1;
}

uint64_t gl_renderer_pres_total(void) { return gl_renderer_present_probe_total(); }

// The record in its 36-byte little-endian form: frame, time in ms, kind,
// back-buffer centre RGB, GL error, source and destination rectangles,
// source centre RGB and the sampled flag.
int gl_renderer_pres_get(uint64_t sequence, void *out36) {
    GlPresentProbe p;
    if (!out36 || !gl_renderer_present_probe_get(sequence, &p)) return 0;
    uint8_t *o = static_cast<uint8_t *>(out36);
    // With three-byte colours and four-value rectangles the fields take 4 + 4 + 1 + 3 + 2 + 8 + 8
    // + 3 + 1 = 34 bytes, so the last two stay zero.
    std::memset(o, 0, 36);
    // Writes the low bytes first and advances o, so the order of the calls is the record's layout
    // and the host's byte order does not matter: 0x0102 in two bytes becomes 02 01.
    auto put = [&o](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; i++) *o++ = uint8_t(v >> (8 * i));
    };
    put(p.frame, 4);
    put(p.ticks, 4);
    put(uint8_t(p.kind), 1);
    for (uint8_t c : p.dst_rgb) put(c, 1);
    put(p.gl_error, 2);
    for (uint16_t v : p.src) put(v, 2);
    for (uint16_t v : p.dst) put(v, 2);
    for (uint8_t c : p.src_rgb) put(c, 1);
    put(p.src_read, 1);
    return 1;
}

void gl_renderer_batch_diag(uint64_t out[9]) {
    GlContext &G = gl_context();
    if (!out) return;
    out[0] = G.batch_total;
    // The reason counters follow the total, so they may take at most eight words.
    std::memcpy(out + 1, G.batch_reason, sizeof G.batch_reason);
}

int gl_renderer_batch_sites(int half, int32_t codes[], uint64_t counts[], int capacity) {
    GlContext &G = gl_context();
    if (capacity < 1 || !codes || !counts) return 0;
    // One table holds two halves of 128 sites; any non-zero half selects the second.
    const BatchSite *base = G.batch_sites + (half == 0 ? 0 : 128);
    int n = 0;
    // Code 0 marks an empty slot. Used ones are packed to the front of the output, and entries
    // past the returned count are left untouched.
    for (int i = 0; i < 128 && n < capacity; i++)
        if (base[i].code) {
            codes[n] = base[i].code;
            counts[n] = base[i].count;
            n++;
        }
    return n;
}

int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t *out) {
    GlContext &G = gl_context();
    gl_renderer_render_thread_sync("fbo_peek");
    // Compared as x > width - w, so an x near INT_MAX cannot wrap the sum.
    if (!pipeline_up() || !out || x < 0 || y < 0 || w <= 0 || h <= 0 || x > kVramW - w || y > kVramH - h)
        return 0;
    pack_rect(x, y, x + w - 1, y + h - 1);
    coh_record(10, x, y, x + w - 1, y + h - 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, G.raw_fbo);
    // Rows are packed 16-bit words. Under the default alignment of 4 an odd width would be padded,
    // w = 3 taking 8 bytes a row instead of 6, and the read would run past the caller's buffer.
    p_glPixelStorei(GL_PACK_ALIGNMENT, 2);
    p_glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return 1;
}

int gl_renderer_vram_diff(uint32_t *mismatches, int32_t bbox[4], uint64_t xy[8], int32_t values[8]) {
    GlContext &G = gl_context();
    gl_renderer_render_thread_sync("vram_diff");
    if (!pipeline_up() || !G.vram) return 0;
    uint16_t *gl = static_cast<uint16_t *>(std::malloc(kVramW * kVramH * sizeof(uint16_t)));
    if (!gl) return 0;
    pack_rect(0, 0, kVramW - 1, kVramH - 1);
    coh_record(11, 0, 0, kVramW - 1, kVramH - 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, G.raw_fbo);
    // The default pack alignment is enough here: a row is 1024 * 2 = 2048 bytes, already a
    // multiple of 4.
    p_glReadPixels(0, 0, kVramW, kVramH, GL_RED_INTEGER, GL_UNSIGNED_SHORT, gl);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    uint32_t count = 0;
    int samples = 0;
    // Starts inverted, so the first mismatch sets all four sides.
    int32_t box[4] = {kVramW, kVramH, -1, -1};
    for (int y = 0; y < kVramH; y++)
        for (int x = 0; x < kVramW; x++) {
            const uint16_t sw = G.vram[y * kVramW + x], g = gl[y * kVramW + x];
            if (sw == g) continue;
            count++;
            if (x < box[0]) box[0] = x;
            if (y < box[1]) box[1] = y;
            if (x > box[2]) box[2] = x;
            if (y > box[3]) box[3] = y;
            // Takes mismatches 1, 978, 1955 and so on, which spreads the eight samples over a
            // large difference instead of spending them on its first pixels.
            if (samples < 8 && (count - 1) % 977 == 0) {
                if (xy) xy[samples] = static_cast<uint64_t>(y) << 32 | static_cast<uint32_t>(x);
                if (values) values[samples] = static_cast<int32_t>(static_cast<uint32_t>(sw) << 16 | g);
                samples++;
            }
        }
    std::free(gl);
    if (mismatches) *mismatches = count;
    if (bbox) std::memcpy(bbox, box, sizeof box);
    // Equal copies give 1, which keeps 0 free for failure.
    return samples + 1;
}

void gl_renderer_diag(int32_t *gpu_dirty, int32_t pending[5], int32_t pack[5]) {
    GlContext &G = gl_context();
    if (gpu_dirty) *gpu_dirty = G.gpu_dirty;
    if (pending) {
        std::memset(pending, 0, 5 * sizeof(int32_t));
        // The number of queued rectangles, followed by the box around all of them. Rectangles (0,
        // 0, 10, 10) and (20, 5, 30, 8) give 2, 0, 0, 30, 10; an empty queue gives five zeros.
        pending[0] = G.up_nrects;
        for (int i = 0; i < G.up_nrects; i++) {
            const int *r = G.up_rects[i];
            if (i == 0 || r[0] < pending[1]) pending[1] = r[0];
            if (i == 0 || r[1] < pending[2]) pending[2] = r[1];
            if (i == 0 || r[2] > pending[3]) pending[3] = r[2];
            if (i == 0 || r[3] > pending[4]) pending[4] = r[3];
        }
    }
    if (pack) {
        // The corners are copied even when the valid flag is 0, so read the flag first.
        pack[0] = G.pack_dirty.valid;
        pack[1] = G.pack_dirty.x0;
        pack[2] = G.pack_dirty.y0;
        pack[3] = G.pack_dirty.x1;
        pack[4] = G.pack_dirty.y1;
    }
}

uint64_t gl_renderer_perf_prim_split(double *textured_share) {
    GlContext &G = gl_context();
    if (textured_share)
        *textured_share =
            G.scene_prims ? static_cast<double>(G.scene_prims_tex) / static_cast<double>(G.scene_prims) : 0.0;
    return G.scene_prims;
}

void gl_renderer_scene_prim_counts(uint64_t *all, uint64_t *textured) {
    GlContext &G = gl_context();
    if (all) *all = G.scene_prims;
    if (textured) *textured = G.scene_prims_tex;
}

void gl_renderer_perf_note_frame(const GlFramePerf *f) {
    GlContext &G = gl_context();
    if (!f) return;
    const uint64_t prims = G.scene_prims - s_perf.prims_seen, batches = G.batch_total - s_perf.batches_seen;
    // The baseline moves before the first-note test, so the second note counts one frame's work
    // only.
    s_perf.prims_seen = G.scene_prims;
    s_perf.batches_seen = G.batch_total;
    if (!s_perf.started) {
        s_perf.started = true;
        return;
    }
    PerfBucket &b = s_perf.kind[f->wide ? 1 : 0];
    b.n++;
    b.total_sum += f->total_us;
    if (f->total_us > b.total_max) b.total_max = f->total_us;
    b.emu_sum += f->emu_cpu_us;
    b.present_sum += f->present_us;
    b.prims_sum += prims;
    b.batches_sum += batches;
}

// Zeroing the baseline is harmless because started is cleared too: the next note's oversized
// difference is discarded.
void gl_renderer_perf_reset(void) { s_perf = FramePerf{}; }

int gl_renderer_perf_aggregate(int filter, uint64_t out[18]) {
    if (!out) return 0;
    std::memset(out, 0, 18 * sizeof(uint64_t));
    // A copy, so merging the wide bucket into it for any other filter leaves the stored sums
    // alone.
    PerfBucket b = filter == 1 ? s_perf.kind[1] : s_perf.kind[0];
    if (filter != 0 && filter != 1) {
        const PerfBucket &w = s_perf.kind[1];
        b.n += w.n;
        b.total_sum += w.total_sum;
        if (w.total_max > b.total_max) b.total_max = w.total_max;
        b.emu_sum += w.emu_sum;
        b.present_sum += w.present_sum;
        b.prims_sum += w.prims_sum;
        b.batches_sum += w.batches_sum;
    }
    if (!b.n) return 0;
    out[0] = b.n;
    // Dividing after the merge weighs every frame equally: two frames of 10000 and one of 40000
    // average 20000.
    out[1] = b.total_sum / b.n;
    out[2] = b.total_max;
    out[3] = b.emu_sum / b.n;
    out[4] = b.present_sum / b.n;
    // Multiplied before dividing to keep two decimals: 250 primitives over 2 frames give 12500,
    // meaning 125.00. Words not assigned here stay 0.
    out[9] = b.prims_sum * 100 / b.n;
    out[15] = b.batches_sum * 100 / b.n;
    return b.n > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(b.n);
}

uint64_t gl_renderer_perf_ticks(void) { return qv_sdl_get_performance_counter(); }
uint64_t gl_renderer_perf_frequency(void) { return qv_sdl_get_performance_frequency(); }

int gl_renderer_scale_info(GlScaleInfo *out) {
    GlContext &G = gl_context();
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    out->requested_scale = G.req_scale;
    out->gl_max_dim = G.gl_max_dim;
    out->gl_clamp_reason = G.scale_clamp_reason;
    out->gl_alloc_retries = G.scale_alloc_retries;
    out->gl_budget_mib = static_cast<int32_t>(G.vram_budget >> 20);
    // Without a working pipeline these sizes and scales stay 0 from the memset, while the request
    // and the limits are still reported.
    if (G.raster_ok) {
        out->effective_scale = G.out_scale;
        out->fbo_w = 1024 * G.hr_alloc;
        out->fbo_h = 512 * G.hr_alloc;
        out->hr_scale = G.hr_scale;
        out->alloc_scale = G.alloc_scale;
    }
    out->windowed = G.hiw;
    if (G.hiw_n > 0) {
        // The tile of the last displayed span, else the first.
        const HiresWindow *t = &G.hiw_t[0];
        for (int i = 0; i < G.hiw_n && i < kHiresWindows; i++)
            if (G.hiw_t[i].x0 <= G.hiw_last_x0 && G.hiw_last_x1 <= G.hiw_t[i].x1) {
                t = &G.hiw_t[i];
                break;
            }
        out->hires_window_x = t->x0;
        out->hires_window_w = t->x1 - t->x0;
        // x1 is exclusive: a tile from 0 to 640 at scale 4 reports 2560 x 2048.
        out->hires_fbo_w = (t->x1 - t->x0) * G.out_scale;
        out->hires_fbo_h = 512 * G.out_scale;
        uint64_t bytes = 0;
        // Memory is summed over all tiles, unlike the position and size above, which describe one.
        for (int i = 0; i < G.hiw_n && i < kHiresWindows; i++) bytes += hiw_cost(G.hiw_t[i].x1 - G.hiw_t[i].x0);
        out->hires_window_mib = static_cast<int32_t>(bytes >> 20);
    }
    out->hires_window_tiles = G.hiw_n;
    out->hires_window_grows = static_cast<int32_t>(G.hiw_grows);
    const int D = G.gl_max_dim;
    if (D > 0) {
        int n = largest_surface_scale(D);
        // Allows 512 pixels of D per scale step where the whole-VRAM surface needs 1024. D = 8192
        // gives n at most 8 and reach 16, so 16 is reported; n wins only when D is below 512,
        // where reach is 0 and n is 1.
        const int reach = D / 512 < 32 ? D / 512 : 32;
        out->gl_max_scale = reach > n ? reach : n;
    } else {
        // With no dimension limit the budget alone decides, 256 MiB giving 8, and with neither the
        // cap of 32 stands.
        out->gl_max_scale = G.vram_budget ? largest_surface_scale(0) : 32;
    }
    if (G.ctx && G.win) qv_sdl_get_window_size_in_pixels(G.win, &out->window_w, &out->window_h);
    return G.raster_ok;
}

int gl_renderer_set_cpu_auth_dual(int on) {
    GlContext &G = gl_context();
    gl_renderer_render_thread_sync("set_cpu_auth_dual");
    G.cpu_auth_dual = on != 0;
    // Entering the mode drops the pending dirty state in both directions, since no copy between
    // the two sides is owed any more. Leaving it changes only the flag. Texture banks are refused
    // while it is on.
    if (G.cpu_auth_dual) {
        G.gpu_dirty = 0;
        G.cpu_dirty.valid = 0;
    }
    return G.cpu_auth_dual;
}

int gl_renderer_cpu_auth_dual(void) { return gl_context().cpu_auth_dual; }

void gl_renderer_invalidate_present(void) {
    GlContext &G = gl_context();
    // Sets every bit, so each entry reads as dirty whatever its width.
    std::memset(G.present_dirty, 0xFF, sizeof G.present_dirty);
    G.last_present_path = -1;
    G.force_present_remaining = 8;
}

void gl_renderer_backdrop_phase_set(int mode, int thresh) {
    GlContext &G = gl_context();
    if (mode >= 0) G.ws_bd_phase_mode = mode;
    if (thresh >= 0) G.ws_bd_phase_thresh = thresh;
}

void gl_renderer_backdrop_phase_get(int *mode, int *thresh) {
    GlContext &G = gl_context();
    if (mode) *mode = G.ws_bd_phase_mode;
    if (thresh) *thresh = G.ws_bd_phase_thresh;
}

// Copies the figures as they stand, without the render-thread sync the VRAM readers make. Any
// pointer may be null.
void gl_renderer_backdrop_stretch_diag(uint64_t *applied, uint64_t *prims, int32_t *cur, int32_t *base,
                                       int32_t *width, int32_t *offset) {
    GlContext &G = gl_context();
    if (applied) *applied = G.bdg_applied;
    if (prims) *prims = G.bdg_prims;
    if (cur) *cur = G.wide_cur;
    if (base) *base = G.wide_cur_base;
    if (width) *width = G.wide_w;
    if (offset) *offset = G.wide_off;
}

} // extern "C"
