/* The Dashboard's controller card, the Controller view with its binding
 * tables and capture step, the Assist Tools view and the save and
 * memory-card panel. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_CONTROLLER_H
#define PSX_LAUNCHER_UI_CONTROLLER_H

#include "launcher/launcher_entry.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"

namespace ui {

// Registry rows "controller", "controller_config" and "save".
void panel_controller_draw(LauncherModel *m, const LauncherTheme *t);
void panel_controller_config_draw(LauncherModel *m, const LauncherTheme *t);
int avail_save(const LauncherModel *m);
void panel_save_draw(LauncherModel *m, const LauncherTheme *t);

void draw_assist_tools(LauncherModel *m, const LauncherTheme *t);

} // namespace ui

#endif
