// Wide surfaces: their geometry and view, the four slots keyed by
// frame-buffer base, the target bracket of the batch flushes with the
// backdrop stretch, the centre-copy fast path, the lazy stencil repair,
// clears, feedback copies and readouts, and the wide part of each flush.
// A primitive at VRAM column x lands at wide column
// x + wide_off + view_shift - wide_cur_base.
#include "gl/gl_wide.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/gl_hires.h"
#include "gl/gl_render_pass_internal.h"
#include "gl/gl_rt_internal.h"
#include "psx_env.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_present.h"

namespace glr {

namespace {

// One remembered program and its placement uniform locations. A prog of 0 marks an entry that
// holds nothing yet.
struct CachedPlace {
    GLuint prog;
    PlaceUniforms u;
};

// The wide surfaces' module state: each slot's dynamic-resolution rows
// and stale-stencil rectangle (wide columns and rows, half-open), the
// refusal said once, the feedback program with its uniforms and the
// placement uniforms of the last two programs (forgotten with the
// context, wide_context_lost).
struct WideState {
    // The rows go back to zero in wide_fbo_for when a slot gets a fresh surface, so nothing
    // carries over from the surface that held the slot before.
    int dyn_wide_y0[kWideSlots] = {}, dyn_wide_y1[kWideSlots] = {};
    // One bounding rectangle per slot, in native pixels rather than target pixels. It covers the
    // area where the stencil may no longer match the colour that was drawn.
    int wst_x0[kWideSlots] = {}, wst_y0[kWideSlots] = {}, wst_x1[kWideSlots] = {}, wst_y1[kWideSlots] = {};
    int wide_refused_logged = 0;
    GLuint fb_prog = 0;
    GLint fbu_rect = -1, fbu_size = -1, fbu_dst_scale = -1, fbu_src_delta = -1, fbu_mod = -1, fbu_raw = -1,
          fbu_accurate = -1, fbu_src = -1;
    // Entry 1 is for the textured program, entry 0 for whichever other program asked last;
    // place_uniforms picks the entry.
    CachedPlace place_cache[2] = {};
};
// Outlives the GL context, so names and locations in it must be dropped in wide_context_lost when
// the context goes.
WideState s_wd;
// Kept apart from the record: the environment's cache links each switch by
// its address, so these are never copied or re-initialised.
struct WideEnv {
    // Consulted by the hand-offs when no high-resolution window is active; with windows the
    // batches go to the queue without asking it.
    PsxEnvSwitch queue = PSX_ENV_SWITCH("PSX_GL_WIDE_QUEUE", 1);
    // When set, wide_rebuild_mask_stencils redoes whole surfaces at once and wide_stencil_ready
    // has nothing left to do lazily.
    PsxEnvSwitch stencil_full = PSX_ENV_SWITCH("PSX_GL_WIDE_STENCIL_FULL", 0);
};
WideEnv s_env;

// A quad over u_rect (native wide pixels) of a u_size target.
const char *const kFeedbackVs = "#version 330\n"
                                "uniform vec4 u_rect;\n"
                                "uniform vec2 u_size;\n"
                                "void main() {\n"
                                "  vec2 c = vec2(gl_VertexID & 1, gl_VertexID >> 1);\n"
                                "  vec2 p = mix(u_rect.xy, u_rect.zw, c);\n"
                                "  gl_Position = vec4(p / u_size * 2.0 - 1.0, 0.0, 1.0);\n"
                                "}\n";
// The source texel under each target pixel, cut to the PS1's 5 bits,
// modulated as a sprite is and written with the mask bit set.
const char *const kFeedbackFs = "#version 330\n"
                                "uniform sampler2D u_src;\n"
                                "uniform float u_dst_scale;\n"
                                "uniform vec2 u_src_delta;\n"
                                "uniform vec3 u_mod;\n"
                                "uniform int u_raw, u_accurate;\n"
                                "out vec4 frag;\n"
                                "void main() {\n"
                                "  vec2 n = floor(gl_FragCoord.xy / u_dst_scale) + u_src_delta;\n"
                                "  float k = float(textureSize(u_src, 0).y) / 512.0;\n"
                                "  vec4 t = texelFetch(u_src, ivec2(floor(n * k)), 0);\n"
                                "  if (t.a < 0.5 && t.rgb == vec3(0.0)) discard;\n"
                                "  vec3 c5 = floor(floor(t.rgb * 255.0 + 0.5) / 8.0);\n"
                                "  if (u_raw == 0) c5 = min(floor(c5 * u_mod / 128.0), vec3(31.0));\n"
                                "  frag = vec4(u_accurate != 0 ? c5 * 8.0 / 255.0 : c5 / 31.0, 1.0);\n"
                                "}\n";

// Builds the program on first use. After a failure fb_prog stays 0, so the next call tries again,
// and the feedback copy reports that it drew nothing.
bool feedback_program() {
    if (s_wd.fb_prog) return true;
    s_wd.fb_prog = build_program_ex(kFeedbackVs, kFeedbackFs, false);
    if (!s_wd.fb_prog) return false;
    const struct {
        GLint *loc;
        const char *name;
    } names[] = {{&s_wd.fbu_rect, "u_rect"},       {&s_wd.fbu_size, "u_size"},   {&s_wd.fbu_dst_scale, "u_dst_scale"},
                 {&s_wd.fbu_src_delta, "u_src_delta"}, {&s_wd.fbu_mod, "u_mod"}, {&s_wd.fbu_raw, "u_raw"},
                 {&s_wd.fbu_accurate, "u_accurate"}, {&s_wd.fbu_src, "u_src"}};
    for (const auto &n : names) *n.loc = p_glGetUniformLocation(s_wd.fb_prog, n.name);
    return true;
}

// Width of the picture between the two margins, in native pixels. With wide_w 426 and wide_off 53
// it is 426 - 106 = 320.
int inner_width() { return gl_context().wide_w - 2 * gl_context().wide_off; }

void wst_empty(int slot) { s_wd.wst_x0[slot] = s_wd.wst_y0[slot] = s_wd.wst_x1[slot] = s_wd.wst_y1[slot] = 0; }
// The rectangle is half-open, so equal edges on either axis already mean that it holds no pixel.
bool wst_is_empty(int slot) { return s_wd.wst_x0[slot] >= s_wd.wst_x1[slot] || s_wd.wst_y0[slot] >= s_wd.wst_y1[slot]; }

// Takes native half-open bounds and scales them to target pixels. Empty or reversed bounds return
// early, which lets wst_rebuild pass a margin the rectangle doesn't reach without testing it
// first.
void rebuild_part(int slot, int x0, int y0, int x1, int y1) {
    GlContext &G = gl_context();
    const int W = G.out_scale;
    if (x1 <= x0 || y1 <= y0) return;
    rebuild_target_stencil_tiled(G.wide_fbo[slot], G.wide_w * W, kVramH * W, x0 * W, y0 * W, (x1 - x0) * W,
                                 (y1 - y0) * W);
    G.wst_rebuilds++;
    // Counts target pixels, widened to 64 bits before multiplying. A 10 x 20 native part at scale
    // 2 adds 10 * 20 * 4 = 800.
    G.wst_px += static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(W * W);
}

// Rows of the 1x rows y .. y + h - 1 on a surface at scale W.
bool surface_rows(int y, int h, int W, int *r0, int *r1) {
    *r0 = y * W > 0 ? y * W : 0;
    *r1 = (y + h) * W < kVramH * W ? (y + h) * W : kVramH * W;
    // False when no row is left, so callers skip the GL work. For y = -4, h = 10 and W = 2 the
    // rows are 0 to 11; with h = 4 both ends are 0 and the result is false.
    return *r1 > *r0;
}

// The target bound for a wide clear, the scissor left on.
void clear_begin(GLuint fbo) {
    GlContext &G = gl_context();
    const int W = G.out_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glViewport(0, 0, G.wide_w * W, kVramH * W);
    p_glDisable(GL_BLEND);
    p_glDisable(GL_STENCIL_TEST);
    // glClear ignores the viewport and obeys the scissor, so the scissor box set in clear_columns
    // is what limits a clear to its rows and columns.
    p_glEnable(GL_SCISSOR_TEST);
}

// Takes target pixels, already scaled. The mask bit goes into both alpha and stencil, so the
// cleared area agrees with itself and needs no entry in the stale rectangle.
void clear_columns(int x, int w, int r0, int r1, const float c[3], int mask) {
    p_glScissor(x, r0, w, r1 - r0);
    p_glClearColor(c[0], c[1], c[2], static_cast<float>(mask));
    p_glClearStencil(mask);
    // A stencil clear goes through the stencil write mask; a narrower mask left by an earlier draw
    // would keep old bits alive.
    p_glStencilMask(255);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Leaves the clear colour, the clear stencil value and the full stencil write mask as they were
// set.
void clear_end() {
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The backdrop stretch of a native x, as the draw programs apply it.
float stretched(float x, float scale, float centre) {
    GlContext &G = gl_context();
    if (scale == 1.0f) return x;
    if (scale > 0) return (x - centre) * scale + centre;
    // A negative scale keeps a middle band as it is and stretches outward from its edges. With
    // scale -1.25, wide_w 400 and centre 160 the band is 0 to 320: x = 100 stays, -20 becomes -25
    // and 340 becomes 345.
    const float s = -scale, h = static_cast<float>(G.wide_w) * 0.5f / s, l = centre - h, r = centre + h;
    if (x < l) return l + (x - l) * s;
    if (x > r) return r + (x - r) * s;
    return x;
}

// Grows the current slot's stale rectangle by what a batch drawn without
// check-mask touched (its stretched bounds, two pixels of slack).
template <typename V> void touched_area(const V *v, int n, float off, float scale, float centre) {
    GlContext &G = gl_context();
    if (G.mask_check || n <= 0) return;
    // The surface is looked up when the batch is flushed, so wide_cur must still name the target
    // the batch was meant for; the target setters flush first for this reason.
    const int slot = wide_slot_of(static_cast<GLuint>(G.wide_cur));
    if (slot < 0) return;
    float x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
    for (int i = 1; i < n; i++) {
        x0 = v[i].x < x0 ? v[i].x : x0, x1 = v[i].x > x1 ? v[i].x : x1;
        y0 = v[i].y < y0 ? v[i].y : y0, y1 = v[i].y > y1 ? v[i].y : y1;
    }
    // The stretch never reverses the order of two columns, so moving the two extremes gives the
    // bounds of the whole batch.
    x0 = stretched(x0, scale, centre);
    x1 = stretched(x1, scale, centre);
    // The end is exclusive, hence 3 on the far side for 2 pixels of slack. With off 53, x from
    // 10.2 to 20.5 gives 53 + 10 - 2 = 61 up to 53 + 21 + 3 = 77, columns 61 to 76.
    wst_add(slot, static_cast<int>(off + std::floor(x0)) - 2, static_cast<int>(std::floor(y0)) - 2,
            static_cast<int>(off + std::ceil(x1)) + 3, static_cast<int>(std::ceil(y1)) + 3);
}

// The batch's stretch and offset into the current wide surface, its
// touched area marked stale.
template <typename V> float wide_placement(const V *v, int n, int gate, float *scale, float *centre) {
    GlContext &G = gl_context();
    wide_bd_scale(gate, scale, centre);
    // The offset is the column rule of the file header without x. With wide_off 53, no view shift
    // and base 320 it is -267, so a vertex at x = 320 lands on column 53, the first one after the
    // left margin.
    const float off = static_cast<float>(G.wide_off + G.view_shift - G.wide_cur_base);
    touched_area(v, n, off, *scale, *centre);
    return off;
}

// Tells whether the centre copy will bring this batch over, so that drawing it into the wide
// surface would be wasted. Bounds round outward: a batch touching the right edge of the picture
// counts as reaching the margin and gets drawn.
template <typename V> bool centre_only(const V *v, int n) {
    if (n <= 0) return false;
    float lo = v[0].x, hi = v[0].x;
    for (int i = 1; i < n; i++) lo = v[i].x < lo ? v[i].x : lo, hi = v[i].x > hi ? v[i].x : hi;
    return mirror_x_center_only(static_cast<int>(std::floor(lo)), static_cast<int>(std::ceil(hi)));
}

bool wide_queue_on() { return psx_env_flag(&s_env.queue) != 0; }

// A refused entry drained the queue, which leaves other GL state: the
// batch's program, vertices and textures come back for the direct draw.
void rebind_flat(int n, int semi, int mask_set) {
    GlContext &G = gl_context();
    p_glUseProgram(G.geo_prog);
    p_glBindVertexArray(G.geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, G.geo_vbo);
    // Uploads from G.fb again, so the batch array must not be reset or reused before the hand-off
    // has returned.
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(GEOV)) * n, G.fb, GL_STREAM_DRAW);
    if (semi < 0)
        p_glDisable(GL_BLEND);
    else
        apply_psx_blend(semi);
    geo_mask_stencil(mask_set, G.mask_check);
}

// The textured counterpart of rebind_flat. It sets no blending; the batch class and mask flags
// reach tex_draw_passes_ex as arguments afterwards.
void rebind_tex(int n, GLuint vram_tex, GLuint palette_tex, GLuint hd_tex) {
    GlContext &G = gl_context();
    p_glUseProgram(tex_program());
    bind_textured_resources(vram_tex, palette_tex, hd_tex);
    p_glUniform1i(G.uMaskset, G.tb_mask);
    p_glBindVertexArray(G.tex_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, G.tex_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(TEXV)) * n, G.tb, GL_STREAM_DRAW);
}

// The textured batch into the deferred queue, with the wide target or for
// the windows alone. A refused entry flushes the queue so order is kept.
bool tex_enqueue(int n, int cls, GLuint vram_tex, GLuint palette_tex, GLuint hd_tex, bool wide, int gate) {
    GlContext &G = gl_context();
    HqEntry *e = hiw_enqueue(1, G.tb, n, 27);
    // Entries queued earlier must reach their targets before the caller draws this batch directly,
    // otherwise older primitives would land on top of newer ones.
    if (!e) {
        hiw_flush_pending();
        return false;
    }
    e->semi = static_cast<int8_t>(cls);
    e->mask_set = static_cast<uint8_t>(G.tb_mask);
    e->b3d = static_cast<int8_t>(G.tb_b3d);
    e->vram_tex = vram_tex;
    e->palette_tex = palette_tex;
    e->hd_tex = hd_tex;
    // Without this call the entry gets no wide target here and its gate goes unused.
    if (wide) hiw_wide_set(e, gate);
    return true;
}

double elapsed_ms(uint64_t t0) {
    // A frequency of 0 is replaced by 1 below, which avoids a division by zero.
    const uint64_t f = qv_sdl_get_performance_frequency();
    return static_cast<double>(qv_sdl_get_performance_counter() - t0) * 1000.0 / static_cast<double>(f ? f : 1);
}

} // namespace

