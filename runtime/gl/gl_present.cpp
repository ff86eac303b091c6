// The OpenGL present paths: the present program and its one drawing
// primitive, the aspect fit, the dirty-map skip test, the five requests
// (VRAM, wide, CPU picture, blank, hold), the bezel, the payload of a
// recorded present, and the swap with its overlays, screenshots, swap
// interval and swap-gap histogram. Runs on the thread that owns the GL
// context.
#include "gl/gl_present.h"
#include "gl/gl_render_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "diag/debug_server.h"
#include "diag/diag_recorders.h"
#include "diag/gpu_timeline.h"
#include "diag/latency_ring.h"
#include "fmvhd/fmv_hd.h"
#include "gl/gl_dyn_apply.h"
#include "gl/gl_hires.h"
#include "gl/gl_internal.h"
#include "gl/gl_postfx.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_render_pass_internal.h"
#include "gl/gl_rt_fg.h"
#include "gl/gl_shaders.h"
#include "gl/gl_wide.h"
#include "gpu/color_lut.h"
#include "gpu/gpu.h"
#include "gpu/gpu_sw_renderer.h"
#include "present/host_overlay.h"
#include "platform/png_write.h"
#include "present/present_thread_gl.h"
#include "present/temporal_blend_gl.h"
#include "present/present_shot.h"
#include "postfx/postfx.h"
#include "psx_env.h"

