// The enhancement options of the OpenGL backend. A change breaks the draw
// batches at its own site before the value is stored, so no queued draw
// is drawn with the new value; the uniform is then pushed into the
// programs.
#include "gl/gl_options.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_thread.h"

namespace glr {

namespace {

// Without a context the value is only stored.
void flush_before_option(int site) {
    GlContext &G = gl_context();
    if (!G.ctx) return;
    flush_draw_batches(site, site);
}

} // namespace
} // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_set_texture_lod(int enabled, int anisotropy) {
    GlContext &G = gl_context();
    gl_renderer_render_thread_sync("texture_lod");
    flush_before_option(5320);
    G.tex_aniso = anisotropy <= 0 ? 1 : anisotropy > 16 ? 16 : anisotropy;
    G.tex_lod = enabled != 0;
    if (G.ctx) lod_apply_uniforms();
}
int gl_renderer_texture_lod(void) { return gl_context().tex_lod; }
int gl_renderer_anisotropy(void) { return gl_context().tex_aniso; }

void gl_renderer_set_accurate_blending(int on) {
    GlContext &G = gl_context();
    gl_renderer_render_thread_sync("accurate_blending");
    flush_before_option(5340);
    G.accurate_blend = on != 0;
    if (G.ctx) accurate_apply_uniforms();
}
int gl_renderer_accurate_blending(void) { return gl_context().accurate_blend; }

void gl_renderer_set_dithering(int mode) {
    GlContext &G = gl_context();
    gl_renderer_render_thread_sync("dithering");
    const int m = mode == 1 || mode == 2 ? mode : 0;
    if (m == G.dither_mode) return;
    flush_before_option(5363);
    G.dither_mode = m;
    if (G.ctx && G.geo_prog) dither_apply_uniforms();
}
int gl_renderer_dithering(void) { return gl_context().dither_mode; }

int gl_renderer_set_texture_window_batching(int on) { return gl_context().twin_batching = on != 0; }
int gl_renderer_get_texture_window_batching(void) { return gl_context().twin_batching; }
int gl_renderer_set_wide_fast(int on) { return gl_context().wide_fast = on != 0; }
int gl_renderer_get_wide_fast(void) { return gl_context().wide_fast; }
int gl_renderer_set_ws_ablate(int mode) {
    GlContext &G = gl_context();
    G.ws_ablate = mode >= 0 && mode <= 3 ? mode : 0;
    return 0;
}
int gl_renderer_get_ws_ablate(void) { return gl_context().ws_ablate; }

} // extern "C"
