// The GL side of render-pass transactions. A begin saves the pass
// rectangle of the upscaled surface (colour and stencil), the raw surface,
// a wide surface based at the pass x and the CPU copy, with the backend's
// coherence state; outside writes during the pass are journaled (each
// into its own surfaces, the CPU words into the plan's journal) or
// refused; the restore undoes the journal newest first and puts every
// form back. All blits are 1:1 and nearest, so a restore is bit exact.
#include "gl/gl_render_pass.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fnv_words.h"
#include "gl/gl_hires.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_pass_internal.h"
#include "gl/gl_rt_internal.h"
#include "gl/gl_rt_ops.h"
#include "gl/gl_rt_ring.h"
#include "gl/gl_wide.h"
#include "gl/render_pass_policy.h"
#include "gpu/gpu.h"
#include "present/temporal_blend_gl.h"
#include "psx_env.h"

namespace glr {

namespace {

// The kind picks the availability test in reason_of. It also decides two extra steps of a begin:
// only kPass opens a generated picture through pass_gen_open, and only kStereo and kLocalPair go
// on to stereo_begin_rect.
enum Kind { kPass = 0, kStereo = 1, kLocalView = 2, kLocalPair = 3 };

using Surface = PassSurface;

// Entry i of the surface journal belongs to rectangle i of pj_cpu, so both are indexed by the same
// count. Setting the count to zero keeps these surfaces, and a later entry of the same size reuses
// them.
struct JournalSurfaces {
    Surface hr, raw;
};

// A snapshot taken when a transaction begins. valid is cleared before a fresh snapshot is filled
// and is set by a restore that put everything back, because only then do the surfaces match the
// snapshot again and a later begin may reuse it.
struct Backup {
    Surface hr, raw, wide;
    GLuint wide_src; // the wide framebuffer the band came from, 0 for none
    int wide_slot, wide_w;
    uint16_t *cpu;
    size_t cpu_cap; // in words
    VramDirtyRect cpu_dirty, pack_dirty;
    int up_rects[kUpMax][4];
    int up_n, gpu_dirty, stencil_valid;
    uint64_t present_dirty[32];
    int force_present_remaining, last_present_path;
    int depth_need_clear, depth_used;
    int x, y, w, h, scale, valid;
};

// The open transaction's backup, the journal (the CPU words and each
// entry's surfaces), the verification read-backs (at begin and at
// restore) with their hash, the render side's VBlank of the presents
// being drawn and the emulation thread's count of VBlanks noted.
struct PassState {
    Backup bk{};
    RenderPassJournal pj_cpu{};
    JournalSurfaces pj[RENDER_PASS_JOURNAL_ENTRIES] = {};
    uint8_t *pv_hr[2] = {};
    uint16_t *pv_raw[2] = {};
    size_t pv_hr_cap[2] = {}, pv_raw_cap[2] = {};
    int pv_have[2] = {};
    uint64_t pv_hash = 0;
    uint64_t pass_vblank = 0;
    uint64_t vblank_noted = 0;
};
// There is one set of state for all kinds, so transactions cannot nest; a begin while pass_active
// is set fails with "gl_active".
PassState s_rp;

// Each diagnostic word packs two 32-bit values, and writing one half keeps the other. Word 2, for
// example, holds the availability reason in its low half and the framebuffer status of the last
// diagnosed surface in its high half.
void diag_half(int word, int high, uint32_t v) {
    GlContext &G = gl_context();
    uint64_t &w = G.pass_diag[word];
    w = high ? (w & 0xFFFFFFFFull) | (uint64_t{v} << 32) : (w & ~0xFFFFFFFFull) | v;
}
// Stores the address of the text, not its characters, so the string must live as long as the
// diagnostics are read; the names set in this file are literals.
void diag_text(int word, const char *text) { gl_context().pass_diag[word] = reinterpret_cast<uintptr_t>(text); }

// Off unless set to an on value by the shared parser.
int switch_on(const char *name) { return psx_env_parse_on_off(psx_env_value(name)) == 1; }

// A negative pass_force_refuse means the environment has not been read yet. The first call settles
// it to 0 or 1, so the variable is read and the message printed at most once while the value stays
// settled.
int force_refuse() {
    GlContext &G = gl_context();
    if (G.pass_force_refuse < 0) {
        G.pass_force_refuse = switch_on("PSX_RENDER_PASS_REFUSE");
        if (G.pass_force_refuse)
            std::fprintf(stderr, "quorvalen: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n");
    }
    return G.pass_force_refuse;
}

// Uses the same lazy scheme as force_refuse: negative means undecided, and the environment is read
// on first use.
int verify_on() {
    GlContext &G = gl_context();
    if (G.pass_verify < 0) G.pass_verify = switch_on("PSX_RENDER_PASS_VERIFY");
    return G.pass_verify;
}

// The prelude every entry shares: the emulation thread takes the context
// from a running render thread and works on the public VRAM copy.
void prelude(const char *reason) { rth_take(reason); }

bool wide_in_use() { return gl_context().wide_w > 0; }

// Answers 0 on the render thread without asking the GPU state, so the 24-bit test counts only on
// the emulation thread's side.
int depth24_here() { return !rt_on_render_thread() && gpu_display_is_depth24(); }

// The tests run from lasting to passing obstacles: a missing context or interpolation source gives
// CANNOT_HOST, a conflicting mode REFUSED_MODE, and only then does a source that is not valid yet
// give NOT_YET. A caller that sees NOT_YET therefore knows the other conditions already hold.
int pass_reason() {
    GlContext &G = gl_context();
    if (!G.ctx || !G.raster_ok) return GL_PASS_CANNOT_HOST;
    int enabled = 0, suspended = 0, valid = 0, flip_aware = 0, cadence = 0;
    double host_hz = 0, target_hz = 0;
    uint64_t presents = 0, captures = 0, dups = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &valid, &host_hz, &target_hz, &presents);
    gl_renderer_interpolation_source_diag(&flip_aware, &cadence, &captures, &dups);
    if (!enabled || suspended || flip_aware != 1 || target_hz <= 0) return GL_PASS_CANNOT_HOST;
    if ((G.cpu_auth_dual && !G.pass_netplay_allowed) || force_refuse() || G.hiw) return GL_PASS_REFUSED_MODE;
    if (!valid) return GL_PASS_NOT_YET;
    return GL_PASS_AVAILABLE;
}

// Stricter than the local pair: it also refuses cpu_auth_dual and any wide surface in use. Neither
// this test nor the local ones look at interpolation.
int stereo_reason() {
    GlContext &G = gl_context();
    if (!G.ctx || !G.raster_ok || !G.hr_fbo || depth24_here()) return GL_PASS_CANNOT_HOST;
    if (G.cpu_auth_dual || G.hd_native_authority || G.hiw || wide_in_use() || force_refuse())
        return GL_PASS_REFUSED_MODE;
    return GL_PASS_AVAILABLE;
}

int local_pair_reason() {
    GlContext &G = gl_context();
    if (!G.ctx || !G.raster_ok || !G.hr_fbo || depth24_here()) return GL_PASS_CANNOT_HOST;
    if (G.hd_native_authority || G.hiw || force_refuse()) return GL_PASS_REFUSED_MODE;
    return GL_PASS_AVAILABLE;
}

// The one kind that requires cpu_auth_dual, where the stereo test refuses it and the local pair
// accepts either state.
int local_view_reason() {
    GlContext &G = gl_context();
    if (!G.ctx || !G.raster_ok || !G.hr_fbo || depth24_here()) return GL_PASS_CANNOT_HOST;
    if (!G.cpu_auth_dual || G.hiw || force_refuse()) return GL_PASS_REFUSED_MODE;
    return GL_PASS_AVAILABLE;
}

int reason_of(int kind) {
    switch (kind) {
    case kPass: return pass_reason();
    case kStereo: return stereo_reason();
    case kLocalView: return local_view_reason();
    default: return local_pair_reason();
    }
}

void drop_surface(Surface &s) { pass_drop_surface(s); }

} // namespace