namespace glr {
namespace {

// The present program's per-pixel work: sampling (nearest or linear by
// the texture's filter, sharp bilinear, Catmull-Rom bicubic, area resolve
// for reductions), chroma smoothing, the screen's colour table, scanlines,
// gamma.
// It is compiled once per sampling mode, chroma switch and colour-table
// switch (u_sharp, u_chroma and the table select the variant): a software
// driver runs every branch of a uniform-switched shader, which made one 4x
// present cost ten times a plain textured pass.
const char *const kPresentProgramFs =
    "in vec2 v_uv;\n"
    "uniform sampler2D u_tex;\n"
    "uniform sampler3D u_screen_lut;\n"
    "uniform float u_gamma, u_scanline_strength, u_scanline_lines, u_scanline_scale;\n"
    "uniform int u_sharp, u_scanline, u_chroma;\n"
    "uniform vec2 u_tex_size, u_sharp_scale;\n"
    "uniform vec4 u_uv_rect;\n"
    "out vec4 frag;\n"
    "vec2 keep_in(vec2 uv) { return clamp(uv, min(u_uv_rect.xy, u_uv_rect.zw), max(u_uv_rect.xy, u_uv_rect.zw)); }\n"
    "vec3 sharp_bilinear(vec2 uv) {\n"
    "  vec2 s = max(u_sharp_scale, vec2(1.0)), t = uv * u_tex_size, i = floor(t), d = fract(t) - 0.5;\n"
    "  vec2 b = 0.5 - 0.5 / s;\n"
    "  return texture(u_tex, keep_in((i + (d - clamp(d, -b, b)) * s + 0.5) / u_tex_size)).rgb;\n"
    "}\n"
    "vec3 catmull_rom(vec2 uv) {\n"
    "  vec2 pos = uv * u_tex_size, t1 = floor(pos - 0.5) + 0.5, f = pos - t1;\n"
    "  vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f)), w1 = 1.0 + f * f * (-2.5 + 1.5 * f);\n"
    "  vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f)), w3 = f * f * (-0.5 + 0.5 * f), w12 = w1 + w2;\n"
    "  vec2 p0 = (t1 - 1.0) / u_tex_size, p3 = (t1 + 2.0) / u_tex_size, p12 = (t1 + w2 / w12) / u_tex_size;\n"
    "  vec3 c = texture(u_tex, vec2(p0.x, p0.y)).rgb * w0.x * w0.y;\n"
    "  c += texture(u_tex, vec2(p12.x, p0.y)).rgb * w12.x * w0.y + texture(u_tex, vec2(p3.x, p0.y)).rgb * w3.x * w0.y;\n"
    "  c += texture(u_tex, vec2(p0.x, p12.y)).rgb * w0.x * w12.y;\n"
    "  c += texture(u_tex, vec2(p12.x, p12.y)).rgb * w12.x * w12.y;\n"
    "  c += texture(u_tex, vec2(p3.x, p12.y)).rgb * w3.x * w12.y;\n"
    "  c += texture(u_tex, vec2(p0.x, p3.y)).rgb * w0.x * w3.y + texture(u_tex, vec2(p12.x, p3.y)).rgb * w12.x * w3.y;\n"
    "  return c + texture(u_tex, vec2(p3.x, p3.y)).rgb * w3.x * w3.y;\n"
    "}\n"
    "vec3 area_resolve(vec2 uv) {\n"
    "  vec2 fp = 1.0 / max(u_sharp_scale, vec2(1e-6));\n"
    "  ivec2 n = ivec2(clamp(ceil(fp / 2.0), vec2(1.0), vec2(8.0)));\n"
    "  vec3 c = vec3(0.0);\n"
    "  for (int j = 0; j < n.y; j++)\n"
    "    for (int i = 0; i < n.x; i++) {\n"
    "      vec2 o = (vec2(float(i), float(j)) + 0.5) / vec2(n) - 0.5;\n"
    "      c += texture(u_tex, keep_in(uv + o * fp / u_tex_size)).rgb;\n"
    "    }\n"
    "  return c / float(n.x * n.y);\n"
    "}\n"
    "vec2 cbcr(vec3 c) {\n"
    "  return vec2(dot(c, vec3(-0.168736, -0.331264, 0.5)), dot(c, vec3(0.5, -0.418688, -0.081312)));\n"
    "}\n"
    "void main() {\n"
    "#if SHARP == 1\n"
    "  vec3 c = sharp_bilinear(v_uv);\n"
    "#elif SHARP == 2\n"
    "  vec3 c = catmull_rom(v_uv);\n"
    "#elif SHARP == 3\n"
    "  vec3 c = area_resolve(v_uv);\n"
    "#else\n"
    "  vec3 c = texture(u_tex, v_uv).rgb;\n"
    "#endif\n"
    "#if CHROMA\n"
    "  if (u_chroma != 0) {\n"
    "    vec2 centre = (floor(v_uv * u_tex_size) + 0.5) / u_tex_size, ch = vec2(0.0);\n"
    "    for (int j = -1; j <= 1; j++)\n"
    "      for (int i = -1; i <= 1; i++)\n"
    "        ch += cbcr(texture(u_tex, keep_in(centre + vec2(float(i), float(j)) / u_tex_size)).rgb) *\n"
    "              float((2 - abs(i)) * (2 - abs(j)));\n"
    "    ch /= 16.0;\n"
    "    float y = dot(c, vec3(0.299, 0.587, 0.114));\n"
    "    c = clamp(vec3(y + 1.402 * ch.y, y - 0.344136 * ch.x - 0.714136 * ch.y, y + 1.772 * ch.x), 0.0, 1.0);\n"
    "  }\n"
    "#endif\n"
    // The table has one entry per 15-bit colour, red fastest; the picture's
    // channels are 5-bit levels over 31, and the filter blends the entries
    // of the levels around an edge's mixed colour.
    "#if SCREEN\n"
    "  c = texture(u_screen_lut, clamp(c, 0.0, 1.0) * (31.0 / 32.0) + 0.5 / 32.0).rgb;\n"
    "#endif\n"
    "  if (u_scanline != 0) {\n"
    "    float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0), p = fract(v_uv.y * u_scanline_lines);\n"
    "    c *= 1.0 - u_scanline_strength * gate * (1.0 - sin(3.14159265358979 * p));\n"
    "  }\n"
    "  if (u_gamma > 0.0 && u_gamma != 1.0) c = pow(max(c, vec3(0.0)), vec3(1.0 / u_gamma));\n"
    "  frag = vec4(c, 1.0);\n"
    "}\n";

// ---- screenshot bursts -----------------------------------------------------
struct Burst {
    int count = 0;   // 0 single shots
    long asked = -1; // the switch's value count was made for, -1 none yet
    // frames, kinds and numbers are parallel: screenshots_at_swap resizes the three to count
    // together, and slot i of each describes the same captured swap. Resizing one alone would send
    // burst_read_next past the end of another.
    std::vector<std::vector<uint8_t>> frames;
    std::vector<char> kinds;
    std::vector<uint64_t> numbers;
    char base[PRESENT_SHOT_PATH_MAX] = {0};
    // w and h are the drawable's size when the burst began, and a swap at another size ends the
    // burst. taken is both the number of frames read so far and the next free slot, so it stays
    // between 0 and count.
    int w = 0, h = 0, taken = 0, active = 0;
};

// A record's sequence number modulo this size is its slot, so a new record overwrites the one 4096
// presents older. gl_renderer_present_probe_get uses the same number to refuse records that are
// already overwritten.
constexpr uint64_t kProbeRing = 4096;

// The present paths' state that outlives a context: the settings, what
// the last present drew, the overlay sources, the swap's counters and
// histogram, the probe ring and the screenshot burst. The GL objects are
// the context record's (GlContext::present).
struct PresentState {
    // ---- settings ----
    int aspect_num = 4, aspect_den = 3;
    int scanlines = 0;
    // Kept within 0..1 by gl_renderer_set_scanlines; at 1 the shader can darken the trough of a
    // line to black.
    float scanline_strength = 0.5f;
    // fmv_filter selects how the CPU picture is sampled: 0 nearest, 1 linear, 2 sharp bilinear, 3
    // Catmull-Rom. It works together with the request's linear flag, which at 0 forces nearest
    // whatever the setting is.
    int fmv_filter = 0, fmv_chroma = 0, present_d24 = 0;
    uint64_t fmv_chroma_frames = 0;
    // ---- state kept between presents ----
    int last_dx = -1, last_dy = -1, last_dw = -1, last_dh = -1;
    // The drawable the last picture was fitted to: a window resized, put in
    // or out of fullscreen or moved to another display needs the picture
    // drawn again even when nothing under it changed.
    int last_drawable_w = -1, last_drawable_h = -1;
    // The window shows a shared-screen local pair (the last present's hook
    // drew it).
    int window_paired = 0;
    // ---- overlays ----
    PresentOverlaySources sources{};
    // While this is set, the overlay images and the needs-present answer come from the recorded
    // payload instead of the source callbacks. It is borrowed: rth_present_payload points it at a
    // local and has to clear it before returning.
    const PresentPayload *payload = nullptr; // the payload being replayed
    // Installed on the main thread, asked by a replay on the render thread too.
    std::atomic<int (*)(void)> vsync_cadence_probe{nullptr};
    // ---- swap ----
    int swap_interval_changes = 0;
    // Raised in gl_swap_now just before the real swap, so a frame held back by frame generation is
    // not counted until it is swapped.
    uint64_t swaps_total = 0;
    // Bucket i counts gaps of i milliseconds; bucket 63 collects everything from 63 ms up.
    uint32_t gap_hist[64] = {};
    // 0 means that no swap has been timed yet, so the first timed swap sets a start point without
    // adding a gap.
    uint64_t gap_last_ms = 0;
    int swap_generated = 0; // the frame being swapped is a generated one
    // ---- probe ring (allocated when the probe is first armed) ----
    std::unique_ptr<GlPresentProbe[]> probe_ring;
    Burst burst;
};
PresentState s_pr;

// Kept apart from the record: the environment's cache links each switch by
// its address (psx_env_reset_all walks them).
struct PresentEnv {
    PsxEnvSwitch timing = PSX_ENV_SWITCH("PSX_PRESENT_TIMING", 0);
    // This does not turn the records on, which g_diag_recorders_on does. Exactly 1 adds the GL
    // error code and the centre pixel reads to each record.
    PsxEnvSwitch probe = PSX_ENV_SWITCH("PSX_GL_PRESENT_PROBE", 0);
    PsxEnvSwitch burst = PSX_ENV_SWITCH("PSX_PRESENT_SHOT_BURST", 0);
    PsxEnvSwitch generated = PSX_ENV_SWITCH("PSX_PRESENT_SHOT_GENERATED", 0);
} s_env;

// The context record's present objects.
inline GlPresentObjects &pgl() { return g_gl_context.present; }

// Declared ahead of its body because program_ready builds the plain variant as its test that
// shaders compile at all.
const GlPresentProgram *variant(int sharp, int chroma, int screen = 0);

// Variants are built on first use on each context (a new context starts
// without them, and without any of this module's GL objects).
bool program_ready() {
    // After the first call on a context this is a plain comparison, so the entry points can ask it
    // on each present. The first call on a new context drops the old names, makes the vertex array
    // and compiles the plain variant.
    GlContext &G = gl_context();
    if (!G.ctx) return false;
    if (pgl().prog_ctx == G.ctx) return pgl().prog_vao != 0;
    // The order matters: forgetting resets the whole record, prog_ctx included, so the new context
    // has to be stored afterwards. The names are dropped without glDelete calls, because in the
    // new context the same numbers could belong to other objects.
    present_forget_gl_objects();
    pgl().prog_ctx = G.ctx;
    // A core profile context refuses to draw without a bound vertex array, even when the draw
    // reads no vertex buffer. run_program binds this one around its draw.
    p_glGenVertexArrays(1, &pgl().prog_vao);
    return pgl().prog_vao != 0 && variant(0, 0) != nullptr;
}

const GlPresentProgram *variant(int sharp, int chroma, int screen) {
    // An unknown sampling mode falls back to the plain one, which also keeps the index inside the
    // table. With four modes and two switches there are at most 16 programs per context, and those
    // that are not asked for are not compiled.
    sharp = sharp < 0 || sharp > 3 ? 0 : sharp;
    GlPresentProgram &v = pgl().progs[sharp][chroma ? 1 : 0][screen ? 1 : 0];
    if (v.prog) return &v;
    char defs[96];
    std::snprintf(defs, sizeof defs, "#version 330\n#define SHARP %d\n#define CHROMA %d\n#define SCREEN %d\n", sharp,
                  chroma ? 1 : 0, screen ? 1 : 0);
    // GLSL wants #version before anything else in the source, so the generated lines go in front
    // of the shared body.
    const std::string src = std::string(defs) + kPresentProgramFs;
    const GLuint prog = build_program_ex(kPresentVs, src.c_str(), false);
    // A failed build leaves the slot empty: the caller gets null, and the next request for this
    // variant compiles it again.
    if (!prog) return nullptr;
    v.prog = prog;
    const struct {
        GLint *loc;
        const char *name;
    } names[] = {{&v.tex, "u_tex"},
                 {&v.gamma, "u_gamma"},
                 {&v.sharp, "u_sharp"},
                 {&v.tex_size, "u_tex_size"},
                 {&v.sharp_scale, "u_sharp_scale"},
                 {&v.scanline, "u_scanline"},
                 {&v.scan_strength, "u_scanline_strength"},
                 {&v.scan_lines, "u_scanline_lines"},
                 {&v.scan_scale, "u_scanline_scale"},
                 {&v.uv_rect, "u_uv_rect"},
                 {&v.chroma, "u_chroma"},
                 {&v.screen_lut, "u_screen_lut"}};
    // A uniform that the compiled variant does not use has location -1, for example u_screen_lut
    // when SCREEN is 0. The set helpers below skip such locations, so run_program can pass the
    // full set to whichever variant it got.
    for (const auto &n : names) *n.loc = p_glGetUniformLocation(prog, n.name);
    return &v;
}

void set1i(GLint loc, int v) {
    if (loc >= 0) p_glUniform1i(loc, v);
}
void set1f(GLint loc, float v) {
    if (loc >= 0) p_glUniform1f(loc, v);
}
void set2f(GLint loc, float a, float b) {
    if (loc >= 0) p_glUniform2f(loc, a, b);
}

// One draw of the present program; the caller has set the viewport and
// bound the texture with its filter.
struct Draw {
    // Left, top, right and bottom texture coordinates: uv[1] is what appears at the top edge of
    // the viewport. It may be larger than uv[3] for a bottom-up texture, which is why the shader's
    // keep_in takes the min and max of both corners.
    float uv[4] = {0, 0, 1, 1};
    float gamma = 1.0f;
    int sharp = 0;
    // tex_size is the texture's size in real texels, and sharp_scale the output pixels per texel:
    // above 1 for enlargement, below 1 for the area resolve. The plain variant without chroma
    // smoothing reads neither.
    float tex_size[2] = {1, 1}, sharp_scale[2] = {1, 1};
    int scanline = 0;
    // scan_lines is the number of source rows over the full v range, and scan_scale the output
    // pixels per source row. The shader fades the effect in with scan_scale - 1: at 1.5 it has
    // half strength, and at 1 or less there are no lines.
    float scan_strength = 0, scan_lines = 0, scan_scale = 1;
    int chroma = 0;
    int screen = 0; // the colour table is bound on unit 1
};

void run_program(const Draw &d) {
    const GlPresentProgram *v = variant(d.sharp, d.chroma, d.screen);
    // Without a compiled variant nothing is drawn, and the target keeps what the caller left
    // there, such as the cleared background.
    if (!v) return;
    const GlPresentProgram &s_prog = *v;
    p_glUseProgram(s_prog.prog);
    // The units are fixed: 0 for the picture, as bind_source leaves it, and 1 for the colour table
    // bound by bind_screen_lut.
    set1i(s_prog.tex, 0);
    set1i(s_prog.screen_lut, 1);
    set1f(s_prog.gamma, d.gamma);
    set1i(s_prog.sharp, d.sharp);
    set2f(s_prog.tex_size, d.tex_size[0], d.tex_size[1]);
    set2f(s_prog.sharp_scale, d.sharp_scale[0], d.sharp_scale[1]);
    set1i(s_prog.scanline, d.scanline);
    set1f(s_prog.scan_strength, d.scan_strength);
    set1f(s_prog.scan_lines, d.scan_lines);
    set1f(s_prog.scan_scale, d.scan_scale);
    set1i(s_prog.chroma, d.chroma);
    if (s_prog.uv_rect >= 0) p_glUniform4f(s_prog.uv_rect, d.uv[0], d.uv[1], d.uv[2], d.uv[3]);
    p_glBindVertexArray(pgl().prog_vao);
    // One triangle without vertex data; the viewport set by the caller decides where the picture
    // lands. The zero bindings afterwards keep this module's program and vertex array out of later
    // drawing.
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
}

// Binds the colour table of the screen kind the GPU's display follows on
// unit 1, rebuilt when the kind changed; false for the raw screen (no
// table).
bool bind_screen_lut() {
    const int kind = gpu_display_screen_kind();
    if (kind == 0) return false;
    // The texture is checked as well as the kind, because a new context starts with an empty
    // record. A failed table leaves both untouched: this present goes out without the colour
    // table, and the next one tries again.
    if (kind != pgl().screen_lut_kind || !pgl().screen_lut_tex) {
        const ColorLutConfig cfg = {kind, -1.0, 0};
        unsigned char *table = color_lut_create(&cfg);
        if (!table) return false;
        if (!pgl().screen_lut_tex) p_glGenTextures(1, &pgl().screen_lut_tex);
        p_glActiveTexture(GL_TEXTURE1);
        p_glBindTexture(GL_TEXTURE_3D, pgl().screen_lut_tex);
        p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // 32 levels per channel make 32768 entries, one per 15-bit colour. The upload copies them,
        // so the CPU table can be destroyed right after.
        p_glTexImage3D(GL_TEXTURE_3D, 0, GL_RGB8, 32, 32, 32, 0, GL_RGB, GL_UNSIGNED_BYTE, table);
        p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        for (GLenum e : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            p_glTexParameteri(GL_TEXTURE_3D, e, GL_CLAMP_TO_EDGE);
        p_glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        p_glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        color_lut_destroy(table);
        pgl().screen_lut_kind = kind;
    }
    p_glActiveTexture(GL_TEXTURE1);
    p_glBindTexture(GL_TEXTURE_3D, pgl().screen_lut_tex);
    // Unit 0 has to be active again on return, since upload_bgra and hold_texture_at bind their
    // textures without choosing a unit.
    p_glActiveTexture(GL_TEXTURE0);
    return true;
}

void bind_source(GLuint tex, bool linear) {
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    // Filters belong to the texture object, and the same texture may be shown linear once and
    // nearest the next time, so they are set before each draw. GL's default minification filter
    // also expects mipmaps, which the textures made by upload_bgra and hold_texture_at do not
    // have.
    const GLint f = linear ? GL_LINEAR : GL_NEAREST;
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

bool drawable_size(int *w, int *h) {
    GlContext &G = gl_context();
    *w = *h = 0;
    // The size is in pixels, not in window units, which differ on scaled displays. A window
    // without area counts as not drawable, so the present paths leave before they divide by its
    // size or set up a target.
    if (!G.win || !qv_sdl_get_window_size_in_pixels(G.win, w, h)) return false;
    return *w > 0 && *h > 0;
}

void begin_default_target(int W, int H, bool clear) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The scissor would clip the clear as well as the draw, and stencil or blending left on by
    // earlier drawing would alter the picture, so the three go off before the clear.
    p_glDisable(GL_SCISSOR_TEST);
    p_glDisable(GL_STENCIL_TEST);
    p_glDisable(GL_BLEND);
    p_glViewport(0, 0, W, H);
    // A picture that fills the window overwrites the whole of it, so the callers ask for a clear
    // when bars remain or when there may be no picture at all.
    if (clear) {
        p_glClearColor(0, 0, 0, 1);
        p_glClear(GL_COLOR_BUFFER_BIT);
    }
}

// RGBA8 from BGRA bytes, reallocated only when the size changes.
void upload_bgra(GLuint &tex, int &tw, int &th, const uint32_t *pixels, int w, int h) {
    if (!tex) {
        p_glGenTextures(1, &tex);
        p_glBindTexture(GL_TEXTURE_2D, tex);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // A zero size matches no real picture, so a fresh name takes the glTexImage2D branch and
        // gets its storage before anything writes into it.
        tw = th = 0;
    }
    p_glBindTexture(GL_TEXTURE_2D, tex);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Row length is global GL state. A value left by another upload would make GL step through
    // these tightly packed rows at the wrong stride.
    p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (tw == w && th == h) {
        p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    } else {
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        tw = w;
        th = h;
    }
}

// ---- dirty map ---------------------------------------------------------------

struct Clamped {
    int x0, y0, x1, y1; // inclusive; x1 < x0 when empty
};
Clamped clamp_rect(int x, int y, int w, int h) {
    // Coordinates are cut at the VRAM edges, not wrapped: x = -8 with w = 24 gives columns 0..15.
    // A rectangle without size or wholly outside becomes x1 = x0 - 1, the one form the dirty
    // helpers recognise as empty.
    Clamped c{x < 0 ? 0 : x, y < 0 ? 0 : y, x + w - 1, y + h - 1};
    if (c.x1 > kVramW - 1) c.x1 = kVramW - 1;
    if (c.y1 > kVramH - 1) c.y1 = kVramH - 1;
    if (w <= 0 || h <= 0 || c.x0 > c.x1 || c.y0 > c.y1) c.x1 = c.x0 - 1;
    return c;
}
uint64_t column_bits(const Clamped &c) {
    // Bit i stands for the 16 pixel columns from 16 * i. Columns 320..639 give a = 20 and b = 39,
    // so 20 bits starting at bit 20. The full width needs its own case, because shifting a 64-bit
    // value by 64 is undefined. The rectangle must not be empty.
    const int a = c.x0 >> 4, b = c.x1 >> 4;
    return (b - a == 63 ? ~0ull : ((1ull << (b - a + 1)) - 1)) << a;
}
bool dirty_under(const Clamped &c) {
    GlContext &G = gl_context();
    if (c.x1 < c.x0) return false;
    const uint64_t cols = column_bits(c);
    // Each entry of present_dirty covers 16 lines. The answer is coarse: a write elsewhere in a
    // touched 16 x 16 tile counts as a change, which costs a redraw but does not miss one.
    for (int r = c.y0 >> 4; r <= c.y1 >> 4; r++)
        if (G.present_dirty[r] & cols) return true;
    return false;
}
void clear_dirty(const Clamped &c) {
    GlContext &G = gl_context();
    if (c.x1 < c.x0) return;
    const uint64_t cols = column_bits(c);
    // Tiles that the rectangle merely touches are cleared whole. That loses no redraw, because a
    // later present of a different rectangle fails the coordinate part of the skip test and is
    // drawn anyway.
    for (int r = c.y0 >> 4; r <= c.y1 >> 4; r++) G.present_dirty[r] &= ~cols;
}

// ---- overlays ----------------------------------------------------------------

int vsync_owns_cadence() {
    // Read once into a local, so the pointer that is tested is the one that is called even if
    // another thread swaps it. Relaxed order is enough because no other data is published with it.
    int (*probe)(void) = s_pr.vsync_cadence_probe.load(std::memory_order_relaxed);
    return probe ? probe() : 0;
}

int overlay_needs_present() {
    // During a replay the answer is the one recorded with the present; the live sources may have
    // moved on since then.
    if (s_pr.payload) return s_pr.payload->overlays.needs_present;
    return s_pr.sources.needs_present ? s_pr.sources.needs_present() : 0;
}

void note_present_done() {
    // A replay does not report here. For a recorded present the sources are told through
    // present_overlays_recorded instead, so one picture is not reported twice.
    if (!s_pr.payload && s_pr.sources.present_done) s_pr.sources.present_done();
}

// ---- the drawable copy (hold) and the probe ------------------------------------

// The hold texture at W x H (made again when the size changed), bound
// as the draw framebuffer.
void hold_texture_at(int W, int H) {
    // The size test has to come first because the blit into this texture is one to one. A new
    // texture starts with undefined content, so each caller fills it before hold can show it.
    if (!pgl().hold.tex || pgl().hold.w != W || pgl().hold.h != H) {
        if (pgl().hold.fbo) p_glDeleteFramebuffers(1, &pgl().hold.fbo);
        if (pgl().hold.tex) p_glDeleteTextures(1, &pgl().hold.tex);
        p_glGenTextures(1, &pgl().hold.tex);
        p_glBindTexture(GL_TEXTURE_2D, pgl().hold.tex);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        p_glGenFramebuffers(1, &pgl().hold.fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, pgl().hold.fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pgl().hold.tex, 0);
        pgl().hold.w = W;
        pgl().hold.h = H;
    }
    // Just the draw side is bound here, which lets capture_drawable_for_hold pick the window as
    // its read side afterwards.
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pgl().hold.fbo);
}

void capture_drawable_for_hold(int W, int H) {
    if (W <= 0 || H <= 0) return;
    // This has to run after the picture and its post effects are drawn and before the swap, since
    // the back buffer is undefined once swapped. It also runs before gl_swap_with_osd draws the
    // overlays, so a held picture carries no stale menu or OSD.
    hold_texture_at(W, H);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Kind 1 is a copy of the window: rows bottom first, with gamma and colour table already
    // applied. Kind 2, set by interp_hold_target, is the picture before those steps.
    // gl_renderer_present_hold_last treats the two differently.
    pgl().hold.kind = 1;
    pgl().hold.paired = s_pr.window_paired;
}

void read_pixel_rgb(GLuint read_fbo, int x, int y, uint8_t out[3]) {
    uint8_t px[4] = {0, 0, 0, 0};
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    std::memcpy(out, px, 3);
}

// Record fields are unsigned 16-bit, so a negative origin is stored as 0 and an oversized one as
// 65535 instead of wrapping.
uint16_t u16(int v) { return (uint16_t)(v < 0 ? 0 : v > 65535 ? 65535 : v); }

// The present's composition for telemetry and the probe ring.
void pres_record(int kind, const PresentRect &src, const PresentRect &dst, int scale, int W, int H) {
    // Beyond recording, this step changes the window: it runs the post effects for kinds 0, 1 and
    // 4 and may draw the shared-screen pair. It therefore belongs after the target quad and before
    // the hold copy and the swap. Kinds are 0 VRAM, 1 wide, 2 CPU picture, 3 blank, 4 generated, 5
    // stereo pair.
    GlContext &G = gl_context();
    if ((kind == 0 || kind == 1 || kind == 4) && postfx_enabled())
        postfx_present(kind != 4, 1, dst.x, dst.y, dst.w, dst.h);
    // A local pair on a shared screen shows the drawn picture twice: the
    // window then holds the pair area, which the records name.
    PresentRect shown = dst;
    // Kind 5 already put two pictures side by side, so it is not paired again. For the others the
    // call may replace the rectangle with the area of the pair, and that is what telemetry and the
    // ring then report.
    s_pr.window_paired = kind != 5 && local_pair_present_shared(&shown.x, &shown.y, &shown.w, &shown.h);
    psx_video_telemetry_compose(kind, scale, src.w, src.h, W, H, shown.w, shown.h);
    // Only the debug server reads the records: every present leaves one
    // while the recorders are on, and the ring is made by the first. The
    // pixel reads and the error code, which stall the pipeline, only when
    // the probe is asked for.
    if (!g_diag_recorders_on) return;
    if (!s_pr.probe_ring) {
        // If the ring cannot be allocated the record is dropped and the present goes on; the next
        // present tries again.
        s_pr.probe_ring.reset(new (std::nothrow) GlPresentProbe[kProbeRing]);
        if (!s_pr.probe_ring) return;
    }
    GlPresentProbe &e = s_pr.probe_ring[G.probe_total % kProbeRing];
    // The slot may still hold an older record, and fields such as src_read are filled on some
    // paths only, so it is reset first.
    e = GlPresentProbe{};
    e.frame = s_frame_count;
    e.ticks = qv_sdl_get_ticks();
    e.kind = kind;
    const int s4[4] = {src.x, src.y, src.w, src.h}, d4[4] = {shown.x, shown.y, shown.w, shown.h};
    for (int i = 0; i < 4; i++) {
        e.src[i] = u16(s4[i]);
        e.dst[i] = u16(d4[i]);
    }
    if (psx_env_number(&s_env.probe) != 1) {
        G.probe_total++;
        return;
    }
    // glGetError returns the oldest pending error and clears it, so the code may come from a GL
    // call made well before this present.
    e.gl_error = p_glGetError();
    if (shown.w > 0 && shown.h > 0) read_pixel_rgb(0, shown.x + shown.w / 2, shown.y + shown.h / 2, e.dst_rgb);
    if (kind == 0 && src.w > 0 && src.h > 0 && G.hr_fbo) {
        // The source rectangle is in VRAM pixels, so its centre is multiplied by the surface's
        // scale: a 320 x 240 picture at the origin with scale 4 is read at (640, 480). Other kinds
        // do not have their source in hr_fbo, hence the kind 0 test.
        read_pixel_rgb(G.hr_fbo, (src.x + src.w / 2) * G.hr_scale, (src.y + src.h / 2) * G.hr_scale, e.src_rgb);
        e.src_read = 1;
    }
    G.probe_total++;
}

void draw_bezel(int W, int H) {
    if (!pgl().bezel_tex || W <= 0 || H <= 0) return;
    // The bezel covers the whole window and the picture is drawn over it, so it has to come before
    // the target quad, which then sets its own viewport. It is shown with gamma 1 and no colour
    // table.
    p_glViewport(0, 0, W, H);
    bind_source(pgl().bezel_tex, true);
    Draw d;
    run_program(d);
}

PresentRect fit_for(int W, int H, int force43, bool *bordered) {
    PresentRect r{};
    // force43 overrides the configured aspect for this picture alone and leaves the setting as it
    // was.
    const int num = force43 ? 4 : s_pr.aspect_num, den = force43 ? 3 : s_pr.aspect_den;
    *bordered = present_fit_aspect(W, H, num, den, &r) != 0;
    return r;
}

void remember(int x, int y, int w, int h, int path, int W, int H) {
    GlContext &G = gl_context();
    s_pr.last_drawable_w = W;
    s_pr.last_drawable_h = H;
    // These are the coordinates of the request, not of the place in the window; the skip tests
    // compare the next request with them.
    s_pr.last_dx = x;
    s_pr.last_dy = y;
    s_pr.last_dw = w;
    s_pr.last_dh = h;
    G.last_present_path = path;
    // Each drawn VRAM, wide or pair present uses up one forced present. A skipped one does not get
    // here, and cannot be skipped while the counter is above 0.
    if (G.force_present_remaining > 0) G.force_present_remaining--;
}

bool same_drawable(int W, int H) { return W == s_pr.last_drawable_w && H == s_pr.last_drawable_h; }

// ---- screenshots at swap ---------------------------------------------------------

// The drawable as top-down RGB; empty when it cannot be read.
std::vector<uint8_t> read_drawable(int W, int H) {
    std::vector<uint8_t> rgb;
    const size_t n = (size_t)W * (size_t)H * 3;
    try {
        rgb.resize(n);
    } catch (const std::bad_alloc &) {
        return {};
    }
    int w = 0, h = 0;
    // The read-back measures the window again. If it changed size in between, the buffer no longer
    // has the W x H layout the caller expects, so the picture is discarded.
    if (!gl_renderer_read_drawable_rgb(rgb.data(), n, &w, &h) || w != W || h != H) return {};
    return rgb;
}

void burst_finish(bool complete) {
    // Frames captured before an early end are still written, but the burst then reports failure.
    // One result is sent for the whole burst, after its last file.
    bool ok = complete;
    for (int i = 0; i < s_pr.burst.count; i++) {
        if (i >= s_pr.burst.taken) {
            ok = false;
            continue;
        }
        char path[PRESENT_SHOT_PATH_MAX + 64];
        // Slot number, r for a real or g for a generated frame, then the swap number: a base of
        // shot gives names like shot_00_r_f1234.png.
        std::snprintf(path, sizeof path, "%s_%02d_%c_f%llu.png", s_pr.burst.base, i, s_pr.burst.kinds[(size_t)i],
                      (unsigned long long)s_pr.burst.numbers[(size_t)i]);
        char err[256];
        if (!png_publish(path, s_pr.burst.frames[(size_t)i].data(), s_pr.burst.w, s_pr.burst.h, 3, err, sizeof err)) {
            std::fprintf(stderr, "quorvalen: screenshot %s not written: %s\n", path, err);
            ok = false;
        }
        // Swapping with an empty vector gives the memory back at once; clear() would keep the
        // capacity, and a burst may hold up to 240 window-sized pictures.
        std::vector<uint8_t>().swap(s_pr.burst.frames[(size_t)i]);
    }
    s_pr.burst.active = 0;
    s_pr.burst.taken = 0;
    present_shot_done(ok ? 1 : 0);
}

void burst_read_next(int W, int H) {
    std::vector<uint8_t> rgb = read_drawable(W, H);
    if (rgb.empty()) {
        burst_finish(false);
        return;
    }
    const int i = s_pr.burst.taken++;
    s_pr.burst.frames[(size_t)i] = std::move(rgb);
    s_pr.burst.kinds[(size_t)i] = s_pr.swap_generated ? 'g' : 'r';
    // Screenshots are read before gl_swap_now raises the counter, so the coming swap's number is
    // the current total plus one.
    s_pr.burst.numbers[(size_t)i] = s_pr.swaps_total + 1;
    if (s_pr.burst.taken == s_pr.burst.count) burst_finish(true);
}

void screenshots_at_swap(int W, int H) {
    if (psx_env_flag(&s_env.generated) && !s_pr.swap_generated) return;
    // The switch is cached until the environment is read anew; a new value
    // takes effect between bursts.
    const long asked = psx_env_number(&s_env.burst);
    if (asked != s_pr.burst.asked && !s_pr.burst.active) {
        s_pr.burst.asked = asked;
        // Negative values mean single shots and large ones stop at 240, so 500 gives a burst of
        // 240. The value is remembered before the vectors are sized, so a failed allocation falls
        // back to single shots and is not repeated at each swap.
        s_pr.burst.count = asked < 0 ? 0 : asked > 240 ? 240 : (int)asked;
        if (s_pr.burst.count > 0) {
            try {
                s_pr.burst.frames.resize((size_t)s_pr.burst.count);
                s_pr.burst.kinds.resize((size_t)s_pr.burst.count);
                s_pr.burst.numbers.resize((size_t)s_pr.burst.count);
            } catch (const std::bad_alloc &) {
                s_pr.burst.count = 0;
            }
        }
    }
    // A running burst takes one frame per swap and does not look for new requests, which wait
    // until it has finished.
    if (s_pr.burst.active) {
        if (W != s_pr.burst.w || H != s_pr.burst.h) {
            burst_finish(false); // the missing frames count as failures
            return;
        }
        burst_read_next(W, H);
        return;
    }
    char path[PRESENT_SHOT_PATH_MAX];
    // From here on a request has been taken, and each way out has to report exactly one result
    // through present_shot_done, directly or through burst_finish.
    if (!present_shot_take(path, sizeof path)) return;
    if (s_pr.burst.count > 0) {
        std::snprintf(s_pr.burst.base, sizeof s_pr.burst.base, "%s", path);
        s_pr.burst.w = W;
        s_pr.burst.h = H;
        s_pr.burst.active = 1;
        s_pr.burst.taken = 0;
        if (W <= 0 || H <= 0) {
            burst_finish(false);
            return;
        }
        burst_read_next(W, H);
        return;
    }
    int ok = 0;
    // Without a drawable, or when reading or writing fails, ok stays 0 and the request is still
    // answered.
    if (W > 0 && H > 0) {
        std::vector<uint8_t> rgb = read_drawable(W, H);
        char err[256];
        if (!rgb.empty()) {
            ok = png_publish(path, rgb.data(), W, H, 3, err, sizeof err);
            if (!ok) std::fprintf(stderr, "quorvalen: screenshot %s not written: %s\n", path, err);
        }
    }
    present_shot_done(ok);
}

} // namespace

void gl_window_swap() {
    GlContext &G = gl_context();
    // With vsync on, the driver may block inside the swap. The time spent there goes to the ledger
    // separately, so it is not mistaken for drawing work.
    const uint64_t swap_start = qv_sdl_get_performance_counter();
    const int ok = qv_sdl_gl_swap_window(G.win);
    dyn_ledger_add(kLedgerSwapBlock, qv_sdl_get_performance_counter() - swap_start);
    dyn_ledger_add(kLedgerSwaps, 1);
    psx_video_telemetry_present(ok ? 1 : 0);
    if (psx_env_number(&s_env.timing) == 1) {
        const uint64_t now = qv_sdl_get_ticks();
        // Gaps run from the end of one swap to the end of the next, in whole milliseconds.
        if (s_pr.gap_last_ms) s_pr.gap_hist[present_swap_gap_bucket(now - s_pr.gap_last_ms)]++;
        s_pr.gap_last_ms = now;
    }
}

namespace {

// The swap of a VRAM or wide picture, plain or blended, with its latency
// marks and its count.
void swap_counted() {
    GlContext &G = gl_context();
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    G.probe_swap++;
}

// Temporal blending draws each of its presents with the paths' own steps.
void interp_prologue(int W, int H, int bordered) {
    begin_default_target(W, H, bordered != 0);
    if (bordered) draw_bezel(W, H);
}
void interp_record(int kind, const PresentRect *src, const PresentRect *dst, int W, int H) {
    pres_record(kind, *src, *dst, 1, W, H);
}
// The native picture kept for hold while blending presents: the hold
// texture at the capture size, bound as the draw framebuffer.
uint32_t interp_hold_target(int w, int h, int force43, int linear) {
    hold_texture_at(w, h);
    // Marking the texture as the picture before presentation makes hold apply the aspect fit,
    // gamma and rows-first order again when it shows it.
    pgl().hold.kind = 2;
    pgl().hold.force43 = force43;
    pgl().hold.linear = linear;
    return pgl().hold.fbo;
}

// The published stereo or local pair of the rectangle, side by side: the
// display aspect with its width doubled (a local pair two 4:3 pictures).
bool present_stereo_pair(int x, int y, int w, int h, int linear, const Clamped &c) {
    StereoShow show{};
    // With no published pair, or no drawable, the result is false and the caller goes on with the
    // ordinary single picture.
    if (!stereo_pair_to_present(w, h, &show)) return false;
    int W = 0, H = 0;
    if (!drawable_size(&W, &H)) return false;
    // Mode 2 is fitted as 8:3, two 4:3 pictures side by side. Other modes double the configured
    // width: 16:9 becomes 32:9.
    const int num = show.mode == 2 ? 8 : s_pr.aspect_num * 2, den = show.mode == 2 ? 3 : s_pr.aspect_den;
    PresentRect dst{};
    const bool bordered = present_fit_aspect(W, H, num, den, &dst) != 0;
    begin_default_target(W, H, bordered);
    // An odd width gives its spare column to the right picture: 1919 splits into 959 and 960, so
    // no gap shows between them.
    const int left = dst.w / 2;
    present_target_quad(show.tex[0], w, h, 0, 0, w, h, linear, dst.x, dst.y, left, dst.h, 1, 1, show.scale);
    present_target_quad(show.tex[1], w, h, 0, 0, w, h, linear, dst.x + left, dst.y, dst.w - left, dst.h, 1, 1,
                        show.scale);
    pres_record(5, PresentRect{x, y, w, h}, dst, show.scale, W, H);
    capture_drawable_for_hold(W, H);
    swap_counted();
    stereo_count_present();
    clear_dirty(c);
    // Path 5 matches neither skip test, so a pair is drawn each time it is requested, and the
    // first single picture after it is not skipped either.
    remember(x, y, w, h, 5, W, H);
    return true;
}

// The VRAM present once its request is known; see gl_renderer_present_vram.
void present_vram_impl(int x, int y, int w, int h, int linear, int force43) {
    GlContext &G = gl_context();
    if (!G.ctx || !G.raster_ok || !program_ready()) return;
    // Queued draws and uploads have to reach the surface before it is shown; otherwise the picture
    // would lack the last commands of the frame.
    flush_draw_batches(31, 32);
    flush_uploads_if_pending();
    const Clamped c = clamp_rect(x, y, w, h);
    if (present_stereo_pair(x, y, w, h, linear, c)) return;
    int W = 0, H = 0;
    if (!drawable_size(&W, &H)) return;
    // The window is left alone when the same request was the last one drawn, in the same drawable,
    // and neither the VRAM under it nor an overlay changed. Presents that also pace the program,
    // by vsync or by blending, are not skipped, because the swap itself is what is needed then.
    if (G.force_present_remaining <= 0 && G.last_present_path == 0 && x == s_pr.last_dx && y == s_pr.last_dy &&
        w == s_pr.last_dw && h == s_pr.last_dh && same_drawable(W, H) && !dirty_under(c) && !overlay_needs_present() &&
        !vsync_owns_cadence() && !gl_renderer_interpolation_owns_cadence()) {
        G.probe_skip++;
        gpu_timeline_note(7, 2, (uint32_t)(x & 0xFFFF) | (uint32_t)y << 16);
        return;
    }
    const HiresWindow *win = G.hiw ? hiw_ensure(x, x + w) : nullptr;
    bool bordered = false;
    const PresentRect dst = fit_for(W, H, force43, &bordered);
    // Blending captures from the surface that holds the picture; a window
    // mode without a window over the columns has none to capture from.
    const GLuint blend_fbo = win ? win->fbo : G.hiw ? 0 : G.hr_fbo;
    // Source coordinates are relative to the surface handed over: inside a window tile, x is
    // counted from the tile's left edge. The VRAM position is passed as well. The dirty answer is
    // taken here because the marks are cleared once the picture has been shown.
    const InterpFrame blend{blend_fbo,
                            win              ? G.out_scale
                            : G.hr_scale > 0 ? G.hr_scale
                                             : 1,
                            win ? x - win->x0 : x,
                            y,
                            w,
                            h,
                            linear,
                            force43,
                            0,
                            x,
                            y,
                            dirty_under(c),
                            dst,
                            bordered,
                            W,
                            H,
                            interp_prologue,
                            interp_record,
                            interp_hold_target,
                            swap_counted};
    // When blending takes the frame it does the drawing, recording, hold copy and swapping through
    // the functions passed in, so just the bookkeeping of a finished present is left.
    if (interp_present_frame(&blend)) {
        clear_dirty(c);
        remember(x, y, w, h, 0, W, H);
        return;
    }
    begin_default_target(W, H, bordered);
    if (bordered) draw_bezel(W, H);
    // A surface allocated above the current scale is sampled at its own;
    // in window mode the tile over the columns replaces it.
    int scale = G.hr_scale > 0 ? G.hr_scale : 1;
    // The quad works in native pixels at the current scale, so the texture's size is restated in
    // those units. With storage made for 4x and drawing at 2x, a 1024-wide VRAM is passed as 2048
    // wide, and column 320 falls at 320/2048, which is texel 640 of 4096.
    const int alloc = G.hr_alloc > scale ? G.hr_alloc : scale;
    if (win) {
        scale = G.out_scale;
        G.hiw_last_x0 = x;
        G.hiw_last_x1 = x + w;
        present_target_quad(win->tex, win->x1 - win->x0, kVramH, x - win->x0, y, w, h, linear, dst.x, dst.y, dst.w,
                            dst.h, 1, 1, scale);
        // The source has to be registered before pres_record, which runs the effects that read it.
        postfx_note_source(win->fbo, win->tex, win->x1 - win->x0, kVramH, x - win->x0, y, w, h);
    } else {
        present_target_quad(G.hr_tex, kVramW * alloc / scale, kVramH * alloc / scale, x, y, w, h, linear, dst.x, dst.y,
                            dst.w, dst.h, 1, 1, scale);
        postfx_note_source(G.hiw ? 0 : G.hr_fbo, G.hr_tex, kVramW * alloc / scale, kVramH * alloc / scale, x, y, w, h);
    }
    // The order of the end of a present is fixed: effects and record, copy for hold, swap with
    // overlays, then the dirty marks. Clearing the marks earlier would lose the change if the
    // present left halfway.
    pres_record(0, PresentRect{x, y, w, h}, dst, scale, W, H);
    gpu_timeline_note(6, 2, (uint32_t)(x & 0xFFFF) | (uint32_t)y << 16);
    capture_drawable_for_hold(W, H);
    swap_counted();
    clear_dirty(c);
    remember(x, y, w, h, 0, W, H);
    if (c.x1 >= c.x0) coh_record(8, c.x0, c.y0, c.x1, c.y1);
}

// The wide surface of frame-buffer base x, rows y..y+h; 0 when there is
// none. Its centre is brought over from VRAM first (the fast path).
int present_wide_impl(int x, int y, int h, int linear) {
    GlContext &G = gl_context();
    if (!G.ctx || !G.raster_ok || !program_ready()) return 0;
    const int slot = wide_slot_for_base(x);
    // 0 tells the caller that no wide surface exists for this base and nothing was shown. A
    // present that was skipped, or had no drawable, still returns 1, because the surface is there.
    if (slot < 0) return 0;
    flush_draw_batches(31, 32);
    flush_uploads_if_pending();
    hiw_flush_pending();
    // The wide picture reaches beyond the columns of its base, so a change anywhere in these rows
    // counts, across the full VRAM width.
    const Clamped rows = clamp_rect(0, y, kVramW, h);
    int W = 0, H = 0;
    if (!drawable_size(&W, &H)) return 1;
    if (G.force_present_remaining <= 0 && G.last_present_path == 1 && x == s_pr.last_dx && y == s_pr.last_dy &&
        h == s_pr.last_dh && s_pr.last_dw == G.wide_w && same_drawable(W, H) && !dirty_under(rows) &&
        !overlay_needs_present() && !vsync_owns_cadence() && !gl_renderer_interpolation_owns_cadence()) {
        G.probe_skip++;
        gpu_timeline_note(7, 1, (uint32_t)(x & 0xFFFF) | (uint32_t)y << 16);
        return 1;
    }
    const GLuint fbo = G.wide_fbo[slot];
    // The centre is refreshed before blending and before the quad, since both read this surface; a
    // skipped present leaves before this copy.
    wide_blit_center(fbo, x);
    bool bordered = false;
    const PresentRect dst = fit_for(W, H, 0, &bordered);
    const int scale = G.out_scale > 0 ? G.out_scale : 1;
    const InterpFrame blend{fbo,
                            scale,
                            0,
                            y,
                            G.wide_w,
                            h,
                            linear,
                            0,
                            1,
                            x,
                            y,
                            dirty_under(rows),
                            dst,
                            bordered,
                            W,
                            H,
                            interp_prologue,
                            interp_record,
                            interp_hold_target,
                            swap_counted};
    if (interp_present_frame(&blend)) {
        clear_dirty(rows);
        remember(x, y, G.wide_w, h, 1, W, H);
        return 1;
    }
    begin_default_target(W, H, bordered);
    if (bordered) draw_bezel(W, H);
    const int alloc = G.wide_as[slot] > 0 ? G.wide_as[slot] : scale;
    present_target_quad(G.wide_tex[slot], G.wide_w * alloc / scale, kVramH * alloc / scale, 0, y, G.wide_w, h, linear,
                        dst.x, dst.y, dst.w, dst.h, 1, 1, scale);
    postfx_note_source(fbo, G.wide_tex[slot], G.wide_w * alloc / scale, kVramH * alloc / scale, 0, y, G.wide_w, h);
    // The fast path copied the 4:3 centre's colour from VRAM but not its
    // stencil marks: the maps take that band from the VRAM surface.
    if (G.wide_fast && !G.hiw && wide_fast_situation() && 2 * G.wide_off < G.wide_w) {
        const int hs = G.hr_scale > 0 ? G.hr_scale : 1, ha = G.hr_alloc > hs ? G.hr_alloc : hs;
        postfx_note_centre_band(G.hr_fbo, G.hr_tex, kVramW * ha / hs, kVramH * ha / hs, x, y, G.wide_w - 2 * G.wide_off,
                                h, (float)G.wide_off / (float)G.wide_w,
                                (float)(G.wide_w - G.wide_off) / (float)G.wide_w);
    }
    pres_record(1, PresentRect{0, y, G.wide_w, h}, dst, scale, W, H);
    gpu_timeline_note(6, 1, (uint32_t)(x & 0xFFFF) | (uint32_t)y << 16);
    capture_drawable_for_hold(W, H);
    swap_counted();
    clear_dirty(rows);
    remember(x, y, G.wide_w, h, 1, W, H);
    if (rows.x1 >= rows.x0) coh_record(8, 0, rows.y0, G.wide_w - 1, rows.y1);
    return 1;
}

} // namespace

void present_invalidate_caches() {
    GlContext &G = gl_context();
    // No present path has the number -1, so the next request cannot match the last one. Together
    // with all tiles marked dirty and two forced presents, the next pictures are drawn whatever
    // their rectangle is.
    G.last_present_path = -1;
    std::memset(G.present_dirty, 0xFF, sizeof G.present_dirty);
    G.force_present_remaining = 2;
    GlPresentHold &hold = G.present.hold;
    // Names are deleted while the record belongs to the current context; otherwise they are just
    // forgotten. The reset hold has kind 0, so gl_renderer_present_hold_last has nothing to show
    // until another present fills it.
    if (G.ctx && G.present.prog_ctx == G.ctx) {
        if (hold.fbo) p_glDeleteFramebuffers(1, &hold.fbo);
        if (hold.tex) p_glDeleteTextures(1, &hold.tex);
    }
    hold = GlPresentHold{};
}

// A context made after this one may be given the same address, so the
// names are dropped when it goes rather than recognised by its address.
void present_forget_gl_objects() { gl_context().present = GlPresentObjects{}; }

void present_display_aspect(int *num, int *den) {
    *num = s_pr.aspect_num;
    *den = s_pr.aspect_den;
}

} // namespace glr

