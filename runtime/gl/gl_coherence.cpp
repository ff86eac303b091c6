// Keeping the three VRAM copies coherent: the CPU copy the software
// rasteriser draws into, the native 16-bit texture textured draws sample,
// and the upscaled surface GL draws into. CPU writes are queued on a
// coalescing upload list and applied before the next GL operation; GL
// results are packed into the native texture and read back into the CPU
// copy only when someone reads it, and never in the CPU-authority modes.
#include <cstring>

#include "diag/debug_server.h"
#include "diag/diag_recorders.h"
#include "gl/gl_backend.h"
#include "gl/gl_hires.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_thread.h"
#include "gl/gl_present.h"
#include "gpu/gpu.h"
#include "core/netplay_seam.h"
#include "psx_env.h"

namespace glr {

namespace {

// The module's environment switches; the environment's cache links each by
// its address, so the record is never copied or re-initialised.
struct CoherenceEnv {
    PsxEnvSwitch perf_diag = PSX_ENV_SWITCH("PSX_RUNTIME_PERF_DIAG", 0);
    PsxEnvSwitch pbo_upload = PSX_ENV_SWITCH("PSX_GL_PBO_UPLOAD", 0);
};
CoherenceEnv s_env;

bool perf_diag() { return psx_env_flag(&s_env.perf_diag) != 0; }

uint64_t ticks() { return qv_sdl_get_performance_counter(); }

// Bits 5..9 of a 15-bit word widened to 8 bits without replicating the
// top bits into the low three: the surface stores k * 8 / 255.
void convert_rect(int x0, int y0, int w, int h) {
    GlContext &G = gl_context();
    uint8_t *out = G.conv;
    for (int y = y0; y < y0 + h; y++) {
        const uint16_t *row = G.vram + y * kVramW + x0;
        for (int i = 0; i < w; i++) {
            const uint16_t p = row[i];
            out[0] = static_cast<uint8_t>((p & 31) << 3);
            out[1] = static_cast<uint8_t>(((p >> 5) & 31) << 3);
            out[2] = static_cast<uint8_t>(((p >> 10) & 31) << 3);
            out[3] = (p & 0x8000) ? 255 : 0;
            out += 4;
        }
    }
}

} // namespace

// The two stencil passes that give every written pixel its mask bit in
// stencil bit 0: STP-0 texels write 0, STP-1 texels write 1.
void upload_passes() {
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(1);
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    p_glStencilFunc(GL_ALWAYS, 0, 1);
    blit_pass(1);
    p_glStencilFunc(GL_ALWAYS, 1, 1);
    blit_pass(2);
}

void present_mark(int x0, int y0, int x1, int y1) {
    GlContext &G = gl_context();
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > kVramW - 1) x1 = kVramW - 1;
    if (y1 > kVramH - 1) y1 = kVramH - 1;
    if (x1 < x0 || y1 < y0) return;
    const int c0 = x0 >> 4, c1 = x1 >> 4;
    const uint64_t cols = (c1 - c0 == 63 ? ~0ull : ((1ull << (c1 - c0 + 1)) - 1)) << c0;
    for (int r = y0 >> 4; r <= y1 >> 4; r++) G.present_dirty[r] |= cols;
    G.probe_dirty_marks++;
}

// The ring has no reader but the debug server: it records only while the
// recorders are on (a plain run would fill its 1 MiB); the present's dirty
// marks are made in every run.
void coh_record(int kind, int x0, int y0, int x1, int y1) {
    if (kind == 1 || kind == 2 || kind == 4 || kind == 5) present_mark(x0, y0, x1, y1);
    if (!g_diag_recorders_on) return;
    GlContext &G = gl_context();
    GlCoherenceEvent &e = G.coh_ring[G.coh_seq % kCohRing];
    G.coh_seq++;
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.kind = static_cast<uint8_t>(kind);
    e.pad = 0;
    e.x0 = static_cast<int16_t>(x0);
    e.y0 = static_cast<int16_t>(y0);
    e.x1 = static_cast<int16_t>(x1);
    e.y1 = static_cast<int16_t>(y1);
    e.pad2 = 0;
}

