/* The launcher's keyboard store: the five players' primary and alternate
 * keys of keybinds.ini, kept in memory and written whole after every
 * change. The table, the names and the grammar are the binding file reader's
 * (config/psx_keybinds_file.h). A file that cannot be read or fails its
 * check is never written during the run: the built-in keys are used in
 * memory and the store's error says why. Players 0..4, controls 0..23;
 * every call takes the path of keybinds.ini first and initialises the
 * store from it the first time. Main thread only. */
#ifndef PSX_LAUNCHER_KEYBINDS_H
#define PSX_LAUNCHER_KEYBINDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* (Re)reads the file: 1 when it was read or created, 0 when it failed (the
 * defaults are in force and the file is left alone). */
int rui_psx_binds_init(const char *path);
int32_t rui_psx_binds_get(const char *path, int player, int control);
int32_t rui_psx_binds_get_slot(const char *path, int player, int control, int slot);
/* The changes return 1 when the file now holds them, 0 when it could not
 * be written (or is held back after a failed read; the change stays in
 * memory) or nothing changed for an argument out of range. */
int rui_psx_binds_set(const char *path, int player, int control, int32_t code);
int rui_psx_binds_set_slot(const char *path, int player, int control, int slot, int32_t code);
int rui_psx_binds_save(const char *path);
int rui_psx_binds_reset(const char *path, int player);
/* The store's last failure ("" when none): the file and what went wrong. */
const char *rui_psx_binds_error(void);

#ifdef __cplusplus
}
#endif

#endif
