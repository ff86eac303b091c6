// Preloaded into a tovalin under test: an SDL virtual gamepad that presses
// the buttons QV_TEST_VPAD names, one step per presented frame, as a
// player's pad would. Steps, separated by ',': a gamepad button number is
// held for 4 frames and released for 4 ("w" N waits N frames first). The
// pad is attached at the first presented frame; after the last press it
// is left alone (the launcher may be gone by then).
#include <SDL.h>
#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Step {
    int button; // -1: a wait
    int frames;
};

std::vector<Step> s_steps;
size_t s_at = 0;
int s_frame = 0;
bool s_started = false;
SDL_Joystick *s_pad = nullptr;

void start() {
    s_started = true;
    const char *script = std::getenv("QV_TEST_VPAD");
    if (!script) return;
    std::string text = script;
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t end = text.find(',', pos);
        const std::string item = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!item.empty()) {
            if (item[0] == 'w') s_steps.push_back({-1, std::atoi(item.c_str() + 1)});
            else s_steps.push_back({std::atoi(item.c_str()), 8});
        }
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = "Test virtual pad";
    const int index = SDL_JoystickAttachVirtualEx(&d);
    if (index >= 0) s_pad = SDL_JoystickOpen(index);
    SDL_Log("virtual pad: %s", s_pad ? "attached" : SDL_GetError());
}

void step() {
    if (!s_started) start();
    if (!s_pad || s_at >= s_steps.size()) return;
    const Step &st = s_steps[s_at];
    if (st.button >= 0) {
        if (s_frame == 0) SDL_JoystickSetVirtualButton(s_pad, st.button, 1);
        if (s_frame == 4) {
            // The last press stays down: the launcher may have ended on it.
            if (s_at + 1 == s_steps.size()) {
                s_at++;
                return;
            }
            SDL_JoystickSetVirtualButton(s_pad, st.button, 0);
        }
    }
    if (++s_frame >= st.frames) s_frame = 0, s_at++;
}

} // namespace

extern "C" void SDL_GL_SwapWindow(SDL_Window *window) {
    using Swap = void (*)(SDL_Window *);
    static Swap real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    if (real) real(window);
    step();
}
