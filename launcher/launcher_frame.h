/* The launcher's Dear ImGui frames on its window: the toolkit set up on the
 * window, one frame begun (events taken, sizes refreshed) and ended
 * (drawn, presented), shared by the views' frame loop and the nested loops
 * of the built-in file browser and message box. Launcher main thread. */
#ifndef PSX_LAUNCHER_FRAME_H
#define PSX_LAUNCHER_FRAME_H

#include "launcher/launcher_entry.h"
#include "launcher/launcher_platform.h"

/* What a frame's events asked for besides the toolkit's own input. */
struct LauncherFrameInput {
    bool close_requested = false; /* the window's close or a quit, in this frame or before */
    bool enter = false;           /* Return or keypad Enter went down */
    bool escape = false;
    bool backspace = false;
    int key_scancode = 0;   /* the first key that went down, as an SDL scancode; 0 none */
    uint32_t hotkey_key = 0; /* the first key other than a modifier that went down, as an SDL keycode */
    uint16_t hotkey_mods = 0; /* the modifiers held with it (SDL's bits) */
    int mouse_button = 0;   /* the first mouse button that went down (1..5); 0 none */
    int pad_button = -1;    /* the first gamepad button that went down; -1 none */
    uint32_t pad_id = 0;    /* the gamepad it went down on */
};

/* The window the frame loop runs on; null outside it (the pickers then
 * have no built-in browser to offer). */
LauncherPlatform *launcher_frame_window();
/* Sets the toolkit up on the window (the interface builds its fonts and
 * style from the theme): false when GL or the toolkit's backends could not
 * start. */
bool launcher_frame_setup(LauncherPlatform *window, const LauncherTheme *theme);
void launcher_frame_teardown();
/* After the backends' new frame: the toolkit's display size and pointer
 * in logical units when the window is measured in other units (a scaled
 * display), so that every frame on the window lays out alike. */
void launcher_frame_logical_override(LauncherPlatform *window);
/* Takes the frame's events and starts the toolkit's frame. */
void launcher_frame_begin(LauncherPlatform *window, LauncherFrameInput *input);
/* Draws the frame over the background colour; the capture hook runs on
 * the drawn frame before it is shown. */
void launcher_frame_render(LauncherPlatform *window, const float background[4]);
void launcher_frame_present(LauncherPlatform *window);
/* Forgets a close asked for, once the views have turned it into a
 * question (a job runs and Close asks first). */
void launcher_frame_clear_close();
/* A close or quit seen by a frame of this module and not yet cleared. */
int launcher_frame_close_pending();
/* The theme the toolkit was set up with. */
const LauncherTheme &launcher_frame_theme();

#endif
