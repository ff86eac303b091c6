/* The netplay views: the mode page, the Netplay view (lobby list, players
 * online, server chat) and their helpers. Shown only with a netplay table,
 * which this build's host never gives. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_NETPLAY_H
#define PSX_LAUNCHER_UI_NETPLAY_H

#include <imgui.h>

#include <cstddef>
#include <cstdint>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/ui_lobby_footer.h"

namespace ui {

/* The one guard of every netplay entry point: the host table when the
 * model exists, netplay is available and the table is given, else null. */
inline const RecompLauncherCNetplayCallbacks *np_table(const LauncherModel *m) {
    return m && m->netplay_available && m->netplay_callbacks ? m->netplay_callbacks : nullptr;
}

/* The network settings file, relative to the working folder. */
inline constexpr const char *kNpNetworkSettingsPath = "saves/netplay/network settings";

/* A chat panel's source of lines: the server chat or the room chat. */
struct ChatPanelIo {
    void *context;
    int (*send)(void *context, const char *text); /* nonzero: refused */
    int (*count)(void *context);
    int (*get)(void *context, int index, RecompLauncherCChatLine *out); /* 0: skip */
};

void draw_netplay(LauncherModel *m, const LauncherTheme *t);
void draw_netplay_mode_page(LauncherModel *m, const LauncherTheme *t);
/* One selectable card of the mode page; true when clicked. */
bool np_mode_card(const LauncherTheme *t, const char *id, const char *title, const char *body, float width,
                  ImVec4 accent);
/* Chat log plus input line (input capacity 256). */
void draw_chat_panel(LauncherModel *m, const LauncherTheme *t, const ChatPanelIo *io, const char *id, const char *title,
                     const char *empty_text, const char *hint, const char *send_error, char *input, uint32_t *seen,
                     uint8_t *refocus);
/* The signed-in display name, else the local player name. */
const char *np_effective_name(const LauncherModel *m);
void np_open_name_modal(LauncherModel *m);
void np_connect_and_list(LauncherModel *m);
void np_refresh_host_ip(LauncherModel *m);
void np_join_selected(LauncherModel *m);
void np_try_launch(LauncherModel *m);
void np_push_blocks(LauncherModel *m);
void np_save_network_settings(LauncherModel *m);
/* Reads the network settings file into the model (once, at first use). */
void np_load_network_settings(LauncherModel *m);
/* A read-only input box whose text can be selected and copied. */
void np_copyable_readonly_input(const char *label, char *text, size_t capacity, const LauncherTheme *t);

} // namespace ui

#endif
