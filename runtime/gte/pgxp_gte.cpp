// The GTE side of the precise-geometry layer: the precise projection, the
// shadow of the screen FIFO (SXY0-SXY2 and the SXYP mirror, data registers
// 12-15), projection records and unclamped depths, the precise NCLIP,
// full-precision MVMVA results in CPU mode, register-write invalidation
// and the SWC2 stores of GTE register shadows.
#include <cmath>
#include <cstdlib>

#include "gte/pgxp_internal.h"

namespace pgxp_detail {

namespace {

int16_t lo_half(uint32_t w) { return static_cast<int16_t>(w & 0xFFFFu); }
int16_t hi_half(uint32_t w) { return static_cast<int16_t>(w >> 16); }

} // namespace

// Returns 0 if the component p fits the native coordinate n and 1 if not. Loose components may lie
// from just under one unit below n to just under two above. The wide preserve window leaves out
// -1024 and 1023, the limits at which the GTE saturates screen coordinates; those values need an
// equal integer part.
int component_check(int32_t p, int32_t n, bool loose, bool preserve) {
    const int64_t d = int64_t{p} - int64_t{n} * 65536;
    if (loose && d >= -0xFFFF && d <= 0x1FFFF)
        return 0;
    if (!loose && preserve && n >= -1023 && n <= 1022 && d >= -0x3FFFF && d <= 0x4FFFF)
        return 0;
    return (p >> 16) == n ? 0 : 1;
}

// Returns 0 to accept and 2 to reject, distinct from the 1 of component_check. A negative
// tolerance switches the test off. Loose components are measured from the nearer end of the span 0
// to 1, so an offset of 1.25 counts as 0.25.
int tolerance_check(int32_t p, int32_t n, bool loose) {
    if (g_pgxp.tolerance < 0.0f)
        return 0;
    const float t = static_cast<float>(static_cast<double>(int64_t{p} - int64_t{n} * 65536) / 65536.0);
    if (!loose)
        return std::fabs(t) <= g_pgxp.tolerance ? 0 : 2;
    if (t < 0.0f)
        return -t <= g_pgxp.tolerance ? 0 : 2;
    if (t > 1.0f)
        return t - 1.0f <= g_pgxp.tolerance ? 0 : 2;
    return 0;
}

bool vertex_acceptable(const PGXPValue &v, uint32_t native) {
    const int32_t nx = lo_half(native), ny = hi_half(native);
    const bool lx = v.flags & PGXP_LOOSE_X, ly = v.flags & PGXP_LOOSE_Y;
    const bool preserve = g_pgxp.preserve_projection != 0;
    // An unclamped shadow may lie far from its saturated native coordinate, so with projection
    // preserved the component windows are skipped. The tolerance, if set, still applies to it.
    if (!(preserve && (v.flags & PGXP_UNCLAMPED))) {
        if (component_check(v.x, nx, lx, preserve) || component_check(v.y, ny, ly, preserve))
            return false;
    }
    return tolerance_check(v.x, nx, lx) == 0 && tolerance_check(v.y, ny, ly) == 0;
}

} // namespace pgxp_detail

using namespace pgxp_detail;

