// Stand-in for the Mods pages until their module lands: draws nothing.
#include "launcher/ui/ui_mods.h"

namespace ui {

void draw_mod_packages(LauncherModel *, const LauncherTheme *) {}
void draw_mod_features(LauncherModel *, const LauncherTheme *) {}
void draw_quick_mods(LauncherModel *, const LauncherTheme *) {}

} // namespace ui