// ---- slots -----------------------------------------------------------------------

int wide_slot_of(GLuint fbo) {
    GlContext &G = gl_context();
    // Free slots hold the name 0, so looking up 0 would otherwise match the first free slot.
    if (!fbo) return -1;
    for (int i = 0; i < kWideSlots; i++)
        if (G.wide_fbo[i] == fbo) return i;
    return -1;
}

int wide_slot_for_base(int base) {
    GlContext &G = gl_context();
    if (G.wide_w <= 0) return -1;
    // The surface name is tested as well as the base, because free slots carry base -1 and a
    // search for -1 must not find them.
    for (int i = 0; i < kWideSlots; i++)
        if (G.wide_fbo[i] && G.wide_base[i] == base) return i;
    return -1;
}

bool wide_alloc_surface(int scale, GLuint *tex, GLuint *rb, GLuint *fbo) {
    GlContext &G = gl_context();
    // Counts attempts; a creation that fails is included.
    G.cw_fbo_creates++;
    return make_target(G.wide_w * scale, kVramH * scale, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, tex, rb, fbo);
}

// Finds the surface for a base or creates it, and returns 0 when there is none to be had. Callers
// treat 0 as no wide target, so running out of slots or size is not an error for them.
GLuint wide_fbo_for(int base) {
    GlContext &G = gl_context();
    if (G.wide_w <= 0) return 0;
    const int have = wide_slot_for_base(base);
    if (have >= 0) return G.wide_fbo[have];
    // The limit is checked against the larger of the two scales, although the surface itself is
    // made at out_scale. With out_scale 2, alloc_scale 4 and wide_w 426 the width tested is 1704,
    // not 852.
    const int F = G.out_scale > G.alloc_scale ? G.out_scale : G.alloc_scale;
    if (G.gl_max_dim > 0 && (G.gl_max_dim < G.wide_w * F || G.gl_max_dim < kVramH * F)) {
        if (!s_wd.wide_refused_logged)
            std::printf("quorvalen: GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; presenting 4:3\n",
                        G.wide_w * F, kVramH * F, F, G.gl_max_dim);
        // Said once per width: glb_wide_configure clears the flag when the width changes, since a
        // new width may fit or fail differently.
        s_wd.wide_refused_logged = 1;
        return 0;
    }
    for (int i = 0; i < kWideSlots; i++) {
        // No slot is ever taken from another base. Once every slot has an owner, a new base gets 0
        // until wide_free_all runs.
        if (G.wide_base[i] != -1) continue;
        if (!wide_alloc_surface(G.out_scale, &G.wide_tex[i], &G.wide_rb[i], &G.wide_fbo[i])) return 0;
        G.wide_as[i] = G.out_scale;
        // The base is written after the allocation has succeeded, so a failed one leaves the slot
        // marked free for a later attempt.
        G.wide_base[i] = base;
        s_wd.dyn_wide_y0[i] = s_wd.dyn_wide_y1[i] = 0;
        wst_empty(i);
        return G.wide_fbo[i];
    }
    return 0;
}

