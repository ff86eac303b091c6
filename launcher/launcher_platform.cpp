/*
 * Opens, measures, presents and closes an SDL window with its OpenGL context, keeping the handles
 * and sizes in the caller's record. Opening has a fixed order: SDL start, a check that the video
 * driver can show a window, GL attributes, window, context, then a second sizing pass against the
 * screen the window landed on. Sizes come in window units, pixels and logical units; the refresh
 * relates them and has to run again after a size change, or the record keeps old numbers.
 * Environment variables can override scale and bounds. One file-wide flag decides whether closing
 * also quits SDL.
 */
#include "launcher/launcher_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_files.h"
#include "launcher/launcher_image.h"
#include "launcher/launcher_timing.h"

namespace {

bool s_quit_sdl = false;

// The comparison is exact: "dummy" passes when SDL_VIDEODRIVER is "dummy", but not when it is
// unset or holds a list such as "x11,dummy". A null driver is refused even if one was requested.
bool drawable_driver(const char *driver, const char *requested) {
    if (!driver) return false;
    const bool nowhere = std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
                         std::strcmp(driver, "evdev") == 0;
    return !nowhere || (requested && std::strcmp(requested, driver) == 0);
}

// Forced bounds win over the real display and sit at origin 0,0. With no window yet the primary
// display is measured. On failure w and h are left as they were, so a caller must test the result
// before using them.
bool usable_bounds(QvSdlWindow *window, int *w, int *h, int *x, int *y) {
    *x = *y = 0;
    if (launcher_platform_forced_bounds(std::getenv("LNG_FORCE_USABLE_BOUNDS"), w, h)) return true;
    QvSdlDisplayId id = window ? qv_sdl_get_display_for_window(window) : qv_sdl_get_primary_display();
    QvSdlRect r{};
    if (!id || !qv_sdl_get_display_usable_bounds(id, &r) || r.w <= 0 || r.h <= 0) return false;
    *w = r.w, *h = r.h, *x = r.x, *y = r.y;
    return true;
}

} // namespace

