// The netplay views: this build has no netplay table, so they are never shown; reached anyway, they draw nothing.
#include "launcher/ui/ui_netplay.h"

namespace ui {

void draw_netplay(LauncherModel *, const LauncherTheme *) {}
void draw_netplay_mode_page(LauncherModel *, const LauncherTheme *) {}
void draw_lobby(LauncherModel *, const LauncherTheme *) {}
void draw_lobby_footer(LauncherModel *, const LauncherTheme *, ImVec2, float) {}

} // namespace ui
