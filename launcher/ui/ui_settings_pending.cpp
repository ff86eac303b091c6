// Stand-in for the Settings view until its module lands: draws nothing.
#include "launcher/ui/ui_settings.h"

namespace ui {

void draw_settings(LauncherModel *, const LauncherTheme *) {}
void panel_video_draw(LauncherModel *, const LauncherTheme *) {}
void panel_audio_draw(LauncherModel *, const LauncherTheme *) {}
int avail_input(const LauncherModel *) { return 1; }
void panel_input_draw(LauncherModel *, const LauncherTheme *) {}
int avail_system(const LauncherModel *) { return 1; }
void panel_system_draw(LauncherModel *, const LauncherTheme *) {}
void panel_hotkeys_draw(LauncherModel *, const LauncherTheme *) {}
int avail_identity(const LauncherModel *) { return 0; }
void panel_identity_draw(LauncherModel *, const LauncherTheme *) {}

} // namespace ui
