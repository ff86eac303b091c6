/* Files the debug commands write at names a client gives. A client name is
 * only ever a relative name inside the diagnostics output folder (the
 * working directory unless the host names another): absolute names, ".."
 * and "." components, empty components and a symlink anywhere on the way
 * are refused. Missing folders below the output folder are created. The
 * bytes are published through the atomic publish helper (a temporary
 * name, renamed on success), so a failed write keeps the old file. The
 * folder holds at most 256 MiB of files: a write that would pass that is
 * refused with the budget named, and nothing is deleted.
 * A write asked for by a running debug command is done by the writer
 * thread "psx-dbg-write", so the game does not stop for the disk; the
 * command's reply waits for it and carries its failure. Emulation thread
 * (the debug commands), the threads that write shots and dumps, tests. */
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

/* Writes still queued are done before this returns (the server's end). */
void debug_client_path_finish_writes(void);

#ifdef __cplusplus
}

#include <functional>
#include <string>

/* Publishes the bytes build fills in (false with a reason in its second
 * argument refuses). Inside a debug command the building and the writing
 * run on the writer thread and the reply waits; elsewhere both run here.
 * 1 when written or queued; 0 with the reason in err. */
int debug_client_path_publish_built(const char *name, std::function<bool(std::string &, std::string &)> build,
                                    char *err, size_t err_cap);
#endif

#endif
