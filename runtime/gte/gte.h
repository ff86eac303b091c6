/* The geometry transformation engine (coprocessor 2). The interpreter,
 * recompiled and runtime-compiled code all reach it through these entry
 * points; its registers live in the CPU context in the form a read
 * returns, so a snapshot of the context is a snapshot of the GTE. */
#ifndef PSX_GTE_H
#define PSX_GTE_H

#include <stdint.h>

#include "psx_cpu.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MFC2 and CFC2: register numbers use their low 8 bits; 32-255 read 0. */
uint32_t gte_read_data(CPUState *cpu, uint32_t reg);
uint32_t gte_read_ctrl(CPUState *cpu, uint32_t reg);
/* MTC2 and CTC2 (LWC2 writes through gte_write_data); numbers of 32 or
 * more change nothing. */
void gte_write_data(CPUState *cpu, uint32_t reg, uint32_t value);
void gte_write_ctrl(CPUState *cpu, uint32_t reg, uint32_t value);

/* Runs one COP2 command word and charges its latency. */
void gte_execute(CPUState *cpu, uint32_t op);
/* The same, under the name that callers outside the interpreter use. */
void psx_hle_gte_execute(CPUState *cpu, uint32_t op);

/* After a snapshot was loaded into cpu: rewrites every register word in
 * canonical form and invalidates the precision timeline. */
void gte_canonicalize_cpu_state(CPUState *cpu);

/* Render passes install this to pose the camera for RTPS and RTPT: it may
 * rewrite RT and TR (control 0-7) in cpu for one command and returns
 * non-zero when the GTE must put the previous ones back afterwards. Null
 * removes it. */
typedef int (*psx_projection_command_fn)(CPUState *cpu, uint32_t op);
void gte_set_projection_command(psx_projection_command_fn fn);

/* Command words whose number names no command run as no-ops; this counts
 * them (the first is also logged). */
uint32_t gte_undefined_command_count(void);

#ifdef __cplusplus
}
#endif

#endif
