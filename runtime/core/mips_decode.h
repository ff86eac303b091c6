/* R3000A instruction decoding shared by everything that reads guest code:
 * the fallback interpreter, the dirty-RAM dispatch's acceptance test, the
 * game description's code-site checks and the host-side translator. Field
 * extractors, the instruction classes the runtime tells apart, and the
 * register roles used for cycle charging.
 * Plain C99 so that C and C++ users include the same tables. */
#ifndef PSX_MIPS_DECODE_H
#define PSX_MIPS_DECODE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

static inline uint32_t mips_op(uint32_t w) { return w >> 26; }
static inline uint32_t mips_rs(uint32_t w) { return (w >> 21) & 31u; }
static inline uint32_t mips_rt(uint32_t w) { return (w >> 16) & 31u; }
static inline uint32_t mips_rd(uint32_t w) { return (w >> 11) & 31u; }
static inline uint32_t mips_sa(uint32_t w) { return (w >> 6) & 31u; }
static inline uint32_t mips_funct(uint32_t w) { return w & 63u; }
static inline uint32_t mips_imm_u(uint32_t w) { return w & 0xFFFFu; }
static inline uint32_t mips_imm_s(uint32_t w) { return (uint32_t)(int32_t)(int16_t)(w & 0xFFFFu); }
static inline uint32_t mips_index(uint32_t w) { return w & 0x03FFFFFFu; }
/* SYSCALL and BREAK carry a 20-bit code. */
static inline uint32_t mips_code20(uint32_t w) { return (w >> 6) & 0xFFFFFu; }

/* Target of a taken branch at pc. */
static inline uint32_t mips_branch_target(uint32_t pc, uint32_t w) { return pc + 4u + (mips_imm_s(w) << 2); }
/* Target of J and JAL at pc: the index within the delay slot's 256 MiB. */
static inline uint32_t mips_jump_target(uint32_t pc, uint32_t w) {
    return (mips_index(w) << 2) | ((pc + 4u) & 0xF0000000u);
}

enum {
    MIPS_OP_SPECIAL = 0x00,
    MIPS_OP_REGIMM = 0x01,
    MIPS_OP_J = 0x02,
    MIPS_OP_JAL = 0x03,
    MIPS_OP_BEQ = 0x04,
    MIPS_OP_BNE = 0x05,
    MIPS_OP_BLEZ = 0x06,
    MIPS_OP_BGTZ = 0x07,
    MIPS_OP_ADDI = 0x08,
    MIPS_OP_ADDIU = 0x09,
    MIPS_OP_SLTI = 0x0A,
    MIPS_OP_SLTIU = 0x0B,
    MIPS_OP_ANDI = 0x0C,
    MIPS_OP_ORI = 0x0D,
    MIPS_OP_XORI = 0x0E,
    MIPS_OP_LUI = 0x0F,
    MIPS_OP_COP0 = 0x10,
    MIPS_OP_COP2 = 0x12,
    MIPS_OP_LB = 0x20,
    MIPS_OP_LH = 0x21,
    MIPS_OP_LWL = 0x22,
    MIPS_OP_LW = 0x23,
    MIPS_OP_LBU = 0x24,
    MIPS_OP_LHU = 0x25,
    MIPS_OP_LWR = 0x26,
    MIPS_OP_SB = 0x28,
    MIPS_OP_SH = 0x29,
    MIPS_OP_SWL = 0x2A,
    MIPS_OP_SW = 0x2B,
    MIPS_OP_SWR = 0x2E,
    MIPS_OP_LWC0 = 0x30,
    MIPS_OP_LWC2 = 0x32,
    MIPS_OP_SWC0 = 0x38,
    MIPS_OP_SWC2 = 0x3A
};

enum {
    MIPS_FN_SLL = 0x00,
    MIPS_FN_SRL = 0x02,
    MIPS_FN_SRA = 0x03,
    MIPS_FN_SLLV = 0x04,
    MIPS_FN_SRLV = 0x06,
    MIPS_FN_SRAV = 0x07,
    MIPS_FN_JR = 0x08,
    MIPS_FN_JALR = 0x09,
    MIPS_FN_SYSCALL = 0x0C,
    MIPS_FN_BREAK = 0x0D,
    MIPS_FN_MFHI = 0x10,
    MIPS_FN_MTHI = 0x11,
    MIPS_FN_MFLO = 0x12,
    MIPS_FN_MTLO = 0x13,
    MIPS_FN_MULT = 0x18,
    MIPS_FN_MULTU = 0x19,
    MIPS_FN_DIV = 0x1A,
    MIPS_FN_DIVU = 0x1B,
    MIPS_FN_ADD = 0x20,
    MIPS_FN_ADDU = 0x21,
    MIPS_FN_SUB = 0x22,
    MIPS_FN_SUBU = 0x23,
    MIPS_FN_AND = 0x24,
    MIPS_FN_OR = 0x25,
    MIPS_FN_XOR = 0x26,
    MIPS_FN_NOR = 0x27,
    MIPS_FN_SLT = 0x2A,
    MIPS_FN_SLTU = 0x2B
};

