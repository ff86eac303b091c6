// Stand-in for the controller, assist and save panels until their module lands: draws nothing.
#include "launcher/ui/ui_controller.h"

namespace ui {

void panel_controller_draw(LauncherModel *, const LauncherTheme *) {}
void panel_controller_config_draw(LauncherModel *, const LauncherTheme *) {}
int avail_save(const LauncherModel *) { return 1; }
void panel_save_draw(LauncherModel *, const LauncherTheme *) {}
void draw_assist_tools(LauncherModel *, const LauncherTheme *) {}

} // namespace ui