void up_add(int x0, int y0, int x1, int y1) {
    GlContext &G = gl_context();
    if (x1 > kVramW - 1) x1 = kVramW - 1;
    if (y1 > kVramH - 1) y1 = kVramH - 1;
    if (x1 < x0 || y1 < y0) return;
    for (int i = 0; i < G.up_nrects; i++) {
        int *e = G.up_rects[i];
        if (x0 >= e[0] && y0 >= e[1] && x1 <= e[2] && y1 <= e[3]) return;
        if (x0 <= e[0] && y0 <= e[1] && x1 >= e[2] && y1 >= e[3]) {
            e[0] = x0, e[1] = y0, e[2] = x1, e[3] = y1;
            return;
        }
        if (e[1] == y0 && e[3] == y1 && e[2] + 1 >= x0 && e[0] - 1 <= x1) {
            if (x0 < e[0]) e[0] = x0;
            if (x1 > e[2]) e[2] = x1;
            return;
        }
        if (e[0] == x0 && e[2] == x1 && e[3] + 1 >= y0 && e[1] - 1 <= y1) {
            if (y0 < e[1]) e[1] = y0;
            if (y1 > e[3]) e[3] = y1;
            return;
        }
    }
    if (G.up_nrects == kUpMax) {
        if (G.raster_ok) {
            flush_cpu_upload();
        } else {
            int b[4] = {x0, y0, x1, y1};
            for (int i = 0; i < G.up_nrects; i++) {
                const int *e = G.up_rects[i];
                if (e[0] < b[0]) b[0] = e[0];
                if (e[1] < b[1]) b[1] = e[1];
                if (e[2] > b[2]) b[2] = e[2];
                if (e[3] > b[3]) b[3] = e[3];
            }
            std::memcpy(G.up_rects[0], b, sizeof b);
            G.up_nrects = 1;
            return;
        }
    }
    int *n = G.up_rects[G.up_nrects++];
    n[0] = x0, n[1] = y0, n[2] = x1, n[3] = y1;
}

void up_add_transfer(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    x &= kVramW - 1;
    y &= kVramH - 1;
    if (w > kVramW) w = kVramW;
    if (h > kVramH) h = kVramH;
    const int xe = x + w - 1, ye = y + h - 1;
    up_add(x, y, xe, ye);
    if (xe >= kVramW) up_add(0, y, xe - kVramW, ye);
    if (ye >= kVramH) up_add(x, 0, xe, ye - kVramH);
    if (xe >= kVramW && ye >= kVramH) up_add(0, 0, xe - kVramW, ye - kVramH);
}

void flush_cpu_upload() {
    GlContext &G = gl_context();
    // Nothing to convert from until the GPU core hands over its VRAM; the
    // list waits for it.
    if (!G.vram) return;
    const bool diag = perf_diag();
    if (diag) G.rt_up_diag[0]++;
    flush_draw_batches(2515, 2516);
    int rects[kUpMax][4];
    const int n = G.up_nrects;
    std::memcpy(rects, G.up_rects, sizeof rects);
    G.up_nrects = 0;
    uint64_t conv_ticks = 0, up_ticks = 0, draw_ticks = 0;
    p_glActiveTexture(GL_TEXTURE0);
    for (int i = 0; i < n; i++) {
        const int *r = rects[i];
        const int w = r[2] - r[0] + 1, h = r[3] - r[1] + 1;
        coh_record(1, r[0], r[1], r[2], r[3]);
        const uint64_t c1 = diag ? ticks() : 0;
        p_glBindTexture(GL_TEXTURE_2D, G.raw_tex);
        p_glPixelStorei(GL_UNPACK_ROW_LENGTH, kVramW);
        p_glTexSubImage2D(GL_TEXTURE_2D, 0, r[0], r[1], w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                          G.vram + r[1] * kVramW + r[0]);
        p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (diag) {
            up_ticks += ticks() - c1;
            G.rt_up_diag[1]++;
            G.rt_up_diag[2] += static_cast<uint64_t>(w) * h;
        }
    }
    // Each rectangle goes through the staging texture a band of rows at a
    // time, converted, sent and drawn into the surface (and the tiles)
    // before the next band takes its place: the staging holds kUpBandRows
    // rows of VRAM, not all of it. Every pixel is drawn from the same CPU
    // word whatever the order, so overlapping rectangles agree.
    const int S = G.hr_scale;
    for (int i = 0; i < n; i++) {
        const int *r = rects[i];
        const int w = r[2] - r[0] + 1;
        for (int y = r[1]; y <= r[3]; y += kUpBandRows) {
            const int rows = kUpBandRows < r[3] + 1 - y ? kUpBandRows : r[3] + 1 - y;
            const uint64_t c0 = diag ? ticks() : 0;
            convert_rect(r[0], y, w, rows);
            const uint64_t c1 = diag ? ticks() : 0;
            p_glBindTexture(GL_TEXTURE_2D, G.up_tex);
            p_glTexSubImage2D(GL_TEXTURE_2D, 0, r[0], 0, w, rows, GL_RGBA, GL_UNSIGNED_BYTE, G.conv);
            const uint64_t d0 = diag ? ticks() : 0;
            p_glBindFramebuffer(GL_FRAMEBUFFER, G.hr_fbo);
            p_glViewport(0, 0, kVramW * S, kVramH * S);
            p_glEnable(GL_SCISSOR_TEST);
            p_glDisable(GL_BLEND);
            blit_begin(G.up_tex, S, 0, -y, 0);
            p_glScissor(r[0] * S, y * S, w * S, rows * S);
            blit_quad(static_cast<float>(r[0]), static_cast<float>(y), static_cast<float>(r[2] + 1),
                      static_cast<float>(y + rows));
            upload_passes();
            blit_end();
            // The tiles hold the same VRAM at the drawing scale.
            for (int t = 0; G.hiw && t < G.hiw_n; t++) {
                const HiresWindow &win = G.hiw_t[t];
                const int W = G.out_scale;
                const int lo = r[0] > win.x0 ? r[0] : win.x0, hi = r[2] + 1 < win.x1 ? r[2] + 1 : win.x1;
                if (lo >= hi) continue;
                hiw_blit_begin(&win, G.up_tex, W, win.x0, -y, 0);
                p_glScissor((lo - win.x0) * W, y * W, (hi - lo) * W, rows * W);
                blit_quad(static_cast<float>(lo), static_cast<float>(y), static_cast<float>(hi),
                          static_cast<float>(y + rows));
                upload_passes();
                blit_end();
            }
            if (diag) {
                conv_ticks += c1 - c0;
                up_ticks += d0 - c1;
                draw_ticks += ticks() - d0;
            }
        }
    }
    if (diag) {
        G.rt_up_diag[3] += conv_ticks;
        G.rt_up_diag[4] += up_ticks;
        G.rt_up_diag[5] += draw_ticks;
    }
}

