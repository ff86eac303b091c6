/* Precise geometry: sub-pixel shadows of guest words that hold GTE screen
 * coordinates. The memory bus drops a word's shadow when a DMA transfer or
 * a host-side store overwrites it. */
#ifndef PSX_PGXP_H
#define PSX_PGXP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* p: physical address of the guest word (RAM or scratchpad). */
void pgxp_invalidate_word(uint32_t p);

#ifdef __cplusplus
}
#endif

#endif