// Deletes only the names that exist and then clears the struct, size included, so a second call
// does nothing and the next pass_make_color_fbo cannot mistake it for a reusable surface.
void pass_drop_surface(PassSurface &s) {
    if (s.fbo) p_glDeleteFramebuffers(1, &s.fbo);
    if (s.tex) p_glDeleteTextures(1, &s.tex);
    if (s.rb) p_glDeleteRenderbuffers(1, &s.rb);
    s = PassSurface{};
}

int stereo_reason_now() { return stereo_reason(); }
int local_pair_reason_now() { return local_pair_reason(); }
void pass_diag_half(int word, int high, uint32_t value) { diag_half(word, high, value); }
void pass_diag_text(int word, const char *text) { diag_text(word, text); }
void pass_count_alloc() { gl_context().pass_allocs++; }
// Compares the running count with the one stored at begin, so it tells whether the current
// transaction had to create a surface or found them all at the right size.
bool pass_allocated_since_begin() { return gl_context().pass_allocs != gl_context().pass_allocs_begin; }

// A surface of w x h in the given format, with a depth-stencil buffer
// when asked; reused at the same size. Only surfaces of a transaction
// (diagnose) leave their steps in the begin diagnostics and count as its
// allocations.
int pass_make_color_fbo(PassSurface &s, int w, int h, GLint internal, GLenum format, GLenum type, bool depth_stencil,
                        bool diagnose) {
    GlContext &G = gl_context();
    if (s.fbo && s.w == w && s.h == h) return 1;
    // An error left by earlier GL work is recorded and the rest drained before anything is
    // created, so that the error read after creation belongs to this surface alone.
    const GLenum before = p_glGetError();
    if (diagnose) diag_half(3, 0, before);
    drain_gl_errors();
    pass_drop_surface(s);
    if (diagnose) G.pass_allocs++;
    s.tex = make_texture(internal, w, h, format, type);
    if (depth_stencil) {
        p_glGenRenderbuffers(1, &s.rb);
        p_glBindRenderbuffer(GL_RENDERBUFFER, s.rb);
        p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    // make_fbo reports only success or failure, so after a failure with a framebuffer present it
    // is bound once more to learn the exact status for the diagnostics.
    const int ok = make_fbo(&s.fbo, s.tex, s.rb);
    GLenum status = GL_FRAMEBUFFER_COMPLETE;
    if (!ok && s.fbo) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
        status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    const GLenum after = p_glGetError();
    if (diagnose) {
        diag_half(2, 1, status);
        diag_half(3, 1, after);
    }
    drain_gl_errors();
    // A GL error counts as failure even when the framebuffer came out complete, since storage may
    // not have been allocated. The half-made surface is dropped and its size stays zero, so the
    // next call tries again.
    if (!ok || after != GL_NO_ERROR) {
        pass_drop_surface(s);
        return 0;
    }
    s.w = w;
    s.h = h;
    return 1;
}

namespace {

// The depth-stencil buffer is needed because the hr and wide backups are blitted with depth and
// stencil bits, and such a blit requires matching formats on both sides.
int make_rgba(Surface &s, int w, int h) {
    return pass_make_color_fbo(s, w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true, true);
}
// The raw surface holds 16-bit unsigned integers; GL lets integer colour blit only to integer
// colour of the same signedness, so its backup uses the same format and carries no depth.
int make_raw(Surface &s, int w, int h) {
    return pass_make_color_fbo(s, w, h, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, false, true);
}

// Source and destination have the same size, so no pixel is filtered or scaled. The scissor test
// must be off because it clips blits too. On return it stays off and both framebuffer bindings are
// 0, so callers must not count on their earlier bindings.
void pass_blit(GLuint src, GLuint dst, int sx, int sy, int dx, int dy, int w, int h, GLbitfield mask) {
    GlContext &G = gl_context();
    if (G.hq_n > 0) hiw_flush_pending();
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, mask, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// The upscaled surface, the wide surfaces and their backups all carry
// D24S8, so depth travels with the stencil.
constexpr GLbitfield kColour = GL_COLOR_BUFFER_BIT,
                     kColourDepthStencil = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
                     kDepthStencil = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

void flush_everything() {
    flush_draw_batches(5301, 5302);
    flush_uploads_if_pending();
}

// Grows only, with n counted in elements. When realloc fails, the old block and its capacity stay
// as they were, so the caller still owns a usable smaller buffer.
template <typename T> bool grow(T *&buf, size_t &cap, size_t n) {
    if (cap >= n) return true;
    void *p = std::realloc(buf, n * sizeof(T));
    if (!p) return false;
    buf = static_cast<T *>(p);
    cap = n;
    return true;
}

uint64_t vram_hash() {
    GlContext &G = gl_context();
    if (!G.vram) return 0;
    return psx_fnv_words(PSX_FNV_WORDS_START, reinterpret_cast<const uint8_t *>(G.vram), size_t{kVramW} * kVramH * 2);
}

// The hr and raw rectangles of the pass read back into moment m (0 at
// begin, 1 at restore).
void pass_verify_read(int m) {
    // pv_have is cleared first, so a failed allocation makes pv_equal answer false instead of
    // comparing old pixels. For a 320x240 pass at scale 2, the buffers need 2 x 2 x 320 x 240 x 4
    // = 1,228,800 bytes and 76,800 words.
    GlContext &G = gl_context();
    const int S = G.hr_scale;
    s_rp.pv_have[m] = 0;
    const size_t hr_bytes = size_t(S) * S * G.pass_w * G.pass_h * 4, raw_words = size_t(G.pass_w) * G.pass_h;
    if (!grow(s_rp.pv_hr[m], s_rp.pv_hr_cap[m], hr_bytes) || !grow(s_rp.pv_raw[m], s_rp.pv_raw_cap[m], raw_words)) return;
    if (G.hq_n > 0) hiw_flush_pending();
    // Rows must be packed without padding, as the buffers are sized and compared that way. A raw
    // row of 3 pixels takes 6 bytes; with the default alignment of 4 it would take 8 and overrun
    // the buffer.
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, G.hr_fbo);
    p_glReadPixels(G.pass_x * S, G.pass_y * S, G.pass_w * S, G.pass_h * S, GL_RGBA, GL_UNSIGNED_BYTE, s_rp.pv_hr[m]);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, G.raw_fbo);
    p_glReadPixels(G.pass_x, G.pass_y, G.pass_w, G.pass_h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, s_rp.pv_raw[m]);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    s_rp.pv_have[m] = 1;
}

// The hr and raw comparison covers only the pass rectangle, while the hash covers the whole CPU
// copy, so a CPU word left changed outside the rectangle fails the check too.
bool pv_equal() {
    GlContext &G = gl_context();
    if (!s_rp.pv_have[0] || !s_rp.pv_have[1]) return false;
    const int S = G.hr_scale;
    const size_t hr_bytes = size_t(S) * S * G.pass_w * G.pass_h * 4, raw_words = size_t(G.pass_w) * G.pass_h;
    return std::memcmp(s_rp.pv_hr[0], s_rp.pv_hr[1], hr_bytes) == 0 &&
           std::memcmp(s_rp.pv_raw[0], s_rp.pv_raw[1], raw_words * 2) == 0 && vram_hash() == s_rp.pv_hash;
}

// These flags say which copy of VRAM is current and what is still to upload, pack or present. They
// must travel with the pixels: pixels put back under the flags of the pass would be uploaded or
// skipped wrongly. restore_coherence mirrors this list, so a field added here belongs there as
// well.
void save_coherence(Backup &b) {
    GlContext &G = gl_context();
    b.cpu_dirty = G.cpu_dirty;
    b.pack_dirty = G.pack_dirty;
    std::memcpy(b.up_rects, G.up_rects, sizeof b.up_rects);
    b.up_n = G.up_nrects;
    b.gpu_dirty = G.gpu_dirty;
    b.stencil_valid = G.stencil_valid;
    std::memcpy(b.present_dirty, G.present_dirty, sizeof b.present_dirty);
    b.force_present_remaining = G.force_present_remaining;
    b.last_present_path = G.last_present_path;
    b.depth_need_clear = G.depth_need_clear;
    b.depth_used = G.depth_used;
}

void restore_coherence(const Backup &b) {
    GlContext &G = gl_context();
    G.cpu_dirty = b.cpu_dirty;
    G.pack_dirty = b.pack_dirty;
    std::memcpy(G.up_rects, b.up_rects, sizeof G.up_rects);
    G.up_nrects = b.up_n;
    G.gpu_dirty = b.gpu_dirty;
    G.stencil_valid = b.stencil_valid;
    std::memcpy(G.present_dirty, b.present_dirty, sizeof G.present_dirty);
    G.force_present_remaining = b.force_present_remaining;
    G.last_present_path = b.last_present_path;
    G.depth_need_clear = b.depth_need_clear;
    G.depth_used = b.depth_used;
}

// The slot whose base equals x exactly, or -1. A wide surface that merely overlaps the pass is not
// found, and so is not backed up.
int wide_slot_at(int x) {
    GlContext &G = gl_context();
    if (!wide_in_use()) return -1;
    for (int i = 0; i < kWideSlots; i++)
        if (G.wide_fbo[i] && G.wide_base[i] == x) return i;
    return -1;
}

const char *fail(const char *name) {
    diag_text(0, name);
    return name;
}

// Steps 6a-6e of a begin: a fresh backup of the rectangle. Null on
// success, else the failure name (the backup set is then invalid).
const char *take_backup(int x, int y, int w, int h) {
    // Clearing valid first means that a failure in any later step leaves nothing a reuse could
    // accept. Word 1 of the diagnostics names the step last reached.
    GlContext &G = gl_context();
    const int S = G.hr_scale;
    Backup &b = s_rp.bk;
    b.valid = 0;
    diag_text(1, "backup_hr");
    if (!make_rgba(b.hr, S * w, S * h)) return "backup_hr";
    diag_text(1, "backup_raw");
    if (!make_raw(b.raw, w, h)) return "backup_raw";
    pass_blit(G.hr_fbo, b.hr.fbo, S * x, S * y, 0, 0, S * w, S * h, kColourDepthStencil);
    pass_blit(G.raw_fbo, b.raw.fbo, x, y, 0, 0, w, h, kColour);
    b.wide_src = 0;
    b.wide_slot = wide_slot_at(x);
    if (b.wide_slot >= 0) {
        // The wide surface has its own scale, out_scale, not hr_scale. Its full width is saved but
        // only the rows of the pass: at W = 2, y = 16 and h = 240 the band is rows 32 to 511 of
        // the surface.
        const int W = G.out_scale;
        diag_text(1, "backup_wide");
        if (!make_rgba(b.wide, W * G.wide_w, W * h)) return "backup_wide";
        pass_blit(G.wide_fbo[b.wide_slot], b.wide.fbo, 0, W * y, 0, 0, W * G.wide_w, W * h, kColourDepthStencil);
        b.wide_src = G.wide_fbo[b.wide_slot];
        b.wide_w = G.wide_w;
    }
    if (!grow(b.cpu, b.cpu_cap, size_t(w) * h)) {
        std::free(b.cpu);
        b.cpu = nullptr;
        b.cpu_cap = 0;
        return "backup_cpu";
    }
    if (G.vram)
        for (int r = 0; r < h; r++)
            std::memcpy(b.cpu + size_t(r) * w, G.vram + size_t(y + r) * kVramW + x, size_t(w) * 2);
    save_coherence(b);
    b.x = x;
    b.y = y;
    b.w = w;
    b.h = h;
    b.scale = S;
    return nullptr;
}

// Compares position, size, scale and the wide source, but not contents. That nothing was drawn
// since the last full restore is for the caller to know when it passes reuse.
bool backup_fits(int x, int y, int w, int h) {
    GlContext &G = gl_context();
    const Backup &b = s_rp.bk;
    if (!b.valid || b.x != x || b.y != y || b.w != w || b.h != h || b.scale != G.hr_scale) return false;
    const int slot = wide_slot_at(x);
    return (slot < 0 ? 0u : G.wide_fbo[slot]) == b.wide_src;
}

// Every check and allocation comes before pass_active is set, so a begin that returns 0 opens no
// transaction and the caller has nothing to end. The name of the failure is then in word 0 of the
// diagnostics.
int transaction_begin(int x, int y, int w, int h, int generate, int weight, int reuse, int kind) {
    GlContext &G = gl_context();
    std::memset(G.pass_diag, 0, sizeof G.pass_diag);
    const int reason = reason_of(kind);
    diag_half(2, 0, static_cast<uint32_t>(reason));
    diag_half(4, 0, static_cast<uint32_t>(G.pass_active));
    diag_half(4, 1, static_cast<uint32_t>(generate));
    diag_half(6, 1, static_cast<uint32_t>(G.hr_scale));
    diag_half(7, 0, static_cast<uint32_t>(G.out_scale));
    const int local = kind == kLocalView || (kind == kLocalPair && G.cpu_auth_dual);
    diag_half(8, 0, static_cast<uint32_t>(kind == kPass ? 0 : local));
    if (reason) return fail("gl_status"), 0;
    if (G.pass_active) return fail("gl_active"), 0;
    // The rectangle may touch the right and bottom edges (x + w equal to kVramW passes) but may
    // not wrap around them, since it is copied with single blits and straight row copies.
    if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > kVramW || y + h > kVramH) return fail("rect_range"), 0;
    G.pass_allocs_begin = G.pass_allocs;
    // Drawing and uploads queued before the pass must reach the surfaces now. Left pending, they
    // would land after the backup was taken and be undone by the restore.
    flush_everything();
    if (kind == kPass) {
        // The capture rectangle starts as the pass rectangle and is read back after pass_gen_open.
        // The values are recorded before the result is checked, so a refused open still leaves
        // them in the diagnostics.
        PassGenOpen g{x, y, w, h, generate, weight, -1, 0, 0, {x, y, w, h}};
        const char *why = pass_gen_open(&g);
        diag_half(5, 0, static_cast<uint32_t>(g.slot));
        diag_half(5, 1, static_cast<uint32_t>(g.valid));
        diag_half(6, 0, static_cast<uint32_t>(g.promoted));
        diag_half(8, 1, static_cast<uint32_t>(g.capture[2] * G.hr_scale));
        diag_half(9, 0, static_cast<uint32_t>(g.capture[3] * G.hr_scale));
        diag_half(10, 1, static_cast<uint32_t>(g.capture[0]));
        diag_half(11, 0, static_cast<uint32_t>(g.capture[1]));
        diag_half(11, 1, static_cast<uint32_t>(g.capture[2]));
        diag_half(12, 0, static_cast<uint32_t>(g.capture[3]));
        if (why) return fail(why), 0;
    }
    if (reuse && backup_fits(x, y, w, h)) {
        G.pass_reused++;
    } else if (const char *why = take_backup(x, y, w, h)) {
        return fail(why), 0;
    }
    // The rectangle is published only once the backup exists, and before the verification read,
    // which takes its bounds from these fields.
    G.pass_x = x;
    G.pass_y = y;
    G.pass_w = w;
    G.pass_h = h;
    if (verify_on()) {
        pass_verify_read(0);
        s_rp.pv_hash = vram_hash();
    }
    s_rp.pj_cpu.count = 0;
    G.pass_local = local;
    G.pass_active = 1;
    if (kind == kStereo || kind == kLocalPair) stereo_begin_rect(x, y, w, h);
    return 1;
}

