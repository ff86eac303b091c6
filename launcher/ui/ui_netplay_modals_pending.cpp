// Stand-ins for the netplay modals until they are built: they draw and do nothing.
#include "launcher/ui/ui_netplay_modals.h"

namespace ui {

void draw_netplay_host_modal(LauncherModel *, const LauncherTheme *) {}
void draw_netplay_player_modal(LauncherModel *, const LauncherTheme *) {}
void draw_netplay_automatch_modal(LauncherModel *, const LauncherTheme *) {}
void draw_netplay_report_modal(LauncherModel *, const LauncherTheme *) {}
void np_player_menu(LauncherModel *, const LauncherTheme *, const char *, const char *, const char *) {}
void np_automatch_queue(LauncherModel *, const char *) {}

} // namespace ui
