/* The camera and triangle of the projected-triangle guest program, shared
 * with the host test that models the projection and the drawn pixels. */
#ifndef QV_CASES_TRI_H
#define QV_CASES_TRI_H

#include <stdint.h>

/* An identity camera pushed back along Z, centred on (160, 120), with a
 * focal distance that leaves every screen position a fraction of a pixel
 * off the integer grid; each fraction stays below half a pixel, inside the
 * default tolerance between a precise position and its native one. */
static const int16_t qv_tri_rt[9] = {0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000};
static const int32_t qv_tri_tr[3] = {0, 0, 0x100};
#define QV_TRI_OFX (160 << 16)
#define QV_TRI_OFY (120 << 16)
#define QV_TRI_H 0xFB
static const int16_t qv_tri_v[3][3] = {{35, -26, 44}, {-51, 40, 74}, {65, 50, 34}};
/* Flat colour of the triangle (GP0 0x20 command, 24-bit BGR). */
#define QV_TRI_COLOR 0x0000F8u

#endif
