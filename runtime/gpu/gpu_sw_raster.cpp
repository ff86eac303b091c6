// Software triangles, rectangles and lines. Each operation draws the 1x
// VRAM pass, then the high-resolution pass, then the wide pass, through
// one raster routine per kind that fills a single target.
#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"

namespace swr {
namespace {

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }
inline int clamp31(int c) { return c < 0 ? 0 : c > 31 ? 31 : c; }

// Float to int by truncation, with values no texel coordinate can take
// (a perspective divide gone wild) read as 0 instead of overflowing.
inline int trunc_i(float f) { return (f > -1073741824.0f && f < 1073741824.0f) ? (int)f : 0; }

// ---- triangles -----------------------------------------------------------

enum TriKind { kFlat, kGouraud, kTextured, kShadedTextured };

struct TriInput {
    int x[3], y[3];
    float u[3], v[3];
    int c[3][3];   // 5-bit channels per vertex, red green blue
    float cf[3][3]; // shaded textured: the 24-bit colours' 5-bit channels
    float q[3], uq[3], vq[3];
    uint16_t color;
    uint16_t clut_x, clut_y, texpage;
    TexPage tex;
    Shade shade;
};

// An edge's x on each row, in 32.32 fixed point from its start row.
struct Edge {
    int64_t start, step;
    int ya;
};

inline Edge make_edge(int xa, int ya, int xb, int yb) {
    const int64_t dy = (int64_t)yb - ya, dx = (int64_t)xb - xa;
    const int64_t bias = dx > 0 ? dy - 1 : dx < 0 ? -(dy - 1) : 0;
    Edge e;
    e.step = (dx * ((int64_t)1 << 32) + bias) / dy;
    e.start = (int64_t)xa * ((int64_t)1 << 32) + ((int64_t)1 << 32) - 2048;
    e.ya = ya;
    return e;
}

inline int edge_x(const Edge &e, int y) { return (int)((e.start + e.step * (int64_t)(y - e.ya)) >> 32); }

// Attributes at one end of a span.
struct Attr {
    int c[3];
    float cf[3];
    float u, v, q, uq, vq;
};

template <int K, bool P>
inline void edge_attr(const TriInput &in, int a, int b, float t, Attr *o) {
    if (K == kGouraud) {
        for (int i = 0; i < 3; i++) o->c[i] = in.c[a][i] + (int)((float)(in.c[b][i] - in.c[a][i]) * t);
    }
    if (K == kShadedTextured) {
        for (int i = 0; i < 3; i++) o->cf[i] = in.cf[a][i] + (in.cf[b][i] - in.cf[a][i]) * t;
    }
    if (K >= kTextured) {
        o->u = in.u[a] + (in.u[b] - in.u[a]) * t;
        o->v = in.v[a] + (in.v[b] - in.v[a]) * t;
        if (P) {
            o->q = in.q[a] + (in.q[b] - in.q[a]) * t;
            o->uq = in.uq[a] + (in.uq[b] - in.uq[a]) * t;
            o->vq = in.vq[a] + (in.vq[b] - in.vq[a]) * t;
        }
    }
}

// S picks the sampler: 0, 1, 2 the nearest texel of a 4-, 8- or 15-bit
// page, 3 the bilinear filter (untextured kinds ignore it).
constexpr int kBilinear = 3;

template <int S> inline uint16_t sample(const TexPage &tex, float u, float v, float o, bool perspective) {
    if (S == kBilinear) return texel_fetch_bilinear(tex, u + o, v + o);
    const int iu = perspective ? trunc_i(u) : (int)u, iv = perspective ? trunc_i(v) : (int)v;
    return texel_fetch_depth<S>(tex, iu & 255, iv & 255);
}

// Texel coordinates and colour channels of up to kChunk pixels of one
// span, four lanes at a time. Each lane runs the per-pixel formula with
// the same single-precision operations in the same order (IEEE division,
// multiply and add are exact per lane), so the results are bit for bit
// those of the one-pixel loop.
typedef float v4f __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));
typedef uint16_t v4hu __attribute__((vector_size(8)));
typedef uint16_t v8hu __attribute__((vector_size(16)));
constexpr int kChunk = 64;

