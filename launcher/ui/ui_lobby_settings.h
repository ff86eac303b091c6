/* The Lobby Settings modal's "ROOM" section. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_LOBBY_SETTINGS_H
#define PSX_LAUNCHER_UI_LOBBY_SETTINGS_H

#include <cstddef>
#include <cstdint>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/ui_lobby_types.h"

namespace ui {

void draw_lobby_room_panel(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np);
/* A direct room's endpoint as shown: the address before the last ':' and
 * the port after it (63 and 15 characters at most); without a ':' the whole
 * text is the address; the port is "7777" when none is given. */
void lobby_split_endpoint(const char *endpoint, char *address, size_t address_size, char *port, size_t port_size);
/* The host has read the match settings from the table since the footer
 * last opened the modal; the footer's button clears it. */
bool &lobby_settings_synced();
/* The "Lobby Settings" modal, one frame; the Lobby view calls it every frame
 * with its snapshot of the room. */
void draw_lobby_settings_modal(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np,
                               const LobbySnapshot &snap);

/* A lobby modal's last row: its "Close" button, or the window's own close
 * (open false), clears the modal's open flag and closes the popup; then the
 * popup ends. */
void end_lobby_modal(uint8_t *open_flag, bool open);

/* Logs the last item drawn by a lobby modal: an id-only label ("##name") as
 * a handle "name", any other label as itself. */
void lobby_log_item(const char *label);

} // namespace ui

#endif