void wide_free_all() {
    GlContext &G = gl_context();
    // Queued entries may still draw into these surfaces, so they have to run before the targets
    // are deleted.
    if (G.ctx) hiw_flush_pending();
    for (int i = 0; i < kWideSlots; i++) {
        if (G.ctx) delete_target(&G.wide_tex[i], &G.wide_rb[i], &G.wide_fbo[i]);
        // Without a context the GL objects can't be deleted, so their names are merely forgotten;
        // this line covers both cases.
        G.wide_fbo[i] = G.wide_tex[i] = G.wide_rb[i] = 0;
        G.wide_base[i] = -1;
        G.wide_as[i] = 0;
        wst_empty(i);
    }
    // wide_cur holds a framebuffer name, not a slot, and would otherwise go on naming a deleted
    // surface.
    G.wide_cur = 0;
}

// ---- drawing into the target ---------------------------------------------------------

void wide_context_lost() {
    GlContext &G = gl_context();
    // The cache is keyed by program name, and a new context may hand out the same names again for
    // other programs, whose uniform locations can differ.
    for (CachedPlace &c : s_wd.place_cache) c = CachedPlace{};
    G.view_enabled = G.view_shift = G.view_pad_left = G.view_pad_right = 0;
    // The next feedback copy then builds the program again and asks for its uniform locations
    // anew.
    s_wd.fb_prog = 0;
}

