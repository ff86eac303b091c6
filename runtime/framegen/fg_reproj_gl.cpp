// Reprojection's GPU passes: the ID pass that rasterises classes and
// inverse depths at twice the PS1 resolution, the vertex-less warp grid that
// moves each PS1 pixel of static geometry with its view's motion and marks
// it in the stencil, and the resolve that fills what was not warped.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framegen/fg_reproj.h"
#include "framegen/fg_surfaces.h"
#include "gl/gl_internal.h"
#include "psx_env.h"

using namespace glr;

namespace {

// Clip w stays 1, so v_inv is interpolated linearly across the screen, which is exact for inverse
// depth on a flat surface. The depth-test value is 1 / a_v.z over 262144: an inverse depth of
// 1/65536 gives 0.25. An inverse depth of 0 gives depth 0, the near end, so vertices without depth
// lie in front of placed ones. Class and view are flat because a blend of two class numbers would
// name a third class.
const char *kIdVs = R"(#version 330 core
layout(location = 0) in vec4 a_v; // x, y, inverse depth, class
layout(location = 1) in float a_view;
uniform vec2 u_size;
out float v_inv;
flat out float v_cls;
flat out float v_view;
void main() {
    float d = a_v.z > 0.0 ? clamp((1.0 / a_v.z) / 262144.0, 0.0, 0.99999) : 0.0;
    gl_Position = vec4(a_v.x / u_size.x * 2.0 - 1.0, a_v.y / u_size.y * 2.0 - 1.0, d * 2.0 - 1.0, 1.0);
    v_inv = a_v.z;
    v_cls = a_v.w;
    v_view = a_view;
}
)";

// Packs inverse depth, class and view into red, green and blue. The warp and resolve shaders read
// them back in that order with texelFetch and round class and view by adding 0.5 before the int
// cast.
const char *kIdFs = R"(#version 330 core
in float v_inv;
flat in float v_cls;
flat in float v_view;
out vec4 o;
void main() { o = vec4(v_inv, v_cls, v_view, 1.0); }
)";

// One cell per PS1 pixel, six vertices per cell, no vertex buffer. Each
// vertex looks at all four corners of its cell so that the cell's six
// vertices agree on whether it is warped.
const char *kWarpVs = R"(#version 330 core
uniform sampler2D u_id;
uniform ivec2 u_grid;
uniform float u_ox;
uniform vec4 u_view[4];  // cx, cy, f
uniform vec4 u_rows[12]; // per view three rows of M | t
out vec2 v_src;
out float v_bad;
const ivec2 kCorner[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(1, 0), ivec2(1, 1), ivec2(0, 1));
vec4 id_at(ivec2 c) { return texelFetch(u_id, clamp(c * 2, ivec2(0), textureSize(u_id, 0) - 1), 0); }
vec3 warp(ivec2 c, float inv, int v) {
    vec4 vp = u_view[v];
    float Z = 1.0 / inv;
    vec3 P = vec3((float(c.x) - u_ox - vp.x) * Z / vp.z, (float(c.y) - vp.y) * Z / vp.z, Z);
    vec3 Q = vec3(dot(u_rows[3 * v].xyz, P) + u_rows[3 * v].w, dot(u_rows[3 * v + 1].xyz, P) + u_rows[3 * v + 1].w,
                  dot(u_rows[3 * v + 2].xyz, P) + u_rows[3 * v + 2].w);
    Q.z = max(Q.z, max(16.0, 0.25 * Z));
    return vec3(vp.z * Q.xy / Q.z + vp.xy + vec2(u_ox, 0.0), Q.z);
}
void main() {
    int cell = gl_VertexID / 6;
    ivec2 base = ivec2(cell % u_grid.x, cell / u_grid.x);
    ivec2 cs[4] = ivec2[4](base, base + ivec2(1, 0), base + ivec2(0, 1), base + ivec2(1, 1));
    vec4 id[4];
    bool bad = false;
    for (int i = 0; i < 4; i++) {
        id[i] = id_at(cs[i]);
        int cls = int(id[i].y + 0.5);
        if ((cls != 1 && cls != 4) || id[i].x <= 0.0 || int(id[i].z + 0.5) != int(id[0].z + 0.5)) bad = true;
    }
    int v = clamp(int(id[0].z + 0.5), 0, 3);
    vec3 w[4];
    for (int i = 0; i < 4; i++) w[i] = bad ? vec3(0.0) : warp(cs[i], id[i].x, v);
    // A cell torn apart by the motion would smear: leave it to the resolve.
    if (!bad && (distance(w[0].xy, w[1].xy) > 1.5 || distance(w[0].xy, w[2].xy) > 1.5 ||
                 distance(w[1].xy, w[3].xy) > 1.5 || distance(w[2].xy, w[3].xy) > 1.5))
        bad = true;
    ivec2 k = kCorner[gl_VertexID % 6];
    vec3 p = w[k.x + 2 * k.y];
    v_src = vec2(base + k);
    v_bad = bad ? 1.0 : 0.0;
    float depth = clamp(p.z / 262144.0, 0.0, 0.99999);
    gl_Position = bad ? vec4(2.0, 2.0, 2.0, 1.0)
                      : vec4(p.x / float(u_grid.x) * 2.0 - 1.0, p.y / float(u_grid.y) * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
}
)";

