/* The launcher's controller-map store over input.ini: the shared mapping
 * (section "mapping"), and every remembered pad keyed by its identity (the
 * GUID text, or whatever the file names it; compared without regard to
 * case), each with a display name, whether the user gave it, a dead zone and
 * its own mapping ("gamepads", "mapping.<guid>"). A spec describes one
 * console's controls; the PlayStation wrappers pass rui_psx_pad_spec(). Every
 * change rewrites the file whole, keeping the sections the store does not
 * own; a row keeps every source it lists. A file that cannot be read or
 * fails its check is never written during the run (the defaults are used
 * in memory and the error says why);
 * the cardinal and stick-row healing applies only to files that passed.
 * Main thread only. */
#ifndef PSX_LAUNCHER_PAD_BINDS_H
#define PSX_LAUNCHER_PAD_BINDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { RUI_PAD_MAX_STORES = 4, RUI_PAD_MAX_CONTROLS = 24 };

typedef struct rui_pad_spec {
    const char *const *keys;     /* the controls' names in the file */
    const char *const *defaults; /* one source per control */
    int32_t control_count;       /* at most 24 are used */
    int32_t cardinal_count;
    int32_t default_deadzone;    /* percent */
    int32_t key_width;           /* 0 or less: the longest key, at least 11 */
    const char *seed;            /* the text a new file starts with */
    const char *const *legacy_probes; /* null-terminated line prefixes */
    int32_t first_cardinal;
} rui_pad_spec;

/* The PlayStation's controls. */
const rui_pad_spec *rui_psx_pad_spec(void);

int rui_pad_binds_init(const rui_pad_spec *spec, const char *path);
void rui_pad_binds_label(const rui_pad_spec *spec, const char *path, const char *identity, int control, char *buf,
                         size_t size);
int rui_pad_binds_set(const rui_pad_spec *spec, const char *path, const char *identity, int control, int kind,
                      int code, int direction);
int rui_pad_binds_reset(const rui_pad_spec *spec, const char *path, const char *identity);
int rui_pad_binds_remember(const rui_pad_spec *spec, const char *path, const char *identity, const char *name,
                           int deadzone);
int rui_pad_binds_save_profile(const rui_pad_spec *spec, const char *path, const char *identity, const char *name,
                               int custom, int deadzone);
int rui_pad_binds_rename(const rui_pad_spec *spec, const char *path, const char *identity, const char *name);
int rui_pad_binds_delete(const rui_pad_spec *spec, const char *path, const char *identity);
int rui_pad_binds_known_count(const rui_pad_spec *spec, const char *path);
int rui_pad_binds_known_at(const rui_pad_spec *spec, const char *path, int index, char *identity,
                           size_t identity_size, char *name, size_t name_size);
void rui_pad_binds_name(const rui_pad_spec *spec, const char *path, const char *identity, char *buf, size_t size);
int rui_pad_binds_name_is_custom(const rui_pad_spec *spec, const char *path, const char *identity);
int rui_pad_binds_deadzone(const rui_pad_spec *spec, const char *path, const char *identity);
/* The last failure of the store for this pad layout ("" when none). */
const char *rui_pad_binds_error(const rui_pad_spec *spec);
/* The folder of base (to its last "/" or "\") and file_name. */
void rui_pad_binds_sibling_path(const char *base, const char *file_name, char *buf, size_t size);

/* The PlayStation wrappers. */
int rui_psx_pad_binds_init(const char *path);
void rui_psx_pad_binds_label(const char *path, const char *identity, int control, char *buf, size_t size);
int rui_psx_pad_binds_set(const char *path, const char *identity, int control, int kind, int code, int direction);
int rui_psx_pad_binds_reset(const char *path, const char *identity);
int rui_psx_pad_binds_remember(const char *path, const char *identity, const char *name, int deadzone);
int rui_psx_pad_binds_save_profile(const char *path, const char *identity, const char *name, int custom,
                                   int deadzone);
int rui_psx_pad_binds_rename(const char *path, const char *identity, const char *name);
int rui_psx_pad_binds_delete(const char *path, const char *identity);
int rui_psx_pad_binds_known_count(const char *path);
int rui_psx_pad_binds_known_at(const char *path, int index, char *identity, size_t identity_size, char *name,
                               size_t name_size);
void rui_psx_pad_binds_name(const char *path, const char *identity, char *buf, size_t size);
int rui_psx_pad_binds_name_is_custom(const char *path, const char *identity);
int rui_psx_pad_binds_deadzone(const char *path, const char *identity);

#ifdef __cplusplus
}
#endif

#endif
