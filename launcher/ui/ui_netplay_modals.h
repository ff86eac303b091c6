/* The netplay modals: Host Lobby, Player Name, automatch and report, and
 * the player menu. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_NETPLAY_MODALS_H
#define PSX_LAUNCHER_UI_NETPLAY_MODALS_H

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"

namespace ui {

void draw_netplay_host_modal(LauncherModel *m, const LauncherTheme *t);
void draw_netplay_player_modal(LauncherModel *m, const LauncherTheme *t);
void draw_netplay_automatch_modal(LauncherModel *m, const LauncherTheme *t);
void draw_netplay_report_modal(LauncherModel *m, const LauncherTheme *t);
/* The right-click menu "##player_menu" on the last drawn item (a player's
 * name); message_id may be null. Online mode only. */
void np_player_menu(LauncherModel *m, const LauncherTheme *t, const char *account_id, const char *name,
                    const char *message_id);
/* Enters an automatch queue. */
void np_automatch_queue(LauncherModel *m, const char *queue_id);

} // namespace ui

#endif
