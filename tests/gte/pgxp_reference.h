// A model of one projected vertex for the precise-geometry tests: the
// GTE's integer projection (the 16.16 position the console computes before
// it drops the fraction) and the same projection in double precision, from
// the camera-space sums. Written from the hardware's rules, apart from the
// runtime.
#pragma once

#include <cstdint>

#include "gte_reference.h"

namespace pgxpref {

struct Vertex {
    int64_t sum[3];   // 44-bit sums of the perspective transform
    int32_t ir1, ir2; // clamped
    int64_t sz3;
    uint32_t q;       // the divide result (16.16)
    int64_t native_x, native_y; // IR * q + OF, clamped to 29 bits
    int sx, sy;       // the SXY word's coordinates
    double x, y;      // double precision, in pixels
};

inline int64_t wrap44(int64_t v) {
    const int64_t m = v & ((int64_t{1} << 44) - 1);
    return m >= (int64_t{1} << 43) ? m - (int64_t{1} << 44) : m;
}

inline int64_t floor_shift(int64_t v, int s) { return v >= 0 ? v >> s : -((-v + (int64_t{1} << s) - 1) >> s); }

inline int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// rt row-major 4.12, tr, v; sf and lm as in the command word.
inline Vertex project(const int16_t rt[9], const int32_t tr[3], const int16_t v[3], int32_t ofx, int32_t ofy,
                      uint16_t h, bool sf, bool lm) {
    Vertex r{};
    for (int i = 0; i < 3; ++i) {
        int64_t acc = int64_t{tr[i]} * 4096;
        for (int j = 0; j < 3; ++j) {
            if (j)
                acc = wrap44(acc);
            acc += int64_t{rt[3 * i + j]} * v[j];
        }
        r.sum[i] = acc;
    }
    const int sh = sf ? 12 : 0;
    const int64_t lo = lm ? 0 : -0x8000;
    r.ir1 = static_cast<int32_t>(clamp(static_cast<int32_t>(floor_shift(r.sum[0], sh)), lo, 0x7FFF));
    r.ir2 = static_cast<int32_t>(clamp(static_cast<int32_t>(floor_shift(r.sum[1], sh)), lo, 0x7FFF));
    // SZ3 from MAC3's 32 bits; the screen words from MAC0's.
    const int32_t mac3 = static_cast<int32_t>(floor_shift(r.sum[2], sh));
    r.sz3 = clamp(sf ? int64_t{mac3} : int64_t{mac3} >> 12, 0, 0xFFFF);
    r.q = h < 2 * r.sz3 ? gteref::Ref::divide(h, static_cast<uint32_t>(r.sz3)) : 0x1FFFFu;
    const int64_t x = int64_t{r.ir1} * r.q + ofx, y = int64_t{r.ir2} * r.q + ofy;
    r.native_x = clamp(x, -0x10000000, 0x0FFFFFFF);
    r.native_y = clamp(y, -0x10000000, 0x0FFFFFFF);
    r.sx = static_cast<int>(clamp(static_cast<int32_t>(static_cast<uint32_t>(x)) >> 16, -0x400, 0x3FF));
    r.sy = static_cast<int>(clamp(static_cast<int32_t>(static_cast<uint32_t>(y)) >> 16, -0x400, 0x3FF));
    // Screen = offset + H * X / Z with X, Z in camera space.
    r.x = ofx / 65536.0 + static_cast<double>(h) * static_cast<double>(r.sum[0]) / static_cast<double>(r.sum[2]);
    r.y = ofy / 65536.0 + static_cast<double>(h) * static_cast<double>(r.sum[1]) / static_cast<double>(r.sum[2]);
    return r;
}

} // namespace pgxpref