using namespace glr;

// The reference lets callers set the value in place. The shader leaves colours alone at 1 and at 0
// or below.
float &gl_present_gamma() { return gl_context().present_gamma; }

// ---- pure pieces -----------------------------------------------------------------

extern "C" int present_fit_aspect(int W, int H, int num, int den, PresentRect *out) {
    // The picture takes the full width if the matching height fits, else the full height. 4:3 in
    // 1920 x 1080 would need 1440 rows, so it becomes 1440 x 1080 at x = 240. Sizes or aspects
    // that are not positive leave the rectangle as the whole window. The result is nonzero when
    // bars remain.
    PresentRect r{0, 0, W, H};
    if (W > 0 && H > 0 && num > 0 && den > 0) {
        // The products are formed in 64 bits, since a large window times a large aspect term can
        // exceed an int.
        const long long fitted_h = (long long)W * den / num;
        if (fitted_h > H) {
            r.w = (int)((long long)H * num / den);
            r.x = (W - r.w) >> 1;
        } else {
            r.h = (int)fitted_h;
            r.y = (H - r.h) >> 1;
        }
    }
    if (out) *out = r;
    return r.w != W || r.h != H;
}

extern "C" int present_fit_wide_aspect_limit(int max_texture, int scale, int w, int *num, int *den) {
    if (!num || !den || max_texture <= 0 || w <= 0) return 0;
    const long long s = scale < 1 ? 1 : scale;
    // largest is the widest surface in native columns. A limit below 512 texels per unit of scale
    // is treated as no room, so a picture wider than one column ends at 4:3.
    const long long largest = max_texture < 512 * s ? 1 : max_texture / s;
    const long long n = *num, d = *den;
    long long needed = w;
    // An aspect wider than 4:3 adds the same margin to both sides, rounded to the nearest column.
    // For w = 320 at 16:9 it is (36 + 320 * 12) / 72 = 53, so 426 columns are needed. If they fit,
    // the aspect stays untouched and the result is 0.
    if (d * 4 < n * 3) needed = w + 2 * ((d * 4 + w * (n * 3 - d * 4)) / (d * 8));
    if (largest >= needed) return 0;
    if (w >= largest - 1) {
        *num = 4;
        *den = 3;
        return 1;
    }
    // This is the aspect whose picture is largest - 1 columns wide, reduced by its greatest common
    // divisor. With largest 512 and w 320, 2044:960 becomes 511:240. The column held back leaves
    // room for rounding: the formula above then gives exactly 512.
    long long a = (largest - 1) * 4, b = (long long)w * 3;
    for (long long x = a, y = b; y != 0;) {
        const long long t = x % y;
        x = y;
        y = t;
        if (y == 0) {
            a /= x;
            b /= x;
        }
    }
    *num = (int)a;
    *den = (int)b;
    return 1;
}

