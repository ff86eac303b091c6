// The OpenGL backend's context and resources: entry points through the
// SDL seam, the limits and the scale clamp, the programs, the upscaled
// VRAM surface with its companions (retried one scale lower when the
// driver refuses it), and shutdown.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <malloc.h>
#include <new>
#include <unistd.h>

#include "gl/gl_backend.h"
#include "gl/gl_hires.h"
#include "gl/gl_internal.h"
#include "gl/gl_postfx.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_render_thread.h"
#include "gl/gl_rt_internal.h"
#include "gl/gl_wide.h"
#include "gl/gl_shaders.h"
#include "fmvhd/fmv_hd.h"
#include "framegen/fg_reproj.h"
#include "present/temporal_blend_gl.h"
#include "gpu/gpu_sw_renderer.h"
#include "psx_env.h"

namespace glr {

#define QV_GL_DEFINE(type, name) type p_##name = nullptr;
QV_GL_REQUIRED(QV_GL_DEFINE)
QV_GL_OPTIONAL(QV_GL_DEFINE)
QV_GL_CORE(QV_GL_DEFINE)
#undef QV_GL_DEFINE
PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw = nullptr;

GlContext g_gl_context;

void gl_context_reset() {
    // In place: the record is megabytes, too large for a temporary.
    gl_rt_reset();
    g_gl_context.~GlContext();
    ::new (&g_gl_context) GlContext();
    interp_state_reset();
}

namespace {

// One entry point: the seam's answer, or a failure when required.
template <typename T> bool load(T &slot, const char *name, bool required) {
    slot = reinterpret_cast<T>(qv_sdl_gl_get_proc_address(name));
    if (!slot && required) {
        std::fprintf(stderr, "quorvalen: GL entry point %s missing\n", name);
        return false;
    }
    return true;
}

bool load_entry_points() {
    bool ok = true;
#define QV_GL_LOAD_REQ(type, name) ok = load(p_##name, #name, true) && ok;
#define QV_GL_LOAD_OPT(type, name) load(p_##name, #name, false);
    QV_GL_REQUIRED(QV_GL_LOAD_REQ)
    QV_GL_CORE(QV_GL_LOAD_REQ)
    QV_GL_OPTIONAL(QV_GL_LOAD_OPT)
#undef QV_GL_LOAD_REQ
#undef QV_GL_LOAD_OPT
    // Nothing presents on a thread of its own yet, so every bind of
    // framebuffer 0 means the window's.
    p_glBindFramebuffer_raw = p_glBindFramebuffer;
    return ok;
}

void clear_entry_points() {
#define QV_GL_CLEAR(type, name) p_##name = nullptr;
    QV_GL_REQUIRED(QV_GL_CLEAR)
    QV_GL_OPTIONAL(QV_GL_CLEAR)
    QV_GL_CORE(QV_GL_CLEAR)
#undef QV_GL_CLEAR
    p_glBindFramebuffer_raw = nullptr;
}

} // namespace

// A compile or link status; on failure the first 1024 bytes of the log.
template <typename GetIv, typename GetLog>
bool status_ok(GLuint object, GLenum status, GetIv get_iv, GetLog get_log, const char *what) {
    GLint ok = 0;
    get_iv(object, status, &ok);
    if (ok) return true;
    char log[1024] = {0};
    get_log(object, sizeof log, nullptr, log);
    std::printf("quorvalen: GL %s failed: %s\n", what, log);
    return false;
}

GLuint compile_shader(GLenum type, const char *source) {
    GLuint sh = p_glCreateShader(type);
    p_glShaderSource(sh, 1, &source, nullptr);
    p_glCompileShader(sh);
    if (!status_ok(sh, GL_COMPILE_STATUS, p_glGetShaderiv, p_glGetShaderInfoLog, "shader compile")) {
        p_glDeleteShader(sh);
        return 0;
    }
    return sh;
}

GLuint build_program_ex(const char *vs_src, const char *fs_src, bool dual) {
    GLuint vs = compile_shader(GL_VERTEX_SHADER, vs_src);
    if (!vs) return 0;
    GLuint fs = compile_shader(GL_FRAGMENT_SHADER, fs_src);
    if (!fs) {
        p_glDeleteShader(vs);
        return 0;
    }
    GLuint prog = p_glCreateProgram();
    p_glAttachShader(prog, vs);
    p_glAttachShader(prog, fs);
    if (dual) {
        p_glBindFragDataLocationIndexed(prog, 0, 0, "frag");
        p_glBindFragDataLocationIndexed(prog, 0, 1, "blend_factor");
    }
    p_glLinkProgram(prog);
    p_glDeleteShader(vs);
    p_glDeleteShader(fs);
    // The compiler's own state (Mesa keeps about 7 MB of built-in
    // functions) is let go after each program; a later build makes it
    // again in a millisecond or two. What it let go lies in the heap
    // between longer-lived blocks, resident until the heap is trimmed:
    // trimmed now, it does not stay on top of the window's steady memory
    // (about 5 MB of the peak under llvmpipe).
    if (p_glReleaseShaderCompiler) p_glReleaseShaderCompiler();
    malloc_trim(0);
    if (!status_ok(prog, GL_LINK_STATUS, p_glGetProgramiv, p_glGetProgramInfoLog, "program link")) {
        if (p_glDeleteProgram) p_glDeleteProgram(prog);
        return 0;
    }
    return prog;
}

GLuint pack_program() {
    GlContext &G = gl_context();
    if (!G.pack_prog && (G.pack_prog = build_program_ex(kFullscreenVs, kPackFs, false))) {
        G.uPackHr = p_glGetUniformLocation(G.pack_prog, "u_hr");
        G.uPackScale = p_glGetUniformLocation(G.pack_prog, "u_scale");
    }
    return G.pack_prog;
}

GLuint stencil_program() {
    GlContext &G = gl_context();
    if (!G.stencil_prog) G.stencil_prog = build_program_ex(kFullscreenVs, kStencilFs, false);
    return G.stencil_prog;
}

GLuint blit_hi_program() {
    GlContext &G = gl_context();
    if (!G.blit_hi_prog) G.blit_hi_prog = build_program_ex(kBlitHiVs, kBlitFs, false);
    return G.blit_hi_prog;
}

GLuint interp_program() {
    GlContext &G = gl_context();
    if (!G.interp_prog) G.interp_prog = build_program_ex(kPresentVs, kInterpFs, false);
    return G.interp_prog;
}

int make_fbo(GLuint *fbo, GLuint tex, GLuint rb) {
    p_glGenFramebuffers(1, fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    if (rb) p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
    const GLenum status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        std::fprintf(stderr, "quorvalen: GL FBO incomplete (0x%X)\n", status);
        return 0;
    }
    return 1;
}

// Every backend texture: nearest both ways, clamped on both axes.
GLuint make_texture(GLint internal, int w, int h, GLenum format, GLenum type) {
    GLuint t = 0;
    p_glGenTextures(1, &t);
    p_glBindTexture(GL_TEXTURE_2D, t);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
    return t;
}

namespace {

void delete_texture(GLuint &t) {
    if (t) p_glDeleteTextures(1, &t);
    t = 0;
}
void delete_fbo(GLuint &f) {
    if (f) p_glDeleteFramebuffers(1, &f);
    f = 0;
}
void delete_rb(GLuint &r) {
    if (r) p_glDeleteRenderbuffers(1, &r);
    r = 0;
}

bool gl_error_pending() {
    bool any = false;
    while (p_glGetError() != GL_NO_ERROR) any = true;
    return any;
}

void set_uniform_1f(GLuint prog, const char *name, float v) {
    GLint loc = p_glGetUniformLocation(prog, name);
    if (loc >= 0) p_glUniform1f(loc, v);
}

// Saves and restores the current program around one uniform; the
// location is looked up once.
void apply_uniform_1i(GLuint prog, GLint &loc, const char *name, int v) {
    if (!prog) return;
    GLint cur = 0;
    p_glGetIntegerv(GL_CURRENT_PROGRAM, &cur);
    if (loc < 0) loc = p_glGetUniformLocation(prog, name);
    p_glUseProgram(prog);
    if (loc >= 0) p_glUniform1i(loc, v);
    p_glUseProgram(static_cast<GLuint>(cur));
}

// The environment's limit lowers the driver's, never raises it.
int query_max_dim() {
    drain_gl_errors();
    GLint v[4] = {0, 0, 0, 0};
    p_glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v[0]);
    p_glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &v[1]);
    p_glGetIntegerv(GL_MAX_VIEWPORT_DIMS, &v[2]);
    int lim = 0;
    for (GLint x : v)
        if (x > 0 && (lim == 0 || x < lim)) lim = x;
    if (const char *env = psx_env_value("PSX_GL_MAX_DIM")) {
        const int e = psx_atoi_saturating(env);
        if (e > 0 && (lim == 0 || e < lim)) lim = e;
    }
    return lim;
}