// Cells marked bad draw nothing, so they also leave the stencil at 0 for the resolve. The fetch is
// clamped to the picture's edge texels. With debug 1 the picture is replaced by a chequer of
// 32-pixel squares laid out in source coordinates, which makes both the warped area and its motion
// visible.
const char *kWarpFs = R"(#version 330 core
uniform sampler2D u_src;
uniform float u_scale;
uniform float u_ox;
uniform int u_debug;
in vec2 v_src;
in float v_bad;
out vec4 o;
void main() {
    if (v_bad > 0.5) discard;
    if (u_debug == 1) {
        ivec2 c = ivec2(floor(v_src)) / 32;
        o = ((c.x + c.y) & 1) == 0 ? vec4(1.0, 0.0, 1.0, 1.0) : vec4(0.0, 1.0, 0.0, 1.0);
        return;
    }
    ivec2 t = ivec2(floor((v_src - vec2(u_ox, 0.0)) * u_scale));
    o = texelFetch(u_src, clamp(t, ivec2(0), textureSize(u_src, 0) - 1), 0);
}
)";

// One triangle covers the whole viewport without a vertex buffer: vertex ids 0, 1 and 2 give p =
// (0,0), (2,0) and (0,2), hence clip corners (-1,-1), (3,-1) and (-1,3).
const char *kResolveVs = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Converts the fragment to PS1 pixels relative to the picture, then looks up the class at twice
// that position. At origin 0 and scale 4, fragment 10.5 is PS1 position 2.625, ID texel 5 and
// source texel 10. Classes 1, 2 and 4 are discarded and so keep the picture fg_reproject blitted
// beforehand; class 3 reads the older picture when u_old_ok is 1, and the rest read u_src.
const char *kResolveFs = R"(#version 330 core
uniform sampler2D u_id;
uniform sampler2D u_src;
uniform sampler2D u_old;
uniform vec2 u_origin;
uniform float u_scale;
uniform int u_old_ok;
uniform int u_debug;
out vec4 o;
void main() {
    vec2 p = (gl_FragCoord.xy - u_origin) / u_scale;
    ivec2 t = clamp(ivec2(floor(p * 2.0)), ivec2(0), textureSize(u_id, 0) - 1);
    int cls = int(texelFetch(u_id, t, 0).y + 0.5);
    if (u_debug == 2) {
        const vec4 kClass[5] = vec4[5](vec4(0.2, 0.2, 0.2, 1.0), vec4(0.0, 0.8, 0.0, 1.0), vec4(0.9, 0.1, 0.1, 1.0),
                                       vec4(0.1, 0.3, 0.9, 1.0), vec4(0.8, 0.8, 0.0, 1.0));
        o = kClass[clamp(cls, 0, 4)];
        return;
    }
    if (cls == 1 || cls == 2 || cls == 4) discard;
    ivec2 s = ivec2(floor(p * u_scale));
    if (cls == 3 && u_old_ok == 1)
        o = texelFetch(u_old, clamp(s, ivec2(0), textureSize(u_old, 0) - 1), 0);
    else
        o = texelFetch(u_src, clamp(s, ivec2(0), textureSize(u_src, 0) - 1), 0);
}
)";

