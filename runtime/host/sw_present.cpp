// The software present path: stage the displayed picture, draw it
// through the SDL renderer, capture screenshots.
#include "host/sw_present.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diag/debug_server.h"
#include "diag/gpu_timeline.h"
#include "diag/latency_ring.h"
#include "diag/present_image_ring.h"
#include "gpu/gpu_render.h"
#include "host/host_vblank.h"
#include "host/host_window.h"
#include "host/netplay_glue.h"
#include "host/present_cadence.h"
#include "netplay/netplay.h"
#include "netplay/netplay_frame.h"
#include "platform/png_write.h"
#include "present/present_shot.h"
#include "savestate/host_menus.h"
#include "video/present_telemetry.h"
#include "video/smooth60.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_present.h"

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// 640 x 576: the largest picture at scale 1, 24-bit frames included.
constexpr size_t kStageBase = 368640;
// 327,680 pixels, for example 640 x 512. Larger pictures are never blended, so the history buffer
// can be allocated once at this size and never grown.
constexpr size_t kBlendPixels = 0x50000;

// Any one of the three netplay flags pins the whole path to scale 1, whatever video_scale says.
bool netplay_native() { return sw_present().netplay_sw_gpu_locked || sw_present().netplay_gl_present || sw_present().netplay_sim_native_scale; }

// Scale used for sizing the staging buffer, held to 1..4. sw_present_scale applies the same
// netplay rule but returns video_scale unclamped.
int stage_n() {
    if (netplay_native()) return 1;
    return sw_present().video_scale < 1 ? 1 : sw_present().video_scale > 4 ? 4 : sw_present().video_scale;
}

// Sets the coordinate space the destination rectangles are computed in: 480 * s high, with the
// width taken from the aspect. At s = 1, 4:3 gives 640 and 16:9 gives 7680 / 9 = 853. A
// denominator of zero or less counts as 3, and a width that is not positive becomes 640.
void set_logical(int s) {
    int w = s * sw_present().aspect_num * 480 / (sw_present().aspect_den > 0 ? sw_present().aspect_den : 3);
    if (w <= 0) w = 640;
    sw_present().logical_w = w;
    qv_sdl_set_render_logical_presentation(sw_present().renderer, w, 480 * s, QV_SDL_LOGICAL_PRESENTATION_LETTERBOX);
}

// Renderer with the "opengl" driver, vsync as asked, one retry without.
QvSdlRenderer *make_renderer(QvSdlWindow *window, int swap_interval) {
    // SDL reads the driver hint while creating a renderer, so it has to be set before the first
    // attempt.
    qv_sdl_set_hint(QV_SDL_HINT_RENDER_DRIVER, "opengl");
    QvSdlRenderer *r = psx_sdl_create_renderer(window, swap_interval != 0 ? 3 : 1);
    if (!r) r = qv_sdl_create_renderer(window, nullptr);
    return r;
}

} // namespace

