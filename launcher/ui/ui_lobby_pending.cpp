// Stand-ins for the Lobby view until it is built: an empty room, nothing drawn.
#include "launcher/ui/ui_lobby.h"

#include <cstring>

namespace ui {

void np_lobby_snapshot(LauncherModel *, const RecompLauncherCNetplayCallbacks *, LobbySnapshot *out) {
    if (out) std::memset(out, 0, sizeof *out);
}
void draw_lobby(LauncherModel *, const LauncherTheme *) {}
void lobby_pick_game_rom(LauncherModel *) {}

} // namespace ui
