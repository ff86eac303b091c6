// The post-effect stages drawn with OpenGL. Each stage's programs,
// textures and framebuffers are made on its first run and only resized
// when the output size changes; the mask and depth maps are resampled
// from the presented upscaled surface once per call at most, and kept for
// generated frames and presents without a fresh source.
#include "gl/gl_postfx.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "gl/gl_hires.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_thread.h"
#include "gl/gl_shaders.h"
#include "gl/gl_wide.h"
#include "gte/gte_projection.h"
#include "postfx/postfx.h"
#include "postfx/postfx_settings.h"

namespace {
// No vertex buffer is read: gl_VertexID 0, 1 and 2 give p = (0,0), (2,0) and (0,2), so positions
// (-1,-1), (3,-1) and (-1,3), one triangle that covers the whole viewport. With u_uv_rect = (0, 1,
// 1, 0), as run_stage sets it, v_uv equals p and runs 0 to 1 from the bottom-left corner of the
// viewport.
const char *const kPfxPassVs =
    "#version 330\n"
    "uniform vec4 u_uv_rect;\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "  vec2 p = vec2((gl_VertexID * 2) & 2, gl_VertexID & 2);\n"
    "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
    "  v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));\n"
    "}\n";
} // namespace

const char *pfx_pass_vs() { return kPfxPassVs; }

