// The SDL seam over SDL2: each call answers as the SDL3 call it stands
// for. Where SDL2 lacks a call (SDL_SyncWindow, a result from
// SDL_RenderPresent) the seam answers success; where it counts from 0
// (display indices) the seam counts from 1 and keeps 0 for "none".
#include "platform/sdl_seam.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/host_time.h"

// Scancodes cross the seam by plain cast in both directions, so the two sets of numbers have to
// agree. These samples from the range, and its end, stop the build if they drift apart.
static_assert((int)QV_SDL_SCANCODE_UP == (int)SDL_SCANCODE_UP && (int)QV_SDL_SCANCODE_RSHIFT == (int)SDL_SCANCODE_RSHIFT &&
                  (int)QV_SDL_SCANCODE_RETURN == (int)SDL_SCANCODE_RETURN &&
                  (int)QV_SDL_SCANCODE_COUNT == (int)SDL_NUM_SCANCODES,
              "scancodes are the USB usage numbers");
// Key events copy the key code and modifier bits without a table, which holds only while these
// values are equal.
static_assert((int)QV_SDL_KEY_ESCAPE == (int)SDLK_ESCAPE && (int)QV_SDL_KEY_RETURN == (int)SDLK_RETURN &&
                  (int)QV_SDL_KEY_BACKSPACE == (int)SDLK_BACKSPACE && (int)QV_SDL_KEY_RIGHT == (int)SDLK_RIGHT &&
                  (int)QV_SDL_KEY_UP == (int)SDLK_UP && (int)QV_SDL_KMOD_SHIFT == (int)KMOD_SHIFT &&
                  (int)QV_SDL_SCANCODE_SPACE == (int)SDL_SCANCODE_SPACE,
              "key codes and modifiers pass through unchanged");

namespace {

// The seam's handles are SDL2 pointers under another type, so these casts change no address and a
// null stays null. Callers of the seam never see the SDL2 types.
SDL_Window *win(QvSdlWindow *w) { return reinterpret_cast<SDL_Window *>(w); }
SDL_Renderer *ren(QvSdlRenderer *r) { return reinterpret_cast<SDL_Renderer *>(r); }
SDL_Texture *tex(QvSdlTexture *t) { return reinterpret_cast<SDL_Texture *>(t); }

// Surfaces owned by surface renderers, freed with their renderer.
struct OwnedSurface {
    // Null marks a free slot.
    SDL_Renderer *renderer;
    // The pixels the software renderer draws into; they must outlive it.
    SDL_Surface *surface;
};

// A virtual gamepad's joystick stays open here so the seam can set its
// buttons and axes.
struct VirtualPad {
    // The id in the seam's numbering, which is SDL2's plus one.
    uint32_t instance;
    // Non-null marks the slot as taken; attach and look-up both test this field.
    SDL_Joystick *joystick;
    // May be null, in which case rumble requests are accepted and dropped.
    QvSdlVirtualRumbleFn rumble;
    void *user;
};
constexpr int kMaxVirtualPads = 8;

// What the seam holds for the process: the surfaces its renderers own, the
// GL look-up filters a test puts in, the virtual pads it opened and the
// window that holds SDL2's one relative mouse mode.
struct SdlSeam {
    // Eight slots, so a ninth surface renderer alive at the same time is refused.
    OwnedSurface owned_surfaces[8] = {};
    // Null means the driver's own answer is passed on.
    QvSdlGlProcFilter gl_proc_filter = nullptr;
    QvSdlGlExtensionFilter gl_extension_filter = nullptr;
    // The address of a slot is given to SDL as the rumble callback's user data, so slots must not
    // move while a pad is attached; a fixed array ensures that.
    VirtualPad virtual_pads[kMaxVirtualPads] = {};
    // Null when no window holds the mode. It is compared by address, so it has to be cleared
    // before the window is destroyed.
    QvSdlWindow *relative_window = nullptr;
};
SdlSeam s_seam;

// SDL2's instance ids start at 0 (-1 = none); SDL3's never are 0.
uint32_t seam_id(SDL_JoystickID id) { return id < 0 ? 0u : (uint32_t)id + 1u; }

// Display id to SDL2 index; -1 when the id names no display.
int index_of(QvSdlDisplayId id) {
    // With two displays, ids 1 and 2 give indices 0 and 1, and id 3 gives -1. A count of zero or
    // an error makes each id invalid, so callers need only test for a negative index.
    const int n = SDL_GetNumVideoDisplays();
    if (id == 0 || n <= 0 || (int)id > n) return -1;
    return (int)id - 1;
}

// Fills the seam's mode from SDL2's. The driver pointer is carried along untouched so that
// from_mode can hand the same mode back to SDL2 later.
void to_mode(int index, const SDL_DisplayMode &m, QvSdlDisplayMode *out) {
    out->display = (QvSdlDisplayId)(index + 1);
    out->format = m.format;
    out->w = m.w;
    out->h = m.h;
    out->pixel_density = 1.0f;
    // SDL2 uses 0 for an unknown rate, and the seam keeps that meaning.
    out->refresh_rate = m.refresh_rate > 0 ? (float)m.refresh_rate : 0.0f;
    out->driver = m.driverdata;
}

SDL_DisplayMode from_mode(const QvSdlDisplayMode &m) {
    SDL_DisplayMode d{};
    d.format = m.format;
    d.w = m.w;
    d.h = m.h;
    // SDL2 holds whole hertz, so a fractional rate is rounded: 59.94 becomes 60.
    d.refresh_rate = (int)std::lround(m.refresh_rate);
    d.driverdata = m.driver;
    return d;
}

// Whether a window's fullscreen is exclusive (a mode was set) or the
// desktop's: SDL2 takes it as a flag of the fullscreen call, SDL3 as the
// window's fullscreen mode, so the seam keeps it with the window.
constexpr const char *kExclusiveKey = "qv.fullscreen.exclusive";

// Maps the seam's subsystem bits to SDL2's one by one; bits it does not know are dropped. Init and
// quit both use it, so a given mask starts and stops the same subsystems.
uint32_t init_flags(uint32_t subsystems) {
    uint32_t f = 0;
    if (subsystems & QV_SDL_INIT_AUDIO) f |= SDL_INIT_AUDIO;
    if (subsystems & QV_SDL_INIT_VIDEO) f |= SDL_INIT_VIDEO;
    if (subsystems & QV_SDL_INIT_GAMEPAD) f |= SDL_INIT_GAMECONTROLLER;
    if (subsystems & QV_SDL_INIT_EVENTS) f |= SDL_INIT_EVENTS;
    if (subsystems & QV_SDL_INIT_SENSOR) f |= SDL_INIT_SENSOR;
    return f;
}

} // namespace

