// The OpenGL side of the headset bridge: the mod calls (each takes the GL
// context first), the native-surface settings, and the copies the bridge
// calls back to fill a swapchain image from a published eye or from the
// window. The bridge is compiled out, so only the copies' own tests and
// the mod calls' refusals reach them.
#include "gl/gl_render_pass_xr.h"

#include <cmath>
#include <cstring>

#include "gl/gl_internal.h"
#include "gl/gl_present.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_render_pass_internal.h"
#include "gl/gl_rt_internal.h"
#include "gl/openxr_bridge.h"

namespace glr {
namespace {

// The colour program and the native picture's texture (given back by
// xr_release with the context), the native surface's placement, the pair
// the last begin was for, and where the presenter drew the native picture
// (x, y, w, h in window pixels) with whether a new one waits.
struct XrPassState {
    GLuint xr_color_prog = 0;
    GLuint xr_native_tex = 0;
    int xr_native_w = 0, xr_native_h = 0;
    double native_surface_distance = 0, native_surface_width = 0, native_surface_units = 0;
    int native_surface_enabled = 0;
    // 0 when no pair was shown at the begin; psx_mod_openxr_end compares the shown pair with it to
    // tell a new picture from an old one.
    uint64_t xr_begin_pair = 0;
    int native_surface_rect[4] = {};
    int native_surface_pending = 0;
};
XrPassState s_xrp;

// One triangle covers the viewport without a vertex buffer: ids 0, 1, 2 give p = (0,0), (2,0),
// (0,2), so positions (-1,-1), (3,-1), (-1,3), and the parts outside are clipped. v runs from
// u_uv_rect.w at the bottom edge to u_uv_rect.y at the top.
const char *kColorVs = R"(#version 330 core
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
}
)";

// Gamma goes first, on the encoded value, and the sRGB decoding second; swapping them would change
// the result. Negative values are raised to 0 because pow is undefined for them. The mix takes c /
// 12.92 for channels up to 0.04045 and the power curve above: 0.5 becomes ((0.5 + 0.055) /
// 1.055)^2.4, about 0.214.
const char *kColorFs = R"(#version 330 core
uniform sampler2D u_tex;
uniform int u_linear;
uniform float u_gamma;
in vec2 v_uv;
out vec4 frag;
void main() {
    vec4 c = texture(u_tex, v_uv);
    if (u_gamma != 1.0) c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / u_gamma));
    if (u_linear != 0)
        c.rgb = mix(pow((c.rgb + 0.055) / 1.055, vec3(2.4)), c.rgb / 12.92, lessThanEqual(c.rgb, vec3(0.04045)));
    frag = c;
}
)";

void prelude(const char *reason) { rth_take(reason); }

bool color_program() {
    if (!s_xrp.xr_color_prog) s_xrp.xr_color_prog = build_program_ex(kColorVs, kColorFs, false);
    return s_xrp.xr_color_prog != 0;
}

struct FboSave {
    GLboolean scissor, srgb;
    GLint read, draw;
};

FboSave save_fbo() {
    FboSave s{};
    s.scissor = p_glIsEnabled(GL_SCISSOR_TEST);
    s.srgb = p_glIsEnabled(GL_FRAMEBUFFER_SRGB);
    p_glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.read);
    p_glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.draw);
    return s;
}

void enable(GLenum cap, GLboolean on) {
    if (on) p_glEnable(cap);
    else p_glDisable(cap);
}

void restore_fbo(const FboSave &s) {
    enable(GL_SCISSOR_TEST, s.scissor);
    enable(GL_FRAMEBUFFER_SRGB, s.srgb);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(s.read));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(s.draw));
}

// A framebuffer over the swapchain image, bound for drawing; 0 when it is
// not complete (then already deleted).
GLuint swapchain_target(uint32_t texture) {
    // On success the new framebuffer stays bound for drawing and the caller deletes it; on failure
    // the draw binding is left at 0. Either way the caller has to put its saved bindings back.
    GLuint fbo = 0;
    p_glGenFramebuffers(1, &fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (p_glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        p_glDeleteFramebuffers(1, &fbo);
        return 0;
    }
    return fbo;
}

bool pass_open() { return gl_context().pass_active != 0; }

PsxOpenXrStats stats() {
    PsxOpenXrStats s;
    psx_openxr_stats(&s);
    return s;
}

} // namespace