extern "C" {

int launcher_platform_forced_bounds(const char *text, int *w, int *h) {
    int a = 0, b = 0;
    // "1280x720" gives both numbers; text after them is ignored. The outputs are written only once
    // both have proved positive.
    if (!text || std::sscanf(text, "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return 0;
    *w = a, *h = b;
    return 1;
}

float launcher_platform_scale(const char *forced, float display_scale) {
    if (forced && *forced) {
        // Text that is no number parses as 0 and falls to 1. So "1.5" gives 1.5, while "5" gives 1
        // and is not cut down to 4.
        const float f = std::strtof(forced, nullptr);
        return f > 1.0f && f <= 4.0f ? f : 1.0f;
    }
    return display_scale > 0.0f ? display_scale : 1.0f;
}

void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit != 0; }

// Example without system scaling: window and pixels both 1920x1080 at scale 1.5 give a logical
// size of 1280x720 and a ratio of 1.5. If the system scales, say 1280x720 units on 2560x1440
// pixels, the logical size stays at the window's and the ratio is 1.
void launcher_platform_refresh_metrics(LauncherPlatform *p) {
    if (!p || !p->window) return;
    int ww = 0, wh = 0, pw = 0, ph = 0;
    qv_sdl_get_window_size(p->window, &ww, &wh);
    qv_sdl_get_window_size_in_pixels(p->window, &pw, &ph);
    const float scale = launcher_platform_scale(std::getenv("LNG_FORCE_SCALE"), qv_sdl_get_window_display_scale(p->window));
    int lw = ww, lh = wh;
    // A system that does not scale windows itself: the UI scale makes the
    // logical size smaller than the pixels.
    if (scale > 1.0f && ww == pw && wh == ph) lw = int(float(pw) / scale), lh = int(float(ph) / scale);
    p->pixel_width = pw, p->pixel_height = ph;
    p->logical_width = lw, p->logical_height = lh;
    p->window_to_logical = lw > 0 ? float(ww) / float(lw) : 1.0f;
    p->ui_scale = scale;
}

int launcher_platform_open(LauncherPlatform *p, const char *title, int logical_width, int logical_height) {
    if (!p) return 0;
    std::memset(p, 0, sizeof *p);
    launcher_boot_timing_mark("rui:platform_open:begin");
    qv_sdl_set_main_ready();
    qv_sdl_set_hint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    if (!qv_sdl_init(QV_SDL_INIT_VIDEO | QV_SDL_INIT_GAMEPAD | QV_SDL_INIT_SENSOR)) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", qv_sdl_get_error());
        return 0;
    }
    // Without a display SDL falls back to a driver that draws nowhere; a
    // launcher window there would wait for a user who cannot see it. Only
    // a driver asked for by name (SDL_VIDEODRIVER) is taken.
    if (!drawable_driver(qv_sdl_current_video_driver(), std::getenv("SDL_VIDEODRIVER"))) {
        std::fprintf(stderr, "[launcher] no display to show the launcher on (SDL video driver %s)\n",
                     qv_sdl_current_video_driver() ? qv_sdl_current_video_driver() : "none");
        if (s_quit_sdl) qv_sdl_quit();
        return 0;
    }
    int major = 0, minor = 0, patch = 0;
    const char *revision = "";
    qv_sdl_get_version(&major, &minor, &patch, &revision);
    std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", major, minor, patch, revision ? revision : "");

    // SDL applies these when it creates the window and the context, so they have to be set before
    // either exists.
    qv_sdl_gl_set_attribute(QV_SDL_GL_DOUBLEBUFFER, 1);
    qv_sdl_gl_set_attribute(QV_SDL_GL_DEPTH_SIZE, 0);
    qv_sdl_gl_set_attribute(QV_SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    qv_sdl_gl_set_attribute(QV_SDL_GL_CONTEXT_MINOR_VERSION, 3);
    qv_sdl_gl_set_attribute(QV_SDL_GL_CONTEXT_PROFILE_MASK, QV_SDL_GL_CONTEXT_PROFILE_CORE);
    uint64_t flags = QV_SDL_WINDOW_OPENGL | QV_SDL_WINDOW_RESIZABLE | QV_SDL_WINDOW_HIGH_PIXEL_DENSITY;
    const char *script = std::getenv("LNG_SCRIPT"), *hidden = std::getenv("LNG_TEST_HIDDEN");
    // Hiding takes both variables, so a scripted run stays visible unless it asks otherwise.
    if (script && *script && hidden && *hidden) flags |= QV_SDL_WINDOW_HIDDEN;

    int bw = 0, bh = 0, bx = 0, by = 0;
    const bool have_bounds = usable_bounds(nullptr, &bw, &bh, &bx, &by);
    int w = logical_width, h = logical_height;
    if (have_bounds) launcher_fit_initial_size(logical_width, logical_height, bw, bh, &w, &h);

    p->window = qv_sdl_create_window(title ? title : "Launcher", w, h, flags);
    if (p->window) p->gl_context = qv_sdl_gl_create_context(p->window);
    if (!p->window || !p->gl_context) {
        std::fprintf(stderr, "[launcher] OpenGL 3.%d window/context failed: %s\n", 3, qv_sdl_get_error());
        // After this branch both handles are null, so a later close finds nothing to destroy and
        // does not quit SDL a second time.
        if (p->window) qv_sdl_destroy_window(p->window);
        p->window = nullptr;
        if (s_quit_sdl) qv_sdl_quit();
        return 0;
    }
    qv_sdl_gl_make_current(p->window, p->gl_context);
    // The swap interval belongs to the current context, hence the call after making it current.
    qv_sdl_gl_set_swap_interval(1);
    p->logical_width = w, p->logical_height = h;
    launcher_platform_refresh_metrics(p);

    // Fit to the screen the window landed on.
    const int want_w = int(float(p->logical_width) * p->window_to_logical);
    const int want_h = int(float(p->logical_height) * p->window_to_logical);
    if (!usable_bounds(p->window, &bw, &bh, &bx, &by)) {
        if (p->window_to_logical != 1.0f) {
            qv_sdl_set_window_size(p->window, want_w, want_h);
            launcher_platform_refresh_metrics(p);
        }
    } else {
        // 16 logical units are kept free on each side: a ratio of 1.5 gives 2 * 24 = 48 window
        // units. A screen smaller than the margin leaves nothing to fit into, and the wanted size
        // is then kept.
        const int margin = 2 * int(16.0f * p->window_to_logical);
        const int avail_w = bw - margin, avail_h = bh - margin;
        const bool fits = avail_w <= 0 || avail_h <= 0 || (want_w <= avail_w && want_h <= avail_h);
        // Each side is cut on its own. With 1248x688 available, a wanted 1280x680 becomes 1248x680
        // and the window is also maximized.
        const int nw = fits ? want_w : (want_w < avail_w ? want_w : avail_w);
        const int nh = fits ? want_h : (want_h < avail_h ? want_h : avail_h);
        qv_sdl_set_window_size(p->window, nw, nh);
        if (!fits) qv_sdl_maximize_window(p->window);
        int x = bx + (bw - nw) / 2, y = by + (bh - nh) / 2;
        // A window larger than the bounds would get a negative offset when centred; holding it at
        // the origin keeps its top left corner on the screen.
        if (x < bx) x = bx;
        if (y < by) y = by;
        qv_sdl_set_window_position(p->window, x, y);
        launcher_platform_refresh_metrics(p);
    }
    launcher_boot_timing_mark("rui:platform_open:window+gl_ready");
    return 1;
}

void launcher_platform_present(LauncherPlatform *p) {
    if (p && p->window) qv_sdl_gl_swap_window(p->window);
}

void launcher_platform_set_icon(LauncherPlatform *p, const char *image_path) {
    if (!p || !p->window || !image_path || !*image_path) return;
    int w = 0, h = 0;
    uint8_t *px = launcher_image_load_rgba(image_path, &w, &h);
    if (!px) return;
    qv_sdl_set_window_icon_rgba(p->window, px, w, h);
    launcher_image_free(px);
}

void launcher_platform_close(LauncherPlatform *p) {
    if (!p) return;
    if (p->gl_context) {
        // The context is released before it is destroyed, and destroyed before the window it draws
        // to.
        qv_sdl_gl_make_current(p->window, nullptr);
        qv_sdl_gl_destroy_context(p->gl_context);
    }
    if (p->window) qv_sdl_destroy_window(p->window);
    // Read before the handle is cleared. A second close sees a null window and leaves SDL alone.
    const bool was_open = p->window != nullptr;
    p->gl_context = nullptr;
    p->window = nullptr;
    if (was_open && s_quit_sdl) qv_sdl_quit();
}

} // extern "C"