// An ID texture with the key of the frame it was drawn for. A key of -1 means the contents must
// not be reused, whatever the size says.
struct IdTarget {
    GLuint tex = 0, rb = 0, fbo = 0;
    int w = 0, h = 0;
    int64_t key = -1;
};

// Everything the passes keep between calls, held in the single s_rp. Its default values are also
// the reset state that rp_forget_gl_objects assigns, so a new field needs a default that means
// "not built yet".
struct State {
    bool built = false, failed = false;
    GLuint id_prog = 0, warp_prog = 0, resolve_prog = 0;
    GLuint vao = 0, vbo = 0;
    GLint id_size = -1;
    GLint w_id = -1, w_src = -1, w_grid = -1, w_ox = -1, w_view = -1, w_rows = -1, w_scale = -1, w_ox_fs = -1,
          w_debug = -1;
    GLint r_id = -1, r_src = -1, r_old = -1, r_origin = -1, r_scale = -1, r_old_ok = -1, r_debug = -1;
    int debug = 0, no_prev = 0;
    IdTarget id, id_old;
    // Both streams own malloc-style arrays that survive from one pass to the next; rp_stream_free
    // releases them.
    RpStream stream{}, old_stream{};
    // Table filled by rp_vert_keys for the older ID pass. It is grown through keys_cap and
    // released with std::free, so it must come from the C allocator.
    RpVertKey *keys = nullptr;
    uint32_t keys_cap = 0;
    int newest = 1; // the snapshot slot written last
    // One byte per primitive of the last base list. rp_mask hands out its storage, so that pointer
    // holds only until the next rebuild or reset.
    std::vector<uint8_t> mask;
    RpSnapshot snap[2] = {{-1, 0, 0, 0, 0, 0}, {-1, 0, 0, 0, 0, 0}};
    RpStats stats{};
};
State s_rp;

// Zeroes the name after deletion, so a second call on the same program does nothing.
void delete_program(GLuint &p) {
    if (p && p_glDeleteProgram) p_glDeleteProgram(p);
    p = 0;
}

// Wraps the three names in a temporary FgSurface for the shared release call, then resets the
// target, which also puts the key back to -1 and the size to 0.
void free_id(IdTarget &t) {
    FgSurface f{t.tex, t.rb, t.fbo, 0, 0};
    fg_free_target(&f);
    t = IdTarget{};
}

// The float ID target with its depth-stencil buffer; false leaves none.
bool make_id(IdTarget &t, int w, int h) {
    // The old target goes first, so a failed allocation leaves size 0 and the next pass sees a
    // mismatch and tries again.
    free_id(t);
    FgSurface f;
    if (!fg_make_target(&f, w, h, 1, 1)) return false;
    t.tex = f.tex, t.rb = f.rb, t.fbo = f.fbo;
    t.w = w;
    t.h = h;
    return true;
}

// The GL state the passes change, put back afterwards (the clear colour
// is not: the backend sets it before each clear).
struct SavedGl {
    // Only texture units 0 to 2 are recorded because the passes bind nothing above them. A pass
    // that starts using unit 3 must widen this array and both loops.
    GLint viewport[4], scissor[4], scissor_on, depth_on, stencil_on, prog, vao, fbo, buffer, active, tex[3];
    GLint stencil_mask, stencil_clear;
    void save() {
        p_glGetIntegerv(GL_VIEWPORT, viewport);
        p_glGetIntegerv(GL_SCISSOR_BOX, scissor);
        p_glGetIntegerv(GL_SCISSOR_TEST, &scissor_on);
        p_glGetIntegerv(GL_DEPTH_TEST, &depth_on);
        p_glGetIntegerv(GL_STENCIL_TEST, &stencil_on);
        p_glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
        p_glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        p_glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
        p_glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
        p_glGetIntegerv(GL_STENCIL_WRITEMASK, &stencil_mask);
        p_glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &stencil_clear);
        p_glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        for (int u = 0; u < 3; u++) {
            p_glActiveTexture(GL_TEXTURE0 + u);
            p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex[u]);
        }
        // Reading the bindings moved the active unit, so it is put back and save() itself changes
        // nothing.
        p_glActiveTexture(static_cast<GLenum>(active));
    }
    void restore() const {
        p_glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        p_glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
        (scissor_on ? p_glEnable : p_glDisable)(GL_SCISSOR_TEST);
        (depth_on ? p_glEnable : p_glDisable)(GL_DEPTH_TEST);
        (stencil_on ? p_glEnable : p_glDisable)(GL_STENCIL_TEST);
        // The stencil function and operations are not recorded; they go back to always pass and
        // keep, which are GL's defaults.
        p_glStencilFunc(GL_ALWAYS, 0, 0xff);
        p_glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        p_glStencilMask(static_cast<GLuint>(stencil_mask));
        p_glClearStencil(stencil_clear);
        p_glUseProgram(static_cast<GLuint>(prog));
        p_glBindVertexArray(static_cast<GLuint>(vao));
        p_glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buffer));
        // GL_FRAMEBUFFER sets the draw and the read binding together, both to the recorded draw
        // framebuffer.
        p_glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(fbo));
        for (int u = 0; u < 3; u++) {
            p_glActiveTexture(GL_TEXTURE0 + u);
            p_glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex[u]));
        }
        p_glActiveTexture(static_cast<GLenum>(active));
    }
};