// Decimal MiB; anything but digits keeps the default of 2048 MiB.
uint64_t read_budget() {
    const uint64_t fallback = 0x80000000ull;
    const char *env = psx_env_value("PSX_GL_VRAM_BUDGET_MB");
    if (!env) return fallback;
    uint64_t v = 0;
    for (const char *c = env; *c; c++) {
        if (*c < '0' || *c > '9') return fallback;
        if (v <= 16777216u) v = v * 10 + static_cast<uint64_t>(*c - '0');
    }
    return v << 20;
}

// The full-surface scale for the request, with the reasons it was cut.
int clamp_scale(int req, int *reasons) {
    GlContext &G = gl_context();
    *reasons = 0;
    if (req > 32) {
        *reasons = 4;
        return 32;
    }
    if (req <= 1) return 1;
    for (int n = req; n >= 2; n--) {
        const bool width = G.gl_max_dim == 0 || 1024 * n <= G.gl_max_dim;
        const bool memory = G.vram_budget == 0 || G.vram_budget >= static_cast<uint64_t>(n) * n * 4 * 1048576ull;
        if (width && memory) return n;
        if (!width) *reasons |= 1;
        if (!memory) *reasons |= 2;
    }
    return 1;
}

// The largest scale of a window over the displayed area (a 320-column
// picture at most 512 rows high), 0 when none of 2x or more fits.
int window_scale(int req) {
    GlContext &G = gl_context();
    const int top = req < 32 ? req : 32;
    for (int n = top; n >= 2; n--) {
        if (G.gl_max_dim > 0 && (512 * n > G.gl_max_dim || 320 * n > G.gl_max_dim)) continue;
        if (G.vram_budget > 0 && static_cast<uint64_t>(n) * n * 1310720ull > G.vram_budget) continue;
        return n;
    }
    return 0;
}

