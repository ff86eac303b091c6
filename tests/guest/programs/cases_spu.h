/* The sample and voice settings of the SPU guest program, shared with the
 * host test that works out the envelopes from the SPU's rate rule. */
#ifndef QV_CASES_SPU_H
#define QV_CASES_SPU_H

#include <stdint.h>

/* Where the sample goes in sound RAM (past the capture buffers). */
#define QV_SPU_SAMPLE_ADDR 0x1000u
#define QV_SPU_SAMPLE_WORDS 12u
#define QV_SPU_BLOCK_FLAGS_END 0x01u
#define QV_SPU_BLOCK_FLAGS_LOOP 0x07u /* loop start, loop end, repeat */

/* Three ADPCM blocks (header, flags, 14 data bytes): voice 0 plays the
 * first two, the second ending without repeat; voice 1 plays the third,
 * which loops on itself. */
static const uint8_t qv_spu_sample[QV_SPU_SAMPLE_WORDS * 4u] = {
    0x1C, 0x00, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB,
    0x2B, QV_SPU_BLOCK_FLAGS_END, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22,
    0x08, QV_SPU_BLOCK_FLAGS_LOOP, 0x7F, 0x81, 0x7F, 0x81, 0x11, 0x22, 0x33, 0x44, 0xF0, 0x0F, 0xA5, 0x5A, 0x3C, 0xC3,
};

/* ADSR (low | high << 16) of both voices: a linear attack at rate 0, an
 * exponential decay at rate 0 to the sustain level 0xF, a sustain that
 * never steps (rate 0x7F) and a linear release at rate 0. */
#define QV_SPU_ADSR_LOW 0x000Fu
#define QV_SPU_ADSR_HIGH 0x1FC0u
#define QV_SPU_PITCH 0x1000u
#define QV_SPU_VOLUME 0x1234u

#endif
