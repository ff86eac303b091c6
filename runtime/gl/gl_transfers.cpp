// The backend's operations on raw VRAM: fills and copies on the upscaled
// surface (and through the software rasteriser too when the CPU copy is
// the truth), CPU writes and transfers into the CPU copy queued for
// upload, readers that make the CPU copy current first, and the policy
// that keeps 24-bit movie frames off the GL surfaces.
#include <cstdio>

#include "gl/gl_hires.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_render_pass_internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_sw_renderer.h"

namespace glr {

namespace {

// The software side of a fill or copy; under HD native authority it runs
// in the rasteriser's exact-1x mode.
template <typename F> void sw_side(F &&op) {
    GlContext &G = gl_context();
    if (!G.hd_native_authority) {
        op();
        return;
    }
    const int prev = sw_faithful_authority();
    sw_set_faithful_authority(1);
    op();
    sw_set_faithful_authority(prev);
}

// A change the CPU copy lacks, unless the CPU copy is the truth.
void mark_gpu_written(int x0, int y0, int x1, int y1) {
    GlContext &G = gl_context();
    if (x1 > kVramW - 1) x1 = kVramW - 1;
    if (y1 > kVramH - 1) y1 = kVramH - 1;
    dirty_grow(G.pack_dirty, x0, y0, x1, y1);
    if (!cpu_authority() && !G.depth24_skip_up) {
        dirty_grow(G.cpu_dirty, x0, y0, x1, y1);
        G.gpu_dirty = 1;
    }
}

void fill_segment(int x, int y, int w, int h, float r, float g, float b) {
    GlContext &G = gl_context();
    if (w <= 0 || h <= 0) return;
    const int S = G.hr_scale;
    p_glScissor(x * S, y * S, w * S, h * S);
    p_glClearColor(r, g, b, 0.0f);
    p_glClearStencil(0);
    p_glStencilMask(255);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    mark_gpu_written(x, y, x + w - 1, y + h - 1);
}

} // namespace

int split_wrapped(int x, int y, int w, int h, Part out[4]) {
    const int w0 = w < kVramW - x ? w : kVramW - x, h0 = h < kVramH - y ? h : kVramH - y;
    int n = 0;
    out[n++] = Part{x, y, w0, h0, 0, 0};
    if (w0 < w) out[n++] = Part{0, y, w - w0, h0, w0, 0};
    if (h0 < h) out[n++] = Part{x, 0, w0, h - h0, 0, h0};
    if (w0 < w && h0 < h) out[n++] = Part{0, 0, w - w0, h - h0, w0, h0};
    return n;
}

// The two stencil passes of a copy: destination pixels with the mask bit
// are kept under check-mask; the written stencil follows the copied mask
// bit OR set-mask.
void copy_passes() {
    GlContext &G = gl_context();
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(1);
    if (G.mask_check) {
        p_glStencilFunc(GL_EQUAL, 0, 1);
        p_glStencilOp(GL_KEEP, GL_KEEP, G.mask_set ? GL_INVERT : GL_KEEP);
    } else {
        p_glStencilFunc(GL_ALWAYS, G.mask_set ? 1 : 0, 1);
        p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
    blit_pass(1);
    if (G.mask_check) {
        p_glStencilFunc(GL_EQUAL, 0, 1);
        p_glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    } else {
        p_glStencilFunc(GL_ALWAYS, 1, 1);
        p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
    blit_pass(2);
}

namespace {

// Rows sy..sy+h-1 to dy..dy+h-1 (all in range, w <= 1024, h <= 512) with
// the whole source taken into the scratch before anything is drawn.
bool copy_block(int sx, int sy, int dx, int dy, int w, int h) {
    GlContext &G = gl_context();
    const int S = G.hr_scale;
    if (!scratch_fit(w * S, h * S))
        return false;
    Part parts[4];
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, G.hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, G.scratch_fbo);
    for (int i = 0, n = split_wrapped(sx, sy, w, h, parts); i < n; i++) {
        const Part &p = parts[i];
        p_glBlitFramebuffer(p.x * S, p.y * S, (p.x + p.w) * S, (p.y + p.h) * S, p.ox * S, p.oy * S,
                            (p.ox + p.w) * S, (p.oy + p.h) * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, G.hr_fbo);
    p_glViewport(0, 0, kVramW * S, kVramH * S);
    p_glEnable(GL_SCISSOR_TEST);
    p_glDisable(GL_BLEND);
    for (int i = 0, n = split_wrapped(dx, dy, w, h, parts); i < n; i++) {
        const Part &p = parts[i];
        blit_begin(G.scratch_tex, 1, (p.ox - p.x) * S, (p.oy - p.y) * S, G.mask_set);
        p_glScissor(p.x * S, p.y * S, p.w * S, p.h * S);
        blit_quad(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.x + p.w),
                  static_cast<float>(p.y + p.h));
        copy_passes();
        mark_gpu_written(p.x, p.y, p.x + p.w - 1, p.y + p.h - 1);
    }
    blit_end();
    // The window tiles copy at their own scale; a block they cannot (its
    // source in no single tile, or wrapping) is taken again from 1x there.
    if (G.hiw && G.hiw_n > 0 && !hiw_copy_block(sx, sy, dx, dy, w, h))
        for (int i = 0, n = split_wrapped(dx, dy, w, h, parts); i < n; i++)
            hiw_refresh_from_vram(parts[i].x, parts[i].y, parts[i].w, parts[i].h);
    return true;
}

// At most 512 rows. The GPU copies row after row, so a source row that an
// earlier row of the same copy wrote is read as written: with the
// destination d rows below an overlapping source, the copy goes in blocks
// of d rows, each block's source complete before it is drawn.
bool copy_rows(int sx, int sy, int dx, int dy, int w, int h) {
    const int d = (dy - sy) & (kVramH - 1), e = (dx - sx) & (kVramW - 1);
    const bool columns_meet = w >= kVramW || e < w || kVramW - e < w;
    const int block = d > 0 && d < h && columns_meet ? d : h;
    for (int n = 0; n < h; n += block) {
        const int rows = block < h - n ? block : h - n;
        if (!copy_block(sx, (sy + n) & (kVramH - 1), dx, (dy + n) & (kVramH - 1), w, rows)) return false;
    }
    return true;
}

void gpu_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (w < 1 || h < 1) return;
    flush_draw_batches(5227, 5228);
    flush_uploads_if_pending();
    // Wrapping at the edges like fills, transfers and the software copy;
    // a copy taller than VRAM runs over the same rows again.
    sx &= kVramW - 1;
    sy &= kVramH - 1;
    dx &= kVramW - 1;
    dy &= kVramH - 1;
    if (w > kVramW) w = kVramW;
    for (int done = 0; done < h; done += kVramH)
        if (!copy_rows(sx, sy, dx, dy, w, h - done < kVramH ? h - done : kVramH)) break;
    const int rows = h < kVramH ? h : kVramH;
    coh_record(3, sx, sy, sx + w - 1, sy + rows - 1);
    coh_record(4, dx, dy, dx + w - 1, dy + rows - 1);
}

} // namespace

int stage_tex_grow(GLuint tex, int &cw, int &ch, int nw, int nh, const char *label, int &logged) {
    GlContext &G = gl_context();
    if (cw >= nw && ch >= nh) return 1;
    const int w = cw > nw ? cw : nw, h = ch > nh ? ch : nh;
    const int side = w > h ? w : h;
    if ((G.gl_max_dim == 0 || G.gl_max_dim >= side) && w > 0 && h > 0) {
        drain_gl_errors();
        p_glActiveTexture(GL_TEXTURE0);
        p_glBindTexture(GL_TEXTURE_2D, tex);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (p_glGetError() == GL_NO_ERROR) {
            cw = w;
            ch = h;
            return 1;
        }
        if (cw > 0 && ch > 0) p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, cw, ch, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        drain_gl_errors();
    }
    if (!logged) {
        std::printf("quorvalen: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", label, w, h, G.gl_max_dim, cw,
                    ch);
        logged = 1;
    }
    return 0;
}

void scratch_default_size(int S, int *w, int *h) {
    const int W = 1024 * S, H = 512 * S;
    *w = S <= 2 ? W : 2048;
    *h = S <= 2 ? H : (H < 2048 ? H : 2048);
}

int scratch_fit(int nw, int nh) {
    GlContext &G = gl_context();
    // Still the placeholder from the surface's making: the first use
    // gives it the size the surface's scale asks for.
    if (G.scratch_w <= 1 && G.scratch_h <= 1) {
        int dw = 0, dh = 0;
        scratch_default_size(G.hr_scale, &dw, &dh);
        if (G.gl_max_dim > 0) {
            dw = dw < G.gl_max_dim ? dw : G.gl_max_dim;
            dh = dh < G.gl_max_dim ? dh : G.gl_max_dim;
        }
        nw = nw > dw ? nw : dw;
        nh = nh > dh ? nh : dh;
    }
    return stage_tex_grow(G.scratch_tex, G.scratch_w, G.scratch_h, nw, nh, "copy/stencil scratch",
                          G.scratch_refused_logged);
}

void glb_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    GlContext &G = gl_context();
    if (G.pass_active && pass_refuse_write("fill", x, y, w, h)) return;
    if (G.raster_ok) depth24_upload_policy();
    if (!G.raster_ok || G.depth24_skip_up || cpu_authority()) sw_side([&] { sw_fill_rect(x, y, w, h, colour); });
    if (!G.raster_ok || w < 1 || h < 1) return;
    flush_draw_batches(5190, 5191);
    flush_uploads_if_pending();
    depth_request_clear(2);
    float c[3];
    colour15_to_float(colour, c);
    x &= kVramW - 1;
    y &= kVramH - 1;
    if (w > kVramW) w = kVramW;
    if (h > kVramH) h = kVramH;
    const int S = G.hr_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, G.hr_fbo);
    p_glViewport(0, 0, kVramW * S, kVramH * S);
    p_glEnable(GL_SCISSOR_TEST);
    Part parts[4];
    const int n = split_wrapped(x, y, w, h, parts);
    for (int i = 0; i < n; i++) fill_segment(parts[i].x, parts[i].y, parts[i].w, parts[i].h, c[0], c[1], c[2]);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (int i = 0; i < n; i++) hiw_clear_rect(parts[i].x, parts[i].y, parts[i].w, parts[i].h, c[0], c[1], c[2]);
    coh_record(2, x, y, x + w - 1, y + h - 1);
}

