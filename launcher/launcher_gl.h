/* The launcher's few OpenGL needs beside the views' toolkit: images made
 * into textures, the window cleared to a colour, and the drawable read back
 * as a PNG screenshot. Needs the launcher's context current on the calling
 * thread (the launcher's main thread). */
#ifndef PSX_LAUNCHER_GL_H
#define PSX_LAUNCHER_GL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherTexture {
    uint32_t name; /* 0: none (the load failed) */
    int32_t width, height;
} LauncherTexture;

/* Looks the entry points up in the current context: 1 when all were found. */
int launcher_gl_load(void);
void launcher_gl_clear(int pixel_width, int pixel_height, const float rgba[4]);
/* The driver's largest texture side; 0 before launcher_gl_load. */
int launcher_gl_max_texture_size(void);

int launcher_texture_load(LauncherTexture *texture, const char *path);
/* Pixels within tolerance of the first pixel's colour get alpha 0
 * (negative tolerance is taken as 0). */
int launcher_texture_load_colorkey(LauncherTexture *texture, const char *path, int tolerance);
void launcher_texture_free(LauncherTexture *texture);

/* Reads the lower-left width x height pixels of the framebuffer, top row
 * first, and publishes them as an RGB PNG at path: 1 on success. */
int launcher_capture_png(const char *path, int width, int height);

#ifdef __cplusplus
}
#endif

#endif