// Lanes past the end of a short span read what an earlier span left (or
// the zeroes of program start): defined values whose results are dropped.
struct SpanChunk {
    alignas(16) int32_t u[kChunk];
    alignas(16) int32_t v[kChunk];
    alignas(16) uint16_t m[3][kChunk]; // modulation per channel, 0..31
    alignas(16) uint16_t tx[kChunk];
    alignas(16) uint16_t src[kChunk];
};
SpanChunk s_chunk; // calls into the rasteriser arrive serialised

inline v4f splat(float f) { return v4f{f, f, f, f}; }

template <bool Shaded>
void span_chunk(int first, int n, float span, const Attr &L, float du, float dv, const float dc[3], SpanChunk *out) {
    const v4f vspan = splat(span), lu = splat(L.u), lv = splat(L.v), vdu = splat(du), vdv = splat(dv);
    const v4i zero = {0, 0, 0, 0}, top = {31, 31, 31, 31};
    for (int i = 0; i < n; i += 4) {
        const v4i xi = {first + i, first + i + 1, first + i + 2, first + i + 3};
        const v4f f = __builtin_convertvector(xi, v4f) / vspan;
        const v4i u = __builtin_convertvector(lu + vdu * f, v4i), v = __builtin_convertvector(lv + vdv * f, v4i);
        __builtin_memcpy(out->u + i, &u, sizeof u);
        __builtin_memcpy(out->v + i, &v, sizeof v);
        if (Shaded) {
            for (int k = 0; k < 3; k++) {
                v4i c = __builtin_convertvector(splat(L.cf[k]) + splat(dc[k]) * f, v4i);
                c = c < zero ? zero : c;
                c = c > top ? top : c;
                const v4hu c16 = __builtin_convertvector(c, v4hu);
                __builtin_memcpy(out->m[k] + i, &c16, sizeof c16);
            }
        }
    }
}

// Texel modulation min(31, (channel x m) >> 4), eight texels at a time.
void modulate_chunk(SpanChunk *ch, int n) {
    const v8hu c31 = {31, 31, 31, 31, 31, 31, 31, 31};
    for (int i = 0; i < n; i += 8) {
        v8hu t, mr, mg, mb;
        __builtin_memcpy(&t, ch->tx + i, sizeof t);
        __builtin_memcpy(&mr, ch->m[0] + i, sizeof mr);
        __builtin_memcpy(&mg, ch->m[1] + i, sizeof mg);
        __builtin_memcpy(&mb, ch->m[2] + i, sizeof mb);
        v8hu r = ((t & 31) * mr) >> 4, g = (((t >> 5) & 31) * mg) >> 4, b = (((t >> 10) & 31) * mb) >> 4;
        r = r > c31 ? c31 : r;
        g = g > c31 ? c31 : g;
        b = b > c31 ? c31 : b;
        const v8hu out = r | g << 5 | b << 10;
        __builtin_memcpy(ch->src + i, &out, sizeof out);
    }
}

// Opaque textured writes without mask check: eight pixels at a time, a
// transparent texel keeping the destination. True when any was written.
bool store_chunk(uint16_t *p, const SpanChunk *ch, int n, uint16_t set) {
    const v8hu zero = {0, 0, 0, 0, 0, 0, 0, 0};
    const v8hu vset = {set, set, set, set, set, set, set, set};
    v8hu any = zero;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        v8hu t, src, d;
        __builtin_memcpy(&t, ch->tx + i, sizeof t);
        __builtin_memcpy(&src, ch->src + i, sizeof src);
        __builtin_memcpy(&d, p + i, sizeof d);
        const v8hu out = (src | (t & 0x8000) | vset);
        const v8hu keep = t == zero; // all ones where transparent
        d = (d & keep) | (out & ~keep);
        any |= ~keep;
        __builtin_memcpy(p + i, &d, sizeof d);
    }
    bool wrote = false;
    for (int k = 0; k < 8; k++) wrote |= any[k] != 0;
    for (; i < n; i++) {
        const uint16_t t = ch->tx[i];
        if (!t) continue;
        p[i] = (uint16_t)(ch->src[i] | (t & 0x8000) | set);
        wrote = true;
    }
    return wrote;
}

// The fetched texels of a chunk through modulation, blending and mask
// bits into n pixels from p. True when any pixel was written.
bool write_chunk(uint16_t *p, SpanChunk *ch, int n, bool raw, const Pen &pen) {
    if (!raw) modulate_chunk(ch, n);
    if (!pen.check && !pen.semi && !raw) return store_chunk(p, ch, n, pen.set);
    bool wrote = false;
    for (int i = 0; i < n; i++) {
        const uint16_t tx = ch->tx[i];
        if (!tx || (pen.check && (p[i] & 0x8000))) continue;
        put_texel(p + i, tx, raw ? (uint16_t)(tx & 0x7FFF) : ch->src[i], pen);
        wrote = true;
    }
    return wrote;
}

