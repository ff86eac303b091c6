/* The Lobby Settings modal's "ROOM" section. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_LOBBY_SETTINGS_H
#define PSX_LAUNCHER_UI_LOBBY_SETTINGS_H

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"

namespace ui {

void draw_lobby_room_panel(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np);

} // namespace ui

#endif
