// The HD FMV frame on the OpenGL CPU-picture present: the frame the pack
// hands back for a 24-bit picture is fitted by its own aspect and drawn in
// place of the game's picture. The texture is re-uploaded only when the
// frame's serial changes. Runs on the thread that owns the GL context.
#include "fmvhd/fmv_hd.h"
#include "gl/gl_internal.h"
#include "gl/gl_rt_internal.h"
#include "gl/gl_present.h"

namespace {

// The context record's HD FMV texture.
glr::GlFmvHdObjects &fmv_gl() { return glr::g_gl_context.fmv_hd; }

void upload(const FmvHdFrame &f) {
    using namespace glr;
    GlFmvHdObjects &o = fmv_gl();
    const bool fresh = !o.tex;
    if (fresh) {
        p_glGenTextures(1, &o.tex);
        p_glBindTexture(GL_TEXTURE_2D, o.tex);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    p_glBindTexture(GL_TEXTURE_2D, o.tex);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (!fresh && o.w == f.width && o.h == f.height) {
        if (o.serial != f.serial)
            p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, f.width, f.height, GL_RGBA, GL_UNSIGNED_BYTE, f.pixels);
    } else {
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, f.width, f.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, f.pixels);
        o.w = f.width;
        o.h = f.height;
    }
    o.serial = f.serial;
}

} // namespace

extern "C" void fmv_hd_forget_gl_objects(void) { fmv_gl() = glr::GlFmvHdObjects{}; }

extern "C" int fmv_hd_present_frame(const uint32_t *pixels, int w, int h, int visible_w, const FmvHdTiming *timing,
                                    int W, int H, PresentRect *dst) {
    FmvHdFrame f{};
    if (!gpu_fmv_hd_lookup(pixels, w, h, visible_w, timing, &f)) return 0;
    upload(f);
    PresentRect r{};
    present_fit_aspect(W, H, f.width, f.height, &r);
    present_target_quad(fmv_gl().tex, f.width, f.height, 0, 0, f.width, f.height, 1, r.x, r.y, r.w, r.h, 1, 1, 1);
    if (dst) *dst = r;
    return 1;
}

extern "C" int gl_renderer_fmv_hd_debug_json(char *buf, int size) {
    glr::rth_take("fmv_hd_debug_json");
    return size > 0 ? gpu_fmv_hd_debug_json(buf, (size_t)size) : 0;
}
