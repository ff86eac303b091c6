/* The settings panels' own operations on the launcher model: the window
 * scale, the output volume and device, the post-effect preset (which needs
 * the OpenGL output), antialiasing, the high-quality SPU, skipping movies,
 * linear filtering and the render pipeline's switches. Like the other
 * model operations, an option the host does not offer is left alone and a
 * null model gives a neutral result. Main thread only. */
#ifndef PSX_LAUNCHER_PANEL_OPS_H
#define PSX_LAUNCHER_PANEL_OPS_H

#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stores n clamped to 1..6. */
void launcher_model_set_scale(LauncherModel *m, int n);
/* Adds d to the volume, clamped to 0..100. */
void launcher_model_volume_delta(LauncherModel *m, int d);
/* null or "" chooses the system default; at most 127 bytes are kept. */
void launcher_model_set_audio_device(LauncherModel *m, const char *name);
const char *launcher_model_audio_device_label(const LauncherModel *m);
void launcher_model_toggle_spu_hq(LauncherModel *m);
void launcher_model_toggle_skip_fmv(LauncherModel *m);
/* Linear filtering, unless the host hides the row. */
void launcher_model_toggle_filter(LauncherModel *m);
/* Off, then the host's antialiasing levels. */
void launcher_model_cycle_aa(LauncherModel *m);
const char *launcher_model_aa_label(const LauncherModel *m);
/* A preset path of at most 511 bytes (a longer one is refused: a cut
 * path would name another file). A non-empty one also switches the
 * output to OpenGL, the renderer that runs presets. */
void launcher_model_set_shader_path(LauncherModel *m, const char *path);
void launcher_model_clear_shader_path(LauncherModel *m);
/* The render thread's rows: offered with the OpenGL renderer; the present
 * thread and smooth motion need the render thread as well. */
int launcher_model_render_pipeline_offered(const LauncherModel *m);
int launcher_model_render_pipeline_children_enabled(const LauncherModel *m);

#ifdef __cplusplus
}
#endif

#endif