void pack_flush() {
    GlContext &G = gl_context();
    // Whatever the batches still hold belongs in the packed words.
    flush_draw_batches(3230, 3231);
    const VramDirtyRect r = G.pack_dirty;
    // An invalid rectangle keeps the coordinates of an older one: nothing
    // waits to be packed then.
    if (!r.valid) return;
    G.pack_dirty.valid = 0;
    coh_record(6, r.x0, r.y0, r.x1, r.y1);
    const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    if (w <= 0 || h <= 0) return;
    if (G.hd_native_authority) {
        // The CPU copy is the truth: refresh the native texture from it.
        const uint16_t *first = G.vram + r.y0 * kVramW + r.x0;
        p_glBindTexture(GL_TEXTURE_2D, G.raw_tex);
        p_glPixelStorei(GL_UNPACK_ROW_LENGTH, kVramW);
        if (psx_env_flag(&s_env.pbo_upload) && !G.raw_pbo) p_glGenBuffers(1, &G.raw_pbo);
        if (psx_env_flag(&s_env.pbo_upload) && G.raw_pbo) {
            p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, G.raw_pbo);
            p_glBufferData(GL_PIXEL_UNPACK_BUFFER, (static_cast<GLsizeiptr>(r.y1 - r.y0) * kVramW + w) * 2, first,
                           GL_STREAM_DRAW);
            p_glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);
            p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        } else {
            p_glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, first);
        }
        p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, G.raw_fbo);
    p_glViewport(0, 0, kVramW, kVramH);
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(r.x0, r.y0, w, h);
    p_glDisable(GL_BLEND);
    p_glDisable(GL_STENCIL_TEST);
    p_glUseProgram(pack_program());
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, G.hr_tex);
    p_glUniform1i(G.uPackHr, 0);
    p_glUniform1i(G.uPackScale, G.hr_scale);
    p_glBindVertexArray(G.empty_vao);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void ensure_cpu() {
    GlContext &G = gl_context();
    if (!G.raster_ok || !G.gpu_dirty) return;
    if (cpu_authority() || G.depth24_skip_up || psx_seam_netplay_active()) {
        G.gpu_dirty = 0;
        G.cpu_dirty.valid = 0;
        return;
    }
    flush_draw_batches(3258, 3259);
    flush_uploads_if_pending();
    if (G.pack_dirty.valid) pack_flush();
    VramDirtyRect r = G.cpu_dirty.valid ? G.cpu_dirty : VramDirtyRect{0, 0, kVramW - 1, kVramH - 1, 1};
    if (G.vram) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, G.raw_fbo);
        p_glPixelStorei(GL_PACK_ROW_LENGTH, kVramW);
        p_glReadPixels(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                       G.vram + r.y0 * kVramW + r.x0);
        p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    G.gpu_dirty = 0;
    G.cpu_dirty.valid = 0;
    coh_record(7, r.x0, r.y0, r.x1, r.y1);
}

