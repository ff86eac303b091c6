/* The screen's top-level modal dialogs (raised by model request flags),
 * the sign-in page and the netplay footer row, and the setup wizard with
 * its progress modal. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_MODALS_H
#define PSX_LAUNCHER_UI_MODALS_H

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"

namespace ui {

// Every top-level modal for this frame, in their fixed order.
void draw_top_level_modals(LauncherModel *m, const LauncherTheme *t);
void draw_setup_wizard_modal(LauncherModel *m, const LauncherTheme *t);
void draw_setup_progress_modal(LauncherModel *m, const LauncherTheme *t);

} // namespace ui

#endif