// CPU time since t0. Around GL calls this measures how long it took to issue them, not when the
// GPU finished.
double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Finds the picture kept for a list, in the caller's two slots if it gave some, else in the local
// ones. Scale and size must match exactly since the shaders index texels directly; null means no
// usable picture.
const RpSnapshot *snapshot_of(const RpFrame *f, int list, int scale, int w, int h) {
    const RpSnapshot *store = f->snaps ? f->snaps : s_rp.snap;
    for (int i = 0; i < 2; i++) {
        const RpSnapshot &s = store[i];
        // Empty slots carry list -1, and so does a frame without an older list, so the test for
        // list >= 0 keeps those two from matching each other.
        if (list >= 0 && s.list == list && s.scale == scale && s.w == w && s.h == h && s.fbo) return &s;
    }
    return nullptr;
}

// Rasterises an ID stream with the depth test: the nearest primitive's
// class, depth and view win.
void draw_id(const IdTarget &t, const RpStream &st) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    p_glViewport(0, 0, t.w, t.h);
    // glClear obeys the scissor box, so the test has to be off for the whole target to be cleared.
    p_glDisable(GL_SCISSOR_TEST);
    p_glDisable(GL_STENCIL_TEST);
    p_glClearColor(0, 0, 0, 0);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The clear comes before this return on purpose: an empty stream must still leave class 0 and
    // inverse depth 0 everywhere, which the warp refuses and the resolve fills from the real
    // picture.
    if (!st.count) return;
    p_glEnable(GL_DEPTH_TEST);
    p_glUseProgram(s_rp.id_prog);
    p_glUniform2f(s_rp.id_size, static_cast<float>(t.w), static_cast<float>(t.h));
    p_glBindVertexArray(s_rp.vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_rp.vbo);
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(st.count) * 5 * sizeof(float), st.v, GL_STREAM_DRAW);
    // The stride of 20 bytes is the stream's five floats. The first four go to attribute 0 and the
    // view, at byte 16, to attribute 1.
    p_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 20, nullptr);
    p_glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void *>(16));
    p_glEnableVertexAttribArray(0);
    p_glEnableVertexAttribArray(1);
    p_glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(st.count));
    p_glDisable(GL_DEPTH_TEST);
}

