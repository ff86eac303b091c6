/* The launcher's own window: an SDL window with an OpenGL 3.3 core
 * context, separate from the game's, sized for the screen it is on and
 * measured in logical UI units for the views. Reached only through the SDL
 * seam. Main thread only. */
#ifndef PSX_LAUNCHER_PLATFORM_H
#define PSX_LAUNCHER_PLATFORM_H

#include "platform/sdl_seam.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherPlatform {
    QvSdlWindow *window;       /* null when closed */
    QvSdlGlContext *gl_context; /* null when closed */
    int logical_width, logical_height;
    int pixel_width, pixel_height;
    float ui_scale;          /* 1 when unknown */
    float window_to_logical; /* window units per logical unit */
} LauncherPlatform;

/* Opens the window at the logical size, fitted to the usable screen:
 * non-zero on success; 0 with the reason printed. */
int launcher_platform_open(LauncherPlatform *p, const char *title, int logical_width, int logical_height);
void launcher_platform_refresh_metrics(LauncherPlatform *p);
void launcher_platform_present(LauncherPlatform *p);
/* Nothing happens without a window, a path or a decodable image. */
void launcher_platform_set_icon(LauncherPlatform *p, const char *image_path);
/* Safe on a partly opened or closed record. */
void launcher_platform_close(LauncherPlatform *p);
/* Non-zero: close shuts SDL down. */
void launcher_platform_set_quit_sdl(int quit);

/* The scale the UI is drawn at: LNG_FORCE_SCALE (above 1, at most 4,
 * else 1) when it is set, else the display's scale (1 when not positive). */
float launcher_platform_scale(const char *forced, float display_scale);
/* The usable bounds LNG_FORCE_USABLE_BOUNDS names ("WxH", both positive):
 * 1 with the size, else 0. */
int launcher_platform_forced_bounds(const char *text, int *w, int *h);

#ifdef __cplusplus
}
#endif

#endif