void fill_modulation(SpanChunk *ch, const Shade &shade) {
    for (int i = 0; i < kChunk; i++) {
        ch->m[0][i] = (uint16_t)shade.mr;
        ch->m[1][i] = (uint16_t)shade.mg;
        ch->m[2][i] = (uint16_t)shade.mb;
    }
}

template <int K, bool P, int S>
void raster_triangle(const SwRasterTarget &t, const TriInput &in, const int xs[3], const int ys[3]) {
    int top = 0, mid = 1, bot = 2;
    if (ys[mid] < ys[top]) {
        const int s = top;
        top = mid;
        mid = s;
    }
    if (ys[bot] < ys[mid]) {
        const int s = mid;
        mid = bot;
        bot = s;
    }
    if (ys[mid] < ys[top]) {
        const int s = top;
        top = mid;
        mid = s;
    }
    const int ytop = ys[top], ymid = ys[mid], ybot = ys[bot];
    if (ytop == ybot) return;
    const Bounds bb = bounds_of(t);
    const int y_first = imax(ytop, bb.y1), y_last = imin(ybot - 1, bb.y2);
    if (y_first > y_last || bb.x1 > bb.x2) return;

    const Edge e_long = make_edge(xs[top], ytop, xs[bot], ybot);
    const Edge e_upper = ymid > ytop ? make_edge(xs[top], ytop, xs[mid], ymid) : e_long;
    const Edge e_lower = ybot > ymid ? make_edge(xs[mid], ymid, xs[bot], ybot) : e_long;
    const Pen pen = current_pen();
    const float o = S == kBilinear ? filter_offset(t.scale) : 0.0f;
    SpanChunk *ch = nullptr;
    if (K >= kTextured && !P && S != kBilinear) {
        ch = &s_chunk;
        if (K == kTextured) fill_modulation(ch, in.shade);
    }

    for (int y = y_first; y <= y_last; y++) {
        const bool upper = y < ymid;
        const int xl = edge_x(e_long, y);
        const int xsh = upper ? edge_x(e_upper, y) : edge_x(e_lower, y);
        if (xl == xsh) continue;
        const int left = imin(xl, xsh), right = imax(xl, xsh);
        const int xa = imax(left, bb.x1), xb = imin(right, bb.x2 + 1);
        if (xa >= xb) continue;

        Attr al, as;
        if (K != kFlat) {
            edge_attr<K, P>(in, top, bot, (float)(y - ytop) / (float)(ybot - ytop), &al);
            if (upper)
                edge_attr<K, P>(in, top, mid, (float)(y - ytop) / (float)(ymid - ytop), &as);
            else
                edge_attr<K, P>(in, mid, bot, (float)(y - ymid) / (float)(ybot - ymid), &as);
        }
        const Attr &L = xl < xsh ? al : as;
        const Attr &R = xl < xsh ? as : al;
        const float span = (float)(right - left);
        uint16_t *row = t.pixels + (int64_t)y * t.width;
        bool wrote = false;

        if (K == kFlat) {
            for (int x = xa; x < xb; x++) wrote |= put_flat(row + x, in.color, pen);
        } else if (K == kGouraud) {
            const int d0 = R.c[0] - L.c[0], d1 = R.c[1] - L.c[1], d2 = R.c[2] - L.c[2];
            for (int x = xa; x < xb; x++) {
                uint16_t *p = row + x;
                if (pen.check && (*p & 0x8000)) continue;
                const float f = (float)(x - left) / span;
                const int r = clamp31(L.c[0] + (int)((float)d0 * f));
                const int g = clamp31(L.c[1] + (int)((float)d1 * f));
                const int b = clamp31(L.c[2] + (int)((float)d2 * f));
                wrote |= put_flat(p, (uint16_t)(r | g << 5 | b << 10), pen);
            }
        } else {
            const float du = R.u - L.u, dv = R.v - L.v;
            const float dq = P ? R.q - L.q : 0.0f, duq = P ? R.uq - L.uq : 0.0f, dvq = P ? R.vq - L.vq : 0.0f;
            float dc[3] = {0, 0, 0};
            if (K == kShadedTextured)
                for (int i = 0; i < 3; i++) dc[i] = R.cf[i] - L.cf[i];
            if (!P && S != kBilinear && !(t.pixels == g_vram && span_feeds_texture(in.tex, y, xa, xb))) {
                constexpr bool shaded = K == kShadedTextured;
                const bool raw = in.shade.raw != 0;
                for (int base = xa; base < xb; base += kChunk) {
                    const int n = imin(kChunk, xb - base);
                    span_chunk<shaded>(base - left, n, span, L, du, dv, dc, ch);
                    for (int i = 0; i < n; i++)
                        ch->tx[i] = texel_fetch_depth<S < kBilinear ? S : 0>(in.tex, ch->u[i] & 255, ch->v[i] & 255);
                    wrote |= write_chunk(row + base, ch, n, raw, pen);
                }
                if (wrote) mark_row(t, y);
                continue;
            }
            for (int x = xa; x < xb; x++) {
                uint16_t *p = row + x;
                if (pen.check && (*p & 0x8000)) continue;
                const float f = (float)(x - left) / span;
                float u = L.u + du * f, v = L.v + dv * f;
                if (P) {
                    const float q = L.q + dq * f;
                    if (q > 1e-12f) {
                        u = (L.uq + duq * f) / q;
                        v = (L.vq + dvq * f) / q;
                    }
                }
                const uint16_t tx = sample<S>(in.tex, u, v, o, P);
                if (!tx) continue;
                uint16_t src;
                if (K == kShadedTextured && !in.shade.raw) {
                    // A plain cast is safe: interpolated colours stay between the
                    // vertex colours.
                    src = modulate(tx, clamp31((int)(L.cf[0] + dc[0] * f)), clamp31((int)(L.cf[1] + dc[1] * f)),
                                   clamp31((int)(L.cf[2] + dc[2] * f)));
                } else {
                    src = shade_texel(tx, in.shade);
                }
                put_texel(p, tx, src, pen);
                wrote = true;
            }
        }
        if (wrote) mark_row(t, y);
    }
}

