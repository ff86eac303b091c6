/* The session window: its initial size for a display aspect, its OpenGL
 * context attributes, the three fullscreen modes with the windowed
 * geometry kept across them, the pixel height of its display, and the
 * application icon. The session set-up creates the window through
 * psx_window_create; the fullscreen hotkey and the video settings switch
 * modes with psx_window_fullscreen_set. Main thread only. */
#ifndef PSX_HOST_WINDOW_H
#define PSX_HOST_WINDOW_H

#include <stdint.h>

#include "platform/sdl_seam.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxWindowFullscreen {
    int32_t mode; /* 0 windowed, 1 borderless over the display, 2 exclusive */
    int32_t saved_x, saved_y, saved_w, saved_h;
    uint8_t was_maximized, bordered, resizable, cursor_visible;
} PsxWindowFullscreen;

/* The session's window: one record of the session's
 * (host/frame_session.h), set anew when the session is torn down. */
typedef struct HostWindow {
    QvSdlWindow *window = nullptr; /* null before the set-up creates it */
    PsxWindowFullscreen fullscreen = {0, 0, 0, 0, 0, 0, 1, 1, 1};
    /* The configured fullscreen mode the hotkey switches to from windowed
     * (1 borderless, 2 exclusive; 0 = 1): the window's at its creation,
     * then the one the settings choose. */
    int fullscreen_mode = 0;
    int hidpi = 0; /* the window was created with high pixel density */
    QvSdlWindow *hidden_gl_window = nullptr; /* a headless OpenGL run's; never shown */
} HostWindow;

HostWindow &host_window(void);

/* The record as a session starts: windowed, bordered, resizable, cursor shown. */
PsxWindowFullscreen psx_window_fullscreen_initial(void);

/* Core profile 3.3, double buffered, 8-bit stencil; before an OpenGL window. */
void configure_core_gl_context_attributes(void);

/* A window size with aspect num:den fitting the primary display's usable
 * area; *w in is the requested width (0 or less = default). */
void clamp_window_aspect(int *w, int *h, int num, int den);
/* The same rule over a given usable area (bw x bh; 0 = unknown). */
void clamp_window_aspect_in(int *w, int *h, int num, int den, int bw, int bh);

/* Pixel height of the window's display (the primary one for a null
 * window or an unknown display); 0 when unknown. */
int psx_sdl_display_pixel_height(QvSdlWindow *window);

/* Switches to mode 0, 1 or 2: 0 on success or when already in force,
 * -1 on failure, for a null window or a mode above 2 (mode unchanged). */
int psx_window_fullscreen_set(QvSdlWindow *window, PsxWindowFullscreen *fs, int mode);

/* The icon file's path ("quorvalen.png" beside the program, in its
 * assets folder or the one above), or "" when there is none; searched
 * once per process. */
const char *psx_window_icon_path(const char *argv0);
/* Loads the icon and puts it on the window; any failure leaves none. */
void psx_apply_window_icon(QvSdlWindow *window, const char *argv0);

/* What the session set-up asks of its window. */
typedef struct PsxWindowRequest {
    const char *title;
    const char *argv0;
    int width;           /* configured width, 0 or less = default */
    int aspect_num, aspect_den;
    int renderer;        /* 0 software, 1 OpenGL, 2 Vulkan */
    int high_density;    /* OpenGL: the renderer applies a scale above 1 or matches the display */
    int hidden;          /* hidden window: forces windowed mode */
    int fullscreen_mode; /* 0, 1 or 2 */
} PsxWindowRequest;

/* Creates host_window().window by the window rules: flags for the renderer, the
 * clamped size, the icon, the fullscreen record and the configured mode.
 * Null (with SDL's reason in err) when SDL cannot make the window; a
 * failed fullscreen switch only prints "Fullscreen setup failed: ...". */
QvSdlWindow *psx_window_create(const PsxWindowRequest *req, char *err, int err_cap);
/* Destroys host_window().window (after the renderer that draws into it). */
void psx_window_destroy(void);

#ifdef __cplusplus
}
#endif

#endif