extern "C" int present_swap_gap_bucket(uint64_t gap_ms) { return gap_ms >= 63 ? 63 : (int)gap_ms; }

extern "C" void present_osd_layout(int W, int H, const PresentOverlaySet *set, PresentOsdLayout *out) {
    if (!out) return;
    *out = PresentOsdLayout{};
    // One step per 480 rows, from 1 to 8: 1080 rows give scale 2 and a margin of 16, and 2160 rows
    // give 4. Without images or a window size the caller still gets scale and margin.
    const int f = H < 480 ? 1 : H >= 4320 ? 8 : H / 480;
    const int e = 8 * f;
    out->scale = f;
    out->margin = e;
    if (!set || W <= 0 || H <= 0) return;
    auto has = [&](int i) {
        const PresentOverlayImage &im = set->image[i];
        return im.pixels && im.width > 0 && im.height > 0;
    };
    if (has(PRESENT_IMG_OSD)) {
        const PresentOverlayImage &im = set->image[PRESENT_IMG_OSD];
        out->image[PRESENT_IMG_OSD] = PresentRect{e, e, f * im.width, f * im.height};
    }
    if (has(PRESENT_IMG_VOLUME)) {
        const PresentOverlayImage &im = set->image[PRESENT_IMG_VOLUME];
        const int vw = f * im.width, vh = f * im.height;
        // The volume image sits at the right edge, centred in height. One too large for the window
        // starts at the margin instead of at a negative position, which gl_draw_osd_image would
        // refuse.
        out->image[PRESENT_IMG_VOLUME] = PresentRect{vw + e < W ? W - vw - e : e, vh < H ? (H - vh) / 2 : e, vw, vh};
    }
    if (has(PRESENT_IMG_REWIND)) {
        const PresentOverlayImage &im = set->image[PRESENT_IMG_REWIND];
        // The strip spans the window's width and its height grows with the window: 64 rows at H =
        // 1080 become 144. rewind_slide moves it up from below: at 1 its top is at row 936, at 0
        // it is at 1080, outside the window, so it is not drawn.
        const long long rh = (long long)H * im.height >= 3840 ? (long long)H * im.height / 480 : im.height;
        const int top = H - (int)((double)rh * set->rewind_slide + 0.5);
        out->image[PRESENT_IMG_REWIND] = PresentRect{0, top, W, (int)rh};
    }
    if (has(PRESENT_IMG_MENU)) out->image[PRESENT_IMG_MENU] = PresentRect{0, 0, W, H};
}

