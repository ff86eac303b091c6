/* Frame blend: each presented 32-bit frame averaged in place with the
 * source frame before it, a cheap motion blend for games that draw
 * alternate elements on alternate frames. A self-contained filter with no
 * caller in this build yet. */
#ifndef PSX_MENU_FRAME_BLEND_H
#define PSX_MENU_FRAME_BLEND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RecompFrameBlend RecompFrameBlend;

RecompFrameBlend *recomp_frame_blend_create(void);
void recomp_frame_blend_destroy(RecompFrameBlend *blend);
/* The next frame is stored, not blended. */
void recomp_frame_blend_reset(RecompFrameBlend *blend);
/* Blends pixels (stride bytes between rows) with the stored frame and
 * stores the image as it was: 1 when blended, 0 when only stored or
 * rejected. */
int recomp_frame_blend_apply(RecompFrameBlend *blend, uint32_t *pixels, int width, int height, int stride);
/* Blends with the stored frame and keeps it (a source frame presented
 * again): 1 when blended. */
int recomp_frame_blend_apply_holding(RecompFrameBlend *blend, uint32_t *pixels, int width, int height, int stride);

#ifdef __cplusplus
}
#endif

#endif