// Looks the locations up once per program instead of at every flush. A uniform the program lacks
// has location -1, which the glUniform calls ignore, so callers needn't test for it.
PlaceUniforms place_uniforms(GLuint prog) {
    GlContext &G = gl_context();
    CachedPlace *cache = s_wd.place_cache;
    for (int i = 0; i < 2; i++) {
        CachedPlace &c = cache[i];
        if (c.prog == prog) return c.u;
    }
    // The textured program has an entry to itself, so alternating between textured and untextured
    // flushes doesn't push either one out.
    CachedPlace &c = cache[prog == G.tex_prog ? 1 : 0];
    c.prog = prog;
    c.u.xoff = p_glGetUniformLocation(prog, "u_xoff");
    c.u.xhalf = p_glGetUniformLocation(prog, "u_xhalf");
    c.u.xscale = p_glGetUniformLocation(prog, "u_xscale");
    c.u.xcenter = p_glGetUniformLocation(prog, "u_xcenter");
    c.u.shift = p_glGetUniformLocation(prog, "u_shift");
    c.u.out_scale = p_glGetUniformLocation(prog, "u_out_scale");
    return c.u;
}

void wide_band_scissor_x(int x, int w) {
    GlContext &G = gl_context();
    const int W = G.out_scale;
    int y0 = G.area_y1 > 0 ? G.area_y1 : 0;
    // area_y2 is inclusive, hence the 1: rows 10 to 249 give a height of 240. An area reaching
    // past the last VRAM row is cut there.
    int h = G.area_y2 + 1 > kVramH ? kVramH - y0 : G.area_y2 - y0 + 1;
    if (h < 0) h = 0;
    // Works on native rows, so it has to come before the scaling by W.
    pass_clip_rows(&y0, &h);
    // Negative sizes become 0 because glScissor rejects them and would keep the previous box,
    // letting the draw out of its band.
    if (w < 0) w = 0;
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(x * W, y0 * W, w * W, h * W);
}

// Pairs with wide_target_end around a direct draw. The program must already be in use, since the
// uniform calls act on the current program and not on the one passed in.
void wide_target_begin(float offset, GLuint prog) {
    GlContext &G = gl_context();
    const PlaceUniforms u = place_uniforms(prog);
    const int W = G.out_scale;
    if (G.ws_ablate != 3) p_glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(G.wide_cur));
    // In window mode the target is at W while VRAM stays at 1x: the sample
    // grid and the dither cell follow the target.
    if (G.hiw) {
        p_glUniform1f(u.shift, G.shift_hi);
        p_glUniform1i(u.out_scale, W);
    }
    p_glViewport(0, 0, G.wide_w * W, kVramH * W);
    // The view's padding columns on both sides are cut off here; rows come from the drawing area.
    wide_band_scissor_x(G.view_pad_left, G.wide_w - G.view_pad_left - G.view_pad_right);
    p_glUniform1f(u.xoff, offset);
    p_glUniform1f(u.xhalf, static_cast<float>(G.wide_w) * 0.5f);
}

// Puts the uniforms and the framebuffer back for drawing into VRAM with the same program. The
// viewport and scissor set in wide_target_begin are left in place.
void wide_target_end(GLuint prog) {
    GlContext &G = gl_context();
    const PlaceUniforms u = place_uniforms(prog);
    if (G.hiw) {
        p_glUniform1f(u.shift, G.shift_hr);
        p_glUniform1i(u.out_scale, G.hr_scale);
    }
    p_glUniform1f(u.xoff, 0.0f);
    p_glUniform1f(u.xhalf, 512.0f);
    if (G.ws_ablate != 3) p_glBindFramebuffer(GL_FRAMEBUFFER, G.hr_fbo);
}

void wide_bd_scale(int gate, float *scale, float *centre) {
    GlContext &G = gl_context();
    *scale = 1.0f;
    *centre = 0.0f;
    // Gate 0 leaves scale 1 and centre 0, the values that change nothing. For other gates, without
    // a configured percentage, the scale is the full width over the inner width: 426 / 320 is
    // about 1.33.
    const int I = inner_width();
    if (gate == 0 || !ws_config.bd_stretch || G.wide_w <= 0 || I <= 0) return;
    float s = ws_config.bd_stretch_pct > 0 ? static_cast<float>(ws_config.bd_stretch_pct) / 100.0f
                                           : static_cast<float>(G.wide_w) / static_cast<float>(I);
    // A negative scale tells the programs to stretch only the edges.
    if (gate == 2) s = -(ws_config.tex_edge_pct > 0 ? static_cast<float>(ws_config.tex_edge_pct) / 100.0f : s);
    *scale = s;
    *centre = static_cast<float>(G.wide_cur_base) + static_cast<float>(I) * 0.5f;
    // Counts calls that yield a stretch, not batches. A textured batch drawn directly asks twice,
    // in wide_placement and in wide_set_bd_scale.
    if (s != 1.0f) G.bdg_applied++;
}

void wide_set_bd_scale(GLuint prog) {
    GlContext &G = gl_context();
    float scale, centre;
    // Reads the gate from G.bd_gate, so that has to be set before the call, as wide_handoff_tex
    // does.
    wide_bd_scale(G.bd_gate, &scale, &centre);
    const PlaceUniforms u = place_uniforms(prog);
    p_glUniform1f(u.xscale, scale);
    p_glUniform1f(u.xcenter, centre);
}

