// XA-ADPCM test material: a small encoder that turns PCM into sound
// groups the way a mastering tool does (per sound unit the filter and
// range with the smallest error, with the decoder's own closed loop), so
// the encoder also knows the samples the hardware decodes; the linear
// 44.1 kHz resampler and the volume matrix written out from the
// hardware's rules; and XA sectors (Mode 2 Form 2, real-time audio).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "spu/spu.h"
#include "support/cd_image.h"

namespace xatest {

constexpr int kK0[4] = {0, 60, 115, 98};
constexpr int kK1[4] = {0, 0, -52, -55};

inline int32_t clamp16(int64_t v) { return static_cast<int32_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

struct History {
    int32_t old = 0, older = 0;
};

// One decoded sample from a nibble.
inline int32_t decode_one(int nibble, int shift, int filter, History &h) {
    const int32_t pred = (h.old * kK0[filter] + h.older * kK1[filter] + 32) >> 6;
    const int32_t s = clamp16(static_cast<int64_t>(nibble) * (1 << shift) + pred);
    h.older = h.old;
    h.old = s;
    return s;
}

// Encodes 28 samples (in[i * stride]) into nibbles; returns the parameter
// byte and writes the samples the decoder will produce.
inline uint8_t encode_unit(const int16_t *in, int stride, History &h, uint8_t nib[28], int32_t dec[28]) {
    double best = -1;
    uint8_t best_param = 0;
    for (int filter = 0; filter < 4; filter++) {
        for (int range = 0; range <= 12; range++) {
            const int shift = 12 - range;
            History t = h;
            uint8_t n[28];
            int32_t d[28];
            double err = 0;
            for (int i = 0; i < 28; i++) {
                const int32_t pred = (t.old * kK0[filter] + t.older * kK1[filter] + 32) >> 6;
                const double want = (static_cast<double>(in[i * stride]) - pred) / (1 << shift);
                long q = std::lround(want);
                if (q < -8) q = -8;
                if (q > 7) q = 7;
                d[i] = decode_one(static_cast<int>(q), shift, filter, t);
                n[i] = static_cast<uint8_t>(q & 0x0F);
                const double e = static_cast<double>(d[i]) - in[i * stride];
                err += e * e;
            }
            if (best < 0 || err < best) {
                best = err;
                best_param = static_cast<uint8_t>(filter << 4 | range);
                std::memcpy(nib, n, sizeof n);
                std::memcpy(dec, d, sizeof d);
            }
        }
    }
    // Replay the winner so the history follows it.
    for (int i = 0; i < 28; i++) {
        h.older = h.old;
        h.old = dec[i];
    }
    return best_param;
}

// A test tone: two sines per channel, different on left and right.
inline int16_t tone(int n, int channel, int rate, int seed) {
    const double t = static_cast<double>(n) / rate;
    const double f1 = 440.0 + 110.0 * channel + 37.0 * seed, f2 = 1234.0 + 51.0 * seed;
    return static_cast<int16_t>(9000.0 * std::sin(6.283185307 * f1 * t) + 3000.0 * std::sin(6.283185307 * f2 * t));
}

struct Encoded {
    std::vector<uint8_t> audio;    // 2304 bytes: 18 sound groups
    std::vector<int16_t> decoded;  // interleaved L/R frames as the hardware decodes them
};

// One sector's sound groups from PCM starting at sample `first` of the
// tone; hl/hr carry the encoder's (and decoder's) channel history.
inline Encoded encode_sector(bool stereo, int rate, int seed, int first, History &hl, History &hr) {
    Encoded e;
    e.audio.assign(18 * 128, 0);
    const int per_group = stereo ? 112 : 224;
    e.decoded.assign(static_cast<size_t>(18 * per_group * 2), 0);
    int frame = 0;
    for (int g = 0; g < 18; g++) {
        uint8_t *group = e.audio.data() + g * 128;
        for (int unit = 0; unit < 8; unit++) {
            int16_t pcm[28];
            const bool right = stereo && (unit & 1);
            const int base = stereo ? frame + (unit / 2) * 28 : frame + unit * 28;
            for (int i = 0; i < 28; i++) pcm[i] = tone(first + base + i, right ? 1 : 0, rate, seed);
            uint8_t nib[28];
            int32_t dec[28];
            const uint8_t p = encode_unit(pcm, 1, right ? hr : hl, nib, dec);
            group[4 + unit] = p;
            for (int i = 0; i < 28; i++) {
                uint8_t &b = group[16 + 4 * i + unit / 2];
                b = static_cast<uint8_t>((unit & 1) ? (b & 0x0F) | nib[i] << 4 : (b & 0xF0) | nib[i]);
                const size_t at = static_cast<size_t>(base + i) * 2;
                if (stereo) {
                    e.decoded[at + (right ? 1 : 0)] = static_cast<int16_t>(dec[i]);
                } else {
                    e.decoded[at] = e.decoded[at + 1] = static_cast<int16_t>(dec[i]);
                }
            }
        }
        // The header copies of the parameters (bytes 0-3, 8-15) as a
        // mastering tool writes them.
        std::memcpy(group, group + 4, 4);
        std::memcpy(group + 12, group + 8, 4);
        frame += per_group;
    }
    if (!stereo) hr = hl;
    return e;
}

// The drive's resampler: linear interpolation at 44.1 kHz, phase from 0.
inline std::vector<int16_t> resample(const std::vector<int16_t> &in, int rate) {
    std::vector<int16_t> out;
    const int n = static_cast<int>(in.size() / 2);
    int v = 0, w = 0;
    while (static_cast<int>(out.size() / 2) < 9408 && w < n) {
        const int nx = w + 1 < n ? w + 1 : w;
        for (int c = 0; c < 2; c++) {
            const int a = in[2 * w + c], b = in[2 * nx + c];
            out.push_back(static_cast<int16_t>(a + (b - a) * v / 44100));
        }
        v += rate;
        if (v >= 44100) {
            v -= 44100;
            w++;
        }
    }
    return out;
}

inline void volume(std::vector<int16_t> &f, const uint8_t m[4]) {
    if (m[0] == 0x80 && m[1] == 0 && m[2] == 0 && m[3] == 0x80) return;
    for (size_t i = 0; i + 1 < f.size(); i += 2) {
        const int l = f[i], r = f[i + 1];
        f[i] = static_cast<int16_t>(clamp16(((m[0] * l) >> 7) + ((m[2] * r) >> 7)));
        f[i + 1] = static_cast<int16_t>(clamp16(((m[1] * l) >> 7) + ((m[3] * r) >> 7)));
    }
}

// A raw Mode 2 Form 2 sector with the XA subheader (file, channel,
// submode, coding) and its EDC.
inline std::vector<uint8_t> xa_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding,
                                      const std::vector<uint8_t> &audio) {
    std::vector<uint8_t> user(2324, 0);
    std::memcpy(user.data(), audio.data(), audio.size());
    std::vector<uint8_t> s = qvtest::cd::mode2_form2_sector(lba, user.data(), submode);
    const uint8_t sub[4] = {file, channel, static_cast<uint8_t>(submode | 0x20), coding};
    std::memcpy(&s[16], sub, 4);
    std::memcpy(&s[20], sub, 4);
    const uint32_t e = qvtest::cd::edc(&s[16], 2332);
    for (int k = 0; k < 4; k++) s[2348 + k] = static_cast<uint8_t>(e >> (8 * k));
    return s;
}

// Everything waiting in the SPU's CD-audio ring, as interleaved frames
// (the SPU is off in these tests, so nothing drains it).
inline std::vector<int16_t> cd_ring() {
    std::vector<uint8_t> b(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(b.data());
    std::vector<int16_t> f;
    for (size_t i = 4; i + 4 <= b.size(); i += 4) {
        f.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
        f.push_back(static_cast<int16_t>(b[i + 2] | b[i + 3] << 8));
    }
    return f;
}

} // namespace xatest