// Draws the base list's classes and depths once per real frame; further generated frames with the
// same base, flip count and size return early and reuse them. It also refreshes the HUD mask and
// the depth scale, which therefore belong to the last rebuild. False means the target or the
// stream could not be allocated.
bool id_pass(const RpFrame *f, const FgList &base, const RpViewProj proj[FG_CAM_MAX_VIEWS]) {
    const int w2 = 2 * f->width, h2 = 2 * f->height;
    // Packs list, flip count and width into one number: base 1, flips 10 and width 320 give (1 +
    // 40) * 1024 + 320 = 42304. The height is not in it, which is why the size is compared as
    // well.
    const int64_t key = (static_cast<int64_t>(f->base) + static_cast<int64_t>(f->flips) * 4) * 1024 + f->width;
    if (s_rp.id.tex && s_rp.id.key == key && s_rp.id.w == w2 && s_rp.id.h == h2) return true;
    if (s_rp.id.w != w2 || s_rp.id.h != h2) {
        if (!make_id(s_rp.id, w2, h2)) return false;
        if (f->cost) fg_cost_cold(f->cost, 3);
    }
    // Invalid while the contents are being rebuilt. If a step below fails, the next call starts
    // over instead of accepting the previous frame's classes.
    s_rp.id.key = -1;
    const auto t0 = std::chrono::steady_clock::now();
    const FgList *older = f->older >= 0 ? &f->lists->list[f->older] : nullptr;
    // Sized and cleared before matching, so each primitive of the list has a byte even when there
    // is no older list to match against.
    s_rp.mask.assign(base.prims.count, 0);
    fg_hud_match(&base.prims, older ? &older->prims : nullptr, 24.0f, s_rp.mask.data());
    s_rp.stats.pz_scale = rp_pz_scale(&base.prims);
    // Positional initialiser: the order must follow RpIdInput's fields. The stream builder reads
    // the mask and depth scale computed just above.
    const RpIdInput in{&base, f->fit, f->places, s_rp.mask.data(), proj, s_rp.stats.pz_scale,
                       static_cast<float>(f->x_offset), f->rect_of};
    if (!rp_build_id_stream(&in, &s_rp.stream)) return false;
    s_rp.stats.id_size = s_rp.stream.count;
    draw_id(s_rp.id, s_rp.stream);
    s_rp.id.key = key;
    s_rp.stats.id_ms = ms_since(t0);
    return true;
}

// The older frame's classes and depths, for warping from the older
// picture: its triangles whose vertices the base frame placed with a view's
// camera. Rebuilt once per real frame like the base pass.
bool older_id_pass(const RpFrame *f, const FgList &base, const FgList &older) {
    const int w2 = 2 * f->width, h2 = 2 * f->height;
    const int64_t key = (static_cast<int64_t>(f->base) + static_cast<int64_t>(f->flips) * 4) * 1024 + f->width;
    // Extends the base key with the older list's index, so the same base paired with another older
    // list is redrawn. Adding 1 to the index keeps the low part non-zero: index 2 gives 8 * key +
    // 3.
    const int64_t okey = f->older + 1 + 8 * key;
    if (s_rp.id_old.tex && s_rp.id_old.key == okey && s_rp.id_old.w == w2 && s_rp.id_old.h == h2) return true;
    if ((s_rp.id_old.w != w2 || s_rp.id_old.h != h2) && !make_id(s_rp.id_old, w2, h2)) return false;
    s_rp.id_old.key = -1;
    // A negative count means the table could not grow; it has to be caught before the cast to
    // unsigned in the next call.
    const int64_t n = rp_vert_keys(&base.prims, f->places, &s_rp.keys, &s_rp.keys_cap);
    if (n < 0 || !rp_build_older_stream(&older, s_rp.keys, static_cast<uint32_t>(n), static_cast<float>(f->x_offset),
                                        &s_rp.old_stream))
        return false;
    draw_id(s_rp.id_old, s_rp.old_stream);
    s_rp.id_old.key = okey;
    return true;
}

} // namespace

// Returns null for a slot number other than 0 or 1.
RpSnapshot *rp_snapshot(int slot) { return slot >= 0 && slot < 2 ? &s_rp.snap[slot] : nullptr; }

int rp_snapshot_take(int list, uint32_t src_fbo, int x, int y, int w, int h, int scale, FgCost *cost) {
    // Only rows 0 to 511 exist in VRAM. With y 400 and h 240 the bottom is 512, so 112 rows are
    // kept, 224 surface rows at scale 2.
    const int top = std::max(0, y), bottom = std::min(y + h, 512);
    const int W = w * scale, H = (bottom - top) * scale;
    // A rectangle wholly outside the rows gives a height of zero or less and is refused here, as
    // is a call before the GL functions are loaded.
    if (list < 0 || W <= 0 || H <= 0 || !p_glGenTextures) return 0;
    // Writes the slot that is not the newest, so the most recent picture stays usable until this
    // copy has succeeded.
    RpSnapshot &s = s_rp.snap[s_rp.newest ^ 1];
    if (s.w != W || s.h != H || !s.fbo) {
        FgSurface old{s.tex, 0, s.fbo, 0, 0}, made;
        fg_free_target(&old);
        // Emptied before allocating: on failure the slot has list -1 and no framebuffer, so
        // snapshot_of cannot return it, and newest is left alone.
        s = RpSnapshot{-1, 0, 0, 0, 0, 0};
        if (!fg_make_target(&made, W, H, 0, 0)) return 0;
        s.tex = made.tex, s.fbo = made.fbo;
        s.w = W, s.h = H;
        if (cost) fg_cost_cold(cost, 3);
    }
    fg_blit2(src_fbo, s.fbo, x * scale, top * scale, 0, 0, W, H);
    // The labels are set after the copy, when the pixels really belong to this list.
    s.list = list;
    s.scale = scale;
    s_rp.newest ^= 1;
    return 1;
}

