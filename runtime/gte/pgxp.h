/* The precise-geometry layer (PGXP): full-precision shadows of the values
 * the GTE rounds away. The GTE calls these from its register writes and
 * commands; the GPU asks them for precise vertex positions; the memory bus
 * drops a word's shadow when a DMA transfer or a host store overwrites it. */
#ifndef PSX_PGXP_H
#define PSX_PGXP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* p: physical address of the guest word (RAM or scratchpad). */
void pgxp_invalidate_word(uint32_t p);

/* One MVMVA as the GTE computed it: selectors, shift, the selected matrix,
 * vector and translation (already times 4096), and the native results. */
typedef struct PGXPMvmva {
    int32_t mx;
    int32_t v;
    int32_t cv;
    int32_t shift;
    int16_t m[9];
    int16_t vec[3];
    int64_t t[3];
    int32_t mac[3];
    int32_t ir[3];
    uint32_t flag;
} PGXPMvmva;

/* A guest write to GTE data register reg (the SXY registers here). */
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
/* End of every GTE command, with its number (command word AND 0x3F). */
void pgxp_gte_op_end(uint32_t op);
/* An MVMVA finished; the record holds its inputs and results. */
void pgxp_gte_mvmva(const PGXPMvmva *record);
/* A projected vertex entered the screen FIFO: 16.16 position, depth and
 * the native SXY word. */
void pgxp_gte_push_sxy(int32_t x, int32_t y, int16_t z, uint32_t sxy);

/* 2 when a precise vertex is kept for the vertex word at address. */
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int x, int y);
/* Statistics: a sprite-shaped quad was drawn as triangles (1) or as a
 * rectangle although some of its vertices were precise (0). */
void pgxp_note_rect_bypass(int all_precise);
struct CPUState;
/* Precision notices after guest instructions (interpreter and native
 * overlay code, through the table psx_pgxp_hooks). */
void psx_pgxp_load(struct CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_store(struct CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_alu(struct CPUState *cpu, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(struct CPUState *cpu, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt);
void psx_pgxp_cop2(struct CPUState *cpu, uint32_t insn, uint32_t value, uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
