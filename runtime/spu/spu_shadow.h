/* Optional float shadow mix of the voices with cubic interpolation,
 * compared against the canonical mix and allowed to replace it only while
 * the two agree. The mixer records a tap of every voice per frame while
 * the mode is on and hands the shadow every rendered batch; the host
 * chooses the mode and reads its state for its timing report. */
#ifndef PSX_SPU_SHADOW_H
#define PSX_SPU_SHADOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_SHADOW_TAP_FRAMES 2048u
#define SPU_SHADOW_TAP_VOICES 48u
#define SPU_SHADOW_HISTORY 1024u
#define SPU_SHADOW_REASON_BYTES 160u

/* One voice in one frame: samples around the position in the current
 * block, the fraction past p1, the envelope and the halved volumes. */
typedef struct SpuShadowTapVoice {
    int16_t p0, p1, p2, p3;
    float frac;
    uint16_t env;
    int16_t vol_l, vol_r;
    uint8_t valid; /* the voice produced a sample this frame */
} SpuShadowTapVoice;

typedef struct SpuShadowTapFrame {
    SpuShadowTapVoice voices[SPU_SHADOW_TAP_VOICES];
    int16_t main_l, main_r; /* main volumes used, halved */
    int32_t spu_enabled;    /* SPUCNT bit 15 */
} SpuShadowTapFrame;

typedef struct SpuShadowInfo {
    int32_t enabled;
    int32_t active; /* the shadow replaces the output */
    uint64_t degrade_count;
    float last_correlation;
    float last_ratio;
    float gain;
    char reason[SPU_SHADOW_REASON_BYTES];
} SpuShadowInfo;

/* Compares level envelopes of the two mixes over windows of 65536 frames. */
typedef struct SpuShadowVerifier {
    float env_cl, env_cr, env_sl, env_sr;
    float hist_c[SPU_SHADOW_HISTORY][2];
    float hist_s[SPU_SHADOW_HISTORY][2];
    uint32_t entries;
    uint32_t sub;
    uint32_t strikes;
    float gain;
    int32_t calibrated;
    float calib[3];
    uint32_t calib_count;
    int32_t active;
    uint32_t required_streak;
    uint32_t good_streak;
    uint64_t degrade_count;
    char pending_reason[SPU_SHADOW_REASON_BYTES];
    float last_correlation;
    float last_ratio;
    uint8_t last_verdict; /* 0 none, 1 good, 2 bad, 3 weak, 4 calibration, 5 quiet */
} SpuShadowVerifier;

/* The host's wish; PSX_AUDIO_SHADOW (on/off) overrides it when set. */
void spu_shadow_set_enabled(int on);
int spu_shadow_enabled(void);
void spu_shadow_reset(void);
/* May replace the samples of the batch in place. */
void spu_shadow_process(int16_t *block, int n);
void spu_shadow_get_info(SpuShadowInfo *dst);

/* The tap of the current batch, filled by the mixer. */
SpuShadowTapFrame *spu_shadow_tap_buffer(void);
uint32_t spu_shadow_tap_count(void);

void shadow_verifier_init(SpuShadowVerifier *v);
/* One frame of both mixes, samples in -1..1. */
void shadow_verifier_judge(SpuShadowVerifier *v, float cl, float cr, float sl, float sr);

#ifdef __cplusplus
}
#endif

#endif