template <int K, bool P>
void raster_sampled(const SwRasterTarget &t, const TriInput &in, const int xs[3], const int ys[3]) {
    if (g_texture_filter)
        raster_triangle<K, P, kBilinear>(t, in, xs, ys);
    else if (in.tex.depth == 2)
        raster_triangle<K, P, 2>(t, in, xs, ys);
    else if (in.tex.depth == 1)
        raster_triangle<K, P, 1>(t, in, xs, ys);
    else
        raster_triangle<K, P, 0>(t, in, xs, ys);
}

template <int K> void raster_any(const SwRasterTarget &t, const TriInput &in, const int xs[3], const int ys[3]) {
    if (K == kFlat || K == kGouraud)
        raster_triangle<K, false, 0>(t, in, xs, ys);
    else if (g_perspective_valid)
        raster_sampled<K, true>(t, in, xs, ys);
    else
        raster_sampled<K, false>(t, in, xs, ys);
}

int64_t doubled_area(const int x[3], const int y[3]) {
    return ((int64_t)y[2] - y[0]) * ((int64_t)x[1] - x[0]) - ((int64_t)x[2] - x[0]) * ((int64_t)y[1] - y[0]);
}

// Triangle texel limits (see sw_tri_uv_limits).
void tri_uv_limits(const int x[3], const int y[3], const int u[3], const int v[3], int perspective, int32_t out[4]) {
    int lo[2], hi[2];
    const int *a[2] = {u, v};
    for (int k = 0; k < 2; k++) {
        lo[k] = imin(a[k][0], imin(a[k][1], a[k][2]));
        hi[k] = imax(a[k][0], imax(a[k][1], a[k][2]));
    }
    const int64_t area = doubled_area(x, y);
    if (!perspective && area != 0) {
        const int64_t sign = area > 0 ? 1 : -1;
        for (int k = 0; k < 2; k++) {
            const int *c = a[k];
            const int64_t gx = ((int64_t)y[0] - y[1]) * c[2] - ((int64_t)y[2] - y[1]) * c[0] - ((int64_t)y[0] - y[2]) * c[1];
            const int64_t gy =
                (int64_t)c[0] * (x[2] - x[1]) + (int64_t)c[2] * (x[1] - x[0]) + (int64_t)c[1] * (x[0] - x[2]);
            int64_t g = gx == 0 ? gy : gy == 0 ? gx : 0;
            g *= sign;
            // Under the fill rule a coordinate growing along its one screen
            // axis never reaches its largest value, and one shrinking never
            // reaches its smallest.
            if (lo[k] < hi[k]) {
                if (g > 0) hi[k]--;
                if (g < 0) lo[k]++;
            }
        }
    }
    for (int k = 0; k < 2; k++) {
        if ((lo[k] >> 8) == (hi[k] >> 8)) {
            lo[k] &= 255;
            hi[k] &= 255;
        } else {
            lo[k] = 0;
            hi[k] = 255;
        }
    }
    out[0] = lo[0];
    out[1] = lo[1];
    out[2] = hi[0];
    out[3] = hi[1];
}

