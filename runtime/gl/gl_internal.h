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

/* ---- context and platform ------------------------------------------------ */

extern QvSdlWindow *s_win;
extern QvSdlGlContext *s_ctx;
extern int s_swap_interval, s_vendor_nvidia;
extern int s_gl_max_dim;
extern uint64_t s_vram_budget;
extern int s_raster_ok;
/* Swaps the window on the calling thread's context, feeding the present
 * telemetry and the swap-gap histogram. */
void gl_window_swap();

/* ---- scales --------------------------------------------------------------- */

extern int s_req_scale, s_hr_scale, s_out_scale, s_scale_clamp_reason, s_scale_alloc_retries, s_hr_alloc,
    s_alloc_scale;
extern float s_shift_hr, s_shift_hi;

/* ---- surfaces and programs ------------------------------------------------ */

extern GLuint s_hr_tex, s_hr_rb, s_hr_fbo;
extern GLuint s_scratch_tex, s_scratch_fbo;
extern int s_scratch_w, s_scratch_h, s_scratch_refused_logged;
extern GLuint s_raw_tex, s_raw_fbo, s_raw_pbo;
extern GLuint s_up_tex;
extern uint8_t *s_conv;
/* The upload conversion buffer: 64 rows of the full VRAM width in RGBA8. */
constexpr size_t kConvBytes = size_t(kVramW) * 64 * 4;
extern int s_hiw;

extern GLuint s_geo_prog, s_tex_prog, s_blit_prog, s_blit_hi_prog, s_pack_prog, s_stencil_prog;
extern GLuint s_interp_prog;
extern GLuint s_blit_vao, s_blit_vbo, s_empty_vao;
extern GLint s_uBlitSrc, s_uBlitPass, s_uBlitMaskset, s_uBlitSrcDiv, s_uBlitSrcOff;
extern GLint s_uPackHr, s_uPackScale;

/* ---- draw-state mirrors and options --------------------------------------- */

extern int s_semi_en, s_semi_mode, s_mask_set, s_mask_check;
extern int s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
extern int s_mod_r, s_mod_g, s_mod_b, s_mod_raw;
extern int s_tex_filter, s_dither_bit;
extern float s_pz[3], s_pq[3], s_pc_x[3], s_pc_y[3];
extern int s_pz_valid, s_pq_valid, s_pc_valid;
extern int s_area_x1, s_area_y1, s_area_x2, s_area_y2, s_off_x, s_off_y;
extern int s_tex_lod, s_tex_aniso, s_accurate_blend, s_dither_mode;
extern int s_cpu_auth_dual, s_hd_native_authority;
extern int s_twin_batching, s_wide_fast, s_ws_ablate;

/* ---- coherence ------------------------------------------------------------ */

extern uint16_t *s_vram;
extern VramDirtyRect s_pack_dirty, s_cpu_dirty, s_stencil_stale, s_d24_skip_fb;
extern int s_gpu_dirty;
extern int s_up_rects[kUpMax][4];
extern int s_up_nrects;
extern uint64_t s_present_dirty[32];
extern uint64_t s_probe_dirty_marks;
extern int s_stencil_valid, s_last_present_path, s_force_present_remaining;
extern int s_depth24_skip_up;
extern GlCoherenceEvent s_coh_ring[kCohRing];
extern uint64_t s_coh_seq;
extern uint64_t s_rt_up_diag[6];

/* An authority mode makes the CPU copy the truth: the GL side is never
 * read back and keeps no CPU-dirty state. */
inline bool cpu_authority() { return s_cpu_auth_dual || s_hd_native_authority; }

void coh_record(int kind, int x0, int y0, int x1, int y1);
void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload();
void pack_flush();
void ensure_cpu();
/* Flushes pending uploads when there are any and the backend is usable. */
inline void flush_uploads_if_pending() {
    if (s_raster_ok && s_up_nrects > 0) flush_cpu_upload();
}
void present_mark(int x0, int y0, int x1, int y1);
/* A 15-bit colour as a fill writes it: k * 8 / 255 with accurate blending,
 * else k / 31. */
