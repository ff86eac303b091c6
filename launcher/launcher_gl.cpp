/*
 * Fetches the GL functions it needs at run time into one static table, then uses them to turn
 * image files into textures, clear the window and save the framebuffer as a PNG. launcher_gl_load
 * has to succeed first: until then s_loaded is false and the other calls return without touching
 * GL. Pixels come from the launcher_image functions and belong to this code only until the upload
 * is done.
 */
#include "launcher/launcher_gl.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/launcher_image.h"
#include "platform/png_write.h"
#include "platform/sdl_seam.h"

namespace {

// A failed load can leave this table partly filled, so calls are gated on s_loaded and not on
// single pointers.
struct GlEntries {
    PFNGLVIEWPORTPROC Viewport;
    PFNGLCLEARCOLORPROC ClearColor;
    PFNGLCLEARPROC Clear;
    PFNGLPIXELSTOREIPROC PixelStorei;
    PFNGLREADPIXELSPROC ReadPixels;
    PFNGLGETINTEGERVPROC GetIntegerv;
    PFNGLGENTEXTURESPROC GenTextures;
    PFNGLBINDTEXTUREPROC BindTexture;
    PFNGLTEXPARAMETERIPROC TexParameteri;
    PFNGLTEXIMAGE2DPROC TexImage2D;
    PFNGLDELETETEXTURESPROC DeleteTextures;
    PFNGLFINISHPROC Finish;
} gl;
bool s_loaded = false;

template <typename T> bool find(T &slot, const char *name) {
    slot = reinterpret_cast<T>(qv_sdl_gl_get_proc_address(name));
    return slot != nullptr;
}

// Both public loaders end here. The record is reset before anything can fail, so a failed load
// leaves name 0. A texture name it still held is overwritten, not deleted, so the caller frees it
// first.
int texture_from(LauncherTexture *t, const char *path, int tolerance, bool keyed) {
    if (!t) return 0;
    *t = LauncherTexture{};
    if (!s_loaded) return 0;
    int w = 0, h = 0;
    uint8_t *px = launcher_image_load_rgba_limited(path, launcher_gl_max_texture_size(), &w, &h);
    if (!px) return 0;
    // Keying changes alpha in the pixel buffer, so it has to come before the upload.
    if (keyed) launcher_image_apply_colorkey(px, w, h, tolerance);
    GLuint name = 0;
    gl.GenTextures(1, &name);
    gl.BindTexture(GL_TEXTURE_2D, name);
    // Only level 0 is uploaded; GL's default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    // glTexImage2D has copied the pixels by the time it returns, so the buffer can go.
    launcher_image_free(px);
    t->name = name, t->width = w, t->height = h;
    return name != 0;
}

} // namespace

extern "C" {

int launcher_gl_load(void) {
    // The chain stops at the first name not found, leaving the later slots as they were.
    s_loaded = find(gl.Viewport, "glViewport") && find(gl.ClearColor, "glClearColor") && find(gl.Clear, "glClear") &&
               find(gl.PixelStorei, "glPixelStorei") && find(gl.ReadPixels, "glReadPixels") &&
               find(gl.GetIntegerv, "glGetIntegerv") && find(gl.GenTextures, "glGenTextures") &&
               find(gl.BindTexture, "glBindTexture") && find(gl.TexParameteri, "glTexParameteri") &&
               find(gl.TexImage2D, "glTexImage2D") && find(gl.DeleteTextures, "glDeleteTextures") &&
               find(gl.Finish, "glFinish");
    return s_loaded;
}

void launcher_gl_clear(int w, int h, const float c[4]) {
    if (!s_loaded) return;
    gl.Viewport(0, 0, w, h);
    gl.ClearColor(c[0], c[1], c[2], c[3]);
    gl.Clear(GL_COLOR_BUFFER_BIT);
}

int launcher_gl_max_texture_size(void) {
    if (!s_loaded) return 0;
    GLint v = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
    return v;
}

int launcher_texture_load(LauncherTexture *t, const char *path) { return texture_from(t, path, 0, false); }
int launcher_texture_load_colorkey(LauncherTexture *t, const char *path, int tolerance) {
    return texture_from(t, path, tolerance, true);
}

// Clearing name makes a second call do nothing; width and height keep their values.
void launcher_texture_free(LauncherTexture *t) {
    if (!t || !t->name) return;
    if (s_loaded) {
        GLuint name = t->name;
        gl.DeleteTextures(1, &name);
    }
    t->name = 0;
}

int launcher_capture_png(const char *path, int width, int height) {
    const char *shown = path ? path : "";
    if (!s_loaded || !path || !*path || width < 1 || height < 1) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", shown);
        return 0;
    }
    // Each factor is widened to size_t before multiplying, so a large frame does not overflow int.
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4), rgb(size_t(width) * size_t(height) * 3);
    gl.Finish();
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL's rows start at the bottom; the file's at the top.
    for (int y = 0; y < height; y++) {
        // With height 3, file row 0 is taken from GL row 2 and file row 2 from GL row 0. The copy
        // below takes 3 of every 4 bytes, dropping alpha.
        const uint8_t *src = &rgba[size_t(height - 1 - y) * size_t(width) * 4];
        uint8_t *dst = &rgb[size_t(y) * size_t(width) * 3];
        for (int x = 0; x < width; x++) std::memcpy(dst + x * 3, src + x * 4, 3);
    }
    char err[256] = {};
    if (!png_publish(path, rgb.data(), width, height, 3, err, sizeof err)) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return 0;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}

} // extern "C"
