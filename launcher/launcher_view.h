/* The launcher's views and their frame loop: a minimal front end of a
 * dashboard (the game, its disc, Play and Close), a settings view and a
 * controller panel, drawn with Dear ImGui from the model and changing it
 * only through its operations. The full front end replaces it behind the
 * same call. Launcher main thread. */
#ifndef PSX_LAUNCHER_VIEW_H
#define PSX_LAUNCHER_VIEW_H

#include "launcher/launcher_entry.h"
#include "launcher/launcher_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs frames until the model's action is set or the window is closed;
 * returns the action (LAUNCHER_ACTION_CLOSE for a window closed without
 * one). */
int launcher_backend_run(LauncherPlatform *window, LauncherModel *model, const LauncherTheme *theme);

#ifdef __cplusplus
}
#endif

#endif
