/* The Dashboard's game panel: the box art gallery, the chosen disc and its
 * verdict, the disc-set selector and the checklist. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_GAME_H
#define PSX_LAUNCHER_UI_GAME_H

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"

namespace ui {

// Registry row "game": the panel, filling the left column when the
// dashboard asks it to.
void panel_game_draw(LauncherModel *m, const LauncherTheme *t);
void draw_game_panel(LauncherModel *m, const LauncherTheme *t, bool fill);
void draw_verdict_block(LauncherModel *m, const LauncherTheme *t, float width);

} // namespace ui

#endif
