// The GTE's working copy and the arithmetic of its commands. Every command
// runs on a GTEState unpacked from the register file by the execution frame
// in gte.cpp; tests and the precise-geometry layer use the same bodies.
#pragma once

#include <cstdint>

namespace Quorvalen::GTE {

struct GTEVector {
    int16_t x, y, z;
};

// Field order follows the register numbering; vectors and matrices are
// unpacked, so a command never has to pick half-words apart.
struct GTEState {
    GTEVector V0, V1, V2;
    uint32_t SXY0, SXY1, SXY2, SXYP; // x in the low signed half, y in the high
    uint16_t SZ0, SZ1, SZ2, SZ3;
    uint32_t RGBC;
    uint32_t RGB0, RGB1, RGB2;
    uint32_t RES1;
    int16_t RT[3][3];
    int32_t TR[3];
    int16_t LLM[3][3];
    int32_t BK[3];
    int16_t LCM[3][3];
    int32_t FC[3];
    int32_t OFX, OFY; // 16.16 screen offset
    uint16_t H;
    int16_t DQA;
    int32_t DQB;
    int16_t ZSF3, ZSF4;
    int16_t IR0, IR1, IR2, IR3;
    int32_t MAC0, MAC1, MAC2, MAC3;
    uint16_t OTZ;
    int32_t LZCS;
    int32_t LZCR;
    uint32_t FLAG;
};

// Command numbers (bits 0-5 of the command word).
enum : uint32_t {
    GTE_OP_RTPS = 0x01,
    GTE_OP_NCLIP = 0x06,
    GTE_OP_OP = 0x0C,
    GTE_OP_DPCS = 0x10,
    GTE_OP_INTPL = 0x11,
    GTE_OP_MVMVA = 0x12,
    GTE_OP_NCDS = 0x13,
    GTE_OP_CDP = 0x14,
    GTE_OP_NCDT = 0x16,
    GTE_OP_NCCS = 0x1B,
    GTE_OP_CC = 0x1C,
    GTE_OP_NCS = 0x1E,
    GTE_OP_NCT = 0x20,
    GTE_OP_SQR = 0x28,
    GTE_OP_DCPL = 0x29,
    GTE_OP_DPCT = 0x2A,
    GTE_OP_AVSZ3 = 0x2D,
    GTE_OP_AVSZ4 = 0x2E,
    GTE_OP_RTPT = 0x30,
    GTE_OP_GPF = 0x3D,
    GTE_OP_GPL = 0x3E,
    GTE_OP_NCCT = 0x3F,
};

// FLAG bits that make up the summary bit 31.
constexpr uint32_t GTE_FLAG_SUMMARY_MASK = 0x7F87E000u;

// Whether a command number names a command (the rest are undefined).
bool gte_command_defined(uint32_t n);

// Runs the body of command n (defined) on s: FLAG starts at 0 and ends with
// its summary bit. The frame in gte.cpp wraps this with the register file.
void gte_dispatch(GTEState &s, uint32_t op);

// The leading-bit count that LZCR reports for LZCS.
int32_t gte_leading_count(int32_t v);
// The 5:5:5 colour packed from IR1-IR3 that IRGB and ORGB read.
uint32_t gte_pack_ir_colour(int16_t ir1, int16_t ir2, int16_t ir3);

// Projection, culling and arithmetic.
void gte_rtps_internal(GTEState &s, const GTEVector *vector, bool last, uint32_t op);
void gte_nclip(GTEState &s, uint32_t op);
void gte_op(GTEState &s, uint32_t op);
void gte_mvmva(GTEState &s, uint32_t op);
void gte_sqr_internal(GTEState &s, uint32_t op);
void gte_avsz3_internal(GTEState &s, uint32_t op);
void gte_avsz4_internal(GTEState &s, uint32_t op);
void gte_gpf(GTEState &s, uint32_t op);
void gte_gpl(GTEState &s, uint32_t op);

// Lighting and colour.
void gte_ncs_internal(GTEState &s, const GTEVector *vector, uint32_t op);
void gte_nccs_internal(GTEState &s, const GTEVector *vector, uint32_t op);
void gte_ncds_internal(GTEState &s, const GTEVector *vector, uint32_t op);
void gte_nct(GTEState &s, uint32_t op);
void gte_ncct(GTEState &s, uint32_t op);
void gte_ncdt(GTEState &s, uint32_t op);
void gte_cc(GTEState &s, uint32_t op);
void gte_cdp(GTEState &s, uint32_t op);
void gte_dpcl(GTEState &s, uint32_t op);
void gte_dpcs(GTEState &s, uint32_t op);
void gte_dpct(GTEState &s, uint32_t op);
void gte_intpl(GTEState &s, uint32_t op);

// Whole commands on a working copy: each clears FLAG first and returns the
// final FLAG.
uint32_t gte_rtps(GTEState &s, uint32_t op);
uint32_t gte_rtpt(GTEState &s, uint32_t op);
uint32_t gte_avsz3(GTEState &s, uint32_t op);
uint32_t gte_avsz4(GTEState &s, uint32_t op);
uint32_t gte_sqr(GTEState &s, uint32_t op);
uint32_t gte_ncds(GTEState &s, uint32_t op);
uint32_t gte_nccs(GTEState &s, uint32_t op);
uint32_t gte_ncs(GTEState &s, uint32_t op);

// The register file and the working copy: unpack as a command sees it,
// pack back in canonical form (data and control are 32 words each).
void gte_state_from_registers(GTEState &s, const uint32_t *data, const uint32_t *ctrl);
void gte_state_to_registers(const GTEState &s, uint32_t *data, uint32_t *ctrl);

// MFC2, MTC2, CFC2, CTC2 on a working copy, with the register file's rules.
uint32_t gte_mfc2(const GTEState &s, uint32_t reg);
void gte_mtc2(GTEState &s, uint32_t reg, uint32_t value);
uint32_t gte_cfc2(const GTEState &s, uint32_t reg);
void gte_ctc2(GTEState &s, uint32_t reg, uint32_t value);

} // namespace Quorvalen::GTE