// ---- the payload -------------------------------------------------------------------

namespace {
void put_u32(uint8_t *p, uint32_t v) {
    // Bytes are written lowest first by hand, so the format does not depend on the machine's byte
    // order; get_u32 is the exact inverse.
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get_u32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
bool image_included(const PresentOverlayImage &im) { return im.pixels && im.width > 0 && im.height > 0; }
} // namespace

extern "C" size_t present_payload_size(const PresentOverlaySet *set) {
    size_t n = PRESENT_PAYLOAD_HEAD;
    if (!set) return n;
    for (const PresentOverlayImage &im : set->image)
        if (image_included(im)) n += (size_t)im.width * (size_t)im.height * 4;
    return n;
}

extern "C" size_t present_payload_write(uint8_t *dst, size_t cap, const PresentOverlaySet *set, int count,
                                        const int32_t *values) {
    // Byte positions in the head: needs_present 0, image mask 4, widths 8, heights 24, slide 40,
    // request values from 44 to 67 at most. The pixels of the present images follow in index
    // order. Bad arguments or too small a buffer return 0 with nothing written.
    const size_t n = present_payload_size(set);
    if (!dst || cap < n || count < 1 || count > 6 || !values) return 0;
    // Zeroing the head gives absent images a size of 0, and leaves the values beyond count at 0
    // for the reader, which fetches six regardless.
    std::memset(dst, 0, PRESENT_PAYLOAD_HEAD);
    uint32_t mask = 0;
    uint8_t *px = dst + PRESENT_PAYLOAD_HEAD;
    if (set) {
        put_u32(dst, set->needs_present ? 1u : 0u);
        uint32_t slide;
        // The float is stored by its bits, so the replay gets exactly the recorded slide.
        std::memcpy(&slide, &set->rewind_slide, 4);
        put_u32(dst + 40, slide);
        for (int i = 0; i < PRESENT_IMG_N; i++) {
            const PresentOverlayImage &im = set->image[i];
            if (!image_included(im)) continue;
            mask |= 1u << i;
            put_u32(dst + 8 + 4 * i, (uint32_t)im.width);
            put_u32(dst + 24 + 4 * i, (uint32_t)im.height);
            const size_t bytes = (size_t)im.width * (size_t)im.height * 4;
            std::memcpy(px, im.pixels, bytes);
            px += bytes;
        }
    }
    put_u32(dst + 4, mask);
    for (int i = 0; i < count; i++) put_u32(dst + 44 + 4 * i, (uint32_t)values[i]);
    return n;
}

extern "C" int present_payload_read(const uint8_t *src, size_t size, PresentPayload *out) {
    if (!src || !out || size < PRESENT_PAYLOAD_HEAD) return 0;
    PresentPayload p{};
    const uint32_t mask = get_u32(src + 4);
    // Only four image bits exist; another bit set means the data does not have this layout.
    if (mask & ~0xFu) return 0;
    p.overlays.needs_present = get_u32(src) ? 1 : 0;
    const uint32_t slide = get_u32(src + 40);
    std::memcpy(&p.overlays.rewind_slide, &slide, 4);
    for (int i = 0; i < 6; i++) p.values[i] = (int32_t)get_u32(src + 44 + 4 * i);
    size_t at = PRESENT_PAYLOAD_HEAD;
    for (int i = 0; i < PRESENT_IMG_N; i++) {
        if (!(mask & (1u << i))) continue;
        const uint32_t w = get_u32(src + 8 + 4 * i), h = get_u32(src + 24 + 4 * i);
        // The limit on both sides keeps one image at 1 GiB or less, so the byte count below cannot
        // overflow.
        if (w == 0 || h == 0 || w > 16384 || h > 16384) return 0;
        const size_t bytes = (size_t)w * h * 4;
        // at does not pass size, so the subtraction cannot wrap; comparing at + bytes with size
        // could. The images have to fill the payload exactly, and out is written after the last
        // check, so a refused payload leaves it as it was.
        if (bytes > size - at) return 0;
        // Pixels are read in place; the payload is 4-byte aligned as recorded.
        p.overlays.image[i] = PresentOverlayImage{reinterpret_cast<const uint32_t *>(src + at), (int)w, (int)h};
        at += bytes;
    }
    if (at != size) return 0;
    *out = p;
    return 1;
}

extern "C" void gl_renderer_set_vsync_cadence_probe(int (*vsync_owns_cadence)(void)) {
    // May be called from another thread than the one that presents; null removes the probe, and
    // vsync then counts as not owning the cadence.
    s_pr.vsync_cadence_probe.store(vsync_owns_cadence, std::memory_order_relaxed);
}

extern "C" void present_set_overlay_sources(const PresentOverlaySources *sources) {
    // The struct is copied, so the caller need not keep it. Null clears the callbacks; each use
    // tests its own pointer first.
    s_pr.sources = sources ? *sources : PresentOverlaySources{};
}

extern "C" void present_overlays_recorded(void) {
    // Once a present is recorded its images are part of the payload, so the sources can be told at
    // that moment, without waiting for the replay.
    if (s_pr.sources.present_done) s_pr.sources.present_done();
}

// The payload is not copied: it has to stay alive until the pointer is set back to null.
extern "C" void present_overlays_borrow(const PresentPayload *payload) { s_pr.payload = payload; }

extern "C" void present_overlays_gather(PresentOverlaySet *out) {
    if (!out) return;
    if (s_pr.payload) {
        *out = s_pr.payload->overlays;
        return;
    }
    *out = PresentOverlaySet{};
    // The order of this list is the index order of the images, which the layout and the payload
    // share, so an entry cannot move alone.
    int (*const getters[PRESENT_IMG_N])(const uint32_t **, int *, int *) = {
        s_pr.sources.osd_image, s_pr.sources.volume_image, s_pr.sources.rewind_image, s_pr.sources.menu_image};
    for (int i = 0; i < PRESENT_IMG_N; i++) {
        PresentOverlayImage im{};
        // A getter that returns 0 or hands over an empty image leaves its slot blank, and later
        // steps test just the slot.
        if (getters[i] && getters[i](&im.pixels, &im.width, &im.height) && image_included(im)) out->image[i] = im;
    }
    out->rewind_slide = s_pr.sources.rewind_slide ? s_pr.sources.rewind_slide() : 0.0f;
    out->needs_present = s_pr.sources.needs_present ? s_pr.sources.needs_present() : 0;
}

extern "C" int rth_present_payload(int op, const uint8_t *payload, size_t size) {
    if (op != 31 && op != 32) return 0;
    PresentPayload p;
    if (!present_payload_read(payload, size, &p)) return 0;
    // The payload is lent before the request runs, so its overlay queries see the recorded state.
    // Op 31 is a VRAM present with six values and op 32 a wide one with four, in the order in
    // which the request functions record them.
    s_pr.payload = &p;
    const int32_t *v = p.values;
    if (op == 31) {
        gl_renderer_present_vram(v[0], v[1], v[2], v[3], v[4], v[5]);
    } else {
        gl_renderer_present_wide_fbo(v[0], v[1], v[2], v[3]);
    }
    // p lives on this stack frame, so the pointer must not survive the call.
    s_pr.payload = nullptr;
    return 1;
}

// ---- the drawing primitive ----------------------------------------------------------

extern "C" void present_target_quad(uint32_t tex, int tex_w, int tex_h, int sx, int sy, int sw, int sh, int linear,
                                    int dx, int dy, int dw, int dh, int rows_top_down, int use_gamma, int scale) {
    if (!program_ready() || tex_w <= 0 || tex_h <= 0) return;
    // Positions and sizes are in native pixels; scale tells how many texels one of them has. A
    // 320-wide picture at scale 4 shown 960 wide is reduced 1280/960 = 1.33 times and takes the
    // area path, while at 1280 wide it does not.
    const float fs = (float)(scale < 1 ? 1 : scale);
    // An upscaled picture shown more than 1.25x smaller averages its texels.
    const bool area = scale >= 2 && dw > 0 && dh > 0 && sw > 0 && sh > 0 &&
                      (fs * (float)sw / (float)dw > 1.25f || fs * (float)sh / (float)dh > 1.25f);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glViewport(dx, dy, dw, dh);
    // The area path needs linear filtering even when nearest was asked for: the shader spaces its
    // samples up to two texels apart and relies on the filter to average between them. Scale 8
    // into 960 columns reduces 2.67 times and takes 2 x 2 samples.
    bind_source(tex, linear || area);
    Draw d;
    d.gamma = use_gamma ? gl_present_gamma() : 1.0f;
    if (area) {
        d.sharp = 3;
        d.tex_size[0] = fs * (float)tex_w;
        d.tex_size[1] = fs * (float)tex_h;
        d.sharp_scale[0] = (float)dw / (fs * (float)sw);
        d.sharp_scale[1] = (float)dh / (fs * (float)sh);
    }
    // The game's picture as the chosen screen showed it; pictures taken
    // after presenting (drawable copies) already are.
    if (rows_top_down && use_gamma) d.screen = bind_screen_lut() ? 1 : 0;
    if (s_pr.scanlines && rows_top_down && tex_h > 0 && dh > 0 && sh > 0) {
        d.scanline = 1;
        d.scan_strength = s_pr.scanline_strength;
        // v runs over the whole texture, so its full row count makes one scanline per source row
        // even when a part of the texture is shown.
        d.scan_lines = (float)tex_h;
        d.scan_scale = (float)dh / (float)sh;
    }
    // The edges are pulled in by half a texel, so linear filtering does not mix in neighbouring
    // VRAM. At scale 4 the inset is 0.125 of a native pixel: 320 columns from 0 are sampled from
    // 0.125 to 319.875.
    const float h = scale >= 2 ? 0.5f / fs : 0.5f;
    const float u0 = ((float)sx + h) / (float)tex_w, u1 = ((float)(sx + sw) - h) / (float)tex_w;
    const float vt = ((float)sy + h) / (float)tex_h, vb = ((float)(sy + sh) - h) / (float)tex_h;
    d.uv[0] = u0;
    d.uv[2] = u1;
    // Framebuffer copies have their bottom row first, so for them the two v values change places
    // and the picture still stands upright.
    d.uv[1] = rows_top_down ? vt : vb;
    d.uv[3] = rows_top_down ? vb : vt;
    run_program(d);
}

// ---- the five requests ----------------------------------------------------------------

extern "C" void gl_renderer_present_vram(int x, int y, int w, int h, int linear, int force43) {
    gpu_fmv_hd_reset_tracking();
    const int32_t values[6] = {x, y, w, h, linear, force43};
    // A recorded request has not been drawn yet, so it returns before the drawing and the
    // after-present step; both happen when rth_present_payload replays it.
    if (rth_record_present(31, 6, values)) return;
    present_vram_impl(x, y, w, h, linear, force43);
    dyn_after_present();
}

extern "C" int gl_renderer_present_wide_fbo(int x, int y, int h, int linear) {
    gpu_fmv_hd_reset_tracking();
    // While recording, the mirrored bases say whether the replay will have
    // the surface.
    const int32_t values[4] = {x, y, h, linear};
    if (gl_rth_recording() && !gl_rth_wide_base_mirrored(x)) return 0;
    if (rth_record_present(32, 4, values)) return 1;
    const int shown = present_wide_impl(x, y, h, linear);
    dyn_after_present();
    return shown;
}

extern "C" void gl_renderer_present(uint32_t *pixels, int w, int h, int linear, int force43, int visible_w,
                                    uint64_t guest_cycle, uint64_t counter, uint64_t epoch, uint64_t stream_generation,
                                    int stream_sector, int delivered_sector, int decode_serial) {
    GlContext &G = gl_context();
    // This path draws at once instead of being recorded, so it first synchronises with the render
    // thread and drops the blending state kept from earlier pictures.
    gl_renderer_render_thread_sync("present");
    interp_reset();
    if (!G.ctx || !G.win || !G.raster_ok || !program_ready()) return;
    int W = 0, H = 0;
    if (!drawable_size(&W, &H)) return;
    begin_default_target(W, H, true);
    if (!pixels || w <= 0 || h <= 0) return;
    // A 24-bit picture may be a movie frame the HD pack replaces.
    const FmvHdTiming timing{guest_cycle, counter,          epoch, stream_generation, stream_sector,
                             delivered_sector, (uint32_t)decode_serial};
    PresentRect hd{};
    if (!s_pr.present_d24) gpu_fmv_hd_reset_tracking();
    if (s_pr.present_d24 && fmv_hd_present_frame(pixels, w, h, visible_w, &timing, W, H, &hd)) {
        pres_record(2, PresentRect{0, 0, w, h}, hd, 1, W, H);
        capture_drawable_for_hold(W, H);
        gl_swap_with_osd();
        G.probe_swap++;
        G.last_present_path = 2;
        return;
    }
    bool bordered = false;
    PresentRect dst = fit_for(W, H, force43, &bordered);
    if (h < 192) {
        // A short picture keeps its proportion of a 240-row frame.
        const int full = dst.h;
        // 160 rows in a 1080-row fit become 720, and the 360 left over are split evenly above and
        // below.
        dst.h = (int)((long long)h * full / 240);
        if (dst.h < 1) dst.h = 1;
        dst.y += (full - dst.h) / 2;
    }
    float u1 = 1.0f;
    if (visible_w >= 1 && visible_w < w) {
        u1 = (float)visible_w / (float)w;
        // Columns beyond visible_w are cut off and the output narrows in proportion, keeping its
        // left edge: 304 of 320 columns in a 1440-wide fit give 1368. The strip to the right keeps
        // the black of the clear.
        const int nw = (int)((long long)visible_w * dst.w / w);
        dst.w = nw < 1 ? 1 : nw;
    }
    upload_bgra(pgl().cpu_tex, pgl().cpu_w, pgl().cpu_h, pixels, w, h);
    const bool lin = linear != 0 && s_pr.fmv_filter >= 1;
    p_glViewport(dst.x, dst.y, dst.w, dst.h);
    bind_source(pgl().cpu_tex, lin);
    Draw d;
    d.uv[0] = 0;
    d.uv[1] = 0;
    d.uv[2] = u1;
    d.uv[3] = 1;
    d.gamma = gl_present_gamma();
    d.tex_size[0] = (float)w;
    d.tex_size[1] = (float)h;
    // The setting minus one is the shader's sampling mode: 2 gives sharp bilinear and 3
    // Catmull-Rom. Both place their samples between texels, which works because lin is on for
    // these settings. Settings 0 and 1 use the plain variant and differ in the filter alone.
    const int m = linear ? s_pr.fmv_filter - 1 : 0;
    if (m >= 1) {
        d.sharp = m;
        d.sharp_scale[0] = (float)dst.w / (float)w;
        d.sharp_scale[1] = (float)dst.h / (float)h;
    }
    // Chroma smoothing is kept to pictures noted as 24-bit; the counter tells how many presents
    // really used it.
    if (s_pr.fmv_chroma && s_pr.present_d24) {
        d.chroma = 1;
        s_pr.fmv_chroma_frames++;
    }
    run_program(d);
    pres_record(2, PresentRect{0, 0, w, h}, dst, 1, W, H);
    capture_drawable_for_hold(W, H);
    gl_swap_with_osd();
    G.probe_swap++;
    // Recording the path makes the next VRAM or wide request differ from the last present, so it
    // is drawn even if nothing in VRAM changed.
    G.last_present_path = 2;
    dyn_after_present();
}

extern "C" void gl_renderer_present_blank(void) {
    GlContext &G = gl_context();
    gl_renderer_render_thread_sync("present_blank");
    interp_reset();
    if (!G.ctx || !G.win || !program_ready()) return;
    int W = 0, H = 0;
    if (!drawable_size(&W, &H)) return;
    begin_default_target(W, H, true);
    pres_record(3, PresentRect{}, PresentRect{0, 0, W, H}, 1, W, H);
    // The black window becomes the held picture too, so a hold after a blank shows black and not
    // the picture before it.
    capture_drawable_for_hold(W, H);
    gl_swap_with_osd();
    G.probe_swap++;
    G.last_present_path = 3;
    dyn_after_present();
}

extern "C" int gl_renderer_present_hold_last(void) {
    GlContext &G = gl_context();
    gl_renderer_render_thread_sync("present_hold_last");
    // 0 means there was nothing to hold or nowhere to draw it, and no swap took place.
    if (!G.ctx || !G.win || !pgl().hold.tex || pgl().hold.kind == 0 || !program_ready()) return 0;
    int W = 0, H = 0;
    if (!drawable_size(&W, &H)) return 0;
    bool bordered = false;
    PresentRect dst{};
    if (pgl().hold.kind == 1) {
        // A window copy is fitted by its own proportions, because its bars are already part of it:
        // in an unchanged window it fills the whole area. The native picture gets the normal
        // aspect fit instead.
        bordered = present_fit_aspect(W, H, pgl().hold.w, pgl().hold.h, &dst) != 0;
    } else {
        dst = fit_for(W, H, pgl().hold.force43, &bordered);
    }
    begin_default_target(W, H, bordered);
    // The drawable copy's first row is the bottom one.
    present_target_quad(pgl().hold.tex, pgl().hold.w, pgl().hold.h, 0, 0, pgl().hold.w, pgl().hold.h, pgl().hold.kind == 2 && pgl().hold.linear,
                        dst.x, dst.y, dst.w, dst.h, pgl().hold.kind == 2, pgl().hold.kind == 2, 1);
    // A shared-screen local pair shows the held picture twice; a copy of
    // a window that already showed the pair is shown as it is, not paired
    // again inside itself.
    s_pr.window_paired = pgl().hold.kind == 1 && pgl().hold.paired ? 1 : local_pair_present_shared(&dst.x, &dst.y, &dst.w, &dst.h);
    // The window is copied again after drawing, so what is held is from now on a kind 1 copy at
    // the current size. The old texture may be deleted here, which is why this follows the draw.
    capture_drawable_for_hold(W, H);
    gpu_timeline_note(6, 4, 0);
    gl_swap_with_osd();
    G.probe_swap++;
    return 1;
}

// ---- settings --------------------------------------------------------------------------

extern "C" void gl_renderer_display_aspect(int *num, int *den) { *num = s_pr.aspect_num, *den = s_pr.aspect_den; }

extern "C" void gl_renderer_set_display_aspect(int num, int den) {
    // A pair with a zero or negative term returns to 4:3 as a whole, so the fit does not divide by
    // zero.
    if (num > 0 && den > 0) {
        s_pr.aspect_num = num;
        s_pr.aspect_den = den;
    } else {
        s_pr.aspect_num = 4;
        s_pr.aspect_den = 3;
    }
}

extern "C" int gl_renderer_fit_wide_aspect(int display_w, int *num, int *den) {
    GlContext &G = gl_context();
    if (!G.raster_ok || G.gl_max_dim <= 0) return 0;
    // The larger of the two scales decides, so that the aspect found also fits the surface with
    // the most texels.
    int s = G.hr_alloc > G.out_scale ? G.hr_alloc : G.out_scale;
    return present_fit_wide_aspect_limit(G.gl_max_dim, s < 1 ? 1 : s, display_w, num, den);
}

extern "C" int gl_renderer_set_scanlines(int on, float strength) {
    s_pr.scanlines = on ? 1 : 0;
    s_pr.scanline_strength = strength < 0 ? 0 : strength > 1 ? 1 : strength;
    return s_pr.scanlines;
}

extern "C" int gl_renderer_get_scanlines(float *strength) {
    if (strength) *strength = s_pr.scanline_strength;
    return s_pr.scanlines;
}

extern "C" int gl_renderer_set_bezel(const uint8_t *rgba, int w, int h) {
    GlContext &G = gl_context();
    gl_renderer_render_thread_sync("set_bezel");
    // The old bezel goes first in all cases, so a failed call ends without a bezel and not with
    // the previous one. A call without a picture is the way to remove it and counts as success.
    if (pgl().bezel_tex && G.ctx) p_glDeleteTextures(1, &pgl().bezel_tex);
    pgl().bezel_tex = 0;
    if (!rgba || w <= 0 || h <= 0) return 1;
    if (!G.ctx || !G.raster_ok || !program_ready()) return 0;
    p_glGenTextures(1, &pgl().bezel_tex);
    p_glBindTexture(GL_TEXTURE_2D, pgl().bezel_tex);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return 1;
}

extern "C" int gl_renderer_vendor_is_nvidia(void) { return gl_context().vendor_nvidia; }

extern "C" int gl_renderer_has_bezel(void) { return pgl().bezel_tex != 0; }

extern "C" void gl_renderer_set_fmv_filter(int filter) {
    // Values outside 0..3 are ignored and the current filter stays.
    if (filter >= 0 && filter <= 3) s_pr.fmv_filter = filter;
}

extern "C" int gl_renderer_set_fmv_chroma_smoothing(int on) { return s_pr.fmv_chroma = on ? 1 : 0; }
extern "C" int gl_renderer_fmv_chroma_smoothing(void) { return s_pr.fmv_chroma; }
extern "C" uint64_t gl_renderer_fmv_chroma_frames(void) { return s_pr.fmv_chroma_frames; }
extern "C" void gl_renderer_note_present_depth24(int on) { s_pr.present_d24 = on ? 1 : 0; }

extern "C" void gl_renderer_present_probe_reset(void) {
    GlContext &G = gl_context();
    G.probe_skip = G.probe_swap = 0;
    G.probe_dirty_marks = 0;
}

extern "C" void gl_renderer_present_probe_take(uint64_t *skipped, uint64_t *swapped, uint64_t *dirty_marks,
                                               int *force_remaining) {
    GlContext &G = gl_context();
    // Reading also restarts the three counters, so each call reports what happened since the last
    // one. The forced-present counter is just shown, because the present paths still depend on it.
    if (skipped) *skipped = G.probe_skip;
    if (swapped) *swapped = G.probe_swap;
    if (dirty_marks) *dirty_marks = G.probe_dirty_marks;
    if (force_remaining) *force_remaining = G.force_present_remaining;
    G.probe_skip = G.probe_swap = 0;
    G.probe_dirty_marks = 0;
}

extern "C" int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
    if (!gl_context().raster_ok || w <= 0 || h <= 0) return 0;
    // A question only: the marks stay, and the next present still sees them.
    return dirty_under(clamp_rect(x, y, w, h)) ? 1 : 0;
}

