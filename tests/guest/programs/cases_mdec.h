/* The MDEC stream of the dev_mdec program, plain C for the guest and the
 * host: the usual inverse-transform matrix, a flat quantisation table and
 * a 15-bit decode of four macroblocks of exactly 64 parameter words each.
 * Every block is a DC word, a run of AC words and an end code; Y4 carries
 * two AC words more so that each macroblock ends on a word boundary. */
#ifndef QV_CASES_MDEC_H
#define QV_CASES_MDEC_H

#include <stdint.h>

#define MDEC_CASE_MACROBLOCKS 4u
#define MDEC_CASE_MB_WORDS 64u
#define MDEC_CASE_WORDS (MDEC_CASE_MACROBLOCKS * MDEC_CASE_MB_WORDS)
/* 15-bit output, 256 pixels of 2 bytes per macroblock. */
#define MDEC_CASE_OUT_WORDS (MDEC_CASE_MACROBLOCKS * 128u)
#define MDEC_CASE_COMMAND (0x38000000u | MDEC_CASE_WORDS)
#define MDEC_CASE_QUANT 2u

/* Row u holds frequency u: 2^15 C(u) cos((2x + 1) u pi / 16). */
static const int16_t mdec_case_matrix[64] = {
    23170, 23170,  23170,  23170,  23170,  23170,  23170,  23170,
    32138, 27246,  18205,  6393,   -6393,  -18205, -27246, -32138,
    30274, 12540,  -12540, -30274, -30274, -12540, 12540,  30274,
    27246, -6393,  -32138, -18205, 18205,  32138,  6393,   -27246,
    23170, -23170, -23170, 23170,  23170,  -23170, -23170, 23170,
    18205, -32138, 6393,   27246,  -27246, -6393,  32138,  -18205,
    12540, -30274, 30274,  -12540, -12540, 30274,  -30274, 12540,
    6393,  -18205, 27246,  -32138, 32138,  -27246, 18205,  -6393};

/* Fills hw[0 .. 2 x MDEC_CASE_WORDS) with the stream's halfwords. */
static void mdec_case_stream(uint16_t *hw) {
    uint32_t p = 0, m, b, j;
    for (m = 0; m < MDEC_CASE_MACROBLOCKS; m++)
        for (b = 0; b < 6; b++) {
            /* Cr and Cb stay near zero, the luma blocks brighten. */
            int32_t dc = b < 2 ? (int32_t)(m + b) - 2 : (int32_t)(12 + 9 * m + 3 * b);
            uint32_t acs = b == 5 ? 21u : 19u;
            hw[p++] = (uint16_t)(1u << 10 | ((uint32_t)dc & 0x3FFu));
            for (j = 0; j < acs; j++) {
                int32_t v = (int32_t)((m * 7u + b * 3u + j) % 9u) - 4;
                hw[p++] = (uint16_t)((uint32_t)v & 0x3FFu);
            }
            hw[p++] = 0xFE00u;
        }
}

#endif
