/* The Lobby view's footer row: leave, settings, mods and the host's PLAY.
 * Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_LOBBY_FOOTER_H
#define PSX_LAUNCHER_UI_LOBBY_FOOTER_H

#include <imgui.h>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/ui_lobby_types.h"

namespace ui {

/* The footer row at row_pos (screen position), row_width wide, 46 high. */
void draw_lobby_footer(LauncherModel *m, const LauncherTheme *t, ImVec2 row_pos, float row_width);
/* Why the host's PLAY is disabled (the first reason that applies), or
 * null when the room is ready. */
const char *lobby_play_block_reason(const LobbySnapshot &snap);
/* The input delay the host's PLAY derives from the highest peer latency:
 * rollback steps 4..10, delay-sync ceil(ms / 33) + 3 up to 20, 4 alone. */
int lobby_auto_input_delay(int highest_latency_ms, bool rollback);
/* The host's start sequence (PLAY): rollback, automatic delay and
 * prediction, ready, start_match and the hand-over. */
void lobby_start_match(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np);

} // namespace ui

#endif