extern "C" {

// Mode 1 leaves vsync at the renderer's default; every other mode asks for an interval of 1. The
// result of that request is not checked, so a renderer that refuses vsync is still returned.
QvSdlRenderer *psx_sdl_create_renderer(QvSdlWindow *window, int mode) {
    QvSdlRenderer *r = qv_sdl_create_renderer(window, nullptr);
    if (r && mode != 1) qv_sdl_set_render_vsync(r, 1);
    return r;
}

int sw_present_scale(void) { return netplay_native() ? 1 : sw_present().video_scale; }

// Capacity counts pixels, not bytes, and only grows. Returns 1 on success and 0 on failure, the
// reverse of ensure_sdl_present_texture. Growing may move the buffer, so a pointer to it taken
// before the call must be read again.
int ensure_sdl_pixel_buf_capacity(size_t count) {
    if (sw_present().pixel_buf_capacity >= count && sw_present().pixel_buf) return 1;
    if (count > SIZE_MAX / sizeof(uint32_t)) {
        std::fprintf(stderr, "quorvalen: failed to allocate %zu present pixels\n", count);
        return 0;
    }
    // The result goes to a local first: when realloc fails the old block is still valid, and the
    // stored pointer and capacity keep describing it.
    void *p = std::realloc(sw_present().pixel_buf, count * sizeof(uint32_t));
    if (!p) {
        std::fprintf(stderr, "quorvalen: failed to allocate %zu present pixels\n", count);
        return 0;
    }
    sw_present().pixel_buf = static_cast<uint32_t *>(p);
    sw_present().pixel_buf_capacity = count;
    return 1;
}

// Grows each dimension separately and never shrinks: a 640 x 576 texture asked for 800 x 480
// becomes 800 x 576. The picture may therefore cover only the top left part, and the draw passes a
// source rectangle. The new texture is created before the old one is destroyed, so a failure
// leaves the old one usable. Returns 0 or -1.
int ensure_sdl_present_texture(int w, int h) {
    if (sw_present().texture && sw_present().texture_width >= w && sw_present().texture_height >= h) return 0;
    const int nw = w > sw_present().texture_width ? w : sw_present().texture_width;
    const int nh = h > sw_present().texture_height ? h : sw_present().texture_height;
    QvSdlTexture *t = qv_sdl_create_streaming_texture(sw_present().renderer, nw, nh);
    if (!t) {
        std::fprintf(stderr, "quorvalen: SDL_CreateTexture %dx%d failed: %s\n", w, h, qv_sdl_get_error());
        return -1;
    }
    qv_sdl_set_texture_scale_mode(t, sw_present().video_aa ? QV_SDL_SCALEMODE_LINEAR : QV_SDL_SCALEMODE_NEAREST);
    // Mirrors the filter just set on the texture, so that the draw changes it only when the wanted
    // mode differs.
    sw_present().scale_nearest = sw_present().video_aa ? 0 : 1;
    qv_sdl_destroy_texture(sw_present().texture);
    sw_present().texture = t;
    sw_present().texture_width = nw;
    sw_present().texture_height = nh;
    return 0;
}

// Creates whichever of renderer, texture and staging buffer is still missing, so repeated calls
// cost little. The renderer comes first because the logical size and the texture depend on it.
int ensure_sw_sdl_present(void) {
    if (!host_window().window) return -1;
    const int s = sw_present_scale();
    if (!sw_present().renderer) {
        sw_present().renderer = make_renderer(host_window().window, present_effective_swap_interval());
        if (!sw_present().renderer) {
            std::fprintf(stderr, "quorvalen: netplay SW present: SDL_CreateRenderer failed: %s\n", qv_sdl_get_error());
            return -1;
        }
        set_logical(s);
    }
    if (!sw_present().texture && ensure_sdl_present_texture(640 * s, 576 * s) != 0) {
        std::fprintf(stderr, "quorvalen: netplay SW present: SDL_CreateTexture failed: %s\n", qv_sdl_get_error());
        return -1;
    }
    const size_t n = (size_t)stage_n();
    if (!sw_present().pixel_buf && !ensure_sdl_pixel_buf_capacity(n * n * kStageBase)) {
        std::fprintf(stderr, "quorvalen: netplay SW present: staging alloc failed\n");
        return -1;
    }
    return 0;
}

// What is built depends on the backend: OpenGL gets nothing here, Vulkan only the staging buffer,
// and the software path the renderer, buffer and texture. On -1, whatever was already created
// stays in the shared state for sw_present_session_teardown to release.
int sw_present_session_setup(QvSdlWindow *window, int swap_interval) {
    const int s = sw_present_scale();
    if (!present_cadence().gl_active && !present_cadence().vk_active) {
        sw_present().renderer = make_renderer(window, swap_interval);
        if (!sw_present().renderer) {
            std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", qv_sdl_get_error());
            return -1;
        }
        set_logical(s);
    }
    // OpenGL presents from its own surfaces; its CPU-copy present grows
    // the buffer when it first stages a picture.
    const size_t n = (size_t)stage_n();
    if (!present_cadence().gl_active && !ensure_sdl_pixel_buf_capacity(n * n * kStageBase)) {
        std::fprintf(stderr, "failed to allocate %dx staging buffer\n", (int)n);
        return -1;
    }
    if (!present_cadence().gl_active && !present_cadence().vk_active && ensure_sdl_present_texture(640 * s, 576 * s) != 0) {
        std::fprintf(stderr, "SDL_CreateTexture failed: %s\n", qv_sdl_get_error());
        return -1;
    }
    return 0;
}

// Textures belong to their renderer, so the picture texture and the OSD's SDL resources are
// released before the renderer is destroyed.
void sw_present_session_teardown(void) {
    qv_sdl_destroy_texture(sw_present().texture);
    sw_present().texture = nullptr;
    sw_present().texture_width = sw_present().texture_height = 0;
    host_osd_release_sdl();
    qv_sdl_destroy_renderer(sw_present().renderer);
    sw_present().renderer = nullptr;
    std::free(sw_present().pixel_buf);
    sw_present().pixel_buf = nullptr;
    sw_present().pixel_buf_capacity = 0;
    // -1 matches neither filter mode, so no stale value can pass for the mode of a later texture.
    sw_present().scale_nearest = -1;
}

// ---- 24-bit cut-over ------------------------------------------------------------

void depth24_cutover_note(int depth24, int a, int b) {
    // Arms the black cut-over on a rising edge of a, provided a gap was seen since the last one.
    // With a = 0, b = 0 the gap is set; a = 1 next arms two black pictures and clears it. If a
    // then drops and rises while b stays nonzero, nothing is armed. Leaving 24-bit mode counts as
    // a gap and cancels pending black.
    if (!depth24) {
        sw_present().d24_prev_mdec = 0;
        sw_present().d24_cutover_blank = 0;
        sw_present().d24_saw_gap = 1;
        return;
    }
    if (!b) sw_present().d24_saw_gap = 1;
    // A movie that starts after a pause in decoding shows black first.
    if (a && sw_present().d24_saw_gap && !sw_present().d24_prev_mdec) {
        sw_present().d24_cutover_blank = 2;
        sw_present().d24_saw_gap = 0;
    }
    sw_present().d24_prev_mdec = a ? 1 : 0;
}

// Stages the picture, then paints it black while the cut-over count lasts. Each successful call of
// width 8 or more uses up one count, so calling it twice for one picture would shorten the black.
// The result is that of the staging, blanked or not.
int depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *pixels, int width) {
    const int ok = gpu_depth24_stage_scanout(info, pixels, width, sw_present().depth24_trailing_margin);
    if (ok > 0 && width >= 8 && sw_present().d24_cutover_blank > 0) {
        sw_present().d24_cutover_blank--;
        const size_t n = (size_t)width * (size_t)info->frame_height;
        for (size_t i = 0; i < n; i++) pixels[i] = kOpaqueBlack;
    }
    return ok;
}

