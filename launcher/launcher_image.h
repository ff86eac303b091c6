/* Images the launcher shows (window icon, box art, brand images): PNG,
 * JPEG or TGA files decoded to 8-bit RGBA with stb_image, refused from
 * their header, before any pixel is decoded, when they are too large. No
 * GL here: textures are made by the platform layer (launcher_gl.h). */
#ifndef PSX_LAUNCHER_IMAGE_H
#define PSX_LAUNCHER_IMAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The pixels (free with launcher_image_free) and their size, or null for an
 * empty path, an unreadable or undecodable file, or a size refused by
 * launcher_image_size_ok against max_texture_side (0: no limit known). */
uint8_t *launcher_image_load_rgba_limited(const char *path, int max_texture_side, int *out_width, int *out_height);
uint8_t *launcher_image_load_rgba(const char *path, int *out_width, int *out_height);
void launcher_image_free(uint8_t *pixels);
/* Makes every pixel whose largest channel difference from the first
 * pixel's colour is at most tolerance transparent (negative: 0). */
void launcher_image_apply_colorkey(uint8_t *rgba, int width, int height, int tolerance);

#ifdef __cplusplus
}
#endif

#endif