void reset_coherence_state() {
    GlContext &G = gl_context();
    G.pack_dirty.valid = 0;
    G.stencil_stale.valid = 0;
    G.cpu_dirty.valid = 0;
    G.up_nrects = 0;
    up_add(0, 0, kVramW - 1, kVramH - 1);
    std::memset(G.present_dirty, 0xFF, sizeof G.present_dirty);
    G.gpu_dirty = 0;
    G.stencil_valid = 1;
    G.last_present_path = -1;
}

void depth24_mark_scanout_band() {
    GlContext &G = gl_context();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int x0 = d.x & (kVramW - 1), y0 = d.y & (kVramH - 1);
    const int bw = (d.width * 3 + 1) >> 1;
    int x1 = x0 + (bw > 8 ? bw : 8) - 1, y1 = y0 + (d.picture_height > 1 ? d.picture_height : 1) - 1;
    if (x1 > kVramW - 1) x1 = kVramW - 1;
    if (y1 > kVramH - 1) y1 = kVramH - 1;
    if (x1 >= x0 && y1 >= y0) dirty_grow(G.d24_skip_fb, x0, y0, x1, y1);
}

void depth24_upload_policy() {
    GlContext &G = gl_context();
    const bool d24 = gpu_display_is_depth24() != 0;
    if (d24 == (G.depth24_skip_up != 0)) return;
    if (d24) {
        // A movie display begins: the CPU copy becomes the truth for it.
        ensure_cpu();
        G.up_nrects = 0;
        G.d24_skip_fb.valid = 0;
        G.depth24_skip_up = 1;
        return;
    }
    G.depth24_skip_up = 0;
    if (G.raster_ok && G.d24_skip_fb.valid) {
        // The withheld movie band is blackened on the GL side, where the
        // frames never arrived.
        const VramDirtyRect b = G.d24_skip_fb;
        const int S = G.hr_scale;
        flush_draw_batches(5726, 5727);
        p_glBindFramebuffer(GL_FRAMEBUFFER, G.hr_fbo);
        p_glDisable(GL_BLEND);
        p_glDisable(GL_STENCIL_TEST);
        p_glViewport(0, 0, kVramW * S, kVramH * S);
        p_glEnable(GL_SCISSOR_TEST);
        p_glScissor(b.x0 * S, b.y0 * S, (b.x1 - b.x0 + 1) * S, (b.y1 - b.y0 + 1) * S);
        p_glStencilMask(255);
        p_glClearColor(0, 0, 0, 0);
        p_glClearStencil(0);
        p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        if (G.raw_fbo) {
            static const GLuint zero[4] = {0, 0, 0, 0};
            p_glBindFramebuffer(GL_FRAMEBUFFER, G.raw_fbo);
            p_glViewport(0, 0, kVramW, kVramH);
            p_glScissor(b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
            p_glClearBufferuiv(GL_COLOR, 0, zero);
        }
        p_glDisable(GL_SCISSOR_TEST);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        hiw_clear_rect(b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1, 0, 0, 0);
        dirty_grow(G.pack_dirty, b.x0, b.y0, b.x1 < kVramW ? b.x1 : kVramW - 1, b.y1 < kVramH ? b.y1 : kVramH - 1);
        if (!cpu_authority()) {
            dirty_grow(G.cpu_dirty, b.x0, b.y0, b.x1, b.y1);
            G.gpu_dirty = 1;
        }
        present_mark(b.x0, b.y0, b.x1, b.y1);
        G.d24_skip_fb.valid = 0;
        flush_uploads_if_pending();
    }
    gpu_depth24_upload_span_reset();
    gl_renderer_invalidate_present();
}

} // namespace glr

using namespace glr;

extern "C" void gl_renderer_sync_cpu(void) { ensure_cpu(); }

extern "C" void gl_renderer_flush_cpu_uploads(void) {
    gl_renderer_render_thread_sync("flush_cpu_uploads");
    if (!gl_context().raster_ok) return;
    flush_draw_batches(7059, 7060);
    flush_uploads_if_pending();
}

extern "C" void gl_renderer_restage_vram_after_savestate(void) {
    GlContext &G = gl_context();
    gl_renderer_render_thread_sync("restage_vram_after_savestate");
    if (!G.raster_ok || !G.vram) return;
    G.up_nrects = 0;
    G.d24_skip_fb.valid = 0;
    G.depth24_skip_up = 0;
    up_add(0, 0, kVramW - 1, kVramH - 1);
    flush_cpu_upload();
    if (gpu_display_is_depth24()) {
        G.depth24_skip_up = 1;
        depth24_mark_scanout_band();
    }
    if (cpu_authority()) {
        G.gpu_dirty = 0;
        G.cpu_dirty.valid = 0;
    }
}
