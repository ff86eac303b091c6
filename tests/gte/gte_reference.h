// A plain reference of the GTE commands for the tests, written straight
// from the hardware's formulas over a flat register image: no working
// copy, no shared helpers with the runtime. Results are compared with what
// the runtime leaves in the CPU context.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "gte/gte.h"
#include "psx_cpu.h"

namespace gteref {

// Register image as a guest would set it up: d = data 0-31, c = control.
struct Regs {
    // Vectors V0 to V2 take words 0-5, the colour 6, OTZ 7, IR0 to IR3 8-11, the screen queue
    // 12-15, the depth queue 16-19, the colour queue 20-22 and MAC0 to MAC3 24-27.
    uint32_t d[32];
    // Three matrices start at 0, 8 and 16, each followed by its three-word vector at 5, 13 and 21;
    // then OFX, OFY, H, the depth-cue pair 27 and 28, the two average factors and FLAG at 31.
    uint32_t c[32];
};

inline int64_t lo16s(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
inline int64_t hi16s(uint32_t w) { return static_cast<int16_t>(w >> 16); }
inline int64_t lo16u(uint32_t w) { return w & 0xFFFF; }

// Element (row, col) of the matrix whose five words start at control base.
inline int64_t mat(const Regs &r, int base, int row, int col) {
    // Elements are packed two to a word, row after row, low half first. Element (1, 1) has index 4
    // and is the low half of word 2; the ninth sits alone in the low half of word 4.
    int i = row * 3 + col;
    uint32_t w = r.c[base + i / 2];
    return (i & 1) ? hi16s(w) : lo16s(w);
}

// Holds its own copy of the image, so the caller's input stays as it was. After run() the member r
// is the expected image, ready for same_registers().
class Ref {
public:
    explicit Ref(const Regs &in) : r(in) {}

    Regs r;
    // Gathers the FLAG bits of one command; run() clears it first and stores it in control 31 at
    // the end.
    uint32_t flag = 0;

    void run(uint32_t op) {
        // sf divides results by 4096 and lm raises the lower IR limit from -32768 to 0. Both hold
        // for the whole command, so the steps read them as members.
        sh = (op >> 19) & 1 ? 12 : 0;
        lm = (op >> 10) & 1;
        flag = 0;
        switch (op & 0x3F) {
        case 0x01: rtps(0, true); break;
        // Only the third vertex passes last = true, so depth cueing writes MAC0 and IR0 once, from
        // that vertex.
        case 0x30: rtps(0, false); rtps(1, false); rtps(2, true); break;
        case 0x06: nclip(); break;
        case 0x0C: op_cmd(); break;
        case 0x10: dpcs(); break;
        case 0x11: intpl(); break;
        case 0x12: mvmva(op); break;
        case 0x13: ncds(0); break;
        case 0x14: cdp(); break;
        case 0x16: ncds(0); ncds(1); ncds(2); break;
        case 0x1B: nccs(0); break;
        case 0x1C: cc(); break;
        case 0x1E: ncs(0); break;
        case 0x20: ncs(0); ncs(1); ncs(2); break;
        case 0x28: sqr(); break;
        case 0x29: dcpl(); break;
        case 0x2A: dpct(); break;
        case 0x2D: avsz(r.c[29], lo16u(r.d[17]) + lo16u(r.d[18]) + lo16u(r.d[19])); break;
        case 0x2E: avsz(r.c[30], lo16u(r.d[16]) + lo16u(r.d[17]) + lo16u(r.d[18]) + lo16u(r.d[19])); break;
        case 0x3D: gpf(); break;
        case 0x3E: gpl(); break;
        case 0x3F: nccs(0); nccs(1); nccs(2); break;
        default: ADD_FAILURE() << "reference has no command " << (op & 0x3F); return;
        }
        // The summary bit covers bits 30-23 and 18-13. Saturation of IR3 (22), of the colours
        // (21-19) and of IR0 (12) alone leaves bit 31 clear.
        if (flag & 0x7F87E000u)
            flag |= 0x80000000u;
        // The runtime keeps the register image canonical; do the same.
        r.d[15] = r.d[14];
        // Words 28 and 29 are a view of IR1 to IR3, so they are rebuilt after the command has
        // settled IR.
        uint32_t p = pack_colour();
        r.d[28] = r.d[29] = p;
        r.c[31] = flag;
    }

    // The projection divide straight from the Newton formula.
    static uint32_t divide(uint32_t h, uint32_t sz3) {
        // The rounded reciprocal table: entry 0 is 1025 / 2 - 257 = 255. Entry 256 works out as -1
        // and is held at 0.
        uint8_t table[257];
        for (int i = 0; i <= 256; ++i) {
            int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
            table[i] = v < 0 ? 0 : static_cast<uint8_t>(v);
        }
        int zc = 0;
        // Shifts until bit 15 is set, so sz3 must not be 0. The caller's test h < 2 * sz3
        // guarantees that.
        while (!((sz3 << zc) & 0x8000))
            ++zc;
        uint64_t n = static_cast<uint64_t>(h) << zc;
        uint64_t d = static_cast<uint64_t>(sz3) << zc;
        // The normalised d is 0x8000..0xFFFF, which gives the indexes 0 to 256, the whole table.
        uint64_t u = table[(d - 0x7FC0) >> 7] + 0x101;
        // Two refinement steps turn the table guess into 2^32 / d. For h = sz3 = 1, d is 0x8000
        // and u is 512; d becomes 0x10000, then 0x20000, and the quotient is 0x10000, which is
        // 1.0.
        d = (0x2000080 - d * u) >> 8;
        d = (0x80 + d * u) >> 8;
        uint64_t q = (n * d + 0x8000) >> 16;
        return q > 0x1FFFF ? 0x1FFFF : static_cast<uint32_t>(q);
    }

private:
    int sh = 0;
    int lm = 0;

    int64_t ir(int k) const { return lo16s(r.d[8 + k]); }
    // Stored sign-extended to 32 bits, the form in which the runtime's image is compared.
    void set_ir(int k, int64_t v) { r.d[8 + k] = static_cast<uint32_t>(static_cast<int32_t>(v)); }
    int64_t mac(int k) const { return static_cast<int32_t>(r.d[24 + k]); }
    // Keeps the low 32 bits; mac() reads them back as signed, so a later step sees the wrapped
    // value.
    void set_mac(int k, int64_t v) { r.d[24 + k] = static_cast<uint32_t>(v); }

    // Flags a sum of row k outside signed 44 bits: bits 30-28 for too large, 27-25 for too small.
    // It changes nothing itself; callers wrap with w44.
    void a44(int k, int64_t v) {
        if (v >= (int64_t{1} << 43))
            flag |= 1u << (31 - k);
        if (v < -(int64_t{1} << 43))
            flag |= 1u << (28 - k);
    }
    // Wraps to signed 44 bits as the accumulator does: 2^43 becomes -2^43.
    static int64_t w44(int64_t v) {
        int64_t m = v & ((int64_t{1} << 44) - 1);
        return m >= (int64_t{1} << 43) ? m - (int64_t{1} << 44) : m;
    }
    // IRk from v with the lm limit and the flag of row k.
    void ir_from(int k, int64_t v) {
        // With lm set a negative value is out of range too, so it raises the flag as well as
        // becoming 0.
        int64_t lo = lm ? 0 : -32768;
        if (v < lo || v > 32767)
            flag |= 1u << (25 - k);
        set_ir(k, v < lo ? lo : v > 32767 ? 32767 : v);
    }
    void ir_from_macs() {
        for (int k = 1; k <= 3; ++k)
            ir_from(k, mac(k));
    }
    uint32_t pack_colour() const {
        uint32_t p = 0;
        for (int k = 1; k <= 3; ++k) {
            int64_t v = ir(k);
            // Eight bits of IR scale down to five: 1000 gives 7, and 4096 gives 32, which is held
            // at 31. Negative values give 0.
            int64_t c = v <= 0 ? 0 : (v / 128 > 31 ? 31 : v / 128);
            p |= static_cast<uint32_t>(c) << (5 * (k - 1));
        }
        return p;
    }
    int64_t rgbc(int k) const { return (r.d[6] >> (8 * (k - 1))) & 0xFF; }
    void push_colour() {
        // The top byte of the colour register passes through unchanged; only the three channels
        // are computed.
        uint32_t out = r.d[6] & 0xFF000000u;
        for (int k = 1; k <= 3; ++k) {
            int64_t c = mac(k) / 16;
            // Plain division truncates toward zero, so MAC -1 would give 0 and raise no flag.
            // Rounding down gives -1, which is out of range and sets the channel's flag.
            if (mac(k) < 0)
                c = (mac(k) - 15) / 16; // floor
            if (c < 0 || c > 255)
                flag |= 1u << (22 - k);
            c = c < 0 ? 0 : c > 255 ? 255 : c;
            out |= static_cast<uint32_t>(c) << (8 * (k - 1));
        }
        r.d[20] = r.d[21];
        r.d[21] = r.d[22];
        r.d[22] = out;
    }
    static int64_t shr(int64_t v, int s) {
        // Floor division by 2^s, spelled out.
        int64_t p = int64_t{1} << s;
        return v >= 0 ? v / p : -((-v + p - 1) / p);
    }

    void rtps(int vi, bool last) {
        int64_t v[3] = {lo16s(r.d[vi * 2]), hi16s(r.d[vi * 2]), lo16s(r.d[vi * 2 + 1])};
        int64_t s[3];
        for (int i = 0; i < 3; ++i) {
            // The translation is raised by 12 bits to line up with the matrix products, whose
            // elements have 12 fraction bits.
            int64_t acc = int64_t{static_cast<int32_t>(r.c[5 + i])} * 4096;
            for (int j = 0; j < 3; ++j) {
                // Each sum is checked before it wraps, and wrapped only when another product
                // follows. The last one stays unwrapped, which leaves MAC's 32 bits the same.
                if (j)
                    acc = w44(acc);
                acc += mat(r, 0, i, j) * v[j];
                a44(i + 1, acc);
            }
            s[i] = acc;
        }
        for (int k = 1; k <= 3; ++k)
            set_mac(k, static_cast<int32_t>(static_cast<uint32_t>(shr(s[k - 1], sh))));
        ir_from(1, mac(1));
        ir_from(2, mac(2));
        // The IR3 flag tests the depth shifted by 12 whatever sf says, while the value comes from
        // MAC3. With sf 0 and a sum of 40000, IR3 saturates to 32767 but z is 9, so no flag is
        // set.
        int64_t z = shr(s[2], 12);
        {
            int64_t lo = lm ? 0 : -32768, m3 = mac(3);
            set_ir(3, m3 < lo ? lo : m3 > 32767 ? 32767 : m3);
            if (z < -32768 || z > 32767)
                flag |= 1u << 22;
        }
        // The depth queue must move before the new SZ3 is written, or the old one would be lost.
        r.d[16] = r.d[17];
        r.d[17] = r.d[18];
        r.d[18] = r.d[19];
        // SZ3 from MAC3's 32 bits (shifted by 12 when sf did not shift it).
        const int64_t zr = sh ? int64_t{mac(3)} : int64_t{mac(3)} >> 12;
        if (zr < 0 || zr > 0xFFFF)
            flag |= 1u << 18;
        int64_t sz3 = zr < 0 ? 0 : zr > 0xFFFF ? 0xFFFF : zr;
        r.d[19] = static_cast<uint32_t>(sz3);
        uint32_t h = r.c[26] & 0xFFFF;
        int64_t q;
        // The quotient has to stay below 2.0: H 200 with SZ3 100 is already an overflow and takes
        // 0x1FFFF. SZ3 0 lands there too, so divide() never sees it.
        if (h < 2 * sz3) {
            q = divide(h, static_cast<uint32_t>(sz3));
        } else {
            q = 0x1FFFF;
            flag |= 1u << 17;
        }
        int64_t x = ir(1) * q + static_cast<int32_t>(r.c[24]);
        int64_t y = ir(2) * q + static_cast<int32_t>(r.c[25]);
        // Both sums pass through MAC0, so X and Y share its two overflow bits.
        for (int64_t p : {x, y}) {
            if (p >= (int64_t{1} << 31))
                flag |= 1u << 16;
            if (p < -(int64_t{1} << 31))
                flag |= 1u << 15;
        }
        // The flags judge the full sum but the coordinate uses 32 bits. An x of 2^31 flags as too
        // large, yet wraps to -32768 and is stored as -0x400.
        int64_t sx = shr(x, 16), sy = shr(y, 16);
        if (sx < -0x400 || sx > 0x3FF)
            flag |= 1u << 14;
        if (sy < -0x400 || sy > 0x3FF)
            flag |= 1u << 13;
        // The coordinates themselves are MAC0's 32 bits.
        sx = static_cast<int32_t>(static_cast<uint32_t>(x)) >> 16;
        sy = static_cast<int32_t>(static_cast<uint32_t>(y)) >> 16;
        sx = sx < -0x400 ? -0x400 : sx > 0x3FF ? 0x3FF : sx;
        sy = sy < -0x400 ? -0x400 : sy > 0x3FF ? 0x3FF : sy;
        r.d[12] = r.d[13];
        r.d[13] = r.d[14];
        r.d[14] = (static_cast<uint32_t>(sx) & 0xFFFF) | (static_cast<uint32_t>(sy) << 16);
        if (last) {
            // This replaces MAC0 with the depth-cue sum, so it has to follow the use of q for the
            // screen position. IR0 is that sum over 4096, held to 0..0x1000.
            int64_t m = static_cast<int32_t>(r.c[28]) + lo16s(r.c[27]) * q;
            r.d[24] = static_cast<uint32_t>(m);
            if (m >= (int64_t{1} << 31))
                flag |= 1u << 16;
            if (m < -(int64_t{1} << 31))
                flag |= 1u << 15;
            if (shr(m, 12) < 0 || shr(m, 12) > 0x1000)
                flag |= 1u << 12;
            // IR0 is MAC0's 32 bits over 0x1000.
            int64_t i0 = static_cast<int32_t>(static_cast<uint32_t>(m)) >> 12;
            i0 = i0 < 0 ? 0 : i0 > 0x1000 ? 0x1000 : i0;
            set_ir(0, i0);
        }
    }

    void nclip() {
        int64_t x[3], y[3];
        for (int k = 0; k < 3; ++k) {
            x[k] = lo16s(r.d[12 + k]);
            y[k] = hi16s(r.d[12 + k]);
        }
        // Twice the signed area of the triangle in the screen queue; swapping two vertices changes
        // the sign, and points on one line give 0.
        int64_t m = x[0] * (y[1] - y[2]) + x[1] * (y[2] - y[0]) + x[2] * (y[0] - y[1]);
        if (m >= (int64_t{1} << 31))
            flag |= 1u << 16;
        if (m < -(int64_t{1} << 31))
            flag |= 1u << 15;
        r.d[24] = static_cast<uint32_t>(m);
    }

    void avsz(uint32_t zsf, int64_t sum) {
        // The factor is signed, the depths are not. A factor of 1365 and a depth sum of 3000 give
        // 4095000, so OTZ is 999. A negative product gives OTZ 0 and still sets bit 18.
        int64_t m = lo16s(zsf) * sum;
        r.d[24] = static_cast<uint32_t>(m);
        int64_t otz;
        if (m >= (int64_t{1} << 31)) {
            otz = 0xFFFF;
            flag |= (1u << 16) | (1u << 18);
        } else if (m < -(int64_t{1} << 31)) {
            otz = 0;
            flag |= (1u << 15) | (1u << 18);
        } else if (m < 0) {
            otz = 0;
            flag |= 1u << 18;
        } else if (m / 4096 > 0xFFFF) {
            otz = 0xFFFF;
            flag |= 1u << 18;
        } else {
            otz = m / 4096;
        }
        r.d[7] = static_cast<uint32_t>(otz);
    }

    void op_cmd() {
        // The diagonal of the rotation matrix serves as the second vector of the cross product. IR
        // is rewritten only after all three MACs are done, because each of them reads two IR
        // values.
        int64_t d1 = mat(r, 0, 0, 0), d2 = mat(r, 0, 1, 1), d3 = mat(r, 0, 2, 2);
        set_mac(1, shr(d2 * ir(3) - d3 * ir(2), sh));
        set_mac(2, shr(d3 * ir(1) - d1 * ir(3), sh));
        set_mac(3, shr(d1 * ir(2) - d2 * ir(1), sh));
        ir_from_macs();
    }

    void sqr() {
        for (int k = 1; k <= 3; ++k)
            set_mac(k, shr(ir(k) * ir(k), sh));
        ir_from_macs();
    }

    void gpf() {
        for (int k = 1; k <= 3; ++k)
            set_mac(k, shr(ir(0) * ir(k), sh));
        ir_from_macs();
        push_colour();
    }

    void gpl() {
        // The old MAC is scaled up by sf first, so that it has the same fraction as the product
        // before both are shifted back.
        for (int k = 1; k <= 3; ++k)
            set_mac(k, shr(mac(k) * (int64_t{1} << sh) + ir(0) * ir(k), sh));
        ir_from_macs();
        push_colour();
    }

    void mvmva(uint32_t op) {
        int mx = (op >> 17) & 3, vs = (op >> 15) & 3, tx = (op >> 13) & 3;
        int64_t m[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // Matrix number 3 names no real matrix. Row 0 is then made of the red byte times
                // 16, negative and positive, and IR0; row 1 repeats element (0, 2) and row 2
                // element (1, 1) of the rotation matrix.
                if (mx == 3) {
                    int64_t rr = (r.d[6] & 0xFF) * 16;
                    m[i][j] = i == 0 ? (j == 0 ? -rr : j == 1 ? rr : ir(0)) : i == 1 ? mat(r, 0, 0, 2) : mat(r, 0, 1, 1);
                } else {
                    m[i][j] = mat(r, mx * 8, i, j);
                }
            }
        int64_t v[3];
        if (vs == 3) {
            for (int k = 0; k < 3; ++k)
                v[k] = ir(k + 1);
        } else {
            v[0] = lo16s(r.d[vs * 2]);
            v[1] = hi16s(r.d[vs * 2]);
            v[2] = lo16s(r.d[vs * 2 + 1]);
        }
        int64_t t[3] = {0, 0, 0};
        // Selection 3 means no translation: the loop condition stops at once and t stays zero.
        for (int k = 0; k < 3 && tx != 3; ++k)
            t[k] = static_cast<int32_t>(r.c[(tx == 0 ? 5 : tx == 1 ? 13 : 21) + k]);
        for (int i = 0; i < 3; ++i) {
            if (tx == 2) {
                // With the far colour as translation, the first sum affects only the flags. MAC
                // gets the second and third products alone, and the limit tested here ignores lm.
                int64_t s1 = t[i] * 4096 + m[i][0] * v[0];
                a44(i + 1, s1);
                int64_t f = shr(w44(s1), sh);
                if (f < -32768 || f > 32767)
                    flag |= 1u << (24 - i);
                set_mac(i + 1, shr(m[i][1] * v[1] + m[i][2] * v[2], sh));
            } else {
                int64_t acc = t[i] * 4096;
                for (int j = 0; j < 3; ++j) {
                    if (j)
                        acc = w44(acc);
                    acc += m[i][j] * v[j];
                    a44(i + 1, acc);
                }
                set_mac(i + 1, shr(w44(acc), sh));
            }
        }
        ir_from_macs();
    }

    // Shared lighting steps.
    void light(int vi) {
        // No 44-bit check is needed: three products of 16-bit values stay at or below 3 * 2^30.
        int64_t v[3] = {lo16s(r.d[vi * 2]), hi16s(r.d[vi * 2]), lo16s(r.d[vi * 2 + 1])};
        for (int k = 0; k < 3; ++k)
            set_mac(k + 1, shr(mat(r, 8, k, 0) * v[0] + mat(r, 8, k, 1) * v[1] + mat(r, 8, k, 2) * v[2], sh));
        ir_from_macs();
    }
    void colour() {
        // The light intensities that light() left in IR are the input here, so these two steps run
        // in that order.
        int64_t in[3] = {ir(1), ir(2), ir(3)};
        for (int k = 0; k < 3; ++k) {
            int64_t acc = int64_t{static_cast<int32_t>(r.c[13 + k])} * 4096;
            for (int j = 0; j < 3; ++j) {
                if (j)
                    acc = w44(acc);
                acc += mat(r, 16, k, j) * in[j];
                a44(k + 1, acc);
            }
            set_mac(k + 1, shr(w44(acc), sh));
        }
        ir_from_macs();
    }
    void multiply() {
        // The factor 16 matches the division in push_colour(): with sf 1, channel 128 at intensity
        // 4096 gives MAC 2048, which is pushed as 128 again.
        for (int k = 1; k <= 3; ++k)
            set_mac(k, shr(rgbc(k) * ir(k) * 16, sh));
        ir_from_macs();
    }
    void cue(const int64_t a[3]) {
        // Blends a toward the far colour by IR0. This loop leaves the difference in IR, always
        // limited at -32768 whatever lm says; the next loop scales it. With sf 1, channel 128, far
        // colour 4080 and IR0 2048, the difference is 2032, MAC is 3064 and the pushed channel
        // 191.
        for (int k = 1; k <= 3; ++k) {
            int64_t t = int64_t{static_cast<int32_t>(r.c[20 + k])} * 4096 - a[k - 1];
            a44(k, t);
            int64_t m = static_cast<int32_t>(static_cast<uint32_t>(shr(w44(t), sh)));
            if (m < -32768 || m > 32767)
                flag |= 1u << (25 - k);
            set_ir(k, m < -32768 ? -32768 : m > 32767 ? 32767 : m);
        }
        for (int k = 1; k <= 3; ++k)
            set_mac(k, shr(a[k - 1] + ir(0) * ir(k), sh));
        ir_from_macs();
    }
    void colour_ir_terms(int64_t a[3]) const {
        // Taken into an array before cue(), which overwrites the IR values used here.
        for (int k = 1; k <= 3; ++k)
            a[k - 1] = rgbc(k) * ir(k) * 16;
    }

    void ncs(int vi) {
        light(vi);
        colour();
        push_colour();
    }
    void nccs(int vi) {
        light(vi);
        colour();
        multiply();
        push_colour();
    }
    void ncds(int vi) {
        light(vi);
        colour();
        int64_t a[3];
        colour_ir_terms(a);
        cue(a);
        push_colour();
    }
    void cc() {
        colour();
        multiply();
        push_colour();
    }
    void cdp() {
        colour();
        int64_t a[3];
        colour_ir_terms(a);
        cue(a);
        push_colour();
    }
    void dcpl() {
        int64_t a[3];
        colour_ir_terms(a);
        cue(a);
        push_colour();
    }
    void dpcs() {
        // A channel byte times 65536 is the same scale as colour times IR times 16 at full
        // intensity 4096, so cue() treats both alike.
        int64_t a[3] = {rgbc(1) * 65536, rgbc(2) * 65536, rgbc(3) * 65536};
        cue(a);
        push_colour();
    }
    void dpct() {
        for (int pass = 0; pass < 3; ++pass) {
            // Reads the oldest queue entry in every pass. Each push moves the queue by one, so the
            // three passes take the original words 20, 21 and 22.
            uint32_t c = r.d[20];
            int64_t a[3] = {int64_t{c & 0xFF} * 65536, int64_t{(c >> 8) & 0xFF} * 65536,
                            int64_t{(c >> 16) & 0xFF} * 65536};
            cue(a);
            push_colour();
        }
    }
    void intpl() {
        int64_t a[3] = {ir(1) * 4096, ir(2) * 4096, ir(3) * 4096};
        cue(a);
        push_colour();
    }
};

// A canonical register image: random values, with the 16-bit registers
// stored as a register write would leave them.
inline Regs random_regs(std::mt19937 &rng, bool small) {
    Regs g{};
    auto word = [&] { return static_cast<uint32_t>(rng()); };
    // Small mode keeps matrices and vectors in a game-like range so that
    // most results stay unsaturated and the arithmetic itself is compared.
    auto half = [&](int range) { return static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int>(rng() % (2 * range + 1)) - range)); };
    auto pair = [&](int range) { return half(range) | (half(range) << 16); };
    auto sx = [](uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); };
    const int vr = small ? 0x400 : 0x8000, mr = small ? 0x1000 : 0x8000;
    for (int i = 0; i < 3; ++i) {
        g.d[2 * i] = small ? pair(vr) : word();
        // Small mode keeps Z within 0x400..0xC00, in front of the viewer. The carry out of a
        // negative half is dropped by sx: 0xFFFF + 0x800 becomes 0x7FF.
        g.d[2 * i + 1] = sx(small ? half(vr) + 0x800 : word());
    }
    g.d[6] = word();
    g.d[7] = word() & 0xFFFF;
    g.d[8] = sx(small ? rng() % 0x1001 : word());
    for (int k = 9; k <= 11; ++k)
        g.d[k] = sx(small ? half(0x1000) : word());
    for (int k = 12; k <= 14; ++k)
        g.d[k] = small ? pair(0x3FF) : word();
    g.d[15] = g.d[14];
    for (int k = 16; k <= 19; ++k)
        g.d[k] = word() & 0xFFFF;
    for (int k = 20; k <= 27; ++k)
        g.d[k] = small && k >= 24 ? sx(word()) : word();
    g.d[30] = word();
    // The fifth word of a matrix holds a single element, so it is stored sign-extended and not as
    // a pair.
    for (int base : {0, 8, 16}) {
        for (int i = 0; i < 4; ++i)
            g.c[base + i] = small ? pair(mr) : word();
        g.c[base + 4] = sx(small ? half(mr) : word());
    }
    for (int k : {5, 6, 7, 13, 14, 15, 21, 22, 23})
        g.c[k] = small ? static_cast<uint32_t>(static_cast<int32_t>(rng() % 0x20001) - 0x10000) : word();
    // Overrides the loop above with a positive depth, so that few small cases overflow the divide.
    g.c[7] = small ? 0x400 + rng() % 0x4000 : g.c[7];
    // The offsets are 16.16, so this range is about 256 pixels to either side.
    g.c[24] = small ? static_cast<uint32_t>(static_cast<int32_t>(rng() % 0x2000000) - 0x1000000) : word();
    g.c[25] = small ? static_cast<uint32_t>(static_cast<int32_t>(rng() % 0x2000000) - 0x1000000) : word();
    g.c[26] = sx(small ? 0x100 + rng() % 0x300 : word());
    g.c[27] = sx(word());
    g.c[28] = word();
    g.c[29] = sx(word());
    g.c[30] = sx(word());
    g.c[31] = 0;
    // Derived words in the form the register file keeps them.
    auto five = [&](uint32_t w) {
        // Must agree with pack_colour(), since a command that leaves IR alone keeps these words.
        int v = static_cast<int16_t>(w);
        return static_cast<uint32_t>(v <= 0 ? 0 : (v >> 7) > 31 ? 31 : v >> 7);
    };
    g.d[28] = g.d[29] = five(g.d[9]) | (five(g.d[10]) << 5) | (five(g.d[11]) << 10);
    int32_t lz = static_cast<int32_t>(g.d[30]);
    // Counts the leading bits equal to the sign: -2 becomes 1 after the exclusive or and gives 31.
    // For 0 and -1 that result is 0, for which __builtin_clz is undefined, so 32 is given
    // directly.
    g.d[31] = (lz == 0 || lz == -1) ? 32 : __builtin_clz(static_cast<uint32_t>(lz ^ (lz >> 31)));
    return g;
}