// The widescreen engine offers no full-composite background in this
// build; the split-screen viewport comes from its present answers, or on
// the render thread from the frame's snapshot of them.
bool wide_fast_situation() {
    GlContext &G = gl_context();
    GlRenderThread &R = gl_rt();
    // While replaying on the render thread the live answers may already belong to another frame,
    // so the values stored with the frame are used.
    const bool replay = R.rth_on && rt_on_render_thread();
    const int vp = replay ? R.rths_vp_w : gpu_ws_netplay_local_viewport_width();
    const int full = replay ? R.rths_bg_full : 0;
    // The centre may be copied from VRAM only while the wide picture has the same layout: no local
    // viewport, no full background and no shifted view.
    return vp <= 0 && !full && !G.view_enabled;
}

int mirror_x_center_only(int minx, int maxx) {
    GlContext &G = gl_context();
    const int I = inner_width();
    // maxx is inclusive. With base 320 and inner width 320, columns 320 to 639 pass and 640 does
    // not. False makes the caller draw the batch into the wide surface itself.
    return G.wide_fast && wide_fast_situation() && I > 0 && minx >= G.wide_cur_base && maxx < G.wide_cur_base + I;
}

// Brings over what the hand-offs skipped as centre-only, so it must run before the surface is
// shown or read. Outside the fast situation it does nothing, because the batches were drawn there
// directly.
void wide_blit_center(GLuint fbo, int base) {
    GlContext &G = gl_context();
    const int I = inner_width();
    if (!fbo || !G.wide_fast || !wide_fast_situation() || I <= 0) return;
    const GLbitfield mask = GL_COLOR_BUFFER_BIT | (G.bcls_on && G.hiw ? GL_STENCIL_BUFFER_BIT : 0);
    const int slot = wide_slot_of(fbo);
    // The whole height of the centre is marked stale, whether or not this blit also carries
    // stencil.
    if (slot >= 0) wst_add(slot, G.wide_off, 0, G.wide_off + I, kVramH);
    const int W = G.out_scale, S = G.hr_scale;
    // The frame buffer's columns inside VRAM; nothing is read past its edge.
    const int x0 = base < 0 ? 0 : base, x1 = base + I > kVramW ? kVramW : base + I;
    if (x1 <= x0) return;
    // Columns cut off on the left shift the destination too. With base -8 and wide_off 53, x0 is 0
    // and the copy starts at column 61.
    const int d0 = G.wide_off + (x0 - base);
    // A blit is clipped by the scissor, so a box left over from a draw would cut the copy.
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    // lo and hi are VRAM columns; src_x0 is the VRAM column at which the source texture begins and
    // scale its pixels per column. The destination is always at W, so a 1x source gets enlarged on
    // the way.
    auto blit_from = [&](GLuint src, int src_x0, int scale, int lo, int hi) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
        // GL accepts a blit that includes stencil only with nearest filtering.
        p_glBlitFramebuffer((lo - src_x0) * scale, 0, (hi - src_x0) * scale, kVramH * scale,
                            (d0 + lo - x0) * W, 0, (d0 + hi - x0) * W, kVramH * W, mask, GL_NEAREST);
    };
    if (!G.hiw) {
        blit_from(G.hr_fbo, 0, S, x0, x1);
    } else {
        const HiresWindow *win = hiw_ensure(x0, x1);
        // Bound again because hiw_ensure may have changed the framebuffer binding.
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        if (win) {
            const int lo = win->x0 > x0 ? win->x0 : x0, hi = win->x1 < x1 ? win->x1 : x1;
            if (lo < hi) blit_from(win->fbo, win->x0, W, lo, hi);
        } else {
            // No single window was returned, so VRAM goes down first as a base and the sharper
            // windows are laid over it. The other order would cover them with the coarse copy.
            blit_from(G.hr_fbo, 0, S, x0, x1);
            for (int i = 0; i < G.hiw_n; i++) {
                const HiresWindow &t = G.hiw_t[i];
                const int lo = t.x0 > x0 ? t.x0 : x0, hi = t.x1 < x1 ? t.x1 : x1;
                if (lo < hi) blit_from(t.fbo, t.x0, W, lo, hi);
            }
        }
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// ---- stale stencil ------------------------------------------------------------------------

void wst_add(int slot, int x0, int y0, int x1, int y1) {
    GlContext &G = gl_context();
    if (slot < 0 || slot >= kWideSlots) return;
    // Clipping comes before the union, so an area wholly outside the surface leaves the rectangle
    // unchanged.
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > G.wide_w) x1 = G.wide_w;
    if (y1 > kVramH) y1 = kVramH;
    if (x0 >= x1 || y0 >= y1) return;
    // An empty rectangle is stored as zeros; growing it would drag in the corner at 0, 0, so the
    // first area replaces it.
    if (wst_is_empty(slot)) {
        s_wd.wst_x0[slot] = x0, s_wd.wst_y0[slot] = y0, s_wd.wst_x1[slot] = x1, s_wd.wst_y1[slot] = y1;
        return;
    }
    // One bounding box is kept, not a list: areas at columns 0 to 10 and 200 to 210 become 0 to
    // 210. That costs extra rebuilding but never loses a stale pixel.
    if (x0 < s_wd.wst_x0[slot]) s_wd.wst_x0[slot] = x0;
    if (y0 < s_wd.wst_y0[slot]) s_wd.wst_y0[slot] = y0;
    if (x1 > s_wd.wst_x1[slot]) s_wd.wst_x1[slot] = x1;
    if (y1 > s_wd.wst_y1[slot]) s_wd.wst_y1[slot] = y1;
}

void wst_rebuild(int slot, int margins_only) {
    GlContext &G = gl_context();
    if (slot < 0 || slot >= kWideSlots || wst_is_empty(slot)) return;
    const int x0 = s_wd.wst_x0[slot], y0 = s_wd.wst_y0[slot], x1 = s_wd.wst_x1[slot], y1 = s_wd.wst_y1[slot];
    const int off = G.wide_off, right = G.wide_w - G.wide_off;
    // With off 53, wide_w 426 and stale columns 20 to 300, the left part 20 to 53 is rebuilt, the
    // right part 373 to 300 is empty, and 53 to 300 stays recorded. Without margins the full
    // rebuild below runs instead.
    if (margins_only && off > 0 && off < right) {
        rebuild_part(slot, x0, y0, x1 < off ? x1 : off, y1);
        rebuild_part(slot, x0 > right ? x0 : right, y0, x1, y1);
        if (x0 < right && x1 > off) {
            // The centre waits until a checked draw needs it.
            G.wst_deferred++;
            s_wd.wst_x0[slot] = x0 > off ? x0 : off;
            s_wd.wst_x1[slot] = x1 < right ? x1 : right;
        } else {
            // The rectangle lay wholly in the margins, so nothing is left to wait for.
            wst_empty(slot);
        }
        return;
    }
    rebuild_part(slot, x0, y0, x1, y1);
    wst_empty(slot);
}

