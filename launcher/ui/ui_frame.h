/* The launcher's frame loop (launcher_backend_run, launcher_view.h): the
 * rules that decide, frame by frame, whether to draw, start the mod
 * preparation job, collect it or leave, and what the run's result is. The
 * rules are kept apart from the window so that tests drive them over a
 * model and a preparation record without GL. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_FRAME_H
#define PSX_LAUNCHER_UI_FRAME_H

#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/ui_commit.h"

namespace ui {

/* The screens' pictures, loaded once per run by the frame loop and freed
 * at its end; id 0 when absent (drawing code then leaves their space). */
struct FramePictures {
    LauncherTexture boxart, pad, pad_analog, pad_digital, brand, wordmark, verdict_ok, verdict_warn, verdict_bad,
        verdict_none, memcard;
};
FramePictures &frame_pictures();

/* The live preparation record; null outside the frame loop (tests set
 * their own). */
LauncherModPreparation *launch_commit();
void set_launch_commit(LauncherModPreparation *prep);

/* A preparation's failure: its message (else its job's error) goes to
 * the status line and the user lands on the Mods view. */
void show_launch_failure(LauncherModel *m, const LauncherModPreparation &p);

struct FrameLoopState {
    LauncherModel *model = nullptr;
    LauncherModPreparation *prep = nullptr;
    bool quit_requested = false;
};

/* The gate at the top of a frame: true to draw the frame, false to leave
 * the loop. Collects a finished job (its failure goes to the status line
 * and the Mods view; its success may end the run with play). */
bool frame_gate(FrameLoopState &s);
/* A quit or close request: with a job queued the launcher closes once
 * the job ends, else the run ends. */
void frame_close_request(FrameLoopState &s);
/* The window's close (its close button, Close, Escape): while a setup job
 * runs the user is asked first, else the run ends. */
void frame_window_close(FrameLoopState &s);
/* The preparation window's rule: a close asks a cancellable job to stop. */
void preparation_cancel_rule(FrameLoopState &s);
/* After the frame is drawn: the automatic content check (when nothing
 * else is going on), then the start of a pending job. */
void frame_after_render(FrameLoopState &s, bool ui_busy);
/* Whether the selected mods need preparing for the current disc; a check
 * that failed is not repeated for the same provider and disc. */
void auto_content_check(FrameLoopState &s);
/* Starts the worker of a pending job. */
void start_pending_job(FrameLoopState &s);
/* The run's result once the loop is left: 1 play (or resume), 2 closed,
 * 3 relaunch. In resume mode a close commits the mods and resumes; a
 * refused commit is reported and the game resumes on its previous plan. */
int settle_result(FrameLoopState &s);

} // namespace ui

#endif
