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

/* The name of this front end: "Dear ImGui". */
const char *launcher_backend_name();
/* The first row of the registry: the rows in their fixed order, ended by
 * a row whose id is null. */
const LauncherPanel *launcher_panels_all();
/* The first row whose id is exactly id (case-sensitive); null for a null
 * id or none. */
const LauncherPanel *launcher_panel_find(const char *id);
/* 0 for a null row, 1 for a row without a test, else the test's verdict
 * as 0 or 1. */
int launcher_panel_available(const LauncherPanel *panel, const LauncherModel *m);
/* The row of id when the null-terminated list names it and the row is
 * available; null otherwise. The caller draws it with the model and the
 * theme. */
const LauncherPanel *find_composed(const char *const *list, const char *id, const LauncherModel *m);

/* The profile's three panel lists: the Dashboard's, the Settings view's
 * and the Controller view's (null without a profile). */
const char *const *launcher_dashboard_panels(const LauncherModel *m);
const char *const *launcher_settings_panels(const LauncherModel *m);
const char *const *launcher_controller_panels(const LauncherModel *m);

#endif
