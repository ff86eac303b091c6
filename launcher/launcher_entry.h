/* The launcher's entry logic: one call per process settles a handed-off
 * match or runs the window, builds the model, runs the views' frame loop
 * and turns what the user asked for into the result code, the output path
 * and the settings written back. The window itself is reached through a
 * table (the platform layer fills it; tests record it), so this logic
 * holds no window and no GL. Main thread only. */
#ifndef PSX_LAUNCHER_ENTRY_H
#define PSX_LAUNCHER_ENTRY_H

#include <stddef.h>

#include "launcher/launcher_model.h"
#include "launcher/recomp_launcher.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { LAUNCHER_THEME_COLOURS = 17, LAUNCHER_THEME_METRICS = 11 };

/* Colours as red, green, blue, alpha; metrics in logical UI units. The
 * views give each slot its use. */
typedef struct LauncherTheme {
    float colours[LAUNCHER_THEME_COLOURS][4];
    float metrics[LAUNCHER_THEME_METRICS];
    int flag;
} LauncherTheme;

/* The theme for a platform word: the PlayStation palette for a word
 * beginning with "ps" in either case, else the default palette. */
void launcher_theme_for(const char *platform_word, LauncherTheme *out);

typedef struct LauncherWindowOps {
    void *ctx;
    /* 1 when the self-test of the file pickers ran (the entry then stops). */
    int (*picker_selftest)(void *ctx);
    int (*open)(void *ctx, const char *title, int logical_width, int logical_height);
    void (*set_icon)(void *ctx, const char *path);
    /* The frame loop: the model's action when it ends (2 for a window closed
     * without one). */
    int (*run)(void *ctx, LauncherModel *model, const LauncherTheme *theme);
    void (*logical_size)(void *ctx, int *width, int *height);
    void (*close)(void *ctx);
} LauncherWindowOps;

/* recomp_launcher_run_window over the given window table. */
int launcher_entry_run(const LauncherWindowOps *ops, const char *title, RecompLauncherCSettings *settings,
                       RecompLauncherCGameInfo *game_info, void *reserved, const char *initial_disc_path,
                       char *out_path, size_t out_path_size);

#ifdef __cplusplus
}
#endif

#endif