extern "C" {

// SDL2 returns 0 for success and the seam returns non-zero, hence the comparison here and in the
// calls below. SDL counts subsystem starts, so each successful init needs its own quit with the
// same mask.
int qv_sdl_init(uint32_t subsystems) { return SDL_InitSubSystem(init_flags(subsystems)) == 0; }
void qv_sdl_quit_subsystem(uint32_t subsystems) { SDL_QuitSubSystem(init_flags(subsystems)); }

void qv_sdl_quit(void) { SDL_Quit(); }
const char *qv_sdl_get_error(void) { return SDL_GetError(); }
void qv_sdl_set_main_ready(void) { SDL_SetMainReady(); }
// Reports the SDL2 library loaded at run time, not the headers the program was built with. Each
// output pointer may be null.
void qv_sdl_get_version(int *major, int *minor, int *patch, const char **revision) {
    SDL_version v;
    SDL_GetVersion(&v);
    if (major) *major = v.major;
    if (minor) *minor = v.minor;
    if (patch) *patch = v.patch;
    if (revision) *revision = SDL_GetRevision();
}
// SDL refuses a hint when an environment variable of that name already overrides it, so 0 does not
// have to mean a bad name.
int qv_sdl_set_hint(const char *name, const char *value) { return SDL_SetHint(name, value) == SDL_TRUE; }
const char *qv_sdl_current_video_driver(void) { return SDL_GetCurrentVideoDriver(); }
uint64_t qv_sdl_get_ticks(void) { return SDL_GetTicks64(); }
uint64_t qv_sdl_get_performance_counter(void) { return SDL_GetPerformanceCounter(); }
uint64_t qv_sdl_get_performance_frequency(void) { return SDL_GetPerformanceFrequency(); }
void qv_sdl_tls_cleanup(void) { SDL_TLSCleanup(); }
// The release for memory that the seam hands out from SDL's allocator: mode lists, joystick id
// lists, mappings and pixel read-backs.
void qv_sdl_free(void *p) { SDL_free(p); }

// ---- displays ----------------------------------------------------------------

QvSdlDisplayId qv_sdl_get_primary_display(void) { return SDL_GetNumVideoDisplays() > 0 ? 1u : 0u; }

// Returns 0 both for a null window and when SDL2 cannot tell the display, so callers have one
// "none" value to test.
QvSdlDisplayId qv_sdl_get_display_for_window(QvSdlWindow *window) {
    if (!window) return 0;
    const int i = SDL_GetWindowDisplayIndex(win(window));
    return i < 0 ? 0u : (QvSdlDisplayId)(i + 1);
}

// The id is turned into an index first, and SDL2 is not asked when the id is unknown or out is
// null. On failure out is left untouched; the three display queries below behave the same way.
int qv_sdl_get_display_bounds(QvSdlDisplayId id, QvSdlRect *out) {
    const int i = index_of(id);
    SDL_Rect r;
    if (i < 0 || !out || SDL_GetDisplayBounds(i, &r) != 0) return 0;
    *out = QvSdlRect{r.x, r.y, r.w, r.h};
    return 1;
}

int qv_sdl_get_display_usable_bounds(QvSdlDisplayId id, QvSdlRect *out) {
    const int i = index_of(id);
    SDL_Rect r;
    if (i < 0 || !out || SDL_GetDisplayUsableBounds(i, &r) != 0) return 0;
    *out = QvSdlRect{r.x, r.y, r.w, r.h};
    return 1;
}

int qv_sdl_get_current_display_mode(QvSdlDisplayId id, QvSdlDisplayMode *out) {
    const int i = index_of(id);
    SDL_DisplayMode m;
    if (i < 0 || !out || SDL_GetCurrentDisplayMode(i, &m) != 0) return 0;
    to_mode(i, m, out);
    return 1;
}

int qv_sdl_get_desktop_display_mode(QvSdlDisplayId id, QvSdlDisplayMode *out) {
    const int i = index_of(id);
    SDL_DisplayMode m;
    if (i < 0 || !out || SDL_GetDesktopDisplayMode(i, &m) != 0) return 0;
    to_mode(i, m, out);
    return 1;
}

// Returns an array from SDL's allocator that the caller releases with qv_sdl_free. Null with a
// count of 0 covers an unknown display, a display without modes, and a failed allocation.
QvSdlDisplayMode *qv_sdl_get_fullscreen_display_modes(QvSdlDisplayId id, int *count) {
    if (count) *count = 0;
    const int i = index_of(id);
    const int n = i < 0 ? 0 : SDL_GetNumDisplayModes(i);
    if (n <= 0) return nullptr;
    auto *modes = static_cast<QvSdlDisplayMode *>(SDL_calloc((size_t)n, sizeof(QvSdlDisplayMode)));
    if (!modes) return nullptr;
    int got = 0;
    for (int k = 0; k < n; k++) {
        SDL_DisplayMode m;
        // Modes that cannot be read are skipped and the array stays packed: if 1 of 10 fails,
        // count is 9 and the last element is unused.
        if (SDL_GetDisplayMode(i, k, &m) == 0) to_mode(i, m, &modes[got++]);
    }
    if (got == 0) {
        SDL_free(modes);
        return nullptr;
    }
    if (count) *count = got;
    return modes;
}

// Picks the smallest mode by area that is at least w by h, then the one nearest in refresh rate.
// For 1280x720 at 60 among 1920x1080@60, 1280x720@50 and 1280x720@60 it takes the last. On a full
// tie the earlier mode in the list stays. The unnamed argument is ignored.
int qv_sdl_get_closest_fullscreen_display_mode(QvSdlDisplayId id, int w, int h, float refresh, int,
                                               QvSdlDisplayMode *out) {
    if (!out) return 0;
    // No rate asked for means the desktop's rate. If that cannot be read either, refresh stays as
    // passed and the lowest rate wins the comparison.
    if (refresh <= 0.0f) {
        QvSdlDisplayMode desk;
        if (qv_sdl_get_desktop_display_mode(id, &desk)) refresh = desk.refresh_rate;
    }
    int n = 0;
    QvSdlDisplayMode *modes = qv_sdl_get_fullscreen_display_modes(id, &n);
    const QvSdlDisplayMode *best = nullptr;
    for (int k = 0; k < n; k++) {
        const QvSdlDisplayMode &m = modes[k];
        // Both sides must fit; a larger area does not make up for a mode that is too narrow or too
        // low.
        if (m.w < w || m.h < h) continue;
        if (!best) {
            best = &m;
            continue;
        }
        const long area = (long)m.w * m.h, best_area = (long)best->w * best->h;
        // Area decides before refresh rate, so a better rate never wins over a smaller mode that
        // fits.
        if (area != best_area) {
            if (area < best_area) best = &m;
            continue;
        }
        if (std::fabs(m.refresh_rate - refresh) < std::fabs(best->refresh_rate - refresh)) best = &m;
    }
    // best points into modes, so it is copied out before the list is freed.
    if (best) *out = *best;
    SDL_free(modes);
    if (!best) SDL_SetError("no fullscreen mode of at least %dx%d", w, h);
    return best != nullptr;
}

// ---- windows -------------------------------------------------------------------

QvSdlWindow *qv_sdl_create_window(const char *title, int w, int h, uint64_t flags) {
    // The two libraries' flag bits are translated by name. Flags not listed here are ignored
    // rather than refused.
    uint32_t f = 0;
    // A new window has no exclusive mode set, so its fullscreen is the desktop kind, matching what
    // qv_sdl_set_window_fullscreen does for an unmarked window.
    if (flags & QV_SDL_WINDOW_FULLSCREEN) f |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (flags & QV_SDL_WINDOW_OPENGL) f |= SDL_WINDOW_OPENGL;
    if (flags & QV_SDL_WINDOW_HIDDEN) f |= SDL_WINDOW_HIDDEN;
    if (flags & QV_SDL_WINDOW_BORDERLESS) f |= SDL_WINDOW_BORDERLESS;
    if (flags & QV_SDL_WINDOW_RESIZABLE) f |= SDL_WINDOW_RESIZABLE;
    if (flags & QV_SDL_WINDOW_MINIMIZED) f |= SDL_WINDOW_MINIMIZED;
    if (flags & QV_SDL_WINDOW_MAXIMIZED) f |= SDL_WINDOW_MAXIMIZED;
    if (flags & QV_SDL_WINDOW_HIGH_PIXEL_DENSITY) f |= SDL_WINDOW_ALLOW_HIGHDPI;
    if (flags & QV_SDL_WINDOW_VULKAN) f |= SDL_WINDOW_VULKAN;
    // SDL3 windows open shown unless hidden is asked for, as SDL2's do.
    SDL_Window *w2 = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, f);
    return reinterpret_cast<QvSdlWindow *>(w2);
}

void qv_sdl_destroy_window(QvSdlWindow *window) {
    if (!window) return;
    // Must come before the destroy: it lets the mouse go if this window held it and clears
    // relative_window. Otherwise that pointer would dangle, and a later window at the same address
    // would pass for the holder. For a window that does not hold the mouse it does nothing.
    qv_sdl_set_window_relative_mouse_mode(window, 0);
    SDL_DestroyWindow(win(window));
}

uint64_t qv_sdl_get_window_flags(QvSdlWindow *window) {
    if (!window) return 0;
    const uint32_t f = SDL_GetWindowFlags(win(window));
    uint64_t o = 0;
    // SDL2's desktop fullscreen value contains this bit as well, so both kinds of fullscreen
    // report the one seam flag.
    if (f & SDL_WINDOW_FULLSCREEN) o |= QV_SDL_WINDOW_FULLSCREEN;
    if (f & SDL_WINDOW_OPENGL) o |= QV_SDL_WINDOW_OPENGL;
    if (f & SDL_WINDOW_HIDDEN) o |= QV_SDL_WINDOW_HIDDEN;
    if (f & SDL_WINDOW_BORDERLESS) o |= QV_SDL_WINDOW_BORDERLESS;
    if (f & SDL_WINDOW_RESIZABLE) o |= QV_SDL_WINDOW_RESIZABLE;
    if (f & SDL_WINDOW_MINIMIZED) o |= QV_SDL_WINDOW_MINIMIZED;
    if (f & SDL_WINDOW_MAXIMIZED) o |= QV_SDL_WINDOW_MAXIMIZED;
    if (f & SDL_WINDOW_INPUT_FOCUS) o |= QV_SDL_WINDOW_INPUT_FOCUS;
    if (f & SDL_WINDOW_ALLOW_HIGHDPI) o |= QV_SDL_WINDOW_HIGH_PIXEL_DENSITY;
    if (f & SDL_WINDOW_VULKAN) o |= QV_SDL_WINDOW_VULKAN;
    return o;
}

int qv_sdl_set_window_title(QvSdlWindow *window, const char *title) {
    if (!window) return 0;
    // SDL2's call returns nothing, so 1 here says that the request was made. The same holds for
    // the other window setters that wrap a call without a result.
    SDL_SetWindowTitle(win(window), title ? title : "");
    return 1;
}

const char *qv_sdl_get_window_title(QvSdlWindow *window) { return window ? SDL_GetWindowTitle(win(window)) : ""; }

int qv_sdl_get_window_position(QvSdlWindow *window, int *x, int *y) {
    if (!window) return 0;
    SDL_GetWindowPosition(win(window), x, y);
    return 1;
}

int qv_sdl_get_window_size(QvSdlWindow *window, int *w, int *h) {
    if (!window) return 0;
    SDL_GetWindowSize(win(window), w, h);
    return 1;
}

// The size in pixels can exceed qv_sdl_get_window_size on a high-density display when the window
// was created with QV_SDL_WINDOW_HIGH_PIXEL_DENSITY.
int qv_sdl_get_window_size_in_pixels(QvSdlWindow *window, int *w, int *h) {
    if (!window) return 0;
    SDL_GetWindowSizeInPixels(win(window), w, h);
    return 1;
}

int qv_sdl_set_window_position(QvSdlWindow *window, int x, int y) {
    if (!window) return 0;
    SDL_SetWindowPosition(win(window), x, y);
    return 1;
}

int qv_sdl_set_window_size(QvSdlWindow *window, int w, int h) {
    if (!window) return 0;
    SDL_SetWindowSize(win(window), w, h);
    return 1;
}

int qv_sdl_set_window_bordered(QvSdlWindow *window, int bordered) {
    if (!window) return 0;
    SDL_SetWindowBordered(win(window), bordered ? SDL_TRUE : SDL_FALSE);
    return 1;
}

int qv_sdl_set_window_resizable(QvSdlWindow *window, int resizable) {
    if (!window) return 0;
    SDL_SetWindowResizable(win(window), resizable ? SDL_TRUE : SDL_FALSE);
    return 1;
}

int qv_sdl_show_window(QvSdlWindow *window) {
    if (!window) return 0;
    SDL_ShowWindow(win(window));
    return 1;
}

int qv_sdl_restore_window(QvSdlWindow *window) {
    if (!window) return 0;
    SDL_RestoreWindow(win(window));
    return 1;
}

int qv_sdl_maximize_window(QvSdlWindow *window) {
    if (!window) return 0;
    SDL_MaximizeWindow(win(window));
    return 1;
}