extern "C" uint64_t gl_renderer_present_probe_total(void) { return gl_context().probe_total; }

extern "C" int gl_renderer_present_probe_get(uint64_t seq, GlPresentProbe *out) {
    GlContext &G = gl_context();
    // With 5000 records made, numbers 904 to 4999 can still be read; older slots have been written
    // over, and later ones are not filled yet.
    if (!out || !s_pr.probe_ring || seq >= G.probe_total || G.probe_total - seq > kProbeRing) return 0;
    *out = s_pr.probe_ring[seq % kProbeRing];
    return 1;
}

// ---- swap and overlays -------------------------------------------------------------------

extern "C" void gl_draw_osd_image(const uint32_t *pixels, int w, int h, int dst_w, int dst_h, int dst_x, int dst_y,
                                  int W, int H) {
    if (!pixels || w <= 0 || h <= 0 || dst_w <= 0 || dst_h <= 0 || W <= 0 || H <= 0 || !program_ready()) return;
    // A start outside the window draws nothing, which is how a fully lowered rewind strip
    // disappears. A rectangle that runs over the edge is shortened, and the whole image is
    // squeezed into what is left.
    if (dst_x >= W || dst_y >= H || dst_x < 0 || dst_y < 0) return;
    if (dst_w > W - dst_x) dst_w = W - dst_x;
    if (dst_h > H - dst_y) dst_h = H - dst_y;
    // The overlay images share one texture in turn; its storage is made again when an image
    // differs in size from the one before.
    upload_bgra(pgl().osd_tex, pgl().osd_w, pgl().osd_h, pixels, w, h);
    p_glDisable(GL_SCISSOR_TEST);
    p_glDisable(GL_STENCIL_TEST);
    p_glDisable(GL_DEPTH_TEST);
    p_glDisable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The layout counts rows from the top, GL from the bottom: 100 rows at dst_y 16 in a 1080-row
    // window start at 1080 - 16 - 100 = 964.
    p_glViewport(dst_x, H - dst_y - dst_h, dst_w, dst_h);
    bind_source(pgl().osd_tex, false);
    Draw d;
    run_program(d);
}

