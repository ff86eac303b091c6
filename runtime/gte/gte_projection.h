/* Projection enhancements of the GTE: the field-of-view factor on H and the
 * widescreen and dome factors on projected X. RTPS and RTPT call them at
 * the two points of the perspective divide where they apply. */
#ifndef PSX_GTE_PROJECTION_H
#define PSX_GTE_PROJECTION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* H as the projection divides by it (H itself while no factor is set). */
uint32_t gte_h_scaled(uint32_t h);
/* Projected X (IR1 times the quotient, before OFX) after the widescreen
 * or dome factor for a vertex at depth sz3; unchanged while 1:1. */
int64_t gte_ws_scale_x(int64_t x, uint32_t sz3);

#ifdef __cplusplus
}
#endif

#endif
