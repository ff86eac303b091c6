/* State and helpers shared by the OpenGL backend's sources (context and
 * resources, coherence and transfers, the backend table, diagnostics).
 * Nothing outside runtime/gl includes this: the public faces are
 * gl_backend.h and gl_backend_diag.h. Every function here runs on the
 * thread that owns the GL context. */
#ifndef PSX_GL_INTERNAL_H
#define PSX_GL_INTERNAL_H

#include <GL/glcorearb.h>
#include <stddef.h>
#include <stdint.h>

#include "gl/gl_backend_diag.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_sources.h"
#include "platform/sdl_seam.h"

namespace glr {

/* ---- entry points ------------------------------------------------------- */

/* Initialisation fails without any of these. */
#define QV_GL_REQUIRED(X)                                                                                              \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                                           \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                                           \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                                         \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                             \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                                   \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                           \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                                         \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                                           \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                             \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                           \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                                                 \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                               \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                               \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                                                 \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                                                 \
    X(PFNGLUNIFORM2IPROC, glUniform2i)                                                                                 \
    X(PFNGLUNIFORM4IPROC, glUniform4i)                                                                                 \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                                                                 \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                                                                 \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                                                                                 \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv)                                                                               \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                                                                               \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                                                 \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                                                         \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                                                     \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                                     \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                                         \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                                               \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                                                                       \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                                         \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                                               \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                                               \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                                               \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                                             \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                                     \
    X(PFNGLBINDFRAGDATALOCATIONINDEXEDPROC, glBindFragDataLocationIndexed)                                             \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                                     \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                                     \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                                               \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                                           \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                                       \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                                                     \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                                                   \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                                                             \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                                                   \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                                                             \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)

/* May stay null; their users test them. */
#define QV_GL_OPTIONAL(X)                                                                                              \
    X(PFNGLGENQUERIESPROC, glGenQueries)                                                                               \
    X(PFNGLBEGINQUERYPROC, glBeginQuery)                                                                               \
    X(PFNGLENDQUERYPROC, glEndQuery)                                                                                   \
    X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v)                                                             \
    X(PFNGLQUERYCOUNTERPROC, glQueryCounter)                                                                           \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                                         \
    X(PFNGLRELEASESHADERCOMPILERPROC, glReleaseShaderCompiler)                                                         \
    X(PFNGLFENCESYNCPROC, glFenceSync)                                                                                 \
    X(PFNGLWAITSYNCPROC, glWaitSync)                                                                                   \
    X(PFNGLDELETESYNCPROC, glDeleteSync)                                                                               \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC, glGetFramebufferAttachmentParameteriv)

/* The GL 1.x core that every driver exports. The program links no GL
 * library, so these too are looked up through the seam; one missing means
 * no usable driver, and initialisation fails as for a required one. */
#define QV_GL_CORE(X)                                                                                                  \
    X(PFNGLGETERRORPROC, glGetError)                                                                                   \
    X(PFNGLGETSTRINGPROC, glGetString)                                                                                 \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                                                             \
    X(PFNGLENABLEPROC, glEnable)                                                                                       \
    X(PFNGLDISABLEPROC, glDisable)                                                                                     \
    X(PFNGLVIEWPORTPROC, glViewport)                                                                                   \
    X(PFNGLSCISSORPROC, glScissor)                                                                                     \
    X(PFNGLCLEARCOLORPROC, glClearColor)                                                                               \
    X(PFNGLCLEARSTENCILPROC, glClearStencil)                                                                           \
    X(PFNGLCLEARPROC, glClear)                                                                                         \
    X(PFNGLSTENCILMASKPROC, glStencilMask)                                                                             \
    X(PFNGLSTENCILFUNCPROC, glStencilFunc)                                                                             \
    X(PFNGLSTENCILOPPROC, glStencilOp)                                                                                 \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                                                                             \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                                                       \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                                                                             \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                                                               \
    X(PFNGLTEXIMAGE3DPROC, glTexImage3D)                                                                               \
    X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                                                                         \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                                                                         \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                                                             \
    X(PFNGLREADPIXELSPROC, glReadPixels)                                                                               \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                                                               \
    X(PFNGLFINISHPROC, glFinish)                                                                                       \
    X(PFNGLCLEARBUFFERUIVPROC, glClearBufferuiv)                                                                       \
    X(PFNGLCOLORMASKPROC, glColorMask)                                                                                 \
    X(PFNGLLINEWIDTHPROC, glLineWidth)                                                                                 \
    X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                                                                 \
    X(PFNGLDEPTHMASKPROC, glDepthMask)                                                                                 \
    X(PFNGLISENABLEDPROC, glIsEnabled)                                                                                 \
    X(PFNGLTEXPARAMETERFPROC, glTexParameterf)                                                                         \
    X(PFNGLFLUSHPROC, glFlush)                                                                                         \
    X(PFNGLGETTEXLEVELPARAMETERIVPROC, glGetTexLevelParameteriv)                                                       \
    X(PFNGLGETFLOATVPROC, glGetFloatv)                                                                                 \
    X(PFNGLGETTEXPARAMETERIVPROC, glGetTexParameteriv)                                                                 \
    X(PFNGLREADBUFFERPROC, glReadBuffer)

