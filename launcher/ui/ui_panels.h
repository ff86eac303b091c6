/* The launcher's named panels: a static registry mapping each panel id to
 * the view and column it belongs to, an optional availability test and its
 * draw function, and the lookup every view composes its panels through (a
 * panel the platform profile does not list, or whose test fails, is not
 * drawn). Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_PANELS_H
#define PSX_LAUNCHER_UI_PANELS_H

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"

struct LauncherPanel {
    const char *id;
    int view;   // 0 Dashboard, 1 Settings, 2 Controller
    int column; // 0, 1, 2
    int (*avail)(const LauncherModel *m); // null: always available
    void (*draw)(LauncherModel *m, const LauncherTheme *t);
};

#endif