// The pointer stays valid across rp_free, because the state is reset in place and the statistics
// are carried over.
const RpStats *rp_stats(void) { return &s_rp.stats; }

// The caller must pass a non-null count. The pointer may be null when the count is 0.
const uint8_t *rp_mask(uint32_t *count) {
    *count = static_cast<uint32_t>(s_rp.mask.size());
    return s_rp.mask.data();
}

int rp_resources(FgCost *cost) {
    if (s_rp.built) return 1;
    // A failed build is remembered, so the shaders are not compiled again on each frame. The flag
    // is cleared only when the state is reset by rp_free or rp_forget_gl_objects.
    if (s_rp.failed || !p_glCreateShader) return 0;
    if (cost) fg_cost_cold(cost, 4);
    s_rp.id_prog = build_program_ex(kIdVs, kIdFs, false);
    s_rp.warp_prog = build_program_ex(kWarpVs, kWarpFs, false);
    s_rp.resolve_prog = build_program_ex(kResolveVs, kResolveFs, false);
    s_rp.debug = psx_atoi_saturating(std::getenv("PSX_RP_DEBUG"));
    const char *np = std::getenv("PSX_RP_NOPREV");
    // Set by any value that does not start with '0', an empty one included; it stops the resolve
    // from reading the older picture for HUD pixels.
    s_rp.no_prev = np && np[0] != '0';
    // The three programs are used together, so one failure deletes the others too.
    if (!s_rp.id_prog || !s_rp.warp_prog || !s_rp.resolve_prog) {
        delete_program(s_rp.id_prog);
        delete_program(s_rp.warp_prog);
        delete_program(s_rp.resolve_prog);
        s_rp.failed = true;
        return 0;
    }
    s_rp.id_size = p_glGetUniformLocation(s_rp.id_prog, "u_size");
    const GLuint w = s_rp.warp_prog, r = s_rp.resolve_prog;
    s_rp.w_id = p_glGetUniformLocation(w, "u_id");
    s_rp.w_src = p_glGetUniformLocation(w, "u_src");
    s_rp.w_grid = p_glGetUniformLocation(w, "u_grid");
    s_rp.w_ox = p_glGetUniformLocation(w, "u_ox");
    s_rp.w_view = p_glGetUniformLocation(w, "u_view");
    s_rp.w_rows = p_glGetUniformLocation(w, "u_rows");
    s_rp.w_scale = p_glGetUniformLocation(w, "u_scale");
    s_rp.w_debug = p_glGetUniformLocation(w, "u_debug");
    s_rp.r_id = p_glGetUniformLocation(r, "u_id");
    s_rp.r_src = p_glGetUniformLocation(r, "u_src");
    s_rp.r_old = p_glGetUniformLocation(r, "u_old");
    s_rp.r_origin = p_glGetUniformLocation(r, "u_origin");
    s_rp.r_scale = p_glGetUniformLocation(r, "u_scale");
    s_rp.r_old_ok = p_glGetUniformLocation(r, "u_old_ok");
    s_rp.r_debug = p_glGetUniformLocation(r, "u_debug");
    p_glGenVertexArrays(1, &s_rp.vao);
    p_glGenBuffers(1, &s_rp.vbo);
    s_rp.built = true;
    return 1;
}

