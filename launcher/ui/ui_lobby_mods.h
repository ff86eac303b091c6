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
/* Checks a fetched mod archive against one plan entry and installs it
 * through the mod provider's validating installer: the archive's SHA-256
 * must equal the entry's, its manifest must name the entry's id and
 * version, and the package must hold data only. A package already
 * installed is replaced only with replace set (the user confirmed). The
 * archive is deleted in every case. False with the reason in *why. */
bool lobby_install_mod_archive(LauncherModel *m, const LobbyPlanEntry &entry, const char *archive_path, bool replace,
                               std::string *why);
/* The "Lobby Mods" modal, one frame; the Lobby view calls it every frame.
 * A guest's finished downloads are checked and installed here. */
void draw_lobby_mods_modal(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np,
                           bool is_host);

} // namespace ui

#endif