void decide_scale() {
    GlContext &G = gl_context();
    const int req = G.req_scale;
    int reasons = 0;
    const int n = clamp_scale(req, &reasons);
    G.out_scale = G.hr_scale = n;
    G.scale_clamp_reason = reasons;
    G.hiw = 0;
    const char *mode = psx_env_value("PSX_GL_HIRES_WINDOW");
    const bool forced = mode && mode[0] == '1', forbidden = mode && mode[0] == '0';
    const int ws = req > 1 ? window_scale(req) : 0;
    const unsigned long long budget_mib = static_cast<unsigned long long>(G.vram_budget >> 20);
    if (!forbidden && ws >= 2 && (forced || ws > n)) {
        std::printf("quorvalen: GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU max texture %d, "
                    "budget %llu MiB); keeping VRAM at 1x and the displayed area at %dx (high-resolution window)\n",
                    req, n, G.gl_max_dim, budget_mib, ws);
        G.hiw = 1;
        G.out_scale = ws;
        G.hr_scale = 1;
        G.scale_clamp_reason = req > ws ? 1 : 0;
    } else if (req != n && req > 1) {
        std::printf("quorvalen: GL internal scale %dx clamped to %dx (%s%s%s; GPU max texture %d, budget %llu MiB)\n",
                    req, n, reasons & 1 ? "texture limit " : "", reasons & 2 ? "memory budget " : "",
                    reasons & 4 ? "ceiling " : "", G.gl_max_dim, budget_mib);
    }
}

bool build_programs() {
    GlContext &G = gl_context();
    G.geo_prog = build_program_ex(kGeoVs, kGeoFs, false);
    if (!G.geo_prog) return false;
    G.blit_prog = build_program_ex(kBlitVs, kBlitFs, false);
    if (!G.blit_prog) return false;
    return true;
}