namespace {

using namespace glr;

// Indexed by a uniform's component count. Counts outside 1..4 are looked up as 4, which agrees
// with the default branch of set_uniform, so the declared type and the upload call match.
const char *const kTypeOf[5] = {"float", "float", "vec2", "vec3", "vec4"};

// GL objects of one pass, where 0 means not made yet. Each width and height records the size its
// texture was last allocated at, which is what ensure_target compares. The last pass of a chain
// draws into the window and leaves its out_ fields at zero.
struct PassGl {
    GLuint prog;
    GLuint out_tex, out_fbo;
    int out_w, out_h;
    GLuint down_tex, down_fbo;
    int down_w, down_h;
    GLuint hist_tex, hist_fbo;
    int hist_w, hist_h;
    // Worked out once in build_pass from the pass inputs. It decides whether run_stage keeps a
    // history texture for the pass and refills it after a real frame.
    int reads_history;
    // Locations are -1 for a uniform the linked program does not use, so run_stage tests each one
    // before it spends work on the value.
    GLint u_rcp, u_size, u_org, u_uv_rect, u_time, u_proj;
    GLint u_in[PFX_MAX_INPUTS];
    GLint u_uni[PFX_MAX_UNIFORMS];
};

struct StageGl {
    // Runs parallel to the passes of the stage's chain: entry i belongs to chain pass i, and a
    // later pass finds an earlier one's output here by that index.
    PassGl pass[PFX_MAX_PASSES];
    uint64_t start; // performance counter of the first run, 0 before it
};

// The mask or depth of the whole source surface, and the renderbuffer it
// was made for.
struct SurfSlot {
    // For the mask, tex is a colour texture and fbo also carries the source's own renderbuffer rb.
    // For depth, tex is a depth-stencil texture that receives a copy, and rb is just recorded.
    GLuint tex, fbo, rb;
    int w, h;
};

// The registered source: the presented surface and rectangle.
struct PfxSource {
    // Set by register_source and cleared on every way out of postfx_present, so one registration
    // serves one present.
    int valid;
    GLuint fbo, rb;
    int tw, th;
    int r[4]; // x0, y0, x1, y1 in texels
};

// Declared ahead of their bodies because the initialisers of PfxGlRecord store their addresses.
void pfx_surf_mask(SurfSlot &slot, const PfxSource &src);
void pfx_surf_depth(SurfSlot &slot, const PfxSource &src);

// One map, output-sized, with whether it holds a real frame's content,
// its slots (0 the source, 1 the centre band) and its remap program (off
// once failed).
struct PfxMap {
    const char *remap_fs;
    // A format code of pfx_tex_alloc: -1 is one 8-bit channel, -2 one 32-bit float channel.
    int format;
    void (*surf)(SurfSlot &, const PfxSource &);
    GLuint tex, fbo;
    // ok drops to 0 when the texture is reallocated and returns to 1 once a fresh source has been
    // resampled into it. While it is 1 the old content may be used again without a source.
    int w, h, ok;
    SurfSlot slot[2];
    GLuint remap;
    int remap_failed;
};

const char *const kFillFs = "#version 330\n"
                            "uniform float u_value;\n"
                            "out vec4 o;\n"
                            "void main() { o = vec4(u_value); }\n";

// Output pixel centre (fx, fy) in columns [c0, c1) of an H-row map reads
// source texel (x0 + floor((fx - c0) (x1 - x0) / (c1 - c0)),
// y0 + floor((H - fy) (y1 - y0) / H)): output rows from the top map onto
// source rows from y0.
#define PFX_REMAP_HEAD                                                                                                 \
    "#version 330\n"                                                                                                   \
    "uniform sampler2D u_src;\n"                                                                                       \
    "uniform vec4 u_rect;\n"                                                                                           \
    "uniform vec2 u_cols;\n"                                                                                           \
    "uniform float u_rows;\n"                                                                                          \
    "out vec4 o;\n"                                                                                                    \
    "float fetch_src() {\n"                                                                                            \
    "  vec2 f = gl_FragCoord.xy;\n"                                                                                    \
    "  float sx = u_rect.x + floor((f.x - u_cols.x) * (u_rect.z - u_rect.x) / (u_cols.y - u_cols.x));\n"             \
    "  float sy = u_rect.y + floor((u_rows - f.y) * (u_rect.w - u_rect.y) / u_rows);\n"                              \
    "  ivec2 t = ivec2(clamp(vec2(sx, sy), u_rect.xy, max(u_rect.xy, u_rect.zw - 1.0)));\n"                          \
    "  return texelFetch(u_src, t, 0).r;\n"                                                                            \
    "}\n"

const char *const kMaskRemapFs = PFX_REMAP_HEAD "void main() { o = vec4(fetch_src()); }\n";

// The stored depth d of a vertex at screen depth sz is 1 - 256 / (sz + 256);
// cleared depth and 2D draws (normalised depth 0, d = 0.5) read as 0.
const char *const kDepthRemapFs = PFX_REMAP_HEAD
    "void main() {\n"
    "  float d = fetch_src();\n"
    "  float z = (d >= 0.999999 || abs(d - 0.5) < 0.000001) ? 0.0 : 256.0 / max(1.0 - d, 0.000001) - 256.0;\n"
    "  o = vec4(z);\n"
    "}\n";

#undef PFX_REMAP_HEAD

// The post effects' GL side: every stage's passes, the copy of the window
// under the output rectangle, the registered sources, the mask and depth
// maps and the mask fill program. drop_all_gl gives the objects back with
// the context and re-initialises the record.
struct PfxGlRecord {
    StageGl stage_gl[PFX_STAGE_COUNT] = {};
    // One stage's copy of the window under the output rectangle.
    GLuint src_tex = 0, src_fbo = 0;
    int src_w = 0, src_h = 0;
    // Both maps are resampled from this source, the depth map as well as the mask.
    PfxSource mask_src{};
    // The centre band of a wide picture, resampled over its own columns (its
    // left and right edges as fractions of the output width).
    PfxSource mask_ctr{};
    float mask_ctr_x0 = 0.0f, mask_ctr_x1 = 0.0f;
    PfxMap mask{kMaskRemapFs, -1, pfx_surf_mask, 0, 0, 0, 0, 0, {{}, {}}, 0, 0};
    // Float storage is needed because the remap writes screen depths far above 1: a stored d of
    // 0.75 becomes 256 / 0.25 - 256 = 768.
    PfxMap depth{kDepthRemapFs, -2, pfx_surf_depth, 0, 0, 0, 0, 0, {{}, {}}, 0, 0};
    // The mask fill program, off once failed.
    GLuint fill_prog = 0;
    int fill_failed = 0;
};
// Shared by all functions below. The textures it names belong to the GL context, so the record
// must be reset through drop_all_gl while that context still exists.
PfxGlRecord s_pxg;

// Clears the names but not the recorded size. That is enough for a later ensure_target, which
// allocates whenever a name is 0 whatever the size says.
void delete_tex_fbo(GLuint &tex, GLuint &fbo) {
    if (fbo) p_glDeleteFramebuffers(1, &fbo);
    if (tex) p_glDeleteTextures(1, &tex);
    tex = fbo = 0;
}

// The entry point is tested as well as the name; the name is forgotten either way.
void delete_program(GLuint &prog) {
    if (prog && p_glDeleteProgram) p_glDeleteProgram(prog);
    prog = 0;
}

// Also handed out through kHost. Without a context there is nothing to delete, so the names are
// just forgotten. Resetting the record makes the next run rebuild the passes and restart the
// stage's clock.
void drop_stage_gl(int stage) {
    GlContext &G = gl_context();
    if (stage < 0 || stage >= PFX_STAGE_COUNT) return;
    StageGl &g = s_pxg.stage_gl[stage];
    if (G.ctx) {
        for (PassGl &p : g.pass) {
            delete_program(p.prog);
            delete_tex_fbo(p.out_tex, p.out_fbo);
            delete_tex_fbo(p.down_tex, p.down_fbo);
            delete_tex_fbo(p.hist_tex, p.hist_fbo);
        }
    }
    g = StageGl{};
}

void drop_all_gl() {
    GlContext &G = gl_context();
    for (int i = 0; i < PFX_STAGE_COUNT; ++i) drop_stage_gl(i);
    if (G.ctx) {
        delete_tex_fbo(s_pxg.src_tex, s_pxg.src_fbo);
        for (PfxMap *m : {&s_pxg.mask, &s_pxg.depth}) {
            delete_tex_fbo(m->tex, m->fbo);
            for (SurfSlot &slot : m->slot) delete_tex_fbo(slot.tex, slot.fbo);
            delete_program(m->remap);
        }
        delete_program(s_pxg.fill_prog);
    }
    // Assigning a new record also clears fill_failed and remap_failed, so a program that failed
    // once gets another try, and it restores the shader, format and function of both maps.
    s_pxg = PfxGlRecord{};
}

// The draw paths read the mask want as their own flag; the precise-render
// request follows it.
void set_mask_request(int wanted) {
    GlContext &G = gl_context();
    G.bcls_on = wanted != 0;
    precise_render_update();
}

// The address of this table also identifies this backend: postfx_join_backend compares against it
// before it withdraws the host.
const PostfxHost kHost = {
    gl_renderer_render_thread_sync,
    set_mask_request,
    present_invalidate_caches,
    drop_stage_gl,
};

// Binds tex as the colour attachment of fbo (made on first need).
void attach_colour(GLuint &fbo, GLuint tex) {
    // Leaves fbo bound for both reading and drawing. The history clear in run_stage relies on that
    // binding after ensure_target returns true.
    if (!fbo) p_glGenFramebuffers(1, &fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
}

// A texture of that size with its framebuffer; true when it was remade.
bool ensure_target(GLuint &tex, GLuint &fbo, int &cw, int &ch, int w, int h, int format, int nearest) {
    // Only the size is compared, so another format or filter at the same size takes effect once
    // the target has been dropped. After a remake the content is undefined, which is why callers
    // that keep content look at the result.
    if (tex && fbo && cw == w && ch == h) return false;
    pfx_tex_alloc(&tex, w, h, format, nearest);
    attach_colour(fbo, tex);
    cw = w;
    ch = h;
    return true;
}

// Builds a program on first need and remembers a failure, so a shader that does not compile is not
// tried again on every present. Returns 0 in that case.
GLuint build_small(GLuint &prog, int &failed, const char *fs) {
    if (!prog && !failed) {
        prog = build_program_ex(kFullscreenVs, fs, false);
        failed = prog == 0;
    }
    return prog;
}

// The corners come from gl_VertexID, so the vertex array holds no attributes; a core profile still
// requires one to be bound for a draw.
void draw_triangle() {
    GlContext &G = gl_context();
    p_glBindVertexArray(G.empty_vao);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
}

// ---- maps --------------------------------------------------------------------

// Slot's mask of the source surface: 1 where the backend marked stencil
// bit 0x02 inside the presented rectangle, 0 elsewhere in it. The fill
// program exists (see prepare_map).
void pfx_surf_mask(SurfSlot &slot, const PfxSource &src) {
    // New storage is the size of the whole source surface, so mask texels and stencil texels share
    // coordinates. Zeroing rb forces the block below to run, and that block is where the new size
    // gets recorded.
    if (!slot.tex || slot.w != src.tw || slot.h != src.th) {
        pfx_tex_alloc(&slot.tex, src.tw, src.th, -1, 1);
        slot.rb = 0;
    }
    if (!slot.fbo || slot.rb != src.rb || slot.w != src.tw || slot.h != src.th) {
        attach_colour(slot.fbo, slot.tex);
        // Attaching the source's own renderbuffer lets the stencil test read the marks in place,
        // without a copy. A changed name or a changed size both mean the attachment has to be made
        // again.
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, src.rb);
        slot.rb = src.rb;
        slot.w = src.tw;
        slot.h = src.th;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, slot.fbo);
    // The viewport confines both draws to the presented rectangle. Texels outside it keep older
    // values, which do no harm because the remap shader clamps its reads to the same rectangle.
    p_glViewport(src.r[0], src.r[1], src.r[2] - src.r[0], src.r[3] - src.r[1]);
    p_glUseProgram(s_pxg.fill_prog);
    const GLint value = p_glGetUniformLocation(s_pxg.fill_prog, "u_value");
    // The first draw writes 0 over the rectangle and needs the stencil test off, as postfx_present
    // leaves it. The second writes 1 where the test passes. Depth testing is off too, so neither
    // draw changes the depth of the shared renderbuffer.
    p_glUniform1f(value, 0.0f);
    draw_triangle();
    p_glEnable(GL_STENCIL_TEST);
    // Reference and mask are both 2, so the other stencil bits are ignored: a stencil value of 3
    // passes and 1 does not. Keeping the value in all three outcomes leaves the source's marks as
    // they were.
    p_glStencilFunc(GL_EQUAL, 2, 2);
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    p_glUniform1f(value, 1.0f);
    draw_triangle();
    p_glDisable(GL_STENCIL_TEST);
}

// Slot's copy of the source surface's depth.
void pfx_surf_depth(SurfSlot &slot, const PfxSource &src) {
    if (!slot.tex || slot.w != src.tw || slot.h != src.th) {
        if (!slot.tex) p_glGenTextures(1, &slot.tex);
        p_glBindTexture(GL_TEXTURE_2D, slot.tex);
        // The texture has a single level, and the default minifying filter expects mipmaps, so
        // without this it would be incomplete and could not be sampled.
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // A depth blit requires source and destination to have the same depth format, so this has
        // to stay in step with the format of the surfaces' renderbuffers.
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, src.tw, src.th, 0, GL_DEPTH_STENCIL,
                       GL_UNSIGNED_INT_24_8, nullptr);
        if (!slot.fbo) p_glGenFramebuffers(1, &slot.fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, slot.fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, slot.tex, 0);
        slot.w = src.tw;
        slot.h = src.th;
    }
    // Recorded but not compared here: the depth is copied again on every call, so a changed
    // renderbuffer needs no special case.
    slot.rb = src.rb;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, slot.fbo);
    // The whole surface is copied at its own coordinates, so the rectangle in src.r is valid in
    // the copy too. GL accepts no filter other than nearest for depth.
    p_glBlitFramebuffer(0, 0, src.tw, src.th, 0, 0, src.tw, src.th, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
}

