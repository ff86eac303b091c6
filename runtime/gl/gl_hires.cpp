// High-resolution windows: tiles of displayed VRAM columns at the drawing
// scale while VRAM itself stays at 1x, made and merged on demand within
// the GPU limit and the memory budget; the deferred draw queue that
// replays each flushed batch into every tile it touches and into its wide
// target; clears, the blit target of uploads and copies, the capture fit,
// and the allocation of an upscaled surface.
#include "gl/gl_hires.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gl/gl_render_pass_internal.h"
#include "gl/gl_wide.h"

namespace glr {

namespace {

// The queued window work's entries and vertex words. They are memory of
// the process, not of a context: they grow (to the context record's
// hq_cap and hq_vcap) and are kept for the next context.
struct HiresQueue {
    // Indexed by G.hq_n, in the order the draws came in. A realloc can move the array, so an entry
    // pointer holds only until the next hiw_enqueue.
    HqEntry *hq = nullptr;
    // Vertex data of all entries back to back, as 32-bit words. Entries refer to it by word offset
    // (voff), which stays right when the block moves.
    uint32_t *hq_v = nullptr;
};
HiresQueue s_hqq;

// Looks the uniform locations up once per program name. hiw_release_all zeroes hi_prog_seen,
// because a new context may hand out the same name for a program with other locations.
void hi_uniforms() {
    GlContext &G = gl_context();
    const GLuint p = blit_hi_program();
    if (G.hi_prog_seen == p) return;
    G.hi_prog_seen = p;
    G.hi_src = p_glGetUniformLocation(p, "u_src");
    G.hi_pass = p_glGetUniformLocation(p, "u_stp_pass");
    G.hi_maskset = p_glGetUniformLocation(p, "u_maskset");
    G.hi_div = p_glGetUniformLocation(p, "u_src_div");
    G.hi_off = p_glGetUniformLocation(p, "u_src_off");
    G.hi_shift = p_glGetUniformLocation(p, "u_shift");
    G.hi_xoff = p_glGetUniformLocation(p, "u_xoff");
    G.hi_xhalf = p_glGetUniformLocation(p, "u_xhalf");
}

// Tiles are cut in x only: [64,384) at 4x is 1280 pixels wide, and every tile has the full VRAM
// height.
int tile_w(const HiresWindow &t) { return (t.x1 - t.x0) * gl_context().out_scale; }
int tile_h() { return kVramH * gl_context().out_scale; }

void delete_tile(HiresWindow &t) {
    delete_target(&t.tex, &t.rb, &t.fbo);
    t = HiresWindow{};
}

// The placement uniforms of both draw programs, with the dither cell of
// the target's scale; the textured program is left in use.
void set_place(float shift, float xoff, float xhalf, int out_scale) {
    // glUniform acts on the program in use, so each program is made current before its values are
    // written. They stay in the program until the next call, which is why hiw_flush_tail has to
    // put the 1x placement back.
    GlContext &G = gl_context();
    for (GLuint prog : {G.geo_prog, tex_program()}) {
        const PlaceUniforms u = place_uniforms(prog);
        p_glUseProgram(prog);
        p_glUniform1f(u.shift, shift);
        p_glUniform1i(u.out_scale, out_scale);
        p_glUniform1f(u.xoff, xoff);
        p_glUniform1f(u.xhalf, xhalf);
    }
}

// Leaves prog in use; hiw_flush_tail relies on this when it writes the offset right after.
void set_stretch(GLuint prog, float scale, float centre) {
    const PlaceUniforms u = place_uniforms(prog);
    p_glUseProgram(prog);
    p_glUniform1f(u.xscale, scale);
    p_glUniform1f(u.xcenter, centre);
}

// One entry drawn into the bound target with the scissor already set.
void replay(const HqEntry &e) {
    GlContext &G = gl_context();
    // The address is worked out at replay time, since the buffer may have moved after the entry
    // was queued.
    const void *data = s_hqq.hq_v + e.voff;
    const int n = static_cast<int>(e.count);
    if (e.kind == 1) {
        p_glUseProgram(tex_program());
        p_glBindVertexArray(G.tex_vao);
        p_glBindBuffer(GL_ARRAY_BUFFER, G.tex_vbo);
        bind_textured_resources(e.vram_tex, e.palette_tex, e.hd_tex);
        p_glUniform1i(G.uMaskset, e.mask_set);
        p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(TEXV)) * n, data, GL_STREAM_DRAW);
        depth_apply_ex(e.depth, 1, n);
        tex_draw_passes_ex(n, e.semi, e.mask_set, e.mask_check, 1, e.b3d);
        // Undoes depth_apply_ex with the same arguments, so the next entry does not inherit this
        // one's depth state.
        if (e.depth != 0) depth_restore_ex(e.depth, 1, n);
        return;
    }
    p_glUseProgram(G.geo_prog);
    p_glBindVertexArray(G.geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, G.geo_vbo);
    // A negative semi is an opaque draw; other values choose the blend mode.
    if (e.semi < 0)
        p_glDisable(GL_BLEND);
    else
        apply_psx_blend(e.semi);
    geo_mask_stencil(e.mask_set, e.mask_check);
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(GEOV)) * n, data, GL_STREAM_DRAW);
    depth_apply_ex(e.depth, 0, n);
    p_glDrawArrays(GL_TRIANGLES, 0, n);
    if (G.bcls_on && e.depth != 2 && !G.fg_drawing)
        flat_bloom_draw(e.semi, e.mask_set, e.b3d, e.mask_check, GL_TRIANGLES, n);
    if (e.depth != 0) depth_restore_ex(e.depth, 0, n);
}