inline void load(CPUState &cpu, const Regs &g) {
    // Clears the rest of the context too, so nothing of an earlier command is left in it.
    std::memset(&cpu, 0, sizeof cpu);
    std::memcpy(cpu.gte_data, g.d, sizeof g.d);
    std::memcpy(cpu.gte_ctrl, g.c, sizeof g.c);
}

// Every register word of the context against the reference image.
inline ::testing::AssertionResult same_registers(const CPUState &cpu, const Regs &want) {
    // Stops at the first difference. A wrong FLAG shows up last, as control 31, so an earlier
    // wrong register is reported in its place.
    for (int i = 0; i < 32; ++i) {
        if (cpu.gte_data[i] != want.d[i])
            return ::testing::AssertionFailure() << "data " << i << ": got 0x" << std::hex << cpu.gte_data[i]
                                                 << " want 0x" << want.d[i];
        if (cpu.gte_ctrl[i] != want.c[i])
            return ::testing::AssertionFailure() << "ctrl " << i << ": got 0x" << std::hex << cpu.gte_ctrl[i]
                                                 << " want 0x" << want.c[i];
    }
    return ::testing::AssertionSuccess();
}

// Opcode bits for the tests to combine with a command number; run() takes them apart again into sh
// and lm.
constexpr uint32_t kSf = 1u << 19;
constexpr uint32_t kLm = 1u << 10;

} // namespace gteref
