// The GTE register file inside the CPU context, its transfer rules and the
// command execution frame: unpack the registers into a working copy, run
// the command, pack the results back in canonical form, charge the time.
#include "gte/gte.h"

#include <cstdio>
#include <cstring>

#include "core/psx_cycles.h"
#include "gte/gte_commands.h"
#include "gte/gte_nclip.h"
#include "gte/gte_precision.h"
#include "gte/gte_projection.h"
#include "gte/pgxp.h"
#include "widescreen/widescreen.h"

namespace Quorvalen::GTE {

namespace {

// Registers that hold a signed 16-bit value kept sign-extended in the
// backing word (bit n set for register n).
constexpr uint32_t kDataSigned16 = (1u << 1) | (1u << 3) | (1u << 5) | (1u << 8) | (1u << 9) |
                                   (1u << 10) | (1u << 11);
// Registers kept zero-extended: OTZ (7) and SZ0-SZ3 (16-19). The signed and unsigned masks share
// no bit, so the order in which they are tested does not matter.
constexpr uint32_t kDataUnsigned16 = (1u << 7) | (1u << 16) | (1u << 17) | (1u << 18) | (1u << 19);
// H (bit 26) is in this mask although the commands use it unsigned: with 0x8000 written, a read
// returns 0xFFFF8000 while gte_state_from_registers unpacks 32768.
constexpr uint32_t kCtrlSigned16 = 0x6C101010u; // RT33, L33, LB3, H, DQA, ZSF3, ZSF4

enum : uint32_t {
    D_IR0 = 8, D_IR1 = 9, D_IR2 = 10, D_IR3 = 11, D_SXY0 = 12, D_SXY1 = 13, D_SXY2 = 14,
    D_SXYP = 15, D_IRGB = 28, D_ORGB = 29, D_LZCS = 30, D_LZCR = 31, C_FLAG = 31,
};

uint32_t sext16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
uint32_t zext16(uint32_t v) { return v & 0xFFFFu; }

uint32_t packed_colour_of(const uint32_t *d) {
    return gte_pack_ir_colour(static_cast<int16_t>(d[D_IR1]), static_cast<int16_t>(d[D_IR2]),
                              static_cast<int16_t>(d[D_IR3]));
}

// IRGB and ORGB are both views of IR1-IR3, so this has to run after any change to those three or
// the backing words go stale.
void set_packed_colour(uint32_t *d) {
    d[D_IRGB] = d[D_ORGB] = packed_colour_of(d);
}

// Brings every word into the form a read returns. The 16-bit words are extended first because the
// packed colour is then derived from the extended IR words. Running it twice gives the same result
// as once.
void canonicalize_backing(uint32_t *d, uint32_t *c) {
    for (uint32_t r = 0; r < 32; ++r) {
        if (kDataSigned16 & (1u << r))
            d[r] = sext16(d[r]);
        else if (kDataUnsigned16 & (1u << r))
            d[r] = zext16(d[r]);
        if (kCtrlSigned16 & (1u << r))
            c[r] = sext16(c[r]);
    }
    // SXY2 is the master and SXYP its mirror; whatever word 15 held before is lost.
    d[D_SXYP] = d[D_SXY2];
    set_packed_colour(d);
    d[D_LZCR] = static_cast<uint32_t>(gte_leading_count(static_cast<int32_t>(d[D_LZCS])));
}

// The derived registers (SXYP, IRGB, ORGB, LZCR) are worked out from their sources instead of
// taken from their own words, and the 16-bit ones are extended again, so a read is right even on a
// backing that is not canonical.
uint32_t read_data_word(const uint32_t *d, uint32_t reg) {
    if (kDataSigned16 & (1u << reg))
        return sext16(d[reg]);
    if (kDataUnsigned16 & (1u << reg))
        return zext16(d[reg]);
    switch (reg) {
    case D_SXYP: return d[D_SXY2];
    case D_IRGB:
    case D_ORGB: return packed_colour_of(d);
    case D_LZCR: return static_cast<uint32_t>(gte_leading_count(static_cast<int32_t>(d[D_LZCS])));
    default: return d[reg];
    }
}

uint32_t read_ctrl_word(const uint32_t *c, uint32_t reg) {
    return (kCtrlSigned16 & (1u << reg)) ? sext16(c[reg]) : c[reg];
}

// The store itself, on a canonical backing (reg < 32).
void write_data_word(uint32_t *d, uint32_t reg, uint32_t value) {
    if (kDataSigned16 & (1u << reg)) {
        d[reg] = sext16(value);
        // Within the signed mask only IR1-IR3 have numbers this high. The z halves of V0-V2 (1, 3,
        // 5) and IR0 (8) do not feed the packed colour.
        if (reg >= D_IR1)
            set_packed_colour(d);
        return;
    }
    if (kDataUnsigned16 & (1u << reg)) {
        d[reg] = zext16(value);
        return;
    }
    switch (reg) {
    // A write to SXY2 replaces the newest point without moving the queue; a write to SXYP, below,
    // is the one that pushes.
    case D_SXY2:
        d[D_SXY2] = d[D_SXYP] = value;
        break;
    // Pushes the screen queue, oldest first so that no point is overwritten before it has been
    // copied: A, B, C with D written becomes B, C, D.
    case D_SXYP:
        d[D_SXY0] = d[D_SXY1];
        d[D_SXY1] = d[D_SXY2];
        d[D_SXY2] = d[D_SXYP] = value;
        break;
    // Spreads the three 5-bit channels over IR1-IR3, the reverse of the packing: 0x7FFF gives 31
    // << 7 = 0xF80 in each, which packs back to 31. Bit 15 is dropped.
    case D_IRGB:
        d[D_IR1] = (value & 0x1Fu) << 7;
        d[D_IR2] = ((value >> 5) & 0x1Fu) << 7;
        d[D_IR3] = ((value >> 10) & 0x1Fu) << 7;
        d[D_IRGB] = d[D_ORGB] = value & 0x7FFFu;
        break;
    // ORGB cannot be set: the written value is ignored and the word is derived from IR1-IR3 again.
    // LZCR below behaves the same way towards LZCS.
    case D_ORGB:
        set_packed_colour(d);
        break;
    case D_LZCS:
        d[D_LZCS] = value;
        d[D_LZCR] = static_cast<uint32_t>(gte_leading_count(static_cast<int32_t>(value)));
        break;
    case D_LZCR:
        d[D_LZCR] = static_cast<uint32_t>(gte_leading_count(static_cast<int32_t>(d[D_LZCS])));
        break;
    default:
        d[reg] = value;
        break;
    }
}

// The low 12 bits read 0 and bit 31 is not taken from the written value: it is set when a bit of
// the summary mask is set.
uint32_t flag_word(uint32_t value) {
    uint32_t f = value & 0x7FFFF000u;
    if (value & GTE_FLAG_SUMMARY_MASK)
        f |= 0x80000000u;
    return f;
}

void write_ctrl_word(uint32_t *c, uint32_t reg, uint32_t value) {
    if (kCtrlSigned16 & (1u << reg))
        c[reg] = sext16(value);
    else if (reg == C_FLAG)
        c[reg] = flag_word(value);
    else
        c[reg] = value;
}

// x sits in the low half of the first word and y in the high half; z is the low half of the
// second, and its upper bits are ignored.
GTEVector vector_of(uint32_t xy, uint32_t z) {
    return GTEVector{static_cast<int16_t>(xy & 0xFFFF), static_cast<int16_t>(xy >> 16), static_cast<int16_t>(z)};
}

// Nine 16-bit elements in row order, two to a word with the even one in the low half. Element 5,
// for example, is the high half of word 2 and lands in m[1][2].
void matrix_of(int16_t m[3][3], const uint32_t *w) {
    for (int i = 0; i < 9; ++i) {
        const uint32_t word = w[i / 2];
        m[i / 3][i % 3] = static_cast<int16_t>((i & 1) ? word >> 16 : word & 0xFFFF);
    }
}

// The reverse of matrix_of. The low element must be masked, or its sign bits would overwrite its
// neighbour: -1 followed by 2 has to give 0x0002FFFF. The ninth element has a word to itself and
// is stored sign-extended, as kCtrlSigned16 requires for registers 4, 12 and 20.
void pack_matrix(const int16_t m[3][3], uint32_t *w) {
    for (int i = 0; i < 8; i += 2) {
        w[i / 2] = (static_cast<uint32_t>(m[i / 3][i % 3]) & 0xFFFFu) |
                   (static_cast<uint32_t>(m[(i + 1) / 3][(i + 1) % 3]) << 16);
    }
    w[4] = sext16(static_cast<uint32_t>(m[2][2]));
}

uint32_t pack_xy(const GTEVector &v) {
    return (static_cast<uint32_t>(v.x) & 0xFFFFu) | (static_cast<uint32_t>(v.y) << 16);
}

// The engine's own state apart from its registers, which live in the CPU
// context.
struct GteModule {
    // Null until gte_set_projection_command installs a hook, so it is tested before each use.
    psx_projection_command_fn projection_command;
    uint32_t undefined_commands;
};
GteModule s_gte;

} // namespace

// Unpacks the register words into typed fields. The narrowing casts take the low 16 bits, so the
// words need not be canonical; SXYP and LZCR come from SXY2 and LZCS, not from their own words.
void gte_state_from_registers(GTEState &s, const uint32_t *d, const uint32_t *c) {
    s.V0 = vector_of(d[0], d[1]);
    s.V1 = vector_of(d[2], d[3]);
    s.V2 = vector_of(d[4], d[5]);
    s.RGBC = d[6];
    s.OTZ = static_cast<uint16_t>(d[7]);
    s.IR0 = static_cast<int16_t>(d[D_IR0]);
    s.IR1 = static_cast<int16_t>(d[D_IR1]);
    s.IR2 = static_cast<int16_t>(d[D_IR2]);
    s.IR3 = static_cast<int16_t>(d[D_IR3]);
    s.SXY0 = d[D_SXY0];
    s.SXY1 = d[D_SXY1];
    s.SXY2 = s.SXYP = d[D_SXY2];
    s.SZ0 = static_cast<uint16_t>(d[16]);
    s.SZ1 = static_cast<uint16_t>(d[17]);
    s.SZ2 = static_cast<uint16_t>(d[18]);
    s.SZ3 = static_cast<uint16_t>(d[19]);
    s.RGB0 = d[20];
    s.RGB1 = d[21];
    s.RGB2 = d[22];
    s.RES1 = d[23];
    s.MAC0 = static_cast<int32_t>(d[24]);
    s.MAC1 = static_cast<int32_t>(d[25]);
    s.MAC2 = static_cast<int32_t>(d[26]);
    s.MAC3 = static_cast<int32_t>(d[27]);
    s.LZCS = static_cast<int32_t>(d[D_LZCS]);
    s.LZCR = gte_leading_count(s.LZCS);

    matrix_of(s.RT, c + 0);
    matrix_of(s.LLM, c + 8);
    matrix_of(s.LCM, c + 16);
    for (int i = 0; i < 3; ++i) {
        s.TR[i] = static_cast<int32_t>(c[5 + i]);
        s.BK[i] = static_cast<int32_t>(c[13 + i]);
        s.FC[i] = static_cast<int32_t>(c[21 + i]);
    }
    s.OFX = static_cast<int32_t>(c[24]);
    s.OFY = static_cast<int32_t>(c[25]);
    // Unsigned here, which undoes the sign extension of the register word.
    s.H = static_cast<uint16_t>(c[26]);
    s.DQA = static_cast<int16_t>(c[27]);
    s.DQB = static_cast<int32_t>(c[28]);
    s.ZSF3 = static_cast<int16_t>(c[29]);
    s.ZSF4 = static_cast<int16_t>(c[30]);
    s.FLAG = c[C_FLAG] & 0x7FFFF000u;
}

// Writes all 32 data and all 32 control words in canonical form, so callers may pass arrays that
// were not initialised. IRGB, ORGB and LZCR are derived from the fields they depend on.
void gte_state_to_registers(const GTEState &s, uint32_t *d, uint32_t *c) {
    d[0] = pack_xy(s.V0);
    d[1] = sext16(static_cast<uint32_t>(s.V0.z));
    d[2] = pack_xy(s.V1);
    d[3] = sext16(static_cast<uint32_t>(s.V1.z));
    d[4] = pack_xy(s.V2);
    d[5] = sext16(static_cast<uint32_t>(s.V2.z));
    d[6] = s.RGBC;
    d[7] = s.OTZ;
    d[D_IR0] = sext16(static_cast<uint32_t>(s.IR0));
    d[D_IR1] = sext16(static_cast<uint32_t>(s.IR1));
    d[D_IR2] = sext16(static_cast<uint32_t>(s.IR2));
    d[D_IR3] = sext16(static_cast<uint32_t>(s.IR3));
    d[D_SXY0] = s.SXY0;
    d[D_SXY1] = s.SXY1;
    d[D_SXY2] = s.SXY2;
    d[D_SXYP] = s.SXYP;
    d[16] = s.SZ0;
    d[17] = s.SZ1;
    d[18] = s.SZ2;
    d[19] = s.SZ3;
    d[20] = s.RGB0;
    d[21] = s.RGB1;
    d[22] = s.RGB2;
    d[23] = s.RES1;
    d[24] = static_cast<uint32_t>(s.MAC0);
    d[25] = static_cast<uint32_t>(s.MAC1);
    d[26] = static_cast<uint32_t>(s.MAC2);
    d[27] = static_cast<uint32_t>(s.MAC3);
    d[D_IRGB] = d[D_ORGB] = gte_pack_ir_colour(s.IR1, s.IR2, s.IR3);
    d[D_LZCS] = static_cast<uint32_t>(s.LZCS);
    d[D_LZCR] = static_cast<uint32_t>(gte_leading_count(s.LZCS));

    pack_matrix(s.RT, c + 0);
    pack_matrix(s.LLM, c + 8);
    pack_matrix(s.LCM, c + 16);
    for (int i = 0; i < 3; ++i) {
        c[5 + i] = static_cast<uint32_t>(s.TR[i]);
        c[13 + i] = static_cast<uint32_t>(s.BK[i]);
        c[21 + i] = static_cast<uint32_t>(s.FC[i]);
    }
    c[24] = static_cast<uint32_t>(s.OFX);
    c[25] = static_cast<uint32_t>(s.OFY);
    c[26] = sext16(s.H);
    c[27] = sext16(static_cast<uint32_t>(s.DQA));
    c[28] = static_cast<uint32_t>(s.DQB);
    c[29] = sext16(static_cast<uint32_t>(s.ZSF3));
    c[30] = sext16(static_cast<uint32_t>(s.ZSF4));
    c[C_FLAG] = s.FLAG;
}

// The working-copy transfers go through the packed form so that they obey
// exactly the rules of the register file. Unpacking drops FLAG's summary
// bit (a command recomputes it), so FLAG is carried across by hand.
uint32_t gte_mfc2(const GTEState &s, uint32_t reg) {
    // The low 8 bits are the register number: 0x10C means register 12, while 0x20 to 0xFF name no
    // register and read 0.
    reg &= 0xFF;
    if (reg >= 32)
        return 0;
    // Answered from the working copy's own field, because read_data_word would return SXY2 for
    // this number.
    if (reg == D_SXYP)
        return s.SXYP;
    uint32_t d[32], c[32];
    gte_state_to_registers(s, d, c);
    return read_data_word(d, reg);
}

void gte_mtc2(GTEState &s, uint32_t reg, uint32_t value) {
    reg &= 0xFF;
    if (reg >= 32)
        return;
    uint32_t d[32], c[32];
    gte_state_to_registers(s, d, c);
    write_data_word(d, reg, value);
    const uint32_t flag = s.FLAG;
    gte_state_from_registers(s, d, c);
    s.FLAG = flag;
}

uint32_t gte_cfc2(const GTEState &s, uint32_t reg) {
    reg &= 0xFF;
    if (reg >= 32)
        return 0;
    uint32_t d[32], c[32];
    gte_state_to_registers(s, d, c);
    return read_ctrl_word(c, reg);
}

void gte_ctc2(GTEState &s, uint32_t reg, uint32_t value) {
    reg &= 0xFF;
    if (reg >= 32)
        return;
    uint32_t d[32], c[32];
    gte_state_to_registers(s, d, c);
    write_ctrl_word(c, reg, value);
    gte_state_from_registers(s, d, c);
    // Taken from the packed word and not from a copy saved beforehand, as in gte_mtc2, because
    // register 31 may be the one just written. For other registers the word still holds the FLAG
    // that was packed.
    s.FLAG = c[C_FLAG];
}

namespace {

bool is_projection(uint32_t n) { return n == GTE_OP_RTPS || n == GTE_OP_RTPT; }

// Undefined command numbers do nothing to the registers: a stray COP2 word
// (a bad jump, a data word run as code) must not end the game. The time is
// still charged as for any command word.
void undefined_command(CPUState *cpu, uint32_t op) {
    // The count is compared before it is raised, so the message appears for the first such command
    // and later ones are only counted.
    if (s_gte.undefined_commands++ == 0)
        std::fprintf(stderr, "quorvalen: undefined GTE command 0x%02X (word 0x%08X) ignored\n",
                     op & 0x3Fu, op);
    psx_gte_set(cpu, psx_gte_cmd_latency(op));
}

// The order matters: the projection hook may change RT and TR in the CPU context, so it runs
// before the registers are unpacked, and the saved words go back only after the results are
// packed.
void gte_execute_impl(CPUState *cpu, uint32_t op) {
    const uint32_t n = op & 0x3F;
    if (!gte_command_defined(n)) {
        undefined_command(cpu, op);
        return;
    }

    // Control words 0-7, RT in 0-4 and TR in 5-7, which are the ones the hook may rewrite.
    uint32_t saved_rt_tr[8];
    bool restore_rt_tr = false;
    if (s_gte.projection_command && is_projection(n)) {
        std::memcpy(saved_rt_tr, cpu->gte_ctrl, sizeof saved_rt_tr);
        restore_rt_tr = s_gte.projection_command(cpu, op) != 0;
    }

    // The projecting routine's return address keys the dome sites and the
    // dome probe: the call that issued this projection.
    if (is_projection(n))
        gte_projection_set_caller_ra(cpu->gpr[31]);

    GTEState s;
    gte_state_from_registers(s, cpu->gte_data, cpu->gte_ctrl);
    // While the replay sandbox is active the command still computes its registers, but the vertex
    // count and the source notes of this function are skipped.
    const bool sandbox = gte_replay_sandbox_active() != 0;
    if (!sandbox && is_projection(n))
        psx_ws_note_gte_project(n == GTE_OP_RTPS ? 1 : 3);
    gte_nclip_clear_zero_safe();

    gte_dispatch(s, op);
    pgxp_gte_op_end(n);

    if (!sandbox && is_projection(n) && gte_fg_source_enabled()) {
        // Masking off the top three address bits gives one site for the same code in each mirrored
        // segment: 0x80010000 and 0xA0010000 both become 0x00010000.
        const uint32_t site = cpu->gpr[31] & 0x1FFFFFFFu;
        if (n == GTE_OP_RTPT) {
            // RTPT pushed three points, so V0's result has moved down to SXY0 and V1's to SXY1.
            // RTPS pushes one, which is why its point is found in SXY2.
            gte_fg_source_note(s, s.SXY0, s.V0, site);
            gte_fg_source_note(s, s.SXY1, s.V1, site);
            gte_fg_source_note(s, s.SXY2, s.V2, site);
        } else {
            gte_fg_source_note(s, s.SXY2, s.V0, site);
        }
    }

    gte_state_to_registers(s, cpu->gte_data, cpu->gte_ctrl);
    // Has to follow the packing, which wrote the posed RT and TR back into the context. FLAG,
    // control word 31, lies outside the eight words and keeps the command's result.
    if (restore_rt_tr)
        std::memcpy(cpu->gte_ctrl, saved_rt_tr, sizeof saved_rt_tr);
    psx_gte_set(cpu, psx_gte_cmd_latency(op));
}

} // namespace

} // namespace Quorvalen::GTE

