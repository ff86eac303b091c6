/* CD audio sample work of the CD-ROM controller: the XA-ADPCM sector
 * decoder, the per-sector resampler to 44.1 kHz and the guest's 2x2
 * volume matrix. Pure functions over caller buffers; the controller
 * (cdrom.cpp) keeps the stream state and pushes the result into the SPU's
 * CD-audio ring. */
#ifndef PSX_CDROM_XA_H
#define PSX_CDROM_XA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Frames of one XA sector: 18 sound groups of 112 stereo frames or 224
 * mono samples. */
#define CDROM_XA_STEREO_FRAMES 2016
#define CDROM_XA_MONO_FRAMES 4032
/* Longest resampled sector (18.9 kHz mono). */
#define CDROM_XA_MAX_OUT_FRAMES 9408
#define CDROM_CDDA_FRAMES 588

/* Decodes the 18 sound groups of a raw 2352-byte sector (audio data at
 * bytes 24..2327) into interleaved left/right frames; mono samples give
 * equal left and right. hist_l and hist_r hold the last and the
 * second-to-last sample of each channel, in and out (mono: the same pair
 * in both). Returns the frame count. */
int cdrom_xa_decode_sector(const uint8_t *raw, int stereo, int32_t hist_l[2], int32_t hist_r[2],
                           int16_t *frames);

/* Linear resampling of n frames at `rate` Hz to 44100 Hz, phase starting
 * at 0 for each sector; at most CDROM_XA_MAX_OUT_FRAMES out. Returns the
 * frames written. */
int cdrom_xa_resample(const int16_t *in, int n, int rate, int16_t *out);

/* The volume matrix LL, LR, RL, RR (0x80 = unit gain) over n frames in
 * place; the unit matrix leaves the samples untouched. */
void cdrom_apply_volume(int16_t *frames, int n, const uint8_t vol[4]);

#ifdef __cplusplus
}
#endif

#endif