void wide_rebuild_mask_stencils() {
    GlContext &G = gl_context();
    for (int i = 0; i < kWideSlots; i++) {
        if (!G.wide_fbo[i]) continue;
        if (G.out_scale <= 1) {
            // At scale 1 the whole surface is redone and no lazy work remains, which is why
            // wide_stencil_ready returns early at that scale.
            rebuild_target_stencil(G.wide_fbo[i], G.wide_w * G.out_scale, kVramH * G.out_scale);
            wst_empty(i);
        } else if (psx_env_flag(&s_env.stencil_full)) {
            wst_add(i, 0, 0, G.wide_w, kVramH);
            wst_rebuild(i, 0);
        } else {
            // With the centre copied from VRAM only the margins need it now.
            wst_rebuild(i, G.wide_fast && wide_fast_situation());
        }
    }
}

void wide_stencil_ready() {
    GlContext &G = gl_context();
    // Only a draw that checks the mask bit reads the stencil, so without one the repair can keep
    // waiting.
    if (!G.wide_cur || !G.mask_check || G.out_scale <= 1) return;
    if (psx_env_flag(&s_env.stencil_full)) return;
    const int slot = wide_slot_of(static_cast<GLuint>(G.wide_cur));
    if (slot < 0 || wst_is_empty(slot)) return;
    // While the centre comes from VRAM its stencil is left stale; the margins are looked after in
    // wide_rebuild_mask_stencils.
    if (G.wide_fast && wide_fast_situation()) return;
    // Queued draws still change the surface. Rebuilding before them would miss what they write,
    // yet the rectangle would be emptied as if it were up to date.
    hiw_flush_pending();
    wst_rebuild(slot, 0);
}

// ---- the batch hand-off ---------------------------------------------------------------------

void wide_handoff_flat(int n, GLenum mode, int semi, int mask_set, int depth, int gate, int b3d) {
    GlContext &G = gl_context();
    const bool windows = G.hiw && G.hiw_n > 0;
    // Read by the enqueue calls rather than passed to them, so it must be set before them and put
    // back to 0 on each way out.
    G.hq_depth_cur = depth;
    // The wide surface is left alone when there is no target or when the centre copy will deliver
    // the batch. The windows still need it, because they are drawn separately.
    if (!G.wide_cur || G.ws_ablate == 1 || (!ws_config.bd_stretch && G.wide_fast && centre_only(G.fb, n))) {
        if (windows) hiw_enqueue_geo(G.fb, n, semi, mask_set, 0, gate, b3d);
        G.hq_depth_cur = 0;
        return;
    }
    float scale, centre;
    const float off = wide_placement(G.fb, n, gate, &scale, &centre);
    // A changed count after the enqueue attempt shows that the queue was drained meanwhile and
    // that the GL state of this batch is gone.
    const uint64_t drained = G.hq_flushes;
    int queued = 0;
    if (windows)
        queued = hiw_enqueue_geo(G.fb, n, semi, mask_set, 1, gate, b3d);
    else if (mode == GL_TRIANGLES && wide_queue_on() && !G.ws_ablate)
        queued = hiw_enqueue_geo(G.fb, n, semi, mask_set, 1, gate, b3d);
    G.hq_depth_cur = 0;
    if (queued) return;
    if (G.hq_flushes != drained) rebind_flat(n, semi, mask_set);
    G.bd_gate = gate;
    wide_target_begin(off, G.geo_prog);
    const PlaceUniforms u = place_uniforms(G.geo_prog);
    p_glUniform1f(u.xscale, scale);
    p_glUniform1f(u.xcenter, centre);
    depth_apply_ex(depth, 0, n);
    if (G.ws_ablate != 2) {
        p_glDrawArrays(mode, 0, n);
        if (G.bcls_on && depth != 2 && !G.fg_drawing) flat_bloom_draw(semi, mask_set, b3d, G.mask_check, mode, n);
    }
    if (depth != 0) depth_restore_ex(depth, 0, n);
    // Scale 1 and centre 0 go back in because the same program also draws into VRAM, where the
    // backdrop must not be stretched.
    p_glUniform1f(u.xscale, 1.0f);
    p_glUniform1f(u.xcenter, 0.0f);
    wide_target_end(G.geo_prog);
}

void wide_handoff_tex(int n, int cls, int depth, int gate, GLuint vram_tex, GLuint palette_tex, GLuint hd_tex) {
    GlContext &G = gl_context();
    const bool windows = G.hiw && G.hiw_n > 0;
    const bool windows_hit = windows && hiw_area_meets_window();
    // The test here is the gate of this batch, whereas the untextured hand-off looks at the
    // stretch setting as a whole.
    if (!G.wide_cur || G.ws_ablate == 1 || (gate == 0 && G.wide_fast && centre_only(G.tb, n))) {
        if (windows_hit) {
            G.hq_depth_cur = depth;
            tex_enqueue(n, cls, vram_tex, palette_tex, hd_tex, false, gate);
            G.hq_depth_cur = 0;
        }
        return;
    }
    float scale, centre;
    const float off = wide_placement(G.tb, n, gate, &scale, &centre);
    G.hq_depth_cur = depth;
    const uint64_t drained = G.hq_flushes;
    bool queued = false;
    if (windows) {
        // With an ablation setting the batch goes to the windows alone; queued stays false, so the
        // wide part below still takes the direct path.
        if (!G.ws_ablate)
            queued = tex_enqueue(n, cls, vram_tex, palette_tex, hd_tex, true, gate);
        else if (windows_hit)
            tex_enqueue(n, cls, vram_tex, palette_tex, hd_tex, false, gate);
    } else if (wide_queue_on() && !G.ws_ablate) {
        queued = tex_enqueue(n, cls, vram_tex, palette_tex, hd_tex, true, gate);
    }
    G.hq_depth_cur = 0;
    if (queued) return;
    if (G.hq_flushes != drained) rebind_tex(n, vram_tex, palette_tex, hd_tex);
    // Must precede wide_set_bd_scale, which takes its gate from here.
    G.bd_gate = gate;
    wide_target_begin(off, tex_program());
    wide_set_bd_scale(G.tex_prog);
    depth_apply_ex(depth, 1, n);
    if (G.ws_ablate != 2) tex_draw_passes_ex(n, cls, G.tb_mask, G.mask_check, 0, G.tb_b3d);
    if (depth != 0) depth_restore_ex(depth, 1, n);
    const PlaceUniforms u = place_uniforms(G.tex_prog);
    p_glUniform1f(u.xscale, 1.0f);
    p_glUniform1f(u.xcenter, 0.0f);
    wide_target_end(G.tex_prog);
}

