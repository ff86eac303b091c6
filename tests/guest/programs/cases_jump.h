/* A byte-code loop of the kind game scripts and state machines run: one
 * switch over dense opcodes, which the compiler turns into a jump through
 * a table of case addresses. Plain C for the guest and the host alike. */
#ifndef QV_CASES_JUMP_H
#define QV_CASES_JUMP_H

#include <stdint.h>

#define QV_JUMP_CODE 64u

static uint32_t qv_jump_step(uint32_t op, uint32_t acc, uint32_t *aux) {
    switch (op & 15u) {
    case 0: acc += 0x9E3779B9u; break;
    case 1: acc ^= acc >> 7; break;
    case 2: acc = acc * 33u + *aux; break;
    case 3: *aux ^= acc; break;
    case 4: acc = (acc << 3) | (acc >> 29); break;
    case 5: acc -= *aux >> 2; break;
    case 6: *aux = *aux * 5u + 1u; break;
    case 7: acc ^= 0x5A5A5A5Au; break;
    case 8: acc += op; break;
    case 9: acc = ~acc; break;
    case 10: *aux += acc >> 11; break;
    case 11: acc ^= *aux << 9; break;
    default: acc += 1u; break;
    }
    return acc;
}

static uint32_t qv_jump_program(uint32_t rounds) {
    uint8_t code[QV_JUMP_CODE];
    uint32_t seed = 0x1234567u, acc = 0, aux = 7, r, i;
    for (i = 0; i < QV_JUMP_CODE; i++) {
        seed = seed * 1103515245u + 12345u;
        code[i] = (uint8_t)(seed >> 16);
    }
    for (r = 0; r < rounds; r++)
        for (i = 0; i < QV_JUMP_CODE; i++) acc = qv_jump_step(code[i] + r, acc, &aux);
    return acc ^ aux;
}

#endif