int qv_sdl_sync_window(QvSdlWindow *window) {
    if (!window) return 0;
    // SDL2 has no way to wait for the window system; letting it deliver
    // what it has is the closest it comes.
    SDL_PumpEvents();
    return 1;
}

// Uses the mark left by qv_sdl_set_window_fullscreen_mode to choose between a real mode change and
// the borderless desktop kind. Leaving fullscreen passes 0 and keeps the mark, so entering again
// gives the same kind.
int qv_sdl_set_window_fullscreen(QvSdlWindow *window, int fullscreen) {
    if (!window) return 0;
    uint32_t f = 0;
    if (fullscreen) f = SDL_GetWindowData(win(window), kExclusiveKey) ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
    return SDL_SetWindowFullscreen(win(window), f) == 0;
}

// Records how the window should go fullscreen; the switch itself is left to
// qv_sdl_set_window_fullscreen, so set the mode first. A null mode asks for desktop fullscreen.
int qv_sdl_set_window_fullscreen_mode(QvSdlWindow *window, const QvSdlDisplayMode *mode) {
    if (!window) return 0;
    if (!mode) {
        SDL_SetWindowData(win(window), kExclusiveKey, nullptr);
        return 1;
    }
    const SDL_DisplayMode m = from_mode(*mode);
    // The mark is written only after SDL2 accepts the mode, so a refused mode leaves the earlier
    // choice in force.
    if (SDL_SetWindowDisplayMode(win(window), &m) != 0) return 0;
    // Any non-null pointer marks the window; the data is never read.
    SDL_SetWindowData(win(window), kExclusiveKey, window);
    return 1;
}

float qv_sdl_get_window_display_scale(QvSdlWindow *) {
    // SDL2 has no content scale: the platform's own scaling shows only as
    // a drawable larger than the window, which the caller reads itself.
    return 0.0f;
}

int qv_sdl_warp_mouse_in_window(QvSdlWindow *window, float x, float y) {
    if (!window) return 0;
    // SDL2 warps to whole coordinates, so the position is rounded to the nearest one: 10.6 goes to
    // 11.
    SDL_WarpMouseInWindow(win(window), (int)std::lround(x), (int)std::lround(y));
    return 1;
}

// Gives the SDL2 window itself to code that has to call SDL2 directly. Ownership stays with the
// seam's handle.
void *qv_sdl_window_handle(QvSdlWindow *window) { return win(window); }

// rgba is w * h tightly packed pixels, four bytes each, so a 32x32 icon takes 4096 bytes. The
// buffer is only borrowed for the call.
int qv_sdl_set_window_icon_rgba(QvSdlWindow *window, const uint8_t *rgba, int w, int h) {
    if (!window || !rgba || w <= 0 || h <= 0) return 0;
    // The surface wraps the caller's pixels without copying them, and they are only read, which is
    // why the const can be cast away. ABGR8888 names the packed 32-bit value, so on a
    // little-endian machine the bytes lie in memory as R, G, B, A.
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t *>(rgba), w, h, 32, w * 4,
                                                        SDL_PIXELFORMAT_ABGR8888);
    if (!s) return 0;
    SDL_SetWindowIcon(win(window), s);
    // SDL keeps its own copy of the icon, so the wrapper can go at once. Freeing it does not free
    // the caller's pixels.
    SDL_FreeSurface(s);
    return 1;
}

// SDL_ShowCursor returns the cursor state, or a negative value on error, so zero or above counts
// as success.
int qv_sdl_show_cursor(void) { return SDL_ShowCursor(SDL_ENABLE) >= 0; }
int qv_sdl_hide_cursor(void) { return SDL_ShowCursor(SDL_DISABLE) >= 0; }
// A query that leaves the state as it is; an error reads as not visible.
int qv_sdl_cursor_visible(void) { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

const char *qv_sdl_get_base_path(void) {
    // SDL3 keeps the answer for the process; SDL2 hands out a copy per call,
    // so the first answer is kept (read-only from then on).
    static const char *const path = SDL_GetBasePath();
    return path;
}

// Null and empty text are refused before SDL is asked to start anything.
int qv_sdl_open_url(const char *url) { return url && *url && SDL_OpenURL(url) == 0; }

// ---- OpenGL --------------------------------------------------------------------

static SDL_GLattr gl_attr(QvSdlGlAttr a) {
    switch (a) {
    case QV_SDL_GL_DOUBLEBUFFER: return SDL_GL_DOUBLEBUFFER;
    case QV_SDL_GL_STENCIL_SIZE: return SDL_GL_STENCIL_SIZE;
    case QV_SDL_GL_DEPTH_SIZE: return SDL_GL_DEPTH_SIZE;
    case QV_SDL_GL_CONTEXT_MAJOR_VERSION: return SDL_GL_CONTEXT_MAJOR_VERSION;
    case QV_SDL_GL_CONTEXT_MINOR_VERSION: return SDL_GL_CONTEXT_MINOR_VERSION;
    case QV_SDL_GL_CONTEXT_PROFILE_MASK: return SDL_GL_CONTEXT_PROFILE_MASK;
    case QV_SDL_GL_SHARE_WITH_CURRENT_CONTEXT: return SDL_GL_SHARE_WITH_CURRENT_CONTEXT;
    }
    // Reached only for a value outside the enumeration; the listed cases all return above.
    return SDL_GL_DOUBLEBUFFER;
}

// The core profile value is translated, and other values go through as they are. Attributes apply
// to contexts created later, so set them before the window and context are made.
int qv_sdl_gl_set_attribute(QvSdlGlAttr attr, int value) {
    if (attr == QV_SDL_GL_CONTEXT_PROFILE_MASK && value == QV_SDL_GL_CONTEXT_PROFILE_CORE)
        value = SDL_GL_CONTEXT_PROFILE_CORE;
    return SDL_GL_SetAttribute(gl_attr(attr), value) == 0;
}

int qv_sdl_gl_get_attribute(QvSdlGlAttr attr, int *value) {
    if (!value) return 0;
    if (SDL_GL_GetAttribute(gl_attr(attr), value) != 0) return 0;
    // The reverse of the translation in qv_sdl_gl_set_attribute, so a profile written through the
    // seam reads back as the same seam value.
    if (attr == QV_SDL_GL_CONTEXT_PROFILE_MASK && *value == SDL_GL_CONTEXT_PROFILE_CORE)
        *value = QV_SDL_GL_CONTEXT_PROFILE_CORE;
    return 1;
}

namespace {
// SDL2's context type is already a plain pointer, so this is the same kind of cast as win above.
SDL_GLContext glc(QvSdlGlContext *c) { return reinterpret_cast<SDL_GLContext>(c); }
} // namespace

QvSdlGlContext *qv_sdl_gl_create_context(QvSdlWindow *window) {
    // The error text is set here so that qv_sdl_get_error explains this refusal just as it
    // explains SDL2's own.
    if (!window) {
        SDL_SetError("no window");
        return nullptr;
    }
    return reinterpret_cast<QvSdlGlContext *>(SDL_GL_CreateContext(win(window)));
}

// A null window together with a null context releases the calling thread's current context, which
// a thread does before another one can take the context over.
int qv_sdl_gl_make_current(QvSdlWindow *window, QvSdlGlContext *context) {
    return SDL_GL_MakeCurrent(window ? win(window) : nullptr, glc(context)) == 0;
}

void qv_sdl_thread_exit(void) { SDL_TLSCleanup(); }

QvSdlGlContext *qv_sdl_gl_get_current_context(void) {
    return reinterpret_cast<QvSdlGlContext *>(SDL_GL_GetCurrentContext());
}

void *qv_sdl_gl_context_handle(QvSdlGlContext *context) { return glc(context); }

int qv_sdl_gl_destroy_context(QvSdlGlContext *context) {
    if (!context) return 0;
    SDL_GL_DeleteContext(glc(context));
    return 1;
}

int qv_sdl_gl_set_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

// Passes SDL2's answer on unchanged, including the negative value that stands for adaptive sync.
int qv_sdl_gl_get_swap_interval(int *interval) {
    if (!interval) return 0;
    *interval = SDL_GL_GetSwapInterval();
    return 1;
}

int qv_sdl_gl_swap_window(QvSdlWindow *window) {
    if (!window) return 0;
    SDL_GL_SwapWindow(win(window));
    return 1;
}

void qv_sdl_gl_set_proc_filter(QvSdlGlProcFilter filter) { s_seam.gl_proc_filter = filter; }
void qv_sdl_gl_set_extension_filter(QvSdlGlExtensionFilter filter) { s_seam.gl_extension_filter = filter; }

// The real look-up runs first and the filter then sees the name and the result. It can pass the
// pointer on, substitute another, or return null to make the function look absent.
void *qv_sdl_gl_get_proc_address(const char *name) {
    if (!name) return nullptr;
    void *found = SDL_GL_GetProcAddress(name);
    return s_seam.gl_proc_filter ? s_seam.gl_proc_filter(name, found) : found;
}

// Works like the function look-up: the filter receives the driver's 0 or 1 and its return value
// replaces it.
int qv_sdl_gl_extension_supported(const char *name) {
    if (!name) return 0;
    const int supported = SDL_GL_ExtensionSupported(name) == SDL_TRUE;
    return s_seam.gl_extension_filter ? s_seam.gl_extension_filter(name, supported) : supported;
}

// ---- the render API -------------------------------------------------------------

QvSdlRenderer *qv_sdl_create_renderer(QvSdlWindow *window, const char *name) {
    if (!window) {
        SDL_SetError("no window");
        return nullptr;
    }
    // SDL2 reads -1 as the first driver that supports the flags passed to the create call.
    int index = -1;
    if (name) {
        const int n = SDL_GetNumRenderDrivers();
        // The loop ends at the first exact name match. A name that matches nothing is an error
        // rather than a fall-back to another driver, so the caller knows which one it got.
        for (int i = 0; i < n && index < 0; i++) {
            SDL_RendererInfo info;
            if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && std::strcmp(info.name, name) == 0) index = i;
        }
        if (index < 0) {
            SDL_SetError("no render driver named %s", name);
            return nullptr;
        }
    }
    // SDL3 renderers start without vsync and draw to the window.
    return reinterpret_cast<QvSdlRenderer *>(SDL_CreateRenderer(win(window), index, SDL_RENDERER_ACCELERATED));
}

