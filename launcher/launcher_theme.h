/* The colour and metric themes of the menus drawn with Dear ImGui, picked
 * by a platform word: the PlayStation theme and the default one. The
 * in-game ImGui menu renderer asks for them; the record is the launcher's
 * own LauncherTheme. */
#ifndef PSX_LAUNCHER_THEME_H
#define PSX_LAUNCHER_THEME_H

#include "launcher/launcher_entry.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Colour roles and metric slots the menu reads. */
enum {
    THEME_WINDOW_BG = 0,
    THEME_PANEL = 2,
    THEME_HEADER_HOVERED = 3,
    THEME_BUTTON = 4,
    THEME_BUTTON_HOVERED = 5,
    THEME_BORDER = 6,
    THEME_ACCENT = 7,
    THEME_ACTIVE = 8,
    THEME_ACCENT_TEXT = 10,
    THEME_TEXT = 11,
    THEME_DIM_TEXT = 12
};
enum {
    THEME_GAP_SMALL = 1,
    THEME_GAP_MEDIUM = 2,
    THEME_GAP_LARGE = 3,
    THEME_RADIUS_SMALL = 4,
    THEME_RADIUS_LARGE = 5,
    THEME_ROW_HEIGHT = 6
};

/* Fills out with the PlayStation theme for a word whose first two letters
 * are P and S in either case, else (null included) the default theme;
 * returns out (null for a null out). */
LauncherTheme *launcher_theme_by_name(LauncherTheme *out, const char *word);

#ifdef __cplusplus
}
#endif

#endif
