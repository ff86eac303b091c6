/* Files the debug commands write at names a client gives. A client name is
 * only ever a relative name inside the diagnostics output folder (the
 * working directory unless the host names another): absolute names, ".."
 * and "." components, empty components and a symlink anywhere on the way
 * are refused. Missing folders below the output folder are created. The
 * bytes are published through the atomic publish helper (a temporary
 * name, renamed on success), so a failed write keeps the old file.
 * Emulation thread (the debug commands) and tests. */
#ifndef PSX_DEBUG_CLIENT_PATH_H
#define PSX_DEBUG_CLIENT_PATH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The output folder; null or empty gives back the working directory. */
void debug_client_path_set_folder(const char *folder);

/* Reads key of a request line as a client name into out (def when the key
 * is absent). 1 on success; 0 with a reason in err when the value does not
 * fit in cap bytes (a cut name would name another file). */
int debug_client_path_arg(const char *line, const char *key, const char *def, char *out, size_t cap, char *err,
                          size_t err_cap);

/* 1 when the client name is acceptable, its folders made (as a write
 * would); 0 with the reason in err. Nothing is written. */
int debug_client_path_check(const char *name, char *err, size_t err_cap);

/* For files another thread writes later (the presented-frame shot) and
 * folders the renderer fills (pass and stereo dumps): checks the client
 * name as debug_client_path_check does (a folder name is made as a
 * folder) and gives the path to hand on, inside the output folder. 1 on
 * success; 0 with the reason in err. */
int debug_client_path_resolve(const char *name, int folder, char *out, size_t cap, char *err, size_t err_cap);

/* Writes size bytes at the client name. 1 when the file holds them; 0 with
 * a reason naming the client name in err (may be null). */
int debug_client_path_publish(const char *name, const void *data, size_t size, char *err, size_t err_cap);
/* The same for a picture of tightly packed 8-bit rows (channels 3 or 4),
 * encoded by the system's PNG writer. */
int debug_client_path_publish_png(const char *name, const uint8_t *pixels, int width, int height, int channels,
                                  char *err, size_t err_cap);

#ifdef __cplusplus
}
#endif

#endif
