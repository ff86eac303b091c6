/* The Dashboard's game panel: the box art gallery, the chosen disc and its
 * verdict, the disc-set selector and the checklist, the browse buttons
 * and the notices under them. It only draws and forwards: what it shows
 * lives in the model, every change goes through a model operation or a
 * pick request (ui_picker.h). Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_GAME_H
#define PSX_LAUNCHER_UI_GAME_H

#include <string>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"

namespace ui {

// Registry row "game": the panel, filling the left column when the
// dashboard asks it to (dashboard_layout: game_fill_h, with game_visible_h the height it
// shows in, both published by the dashboard: ui_screen.h).
void panel_game_draw(LauncherModel *m, const LauncherTheme *t);
void draw_game_panel(LauncherModel *m, const LauncherTheme *t, bool fill);
void draw_verdict_block(LauncherModel *m, const LauncherTheme *t, float width);

/* An image scaled to height and centred in width; a drawn placeholder
 * card when the texture is not loaded. */
void hero_boxart_centered(const LauncherTexture &texture, float height, float width);
/* A check mark (ok) or a cross, one text line square. */
void state_mark(bool ok, const LauncherTheme *t);
/* One key / value row of a table with a mark column when show_mark. */
void kv_row(const char *key, const char *value, const LauncherTheme *t, bool show_mark, bool mark_ok);

/* Frees the cover gallery's textures (the frame loop's last step). */
void game_panel_unload();
/* The dashboard's older rows drawn under the panel until their own modules
 * land (ui_game_pending.cpp). */
void game_panel_standins(LauncherModel *m, const LauncherTheme *t);

/* Tests stand in for the GL texture calls of the cover gallery. */
using CoverTextureLoad = int (*)(LauncherTexture *texture, const char *path);
using CoverTextureFree = void (*)(LauncherTexture *texture);
void set_cover_texture_ops_for_test(CoverTextureLoad load, CoverTextureFree release);
/* The folder the gallery searches for the model's covers. */
std::string game_artwork_root(const LauncherModel *m);

} // namespace ui

#endif