// With keep zero, everything in the backup goes back. With keep set, the colour of the upscaled
// and wide surfaces stays as drawn, while depth, stencil, the raw surface, the CPU words and the
// coherence state still return to their values at begin.
void transaction_restore_ex(int keep) {
    GlContext &G = gl_context();
    if (!G.pass_active) return;
    flush_everything();
    const int S = G.hr_scale;
    Backup &b = s_rp.bk;
    // Newest first matters where entries overlap. If a pixel held A, entry 0 saved A before B was
    // written, and entry 1 saved B before C; undoing 1 and then 0 ends at A, while the other order
    // would leave B.
    for (int i = s_rp.pj_cpu.count - 1; i >= 0; i--) {
        const JournalSurfaces &e = s_rp.pj[i];
        const int ex = s_rp.pj_cpu.x[i], ey = s_rp.pj_cpu.y[i], ew = s_rp.pj_cpu.w[i], eh = s_rp.pj_cpu.h[i];
        pass_blit(e.hr.fbo, G.hr_fbo, 0, 0, S * ex, S * ey, S * ew, S * eh, kColourDepthStencil);
        pass_blit(e.raw.fbo, G.raw_fbo, 0, 0, ex, ey, ew, eh, kColour);
    }
    if (G.vram) render_pass_journal_rollback(&s_rp.pj_cpu, G.vram, kVramW);
    s_rp.pj_cpu.count = 0;
    const GLbitfield mask = keep ? kDepthStencil : kColourDepthStencil;
    pass_blit(b.hr.fbo, G.hr_fbo, 0, 0, S * b.x, S * b.y, S * b.w, S * b.h, mask);
    pass_blit(b.raw.fbo, G.raw_fbo, 0, 0, b.x, b.y, b.w, b.h, kColour);
    if (b.wide_src) {
        const int slot = wide_slot_at(b.x);
        // The slot may have been given another framebuffer or base during the pass; the band then
        // has no home and is skipped.
        if (slot >= 0 && G.wide_fbo[slot] == b.wide_src) {
            const int W = G.out_scale;
            pass_blit(b.wide.fbo, b.wide_src, 0, 0, 0, W * b.y, W * b.wide_w, W * b.h, mask);
            wst_add(slot, 0, b.y, b.wide_w, b.y + b.h);
        }
    }
    if (G.vram && b.cpu)
        for (int r = 0; r < b.h; r++)
            std::memcpy(G.vram + size_t(b.y + r) * kVramW + b.x, b.cpu + size_t(r) * b.w, size_t(b.w) * 2);
    restore_coherence(b);
    G.pass_active = 0;
    G.pass_local = 0;
    // After a full restore the surfaces equal the backup, so it may serve the next begin; after a
    // keep the colour has moved on and a new backup is needed.
    b.valid = !keep;
    if (keep) {
        // The bounds are inclusive: x = 10 and w = 320 mark columns 10 to 329. The mark follows
        // restore_coherence, which overwrites present_dirty with its state from before the pass.
        present_mark(b.x, b.y, b.x + b.w - 1, b.y + b.h - 1);
        G.pass_verify_ok = 1;
    } else if (verify_on()) {
        pass_verify_read(1);
        G.pass_verify_ok = pv_equal() ? 1 : 0;
    }
}