template <int K> void draw_triangle(TriInput &in, const int u[3], const int v[3]) {
    if (K >= kTextured) {
        if (!g_vram || doubled_area(in.x, in.y) == 0) goto done;
        in.tex = tex_page(in.texpage, in.clut_x, in.clut_y);
        if (g_texture_filter) tri_uv_limits(in.x, in.y, u, v, g_perspective_valid, g_uv_lim);
        if (g_perspective_valid) {
            for (int i = 0; i < 3; i++) {
                in.q[i] = g_perspective_q[i];
                in.uq[i] = in.u[i] * in.q[i];
                in.vq[i] = in.v[i] * in.q[i];
            }
        }
    }
    if (g_vram) raster_any<K>(target_1x(), in, in.x, in.y);
    {
        SwRasterTarget t;
        int xs[3], ys[3];
        if (target_hr(&t)) {
            const int s = t.scale;
            for (int i = 0; i < 3; i++) {
                xs[i] = g_precise_valid ? round_16_16((int64_t)s * g_precise_x16[i]) : s * in.x[i];
                ys[i] = g_precise_valid ? round_16_16((int64_t)s * g_precise_y16[i]) : s * in.y[i];
            }
            raster_any<K>(t, in, xs, ys);
        }
        if (target_wide(&t)) {
            const int s = t.scale, d = wide_shift();
            if (g_precise_valid) {
                for (int i = 0; i < 3; i++) {
                    xs[i] = round_16_16((int64_t)s * g_precise_x16[i]) + s * d;
                    ys[i] = round_16_16((int64_t)s * g_precise_y16[i]);
                }
            } else {
                const Stretch st = stretch_begin();
                for (int i = 0; i < 3; i++) {
                    xs[i] = s * ((st.on ? stretch_x(st, in.x[i]) : in.x[i]) + d);
                    ys[i] = s * in.y[i];
                }
            }
            raster_any<K>(t, in, xs, ys);
        }
    }
done:
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

void split15(uint16_t c, int out[3]) {
    out[0] = c & 31;
    out[1] = (c >> 5) & 31;
    out[2] = (c >> 10) & 31;
}

void split24(int c, float out[3]) {
    out[0] = (float)((c >> 3) & 31);
    out[1] = (float)((c >> 11) & 31);
    out[2] = (float)((c >> 19) & 31);
}

TriInput tri_input(int x0, int y0, int x1, int y1, int x2, int y2) {
    TriInput in{};
    in.x[0] = x0;
    in.y[0] = y0;
    in.x[1] = x1;
    in.y[1] = y1;
    in.x[2] = x2;
    in.y[2] = y2;
    return in;
}

void tri_texels(TriInput *in, const int u[3], const int v[3], uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    for (int i = 0; i < 3; i++) {
        in->u[i] = (float)u[i];
        in->v[i] = (float)v[i];
    }
    in->clut_x = clut_x;
    in->clut_y = clut_y;
    in->texpage = texpage;
}

// ---- rectangles ----------------------------------------------------------

// Flat fill of columns x0 .. x1 - 1 and rows y0 .. y1 - 1, clipped.
void raster_flat_rect(const SwRasterTarget &t, int x0, int x1, int y0, int y1, uint16_t color) {
    const Bounds bb = bounds_of(t);
    x0 = imax(x0, bb.x1);
    x1 = imin(x1, bb.x2 + 1);
    y0 = imax(y0, bb.y1);
    y1 = imin(y1, bb.y2 + 1);
    if (x0 >= x1) return;
    const Pen pen = current_pen();
    for (int y = y0; y < y1; y++) {
        uint16_t *row = t.pixels + (int64_t)y * t.width;
        bool wrote = false;
        for (int x = x0; x < x1; x++) wrote |= put_flat(row + x, color, pen);
        if (wrote) mark_row(t, y);
    }
}

// A sprite at the target's scale s: pixel (x + m, y + k), m below s * w and
// k below s * h, takes texel (u + su * (m / s), v + sv * (k / s)); su and
// sv are -1 along a flipped axis, else 1.
template <int S>
void raster_sprite_with(const SwRasterTarget &t, int x, int y, int w, int h, int u, int v, int su, int sv,
                        const TexPage &tex) {
    const Bounds bb = bounds_of(t);
    const int s = t.scale;
    const int m0 = imax(0, bb.x1 - x), m1 = imin(s * w, bb.x2 + 1 - x);
    const int k0 = imax(0, bb.y1 - y), k1 = imin(s * h, bb.y2 + 1 - y);
    if (m0 >= m1) return;
    const Pen pen = current_pen();
    const Shade shade = current_shade();
    const float o = filter_offset(s);
    SpanChunk *ch = &s_chunk;
    if (S != kBilinear) fill_modulation(ch, shade);
    for (int k = k0; k < k1; k++) {
        uint16_t *row = t.pixels + (int64_t)(y + k) * t.width;
        const int tv = (v + sv * (k / s)) & 255;
        const float fv = (float)v + (float)sv * ((float)k / (float)s) + o;
        bool wrote = false;
        if (S != kBilinear && !(t.pixels == g_vram && span_feeds_texture(tex, y + k, x + m0, x + m1))) {
            // m / s and m % s, stepped along the row instead of divided.
            int mq = m0 / s, mr = m0 % s;
            for (int base = m0; base < m1; base += kChunk) {
                const int n = imin(kChunk, m1 - base);
                for (int i = 0; i < n; i++) {
                    ch->tx[i] = texel_fetch_depth<S < kBilinear ? S : 0>(tex, (u + su * mq) & 255, tv);
                    if (++mr == s) {
                        mr = 0;
                        mq++;
                    }
                }
                wrote |= write_chunk(row + x + base, ch, n, shade.raw != 0, pen);
            }
        } else {
            for (int m = m0; m < m1; m++) {
                uint16_t *p = row + x + m;
                if (pen.check && (*p & 0x8000)) continue;
                const uint16_t tx = S == kBilinear
                                        ? texel_fetch_bilinear(tex, (float)u + (float)su * ((float)m / (float)s) + o, fv)
                                        : texel_fetch(tex, (u + su * (m / s)) & 255, tv);
                if (!tx) continue;
                put_texel(p, tx, shade_texel(tx, shade), pen);
                wrote = true;
            }
        }
        if (wrote) mark_row(t, y + k);
    }
}

void raster_sprite(const SwRasterTarget &t, int x, int y, int w, int h, int u, int v, int su, int sv,
                   const TexPage &tex) {
    if (g_texture_filter)
        raster_sprite_with<kBilinear>(t, x, y, w, h, u, v, su, sv, tex);
    else if (tex.depth == 2)
        raster_sprite_with<2>(t, x, y, w, h, u, v, su, sv, tex);
    else if (tex.depth == 1)
        raster_sprite_with<1>(t, x, y, w, h, u, v, su, sv, tex);
    else
        raster_sprite_with<0>(t, x, y, w, h, u, v, su, sv, tex);
}

// Texel step of a rectangle along x and y: -1 where the page word's bit 12
// (x) or 13 (y) flips it.
inline int flip_step_u(uint16_t texpage) { return (texpage >> 12) & 1 ? -1 : 1; }
inline int flip_step_v(uint16_t texpage) { return (texpage >> 13) & 1 ? -1 : 1; }

// The texel rectangle (u0, v0) towards (u1, v1) spread over w x h pixels.
void raster_textured_rect_scaled(const SwRasterTarget &t, int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                 const TexPage &tex) {
    if (w <= 0 || h <= 0) return;
    const Bounds bb = bounds_of(t);
    const int du = u1 - u0, dv = v1 - v0;
    const Pen pen = current_pen();
    const Shade shade = current_shade();
    const bool filter = g_texture_filter != 0;
    const float o = filter_offset(t.scale);
    const int j0 = imax(0, bb.x1 - x), j1 = imin(w, bb.x2 + 1 - x);
    const int i0 = imax(0, bb.y1 - y), i1 = imin(h, bb.y2 + 1 - y);
    if (j0 >= j1) return;
    for (int i = i0; i < i1; i++) {
        uint16_t *row = t.pixels + (int64_t)(y + i) * t.width;
        const int tv = (int)((v0 + (int64_t)i * dv / h) & 255);
        const float fv = (float)v0 + (float)dv * (float)i / (float)h + o;
        bool wrote = false;
        for (int j = j0; j < j1; j++) {
            uint16_t *p = row + x + j;
            if (pen.check && (*p & 0x8000)) continue;
            const uint16_t tx =
                filter ? texel_fetch_bilinear(tex, (float)u0 + (float)du * (float)j / (float)w + o, fv)
                       : texel_fetch(tex, (int)((u0 + (int64_t)j * du / w) & 255), tv);
            if (!tx) continue;
            put_texel(p, tx, shade_texel(tx, shade), pen);
            wrote = true;
        }
        if (wrote) mark_row(t, y + i);
    }
}

void rect_uv_limits(int u0, int u1, int v0, int v1) {
    rect_axis_limits(u0, u1, &g_uv_lim[0], &g_uv_lim[2]);
    rect_axis_limits(v0, v1, &g_uv_lim[1], &g_uv_lim[3]);
}

// ---- lines ---------------------------------------------------------------

struct LineTargets {
    SwRasterTarget t[3];
    Bounds b[3];
    int dx[3]; // x shift in 1x pixels
    int n;
};

LineTargets line_targets() {
    LineTargets lt;
    lt.n = 0;
    SwRasterTarget t;
    if (g_vram) {
        lt.t[lt.n] = target_1x();
        lt.dx[lt.n++] = 0;
    }
    if (target_hr(&t)) {
        lt.t[lt.n] = t;
        lt.dx[lt.n++] = 0;
    }
    if (target_wide(&t)) {
        lt.t[lt.n] = t;
        lt.dx[lt.n++] = wide_shift();
    }
    for (int i = 0; i < lt.n; i++) lt.b[i] = bounds_of(lt.t[i]);
    return lt;
}

// One line point: a pixel at 1x, an s x s block in the scaled surfaces.
void line_point(const LineTargets &lt, int x, int y, uint16_t color, const Pen &pen) {
    for (int i = 0; i < lt.n; i++) {
        const SwRasterTarget &t = lt.t[i];
        const Bounds &bb = lt.b[i];
        const int s = t.scale;
        const int X = s * (x + lt.dx[i]), Y = s * y;
        const int x0 = imax(X, bb.x1), x1 = imin(X + s, bb.x2 + 1);
        const int y0 = imax(Y, bb.y1), y1 = imin(Y + s, bb.y2 + 1);
        for (int py = y0; py < y1; py++) {
            bool wrote = false;
            for (int px = x0; px < x1; px++) wrote |= put_flat(t.pixels + (int64_t)py * t.width + px, color, pen);
            if (wrote) mark_row(t, py);
        }
    }
}

template <bool Shaded> void draw_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    const LineTargets lt = line_targets();
    const Pen pen = current_pen();
    const int dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int a[3], b[3];
    split15(c0, a);
    split15(c1, b);
    const int n = imax(imax(dx, dy), 1);
    int err = dx - dy, x = x0, y = y0;
    for (int k = 0;; k++) {
        uint16_t c = c0;
        if (Shaded) {
            int ch[3];
            for (int i = 0; i < 3; i++) ch[i] = a[i] + (k * (b[i] - a[i])) / n;
            c = (uint16_t)(ch[0] | ch[1] << 5 | ch[2] << 10);
        }
        line_point(lt, x, y, c, pen);
        if (x == x1 && y == y1) break;
        const int e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

} // namespace
} // namespace swr