void xr_release() {
    GlContext &G = gl_context();
    // Without a context there is nothing to delete, but the names are cleared all the same: a
    // stale one would make the next use skip building its program or texture.
    if (G.ctx) {
        if (s_xrp.xr_color_prog) p_glDeleteProgram(s_xrp.xr_color_prog);
        if (s_xrp.xr_native_tex) p_glDeleteTextures(1, &s_xrp.xr_native_tex);
    }
    s_xrp.xr_color_prog = s_xrp.xr_native_tex = 0;
    s_xrp.xr_native_w = s_xrp.xr_native_h = 0;
}

} // namespace glr

using namespace glr;

extern "C" {

// Scissor and sRGB encoding are left as the caller set them; both copies switch them off first,
// else the scissor could cut the picture and the encoding could change its values.
int openxr_color_draw(uint32_t texture, int width, int height, int flip, float gamma, int linear) {
    GlContext &G = gl_context();
    // Refuses before any state is read or changed, so a 0 here needs no restore. The triangle has
    // no attributes, but a core profile still wants a vertex array bound.
    if (!color_program() || !G.empty_vao) return 0;
    GLint prog = 0, vao = 0, viewport[4] = {}, unit = 0, tex0 = 0, min_f = 0, mag_f = 0;
    GLboolean mask[4] = {};
    p_glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
    p_glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    p_glGetIntegerv(GL_VIEWPORT, viewport);
    p_glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    GLint mask_i[4] = {};
    p_glGetIntegerv(GL_COLOR_WRITEMASK, mask_i);
    for (int i = 0; i < 4; i++) mask[i] = mask_i[i] ? GL_TRUE : GL_FALSE;
    // Unit 0 is selected after the caller's unit was read and before the 2D binding is: tex0 is
    // then unit 0's binding, the one replaced below. The restore goes the other way round, texture
    // first and unit second.
    p_glActiveTexture(GL_TEXTURE0);
    p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex0);
    const GLboolean blend = p_glIsEnabled(GL_BLEND), depth = p_glIsEnabled(GL_DEPTH_TEST),
                    stencil = p_glIsEnabled(GL_STENCIL_TEST), cull = p_glIsEnabled(GL_CULL_FACE);
    p_glBindTexture(GL_TEXTURE_2D, texture);
    // Filters belong to the texture object, not to the context, so its own are read here and put
    // back while it is still bound. Linear also avoids a mipmap filter, with which a texture
    // lacking mipmaps is incomplete.
    p_glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_f);
    p_glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_f);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    p_glDisable(GL_BLEND);
    p_glDisable(GL_DEPTH_TEST);
    p_glDisable(GL_STENCIL_TEST);
    p_glDisable(GL_CULL_FACE);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glViewport(0, 0, width, height);
    p_glUseProgram(s_xrp.xr_color_prog);
    p_glUniform1i(p_glGetUniformLocation(s_xrp.xr_color_prog, "u_tex"), 0);
    p_glUniform1i(p_glGetUniformLocation(s_xrp.xr_color_prog, "u_linear"), linear);
    p_glUniform1f(p_glGetUniformLocation(s_xrp.xr_color_prog, "u_gamma"), gamma);
    // The shader takes v from the fourth number at the bottom edge and from the second at the top:
    // 0, 0, 1, 1 puts the texture's last row at the bottom, 0, 1, 1, 0 its first row, which keeps
    // GL's own orientation.
    if (flip)
        p_glUniform4f(p_glGetUniformLocation(s_xrp.xr_color_prog, "u_uv_rect"), 0, 0, 1, 1);
    else
        p_glUniform4f(p_glGetUniformLocation(s_xrp.xr_color_prog, "u_uv_rect"), 0, 1, 1, 0);
    p_glBindVertexArray(G.empty_vao);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_f);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_f);
    p_glBindTexture(GL_TEXTURE_2D, GLuint(tex0));
    p_glActiveTexture(GLenum(unit));
    p_glBindVertexArray(GLuint(vao));
    p_glUseProgram(GLuint(prog));
    p_glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    p_glColorMask(mask[0], mask[1], mask[2], mask[3]);
    enable(GL_BLEND, blend);
    enable(GL_DEPTH_TEST, depth);
    enable(GL_STENCIL_TEST, stencil);
    enable(GL_CULL_FACE, cull);
    return 1;
}

int openxr_surface_draw(unsigned) {
    PsxOpenXrSurface a{}, b{};
    // The plain | asks for both surfaces; either one stored gives 0, which makes
    // openxr_copy_eye_as refuse before it touches GL.
    const int have = psx_openxr_surface_get(0, &a) | psx_openxr_surface_get(1, &b);
    // Surfaces are stored only while a headset frame is open, which never
    // happens without a runtime connection: nothing to draw.
    return have ? 0 : 1;
}