// The journal entry of an outside write: its surfaces, then the CPU words
// and the surface pixels under it. False when it cannot be journaled.
bool journal_write(int x, int y, int w, int h) {
    // Saves what lies under the write, so it must run before the write itself. The surfaces are
    // made before the entry is added, so a failed allocation leaves the count unchanged; the flush
    // comes before the copies so that queued drawing is part of what is saved.
    GlContext &G = gl_context();
    const int n = s_rp.pj_cpu.count;
    if (n >= RENDER_PASS_JOURNAL_ENTRIES || !G.vram) return false;
    const int S = G.hr_scale;
    JournalSurfaces &e = s_rp.pj[n];
    if (!make_rgba(e.hr, S * w, S * h) || !make_raw(e.raw, w, h)) return false;
    flush_everything();
    if (render_pass_journal_add(&s_rp.pj_cpu, G.vram, kVramW, x, y, w, h) != n) return false;
    pass_blit(G.hr_fbo, e.hr.fbo, S * x, S * y, 0, 0, S * w, S * h, kColourDepthStencil);
    pass_blit(G.raw_fbo, e.raw.fbo, x, y, 0, 0, w, h, kColour);
    G.pass_journaled++;
    return true;
}

} // namespace

int pass_restore(int keep) {
    GlContext &G = gl_context();
    if (!G.pass_active) return 0;
    flush_everything();
    transaction_restore_ex(keep);
    return 1;
}

