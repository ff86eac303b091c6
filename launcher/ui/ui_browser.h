/* The built-in file browser, used when no desktop file dialog answers:
 * one request at a time, one folder listed afresh each frame, its body
 * drawn into the current window, either inside its own modal or hosted by
 * the setup wizard. Launcher main thread.
 *
 * What a host does, every frame while builtin_picker_open():
 * - without builtin_picker_inside_modal() (the screen's own modal):
 *   ImGui::OpenPopup(kBuiltinPickerPopup); centre it on the main viewport
 *   (pivot 0.5, 0.5) at width 720 with an automatic height; begin it as a
 *   modal with ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize;
 *   when it shows, draw_builtin_rom_picker_contents(m, t, true), then
 *   ImGui::EndPopup(). draw_builtin_picker_modal does exactly this.
 * - with it (the setup wizard): draw_builtin_rom_picker_contents(m, t,
 *   false) in place of the wizard's own body.
 * Other views hold their own modals back while a request is open. */
#ifndef PSX_LAUNCHER_UI_BROWSER_H
#define PSX_LAUNCHER_UI_BROWSER_H

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_picker.h"
#include "launcher/ui/ui_picker.h"

namespace ui {

constexpr const char *kBuiltinPickerPopup = "##builtin_picker_modal";

/* Starts serving req; a request still open is dropped without its
 * callback being called. model (may be null) only offers the chosen disc's
 * folder as the start. */
void open_builtin_picker(LauncherModel *m, PickRequest req);
void draw_builtin_rom_picker_contents(LauncherModel *m, const LauncherTheme *t, bool in_own_modal);
/* The request's own modal, as a host draws it (see above). */
void draw_builtin_picker_modal(LauncherModel *m, const LauncherTheme *t);
/* The filter test of the open request: a pattern "*" or "*.*" or empty
 * matches anything, "*rest" matches a name ending in rest, any pattern a
 * name equal to it; ASCII letters compare without case. */
bool builtin_picker_matches(const char *path);
/* Ends the request and calls its callback with path (or null). */
void builtin_picker_finish(const char *path);

bool builtin_picker_open();
bool builtin_picker_inside_modal();

/* The message a refused over-long path shows. */
constexpr const char *kPathTooLong = LAUNCHER_PATH_TOO_LONG;

} // namespace ui

#endif
