/* The launcher screen drawn by the frame loop whenever no mod preparation
 * runs: the header, the current view (dashboard, settings, controller),
 * the mods' status line and the footer with PLAY. It reads the model each
 * frame and changes it only through its operations. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_SCREEN_H
#define PSX_LAUNCHER_UI_SCREEN_H

#include "launcher/launcher_frame.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"

namespace ui {

/* The screen's own images (the game's icon), loaded once per run. */
void screen_load(LauncherModel *m);
void screen_unload();
/* The pads the frame's poll found, for the controller panel. */
void screen_set_pads(const LauncherPadInfo *pads, int count);
/* A running binding capture takes the frame's key or gamepad button: true
 * when one runs (the frame's keys are then spent). */
bool screen_capture_step(LauncherModel *m, LauncherFrameInput *in);
/* One frame of the screen over the main viewport. */
void draw_ui(LauncherModel *m, const LauncherTheme *t, int logical_width, const LauncherFrameInput &in);
/* Runs the file pickers the frame asked for (they draw frames of their
 * own, so they run once the frame has been shown). */
void screen_after_present(LauncherModel *m);
/* True while the frame loop's mod preparation job is queued (PLAY then
 * waits for it). */
bool launch_commit_active();

} // namespace ui

#endif