namespace {

// The screen-FIFO push on the shadows: SXY0 <- SXY1 <- SXY2.
void shift_fifo() {
    // Oldest first: copying 14 into 13 before this would lose SXY1. Entry 14 keeps its old content
    // until the caller fills it and refreshes the mirror in 15.
    g_pgxp.regs.gte[12] = g_pgxp.regs.gte[13];
    g_pgxp.regs.gte[13] = g_pgxp.regs.gte[14];
}

// Limits a 16.16 coordinate to -4096 up to just below 4096 units, so the conversion to int32_t
// stays in range. Rounding down makes p >> 16 the floor of the coordinate for negative values too.
// A NaN passes the first test and fmin turns it into the upper limit.
int32_t clamp_screen(double v) {
    if (v < -268435456.0)
        return -0x10000000;
    return static_cast<int32_t>(std::floor(std::fmin(v, 268435455.0)));
}

// Gives the saturated 16-bit IR value for a 20.12 accumulator, to compare with what the native
// operation produced.
int64_t clamp_ir(int64_t acc) {
    const int64_t v = acc >> 12;
    return v < -0x8000 ? -0x8000 : v > 0x7FFF ? 0x7FFF : v;
}

// The bounds are those of a signed 44-bit number, -2^43 to 2^43 - 1.
bool in_43_bits(int64_t v) { return v >= -(int64_t{1} << 43) && v <= (int64_t{1} << 43) - 1; }

// One operand of a precise MVMVA: a 16-bit element of a control or data
// register shadow (half 0 low, 1 high) when it still matches, else itself.
double element_of(const PGXPValue &v, int half, int16_t element, bool *precise) {
    const uint16_t valid = half ? PGXP_VALID_Y : PGXP_VALID_X;
    const uint16_t loose = half ? PGXP_LOOSE_Y : PGXP_LOOSE_X;
    const int16_t native = half ? static_cast<int16_t>(v.value >> 16) : static_cast<int16_t>(v.value & 0xFFFF);
    if (current(v) && (v.flags & valid) && native == element) {
        const int32_t p = half ? v.y : v.x;
        const double pd = p / 65536.0;
        const double diff = pd - element;
        // Without the loose mark the integer part must equal the element exactly. precise is set
        // on success and otherwise left alone, so one flag can collect the outcome of many calls.
        if ((v.flags & loose) ? (diff > -1.0 && diff < 2.0) : ((p >> 16) == element)) {
            *precise = true;
            return pd;
        }
    }
    return element;
}

// Gives IR1 to IR3 (9 to 11) and MAC1 to MAC3 (25 to 27) their native results as plain shadows
// without scalars. pgxp_gte_mvmva then adds scalars to those that qualify.
void mvmva_results_reset(const PGXPMvmva &r) {
    for (int k = 0; k < 3; ++k) {
        set_plain(g_pgxp.regs.gte[9 + k], static_cast<uint32_t>(r.ir[k]));
        set_plain(g_pgxp.regs.gte[25 + k], static_cast<uint32_t>(r.mac[k]));
        g_pgxp.regs.gte_s[9 + k].gen = 0;
        g_pgxp.regs.gte_s[25 + k].gen = 0;
    }
}

} // namespace

extern "C" {

int pgxp_project_precise(int64_t acc_x, int64_t acc_y, int64_t acc_z, int shift, int ir1, int ir2, int sz3,
                         uint32_t h, int ofx, int ofy, int64_t num, int64_t den, int32_t *out_x,
                         int32_t *out_y) {
    // acc_z has 12 fraction bits, so 4096 is a depth of 1; anything less would divide by zero or
    // by a tiny fraction.
    if (shift != 12 || den <= 0 || acc_z < 4096)
        return 0;
    int64_t sz = acc_z >> 12;
    int result = 1;
    // Result 1 means nothing saturated: both IR values equal their accumulators and the depth fits
    // in 16 bits. Otherwise, with projection preserved, result 2 requires the native values to be
    // exactly the saturated forms, with sz held at 0xFFFF.
    if (!(ir1 == (acc_x >> 12) && ir2 == (acc_y >> 12) && acc_z < 0x10000000)) {
        if (!g_pgxp.preserve_projection)
            return 0;
        if (!in_43_bits(acc_x) || !in_43_bits(acc_y) || !in_43_bits(acc_z))
            return 0;
        if (ir1 != clamp_ir(acc_x) || ir2 != clamp_ir(acc_y))
            return 0;
        if (acc_z > 0xFFFFFFF)
            sz = 0xFFFF;
        result = 2;
    }
    // The native depth must agree, and h must be below twice the depth, the limit beyond which the
    // GTE's divide overflows. The second test uses the depth before it was limited to 0xFFFF.
    if (sz3 != sz || !(int64_t{h} < 2 * (acc_z >> 12)))
        return 0;
    // The factor 65536 yields 16.16 directly, and ofx and ofy are added in that same format. With
    // x = 100, z = 1000 and h = 500, the product is 3276800, or 50.0 units, before the offset. num
    // / den scales x alone.
    const double scale = static_cast<double>(h) * 65536.0 / static_cast<double>(acc_z);
    const double x = static_cast<double>(acc_x) * scale * static_cast<double>(num) / static_cast<double>(den) + ofx;
    const double y = static_cast<double>(acc_y) * scale + ofy;
    if (out_x)
        *out_x = clamp_screen(x);
    if (out_y)
        *out_y = clamp_screen(y);
    return result;
}

int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy) {
    const int32_t sx = static_cast<int16_t>(sxy & 0xFFFF), sy = static_cast<int16_t>(sxy >> 16);
    auto ok = [](int32_t p, int32_t n) {
        // The native limits -1024 and 1023 and anything beyond need an exact integer part; between
        // them the wide window of component_check applies.
        if (!g_pgxp.preserve_projection || n <= -1024 || n >= 1023)
            return (p >> 16) == n;
        const int64_t d = int64_t{p} - int64_t{n} * 65536;
        return d >= -0x3FFFF && d <= 0x4FFFF;
    };
    const int accepted = ok(x, sx) && ok(y, sy);
    count(accepted ? PGXP_STAT_PPP_ACCEPT : PGXP_STAT_PPP_REJECT);
    return accepted;
}

