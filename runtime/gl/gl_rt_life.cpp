// The render thread's lifecycle: when it may run, start and stop with a
// private VRAM copy, the guest frame boundary, the take (held mode), the
// ring's context callback, the recorders outside the backend table (the
// present, the deferred peek, the wide-triangle note) and the statistics.
// Everything here runs on the emulation thread except the context callback
// and the replay halves, which the render thread calls.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "core/netplay_seam.h"
#include "gl/gl_backend.h"
#include "gl/gl_internal.h"
#include "gl/gl_present.h"
#include "gl/gl_render_thread.h"
#include "gl/gl_renderer_triangle.h"
#include "gl/gl_rt_fg.h"
#include "gl/gl_rt_internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_sw_renderer.h"
#include "hdtex/gpu_hd_textures.h"
#include "present/present_thread_gl.h"

namespace glr {

namespace {
GlRenderThread s_render_thread;
} // namespace

GlRenderThread &gl_rt() { return s_render_thread; }

namespace {

constexpr uint64_t kRingBytes = 0x2000000;
constexpr size_t kVramBytes = size_t{kVramW} * kVramH * 2;

// The present thread's run, and the deferred peek: the render thread
// reads into the buffer and publishes the ticket; the caller collects it
// later. No caller pointer is kept.
struct RtLifeState {
    int pt_on = 0;
    std::mutex peek_mtx;
    std::vector<uint16_t> peek_words;
    uint64_t peek_issued = 0; // emulation thread
    std::atomic<uint64_t> peek_done{0};
};
RtLifeState s_life;

// The present thread's start and end (its messages included) belong to it.
void start_present_thread() {
    if (!s_life.pt_on && pt_begin()) s_life.pt_on = 1;
}

void end_present_thread() {
    if (!s_life.pt_on) return;
    pt_end();
    s_life.pt_on = 0;
}

// The ring's timer: frame generation's next due time while it runs.
uint64_t rth_tick(void *, uint64_t now_ns) { return gl_rth_fg_tick(now_ns); }

void release_held() {
    GlRenderThread &R = gl_rt();
    std::memcpy(R.rth_vram_priv, R.rth_vram_pub, kVramBytes);
    rth_bind_vram(R.rth_vram_priv);
    rth_mirrors_refresh();
    rt_release();
}

} // namespace

// Tests, between cases: the render thread stopped and every record of its
// modules at its first values (the capture buffers freed).
void gl_rt_reset() {
    if (s_render_thread.rth_on) gl_renderer_render_thread_stop();
    rt_reset();
    rth_fg_state_reset();
    rth_exec_reset();
    s_render_thread.~GlRenderThread();
    ::new (&s_render_thread) GlRenderThread();
    s_life.~RtLifeState();
    ::new (&s_life) RtLifeState();
}

void rth_bind_vram(uint16_t *vram) {
    GlContext &G = gl_context();
    G.vram = vram;
    sw_rebind_vram(vram);
    gpu_hd_textures_bind_vram(vram);
}

// Only under native authority is the private copy the truth that the
// public one lacks. Otherwise the GPU core writes its uploads into the
// public copy itself and the GL surfaces, read back on demand, carry the
// rest; copying the private one over would undo an upload in progress.
void rth_take(const char *reason) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    if (!R.rth_on || rt_on_render_thread() || rt_held()) return;
    rt_acquire(reason);
    if (G.hd_native_authority) std::memcpy(R.rth_vram_pub, R.rth_vram_priv, kVramBytes);
    rth_bind_vram(R.rth_vram_pub);
}

void rth_peek_replay(int x, int y, int w, int h, uint64_t ticket) {
    std::lock_guard<std::mutex> g(s_life.peek_mtx);
    s_life.peek_words.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    if (gl_renderer_fbo_peek(x, y, w, h, s_life.peek_words.data())) s_life.peek_done.store(ticket);
}

void gl_rth_ctx(void *, int32_t take) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    if (take) {
        qv_sdl_gl_make_current(G.win, G.ctx);
        return;
    }
    if (rt_on_render_thread() && R.fg_on.load()) rth_fg_context_lost();
    if (p_glFlush) p_glFlush();
    qv_sdl_gl_make_current(G.win, nullptr);
    // The render thread is not SDL's own: the storage SDL keeps for it (its
    // current context) is released with the context, or it outlives the
    // thread.
    if (rt_on_render_thread()) qv_sdl_thread_exit();
    if (rt_on_render_thread()) rth_frame_taint();
}

} // namespace glr