// Resamples a slot into columns [c0, c1) and every row of the map.
void pfx_remap(GLuint prog, GLuint map_fbo, int map_h, const SurfSlot &slot, const PfxSource &src, int c0, int c1) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, map_fbo);
    // Limits the draw to the given columns, so the centre band can be laid over a map that already
    // holds the full-width source.
    p_glViewport(c0, 0, c1 - c0, map_h);
    p_glUseProgram(prog);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, slot.tex);
    p_glUniform1i(p_glGetUniformLocation(prog, "u_src"), 0);
    // With a rectangle 1280 texels wide from 0 and columns 0 to 640, the pixel centre 0.5 reads
    // texel floor(0.5 * 1280 / 640) = 1. With 480 rows on both sides, the bottom output row at 0.5
    // reads source row floor(479.5) = 479, the last one.
    p_glUniform4f(p_glGetUniformLocation(prog, "u_rect"), (float)src.r[0], (float)src.r[1], (float)src.r[2],
                  (float)src.r[3]);
    p_glUniform2f(p_glGetUniformLocation(prog, "u_cols"), (float)c0, (float)c1);
    p_glUniform1f(p_glGetUniformLocation(prog, "u_rows"), (float)map_h);
    draw_triangle();
}

// Once per call: the map, rebuilt from a fresh source. False when no
// usable map exists for this call.
bool prepare_map(PfxMap &m, int fresh, int W, int H) {
    // pfx_surf_mask uses the fill program without a check, so the mask map gives up here if that
    // program cannot be built. The depth map does not need it.
    if (m.surf == pfx_surf_mask && !build_small(s_pxg.fill_prog, s_pxg.fill_failed, kFillFs)) return false;
    if (!build_small(m.remap, m.remap_failed, m.remap_fs)) return false;
    // New storage holds nothing usable, so the map stays unusable until a fresh source fills it.
    if (ensure_target(m.tex, m.fbo, m.w, m.h, W, H, m.format, 1)) m.ok = 0;
    if (fresh && s_pxg.mask_src.valid) {
        // The source and the band have a slot each, so surfaces of different sizes do not force a
        // reallocation on every call.
        m.surf(m.slot[0], s_pxg.mask_src);
        if (s_pxg.mask_ctr.valid) m.surf(m.slot[1], s_pxg.mask_ctr);
        pfx_remap(m.remap, m.fbo, H, m.slot[0], s_pxg.mask_src, 0, W);
        // The full width is drawn first and the band then overwrites its own columns. Edges 0.125
        // and 0.875 of a 640-pixel output give columns 80 to 560. A band that rounds to no columns
        // is skipped, since its viewport would have no width.
        const int c0 = (int)lrintf(s_pxg.mask_ctr_x0 * (float)W), c1 = (int)lrintf(s_pxg.mask_ctr_x1 * (float)W);
        if (s_pxg.mask_ctr.valid && c0 < c1) pfx_remap(m.remap, m.fbo, H, m.slot[1], s_pxg.mask_ctr, c0, c1);
        m.ok = 1;
    }
    return m.ok != 0;
}