bool build_present_resources() {
    for (GLuint &t : gl_context().interp_tex) t = make_texture(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    return true;
}

void delete_surface() {
    GlContext &G = gl_context();
    delete_fbo(G.hr_fbo);
    delete_fbo(G.scratch_fbo);
    delete_texture(G.hr_tex);
    delete_texture(G.scratch_tex);
    delete_rb(G.hr_rb);
    G.scratch_w = G.scratch_h = 0;
}

// The upscaled surface at S, its scratch and its depth-stencil buffer.
bool make_surface(int S) {
    GlContext &G = gl_context();
    drain_gl_errors();
    const int W = 1024 * S, H = 512 * S;
    G.hr_tex = make_texture(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
    // The scratch takes room only once a copy or a stencil rebuild needs
    // it (scratch_fit); until then it is a placeholder its framebuffer can
    // hold.
    G.scratch_w = G.scratch_h = 1;
    G.scratch_tex = make_texture(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    p_glGenRenderbuffers(1, &G.hr_rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, G.hr_rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (!gl_error_pending() && make_fbo(&G.hr_fbo, G.hr_tex, G.hr_rb) && make_fbo(&G.scratch_fbo, G.scratch_tex, 0) &&
        !gl_error_pending())
        return true;
    delete_surface();
    return false;
}

void setup_vertex_layouts() {
    GlContext &G = gl_context();
    p_glGenVertexArrays(1, &G.geo_vao);
    p_glGenBuffers(1, &G.geo_vbo);
    p_glBindVertexArray(G.geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, G.geo_vbo);
    p_glEnableVertexAttribArray(0);
    p_glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void *>(0));
    p_glEnableVertexAttribArray(1);
    p_glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void *>(8));

    struct Attr {
        int loc, n, off;
    };
    static const Attr tex_attrs[] = {{0, 2, 0},  {1, 2, 8},  {2, 4, 16}, {3, 2, 32},  {4, 2, 40},
                                     {5, 1, 48}, {6, 1, 52}, {7, 4, 56}, {8, 1, 72},  {9, 1, 76},
                                     {10, 1, 80}, {11, 4, 84}, {12, 1, 100}, {13, 1, 104}};
    p_glGenVertexArrays(1, &G.tex_vao);
    p_glGenBuffers(1, &G.tex_vbo);
    p_glBindVertexArray(G.tex_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, G.tex_vbo);
    for (const Attr &a : tex_attrs) {
        p_glEnableVertexAttribArray(static_cast<GLuint>(a.loc));
        p_glVertexAttribPointer(static_cast<GLuint>(a.loc), a.n, GL_FLOAT, GL_FALSE, 108,
                                reinterpret_cast<void *>(static_cast<uintptr_t>(a.off)));
    }

    p_glGenVertexArrays(1, &G.blit_vao);
    p_glGenBuffers(1, &G.blit_vbo);
    p_glBindVertexArray(G.blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, G.blit_vbo);
    p_glEnableVertexAttribArray(0);
    p_glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, reinterpret_cast<void *>(0));
    p_glGenVertexArrays(1, &G.empty_vao);
    p_glBindVertexArray(0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// A draw program's placement at 1x with no stretch, and the dither cell of
// mode 1 (the native pixel under an output pixel); the program is left in
// use.
void draw_program_start_values(GLuint prog) {
    GlContext &G = gl_context();
    p_glUseProgram(prog);
    set_uniform_1f(prog, "u_xscale", 1.0f);
    set_uniform_1f(prog, "u_xcenter", 0.0f);
    set_uniform_1f(prog, "u_xoff", 0.0f);
    set_uniform_1f(prog, "u_xhalf", 512.0f);
    set_uniform_1f(prog, "u_shift", G.shift_hr);
    const GLint loc = p_glGetUniformLocation(prog, "u_out_scale");
    if (loc >= 0) p_glUniform1i(loc, G.hr_scale);
}

void setup_uniforms() {
    GlContext &G = gl_context();
    G.uBlitSrc = p_glGetUniformLocation(G.blit_prog, "u_src");
    G.uBlitPass = p_glGetUniformLocation(G.blit_prog, "u_stp_pass");
    G.uBlitMaskset = p_glGetUniformLocation(G.blit_prog, "u_maskset");
    G.uBlitSrcDiv = p_glGetUniformLocation(G.blit_prog, "u_src_div");
    G.uBlitSrcOff = p_glGetUniformLocation(G.blit_prog, "u_src_off");
    G.tex_uAniso = G.tex_uAccurate = G.geo_uAccurate = G.tex_uDither = G.geo_uDither = -1;
    G.aniso_ext = qv_sdl_gl_extension_supported("GL_EXT_texture_filter_anisotropic") ||
                  qv_sdl_gl_extension_supported("GL_ARB_texture_filter_anisotropic");
    lod_apply_uniforms();
    accurate_apply_uniforms();
    dither_apply_uniforms();
    G.shift_hr = 0.5f / static_cast<float>(G.hr_scale) - 1.0f / 64.0f;
    G.shift_hi = 0.5f / static_cast<float>(G.out_scale) - 1.0f / 64.0f;
    draw_program_start_values(G.geo_prog);
    p_glUseProgram(G.blit_prog);
    set_uniform_1f(G.blit_prog, "u_shift", G.shift_hr);
    G.geo_uBcls = p_glGetUniformLocation(G.geo_prog, "u_bcls");
    G.geo_uBadd = p_glGetUniformLocation(G.geo_prog, "u_badd");
    G.geo_uZbias = p_glGetUniformLocation(G.geo_prog, "u_zbias");
    // The textured program's names wait for it (tex_program).
    G.tex_uZbias = G.tex_uBcls = G.uVram = G.uPalette = G.uHdTexture = G.uSemipass = G.uSemimode = G.uMaskset = -1;
    p_glUseProgram(0);
}

void destroy_context() {
    GlContext &G = gl_context();
    if (G.ctx) {
        qv_sdl_gl_make_current(G.win, nullptr);
        qv_sdl_gl_destroy_context(G.ctx);
    }
    G.ctx = nullptr;
}

// Names the driver took with the context; the next context makes its own.
void forget_gl_objects() {
    GlContext &G = gl_context();
    G.hr_tex = G.hr_rb = G.hr_fbo = G.scratch_tex = G.scratch_fbo = 0;
    G.raw_tex = G.raw_fbo = G.raw_pbo = G.up_tex = 0;
    G.geo_prog = G.tex_prog = G.blit_prog = G.blit_hi_prog = G.pack_prog = G.stencil_prog = 0;
    G.interp_prog = 0;
    for (GLuint &t : G.interp_tex) t = 0;
    G.geo_vao = G.geo_vbo = G.tex_vao = G.tex_vbo = G.blit_vao = G.blit_vbo = G.empty_vao = 0;
    G.scratch_w = G.scratch_h = 0;
    G.hr_alloc = 0;
    interp_forget_gl_objects();
    fmv_hd_forget_gl_objects();
    dyn_forget();
    rth_fg_forget_gl_objects();
    present_forget_gl_objects();
    rp_forget_gl_objects();
}

int fail_init() {
    GlContext &G = gl_context();
    static const char msg[] = "quorvalen: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n";
    (void)!write(2, msg, sizeof msg - 1);
    destroy_context();
    forget_gl_objects();
    clear_entry_points();
    std::free(G.conv);
    G.conv = nullptr;
    G.raster_ok = 0;
    return 0;
}

} // namespace

// The textured program with what the context's start gave the flat one
// (placement, dither cell, the option uniforms at their current values),
// the program in use left as it was. Every place that draws with it or
// sets its uniforms comes through here, so it sees every later change.
GLuint tex_program() {
    GlContext &G = gl_context();
    if (G.tex_prog) return G.tex_prog;
    G.tex_prog = build_program_ex(kTexVs, kTexFs, true);
    if (!G.tex_prog) return 0;
    GLint cur = 0;
    p_glGetIntegerv(GL_CURRENT_PROGRAM, &cur);
    draw_program_start_values(G.tex_prog);
    G.tex_uZbias = p_glGetUniformLocation(G.tex_prog, "u_zbias");
    G.tex_uBcls = p_glGetUniformLocation(G.tex_prog, "u_bcls");
    G.uVram = p_glGetUniformLocation(G.tex_prog, "u_vram");
    G.uPalette = p_glGetUniformLocation(G.tex_prog, "u_palette");
    G.uHdTexture = p_glGetUniformLocation(G.tex_prog, "u_hd_texture");
    G.uSemipass = p_glGetUniformLocation(G.tex_prog, "u_semipass");
    G.uSemimode = p_glGetUniformLocation(G.tex_prog, "u_semimode");
    G.uMaskset = p_glGetUniformLocation(G.tex_prog, "u_maskset");
    p_glUseProgram(static_cast<GLuint>(cur));
    G.tex_uAniso = G.tex_uAccurate = G.tex_uDither = -1;
    lod_apply_uniforms();
    accurate_apply_uniforms();
    dither_apply_uniforms();
    return G.tex_prog;
}

void drain_gl_errors() {
    while (p_glGetError() != GL_NO_ERROR) {
    }
}

void blit_begin(GLuint src_tex, int src_div, int off_x, int off_y, int maskset) {
    GlContext &G = gl_context();
    p_glUseProgram(G.blit_prog);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, src_tex);
    p_glUniform1i(G.uBlitSrc, 0);
    p_glUniform1i(G.uBlitSrcDiv, src_div);
    p_glUniform2i(G.uBlitSrcOff, off_x, off_y);
    p_glUniform1i(G.uBlitMaskset, maskset);
    G.uBlitPassCur = G.uBlitPass;
    p_glBindVertexArray(G.blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, G.blit_vbo);
}

void blit_quad(float x0, float y0, float x1, float y1) {
    const float v[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1};
    p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
}

void blit_pass(int pass) {
    GlContext &G = gl_context();
    p_glUniform1i(G.uBlitPassCur, pass);
    p_glDrawArrays(GL_TRIANGLES, 0, 6);
}

void blit_end() {
    p_glDisable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glDisable(GL_STENCIL_TEST);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindVertexArray(0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

} // namespace glr

using namespace glr;

extern "C" int gl_renderer_init_context(QvSdlWindow *window) {
    GlContext &G = gl_context();
    gl_backend_install();
    // 1. The context.
    G.win = window;
    qv_sdl_gl_set_attribute(QV_SDL_GL_DOUBLEBUFFER, 1);
    qv_sdl_gl_set_attribute(QV_SDL_GL_STENCIL_SIZE, 8);
    G.ctx = qv_sdl_gl_create_context(window);
    if (!G.ctx) {
        std::fprintf(stderr, "quorvalen: GL context creation failed (%s)\n", qv_sdl_get_error());
        return 0;
    }
    if (!qv_sdl_gl_make_current(window, G.ctx)) {
        std::fprintf(stderr, "quorvalen: MakeCurrent failed (%s)\n", qv_sdl_get_error());
        qv_sdl_gl_destroy_context(G.ctx);
        G.ctx = nullptr;
        return 0;
    }
    // 2-3. Swap interval, fixed state, the entry points. A missing core
    // call leaves nothing to announce the context with.
    if (!load_entry_points()) return fail_init();
    if (!qv_sdl_gl_set_swap_interval(G.swap_interval) && G.swap_interval < 0) {
        qv_sdl_gl_set_swap_interval(1);
        G.swap_interval = 1;
    }
    p_glDisable(GL_DEPTH_TEST);
    p_glDisable(GL_CULL_FACE);
    const char *version = reinterpret_cast<const char *>(p_glGetString(GL_VERSION));
    const char *renderer = reinterpret_cast<const char *>(p_glGetString(GL_RENDERER));
    const char *vendor = reinterpret_cast<const char *>(p_glGetString(GL_VENDOR));
    std::printf("quorvalen: OpenGL context created (%s; %s)\n", version ? version : "?", renderer ? renderer : "?");
    G.vendor_nvidia = vendor && std::strstr(vendor, "NVIDIA") ? 1 : 0;
    // 4. Presentation resources.
    if (!build_present_resources()) return fail_init();
    // 5-8. Limits, budget, scale and the window decision.
    G.gl_max_dim = query_max_dim();
    G.vram_budget = read_budget();
    G.scale_alloc_retries = 0;
    decide_scale();
    // 9. Core programs and the conversion buffer.
    if (!build_programs()) return fail_init();
    G.conv = static_cast<uint8_t *>(std::malloc(kConvBytes));
    if (!G.conv) return fail_init();
    // 10. Upload staging and the native copy.
    const uint32_t zero = 0;
    G.up_tex = make_texture(GL_RGBA8, kVramW, kUpBandRows, GL_RGBA, GL_UNSIGNED_BYTE);
    p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &zero);
    G.raw_tex = make_texture(GL_R16UI, kVramW, kVramH, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero);
    p_glFinish();
    // 11. The upscaled surface, one scale lower each time it is refused.
    for (;;) {
        const int S = G.hr_scale;
        if (make_surface(S)) {
            G.hr_alloc = S;
            break;
        }
        if (S <= 1) return fail_init();
        std::printf("quorvalen: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n", 1024 * S, 512 * S, S,
                    S - 1);
        G.scale_alloc_retries++;
        G.hr_scale = G.out_scale = S - 1;
    }
    // 12. The native copy's framebuffer, uniforms, layouts, a clear surface
    // and the whole VRAM queued for upload.
    if (!make_fbo(&G.raw_fbo, G.raw_tex, 0)) return fail_init();
    setup_uniforms();
    setup_vertex_layouts();
    const int S = G.hr_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, G.hr_fbo);
    p_glViewport(0, 0, 1024 * S, 512 * S);
    p_glDisable(GL_SCISSOR_TEST);
    p_glStencilMask(255);
    p_glClearColor(0, 0, 0, 0);
    p_glClearStencil(0);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    G.raster_ok = 1;
    reset_coherence_state();
    // 13. Ready.
    if (G.cpu_auth_dual)
        std::printf("quorvalen: GL GPU pipeline ready (dual-raster, internal scale %dx%s, SW@1x authority, no FBO "
                    "readback)\n",
                    G.out_scale, G.hiw ? " windowed" : "");
    else
        std::printf("quorvalen: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, texture window, GPU "
                    "copy/upload)\n",
                    G.out_scale, G.hiw ? " windowed" : "");
    std::printf("quorvalen: GL textured batching = %s\n", gl_batch_policy_name());
    hd_join_front_end(1);
    postfx_join_backend(1);
    return 1;
}

