/* The Lobby Settings modal's "ROOM" section. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_LOBBY_SETTINGS_H
#define PSX_LAUNCHER_UI_LOBBY_SETTINGS_H

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/ui_lobby_types.h"

namespace ui {

void draw_lobby_room_panel(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np);
/* The "Lobby Settings" modal, one frame; the Lobby view calls it every frame
 * with its snapshot of the room. */
void draw_lobby_settings_modal(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np,
                               const LobbySnapshot &snap);

} // namespace ui

#endif
