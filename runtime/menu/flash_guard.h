/* Flash guard: a photosensitivity safeguard on presented 32-bit frames
 * (byte 0 blue, 1 green, 2 red, 3 alpha). When the mean colour jumps by
 * more than a limit the frame is replaced in place by a partial step from
 * the last output; alternating bright and dark swings count as flashes
 * and keep the limiting on for a while. A self-contained filter with no
 * caller in this build yet. */
#ifndef PSX_MENU_FLASH_GUARD_H
#define PSX_MENU_FLASH_GUARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RecompFlashGuard RecompFlashGuard;

typedef struct RecompFlashGuardStats {
    uint64_t frames;
    uint64_t limited_frames;
    uint64_t flashes;
    uint32_t max_step; /* the largest change of an input channel mean */
    uint32_t holding;  /* 1 while limiting is held after a flash */
} RecompFlashGuardStats;

/* A guard with limit 12, or null. */
RecompFlashGuard *recomp_flash_guard_create(void);
void recomp_flash_guard_destroy(RecompFlashGuard *guard);
/* The largest change of a channel mean per frame, clamped to 0..255; 0
 * turns the guard off. */
void recomp_flash_guard_set_limit(RecompFlashGuard *guard, int limit);
int recomp_flash_guard_get_limit(const RecompFlashGuard *guard);
/* Forgets the stored frame, the run, the direction and the hold; the
 * counters stay. */
void recomp_flash_guard_reset(RecompFlashGuard *guard);
/* 1 when the frame (stride bytes between rows) was changed. */
int recomp_flash_guard_apply(RecompFlashGuard *guard, uint32_t *pixels, int width, int height, int stride);
void recomp_flash_guard_get_stats(const RecompFlashGuard *guard, RecompFlashGuardStats *out);

#ifdef __cplusplus
}
#endif

#endif