uint64_t pass_vblank_now() { return s_rp.pass_vblank; }
void pass_vblank_replay(uint64_t n) { s_rp.pass_vblank = n; }

} // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_pass_note_vblank(void) {
    uint64_t &noted = s_rp.vblank_noted; // emulation thread
    ++noted;
    // Recorded, the count reaches the render thread between the previous
    // VBlank's present and this one's.
    if (rth_recording()) {
        // The record carries the count itself, not an increment, so the replay just stores it. If
        // no record can be had, the context is taken from the render thread and the count is
        // stored directly.
        if (void *p = rt_cmd_begin(RTOP_PASS_VBLANK, 0, 8)) {
            std::memcpy(p, &noted, 8);
            rt_cmd_commit();
            return;
        }
        rth_take("pass_vblank");
    }
    pass_vblank_replay(noted);
}

int gl_renderer_pass_begin(int x, int y, int w, int h, int generate, int weight, int reuse) {
    prelude("pass_begin");
    return transaction_begin(x, y, w, h, generate, weight, reuse, kPass);
}

int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse) {
    prelude("stereo_begin");
    return transaction_begin(x, y, w, h, 0, 0, reuse, kStereo);
}

int gl_renderer_local_view_begin(int x, int y, int w, int h) {
    prelude("local_view_begin");
    return transaction_begin(x, y, w, h, 0, 0, 0, kLocalView);
}

