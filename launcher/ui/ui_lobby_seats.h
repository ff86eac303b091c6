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

} // namespace ui

#endif