// A state restored in 24-bit mode is treated as a movie already running: with the previous flag
// set and no gap recorded, the next depth24_cutover_note with a = 1 does not arm the black
// pictures.
void depth24_cutover_after_load(int depth24) {
    sw_present().d24_cutover_blank = 0;
    sw_present().d24_saw_gap = 0;
    sw_present().d24_prev_mdec = depth24 ? 1 : 0;
    sw_present().disabled_frame_presented = 0;
    sw_present().force_present_after_load = 1;
}

int depth24_cutover_blank_left(void) { return sw_present().d24_cutover_blank; }
void depth24_cutover_clear_blank(void) { sw_present().d24_cutover_blank = 0; }

// ---- staging --------------------------------------------------------------------

size_t sw_present_stage_pixels(const GpuDisplayInfo *d, int staged_width, int backend_scale, int video_scale) {
    const int rows = d->depth24 && d->frame_height ? d->frame_height : d->picture_height;
    const int h = rows > d->picture_height ? rows : d->picture_height;
    // Whatever writes the picture enlarges it by its own scale: the buffer
    // holds scale squared times the picture, with no cap.
    const size_t k = (size_t)(backend_scale > video_scale ? backend_scale : video_scale);
    // A 320 x 240 picture with backend scale 4 and video scale 2 needs 16 * 76,800 = 1,228,800
    // pixels.
    const size_t f = k >= 2 ? k * k : 1;
    // Negative sizes become 0 before the cast, which would otherwise wrap them to huge values.
    return f * (size_t)(staged_width > 0 ? staged_width : 0) * (size_t)(h > 0 ? h : 0);
}