int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse) {
    GlContext &G = gl_context();
    prelude("local_pair_begin");
    // Runs before transaction_begin copies the CPU words and saves the coherence flags, and only
    // when the begin is not already bound to fail on availability or an open pass.
    if (!G.pass_active && local_pair_reason() == GL_PASS_AVAILABLE) ensure_cpu();
    return transaction_begin(x, y, w, h, 0, 0, reuse, kLocalPair);
}

void gl_renderer_pass_end(unsigned phase, int commit) {
    GlContext &G = gl_context();
    prelude("pass_end");
    if (!G.pass_active) return;
    flush_everything();
    // The capture must precede the restore, which wipes the picture drawn by the pass. Phase 0 is
    // not captured, and with commit zero the pass is simply undone.
    if (commit && phase != 0) pass_gen_add_capture(phase);
    transaction_restore_ex(0);
}

int gl_renderer_local_view_end(int keep) {
    GlContext &G = gl_context();
    prelude("local_view_end");
    // A local pair begun without cpu_auth_dual has pass_local 0, so this returns 0 and leaves that
    // transaction open.
    if (!G.pass_active || !G.pass_local) return 0;
    flush_everything();
    transaction_restore_ex(keep != 0);
    if (keep) G.pass_local_commits++;
    return 1;
}

