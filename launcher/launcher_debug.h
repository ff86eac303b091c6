/* The scripted launcher driver: LNG_SCRIPT holds up to 64 commands,
 * separated by ';', that the frame loop runs one per frame (resize, click,
 * click on a drawn item by its label, key, text, wait, screenshot, quit; with the model: view, player, the
 * captures, gamepad buttons and axes), with the injected input in the SDL
 * events a user would cause; "generate" and "rebuild" start the setup
 * host's jobs on the chosen disc and "wait-job" waits until no job runs.
 * Inactive without the variable. Launcher main thread only. */
#ifndef PSX_LAUNCHER_DEBUG_H
#define PSX_LAUNCHER_DEBUG_H

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { LAUNCHER_SCRIPT_BYTES = 2048, LAUNCHER_SCRIPT_COMMANDS = 64, LAUNCHER_TEXT_EVENT_BYTES = 31 };

/* Reads LNG_SCRIPT (again at every call: each launcher run starts over). */
void launcher_debug_init(void);
/* Loads a script text directly; the number of commands kept. */
int launcher_debug_load(const char *script);
int launcher_debug_active(void);
/* The command at index, or null. */
const char *launcher_debug_command(int index);
/* The interface's item log, for "clickitem:<label>": the centre of the
 * item with that label in the last frame drawn, in logical units; false
 * when none is logged (0). Null switches the command off. */
typedef int (*LauncherItemFinder)(const char *label, float *x, float *y);
void launcher_debug_set_item_finder(LauncherItemFinder finder);
/* Runs at most one command; true once the script has ended (the model's
 * action then is close). */
int launcher_debug_step(LauncherPlatform *window, LauncherModel *model);
/* The same in frames without the model: commands that need it wait. */
int launcher_debug_step_pending(LauncherPlatform *window);

#ifdef __cplusplus
}
#endif

#endif