// True when the picture keeps its 4:3 shape; 24-bit pictures always do, which also keeps them out
// of the wide path in sw_present_stage.
static bool native_43(const GpuDisplayInfo *d) { return d->depth24 || !host_frame().ws_engaged || gpu_ws_present_native_43(); }

int sw_present_stage(const GpuDisplayInfo *d, SwStaged *out) {
    *out = SwStaged{};
    uint32_t *buf = sw_present().pixel_buf;
    // With no buffer or an empty picture, out stays zeroed and nothing is staged.
    if (!buf || d->width <= 0 || d->picture_height <= 0) return 0;
    const int rows = d->depth24 && d->frame_height ? d->frame_height : d->picture_height;
    out->rows = rows;
    out->depth24 = d->depth24 != 0;
    out->native43 = native_43(d);
    const bool wide = !out->native43 && host_frame().ws_engaged && ws_native_wide_active() && gr_wide_supported();
    if (wide) {
        const int g = gr_scale() > 0 ? gr_scale() : 1;
        const int ww = d->width + ws_nw_extra();
        const size_t need = (size_t)g * (size_t)d->picture_height * (size_t)ww * (size_t)g;
        // The size is checked before rendering, since the backend writes straight into the buffer.
        // If it does not fit or the render yields nothing, the fallback is recorded and the paths
        // below stage the picture again from the start of the buffer.
        if (need <= sw_present().pixel_buf_capacity &&
            gr_render_wide_display(buf, ww * g * 4, d->x, d->y, d->picture_height) > 0) {
            out->width = ww * g;
            out->height = g * rows;
            out->scale = g;
            out->wide = 1;
            return 1;
        }
        present_ring_mark_wide_fallback();
    }
    if (d->depth24) {
        depth24_stage_scanout(d, buf, d->width);
        out->width = d->width;
        out->height = rows;
        out->scale = 1;
        return 1;
    }
    if (sw_present().video_scale >= 2 && !netplay_native()) {
        // The backend enlarges by its own scale; take the size it wrote.
        const int s = gr_scale() >= 2 ? gr_scale() : 1;
        const size_t need = (size_t)s * s * (size_t)d->width * (size_t)d->picture_height;
        if (need <= sw_present().pixel_buf_capacity) {
            const int n = gr_render_display_hires(buf, d->width * s * 4, d->x, d->y, d->width, d->picture_height);
            // Only a complete picture is accepted: at scale 2, 320 x 240 must report 307,200
            // pixels. Any other count falls through to the native copy, which overwrites what was
            // written.
            if (n > 0 && (size_t)n == need) {
                out->width = d->width * s;
                out->height = s * rows;
                out->scale = s;
                return 1;
            }
        }
    }
    for (int y = 0; y < d->picture_height; y++) gpu_display_row_argb(d, y, buf + (size_t)y * d->width, d->width);
    out->width = d->width;
    out->height = rows;
    out->scale = 1;
    return 1;
}