void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    GlContext &G = gl_context();
    if (G.pass_active && pass_refuse_write("copy", dx, dy, w, h)) return;
    if (G.raster_ok) depth24_upload_policy();
    if (G.raster_ok && !G.depth24_skip_up && !cpu_authority()) {
        gpu_copy_rect(sx, sy, dx, dy, w, h);
        return;
    }
    sw_side([&] { sw_copy_rect(sx, sy, dx, dy, w, h); });
    if (G.raster_ok) gpu_copy_rect(sx, sy, dx, dy, w, h);
}

void glb_vram_write(int x, int y, uint16_t value) {
    GlContext &G = gl_context();
    if (G.pass_active && pass_refuse_write("poke", x, y, 1, 1)) return;
    if (G.raster_ok) depth24_upload_policy();
    sw_vram_write(x, y, value);
    up_add(x & (kVramW - 1), y & (kVramH - 1), x & (kVramW - 1), y & (kVramH - 1));
}

namespace {

// A transfer into the displayed 24-bit picture that looks like a movie
// frame of it.
bool movie_frame(int x, int y, int w, int h) {
    if (w <= 256 && h <= 256) return false;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int bw = (d.width * 3 + 1) >> 1;
    const int B = bw > 8 ? bw : 8, H = d.picture_height > 1 ? d.picture_height : 1;
    const int DX = d.x & (kVramW - 1), DY = d.y & (kVramH - 1);
    x &= kVramW - 1;
    y &= kVramH - 1;
    if (!(x < DX + B && x + w > DX && y < DY + H && y + h > DY)) return false;
    return (h >= H - 8 && h <= H + 16 && w >= B * 3 / 4) || static_cast<long long>(w) * h >= B * H / 2;
}

} // namespace

