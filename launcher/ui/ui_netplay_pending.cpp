// Stand-ins for the netplay views until they are built: they draw and do nothing.
#include "launcher/ui/ui_netplay.h"

namespace ui {

void draw_netplay(LauncherModel *, const LauncherTheme *) {}
void draw_netplay_mode_page(LauncherModel *, const LauncherTheme *) {}
// The result is false on every call, so a caller's branch for a true result is not taken.
bool np_mode_card(const LauncherTheme *, const char *, const char *, const char *, float, ImVec4) { return false; }
void draw_chat_panel(LauncherModel *, const LauncherTheme *, const ChatPanelIo *, const char *, const char *,
                     const char *, const char *, const char *, char *, uint32_t *, uint8_t *) {}
// Unlike its neighbours this one answers from the model: the name is handed back as stored there,
// without a copy, and a null model gives an empty string.
const char *np_effective_name(const LauncherModel *m) { return m ? m->settings.player_name : ""; }
void np_open_name_modal(LauncherModel *) {}
void np_connect_and_list(LauncherModel *) {}
void np_refresh_host_ip(LauncherModel *) {}
void np_join_selected(LauncherModel *) {}
void np_try_launch(LauncherModel *) {}
void np_push_blocks(LauncherModel *) {}
// ui_netplay_settings.cpp defines this function and the next one with the same signatures, so one
// program can link only one of the two files.
void np_save_network_settings(LauncherModel *) {}
void np_load_network_settings(LauncherModel *) {}
void np_copyable_readonly_input(const char *, char *, size_t, const LauncherTheme *) {}

} // namespace ui