// ---- the table's operations -----------------------------------------------------------------

void glb_wide_configure(int w, int off) {
    GlContext &G = gl_context();
    if (!G.raster_ok) return;
    const uint64_t t0 = qv_sdl_get_performance_counter();
    G.cw_wide_cfgs++;
    // Whatever is queued was meant for the old geometry.
    flush_draw_batches(4883, 7289);
    if (w <= 0) {
        wide_free_all();
        G.wide_w = G.wide_off = 0;
    } else {
        // Surfaces are sized by the width, so a new width discards them; wide_fbo_for makes new
        // ones on demand. A change of offset alone keeps them.
        if (w != G.wide_w) {
            wide_free_all();
            s_wd.wide_refused_logged = 0;
        }
        G.wide_w = w;
        G.wide_off = off;
    }
    G.cw_wide_ms += elapsed_ms(t0);
}

void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    GlContext &G = gl_context();
    // Zeroing the values first makes repeated calls to disable compare equal, whatever arguments
    // come with them, and so avoids needless flushes.
    if (!enabled) shift = pad_left = pad_right = 0;
    if (enabled == G.view_enabled && shift == G.view_shift && pad_left == G.view_pad_left &&
        pad_right == G.view_pad_right)
        return;
    if (G.raster_ok) {
        // The shift is added when a batch is flushed, not when it is recorded, so pending
        // primitives have to go out under the old view.
        flush_flat_at(7278);
        flush_tex_at(7278);
    }
    G.view_enabled = enabled;
    G.view_shift = shift;
    G.view_pad_left = pad_left;
    G.view_pad_right = pad_right;
}

void *glb_wide_set_target(int base) {
    GlContext &G = gl_context();
    G.cw_wide_sets++;
    if (!G.raster_ok) {
        G.wide_cur = 0;
        return nullptr;
    }
    const uint64_t t0 = qv_sdl_get_performance_counter();
    // Batches are placed by wide_cur and wide_cur_base at flush time; pending ones must leave
    // before either changes or they would land in the new surface.
    flush_flat_at(7302);
    flush_tex_at(7303);
    // Becomes 0 when no surface can be had; the hand-offs then skip the wide part.
    G.wide_cur = static_cast<int>(wide_fbo_for(base));
    G.wide_cur_base = base;
    G.cw_wide_ms += elapsed_ms(t0);
    // The GL name stands for the surface: callers only test it.
    return G.wide_cur ? reinterpret_cast<void *>(static_cast<uintptr_t>(G.wide_cur)) : nullptr;
}

void glb_wide_disable_target(void) {
    GlContext &G = gl_context();
    if (G.raster_ok) {
        // Pending primitives still belong to the target about to be dropped.
        flush_flat_at(7310);
        flush_tex_at(7310);
    }
    G.wide_cur = 0;
}

namespace {

// Rows of a surface cleared: all columns (whole), or the margins that the
// flags name (bit 0 left, bit 1 right).
void wide_clear_rows(int base, int y, int h, uint16_t colour, bool whole, int flags) {
    GlContext &G = gl_context();
    const uint64_t t0 = qv_sdl_get_performance_counter();
    G.cw_wide_clears++;
    // A pending untextured batch drawn after the clear would survive it.
    flush_draw_batches(whole ? 7318 : 7350, whole ? 7318 : 7351);
    // A base without a surface gets one here, so a clear can be the first use of a frame buffer.
    const GLuint fbo = wide_fbo_for(base);
    const int W = G.out_scale, m = G.wide_off * W, FW = G.wide_w * W;
    int r0, r1;
    // Margins are cleared only if they leave a centre between them. With wide_off 53, wide_w 426
    // and W = 2, m is 106 and FW 852, so the right margin starts at 746.
    if (fbo && surface_rows(y, h, W, &r0, &r1) && (whole || 2 * m < FW)) {
        float c[3];
        colour15_to_float(colour, c);
        clear_begin(fbo);
        // Bit 15 of the colour is its mask bit and becomes the alpha and stencil of the cleared
        // area.
        if (whole) clear_columns(0, FW, r0, r1, c, colour >> 15);
        if (!whole && (flags & 1)) clear_columns(0, m, r0, r1, c, colour >> 15);
        if (!whole && (flags & 2)) clear_columns(FW - m, m, r0, r1, c, colour >> 15);
        clear_end();
    }
    G.cw_wide_ms += elapsed_ms(t0);
}

} // namespace

void glb_wide_clear(int base, int y, int h, uint16_t colour) {
    GlContext &G = gl_context();
    if (G.raster_ok && G.ws_ablate != 1) wide_clear_rows(base, y, h, colour, true, 0);
}

void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags) {
    GlContext &G = gl_context();
    if (G.raster_ok && G.ws_ablate != 1 && G.wide_off >= 1) wide_clear_rows(base, y, h, colour, false, flags);
}