/* REGIMM rt values. */
enum { MIPS_RI_BLTZ = 0x00, MIPS_RI_BGEZ = 0x01, MIPS_RI_BLTZAL = 0x10, MIPS_RI_BGEZAL = 0x11 };

/* Coprocessor rs forms. */
enum { MIPS_CO_MF = 0x00, MIPS_CO_CF = 0x02, MIPS_CO_MT = 0x04, MIPS_CO_CT = 0x06 };

/* Bit sets over function codes and primary opcodes, as 64-bit masks. */
#define MIPS_BIT(n) (UINT64_C(1) << (n))
#define MIPS_DECODABLE_SPECIAL                                                                                   \
    (MIPS_BIT(0x00) | MIPS_BIT(0x02) | MIPS_BIT(0x03) | MIPS_BIT(0x04) | MIPS_BIT(0x06) | MIPS_BIT(0x07) |        \
     MIPS_BIT(0x08) | MIPS_BIT(0x09) | MIPS_BIT(0x0C) | MIPS_BIT(0x0D) | MIPS_BIT(0x10) | MIPS_BIT(0x11) |        \
     MIPS_BIT(0x12) | MIPS_BIT(0x13) | MIPS_BIT(0x18) | MIPS_BIT(0x19) | MIPS_BIT(0x1A) | MIPS_BIT(0x1B) |        \
     MIPS_BIT(0x20) | MIPS_BIT(0x21) | MIPS_BIT(0x22) | MIPS_BIT(0x23) | MIPS_BIT(0x24) | MIPS_BIT(0x25) |        \
     MIPS_BIT(0x26) | MIPS_BIT(0x27) | MIPS_BIT(0x2A) | MIPS_BIT(0x2B))
#define MIPS_DECODABLE_PRIMARY                                                                                   \
    (MIPS_BIT(0x02) | MIPS_BIT(0x03) | MIPS_BIT(0x04) | MIPS_BIT(0x05) | MIPS_BIT(0x06) | MIPS_BIT(0x07) |        \
     MIPS_BIT(0x08) | MIPS_BIT(0x09) | MIPS_BIT(0x0A) | MIPS_BIT(0x0B) | MIPS_BIT(0x0C) | MIPS_BIT(0x0D) |        \
     MIPS_BIT(0x0E) | MIPS_BIT(0x0F) | MIPS_BIT(0x10) | MIPS_BIT(0x12) | MIPS_BIT(0x20) | MIPS_BIT(0x21) |        \
     MIPS_BIT(0x22) | MIPS_BIT(0x23) | MIPS_BIT(0x24) | MIPS_BIT(0x25) | MIPS_BIT(0x26) | MIPS_BIT(0x28) |        \
     MIPS_BIT(0x29) | MIPS_BIT(0x2A) | MIPS_BIT(0x2B) | MIPS_BIT(0x2E) | MIPS_BIT(0x30) | MIPS_BIT(0x32) |        \
     MIPS_BIT(0x38) | MIPS_BIT(0x3A))

/* Whether a word looks like an instruction worth starting to interpret:
 * the forms the runtime runs, without any deeper check of the fields. */
static inline int mips_is_decodable(uint32_t w) {
    uint32_t op = mips_op(w);
    if (op == MIPS_OP_SPECIAL) return (int)((MIPS_DECODABLE_SPECIAL >> mips_funct(w)) & 1u);
    if (op == MIPS_OP_REGIMM) {
        uint32_t rt = mips_rt(w);
        return rt == MIPS_RI_BLTZ || rt == MIPS_RI_BGEZ || rt == MIPS_RI_BLTZAL || rt == MIPS_RI_BGEZAL;
    }
    return (int)((MIPS_DECODABLE_PRIMARY >> op) & 1u);
}

/* Branches and jumps (what may not sit in a delay slot). */
static inline int mips_is_control_transfer(uint32_t w) {
    uint32_t op = mips_op(w);
    if (op >= MIPS_OP_REGIMM && op <= MIPS_OP_BGTZ) return 1;
    return op == MIPS_OP_SPECIAL && (mips_funct(w) == MIPS_FN_JR || mips_funct(w) == MIPS_FN_JALR);
}