// Blits a real picture into the target, warps the static cells over it while marking them in the
// stencil, then resolves the unmarked pixels. The blit comes first because pixels that neither
// draw writes must already hold a picture.
int fg_reproject(const RpFrame *f) {
    glr::GlContext &G = glr::gl_context();
    if (!rp_resources(f->cost) || f->width <= 0 || f->height <= 0 || !f->lists || f->base < 0 || f->base >= FG_LISTS)
        return 0;
    const FgList &base = f->lists->list[f->base];
    RpViewProj proj[FG_CAM_MAX_VIEWS];
    rp_view_projections(&base.prims, f->places, proj);
    SavedGl saved;
    // Taken before the first state change, so both the fallback and the normal exit can hand the
    // caller's state back.
    saved.save();
    // The blit below is clipped by the scissor box, so the caller's scissor must not be active.
    p_glDisable(GL_SCISSOR_TEST);
    p_glDisable(GL_DEPTH_TEST);
    p_glDisable(GL_STENCIL_TEST);
    const int S = f->scale, W = f->width * S, H = f->height * S, X = f->x * S, Y = f->y * S;
    // Used for each failure after the state was saved. The target may already hold the blitted
    // picture by then. The early return above is not counted as a fallback.
    auto fallback = [&] {
        saved.restore();
        s_rp.stats.fallbacks++;
        return 0;
    };
    // The base picture is required even when the older one will be used, since it is the source
    // whenever the older ID pass does not run.
    const RpSnapshot *src = snapshot_of(f, f->base, S, W, H);
    if (!src) return fallback();
    const FgList *older = f->older >= 0 && f->older < FG_LISTS ? &f->lists->list[f->older] : nullptr;
    const RpSnapshot *old = older ? snapshot_of(f, f->older, S, W, H) : nullptr;
    // Nearer the older moment the older picture is the better source.
    const RpSnapshot *pic = old && f->w < 0.5 ? old : src;
    fg_blit2(pic->fbo, f->target_fbo, 0, 0, X, Y, W, H);
    if (!id_pass(f, base, proj)) return fallback();
    bool old_id = false;
    // The older pass is skipped when the weight is practically 1, where the frame shows the base
    // moment, and when the older list is incomplete or has another wide offset, which would put
    // its positions in a different place.
    if (old && f->w < 0.999 && older->complete && older->wide_off == base.wide_off) {
        if (!older_id_pass(f, base, *older)) return fallback();
        old_id = true;
    }
    // When this is true, pic is the older picture as well, so warp and underlay agree. Picture and
    // ID target must be switched together, because the depths belong to one picture's moment.
    const bool from_older = old_id && f->w < 0.5;

    const auto t0 = std::chrono::steady_clock::now();
    // Room for four views, as in the shader's u_view[4] and u_rows[12]; FG_CAM_MAX_VIEWS cannot
    // grow without changing these, the shader arrays and the uniform counts below.
    float views[16], rows[48];
    for (int v = 0; v < FG_CAM_MAX_VIEWS; v++) {
        views[4 * v] = proj[v].cx, views[4 * v + 1] = proj[v].cy, views[4 * v + 2] = proj[v].f, views[4 * v + 3] = 0;
        float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t[3] = {0, 0, 0};
        if (from_older)
            fg_view_affine_older(f->fit, v, f->w, m, t);
        else
            fg_view_affine(f->fit, v, f->w, m, t);
        for (int r = 0; r < 3; r++) {
            // Row r of view v lands in u_rows[3 * v + r]: view 1, row 2 starts at float 12 + 8 =
            // 20, which is vec4 number 5. The fourth component is the shift.
            float *row = rows + 12 * v + 4 * r;
            row[0] = m[3 * r], row[1] = m[3 * r + 1], row[2] = m[3 * r + 2], row[3] = t[r];
        }
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, f->target_fbo);
    p_glViewport(X, Y, W, H);
    // A clear ignores the viewport, so only the scissor keeps it from wiping depth and stencil
    // outside this picture.
    p_glScissor(X, Y, W, H);
    p_glEnable(GL_SCISSOR_TEST);
    p_glClearStencil(0);
    // The clear obeys the stencil write mask too, so the mask must be opened first.
    p_glStencilMask(0xff);
    p_glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glEnable(GL_DEPTH_TEST);
    p_glEnable(GL_STENCIL_TEST);
    // Each warped fragment that passes the depth test writes 1 into the stencil. Where several
    // cells land on one pixel, the depth test settles which colour stays.
    p_glStencilFunc(GL_ALWAYS, 1, 0xff);
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, from_older ? s_rp.id_old.tex : s_rp.id.tex);
    p_glActiveTexture(GL_TEXTURE1);
    p_glBindTexture(GL_TEXTURE_2D, from_older ? old->tex : src->tex);
    p_glUseProgram(s_rp.warp_prog);
    p_glUniform1i(s_rp.w_id, 0);
    p_glUniform1i(s_rp.w_src, 1);
    p_glUniform2i(s_rp.w_grid, f->width, f->height);
    p_glUniform1f(s_rp.w_ox, static_cast<float>(f->x_offset));
    p_glUniform4fv(s_rp.w_view, 4, views);
    p_glUniform4fv(s_rp.w_rows, 12, rows);
    p_glUniform1f(s_rp.w_scale, static_cast<float>(S));
    p_glUniform1i(s_rp.w_debug, s_rp.debug);
    // The core profile needs some vertex array bound even though this draw reads no attributes.
    p_glBindVertexArray(G.empty_vao ? G.empty_vao : s_rp.vao);
    // Six vertices per PS1 pixel, independent of the scale: 320 x 240 makes 460800.
    p_glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(f->width) * f->height * 6);

    if (from_older) s_rp.stats.from_older++;

    // The resolve fills only what no warped pixel marked: from the base
    // frame's classes, the source picture, and for HUD pixels matched to
    // the older frame the older picture.
    const bool old_ok = old && old_id && !s_rp.no_prev;
    p_glActiveTexture(GL_TEXTURE0);
    // The resolve works at unmoved base positions, so it takes the base frame's classes even when
    // the warp read the older ones.
    p_glBindTexture(GL_TEXTURE_2D, s_rp.id.tex);
    p_glActiveTexture(GL_TEXTURE1);
    p_glBindTexture(GL_TEXTURE_2D, pic->tex);
    p_glActiveTexture(GL_TEXTURE2);
    // Unit 2 gets a valid texture in either case; u_old_ok decides whether it is read.
    p_glBindTexture(GL_TEXTURE_2D, old_ok ? old->tex : pic->tex);
    p_glActiveTexture(GL_TEXTURE0);
    p_glDisable(GL_DEPTH_TEST);
    // Passes only where the warp wrote nothing, so the warped pixels cannot be overwritten.
    p_glStencilFunc(GL_EQUAL, 0, 0xff);
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    p_glUseProgram(s_rp.resolve_prog);
    p_glUniform1i(s_rp.r_id, 0);
    p_glUniform1i(s_rp.r_src, 1);
    p_glUniform1i(s_rp.r_old, 2);
    p_glUniform2f(s_rp.r_origin, static_cast<float>(X), static_cast<float>(Y));
    p_glUniform1f(s_rp.r_scale, static_cast<float>(S));
    p_glUniform1i(s_rp.r_old_ok, old_ok ? 1 : 0);
    p_glUniform1i(s_rp.r_debug, s_rp.debug);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    s_rp.stats.warp_ms = ms_since(t0);
    saved.restore();
    s_rp.stats.reprojected++;
    return 1;
}