extern "C" void gl_swap_with_osd(void) {
    int W = 0, H = 0;
    const bool drawable = drawable_size(&W, &H);
    if (drawable && program_ready()) {
        // The sources learn the window's size before they are asked for images, so they can
        // produce them for this size.
        if (s_pr.sources.view_size) s_pr.sources.view_size(W, H);
        PresentOverlaySet set;
        present_overlays_gather(&set);
        PresentOsdLayout lay;
        present_osd_layout(W, H, &set, &lay);
        for (int i = 0; i < PRESENT_IMG_N; i++) {
            const PresentOverlayImage &im = set.image[i];
            const PresentRect &r = lay.image[i];
            if (r.w > 0) gl_draw_osd_image(im.pixels, im.width, im.height, r.w, r.h, r.x, r.y, W, H);
        }
        psx_host_hud_draw(W, H);
        // A menu provider draws into the window's framebuffer.
        if (psx_host_overlay_has_draw()) p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        psx_host_overlay_draw(W, H);
    }
    // Without a drawable the sources are still told, a waiting screenshot is answered as failed
    // through the zero size, and the swap goes ahead. Screenshots come after the overlays and so
    // include them.
    note_present_done();
    screenshots_at_swap(drawable ? W : 0, drawable ? H : 0);
    gl_swap_now();
}

