/* Display colour table: the console's 15-bit colours as a chosen kind of
 * television showed them (phosphor primaries, decoding gamma, peak level,
 * raised black), converted into the presenter's colour space. One table of
 * all 32768 colours per screen kind, so a pixel is one lookup. */
#ifndef PSX_COLOR_LUT_H
#define PSX_COLOR_LUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define COLOR_LUT_BYTES 98305

typedef struct ColorLutConfig {
    int32_t screen_kind; /* 0 raw, 1 crt, 2 composite, 3 trinitron */
    double gamma_amount; /* 0..1; negative = the kind's default */
    int32_t target_gamut; /* 1 Display P3, otherwise sRGB */
} ColorLutConfig;

typedef struct ColorPrimaries {
    double rx, ry, gx, gy, bx, by, wx, wy;
} ColorPrimaries;

unsigned char *color_lut_create(const ColorLutConfig *cfg);
void color_lut_destroy(unsigned char *table);
int color_lut_is_passthrough(const unsigned char *table);
void color_lut_map555(const unsigned char *table, uint16_t color, unsigned char *r, unsigned char *g,
                      unsigned char *b);
int screen_kind_from_name(const char *name, int *kind);

/* Colour-space helpers: a 3x3 row-major matrix. */
void rgb_to_xyz(const ColorPrimaries *p, double out[9]);
void mat_inverse(const double m[9], double out[9]);

#ifdef __cplusplus
}
#endif

#endif