#define QV_GL_DECLARE(type, name) extern type p_##name;
QV_GL_REQUIRED(QV_GL_DECLARE)
QV_GL_OPTIONAL(QV_GL_DECLARE)
QV_GL_CORE(QV_GL_DECLARE)
#undef QV_GL_DECLARE
/* The driver's own framebuffer bind; p_glBindFramebuffer goes through the
 * redirect that sends framebuffer 0 to the present thread's target. */
extern PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw;

/* A linked program of the two sources (dual: the fragment shader's second
 * output is the blend factor), or 0 after one line naming the compile or
 * link failure and the start of its log. Every module that builds GL
 * programs goes through it. */
GLuint build_program_ex(const char *vs_src, const char *fs_src, bool dual);
/* The programs a run may never use (the textured draws, the pack of GL results into the native
 * copy, the stencil rebuild, the windowed hi-res blit, the interpolated
 * present), built on first use: each linked program holds about a
 * mebibyte of the driver's memory. 0 when the build failed. */
GLuint tex_program();
GLuint pack_program();
GLuint stencil_program();
GLuint blit_hi_program();
GLuint interp_program();
/* A framebuffer of the texture and an optional depth-stencil buffer; 0
 * after one line when it is incomplete. Every backend texture is nearest
 * both ways and clamped. */
int make_fbo(GLuint *fbo, GLuint tex, GLuint rb);
GLuint make_texture(GLint internal, int w, int h, GLenum format, GLenum type);

/* ---- records ------------------------------------------------------------ */

struct VramDirtyRect {
    int32_t x0, y0, x1, y1, valid;
};

inline void dirty_grow(VramDirtyRect &r, int x0, int y0, int x1, int y1) {
    if (!r.valid) {
        r = VramDirtyRect{x0, y0, x1, y1, 1};
        return;
    }
    if (x0 < r.x0) r.x0 = x0;
    if (y0 < r.y0) r.y0 = y0;
    if (x1 > r.x1) r.x1 = x1;
    if (y1 > r.y1) r.y1 = y1;
}

constexpr int kVramW = 1024, kVramH = 512;
constexpr int kUpMax = 16;
constexpr uint32_t kCohRing = 65536;
/* The upload band: the staging texture and the conversion buffer hold
 * this many rows of the full VRAM width in RGBA8. */
constexpr int kUpBandRows = 64;
constexpr size_t kConvBytes = size_t(kVramW) * kUpBandRows * 4;

/* One untextured vertex: native position, colour as 5-bit channel x 8/255
 * and the alpha code (mask bit, PGXP depth, colour perspective, dither). */
struct GEOV {
    float x, y, r, g, b, a;
};
/* One textured vertex, one field per attribute of the textured program. */
struct TEXV {
    float x, y, u, v, r, g, b, a;
    float tpage_x, tpage_y, clut_x, clut_y;
    float depth, raw;
    float limits[4];
    float semi, q, twin;
    float hd_source[4];
    float hd_mode, filter;
};
static_assert(sizeof(GEOV) == 24 && sizeof(TEXV) == 108, "vertex layouts of the draw programs");

constexpr int kBatchVerts = 8190, kHrLines = 1365;
constexpr int GPU_GEO_DITHER_CODE = 131072;

struct BatchSite {
    int32_t code;
    uint64_t count;
};

struct HdGlCacheEntry {
    uint64_t key1, key0, stamp;
    uint32_t tex;
    uint64_t bytes;
    int32_t w, h;
};
constexpr int kHdCache = 4096, kHdHints = 8192;

constexpr int kHiresWindows = 4;