// Rows y1..y2 of a drawing area inside VRAM: first row and count.
void area_rows(int y1, int y2, int *y, int *h) {
    *y = y1 > 0 ? y1 : 0;
    *h = y2 + 1 > kVramH ? kVramH - *y : y2 - *y + 1;
    // Both ends are inclusive: y1=-8, y2=239 gives row 0 and 240 rows. A reversed or wholly
    // outside area comes out negative and becomes 0 rows.
    if (*h < 0) *h = 0;
}

// Makes room for one entry and count * words vertex words. When either realloc fails the old block
// and its capacity stay as they were, so the entries already queued remain valid.
bool grow_queue(int count, int words) {
    GlContext &G = gl_context();
    if (G.hq_n >= G.hq_cap) {
        const int cap = G.hq_cap ? G.hq_cap * 2 : 256;
        void *p = std::realloc(s_hqq.hq, sizeof(HqEntry) * static_cast<size_t>(cap));
        if (!p) return false;
        s_hqq.hq = static_cast<HqEntry *>(p);
        G.hq_cap = cap;
    }
    // Counted in 64 bits, so the product cannot overflow int.
    const uint64_t need = G.hq_vn + static_cast<uint64_t>(count) * static_cast<uint64_t>(words);
    if (need > G.hq_vcap) {
        uint64_t cap = G.hq_vcap;
        if (cap == 0) {
            cap = 65536;
            // Capacities are powers of two from 65536 up: a need of 200000 words starts at 131072
            // and ends at 262144.
            if (need > cap) cap = 131072;
        }
        while (cap < need) cap *= 2;
        void *p = std::realloc(s_hqq.hq_v, sizeof(uint32_t) * cap);
        if (!p) return false;
        s_hqq.hq_v = static_cast<uint32_t *>(p);
        G.hq_vcap = cap;
    }
    return true;
}

// The message both window refusals share: only the first is printed.
bool first_refusal() {
    // The flag holds until hiw_release_all clears it, so a new scale or context can report again.
    GlContext &G = gl_context();
    if (G.hiw_refused_logged) return false;
    G.hiw_refused_logged = 1;
    return true;
}

} // namespace

// Each pixel takes 4 bytes of RGBA8 and 4 of depth-stencil; over 512 rows that makes 4096 bytes a
// column at 1x. The cost grows with the square of the scale: 320 columns at 4x take 320 * 16 *
// 4096 bytes, which is 20 MiB.
uint64_t hiw_cost(int columns) {
    GlContext &G = gl_context();
    const uint64_t W = static_cast<uint64_t>(G.out_scale > 1 ? G.out_scale : 1);
    return static_cast<uint64_t>(columns) * W * W * 4096u;
}

