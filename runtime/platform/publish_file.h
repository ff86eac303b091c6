/* Atomic publication of a file: the bytes are written to a temporary name
 * in the same folder, flushed, fsynced and renamed over the target, then
 * the folder is fsynced. Every file the system writes goes through here. */
#ifndef PSX_PUBLISH_FILE_H
#define PSX_PUBLISH_FILE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Returns 1 on success; 0 with a reason in err (may be null) on failure,
 * in which case the target is unchanged and no temporary file remains. */
int psx_publish_file(const char *path, const void *data, size_t size, char *err, size_t err_cap);

/* The same publish for a file that must be new: the temporary file gets
 * mode (not masked) and is moved to path only where nothing is yet, never
 * over a file. Returns 1; 0 with a reason in err (may be null) and errno
 * set (EEXIST when something is at path), with nothing left at path or
 * beside it. */
int psx_publish_file_new(const char *path, const void *data, size_t size, unsigned mode, char *err,
                         size_t err_cap);

/* Appends to a log file (created when missing), flushed and fsynced. When
 * the file is non-empty and its last byte is not a newline (a line torn by
 * an earlier crash), a newline is written first so the new line stands on
 * its own. Returns 1, or 0 with a reason in err (may be null). */
int psx_append_file_line(const char *path, const void *data, size_t size, char *err, size_t err_cap);

/* The same publish for a file another program wrote under a temporary
 * name in the target's folder (too large to hold in memory): built is
 * fsynced and renamed over path, then the folder fsynced. Returns 1; 0
 * with a reason in err (may be null), built removed and path unchanged. */
int psx_publish_built_file(const char *built, const char *path, char *err, size_t err_cap);

/* A replacing publish to a symbolic link writes the file the link names
 * (the temporary beside that file), and the link stays a link. */

/* Removes the temporaries a killed publish left in dir: regular files
 * named NAME.tmpXXXXXX (six letters or digits) for which owns(NAME, ctx)
 * is non-zero. Only for a folder no other publish is writing into (the
 * caller holds its lock). Returns how many were removed. */
int psx_publish_remove_stale(const char *dir, int (*owns)(const char *name, void *ctx), void *ctx);
/* The same for the one file path (through its link, as a publish to it
 * writes): its own temporaries beside it. */
int psx_publish_remove_stale_beside(const char *path);

/* Moves from to to only when nothing is at to: a rename that never
 * replaces (a link and an unlink where the file system cannot do that).
 * 0, or the errno value: EEXIST when to already exists. */
int psx_rename_no_replace(const char *from, const char *to);

#ifdef __cplusplus
}

#include <string>

namespace psx {

/* The publish helper under the name the host shell uses. True when the
 * destination now holds exactly the bytes; otherwise the destination is
 * unchanged and error (may be null) says "destination has no filename",
 * "temporary write failed" or "atomic replace failed". */
bool atomic_write_file(const char *destination, const void *data, size_t size, std::string *error);

} // namespace psx
#endif

#endif