void sw_present_frame_blend(SwStaged *st) {
    // A negative value means the environment has not been read yet; afterwards the setting is
    // fixed.
    if (sw_present().blend_cfg < 0) {
        const char *v = std::getenv("PSX_FRAME_BLEND");
        sw_present().blend_cfg = v && v[0] == '1' ? 1 : 0;
    }
    const size_t n = (size_t)st->width * (size_t)st->height;
    if (!sw_present().blend_cfg || st->depth24 || st->wide || st->cropped || st->scale != 1 || psx_smooth_60fps_enabled() ||
        n > kBlendPixels)
        return;
    uint32_t *p = sw_present().pixel_buf;
    std::vector<uint32_t> &prev = sw_present().prev_buf;
    if (prev.empty()) prev.resize(kBlendPixels);
    // History is usable only when the pixel count matches. Otherwise the picture is shown
    // unblended and becomes the new history.
    if (n == sw_present().prev_px) {
        for (size_t i = 0; i < n; i++) {
            const uint32_t cur = p[i];
            // Averages each channel without unpacking. The mask drops the bit shifted in from the
            // neighbouring channel, and 127 + 127 = 254 cannot carry into the next one. 0xFF and
            // 0x01 give 127 + 0 = 127.
            p[i] = 0xFF000000u | (((cur >> 1) & 0x7F7F7Fu) + ((prev[i] >> 1) & 0x7F7F7Fu));
            // The unblended pixel is kept, so a blend mixes two pictures only and leaves no longer
            // trail.
            prev[i] = cur;
        }
    } else {
        std::memcpy(prev.data(), p, n * sizeof *p);
        sw_present().prev_px = n;
    }
}

// ---- the SDL draw ----------------------------------------------------------------

QvSdlFRect sw_present_dest_rect(int pillarbox, int rows, int s, int logical_w) {
    const int L = 480 * s;
    if (!pillarbox) return QvSdlFRect{0, 0, (float)logical_w, (float)L};
    // Centres a 4:3 area in the logical width: 853 at s = 1 gives x = 106.
    const int x = (logical_w - 640 * s) / 2;
    int y = 0, h = L;
    // Short pictures keep their line height instead of being stretched: 224 rows at s = 1 give h =
    // 448 and y = 16. From 240 rows up the full height is used, and h never falls below 1.
    if (rows <= 239) {
        h = rows * L <= 239 ? 1 : rows * L / 240;
        y = (L - h) / 2;
    }
    return QvSdlFRect{(float)x, (float)y, (float)(640 * s), (float)h};
}

// Turns vsync off at the third present that takes more than 250 ms; slow presents need not be
// consecutive, as the count is not reset here. If the renderer refuses, the flag stays clear and
// the next slow present tries again. The first test also rules out a division by zero and an
// unsigned underflow.
void sw_present_slow_rule(uint64_t before, uint64_t after, uint64_t freq) {
    if (present_cadence().present_vsync_disabled || freq == 0 || after <= before) return;
    if ((after - before) * 1000 / freq <= 250) return;
    // A renderer whose vsync blocks for long must not stall the emulation.
    if (++sw_present().slow_count > 2 && qv_sdl_set_render_vsync(sw_present().renderer, 0)) present_cadence().present_vsync_disabled = 1;
}

