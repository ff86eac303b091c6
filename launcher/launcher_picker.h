/* File pickers of the launcher: zenity or kdialog when one is installed
 * (started without a shell, every text its own argument). Every picker
 * empties the caller's buffer when the user cancels; a chosen path that
 * does not fit the buffer is refused with a warning (0, buffer unchanged).
 * "try" variants return -1 for a null buffer or size 0 and when the helper
 * failed to run (none installed, it crashed, ran past its time or printed
 * something that is not a path), 0 for no choice, 1 for a path; the plain
 * ones fall back to a file browser drawn on the launcher window in a
 * nested frame loop, and give 0 instead of -1. Launcher main thread; the
 * dialogs block it until the user answers. */
#ifndef PSX_LAUNCHER_PICKER_H
#define PSX_LAUNCHER_PICKER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The warning shown for a path refused because it does not fit. */
#define LAUNCHER_PATH_TOO_LONG "That path is too long"

/* 1 when zenity or kdialog can be started. */
int launcher_native_file_picker_available(void);
/* How long a helper may run before it counts as hung (tests shorten it);
 * 0 or less restores the default. */
void launcher_picker_set_dialog_timeout_ms(int ms);

int launcher_pick_rom(char *buf, size_t size);
int launcher_try_pick_folder(const char *title, char *buf, size_t size);
int launcher_pick_folder(const char *title, char *buf, size_t size);
int launcher_try_pick_folder_in(const char *title, const char *start, char *buf, size_t size);
int launcher_try_pick_file(const char *title, const char *const *patterns, int pattern_count, const char *description,
                           char *buf, size_t size);
int launcher_pick_file(const char *title, const char *const *patterns, int pattern_count, const char *description,
                       char *buf, size_t size);
int launcher_try_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                                const char *description, char *buf, size_t size);
int launcher_pick_save_file(const char *title, const char *const *patterns, int pattern_count, const char *description,
                            char *buf, size_t size);

/* With RECOMP_UI_PICKER_SELFTEST on: one game-file dialog with its answer
 * printed; 1 when it ran. */
int launcher_file_picker_selftest(void);

#ifdef __cplusplus
}

#include <string>
#include <vector>

/* The argument vector that starts a native dialog; empty when the tool is
 * not known. kind: 0 open file, 1 save file, 2 folder. */
std::vector<std::string> launcher_dialog_argv(const std::string &tool, int kind, const char *title, const char *start,
                                              const char *const *patterns, int pattern_count, const char *description);
#endif

#endif
