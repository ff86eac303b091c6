// XA-ADPCM decoding, per-sector resampling and the CD volume matrix.
#include "cdrom/cdrom_xa.h"

namespace {

// 18 groups of 128 bytes make 2304 bytes, which from offset 24 end at byte 2327.
constexpr int kGroups = 18;
constexpr int kGroupBytes = 128;
constexpr int kAudioOffset = 24;
constexpr int kSamplesPerUnit = 28;
constexpr int kOutRate = 44100;

// Prediction filters K0, K1 in 1/64 units.
constexpr int32_t kK0[4] = {0, 60, 115, 98};
constexpr int32_t kK1[4] = {0, 0, -52, -55};

inline int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// One sound unit of a group: 28 samples continuing the channel history.
void decode_unit(const uint8_t *group, int unit, int32_t hist[2], int16_t *out, int stride) {
    // Each unit has one parameter byte: the range in the low four bits, the filter in bits 4 and
    // 5.
    const uint8_t p = group[4 + unit];
    int shift = 12 - (p & 0x0F);
    if (shift < 0) shift = 0; // ranges 13..15 behave as 12
    const int filter = (p >> 4) & 3;
    int32_t old = hist[0], older = hist[1];
    for (int i = 0; i < kSamplesPerUnit; i++) {
        // The units are interleaved: every row of four bytes holds one sample of all eight, two to
        // a byte, with the odd unit in the high half. Unit 5 reads byte 2 of each row.
        const uint8_t b = group[16 + 4 * i + unit / 2];
        const int32_t nibble = (unit & 1) ? (b >> 4) : (b & 0x0F);
        const int32_t sext = nibble >= 8 ? nibble - 16 : nibble;
        // The 32 rounds the division by 64. The clamped result, not the raw sum, feeds the next
        // prediction.
        const int32_t s = clamp16(sext * (1 << shift) + ((old * kK0[filter] + older * kK1[filter] + 32) >> 6));
        older = old;
        old = s;
        out[i * stride] = static_cast<int16_t>(s);
    }
    hist[0] = old;
    hist[1] = older;
}

} // namespace

extern "C" {

int cdrom_xa_decode_sector(const uint8_t *raw, int stereo, int32_t hist_l[2], int32_t hist_r[2],
                           int16_t *frames) {
    int n = 0;
    for (int g = 0; g < kGroups; g++) {
        const uint8_t *group = raw + kAudioOffset + g * kGroupBytes;
        if (stereo) {
            for (int pair = 0; pair < 4; pair++) {
                // Even units continue the left history and odd units the right, written to
                // alternate slots by the stride of 2.
                decode_unit(group, 2 * pair, hist_l, frames + 2 * n, 2);
                decode_unit(group, 2 * pair + 1, hist_r, frames + 2 * n + 1, 2);
                n += kSamplesPerUnit;
            }
        } else {
            for (int unit = 0; unit < 8; unit++) {
                int16_t *out = frames + 2 * n;
                decode_unit(group, unit, hist_l, out, 2);
                for (int i = 0; i < kSamplesPerUnit; i++) out[2 * i + 1] = out[2 * i];
                n += kSamplesPerUnit;
            }
        }
    }
    // Mirrors the history so that a following stereo sector continues both channels from the same
    // samples.
    if (!stereo) {
        hist_r[0] = hist_l[0];
        hist_r[1] = hist_l[1];
    }
    return n;
}

int cdrom_xa_resample(const int16_t *in, int n, int rate, int16_t *out) {
    int produced = 0;
    int32_t v = 0;
    int w = 0;
    while (produced < CDROM_XA_MAX_OUT_FRAMES && w < n) {
        // The last frame has no successor in this sector and is blended with itself.
        const int next = w + 1 < n ? w + 1 : w;
        for (int c = 0; c < 2; c++) {
            const int32_t a = in[2 * w + c], b = in[2 * next + c];
            out[2 * produced + c] = static_cast<int16_t>(a + (b - a) * v / kOutRate);
        }
        produced++;
        v += rate;
        // v is the position between two input frames in 1/44100 steps. One subtraction suffices
        // while rate is at most 44100; at 37800 Hz, 2016 frames become 2352.
        if (v >= kOutRate) {
            v -= kOutRate;
            w++;
        }
    }
    return produced;
}

void cdrom_apply_volume(int16_t *frames, int n, const uint8_t vol[4]) {
    if (vol[0] == 0x80 && vol[1] == 0 && vol[2] == 0 && vol[3] == 0x80) return;
    const int32_t ll = vol[0], lr = vol[1], rl = vol[2], rr = vol[3];
    for (int i = 0; i < n; i++) {
        // Both inputs are read before either is overwritten, since each output mixes the two.
        const int32_t l = frames[2 * i], r = frames[2 * i + 1];
        frames[2 * i] = static_cast<int16_t>(clamp16(((ll * l) >> 7) + ((rl * r) >> 7)));
        frames[2 * i + 1] = static_cast<int16_t>(clamp16(((lr * l) >> 7) + ((rr * r) >> 7)));
    }
}

} // extern "C"