using namespace glr;

extern "C" {

int gl_rth_eligible(void) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    if (!G.raster_ok || !G.ctx) return 0;
    if (G.cpu_auth_dual || G.depth24_skip_up) return 0;
    if (G.hd_native_authority && R.rth_a0_open) return 0;
    if (gpu_display_is_depth24()) return 0;
    if (gl_renderer_interpolation_owns_cadence() || G.pass_active) return 0;
    if (psx_seam_netplay_active()) return 0;
    return gr_backend() == 1;
}

int gl_renderer_render_thread_start(int frames) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    if (R.rth_on) return 1;
    if (!G.ctx || !G.raster_ok || !G.vram || !gl_rth_eligible()) return 0;
    auto *priv = static_cast<uint16_t *>(std::malloc(kVramBytes));
    if (!priv) return 0;
    qv_sdl_set_hint("SDL_MAC_OPENGL_ASYNC_DISPATCH", "1");
    flush_draw_batches(6001, 6002);
    flush_uploads_if_pending();
    std::memcpy(priv, G.vram, kVramBytes);
    rth_mirrors_refresh();
    R.rth_vram_pub = G.vram;
    R.rth_vram_priv = priv;
    R.rthe_flat_bd = R.rthe_vp_w = R.rthe_bg_full = -1;
    rth_bind_vram(priv);
    R.rth_on = 1;
    rth_frame_reset();
    rth_fg_reset();
    start_present_thread();
    const RenderThreadConfig cfg{kRingBytes, frames <= 0 ? 1 : frames > 8 ? 8 : frames, gl_rth_exec, gl_rth_ctx,
                                 nullptr, rth_tick};
    if (rt_start(&cfg)) {
        gr_refresh_backend();
        return 1;
    }
    end_present_thread();
    R.rth_on = 0;
    rth_bind_vram(R.rth_vram_pub);
    std::free(priv);
    R.rth_vram_priv = nullptr;
    return 0;
}

void gl_renderer_render_thread_stop(void) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    if (!R.rth_on) return;
    const bool held = rt_held() != 0;
    rt_stop();
    end_present_thread();
    if (!held && G.hd_native_authority) std::memcpy(R.rth_vram_pub, R.rth_vram_priv, kVramBytes);
    rth_bind_vram(R.rth_vram_pub);
    R.rth_on = 0;
    std::free(R.rth_vram_priv);
    R.rth_vram_priv = nullptr;
    gr_refresh_backend();
}

void gl_renderer_render_thread_frame_boundary(void) {
    GlRenderThread &R = gl_rt();
    if (!R.rth_on) return;
    gl_rth_fg_frame_boundary();
    const bool eligible = gl_rth_eligible() != 0;
    if (rt_held()) {
        if (eligible) release_held();
    } else if (!eligible) {
        rth_take("ineligible");
    }
    if (!rt_held() && (R.rthf_want.load() || R.fg_on.load())) {
        if (auto *p = static_cast<uint32_t *>(rt_cmd_begin(RTOP_FRAME_CLOSE, 0, 4))) {
            p[0] = 0;
            rt_cmd_commit();
        }
    }
    rt_frame_end();
}

void gl_renderer_render_thread_sync(const char *reason) { rth_take(reason); }

int gl_renderer_render_thread_active(void) { return gl_rt().rth_on; }

void gl_renderer_note_wide_triangle_recovery(int rescued) {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    if (rth_recording()) {
        if (auto *p = static_cast<int32_t *>(rth_begin(RTOP_NOTE_WIDE_TRIANGLE_RECOVERY, 0, 4, "oversize"))) {
            p[0] = rescued;
            rt_cmd_commit();
            return;
        }
    }
    if (rescued && G.raster_ok && G.wide_cur) R.wide_triangle_recovery_count++;
}

int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t *dst) {
    GlContext &G = gl_context();
    if (rth_recording() && !gpu_display_is_depth24()) {
        if (!G.raster_ok || !G.ctx || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > kVramW || y + h > kVramH) return 0;
        if (auto *p = static_cast<uint8_t *>(rth_begin(RTOP_FBO_PEEK, 0, 24, "oversize"))) {
            const int32_t r[4] = {x, y, w, h};
            const uint64_t ticket = ++s_life.peek_issued;
            std::memcpy(p, r, 16);
            std::memcpy(p + 16, &ticket, 8);
            rt_cmd_commit();
            return 1;
        }
    }
    rth_take("depth24");
    return gl_renderer_fbo_peek(x, y, w, h, dst);
}

