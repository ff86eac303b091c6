#include "gte/pgxp.h"

// The CPU side of precise geometry is not followed yet: every notice after
// a guest instruction is dropped.
extern "C" {
void pgxp_invalidate_word(uint32_t) {}
void psx_pgxp_load(struct CPUState *, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_store(struct CPUState *, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_alu(struct CPUState *, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_muldiv(struct CPUState *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_cop2(struct CPUState *, uint32_t, uint32_t, uint32_t) {}
}