void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src) {
    GlContext &G = gl_context();
    if (G.pass_active && pass_refuse_write("upload", x, y, w, h)) return;
    if (G.raster_ok) depth24_upload_policy();
    sw_vram_transfer_in(x, y, w, h, src);
    if (G.depth24_skip_up && w > 0 && h > 0 && movie_frame(x, y, w, h)) {
        if (w >= kVramW && h >= kVramH) {
            up_add_transfer(x, y, w, h);
            G.d24_skip_fb.valid = 0;
        }
        depth24_mark_scanout_band();
    } else {
        up_add_transfer(x, y, w, h);
    }
    coh_record(9, x, y, x + w - 1, y + h - 1);
}

namespace {
void make_cpu_current() {
    GlContext &G = gl_context();
    if (!G.raster_ok) return;
    depth24_upload_policy();
    ensure_cpu();
}
} // namespace

uint16_t glb_vram_read(int x, int y) {
    make_cpu_current();
    return sw_vram_read(x, y);
}

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst) {
    make_cpu_current();
    sw_vram_transfer_out(x, y, w, h, dst);
}

int glb_render_display(uint32_t *dst, int pitch, int x, int y, int w, int h) {
    make_cpu_current();
    return sw_render_display(dst, pitch, x, y, w, h);
}

int glb_render_display_hires(uint32_t *dst, int pitch, int x, int y, int w, int h) {
    make_cpu_current();
    return sw_render_display_hires(dst, pitch, x, y, w, h);
}

void glb_set_draw_area(int x1, int y1, int x2, int y2) {
    GlContext &G = gl_context();
    flush_draw_batches(5426, 5426);
    depth_request_clear(1);
    G.area_x1 = x1;
    G.area_y1 = y1;
    G.area_x2 = x2;
    G.area_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}

void glb_set_draw_offset(int x, int y) {
    GlContext &G = gl_context();
    flush_draw_batches(5428, 5428);
    G.off_x = x;
    G.off_y = y;
}

} // namespace glr