void pgxp_gte_push_sxy(int32_t x, int32_t y, int16_t z, uint32_t sxy) {
    if (!g_pgxp_active)
        return;
    shift_fifo();
    PGXPValue &v = g_pgxp.regs.gte[14];
    v.x = x;
    v.y = y;
    // The depth arrives as a signed 16-bit value but is unsigned: -1 is stored as 65535. Zero
    // leaves the depth flag clear. Assigning the flags anew also drops the unclamped and
    // projection marks of the entry that held this place before.
    v.z = static_cast<uint16_t>(z);
    v.flags = z ? 0x07 : 0x03;
    v.value = sxy;
    v.gen = g_pgxp.gen;
    g_pgxp.regs.gte[15] = v;
    count(PGXP_STAT_SXY_PUSH);
}

void pgxp_gte_mark_unclamped(uint32_t depth) {
    if (!g_pgxp_active)
        return;
    // Marks the newest FIFO entry, so it must follow pgxp_gte_push_sxy for the same vertex and
    // precede the next push. A later pgxp_gte_set_projection replaces the whole record, this depth
    // included.
    g_pgxp.regs.gte[14].flags |= PGXP_UNCLAMPED;
    g_pgxp.regs.gte[14].projection.depth = static_cast<float>(depth);
    g_pgxp.regs.gte[15] = g_pgxp.regs.gte[14];
}

void pgxp_gte_set_projection(const PGXPProjection *record) {
    if (!g_pgxp_active || !g_pgxp.projection_tracking || !record)
        return;
    // Also acts on the newest entry and then refreshes the mirror, so that SXY2 and SXYP return
    // the same record.
    g_pgxp.regs.gte[14].projection = *record;
    g_pgxp.regs.gte[14].flags |= PGXP_HAS_PROJECTION;
    g_pgxp.regs.gte[15] = g_pgxp.regs.gte[14];
}

int pgxp_get_gte_sxy(uint32_t index, int32_t *x, int32_t *y) {
    return pgxp_get_gte_sxy_checked(index, 0, 0, x, y);
}

int pgxp_get_gte_sxy_checked(uint32_t index, uint32_t value, int check, int32_t *x, int32_t *y) {
    if (index > 3)
        return 0;
    const PGXPValue &v = g_pgxp.regs.gte[12 + index];
    // Indices 0 to 3 select data registers 12 to 15. On failure the outputs are not written, and
    // value is compared only when check is set.
    if (!current(v) || (v.flags & 0x03) != 0x03 || (check && v.value != value))
        return 0;
    if (x)
        *x = v.x;
    if (y)
        *y = v.y;
    return 1;
}

int pgxp_get_gte_projection(uint32_t index, uint32_t value, PGXPProjection *out) {
    if (!g_pgxp.enabled || !g_pgxp.projection_tracking || index >= 4)
        return 0;
    const PGXPValue &v = g_pgxp.regs.gte[12 + index];
    if (!current(v) || v.value != value || (v.flags & 0x0B) != 0x0B)
        return 0;
    if (out)
        *out = v.projection;
    return 1;
}

int pgxp_gte_nclip_precise(uint32_t sxy0, uint32_t sxy1, uint32_t sxy2, int64_t *out) {
    if (!g_pgxp_active)
        return 0;
    const uint32_t native[3] = {sxy0, sxy1, sxy2};
    for (int k = 0; k < 3; ++k) {
        const PGXPValue &v = g_pgxp.regs.gte[12 + k];
        // One unusable vertex rejects the whole result, since mixing precise and native corners
        // could change the sign of the area.
        if (!current(v) || (v.flags & 0x03) != 0x03 || v.value != native[k] || !vertex_acceptable(v, native[k]))
            return 0;
    }
    const int64_t x0 = g_pgxp.regs.gte[12].x, y0 = g_pgxp.regs.gte[12].y, x1 = g_pgxp.regs.gte[13].x, y1 = g_pgxp.regs.gte[13].y;
    const int64_t x2 = g_pgxp.regs.gte[14].x, y2 = g_pgxp.regs.gte[14].y;
    // Both factors are 16.16, so the area comes out scaled by 2^32: corners (0,0), (2,0) and (0,3)
    // give 6 * 2^32. The sign has the same meaning as in the native NCLIP.
    if (out)
        *out = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    count(PGXP_STAT_NCLIP);
    return 1;
}

