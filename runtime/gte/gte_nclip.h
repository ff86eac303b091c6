/* NCLIP precision: the winding of a triangle from precise screen positions
 * beside the native one, for backface decisions of widened geometry. */
#ifndef PSX_GTE_NCLIP_H
#define PSX_GTE_NCLIP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets the zero tie-break of the last NCLIP; every GTE register write
 * and every command start calls it. */
void gte_nclip_clear_zero_safe(void);

/* The sign (-1, 0, 1) to branch on after an NCLIP whose native MAC0 is
 * native_mac0, at call site site. */
int gte_nclip_exact_sign(int32_t native_mac0, uint32_t site);

#ifdef __cplusplus
}

#include "gte/gte_commands.h"

/* Takes the native NCLIP result of s and returns the MAC0 to keep (the
 * native value unless a precise or projective winding overrides it). */
int32_t gte_nclip_precision(Quorvalen::GTE::GTEState &s, int32_t native_mac0);
#endif

#endif