// Creates a software renderer that draws into memory instead of a window. Its surface is stored in
// s_seam so that qv_sdl_destroy_renderer, which is given only the renderer, can find and free it.
QvSdlRenderer *qv_sdl_create_surface_renderer(int w, int h) {
    OwnedSurface *slot = nullptr;
    for (OwnedSurface &o : s_seam.owned_surfaces)
        if (!o.renderer && !slot) slot = &o;
    // The slot is secured before anything is created, so this refusal has nothing to undo.
    if (!slot) {
        SDL_SetError("too many surface renderers");
        return nullptr;
    }
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return nullptr;
    SDL_Renderer *r = SDL_CreateSoftwareRenderer(surface);
    if (!r) {
        // The slot has not been filled yet, so freeing the surface is all the cleanup there is.
        SDL_FreeSurface(surface);
        return nullptr;
    }
    *slot = OwnedSurface{r, surface};
    return reinterpret_cast<QvSdlRenderer *>(r);
}

void qv_sdl_destroy_renderer(QvSdlRenderer *renderer) {
    if (!renderer) return;
    // The renderer goes first because it draws into the surface. Afterwards its pointer serves
    // only as a key for finding the slot and is not followed. Window renderers match no slot.
    SDL_DestroyRenderer(ren(renderer));
    for (OwnedSurface &o : s_seam.owned_surfaces)
        if (o.renderer == ren(renderer)) {
            SDL_FreeSurface(o.surface);
            o = OwnedSurface{};
        }
}

// The string belongs to SDL's driver table, so the caller does not free it.
const char *qv_sdl_get_renderer_name(QvSdlRenderer *renderer) {
    SDL_RendererInfo info;
    if (!renderer || SDL_GetRendererInfo(ren(renderer), &info) != 0) return nullptr;
    return info.name;
}

int qv_sdl_set_render_vsync(QvSdlRenderer *renderer, int vsync) {
    // Any non-zero interval becomes 1, so asking for 2 gives plain vsync rather than every second
    // refresh.
    return renderer && SDL_RenderSetVSync(ren(renderer), vsync ? 1 : 0) == 0;
}

// Disabling passes 0 by 0, which is how SDL2 turns the logical size off. Modes other than
// letterbox, and sizes that are not positive, are refused with an error text and the current
// setting stays.
int qv_sdl_set_render_logical_presentation(QvSdlRenderer *renderer, int w, int h, int mode) {
    if (!renderer) return 0;
    if (mode == QV_SDL_LOGICAL_PRESENTATION_DISABLED) return SDL_RenderSetLogicalSize(ren(renderer), 0, 0) == 0;
    if (mode != QV_SDL_LOGICAL_PRESENTATION_LETTERBOX || w <= 0 || h <= 0) {
        SDL_SetError("unsupported logical presentation");
        return 0;
    }
    // SDL2's logical size letterboxes, as SDL3's letterbox mode does.
    return SDL_RenderSetLogicalSize(ren(renderer), w, h) == 0;
}

int qv_sdl_get_render_output_size(QvSdlRenderer *renderer, int *w, int *h) {
    return renderer && SDL_GetRendererOutputSize(ren(renderer), w, h) == 0;
}

// Gives 0 by 0 when no logical size is set and also for a null renderer; the return value tells
// these two apart.
int qv_sdl_get_render_logical_presentation(QvSdlRenderer *renderer, int *w, int *h) {
    int lw = 0, lh = 0;
    if (renderer) SDL_RenderGetLogicalSize(ren(renderer), &lw, &lh);
    if (w) *w = lw;
    if (h) *h = lh;
    return renderer != nullptr;
}

// ARGB8888 is the same format as the surface renderer's target. Being a streaming texture, it is
// meant to be refilled often through qv_sdl_update_texture.
QvSdlTexture *qv_sdl_create_streaming_texture(QvSdlRenderer *renderer, int w, int h) {
    if (!renderer) return nullptr;
    return reinterpret_cast<QvSdlTexture *>(
        SDL_CreateTexture(ren(renderer), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h));
}

void qv_sdl_destroy_texture(QvSdlTexture *texture) {
    if (texture) SDL_DestroyTexture(tex(texture));
}

// pitch is the distance in bytes between source rows: for packed 320-pixel rows in this format it
// is 1280. A null rect replaces the whole texture.
int qv_sdl_update_texture(QvSdlTexture *texture, const QvSdlRect *rect, const void *pixels, int pitch) {
    if (!texture) return 0;
    SDL_Rect r;
    // r is filled only when a rect was given, and the call below then passes null instead of
    // reading it.
    if (rect) r = SDL_Rect{rect->x, rect->y, rect->w, rect->h};
    return SDL_UpdateTexture(tex(texture), rect ? &r : nullptr, pixels, pitch) == 0;
}

// Anything other than linear is treated as nearest.
int qv_sdl_set_texture_scale_mode(QvSdlTexture *texture, QvSdlScaleMode mode) {
    return texture &&
           SDL_SetTextureScaleMode(tex(texture), mode == QV_SDL_SCALEMODE_LINEAR ? SDL_ScaleModeLinear
                                                                                 : SDL_ScaleModeNearest) == 0;
}

// Anything other than blend turns blending off, so the texture then overwrites what is beneath it.
int qv_sdl_set_texture_blend_mode(QvSdlTexture *texture, int mode) {
    return texture && SDL_SetTextureBlendMode(tex(texture), mode == QV_SDL_BLENDMODE_BLEND ? SDL_BLENDMODE_BLEND
                                                                                           : SDL_BLENDMODE_NONE) == 0;
}

int qv_sdl_set_render_draw_color(QvSdlRenderer *renderer, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return renderer && SDL_SetRenderDrawColor(ren(renderer), r, g, b, a) == 0;
}

int qv_sdl_render_clear(QvSdlRenderer *renderer) { return renderer && SDL_RenderClear(ren(renderer)) == 0; }

int qv_sdl_render_texture(QvSdlRenderer *renderer, QvSdlTexture *texture, const QvSdlFRect *src,
                          const QvSdlFRect *dst) {
    if (!renderer || !texture) return 0;
    // SDL2 takes the source in whole pixels but the destination in fractions, so only the source
    // is rounded: x 1.5 becomes 2. A null source means the whole texture, and a null destination
    // means the whole target.
    SDL_Rect s;
    if (src)
        s = SDL_Rect{(int)std::lround(src->x), (int)std::lround(src->y), (int)std::lround(src->w),
                     (int)std::lround(src->h)};
    SDL_FRect d;
    if (dst) d = SDL_FRect{dst->x, dst->y, dst->w, dst->h};
    return SDL_RenderCopyF(ren(renderer), tex(texture), src ? &s : nullptr, dst ? &d : nullptr) == 0;
}

int qv_sdl_render_present(QvSdlRenderer *renderer) {
    if (!renderer) return 0;
    SDL_RenderPresent(ren(renderer));
    return 1;
}

// Reads the rendered picture as packed 8-bit RGB, top row first. The caller frees the buffer with
// qv_sdl_free. On failure the result is null and both sizes are 0. Read before presenting, because
// the back buffer's content is not defined afterwards.
uint8_t *qv_sdl_render_read_rgb24(QvSdlRenderer *renderer, int *w, int *h) {
    if (w) *w = 0;
    if (h) *h = 0;
    if (!renderer) return nullptr;
    SDL_Renderer *r = ren(renderer);
    // SDL2 reads the logical viewport; lift the logical size for the read
    // so the bars come along, as SDL3's whole-target read has them.
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(r, &lw, &lh);
    if (lw > 0 && lh > 0) SDL_RenderSetLogicalSize(r, 0, 0);
    int ow = 0, oh = 0;
    uint8_t *px = nullptr;
    if (SDL_GetRendererOutputSize(r, &ow, &oh) == 0 && ow > 0 && oh > 0) {
        // Three bytes per pixel with no row padding, so 640x480 needs 921600 bytes, and the pitch
        // given below has to be ow * 3.
        px = static_cast<uint8_t *>(SDL_malloc((size_t)ow * (size_t)oh * 3));
        if (px && SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_RGB24, px, ow * 3) != 0) {
            SDL_free(px);
            px = nullptr;
        }
    }
    // Put back on the failure paths too, so a failed read does not leave the renderer without its
    // logical size.
    if (lw > 0 && lh > 0) SDL_RenderSetLogicalSize(r, lw, lh);
    if (px) {
        if (w) *w = ow;
        if (h) *h = oh;
    }
    return px;
}

// ---- keyboard and mouse ------------------------------------------------------------

int qv_sdl_get_scancode_from_name(const char *name) { return name ? (int)SDL_GetScancodeFromName(name) : 0; }

// Scancode 0 means unknown and never counts as held, and the length SDL reports bounds the index.
// The array changes as events are pumped, so a caller that stops pumping sees old state.
int qv_sdl_key_held(int scancode) {
    int n = 0;
    const Uint8 *state = SDL_GetKeyboardState(&n);
    return state && scancode > 0 && scancode < n && state[scancode] ? 1 : 0;
}

// Never returns null: out-of-range codes and missing names both give an empty string, which can go
// straight into a message.
const char *qv_sdl_get_scancode_name(int scancode) {
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "";
    const char *n = SDL_GetScancodeName((SDL_Scancode)scancode);
    return n ? n : "";
}

// A bit mask with button 1 in bit 0, button 2 in bit 1 and so on, as of the last event pump.
uint32_t qv_sdl_get_mouse_buttons(void) { return SDL_GetMouseState(nullptr, nullptr); }

