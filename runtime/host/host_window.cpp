// The session window's rules: size, context attributes, fullscreen modes
// and the icon.
#include "host/host_window.h"


#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "config/runtime_files.h"
#include "platform/image_decode.h"

namespace fs = std::filesystem;


// The state a window starts in before any mode change: zeroed, so mode is 0 and no size is saved,
// with border, resizing and cursor on. Mode 0 is what makes the next psx_window_fullscreen_set
// record the window's real values over these.
extern "C" PsxWindowFullscreen psx_window_fullscreen_initial(void) {
    PsxWindowFullscreen fs{};
    fs.bordered = fs.resizable = fs.cursor_visible = 1;
    return fs;
}

// Asks for a 3.3 core context. SDL reads these attributes when it creates the window and context,
// so they must be set before qv_sdl_create_window.
extern "C" void configure_core_gl_context_attributes(void) {
    qv_sdl_gl_set_attribute(QV_SDL_GL_CONTEXT_PROFILE_MASK, QV_SDL_GL_CONTEXT_PROFILE_CORE);
    qv_sdl_gl_set_attribute(QV_SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    qv_sdl_gl_set_attribute(QV_SDL_GL_CONTEXT_MINOR_VERSION, 3);
    qv_sdl_gl_set_attribute(QV_SDL_GL_DOUBLEBUFFER, 1);
    qv_sdl_gl_set_attribute(QV_SDL_GL_STENCIL_SIZE, 8);
}

// Takes a wanted width in *w (zero or less picks the default) and writes both sides back; the
// incoming *h is never read. bw and bh are the usable desktop, and if either is not positive only
// the minimum width applies. At 4:3 with bh 1440 the default is 4 * (1440 / 360) * 240 / 3 = 1280,
// giving 1280x960.
extern "C" void clamp_window_aspect_in(int *w, int *h, int num, int den, int bw, int bh) {
    if (!w || !h) return;
    if (num <= 0 || den <= 0) num = 4, den = 3;
    const int req = *w;
    int width;
    if (bw > 0 && bh > 0) {
        // The default is the largest multiple of 240 lines not above two
        // thirds of the usable height (480 lines below 720).
        if (req <= 0)
            width = bh >= 720 ? num * (bh / 360) * 240 / den : num * 480 / den;
        else
            width = req;
        // The minimum comes before the desktop limits, so on a very small desktop the limits win
        // and the window may be narrower than 640.
        if (width < 640) width = 640;
        if (width > bw) width = bw;
        // Width gives way when the height would not fit: 1920 at 4:3 needs 1440 lines, so with bh
        // 1040 it becomes 4 * 1040 / 3 = 1386 and the height 1039. Rounding down keeps the height
        // within bh.
        if ((long)den * width / num > bh) width = (int)((long)num * bh / den);
    } else {
        width = req <= 0 ? num * 480 / den : req;
        if (width < 640) width = 640;
    }
    *w = width;
    *h = (int)((long)den * width / num);
}

extern "C" void clamp_window_aspect(int *w, int *h, int num, int den) {
    QvSdlRect r{};
    const QvSdlDisplayId d = qv_sdl_get_primary_display();
    // A zero rectangle selects the branch without desktop limits.
    if (!d || !qv_sdl_get_display_usable_bounds(d, &r)) r = QvSdlRect{};
    clamp_window_aspect_in(w, h, num, den, r.w, r.h);
}

// Height in physical pixels, rounded to nearest: a mode of 1080 at density 1.5 gives 1620. Returns
// 0 when no display or mode can be read.
extern "C" int psx_sdl_display_pixel_height(QvSdlWindow *window) {
    QvSdlDisplayId d = window ? qv_sdl_get_display_for_window(window) : 0;
    if (!d) d = qv_sdl_get_primary_display();
    QvSdlDisplayMode m;
    if (!d || !qv_sdl_get_current_display_mode(d, &m)) return 0;
    const float density = m.pixel_density > 0 ? m.pixel_density : 1.0f;
    const int h = (int)((float)m.h * density + 0.5f);
    return h > 0 ? h : 0;
}

namespace {

// Leaves any fullscreen state and sets the fullscreen mode to use next
// (null: none).
bool leave_fullscreen(QvSdlWindow *window, const QvSdlDisplayMode *mode) {
    return qv_sdl_set_window_fullscreen(window, 0) && qv_sdl_set_window_fullscreen_mode(window, mode);
}

// The exclusive mode: the desktop's size and refresh, or a requested
// refresh at exactly that size within 0.2 %.
bool exclusive_mode(QvSdlWindow *window, QvSdlDisplayMode *out) {
    const QvSdlDisplayId d = qv_sdl_get_display_for_window(window);
    QvSdlDisplayMode desk;
    if (!d || !qv_sdl_get_desktop_display_mode(d, &desk)) return false;
    // This match at the desktop's refresh stays in *out unless the requested refresh passes every
    // test below.
    if (!qv_sdl_get_closest_fullscreen_display_mode(d, desk.w, desk.h, desk.refresh_rate, 1, out)) return false;
    if (const char *v = std::getenv("PSX_EXCLUSIVE_REFRESH_HZ"); v && *v) {
        char *end = nullptr;
        const double want = std::strtod(v, &end);
        QvSdlDisplayMode alt;
        // The closest mode may be far from the request, hence the checks on the result. A request
        // of 60 allows a difference of 0.12, so 59.94 is accepted.
        if (end != v && want >= 30.0 && want <= 1000.0 &&
            qv_sdl_get_closest_fullscreen_display_mode(d, desk.w, desk.h, (float)want, 1, &alt) && alt.w == desk.w &&
            alt.h == desk.h && std::fabs(alt.refresh_rate - want) <= want * 0.002)
            *out = alt;
    }
    return true;
}

// Puts back the recorded border, resizability, size and position.
bool restore_windowed_geometry(QvSdlWindow *window, const PsxWindowFullscreen &fs) {
    // The window must be back in its normal state before size and position are set. The first
    // failing call ends the chain, and a size that was never recorded is skipped.
    return qv_sdl_restore_window(window) && qv_sdl_sync_window(window) &&
           qv_sdl_set_window_bordered(window, fs.bordered) && qv_sdl_set_window_resizable(window, fs.resizable) &&
           (fs.saved_w <= 0 || fs.saved_h <= 0 || qv_sdl_set_window_size(window, fs.saved_w, fs.saved_h)) &&
           qv_sdl_set_window_position(window, fs.saved_x, fs.saved_y);
}

} // namespace

// Modes: 0 windowed, 1 borderless over the whole display, 2 exclusive. Returns 0 when the mode is
// reached or already set, -1 otherwise; fs->mode changes only on success.
extern "C" int psx_window_fullscreen_set(QvSdlWindow *window, PsxWindowFullscreen *fs, int mode) {
    if (!window || !fs || mode < 0 || mode > 2) return -1;
    if (mode == fs->mode) return 0;
    // Recorded only when leaving the windowed state. Going from 1 to 2 must keep the earlier
    // values, or the fullscreen geometry would replace the windowed one.
    if (fs->mode == 0) {
        const uint64_t flags = qv_sdl_get_window_flags(window);
        fs->resizable = (flags & QV_SDL_WINDOW_RESIZABLE) != 0;
        fs->was_maximized = (flags & QV_SDL_WINDOW_MAXIMIZED) != 0;
        fs->bordered = (flags & QV_SDL_WINDOW_BORDERLESS) == 0;
        // Undone first so that the position and size read below are the normal ones, not the
        // maximized ones; the sync waits for the window system to apply it.
        if (fs->was_maximized) {
            qv_sdl_restore_window(window);
            qv_sdl_sync_window(window);
        }
        qv_sdl_get_window_position(window, &fs->saved_x, &fs->saved_y);
        qv_sdl_get_window_size(window, &fs->saved_w, &fs->saved_h);
        fs->cursor_visible = qv_sdl_cursor_visible() != 0;
    }
    if (mode == 1) {
        const QvSdlDisplayId d = qv_sdl_get_display_for_window(window);
        QvSdlRect b;
        if (!d || !qv_sdl_get_display_bounds(d, &b)) return -1;
        if (!leave_fullscreen(window, nullptr)) return -1;
        qv_sdl_restore_window(window);
        qv_sdl_sync_window(window);
        qv_sdl_set_window_bordered(window, 0);
        qv_sdl_set_window_resizable(window, 0);
        qv_sdl_set_window_position(window, b.x, b.y);
        qv_sdl_set_window_size(window, b.w, b.h);
        qv_sdl_sync_window(window);
        qv_sdl_hide_cursor();
        fs->mode = 1;
        return 0;
    }
    QvSdlDisplayMode m{};
    // Looked up before the current fullscreen state is left, so a failed lookup keeps the current
    // mode.
    if (mode == 2 && !exclusive_mode(window, &m)) return -1;
    if (!leave_fullscreen(window, mode == 2 ? &m : nullptr)) return -1;
    // Exclusive mode passes through here too, which drops the borderless mode's size and missing
    // border before fullscreen is entered.
    if (!restore_windowed_geometry(window, *fs)) return -1;
    if (mode == 0) {
        // Maximized only after the saved geometry is back, so that un-maximizing later returns to
        // it.
        if (fs->was_maximized) qv_sdl_maximize_window(window);
        fs->mode = 0;
        if (fs->cursor_visible)
            qv_sdl_show_cursor();
        else
            qv_sdl_hide_cursor();
        return 0;
    }
    if (!qv_sdl_set_window_fullscreen(window, 1)) return -1;
    fs->mode = 2;
    qv_sdl_hide_cursor();
    return 0;
}

// The search runs once, on the first call; later calls ignore argv0 and get the same pointer,
// which the caller must not free. An empty string means no icon was found.
extern "C" const char *psx_window_icon_path(const char *argv0) {
    static const std::string path = [argv0] {
        const fs::path base = exe_dir_from_argv(argv0 && *argv0 ? argv0 : nullptr);
        for (const fs::path &c : {base / "assets" / "quorvalen.png", base / "quorvalen.png",
                                  base / ".." / "assets" / "quorvalen.png"}) {
            std::error_code ec;
            // With the error code, a path that cannot be queried counts as absent instead of
            // throwing.
            if (fs::is_regular_file(c, ec)) return c.string();
        }
        return std::string();
    }();
    return path.c_str();
}

extern "C" void psx_apply_window_icon(QvSdlWindow *window, const char *argv0) {
    if (!window) return;
    const char *path = psx_window_icon_path(argv0);
    if (!*path) return;
    // The program's own PNG; still read as any outside image.
    const PsxImageLimits limits{kPsxImagePng, 1024, 4ull << 20};
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    std::string error;
    // A failed decode is not reported; the window just keeps its default icon.
    if (psx_image_decode_file(path, limits, rgba, w, h, error)) qv_sdl_set_window_icon_rgba(window, rgba.data(), w, h);
}

extern "C" QvSdlWindow *psx_window_create(const PsxWindowRequest *req, char *err, int err_cap) {
    if (err && err_cap > 0) err[0] = '\0';
    if (!req) return nullptr;
    uint64_t flags = QV_SDL_WINDOW_RESIZABLE;
    // Cleared on each creation, since only an OpenGL window with high density sets it.
    host_window().hidpi = 0;
    if (req->renderer == 1) {
        configure_core_gl_context_attributes();
        flags |= QV_SDL_WINDOW_OPENGL;
        if (req->high_density) {
            flags |= QV_SDL_WINDOW_HIGH_PIXEL_DENSITY;
            host_window().hidpi = 1;
        }
    } else if (req->renderer == 2) {
        flags |= QV_SDL_WINDOW_VULKAN;
    }
    if (req->hidden) flags |= QV_SDL_WINDOW_HIDDEN;
    // Only the width is requested; the height follows from the aspect.
    int w = req->width, h = 0;
    clamp_window_aspect(&w, &h, req->aspect_num, req->aspect_den);
    QvSdlWindow *window = qv_sdl_create_window(req->title, w, h, flags);
    if (!window) {
        if (err && err_cap > 0) std::snprintf(err, (size_t)err_cap, "%s", qv_sdl_get_error());
        return nullptr;
    }
    host_window().window = window;
    psx_apply_window_icon(window, req->argv0);
    host_window().fullscreen = psx_window_fullscreen_initial();
    // The configured mode is where the fullscreen hotkey goes from the
    // windowed state (borderless when the window starts windowed).
    host_window().fullscreen_mode = req->fullscreen_mode;
    // A hidden window stays windowed, though its configured mode is still kept for the hotkey.
    const int mode = req->hidden ? 0 : req->fullscreen_mode;
    // A failure here is only printed: the window is still returned, and err stays empty.
    if (mode != 0 && psx_window_fullscreen_set(window, &host_window().fullscreen, mode) != 0)
        std::printf("Fullscreen setup failed: %s\n", qv_sdl_get_error());
    return window;
}

extern "C" void psx_window_destroy(void) {
    qv_sdl_destroy_window(host_window().window);
    host_window().window = nullptr;
    // Reset so that the next window records its own geometry instead of inheriting this one's.
    host_window().fullscreen = psx_window_fullscreen_initial();
}
