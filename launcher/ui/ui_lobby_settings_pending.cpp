// Stand-in for the lobby settings' room section until it is built: draws nothing.
#include "launcher/ui/ui_lobby_settings.h"

namespace ui {

void draw_lobby_room_panel(LauncherModel *, const LauncherTheme *, const RecompLauncherCNetplayCallbacks *) {}
void draw_lobby_settings_modal(LauncherModel *, const LauncherTheme *, const RecompLauncherCNetplayCallbacks *,
                               const LobbySnapshot &) {}

} // namespace ui
