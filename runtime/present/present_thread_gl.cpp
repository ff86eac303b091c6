// The present thread's OpenGL side. The producer draws each window image
// into the current slot (framebuffer 0 is redirected there), fences it and
// submits; the present thread, on a context shared with the producer's,
// waits for that fence on the GPU, copies the slot to the window, swaps and
// hands back a fence the producer waits on before it draws into the slot
// again. Framebuffer objects are not shared between contexts, so each side
// keeps its own per slot; the textures are shared.
#include "present/present_thread_gl.h"

#include <atomic>
#include <cstdio>

#include "gl/gl_internal.h"
#include "gl/gl_present.h"
#include "present/present_thread.h"

using namespace glr;

namespace {

constexpr int kSlots = 4;

// Producer side, per slot: rebuilt (generation + 1) when the window size changes.
struct SlotGl {
    GLuint tex = 0, rb = 0, fb = 0;
    int w = 0, h = 0;
    uint32_t gen = 0;
};

// The present thread's GL side: the choice and its slot count, whether it
// runs, the slot format and the present thread's context; the producer's
// slots; the present thread's framebuffer per slot with the slot
// generation it was built for and the swap interval it last applied; the
// observer of its presents.
struct PresentThreadGl {
    int pt_want = 0, pt_slots = 3;
    int pt_active = 0;
    GLenum pt_format = GL_RGBA8;
    QvSdlGlContext *pt_ctx = nullptr;
    SlotGl slot[kSlots];
    GLuint own_fb[kSlots] = {};
    uint32_t own_gen[kSlots] = {};
    std::atomic<int> interval{1};
    std::atomic<uint32_t> interval_gen{0};
    uint32_t own_interval_gen = 0;
    void (*observer)(void *, int, int) = nullptr;
    void *observer_user = nullptr;
};
PresentThreadGl s_ptg;

bool drawable(int &W, int &H) {
    glr::GlContext &G = glr::gl_context();
    W = H = 0;
    return G.win && qv_sdl_get_window_size_in_pixels(G.win, &W, &H) && W > 0 && H > 0;
}

void delete_slot(SlotGl &s) {
    if (s.fb) p_glDeleteFramebuffers(1, &s.fb);
    if (s.rb) p_glDeleteRenderbuffers(1, &s.rb);
    if (s.tex) p_glDeleteTextures(1, &s.tex);
    s = SlotGl{};
}

// ---- the present thread's callbacks ------------------------------------------

int pt_cb_ctx(void *, int on) {
    glr::GlContext &G = glr::gl_context();
    if (on) {
        s_ptg.own_interval_gen = s_ptg.interval_gen.load() - 1; // apply the interval at the first present
        return qv_sdl_gl_make_current(G.win, s_ptg.pt_ctx) ? 1 : 0;
    }
    for (int i = 0; i < kSlots; i++) {
        if (s_ptg.own_fb[i]) p_glDeleteFramebuffers(1, &s_ptg.own_fb[i]);
        s_ptg.own_fb[i] = 0;
        s_ptg.own_gen[i] = 0;
    }
    p_glFinish();
    qv_sdl_gl_make_current(G.win, nullptr);
    qv_sdl_tls_cleanup(); // the thread ends after this
    return 1;
}

void *pt_cb_present(void *, int slot, void *fence) {
    const uint32_t gen = s_ptg.interval_gen.load();
    if (gen != s_ptg.own_interval_gen) {
        const int n = s_ptg.interval.load();
        if (!qv_sdl_gl_set_swap_interval(n) && n < 0) qv_sdl_gl_set_swap_interval(1);
        s_ptg.own_interval_gen = gen;
    }
    if (fence) {
        p_glWaitSync((GLsync)fence, 0, GL_TIMEOUT_IGNORED);
        p_glDeleteSync((GLsync)fence);
    }
    const SlotGl &s = s_ptg.slot[slot];
    if (!s_ptg.own_fb[slot] || s_ptg.own_gen[slot] != s.gen) {
        if (s_ptg.own_fb[slot]) p_glDeleteFramebuffers(1, &s_ptg.own_fb[slot]);
        p_glGenFramebuffers(1, &s_ptg.own_fb[slot]);
        p_glBindFramebuffer_raw(GL_FRAMEBUFFER, s_ptg.own_fb[slot]);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.tex, 0);
        s_ptg.own_gen[slot] = s.gen;
    }
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_ptg.own_fb[slot]);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, 0);
    p_glDisable(GL_SCISSOR_TEST);
    int W = 0, H = 0;
    if (drawable(W, H) && s.w > 0 && s.h > 0) {
        if (s.w == W && s.h == H) {
            p_glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        } else {
            // The window changed size after the slot was drawn: the slot
            // scaled by its own aspect, the rest black.
            p_glClearColor(0, 0, 0, 1);
            p_glClear(GL_COLOR_BUFFER_BIT);
            PresentRect r{};
            present_fit_aspect(W, H, s.w, s.h, &r);
            p_glBlitFramebuffer(0, 0, s.w, s.h, r.x, r.y, r.x + r.w, r.y + r.h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        }
    }
    if (s_ptg.observer) {
        p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, 0);
        s_ptg.observer(s_ptg.observer_user, W, H);
    }
    GLsync done = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl_window_swap();
    return done;
}