int gl_renderer_pass_unavailable(void) {
    prelude("pass_unavailable");
    return pass_reason();
}
int gl_renderer_stereo_unavailable(void) {
    prelude("stereo_unavailable");
    return stereo_reason();
}
int gl_renderer_local_view_unavailable(void) {
    prelude("local_view_unavailable");
    return local_view_reason();
}
int gl_renderer_local_pair_unavailable(void) {
    prelude("local_pair_unavailable");
    return local_pair_reason();
}
int gl_renderer_pass_ready(void) {
    prelude("pass_ready");
    return pass_reason() == GL_PASS_AVAILABLE;
}

void gl_renderer_pass_set_netplay_allowed(int on) { gl_context().pass_netplay_allowed = on != 0; }

// Sets the value to 0 or 1, so from here on the environment variable is no longer consulted.
int gl_renderer_pass_force_refuse(int on) {
    GlContext &G = gl_context();
    prelude("pass_force_refuse");
    G.pass_force_refuse = on != 0;
    return on != 0;
}

// Counts the writes that pass_refuse_write turned away, since the counter was last reset, not
// writes that got through.
unsigned gl_renderer_pass_leaks(void) {
    GlContext &G = gl_context();
    prelude("pass_leaks");
    return G.pass_leaks;
}
int gl_renderer_pass_verify_vram(void) {
    GlContext &G = gl_context();
    prelude("pass_verify_vram");
    return G.pass_verify_ok;
}
uint64_t gl_renderer_pass_journaled(void) { return gl_context().pass_journaled; }
uint64_t gl_renderer_pass_backups_reused(void) { return gl_context().pass_reused; }
uint64_t gl_renderer_local_commits(void) { return gl_context().pass_local_commits; }