/* One tile: VRAM columns [x0, x1), all 512 rows, at scale out_scale. */
struct HiresWindow {
    int x0, x1;
    GLuint tex, fbo, rb;
};

constexpr int kWideSlots = 4;

/* The pass-generated frames' GL objects (gl_render_pass_gen.cpp): each
 * generation slot's capture textures (count made, at w x h) and the
 * framebuffer captures are drawn through. */
constexpr unsigned kPassGenSlots = 3, kPassGenMaxCaptures = 17;
struct GlPassGenObjects {
    GLuint tex[kPassGenSlots][kPassGenMaxCaptures] = {};
    int tex_w[kPassGenSlots] = {}, tex_h[kPassGenSlots] = {};
    unsigned tex_n[kPassGenSlots] = {};
    GLuint cap_fbo = 0;
};

/* The HD FMV frame's texture (fmvhd/fmv_hd_gl.cpp), its size and the
 * serial of the frame it holds. */
struct GlFmvHdObjects {
    GLuint tex = 0;
    int w = 0, h = 0;
    uint32_t serial = 0;
};

/* The present paths' GL objects (gl_present.cpp): the present program's
 * variants (by sampling mode, chroma switch and colour-table switch), its
 * vertex array, the bezel, the screen's colour table, the drawable copy
 * kept for hold, and the CPU picture's and on-screen display's textures. */
struct GlPresentProgram {
    GLuint prog = 0;
    GLint tex = -1, gamma = -1, sharp = -1, tex_size = -1, sharp_scale = -1, scanline = -1, scan_strength = -1,
          scan_lines = -1, scan_scale = -1, uv_rect = -1, chroma = -1, screen_lut = -1;
};
struct GlPresentHold {
    GLuint tex = 0, fbo = 0;
    /* kind 1: a copy of the drawable (paired: of a window showing a
     * shared-screen local pair); 2: a copy of the picture before fitting,
     * drawn again with force43 and linear. */
    int w = 0, h = 0, kind = 0, force43 = 0, linear = 0, paired = 0;
};
struct GlPresentObjects {
    GlPresentProgram progs[4][2][2];
    /* The context the variants were built on. */
    QvSdlGlContext *prog_ctx = nullptr;
    GLuint prog_vao = 0;
    GLuint bezel_tex = 0;
    /* The screen's colour table as a 32x32x32 texture, of the kind it was
     * built for (0: none yet). */
    GLuint screen_lut_tex = 0;
    int screen_lut_kind = 0;
    GlPresentHold hold;
    GLuint cpu_tex = 0;
    int cpu_w = 0, cpu_h = 0;
    GLuint osd_tex = 0;
    int osd_w = 0, osd_h = 0;
};

/* ---- the context record ---------------------------------------------------
 * Everything the backend keeps between calls, owned by the thread that owns
 * the GL context. Entry points take it once (GlContext &G = gl_context())
 * and use it from there. */