// Knows only SDL2's own button names; qv_sdl_get_gamepad_button_from_string accepts the SDL3 names
// as well. Returns -1 for null, empty or unknown text.
int qv_sdl_gamepad_button_from_name(const char *name) {
    return name && *name ? (int)SDL_GameControllerGetButtonFromString(name) : -1;
}

// ---- events ----------------------------------------------------------------------

namespace {
// Storage behind the native pointers given out by the poll and wait calls below. It holds one
// event, so such a pointer shows that event only until the next of those calls overwrites it.
SDL_Event s_native_event;
void translate_event(const SDL_Event &e, QvSdlEvent *out);
} // namespace

// A return of 1 means an event was taken, even if its type has no seam counterpart and comes back
// as QV_SDL_EVENT_NONE. Loops should therefore stop on 0, not on that type. With a null out the
// event is taken and dropped.
int qv_sdl_poll_event(QvSdlEvent *out) {
    SDL_Event e;
    if (SDL_PollEvent(&e) != 1) return 0;
    if (out) translate_event(e, out);
    return 1;
}

// Also gives the untranslated SDL2 event, for code that needs the original. On 0 neither output is
// written.
int qv_sdl_poll_event_native(QvSdlEvent *out, const void **native) {
    if (SDL_PollEvent(&s_native_event) != 1) return 0;
    if (out) translate_event(s_native_event, out);
    if (native) *native = &s_native_event;
    return 1;
}

int qv_sdl_wait_event_timeout_native(QvSdlEvent *out, void **native, int timeout_ms) {
    if (SDL_WaitEventTimeout(&s_native_event, timeout_ms) != 1) return 0;
    if (out) translate_event(s_native_event, out);
    if (native) *native = &s_native_event;
    return 1;
}

// Translates an event obtained elsewhere, such as one kept from a native poll. The timestamp is
// worked out from the event's age at the time of this call.
void qv_sdl_translate_native_event(const void *native, QvSdlEvent *out) {
    if (native && out) translate_event(*static_cast<const SDL_Event *>(native), out);
}

// Takes up to max events that are already queued, removing them. SDL_PeepEvents does not gather
// new input, so call qv_sdl_pump_events first to see what has just arrived.
int qv_sdl_peep_events(QvSdlEvent *out, int max) {
    int taken = 0;
    SDL_Event e;
    while (out && taken < max && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
        translate_event(e, &out[taken++]);
    return taken;
}

int qv_sdl_push_text_event(uint32_t window_id, const char *text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.timestamp = SDL_GetTicks();
    e.text.windowID = window_id;
    // The SDL2 event holds the text in a fixed array, so longer text is cut to fit and is always
    // terminated. Null becomes empty text.
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text ? text : "");
    // SDL returns 1 when the event was queued, 0 when a filter dropped it and a negative value on
    // error; the last two both become 0 here.
    return SDL_PushEvent(&e) == 1;
}

namespace {
void translate_event(const SDL_Event &e, QvSdlEvent *out) {
    *out = QvSdlEvent{};
    // SDL2 stamps events in milliseconds of its own clock; carry the age
    // over to the host's nanosecond clock.
    const uint64_t now_ns = psx_host_mono_ns();
    const uint32_t now_ms = SDL_GetTicks();
    // A stamp later than the current tick counts as age 0, which keeps the unsigned subtraction
    // from wrapping to a huge age.
    const uint64_t age_ms = now_ms >= e.common.timestamp ? now_ms - e.common.timestamp : 0;
    // For example, with the host clock at 5,000,000,000 ns, a tick of 2000 and a stamp of 1990,
    // the age is 10 ms and the result is 4,990,000,000 ns. An age greater than the clock itself
    // gives 0.
    out->timestamp_ns = now_ns > age_ms * 1000000u ? now_ns - age_ms * 1000000u : 0;
    switch (e.type) {
    case SDL_QUIT: out->type = QV_SDL_EVENT_QUIT; break;
    case SDL_WINDOWEVENT:
        out->window_id = e.window.windowID;
        // Only these four window changes are passed on. Others, such as moves and resizes, come
        // out as no event but still carry the window id.
        switch (e.window.event) {
        case SDL_WINDOWEVENT_HIDDEN: out->type = QV_SDL_EVENT_WINDOW_HIDDEN; break;
        case SDL_WINDOWEVENT_MINIMIZED: out->type = QV_SDL_EVENT_WINDOW_MINIMIZED; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: out->type = QV_SDL_EVENT_WINDOW_FOCUS_LOST; break;
        case SDL_WINDOWEVENT_CLOSE: out->type = QV_SDL_EVENT_WINDOW_CLOSE_REQUESTED; break;
        default: out->type = QV_SDL_EVENT_NONE; break;
        }
        break;
    case SDL_TEXTINPUT:
        out->type = QV_SDL_EVENT_TEXT_INPUT;
        out->window_id = e.text.windowID;
        std::snprintf(out->text, sizeof out->text, "%s", e.text.text);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out->type = e.type == SDL_KEYDOWN ? QV_SDL_EVENT_KEY_DOWN : QV_SDL_EVENT_KEY_UP;
        out->window_id = e.key.windowID;
        out->key.key = (uint32_t)e.key.keysym.sym;
        out->key.scancode = (uint32_t)e.key.keysym.scancode;
        out->key.mod = (uint16_t)e.key.keysym.mod;
        out->key.down = e.key.state == SDL_PRESSED;
        out->key.repeat = e.key.repeat != 0;
        break;
    case SDL_MOUSEMOTION:
        out->type = QV_SDL_EVENT_MOUSE_MOTION;
        out->window_id = e.motion.windowID;
        out->mouse.x = (float)e.motion.x, out->mouse.y = (float)e.motion.y;
        out->mouse.xrel = (float)e.motion.xrel, out->mouse.yrel = (float)e.motion.yrel;
        out->mouse.buttons = e.motion.state;
        out->which = e.motion.which;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        out->type = e.type == SDL_MOUSEBUTTONDOWN ? QV_SDL_EVENT_MOUSE_BUTTON_DOWN : QV_SDL_EVENT_MOUSE_BUTTON_UP;
        out->window_id = e.button.windowID;
        out->mouse.x = (float)e.button.x, out->mouse.y = (float)e.button.y;
        out->mouse.button = e.button.button;
        out->mouse.down = e.button.state == SDL_PRESSED;
        out->mouse.clicks = e.button.clicks;
        out->which = e.button.which;
        break;
    case SDL_MOUSEWHEEL: {
        out->type = QV_SDL_EVENT_MOUSE_WHEEL;
        out->window_id = e.wheel.windowID;
        out->mouse.x = (float)e.wheel.mouseX, out->mouse.y = (float)e.wheel.mouseY;
        // With a flipped wheel SDL2 reports the values with their sign reversed, so multiplying by
        // -1 gives one direction convention on each system. The fractional fields are used so that
        // smooth scrolling is not lost.
        const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        out->mouse.wheel_x = e.wheel.preciseX * flip, out->mouse.wheel_y = e.wheel.preciseY * flip;
        break;
    }
    case SDL_CONTROLLERAXISMOTION:
        out->type = QV_SDL_EVENT_GAMEPAD_AXIS_MOTION;
        // Gamepad events carry SDL2's instance id, which starts at 0; the seam's number is one
        // higher, so 0 stays free for "none".
        out->which = seam_id(e.caxis.which);
        out->gamepad_axis.axis = e.caxis.axis;
        out->gamepad_axis.value = e.caxis.value;
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        out->type = e.type == SDL_CONTROLLERBUTTONDOWN ? QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN : QV_SDL_EVENT_GAMEPAD_BUTTON_UP;
        out->which = seam_id(e.cbutton.which);
        out->gamepad_button.button = e.cbutton.button;
        out->gamepad_button.down = e.cbutton.state == SDL_PRESSED;
        break;
    case SDL_CONTROLLERDEVICEADDED:
        out->type = QV_SDL_EVENT_GAMEPAD_ADDED;
        // SDL2 names the device index here; SDL3 names the instance.
        out->which = seam_id(SDL_JoystickGetDeviceInstanceID(e.cdevice.which));
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        out->type = QV_SDL_EVENT_GAMEPAD_REMOVED;
        // Unlike the added event, SDL2's removed event already holds the instance id. A look-up by
        // list position would fail here, since the device has left the list.
        out->which = seam_id(e.cdevice.which);
        break;
    default: out->type = QV_SDL_EVENT_NONE; break;
    }
}
} // namespace

void qv_sdl_pump_events(void) { SDL_PumpEvents(); }

int qv_sdl_push_quit_event(void) {
    SDL_Event e{};
    e.type = SDL_QUIT;
    return SDL_PushEvent(&e) == 1;
}

// Queues a key event that belongs to no window, as its window id stays 0. Use qv_sdl_push_event
// when the window matters.
int qv_sdl_push_key_event(int down, uint32_t key, uint32_t scancode, uint16_t mod, int repeat) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.timestamp = SDL_GetTicks();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = (SDL_Keycode)key;
    e.key.keysym.scancode = (SDL_Scancode)scancode;
    e.key.keysym.mod = mod;
    return SDL_PushEvent(&e) == 1;
}

