/* The built-in in-game menu provider of the PlayStation host: the standard
 * settings menu with the render-thread and disc items, its values mapped
 * onto the host's PsxMenuHost callbacks, opened and driven by the
 * session's key and pad events, drawn with Dear ImGui on the game's OpenGL
 * context. The host shell attaches it through recomp_ui_psx_menu_provider
 * (savestate/host_menus.h) when nothing else registered a provider; then
 * it attaches only for a game of two or more discs.
 *
 * One mutex serialises everything: attach, detach, the open state,
 * events (the main thread), drawing and GL release (the thread that owns
 * the GL context). */
#ifndef PSX_MENU_PSX_MENU_PROVIDER_H
#define PSX_MENU_PSX_MENU_PROVIDER_H

#ifdef __cplusplus
#include <mutex>

#include "savestate/runtime_ui.h"

extern "C" {
#endif

/* Under the lock: 0 toggles the menu; 1..6 are model input codes (a press
 * without repeat). */
void recomp_ui_psx_menu_input(int code);

#ifdef __cplusplus
}

namespace rui_psx {
std::mutex &lock();
// With lock() held.
RecompRuntimeUi *model();
void input(int code);
// The event sink (a QvSdlEvent of the SDL seam): 1 when consumed.
int sdl_event(const void *event);
void draw(int width, int height);
void release_gl();
} // namespace rui_psx
#endif

#endif
