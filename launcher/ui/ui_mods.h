/* The Mods view's two pages (features with their options, installed
 * packages) and the dashboard's quick mods list, all through the mod
 * provider table. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_MODS_H
#define PSX_LAUNCHER_UI_MODS_H

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"

namespace ui {

void draw_mod_packages(LauncherModel *m, const LauncherTheme *t);
void draw_mod_features(LauncherModel *m, const LauncherTheme *t);
void draw_quick_mods(LauncherModel *m, const LauncherTheme *t);

} // namespace ui

#endif