struct GlContext {
    /* context and platform */
    QvSdlWindow *win = nullptr;
    QvSdlGlContext *ctx = nullptr;
    int swap_interval = 1, vendor_nvidia = 0;
    int gl_max_dim = 0;
    uint64_t vram_budget = 0;
    int raster_ok = 0;
    /* scales */
    int req_scale = 1, hr_scale = 1, out_scale = 1, scale_clamp_reason = 0, scale_alloc_retries = 0, hr_alloc = 0,
        alloc_scale = 0;
    float shift_hr = 0.5f - 1.0f / 64.0f, shift_hi = 0.5f - 1.0f / 64.0f;
    /* surfaces and programs */
    GLuint hr_tex, hr_rb, hr_fbo;
    GLuint scratch_tex, scratch_fbo;
    int scratch_w, scratch_h, scratch_refused_logged;
    GLuint raw_tex, raw_fbo, raw_pbo;
    GLuint up_tex;
    uint8_t *conv = nullptr;
    int hiw = 0;
    GLuint geo_prog, tex_prog, blit_prog, blit_hi_prog, pack_prog, stencil_prog;
    GLuint interp_prog;
    GLuint geo_vao, geo_vbo, tex_vao, tex_vbo, blit_vao, blit_vbo, empty_vao;
    GLint uBlitSrc = -1, uBlitPass = -1, uBlitMaskset = -1, uBlitSrcDiv = -1, uBlitSrcOff = -1;
    GLint uPackHr = -1, uPackScale = -1;
    /* The 1x1 textures the present resources start with. */
    GLuint interp_tex[3] = {};
    /* The option uniforms of the draw programs (-1 until looked up). */
    GLint tex_uAniso = -1, tex_uAccurate = -1, geo_uAccurate = -1, tex_uDither = -1, geo_uDither = -1;
    /* draw-state mirrors and options */
    int semi_en, semi_mode, mask_set, mask_check;
    int tw_mask_x, tw_mask_y, tw_off_x, tw_off_y;
    int mod_r = 128, mod_g = 128, mod_b = 128, mod_raw;
    int tex_filter, dither_bit;
    float pz[3], pq[3], pc_x[3], pc_y[3];
    int pz_valid, pq_valid, pc_valid;
    int area_x1 = 0, area_y1 = 0, area_x2 = 1023, area_y2 = 511, off_x, off_y;
    int tex_lod = 0, tex_aniso = 1, accurate_blend = 1, dither_mode = 1;
    int cpu_auth_dual = 0, hd_native_authority = 0;
    int twin_batching = 0, wide_fast = 1, ws_ablate = 0;
    /* coherence */
    uint16_t *vram = nullptr;
    VramDirtyRect pack_dirty, cpu_dirty, stencil_stale, d24_skip_fb;
    int gpu_dirty = 0;
    int up_rects[kUpMax][4];
    int up_nrects = 0;
    uint64_t present_dirty[32];
    uint64_t probe_dirty_marks = 0;
    int stencil_valid = 1, last_present_path = -1, force_present_remaining = 0;
    int depth24_skip_up = 0;
    GlCoherenceEvent coh_ring[kCohRing];
    uint64_t coh_seq = 0;
    uint64_t rt_up_diag[6];
    /* helpers of the context module */
    /* The pass uniform of the blit program begun last (the plain one, or a
     * window tile's). */
    GLint uBlitPassCur = -1;
    int aniso_ext = 0;
    /* mask-bit stencils */
    /* Rebuilds done and tiles drawn, for diagnostics. */
    uint64_t stencil_rebuilds = 0, stencil_tiles = 0;
    /* draw batches */
    GEOV fb[kBatchVerts + 2 * kHrLines];
    int fb_n = 0, fb_semi = -1, fb_mask = 0, fb_gate = 0, fb_depth = 0, fb_b3d = 0;
    GLenum fb_mode = GL_TRIANGLES;
    GEOV fbl[2 * kHrLines];
    int fbl_n = 0, fbl_at[kHrLines];
    TEXV tb[kBatchVerts];
    int tb_n = 0, tb_semi = -1, tb_mask = 0, tb_filter = 0, tb_gate = 0, tb_depth = 0, tb_b3d = 0, tb_twin[4];
    GLuint tb_bank_tex = 0, tb_hd_tex = 0;
    int tb_bank_live_clut = 0;
    uint64_t batch_total = 0, batch_reason[8];
    /* Entries 0..127 count textured flushes, 128..255 untextured ones. */
    BatchSite batch_sites[256];
    uint32_t cw_batches = 0;
    double cw_flush_ms = 0.0;
    int cw_flush_depth = 0;
    uint64_t hq_flushes = 0;
    /* blending and the draw programs' uniforms */
    GLint geo_uBcls = -1, geo_uBadd = -1, geo_uZbias = -1, tex_uZbias = -1, tex_uBcls = -1;
    GLint uVram = -1, uPalette = -1, uHdTexture = -1, uSemipass = -1, uSemimode = -1, uMaskset = -1;
    /* Presentation's bloom mark and generated-frame replay, and render passes:
     * their owners set these; the draw paths only read them. */
    int bcls_on = 0, fg_drawing = 0, pass_active = 0;
    /* wide surfaces (gl_wide.h owns them) */
    int wide_w = 0, wide_off = 0, wide_cur_base = 0, wide_cur = 0;
    int ws_bd_stretch_on_gl = 1, ws_bd_phase_mode = 1, ws_bd_phase_thresh = 24;
    /* primitives */
    int prim_rect = 0, prim_shaded = 0;
    uint64_t scene_prims = 0, scene_prims_tex = 0, bdg_prims = 0, ptrace_n = 0;
    float projected_u[3], projected_v[3];
    int projected_uv_valid = 0;
    /* texture banks and the HD cache */
    /* Each texture bank's texture (gl_banks.cpp), 0 until made. */
    GLuint bank_tex[65536] = {};
    GLuint selected_bank_tex = 0;
    int selected_bank_live_clut = 0;
    HdGlCacheEntry hd_gl_cache[kHdCache];
    int16_t hd_gl_hint[kHdHints];
    uint64_t hd_gl_cache_bytes = 0, hd_gl_cache_clock = 0;
    /* Lookups the hint did not answer (each scans the table). */
    uint64_t hd_gl_scans = 0;
    /* precise-geometry depth */
    int pgxp_depth = 0, pgxp_cpersp = 0, pgxp_seam = 0;
    /* The depth buffer's pending clear and use; generated frames save and restore them. */
    int depth_need_clear = 1, depth_need_reason = 0, depth_used = 0;
    float depth_last_avg = 0.0f;
    /* hi-res windows and the queued window work (gl_hires.cpp) */
    HiresWindow hiw_t[kHiresWindows];
    int hiw_n = 0, hiw_last_x0 = 0, hiw_last_x1 = 0, hiw_refused_logged = 0;
    uint64_t hiw_grows = 0;
    int hq_n = 0, hq_cap = 0, hq_depth_cur = 0;
    uint64_t hq_vn = 0, hq_vcap = 0, hq_cmds = 0;
    /* The high-resolution copy scratch (a tile's source block at the
     * output scale) and the window blit program's uniforms, looked up
     * again when the program changes. */
    GLuint hiw_scratch_tex = 0, hiw_scratch_fbo = 0;
    int hiw_scratch_w = 0, hiw_scratch_h = 0, hiw_scratch_refused_logged = 0;
    GLuint hi_prog_seen = 0;
    GLint hi_src = -1, hi_pass = -1, hi_maskset = -1, hi_div = -1, hi_off = -1, hi_shift = -1, hi_xoff = -1,
          hi_xhalf = -1;
    /* wide surfaces, the view and their counters (gl_wide.cpp) */
    int view_enabled = 0, view_shift = 0, view_pad_left = 0, view_pad_right = 0;
    GLuint wide_fbo[kWideSlots], wide_tex[kWideSlots], wide_rb[kWideSlots];
    int wide_base[kWideSlots] = {-1, -1, -1, -1}, wide_as[kWideSlots];
    int bd_gate = 0;
    uint64_t cw_wide_cfgs = 0, cw_wide_sets = 0, cw_wide_clears = 0, cw_fbo_creates = 0, bdg_applied = 0,
             wst_rebuilds = 0, wst_px = 0, wst_deferred = 0;
    double cw_wide_ms = 0.0;
    /* The picture gamma of every present with gamma on (gl_present_gamma). */
    float present_gamma = 1.0f;
    /* The present paths' programs and textures (gl_present.cpp). */
    GlPresentObjects present;
    /* The pass-generated frames' capture textures (gl_render_pass_gen.cpp). */
    GlPassGenObjects pass_gen;
    /* The HD FMV frame's texture (fmvhd/fmv_hd_gl.cpp). */
    GlFmvHdObjects fmv_hd;
    /* The present probe's counts: swaps and skips since the last take, and
     * probes recorded (the ring itself stays with gl_present.cpp). */
    uint64_t probe_swap = 0, probe_skip = 0, probe_total = 0;
    /* render passes */
    /* The open transaction's VRAM rectangle (valid while pass_active). */
    int pass_x, pass_y, pass_w, pass_h;
    /* The pass's kind and surface counts, its counters, the refusal and
     * verification switches (-1 until read) and the diagnostic words. */
    int pass_local;
    unsigned pass_allocs, pass_allocs_begin, pass_leaks;
    uint64_t pass_local_commits, pass_journaled, pass_reused;
    int pass_force_refuse = -1, pass_verify = -1, pass_verify_ok = 1;
    int pass_netplay_allowed;
    uint64_t pass_diag[GL_PASS_DIAG_WORDS];
};
/* The backend's one context record (gl_context.cpp). It is one named
 * instance so that the draw paths reach its fields at fixed addresses, as
 * they did the separate names (psx_globals_kept.h gives the figure);
 * everything else takes it through gl_context(). */