// ---- passes --------------------------------------------------------------------

bool build_pass(const PfxPass &pass, PassGl &g) {
    // Counts attempts, so a build that fails is counted too.
    pfx_count(PFX_COUNT_BUILDS);
    std::string fs;
    // Running out of memory while the text is assembled counts as a failed build, which keeps the
    // exception from passing through the extern "C" entry points above this call.
    try {
        fs = pfx_pass_fragment_source(pass);
    } catch (const std::bad_alloc &) {
        return false;
    }
    g.prog = build_program_ex(kPfxPassVs, fs.c_str(), false);
    if (!g.prog) return false;
    const GLuint p = g.prog;
    g.u_rcp = p_glGetUniformLocation(p, "u_rcp");
    g.u_size = p_glGetUniformLocation(p, "u_size");
    g.u_org = p_glGetUniformLocation(p, "u_org");
    g.u_uv_rect = p_glGetUniformLocation(p, "u_uv_rect");
    g.u_time = p_glGetUniformLocation(p, "u_time");
    g.u_proj = p_glGetUniformLocation(p, "u_proj");
    g.reads_history = 0;
    for (int k = 0; k < PFX_MAX_INPUTS; ++k) {
        g.u_in[k] = k < pass.input_count ? p_glGetUniformLocation(p, pass.inputs[k].sampler) : -1;
        if (k < pass.input_count && pass.inputs[k].source == PFX_IN_HISTORY) g.reads_history = 1;
    }
    for (int k = 0; k < PFX_MAX_UNIFORMS; ++k)
        g.u_uni[k] = k < pass.uniform_count ? p_glGetUniformLocation(p, pass.uniforms[k].name) : -1;
    return true;
}

