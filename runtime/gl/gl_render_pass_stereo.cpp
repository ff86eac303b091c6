// Eye pairs of render passes: each eye's picture is taken from the
// upscaled surface at the end of its transaction into the pair being
// built; a complete pair of equal eyes is published (the two records swap)
// and may be dumped as PNG files; the built pair reads back as one image,
// and a local pair can share the screen.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/gl_hires.h"
#include "gl/gl_internal.h"
#include "gl/gl_present.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_render_pass_internal.h"
#include "gl/gl_rt_internal.h"
#include "gl/render_pass_policy.h"
#include "platform/png_write.h"

namespace glr {
namespace {

// An eye is set by its begin (rectangle), its end (picture and mask bit) and the publish (id,
// time, pose). The rectangle is in unscaled VRAM units, while the eye surfaces are larger by the
// upscale factor.
struct StereoPairRecord {
    PassSurface eye[2]; // left, right
    int x, y, rw, rh;
    // Bit e is set once eye e's picture is copied, so 1 | 2 = 3 means both eyes are in.
    int mask;
    uint64_t pair_id, pair_time;
    // The six int32 values of the publish call's views, copied as raw bytes, two to a word.
    uint64_t pose[3];
};

constexpr unsigned kMaxCaptures = 100;
// Limit for one eye at the upscaled size. A 1024x512 pass at scale 5 has 13,107,200 texels and
// fits; at scale 6 it has 18,874,368 and is refused.
constexpr size_t kMaxTexels = size_t{1} << 24;

// The two pair records (built and shown), the presentation mode, the
// dump, the capture log and the read-back and shared-screen surfaces.
// stereo_release gives the surfaces back with the context.
struct StereoState {
    StereoPairRecord stereo_pair[2] = {};
    // Index of the shown record; the other one, index ^ 1, is being built.
    int stereo_current = 0;
    int stereo_valid = 0;
    int stereo_mode = 0;
    uint64_t stereo_presents = 0;
    char dump_dir[400] = {};
    int dump_armed = 0;
    int dump_failed = 0; // a picture of the armed dump failed (said once)
    // One row per dumped pair: id, time, width and height packed in one word, then the three pose
    // words.
    uint64_t stereo_captures[kMaxCaptures][6] = {};
    unsigned capture_count = 0;
    // shared holds a copy of the window's picture for the shared screen; stage holds both eyes
    // stacked for the read-back.
    PassSurface shared{}, stage{};
    // The VBlank count at the shown pair's publication: a pair older than 24
    // VBlanks is not shown.
    uint64_t pair_vblank = 0;
};
StereoState s_st;

// Both accessors look up the index at the call, so a reference taken before a publish keeps naming
// the same record, although that record has changed roles.
StereoPairRecord &built() { return s_st.stereo_pair[s_st.stereo_current ^ 1]; }
StereoPairRecord &shown() { return s_st.stereo_pair[s_st.stereo_current]; }

void prelude(const char *reason) { rth_take(reason); }

// A colour-only RGBA8 target of w x h, reused while the size holds; an
// eye taken inside its transaction is diagnosed like the pass's own
// surfaces, the read-back stage and the presents' targets are not.
bool colour_target(PassSurface &s, int w, int h, bool in_pass) {
    return pass_make_color_fbo(s, w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false, in_pass) != 0;
}

// The dump's file name in the dump folder; false (with a line) when it
// does not fit.
bool dump_name(char *out, size_t cap, unsigned long long id, const char *what) {
    const int n = std::snprintf(out, cap, "%s/p%06llu_%s.png", s_st.dump_dir, id, what);
    if (n < 0 || size_t(n) >= cap) {
        std::fprintf(stderr, "quorvalen: stereo dump name too long for %s, pair %llu not written\n", s_st.dump_dir, id);
        return false;
    }
    return true;
}

void read_rgb(GLuint fbo, int w, int h, uint8_t *out) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // RGB rows are w * 3 bytes with no padding. At the default alignment of 4 a 321-wide row would
    // take 964 bytes instead of 963, which would skew the picture and run past the buffer.
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, out);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// One picture of a dump; the first failure of an armed dump says why.
void dump_publish(const char *path, const uint8_t *px, int w, int h) {
    char err[256] = "";
    // A non-zero result is success. Once one picture has failed, later failures leave here
    // silently until the dump is armed again.
    if (png_publish(path, px, w, h, 3, err, sizeof err) || s_st.dump_failed) return;
    s_st.dump_failed = 1;
    std::fprintf(stderr, "quorvalen: stereo dump %s not written: %s\n", path, err[0] ? err : "unknown error");
}

// Writes the left, right and side-by-side pictures of a published pair, then logs the pair and
// uses up one armed dump. Publish has made sure both eyes have the same size, so one w and h serve
// for both.
void dump_pair(const StereoPairRecord &p) {
    const int w = p.eye[0].w, h = p.eye[0].h;
    const size_t eye = size_t(w) * h * 3;
    uint8_t *px = static_cast<uint8_t *>(std::malloc(eye * 2));
    uint8_t *sbs = static_cast<uint8_t *>(std::malloc(eye * 2));
    if (!px || !sbs) {
        std::free(px);
        std::free(sbs);
        return; // stays armed
    }
    read_rgb(p.eye[0].fbo, w, h, px);
    read_rgb(p.eye[1].fbo, w, h, px + eye);
    char path[512];
    const char *names[2] = {"left", "right"};
    for (int e = 0; e < 2; e++)
        if (dump_name(path, sizeof path, p.pair_id, names[e]))
            dump_publish(path, px + eye * e, w, h);
    // A side-by-side row is w * 6 bytes, the left eye's row followed by the right's. With w = 320,
    // row 2 starts at byte 3840 and its right half at 4800, both read from offset 1920 of their
    // eye.
    for (int r = 0; r < h; r++) {
        std::memcpy(sbs + size_t(r) * w * 6, px + size_t(r) * w * 3, size_t(w) * 3);
        std::memcpy(sbs + size_t(r) * w * 6 + size_t(w) * 3, px + eye + size_t(r) * w * 3, size_t(w) * 3);
    }
    if (dump_name(path, sizeof path, p.pair_id, "sbs")) dump_publish(path, sbs, w * 2, h);
    std::free(px);
    std::free(sbs);
    if (s_st.capture_count < kMaxCaptures) {
        uint64_t *rec = s_st.stereo_captures[s_st.capture_count++];
        rec[0] = p.pair_id;
        rec[1] = p.pair_time;
        // Width in the low 32 bits, height in the high 32 bits.
        rec[2] = uint64_t(uint32_t(w)) | uint64_t(uint32_t(h)) << 32;
        std::memcpy(rec + 3, p.pose, sizeof p.pose);
    }
    s_st.dump_armed--;
}

// Unpublishes without touching GL: the surfaces stay allocated for reuse and the pair being built
// keeps its mask. The capture log is emptied as well.
void drop_shown() {
    s_st.stereo_valid = 0;
    s_st.stereo_presents = 0;
    s_st.capture_count = 0;
}

} // namespace

