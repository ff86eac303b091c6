/* ALU, shift and multiply/divide cases written once in portable C: the
 * guest program runs them on the interpreter, the host test compiles the
 * same code natively for the expected values. Inputs are read through a
 * volatile table so neither compiler folds the arithmetic away. */
#ifndef QV_CASES_ALU_H
#define QV_CASES_ALU_H

#include <stdint.h>

typedef void (*qv_emit_fn)(uint32_t value, void *ctx);

static const volatile uint32_t qv_alu_inputs[] = {
    0x00000000u, 0x00000001u, 0x00000007u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu,
    0x12345678u, 0xFEDCBA98u, 0x0000FFFFu, 0xFFFF0000u, 0x00008000u, 0xFFFFFFF9u,
};
#define QV_ALU_N (sizeof qv_alu_inputs / sizeof qv_alu_inputs[0])

static void qv_alu_cases(qv_emit_fn emit, void *ctx) {
    unsigned i, j;
    for (i = 0; i < QV_ALU_N; i++) {
        uint32_t a = qv_alu_inputs[i];
        int32_t sa = (int32_t)a;
        /* Immediate forms. */
        emit(a + 0x7FFFu, ctx);
        emit(a - 0x8000u, ctx);
        emit(a & 0x1234u, ctx);
        emit(a | 0x8000u, ctx);
        emit(a ^ 0xFFFFu, ctx);
        emit(sa < -5 ? 1u : 0u, ctx);
        emit(a < 100u ? 1u : 0u, ctx);
        emit(a < 0xFFFFFFF0u ? 1u : 0u, ctx);
        emit((a & 0xFFFFu) | 0x12340000u, ctx);
        /* Constant shifts. */
        emit(a << 7, ctx);
        emit(a >> 13, ctx);
        emit((uint32_t)(sa >> 29), ctx);
        emit(a << 31, ctx);
        emit((uint32_t)(sa >> 1), ctx);
        for (j = 0; j < QV_ALU_N; j++) {
            uint32_t b = qv_alu_inputs[j];
            int32_t sb = (int32_t)b;
            uint64_t pu = (uint64_t)a * b;
            int64_t ps = (int64_t)sa * sb;
            emit(a + b, ctx);
            emit(a - b, ctx);
            emit(a & b, ctx);
            emit(a | b, ctx);
            emit(a ^ b, ctx);
            emit(~(a | b), ctx);
            emit(sa < sb ? 1u : 0u, ctx);
            emit(a < b ? 1u : 0u, ctx);
            emit(a << (b & 31u), ctx);
            emit(a >> (b & 31u), ctx);
            emit((uint32_t)(sa >> (b & 31u)), ctx);
            emit((uint32_t)pu, ctx);
            emit((uint32_t)(pu >> 32), ctx);
            emit((uint32_t)ps, ctx);
            emit((uint32_t)((uint64_t)ps >> 32), ctx);
            if (b != 0) {
                emit(a / b, ctx);
                emit(a % b, ctx);
                if (!(a == 0x80000000u && sb == -1)) {
                    emit((uint32_t)(sa / sb), ctx);
                    emit((uint32_t)(sa % sb), ctx);
                }
            }
        }
    }
}

#endif
