/* The present image ring: 600 small thumbnails (120 rows high, up to 720
 * wide, RGB565) of presented pictures, so that a capture can show the
 * frames leading up to a moment. The software present pushes its picture
 * while the ring is on; the present-image commands read it. The ring's
 * block of 600 x 720 x 120 x 2 bytes (about 99 MiB) is allocated only when
 * PSX_PRESENT_IMAGE_RING asks for it, when the recorders start
 * (diag_recorders.h); a failed allocation leaves it off with one line.
 * A capture mark freezes it. A slot being overwritten may be read
 * half-updated. */
#ifndef PSX_PRESENT_IMAGE_RING_H
#define PSX_PRESENT_IMAGE_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PRESENT_IMAGE_RING_SLOTS 600
#define PRESENT_IMAGE_RING_HEIGHT 120
#define PRESENT_IMAGE_RING_MAX_W 720

/* Reads PSX_PRESENT_IMAGE_RING (the on/off parser) and, when on,
 * allocates the block. Returns 1 when the ring is ready. Only the first
 * call decides. */
int present_image_ring_configure(void);
/* The recorders start (1) or stop (0): a stopped ring takes no push and
 * keeps what it holds. */
void present_image_ring_set_recording(int on);
/* Frees the block and forgets every decision and slot, so
 * that the next configure reads PSX_PRESENT_IMAGE_RING again. */
void present_image_ring_reset(void);
/* (width x 120 + height / 2) / height clamped to 1..720, 0 for a
 * non-positive size. */
int present_image_ring_thumb_w(int width, int height);
int present_image_ring_accepting(void);
/* An image already 120 rows high: RGBA bytes (red, green, blue first),
 * width 1..720, rows stride bytes apart, the first row at the bottom when
 * bottom_up. */
void present_image_ring_push(uint32_t tag, const uint8_t *rgba, int width, int stride, int bottom_up);
/* Any picture of 32-bit 0xAARRGGBB pixels, boxed down to 120 rows. */
void present_image_ring_push_argb(uint32_t tag, const uint32_t *pixels, int width, int height, int stride);
void present_image_ring_set_frozen(int on);
int present_image_ring_frozen(void);
/* The smallest and largest tag and the count of valid slots (0, 0, 0 when
 * none); any pointer may be null. */
void present_image_ring_span(uint32_t *min_tag, uint32_t *max_tag, uint32_t *count);
void present_image_ring_sequence_span(uint32_t *min_seq, uint32_t *max_seq);
/* 1 with a newly allocated RGB buffer (the caller frees it) of the first
 * valid slot holding the tag or the sequence. */
int present_image_ring_get_rgb(uint32_t tag, uint8_t **rgb, int *width, int *height);
int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t **rgb, int *width, int *height, uint32_t *tag);

#ifdef __cplusplus
}
#endif

#endif