// The projection the guest drew with, for effects placed in its space.
void set_proj(GLint loc, int W, int H) {
    // Used when no projection can be read: plane distance 256 and centre (160, 120) in 16.16 fixed
    // point. For a 640 by 480 output they give (0.9375, 0.5, 0.5, 1.333).
    uint32_t h = 256;
    int32_t ofx = 160 << 16, ofy = 120 << 16;
    uint32_t rh = 0;
    int32_t rx = 0, ry = 0;
    if (gte_postfx_projection_read(&rh, &rx, &ry)) {
        h = rh;
        ofx = rx;
        ofy = ry;
    }
    const float a = (float)W / (float)H;
    // A distance of 0 would divide by zero, so it gets the value of the default distance, 240 /
    // 256.
    const float px = h < 1 ? 0.9375f : 240.0f / (float)h;
    // The picture is taken as 240 units high and a * 240 wide, with guest column 160 in its
    // middle. At 4:3 that is 320 units, so a centre at 200 gives 40 / 320 + 0.5 = 0.625.
    const float py = ((float)ofx / 65536.0f - 160.0f) / (a * 240.0f) + 0.5f;
    // Guest rows count from the top and texture coordinates from the bottom, hence the flip: a
    // centre at row 90 gives 1 - 90 / 240 = 0.625. A centre at or above the top edge falls back to
    // the middle.
    const float pz = ofy > 0 ? 1.0f - ((float)ofy / 65536.0f) / 240.0f : 0.5f;
    p_glUniform4f(loc, px, py, pz, a);
}

// The call must match the type declared for the uniform, so this switch and kTypeOf have to change
// together. The default branch reads four floats.
void set_uniform(GLint loc, int count, const float *v) {
    switch (count) {
    case 1: p_glUniform1f(loc, v[0]); break;
    case 2: p_glUniform2f(loc, v[0], v[1]); break;
    case 3: p_glUniform3f(loc, v[0], v[1], v[2]); break;
    default: p_glUniform4f(loc, v[0], v[1], v[2], v[3]); break;
    }
}

// State of one postfx_present call, shared by its stages. The rectangle is already clipped to the
// window. The done flags make each map be attempted once per call, and the ready flags pass the
// result, failure included, to later stages.
struct Call {
    int fresh, real;
    int x0, y0, W, H;
    bool mask_done, mask_ready, depth_done, depth_ready;
};