using namespace swr;

extern "C" {

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color15) {
    TriInput in = tri_input(x0, y0, x1, y1, x2, y2);
    in.color = color15;
    draw_triangle<kFlat>(in, nullptr, nullptr);
}

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    TriInput in = tri_input(x0, y0, x1, y1, x2, y2);
    split15(c0, in.c[0]);
    split15(c1, in.c[1]);
    split15(c2, in.c[2]);
    draw_triangle<kGouraud>(in, nullptr, nullptr);
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    TriInput in = tri_input(x0, y0, x1, y1, x2, y2);
    const int u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
    tri_texels(&in, u, v, clut_x, clut_y, texpage);
    in.shade = current_shade();
    draw_triangle<kTextured>(in, u, v);
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1, int c1,
                                      int x2, int y2, int u2, int v2, int c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw) {
    TriInput in = tri_input(x0, y0, x1, y1, x2, y2);
    const int u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
    tri_texels(&in, u, v, clut_x, clut_y, texpage);
    split24(c0, in.cf[0]);
    split24(c1, in.cf[1]);
    split24(c2, in.cf[2]);
    in.shade = Shade{raw, 16, 16, 16};
    draw_triangle<kShadedTextured>(in, u, v);
}

void sw_tri_uv_limits(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
                      int perspective, uint32_t out[4]) {
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
    int32_t lim[4];
    tri_uv_limits(x, y, u, v, perspective, lim);
    for (int i = 0; i < 4; i++) out[i] = (uint32_t)lim[i];
}

