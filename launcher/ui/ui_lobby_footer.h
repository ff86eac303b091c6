/* The Lobby view's footer row: leave, settings, mods and the host's PLAY.
 * Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_LOBBY_FOOTER_H
#define PSX_LAUNCHER_UI_LOBBY_FOOTER_H

#include <imgui.h>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"

namespace ui {

/* The footer row at row_pos (screen position), row_width wide, 46 high. */
void draw_lobby_footer(LauncherModel *m, const LauncherTheme *t, ImVec2 row_pos, float row_width);

} // namespace ui

#endif
