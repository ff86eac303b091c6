/* One running tovalin per writable folder. Two runs on one folder would
 * each rewrite the memory cards and save states from their own memory and
 * wipe out the other's saves, so each folder the system writes into is
 * locked for the whole process: a lock file in it, held with a POSIX
 * record lock the system drops when the process ends however it ends (a
 * kill -9 leaves no stale lock). Main thread, at start-up. */
#ifndef PSX_FOLDER_LOCK_H
#define PSX_FOLDER_LOCK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The lock file's name inside a locked folder. */
#define PSX_FOLDER_LOCK_NAME ".tovalin.lock"

typedef enum PsxFolderLock {
    PSX_FOLDER_LOCKED = 0,      /* this process holds it (now or already) */
    PSX_FOLDER_HELD = 1,        /* another process holds it; *holder is its id */
    PSX_FOLDER_UNLOCKABLE = 2   /* no lock file could be made (a read-only folder) */
} PsxFolderLock;

/* Locks dir; holder (may be null) receives the holding process's id for
 * PSX_FOLDER_HELD, why (may be null) the reason for PSX_FOLDER_UNLOCKABLE. */
PsxFolderLock psx_folder_lock(const char *dir, long *holder, char *why, size_t why_cap);

#ifdef __cplusplus
}
#endif

#endif
