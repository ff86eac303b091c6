/* The texture residency record: "PHDR", version 2, the CRC-32 of VRAM at
 * save time, the HD pack's identity, then the pack's "HDT1" tracking blob.
 * Save states keep it beside each slot so that replacements reappear as
 * soon as a state is loaded. The session's residency save and load call
 * these with its HD pack and the CPU VRAM copy; emulation thread. */
#ifndef PSX_HD_TEXTURE_RESIDENCY_H
#define PSX_HD_TEXTURE_RESIDENCY_H

#include <stddef.h>
#include <stdint.h>

#include "hdtex/hd_texture_pack.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 with a malloc'd record (the caller frees it); 0 without a pack or VRAM,
 * or when the tracking cannot be saved. *out and *length are cleared first. */
int hd_texture_residency_encode(const HdTexturePack *pack, const uint16_t *vram, uint8_t **out, size_t *length);
/* 1 when the record belongs to this pack's contents and this VRAM and its
 * tracking was restored; 0 with nothing changed otherwise. The VRAM is the
 * state's, already restored. */
int hd_texture_residency_restore(HdTexturePack *pack, const uint16_t *vram, const uint8_t *data, size_t length);

#ifdef __cplusplus
}
#endif

#endif
