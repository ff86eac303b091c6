/* Mod texture banks: whole 16-bit VRAM images that plugins define by a
 * bank number (1 to 65535) for the OpenGL backend to sample instead of
 * VRAM, and the guest memory arenas whose shaded textured triangles may
 * name a bank and carry precise vertices. Plugins call the psx_mod_*
 * entry points; the GPU core asks for a packet's bank and precision
 * through the GPU mod seam; the OpenGL backend takes the pixels through
 * its bank source; the host resets it all at session start. All on the
 * guest thread. */
#ifndef PSX_MOD_TEXTURE_BANKS_H
#define PSX_MOD_TEXTURE_BANKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Total bytes all defined banks may hold. */
#define PSX_MOD_TEXTURE_BANK_BYTES_MAX 0x10000000u
/* The tag of word 9 of a packet that carries a precision record ("1PTH"). */
#define PSX_MOD_TEXTURE_PRECISION_TAG 0x48545031u

/* 1 defined (or already defined with the same size and pixels), 0 refused. */
int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height, const uint16_t *pixels);
int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count);
/* Offered a missing bank range before the backend gives up on it. */
typedef int (*PsxModTextureBankResolver)(uint64_t first, uint64_t last);
void psx_mod_set_texture_bank_resolver(PsxModTextureBankResolver resolver);
void psx_mod_set_texture_bank_batching(int on);
/* GPU-DMA memory whose triangles may carry banks; guest address or 0. */
uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment);

/* Session start: reset 0 keeps everything (1); otherwise as the reset. */
int mod_texture_banks_begin_session(int reset);
/* Every bank, arena, the resolver and batching dropped; 0 (nothing done)
 * during a render pass or while the resolver runs. */
int mod_texture_banks_reset_session(void);
/* For the OpenGL backend: a bank's pixels (null when missing) and size. */
const uint16_t *mod_texture_bank_pixels(uint32_t bank, int32_t *width, int32_t *height);
int mod_texture_bank_batchable(int bank_bound, int mask_check, uint32_t blend_mode);
/* For the GPU core: a packet's bank (0 for none), and its precision
 * record (1 with the weights and positions written). */
int mod_texture_packet_bank(uint32_t packet_address, const uint32_t *words, int word_count);
int mod_texture_packet_precision(uint32_t packet_address, float weights[3], float positions[6]);
/* Bytes all banks hold now. */
uint64_t mod_texture_bank_bytes(void);

#ifdef __cplusplus
}
#endif

#endif
