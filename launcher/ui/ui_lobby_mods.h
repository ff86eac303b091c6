/* The lobby's mod plan and the files its mods need. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_LOBBY_MODS_H
#define PSX_LAUNCHER_UI_LOBBY_MODS_H

#include <string>
#include <vector>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/ui_lobby_types.h"

namespace ui {

/* The plan's required files the local player has not selected, in plan
 * order, one per resource label; empty when anything needed is missing. */
std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np);
/* File labels of ";"-separated "package/feature" items, joined by ", ". */
std::string lobby_files_labels(const LauncherModel *m, const char *items);
/* The "Mod files needed" prompt. */
void draw_lobby_mod_files_popup(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np,
                                bool is_host);
/* The "Lobby Mods" modal, one frame; the Lobby view calls it every frame. */
void draw_lobby_mods_modal(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np,
                           bool is_host);

} // namespace ui

#endif