// Written to the built record, so the rectangle moves with the pictures when publish swaps the
// two.
void stereo_begin_rect(int x, int y, int w, int h) {
    StereoPairRecord &b = built();
    b.x = x;
    b.y = y;
    b.rw = w;
    b.rh = h;
}

void stereo_release() {
    GlContext &G = gl_context();
    auto drop = [&G](PassSurface &surface) {
        // Without a context there is nothing to delete through, but the names are still forgotten,
        // so a later context cannot reuse a stale surface whose size happens to match.
        if (G.ctx) pass_drop_surface(surface);
        surface = PassSurface{};
    };
    for (StereoPairRecord &p : s_st.stereo_pair) {
        for (PassSurface &e : p.eye) drop(e);
        p.mask = 0;
    }
    drop(s_st.shared);
    drop(s_st.stage);
    // The shown record now has no textures, so it must stop counting as published.
    drop_shown();
}

bool stereo_shown_pair(uint64_t *pair_id, uint64_t *pair_time) {
    if (!s_st.stereo_valid) return false;
    if (pair_id) *pair_id = shown().pair_id;
    if (pair_time) *pair_time = shown().pair_time;
    return true;
}

// Fills out only when it returns true.
bool stereo_pair_to_present(int w, int h, StereoShow *out) {
    GlContext &G = gl_context();
    const uint64_t now = pass_vblank_now();
    if (s_st.stereo_mode == 0 || G.pass_active || !s_st.stereo_valid) return false;
    if (!render_pass_stereo_pair_fresh(s_st.pair_vblank, now, 1)) return false;
    const StereoPairRecord &p = shown();
    const int S = G.hr_scale > 0 ? G.hr_scale : 1;
    // The rectangle is compared unscaled and the eye width scaled. A 320-wide pair taken at scale
    // 4 is 1280 wide; after a change to scale 2 the test expects 640 and the pair is not shown.
    if (p.rw != w || p.rh != h || p.eye[0].w != w * S || !p.eye[0].tex || !p.eye[1].tex) return false;
    // Mode 2 depends on the local pair's availability, mode 1 on the stereo one.
    if ((s_st.stereo_mode == 2 ? local_pair_reason_now() : stereo_reason_now()) != GL_PASS_AVAILABLE) return false;
    out->tex[0] = p.eye[0].tex;
    out->tex[1] = p.eye[1].tex;
    out->scale = S;
    out->mode = s_st.stereo_mode;
    return true;
}