extern GlContext g_gl_context;
inline GlContext &gl_context() { return g_gl_context; }
/* Sets the record to its first values, and the render thread's records
 * with it (gl_rt_reset). Only while no context exists: it forgets GL object
 * names and the conversion buffer without freeing them. */
void gl_context_reset();

/* ---- context and platform ------------------------------------------------ */

/* Swaps the window on the calling thread's context, feeding the present
 * telemetry and the swap-gap histogram. */
void gl_window_swap();

/* ---- scales --------------------------------------------------------------- */

/* ---- surfaces and programs ------------------------------------------------ */

/* ---- draw-state mirrors and options --------------------------------------- */

/* ---- coherence ------------------------------------------------------------ */

/* An authority mode makes the CPU copy the truth: the GL side is never
 * read back and keeps no CPU-dirty state. */
inline bool cpu_authority() { return gl_context().cpu_auth_dual || gl_context().hd_native_authority; }

void coh_record(int kind, int x0, int y0, int x1, int y1);
void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload();
void pack_flush();
void ensure_cpu();
/* Flushes pending uploads when there are any and the backend is usable. */
inline void flush_uploads_if_pending() {
    GlContext &G = gl_context();
    if (G.raster_ok && G.up_nrects > 0) flush_cpu_upload();
}
void present_mark(int x0, int y0, int x1, int y1);
/* A 15-bit colour as a fill writes it: k * 8 / 255 with accurate blending,
 * else k / 31. */