void pt_cb_dispose(void *, void *fence) {
    if (fence) p_glDeleteSync((GLsync)fence);
}

void restore_render_context() {
    glr::GlContext &G = glr::gl_context();
    if (s_ptg.pt_ctx) qv_sdl_gl_destroy_context(s_ptg.pt_ctx);
    s_ptg.pt_ctx = nullptr;
    qv_sdl_gl_make_current(G.win, G.ctx);
}

} // namespace

extern "C" void gl_renderer_set_present_thread(int wanted, int slots) {
    s_ptg.pt_want = wanted ? 1 : 0;
    s_ptg.pt_slots = slots < 2 ? 2 : slots > kSlots ? kSlots : slots;
}

extern "C" int gl_renderer_present_thread_active(void) { return s_ptg.pt_active; }

extern "C" void pt_set_present_observer(void (*fn)(void *user, int w, int h), void *user) {
    s_ptg.observer = fn;
    s_ptg.observer_user = user;
}

extern "C" void pt_note_swap_interval(int interval) {
    s_ptg.interval.store(interval);
    s_ptg.interval_gen.fetch_add(1);
}

extern "C" uint32_t pt_target_fbo(void) {
    if (!s_ptg.pt_active) return 0;
    const int cur = pt_current();
    if (cur < 0) return 0;
    int W = 0, H = 0;
    drawable(W, H);
    W = W < 1 ? 1 : W;
    H = H < 1 ? 1 : H;
    SlotGl &s = s_ptg.slot[cur];
    if (s.fb && s.w == W && s.h == H) return s.fb;
    GLint prev_tex = 0, prev_rb = 0;
    p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev_tex);
    p_glGetIntegerv(GL_RENDERBUFFER_BINDING, &prev_rb);
    const uint32_t gen = s.gen;
    delete_slot(s);
    s.gen = gen;
    s.tex = make_texture((GLint)s_ptg.pt_format, W, H, s_ptg.pt_format == GL_RGB8 ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE);
    p_glGenRenderbuffers(1, &s.rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, s.rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
    p_glGenFramebuffers(1, &s.fb);
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, s.fb);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.tex, 0);
    p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s.rb);
    const bool complete = p_glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    p_glBindTexture(GL_TEXTURE_2D, (GLuint)prev_tex);
    p_glBindRenderbuffer(GL_RENDERBUFFER, (GLuint)prev_rb);
    if (!complete) {
        // Drawing into a slot that cannot be presented would show nothing:
        // the present thread stops and swaps go back to this thread.
        std::printf("quorvalen: present thread: slot FBO incomplete\n");
        pt_end();
        return 0;
    }
    s.w = W;
    s.h = H;
    s.gen++;
    return s.fb;
}

extern "C" void gl_bind_fb_redirect(uint32_t target, uint32_t framebuffer) {
    if (framebuffer == 0 && s_ptg.pt_active) framebuffer = pt_target_fbo();
    p_glBindFramebuffer_raw(target, framebuffer);
}

