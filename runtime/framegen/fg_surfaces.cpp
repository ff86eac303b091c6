// Generation surfaces and the framebuffer copy.
#include "framegen/fg_surfaces.h"

#include <atomic>
#include <initializer_list>

#include "framegen/fg_plan.h"
#include "gl/gl_internal.h"

using namespace glr;

namespace {

// Cold frames after a surface was made: the first uses pay for its pages.
constexpr int kColdFrames = 2;

void warm(const FgSurfaceOps *ops, uint32_t fbo) {
    if (ops->warm)
        ops->warm(ops->user, fbo);
    else
        fg_surface_warm(fbo);
}

} // namespace

// The scale and width stored in each surface are the key it is compared by: a new wide width
// remakes only the wide surface, a new scale both. With wide 0 an existing wide surface is left
// alone, even at an old scale, until a wide call replaces it. A failed wide allocation returns 0
// but leaves the high-resolution surface in place.
int fg_surfaces_ensure(FgSurfaces *s, const FgSurfaceOps *ops, int scale, int wide, int wide_w) {
    if (s->hr.scale != scale) {
        if (s->hr.scale && ops->release) ops->release(ops->user, &s->hr);
        s->hr = FgSurface{};
        if (!ops->alloc_hr || !ops->alloc_hr(ops->user, scale, &s->hr)) {
            s->hr = FgSurface{};
            return 0;
        }
        // Written after the allocation succeeds, so a failure leaves 0 here and cannot match a
        // real scale on the next call.
        s->hr.scale = scale;
        warm(ops, s->hr.fbo);
        fg_surfaces_cold(s);
    }
    if (wide && (s->wide.scale != scale || s->wide.width != wide_w)) {
        if (s->wide.scale && ops->release) ops->release(ops->user, &s->wide);
        s->wide = FgSurface{};
        if (!ops->alloc_wide || !ops->alloc_wide(ops->user, scale, wide_w, &s->wide)) {
            s->wide = FgSurface{};
            return 0;
        }
        s->wide.scale = scale;
        s->wide.width = wide_w;
        warm(ops, s->wide.fbo);
        fg_surfaces_cold(s);
    }
    return 1;
}

// The records are zeroed even without a release op. The cost pointer stays, so the struct can go
// straight back to fg_surfaces_ensure.
void fg_surfaces_release(FgSurfaces *s, const FgSurfaceOps *ops) {
    for (FgSurface *f : {&s->hr, &s->wide}) {
        if (f->scale && ops->release) ops->release(ops->user, f);
        *f = FgSurface{};
    }
}

// Zero names are skipped and the names are zeroed at the end, so a half-made target can be passed
// in and a second call does nothing.
void fg_free_target(FgSurface *s) {
    if (s->fbo) p_glDeleteFramebuffers(1, &s->fbo);
    if (s->rb) p_glDeleteRenderbuffers(1, &s->rb);
    if (s->tex) p_glDeleteTextures(1, &s->tex);
    s->tex = s->rb = s->fbo = 0;
}

int fg_make_target(FgSurface *t, int w, int h, int float_colour, int depth) {
    *t = FgSurface{};
    p_glGenTextures(1, &t->tex);
    p_glBindTexture(GL_TEXTURE_2D, t->tex);
    // The default minifying filter needs mipmaps. Only level 0 is defined here, so without this
    // the texture would be incomplete when sampled.
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glTexImage2D(GL_TEXTURE_2D, 0, float_colour ? GL_RGBA32F : GL_RGBA8, w, h, 0, GL_RGBA,
                   float_colour ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
    if (depth) {
        p_glGenRenderbuffers(1, &t->rb);
        p_glBindRenderbuffer(GL_RENDERBUFFER, t->rb);
        p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    }
    p_glGenFramebuffers(1, &t->fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->tex, 0);
    if (depth) p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t->rb);
    // The status belongs to the bound framebuffer, so it is read before the binding goes back to
    // 0.
    const GLenum status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        fg_free_target(t);
        return 0;
    }
    return 1;
}

// presents is left out on purpose of the reset: the count runs on when fg_real_keep remakes the
// surface for a new size.
void fg_real_release(FgRealFrame *r) {
    if (r->fbo) p_glDeleteFramebuffers(1, &r->fbo);
    if (r->tex) p_glDeleteTextures(1, &r->tex);
    r->tex = r->fbo = 0;
    r->w = r->h = 0;
    r->kept = 0;
}

// The picture is read from framebuffer 0, so this has to run before the swap. If remaking fails,
// the old surface is already gone and fbo is 0, which makes the next call try again.
int fg_real_keep(FgRealFrame *r, int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    if (!r->fbo || r->w != w || r->h != h) {
        fg_real_release(r);
        FgSurface t;
        if (!fg_make_target(&t, w, h, 0, 0)) return 0;
        r->tex = t.tex, r->fbo = t.fbo;
        r->w = w, r->h = h;
    }
    fg_blit2(0, r->fbo, 0, 0, 0, 0, w, h);
    r->kept = 1;
    return 1;
}

void fg_surfaces_cold(FgSurfaces *s) {
    if (s->cost) fg_cost_cold(s->cost, kColdFrames);
}

void fg_surface_warm(uint32_t fbo) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glDisable(GL_SCISSOR_TEST);
    p_glClearColor(0, 0, 0, 0);
    p_glClearStencil(0);
    // glClear obeys the scissor and the stencil write mask, so both are opened first; otherwise
    // part of the surface would keep undefined contents.
    p_glStencilMask(0xff);
    // Depth clears to 1.0, the value the backend never changes.
    p_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Waits until the clear has been carried out, so that its cost is not left for the next frame
    // to pay.
    p_glFinish();
}

void fg_blit2(uint32_t src_fbo, uint32_t dst_fbo, int sx, int sy, int dx, int dy, int w, int h) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst_fbo);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void fg_present_real(FgRealFrame *r, const FgPresentOps *ops, uint64_t *due, uint64_t step_ns) {
    r->kept = 0;
    int ww = 0, wh = 0;
    if (ops->window_size) ops->window_size(ops->user, &ww, &wh);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, r->fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    p_glDisable(GL_SCISSOR_TEST);
    // For a 640x480 picture in an 800x600 window the whole window is cleared first, then the
    // picture is copied unscaled to the lower left corner.
    if (ww != r->w || wh != r->h) {
        p_glViewport(0, 0, ww, wh);
        p_glClearColor(0, 0, 0, 1);
        p_glClear(GL_COLOR_BUFFER_BIT);
    }
    p_glBlitFramebuffer(0, 0, r->w, r->h, 0, 0, r->w, r->h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (ops->swap_now) ops->swap_now(ops->user);
    std::atomic_ref<uint64_t>(r->presents).fetch_add(1);
    // Read after the swap, so time spent waiting in it counts towards the next due time.
    const uint64_t now = ops->now_ns ? ops->now_ns(ops->user) : 0;
    if (due) *due = fg_next_due(*due, now, step_ns);
}