// Makes a tile for columns [x0, x1) that takes the place of the tiles whose bits are set in mask.
// The refusals come before anything is changed, so after a null the old tiles are intact and the
// caller can try another range. On success the surviving tiles move within G.hiw_t, so HiresWindow
// pointers obtained earlier no longer hold.
HiresWindow *hiw_alloc_tile(int x0, int x1, unsigned mask) {
    GlContext &G = gl_context();
    const int W = G.out_scale;
    uint64_t cost = hiw_cost(x1 - x0);
    int kept = 0;
    for (int i = 0; i < G.hiw_n; i++)
        if (!(mask & (1u << i))) {
            // Only tiles that survive count beside the new one, both for the budget and for the
            // number of slots.
            cost += hiw_cost(G.hiw_t[i].x1 - G.hiw_t[i].x0);
            kept++;
        }
    if (kept > kHiresWindows - 1) return nullptr;
    const int tw = (x1 - x0) * W, th = kVramH * W;
    // A limit or budget of 0 means unknown or unlimited and skips its test. The larger side
    // decides, so at high scales the height alone can refuse even a narrow tile.
    if (G.gl_max_dim > 0 && G.gl_max_dim < (tw > th ? tw : th)) return nullptr;
    if (G.vram_budget && G.vram_budget < cost) return nullptr;
    HiresWindow t{x0, x1, 0, 0, 0};
    if (!make_target(tw, th, 0, &t.tex, &t.rb, &t.fbo)) {
        if (first_refusal())
            std::printf("quorvalen: GL high-resolution window %dx%d failed to allocate; that display presents at 1x\n",
                        tw, th);
        return nullptr;
    }
    // What VRAM holds, then whatever the old tiles already hold at W.
    const int S = G.hr_scale;
    // The scissor test also clips framebuffer blits, so a rectangle left from an earlier draw
    // would cut the copy short.
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, G.hr_fbo);
    p_glBlitFramebuffer(x0 * S, 0, x1 * S, kVramH * S, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // All old tiles are read, also those that stay, so wherever one overlaps the new range its
    // detail replaces the enlarged VRAM pixels.
    for (int i = 0; i < G.hiw_n; i++) {
        const HiresWindow &o = G.hiw_t[i];
        const int lo = o.x0 > x0 ? o.x0 : x0, hi = o.x1 < x1 ? o.x1 : x1;
        if (lo >= hi) continue;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, o.fbo);
        // Each side is measured from its own tile's left edge: with an old tile at 0, the new one
        // at 64 and W=4, column 64 is read at pixel 256 and written at pixel 0.
        p_glBlitFramebuffer((lo - o.x0) * W, 0, (hi - o.x0) * W, th, (lo - x0) * W, 0, (hi - x0) * W, th,
                            GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Survivors are packed to the front in place. n never passes i, so no tile is overwritten
    // before it has been read.
    int n = 0;
    for (int i = 0; i < G.hiw_n; i++) {
        if (mask & (1u << i))
            delete_tile(G.hiw_t[i]);
        else
            G.hiw_t[n++] = G.hiw_t[i];
    }
    G.hiw_t[n++] = t;
    G.hiw_n = n;
    G.hiw_grows++;
    // The blits carried colour only, so the stencil is rebuilt once the colour is complete.
    rebuild_target_stencil_tiled(t.fbo, tw, th, 0, 0, tw, th);
    std::printf("quorvalen: GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)\n", x0, x1, W, tw,
                th, static_cast<unsigned long long>(hiw_cost(x1 - x0) >> 20), G.hiw_n, G.hiw_n == 1 ? "" : "s");
    return &G.hiw_t[G.hiw_n - 1];
}

// Finds or makes a tile holding all of [x0, x1). The pointer is good until the next call that
// creates a tile; null means the range is empty, window mode is off, or nothing fits.
HiresWindow *hiw_ensure(int x0, int x1) {
    GlContext &G = gl_context();
    if (!G.hiw || !G.raster_ok) return nullptr;
    if (x0 < 0) x0 = 0;
    if (x1 > kVramW) x1 = kVramW;
    if (x1 <= x0) return nullptr;
    // Queued draws go into the present tiles first, since a new tile copies its detail from them.
    hiw_flush_pending();
    // New edges are widened to multiples of 64 columns, so small shifts of the display stay in one
    // tile: 10..330 becomes 0..384.
    const int a = x0 & ~63, b = (x1 + 63) & ~63;
    if (G.hiw_n == 0) return hiw_alloc_tile(a, b, 0);
    for (int i = 0; i < G.hiw_n; i++)
        if (G.hiw_t[i].x0 <= x0 && x1 <= G.hiw_t[i].x1) return &G.hiw_t[i];
    // One bit per tile: two tiles give 3.
    const unsigned all = (1u << G.hiw_n) - 1;
    int lo = a, hi = b;
    unsigned overlap = 0;
    int olo = a, ohi = b;
    for (int i = 0; i < G.hiw_n; i++) {
        const HiresWindow &t = G.hiw_t[i];
        // lo..hi spans the request and every tile; olo..ohi spans the request and only the tiles
        // it overlaps.
        lo = t.x0 < lo ? t.x0 : lo, hi = t.x1 > hi ? t.x1 : hi;
        if (t.x0 < b && a < t.x1) {
            overlap |= 1u << i;
            olo = t.x0 < olo ? t.x0 : olo, ohi = t.x1 > ohi ? t.x1 : ohi;
        }
    }
    // Tried from the widest merge to the narrowest. With tiles [0,320) and [640,960) and a request
    // for [256,576), the attempts are [0,960) replacing both, [0,576) replacing the first, then
    // [256,576) beside both.
    HiresWindow *w = hiw_alloc_tile(lo, hi, all);
    // When every tile overlaps, this range equals the one just refused, so it is skipped.
    if (!w && overlap && overlap != all) w = hiw_alloc_tile(olo, ohi, overlap);
    if (!w) w = hiw_alloc_tile(a, b, 0);
    if (!w && first_refusal())
        std::printf("quorvalen: GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s (GPU limit %d, "
                    "%llu MiB budget); that display presents at 1x\n",
                    a, b, G.out_scale, G.hiw_n, G.hiw_n == 1 ? "" : "s", G.gl_max_dim,
                    static_cast<unsigned long long>(G.vram_budget >> 20));
    return w;
}

// Two adjacent tiles that cover the range only together do not count, because callers read from a
// single framebuffer.
const HiresWindow *hiw_covering(int x0, int x1) {
    GlContext &G = gl_context();
    for (int i = 0; i < G.hiw_n && i < kHiresWindows; i++)
        if (G.hiw_t[i].x0 <= x0 && x1 <= G.hiw_t[i].x1) return &G.hiw_t[i];
    return nullptr;
}

// ---- the queue -----------------------------------------------------------------------

HqEntry *hiw_enqueue(int kind, const void *vertices, int count, int words) {
    // Appends a draw with a copy of its vertices and of the mask check, depth mode and drawing
    // area now in force, so later state changes do not affect it. Texture names, blending and mask
    // set are left 0 for the caller to fill in. Null means no memory, with the queue unchanged.
    GlContext &G = gl_context();
    if (!grow_queue(count, words)) return nullptr;
    HqEntry *e = &s_hqq.hq[G.hq_n++];
    // Zeroing also leaves wide_fbo at 0, which marks a draw for the windows alone until
    // hiw_wide_set is called.
    std::memset(e, 0, sizeof *e);
    e->kind = static_cast<uint8_t>(kind);
    e->voff = G.hq_vn;
    e->count = static_cast<uint32_t>(count);
    e->mask_check = static_cast<uint8_t>(G.mask_check);
    e->depth = static_cast<uint8_t>(G.hq_depth_cur);
    e->area_x1 = G.area_x1, e->area_y1 = G.area_y1, e->area_x2 = G.area_x2, e->area_y2 = G.area_y2;
    const size_t words_total = static_cast<size_t>(count) * static_cast<size_t>(words);
    std::memcpy(s_hqq.hq_v + G.hq_vn, vertices, words_total * sizeof(uint32_t));
    G.hq_vn += words_total;
    G.hq_cmds++;
    return e;
}

bool hiw_area_meets_window() {
    GlContext &G = gl_context();
    if (G.area_y2 < G.area_y1) return false;
    // area_x2 is inclusive while a tile's x1 is exclusive, hence the different comparisons.
    for (int i = 0; i < G.hiw_n && i < kHiresWindows; i++)
        if (G.area_x1 < G.hiw_t[i].x1 && G.hiw_t[i].x0 <= G.area_x2) return true;
    return false;
}

// Queues an untextured batch for the tiles, the wide target or both. The result speaks only for
// the wide target: a batch queued just for the windows still returns 0.
int hiw_enqueue_geo(const GEOV *v, int count, int semi, int mask_set, int wide, int gate, int b3d) {
    GlContext &G = gl_context();
    const bool to_wide = wide && G.wide_cur && G.ws_ablate == 0;
    if (!to_wide && !hiw_area_meets_window()) return 0;
    HqEntry *e = hiw_enqueue(2, v, count, 6);
    if (!e) {
        // Drawing out what is queued keeps the earlier draws in order and empties the queue for
        // later batches.
        hiw_flush_pending();
        return 0;
    }
    e->semi = static_cast<int8_t>(semi);
    e->mask_set = static_cast<uint8_t>(mask_set);
    e->b3d = static_cast<int8_t>(b3d);
    if (!to_wide) return 0;
    hiw_wide_set(e, gate);
    return wide;
}

void hiw_wide_set(HqEntry *e, int gate) {
    GlContext &G = gl_context();
    // Target, offset and stretch are recorded now, because the view may have moved by the time the
    // queue is flushed. The entry must come from hiw_enqueue, whose area fields are read below.
    e->wide_fbo = static_cast<GLuint>(G.wide_cur);
    e->wide_xoff = static_cast<float>(G.wide_off + G.view_shift - G.wide_cur_base);
    wide_bd_scale(gate, &e->bd_scale, &e->bd_centre);
    int y, h;
    if (G.hiw) {
        e->band_x = 0;
        e->band_w = G.wide_w;
        area_rows(e->area_y1, e->area_y2, &y, &h);
    } else {
        e->band_x = G.view_pad_left;
        // Without windows the band leaves out the padding: a width of 428 with pads of 20 and 30
        // gives x 20 and width 378. Large pads can make it negative; hiw_flush_tail clamps that.
        e->band_w = G.wide_w - G.view_pad_left - G.view_pad_right;
        area_rows(G.area_y1, G.area_y2, &y, &h);
        pass_clip_rows(&y, &h);
    }
    e->band_y = y;
    e->band_h = h;
}

// Replays the queue once per tile, so each target is bound at most once while the draws within it
// keep their order. An entry that meets several tiles is drawn into each, cut by the scissor.
void hiw_flush_queue() {
    GlContext &G = gl_context();
    G.hq_flushes++;
    const int W = G.out_scale;
    for (int i = 0; i < G.hiw_n && i < kHiresWindows; i++) {
        const HiresWindow &t = G.hiw_t[i];
        bool bound = false;
        for (int k = 0; k < G.hq_n; k++) {
            const HqEntry &e = s_hqq.hq[k];
            // The part of the drawing area inside this tile, with the inclusive right and bottom
            // edges turned into exclusive ones.
            const int c0 = e.area_x1 > t.x0 ? e.area_x1 : t.x0, c1 = e.area_x2 + 1 < t.x1 ? e.area_x2 + 1 : t.x1;
            const int r0 = e.area_y1 > 0 ? e.area_y1 : 0, r1 = e.area_y2 + 1 < kVramH ? e.area_y2 + 1 : kVramH;
            if (c0 >= c1 || r0 >= r1) continue;
            if (!bound) {
                p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
                p_glViewport(0, 0, tile_w(t), tile_h());
                p_glEnable(GL_SCISSOR_TEST);
                // The tile's left edge and half its width place the vertices: -64 and 160 for
                // [64,384), where the whole of VRAM has 0 and 512.
                set_place(G.shift_hi, static_cast<float>(-t.x0), static_cast<float>(t.x1 - t.x0) * 0.5f, W);
                p_glActiveTexture(GL_TEXTURE0);
                bound = true;
            }
            // In tile pixels: for tile [64,384) at 4x and an area of 0..319 by 0..239 this is x 0,
            // y 0, 1024 wide, 960 high.
            p_glScissor((c0 - t.x0) * W, r0 * W, (c1 - c0) * W, (r1 - r0) * W);
            replay(e);
        }
    }
    // Needed even when no entry is wide: the tail also restores the GL state and empties the
    // queue.
    hiw_flush_tail();
}

// Draws the wide entries, then resets state and queue. It can run alone when there are no tiles.
// Consecutive entries for the same target share one bind.
void hiw_flush_tail() {
    GlContext &G = gl_context();
    const int W = G.out_scale;
    GLuint bound = 0;
    for (int k = 0; k < G.hq_n; k++) {
        const HqEntry &e = s_hqq.hq[k];
        if (!e.wide_fbo) continue;
        if (e.wide_fbo != bound) {
            p_glBindFramebuffer(GL_FRAMEBUFFER, e.wide_fbo);
            p_glViewport(0, 0, G.wide_w * W, kVramH * W);
            p_glEnable(GL_SCISSOR_TEST);
            set_place(G.shift_hi, 0.0f, static_cast<float>(G.wide_w) * 0.5f, W);
            bound = e.wide_fbo;
        }
        // glScissor rejects a negative width with an error and would keep the previous rectangle,
        // so the width is held at 0.
        p_glScissor(e.band_x * W, e.band_y * W, (e.band_w > 0 ? e.band_w : 0) * W, e.band_h * W);
        const GLuint prog = e.kind == 1 ? tex_program() : G.geo_prog;
        // Stretch and offset can differ between entries of one target, so they are set for each
        // one; set_place above only wrote an offset of 0.
        set_stretch(prog, e.bd_scale, e.bd_centre);
        p_glUniform1f(place_uniforms(prog).xoff, e.wide_xoff);
        replay(e);
    }
    if (G.hq_n > 0) {
        // The draw programs also serve VRAM, so stretch and placement go back to the plain VRAM
        // values: no stretch, offset 0, half width 512, VRAM's own scale.
        set_stretch(G.geo_prog, 1.0f, 0.0f);
        set_stretch(tex_program(), 1.0f, 0.0f);
        set_place(G.shift_hr, 0.0f, 512.0f, G.hr_scale);
        p_glDisable(GL_BLEND);
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glDisable(GL_STENCIL_TEST);
        p_glDisable(GL_SCISSOR_TEST);
        p_glUseProgram(0);
        p_glBindVertexArray(0);
        p_glBindBuffer(GL_ARRAY_BUFFER, 0);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // Only the counts are reset; the memory is reused by the next batch.
    G.hq_n = 0;
    G.hq_vn = 0;
}

void hiw_flush_pending() {
    GlContext &G = gl_context();
    // While the rasteriser is not ready the queue is left as it is.
    if (G.hq_n == 0 || !G.raster_ok) return;
    if (G.hiw && G.hiw_n > 0) {
        hiw_flush_queue();
    } else {
        // The tail does not count itself, so the flush is counted here; hiw_flush_queue does its
        // own counting.
        G.hq_flushes++;
        hiw_flush_tail();
    }
}

// ---- clears, blits, captures ------------------------------------------------------------

void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b) {
    GlContext &G = gl_context();
    if (!G.hiw || G.hiw_n < 1 || w < 1 || h < 1) return;
    // Draws queued before the clear must land before it, or they would reappear on top of the
    // cleared area.
    hiw_flush_pending();
    const int W = G.out_scale;
    for (int i = 0; i < G.hiw_n; i++) {
        const HiresWindow &t = G.hiw_t[i];
        const int lo = x > t.x0 ? x : t.x0, hi = x + w < t.x1 ? x + w : t.x1;
        if (lo >= hi) continue;
        p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        p_glViewport(0, 0, tile_w(t), tile_h());
        p_glEnable(GL_SCISSOR_TEST);
        p_glScissor((lo - t.x0) * W, y * W, (hi - lo) * W, h * W);
        p_glClearColor(r, g, b, 0.0f);
        p_glClearStencil(0);
        // glClear obeys the stencil write mask, so a mask narrowed by an earlier draw would leave
        // old stencil bits behind.
        p_glStencilMask(255);
        p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Unlike hiw_clear_rect this does not drain the queue: draws still queued land on top of the
// refreshed pixels.
void hiw_refresh_from_vram(int x, int y, int w, int h) {
    GlContext &G = gl_context();
    if (!G.hiw || w < 1 || h < 1) return;
    const int W = G.out_scale;
    for (int i = 0; i < G.hiw_n; i++) {
        const HiresWindow &t = G.hiw_t[i];
        const int lo = x > t.x0 ? x : t.x0, hi = x + w < t.x1 ? x + w : t.x1;
        if (lo >= hi) continue;
        // The divisor maps tile pixels back to VRAM texels: with VRAM at 1x and W=4, pixel 10 of a
        // tile starting at column 64 reads texel 64 + 2 = 66.
        hiw_blit_begin(&t, G.hr_tex, W * G.hr_scale, t.x0 * G.hr_scale, 0, 0);
        p_glScissor((lo - t.x0) * W, y * W, (hi - lo) * W, h * W);
        blit_quad(static_cast<float>(lo), static_cast<float>(y), static_cast<float>(hi), static_cast<float>(y + h));
        upload_passes();
        blit_end();
    }
}

bool hiw_copy_block(int sx, int sy, int dx, int dy, int w, int h) {
    GlContext &G = gl_context();
    // A block that wraps has an end past VRAM's edge, so these tests refuse it as well.
    if (sx < 0 || dx < 0 || sy < 0 || dy < 0 || sx + w > kVramW || dx + w > kVramW || sy + h > kVramH ||
        dy + h > kVramH)
        return false;
    const HiresWindow *src = hiw_covering(sx, sx + w);
    if (!src) return false;
    const int W = G.out_scale;
    // The scratch starts at 64x64 without a depth-stencil buffer and grows below when a copy needs
    // more; it lives until hiw_release_all.
    if (!G.hiw_scratch_tex) {
        G.hiw_scratch_tex = make_texture(GL_RGBA8, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE);
        G.hiw_scratch_w = G.hiw_scratch_h = 64;
        if (!make_fbo(&G.hiw_scratch_fbo, G.hiw_scratch_tex, 0)) {
            GLuint no_rb = 0;
            delete_target(&G.hiw_scratch_tex, &no_rb, &G.hiw_scratch_fbo);
            return false;
        }
    }
    // Nothing has been written to a tile up to here, so a refusal leaves them all unchanged.
    if (!stage_tex_grow(G.hiw_scratch_tex, G.hiw_scratch_w, G.hiw_scratch_h, w * W, h * W,
                        "high-resolution copy scratch", G.hiw_scratch_refused_logged))
        return false;
    // The whole source first, so an overlapping copy reads what was there.
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src->fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, G.hiw_scratch_fbo);
    p_glBlitFramebuffer((sx - src->x0) * W, sy * W, (sx + w - src->x0) * W, (sy + h) * W, 0, 0, w * W, h * W,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    for (int i = 0; i < G.hiw_n; i++) {
        const HiresWindow &t = G.hiw_t[i];
        const int lo = dx > t.x0 ? dx : t.x0, hi = dx + w < t.x1 ? dx + w : t.x1;
        if (lo >= hi) continue;
        // The scratch is already at tile scale, so the divisor is 1 and the offset shifts tile
        // pixels to the block's corner. With the tile at 64, dx=100 and W=4 it is -144, so pixel
        // 144, which is column 100, reads scratch pixel 0.
        hiw_blit_begin(&t, G.hiw_scratch_tex, 1, (t.x0 - dx) * W, -dy * W, G.mask_set);
        p_glScissor((lo - t.x0) * W, dy * W, (hi - lo) * W, h * W);
        blit_quad(static_cast<float>(lo), static_cast<float>(dy), static_cast<float>(hi), static_cast<float>(dy + h));
        copy_passes();
        blit_end();
    }
    return true;
}

// Sets up a blit into one tile. The caller then sets its own scissor, which is enabled here but
// not given a rectangle, calls blit_quad and the passes, and finishes with blit_end.
void hiw_blit_begin(const HiresWindow *win, GLuint src_tex, int src_div, int src_x, int src_y, int mask_set) {
    GlContext &G = gl_context();
    hi_uniforms();
    p_glBindFramebuffer(GL_FRAMEBUFFER, win->fbo);
    p_glViewport(0, 0, tile_w(*win), tile_h());
    p_glEnable(GL_SCISSOR_TEST);
    p_glDisable(GL_BLEND);
    p_glUseProgram(G.blit_hi_prog);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, src_tex);
    p_glUniform1i(G.hi_src, 0);
    p_glUniform1i(G.hi_maskset, mask_set);
    p_glUniform1i(G.hi_div, src_div);
    p_glUniform2i(G.hi_off, src_x, src_y);
    p_glUniform1f(G.hi_shift, G.shift_hi);
    p_glUniform1f(G.hi_xoff, static_cast<float>(-win->x0));
    p_glUniform1f(G.hi_xhalf, static_cast<float>(win->x1 - win->x0) * 0.5f);
    // Uniform locations belong to one program, so the current pass uniform has to be switched to
    // this program's.
    G.uBlitPassCur = G.hi_pass;
    p_glBindVertexArray(G.blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, G.blit_vbo);
}

void hiw_capture_fit(int w, int h, int four_by_three, int num, int den, int ww, int wh, int *out_w, int *out_h) {
    *out_w = w;
    *out_h = h;
    // The outputs already hold w x h, so a hidden window or an unusable aspect leaves the capture
    // at full size.
    if (ww <= 0 || wh <= 0) return;
    long long fw, fh;
    if (four_by_three) {
        num = 4;
        den = 3;
    }
    if (num <= 0 || den <= 0) return;
    // True when the window is wider than the aspect, so its height is the limit. A 1920x1080
    // window at 4:3 needs 1440 rows for its full width, so the fit is 1440x1080.
    if (static_cast<long long>(wh) < static_cast<long long>(ww) * den / num) {
        fw = static_cast<long long>(num) * wh / den;
        fh = wh;
    } else {
        fw = ww;
        fh = static_cast<long long>(ww) * den / num;
    }
    if (fw <= 0 || fh <= 0) return;
    // Compared by area in 64 bits: a 2560x1920 capture is cut to that 1440x1080, while 1280x960 is
    // smaller and stays.
    if (fw * fh < static_cast<long long>(w) * h) {
        *out_w = static_cast<int>(fw);
        *out_h = static_cast<int>(fh);
    }
}

void hiw_capture_size(int w, int h, int four_by_three, int *out_w, int *out_h) {
    GlContext &G = gl_context();
    *out_w = w;
    *out_h = h;
    int ww = 0, wh = 0;
    // The cap applies only in window mode with a window whose size can be read; otherwise the size
    // passes through.
    if (!G.hiw || !G.win || !qv_sdl_get_window_size_in_pixels(G.win, &ww, &wh)) return;
    int num = 4, den = 3;
    present_display_aspect(&num, &den);
    hiw_capture_fit(w, h, four_by_three, num, den, ww, wh, out_w, out_h);
}

// Queued draws are dropped, not drawn. Without a context no GL call is made and the names are only
// forgotten.
void hiw_release_all() {
    GlContext &G = gl_context();
    for (int i = 0; i < G.hiw_n; i++) {
        if (G.ctx) delete_tile(G.hiw_t[i]);
        G.hiw_t[i] = HiresWindow{};
    }
    G.hiw_n = 0;
    G.hiw_refused_logged = 0;
    G.hiw_last_x0 = G.hiw_last_x1 = 0;
    G.hq_n = 0;
    G.hq_vn = 0;
    // Makes hi_uniforms look the locations up again.
    G.hi_prog_seen = 0;
    GLuint no_rb = 0;
    if (G.ctx) delete_target(&G.hiw_scratch_tex, &no_rb, &G.hiw_scratch_fbo);
    G.hiw_scratch_tex = G.hiw_scratch_fbo = 0;
    G.hiw_scratch_w = G.hiw_scratch_h = G.hiw_scratch_refused_logged = 0;
}

bool make_target(int w, int h, GLbitfield clear, GLuint *tex, GLuint *rb, GLuint *fbo) {
    // Old errors are cleared first, so that the checks below report only this allocation.
    drain_gl_errors();
    *fbo = 0;
    *tex = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    p_glGenRenderbuffers(1, rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // Running out of memory shows up as a GL error, not in the names, so it is tested before the
    // framebuffer is built.
    bool ok = p_glGetError() == GL_NO_ERROR && make_fbo(fbo, *tex, *rb);
    if (ok && clear) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
        // Scissor, stencil mask and depth mask all limit glClear, so each is opened before it.
        p_glDisable(GL_SCISSOR_TEST);
        p_glClearColor(0, 0, 0, 0);
        p_glStencilMask(255);
        p_glClearStencil(0);
        // The clear depth is never changed from its default of 1.0.
        p_glDepthMask(GL_TRUE);
        p_glClear(clear);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ok = p_glGetError() == GL_NO_ERROR;
    }
    if (ok) return true;
    delete_target(tex, rb, fbo);
    return false;
}

// Names of 0 are skipped and all three end at 0, so calling it again, or after a partial build,
// does nothing more.
void delete_target(GLuint *tex, GLuint *rb, GLuint *fbo) {
    if (*fbo) p_glDeleteFramebuffers(1, fbo);
    if (*tex) p_glDeleteTextures(1, tex);
    if (*rb) p_glDeleteRenderbuffers(1, rb);
    *tex = *rb = *fbo = 0;
}

// Colour is the caller's to fill.
bool hr_alloc_surface(int scale, GLuint *tex, GLuint *rb, GLuint *fbo) {
    // At scale 4 this is 4096x2048. Only stencil and depth are cleared.
    return make_target(kVramW * scale, kVramH * scale, GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, tex, rb, fbo);
}

} // namespace glr
