// Stand-ins for the lobby's mods and files until they are built: nothing missing, nothing drawn.
#include "launcher/ui/ui_lobby_mods.h"

namespace ui {

std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel *, const RecompLauncherCNetplayCallbacks *) {
    return {};
}
std::string lobby_files_labels(const LauncherModel *, const char *) { return {}; }
void draw_lobby_mod_files_popup(LauncherModel *, const LauncherTheme *, const RecompLauncherCNetplayCallbacks *, bool) {}
void draw_lobby_mods_modal(LauncherModel *, const LauncherTheme *, const RecompLauncherCNetplayCallbacks *, bool) {}

} // namespace ui
