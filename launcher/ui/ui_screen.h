/* The launcher screen drawn by the frame loop whenever no mod preparation
 * runs: the header with the navigation, the divider, the body of the
 * current view (dispatched to the module that draws it), the footer with
 * PLAY or RESUME, and the top-level modals. It reads the model each frame
 * and changes it only through its operations and request fields.
 * Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_SCREEN_H
#define PSX_LAUNCHER_UI_SCREEN_H

#include <cstdint>
#include <string>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_frame.h"
#include "launcher/launcher_model.h"

namespace ui {

/* Published by the Dashboard for its panels: the dashboard window's
 * height; whether the game panel fills the left column; whether the save
 * panel is drawn in its tall-column form (set only while it is drawn). */
struct DashboardLayout {
    float game_visible_h = 0.0f;
    bool game_fill_h = false;
    bool save_fill_h = false;
};
DashboardLayout &dashboard_layout();

/* The buttons held on the pads the frame's poll found (bit n = gamepad
 * button n, every pad together). */
void screen_set_pad_buttons(uint32_t held);
/* One frame of the screen over the main viewport. */
void draw_ui(LauncherModel *m, const LauncherTheme *t, int logical_width, const LauncherFrameInput &in);
/* The Dashboard body: one column below 820 units, two from 820. */
void draw_dashboard(LauncherModel *m, const LauncherTheme *t, int logical_width);
/* The footer: its left-side control and the action area with PLAY. */
void draw_footer(LauncherModel *m, const LauncherTheme *t);
/* Whether the screen asked this frame for the window to close (Close, or
 * Escape on the Dashboard); the request is taken with the answer. */
bool screen_take_close_request();
/* Why PLAY is disabled, as its tooltip says it: the first rule that
 * matches the model. */
std::string play_disabled_reason(const LauncherModel *m);
/* Work a frame asked for that runs frames of its own (a file picker):
 * run once the frame has been shown, in the order asked. */
using AfterPresentFn = void (*)(LauncherModel *m, int arg);
void screen_after_present_add(AfterPresentFn fn, int arg);
void screen_after_present(LauncherModel *m);
/* True while the frame loop's mod preparation job is queued (PLAY then
 * waits for it). */
bool launch_commit_active();

} // namespace ui

#endif