void stereo_count_present() { s_st.stereo_presents++; }

bool stereo_shown_eye(int eye, GLuint *tex, GLuint *fbo, int *w, int *h) {
    // The eye's range is tested before it is used as an index. On false the outputs are left
    // unwritten.
    if (!s_st.stereo_valid || eye < 0 || eye > 1 || !shown().eye[eye].fbo) return false;
    const PassSurface &e = shown().eye[eye];
    *tex = e.tex;
    *fbo = e.fbo;
    *w = e.w;
    *h = e.h;
    return true;
}

} // namespace glr

using namespace glr;

extern "C" {

// Ends one eye's transaction. Once a pass is found open, each way out goes through
// pass_restore(0), so the pass is closed on failure too.
int gl_renderer_stereo_end(int eye, int ok) {
    GlContext &G = gl_context();
    prelude("stereo_end");
    if (!G.pass_active) return 0;
    // Batched draws and uploads must land before the surface is copied or the pass is undone.
    flush_draw_batches(5303, 5304);
    flush_uploads_if_pending();
    if (!ok || eye < 0 || eye > 1) {
        pass_restore(0);
        // Abandoning a pass on request (ok 0) is a success and gives 1; a bad eye number with ok
        // set gives 0.
        return ok ? 0 : 1;
    }
    const int S = G.hr_scale, w = S * G.pass_w, h = S * G.pass_h;
    if (size_t(w) * size_t(h) > kMaxTexels) {
        pass_restore(0);
        return 0;
    }
    StereoPairRecord &b = built();
    if (!colour_target(b.eye[eye], w, h, true)) {
        pass_restore(0);
        return 0;
    }
    // Older errors are cleared here so that the check after the blit reports on this copy alone.
    drain_gl_errors();
    if (G.hq_n > 0) hiw_flush_pending();
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, G.hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, b.eye[eye].fbo);
    // The scissor test also clips blits and would cut the eye's picture.
    p_glDisable(GL_SCISSOR_TEST);
    // A 1:1 copy from the pass's place on the upscaled surface to the eye's origin. At scale 4 a
    // 320x240 pass at x 320, y 0 is read from (1280, 0) to (2560, 960).
    p_glBlitFramebuffer(S * G.pass_x, S * G.pass_y, S * (G.pass_x + G.pass_w), S * (G.pass_y + G.pass_h), 0, 0, w, h,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (p_glGetError() != GL_NO_ERROR) {
        drain_gl_errors();
        pass_restore(0);
        return 0;
    }
    // Marked only after an error-free copy, and before the restore, which does not keep the drawn
    // picture.
    b.mask |= 1 << eye;
    pass_restore(0);
    return 1;
}

// Call before the first eye of a new pair. A record that returns from being shown still has mask
// 3, so without this its old eyes would count as taken.
void gl_renderer_stereo_stage_reset(void) { built().mask = 0; }

int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t pair_time, const int32_t views[2][3]) {
    GlContext &G = gl_context();
    prelude("stereo_publish");
    StereoPairRecord &b = built();
    // An incomplete or unequal pair is refused before the swap, so the pair already shown stays
    // up.
    if (b.mask != 3 || b.eye[0].w != b.eye[1].w || b.eye[0].h != b.eye[1].h) return 0;
    s_st.stereo_current ^= 1;
    s_st.stereo_valid = 1;
    // After the swap shown() is the record b refers to, the one just completed.
    StereoPairRecord &p = shown();
    p.pair_id = pair_id;
    p.pair_time = pair_time;
    std::memset(p.pose, 0, sizeof p.pose);
    if (views) std::memcpy(p.pose, views, sizeof p.pose);
    s_st.pair_vblank = pass_vblank_now();
    // The dump comes last because it logs the id, time and pose set above.
    if (s_st.dump_armed > 0 && G.ctx) dump_pair(p);
    return 1;
}