/* Loads into a general register: LB, LH, LWL, LW, LBU, LHU, LWR. */
static inline int mips_is_gpr_load(uint32_t w) { return mips_op(w) >= MIPS_OP_LB && mips_op(w) <= MIPS_OP_LWR; }
/* LWL or LWR: partial loads that merge with the register. */
static inline int mips_is_lwl_lwr(uint32_t w) { return (w & 0xEC000000u) == 0x88000000u; }

/* Instructions whose effect is register arithmetic only: in a run of
 * instructions whose fetches and steps are made at once, nothing sees
 * whether their steps came before or after them. */
static inline int mips_is_register_only(uint32_t w) {
    switch (mips_op(w)) {
    case MIPS_OP_SPECIAL:
        switch (mips_funct(w)) {
        case MIPS_FN_SYSCALL: case MIPS_FN_BREAK: case MIPS_FN_MFHI: case MIPS_FN_MFLO: case MIPS_FN_MULT:
        case MIPS_FN_MULTU: case MIPS_FN_DIV: case MIPS_FN_DIVU: case MIPS_FN_JR: case MIPS_FN_JALR: return 0;
        default: return 1;
        }
    case MIPS_OP_ADDI: case MIPS_OP_ADDIU: case MIPS_OP_SLTI: case MIPS_OP_SLTIU: case MIPS_OP_ANDI:
    case MIPS_OP_ORI: case MIPS_OP_XORI: case MIPS_OP_LUI: return 1;
    default: return 0;
    }
}

/* A transfer whose delay slot always runs right after it (a jr or jalr
 * may raise an address error first; an unknown REGIMM leaves). */
static inline int mips_slot_always_follows(uint32_t w) {
    uint32_t op = mips_op(w), rt;
    if (op == MIPS_OP_SPECIAL) return 0;
    if (op != MIPS_OP_REGIMM) return 1;
    rt = mips_rt(w);
    return rt == MIPS_RI_BLTZ || rt == MIPS_RI_BGEZ || rt == MIPS_RI_BLTZAL || rt == MIPS_RI_BGEZAL;
}

/* How many of the n consecutive words w[0..n-1] one such run may cover:
 * register-only instructions ended by any other instruction but a load (its
 * effect follows all the steps), a transfer taking its delay slot along
 * unless the slot is a load or a transfer. */
static inline uint32_t mips_run_length(const uint32_t *w, uint32_t n) {
    uint32_t k, len = 0;
    for (k = 0; k < n; k++) {
        if (k > 0 && mips_is_gpr_load(w[k])) break;
        len++;
        if (mips_is_control_transfer(w[k])) {
            if (k + 1 < n && mips_slot_always_follows(w[k]) && !mips_is_gpr_load(w[k + 1]) &&
                !mips_is_control_transfer(w[k + 1]))
                len++;
            break;
        }
        if (!mips_is_register_only(w[k])) break;
    }
    return len;
}

/* Register roles for cycle charging: which fields an instruction touches. */
#define MIPS_ROLE_RS 1u
#define MIPS_ROLE_RT 2u
#define MIPS_ROLE_RD 4u
#define MIPS_ROLE_RA 8u

/* Roles by SPECIAL function code and by primary opcode (REGIMM: rs, plus
 * r31 for the linking forms, added by mips_step_uses). */
static const uint8_t mips_special_role_tab[64] = {
    6, 0, 6, 6, 7, 0, 7, 7, 5, 5, 0, 0, 0, 0, 0, 0, /* 0x00 */
    4, 1, 4, 1, 0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0, /* 0x10 */
    7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 7, 7, 0, 0, 0, 0, /* 0x20 */
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, /* 0x30 */
};
static const uint8_t mips_primary_role_tab[64] = {
    0, 1, 0, 8, 3, 3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 2, /* 0x00 */
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, /* 0x10 */
    1, 1, 1, 1, 1, 1, 1, 0, 3, 3, 3, 3, 0, 0, 3, 0, /* 0x20 */
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, /* 0x30 */
};

static inline uint32_t mips_roles(uint32_t w) {
    uint32_t op = mips_op(w);
    if (op == MIPS_OP_SPECIAL) return mips_special_role_tab[mips_funct(w)];
    if (op == MIPS_OP_REGIMM && (mips_rt(w) & 0x10u)) return MIPS_ROLE_RS | MIPS_ROLE_RA;
    return mips_primary_role_tab[op];
}

/* The register mask the per-instruction cycle step takes for word w. */
static inline uint32_t mips_step_uses(uint32_t w) {
    uint32_t roles = mips_roles(w);
    return ((roles & MIPS_ROLE_RS) << mips_rs(w)) | (((roles >> 1) & 1u) << mips_rt(w)) |
           (((roles >> 2) & 1u) << mips_rd(w)) | ((roles >> 3) << 31);
}

#ifdef __cplusplus
}
#endif

#endif
