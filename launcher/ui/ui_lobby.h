/* The Lobby view: the joined room's seats, spectators, notes, swap
 * requests and chat, with the Lobby Settings and Lobby Mods modals.
 * Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_LOBBY_H
#define PSX_LAUNCHER_UI_LOBBY_H

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/ui_lobby_types.h"

namespace ui {

/* Fills the snapshot from the host table (zero-filled first). */
void np_lobby_snapshot(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np, LobbySnapshot *out);
/* The page body of the Lobby view. */
void draw_lobby(LauncherModel *m, const LauncherTheme *t);
/* Opens the media picker for the local copy of the game. */
void lobby_pick_game_rom(LauncherModel *m);

} // namespace ui

#endif
