// Stand-in for the game panel until its module lands: draws nothing.
#include "launcher/ui/ui_game.h"

namespace ui {

void panel_game_draw(LauncherModel *, const LauncherTheme *) {}
void draw_game_panel(LauncherModel *, const LauncherTheme *, bool) {}
void draw_verdict_block(LauncherModel *, const LauncherTheme *, float) {}

} // namespace ui