// Writes RGBA bytes, the left eye's rows first and the right's after them, so out must hold width
// * height * 8 bytes: 614,400 for 320x240.
int gl_renderer_stereo_stage_readback_pair(unsigned width, unsigned height, void *out) {
    GlContext &G = gl_context();
    if (width < 1 || width > 1024 || height < 1 || height > 512 || !out || built().mask != 3) return 0;
    prelude("stereo_readback");
    if (!G.ctx) return 0;
    const StereoPairRecord &b = built();
    // The state changed below is saved first, before colour_target can alter bindings, and put
    // back at the end even when the stage could not be made.
    const GLboolean scissor = p_glIsEnabled(GL_SCISSOR_TEST), srgb = p_glIsEnabled(GL_FRAMEBUFFER_SRGB);
    GLint read_fbo = 0, draw_fbo = 0, tex = 0, pbo = 0, align = 4, row = 0, skip_rows = 0, skip_px = 0;
    p_glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
    p_glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo);
    p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    p_glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pbo);
    p_glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    p_glGetIntegerv(GL_PACK_ROW_LENGTH, &row);
    p_glGetIntegerv(GL_PACK_SKIP_ROWS, &skip_rows);
    p_glGetIntegerv(GL_PACK_SKIP_PIXELS, &skip_px);
    const int W = int(width), H = int(height);
    int ok = colour_target(s_st.stage, W, 2 * H, false) ? 1 : 0;
    if (ok) {
        p_glDisable(GL_SCISSOR_TEST);
        p_glDisable(GL_FRAMEBUFFER_SRGB);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_st.stage.fbo);
        for (int e = 0; e < 2; e++) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, b.eye[e].fbo);
            // Scales each eye to W x H; eye 0 fills rows 0 to H-1 and eye 1 rows H to 2H-1.
            p_glBlitFramebuffer(0, 0, b.eye[e].w, b.eye[e].h, 0, e * H, W, (e + 1) * H, GL_COLOR_BUFFER_BIT,
                                GL_NEAREST);
        }
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_st.stage.fbo);
        // With a pack buffer bound, out would be taken as an offset into that buffer instead of a
        // memory address.
        p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        p_glPixelStorei(GL_PACK_SKIP_ROWS, 0);
        p_glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
        p_glReadPixels(0, 0, W, 2 * H, GL_RGBA, GL_UNSIGNED_BYTE, out);
    }
    if (scissor) p_glEnable(GL_SCISSOR_TEST);
    else p_glDisable(GL_SCISSOR_TEST);
    if (srgb) p_glEnable(GL_FRAMEBUFFER_SRGB);
    else p_glDisable(GL_FRAMEBUFFER_SRGB);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fbo));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_fbo));
    p_glBindTexture(GL_TEXTURE_2D, GLuint(tex));
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(pbo));
    p_glPixelStorei(GL_PACK_ALIGNMENT, align);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, row);
    p_glPixelStorei(GL_PACK_SKIP_ROWS, skip_rows);
    p_glPixelStorei(GL_PACK_SKIP_PIXELS, skip_px);
    return ok;
}

// Makes no GL call; the surfaces stay for reuse until stereo_release.
void gl_renderer_stereo_reset(void) {
    drop_shown();
    s_st.stereo_pair[0].mask = s_st.stereo_pair[1].mask = 0;
    s_st.stereo_mode = 0;
    s_st.dump_armed = 0;
}

int gl_renderer_stereo_set_presentation(unsigned mode) {
    // Mode 2, the shared screen, is refused here and set through
    // gl_renderer_local_pair_set_presentation.
    if (mode > 1) return 0;
    prelude("stereo_set_presentation");
    s_st.stereo_mode = int(mode);
    return 1;
}

// Into or out of the shared screen, the published pair is dropped.
int gl_renderer_local_pair_set_presentation(int on) {
    prelude("local_pair_set_presentation");
    const int mode = on ? 2 : 0;
    // Switching off from mode 1 also ends in mode 0, but keeps the pair, since mode 2 was neither
    // left nor entered.
    if ((mode == 2) != (s_st.stereo_mode == 2)) drop_shown();
    s_st.stereo_mode = mode;
    return 1;
}

int gl_renderer_stereo_mode(void) { return s_st.stereo_mode; }

