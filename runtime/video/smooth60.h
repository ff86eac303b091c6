/* Smooth-60 presentation on the software present path: a game that draws
 * a new picture every second VBlank shows A A B B; smooth-60 shows
 * A A (A+B)/2 B, softening the 30 fps judder without touching the guest's
 * timing. Scene cuts are never blended. The software present hands each
 * staged picture here before uploading it; main thread only, inside the
 * VBlank frame. */
#ifndef PSX_VIDEO_SMOOTH60_H
#define PSX_VIDEO_SMOOTH60_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The user's (or a mod's) switch; off at start. */
int psx_smooth_60fps_enabled(void);

/* One VBlank's staged picture of 0xAARRGGBB pixels, overwritten in place
 * with the blend when one is due; (null, 0, 0, 0) for a blank display.
 * may_interpolate is true only on the software path for a picture that is
 * neither 24-bit nor native 4:3. */
void smooth_60_present(uint32_t *pixels, uint32_t width, uint32_t height, int may_interpolate);
/* The software present's step: the staged picture of each present, which
 * it may blend in place (null for a blank one). */
void smooth60_note_picture(uint32_t *pixels, int width, int height, int may_interpolate);

/* Mod C interface: sets the switch to (on != 0) and returns it. */
int psx_smooth_60fps_set(int on);

/* Forgets the previous picture (session reset); the activation message
 * stays printed, and a session that ran out of memory may try again. */
void smooth_60_session_reset(void);

/* The 64-bit picture hash: every pixel of up to 8191, else every
 * (count >> 12)-th, folded with the pixel count at the end. */
uint64_t smooth_60_hash(const uint32_t *pixels, size_t count);

/* Tests: drops the previous picture; growing it beyond `pixels` then
 * fails as an allocation failure would (0 = no limit). */
void smooth_60_set_alloc_limit_for_tests(size_t pixels);
/* Tests: 1 while the state holds a usable previous picture. */
int smooth_60_valid(void);

#ifdef __cplusplus
}
#endif

#endif
