/* The game id as a file or folder name component: every character outside
 * [A-Za-z0-9_-] becomes '_', at most 63 characters are kept, and an empty
 * id is "UNKNOWN". Whoever builds a path from the id (overlay cache, data
 * shards, capture history, option files) goes through here, so an id such
 * as "../x" or "a/b" never leaves its folder. */
#ifndef PSX_GAME_ID_H
#define PSX_GAME_ID_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_GAME_ID_MAX 63

/* Writes the sanitised id (null taken as empty) into out, which holds
 * PSX_GAME_ID_MAX + 1 bytes. */
void psx_game_id_sanitize(const char *id, char out[PSX_GAME_ID_MAX + 1]);

#ifdef __cplusplus
}
#endif

#endif
