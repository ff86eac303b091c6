/* One row of the Lobby view's seat tables: drag and drop, kick, badges
 * and the memory-card offer. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_LOBBY_SEATS_H
#define PSX_LAUNCHER_UI_LOBBY_SEATS_H

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/ui_lobby_types.h"

namespace ui {

/* Draws seat index of view; views/view_count are all the page's tables. */
void draw_lobby_seat_row(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np,
                         const LobbySeatView *view, int index, const LobbySeatView *views, int view_count, bool is_host,
                         float line_height);

/* Whether a taken row may be dragged: the local player's own row when
 * the host can move it or a seat or swap can be asked; any other row only
 * by the host with move_member. */
bool lobby_row_draggable(const RecompLauncherCNetplayCallbacks *np, const LobbyMember &member, bool taken,
                         bool is_host);
/* The member at wire slot from, dropped on seat index of view: moves it,
 * asks for the seat or a swap, or writes the refusal into netplay_status. */
void lobby_seat_drop(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np, const LobbySeatView *view, int index,
                     int from, const LobbySeatView *views, int view_count, bool is_host);

} // namespace ui

#endif