inline void colour15_to_float(uint16_t colour, float out[3]) {
    for (int i = 0; i < 3; i++) {
        const int c5 = (colour >> (5 * i)) & 31;
        out[i] = s_accurate_blend ? static_cast<float>(c5 << 3) / 255.0f : static_cast<float>(c5) / 31.0f;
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
/* The pass uniform of the blit program begun last (the plain one, or a
 * window tile's). */
extern GLint s_uBlitPassCur;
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
extern int s_aniso_ext;

/* ---- mask-bit stencils ------------------------------------------------------ */

/* Brings stencil bit 0 back in line with the colour alpha (the mask bit). */
void rebuild_mask_stencils();
void rebuild_target_stencil(GLuint fbo, int w, int h);
void rebuild_target_stencil_tiled(GLuint fbo, int W, int H, int x, int y, int w, int h);
/* Rebuilds done and tiles drawn, for diagnostics. */
extern uint64_t s_stencil_rebuilds, s_stencil_tiles;


/* ---- draw batches --------------------------------------------------------- */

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

extern GEOV s_fb[kBatchVerts + 2 * kHrLines];
extern int s_fb_n, s_fb_semi, s_fb_mask, s_fb_gate, s_fb_depth, s_fb_b3d;
extern GLenum s_fb_mode;
extern GEOV s_fbl[2 * kHrLines];
extern int s_fbl_n, s_fbl_at[kHrLines];

extern TEXV s_tb[kBatchVerts];
extern int s_tb_n, s_tb_semi, s_tb_mask, s_tb_filter, s_tb_gate, s_tb_depth, s_tb_b3d, s_tb_twin[4];
extern GLuint s_tb_bank_tex, s_tb_hd_tex;
extern int s_tb_bank_live_clut;

struct BatchSite {
    int32_t code;
    uint64_t count;
};
extern uint64_t s_batch_total, s_batch_reason[8];
/* Entries 0..127 count textured flushes, 128..255 untextured ones. */
extern BatchSite s_batch_sites[256];
extern uint32_t s_cw_batches;
extern double s_cw_flush_ms;
extern int s_cw_flush_depth;
extern uint64_t s_hq_flushes;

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

extern GLuint s_geo_vao, s_geo_vbo, s_tex_vao, s_tex_vbo;
extern GLint s_geo_uBcls, s_geo_uBadd, s_geo_uZbias, s_tex_uZbias, s_tex_uBcls;
extern GLint s_uVram, s_uPalette, s_uHdTexture, s_uSemipass, s_uSemimode, s_uMaskset;

/* Presentation's bloom mark and generated-frame replay, and render passes:
 * their owners set these; the draw paths only read them. */
extern int s_bcls_on, s_fg_drawing, s_pass_active;

/* ---- wide surfaces (gl_wide.h owns them) ------------------------------------- */

extern int g_wide_w, g_wide_off, g_wide_cur_base, g_wide_cur;
extern int g_ws_bd_stretch_on_gl, g_ws_bd_phase_mode, g_ws_bd_phase_thresh;

/* ---- primitives ---------------------------------------------------------------- */

extern int s_prim_rect, s_prim_shaded;
extern uint64_t s_scene_prims, s_scene_prims_tex, s_bdg_prims, s_ptrace_n;
extern float s_projected_u[3], s_projected_v[3];
extern int s_projected_uv_valid;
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

extern GLuint s_selected_bank_tex;
extern int s_selected_bank_live_clut;
struct HdGlCacheEntry {
    uint64_t key1, key0, stamp;
    uint32_t tex;
    uint64_t bytes;
    int32_t w, h;
};
constexpr int kHdCache = 4096, kHdHints = 8192;
extern HdGlCacheEntry s_hd_gl_cache[kHdCache];
extern int16_t s_hd_gl_hint[kHdHints];
extern uint64_t s_hd_gl_cache_bytes, s_hd_gl_cache_clock;
/* Lookups the hint did not answer (each scans the table). */
extern uint64_t s_hd_gl_scans;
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
extern const GlContentSources kHdFrontEndSources;
void hd_join_front_end(int on);

/* ---- precise-geometry depth ---------------------------------------------------- */

extern int s_pgxp_depth, s_pgxp_cpersp, s_pgxp_seam;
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
/* The depth buffer's pending clear and use; generated frames save and restore them. */
extern int s_depth_need_clear, s_depth_need_reason, s_depth_used;
extern float s_depth_last_avg;
/* Recomputes the precise-render request from the depth switches and the
 * post effects' mask want (s_bcls_on). */
void precise_render_update();

/* ---- presentation ------------------------------------------------------------- */

/* After a gamma change: no present may be skipped for the next two, every
 * dirty bit is set and the held picture is dropped. */
void present_invalidate_caches();

} // namespace glr

#endif
