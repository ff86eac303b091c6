// Bit-exact arithmetic of the GTE commands on a working copy. The sums are
// 64-bit integers; where the hardware keeps 44-bit accumulators the
// overflow is reported in FLAG and the value wrapped, so every result and
// every flag matches the console.
#include "gte/gte_commands.h"

#include "gte/gte_nclip.h"
#include "gte/gte_precision.h"
#include "gte/gte_projection.h"
#include "gte/pgxp.h"
#include "widescreen/widescreen.h"

namespace Quorvalen::GTE {

namespace {

// The limits of a signed 44-bit number, 2^43 - 1 and -2^43.
constexpr int64_t kMax44 = 0x7FFFFFFFFFFll;
constexpr int64_t kMin44 = -0x80000000000ll;

// Reciprocal seeds of the projection divide.
struct DivTable {
    // 257 entries and not 256, because the rounded index in projection_divide can reach 0x100.
    uint8_t seed[257];
};
// Built at compile time. Entry 0 is (0x400 + 1) / 2 - 0x101 = 0xFF; the last one works out as
// 0x100 - 0x101 = -1 and is held at 0.
constexpr DivTable kDivTable = [] {
    DivTable t{};
    for (int i = 0; i <= 0x100; ++i) {
        int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
        t.seed[i] = static_cast<uint8_t>(v > 0 ? v : 0);
    }
    return t;
}();

struct Mode {
    int sh;     // product shift: 12 with sf, else 0
    int64_t lo; // lower IR limit: 0 with lm, else -0x8000
};

// Bit 19 of the command word is sf and bit 10 is lm.
Mode mode_of(uint32_t op) {
    return Mode{(op & (1u << 19)) ? 12 : 0, (op & (1u << 10)) ? 0 : -0x8000};
}

// Keeps the low 44 bits and extends their sign: the left shift drops the upper 20 bits, the
// arithmetic right shift brings the rest back. 2^43, one above the maximum, becomes -2^43.
int64_t wrap44(int64_t v) {
    return static_cast<int64_t>(static_cast<uint64_t>(v) << 20) >> 20;
}

// The 44-bit accumulator check of row 1, 2 or 3.
void check44(GTEState &s, int row, int64_t v) {
    // Positive overflow of rows 1-3 sets bits 30-28, negative overflow bits 27-25. The value has
    // to be checked before wrap44, since afterwards it is in range by definition.
    if (v > kMax44)
        s.FLAG |= 1u << (31 - row);
    else if (v < kMin44)
        s.FLAG |= 1u << (28 - row);
}

// IRk from a MAC value, flagging bit 24, 23 or 22 when it was clamped.
int16_t saturate_ir(GTEState &s, int k, int64_t v, int64_t lo) {
    // With lm the lower limit is 0, so any negative value is clamped and flagged, not just one
    // below -0x8000.
    if (v < lo) {
        s.FLAG |= 1u << (25 - k);
        return static_cast<int16_t>(lo);
    }
    if (v > 0x7FFF) {
        s.FLAG |= 1u << (25 - k);
        return 0x7FFF;
    }
    return static_cast<int16_t>(v);
}

// Reads the MACs as stored, cut to 32 bits, so set_macs must come first. A sum that wrapped there
// is clamped by its wrapped value.
void saturate_ir_from_mac(GTEState &s, int64_t lo) {
    s.IR1 = saturate_ir(s, 1, s.MAC1, lo);
    s.IR2 = saturate_ir(s, 2, s.MAC2, lo);
    s.IR3 = saturate_ir(s, 3, s.MAC3, lo);
}

// Keeps the low 32 bits of each result without setting a flag; 44-bit overflow is reported
// earlier, by check44.
void set_macs(GTEState &s, int64_t m1, int64_t m2, int64_t m3) {
    s.MAC1 = static_cast<int32_t>(m1);
    s.MAC2 = static_cast<int32_t>(m2);
    s.MAC3 = static_cast<int32_t>(m3);
}

// MAC0-range flags of a 64-bit value (bit 16 above, bit 15 below 32 bits).
void check_mac0(GTEState &s, int64_t v) {
    if (v > 0x7FFFFFFFll)
        s.FLAG |= 1u << 16;
    else if (v < -0x80000000ll)
        s.FLAG |= 1u << 15;
}

// MAC colours carry four fraction bits: 0x800 gives 0x80, while 0x1000 gives 0x100, which is
// clamped to 0xFF and flagged. The shift is arithmetic, so even -1 counts as negative and gives 0
// with the flag.
uint32_t colour_byte(GTEState &s, int32_t mac, int bit) {
    int32_t c = mac >> 4;
    if (c < 0) {
        s.FLAG |= 1u << bit;
        return 0;
    }
    if (c > 0xFF) {
        s.FLAG |= 1u << bit;
        return 0xFF;
    }
    return static_cast<uint32_t>(c);
}

// Adds the newest colour to the three-entry queue and drops the oldest. The top byte is copied
// from RGBC, so the result can serve directly as the command and colour word of a primitive.
void push_rgb_from_mac(GTEState &s) {
    uint32_t r = colour_byte(s, s.MAC1, 21);
    uint32_t g = colour_byte(s, s.MAC2, 20);
    uint32_t b = colour_byte(s, s.MAC3, 19);
    s.RGB0 = s.RGB1;
    s.RGB1 = s.RGB2;
    s.RGB2 = r | (g << 8) | (b << 16) | (s.RGBC & 0xFF000000u);
}

// (T << 12) + M1*V1 + M2*V2 + M3*V3 with the check and wrap after every
// addition; the caller decides whether the final sum is wrapped.
int64_t mac_row(GTEState &s, int row, int64_t t, const int16_t *m, int64_t v1, int64_t v2,
                int64_t v3) {
    // The translation has 12 fraction bits like the matrix products. A large t can overflow at the
    // first addition: 0x7FFFFFFF * 4096 is only 4095 below the 44-bit maximum.
    int64_t acc = t * 4096 + m[0] * v1;
    check44(s, row, acc);
    acc = wrap44(acc) + m[1] * v2;
    check44(s, row, acc);
    acc = wrap44(acc) + m[2] * v3;
    check44(s, row, acc);
    // Returned unwrapped; callers apply wrap44 before the sf shift.
    return acc;
}

// Bit 31 sums up the error bits, so this runs once, after the last step that can set a flag.
void finish_flag(GTEState &s) {
    if (s.FLAG & GTE_FLAG_SUMMARY_MASK)
        s.FLAG |= 0x80000000u;
}

// k counts from 1, like the IR and MAC numbers: 1 is the low byte, red.
uint32_t rgb_channel(uint32_t rgb, int k) { return (rgb >> (8 * (k - 1))) & 0xFF; }

// Unsigned Newton reciprocal of the projection: H/SZ3 in 16.16, for
// h < 2*sz3 (so sz3 is not 0 and the quotient fits 17 bits before the cap).
uint32_t projection_divide(uint32_t h, uint32_t sz3) {
    // Counts the leading zeros of sz3 as a 16-bit number. Zero must not get here, as
    // __builtin_clz(0) is undefined; the caller's test h < 2 * sz3 keeps it out.
    int zc = __builtin_clz(sz3) - 16;
    uint64_t n = static_cast<uint64_t>(h) << zc;
    // Now in 0x8000-0xFFFF, so the table index below runs from 0 to 0x100, rounded to the nearest
    // entry.
    uint32_t d = sz3 << zc;
    uint32_t u = kDivTable.seed[(d - 0x7FC0) >> 7] + 0x101u;
    // Refines the seed. For h = 0x100 and sz3 = 0x200: zc = 6, n = 0x4000, d = 0x8000, u = 0x200;
    // d then becomes 0x10000 and next 0x20000, and q = 0x8000, which is 0.5 in 16.16.
    d = (0x2000080u - d * u) >> 8;
    d = (0x80u + d * u) >> 8;
    uint64_t q = (n * d + 0x8000u) >> 16;
    return q > 0x1FFFF ? 0x1FFFFu : static_cast<uint32_t>(q);
}

// A screen coordinate is read from MAC0 as the register holds it (32
// bits), while its flag judges the whole sum: a sum past 32 bits wraps
// before it is saturated and is flagged whatever it wrapped to.
int32_t clamp_coordinate(GTEState &s, int64_t v, int bit) {
    // For v = 2^32 the whole part is 0x10000, so the flag is set, yet the low 32 bits are 0 and
    // the coordinate returned is 0.
    const int64_t whole = v >> 16;
    if (whole < -0x400 || whole > 0x3FF) s.FLAG |= 1u << bit;
    const int32_t c = static_cast<int32_t>(v) >> 16;
    return c < -0x400 ? -0x400 : c > 0x3FF ? 0x3FF : c;
}

// Light transform: LLM times V, no accumulator check.
void light_transform(GTEState &s, const GTEVector &v, Mode m) {
    int64_t r[3];
    for (int k = 0; k < 3; ++k)
        r[k] = (s.LLM[k][0] * int64_t{v.x} + s.LLM[k][1] * int64_t{v.y} + s.LLM[k][2] * int64_t{v.z}) >> m.sh;
    set_macs(s, r[0], r[1], r[2]);
    saturate_ir_from_mac(s, m.lo);
}

// Light colour: BK + LCM times IR, every row from the IR before the step.
void light_color(GTEState &s, Mode m) {
    const int64_t ir1 = s.IR1, ir2 = s.IR2, ir3 = s.IR3;
    int64_t r[3];
    for (int k = 0; k < 3; ++k)
        r[k] = wrap44(mac_row(s, k + 1, s.BK[k], s.LCM[k], ir1, ir2, ir3)) >> m.sh;
    set_macs(s, r[0], r[1], r[2]);
    saturate_ir_from_mac(s, m.lo);
}

// The factor 16 gives the product the four fraction bits colour_byte removes. With sf, a colour
// byte of 0x80 and an IR of 0x1000 (1.0) give 0x800000 >> 12 = 0x800, which is pushed as 0x80
// again.
void color_multiply(GTEState &s, Mode m) {
    int64_t r[3];
    const int64_t ir[3] = {s.IR1, s.IR2, s.IR3};
    for (int k = 0; k < 3; ++k)
        r[k] = (int64_t{rgb_channel(s.RGBC, k + 1)} * ir[k] * 16) >> m.sh;
    set_macs(s, r[0], r[1], r[2]);
    saturate_ir_from_mac(s, m.lo);
}

// Interpolation from A towards the far colour by IR0. The first step always
// clamps to the signed range; only the final IR honours lm.
void depth_cue_from_mac(GTEState &s, const int64_t a[3], Mode m) {
    // The array a must carry 12 fraction bits, to match FC * 4096. With sf and no clamping, IR0 =
    // 0 yields A itself and IR0 = 0x1000 the far colour. Flags raised by the first clamp stay set
    // even when the final IR is in range.
    int16_t ir[3];
    for (int k = 0; k < 3; ++k) {
        int64_t t = int64_t{s.FC[k]} * 4096 - a[k];
        check44(s, k + 1, t);
        ir[k] = saturate_ir(s, k + 1, static_cast<int32_t>(wrap44(t) >> m.sh), -0x8000);
    }
    int64_t r[3];
    for (int k = 0; k < 3; ++k)
        r[k] = (a[k] + int64_t{s.IR0} * ir[k]) >> m.sh;
    set_macs(s, r[0], r[1], r[2]);
    saturate_ir_from_mac(s, m.lo);
}

// A_k = (colour byte k of RGBC times IRk) << 4.
void colour_times_ir(const GTEState &s, int64_t a[3]) {
    // Left unshifted on purpose: depth_cue_from_mac expects this scale and applies the sf shift
    // itself.
    const int64_t ir[3] = {s.IR1, s.IR2, s.IR3};
    for (int k = 0; k < 3; ++k)
        a[k] = int64_t{rgb_channel(s.RGBC, k + 1)} * ir[k] * 16;
}

// Each step works on the IR values the one before it left: normal to light intensities, those to a
// light colour, that times RGBC, then the fade to the far colour. The steps cannot be reordered.
void ncds_steps(GTEState &s, const GTEVector &v, Mode m) {
    light_transform(s, v, m);
    light_color(s, m);
    int64_t a[3];
    colour_times_ir(s, a);
    depth_cue_from_mac(s, a, m);
    push_rgb_from_mac(s);
}

void nccs_steps(GTEState &s, const GTEVector &v, Mode m) {
    light_transform(s, v, m);
    light_color(s, m);
    color_multiply(s, m);
    push_rgb_from_mac(s);
}

// The material colour is not applied here; RGBC supplies only the top byte of the pushed word.
void ncs_steps(GTEState &s, const GTEVector &v, Mode m) {
    light_transform(s, v, m);
    light_color(s, m);
    push_rgb_from_mac(s);
}

} // namespace

// Must list the same numbers as the switch in gte_dispatch. gte_execute_impl asks here first, so a
// command missing from this list would be treated as undefined even if the dispatcher could run
// it.
bool gte_command_defined(uint32_t n) {
    switch (n & 0x3F) {
    case GTE_OP_RTPS: case GTE_OP_NCLIP: case GTE_OP_OP: case GTE_OP_DPCS: case GTE_OP_INTPL:
    case GTE_OP_MVMVA: case GTE_OP_NCDS: case GTE_OP_CDP: case GTE_OP_NCDT: case GTE_OP_NCCS:
    case GTE_OP_CC: case GTE_OP_NCS: case GTE_OP_NCT: case GTE_OP_SQR: case GTE_OP_DCPL:
    case GTE_OP_DPCT: case GTE_OP_AVSZ3: case GTE_OP_AVSZ4: case GTE_OP_RTPT: case GTE_OP_GPF:
    case GTE_OP_GPL: case GTE_OP_NCCT:
        return true;
    default:
        return false;
    }
}

// Counts the leading bits equal to the sign bit. Negative values are inverted first, so 0xFFFF0000
// becomes 0x0000FFFF and gives 16. 0 and -1 would both reach __builtin_clz as 0, which is
// undefined, so they are answered beforehand.
int32_t gte_leading_count(int32_t v) {
    if (v == 0 || v == -1)
        return 32;
    uint32_t u = static_cast<uint32_t>(v ^ (v >> 31));
    return __builtin_clz(u);
}

// Each channel is IR / 128 held to 0-31: 0xF80 gives 31, 0x1000 would give 32 and is limited, and
// negative values give 0.
uint32_t gte_pack_ir_colour(int16_t ir1, int16_t ir2, int16_t ir3) {
    auto five = [](int16_t v) -> uint32_t {
        if (v <= 0)
            return 0;
        int c = v >> 7;
        return static_cast<uint32_t>(c > 31 ? 31 : c);
    };
    return five(ir1) | (five(ir2) << 5) | (five(ir3) << 10);
}

// Transforms, divides and pushes one vertex. FLAG is added to and not cleared, so over the three
// vertices of RTPT the flags accumulate. The argument last selects the vertex whose depth cue is
// kept.
void gte_rtps_internal(GTEState &s, const GTEVector *vector, bool last, uint32_t op) {
    const Mode m = mode_of(op);
    const GTEVector &v = *vector;
    // A render pose may move the translation or transform the sums.
    int64_t tr[3];
    const bool transform = gte_pose_translation(s.TR, tr);
    int64_t sum[3];
    for (int i = 0; i < 3; ++i) {
        const int16_t *row = s.RT[i];
        // The posed translation replaces TR only in these sums; s.TR itself is not changed. The
        // last addition is checked but not wrapped, so sum keeps the whole value for the depth
        // flag and the projection.
        int64_t acc = tr[i] * 4096 + row[0] * int64_t{v.x};
        check44(s, i + 1, acc);
        acc = wrap44(acc) + row[1] * int64_t{v.y};
        check44(s, i + 1, acc);
        acc = wrap44(acc) + row[2] * int64_t{v.z};
        check44(s, i + 1, acc);
        sum[i] = acc;
    }
    if (transform) {
        // The transform changes finished sums, so they are checked for overflow again.
        gte_pose_transform(sum);
        for (int i = 0; i < 3; ++i)
            check44(s, i + 1, sum[i]);
    }
    set_macs(s, sum[0] >> m.sh, sum[1] >> m.sh, sum[2] >> m.sh);
    s.IR1 = saturate_ir(s, 1, s.MAC1, m.lo);
    s.IR2 = saturate_ir(s, 2, s.MAC2, m.lo);

    // IR3 is clamped from MAC3, but its flag follows the depth at a fixed
    // shift of 12 whatever sf says: a console quirk games rely on.
    const int64_t depth = sum[2] >> 12;
    // Without sf, a depth sum of 0x10000 clamps IR3 to 0x7FFF but sets no flag, as 0x10000 >> 12
    // is only 0x10.
    s.IR3 = static_cast<int16_t>(s.MAC3 < m.lo ? m.lo : s.MAC3 > 0x7FFF ? 0x7FFF : s.MAC3);
    if (depth < -0x8000 || depth > 0x7FFF)
        s.FLAG |= 1u << 22;

    // SZ3 comes from MAC3 as the register holds it: the 32-bit value, shifted
    // by 12 when sf did not already shift it.
    const int64_t z = m.sh ? int64_t{s.MAC3} : int64_t{s.MAC3} >> 12;
    // The depth queue moves on before the new SZ3 is stored. After RTPT, SZ1-SZ3 belong to V0-V2,
    // which is what AVSZ3 averages.
    s.SZ0 = s.SZ1;
    s.SZ1 = s.SZ2;
    s.SZ2 = s.SZ3;
    if (z < 0 || z > 0xFFFF) {
        s.FLAG |= 1u << 18;
        s.SZ3 = z < 0 ? 0 : 0xFFFF;
    } else {
        s.SZ3 = static_cast<uint16_t>(z);
    }

    const uint32_t h = gte_h_scaled(s.H);
    uint32_t q;
    // Tests that the quotient is below 2. It also guards the divide: with SZ3 = 0 the unsigned
    // comparison is false for any h, and the largest quotient is used with bit 17 set.
    if (h < 2u * s.SZ3) {
        q = projection_divide(h, s.SZ3);
    } else {
        q = 0x1FFFF;
        s.FLAG |= 1u << 17;
    }

    // Gathers the unrounded sums and the divide's inputs and result for gte_project_screen, which
    // supplies the screen sums. Both the scaled h and the raw H are passed.
    GteProjectedVertex pv;
    for (int i = 0; i < 3; ++i)
        pv.sum[i] = sum[i];
    pv.sh = m.sh;
    pv.lm = m.lo == 0;
    pv.ir1 = s.IR1;
    pv.ir2 = s.IR2;
    pv.sz3 = s.SZ3;
    pv.h = h;
    pv.q = q;
    pv.ofx = s.OFX;
    pv.ofy = s.OFY;
    pv.raw_h = s.H;
    const bool sandbox = gte_replay_sandbox_active() != 0;
    const GteScreenResult screen = gte_project_screen(pv, sandbox);
    check_mac0(s, screen.x);
    check_mac0(s, screen.y);
    const int32_t sx = clamp_coordinate(s, screen.x, 14);
    const int32_t sy = clamp_coordinate(s, screen.y, 13);
    // Pushes the point and keeps SXYP equal to the newest entry. The x half is masked so that a
    // negative x does not overwrite y.
    s.SXY0 = s.SXY1;
    s.SXY1 = s.SXY2;
    s.SXY2 = (static_cast<uint32_t>(sx) & 0xFFFFu) | (static_cast<uint32_t>(sy) << 16);
    s.SXYP = s.SXY2;
    gpu_ws_note_gte_sxy(sx, sy);
    if (!sandbox)
        gte_projection_hand_off(pv, screen, s.SXY2);

    if (last) {
        // The depth cue: IR0 is MAC0 (32 bits) over 0x1000, saturated, while
        // the flags judge the whole sum.
        const int64_t mac0 = int64_t{s.DQB} + int64_t{s.DQA} * q;
        check_mac0(s, mac0);
        s.MAC0 = static_cast<int32_t>(mac0);
        // 0x1000, which is 1.0, is still in range. A sum of -1 shifts to -1, so it is flagged and
        // IR0 becomes 0.
        if ((mac0 >> 12) < 0 || (mac0 >> 12) > 0x1000)
            s.FLAG |= 1u << 12;
        const int32_t ir0 = s.MAC0 >> 12;
        s.IR0 = static_cast<int16_t>(ir0 < 0 ? 0 : ir0 > 0x1000 ? 0x1000 : ir0);
    }
}

// Twice the signed area of the triangle, its sign giving the winding: (0,0), (10,0), (0,10) yields
// 100, and swapping the last two points yields -100.
void gte_nclip(GTEState &s, uint32_t) {
    auto sx = [](uint32_t w) { return int64_t{static_cast<int16_t>(w & 0xFFFF)}; };
    auto sy = [](uint32_t w) { return int64_t{static_cast<int16_t>(w >> 16)}; };
    const int64_t m = sx(s.SXY0) * (sy(s.SXY1) - sy(s.SXY2)) + sx(s.SXY1) * (sy(s.SXY2) - sy(s.SXY0)) +
                      sx(s.SXY2) * (sy(s.SXY0) - sy(s.SXY1));
    check_mac0(s, m);
    // The flags were set from the integer sum above; what gte_nclip_precision returns decides MAC0
    // alone.
    s.MAC0 = gte_nclip_precision(s, static_cast<int32_t>(m));
}

// Cross product of RT's diagonal with IR. All three rows are computed before IR is overwritten, as
// each needs two of the old values. The 32-bit products cannot overflow: the largest is 2^30.
void gte_op(GTEState &s, uint32_t op) {
    const Mode m = mode_of(op);
    const int32_t d1 = s.RT[0][0], d2 = s.RT[1][1], d3 = s.RT[2][2];
    const int64_t a = int64_t{d2 * s.IR3} - int64_t{d3 * s.IR2};
    const int64_t b = int64_t{d3 * s.IR1} - int64_t{d1 * s.IR3};
    const int64_t c = int64_t{d1 * s.IR2} - int64_t{d2 * s.IR1};
    set_macs(s, a >> m.sh, b >> m.sh, c >> m.sh);
    saturate_ir_from_mac(s, m.lo);
}

// Squares are not negative, so lm makes no difference and only the upper limit can clamp.
void gte_sqr_internal(GTEState &s, uint32_t op) {
    const Mode m = mode_of(op);
    set_macs(s, (int64_t{s.IR1} * s.IR1) >> m.sh, (int64_t{s.IR2} * s.IR2) >> m.sh,
             (int64_t{s.IR3} * s.IR3) >> m.sh);
    saturate_ir_from_mac(s, m.lo);
}

namespace {

// OTZ is MAC0 / 4096 held to 16 bits. With ZSF3 = 0x555 and three depths of 768 the product is
// 3144960 and OTZ 767. Every clamp sets bit 18, the flag SZ3 also uses; a sum beyond 32 bits sets
// a MAC0 flag too, and its OTZ follows the whole sum, not the wrapped MAC0.
void average_z(GTEState &s, int64_t mac0) {
    s.MAC0 = static_cast<int32_t>(mac0);
    if (mac0 > 0x7FFFFFFFll) {
        s.OTZ = 0xFFFF;
        s.FLAG |= (1u << 16) | (1u << 18);
    } else if (mac0 < -0x80000000ll) {
        s.OTZ = 0;
        s.FLAG |= (1u << 15) | (1u << 18);
    } else if (mac0 < 0) {
        s.OTZ = 0;
        s.FLAG |= 1u << 18;
    } else if ((mac0 >> 12) > 0xFFFF) {
        s.OTZ = 0xFFFF;
        s.FLAG |= 1u << 18;
    } else {
        s.OTZ = static_cast<uint16_t>(mac0 >> 12);
    }
}

} // namespace

void gte_avsz3_internal(GTEState &s, uint32_t) {
    average_z(s, int64_t{s.ZSF3} * (int64_t{s.SZ1} + s.SZ2 + s.SZ3));
}

void gte_avsz4_internal(GTEState &s, uint32_t) {
    average_z(s, int64_t{s.ZSF4} * (int64_t{s.SZ0} + s.SZ1 + s.SZ2 + s.SZ3));
}

void gte_gpf(GTEState &s, uint32_t op) {
    const Mode m = mode_of(op);
    set_macs(s, (int64_t{s.IR0} * s.IR1) >> m.sh, (int64_t{s.IR0} * s.IR2) >> m.sh,
             (int64_t{s.IR0} * s.IR3) >> m.sh);
    saturate_ir_from_mac(s, m.lo);
    push_rgb_from_mac(s);
}

void gte_gpl(GTEState &s, uint32_t op) {
    const Mode m = mode_of(op);
    // The old MAC is scaled up by the same shift that is taken off at the end, so it adds at full
    // weight. With sf, MAC1 = 0x100, IR0 = 0x800 and IR1 = 0x200 give (0x100000 + 0x100000) >> 12
    // = 0x200.
    auto step = [&](int32_t mac, int16_t ir) {
        return ((int64_t{mac} << m.sh) + int64_t{s.IR0} * ir) >> m.sh;
    };
    set_macs(s, step(s.MAC1, s.IR1), step(s.MAC2, s.IR2), step(s.MAC3, s.IR3));
    saturate_ir_from_mac(s, m.lo);
    push_rgb_from_mac(s);
}

void gte_mvmva(GTEState &s, uint32_t op) {
    const Mode m = mode_of(op);
    const uint32_t mx = (op >> 17) & 3, vx = (op >> 15) & 3, tx = (op >> 13) & 3;

    int16_t mat[3][3];
    if (mx == 3) {
        // The missing fourth matrix reads a mix of unrelated registers on the
        // console; games never mean it, but the result must still match.
        const int16_t r = static_cast<int16_t>((s.RGBC & 0xFF) << 4);
        const int16_t row0[3] = {static_cast<int16_t>(-r), r, s.IR0};
        for (int j = 0; j < 3; ++j) {
            mat[0][j] = row0[j];
            mat[1][j] = s.RT[0][2];
            mat[2][j] = s.RT[1][1];
        }
    } else {
        const int16_t (*src)[3] = mx == 0 ? s.RT : mx == 1 ? s.LLM : s.LCM;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                mat[i][j] = src[i][j];
    }

    // A copy, because with vx = 3 the vector is IR itself, which the result overwrites while the
    // record at the end still needs the input.
    int16_t vec[3];
    if (vx == 3) {
        vec[0] = s.IR1;
        vec[1] = s.IR2;
        vec[2] = s.IR3;
    } else {
        const GTEVector &v = vx == 0 ? s.V0 : vx == 1 ? s.V1 : s.V2;
        vec[0] = v.x;
        vec[1] = v.y;
        vec[2] = v.z;
    }

    // Stays zero for tx = 3, which selects no translation.
    int32_t tr[3] = {0, 0, 0};
    if (tx != 3) {
        const int32_t *src = tx == 0 ? s.TR : tx == 1 ? s.BK : s.FC;
        for (int i = 0; i < 3; ++i)
            tr[i] = src[i];
    }

    int64_t r[3];
    for (int i = 0; i < 3; ++i) {
        if (tx == 2) {
            // With the far colour the console drops the first column from
            // the result but still reports its overflows.
            const int64_t first = int64_t{tr[i]} * 4096 + mat[i][0] * int64_t{vec[0]};
            check44(s, i + 1, first);
            // This partial result exists only for its flag, bits 24-22 for rows 1-3, judged by the
            // signed range whatever lm says. The value kept comes from the second and third
            // columns without the translation.
            const int64_t ir = wrap44(first) >> m.sh;
            if (ir < -0x8000 || ir > 0x7FFF)
                s.FLAG |= 1u << (24 - i);
            r[i] = (mat[i][1] * int64_t{vec[1]} + mat[i][2] * int64_t{vec[2]}) >> m.sh;
        } else {
            r[i] = wrap44(mac_row(s, i + 1, tr[i], mat[i], vec[0], vec[1], vec[2])) >> m.sh;
        }
    }
    set_macs(s, r[0], r[1], r[2]);
    saturate_ir_from_mac(s, m.lo);

    // Hands the inputs and results to the precision tracking. FLAG is recorded before finish_flag
    // has run, so its bit 31 is not set yet.
    if (!gte_replay_sandbox_active()) {
        PGXPMvmva rec{};
        rec.mx = static_cast<int32_t>(mx);
        rec.v = static_cast<int32_t>(vx);
        rec.cv = static_cast<int32_t>(tx);
        rec.shift = m.sh;
        for (int i = 0; i < 9; ++i)
            rec.m[i] = mat[i / 3][i % 3];
        for (int i = 0; i < 3; ++i) {
            rec.vec[i] = vec[i];
            rec.t[i] = int64_t{tr[i]} * 4096;
        }
        rec.mac[0] = s.MAC1;
        rec.mac[1] = s.MAC2;
        rec.mac[2] = s.MAC3;
        rec.ir[0] = s.IR1;
        rec.ir[1] = s.IR2;
        rec.ir[2] = s.IR3;
        rec.flag = s.FLAG;
        pgxp_gte_mvmva(&rec);
    }
}

void gte_ncs_internal(GTEState &s, const GTEVector *vector, uint32_t op) {
    ncs_steps(s, *vector, mode_of(op));
}

void gte_nccs_internal(GTEState &s, const GTEVector *vector, uint32_t op) {
    nccs_steps(s, *vector, mode_of(op));
}

void gte_ncds_internal(GTEState &s, const GTEVector *vector, uint32_t op) {
    ncds_steps(s, *vector, mode_of(op));
}

// Three pushes in vertex order leave the colours of V0, V1 and V2 in RGB0, RGB1 and RGB2.
void gte_nct(GTEState &s, uint32_t op) {
    gte_ncs_internal(s, &s.V0, op);
    gte_ncs_internal(s, &s.V1, op);
    gte_ncs_internal(s, &s.V2, op);
}

void gte_ncct(GTEState &s, uint32_t op) {
    gte_nccs_internal(s, &s.V0, op);
    gte_nccs_internal(s, &s.V1, op);
    gte_nccs_internal(s, &s.V2, op);
}

void gte_ncdt(GTEState &s, uint32_t op) {
    gte_ncds_internal(s, &s.V0, op);
    gte_ncds_internal(s, &s.V1, op);
    gte_ncds_internal(s, &s.V2, op);
}

// No vertex is used: IR1-IR3 must already hold the light intensities, which NCCS would get from
// its light transform.
void gte_cc(GTEState &s, uint32_t op) {
    const Mode m = mode_of(op);
    light_color(s, m);
    color_multiply(s, m);
    push_rgb_from_mac(s);
}

void gte_cdp(GTEState &s, uint32_t op) {
    const Mode m = mode_of(op);
    light_color(s, m);
    int64_t a[3];
    colour_times_ir(s, a);
    depth_cue_from_mac(s, a, m);
    push_rgb_from_mac(s);
}

// Treats IR1-IR3 as a light colour that is already finished, so it goes straight to the product
// with RGBC and the depth cue.
void gte_dpcl(GTEState &s, uint32_t op) {
    int64_t a[3];
    colour_times_ir(s, a);
    depth_cue_from_mac(s, a, mode_of(op));
    push_rgb_from_mac(s);
}

void gte_dpcs(GTEState &s, uint32_t op) {
    int64_t a[3];
    // A shift of 16 is the 4 fraction bits of a MAC colour plus the 12 depth_cue_from_mac expects.
    // With sf and IR0 = 0, 0x80 becomes 0x800000, then 0x800, and is pushed as 0x80.
    for (int k = 0; k < 3; ++k)
        a[k] = int64_t{rgb_channel(s.RGBC, k + 1)} << 16;
    depth_cue_from_mac(s, a, mode_of(op));
    push_rgb_from_mac(s);
}

// Every pass reads RGB0, and its push moves the next colour down into that place. The passes
// therefore consume the old RGB0, RGB1 and RGB2 in turn, and the queue ends up holding the three
// results in the same order.
void gte_dpct(GTEState &s, uint32_t op) {
    const Mode m = mode_of(op);
    for (int pass = 0; pass < 3; ++pass) {
        int64_t a[3];
        for (int k = 0; k < 3; ++k)
            a[k] = int64_t{rgb_channel(s.RGB0, k + 1)} << 16;
        depth_cue_from_mac(s, a, m);
        push_rgb_from_mac(s);
    }
}

void gte_intpl(GTEState &s, uint32_t op) {
    // IR is copied at the scale of FC * 4096 before the depth cue overwrites it.
    const int64_t a[3] = {int64_t{s.IR1} * 4096, int64_t{s.IR2} * 4096, int64_t{s.IR3} * 4096};
    depth_cue_from_mac(s, a, mode_of(op));
    push_rgb_from_mac(s);
}

void gte_dispatch(GTEState &s, uint32_t op) {
    // Flags describe one command only, so they are cleared here and summed up by finish_flag at
    // the end. The step functions called directly do neither.
    s.FLAG = 0;
    switch (op & 0x3F) {
    case GTE_OP_RTPS: gte_rtps_internal(s, &s.V0, true, op); break;
    case GTE_OP_NCLIP: gte_nclip(s, op); break;
    case GTE_OP_OP: gte_op(s, op); break;
    case GTE_OP_DPCS: gte_dpcs(s, op); break;
    case GTE_OP_INTPL: gte_intpl(s, op); break;
    case GTE_OP_MVMVA: gte_mvmva(s, op); break;
    case GTE_OP_NCDS: gte_ncds_internal(s, &s.V0, op); break;
    case GTE_OP_CDP: gte_cdp(s, op); break;
    case GTE_OP_NCDT: gte_ncdt(s, op); break;
    case GTE_OP_NCCS: gte_nccs_internal(s, &s.V0, op); break;
    case GTE_OP_CC: gte_cc(s, op); break;
    case GTE_OP_NCS: gte_ncs_internal(s, &s.V0, op); break;
    case GTE_OP_NCT: gte_nct(s, op); break;
    case GTE_OP_SQR: gte_sqr_internal(s, op); break;
    case GTE_OP_DCPL: gte_dpcl(s, op); break;
    case GTE_OP_DPCT: gte_dpct(s, op); break;
    case GTE_OP_AVSZ3: gte_avsz3_internal(s, op); break;
    case GTE_OP_AVSZ4: gte_avsz4_internal(s, op); break;
    // Only the third vertex computes the depth cue, so MAC0 and IR0 after RTPT belong to V2.
    case GTE_OP_RTPT:
        gte_rtps_internal(s, &s.V0, false, op);
        gte_rtps_internal(s, &s.V1, false, op);
        gte_rtps_internal(s, &s.V2, true, op);
        break;
    case GTE_OP_GPF: gte_gpf(s, op); break;
    case GTE_OP_GPL: gte_gpl(s, op); break;
    case GTE_OP_NCCT: gte_ncct(s, op); break;
    default: break;
    }
    finish_flag(s);
}

namespace {

// Puts the wanted command number in the low six bits and keeps the rest of op, so sf and lm still
// apply. Unlike the _internal functions, this clears FLAG first and returns it with its summary
// bit.
uint32_t run_whole(GTEState &s, uint32_t op, uint32_t n) {
    gte_dispatch(s, (op & ~0x3Fu) | n);
    return s.FLAG;
}

} // namespace

uint32_t gte_rtps(GTEState &s, uint32_t op) { return run_whole(s, op, GTE_OP_RTPS); }
uint32_t gte_rtpt(GTEState &s, uint32_t op) { return run_whole(s, op, GTE_OP_RTPT); }
uint32_t gte_avsz3(GTEState &s, uint32_t op) { return run_whole(s, op, GTE_OP_AVSZ3); }
uint32_t gte_avsz4(GTEState &s, uint32_t op) { return run_whole(s, op, GTE_OP_AVSZ4); }
uint32_t gte_sqr(GTEState &s, uint32_t op) { return run_whole(s, op, GTE_OP_SQR); }
uint32_t gte_ncds(GTEState &s, uint32_t op) { return run_whole(s, op, GTE_OP_NCDS); }
uint32_t gte_nccs(GTEState &s, uint32_t op) { return run_whole(s, op, GTE_OP_NCCS); }
uint32_t gte_ncs(GTEState &s, uint32_t op) { return run_whole(s, op, GTE_OP_NCS); }

} // namespace Quorvalen::GTE
