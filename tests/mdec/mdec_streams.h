// Test-side MDEC tools: command streams, an encoder that turns pictures
// into run-length coded macroblocks, a plain integer decoder written from
// the hardware's rules, and a double-precision inverse transform.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mdec/mdec.h"

namespace mdectest {

constexpr uint32_t DATA = 0x1F801820u;
constexpr uint32_t CTRL = 0x1F801824u;

inline void send(const std::vector<uint32_t> &words) {
    for (uint32_t w : words) mdec_write(DATA, w);
}

inline std::vector<uint32_t> pack_halfwords(const std::vector<uint16_t> &hw) {
    std::vector<uint32_t> w((hw.size() + 1) / 2, 0);
    for (size_t i = 0; i < hw.size(); i++) w[i / 2] |= uint32_t(hw[i]) << (16 * (i % 2));
    return w;
}

// Command 3: the 8x8 matrix, row by row.
inline std::vector<uint32_t> scale_command(const std::vector<int16_t> &m) {
    std::vector<uint16_t> hw(m.begin(), m.end());
    std::vector<uint32_t> out{0x60000000u};
    for (uint32_t w : pack_halfwords(hw)) out.push_back(w);
    return out;
}

// Command 2: the luminance table, and the chrominance table when given.
inline std::vector<uint32_t> quant_command(const std::vector<uint8_t> &luma, const std::vector<uint8_t> *chroma) {
    std::vector<uint8_t> bytes = luma;
    if (chroma) bytes.insert(bytes.end(), chroma->begin(), chroma->end());
    std::vector<uint32_t> out{0x40000000u | (chroma ? 1u : 0u)};
    for (size_t i = 0; i < bytes.size(); i += 4)
        out.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | uint32_t(bytes[i + 3]) << 24);
    return out;
}

struct Format {
    uint32_t depth; // 0 4-bit, 1 8-bit, 2 24-bit, 3 15-bit
    bool is_signed;
    bool bit15;
};

// A stream as a decode command carries it: whole words, an odd stream
// padded with an end code (which the decoder reads as one more block).
inline std::vector<uint16_t> padded(std::vector<uint16_t> hw) {
    if (hw.size() % 2) hw.push_back(0xFE00);
    return hw;
}

inline std::vector<uint32_t> decode_command(const Format &f, const std::vector<uint16_t> &hw) {
    std::vector<uint32_t> words = pack_halfwords(padded(hw));
    std::vector<uint32_t> out{0x20000000u | f.depth << 27 | uint32_t(f.is_signed) << 26 | uint32_t(f.bit15) << 25 |
                              static_cast<uint32_t>(words.size())};
    out.insert(out.end(), words.begin(), words.end());
    return out;
}

