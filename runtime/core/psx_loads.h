/* Cycle-charged guest loads: what a load costs on the console by region and
 * width, its overlap with the next instructions (the load-delay credit of
 * CPUState), device wait states and the RAM poll-proof penalty. Called by
 * generated code (through the inline fast path of psx_cycles.h), the
 * fallback interpreter and the load acceleration. Plain C99. */
#ifndef PSX_LOADS_H
#define PSX_LOADS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* Access class of a main-RAM load: the credit a load grants, and its cost
 * (plus 2 when no load was in flight). */
#define PSX_LD_CLASS_RAM 5u

/* Load widths for the class table. */
enum { PSX_LD_WORD = 0, PSX_LD_HALF = 1, PSX_LD_BYTE = 2, PSX_LD_LWC2 = 3 };

/* PSX_LOAD_DELAY: whether the load-delay timing model is on. */
int psx_load_delay_enabled(void);
/* The access class of a load of the given kind at a guest address. */
uint32_t psx_load_access_class(uint32_t address, int kind);

uint32_t psx_cyc_load_word_slow(struct CPUState *c, uint32_t address, uint32_t rt, uint32_t uses);
/* 16-bit value zero-extended; the caller sign-extends for LH. */
uint32_t psx_cyc_load_half_slow(struct CPUState *c, uint32_t address, uint32_t rt, uint32_t uses);
uint32_t psx_cyc_load_byte(struct CPUState *c, uint32_t address, uint32_t rt, uint32_t uses);
/* The timing of a word load whose value the caller takes elsewhere. */
void psx_cyc_load_word_timing_only(struct CPUState *c, uint32_t address, uint32_t rt, uint32_t uses);
/* An LWC2 load (into a GTE register); the caller has made the step. */
uint32_t psx_cyc_lwc2_read(struct CPUState *c, uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