// The reverse of translate_event for keyboard, mouse and gamepad input. Quit and text have push
// calls of their own; other types are refused with 0. The event is stamped with the current tick,
// and the timestamp in the input is not used.
int qv_sdl_push_event(const QvSdlEvent *in) {
    if (!in) return 0;
    SDL_Event e{};
    const Uint32 now = SDL_GetTicks();
    switch (in->type) {
    case QV_SDL_EVENT_KEY_DOWN:
    case QV_SDL_EVENT_KEY_UP:
        e.type = in->type == QV_SDL_EVENT_KEY_DOWN ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.timestamp = now;
        e.key.windowID = in->window_id;
        e.key.state = in->key.down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = in->key.repeat ? 1 : 0;
        e.key.keysym.sym = (SDL_Keycode)in->key.key;
        e.key.keysym.scancode = (SDL_Scancode)in->key.scancode;
        e.key.keysym.mod = in->key.mod;
        break;
    case QV_SDL_EVENT_MOUSE_MOTION:
        e.type = SDL_MOUSEMOTION;
        e.motion.timestamp = now;
        e.motion.windowID = in->window_id;
        e.motion.state = in->mouse.buttons;
        e.motion.which = in->which;
        // SDL2 carries whole mouse coordinates, so fractions are cut off: 10.9 becomes 10.
        // Positions that came from translate_event are whole already and pass unchanged.
        e.motion.x = (Sint32)in->mouse.x, e.motion.y = (Sint32)in->mouse.y;
        e.motion.xrel = (Sint32)in->mouse.xrel, e.motion.yrel = (Sint32)in->mouse.yrel;
        break;
    case QV_SDL_EVENT_MOUSE_BUTTON_DOWN:
    case QV_SDL_EVENT_MOUSE_BUTTON_UP:
        e.type = in->type == QV_SDL_EVENT_MOUSE_BUTTON_DOWN ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.timestamp = now;
        e.button.windowID = in->window_id;
        e.button.button = in->mouse.button;
        e.button.state = in->mouse.down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = in->mouse.clicks;
        e.button.which = in->which;
        e.button.x = (Sint32)in->mouse.x, e.button.y = (Sint32)in->mouse.y;
        break;
    case QV_SDL_EVENT_MOUSE_WHEEL:
        e.type = SDL_MOUSEWHEEL;
        e.wheel.timestamp = now;
        e.wheel.windowID = in->window_id;
        // translate_event has already applied the flip, so the event is marked normal; marking it
        // flipped would reverse the sign on the way back.
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        e.wheel.preciseX = in->mouse.wheel_x, e.wheel.preciseY = in->mouse.wheel_y;
        // The whole-step fields lose the fraction, so 0.5 becomes 0. translate_event reads the
        // precise fields, and a wheel value sent through the queue comes back as 0.5.
        e.wheel.x = (Sint32)in->mouse.wheel_x, e.wheel.y = (Sint32)in->mouse.wheel_y;
        e.wheel.mouseX = (Sint32)in->mouse.x, e.wheel.mouseY = (Sint32)in->mouse.y;
        break;
    case QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case QV_SDL_EVENT_GAMEPAD_BUTTON_UP:
        e.type = in->type == QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.timestamp = now;
        // The seam's instance ids are SDL2's plus one.
        e.cbutton.which = in->which ? (SDL_JoystickID)(in->which - 1u) : -1;
        e.cbutton.button = in->gamepad_button.button;
        e.cbutton.state = in->gamepad_button.down ? SDL_PRESSED : SDL_RELEASED;
        break;
    case QV_SDL_EVENT_GAMEPAD_AXIS_MOTION:
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.timestamp = now;
        e.caxis.which = in->which ? (SDL_JoystickID)(in->which - 1u) : -1;
        e.caxis.axis = in->gamepad_axis.axis;
        e.caxis.value = in->gamepad_axis.value;
        break;
    default: return 0;
    }
    return SDL_PushEvent(&e) == 1;
}

uint32_t qv_sdl_get_window_id(QvSdlWindow *window) { return window ? SDL_GetWindowID(win(window)) : 0u; }
uint32_t qv_sdl_get_key_from_scancode(int scancode) { return (uint32_t)SDL_GetKeyFromScancode((SDL_Scancode)scancode); }

// Returns 0 for missing, empty and unknown names, so a caller has a single failure value to check.
uint32_t qv_sdl_get_key_from_name(const char *name) {
    if (!name || !*name) return 0;
    const SDL_Keycode k = SDL_GetKeyFromName(name);
    return k == SDLK_UNKNOWN ? 0u : (uint32_t)k;
}

const char *qv_sdl_get_key_name(uint32_t key) {
    const char *n = SDL_GetKeyName((SDL_Keycode)key);
    return n ? n : "";
}

// SDL's own live array, indexed by scancode: do not free it, and expect it to change when events
// are pumped. Its length is not reported here; qv_sdl_key_held does the bounds check.
const uint8_t *qv_sdl_get_keyboard_state(void) { return SDL_GetKeyboardState(nullptr); }
uint16_t qv_sdl_get_mod_state(void) { return (uint16_t)SDL_GetModState(); }

// ---- gamepads --------------------------------------------------------------------

} // extern "C"

namespace {

SDL_GameController *pad(QvSdlGamepad *p) { return reinterpret_cast<SDL_GameController *>(p); }

// SDL2 names devices by list position; the seam names them by instance.
int device_index_of(uint32_t instance) {
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++)
        if (seam_id(SDL_JoystickGetDeviceInstanceID(i)) == instance) return i;
    return -1;
}

// Writes the id as hexadecimal text with the letters in lower case, so two texts can be compared
// byte by byte. The result is cut to size and terminated.
bool guid_text(SDL_JoystickGUID g, char *out, size_t size) {
    if (!out || size == 0) return false;
    char buf[QV_SDL_GUID_TEXT];
    SDL_JoystickGetGUIDString(g, buf, (int)sizeof buf);
    for (char *c = buf; *c; c++)
        if (*c >= 'A' && *c <= 'F') *c = (char)(*c - 'A' + 'a');
    std::snprintf(out, size, "%s", buf);
    return true;
}

// SDL3's button names where they differ from SDL2's.
struct NamedIndex {
    const char *name;
    int index;
};
// Checked before SDL2's own table. The numbers are button indices as the seam passes them, so
// "south" is the button SDL2 calls "a". Entries from 21 up lie past SDL2's last button, so
// qv_sdl_get_gamepad_button answers 0 for them.
constexpr NamedIndex kSdl3Buttons[] = {
    {"south", 0},          {"east", 1},          {"west", 2},           {"north", 3},
    {"right_paddle1", 16}, {"left_paddle1", 17}, {"right_paddle2", 18}, {"left_paddle2", 19},
    {"misc2", 21},         {"misc3", 22},        {"misc4", 23},         {"misc5", 24},
    {"misc6", 25},
};
constexpr NamedIndex kSdl3Axes[] = {{"left_trigger", 4}, {"right_trigger", 5}};

// Finds a pad that this seam attached. Real controllers, and virtual ones attached by other means,
// give null, so the setters below cannot touch them.
VirtualPad *virtual_pad(uint32_t instance) {
    for (VirtualPad &v : s_seam.virtual_pads)
        if (v.joystick && v.instance == instance) return &v;
    return nullptr;
}

// SDL calls this when something rumbles the virtual pad; user is the pad's slot, from which the
// caller's own function and pointer are taken. Returning 0 reports success even when there is no
// function to call.
int SDLCALL virtual_rumble(void *user, Uint16 low, Uint16 high) {
    const VirtualPad *v = static_cast<const VirtualPad *>(user);
    if (v->rumble) v->rumble(v->user, low, high);
    return 0;
}

} // namespace