// One stage over the output. A pass that does not link turns the stage
// off; what the passes before it drew stays in the window.
void run_stage(int stage, Call &c) {
    // The chain is used without a null test, so pfx_stage_load must have succeeded for this stage
    // first; postfx_present sees to that.
    const PfxChain *chain = pfx_stage_chain(stage);
    StageGl &g = s_pxg.stage_gl[stage];
    if (chain->needs_mask) {
        if (!c.mask_done) {
            c.mask_ready = prepare_map(s_pxg.mask, c.fresh, c.W, c.H);
            c.mask_done = true;
        }
        // Skips the stage for this call without turning it off, so it can run again once a fresh
        // source has filled the map.
        if (!c.mask_ready) return;
    }
    if (chain->needs_depth) {
        if (!c.depth_done) {
            c.depth_ready = prepare_map(s_pxg.depth, c.fresh, c.W, c.H);
            c.depth_done = true;
        }
        if (!c.depth_ready) return;
    }
    if (!g.start) g.start = qv_sdl_get_performance_counter();
    bool source_copied = false; // each stage sees the stages before it
    bool failed = false;
    const int last = chain->pass_count - 1;
    for (int i = 0; i <= last; ++i) {
        const PfxPass &pass = chain->passes[i];
        PassGl &pg = g.pass[i];
        if (!pg.prog && !build_pass(pass, pg)) {
            pfx_stage_compile_failed(stage, pass.name);
            failed = true;
            break;
        }
        const bool is_last = i == last;
        int pw = c.W, ph = c.H;
        if (!is_last) {
            // The product is cut down to an integer, so 1279 at scale 0.5 becomes 639, and at
            // least one pixel is kept to give the target valid storage.
            pw = (int)((float)c.W * pass.scale);
            ph = (int)((float)c.H * pass.scale);
            if (pw < 1) pw = 1;
            if (ph < 1) ph = 1;
            // On a generated frame, a pass marked this way keeps its earlier output, which later
            // passes go on reading from out_tex. The size must still match, and the last pass is
            // excluded because it has to draw into the window.
            if (!c.real && pass.generated == 1 && pg.out_fbo && pg.out_w == pw && pg.out_h == ph) {
                pfx_count(PFX_COUNT_REUSED);
                continue;
            }
            ensure_target(pg.out_tex, pg.out_fbo, pg.out_w, pg.out_h, pw, ph, pass.format, pass.filter);
        }
        // Inputs.
        GLuint in_tex[PFX_MAX_INPUTS] = {0, 0, 0, 0};
        // A source code that matches no branch, or that names this pass or a later one, leaves 0
        // in place, so no texture is bound for it.
        for (int k = 0; k < pass.input_count; ++k) {
            const int srcc = pass.inputs[k].source;
            if (srcc == PFX_IN_SOURCE) {
                // One copy lasts the whole stage because the passes before the last do not draw
                // into the window. The texture is shared between stages, so the flag starts false
                // in each of them.
                if (!source_copied) {
                    ensure_target(s_pxg.src_tex, s_pxg.src_fbo, s_pxg.src_w, s_pxg.src_h, c.W, c.H, 0, 0);
                    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
                    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_pxg.src_fbo);
                    p_glBlitFramebuffer(c.x0, c.y0, c.x0 + c.W, c.y0 + c.H, 0, 0, c.W, c.H, GL_COLOR_BUFFER_BIT,
                                        GL_NEAREST);
                    source_copied = true;
                }
                in_tex[k] = s_pxg.src_tex;
            } else if (srcc == PFX_IN_SOURCE_DOWN) {
                // The blit does the scaling, from the output rectangle to this pass's own size, so
                // the shader reads the window already reduced.
                ensure_target(pg.down_tex, pg.down_fbo, pg.down_w, pg.down_h, pw, ph, 0, 0);
                p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
                p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pg.down_fbo);
                p_glBlitFramebuffer(c.x0, c.y0, c.x0 + c.W, c.y0 + c.H, 0, 0, pw, ph, GL_COLOR_BUFFER_BIT, GL_LINEAR);
                in_tex[k] = pg.down_tex;
            } else if (srcc == PFX_IN_MASK) {
                in_tex[k] = s_pxg.mask.tex;
            } else if (srcc == PFX_IN_DEPTH) {
                in_tex[k] = s_pxg.depth.tex;
            } else if (srcc == PFX_IN_HISTORY) {
                in_tex[k] = 0; // bound below, once it exists at this size
            } else if (srcc >= 0 && srcc < i) {
                in_tex[k] = g.pass[srcc].out_tex;
            }
        }
        if (pg.reads_history) {
            // A new history texture is cleared to zero so that the first frame does not read
            // undefined memory. The clear goes to the framebuffer ensure_target left bound, and
            // the caller's clear colour is put back afterwards.
            if (ensure_target(pg.hist_tex, pg.hist_fbo, pg.hist_w, pg.hist_h, pw, ph, pass.format, pass.filter)) {
                GLfloat prev[4] = {0, 0, 0, 0};
                p_glGetFloatv(GL_COLOR_CLEAR_VALUE, prev);
                p_glViewport(0, 0, pw, ph);
                p_glClearColor(0, 0, 0, 0);
                p_glClear(GL_COLOR_BUFFER_BIT);
                p_glClearColor(prev[0], prev[1], prev[2], prev[3]);
            }
            for (int k = 0; k < pass.input_count; ++k)
                if (pass.inputs[k].source == PFX_IN_HISTORY) in_tex[k] = pg.hist_tex;
        }
        // Target.
        if (is_last) {
            p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
            p_glViewport(c.x0, c.y0, c.W, c.H);
        } else {
            p_glBindFramebuffer(GL_FRAMEBUFFER, pg.out_fbo);
            p_glViewport(0, 0, pw, ph);
        }
        // Uniforms.
        p_glUseProgram(pg.prog);
        for (int k = 0; k < pass.input_count; ++k) {
            p_glActiveTexture(GL_TEXTURE0 + (GLenum)k);
            // Input k uses texture unit k. Binding 0 also matters, since it removes whatever the
            // previous pass left on that unit.
            p_glBindTexture(GL_TEXTURE_2D, in_tex[k]);
            if (pg.u_in[k] >= 0) p_glUniform1i(pg.u_in[k], k);
        }
        if (pg.u_rcp >= 0) p_glUniform2f(pg.u_rcp, 1.0f / (float)pw, 1.0f / (float)ph);
        if (pg.u_size >= 0) p_glUniform2f(pg.u_size, (float)pw, (float)ph);
        // In the last pass gl_FragCoord counts from the window's corner, not the rectangle's, so
        // the shader is given the rectangle's origin. Other targets start at 0.
        if (pg.u_org >= 0) p_glUniform2i(pg.u_org, is_last ? c.x0 : 0, is_last ? c.y0 : 0);
        if (pg.u_proj >= 0) set_proj(pg.u_proj, c.W, c.H);
        if (pg.u_time >= 0) {
            const double f = (double)qv_sdl_get_performance_frequency();
            // The counters are subtracted as integers before the conversion, so a large counter
            // value costs no precision: 3000000 ticks at 1000000 per second give 3.0.
            const double t = f > 0 ? (double)(qv_sdl_get_performance_counter() - g.start) / f : 0.0;
            p_glUniform1f(pg.u_time, (float)t);
        }
        for (int k = 0; k < pass.uniform_count; ++k) {
            if (pg.u_uni[k] < 0) continue;
            const PfxUniform &u = pass.uniforms[k];
            float v[4];
            // A live value found under this name wins over the one stored in the chain. The copy
            // takes four floats whatever the count, so u.v must hold four.
            if (!pfx_live_uniform_get(u.name, v)) std::memcpy(v, u.v, sizeof v);
            set_uniform(pg.u_uni[k], u.count, v);
        }
        // Left at its initial zeros, this uniform would make v_uv (0, 0) for every pixel.
        if (pg.u_uv_rect >= 0) p_glUniform4f(pg.u_uv_rect, 0.0f, 1.0f, 1.0f, 0.0f);
        if (pass.blend == 1) {
            // Screen: colour src + dst (1 - src), the window's alpha kept.
            p_glEnable(GL_BLEND);
            p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            // Applied per channel: a source of 0.5 over a window value of 0.5 gives 0.5 + 0.5 * (1
            // - 0.5) = 0.75, so the sum does not pass 1 while both stay within 0 to 1.
            p_glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
        }
        draw_triangle();
        if (pass.blend == 1) p_glDisable(GL_BLEND);
        // The copy comes after the draw because the pass samples the history texture while
        // drawing. Generated frames are left out, so the history holds real frames alone. For a
        // last pass it takes the window content, blending included.
        if (c.real && pg.reads_history) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, is_last ? 0 : pg.out_fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pg.hist_fbo);
            const int sx = is_last ? c.x0 : 0, sy = is_last ? c.y0 : 0;
            p_glBlitFramebuffer(sx, sy, sx + pw, sy + ph, 0, 0, pw, ph, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    // Counting down leaves unit 0 active at the end.
    for (int k = PFX_MAX_INPUTS - 1; k >= 0; --k) {
        p_glActiveTexture(GL_TEXTURE0 + (GLenum)k);
        p_glBindTexture(GL_TEXTURE_2D, 0);
    }
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    // Placed after the unbinding, so a failed stage leaves no bindings behind, and before the
    // counters, so they count completed stages.
    if (failed) return;
    if (stage == PFX_STAGE_BLOOM) pfx_count(PFX_COUNT_BLOOM_PASSES);
    if (stage == PFX_STAGE_FXAA || stage == PFX_STAGE_FXAA_HQ) pfx_count(PFX_COUNT_PAA_PASSES);
}