inline void colour15_to_float(uint16_t colour, float out[3]) {
    GlContext &G = gl_context();
    for (int i = 0; i < 3; i++) {
        const int c5 = (colour >> (5 * i)) & 31;
        out[i] = G.accurate_blend ? static_cast<float>(c5 << 3) / 255.0f : static_cast<float>(c5) / 31.0f;
    }
}
/* The display aspect presentation fits to. */
void present_display_aspect(int *num, int *den);
void depth24_upload_policy();
void depth24_mark_scanout_band();
/* Draws what the batches hold (untextured, then textured), counting each
 * flush at its break site, then the queued hi-res-window work. */
void flush_draw_batches(int flat_site, int textured_site);
void reset_coherence_state();

/* ---- transfers, fills and copies (the table slots) ------------------------ */

void glb_fill_rect(int x, int y, int w, int h, uint16_t colour);
void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void glb_vram_write(int x, int y, uint16_t value);
uint16_t glb_vram_read(int x, int y);
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src);
void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst);
int glb_render_display(uint32_t *dst, int pitch, int x, int y, int w, int h);
int glb_render_display_hires(uint32_t *dst, int pitch, int x, int y, int w, int h);
void glb_set_draw_area(int x1, int y1, int x2, int y2);
void glb_set_draw_offset(int x, int y);
int stage_tex_grow(GLuint tex, int &cw, int &ch, int nw, int nh, const char *label, int &logged);
/* The copy/stencil scratch's size for a surface at scale S (at most
 * 2048 x 2048 above 2x). */
void scratch_default_size(int S, int *w, int *h);
/* The scratch at least nw x nh; 0 (logged once) when the GPU refuses. The
 * surface makes it 1 x 1, and its first use sizes it for the scale. */
int scratch_fit(int nw, int nh);

/* ---- helpers of the context module ---------------------------------------- */

/* The live scale change forgets its GL objects with the context's. */
void dyn_forget();

/* Binds a blit program for a draw into the current framebuffer. */
void blit_begin(GLuint src_tex, int src_div, int off_x, int off_y, int maskset);
/* Draws the native-pixel rectangle with the current blit program. */
void blit_quad(float x0, float y0, float x1, float y1);
void blit_pass(int pass);
/* The two passes of a blit that gives every written pixel its mask bit
 * in stencil bit 0: STP-0 texels write 0, STP-1 texels 1. */
void upload_passes();
/* The two passes of a VRAM copy under the current mask bits. */
void copy_passes();
void blit_end();
void drain_gl_errors();
/* Push one stored option into the programs (the current program is kept). */
void lod_apply_uniforms();
void accurate_apply_uniforms();
void dither_apply_uniforms();

/* ---- mask-bit stencils ------------------------------------------------------ */

/* Brings stencil bit 0 back in line with the colour alpha (the mask bit). */
void rebuild_mask_stencils();
void rebuild_target_stencil(GLuint fbo, int w, int h);
void rebuild_target_stencil_tiled(GLuint fbo, int W, int H, int x, int y, int w, int h);

/* ---- draw batches --------------------------------------------------------- */