extern "C" int pt_begin(void) {
    glr::GlContext &G = glr::gl_context();
    if (!s_ptg.pt_want || s_ptg.pt_active || !G.win || !G.ctx) return 0;
    if (!p_glFenceSync || !p_glWaitSync || !p_glDeleteSync) {
        std::printf("quorvalen: present thread: no sync objects; swaps stay on the render thread\n");
        return 0;
    }
    // Slots keep alpha when the window's back buffer has it, or when that
    // cannot be told.
    drain_gl_errors();
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
    GLint alpha = -1;
    if (p_glGetFramebufferAttachmentParameteriv)
        p_glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                                &alpha);
    s_ptg.pt_format = p_glGetError() != GL_NO_ERROR || alpha != 0 ? GL_RGBA8 : GL_RGB8;
    qv_sdl_gl_set_attribute(QV_SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    s_ptg.pt_ctx = qv_sdl_gl_create_context(G.win);
    qv_sdl_gl_set_attribute(QV_SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!s_ptg.pt_ctx) {
        std::printf("quorvalen: present thread: shared context failed (%s); swaps stay on the render thread\n",
                    qv_sdl_get_error());
        restore_render_context();
        return 0;
    }
    qv_sdl_gl_make_current(G.win, nullptr);
    qv_sdl_gl_make_current(G.win, G.ctx);
    for (SlotGl &s : s_ptg.slot) s = SlotGl{};
    for (int i = 0; i < kSlots; i++) s_ptg.own_fb[i] = s_ptg.own_gen[i] = 0;
    const PtConfig cfg{s_ptg.pt_slots, pt_cb_ctx, pt_cb_present, pt_cb_dispose, nullptr};
    if (!pt_start(&cfg)) {
        std::printf("quorvalen: present thread: start failed; swaps stay on the render thread\n");
        restore_render_context();
        return 0;
    }
    s_ptg.pt_active = 1;
    p_glBindFramebuffer = gl_bind_fb_redirect;
    // The first slot is built now, so a framebuffer the driver cannot
    // complete fails the start instead of the first frame.
    if (!pt_target_fbo()) {
        std::printf("quorvalen: present thread: start failed; swaps stay on the render thread\n");
        return 0;
    }
    std::printf("quorvalen: present thread on (%d slots)\n", s_ptg.pt_slots);
    return 1;
}

extern "C" void pt_end(void) {
    if (!s_ptg.pt_active) return;
    p_glFlush();
    pt_stop();
    s_ptg.pt_active = 0;
    p_glBindFramebuffer = p_glBindFramebuffer_raw;
    for (SlotGl &s : s_ptg.slot) delete_slot(s);
    restore_render_context();
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
}

extern "C" void gl_present_swap(void) {
    // The slot as drawn, even when the window changed size since: the
    // present thread scales it.
    const int cur = pt_current();
    const GLuint fb = cur >= 0 && s_ptg.slot[cur].fb ? s_ptg.slot[cur].fb : pt_target_fbo();
    if (!fb) {
        gl_window_swap(); // the present thread has just stopped
        return;
    }
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, fb);
    GLsync fence = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    p_glFlush();
    void *done = nullptr;
    if (pt_submit(fence, &done, nullptr) < 0) {
        p_glDeleteSync(fence);
        return;
    }
    if (done) {
        p_glWaitSync((GLsync)done, 0, GL_TIMEOUT_IGNORED);
        p_glDeleteSync((GLsync)done);
    }
    GLint draw = 0, read = 0;
    p_glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    p_glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    for (const SlotGl &s : s_ptg.slot) {
        if (!s.fb) continue;
        if ((GLuint)draw == s.fb) p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, 0);
        if ((GLuint)read == s.fb) p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, 0);
    }
}

extern "C" int gl_renderer_present_thread_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    uint64_t st[PT_STAT_N];
    pt_get_stats(st);
    const double presents = (double)st[PT_STAT_PRESENTS];
    const int n = std::snprintf(
        buf, (size_t)size,
        "\"present_thread\":{\"active\":%d,\"slots\":%d,\"submits\":%llu,\"presents\":%llu,\"waits\":%llu,"
        "\"wait_ms\":%.3f,\"swap_ms_avg\":%.3f,\"swap_ms_max\":%.3f,\"queued_high\":%d}",
        s_ptg.pt_active, s_ptg.pt_slots, (unsigned long long)st[PT_STAT_SUBMITS], (unsigned long long)st[PT_STAT_PRESENTS],
        (unsigned long long)st[PT_STAT_WAITS], (double)st[PT_STAT_WAIT_NS] / 1e6,
        presents > 0 ? (double)st[PT_STAT_PRESENT_NS] / presents / 1e6 : 0.0,
        (double)st[PT_STAT_PRESENT_MAX_NS] / 1e6, (int)(st[PT_STAT_PACKED] >> 32));
    return n > 0 && n < size ? n : 0;
}
