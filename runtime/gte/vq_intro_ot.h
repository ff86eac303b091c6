/* Title hooks of the intro sequence: game code reports the ordering table
 * that receives the intro's wood batch (optionally tagged "CODE", "GLOW"
 * or "BOX_") and a sibling table; others ask for them later. Addresses
 * outside 0x800F0000-0x800F7FFF or not word-aligned are ignored. */
#ifndef PSX_VQ_INTRO_OT_H
#define PSX_VQ_INTRO_OT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void psx_vq_note_wood_batch_ot(uint32_t address);
void psx_vq_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag);
uint32_t psx_vq_wood_batch_ot(void);
void psx_vq_note_sibling_ot_hint(uint32_t address);
uint32_t psx_vq_sibling_ot_hint(void);

#ifdef __cplusplus
}
#endif

#endif
