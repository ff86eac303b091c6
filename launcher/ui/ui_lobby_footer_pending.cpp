// Stand-in for the lobby's footer row until it is built: draws nothing.
#include "launcher/ui/ui_lobby_footer.h"

namespace ui {

void draw_lobby_footer(LauncherModel *, const LauncherTheme *, ImVec2, float) {}

} // namespace ui
