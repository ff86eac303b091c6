/* Read-only views of the SPU for the debug server and the float shadow's
 * verifier. None of them catches the mixer up: they show the state after
 * the last rendered frame. The event ring is in spu/spu.h. */
#ifndef PSX_SPU_DIAG_H
#define PSX_SPU_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SpuDebugInfo {
    uint16_t spucnt;
    uint32_t active_mask;   /* active guest voices */
    int16_t main_vol_l;     /* current main volume, halved */
    int16_t main_vol_r;
    int16_t cd_vol_l;       /* CD volume registers */
    int16_t cd_vol_r;
    uint32_t key_on_count;
    uint64_t render_frames;
    uint64_t nonzero_frames;
    uint32_t last_peak;
    uint32_t peak;
    uint32_t cd_frame_count;
    uint64_t cd_push_frames;
    uint64_t cd_overflow_frames;
    uint64_t cd_underflow_frames;
} SpuDebugInfo;

typedef struct SpuGlobalDebug {
    uint16_t spucnt;
    uint16_t main_vol_l_reg;
    uint16_t main_vol_r_reg;
    uint32_t kon_latch;
    uint32_t koff_latch;
    uint32_t pmon;
    uint32_t non;
    uint32_t eon;
    uint32_t endx_latch;
    uint32_t active_mask;
    uint32_t irq_state;     /* irq_flag | SPUCNT bit 7 << 16 */
    uint32_t irq_address;   /* bytes */
    uint32_t reverb_base;   /* bytes */
    uint32_t rev_cur;
    uint32_t capture_pos;
    uint16_t noise_lfsr;
    uint32_t sweep_l_mask;  /* guest voices whose left volume sweeps */
    uint32_t sweep_r_mask;
    uint32_t main_sweep;    /* bit 0 left, bit 1 right */
} SpuGlobalDebug;

typedef struct SpuVoiceDebug {
    int32_t active;
    uint16_t vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, repeat;
    uint32_t cur_addr;
    uint32_t repeat_addr;
    uint16_t index_flags;   /* sample_index << 8 | block_flags */
    uint32_t env_pitch;     /* env_level << 16 | pitch_counter & 0xFFFF */
    uint8_t env_phase;
    int16_t cur_vol_l;
    int16_t cur_vol_r;
} SpuVoiceDebug;

void spu_debug_info(SpuDebugInfo *dst);
void spu_get_global_state(SpuGlobalDebug *dst);
/* Guest voices 0-23; any other voice leaves the record zero. */
SpuVoiceDebug *spu_get_voice_state(unsigned voice, SpuVoiceDebug *dst);
/* Copies sound RAM from address; returns the bytes copied. */
unsigned spu_ram_peek(unsigned address, void *dst, unsigned length);

#ifdef __cplusplus
}
#endif

#endif