inline std::vector<uint8_t> read_output() {
    std::vector<uint8_t> out;
    while (mdec_dma_read_ready()) {
        uint32_t w = mdec_dma_read_word();
        for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return out;
}

// The JPEG zigzag scan: position k as (row, column).
inline std::vector<std::pair<int, int>> jpeg_zigzag() {
    std::vector<std::pair<int, int>> pos;
    for (int d = 0; d < 15; d++) {
        std::vector<std::pair<int, int>> diag;
        for (int r = 0; r < 8; r++) {
            int c = d - r;
            if (c >= 0 && c < 8) diag.push_back({r, c});
        }
        if (d % 2 == 0) std::reverse(diag.begin(), diag.end()); // even diagonals run upwards
        pos.insert(pos.end(), diag.begin(), diag.end());
    }
    return pos;
}

// Coefficient k of the scan lands at 8 x column + row: the decoder's
// blocks are the JPEG layout transposed.
inline int coef_index(int k) {
    auto p = jpeg_zigzag()[k];
    return 8 * p.second + p.first;
}

// The guest's usual matrix: frequency u in row u, position x in column x,
// 2^15 x C(u) x cos((2x + 1) u pi / 16).
inline double basis(int u, int x) {
    double c = u == 0 ? std::sqrt(0.5) : 1.0;
    return 32768.0 * c * std::cos((2 * x + 1) * u * M_PI / 16.0);
}

inline std::vector<int16_t> standard_matrix() {
    std::vector<int16_t> m(64);
    for (int u = 0; u < 8; u++)
        for (int x = 0; x < 8; x++) m[8 * u + x] = static_cast<int16_t>(std::lround(basis(u, x)));
    return m;
}

// ---------------------------------------------------------------------------
// Encoder. A block of samples (row y, column x, centred on 0) becomes a DC
// word, AC words with zero runs and an end code. Decoded, coefficient c
// weighs c / 16 on the orthonormal basis; the DC code v gives c ~ 16 v q0,
// an AC code v gives c ~ 2 v q s.

inline std::vector<uint16_t> encode_block(const double *pix, const uint8_t *q, int scale) {
    double f[8][8]; // f[v][u]: vertical frequency v, horizontal u
    for (int v = 0; v < 8; v++)
        for (int u = 0; u < 8; u++) {
            double s = 0;
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++) s += pix[8 * y + x] * basis(v, y) * basis(u, x);
            f[v][u] = s / (32768.0 * 32768.0 * 4.0);
        }
    auto zz = jpeg_zigzag();
    auto code = [](double v) { return static_cast<int>(std::clamp<long>(std::lround(v), -512, 511)); };
    std::vector<uint16_t> out;
    int dc = code(f[0][0] / q[0]);
    out.push_back(static_cast<uint16_t>(scale << 10 | (dc & 0x3FF)));
    int run = 0;
    for (int k = 1; k < 64; k++) {
        int v = code(f[zz[k].first][zz[k].second] * 8.0 / (q[k] * scale));
        if (v == 0) {
            run++;
            continue;
        }
        out.push_back(static_cast<uint16_t>(run << 10 | (v & 0x3FF)));
        run = 0;
    }
    out.push_back(0xFE00);
    return out;
}

struct Rgb {
    double r, g, b;
};

// A 16x16 picture (pixel (x, y) at 16 y + x, components 0..255) in the
// decoder's planes: luma centred on 0 in four 8x8 blocks (Y1 top left, Y2
// top right, Y3, Y4), and Cb, Cr each the mean of 2x2 pixels.
struct Planes {
    double y[4][64];
    double cb[64], cr[64];
};

inline Planes to_planes(const Rgb *pic) {
    Planes p{};
    for (int py = 0; py < 16; py++)
        for (int px = 0; px < 16; px++) {
            const Rgb &c = pic[16 * py + px];
            double l = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
            p.y[(py >= 8) * 2 + (px >= 8)][8 * (py & 7) + (px & 7)] = l - 128;
            p.cb[8 * (py / 2) + px / 2] += (c.b - l) / 1.772 / 4;
            p.cr[8 * (py / 2) + px / 2] += (c.r - l) / 1.402 / 4;
        }
    return p;
}

// The picture the planes stand for, by the decoder's colour matrix.
inline Rgb planes_pixel(const Planes &p, int x, int y) {
    double l = p.y[(y >= 8) * 2 + (x >= 8)][8 * (y & 7) + (x & 7)] + 128;
    double cb = p.cb[8 * (y / 2) + x / 2], cr = p.cr[8 * (y / 2) + x / 2];
    return {l + 1.402 * cr, l - 0.344136 * cb - 0.714136 * cr, l + 1.772 * cb};
}