// The context must be current when the GL functions are loaded. Pictures passed in through
// RpFrame::snaps are not touched; they stay with their owner.
void rp_free(void) {
    if (p_glDeleteTextures) {
        delete_program(s_rp.id_prog);
        delete_program(s_rp.warp_prog);
        delete_program(s_rp.resolve_prog);
        if (s_rp.vao) p_glDeleteVertexArrays(1, &s_rp.vao);
        if (s_rp.vbo) p_glDeleteBuffers(1, &s_rp.vbo);
        free_id(s_rp.id);
        free_id(s_rp.id_old);
        for (RpSnapshot &s : s_rp.snap) {
            FgSurface f{s.tex, 0, s.fbo, 0, 0};
            fg_free_target(&f);
        }
    }
    rp_forget_gl_objects();
}

void rp_forget_gl_objects(void) {
    // The arrays are released before the state is overwritten, since the assignment below would
    // drop their pointers without freeing them.
    rp_stream_free(&s_rp.stream);
    rp_stream_free(&s_rp.old_stream);
    std::free(s_rp.keys);
    const RpStats stats = s_rp.stats;
    // Also clears built and failed, so the next rp_resources compiles the programs again and
    // rereads the two environment variables.
    s_rp = State{};
    s_rp.stats = stats;
}