extern "C" void gl_swap_now(void) {
    if (gl_rth_fg_hold_swap()) return; // frame generation shows this real frame after its generated one
    s_pr.swaps_total++;
    // When the present thread is active, the swap is handed to it instead of being made here.
    if (gl_renderer_present_thread_active()) return gl_present_swap();
    gl_window_swap();
}

extern "C" uint64_t gl_present_swaps(void) { return s_pr.swaps_total; }

// A generated picture through the real presents' own steps: fit, bezel,
// target quad and post effects (present kind 4).
extern "C" void gl_present_generated(uint32_t fbo, uint32_t tex, int tex_w, int tex_h, int x, int y, int w, int h,
                                     int linear, int force43, int scale) {
    // This leaves the swap, the hold copy and the remembered request to others: a generated
    // picture does not become the held one, nor the one the skip tests compare with.
    int W = 0, H = 0;
    if (!program_ready() || !drawable_size(&W, &H)) return;
    bool bordered = false;
    const PresentRect dst = fit_for(W, H, force43, &bordered);
    begin_default_target(W, H, bordered);
    if (bordered) draw_bezel(W, H);
    present_target_quad(tex, tex_w, tex_h, x, y, w, h, linear, dst.x, dst.y, dst.w, dst.h, 1, 1, scale);
    postfx_note_source(fbo, tex, tex_w, tex_h, x, y, w, h);
    pres_record(4, PresentRect{x, y, w, h}, dst, scale, W, H);
}

extern "C" void gl_renderer_set_swap_interval(int n) {
    GlContext &G = gl_context();
    gl_renderer_render_thread_sync("set_swap_interval");
    G.swap_interval = n;
    s_pr.swap_interval_changes++;
    pt_note_swap_interval(n);
    if (!G.ctx) return;
    // Some drivers accept an adaptive interval and keep their old one:
    // what reads back is what was set.
    int now = n;
    // Success needs the driver to accept the value and, if it can be read back, to report the same
    // one. If -1 was asked for and 1 reads back, the adaptive request counts as refused and plain
    // vsync is set below.
    const bool set = qv_sdl_gl_set_swap_interval(n) && (!qv_sdl_gl_get_swap_interval(&now) || now == n);
    if (!set && n < 0) {
        qv_sdl_gl_set_swap_interval(1);
        G.swap_interval = 1;
    }
}

extern "C" int gl_renderer_get_swap_interval(void) {
    // -2 stands for unknown, since -1 is itself a valid adaptive interval.
    if (!gl_context().ctx) return -2;
    int v = 0;
    return qv_sdl_gl_get_swap_interval(&v) ? v : -2;
}

extern "C" int gl_renderer_swap_timing_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    // The text is a fragment of an object, without outer braces. snprintf returns the length it
    // would have needed, so n reaching size means the text was cut off; the loop then stops and
    // the result is 0 instead of broken JSON.
    int n = std::snprintf(buf, (size_t)size, "\"measured\":%d,\"gap_ms\":[", psx_env_number(&s_env.timing) == 1);
    for (int i = 0; i < 64 && n >= 0 && n < size; i++)
        n += std::snprintf(buf + n, (size_t)(size - n), "%s%u", i ? "," : "", s_pr.gap_hist[i]);
    if (n >= 0 && n < size) n += std::snprintf(buf + n, (size_t)(size - n), "]");
    return n >= 0 && n < size ? n : 0;
}

// ---- read-backs ------------------------------------------------------------------------------

extern "C" int gl_renderer_read_drawable_rgb(uint8_t *rgb, size_t cap, int *w, int *h) {
    gl_renderer_render_thread_sync("read_drawable_rgb");
    int W = 0, H = 0;
    if (!gl_context().ctx || !rgb || !drawable_size(&W, &H) || cap < (size_t)W * (size_t)H * 3) return 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Rows of three-byte pixels need not end on a multiple of 4: 1366 columns make 4098 bytes.
    // GL's default packing would pad them and write past a buffer of W * H * 3.
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    p_glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The framebuffer's first row is the bottom one.
    const size_t row = (size_t)W * 3;
    std::vector<uint8_t> tmp(row);
    // Rows are swapped in place from both ends through one spare row; with an odd height the
    // middle row stays where it is.
    for (int y = 0; y < H / 2; y++) {
        uint8_t *a = rgb + (size_t)y * row, *b = rgb + (size_t)(H - 1 - y) * row;
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
    if (w) *w = W;
    if (h) *h = H;
    return 1;
}

namespace {
// The upscaled surface's rows x..x+w, y..y+h as BGRA with opaque alpha.
void read_surface_bgra(GLuint fbo, int x, int y, int w, int h, int scale, uint32_t *dst, int row_pixels) {
    // The bindings are saved because this can run in the middle of other GL work. With a pixel
    // pack buffer bound, GL would take dst as an offset into that buffer, so it is unbound for the
    // read.
    GLint prev_read = 0, prev_pbo = 0;
    p_glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prev_read);
    p_glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &prev_pbo);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, row_pixels);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glReadPixels(x * scale, y * scale, w * scale, h * scale, GL_BGRA, GL_UNSIGNED_BYTE, dst);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, (GLuint)prev_pbo);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)prev_read);
    for (int r = 0; r < h * scale; r++) {
        uint32_t *p = dst + (size_t)r * (size_t)row_pixels;
        // As a little-endian 32-bit value a BGRA pixel has its alpha in the top byte. Pixels
        // beyond the picture in a wider row are not touched.
        for (int c = 0; c < w * scale; c++) p[c] |= 0xFF000000u;
    }
}
bool inside_vram(int x, int y, int w, int h) { return x >= 0 && y >= 0 && x + w <= kVramW && y + h <= kVramH; }
} // namespace

// In window mode the tile holding the columns is read at the drawing
// scale; none holding them leaves the caller's fallback.
namespace {
struct HiresSource {
    GLuint fbo;
    int x, scale;
};
bool hires_source(int x, int w, HiresSource *src) {
    GlContext &G = gl_context();
    if (!G.hiw) {
        *src = HiresSource{G.hr_fbo, x, G.hr_scale > 0 ? G.hr_scale : 1};
        return true;
    }
    const HiresWindow *win = hiw_covering(x, x + w);
    if (!win) return false;
    *src = HiresSource{win->fbo, x - win->x0, G.out_scale};
    return true;
}
} // namespace

extern "C" int gl_renderer_capture_display_hires(uint32_t *pixels, int stride_bytes, int x, int y, int w, int h) {
    GlContext &G = gl_context();
    gl_renderer_render_thread_sync("capture_display_hires");
    const int scale = G.hiw ? G.out_scale : G.hr_scale > 0 ? G.hr_scale : 1;
    // The stride has to hold a full row at the drawing scale: 320 columns at scale 4 need 5120
    // bytes.
    if (!pixels || w <= 0 || h <= 0 || stride_bytes < 0 || (long long)stride_bytes < (long long)w * scale * 4) return 0;
    // The direct read needs whole pixels per row, a rectangle inside VRAM and a pixel count that
    // fits the int result. When one of the conditions fails, or no tile holds the columns, the
    // software renderer produces the picture from the CPU side.
    const bool fast = G.raster_ok && stride_bytes > 0 && stride_bytes % 4 == 0 && !G.depth24_skip_up && G.ctx &&
                      inside_vram(x, y, w, h) && (long long)w * scale * (long long)h * scale <= 0x7FFFFFFFll;
    if (fast) {
        depth24_upload_policy();
        flush_draw_batches(33, 34);
        flush_uploads_if_pending();
        HiresSource src{};
        if (hires_source(x, w, &src)) {
            read_surface_bgra(src.fbo, src.x, y, w, h, src.scale, pixels, stride_bytes / 4);
            return (w * src.scale) * (h * src.scale);
        }
    }
    ensure_cpu();
    return sw_render_display_hires(pixels, stride_bytes, x, y, w, h);
}

extern "C" int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t *pixels, int capacity_pixels,
                                              int *out_w, int *out_h) {
    GlContext &G = gl_context();
    gl_renderer_render_thread_sync("read_display_hires");
    const int scale = G.hiw ? G.out_scale : G.hr_scale > 0 ? G.hr_scale : 1;
    if (!G.raster_ok || !G.ctx || !pixels || w <= 0 || h <= 0 || !inside_vram(x, y, w, h)) return 0;
    // The capacity is counted in pixels at the drawing scale. As it is an int, a picture that
    // passes this test also has a pixel count that fits the result.
    if ((long long)capacity_pixels < (long long)w * scale * (long long)h * scale) return 0;
    flush_draw_batches(33, 34);
    flush_uploads_if_pending();
    HiresSource src{};
    // Unlike the capture above there is no software fallback: 0 tells the caller that nothing was
    // read.
    if (!hires_source(x, w, &src)) return 0;
    read_surface_bgra(src.fbo, src.x, y, w, h, scale, pixels, w * scale);
    if (out_w) *out_w = w * scale;
    if (out_h) *out_h = h * scale;
    return (w * scale) * (h * scale);
}