int openxr_copy_eye_as(unsigned eye, uint32_t texture, unsigned width, unsigned height, int64_t format) {
    if (!openxr_surface_draw(eye)) return 0;
    GLuint etex = 0, efbo = 0;
    int ew = 0, eh = 0;
    if (!stereo_shown_eye(int(eye), &etex, &efbo, &ew, &eh)) return 0;
    const FboSave saved = save_fbo();
    int ok = 0;
    if (const GLuint fbo = swapchain_target(texture)) {
        p_glDisable(GL_SCISSOR_TEST);
        // With this on, writing into an sRGB image could encode values that are already encoded.
        p_glDisable(GL_FRAMEBUFFER_SRGB);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, efbo);
        // Values can go over unchanged only when the image is sRGB and no gamma is set; the source
        // rows run from eh to 0, which turns the picture upside down. Otherwise the shader does
        // it, with flip 1 for the same turn: gamma 2 into an sRGB image is drawn with linear 0,
        // any other format gets linear 1.
        if (format == PSX_OPENXR_GL_SRGB8_ALPHA8 && gl_present_gamma() == 1.0f) {
            p_glBlitFramebuffer(0, eh, ew, 0, 0, 0, int(width), int(height), GL_COLOR_BUFFER_BIT, GL_LINEAR);
            ok = 1;
        } else {
            ok = openxr_color_draw(etex, int(width), int(height), 1, gl_present_gamma(),
                                   format != PSX_OPENXR_GL_SRGB8_ALPHA8);
        }
        p_glFlush();
        restore_fbo(saved);
        p_glDeleteFramebuffers(1, &fbo);
    } else {
        restore_fbo(saved);
    }
    return ok;
}

int openxr_copy_eye(unsigned eye, uint32_t texture, unsigned width, unsigned height) {
    return openxr_copy_eye_as(eye, texture, width, height, stats().swapchain_format);
}

// The eye is not used: both eyes get the same window picture.
int openxr_copy_native_as(unsigned, uint32_t texture, unsigned width, unsigned height, int64_t format) {
    const FboSave saved = save_fbo();
    GLint read_buffer = GL_BACK;
    p_glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    const GLuint fbo = swapchain_target(texture);
    if (!fbo) {
        restore_fbo(saved);
        return 0;
    }
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glReadBuffer(GL_BACK); // the backend presents into the window's back buffer
    p_glDisable(GL_FRAMEBUFFER_SRGB);
    // Older errors are cleared first, so that the check at the end speaks only for this copy.
    drain_gl_errors();
    const int x = s_xrp.native_surface_rect[0], y = s_xrp.native_surface_rect[1], w = s_xrp.native_surface_rect[2],
              h = s_xrp.native_surface_rect[3];
    int ok = 1;
    // An sRGB image takes the window's already encoded values as they are, scaled by the blit.
    // Other formats need the decoding in the shader, which cannot sample the window, hence the
    // texture in between.
    if (format == PSX_OPENXR_GL_SRGB8_ALPHA8) {
        p_glBlitFramebuffer(x, y, x + w, y + h, 0, 0, int(width), int(height), GL_COLOR_BUFFER_BIT, GL_LINEAR);
    } else {
        if (!s_xrp.xr_native_tex || s_xrp.xr_native_w != w || s_xrp.xr_native_h != h) {
            if (s_xrp.xr_native_tex) p_glDeleteTextures(1, &s_xrp.xr_native_tex);
            s_xrp.xr_native_tex = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
            p_glBindTexture(GL_TEXTURE_2D, s_xrp.xr_native_tex);
            // Linear filtering at the border would otherwise mix in texels from the opposite edge,
            // as repeat is GL's default wrap.
            p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            p_glBindTexture(GL_TEXTURE_2D, 0);
            // Stored even if no texture could be made: the test for name 0 above still leads to a
            // new try.
            s_xrp.xr_native_w = w;
            s_xrp.xr_native_h = h;
        }
        // Through a framebuffer over the texture: the window's rectangle
        // blitted 1:1, then drawn into the image.
        GLuint tmp = 0;
        if (s_xrp.xr_native_tex && make_fbo(&tmp, s_xrp.xr_native_tex, 0)) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, tmp);
            p_glBlitFramebuffer(x, y, x + w, y + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            // openxr_color_draw draws into whatever is bound for drawing, so the image has to be
            // bound again first.
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
            ok = openxr_color_draw(s_xrp.xr_native_tex, int(width), int(height), 0, 1.0f, 1);
        } else {
            ok = 0;
        }
        if (tmp) p_glDeleteFramebuffers(1, &tmp);
    }
    p_glFlush();
    if (p_glGetError() != GL_NO_ERROR) ok = 0;
    drain_gl_errors();
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glReadBuffer(GLenum(read_buffer));
    restore_fbo(saved);
    p_glDeleteFramebuffers(1, &fbo);
    return ok;
}