void gl_renderer_stereo_diag(uint64_t out[6]) {
    if (!out) return;
    const StereoPairRecord &p = shown();
    out[0] = p.pair_id;
    out[1] = p.pair_time;
    out[2] = s_st.stereo_presents;
    // Valid flag in the low half, the built pair's mask in the high half: a shown pair with one
    // left eye waiting gives 1 and 1.
    out[3] = uint64_t(uint32_t(s_st.stereo_valid)) | uint64_t(uint32_t(built().mask)) << 32;
    out[4] = uint64_t(uint32_t(p.eye[0].w)) | uint64_t(uint32_t(s_st.stereo_mode)) << 32;
    out[5] = uint64_t(uint32_t(p.eye[0].h));
}

int gl_renderer_stereo_dump_arm(const char *dir, int count) {
    // A bad count or folder also disarms a dump that was armed before.
    if (count <= 0 || !pass_dump_dir_set(s_st.dump_dir, dir, "stereo")) {
        s_st.dump_armed = 0;
        return 0;
    }
    s_st.capture_count = 0;
    s_st.dump_failed = 0;
    // Capped at the log's size, so a request for 250 arms 100 and each dumped pair has a row.
    s_st.dump_armed = count < int(kMaxCaptures) ? count : int(kMaxCaptures);
    return s_st.dump_armed;
}

unsigned gl_renderer_stereo_capture_records(void *dst, unsigned max) {
    if (!dst) return 0;
    // Copies the oldest rows first, 48 bytes each; dst must have room for max rows or for those
    // logged, whichever is fewer.
    const unsigned n = max < s_st.capture_count ? max : s_st.capture_count;
    std::memcpy(dst, s_st.stereo_captures, size_t(n) * sizeof s_st.stereo_captures[0]);
    return n;
}

void local_pair_area(int W, int H, int *x, int *y, int *w, int *h) {
    // The area is 8:3, two 4:3 pictures side by side. A 1920x1080 window gives 1920x720 at y 180.
    const int ph = 3 * W / 8;
    if (H >= ph) {
        *x = 0;
        *w = W;
        *h = ph;
        *y = (H - ph) / 2;
    } else {
        // Too low a window limits the height instead: 1920x600 gives 1600x600 at x 160.
        const int pw = 8 * H / 3;
        *y = 0;
        *h = H;
        *w = pw;
        *x = (W - pw) / 2;
    }
}

// The window rectangle (x, y, w, h) is in the window's GL pixels (origin
// at the bottom left), as the presenter draws it.
int local_pair_present_shared(int *x, int *y, int *w, int *h) {
    GlContext &G = gl_context();
    if (s_st.stereo_mode != 2 || G.pass_active || !G.ctx || !G.win || !x || !y || !w || !h) return 0;
    int W = 0, H = 0;
    if (!qv_sdl_get_window_size_in_pixels(G.win, &W, &H) || W <= 0 || H <= 0) return 0;
    // The rectangle must lie inside the window, as pixels read from outside it are undefined.
    if (*w <= 0 || *h <= 0 || *x < 0 || *y < 0 || *x + *w > W || *y + *h > H) return 0;
    if (!colour_target(s_st.shared, *w, *h, false)) return 0;
    p_glBindTexture(GL_TEXTURE_2D, s_st.shared.tex);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    // The scissor would limit both the copy and the clear below.
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_st.shared.fbo);
    // The window's picture is saved before the clear erases it; it is then drawn back from the
    // copy.
    p_glBlitFramebuffer(*x, *y, *x + *w, *y + *h, 0, 0, *w, *h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    p_glClearColor(0, 0, 0, 1);
    p_glClear(GL_COLOR_BUFFER_BIT);
    int ax, ay, aw, ah;
    local_pair_area(W, H, &ax, &ay, &aw, &ah);
    // With an odd width the right half takes the extra pixel: 1601 splits into 800 and 801.
    const int left = aw / 2;
    // Both halves show the same picture. On success the caller's rectangle becomes the whole
    // shared area; on failure it is unchanged.
    present_target_quad(s_st.shared.tex, *w, *h, 0, 0, *w, *h, 1, ax, ay, left, ah, 0, 0, 1);
    present_target_quad(s_st.shared.tex, *w, *h, 0, 0, *w, *h, 1, ax + left, ay, aw - left, ah, 0, 0, 1);
    *x = ax;
    *y = ay;
    *w = aw;
    *h = ah;
    return 1;
}

} // extern "C"