extern "C" {

// Lists all joysticks, not only gamepads; qv_sdl_is_gamepad sorts them. The caller frees the
// result with qv_sdl_free.
uint32_t *qv_sdl_get_joysticks(int *count) {
    if (count) *count = 0;
    const int n = SDL_NumJoysticks();
    if (n <= 0) return nullptr;
    uint32_t *ids = static_cast<uint32_t *>(SDL_malloc(sizeof(uint32_t) * (size_t)n));
    if (!ids) return nullptr;
    int k = 0;
    for (int i = 0; i < n; i++) {
        const uint32_t id = seam_id(SDL_JoystickGetDeviceInstanceID(i));
        // A device that vanished after the count was taken has no id and is left out, so count may
        // be lower than the size allocated.
        if (id) ids[k++] = id;
    }
    if (count) *count = k;
    return ids;
}

int qv_sdl_is_gamepad(uint32_t instance) {
    const int i = device_index_of(instance);
    return i >= 0 && SDL_IsGameController(i) == SDL_TRUE;
}

// The output is emptied first, so after a failure the caller holds an empty string and not old
// text.
int qv_sdl_get_joystick_guid_for_id(uint32_t instance, char *out, size_t size) {
    if (out && size) out[0] = '\0';
    const int i = device_index_of(instance);
    return i >= 0 && guid_text(SDL_JoystickGetDeviceGUID(i), out, size);
}

// SDL2 opens by list position, so the id is looked up first and an unplugged device gives null.
// SDL counts opens of the same controller, so each one needs its own close.
QvSdlGamepad *qv_sdl_open_gamepad(uint32_t instance) {
    const int i = device_index_of(instance);
    return i < 0 ? nullptr : reinterpret_cast<QvSdlGamepad *>(SDL_GameControllerOpen(i));
}

// Finds only a controller that is already open, and does not add to its open count, so the result
// is not to be closed for this call.
QvSdlGamepad *qv_sdl_get_gamepad_from_id(uint32_t instance) {
    // Without this test, 0 - 1 would turn into SDL2's "none" id.
    if (instance == 0) return nullptr;
    return reinterpret_cast<QvSdlGamepad *>(SDL_GameControllerFromInstanceID((SDL_JoystickID)(instance - 1)));
}

void qv_sdl_close_gamepad(QvSdlGamepad *p) {
    if (p) SDL_GameControllerClose(pad(p));
}

int qv_sdl_gamepad_connected(QvSdlGamepad *p) { return p && SDL_GameControllerGetAttached(pad(p)) == SDL_TRUE; }

uint32_t qv_sdl_get_gamepad_id(QvSdlGamepad *p) {
    SDL_Joystick *j = p ? SDL_GameControllerGetJoystick(pad(p)) : nullptr;
    return j ? seam_id(SDL_JoystickInstanceID(j)) : 0u;
}

int qv_sdl_get_gamepad_guid(QvSdlGamepad *p, char *out, size_t size) {
    if (out && size) out[0] = '\0';
    SDL_Joystick *j = p ? SDL_GameControllerGetJoystick(pad(p)) : nullptr;
    // A controller that was unplugged while still open is refused, so an id is given only for a
    // device that is present.
    return j && SDL_JoystickGetAttached(j) && guid_text(SDL_JoystickGetGUID(j), out, size);
}

const char *qv_sdl_get_gamepad_name(QvSdlGamepad *p) { return p ? SDL_GameControllerName(pad(p)) : nullptr; }

// The range test comes before the cast because callers may pass numbers from the name table that
// SDL2 does not know. Those, like a null pad, read as not pressed.
int qv_sdl_get_gamepad_button(QvSdlGamepad *p, int button) {
    if (!p || button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return 0;
    return SDL_GameControllerGetButton(pad(p), (SDL_GameControllerButton)button) != 0;
}

// Sticks range from -32768 to 32767 and triggers from 0 to 32767. A null pad or an unknown axis
// reads as 0, the resting position.
int16_t qv_sdl_get_gamepad_axis(QvSdlGamepad *p, int axis) {
    if (!p || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
    return SDL_GameControllerGetAxis(pad(p), (SDL_GameControllerAxis)axis);
}

int qv_sdl_gamepad_has_axis(QvSdlGamepad *p, int axis) {
    if (!p || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
    return SDL_GameControllerHasAxis(pad(p), (SDL_GameControllerAxis)axis) == SDL_TRUE;
}

// low and high set the strength of the two motors from 0 to 65535. A new call replaces the running
// effect, so two zeros stop it.
int qv_sdl_rumble_gamepad(QvSdlGamepad *p, uint16_t low, uint16_t high, uint32_t ms) {
    return p && SDL_GameControllerRumble(pad(p), low, high, ms) == 0;
}

void qv_sdl_update_gamepads(void) { SDL_GameControllerUpdate(); }

const char *qv_sdl_gamepad_button_name(int button) {
    if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return nullptr;
    return SDL_GameControllerGetStringForButton((SDL_GameControllerButton)button);
}

const char *qv_sdl_gamepad_axis_name(int axis) {
    if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return nullptr;
    return SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)axis);
}

// Letter case is ignored for the SDL3 names. Text found in neither table gives -1.
int qv_sdl_get_gamepad_button_from_string(const char *name) {
    if (!name) return -1;
    for (const NamedIndex &n : kSdl3Buttons)
        if (SDL_strcasecmp(name, n.name) == 0) return n.index;
    return (int)SDL_GameControllerGetButtonFromString(name);
}

int qv_sdl_get_gamepad_axis_from_string(const char *name) {
    if (!name) return -1;
    for (const NamedIndex &n : kSdl3Axes)
        if (SDL_strcasecmp(name, n.name) == 0) return n.index;
    return (int)SDL_GameControllerGetAxisFromString(name);
}

const char *qv_sdl_get_gamepad_name_for_id(uint32_t instance) {
    const int i = device_index_of(instance);
    return i < 0 ? nullptr : SDL_GameControllerNameForIndex(i);
}

// Unlike the name calls, this returns a fresh copy that the caller must release with qv_sdl_free.
char *qv_sdl_get_gamepad_mapping(QvSdlGamepad *p) { return p ? SDL_GameControllerMapping(pad(p)) : nullptr; }

int qv_sdl_gamepad_has_gyro(QvSdlGamepad *p) { return p && SDL_GameControllerHasSensor(pad(p), SDL_SENSOR_GYRO); }

// A sensor delivers nothing until it is enabled, so turn it on before qv_sdl_gamepad_read_gyro.
int qv_sdl_gamepad_set_gyro(QvSdlGamepad *p, int enabled) {
    return p && SDL_GameControllerSetSensorEnabled(pad(p), SDL_SENSOR_GYRO, enabled ? SDL_TRUE : SDL_FALSE) == 0;
}

// Writes three floats, the rotation about x, y and z in radians per second.
int qv_sdl_gamepad_read_gyro(QvSdlGamepad *p, float out[3]) {
    return p && out && SDL_GameControllerGetSensorData(pad(p), SDL_SENSOR_GYRO, out, 3) == 0;
}

// Attaches a software gamepad, keeps it open for the setters below and returns its seam id, or 0
// on failure. A slot counts as taken only once its joystick is open, so the failure paths need not
// clear it. At most kMaxVirtualPads pads exist at a time.
uint32_t qv_sdl_attach_virtual_gamepad(const char *name, uint16_t vendor, uint16_t product,
                                       QvSdlVirtualRumbleFn rumble, void *user) {
    VirtualPad *slot = nullptr;
    for (VirtualPad &v : s_seam.virtual_pads)
        if (!v.joystick) {
            slot = &v;
            break;
        }
    if (!slot) return 0;
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    // Buttons 0 to 14 exist on the virtual pad.
    d.nbuttons = 15;
    d.vendor_id = vendor;
    d.product_id = product;
    d.name = name;
    // Hands SDL the slot's address, which virtual_rumble turns back into the pad; this is why the
    // slot is chosen before the attach.
    d.userdata = slot;
    d.Rumble = virtual_rumble;
    const int index = SDL_JoystickAttachVirtualEx(&d);
    if (index < 0) return 0;
    slot->rumble = rumble;
    slot->user = user;
    slot->joystick = SDL_JoystickOpen(index);
    if (!slot->joystick) {
        // The device was attached but could not be opened, so it is removed again rather than left
        // in the list with nothing to control it.
        SDL_JoystickDetachVirtual(index);
        return 0;
    }
    slot->instance = seam_id(SDL_JoystickInstanceID(slot->joystick));
    return slot->instance;
}

int qv_sdl_detach_virtual_gamepad(uint32_t instance) {
    VirtualPad *v = virtual_pad(instance);
    if (!v) return 0;
    // The seam's own handle is closed and the slot emptied before the device is removed. The
    // position is looked up only afterwards, from the id passed in, because the slot no longer
    // holds it. The slot is free again even if the detach then fails.
    SDL_JoystickClose(v->joystick);
    *v = VirtualPad{};
    const int i = device_index_of(instance);
    return i >= 0 && SDL_JoystickDetachVirtual(i) == 0;
}

// Changes the virtual device's state. Readers see the new state after SDL next updates its
// joysticks, for example through qv_sdl_update_gamepads or an event pump.
int qv_sdl_set_virtual_gamepad_button(uint32_t instance, int button, int down) {
    VirtualPad *v = virtual_pad(instance);
    return v && SDL_JoystickSetVirtualButton(v->joystick, button, down ? 1 : 0) == 0;
}

int qv_sdl_set_virtual_gamepad_axis(uint32_t instance, int axis, int16_t value) {
    VirtualPad *v = virtual_pad(instance);
    return v && SDL_JoystickSetVirtualAxis(v->joystick, axis, value) == 0;
}

} // extern "C"

// ---- audio ------------------------------------------------------------------

// SDL2 has devices, not streams: the stream is a device whose callback
// drains a byte queue kept here and, when the queue runs short, asks the
// get callback for the rest. The device always has a callback because
// SDL2's own queue runs the device thread on a 64 KiB stack, too small for
// this program's thread-local storage (the thread is then refused).
struct QvSdlAudioStream {
    // SDL2's device number. It is also what the lock calls take, so it guards head, size and
    // queue.
    SDL_AudioDeviceID device;
    QvSdlAudioStreamCallback callback;
    void *user;
    // The queue: 1.5 s of 44.1 kHz stereo 16-bit, guarded by the device
    // lock.
    static constexpr size_t kBytes = 262144;
    uint8_t queue[kBytes];
    // head is the next byte to play and size the number of bytes waiting. The free space starts at
    // (head + size) % kBytes, and size never exceeds kBytes.
    size_t head, size;
};

namespace {

// Runs on SDL's audio thread with the device lock held, which is why it reads the queue without
// locking. It must fill all len bytes of out.
void SDLCALL audio_feed(void *u, Uint8 *out, int len) {
    QvSdlAudioStream *s = static_cast<QvSdlAudioStream *>(u);
    const size_t want = static_cast<size_t>(len);
    // The callback is told how many bytes are missing and how many the device wants in all: with
    // 1000 queued and 4096 wanted it gets 3096 and 4096. It answers by putting data into the same
    // stream, so size may have grown when it returns.
    if (s->callback && s->size < want)
        s->callback(s->user, s, static_cast<int>(want - s->size), len);
    size_t done = 0;
    while (done < want && s->size > 0) {
        // Each run stops at the smallest of what is wanted, what is queued and what lies before
        // the end of the ring. With head at 262000, 1024 wanted and enough queued, the first run
        // is 144 bytes and the second takes 880 from the start.
        const size_t run = std::min({want - done, s->size, QvSdlAudioStream::kBytes - s->head});
        std::memcpy(out + done, s->queue + s->head, run);
        s->head = (s->head + run) % QvSdlAudioStream::kBytes;
        s->size -= run;
        done += run;
    }
    std::memset(out + done, 0, want - done); // silence when dry
}

} // namespace

extern "C" QvSdlAudioStream *qv_sdl_open_audio_device_stream(const QvSdlAudioSpec *spec, int sample_frames,
                                                             QvSdlAudioStreamCallback callback, void *user) {
    if (!spec) return nullptr;
    // The parentheses zero the whole object, so the queue starts empty. The nothrow form turns a
    // failed allocation into null, which suits a C interface better than an exception.
    QvSdlAudioStream *s = new (std::nothrow) QvSdlAudioStream();
    if (!s) return nullptr;
    // Set before the device is opened, because audio_feed reads these fields from the audio
    // thread.
    s->callback = callback;
    s->user = user;
    SDL_AudioSpec want{};
    want.freq = spec->freq;
    want.format = static_cast<SDL_AudioFormat>(spec->format);
    want.channels = static_cast<Uint8>(spec->channels);
    want.samples = static_cast<Uint16>(sample_frames > 0 ? sample_frames : 1024);
    want.callback = audio_feed;
    want.userdata = s;
    // No allowed changes: SDL converts to the hardware's format.
    s->device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    // SDL2 numbers opened devices from 2, so 0 can only mean failure. On success the device is
    // paused and stays silent until qv_sdl_resume_audio_stream_device is called.
    if (s->device == 0) {
        delete s;
        return nullptr;
    }
    return s;
}

extern "C" void qv_sdl_destroy_audio_stream(QvSdlAudioStream *s) {
    if (!s) return;
    // Closing waits for the audio thread to finish, so the callback can no longer be using the
    // stream when it is deleted. The order must stay as it is.
    SDL_CloseAudioDevice(s->device);
    delete s;
}

extern "C" uint32_t qv_sdl_get_audio_stream_device(QvSdlAudioStream *s) { return s ? s->device : 0; }

extern "C" int qv_sdl_resume_audio_stream_device(QvSdlAudioStream *s) {
    if (!s) return 0;
    SDL_PauseAudioDevice(s->device, 0);
    return 1;
}

// While paused the device plays silence and audio_feed is not called, so queued data is kept for
// the next resume.
extern "C" int qv_sdl_pause_audio_stream_device(QvSdlAudioStream *s) {
    if (!s) return 0;
    SDL_PauseAudioDevice(s->device, 1);
    return 1;
}

// Holds the audio callback off until the matching unlock, which lets a caller make several changes
// that the callback sees as one. Keep it short, since playback waits.
extern "C" int qv_sdl_lock_audio_stream(QvSdlAudioStream *s) {
    if (!s) return 0;
    SDL_LockAudioDevice(s->device); // a recursive lock: the callback may put
    return 1;
}

extern "C" int qv_sdl_unlock_audio_stream(QvSdlAudioStream *s) {
    if (!s) return 0;
    SDL_UnlockAudioDevice(s->device);
    return 1;
}

// Adds the whole buffer or nothing: when it does not fit, the queue is left alone and the result
// is 0, so the caller can try again later. A length of 0 succeeds. Usable from the stream's
// callback as well as from other threads.
extern "C" int qv_sdl_put_audio_stream_data(QvSdlAudioStream *s, const void *buf, int len) {
    if (!s || !buf || len < 0) return 0;
    const size_t n = static_cast<size_t>(len);
    SDL_LockAudioDevice(s->device);
    const bool fits = n <= QvSdlAudioStream::kBytes - s->size;
    if (fits) {
        const uint8_t *src = static_cast<const uint8_t *>(buf);
        // Copies in two parts when the data crosses the end of the ring. With head 262000, size
        // 100 and 1000 new bytes, tail is 262100, the first 44 bytes go there and the other 956 go
        // to the start. Without a wrap the second copy has length 0.
        const size_t tail = (s->head + s->size) % QvSdlAudioStream::kBytes;
        const size_t run = std::min(n, QvSdlAudioStream::kBytes - tail);
        std::memcpy(s->queue + tail, src, run);
        std::memcpy(s->queue, src + run, n - run);
        s->size += n;
    }
    SDL_UnlockAudioDevice(s->device);
    return fits ? 1 : 0;
}

// Counts the bytes waiting in the seam's queue, not what has already been handed to the device. A
// null stream gives -1, so it cannot be mistaken for an empty queue.
extern "C" int qv_sdl_get_audio_stream_queued(QvSdlAudioStream *s) {
    if (!s) return -1;
    SDL_LockAudioDevice(s->device);
    const size_t n = s->size;
    SDL_UnlockAudioDevice(s->device);
    return static_cast<int>(n);
}

// Drops what is queued but not yet handed over; audio that SDL already holds still plays.
extern "C" int qv_sdl_clear_audio_stream(QvSdlAudioStream *s) {
    if (!s) return 0;
    SDL_LockAudioDevice(s->device);
    s->head = s->size = 0;
    SDL_UnlockAudioDevice(s->device);
    return 1;
}

// ---- mouse capture ---------------------------------------------------------------

extern "C" int qv_sdl_set_window_relative_mouse_mode(QvSdlWindow *window, int on) {
    if (!window) return 0;
    if (!on) {
        // Only the holder can switch the mode off. For another window it is already off, so this
        // succeeds without taking the mouse away from the window that has it.
        if (s_seam.relative_window != window) return 1;
        s_seam.relative_window = nullptr;
        return SDL_SetRelativeMouseMode(SDL_FALSE) == 0;
    }
    // The holder is recorded only after SDL2 agrees. If another window held the mode, it passes to
    // this one without being switched off in between.
    if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) return 0;
    s_seam.relative_window = window;
    return 1;
}

