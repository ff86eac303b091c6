/* The plain records the host and the launcher exchange: what the launcher
 * asks the host about a disc or a memory card, filled by the host's
 * callbacks. The host zero-fills a record before it writes; texts are
 * NUL-terminated and cut to fit. */
#ifndef RECOMP_LAUNCHER_H
#define RECOMP_LAUNCHER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Verdicts of a disc check. */
enum {
    RECOMP_LAUNCHER_DISC_GOOD = 1,
    RECOMP_LAUNCHER_DISC_WARNING = 2,
    RECOMP_LAUNCHER_DISC_REFUSED = 3
};

typedef struct RecompLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t header_found;     /* the ISO9660 volume descriptor was found */
    int32_t verdict;          /* RECOMP_LAUNCHER_DISC_* */
    int32_t track_count;
    int32_t netplay_ready;
    char layout_fp[65];       /* 64 hexadecimal digits */
    char message[160];
    int32_t regional_handoff; /* the disc belongs to another regional backend */
} RecompLauncherCDiscVerify;

typedef struct RecompLauncherCMemcard {
    int32_t formatted;
    int32_t blocks_used;
    uint8_t block_used[15];   /* per data block, 1 when in use */
} RecompLauncherCMemcard;

#ifdef __cplusplus
}
#endif

#endif
