/* The built-in file browser, used when no desktop file dialog answers:
 * its body drawn into the current window, either inside its own modal or
 * hosted by the setup wizard. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_BROWSER_H
#define PSX_LAUNCHER_UI_BROWSER_H

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"

namespace ui {

void draw_builtin_rom_picker_contents(LauncherModel *m, const LauncherTheme *t, bool in_own_modal);

} // namespace ui

#endif
