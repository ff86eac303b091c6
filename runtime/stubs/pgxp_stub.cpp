#include "gte/pgxp.h"

// No precise shadows are kept: every hand-off is dropped.
extern "C" {
void pgxp_invalidate_word(uint32_t) {}
void pgxp_gte_reg_written(uint32_t, uint32_t) {}
void pgxp_gte_op_end(uint32_t) {}
void pgxp_gte_mvmva(const PGXPMvmva *) {}
void pgxp_gte_push_sxy(int32_t, int32_t, int16_t, uint32_t) {}
int pgxp_probe_precise_vertex(uint32_t, uint32_t, int, int) { return 0; }
void pgxp_note_rect_bypass(int) {}
void psx_pgxp_load(struct CPUState *, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_store(struct CPUState *, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_alu(struct CPUState *, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_muldiv(struct CPUState *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_cop2(struct CPUState *, uint32_t, uint32_t, uint32_t) {}
}
