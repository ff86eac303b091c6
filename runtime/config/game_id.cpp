/*
 * Maps the id byte by byte with plain ASCII ranges, so distinct ids such as "a/b" and "a_b" can
 * share one name.
 */
#include "config/game_id.h"

#include <cstring>

extern "C" void psx_game_id_sanitize(const char *id, char out[PSX_GAME_ID_MAX + 1]) {
    if (!id || !*id) id = "UNKNOWN";
    size_t i = 0;
    for (; id[i] && i < PSX_GAME_ID_MAX; i++) {
        char c = id[i];
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        out[i] = keep ? c : '_';
    }
    out[i] = '\0';
}