int glb_wide_feedback_rect(int sbase, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                           int semi) {
    GlContext &G = gl_context();
    if (!G.raster_ok || !G.wide_cur || w <= 0 || h <= 0 || G.wide_w <= 0) return 0;
    // Pending batches may draw into the source or lie under the copy, so they go first.
    flush_draw_batches(7470, 7471);
    const int src = wide_slot_for_base(sbase);
    // Sampling a texture while rendering into it is undefined in GL, so a copy within one surface
    // is refused and the caller gets 0.
    if (src < 0 || G.wide_fbo[src] == static_cast<GLuint>(G.wide_cur)) return 0;
    if (!feedback_program()) return 0;
    const int W = G.out_scale;
    // First target column of the rectangle. With wide_off 53, no view shift, base 320 and dx 330
    // it is 63.
    const int X = G.view_shift + G.wide_off + dx - G.wide_cur_base;
    p_glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(G.wide_cur));
    p_glViewport(0, 0, G.wide_w * W, kVramH * W);
    wide_band_scissor_x(G.view_pad_left, G.wide_w - G.view_pad_left - G.view_pad_right);
    // The copy neither tests nor updates the stencil, although it writes the mask bit; the area is
    // marked stale at the end to make up for that.
    p_glDisable(GL_STENCIL_TEST);
    p_glUseProgram(s_wd.fb_prog);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, G.wide_tex[src]);
    p_glUniform1i(s_wd.fbu_src, 0);
    p_glUniform4f(s_wd.fbu_rect, static_cast<float>(X), static_cast<float>(dy), static_cast<float>(X + w),
                  static_cast<float>(dy + h));
    p_glUniform2f(s_wd.fbu_size, static_cast<float>(G.wide_w), static_cast<float>(kVramH));
    p_glUniform1f(s_wd.fbu_dst_scale, static_cast<float>(W));
    // Added to a target pixel this gives the source pixel. With sbase 0, sx 10, target base 320
    // and dx 330 the x part is 10 + 320 - 0 - 330 = 0: column 63 reads column 63, which is
    // wide_off 53 plus 10.
    p_glUniform2f(s_wd.fbu_src_delta, static_cast<float>(sx + G.wide_cur_base - sbase - dx), static_cast<float>(sy - dy));
    p_glUniform3f(s_wd.fbu_mod, static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
    p_glUniform1i(s_wd.fbu_raw, raw);
    p_glUniform1i(s_wd.fbu_accurate, G.accurate_blend);
    if (semi < 0)
        p_glDisable(GL_BLEND);
    else
        apply_psx_blend(semi);
    // The corners come from gl_VertexID, so there are no attributes, but a core profile still
    // needs a vertex array bound to draw.
    p_glBindVertexArray(G.empty_vao);
    p_glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glDisable(GL_BLEND);
    // A semi-transparency mode may have chosen another blend equation, which disabling blending
    // doesn't reset.
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    wst_add(wide_slot_of(static_cast<GLuint>(G.wide_cur)), X, dy, X + w, dy + h);
    return 1;
}

namespace {

// Everything queued reaches the surface and its centre is current.
int readout_slot(int base, int flat_site, int tex_site) {
    GlContext &G = gl_context();
    if (!G.ctx || !G.raster_ok || G.wide_w <= 0) return -1;
    // Looks up without creating, so reading a base that was never drawn gives -1 instead of an
    // empty surface.
    const int slot = wide_slot_for_base(base);
    if (slot < 0) return -1;
    flush_draw_batches(flat_site, tex_site);
    flush_uploads_if_pending();
    // Comes after the batch flush, because flushing a batch may put it into this queue instead of
    // drawing it.
    hiw_flush_pending();
    wide_blit_center(G.wide_fbo[slot], base);
    p_glFinish();
    return slot;
}

void read_rows_bgra(int slot, int r0, int rows, uint32_t *dst) {
    GlContext &G = gl_context();
    const int FW = G.wide_w * G.out_scale;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, G.wide_fbo[slot]);
    // With a pixel pack buffer bound, dst would be taken as an offset into that buffer and not as
    // memory.
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Rows are packed tightly, so dst must have room for FW * rows pixels.
    p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    p_glReadPixels(0, r0, FW, rows, GL_BGRA, GL_UNSIGNED_BYTE, dst);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

} // namespace

int glb_render_wide_display(uint32_t *buf, int pitch, int base, int y, int h) {
    GlContext &G = gl_context();
    if (!buf || pitch <= 0) return 0;
    const int slot = readout_slot(base, 7519, 7520);
    if (slot < 0) return 0;
    const int W = G.out_scale, FW = G.wide_w * W;
    int r0, r1;
    if (!surface_rows(y, h, W, &r0, &r1)) return 0;
    const int rows = r1 - r0;
    // Read into a tight temporary first, since pitch is in bytes and may differ from the width of
    // a row. The caller's buffer needs at least FW * 4 bytes in each row.
    uint32_t *tmp = static_cast<uint32_t *>(std::malloc(static_cast<size_t>(FW) * static_cast<size_t>(rows) * 4));
    if (!tmp) return 0;
    read_rows_bgra(slot, r0, rows, tmp);
    for (int r = 0; r < rows; r++) {
        uint32_t *out = reinterpret_cast<uint32_t *>(reinterpret_cast<unsigned char *>(buf) +
                                                     static_cast<ptrdiff_t>(r) * pitch);
        const uint32_t *in = tmp + static_cast<size_t>(r) * FW;
        // Alpha carries the mask bit in these surfaces, so it is forced to opaque for display.
        for (int c = 0; c < FW; c++) out[c] = in[c] | 0xFF000000u;
    }
    std::free(tmp);
    // The result is a pixel count, not bytes; 0 means that nothing was written.
    return FW * rows;
}

int glb_wide_dump_full(uint32_t *dst, int capacity, int *out_w, int *out_h, int base) {
    GlContext &G = gl_context();
    if (!dst) return 0;
    // Both batches: a pending untextured one belongs in the dump too.
    const int slot = readout_slot(base, 7571, 7571);
    if (slot < 0) return 0;
    const int W = G.out_scale, FW = G.wide_w * W;
    int rows = kVramH * W;
    // capacity is in pixels and is cut to whole rows: 2000 pixels at a width of 852 give 2 rows. A
    // capacity of 0 or less sets no limit, and dst must then hold the full surface.
    if (capacity > 0 && static_cast<long long>(capacity) < static_cast<long long>(FW) * rows) rows = capacity / FW;
    if (rows <= 0) return 0;
    // Unlike the display readout, alpha is left as read, so the mask bit can be seen in the dump.
    read_rows_bgra(slot, 0, rows, dst);
    if (out_w) *out_w = FW;
    if (out_h) *out_h = rows;
    return FW * rows;
}

} // namespace glr