enum { kHalfTextured = 0, kHalfUntextured = 1 };
void batch_site_count(int half, int code);
void flush_flat_batch_impl();
void flush_tex_batch_impl();
/* Each flushes its batch, counting the site, when it holds vertices. */
void flush_flat_at(int site);
void flush_tex_at(int site);
void flush_line_batch();
/* The bloom-mark passes of an untextured draw of n vertices already
 * loaded, ending in the draw's own colour and mask state. */
void flat_bloom_draw(int semi, int mask_set, int b3d, int mask_check, GLenum mode, int n);

struct BatchClass {
    int32_t semi_class, isolate;
};
BatchClass gl_batch_classify(int semi, int mask_check, int bank_batchable);
BatchClass gl_batch_policy_lle(int semi, int mask_check, int bank_batchable);
BatchClass gl_batch_policy_hle(int semi, int mask_check, int bank_batchable);
const char *gl_batch_policy_name();

/* The upscaled surface bound with its viewport and the drawing-area
 * scissor. */
void hr_begin(int scissor);

/* ---- blending and the draw programs' uniforms ------------------------------- */

void apply_psx_blend(int mode);
void bind_textured_resources(GLuint vram_tex, GLuint palette_tex, GLuint hd_tex);
void tex_draw_passes_ex(int n, int cls, int mask_set, int mask_check, int track_stencil, int b3d);
void bcls_end_geo(int semi, int mask_set, int mask_check);
/* The mask-bit stencil of an untextured draw (test and write of bit 0). */
void geo_mask_stencil(int mask_set, int mask_check);

/* ---- wide surfaces (gl_wide.h owns them) ------------------------------------- */

/* ---- primitives ---------------------------------------------------------------- */

void mark_prim_dirty(const int xs[3], const int ys[3], int n);
void flush_pack_if_sampling(int page_x, int page_y, int depth, int clut_x, int clut_y);
int bd_prim_gate(const int xs[], int n, int textured);
/* Three textured vertices into the textured batch. */
void gpu_textured_triangle(const int xs[3], const int ys[3], int us[3], int vs[3], const float colours[9],
                           uint32_t texpage, int clut_x, int clut_y, int raw, int semi, const int *limits);
void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                       uint32_t texpage, int semi);
void gpu_geometry_tri(const int xs[3], const int ys[3], const uint16_t cs[3], int semi);
void gpu_geometry_line(const int xs[2], const int ys[2], const uint16_t cs[2], int semi);
void line_to_quad(const GEOV in[2], GEOV out[6]);
/* The GEOV alpha code of an ordinary vertex. */
float geo_plain_code(int mask, int dither);
/* A GEOV's and a TEXV's alpha code of a PGXP vertex with depth z. */
float geo_depth_code(float z, int cp, int mask, int dither);
float tex_depth_code(float z, int cp);

/* ---- texture banks and the HD cache ------------------------------------------ */

/* The one hash of the hint table, for insertion and lookup alike. */
int hd_gl_hint_slot(uint64_t key0, uint64_t key1);
int hd_gl_find(uint64_t key0, uint64_t key1);
void delete_bank_textures();
void hd_gl_cache_clear_all();
/* The cache budget is read again by the next context. */
void hd_gl_cache_reset_budget();
/* The texture-replacement front end as the HD source while no other table
 * is installed, and this backend as the front end's renderer while a
 * context exists (on at initialisation, off at shutdown). */
const GlContentSources *hd_front_end_sources();
void hd_join_front_end(int on);

/* ---- precise-geometry depth ---------------------------------------------------- */

int pgxp_tri_depth_mode(int semi);
void depth_before_tri();
void depth_apply_ex(int mode, int textured, int count);
void depth_restore_ex(int mode, int textured, int count);
float pgxp_seam_width();
int seam_expand(float xs[3], float ys[3], float width, float weights[9]);
void seam_sz(const float weights[9], float sz[3]);
void *pgxp_tri_log();
/* Asks for a depth clear before the next depth-tested triangle (only once
 * one was drawn; reason 0 always). */
void depth_request_clear(int reason);
/* Recomputes the precise-render request from the depth switches and the
 * post effects' mask want (bcls_on). */
void precise_render_update();

/* ---- presentation ------------------------------------------------------------- */

/* After a gamma change: no present may be skipped for the next two, every
 * dirty bit is set and the held picture is dropped. */
void present_invalidate_caches();
/* The present programs and surfaces died with their context: their names
 * are forgotten and the next present makes them anew. */
void present_forget_gl_objects();

} // namespace glr

#endif