int openxr_copy_native(unsigned eye, uint32_t texture, unsigned width, unsigned height) {
    return openxr_copy_native_as(eye, texture, width, height, stats().swapchain_format);
}

void gl_perf_mirror_begin(void) {}

int psx_mod_openxr_enable(int on) {
    prelude("openxr_enable");
    if (stats().frame_open || pass_open()) return 0;
    return psx_openxr_enable(on);
}

uint64_t psx_mod_openxr_recenter(void) {
    prelude("openxr_recenter");
    return psx_openxr_recenter();
}

int psx_mod_openxr_quad(double distance_m, double width_m, double height_m) {
    prelude("openxr_quad");
    return pass_open() ? 0 : psx_openxr_quad(distance_m, width_m, height_m);
}

int psx_mod_openxr_surface(const PsxOpenXrSurface *surface) {
    prelude("openxr_surface");
    return pass_open() ? 0 : psx_openxr_surface(surface);
}

int psx_mod_openxr_native_surface(double distance_m, double width_m, double units_per_meter) {
    prelude("openxr_native_surface");
    const PsxOpenXrStats s = stats();
    if (s.frame_open || pass_open() || !s.compiled) return 0;
    // NaN has to go here: it compares false with everything, so the distance and unit limits below
    // would let it through.
    if (!std::isfinite(distance_m) || !std::isfinite(width_m) || !std::isfinite(units_per_meter)) return 0;
    // Distance 0 switches the surface off and skips the limits, so 0, 0, 0 is accepted. Otherwise
    // distance is 0.25 to 20, width above 0 up to 10 and units 1 to 65536: 2, 3, 100 is accepted,
    // 0.1, 3, 100 is refused.
    if (distance_m != 0 && (distance_m < 0.25 || distance_m > 20 || !(width_m > 0) || width_m > 10 ||
                            units_per_meter < 1 || units_per_meter > 65536))
        return 0;
    s_xrp.native_surface_pending = 0;
    s_xrp.native_surface_distance = distance_m;
    s_xrp.native_surface_width = width_m;
    s_xrp.native_surface_units = units_per_meter;
    s_xrp.native_surface_enabled = distance_m != 0;
    return 1;
}

int psx_mod_openxr_begin(unsigned width, unsigned height, double units_per_meter) {
    prelude("openxr_begin");
    if (s_xrp.native_surface_enabled || pass_open() || gl_renderer_stereo_unavailable() || height < 1 || height > 512 ||
        width < 1 || width > 1024)
        return 0;
    uint64_t id = 0;
    // Remembered so that psx_mod_openxr_end can tell whether a new pair was published since; a
    // refusal above leaves the earlier value.
    s_xrp.xr_begin_pair = stereo_shown_pair(&id, nullptr) ? id : 0;
    return psx_openxr_begin(width, height, units_per_meter);
}

int psx_mod_openxr_view(unsigned eye, const void *out) {
    prelude("openxr_view");
    return psx_openxr_view(eye, out);
}

int psx_mod_openxr_input(PsxOpenXrInput *io) {
    prelude("openxr_input");
    return pass_open() ? 0 : psx_openxr_input(io);
}

int psx_mod_openxr_hands(PsxOpenXrHands *io) {
    prelude("openxr_hands");
    return psx_openxr_hands(io);
}

int psx_mod_openxr_end(int submit) {
    prelude("openxr_end");
    uint64_t id = 0, time = 0;
    const bool shown = stereo_shown_pair(&id, &time);
    // A picture is sent only if the mod asks for it and the shown pair changed since the begin:
    // with 7 shown at the begin, 7 at the end gives 0 and 8 gives 1.
    const int fresh = submit && shown && !pass_open() && id != s_xrp.xr_begin_pair;
    // The metadata goes in before the end call. That call is made even with 0, so a frame without
    // a new picture is ended as well.
    if (fresh) psx_openxr_pair_metadata(id, time);
    return psx_openxr_end(fresh, openxr_copy_eye);
}

} // extern "C"