// Needs both the recorded holder and SDL2's own state to agree, so it answers 0 if the mode was
// ended outside the seam.
extern "C" int qv_sdl_get_window_relative_mouse_mode(QvSdlWindow *window) {
    return window && window == s_seam.relative_window && SDL_GetRelativeMouseMode() == SDL_TRUE;
}

// Asks the window system for the buttons, so presses outside the program's windows count too,
// unlike qv_sdl_get_mouse_buttons.
extern "C" uint32_t qv_sdl_get_global_mouse_buttons(void) { return SDL_GetGlobalMouseState(nullptr, nullptr); }

// ---- haptics ---------------------------------------------------------------------

namespace {

SDL_Haptic *hap(QvSdlHaptic *h) { return reinterpret_cast<SDL_Haptic *>(h); }

// Builds SDL2's effect from the seam's. SDL2's type is a union whose valid member follows from its
// type field, so each branch fills only its own member. Any type other than constant is taken as a
// spring.
SDL_HapticEffect to_sdl(const QvSdlHapticEffect &in) {
    SDL_HapticEffect e{};
    const Uint32 length = in.length_ms;
    if (in.type == QV_SDL_HAPTIC_CONSTANT) {
        e.type = SDL_HAPTIC_CONSTANT;
        e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
        for (int i = 0; i < 3; i++) e.constant.direction.dir[i] = in.direction[i];
        e.constant.length = length;
        e.constant.level = in.level;
    } else {
        e.type = SDL_HAPTIC_SPRING;
        e.condition.direction.type = SDL_HAPTIC_CARTESIAN;
        // A spring has separate strength and limit values per axis and side, so the arrays are
        // copied entry by entry for the three axes.
        for (int i = 0; i < 3; i++) {
            e.condition.direction.dir[i] = in.direction[i];
            e.condition.right_sat[i] = in.right_sat[i];
            e.condition.left_sat[i] = in.left_sat[i];
            e.condition.right_coeff[i] = in.right_coeff[i];
            e.condition.left_coeff[i] = in.left_coeff[i];
        }
        e.condition.length = length;
    }
    return e;
}

} // namespace

extern "C" QvSdlHaptic *qv_sdl_open_haptic_from_gamepad(QvSdlGamepad *p) {
    if (!p) return nullptr;
    // Haptics are not part of init_flags and are started here when first needed. The check avoids
    // raising SDL's start count on each open, and the subsystem then stays up until SDL quits.
    if (!SDL_WasInit(SDL_INIT_HAPTIC) && SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) return nullptr;
    SDL_Joystick *j = SDL_GameControllerGetJoystick(pad(p));
    // SDL_JoystickIsHaptic returns 1 for yes, 0 for no and -1 on error, so comparing with 1
    // refuses both of the others.
    if (!j || SDL_JoystickIsHaptic(j) != 1) return nullptr;
    return reinterpret_cast<QvSdlHaptic *>(SDL_HapticOpenFromJoystick(j));
}

extern "C" void qv_sdl_close_haptic(QvSdlHaptic *h) {
    if (h) SDL_HapticClose(hap(h));
}

// Reports just the two effect types the seam can build, whatever else the device supports. Check
// it before creating an effect.
extern "C" uint32_t qv_sdl_get_haptic_features(QvSdlHaptic *h) {
    if (!h) return 0;
    const unsigned f = SDL_HapticQuery(hap(h));
    uint32_t o = 0;
    if (f & SDL_HAPTIC_CONSTANT) o |= QV_SDL_HAPTIC_CONSTANT;
    if (f & SDL_HAPTIC_SPRING) o |= QV_SDL_HAPTIC_SPRING;
    return o;
}

// Uploads the effect to the device without playing it; qv_sdl_run_haptic_effect starts it. The
// returned id is 0 or higher and belongs to this device, and each failure gives -1.
extern "C" int qv_sdl_create_haptic_effect(QvSdlHaptic *h, const QvSdlHapticEffect *effect) {
    if (!h || !effect) return -1;
    SDL_HapticEffect e = to_sdl(*effect);
    const int id = SDL_HapticNewEffect(hap(h), &e);
    return id < 0 ? -1 : id;
}

// Changes an uploaded effect in place, also while it is running. SDL2 does not allow the type to
// change, so a constant effect cannot be turned into a spring; that needs a new effect.
extern "C" int qv_sdl_update_haptic_effect(QvSdlHaptic *h, int effect, const QvSdlHapticEffect *data) {
    if (!h || !data || effect < 0) return 0;
    SDL_HapticEffect e = to_sdl(*data);
    return SDL_HapticUpdateEffect(hap(h), effect, &e) == 0;
}

// A negative id is refused here, so the result of a failed create can be passed on without harm.
extern "C" int qv_sdl_run_haptic_effect(QvSdlHaptic *h, int effect, uint32_t iterations) {
    return h && effect >= 0 && SDL_HapticRunEffect(hap(h), effect, iterations) == 0;
}

extern "C" int qv_sdl_stop_haptic_effect(QvSdlHaptic *h, int effect) {
    return h && effect >= 0 && SDL_HapticStopEffect(hap(h), effect) == 0;
}

// Stops the effects but keeps them uploaded, so their ids stay valid and can be run again.
extern "C" int qv_sdl_stop_haptic_effects(QvSdlHaptic *h) { return h && SDL_HapticStopAll(hap(h)) == 0; }
