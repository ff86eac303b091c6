/* The guest CPU context that every generated, runtime-compiled and
 * interpreted routine runs on. Generated code depends on the field order,
 * so this header is plain C99 (it must also build with tcc) and the offsets
 * are checked at compile time in core/cpu_state.cpp. */
#ifndef PSX_CPU_H
#define PSX_CPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*psx_read_fn)(uint32_t address);
typedef void (*psx_write_fn)(uint32_t address, uint32_t value);

#define PSX_COP0_STATUS 12
#define PSX_COP0_CAUSE 13
#define PSX_COP0_EPC 14

/* Register index used as "no register" by the load-delay model. */
#define PSX_LD_NONE 32

typedef struct CPUState {
    uint32_t gpr[32];
    uint32_t pc; /* resume PC on entry, next PC on exit, 0 = run has ended */
    uint32_t hi;
    uint32_t lo;
    uint32_t cop0[32];
    uint32_t gte_data[32];
    uint32_t gte_ctrl[32];
    psx_read_fn read_word;
    psx_write_fn write_word;
    psx_read_fn read_half;
    psx_write_fn write_half;
    psx_read_fn read_byte;
    psx_write_fn write_byte;
    uint64_t muldiv_ready_cycle;
    uint64_t gte_ready_cycle;
    uint8_t ld_credit[33];
    uint8_t ld_credit_index;
    uint8_t ld_prev_target;
    uint8_t ld_pending_target;
    int32_t ld_pending_credit;
} CPUState;

/* Builds the power-on context: everything zero, no load in flight, the
 * instruction cache reset, the six bus functions installed, PC at the BIOS
 * reset vector and Status with only BEV set. */
void psx_cpu_state_init(CPUState *cpu);

#ifdef __cplusplus
}
#endif

#endif