void pgxp_gte_mvmva(const PGXPMvmva *record) {
    if (!g_pgxp_active || !record)
        return;
    const PGXPMvmva &r = *record;
    if (!g_pgxp.cpu_mode || r.mx > 2 || r.mx < 0 || r.cv == 2) {
        mvmva_results_reset(r);
        return;
    }
    static constexpr int kBase[3] = {0, 8, 16};
    bool any = false;
    double m[9];
    // Matrix elements are packed two to a control register, even ones in the low half: element 5
    // of matrix 1 is the high half of register 8 + 2.
    for (int i = 0; i < 9; ++i)
        m[i] = element_of(g_pgxp.regs.gtc[kBase[r.mx] + i / 2], i & 1, r.m[i], &any);

    double vec[3];
    if (r.v >= 0 && r.v <= 2) {
        // Vectors 0 to 2 keep x and y in one data register and z in the low half of the next. Any
        // other selector takes IR1 to IR3, where a matching scalar is preferred to the component
        // shadow.
        vec[0] = element_of(g_pgxp.regs.gte[2 * r.v], 0, r.vec[0], &any);
        vec[1] = element_of(g_pgxp.regs.gte[2 * r.v], 1, r.vec[1], &any);
        vec[2] = element_of(g_pgxp.regs.gte[2 * r.v + 1], 0, r.vec[2], &any);
    } else {
        for (int k = 0; k < 3; ++k) {
            const uint32_t native = static_cast<uint32_t>(int32_t{r.vec[k]});
            const PGXPScalar &sc = g_pgxp.regs.gte_s[9 + k];
            const PGXPValue &pv = g_pgxp.regs.gte[9 + k];
            const int32_t sign_ext = (native & 0x80000000u) ? static_cast<int32_t>(0xFFFF0000u) : 0;
            if (current(sc) && sc.value == native) {
                vec[k] = sc.precise;
                any = true;
            } else if (current(pv) && pv.value == native && (pv.flags & 0x03) == 0x03 && pv.y == sign_ext) {
                vec[k] = pv.x / 65536.0;
                any = true;
            } else {
                vec[k] = r.vec[k];
            }
        }
    }

    double t[3];
    for (int k = 0; k < 3; ++k) {
        t[k] = static_cast<double>(r.t[k]);
        if (r.cv != 0 && r.cv != 1)
            continue;
        // Translation vectors start at control register 5 and background colours at 13. r.t holds
        // them shifted left by 12, so the shift back recovers the register word, and a precise
        // value is multiplied by 4096 to match.
        const int reg = (r.cv == 0 ? 5 : 13) + k;
        const int64_t o64 = r.t[k] >> 12;
        const uint32_t o = static_cast<uint32_t>(o64);
        const PGXPScalar &sc = g_pgxp.regs.gtc_s[reg];
        const PGXPValue &pv = g_pgxp.regs.gtc[reg];
        const bool fits_signed = o64 >= -0x8000 && o64 <= 0x7FFF;
        const bool fits_unsigned = o64 >= 0 && o64 <= 0xFFFF;
        if (current(sc) && sc.value == o) {
            t[k] = sc.precise * 4096.0;
            any = true;
        } else if (current(pv) && pv.value == o && (pv.flags & 0x03) == 0x03 && (fits_signed || fits_unsigned) &&
                   int64_t{pv.y} == ((r.t[k] >> 28) << 16)) {
            double p = pv.x / 65536.0;
            // x is signed, so an unsigned word with bit 15 set reads too low by 65536: for 0x9000
            // it gives -28672, corrected to 36864.
            if (fits_unsigned && (o & 0x8000u))
                p += 65536.0;
            t[k] = p * 4096.0;
            any = true;
        }
    }
    if (!any) {
        mvmva_results_reset(r);
        return;
    }
    // Must come after m, vec and t have been read, because the input vector may be IR1 to IR3,
    // whose scalars this clears.
    mvmva_results_reset(r);
    static constexpr uint32_t kOverflow[3] = {0x48000000u, 0x24000000u, 0x12000000u};
    static constexpr uint32_t kIrSat[3] = {0x01000000u, 0x00800000u, 0x00400000u};
    for (int k = 0; k < 3; ++k) {
        if (r.flag & kOverflow[k])
            continue;
        // Repeats the integer calculation from the record. Unless it reproduces the MAC result
        // exactly, the formula below does not describe what the operation did, and the row stays
        // plain.
        const int64_t native =
            (r.t[k] + int64_t{r.m[3 * k]} * r.vec[0] + int64_t{r.m[3 * k + 1]} * r.vec[1] +
             int64_t{r.m[3 * k + 2]} * r.vec[2]) >> r.shift;
        if (native != r.mac[k])
            continue;
        double p = t[k] + m[3 * k] * vec[0] + m[3 * k + 1] * vec[1] + m[3 * k + 2] * vec[2];
        if (r.shift)
            p *= 1.0 / 4096.0;
        g_pgxp.regs.gte_s[25 + k] = PGXPScalar{p, static_cast<uint32_t>(r.mac[k]), g_pgxp.gen};
        // IR takes the same scalar only if it was not saturated; otherwise the register holds a
        // limit and not this value.
        if (!(r.flag & kIrSat[k]) && r.ir[k] == r.mac[k])
            g_pgxp.regs.gte_s[9 + k] = PGXPScalar{p, static_cast<uint32_t>(r.ir[k]), g_pgxp.gen};
    }
}