uint64_t gl_renderer_fbo_peek_deferred_ticket(void) { return s_life.peek_issued; }

int gl_renderer_fbo_peek_deferred_collect(uint64_t ticket, uint16_t *dst, size_t capacity) {
    if (!ticket || !dst) return 0;
    std::lock_guard<std::mutex> g(s_life.peek_mtx);
    if (s_life.peek_done.load() != ticket) return 0;
    const size_t n = s_life.peek_words.size() < capacity ? s_life.peek_words.size() : capacity;
    std::memcpy(dst, s_life.peek_words.data(), n * 2);
    return 1;
}

int rth_record_present(int op, int count, const int32_t *values) {
    GlRenderThread &R = gl_rt();
    if ((op != RTOP_PRESENT_VRAM && op != RTOP_PRESENT_WIDE) || !rth_recording()) return 0;
    PresentOverlaySet set;
    present_overlays_gather(&set);
    present_overlays_recorded();
    const size_t bytes = present_payload_size(&set);
    if (bytes > UINT32_MAX) {
        rth_take("present_oversize");
        return 0;
    }
    auto *p = static_cast<uint8_t *>(
        rth_begin(static_cast<uint16_t>(op), 0, static_cast<uint32_t>(bytes), "present_oversize"));
    if (!p) return 0;
    present_payload_write(p, bytes, &set, count, values);
    rt_cmd_commit();
    R.rth_presents++;
    return 1;
}

void gl_renderer_render_thread_waits(uint64_t out[2]) {
    if (!out) return;
    RenderThreadStats st;
    rt_get_stats(&st);
    out[0] = st.frame_wait_ns;
    out[1] = st.space_wait_ns;
}

int gl_renderer_render_thread_json(char *buf, int size) {
    GlRenderThread &R = gl_rt();
    if (!buf || size <= 0) return 0;
    RenderThreadStats st;
    rt_get_stats(&st);
    RenderThreadAcquireEvent ev[16];
    const int nev = rt_acquire_events(ev, 16);
    using ull = unsigned long long;
    int n = std::snprintf(
        buf, static_cast<size_t>(size),
        "\"active\":%d,\"held\":%d,\"max_frames\":%d,\"records\":%llu,\"bytes\":%llu,\"frames_produced\":%llu,"
        "\"frames_consumed\":%llu,\"presents\":%llu,\"presents_stale\":%llu,\"acquires\":%llu,\"releases\":%llu,"
        "\"oversize\":%llu,\"backpressure_waits\":%llu,\"backpressure_ms\":%.3f,\"ring_full_waits\":%llu,"
        "\"ring_full_ms\":%.3f,\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f,\"render_idle_ms\":%.3f,"
        "\"ring_high_water\":%llu,\"recent_acquires\":[",
        R.rth_on, st.held, st.max_frames_ahead, (ull)st.records, (ull)st.bytes, (ull)st.frames_submitted,
        (ull)st.frames_done, (ull)R.rth_presents.load(), (ull)R.rth_presents_stale.load(), (ull)st.acquires,
        (ull)st.releases, (ull)st.oversize, (ull)st.frame_waits, (double)st.frame_wait_ns / 1e6, (ull)st.space_waits,
        (double)st.space_wait_ns / 1e6, (double)st.acquire_ns / 1e6, (double)st.busy_ns / 1e6, (double)st.idle_ns / 1e6,
        (ull)st.peak_fill);
    for (int i = 0; i < nev; i++) {
        if (n <= 0 || n >= size) return n < 0 ? 0 : size - 1;
        n += std::snprintf(buf + n, static_cast<size_t>(size - n), "%s{\"frame\":%llu,\"wait_us\":%.1f,\"reason\":\"%s\"}",
                           i ? "," : "", (ull)ev[i].frame, (double)ev[i].wait_ns / 1e3, ev[i].reason);
    }
    if (n <= 0 || n >= size) return n < 0 ? 0 : size - 1;
    n += std::snprintf(buf + n, static_cast<size_t>(size - n), "],");
    if (n <= 0 || n >= size) return n < 0 ? 0 : size - 1;
    return n + gl_renderer_present_thread_json(buf + n, size - n);
}

} // extern "C"