using namespace Quorvalen::GTE;

extern "C" {

uint32_t gte_read_data(CPUState *cpu, uint32_t reg) {
    reg &= 0xFF;
    return reg < 32 ? read_data_word(cpu->gte_data, reg) : 0;
}

uint32_t gte_read_ctrl(CPUState *cpu, uint32_t reg) {
    reg &= 0xFF;
    return reg < 32 ? read_ctrl_word(cpu->gte_ctrl, reg) : 0;
}

void gte_write_data(CPUState *cpu, uint32_t reg, uint32_t value) {
    reg &= 0xFF;
    if (reg >= 32)
        return;
    gte_nclip_clear_zero_safe();
    // write_data_word relies on a canonical backing: it refreshes only the words tied to the
    // register written, so a stale one elsewhere would stay.
    canonicalize_backing(cpu->gte_data, cpu->gte_ctrl);
    write_data_word(cpu->gte_data, reg, value);
    // Direct writes to the screen points (12-15) are reported to the precision tracking, except in
    // the replay sandbox.
    if (reg >= D_SXY0 && reg <= D_SXYP && !gte_replay_sandbox_active())
        pgxp_gte_reg_written(reg, value);
}

void gte_write_ctrl(CPUState *cpu, uint32_t reg, uint32_t value) {
    reg &= 0xFF;
    if (reg >= 32)
        return;
    gte_nclip_clear_zero_safe();
    canonicalize_backing(cpu->gte_data, cpu->gte_ctrl);
    write_ctrl_word(cpu->gte_ctrl, reg, value);
}

void gte_execute(CPUState *cpu, uint32_t op) { gte_execute_impl(cpu, op); }

void psx_hle_gte_execute(CPUState *cpu, uint32_t op) { gte_execute_impl(cpu, op); }

// The precision timeline is dropped as well, since the registers were replaced without passing
// through gte_write_data or a command.
void gte_canonicalize_cpu_state(CPUState *cpu) {
    canonicalize_backing(cpu->gte_data, cpu->gte_ctrl);
    gte_precision_timeline_invalidate();
}

uint32_t gte_undefined_command_count(void) { return s_gte.undefined_commands; }

// One hook is held at a time; installing another replaces it.
void gte_set_projection_command(psx_projection_command_fn fn) { s_gte.projection_command = fn; }

} // extern "C"
