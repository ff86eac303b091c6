/* Preloaded into the built tovalin by the launcher's gamepad tests: an
 * SDL virtual gamepad ("QV Test Pad") attached when the first window
 * opens (the launcher's). Its button QV_VPAD_BUTTON is pressed for three
 * frames once the file QV_VPAD_PRESS_AT exists (the launcher's script
 * writes it as a screenshot, so the press comes at a known step), and
 * pressed and held from the moment the second window opens (the game's
 * session). Everything reaches the program as a real device's events. */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

static SDL_Joystick *s_pad;
static int s_windows;
static int s_press_frames = -1; /* -1: not yet pressed; then frames left */

static int button(void) {
    const char *b = getenv("QV_VPAD_BUTTON");
    return b ? atoi(b) : SDL_CONTROLLER_BUTTON_B;
}

static void attach(void) {
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = 15;
    d.vendor_id = 0x1209;
    d.product_id = 0x0002;
    d.name = "QV Test Pad";
    const int index = SDL_JoystickAttachVirtualEx(&d);
    if (index >= 0) s_pad = SDL_JoystickOpen(index);
}

SDL_Window *SDL_CreateWindow(const char *title, int x, int y, int w, int h, Uint32 flags) {
    static SDL_Window *(*real)(const char *, int, int, int, int, Uint32);
    if (!real) *(void **)&real = dlsym(RTLD_NEXT, "SDL_CreateWindow");
    SDL_Window *win = real(title, x, y, w, h, flags);
    if (++s_windows == 1) attach();
    else if (s_pad) SDL_JoystickSetVirtualButton(s_pad, button(), 1);
    return win;
}

void SDL_GL_SwapWindow(SDL_Window *window) {
    static void (*real)(SDL_Window *);
    if (!real) *(void **)&real = dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    real(window);
    if (!s_pad || s_windows != 1) return;
    const char *at = getenv("QV_VPAD_PRESS_AT");
    if (s_press_frames < 0 && at && access(at, F_OK) == 0) {
        SDL_JoystickSetVirtualButton(s_pad, button(), 1);
        s_press_frames = 3;
    } else if (s_press_frames > 0 && --s_press_frames == 0) {
        SDL_JoystickSetVirtualButton(s_pad, button(), 0);
    }
}