void pgxp_gte_op_end(uint32_t op) {
    g_pgxp.regs.gte_s[24].gen = 0;
    // These operations either leave IR0 to IR3 and MAC1 to MAC3 alone or, as MVMVA does (0x12),
    // have just set their scalars in pgxp_gte_mvmva. After other operations those scalars are out
    // of date. MAC0 (24) is cleared in both cases.
    if (op == 0x06 || op == 0x12 || op == 0x2D || op == 0x2E)
        return;
    for (int r = 8; r <= 11; ++r)
        g_pgxp.regs.gte_s[r].gen = 0;
    for (int r = 25; r <= 27; ++r)
        g_pgxp.regs.gte_s[r].gen = 0;
}

void pgxp_gte_reg_written(uint32_t reg, uint32_t value) {
    if (g_pgxp.suppress || reg > 31)
        return;
    // Writing SXYP pushes the FIFO, so the older entries move down before the new value enters as
    // SXY2. A write to 14 replaces that entry in place and refreshes the mirror.
    if (reg == 15) {
        shift_fifo();
        set_plain(g_pgxp.regs.gte[14], value);
        g_pgxp.regs.gte[15] = g_pgxp.regs.gte[14];
        return;
    }
    set_plain(g_pgxp.regs.gte[reg], value);
    if (reg == 14)
        g_pgxp.regs.gte[15] = g_pgxp.regs.gte[14];
}

void pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
    if (!g_pgxp_active)
        return;
    PGXPValue *slot = slot_for_change(address);
    if (!slot)
        return;
    const PGXPValue &v = g_pgxp.regs.gte[reg & 0x1F];
    // If the register's shadow is not current, the slot keeps what it had. No stored value is
    // passed in, so nothing is reconciled here.
    if (current(v)) {
        *slot = v;
        count(PGXP_STAT_GTE_STORE);
    }
}

int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t native, uint32_t stored) {
    // Accepts a screen coordinate stored with changed upper bits: in each half the low 11 bits
    // must match, while the other five may differ.
    if (!g_pgxp_active || reg < 12 || reg > 15 || (address & 3u) || ((native ^ stored) & 0x07FF07FFu))
        return 0;
    const PGXPValue &v = g_pgxp.regs.gte[reg];
    if (!current(v) || v.value != native || v.z == 0 || (v.flags & 0x07) != 0x07)
        return 0;
    // Shifts each component by the whole-unit change of its half-word. 100.5 for native 0x0064
    // stored as 0x8064 becomes -32667.5, whose floor is again the stored half-word.
    const int64_t nx = int64_t{v.x} + (int64_t{static_cast<int16_t>(stored & 0xFFFF)} -
                                       static_cast<int16_t>(native & 0xFFFF)) * 65536;
    const int64_t ny = int64_t{v.y} + (int64_t{static_cast<int16_t>(stored >> 16)} -
                                       static_cast<int16_t>(native >> 16)) * 65536;
    if (nx < INT32_MIN || nx > INT32_MAX || ny < INT32_MIN || ny > INT32_MAX)
        return 0;
    // Looked up after all checks have passed, so a rejected store leaves the word's existing
    // shadow as it was.
    PGXPValue *slot = slot_for_change(address);
    if (!slot)
        return 0;
    *slot = v;
    slot->x = static_cast<int32_t>(nx);
    slot->y = static_cast<int32_t>(ny);
    slot->value = stored;
    return 1;
}

} // extern "C"
