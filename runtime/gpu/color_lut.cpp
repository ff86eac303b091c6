/*
 * Bakes a screen's colour response into one byte table, so the floating-point work runs at
 * creation and a lookup is plain indexing. Creation builds a matrix from the screen's linear RGB
 * to the target's by way of XYZ, then takes each colour through decoding, matrix, clamp, black
 * lift and sRGB encoding. Three bytes per colour fill offsets 0 to 98303, and the last byte flags
 * a table that only widens the 5-bit channels. The caller owns the table and passes it to each
 * lookup; no mutable state is shared.
 */
#include "gpu/color_lut.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kWhiteX = 0.3127, kWhiteY = 0.329;

struct ScreenKind {
    ColorPrimaries primaries;
    double peak_gain;
    double black;
};

const ScreenKind kCrt{{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, kWhiteX, kWhiteY}, 0.92, 0.004};
const ScreenKind kComposite{{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, kWhiteX, kWhiteY}, 0.9, 0.012};
const ScreenKind kTrinitron{{0.625, 0.34, 0.28, 0.595, 0.155, 0.07, kWhiteX, kWhiteY}, 0.95, 0.002};
const ColorPrimaries kSrgb{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, kWhiteX, kWhiteY};
const ColorPrimaries kDisplayP3{0.68, 0.32, 0.265, 0.69, 0.15, 0.06, kWhiteX, kWhiteY};

// Kind 3 ignores the amount. Otherwise 0..1 maps to 2.4..2.8, and a negative amount gives 2.5 for
// kind 2 and 2.4 for kind 1.
double kind_gamma(int kind, double a) {
    if (kind == 3) return 2.35;
    if (a < 0) a = kind == 2 ? 0.25 : 0.0;
    return 2.4 + 0.4 * std::fmin(1.0, a);
}

// out must not overlap a or b, which are still read while it is written.
void mat_mul(const double a[9], const double b[9], double out[9]) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
}

double srgb_encode(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055; }

// Rounds to nearest. Only the upper end is clamped, so x must not be negative.
unsigned char to_byte(double x) { return static_cast<unsigned char>(std::trunc(std::fmin(1.0, x) * 255.0 + 0.5)); }

// Repeating the top bits in the low ones reaches the full range: 31 gives 248 | 7 = 255.
unsigned char expand5(int c) { return static_cast<unsigned char>((c << 3) | (c >> 2)); }

} // namespace

extern "C" {

// Adjugate over determinant, so m must be invertible. The inputs are copied first, which lets out
// be m itself.
void mat_inverse(const double m[9], double out[9]) {
    double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    out[0] = (e * i - f * h) / det;
    out[1] = (c * h - b * i) / det;
    out[2] = (b * f - c * e) / det;
    out[3] = (f * g - d * i) / det;
    out[4] = (a * i - c * g) / det;
    out[5] = (c * d - a * f) / det;
    out[6] = (d * h - e * g) / det;
    out[7] = (b * g - a * h) / det;
    out[8] = (a * e - b * d) / det;
}

void rgb_to_xyz(const ColorPrimaries *p, double out[9]) {
    const double xs[3] = {p->rx, p->gx, p->bx}, ys[3] = {p->ry, p->gy, p->by};
    double P[9];
    for (int k = 0; k < 3; k++) {
        P[0 * 3 + k] = xs[k] / ys[k];
        P[1 * 3 + k] = 1.0;
        P[2 * 3 + k] = (1.0 - xs[k] - ys[k]) / ys[k];
    }
    double W[3] = {p->wx / p->wy, 1.0, (1.0 - p->wx - p->wy) / p->wy};
    double Pi[9];
    mat_inverse(P, Pi);
    double S[3];
    // Scales the primaries so that RGB (1, 1, 1) lands exactly on the white point with Y = 1.
    for (int r = 0; r < 3; r++) S[r] = Pi[r * 3] * W[0] + Pi[r * 3 + 1] * W[1] + Pi[r * 3 + 2] * W[2];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) out[r * 3 + c] = P[r * 3 + c] * S[c];
}

unsigned char *color_lut_create(const ColorLutConfig *cfg) {
    auto *t = static_cast<unsigned char *>(std::malloc(COLOR_LUT_BYTES));
    if (!t) return nullptr;
    int kind = cfg ? cfg->screen_kind : 0;
    const ScreenKind *sk = kind == 1 ? &kCrt : kind == 2 ? &kComposite : kind == 3 ? &kTrinitron : nullptr;
    // A null cfg also ends here, so the code below may dereference it.
    if (!sk) {
        for (int i = 0; i < 32768; i++) {
            t[3 * i] = expand5(i & 31);
            t[3 * i + 1] = expand5((i >> 5) & 31);
            t[3 * i + 2] = expand5((i >> 10) & 31);
        }
        t[98304] = 1;
        return t;
    }
    double Ms[9], Mt[9], Mti[9], M[9];
    rgb_to_xyz(&sk->primaries, Ms);
    rgb_to_xyz(cfg->target_gamut == 1 ? &kDisplayP3 : &kSrgb, Mt);
    mat_inverse(Mt, Mti);
    // Both spaces have the same white point, so equal channels stay equal apart from rounding.
    mat_mul(Mti, Ms, M);
    double gamma = kind_gamma(kind, cfg->gamma_amount);
    // Decoding depends only on the 5-bit level, so it is computed 32 times.
    double level[32];
    for (int c = 0; c < 32; c++) level[c] = std::fmin(1.0, std::pow(c / 31.0, gamma) * sk->peak_gain);
    for (int i = 0; i < 32768; i++) {
        double in[3] = {level[i & 31], level[(i >> 5) & 31], level[(i >> 10) & 31]};
        for (int ch = 0; ch < 3; ch++) {
            double x = M[ch * 3] * in[0] + M[ch * 3 + 1] * in[1] + M[ch * 3 + 2] * in[2];
            // A screen colour outside the target gamut can leave a channel below 0.
            x = std::fmin(1.0, std::fmax(0.0, x));
            // Lifts 0 to the black level and keeps 1 at 1; for kind 1, black encodes to 13 and
            // white, peaking at 0.92, to 246.
            x = x * (1.0 - sk->black) + sk->black;
            t[3 * i + ch] = to_byte(srgb_encode(x));
        }
    }
    t[98304] = 0;
    return t;
}

void color_lut_destroy(unsigned char *table) { std::free(table); }

int color_lut_is_passthrough(const unsigned char *table) { return table ? table[98304] : 0; }

void color_lut_map555(const unsigned char *table, uint16_t color, unsigned char *r, unsigned char *g,
                      unsigned char *b) {
    // Bit 15 is masked off, keeping the index inside the table.
    const unsigned char *e = table + 3 * (color & 0x7FFFu);
    *r = e[0];
    *g = e[1];
    *b = e[2];
}

// Matching is exact and case-sensitive; on failure *kind stays untouched. The order of names must
// follow the numbers color_lut_create tests.
int screen_kind_from_name(const char *name, int *kind) {
    if (!name || !kind) return 0;
    static const char *const names[4] = {"raw", "crt", "composite", "trinitron"};
    for (int k = 0; k < 4; k++)
        if (std::strcmp(name, names[k]) == 0) {
            *kind = k;
            return 1;
        }
    return 0;
}

} // extern "C"