void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t color15) {
    if (w <= 0 || h <= 0) return;
    if (g_vram) raster_flat_rect(target_1x(), x, x + w, y, y + h, color15);
    SwRasterTarget t;
    if (target_hr(&t)) {
        const int s = t.scale;
        raster_flat_rect(t, s * x, s * (x + w), s * y, s * (y + h), color15);
    }
    if (target_wide(&t)) {
        const int s = t.scale, d = wide_shift();
        const int centre = g_wide_w - 2 * g_wide_off, base = g_wide_cur_base;
        if (centre >= 1 && x <= base && x + w >= base + centre) {
            // A rectangle over the whole 4:3 picture (a clear or a full
            // background) widens to the whole wide surface.
            raster_flat_rect(t, 0, s * g_wide_w, s * y, s * (y + h), color15);
        } else {
            const Stretch st = stretch_begin();
            if (st.on) {
                const int X0 = stretch_x(st, x), X1 = stretch_x(st, x + w);
                raster_flat_rect(t, s * (d + X0), s * (d + X0) + (X1 - X0) * s, s * y, s * (y + h), color15);
            } else {
                raster_flat_rect(t, s * (x + d), s * (x + d) + w * s, s * y, s * (y + h), color15);
            }
        }
    }
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage) {
    const int su = flip_step_u(texpage), sv = flip_step_v(texpage);
    if (g_texture_filter) rect_uv_limits(u, u + su * w, v, v + sv * h);
    if (!g_vram) return;
    const TexPage tex = tex_page(texpage, clut_x, clut_y);
    raster_sprite(target_1x(), x, y, w, h, u, v, su, sv, tex);
    SwRasterTarget t;
    if (target_hr(&t)) raster_sprite(t, t.scale * x, t.scale * y, w, h, u, v, su, sv, tex);
    if (target_wide(&t)) {
        const int s = t.scale, d = wide_shift();
        const Stretch st = stretch_begin();
        if (st.on) {
            const int X0 = stretch_x(st, x), X1 = stretch_x(st, x + w);
            raster_textured_rect_scaled(t, s * (d + X0), s * y, (X1 - X0) * s, h * s, u, v, u + su * w, v + sv * h,
                                        tex);
        } else {
            raster_sprite(t, s * (x + d), s * y, w, h, u, v, su, sv, tex);
        }
    }
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage) {
    if (w <= 0 || h <= 0) return;
    // A flipped axis runs its texel span the other way from its start.
    if (flip_step_u(texpage) < 0) u1 = 2 * u0 - u1;
    if (flip_step_v(texpage) < 0) v1 = 2 * v0 - v1;
    if (g_texture_filter) rect_uv_limits(u0, u1, v0, v1);
    if (!g_vram) return;
    const TexPage tex = tex_page(texpage, clut_x, clut_y);
    raster_textured_rect_scaled(target_1x(), x, y, w, h, u0, v0, u1, v1, tex);
    SwRasterTarget t;
    if (target_hr(&t)) {
        const int s = t.scale;
        raster_textured_rect_scaled(t, s * x, s * y, s * w, s * h, u0, v0, u1, v1, tex);
    }
    if (target_wide(&t)) {
        const int s = t.scale, d = wide_shift();
        const Stretch st = stretch_begin();
        int X = x, W = w;
        if (st.on) {
            X = stretch_x(st, x);
            W = stretch_x(st, x + w) - X;
        }
        if (W > 0) raster_textured_rect_scaled(t, s * (d + X), s * y, s * W, s * h, u0, v0, u1, v1, tex);
    }
}

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t color15) {
    draw_line<false>(x0, y0, color15, x1, y1, color15);
}

void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    draw_line<true>(x0, y0, c0, x1, y1, c1);
}

} // extern "C"