// Both antialiasing stages need a real frame and exclude each other through the setting's value. A
// stage without a case of its own falls under the default and would follow antialiasing mode 2.
bool stage_runs(int stage, int real) {
    switch (stage) {
    case PFX_STAGE_BLOOM: return pfx_setting_bloom() > 0.0f;
    case PFX_STAGE_USER: return pfx_setting_user_path()[0] != '\0';
    case PFX_STAGE_FXAA: return pfx_setting_post_aa() == 1 && real;
    default: return pfx_setting_post_aa() == 2 && real;
    }
}

} // namespace

std::string pfx_pass_fragment_source(const PfxPass &pass) {
    std::string s;
    s.reserve(std::strlen(pass.shader) + 64 * (size_t)(pass.input_count + pass.uniform_count) + 512);
    // The version directive has to come first in GLSL, so a pass's shader text must not carry one
    // and can use these names without declaring them.
    s += "#version 330\nin vec2 v_uv;\nout vec4 o;\nuniform vec2 u_rcp;\nuniform vec2 u_size;\n"
         "uniform ivec2 u_org;\nuniform float u_time;\nuniform vec4 u_proj;\n";
    for (int i = 0; i < pass.input_count; ++i) s += std::string("uniform sampler2D ") + pass.inputs[i].sampler + ";\n";
    for (int i = 0; i < pass.uniform_count; ++i) {
        const PfxUniform &u = pass.uniforms[i];
        const std::string decl = std::string(kTypeOf[u.count < 1 || u.count > 4 ? 4 : u.count]) + " " + u.name + ";";
        // A shader may declare its uniforms itself, and a second declaration would not compile.
        // The search is literal: for a count of 3 and the name u_tint it looks for "vec3 u_tint;"
        // with a single space.
        if (std::strstr(pass.shader, decl.c_str())) continue;
        s += "uniform " + decl + "\n";
    }
    return s + pass.shader;
}

// Allocates or resizes under the same texture name, so framebuffers that refer to it stay
// attached. The content is undefined afterwards, and the texture stays bound on the active unit.
extern "C" void pfx_tex_alloc(uint32_t *tex, int w, int h, int format, int nearest) {
    if (!*tex) p_glGenTextures(1, tex);
    p_glBindTexture(GL_TEXTURE_2D, *tex);
    if (format == 1)
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    else if (format == -2)
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, w, h, 0, GL_RED, GL_FLOAT, nullptr);
    else if (format == -1)
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    else
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const GLint f = nearest ? GL_NEAREST : GL_LINEAR;
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

extern "C" void pfx_rect_px(uint32_t tex, int logical_w, int logical_h, int x, int y, int w, int h, int out_rect[4],
                            int *out_tw, int *out_th) {
    GLint tw = 0, th = 0;
    p_glBindTexture(GL_TEXTURE_2D, tex);
    p_glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    p_glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    // With a logical size of 1024 by 512 and a texture of 4096 by 2048 the scale is 4, so x = 320
    // and w = 320 give texels 1280 to 2560. Both edges are scaled and rounded on their own, so
    // touching rectangles share an edge. The logical size must not be zero.
    const float sx = (float)tw / (float)logical_w, sy = (float)th / (float)logical_h;
    out_rect[0] = (int)lrintf((float)x * sx);
    out_rect[1] = (int)lrintf((float)y * sy);
    out_rect[2] = (int)lrintf((float)(x + w) * sx);
    out_rect[3] = (int)lrintf((float)(y + h) * sy);
    if (out_tw) *out_tw = tw;
    if (out_th) *out_th = th;
}

namespace {
// Records a presented surface into s; an unknown framebuffer, or one
// without a depth-stencil renderbuffer, leaves it invalid.
void register_source(PfxSource &s, uint32_t fbo, uint32_t tex, int logical_w, int logical_h, int x, int y, int w,
                     int h) {
    GlContext &G = gl_context();
    // Cleared first, so each early return below leaves the source invalid.
    s.valid = 0;
    if ((!pfx_mask_wanted() && !pfx_depth_wanted()) || !fbo || !tex || logical_w <= 0 || logical_h <= 0) return;
    // The upscaled surfaces this backend draws into, each with its
    // depth-stencil renderbuffer.
    GLuint rb = 0;
    if (fbo == G.hr_fbo) rb = G.hr_rb;
    for (int i = 0; i < G.hiw_n && i < kHiresWindows; ++i)
        if (G.hiw_t[i].fbo == fbo) rb = G.hiw_t[i].rb;
    const int wide = wide_slot_of(fbo);
    if (wide >= 0) rb = G.wide_rb[wide];
    if (!rb) return;
    pfx_rect_px(tex, logical_w, logical_h, x, y, w, h, s.r, &s.tw, &s.th);
    s.fbo = fbo;
    s.rb = rb;
    s.valid = 1;
}
} // namespace

