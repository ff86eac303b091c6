/* The local list of players the user has ignored or blocked, keyed by the
 * lobby server's account id, with the last known name as a label only, and
 * its file "moderation.ini". One process-wide list; the player menu, the
 * chat panel, the block upload and the "Ignored & Blocked" modal read and
 * change it. Launcher main thread only; no locking. */
#ifndef PSX_LAUNCHER_MODERATION_H
#define PSX_LAUNCHER_MODERATION_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    RECOMP_MODERATION_IGNORED = 1,
    RECOMP_MODERATION_BLOCKED = 2,
    RECOMP_MODERATION_MAX_ENTRIES = 512,
    RECOMP_MODERATION_ID_MAX = 39,  /* characters; buffers of 40 bytes */
    RECOMP_MODERATION_NAME_MAX = 63 /* characters; buffers of 64 bytes */
};

/* Empties the list, marks it loaded and reads "<directory>/moderation.ini".
 * A missing file leaves an empty list; a null or empty directory (or one
 * whose path does not fit) names no file, so the list lives for this run
 * and every save fails with the reason. Lines over
 * 511 characters or holding a NUL byte are skipped whole; an id met twice
 * keeps its first entry; entries past the 512th are dropped. Skipped lines
 * and dropped entries are said in one "[rui]" line. */
void recomp_moderation_load(const char *directory);
/* Publishes the whole file (temporary file and rename, the folder made
 * when missing), keeping what the user wrote in the file as loaded:
 * comments, blank lines, other sections and unchanged entry lines stay as
 * they were; new entries go at the end of their section: 0, or -1 when the list was never loaded or the file
 * cannot be written (the old file then stays whole; the reason is kept for
 * recomp_moderation_take_error). */
int recomp_moderation_save(void);
/* The stored level (1 ignored, 2 blocked), 0 when absent or for a null or
 * empty id. Ids compare exactly. */
int recomp_moderation_level(const char *id);
/* 1 for any entry (a blocked player counts as ignored). */
int recomp_moderation_is_ignored(const char *id);
int recomp_moderation_is_blocked(const char *id);
/* Level 0 removes the entry (the last entry takes its place), another
 * level stores it (and a non-empty name, control bytes made blanks); a new
 * id is appended unless the list is full or the file could not read it
 * back as the same key (over 39 characters, a control byte or "=", a
 * leading "#", ";" or "[", a leading or trailing blank): such an id is not
 * kept and the reason waits for recomp_moderation_take_error. Saves after
 * every change. */
void recomp_moderation_set(const char *id, const char *name, int level);
int recomp_moderation_count(void);
/* Back to the state before the first load (tests). */
void recomp_moderation_reset_for_tests(void);
/* 1 and the copies for an index below the count (each buffer when given
 * with a non-zero capacity; the level when its pointer is given), else 0. */
int recomp_moderation_get(int index, char *id, size_t id_cap, char *name, size_t name_cap, int *level);
/* The blocked ids joined by ";" in list order. Returns the length of the
 * whole text (without terminator); with a buffer, writes the ids that fit
 * with their separator and the terminator, stopping before the first one
 * that does not. */
unsigned recomp_moderation_blocked_list(char *buffer, size_t capacity);
/* When the last save failed or an id was not kept: 1 and its one-line reason copied (cut to
 * capacity), and the reason is cleared; 0 when there is none. The caller
 * shows it in its status line (the netplay status). */
int recomp_moderation_take_error(char *out, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
