/* The netplay views (mode page, Netplay view, Lobby) and the lobby's
 * footer row. Shown only with a netplay table, which this build never
 * has. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_NETPLAY_H
#define PSX_LAUNCHER_UI_NETPLAY_H

#include <imgui.h>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"

namespace ui {

void draw_netplay(LauncherModel *m, const LauncherTheme *t);
void draw_netplay_mode_page(LauncherModel *m, const LauncherTheme *t);
void draw_lobby(LauncherModel *m, const LauncherTheme *t);
void draw_lobby_footer(LauncherModel *m, const LauncherTheme *t, ImVec2 row_pos, float row_width);

} // namespace ui

#endif