extern "C" void postfx_note_source(uint32_t fbo, uint32_t tex, int logical_w, int logical_h, int x, int y, int w,
                                   int h) {
    // Noting a source discards the band, so the centre band has to be noted after the source it
    // belongs to.
    s_pxg.mask_ctr.valid = 0;
    register_source(s_pxg.mask_src, fbo, tex, logical_w, logical_h, x, y, w, h);
}

extern "C" void postfx_note_centre_band(uint32_t fbo, uint32_t tex, int logical_w, int logical_h, int x, int y, int w,
                                        int h, float x0, float x1) {
    register_source(s_pxg.mask_ctr, fbo, tex, logical_w, logical_h, x, y, w, h);
    s_pxg.mask_ctr_x0 = x0;
    s_pxg.mask_ctr_x1 = x1;
}

extern "C" void postfx_present(int fresh_source, int real_frame, int x, int y, int w, int h) {
    GlContext &G = gl_context();
    int WW = 0, WH = 0;
    if (!G.ctx || !G.win || !qv_sdl_get_window_size_in_pixels(G.win, &WW, &WH) || WW <= 0 || WH <= 0) {
        // The registration is used up even when nothing is drawn, so a later call cannot resample
        // a surface noted for this one.
        s_pxg.mask_src.valid = s_pxg.mask_ctr.valid = 0;
        return;
    }
    Call c{};
    c.fresh = fresh_source;
    c.real = real_frame;
    c.x0 = x > 0 ? x : 0;
    c.y0 = y > 0 ? y : 0;
    // In a window 1280 wide, x = -10 with w = 1000 leaves 990 pixels from 0, and x = 300 with w =
    // 1000 leaves 980. A rectangle wholly outside gives a width of 0 or less, which the size check
    // below turns away.
    c.W = x + w > WW ? WW - c.x0 : (x < 0 ? w + x : w);
    c.H = y + h > WH ? WH - c.y0 : (y < 0 ? h + y : h);
    if (c.W < 8 || c.H < 8) {
        s_pxg.mask_src.valid = s_pxg.mask_ctr.valid = 0;
        return;
    }
    // The stages' draws and blits must reach the whole rectangle, and the scissor test would cut
    // both. run_stage and the mask code switch blending and the stencil test on where needed and
    // off again.
    const GLenum caps[4] = {GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_STENCIL_TEST};
    GLboolean was[4];
    for (int i = 0; i < 4; ++i) {
        was[i] = p_glIsEnabled(caps[i]);
        p_glDisable(caps[i]);
    }
    GLint vp[4] = {0, 0, 0, 0};
    p_glGetIntegerv(GL_VIEWPORT, vp);
    for (int stage = 0; stage < PFX_STAGE_COUNT; ++stage) {
        // The setting is checked before the load, so a stage that is off is not loaded. Stages run
        // in index order, each on the window as the one before left it.
        if (!stage_runs(stage, real_frame) || !pfx_stage_load(stage)) continue;
        if (stage == PFX_STAGE_BLOOM) {
            pfx_stage_set_uniform(stage, "u_strength", pfx_setting_bloom());
            pfx_stage_set_uniform(stage, "u_thr", pfx_setting_bloom_thr());
        }
        run_stage(stage, c);
    }
    s_pxg.mask_src.valid = s_pxg.mask_ctr.valid = 0;
    p_glBindVertexArray(0); // a stage skipped for want of a map may leave a map program bound
    p_glUseProgram(0);
    // The four enables and the viewport return to what they were. Framebuffer 0, texture unit 0,
    // no program and no vertex array are left selected whatever was bound before.
    for (int i = 0; i < 4; ++i)
        if (was[i]) p_glEnable(caps[i]);
    p_glViewport(vp[0], vp[1], vp[2], vp[3]);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glActiveTexture(GL_TEXTURE0);
}

extern "C" void postfx_join_backend(int on) {
    if (on) {
        postfx_set_host(&kHost);
        // Brings the backend's flag in line with a mask want that may already exist when the
        // backend joins.
        set_mask_request(pfx_mask_wanted());
        return;
    }
    // Must run while the context still exists, otherwise the objects are forgotten without being
    // deleted. The host is withdrawn only if it is still this backend's table.
    drop_all_gl();
    if (postfx_host() == &kHost) postfx_set_host(nullptr);
}

extern "C" void postfx_gl_state(PostfxGlState *out) {
    if (!out) return;
    // Nonzero between a successful postfx_note_source and the end of the next postfx_present. The
    // texture names copied below stay owned by the record and change when the maps are dropped.
    out->source_valid = s_pxg.mask_src.valid;
    out->mask_ok = s_pxg.mask.ok;
    out->depth_ok = s_pxg.depth.ok;
    out->mask_w = s_pxg.mask.w;
    out->mask_h = s_pxg.mask.h;
    out->mask_tex = s_pxg.mask.tex;
    out->depth_tex = s_pxg.depth.tex;
}
