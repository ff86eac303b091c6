/* The OpenGL side of the headset bridge (gl/openxr_bridge.h): the
 * mod calls, each taking the GL context first, the native-surface
 * settings, and the copies that fill a swapchain image from the published
 * stereo pair's eye or from the window's native picture. GL-owning thread
 * only. */
#ifndef PSX_GL_RENDER_PASS_XR_H
#define PSX_GL_RENDER_PASS_XR_H

#include <stdint.h>

#include "gl/openxr_bridge.h"

#ifdef __cplusplus
extern "C" {
#endif

int psx_mod_openxr_enable(int on);
uint64_t psx_mod_openxr_recenter(void);
int psx_mod_openxr_quad(double distance_m, double width_m, double height_m);
int psx_mod_openxr_surface(const PsxOpenXrSurface *surface);
int psx_mod_openxr_native_surface(double distance_m, double width_m, double units_per_meter);
int psx_mod_openxr_begin(unsigned width, unsigned height, double units_per_meter);
int psx_mod_openxr_view(unsigned eye, const void *out);
int psx_mod_openxr_input(PsxOpenXrInput *io);
int psx_mod_openxr_hands(PsxOpenXrHands *io);
int psx_mod_openxr_end(int submit);

/* Draws texture over the bound draw framebuffer's (0, 0, width, height):
 * flip turns it upside down, gamma != 1 applies 1/gamma, linear converts
 * sRGB to linear. Every state touched is put back; 0 without the program. */
int openxr_color_draw(uint32_t texture, int width, int height, int flip, float gamma, int linear);
/* The overlay surfaces drawn into the published eye: 1 at once when none
 * is stored (GL untouched). */
int openxr_surface_draw(unsigned eye);
/* The copy callbacks; the _as forms take the swapchain's GL internal
 * format instead of the bridge's statistics. */
int openxr_copy_eye(unsigned eye, uint32_t texture, unsigned width, unsigned height);
int openxr_copy_eye_as(unsigned eye, uint32_t texture, unsigned width, unsigned height, int64_t format);
int openxr_copy_native(unsigned eye, uint32_t texture, unsigned width, unsigned height);
int openxr_copy_native_as(unsigned eye, uint32_t texture, unsigned width, unsigned height, int64_t format);
/* An empty operation with no caller. */
void gl_perf_mirror_begin(void);

#ifdef __cplusplus
}
#endif

#endif