namespace {

void shutdown_context(bool keep_results) {
    GlContext &G = gl_context();
    gl_renderer_render_thread_stop();
    hd_join_front_end(0);
    postfx_join_backend(0);
    hd_gl_cache_clear_all();
    hd_gl_cache_reset_budget();
    delete_bank_textures();
    if (G.ctx && keep_results) ensure_cpu();
    gl_renderer_pass_release();
    if (G.ctx) {
        G.fb_n = G.fbl_n = G.tb_n = 0;
        // Wide surfaces and window tiles die with the context.
        hiw_release_all();
        wide_free_all();
        wide_context_lost();
        G.wide_w = G.wide_off = 0;
        if (G.raw_pbo) p_glDeleteBuffers(1, &G.raw_pbo);
        G.raw_pbo = 0;
        destroy_context();
    }
    std::free(G.conv);
    G.conv = nullptr;
    G.raster_ok = 0;
    G.depth24_skip_up = 0;
    G.d24_skip_fb.valid = 0;
    forget_gl_objects();
    clear_entry_points();
}

} // namespace

extern "C" void gl_renderer_shutdown(void) { shutdown_context(true); }

extern "C" void gl_renderer_shutdown_at_exit(void) { shutdown_context(false); }

namespace glr {

// Anisotropy reaches the programs only where the driver filters that way.
void lod_apply_uniforms() {
    apply_uniform_1i(gl_context().tex_prog, gl_context().tex_uAniso, "u_aniso",
                     gl_context().aniso_ext ? gl_context().tex_aniso : 1);
}
void accurate_apply_uniforms() {
    GlContext &G = gl_context();
    apply_uniform_1i(G.tex_prog, G.tex_uAccurate, "u_accurate", G.accurate_blend);
    apply_uniform_1i(G.geo_prog, G.geo_uAccurate, "u_accurate", G.accurate_blend);
}
void dither_apply_uniforms() {
    GlContext &G = gl_context();
    apply_uniform_1i(G.tex_prog, G.tex_uDither, "u_dither", G.dither_mode);
    apply_uniform_1i(G.geo_prog, G.geo_uDither, "u_dither", G.dither_mode);
}

} // namespace glr
