/* Guest services of the mod C interface: calls of guest functions from
 * plugin or title code (charged, or uncharged within a cycle limit), the
 * completion of CD reads from resident data, RAM writes as the CD-ROM DMA
 * or the host makes them, the SPU's sample banks, private voices and
 * uploads, and the PsyQ LoadImage road into VRAM. Every entry point that
 * would change what the guest sees does nothing and returns 0 while
 * host-output hooks run in own-features netplay mode. All on the guest
 * thread. */
#ifndef PSX_MOD_GUEST_SERVICES_H
#define PSX_MOD_GUEST_SERVICES_H

#include <stdint.h>

#include "spu/spu.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* Runs target as a call returning to return_address with a0 to a3; the
 * result is r2. Every register is put back afterwards; the guest time the
 * call took stays charged. */
uint32_t psx_mod_call_guest(struct CPUState *ctx, uint32_t target, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3);
/* The same, with guest time rolled back when the call stays within
 * cycle_limit; exceeded (may be null) is 1 when it did not. */
uint32_t psx_mod_call_guest_uncharged(struct CPUState *ctx, uint32_t target, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit, int *exceeded);
uint32_t psx_mod_call_guest_uncharged_counted(struct CPUState *ctx, uint32_t target, uint32_t return_address,
                                              uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit,
                                              int *exceeded, uint64_t *cycles_used);

/* Completes the guest's current CD read of sectors 2048-byte sectors from
 * lba on at once from data, placed at address as the CD-ROM DMA would. */
int psx_mod_resident_cd_read(uint32_t address, const uint8_t *data, uint32_t lba, uint32_t sectors);
int psx_mod_resident_cd_sector(uint32_t lba, const void *sector);
int psx_mod_dma_write_ram(uint32_t address, const uint8_t *data, uint32_t length, int lba);
int psx_mod_host_write_ram(uint32_t address, const uint8_t *data, uint32_t length);

int psx_mod_spu_sample_bank(int bank, const void *data, int length);
int psx_mod_spu_sample_bank_epoch(void);
int psx_mod_spu_bind_voice_bank(int voice, int bank);
/* voice: private voice 0-23; bank: sample bank 1-31; mode bit 0 noise,
 * bit 1 reverb send. */
int psx_mod_spu_private_voice_play(int voice, int bank, const SpuPrivateVoiceParams *params, int mode);
/* voice: a mask of private voices. */
int psx_mod_spu_private_voice_stop(int voice);
int psx_mod_spu_private_voice_volume(int voice, int left, int right);
int psx_mod_spu_private_voice_active(void);
/* length bytes of guest RAM to sound RAM through the SPU's DMA port. */
int psx_mod_spu_upload(uint32_t spu_address, uint32_t ram_address, uint32_t length, int restore);

/* A width x height rectangle of 16-bit pixels from guest RAM into VRAM at
 * (x, y), as LoadImage sends it. */
int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t ram_address);

#ifdef __cplusplus
}
#endif

#endif
