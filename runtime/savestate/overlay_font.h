/* The one 8x8 bitmap font of the host overlays (the public-domain "basic"
 * 8x8 font for ASCII 32..126): 8 bytes per glyph, one per row from the
 * top, bit 0 the leftmost pixel. The on-screen display draws with
 * FONT8X8 (characters 32..127); the rewind panel and the save-state menu
 * draw with FONT8 (space..'Z'), folding lower case to upper case. */
#ifndef PSX_OVERLAY_FONT_H
#define PSX_OVERLAY_FONT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OVERLAY_FONT8X8_GLYPHS 96
#define OVERLAY_FONT8_GLYPHS 59

/* The FONT8X8 glyph of a character 32..127, '?' for any other. */
const uint8_t *overlay_font8x8_glyph(unsigned char c);
/* The FONT8 glyph of a character: lower case as upper case, anything
 * outside space..'Z' as '?'. */
const uint8_t *overlay_font8_glyph(char c);
/* Lights the set pixels of a glyph in an ARGB8888 image, each as a
 * scale x scale block with its top-left corner at (x, y) + scale * (bit,
 * row); pixels outside the image are skipped. */
void overlay_font_draw_glyph(uint32_t *pixels, int width, int height, int x, int y, const uint8_t glyph[8],
                             uint32_t color, int scale);
/* FONT8 text at 1x with an 8-pixel advance; returns the x after it. */
int overlay_font8_draw_text(uint32_t *pixels, int width, int height, int x, int y, const char *text,
                            uint32_t color);

#ifdef __cplusplus
}
#endif

#endif
