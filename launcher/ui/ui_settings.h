/* The Settings view and its panels (video and display, audio, input,
 * system, hotkeys, identity). Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_SETTINGS_H
#define PSX_LAUNCHER_UI_SETTINGS_H

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"

namespace ui {

void draw_settings(LauncherModel *m, const LauncherTheme *t);

// Registry rows of the Settings view and the Dashboard's identity panel.
void panel_video_draw(LauncherModel *m, const LauncherTheme *t);
void panel_audio_draw(LauncherModel *m, const LauncherTheme *t);
int avail_input(const LauncherModel *m);
void panel_input_draw(LauncherModel *m, const LauncherTheme *t);
int avail_system(const LauncherModel *m);
void panel_system_draw(LauncherModel *m, const LauncherTheme *t);
void panel_hotkeys_draw(LauncherModel *m, const LauncherTheme *t);
int avail_identity(const LauncherModel *m);
void panel_identity_draw(LauncherModel *m, const LauncherTheme *t);

} // namespace ui

#endif
