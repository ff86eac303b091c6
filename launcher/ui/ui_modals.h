/* The screen's top-level modal dialogs (raised by model request flags),
 * the sign-in page and the netplay footer row, and the setup wizard with
 * its progress modal. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_MODALS_H
#define PSX_LAUNCHER_UI_MODALS_H

#include <functional>
#include <string>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"

namespace ui {

// Every top-level modal for this frame, in their fixed order; nothing
// while the mod preparation job is queued (the request flags wait).
void draw_top_level_modals(LauncherModel *m, const LauncherTheme *t);
void draw_setup_wizard_modal(LauncherModel *m, const LauncherTheme *t);
void draw_setup_progress_modal(LauncherModel *m, const LauncherTheme *t);

// The sign-in page (the body of view 9).
void draw_signin_page(LauncherModel *m, const LauncherTheme *t);
// The netplay footer's actions (view 3), in the footer row that starts at
// x = left (window coordinates) and is width wide.
void draw_netplay_footer(LauncherModel *m, const LauncherTheme *t, float left, float width);

// The progress modal's status line: whether it takes the warning style,
// and the message cut to fit limit (height) with "…", never inside a
// UTF-8 character; height_of measures a candidate text's wrapped height.
bool setup_status_is_warning(const char *message);
std::string setup_status_fit(const char *message, float limit, const std::function<float(const char *)> &height_of);

// ASCII-case-insensitive substring and equality tests of the wizard.
bool setup_plat_contains_ci(const char *haystack, const char *needle);
bool lps_streq_ci(const char *a, const char *b);

} // namespace ui

#endif
