/* The sound processing unit. Called by the memory bus for the SPU
 * registers, by DMA channel 4 and by the host audio path.
 * Register window, 512 KiB sound RAM, 24 guest voices (and room for 24
 * private ones), reverb, the CD-audio input ring, and the lazy mixer that
 * renders one 44.1 kHz stereo frame per 768 guest cycles into the output
 * ring the host drains. Every register access and DMA word first catches
 * the mixer up, so reads, interrupts and output share one timeline. */
#ifndef PSX_SPU_H
#define PSX_SPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_RAM_BYTES 0x80000u
#define SPU_CYCLES_PER_FRAME 768u
#define SPU_OUT_CAPACITY 16384u
#define SPU_CD_CAPACITY 352800u
#define SPU_EVENT_CAPACITY 1048576u

/* SPU event kinds (low byte of SpuEvent.kind; the voice is the high byte). */
#define SPU_EVENT_KEY_ON 1
#define SPU_EVENT_KEY_OFF 2
#define SPU_EVENT_END 3    /* loop end without repeat: release at level 0 */
#define SPU_EVENT_REPEAT 4 /* loop end with repeat */
#define SPU_EVENT_IRQ 5    /* voice 0xFF */

typedef struct SpuEvent {
    uint64_t seq;
    uint32_t frame;  /* low 32 bits of the diagnostics frame counter */
    uint16_t kind;   /* voice << 8 | type */
    uint16_t pitch;
    uint32_t value;
    uint32_t adsr;   /* ADSR low | high << 16 */
    uint16_t vol_l;
    uint16_t vol_r;
} SpuEvent;

typedef int (*SpuOutputGate)(void);
typedef void (*SpuPcmOverlay)(int16_t *frames, uint32_t count);

void spu_init(void);

/* Register window 0x1F801C00-0x1F801DFF (plus the read-only current
 * volumes at 0x1F801E00-0x1F801E5F); values are 16-bit. */
uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
/* SPUCNT without catching up (the machine core's sample-event scheduler). */
uint16_t spu_ctrl_read(void);

/* Renders every whole output frame elapsed up to the current guest cycle. */
void spu_catch_up(void);

/* DMA channel 4: one word at the transfer address. */
uint32_t spu_dma_read(void);
void spu_dma_write(uint32_t word);
int spu_dma_ready(void);

/* Raises interrupt 9 when a byte range touches the IRQ address (only while
 * the IRQ latch is clear); callers check SPUCNT bit 6 first. */
void spu_irq_check(uint32_t address, uint32_t length);

uint8_t *spu_get_ram(void);
uint8_t *spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);

/* Save-state section: the logic state without sound RAM, the CD-audio
 * ring, the output ring and the sample banks. 3316 bytes, 6460 while
 * private voices are in use; the same sizes less the trailing frame
 * position (3312, 6456) are read too. A section is decoded and checked
 * whole before anything changes; 0 refuses it. */
#define SPU_SNAPSHOT_BYTES 3316u
#define SPU_SNAPSHOT_BYTES_PRIVATE 6460u
uint32_t spu_snapshot_bytes(void);
int spu_snapshot_len_ok(int n);
/* Catches the mixer up first; a null destination writes nothing. */
void spu_snapshot_write(uint8_t *dst);
int spu_snapshot_read(const uint8_t *src, uint32_t size);
/* 1 when spu_snapshot_read would accept the section; changes nothing. */
int spu_snapshot_validate(const uint8_t *src, uint32_t size);
/* CRC-32 of the registers, the guest voices and the rest of a fresh
 * section. */
void spu_snapshot_part_digests(uint32_t out[3]);

/* Sample banks 1-31: ADPCM data the host keeps outside sound RAM. A
 * reset frees them and advances the epoch (never 0). */
int spu_register_sample_bank(unsigned id, const void *data, unsigned length);
uint32_t spu_sample_bank_epoch(void);
/* The next key-on of guest voice 0-23 plays bank 1-31 (0: sound RAM). */
int spu_bind_next_voice_bank(unsigned voice, unsigned bank);

/* Private voices 0-23 (voices 24-47): host-only, playing a sample bank,
 * mixed after the guest voices under the main volume. */
typedef struct SpuPrivateVoiceParams {
    uint16_t vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, env, repeat;
} SpuPrivateVoiceParams;
/* mode bit 0: noise; bit 1: reverb send. */
int spu_private_voice_play(unsigned k, unsigned bank, const SpuPrivateVoiceParams *params, unsigned mode);
void spu_private_voice_stop(unsigned mask);
int spu_private_voice_volume(unsigned k, int left, int right);
uint32_t spu_private_voice_active(void);

/* CD-audio input ring (interleaved stereo frames, left first). */
void spu_cd_audio_push(const int16_t *frames, int n);
void spu_cd_audio_reset(void);
uint32_t spu_cd_snapshot_bytes(void);
void spu_cd_snapshot_write(uint8_t *dst);
int spu_cd_snapshot_read(const uint8_t *src, uint32_t size);
/* 1 when spu_cd_snapshot_read would accept the section; changes nothing. */
int spu_cd_snapshot_validate(const uint8_t *src, uint32_t size);

/* Output ring, drained by the host audio pump. */
void spu_set_output_gate(SpuOutputGate gate);
void spu_set_pcm_overlay(SpuPcmOverlay overlay);
uint32_t spu_output_available(void);
uint32_t spu_output_pop(int16_t *dst, uint32_t n);
void spu_output_drop(uint32_t n);
void spu_output_flush(void);
uint64_t spu_output_overflow_drops(void);

/* SPU event ring of voice and interrupt events. */
void spu_event_record(int type, int voice, uint32_t value);
uint64_t spu_event_total(void);
unsigned spu_event_get(SpuEvent *dst, unsigned n);
void spu_event_reset(void);

#ifdef __cplusplus
}
#endif

#endif