// One macroblock: Cr, Cb, then Y1..Y4.
inline std::vector<uint16_t> encode_macroblock(const Planes &p, const uint8_t *qy, const uint8_t *qc, int scale) {
    std::vector<uint16_t> out;
    for (const double *blk : {p.cr, p.cb, p.y[0], p.y[1], p.y[2], p.y[3]}) {
        auto b = encode_block(blk, blk == p.cr || blk == p.cb ? qc : qy, scale);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// ---------------------------------------------------------------------------
// Plain integer decoder from the hardware's rules, one step per rule.

inline int32_t wrap9(int32_t v) {
    v &= 0x1FF;
    return v >= 256 ? v - 512 : v;
}
inline int32_t clamp8(int32_t v) { return std::clamp(v, -128, 127); }
inline int32_t sext10(uint16_t w) {
    int32_t v = w & 0x3FF;
    return v >= 512 ? v - 1024 : v;
}
inline int32_t floor_div(int64_t a, int64_t b) { // >> on signed values
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
    return static_cast<int32_t>(q);
}

struct Decoded {
    std::vector<uint8_t> bytes;
    uint32_t units = 0, blocks = 0, stop = 0, pos = 0;
    // Dequantised coefficients of every block decoded, in stream order.
    std::vector<std::vector<int32_t>> coefs;
};

struct Decoder {
    std::vector<int16_t> matrix = std::vector<int16_t>(64, 0); // as sent
    std::vector<uint8_t> qy = std::vector<uint8_t>(64, 1), qc = std::vector<uint8_t>(64, 1);

    int32_t s(int row, int col) const { // S[8 row + col] = M[col][row] >> 3
        return floor_div(matrix[8 * col + row], 8);
    }

    std::vector<int32_t> coefficients(const std::vector<uint16_t> &in, size_t &p, const std::vector<uint8_t> &q) const {
        std::vector<int32_t> b(64, 0);
        auto limit = [](int32_t c) { return std::clamp(c, -16384, 16383); };
        auto bias = [](int32_t c, int32_t v) { return v > 0 ? c - 8 : v < 0 ? c + 8 : c; };
        uint16_t w = in[p++];
        while (w == 0xFE00 && p < in.size()) w = in[p++];
        int32_t scale = w >> 10, v = sext10(w);
        // Scale 0: no quantisation, each value doubled, coefficient k at row
        // k / 8, column k % 8 of the transposed layout.
        b[0] = limit(q[0] && scale ? bias(v * q[0] * 16, v) : v * 32);
        int k = 0; // the word after the coefficient at k = 63 still ends the block
        while (p < in.size()) {
            w = in[p++];
            if (w == 0xFE00) break;
            k += (w >> 10) + 1;
            if (k > 63) break;
            v = sext10(w);
            int32_t f = q[k] * scale;
            b[scale ? coef_index(k) : 8 * (k % 8) + k / 8] = limit(f ? bias(floor_div(int64_t(v) * f, 8) * 16, v) : v * 32);
        }
        return b;
    }

    std::vector<int32_t> transform(const std::vector<int32_t> &b) const {
        int32_t t[8][8];
        for (int a = 0; a < 8; a++)
            for (int y = 0; y < 8; y++) {
                int64_t sum = 0;
                for (int k = 0; k < 8; k++) sum += int64_t(b[8 * a + k]) * s(y, k);
                t[y][a] = static_cast<int16_t>(floor_div(sum + 16384, 32768));
            }
        std::vector<int32_t> out(64);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                int64_t sum = 0;
                for (int a = 0; a < 8; a++) sum += int64_t(t[y][a]) * s(x, a);
                out[8 * y + x] = clamp8(wrap9(floor_div(sum + 16384, 32768)));
            }
        return out;
    }

    static void pixel(const Format &f, int32_t l, int32_t cr, int32_t cb, std::vector<uint8_t> &out) {
        auto clear_low = [](int32_t v, int bits) { return floor_div(v, 1 << bits) * (1 << bits); };
        int32_t r = clamp8(wrap9(l + floor_div(359 * cr + 128, 256)));
        int32_t g = clamp8(wrap9(l + floor_div(clear_low(-88 * cb, 5) + clear_low(-183 * cr, 3) + 128, 256)));
        int32_t b = clamp8(wrap9(l + floor_div(454 * cb + 128, 256)));
        if (f.depth == 2) {
            for (int32_t c : {r, g, b}) out.push_back(static_cast<uint8_t>(f.is_signed ? c & 0xFF : c + 128));
            return;
        }
        auto five = [](int32_t c) { return std::min((c + 128 + 4) / 8, 31); };
        uint32_t px = five(r) | five(g) << 5 | five(b) << 10;
        if (f.bit15) px |= 0x8000;
        if (f.is_signed) px ^= 0x4210;
        out.push_back(static_cast<uint8_t>(px));
        out.push_back(static_cast<uint8_t>(px >> 8));
    }

    Decoded decode(const Format &f, const std::vector<uint16_t> &in) const {
        Decoded d;
        size_t p = 0;
        d.stop = 1;
        while (p < in.size()) {
            if (f.depth < 2) {
                d.blocks++;
                d.coefs.push_back(coefficients(in, p, qy));
                std::vector<uint8_t> bytes;
                for (int32_t v : transform(d.coefs.back()))
                    bytes.push_back(static_cast<uint8_t>(f.is_signed ? v & 0xFF : v + 128));
                if (f.depth == 0) // two 4-bit samples a byte, the first low
                    for (size_t i = 0; i < 64; i += 2) d.bytes.push_back(static_cast<uint8_t>(bytes[i] >> 4 | (bytes[i + 1] >> 4) << 4));
                else
                    d.bytes.insert(d.bytes.end(), bytes.begin(), bytes.end());
                d.units++;
                continue;
            }
            std::vector<std::vector<int32_t>> blk;
            for (int i = 0; i < 6 && d.stop == 1; i++) {
                d.blocks++;
                d.coefs.push_back(coefficients(in, p, i < 2 ? qc : qy));
                blk.push_back(transform(d.coefs.back()));
                if (i < 5 && p >= in.size()) d.stop = 3 + i;
            }
            if (d.stop != 1) break;
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++) {
                    int32_t l = blk[2 + (y >= 8) * 2 + (x >= 8)][8 * (y % 8) + x % 8];
                    int c = 8 * (y / 2) + x / 2;
                    pixel(f, l, blk[0][c], blk[1][c], d.bytes);
                }
            d.units++;
        }
        d.pos = static_cast<uint32_t>(p);
        return d;
    }
};