int sw_present_draw(const SwStaged *st, int pillarbox) {
    // Missing SDL objects are created on demand; a return of 0 means nothing was presented.
    if ((!sw_present().renderer || !sw_present().texture) && ensure_sw_sdl_present() != 0) return 0;
    const int W = st->width, H = st->height;
    if (ensure_sdl_present_texture(W > 1 ? W : 1, H > 1 ? H : 1) != 0) return 0;
    const QvSdlRect area{0, 0, W, H};
    if (W > 0 && H > 0) qv_sdl_update_texture(sw_present().texture, &area, sw_present().pixel_buf, W * 4);
    if (present_image_ring_accepting()) present_image_ring_push_argb((uint32_t)s_frame_count, sw_present().pixel_buf, W, H, W);
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    gpu_timeline_note(6, 3, ((uint32_t)d.y << 16) | (uint32_t)(d.x & 0xFFFF));
    const int s = sw_present_scale();
    // The texture can be larger than the picture, and the rows below still hold pixels of earlier,
    // taller pictures.
    if (W > 0 && H > 0 && H < 576 * s) {
        // The linear filter reads one row past the picture: keep it black.
        std::vector<uint32_t> &black_pad = sw_present().black_pad;
        if (black_pad.size() < (size_t)W) black_pad.resize((size_t)W);
        std::fill(black_pad.begin(), black_pad.begin() + W, kOpaqueBlack);
        const QvSdlRect row{0, H, W, 1};
        qv_sdl_update_texture(sw_present().texture, &row, black_pad.data(), W * 4);
    }
    const QvSdlFRect dst = sw_present_dest_rect(pillarbox, st->rows, s, sw_present().logical_w);
    // 24-bit pictures are drawn unfiltered even when video_aa is on.
    const int nearest = st->depth24 ? 1 : (sw_present().video_aa ? 0 : 1);
    if (nearest != sw_present().scale_nearest) {
        qv_sdl_set_texture_scale_mode(sw_present().texture, nearest ? QV_SDL_SCALEMODE_NEAREST : QV_SDL_SCALEMODE_LINEAR);
        sw_present().scale_nearest = nearest;
    }
    const QvSdlFRect src{0, 0, (float)W, (float)H};
    qv_sdl_set_render_draw_color(sw_present().renderer, 0, 0, 0, 255);
    qv_sdl_render_clear(sw_present().renderer);
    qv_sdl_render_texture(sw_present().renderer, sw_present().texture, &src, &dst);
    // Drawn over the picture and before the present, so screenshots include the OSD.
    host_osd_draw_sdl(reinterpret_cast<struct QvSdlRenderer *>(sw_present().renderer));
    sw_present().hold_src = src;
    sw_present().hold_dst = dst;
    sw_present().hold_valid = 1;
    latency_ring_mark(2);
    const uint64_t t0 = qv_sdl_get_performance_counter();
    software_present_with_telemetry(sw_present().renderer);
    const uint64_t t1 = qv_sdl_get_performance_counter();
    latency_ring_mark(3);
    netplay_note_present();
    sw_present_slow_rule(t0, t1, qv_sdl_get_performance_frequency());
    return 1;
}

// Presents black with the OSD on top. It needs no staged picture and leaves the hold rectangles of
// the last drawn one unchanged.
int sw_present_blank(void) {
    if (!sw_present().renderer && ensure_sw_sdl_present() != 0) return 0;
    qv_sdl_set_render_draw_color(sw_present().renderer, 0, 0, 0, 255);
    qv_sdl_render_clear(sw_present().renderer);
    host_osd_draw_sdl(reinterpret_cast<struct QvSdlRenderer *>(sw_present().renderer));
    software_present_with_telemetry(sw_present().renderer);
    return 1;
}

void software_present_with_telemetry(QvSdlRenderer *renderer) {
    // The capture must come before the present, because SDL does not keep the back buffer's
    // contents afterwards.
    software_present_capture(renderer);
    int w = 0, h = 0;
    if (!qv_sdl_get_render_output_size(renderer, &w, &h)) w = h = 0;
    psx_video_telemetry_compose(1, gr_scale(), 0, 0, w, h, 0, 0);
    psx_video_telemetry_present(qv_sdl_render_present(renderer) ? 1 : 0);
}

// Once a request has been taken, every path reports back through present_shot_done; a failed read
// or write reports 0. The pixels read back are owned here and freed after the file is written.
void software_present_capture(QvSdlRenderer *renderer) {
    char path[PRESENT_SHOT_PATH_MAX];
    if (!present_shot_take(path, sizeof path)) return;
    int ok = 0, w = 0, h = 0;
    uint8_t *rgb = qv_sdl_render_read_rgb24(renderer, &w, &h);
    if (rgb && w > 0 && h > 0) {
        char err[256];
        ok = png_publish(path, rgb, w, h, 3, err, sizeof err);
        if (!ok) std::fprintf(stderr, "quorvalen: screenshot %s not written: %s\n", path, err);
    }
    qv_sdl_free(rgb);
    present_shot_done(ok);
}

// Resets per-session state only; the renderer, texture and buffers stay until the teardown. With
// the gap flag cleared, the black cut-over needs a new gap before it can be armed.
void sw_present_session_reset(void) {
    sw_present().disabled_frame_presented = 0;
    sw_present().force_present_after_load = 0;
    sw_present().hold_valid = 0;
    sw_present().d24_prev_mdec = sw_present().d24_saw_gap = sw_present().d24_cutover_blank = 0;
    smooth_60_session_reset();
}

} // extern "C"