// Copies the whole pass_diag array, so out needs room for all of it. Words 0 and 1 hold text
// addresses that mean something only inside this process.
void gl_renderer_pass_begin_diag(uint64_t *out) {
    GlContext &G = gl_context();
    prelude("pass_begin_diag");
    if (out) std::memcpy(out, G.pass_diag, sizeof G.pass_diag);
}

// A non-zero answer tells the caller to drop the write. Zero lets it go ahead, either because no
// pass is open, the size is empty, or every piece was allowed or journaled.
int pass_refuse_write(const char *op, int x, int y, int w, int h) {
    GlContext &G = gl_context();
    if (!G.pass_active || w <= 0 || h <= 0) return 0;
    // The backend wraps a write at the VRAM edges, so each wrapped piece
    // is allowed, journaled or refused on its own; one refused piece
    // refuses the whole write.
    x &= kVramW - 1;
    // The mask needs a power-of-two size and brings negative positions round as well: y = -8
    // becomes kVramH - 8.
    y &= kVramH - 1;
    Part parts[4];
    const int n = split_wrapped(x, y, w < kVramW ? w : kVramW, h < kVramH ? h : kVramH, parts);
    int refused = 0;
    for (int i = 0; i < n && !refused; i++) {
        int px = parts[i].x, py = parts[i].y, pw = parts[i].w, ph = parts[i].h;
        // The piece goes in by pointer, so what is journaled is the rectangle as the policy hands
        // it back.
        const int policy = render_pass_vram_policy(&s_rp.pj_cpu, G.pass_x, G.pass_y, G.pass_w, G.pass_h, kVramW, kVramH, 1,
                                                   &px, &py, &pw, &ph);
        if (policy == RENDER_PASS_VRAM_ALLOW) continue;
        if (policy == RENDER_PASS_VRAM_JOURNAL && journal_write(px, py, pw, ph)) continue;
        refused = 1;
    }
    if (!refused) return 0;
    // The counter is read before it is raised, so values 0 to 7 print: eight messages, after which
    // refusals are only counted.
    if (G.pass_leaks <= 7)
        std::fprintf(stderr, "quorvalen: render pass refused %s %d,%d %dx%d outside %d,%d %dx%d\n", op, x, y, w, h,
                     G.pass_x, G.pass_y, G.pass_w, G.pass_h);
    G.pass_leaks++;
    return 1;
}

void gl_renderer_pass_release(void) {
    GlContext &G = gl_context();
    // An open pass is undone first, while its backup and journal surfaces still exist.
    if (G.pass_active) transaction_restore_ex(0);
    stereo_release();
    pass_gen_release();
    xr_release();
    // GL names can be deleted only with a context. Without one they are just forgotten when the
    // structs are reset below.
    if (G.ctx) {
        drop_surface(s_rp.bk.hr);
        drop_surface(s_rp.bk.raw);
        drop_surface(s_rp.bk.wide);
        for (JournalSurfaces &e : s_rp.pj) {
            drop_surface(e.hr);
            drop_surface(e.raw);
        }
    }
    // The buffer is freed before the struct is reset, which would lose its only pointer.
    std::free(s_rp.bk.cpu);
    s_rp.bk = Backup{};
    for (JournalSurfaces &e : s_rp.pj) e = JournalSurfaces{};
    render_pass_journal_free(&s_rp.pj_cpu);
    // Null pointers and zero capacities let grow start afresh if the backend comes up again.
    for (int m = 0; m < 2; m++) {
        std::free(s_rp.pv_hr[m]);
        std::free(s_rp.pv_raw[m]);
        s_rp.pv_hr[m] = nullptr;
        s_rp.pv_raw[m] = nullptr;
        s_rp.pv_hr_cap[m] = s_rp.pv_raw_cap[m] = 0;
        s_rp.pv_have[m] = 0;
    }
}

} // extern "C"