// ---------------------------------------------------------------------------
// Double-precision inverse transform of one coefficient block (weights
// c / 16 on the orthonormal basis), and the bound of the decoder's integer
// error on each sample: each matrix entry is off by at most 1 after the
// division by 8, and each pass rounds once.

struct Oracle {
    double value[64];
    double bound[64];
};

inline Oracle oracle_block(const std::vector<int32_t> &b, const std::vector<int16_t> &matrix) {
    auto s_real = [](int row, int col) { return basis(col, row) / 8.0; };
    auto s_int = [&](int row, int col) { return std::abs(floor_div(matrix[8 * col + row], 8)); };
    double t[8][8], e1[8];
    for (int a = 0; a < 8; a++) {
        double mass = 0;
        for (int k = 0; k < 8; k++) mass += std::abs(b[8 * a + k]);
        e1[a] = 0.5 + mass / 32768.0;
        for (int y = 0; y < 8; y++) {
            double sum = 0;
            for (int k = 0; k < 8; k++) sum += b[8 * a + k] * s_real(y, k);
            t[y][a] = sum / 32768.0;
        }
    }
    Oracle o;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            double sum = 0, err = 0.5;
            for (int a = 0; a < 8; a++) {
                sum += t[y][a] * s_real(x, a);
                err += (e1[a] * s_int(x, a) + std::abs(t[y][a])) / 32768.0;
            }
            o.value[8 * y + x] = sum / 32768.0;
            o.bound[8 * y + x] = err;
        }
    return o;
}

} // namespace mdectest
