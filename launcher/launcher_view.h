/* The launcher interface's entry: the frame loop (launcher/ui/) that draws
 * the screen with Dear ImGui on the open window until the user plays,
 * closes the launcher or a rebuild asks for a relaunch. Launcher main
 * thread, which owns the window's GL context. */
#ifndef PSX_LAUNCHER_VIEW_H
#define PSX_LAUNCHER_VIEW_H

#include "launcher/launcher_entry.h"
#include "launcher/launcher_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs frames until the model's action is set or the window is closed;
 * returns the action: 1 play (or resume), 2 closed, 3 relaunch; never 0. */
int launcher_backend_run(LauncherPlatform *window, LauncherModel *model, const LauncherTheme *theme);

#ifdef __cplusplus
}
#endif

#endif
