// The software rasteriser's drawing: triangles, rectangles and lines. Each
// operation draws the 1x VRAM pass, then the high-resolution pass, then
// the wide pass, through one raster routine per kind that fills a single
// target. This source is built twice, once per instruction set, each
// build inside its own namespace (gpu_sw_raster.cpp and
// gpu_sw_raster_avx2.cpp); it includes nothing itself.

// A textured entry fills its triangle's input with scalar stores: the AVX2
// build's vectoriser packs them into lane inserts and shuffles that
// cost more than they save, so its build keeps these entries scalar
// (SW_ENTRY_SCALAR, set by gpu_sw_raster_avx2.cpp). So do a sprite's rows
// (sprite_run_rows): their groups are written by hand in lanes, and what
// the vectoriser adds around them costs more than it saves.
#ifndef SW_ENTRY_SCALAR
#define SW_ENTRY_SCALAR
#endif

namespace {

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }
inline int clamp31(int c) { return c < 0 ? 0 : c > 31 ? 31 : c; }

// Float to int by truncation, with values no texel coordinate can take
// (a perspective divide gone wild) read as 0 instead of overflowing.
inline int trunc_i(float f) { return (f > -1073741824.0f && f < 1073741824.0f) ? (int)f : 0; }

// ---- triangles -----------------------------------------------------------

enum TriKind { kFlat, kGouraud, kTextured, kShadedTextured };

typedef float v4f __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));

struct TriInput {
    int x[3], y[3];
    // Per vertex, as the rows interpolate them: u, v and (shaded textured)
    // the 24-bit colour's red and green 5-bit channels, then its blue
    // channel and three zeros.
    v4f at[3], blue[3];
    // Gouraud: each vertex's 5-bit channels as lanes red, green, blue, 0,
    // the form its rows take them in.
    v4i cv[3];
    float q[3], uq[3], vq[3];
    uint16_t color;
    uint16_t clut_x, clut_y, texpage;
    TexPage tex;
    Shade shade;
};

// An edge's x on each row: x(y) = ceil((xa (yb - ya) + (xb - xa)(y - ya)) /
// (yb - ya)), kept as that quotient and its remainder and stepped a row at
// a time, so the walk needs one division per edge and none per row.
struct EdgeWalk {
    int x;    // x on the current row
    int r;    // x (yb - ya) minus the exact numerator, in 0 .. d - 1
    int s, m; // floor(dx / d) and dx - s d: the whole and remainder steps
    int d;    // yb - ya, above 0
};

[[gnu::always_inline]] inline EdgeWalk edge_walk(int xa, int ya, int xb, int yb, int y) {
    EdgeWalk e;
    e.d = yb - ya;
    // The steps from one division: its quotient truncates toward zero and
    // its remainder takes dx's sign, so a negative remainder moves both to
    // the floor.
    const int dx = xb - xa;
    e.s = dx / e.d;
    e.m = dx % e.d;
    if (e.m < 0) {
        e.s -= 1;
        e.m += e.d;
    }
    if (y == ya) {
        // A walk from the edge's own first row (every edge a row walk meets
        // unclipped): x is xa exactly, with no remainder.
        e.x = xa;
        e.r = 0;
        return e;
    }
    // x's offset on row y, the ceiling of n / d, the same way; n in 64 bits,
    // as coordinates no primitive reaches would take it past 32.
    const int64_t n = (int64_t)dx * (y - ya);
    int64_t q = n / e.d, rem = n % e.d;
    if (rem > 0) {
        q += 1;
        rem -= e.d;
    }
    e.x = xa + (int)q;
    e.r = (int)-rem;
    return e;
}

// Attributes at one end of a span.
struct Attr {
    float cf[3];
    float u, v, q, uq, vq;
};

template <int K, bool P>
inline void edge_attr(const TriInput &in, int a, int b, float t, Attr *o) {
    if (K == kShadedTextured) {
        for (int i = 0; i < 2; i++) o->cf[i] = in.at[a][2 + i] + (in.at[b][2 + i] - in.at[a][2 + i]) * t;
        o->cf[2] = in.blue[a][0] + (in.blue[b][0] - in.blue[a][0]) * t;
    }
    if (K >= kTextured) {
        o->u = in.at[a][0] + (in.at[b][0] - in.at[a][0]) * t;
        o->v = in.at[a][1] + (in.at[b][1] - in.at[a][1]) * t;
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

// ---- eight pixels at a time ------------------------------------------------
//
// Spans are drawn in groups of eight pixels held in vector registers: the
// attributes of each pixel by the same single-precision operations in the
// same order as the one-pixel formula (IEEE division, multiply and add are
// exact per lane, so the results are bit for bit those of the scalar
// loop), texels fetched by lane, then modulation, blending, mask bits and
// the store for all eight at once. A group reads and writes back all eight
// destination pixels; lanes past the span keep what they read.
typedef int16_t v8hi __attribute__((vector_size(16)));
typedef uint16_t v8hu __attribute__((vector_size(16)));

inline v4f splat(float f) { return v4f{f, f, f, f}; }
inline v4i splat_i(int i) { return v4i{i, i, i, i}; }
inline v8hi splat_h(int i) { return v8hi{(int16_t)i, (int16_t)i, (int16_t)i, (int16_t)i, (int16_t)i, (int16_t)i, (int16_t)i, (int16_t)i}; }
} // namespace
// Lane constants of the AVX2 build, as variables rather than known values
// (outside the unnamed namespace, so that the compiler cannot prove them
// unwritten): an instruction then takes one as its memory operand, where
// the compiler builds a known one from an immediate in three instructions
// (it prefers that to a load). Nothing writes them; the baseline build
// uses the values.
template <int C> v4i g_lanes32 = v4i{C, C, C, C};
template <int C> v8hi g_lanes16 = v8hi{C, C, C, C, C, C, C, C};
namespace {
template <int C> [[gnu::always_inline]] inline v4i lanes32() {
    if constexpr (kAvx2) return g_lanes32<C>;
    return splat_i(C);
}
template <int C> [[gnu::always_inline]] inline v8hi lanes16() {
    if constexpr (kAvx2) return g_lanes16<C>;
    return splat_h(C);
}
// Lanes below n (0 .. 8) set.
alignas(16) constexpr int16_t kLiveLanes[9][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},         {-1, 0, 0, 0, 0, 0, 0, 0},        {-1, -1, 0, 0, 0, 0, 0, 0},
    {-1, -1, -1, 0, 0, 0, 0, 0},      {-1, -1, -1, -1, 0, 0, 0, 0},     {-1, -1, -1, -1, -1, 0, 0, 0},
    {-1, -1, -1, -1, -1, -1, 0, 0},   {-1, -1, -1, -1, -1, -1, -1, 0},  {-1, -1, -1, -1, -1, -1, -1, -1}};
inline v8hi live_lanes(int n) {
    v8hi m;
    __builtin_memcpy(&m, kLiveLanes[n], 16);
    return m;
}
inline v4i lane4(v4i v, int k) {
    switch (k) {
    case 0: return (v4i)_mm_shuffle_epi32((__m128i)v, 0x00);
    case 1: return (v4i)_mm_shuffle_epi32((__m128i)v, 0x55);
    case 2: return (v4i)_mm_shuffle_epi32((__m128i)v, 0xAA);
    default: return (v4i)_mm_shuffle_epi32((__m128i)v, 0xFF);
    }
}
// The float lanes by the integer shuffle: one instruction that keeps its
// source, where the float one overwrites it and needs a copy first.
inline v4f lane4(v4f v, int k) { return (v4f)lane4((v4i)v, k); }

inline v8hi pack16(v4i lo, v4i hi) { return (v8hi)_mm_packs_epi32((__m128i)lo, (__m128i)hi); }
inline v8hi min16(v8hi a, v8hi b) { return (v8hi)_mm_min_epi16((__m128i)a, (__m128i)b); }
inline v8hi max16(v8hi a, v8hi b) { return (v8hi)_mm_max_epi16((__m128i)a, (__m128i)b); }
inline int any_lane(v8hi m) { return _mm_movemask_epi8((__m128i)m); }
// Byte blend and byte shuffle, for the AVX2 build only (kAvx2, set by the
// source that includes this one): never called by the baseline build.
// The blend is written out (the AVX form, as the build it serves takes):
// the compiler's own form of it tests the mask's sign with a compare
// first, though the blend reads only that sign.
[[gnu::target("avx")]] inline v8hi blend_bytes(v8hi m, v8hi a, v8hi b) {
    v8hi r;
    asm("vpblendvb %3, %2, %1, %0" : "=x"(r) : "x"(b), "x"(a), "x"(m));
    return r;
}
// a where m is set, else b (m lanes all ones or all zeros): one blend, or
// three operations and no all-ones constant.
inline v8hi sel(v8hi m, v8hi a, v8hi b) {
    if constexpr (kAvx2) return blend_bytes(m, a, b);
    return b ^ ((a ^ b) & m);
}

// A 4-bit palette's sixteen entries as their low and their high bytes,
// for the AVX2 build's lookups by byte shuffle. Valid while the primitive
// writes none of those entries.
struct PaletteBytes {
    __m128i lo, hi;
};
[[gnu::target("ssse3")]] inline PaletteBytes palette_bytes(const uint16_t *clut_row, int clut_x) {
    alignas(16) uint16_t e[16];
    clut_x &= kVramW - 1;
    const uint16_t *src = clut_row + clut_x; // read in place unless it wraps
    if (clut_x > kVramW - 16) {
        for (int i = 0; i < 16; i++) e[i] = clut_row[(clut_x + i) & (kVramW - 1)];
        src = e;
    }
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 8)), low = _mm_set1_epi16(0xFF);
    return PaletteBytes{_mm_packus_epi16(a & low, b & low),
                        _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8))};
}
// The entries of eight indices (0 .. 15, one a lane).
[[gnu::target("ssse3")]] inline v8hi palette_lookup(const PaletteBytes &p, v8hi idx) {
    const __m128i i8 = _mm_packus_epi16((__m128i)idx, (__m128i)idx);
    return (v8hi)_mm_unpacklo_epi8(_mm_shuffle_epi8(p.lo, i8), _mm_shuffle_epi8(p.hi, i8));
}

// A texture page's masks and offsets spread over the lanes, made once per
// primitive.
struct Sampler {
    const uint16_t *page_rows, *clut_row; // page_rows: the page's first row
    v4i and_u, or_u, and_v, or_v, base_x;
    v8hi clut_x;
    bool by_bytes; // a 4-bit page's texels looked up in pal (the AVX2 build)
    PaletteBytes pal;
};
// by_bytes: a 4-bit page whose palette entries no group that reads the
// sampler writes (known at compile time where the caller can tell, so
// that its groups take no test).
inline Sampler sampler_of(const TexPage &t, bool by_bytes) {
    Sampler s{t.vram + t.page_y * kVramW, t.clut_row,         splat_i(t.and_u),   splat_i(t.or_u),
              splat_i(t.and_v),           splat_i(t.or_v),    splat_i(t.base_x), splat_h(t.clut_x), false, {}};
    if constexpr (kAvx2) {
        if (by_bytes) {
            s.by_bytes = true;
            s.pal = palette_bytes(t.clut_row, t.clut_x);
        }
    }
    return s;
}

// Lane k = src[idx[k]] for the first N (4 or 8) of eight lanes, the rest
// 0: unrolled, and inserted lane by lane rather than stored and reloaded
// (a wide load of narrow stores stalls). Lanes past a span are gathered
// too (their indices stay within the page or palette row), so a group
// takes no branch on its length; the writers drop those lanes.
template <int N, class I> [[gnu::always_inline]] inline v8hi gather(const uint16_t *src, const I *idx) {
    static_assert(N == 4 || N == 8, "four or eight lanes");
    __m128i r = _mm_setzero_si128();
    r = _mm_insert_epi16(r, src[idx[0]], 0);
    r = _mm_insert_epi16(r, src[idx[1]], 1);
    r = _mm_insert_epi16(r, src[idx[2]], 2);
    r = _mm_insert_epi16(r, src[idx[3]], 3);
    if (N == 8) {
        r = _mm_insert_epi16(r, src[idx[4]], 4);
        r = _mm_insert_epi16(r, src[idx[5]], 5);
        r = _mm_insert_epi16(r, src[idx[6]], 6);
        r = _mm_insert_epi16(r, src[idx[7]], 7);
    }
    return (v8hi)r;
}

// Eight lanes of 32 bits, for the AVX2 build's full groups: the helpers
// below carry the target, so the baseline build compiles them without
// calling them.
typedef float v8f __attribute__((vector_size(32)));
typedef int32_t v8i __attribute__((vector_size(32)));
} // namespace
// Eight-lane constants of the AVX2 build, read as memory operands (as
// g_lanes32).
template <int C> v8i g_lanes32x8 = v8i{C, C, C, C, C, C, C, C};
namespace {

// The two halves as one register, lo in lanes 0 .. 3.
[[gnu::target("avx2")]] inline v8i join8(v4i lo, v4i hi) {
    return (v8i)_mm256_inserti128_si256(_mm256_castsi128_si256((__m128i)lo), (__m128i)hi, 1);
}
// The low 16 bits of each lane, in order.
[[gnu::target("avx2")]] inline v8hi low_halves(v8i w) {
    const __m256i pick = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 8, 9,
                                          12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    return (v8hi)_mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_shuffle_epi8((__m256i)w, pick), 0x08));
}
// Each 16-bit lane widened to 32 bits, shifted right by its own count.
[[gnu::target("avx2")]] inline v8i widen_shift_right(v8hi h, v8i n) {
    return (v8i)_mm256_srlv_epi32(_mm256_cvtepu16_epi32((__m128i)h), (__m256i)n);
}

// fetch8 of the AVX2 build for all eight lanes, u and v in one register
// each: the texel words gathered by lane, and a byte or nibble picked out
// by one variable shift in 32-bit lanes.
template <int D, bool W> [[gnu::always_inline]] inline v8hi fetch_lanes(const Sampler &t, v8i u, v8i v) {
    if (W) {
        u = (u & t.and_u[0]) | t.or_u[0];
        v = (v & t.and_v[0]) | t.or_v[0];
    } else {
        u &= g_lanes32x8<255>;
        v &= g_lanes32x8<255>;
    }
    constexpr int shift = D == 2 ? 0 : D == 1 ? 1 : 2;
    // v is within 0 .. 255, so the page's rows need no wrap; a 4-bit page's
    // columns never pass the VRAM's right edge.
    v8i col = (u >> shift) + t.base_x[0];
    if (D != 0) col &= g_lanes32x8<kVramW - 1>;
    alignas(32) uint32_t off[8]; // unsigned: no sign extension per lane
    const v8i o = (v << 10) + col;
    __builtin_memcpy(off, &o, sizeof o);
    v8hi r = gather<8>(t.page_rows, off);
    if (D == 2) return r;
    r = low_halves(widen_shift_right(r, (u & g_lanes32x8<D == 1 ? 1 : 3>) << (D == 1 ? 3 : 2)) &
                   g_lanes32x8<D == 1 ? 0xFF : 0xF>);
    if constexpr (D == 0) {
        if (t.by_bytes) return palette_lookup(t.pal, r);
    }
    r = (r + t.clut_x) & lanes16<kVramW - 1>();
    alignas(16) uint16_t idx[8];
    __builtin_memcpy(idx, &r, 16);
    return gather<8>(t.clut_row, idx);
}

// The texels of the first N (4 or 8) of eight lanes (the rest are left
// 0): u and v as the float-to-int conversions left them, masked to the
// page, and through the texture window when W. Words are gathered by
// lane; the index is picked out of its word and offset into the palette
// for all lanes at once.
template <int D, bool W, int N>
[[gnu::always_inline]] inline v8hi fetch8(const Sampler &t, v4i u0, v4i u1, v4i v0, v4i v1) {
    const v4i m1023 = lanes32<kVramW - 1>();
    if (W) {
        u0 = (u0 & t.and_u) | t.or_u;
        u1 = (u1 & t.and_u) | t.or_u;
        v0 = (v0 & t.and_v) | t.or_v;
        v1 = (v1 & t.and_v) | t.or_v;
    } else {
        const v4i m255 = lanes32<255>();
        u0 &= m255;
        u1 &= m255;
        v0 &= m255;
        v1 &= m255;
    }
    constexpr int shift = D == 2 ? 0 : D == 1 ? 1 : 2;
    alignas(16) uint32_t off[8]; // unsigned: no sign extension per lane
    // v is within 0 .. 255, so the page's rows need no wrap; a 4-bit page's
    // columns never pass the VRAM's right edge.
    auto column = [&](v4i u) {
        const v4i c = t.base_x + (u >> shift);
        return D == 0 ? c : c & m1023;
    };
    const v4i o0 = (v0 << 10) + column(u0);
    __builtin_memcpy(off, &o0, 16);
    if (N == 8) {
        const v4i o1 = (v1 << 10) + column(u1);
        __builtin_memcpy(off + 4, &o1, 16);
    }
    v8hi r = gather<N>(t.page_rows, off);
    if (D == 2) return r;
    const v8hi u = pack16(u0, u1), zero = splat_h(0);
    if (D == 1) {
        r = sel((u & lanes16<1>()) != zero, (v8hi)((v8hu)r >> 8), r & lanes16<0xFF>());
    } else {
        // Nibble u & 3 moved to the top of its word by a multiply by
        // 2^(12 - 4 (u & 3)), that power made as a float's exponent bits
        // (exact), then shifted down.
        auto power = [](v4i uu) {
            return __builtin_convertvector((v4f)((lanes32<139>() - ((uu & lanes32<3>()) << 2)) << 23), v4i);
        };
        const v4i m0 = power(u0);
        // Unsigned lanes: the product wraps by design, the nibble is what
        // the shift keeps.
        r = (v8hi)(((v8hu)r * (v8hu)pack16(m0, N == 4 ? m0 : power(u1))) >> 12);
        if constexpr (kAvx2)
            if (t.by_bytes) return palette_lookup(t.pal, r);
    }
    r = (r + t.clut_x) & lanes16<kVramW - 1>();
    alignas(16) uint16_t idx[8];
    __builtin_memcpy(idx, &r, 16);
    return gather<N>(t.clut_row, idx);
}

// Texels ut .. ut + 7 of one texture row, read as a run: for spans that
// step u by one and neither wrap nor meet the texture window (the caller
// checks, and that reading a little past the span stays in VRAM), all
// eight looked up in the palette.
template <int D>
[[gnu::always_inline]] inline v8hi fetch_run8(const Sampler &t, const uint16_t *texrow, int ut) {
    v8hi r;
    if (D == 2) {
        __builtin_memcpy(&r, texrow + ut, 16);
        return r;
    }
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(texrow);
    uint64_t w;
    __builtin_memcpy(&w, bytes + (D == 1 ? ut : ut >> 1), 8);
    if (D == 0) w >>= 4 * (ut & 1);
    const __m128i z = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)w), _mm_setzero_si128());
    if (D == 1) {
        r = (v8hi)z;
    } else {
        const v8hi pairs = (v8hi)_mm_unpacklo_epi16(z, z); // each byte twice: low nibble, then high
        const v8hi odd = v8hi{0, -1, 0, -1, 0, -1, 0, -1};
        r = sel(odd, pairs >> 4, pairs) & lanes16<15>();
        if constexpr (kAvx2)
            if (t.by_bytes) return palette_lookup(t.pal, r);
    }
    r = (r + t.clut_x) & lanes16<kVramW - 1>();
    alignas(16) uint16_t idx[8];
    __builtin_memcpy(idx, &r, 16);
    return gather<8>(t.clut_row, idx);
}

inline v8hi mulhi_u16(v8hi a, v8hi b) { return (v8hi)_mm_mulhi_epu16((__m128i)a, (__m128i)b); }

// Texel colour scaled by m / 16 per channel, clamped at 31. Green and
// blue take their factors shifted up (mg << 7, mb << 2): the high half of
// the channel in place times that factor is the channel times m over 16,
// so they are not shifted down first.
[[gnu::always_inline]] inline v8hi modulate8(v8hi t, v8hi mr, v8hi mg7, v8hi mb2) {
    const v8hi c31 = lanes16<31>();
    const v8hi r = min16(((t & c31) * mr) >> 4, c31);
    const v8hi g = min16(mulhi_u16(t & lanes16<0x3E0>(), mg7), c31);
    const v8hi b = min16(mulhi_u16(t & lanes16<0x7C00>(), mb2), c31);
    return r | g << 5 | b << 10;
}

// Semi-transparency in mode M of eight sources f (bit 15 clear) over
// eight destinations b, each channel worked in its own place in the word
// rather than shifted out and back: per field the floor of the half sum,
// the sum clamped at 31, the difference clamped at 0 or the sum with a
// quarter clamped at 31; bit 15 of the result 0 (b's bit 15 is ignored).
template <int M> [[gnu::always_inline]] inline v8hi blend8_in_place(v8hi b, v8hi f) {
    if (M == 0) // each field's floor((b + f) / 2), no field's low bit shifted into the one below
        return (b & f) + (v8hi)((v8hu)((b ^ f) & 0x7BDE) >> 1);
    if (M == 2) { // b - f at least 0 per field, by unsigned saturation
        auto sub = [&](int16_t m) { return (v8hi)_mm_subs_epu16((__m128i)(b & m), (__m128i)(f & m)); };
        return sub(0x1F) | sub(0x3E0) | sub(0x7C00);
    }
    if (M == 3) f = (v8hi)((v8hu)f >> 2) & 0x1CE7; // each field a quarter
    // b + f at most 31 per field: red and green by a minimum, blue (whose
    // sum passes the signed range) by signed saturation at 0x7FFF.
    const v8hi c_r = lanes16<0x1F>(), c_g = lanes16<0x3E0>(), c_b = lanes16<0x7C00>();
    const v8hi r = min16((b & c_r) + (f & c_r), c_r);
    const v8hi g = min16((b & c_g) + (f & c_g), c_g);
    const v8hi bl = (v8hi)_mm_adds_epi16((__m128i)(b & c_b), (__m128i)(f & c_b)) & c_b;
    return r | g | bl;
}

// The same for a mode known only at run time (the triangles' pens), out
// of line: the rows' loops keep their registers for the opaque pixels.
[[gnu::noinline]] v8hi blend8(v8hi b, v8hi f, int mode) {
    switch (mode) {
    case 0: return blend8_in_place<0>(b, f);
    case 1: return blend8_in_place<1>(b, f);
    case 2: return blend8_in_place<2>(b, f);
    default: return blend8_in_place<3>(b, f);
    }
}

// Textured writes of eight lanes: a transparent texel, a masked
// destination or a lane outside the span keeps the pixel. Nonzero when any
// was written.
// The same on destination lanes d already read: the lanes to store, wr
// those written.
[[gnu::always_inline]] inline v8hi texels_over(v8hi d, v8hi tx, v8hi src, v8hi live, const Pen &pen, v8hi *wr) {
    const v8hi zero = splat_h(0), top = lanes16<-0x8000>();
    *wr = live & (tx != zero);
    if (pen.check) *wr &= (d & top) == zero;
    if (pen.semi) src = sel((tx & top) != zero, blend8(d, src, pen.mode), src);
    const v8hi out = src | (tx & top) | splat_h((int16_t)pen.set);
    return sel(*wr, out, d);
}
[[gnu::always_inline]] inline int put_texels8(uint16_t *p, v8hi tx, v8hi src, v8hi live, const Pen &pen) {
    v8hi d, wr;
    __builtin_memcpy(&d, p, 16);
    d = texels_over(d, tx, src, live, pen, &wr);
    __builtin_memcpy(p, &d, 16);
    return any_lane(wr);
}

// Untextured writes of eight lanes (colours without bit 15). kAll: every
// lane is live, so a pen that neither blends nor checks the mask stores
// the colours as they are.
template <bool kAll = false>
[[gnu::always_inline]] inline int put_flat8(uint16_t *p, v8hi c, v8hi live, const Pen &pen) {
    if (kAll && !pen.check && !pen.semi) {
        const v8hi out = c | splat_h((int16_t)pen.set);
        __builtin_memcpy(p, &out, 16);
        return 0xFFFF;
    }
    v8hi d;
    __builtin_memcpy(&d, p, 16);
    const v8hi zero = splat_h(0), top = lanes16<-0x8000>();
    v8hi wr = live;
    if (pen.check) wr &= (d & top) == zero;
    if (pen.semi) c = blend8(d, c, pen.mode);
    d = sel(wr, c | splat_h((int16_t)pen.set), d);
    __builtin_memcpy(p, &d, 16);
    return any_lane(wr);
}

// Runs a group writer on the eight pixels from column x of a row, through
// a copy where they would run past the surface's edge (kFits: the caller
// knows they do not).
template <bool kFits = false, class F>
[[gnu::always_inline]] inline int group_at(uint16_t *row, int x, int n, int width, F &&write) {
    if (kFits || x + 8 <= width) return write(row + x);
    alignas(16) uint16_t tmp[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < n; i++) tmp[i] = row[x + i];
    const int wrote = write(tmp);
    for (int i = 0; i < n; i++) row[x + i] = tmp[i];
    return wrote;
}

// Columns xa .. xb - 1 of a row in one colour (without bit 15), eight at
// a time: true when any pixel was written.
[[gnu::always_inline]] inline bool flat_span(const SwRasterTarget &t, uint16_t *row, int xa, int xb, v8hi c,
                                             const Pen &pen) {
    int wrote = 0;
    for (int base = xa; base < xb; base += 8) {
        const int n = xb - base < 8 ? xb - base : 8;
        const v8hi live = live_lanes(n);
        wrote |= group_at(row, base, n, t.width, [&](uint16_t *p) { return put_flat8(p, c, live, pen); });
    }
    return wrote != 0;
}

// How a textured primitive colours its texels.
struct Tint {
    bool plain; // the texel's own colour: raw, or modulation by 16 everywhere
    v8hi mr, mg7, mb2; // the factors as modulate8 takes them
};
inline Tint tint_of(const Shade &s) {
    return Tint{s.raw != 0 || (s.mr == 16 && s.mg == 16 && s.mb == 16), splat_h(s.mr), splat_h(s.mg << 7),
                splat_h(s.mb << 2)};
}

// Per-edge constants of the fast path: attribute values at the edge's
// start and their differences to its end, as the one-row formula uses
// them. Lanes: u, v, red, green (shaded textured) | blue; Gouraud colours
// as integers with their float differences.
struct EdgeAttrs {
    v4f a0, d0, a1, d1;
    v4i ca;
    v4f dg;
};

// top: added to the Gouraud red lane (see raster_plain_pen), else 0.
template <int K> [[gnu::always_inline]] inline EdgeAttrs edge_attrs(const TriInput &in, int a, int b, int top = 0) {
    // Every field set here, none zeroed first: this runs three times a
    // triangle.
    EdgeAttrs e;
    if (K == kGouraud) {
        e.ca = in.cv[a] + v4i{top, 0, 0, 0};
        e.dg = __builtin_convertvector(in.cv[b] - in.cv[a], v4f);
        e.a0 = e.d0 = e.a1 = e.d1 = splat(0);
    } else {
        e.ca = splat_i(0);
        e.dg = splat(0);
        e.a0 = in.at[a];
        e.d0 = in.at[b] - in.at[a];
        if (K == kShadedTextured) {
            e.a1 = in.blue[a];
            e.d1 = in.blue[b] - in.blue[a];
        } else { // a flat-textured input has no blue
            e.a1 = e.d1 = splat(0);
        }
    }
    return e;
}

// One side's attributes on a row at fraction t of its edge.
struct SideAttrs {
    v4f f0, f1;
    v4i c;
};
template <int K> [[gnu::always_inline]] inline SideAttrs side_at(const EdgeAttrs &e, float t) {
    SideAttrs s;
    const v4f vt = splat(t);
    s.c = K == kGouraud ? e.ca + __builtin_convertvector(e.dg * vt, v4i) : splat_i(0);
    s.f0 = K >= kTextured ? e.a0 + e.d0 * vt : splat(0);
    s.f1 = K == kShadedTextured ? e.a1 + e.d1 * vt : splat(0);
    return s;
}

// Two edges' Gouraud terms side by side, for the AVX2 build's rows: the
// first edge's in lanes 0 .. 3, the second's in lanes 4 .. 7.
struct SidePair {
    v8i ca;
    v8f dg;
};
[[gnu::target("avx2")]] inline SidePair side_pair(const EdgeAttrs &a, const EdgeAttrs &b) {
    return SidePair{join8(a.ca, b.ca), (v8f)_mm256_insertf128_ps(_mm256_castps128_ps256((__m128)a.dg), (__m128)b.dg, 1)};
}
// side_at of both edges, the first at fraction k[0], the second at k[1]:
// the same multiply, truncation and add per lane, in one register.
// kk: the first fraction in lanes 0 .. 3, the second in lanes 4 .. 7.
[[gnu::target("avx2")]] inline v8i side_pair_at(const SidePair &p, v8f kk) {
    return p.ca + __builtin_convertvector(p.dg * kk, v8i);
}
[[gnu::target("avx2")]] inline v8i side_pair_at(const SidePair &p, v4f k) {
    const __m256 kk = _mm256_permutevar8x32_ps(_mm256_castps128_ps256((__m128)k), _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
    return side_pair_at(p, (v8f)kk);
}
[[gnu::target("avx2")]] inline v4i low_half(v8i v) { return (v4i)_mm256_castsi256_si128((__m256i)v); }
[[gnu::target("avx2")]] inline v4i high_half(v8i v) { return (v4i)_mm256_extracti128_si256((__m256i)v, 1); }

inline Attr attr_of(const SideAttrs &s) {
    Attr a{};
    a.u = s.f0[0];
    a.v = s.f0[1];
    a.cf[0] = s.f0[2];
    a.cf[1] = s.f0[3];
    a.cf[2] = s.f1[0];
    return a;
}

// A textured row's attributes at its left end and their differences to
// the right end, each lane k of the sides' registers spread by spread(v, k).
template <int K, class Row, class Spread>
[[gnu::always_inline]] inline void textured_lanes(Row *r, const SideAttrs &L, const SideAttrs &R, Spread spread) {
    const v4f d0 = R.f0 - L.f0;
    r->lu = spread(L.f0, 0);
    r->lv = spread(L.f0, 1);
    r->du = spread(d0, 0);
    r->dv = spread(d0, 1);
    if (K == kShadedTextured) {
        const v4f d1 = R.f1 - L.f1;
        r->lc[0] = spread(L.f0, 2);
        r->lc[1] = spread(L.f0, 3);
        r->lc[2] = spread(L.f1, 0);
        r->dc[0] = spread(d0, 2);
        r->dc[1] = spread(d0, 3);
        r->dc[2] = spread(d1, 0);
    }
}

// One row's span and attributes spread over the lanes: the values at its
// left end and their differences to the right end.
struct RowLanes {
    v4f span, lu, lv, du, dv, lc[3], dc[3];
    v4i gc[3];
    v4f gd[3];
};

// Eight pixels of a row from offset i0 (lanes i0 .. i0 + 7 from its left
// end); Half when at most four are live, so the upper lanes are not
// worked out.
template <int K, int S, bool W, bool Half, bool kFits>
[[gnu::always_inline]] inline int fast_group(const SwRasterTarget &t, const Sampler &smp, const Tint &tint,
                                             const Pen &pen, uint16_t *row, int base, int n, v4i i0,
                                             const RowLanes &r) {
    const v8hi live = live_lanes(n);
    const v4f f0 = __builtin_convertvector(i0, v4f) / r.span;
    const v4f f1 = Half ? f0 : __builtin_convertvector(i0 + lanes32<4>(), v4f) / r.span;
    if (K == kGouraud) {
        // A channel is its left end plus a fraction (at most 1) of the
        // difference to its right end: it stays between the two, within
        // 0 .. 31, and needs no clamp. Channels join in 32-bit lanes.
        auto colour = [&](v4f f) {
            const v4i cr = r.gc[0] + __builtin_convertvector(r.gd[0] * f, v4i);
            const v4i cg = r.gc[1] + __builtin_convertvector(r.gd[1] * f, v4i);
            const v4i cb = r.gc[2] + __builtin_convertvector(r.gd[2] * f, v4i);
            return cr | cg << 5 | cb << 10;
        };
        const v4i lo = colour(f0);
        const v8hi c = pack16(lo, Half ? lo : colour(f1));
        return group_at<kFits>(row, base, n, t.width, [&](uint16_t *p) { return put_flat8(p, c, live, pen); });
    }
    const v4i u0 = __builtin_convertvector(r.lu + r.du * f0, v4i);
    const v4i v0 = __builtin_convertvector(r.lv + r.dv * f0, v4i);
    const v4i u1 = Half ? u0 : __builtin_convertvector(r.lu + r.du * f1, v4i);
    const v4i v1 = Half ? v0 : __builtin_convertvector(r.lv + r.dv * f1, v4i);
    const v8hi tx = fetch8<S, W, Half ? 4 : 8>(smp, u0, u1, v0, v1);
    v8hi src;
    if (tint.plain) {
        src = tx & lanes16<0x7FFF>();
    } else if (K == kShadedTextured) {
        // Interpolated colours stay between their ends (0 .. 31): no clamp.
        auto m = [&](int k) {
            const v4i lo = __builtin_convertvector(r.lc[k] + r.dc[k] * f0, v4i);
            const v4i hi = Half ? lo : __builtin_convertvector(r.lc[k] + r.dc[k] * f1, v4i);
            return pack16(lo, hi);
        };
        src = modulate8(tx, m(0), m(1) << 7, m(2) << 2);
    } else {
        src = modulate8(tx, tint.mr, tint.mg7, tint.mb2);
    }
    return group_at<kFits>(row, base, n, t.width, [&](uint16_t *p) { return put_texels8(p, tx, src, live, pen); });
}

// One texel of the page whose first row is page_rows, u and v within 0 ..
// 255: as texel_fetch_depth, with the rows needing no wrap and a 4-bit
// page's columns never passing VRAM's right edge (as in fetch8).
template <int D, bool W>
[[gnu::always_inline]] inline uint16_t texel_at(const TexPage &t, const uint16_t *page_rows, int u, int v) {
    if (W) {
        u = (u & t.and_u) | t.or_u;
        v = (v & t.and_v) | t.or_v;
    }
    const uint16_t *row = page_rows + v * kVramW;
    if (D == 2) return row[(t.base_x + u) & (kVramW - 1)];
    if (D == 1) {
        const unsigned idx = (row[(t.base_x + (u >> 1)) & (kVramW - 1)] >> ((u & 1) * 8)) & 0xFF;
        return t.clut_row[(t.clut_x + idx) & (kVramW - 1)];
    }
    const unsigned idx = (row[t.base_x + (u >> 2)] >> ((u & 3) * 4)) & 0xF;
    return t.clut_row[(t.clut_x + idx) & (kVramW - 1)];
}

// modulate of one texel by red and green in lanes 2 and 3 of rg and blue
// in lane 0 of b (lane 1 of b 0), the three channels in 32-bit lanes at
// once: the AVX2 build's one-pixel rows (its variable shifts).
[[gnu::target("avx2")]] inline uint16_t modulate_lanes(uint16_t t, v4i rg, v4i b) {
    const __m128i m = _mm_unpacklo_epi64(_mm_srli_si128((__m128i)rg, 8), (__m128i)b); // red, green, blue, 0
    const __m128i ch = _mm_srlv_epi32(_mm_set1_epi32(t), _mm_setr_epi32(0, 5, 10, 16)) & (__m128i)g_lanes32<31>;
    const __m128i c = _mm_min_epi32(_mm_srai_epi32(_mm_mullo_epi32(ch, m), 4), (__m128i)g_lanes32<31>);
    const __m128i placed = _mm_sllv_epi32(c, _mm_setr_epi32(0, 5, 10, 0));
    const __m128i o = placed | _mm_srli_si128(placed, 8);
    return (uint16_t)(_mm_cvtsi128_si32(o) | _mm_extract_epi32(o, 1));
}

// A row of one pixel, column xa of the span left .. right - 1 (a fifth of
// a typical frame's textured rows): its attributes by the group's
// operations on the lanes of both sides at once, then the texel, colour
// and write one value at a time, which costs a lone pixel far less than
// a group. True when the pixel was written.
template <int K, int S, bool W>
[[gnu::always_inline]] inline bool one_texel(const TexPage &tex, const uint16_t *page_rows, const Shade &shade,
                                            const Pen &pen, uint16_t *p,
                                            int xa, int left, int right, const SideAttrs &L, const SideAttrs &R) {
    // At the span's left end the fraction is 0 and the terms are the left
    // side's own (a sum with a zero truncates to the same integer).
    const v4f f = splat(xa == left ? 0.0f : (float)(xa - left) / (float)(right - left));
    const v4i a = __builtin_convertvector(xa == left ? L.f0 : L.f0 + (R.f0 - L.f0) * f, v4i);
    const uint16_t tx = texel_at<S, W>(tex, page_rows, a[0] & 255, a[1] & 255);
    if (!tx || (pen.check && (*p & 0x8000))) return false;
    uint16_t src;
    if (K != kShadedTextured && shade.raw) {
        src = (uint16_t)(tx & 0x7FFF);
    } else if (K == kShadedTextured) {
        // Interpolated colours stay between their ends (0 .. 31).
        const v4i b = __builtin_convertvector(xa == left ? L.f1 : L.f1 + (R.f1 - L.f1) * f, v4i);
        if constexpr (kAvx2)
            src = modulate_lanes(tx, a, b);
        else
            src = modulate(tx, a[2], a[3], b[0]);
    } else {
        src = modulate(tx, shade.mr, shade.mg, shade.mb);
    }
    put_texel(p, tx, src, pen);
    return true;
}

// A row's lanes from its two end attributes.
template <int K>
[[gnu::always_inline]] inline RowLanes row_lanes(int left, int right, const SideAttrs &L, const SideAttrs &R) {
    RowLanes r;
    r.span = splat((float)(right - left));
    if (K == kGouraud) {
        const v4f d = __builtin_convertvector(R.c - L.c, v4f);
        r.gc[0] = lane4(L.c, 0);
        r.gc[1] = lane4(L.c, 1);
        r.gc[2] = lane4(L.c, 2);
        r.gd[0] = lane4(d, 0);
        r.gd[1] = lane4(d, 1);
        r.gd[2] = lane4(d, 2);
    } else {
        textured_lanes<K>(&r, L, R, [](v4f v, int k) { return lane4(v, k); });
    }
    return r;
}

// The AVX2 build's textured rows of more than four pixels: their lanes
// in eight-lane registers, a group's four-lane values their lower halves.
struct RowWide {
    v8f span, lu, lv, du, dv, lc[3], dc[3];
};
// Lane k of a four-lane register in all eight lanes.
[[gnu::target("avx2")]] inline v8f spread8(v4f v, int k) {
    return (v8f)_mm256_broadcastss_ps((__m128)(k == 0 ? v : lane4(v, k)));
}
[[gnu::target("avx2")]] inline v4f low4(v8f v) { return (v4f)_mm256_castps256_ps128((__m256)v); }
template <int K>
[[gnu::always_inline]] inline RowWide row_wide(int left, int right, const SideAttrs &L, const SideAttrs &R) {
    RowWide r;
    const float span = (float)(right - left);
    r.span = v8f{span, span, span, span, span, span, span, span};
    struct Spread8 {
        [[gnu::target("avx2"), gnu::always_inline]] v8f operator()(v4f v, int k) const { return spread8(v, k); }
    };
    textured_lanes<K>(&r, L, R, Spread8{});
    return r;
}
// Two registers' 32-bit lanes (each within 16 bits) as 16-bit lanes.
[[gnu::target("avx2")]] inline void pack_pair(v8i a, v8i b, v8hi *pa, v8hi *pb) {
    const __m256i p = _mm256_permute4x64_epi64(_mm256_packs_epi32((__m256i)a, (__m256i)b), 0xD8);
    *pa = (v8hi)_mm256_castsi256_si128(p);
    *pb = (v8hi)_mm256_extracti128_si256(p, 1);
}
// The texels and source colours of eight lanes at offsets i from their
// rows' left ends, from a RowWide: the operations of the four-lane groups,
// all eight lanes of an attribute in one register.
template <int K, int S, bool W>
[[gnu::always_inline]] inline void wide_texels(const Sampler &smp, const Tint &tint, v8i i, const RowWide &r, v8hi *tx,
                                               v8hi *src) {
    const v8f f = __builtin_convertvector(i, v8f) / r.span;
    const v8i u = __builtin_convertvector(r.lu + r.du * f, v8i);
    const v8i v = __builtin_convertvector(r.lv + r.dv * f, v8i);
    *tx = fetch_lanes<S, W>(smp, u, v);
    if (tint.plain) {
        *src = *tx & lanes16<0x7FFF>();
    } else if (K == kShadedTextured) {
        auto m = [&](int k) { return __builtin_convertvector(r.lc[k] + r.dc[k] * f, v8i); };
        v8hi mr, mg7, mb2;
        const v8i b2 = m(2) << 2;
        pack_pair(m(0), m(1) << 7, &mr, &mg7);
        pack_pair(b2, b2, &mb2, &mb2);
        *src = modulate8(*tx, mr, mg7, mb2);
    } else {
        *src = modulate8(*tx, tint.mr, tint.mg7, tint.mb2);
    }
}

// Row y of two to four pixels, columns xa .. xa + n - 1 (four pixels
// from xa within the surface) of its span left .. right - 1, L and R its
// end attributes.
struct ShortRow {
    uint16_t *row;
    int y, xa, n, left, right;
    SideAttrs L, R;
};
[[gnu::target("avx2")]] inline v8f join8f(v4f lo, v4f hi) {
    return (v8f)_mm256_insertf128_ps(_mm256_castps128_ps256((__m128)lo), (__m128)hi, 1);
}
// Lane k of each half's four lanes, spread over that half.
[[gnu::target("avx2")]] inline v8f lane(v8f v, int k) {
    switch (k) {
    case 0: return (v8f)_mm256_permute_ps((__m256)v, 0x00);
    case 1: return (v8f)_mm256_permute_ps((__m256)v, 0x55);
    case 2: return (v8f)_mm256_permute_ps((__m256)v, 0xAA);
    default: return (v8f)_mm256_permute_ps((__m256)v, 0xFF);
    }
}
// Two such rows of a textured triangle as one eight-lane group of the
// AVX2 build, a's in lanes 0 .. 3 and b's in lanes 4 .. 7: each lane by
// the operations of its own row's four-lane group, so the same pixels
// (rows of a triangle never share a pixel, and rows feeding the texture
// take other roads). Returns the rows written as bits 0 (a) and 1 (b).
// A row drawn alone is a pair of itself: both halves read the pixels
// before either is written, so they write the same values.
template <int K, int S, bool W>
[[gnu::always_inline]] inline int short_pair(const Sampler &smp, const Tint &tint, const Pen &pen, const ShortRow &a,
                                             const ShortRow &b) {
    RowWide r;
    const v8f l0 = join8f(a.L.f0, b.L.f0), d0 = join8f(a.R.f0, b.R.f0) - l0;
    r.span = join8f(splat((float)(a.right - a.left)), splat((float)(b.right - b.left)));
    r.lu = lane(l0, 0);
    r.lv = lane(l0, 1);
    r.du = lane(d0, 0);
    r.dv = lane(d0, 1);
    if (K == kShadedTextured) {
        const v8f l1 = join8f(a.L.f1, b.L.f1), d1 = join8f(a.R.f1, b.R.f1) - l1;
        r.lc[0] = lane(l0, 2);
        r.lc[1] = lane(l0, 3);
        r.lc[2] = lane(l1, 0);
        r.dc[0] = lane(d0, 2);
        r.dc[1] = lane(d0, 3);
        r.dc[2] = lane(d1, 0);
    }
    const v4i steps = v4i{0, 1, 2, 3};
    v8hi tx, src, wr;
    wide_texels<K, S, W>(smp, tint, join8(splat_i(a.xa - a.left) + steps, splat_i(b.xa - b.left) + steps), r, &tx,
                         &src);
    uint16_t *const pa = a.row + a.xa, *const pb = b.row + b.xa;
    // Row pointers are only 2-byte aligned: the halves move as 64-bit
    // integer loads and stores, which take any alignment.
    const __m128i d = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(pa)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i *>(pb)));
    const __m128i live = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(kLiveLanes[a.n])),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kLiveLanes[b.n])));
    const __m128i out = (__m128i)texels_over((v8hi)d, tx, src, (v8hi)live, pen, &wr);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(pa), out);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(pb), _mm_unpackhi_epi64(out, out));
    const int m = any_lane(wr);
    return ((m & 0xFF) != 0) | ((m & 0xFF00) != 0) << 1;
}

// fast_group's textured groups from a RowWide: the same operations per
// lane, all eight lanes of an attribute in one register (Half: four).
template <int K, int S, bool W, bool Half, bool kFits>
[[gnu::always_inline]] inline int fast_group(const SwRasterTarget &t, const Sampler &smp, const Tint &tint,
                                             const Pen &pen, uint16_t *row, int base, int n, v4i i0,
                                             const RowWide &r) {
    const v8hi live = live_lanes(n);
    v8hi tx, src;
    if (Half) {
        const v4f f = __builtin_convertvector(i0, v4f) / low4(r.span);
        const v4i u = __builtin_convertvector(low4(r.lu) + low4(r.du) * f, v4i);
        const v4i v = __builtin_convertvector(low4(r.lv) + low4(r.dv) * f, v4i);
        tx = fetch8<S, W, 4>(smp, u, u, v, v);
        if (tint.plain) {
            src = tx & lanes16<0x7FFF>();
        } else if (K == kShadedTextured) {
            auto m = [&](int k) {
                const v4i c = __builtin_convertvector(low4(r.lc[k]) + low4(r.dc[k]) * f, v4i);
                return pack16(c, c);
            };
            src = modulate8(tx, m(0), m(1) << 7, m(2) << 2);
        } else {
            src = modulate8(tx, tint.mr, tint.mg7, tint.mb2);
        }
    } else {
        wide_texels<K, S, W>(smp, tint, join8(i0, i0 + lanes32<4>()), r, &tx, &src);
    }
    return group_at<kFits>(row, base, n, t.width, [&](uint16_t *p) { return put_texels8(p, tx, src, live, pen); });
}

// Columns xa .. xb - 1 of a row by groups of eight, lanes i0 at the first,
// from a row's lanes (RowLanes, or RowWide in the AVX2 build): true when
// any pixel was written.
template <int K, int S, bool W, bool kFits, class Row>
[[gnu::always_inline]] inline bool row_groups(const SwRasterTarget &t, const Sampler &smp, const Tint &tint,
                                              const Pen &pen, uint16_t *row, int xa, int xb, v4i i0, const Row &r) {
    int wrote = 0;
    for (int base = xa; base < xb; base += 8, i0 += lanes32<8>()) {
        const int n = xb - base;
        if (n <= 4)
            wrote |= fast_group<K, S, W, true, kFits>(t, smp, tint, pen, row, base, n, i0, r);
        else
            wrote |= fast_group<K, S, W, false, kFits>(t, smp, tint, pen, row, base, imin(8, n), i0, r);
    }
    return wrote != 0;
}

// One row of the fast path: columns xa .. xb - 1 of a span from left to
// right, L and R its end attributes; kFits when every group of the row
// lies within the surface.
template <int K, int S, bool W, bool kFits>
[[gnu::always_inline]] inline bool fast_row_in(const SwRasterTarget &t, const Sampler &smp, const Tint &tint, const Pen &pen, uint16_t *row,
                     int xa, int xb, int left, int right, const SideAttrs &L, const SideAttrs &R) {
    v4i i0 = v4i{0, 1, 2, 3} + splat_i(xa - left);
    // Most rows of a small triangle are one group: no loop for them, and
    // their lanes made after the test, so they keep them in registers where
    // the loop's would spill.
    const int w = xb - xa;
    if (w <= 4)
        return fast_group<K, S, W, true, kFits>(t, smp, tint, pen, row, xa, w, i0, row_lanes<K>(left, right, L, R)) != 0;
    if constexpr (kAvx2) {
        if (K != kGouraud) {
            // A row of one group draws it without the loop, whose lanes would
            // be kept in memory across its groups.
            if (w <= 8)
                return fast_group<K, S, W, false, kFits>(t, smp, tint, pen, row, xa, w, i0,
                                                         row_wide<K>(left, right, L, R)) != 0;
            if (w <= 16) {
                const RowWide r = row_wide<K>(left, right, L, R);
                const int a = fast_group<K, S, W, false, kFits>(t, smp, tint, pen, row, xa, 8, i0, r);
                const v4i i8 = i0 + lanes32<8>();
                const int b = w <= 12 ? fast_group<K, S, W, true, kFits>(t, smp, tint, pen, row, xa + 8, w - 8, i8, r)
                                      : fast_group<K, S, W, false, kFits>(t, smp, tint, pen, row, xa + 8, w - 8, i8, r);
                return (a | b) != 0;
            }
            return row_groups<K, S, W, kFits>(t, smp, tint, pen, row, xa, xb, i0, row_wide<K>(left, right, L, R));
        }
    }
    const RowLanes r = row_lanes<K>(left, right, L, R);
    // Gouraud rows of five to twelve pixels skip the loop's setup too (the
    // textured rows' register load prefers the loop; a third straight group
    // costs the Gouraud rows more than it saves).
    if (K == kGouraud && w <= 8) return fast_group<K, S, W, false, kFits>(t, smp, tint, pen, row, xa, w, i0, r) != 0;
    if (K == kGouraud && w <= 12) {
        const int a = fast_group<K, S, W, false, kFits>(t, smp, tint, pen, row, xa, 8, i0, r);
        return (a | fast_group<K, S, W, true, kFits>(t, smp, tint, pen, row, xa + 8, w - 8, i0 + lanes32<8>(), r)) != 0;
    }
    return row_groups<K, S, W, kFits>(t, smp, tint, pen, row, xa, xb, i0, r);
}

// Rows whose last group would run past the surface's right edge, out of
// line, so that the rest keep no copy road.
template <int K, int S, bool W>
[[gnu::noinline]] bool fast_row_edge(const SwRasterTarget &t, const Sampler &smp, const Tint &tint, const Pen &pen,
                                     uint16_t *row, int xa, int xb, int left, int right, const SideAttrs &L,
                                     const SideAttrs &R) {
    return fast_row_in<K, S, W, false>(t, smp, tint, pen, row, xa, xb, left, right, L, R);
}
// kFits: the caller knows every group of the row lies within the surface.
template <int K, int S, bool W, bool kFits>
[[gnu::always_inline]] inline bool fast_row(const SwRasterTarget &t, const Sampler &smp, const Tint &tint,
                                            const Pen &pen, uint16_t *row, int xa, int xb, int left, int right,
                                            const SideAttrs &L, const SideAttrs &R) {
    if (kFits) return fast_row_in<K, S, W, true>(t, smp, tint, pen, row, xa, xb, left, right, L, R);
    // Otherwise asked for Gouraud rows only (the textured rows' register
    // load prefers the copy road inline); the last group starts at xb - 1
    // at the latest.
    if (K != kGouraud) return fast_row_in<K, S, W, false>(t, smp, tint, pen, row, xa, xb, left, right, L, R);
    if (xb + 7 <= t.width) return fast_row_in<K, S, W, true>(t, smp, tint, pen, row, xa, xb, left, right, L, R);
    return fast_row_edge<K, S, W>(t, smp, tint, pen, row, xa, xb, left, right, L, R);
}

// Whether every vertex lies within the bounds' columns, so that no row of
// the triangle needs its span cut to them (walk_span), and every group of
// eight pixels from a column of the bounds lies within the surface.
inline bool within_columns(int x_min, int x_max, const Bounds &bb, int width) {
    return x_min >= bb.x1 && x_max <= bb.x2 + 1 && bb.x2 + 8 <= width;
}
inline bool within_columns(const int xs[3], const Bounds &bb, int width) {
    return within_columns(imin(xs[0], imin(xs[1], xs[2])), imax(xs[0], imax(xs[1], xs[2])), bb, width);
}

// The vertices by rising y, ties kept in their order.
inline void order_by_y(const int ys[3], int *top, int *mid, int *bot) {
    int a = 0, b = 1, c = 2, s;
    if (ys[b] < ys[a]) s = a, a = b, b = s;
    if (ys[c] < ys[b]) s = b, b = c, c = s;
    if (ys[b] < ys[a]) s = a, a = b, b = s;
    *top = a;
    *mid = b;
    *bot = c;
}

// A triangle's vertices by rising y and the rows it may draw within the
// target's bounds.
struct TriRows {
    int top, mid, bot;
    int ytop, ymid, ybot;
    int y_first, y_last;
    Bounds bb;
};
// False when no row can be drawn.
inline bool tri_rows(const SwRasterTarget &t, const int ys[3], TriRows *r) {
    order_by_y(ys, &r->top, &r->mid, &r->bot);
    r->ytop = ys[r->top];
    r->ymid = ys[r->mid];
    r->ybot = ys[r->bot];
    if (r->ytop == r->ybot) return false;
    r->bb = bounds_of(t);
    r->y_first = imax(r->ytop, r->bb.y1);
    r->y_last = imin(r->ybot - 1, r->bb.y2);
    return r->y_first <= r->y_last && r->bb.x1 <= r->bb.x2;
}

// Whether the long edge is every row's left end: its exact x at the
// middle vertex's row lies left of that vertex. The edges meet only at
// vertices, and each row's ends are the ceilings of the edges' exact x,
// which keep their order, so the long edge lies on one side of the short
// ones over the whole triangle.
inline bool long_edge_left(const TriRows &r, const int xs[3]) {
    const int ytop = r.ytop, ymid = r.ymid, ybot = r.ybot;
    return (int64_t)xs[r.top] * (ybot - ytop) + (int64_t)(xs[r.bot] - xs[r.top]) * (ymid - ytop) <
           (int64_t)xs[r.mid] * (ybot - ytop);
}

// How a walk knows which edge is a row's left end: asked per row, or the
// long edge's side known for the whole triangle (long_edge_left).
enum SpanOrder { kEitherSide, kLongLeft, kLongRight };

// The span of row y between the long edge's x xl and the short one's xsh,
// if any, cut to the bounds (kClip) and handed to row. Without kClip the
// caller knows every vertex lies within the bounds' columns: an edge's x
// on a row lies between its ends' (the ceiling of a value between two
// integers), so no span needs the cut.
template <bool kClip, int kOrder, class N, class U, class F>
[[gnu::always_inline]] inline void walk_span(const Bounds &bb, int y, uint16_t *px, N num, U upper, int xl, int xsh,
                                             F &row) {
    if constexpr (kOrder == kEitherSide) {
        if (xl == xsh) return;
    }
    const int left = kOrder == kLongLeft ? xl : kOrder == kLongRight ? xsh : imin(xl, xsh);
    const int right = kOrder == kLongLeft ? xsh : kOrder == kLongRight ? xl : imax(xl, xsh);
    // A known order has no span ending left of its start: an empty one
    // ends where it starts.
    if constexpr (kOrder != kEitherSide) {
        if (right <= left) return;
    }
    const bool long_left = kOrder == kEitherSide ? xl < xsh : kOrder == kLongLeft;
    if constexpr (!kClip) {
        row(y, px, num, upper, long_left, left, right, left, right);
        return;
    }
    const int xa = imax(left, bb.x1), xb = imin(right, bb.x2 + 1);
    if (xa >= xb) return;
    row(y, px, num, upper, long_left, left, right, xa, xb);
}

// The long and the short edge's walks side by side in one vector, stepped
// together without a branch: lanes x_long, x_short, r_long, r_short, each
// step adding s (x) and -m (r), then 1 and d where r went below 0.
struct EdgePair {
    v4i v, step, carry;
};
inline EdgePair edge_pair(const EdgeWalk &l, const EdgeWalk &s) {
    return EdgePair{v4i{l.x, s.x, l.r, s.r}, v4i{l.s, s.s, -l.m, -s.m}, v4i{1, 1, l.d, s.d}};
}
// The short edge's lanes replaced by another walk.
inline void edge_pair_short(EdgePair *p, const EdgeWalk &s) {
    p->v[1] = s.x;
    p->v[3] = s.r;
    p->step[1] = s.s;
    p->step[3] = -s.m;
    p->carry[3] = s.d;
}
[[gnu::always_inline]] inline void edge_pair_step(EdgePair *p) {
    p->v += p->step;
    // Each lane the sign of its edge's remainder (lanes 2, 3, 2, 3).
    const v4i below = (v4i)_mm_srai_epi32(_mm_shuffle_epi32((__m128i)p->v, 0xEE), 31);
    p->v += p->carry & below;
}

// The exact walk of the two edges (EdgePair), for any vertices.
struct ExactWalk {
    EdgePair p;
    [[gnu::always_inline]] void begin(int xl0, int yl0, int xl1, int yl1, int xs0, int ys0, int xs1, int ys1,
                                      int y) {
        p = edge_pair(edge_walk(xl0, yl0, xl1, yl1, y), edge_walk(xs0, ys0, xs1, ys1, y));
    }
    [[gnu::always_inline]] void turn(int xa, int ya, int xb, int yb, int y) {
        edge_pair_short(&p, edge_walk(xa, ya, xb, yb, y));
    }
    [[gnu::always_inline]] int x_long() const { return p.v[0]; }
    [[gnu::always_inline]] int x_short() const { return p.v[1]; }
    [[gnu::always_inline]] void step() { edge_pair_step(&p); }
};

// The same x on each row from one 32.32 fixed-point sum per edge, for
// vertices close enough (fixed_walk_fits). On row y = ya + j the sum is
// xa + 1 - 2^-32 + j S 2^-32, S = floor(dx 2^32 / d), and x is its integer
// part. With dx j = q d - r (r in 0 .. d - 1) the exact x is xa + q and
// the sum is xa + q - r / d + t, t the bias less what the j floors lost
// (each below 2^-32): t lies below 1 and at least at 1 - (j + 1) 2^-32,
// so at least at (d - 1) / d while d (j + 1) <= 2^32, which holds on every
// row of an edge of up to 65536 rows (j < d). Each row adds both steps at
// once and reads the two integer parts.
typedef int64_t v2l __attribute__((vector_size(16)));
// Whether the vertices are close enough: every edge at most 65536 rows,
// and every sum (at most 2^61 + 2^62 with the columns within 2^29) within
// 64 bits.
inline bool fixed_walk_rows_fit(const TriRows &r) { return r.ybot - r.ytop <= 65536; }
inline bool fixed_walk_fits(const TriRows &r, int x_min, int x_max) {
    return fixed_walk_rows_fit(r) && x_min >= -(1 << 29) && x_max <= (1 << 29);
}
struct FixedWalk {
    v2l v, s;
    // The sum and step of the edge from (xa, ya) to (xb, yb) at row y.
    [[gnu::always_inline]] static void edge(int xa, int ya, int xb, int yb, int y, int64_t *x, int64_t *step) {
        const int64_t n = (int64_t)(xb - xa) * (INT64_C(1) << 32);
        const int d = yb - ya;
        int64_t q = n / d;
        if (n % d < 0) q -= 1; // the floor
        *step = q;
        *x = (int64_t)xa * (INT64_C(1) << 32) + INT64_C(0xFFFFFFFF) + (int64_t)(y - ya) * q;
    }
    [[gnu::always_inline]] void begin(int xl0, int yl0, int xl1, int yl1, int xs0, int ys0, int xs1, int ys1,
                                      int y) {
        int64_t xl, sl, xs, ss;
        edge(xl0, yl0, xl1, yl1, y, &xl, &sl);
        edge(xs0, ys0, xs1, ys1, y, &xs, &ss);
        v = v2l{xl, xs};
        s = v2l{sl, ss};
    }
    [[gnu::always_inline]] void turn(int xa, int ya, int xb, int yb, int y) {
        int64_t x, st;
        edge(xa, ya, xb, yb, y, &x, &st);
        v[1] = x;
        s[1] = st;
    }
    // The integer parts: each sum's upper 32 bits.
    [[gnu::always_inline]] int x_long() const { return ((v4i)v)[1]; }
    [[gnu::always_inline]] int x_short() const { return ((v4i)v)[3]; }
    [[gnu::always_inline]] void step() { v += s; }
};

// A walk's row fraction numerators, y less each edge's first row: as
// integers in lanes, or (the AVX2 build's Gouraud rows) as floats, each
// edge's spread over four lanes, which a walk within fixed_walk_fits keeps
// below 65536 and so exact under the float steps.
inline v4i numerators(int y, v4i top) { return splat_i(y) - top; }
inline void next_row(v4i *num) { *num += lanes32<1>(); }
[[gnu::target("avx2")]] inline v8f numerators(int y, v8f top) {
    const float f = (float)y;
    return v8f{f, f, f, f, f, f, f, f} - top;
}
[[gnu::target("avx2")]] inline void next_row(v8f *num) { *num += 1.0f; }

// The rows y_first .. y_last of a triangle, top to bottom: each row's
// span left .. right - 1 by the fill rule, cut to the bounds as xa ..
// xb - 1 (kClip; without it the caller knows no span needs the cut,
// see walk_span), goes to row(y, px, num, upper, long_left, left, right,
// xa, xb), px the row's first pixel (pixels a row width apart), upper when the row lies above the middle vertex and long_left when
// the long edge is the span's left end; empty spans are skipped. num is y
// less top_upper (above the middle vertex) or top_lower (at it and below),
// the rows' fraction numerators, stepped with the edges rather than made
// from y on every row. kSplit: the rows
// above the middle vertex and those below it are two loops, upper a
// constant (std::true_type or std::false_type) in each, so that a row
// picks its short edge's terms without a test (a gain for the lean
// untextured rows; the textured ones keep one loop, which their register
// load prefers). Either way both edges step as one: by FixedWalk
// (kFixed, where fixed_walk_fits) or by ExactWalk.
// turn() is called where the one-loop walk passes the middle vertex
// (before that row), so that its rows may keep the lower half's terms
// from there on rather than pick them on every row. kOrder: how a row
// knows its left end (SpanOrder).
template <bool kSplit, bool kClip, int kOrder, bool kFixed, class N, class F, class T>
[[gnu::always_inline]] inline void walk_rows(const int xs[3], const TriRows &r, N top_upper, N top_lower,
                                             uint16_t *pixels, int width, F &&row, T &&turn) {
    const int top = r.top, mid = r.mid, bot = r.bot, ytop = r.ytop, ymid = r.ymid, ybot = r.ybot;
    const int y_first = r.y_first, y_last = r.y_last;
    const Bounds &bb = r.bb;
    std::conditional_t<kFixed, FixedWalk, ExactWalk> p;
    N num;
    uint16_t *px = pixels + (int64_t)y_first * width;
    if constexpr (kSplit) {
        auto rows = [&](int y0, int y1, auto upper) __attribute__((always_inline)) {
            num = numerators(y0, upper ? top_upper : top_lower);
            for (int y = y0; y <= y1; y++) {
                const int xl = p.x_long(), xsh = p.x_short();
                p.step();
                walk_span<kClip, kOrder>(bb, y, px, num, upper, xl, xsh, row);
                next_row(&num);
                px += width;
            }
        };
        int y = y_first;
        if (y < ymid) {
            const int y1 = imin(y_last, ymid - 1);
            p.begin(xs[top], ytop, xs[bot], ybot, xs[top], ytop, xs[mid], ymid, y);
            rows(y, y1, std::true_type{});
            y = y1 + 1;
            if (y <= y_last) p.turn(xs[mid], ymid, xs[bot], ybot, y);
        } else {
            p.begin(xs[top], ytop, xs[bot], ybot, xs[mid], ymid, xs[bot], ybot, y);
        }
        if (y <= y_last) rows(y, y_last, std::false_type{});
    } else {
        if (y_first < ymid)
            p.begin(xs[top], ytop, xs[bot], ybot, xs[top], ytop, xs[mid], ymid, y_first);
        else
            p.begin(xs[top], ytop, xs[bot], ybot, xs[mid], ymid, xs[bot], ybot, y_first);
        // The short edge turns at the middle vertex's row, unless the walk
        // starts there or below: the rows run to the turn, then (once) on to
        // the last, in one loop body.
        num = numerators(y_first, y_first < ymid ? top_upper : top_lower);
        int y = y_first;
        for (int y_end = ymid > y_first ? imin(ymid - 1, y_last) : y_last;;) {
            for (; y <= y_end; y++) {
                const int xl = p.x_long(), xsh = p.x_short();
                p.step();
                walk_span<kClip, kOrder>(bb, y, px, num, y < ymid, xl, xsh, row);
                next_row(&num);
                px += width;
            }
            if (y > y_last) break;
            p.turn(xs[mid], ymid, xs[bot], ybot, y);
            num = numerators(y, top_lower);
            turn();
            y_end = y_last;
        }
    }
}

// The fast path's per-row terms of a triangle: its two halves' edges
// sorted into the span's left and right ends once (long_edge_left), so no
// row picks its sides.
struct HalfTerms {
    const EdgeAttrs *l, *r;
    v4f den; // lanes: the first and second side's denominators
};
struct RowTerms {
    HalfTerms upper, lower;   // above the middle vertex, and at it and below
    v4i top_upper, top_lower; // rows of those edges' starts
};
inline RowTerms row_terms(const TriRows &r, const int xs[3], const EdgeAttrs &ea_long, const EdgeAttrs &ea_upper,
                          const EdgeAttrs &ea_lower) {
    const int ytop = r.ytop, ymid = r.ymid, ybot = r.ybot;
    const float dl = (float)(ybot - ytop), du = (float)(ymid - ytop), dw = (float)(ybot - ymid);
    if (long_edge_left(r, xs))
        return RowTerms{{&ea_long, &ea_upper, v4f{dl, du, 1, 1}}, {&ea_long, &ea_lower, v4f{dl, dw, 1, 1}},
                        v4i{ytop, ytop, 0, 0}, v4i{ytop, ymid, 0, 0}};
    return RowTerms{{&ea_upper, &ea_long, v4f{du, dl, 1, 1}}, {&ea_lower, &ea_long, v4f{dw, dl, 1, 1}},
                    v4i{ytop, ytop, 0, 0}, v4i{ymid, ytop, 0, 0}};
}

// A row's two end attributes from its half's terms.
template <int K>
[[gnu::always_inline]] inline void row_sides(const HalfTerms &h, v4i num, SideAttrs *L, SideAttrs *R) {
    const v4f k = __builtin_convertvector(num, v4f) / h.den;
    *L = side_at<K>(*h.l, k[0]);
    *R = side_at<K>(*h.r, k[1]);
}

// One row of a textured triangle pixel by pixel, in order: columns xa ..
// xb - 1 of the span left .. right - 1, L and R its end attributes; true
// when any pixel was written. Kept out of line, so the eight-pixel loop
// that calls it for rows feeding their own texture keeps its registers.
template <int K, bool P, int S>
[[gnu::noinline]] bool pixel_row(const TriInput &in, const Pen &pen, float o, uint16_t *row, int xa, int xb, int left,
                                 int right, const Attr &L, const Attr &R) {
    bool wrote = false;
    const float span = (float)(right - left);
    const float du = R.u - L.u, dv = R.v - L.v;
    const float dq = P ? R.q - L.q : 0.0f, duq = P ? R.uq - L.uq : 0.0f, dvq = P ? R.vq - L.vq : 0.0f;
    float dc[3] = {0, 0, 0};
    if (K == kShadedTextured)
        for (int i = 0; i < 3; i++) dc[i] = R.cf[i] - L.cf[i];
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
        if (K == kShadedTextured) {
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
    return wrote;
}

// A fast triangle's row that may feed its own texture, pixel by pixel: its
// end attributes made again here, out of line, so that the rows drawn by
// groups need not keep them for this road.
template <int K, int S>
[[gnu::noinline]] bool fed_row(const TriInput &in, const Pen &pen, uint16_t *row, int xa, int xb, int left,
                               int right, const HalfTerms &h, v4i num) {
    SideAttrs L, R;
    row_sides<K>(h, num, &L, &R);
    return pixel_row<K, false, S>(in, pen, 0.0f, row, xa, xb, left, right, attr_of(L), attr_of(R));
}

// Textured triangles (untextured ones are raster_plain's).
// kOpaque: the pen neither blends nor checks the mask (its writes need no
// test of either).
// W: the texture window is set (its masks and offsets apply).
// kMark (the eight-pixel road only): written rows are marked dirty
// (marks_rows), a constant of the rows' loops; the one-pixel road asks.
template <int K, bool P, int S, bool kOpaque, bool W, bool kMark>
void raster_triangle(const SwRasterTarget &t, const TriInput &in, const int xs[3], const int ys[3]) {
    static_assert(K >= kTextured, "untextured triangles take raster_plain");
    TriRows r;
    if (!tri_rows(t, ys, &r)) return;
    const int top = r.top, mid = r.mid, bot = r.bot, ytop = r.ytop, ymid = r.ymid, ybot = r.ybot;
    const int y_first = r.y_first, y_last = r.y_last;
    const Bounds &bb = r.bb;

    // Perspective and the filter take the one-pixel loop; the rest draws
    // eight pixels at a time, but for rows that may feed their own texture.
    constexpr bool fast = !P && S != kBilinear;
    constexpr int SD = S < kBilinear ? S : 0;
    const Pen given = current_pen();
    const Pen pen = kOpaque ? opaque_pen(given) : given;
    const float o = S == kBilinear ? filter_offset(t.scale) : 0.0f;
    Tint tint = tint_of(in.shade);
    // Modulated per pixel: a raw shaded input takes the flat-textured road
    // (sw_draw_shaded_textured_triangle).
    if (K == kShadedTextured) tint.plain = false;
        // An edge of no height gets attributes no row reads.
    EdgeAttrs ea_long, ea_upper, ea_lower;
    if (fast) {
        ea_long = edge_attrs<K>(in, top, bot);
        ea_upper = edge_attrs<K>(in, top, mid);
        ea_lower = edge_attrs<K>(in, mid, bot);
    } else {
        ea_long = ea_upper = ea_lower = EdgeAttrs{};
    }
    // The vertices' columns, read once for the feedback test and the walk.
    const int x_min = imin(xs[0], imin(xs[1], xs[2])), x_max = imax(xs[0], imax(xs[1], xs[2]));
    const bool on_vram = t.pixels == g_sw.vram;
    bool may_feed = false;
    if (fast && K >= kTextured && on_vram) {
        const int x_lo = imax(x_min, bb.x1);
        const int x_hi = imin(x_max, bb.x2 + 1);
        may_feed = x_lo < x_hi && box_feeds_texture(in.tex, y_first, y_last, x_lo, x_hi);
    }
    // Only the rows that cannot feed the texture read the sampler (a row
    // that may feed samples in.tex pixel by pixel, never smp): a 4-bit
    // page's palette holds for all of them.
    const Sampler smp = sampler_of(in.tex, fast && S == 0);
    const RowTerms rt = row_terms(r, xs, ea_long, ea_upper, ea_lower);
    // The terms of the half the walk is in (see walk_rows' turn).
    HalfTerms half = y_first < ymid ? rt.upper : rt.lower;
    uint16_t *const pixels = t.pixels;
    const int width = t.width;
    // Whether written rows are marked dirty (marks_rows), asked once.
    const bool mark = fast ? kMark : on_vram && g_psx_vram_dirty_tracking;

    // The AVX2 build's rows of two to four pixels wait for a second to be
    // drawn with (short_pair); none waits while held.row is null.
    ShortRow held{};
    // Generic, so that the baseline build never makes it.
    auto pair_rows = [&](const auto &a, const auto &b) __attribute__((always_inline)) {
        const int w = short_pair<K, SD, W>(smp, tint, pen, a, b);
        if (mark) {
            if (w & 1) gpu_vram_dirty_mark_row_impl(a.y);
            if (w & 2) gpu_vram_dirty_mark_row_impl(b.y);
        }
    };

    // Drawn from two walks (with and without the cut to the bounds), and
    // inline in both: an out-of-line row would pass every term through
    // memory.
    // fits: std::true_type when every group lies within the surface.
    // feeds: std::true_type for a triangle that may feed its own texture
    // (may_feed), whose rows are all drawn pixel by pixel, in order.
    auto draw_row = [&](int y, uint16_t *px, v4i num, bool upper, bool long_left, int left, int right, int xa, int xb,
                        auto fits, auto feeds)
                        __attribute__((always_inline)) {
        constexpr bool kFits = decltype(fits)::value;
        uint16_t *row = px;
        if (fast) {
            if constexpr (decltype(feeds)::value) {
                if (fed_row<K, SD>(in, pen, row, xa, xb, left, right, half, num) && mark)
                    gpu_vram_dirty_mark_row_impl(y);
                return;
            } else {
                // Both sides' edge fractions in one division, as the one-row
                // formula takes them; the half's terms are sorted into the
                // span's ends already.
                SideAttrs L, R;
                row_sides<K>(half, num, &L, &R);
                if constexpr (kAvx2) {
                    const int n = xb - xa;
                    if (n > 1 && n <= 4 && (kFits || xa + 4 <= width)) {
                        const ShortRow cur{row, y, xa, n, left, right, L, R};
                        if (!held.row) {
                            held = cur;
                        } else {
                            pair_rows(held, cur);
                            held.row = nullptr;
                        }
                        return;
                    }
                }
                if (xb - xa == 1) {
                    // One pixel reads what it writes before the write.
                    if (one_texel<K, SD, W>(in.tex, smp.page_rows, in.shade, pen, row + xa, xa, left, right, L, R) &&
                        mark)
                        gpu_vram_dirty_mark_row_impl(y);
                    return;
                }
                if (fast_row<K, SD, W, kFits>(t, smp, tint, pen, row, xa, xb, left, right, L, R) && mark)
                    gpu_vram_dirty_mark_row_impl(y);
                return;
            }
        }
        Attr al, as;
        edge_attr<K, P>(in, top, bot, (float)(y - ytop) / (float)(ybot - ytop), &al);
        if (upper)
            edge_attr<K, P>(in, top, mid, (float)(y - ytop) / (float)(ymid - ytop), &as);
        else
            edge_attr<K, P>(in, mid, bot, (float)(y - ymid) / (float)(ybot - ymid), &as);
        const Attr &L = long_left ? al : as;
        const Attr &R = long_left ? as : al;
        if (pixel_row<K, P, S>(in, pen, o, row, xa, xb, left, right, L, R) && mark) gpu_vram_dirty_mark_row_impl(y);
    };
    // clip: std::true_type when spans need the cut to the bounds (and so
    // groups may run past the surface).
    auto turn = [&] { half = rt.lower; };
    auto walk = [&](auto clip, auto feeds, auto fixed) __attribute__((always_inline)) {
        constexpr bool kClip = decltype(clip)::value;
        walk_rows<false, kClip, kEitherSide, decltype(fixed)::value>(
            xs, r, rt.top_upper, rt.top_lower, pixels, width,
            [&](int y, uint16_t *px, v4i num, bool upper, bool long_left, int left, int right, int xa, int xb)
                __attribute__((always_inline)) {
                    draw_row(y, px, num, upper, long_left, left, right, xa, xb, std::bool_constant<!kClip>{},
                             feeds);
                },
            turn);
    };
    // Vertices too far apart for the fixed-point walk take the exact one.
    if (!fixed_walk_fits(r, x_min, x_max)) {
        if (may_feed)
            walk(std::true_type{}, std::true_type{}, std::false_type{});
        else
            walk(std::true_type{}, std::false_type{}, std::false_type{});
    } else if (may_feed)
        walk(std::true_type{}, std::true_type{}, std::true_type{});
    else if (within_columns(x_min, x_max, bb, width))
        walk(std::false_type{}, std::false_type{}, std::true_type{});
    else
        walk(std::true_type{}, std::false_type{}, std::true_type{});
    if constexpr (kAvx2) {
        if (held.row) pair_rows(held, held);
    }
}

// A Gouraud row of the AVX2 build: each group's eight lanes in one 256-bit
// vector per channel, by the same conversions, division, multiply,
// truncation and add per lane as the four-lane groups of fast_group, so
// the same colours. kFits: every group lies within the surface.
template <bool kFits>
[[gnu::always_inline]] inline bool gouraud_row(const Pen &pen, uint16_t *row, int width, int xa, int xb, int left,
                                               int right, v4i lc, v4i rc) {
    const __m256 span = _mm256_set1_ps((float)(right - left));
    // Each channel's left end and difference in all eight lanes: both
    // halves the same, then the channel's lane spread within each.
    const __m256i c2 = _mm256_broadcastsi128_si256((__m128i)lc);
    const __m256 d = _mm256_castsi256_ps(
        _mm256_broadcastsi128_si256(_mm_castps_si128(_mm_cvtepi32_ps((__m128i)(rc - lc)))));
    const __m256i cr = _mm256_shuffle_epi32(c2, 0x00), cg = _mm256_shuffle_epi32(c2, 0x55),
                  cb = _mm256_shuffle_epi32(c2, 0xAA);
    const __m256 dr = _mm256_permute_ps(d, 0x00), dg = _mm256_permute_ps(d, 0x55), db = _mm256_permute_ps(d, 0xAA);
    __m256i i = _mm256_add_epi32(_mm256_set1_epi32(xa - left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    auto group = [&](int base, int n, auto all) __attribute__((always_inline)) {
        const __m256 f = _mm256_div_ps(_mm256_cvtepi32_ps(i), span);
        const __m256i r = _mm256_add_epi32(cr, _mm256_cvttps_epi32(_mm256_mul_ps(dr, f)));
        const __m256i g = _mm256_add_epi32(cg, _mm256_cvttps_epi32(_mm256_mul_ps(dg, f)));
        const __m256i b = _mm256_add_epi32(cb, _mm256_cvttps_epi32(_mm256_mul_ps(db, f)));
        const __m256i px = _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 5)), _mm256_slli_epi32(b, 10));
        const v8hi c = (v8hi)_mm_packs_epi32(_mm256_castsi256_si128(px), _mm256_extracti128_si256(px, 1));
        const v8hi live = live_lanes(n);
        return group_at<kFits>(row, base, n, width,
                               [&](uint16_t *p) { return put_flat8<decltype(all)::value>(p, c, live, pen); });
    };
    // Most rows are one or two groups: no loop for them.
    if (xb - xa <= 8) return group(xa, xb - xa, std::false_type{}) != 0;
    if (xb - xa <= 16) {
        const int a = group(xa, 8, std::true_type{});
        i = _mm256_add_epi32(i, _mm256_set1_epi32(8));
        return (a | group(xa + 8, xb - xa - 8, std::false_type{})) != 0;
    }
    int wrote = 0;
    for (int base = xa;;) {
        wrote |= group(base, imin(8, xb - base), std::false_type{});
        base += 8;
        if (base >= xb) break;
        i = _mm256_add_epi32(i, _mm256_set1_epi32(8));
    }
    return wrote != 0;
}
// Rows whose last group would run past the surface's right edge, out of
// line.
template <int> [[gnu::noinline]] bool gouraud_row_edge(const Pen &pen, uint16_t *row, int width, int xa, int xb,
                                                       int left, int right, v4i lc, v4i rc) {
    return gouraud_row<false>(pen, row, width, xa, xb, left, right, lc, rc);
}

// The weights that join a pixel's 5-bit channels (red, green, blue, 0)
// packed to 16 bits by a multiply-add, in every 64 bits.
alignas(32) constexpr int16_t kJoinWeights[16] = {1, 32, 1024, 0, 1, 32, 1024, 0, 1, 32, 1024, 0, 1, 32, 1024, 0};
// A pixel's 5-bit channels in lanes red, green, blue as one colour: the
// AVX2 build packs them and joins them by a multiply-add and a pairwise
// add (as gouraud_short_opaque), the baseline build by shifts.
[[gnu::target("avx2")]] inline int joined_channels_avx2(v4i c) {
    const __m128i m = _mm_madd_epi16(_mm_packs_epi32((__m128i)c, (__m128i)c),
                                     _mm_load_si128(reinterpret_cast<const __m128i *>(kJoinWeights)));
    return _mm_cvtsi128_si32(_mm_hadd_epi32(m, m));
}
inline int joined_channels(v4i c) {
    if constexpr (kAvx2) return joined_channels_avx2(c);
    const __m128i h = (__m128i)c;
    return _mm_extract_epi16(h, 0) | _mm_extract_epi16(h, 2) << 5 | _mm_extract_epi16(h, 4) << 10;
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i channels_at(__m256i c, __m256 d, __m256i k, __m256 span) {
    return _mm256_add_epi32(c, _mm256_cvttps_epi32(_mm256_mul_ps(d, _mm256_div_ps(_mm256_cvtepi32_ps(k), span))));
}
// An opaque Gouraud row of two to four pixels, a pixel's three channels
// in each 128-bit half (lanes red, green, blue, 0) by the same conversion,
// division, multiply, truncation and add per channel as gouraud_row's
// groups, so the same colours; the channels join by a multiply-add of
// them packed (kJoinWeights) and a pairwise add, and the pixels
// are stored as they are, a short row needing no group's blend.
[[gnu::target("avx2")]] inline void gouraud_short_opaque(uint16_t *row, int xa, int xb, int left, int right, v4i lc,
                                                         v4i rc) {
    const int n = xb - xa;
    const __m256 span = _mm256_set1_ps((float)(right - left));
    const __m128 d4 = _mm_cvtepi32_ps((__m128i)(rc - lc));
    const __m256 d = _mm256_insertf128_ps(_mm256_castps128_ps256(d4), d4, 1);
    const __m256i c = _mm256_broadcastsi128_si256((__m128i)lc);
    const __m256i i = _mm256_add_epi32(_mm256_set1_epi32(xa - left), _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
    // Pixels 0 and 1 in the halves of c01, 2 and 3 in those of c23; a row of
    // two packs its pair twice.
    const __m256i c01 = channels_at(c, d, i, span);
    const __m256i c23 = n > 2 ? channels_at(c, d, _mm256_add_epi32(i, _mm256_set1_epi32(2)), span) : c01;
    const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i *>(kJoinWeights));
    // Halves' words: pixels 0, 2 (low) and 1, 3 (high), each joined into a
    // 32-bit lane (a set mask bit, riding in red, makes it negative: it
    // packs back to 16 bits with bit 15 set), then in order.
    const __m256i m = _mm256_madd_epi16(_mm256_packs_epi32(c01, c23), w);
    const __m256i j = _mm256_packs_epi32(_mm256_hadd_epi32(m, m), m);
    const __m128i px = _mm_unpacklo_epi16(_mm256_castsi256_si128(j), _mm256_extracti128_si256(j, 1));
    uint16_t *const p = row + xa;
    if (n == 4) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), px);
        return;
    }
    _mm_storeu_si32(p, px);
    if (n == 3) p[2] = (uint16_t)_mm_extract_epi16(px, 2);
}

// Untextured triangles (K flat or Gouraud): the rows, pixels and colours
// of the textured loop, without its sampler, tint and feedback test, and
// with whether written rows are marked dirty asked once. kOpaque: the pen
// neither blends nor checks the mask, so every row with pixels writes and
// the pixel writes need no test of either. kMark: written rows are marked
// dirty (marks_rows), a constant of the rows' loops rather than a test in
// each.
template <int K, bool kOpaque, bool kMark>
void raster_plain_pen(const SwRasterTarget &t, const TriInput &in, const int xs[3], const int ys[3], const Pen given) {
    TriRows r;
    if (!tri_rows(t, ys, &r)) return;
    const int top = r.top, mid = r.mid, bot = r.bot, ytop = r.ytop, ymid = r.ymid, ybot = r.ybot;
    // An opaque Gouraud pen's mask bit rides in the colours: the red lane
    // of both ends starts 32768 lower, so every pixel's joined 32-bit lane
    // is negative and packs to its 16 bits with bit 15 set (the ends'
    // difference is unchanged), and the writes add nothing.
    constexpr bool kFoldSet = K == kGouraud && kOpaque;
    const Pen pen = kOpaque ? Pen{0, given.mode, 0, kFoldSet ? (uint16_t)0 : given.set} : given;
    const int top_bit = kFoldSet && given.set ? -32768 : 0;
    constexpr bool mark = kMark;
    const Sampler smp{};
    const Tint tint{};
    const v8hi flat_c = splat_h(K == kFlat ? in.color & 0x7FFF : 0);
    EdgeAttrs ea_long, ea_upper, ea_lower;
    if (K == kGouraud) {
        ea_long = edge_attrs<K>(in, top, bot, top_bit);
        ea_upper = edge_attrs<K>(in, top, mid, top_bit);
        ea_lower = edge_attrs<K>(in, mid, bot, top_bit);
    } else {
        ea_long = ea_upper = ea_lower = EdgeAttrs{};
    }
    // The AVX2 build's Gouraud rows take both sides from these (side_pair_at).
    SidePair pair_upper{}, pair_lower{};
    if constexpr (kAvx2 && K == kGouraud) {
        pair_upper = side_pair(ea_long, ea_upper);
        pair_lower = side_pair(ea_long, ea_lower);
    }
    const v4f den_upper = v4f{(float)(ybot - ytop), (float)(ymid - ytop), 1, 1};
    const v4f den_lower = v4f{(float)(ybot - ytop), (float)(ybot - ymid), 1, 1};
    uint16_t *const pixels = t.pixels;
    const int width = t.width;
    // Rows of the edges' starts: y less these is the numerator of each fraction.
    const v4i top_upper = v4i{ytop, ytop, 0, 0}, top_lower = v4i{ytop, ymid, 0, 0};
    // The AVX2 build's Gouraud rows within fixed_walk_fits take the
    // numerators as floats spread over side_pair_at's halves (numerators),
    // and their denominators the same way: each row's division then gives
    // both fractions in the lanes that take them.
    constexpr bool kSpread = kAvx2 && K == kGouraud;
    struct Spread {
        v8f top_upper, top_lower, den_upper, den_lower;
    } spread{};
    if constexpr (kSpread) {
        const float ft = (float)ytop, fm = (float)ymid, dl = (float)(ybot - ytop), du = (float)(ymid - ytop),
                    dw = (float)(ybot - ymid);
        spread = Spread{v8f{ft, ft, ft, ft, ft, ft, ft, ft}, v8f{ft, ft, ft, ft, fm, fm, fm, fm},
                        v8f{dl, dl, dl, dl, du, du, du, du}, v8f{dl, dl, dl, dl, dw, dw, dw, dw}};
    }
    // Inline in both walks, as the textured rows.
    auto draw_row = [&](int y, uint16_t *px, auto num, auto upper, bool long_left, int left, int right, int xa, int xb,
                        auto fits)
                        __attribute__((always_inline)) {
        constexpr bool kFits = decltype(fits)::value;
        uint16_t *row = px;
        bool wrote = false;
        if (K == kFlat) {
            wrote = flat_span(t, row, xa, xb, flat_c, pen);
        } else {
            constexpr bool kSpreadNum = std::is_same_v<decltype(num), v8f>;
            v4f k{};
            if constexpr (!kSpreadNum) k = __builtin_convertvector(num, v4f) / (upper ? den_upper : den_lower);
            const EdgeAttrs &es = upper ? ea_upper : ea_lower;
            SideAttrs L{}, R{};
            if constexpr (kAvx2) {
                // Both sides at once (side_pair_at), the long edge's in the
                // low half.
                v8i both;
                if constexpr (kSpreadNum)
                    both = side_pair_at(upper ? pair_upper : pair_lower,
                                        num / (upper ? spread.den_upper : spread.den_lower));
                else
                    both = side_pair_at(upper ? pair_upper : pair_lower, k);
                const v4i lo = low_half(both), hi = high_half(both);
                L.c = long_left ? lo : hi;
                R.c = long_left ? hi : lo;
            } else {
                L = side_at<K>(long_left ? ea_long : es, long_left ? k[0] : k[1]);
            }
            // The baseline build makes the right side only where a row reads it.
            auto right_side = [&]() __attribute__((always_inline)) {
                if constexpr (!kAvx2) R = side_at<K>(long_left ? es : ea_long, long_left ? k[1] : k[0]);
            };
            if (xb - xa == 1) {
                // One pixel (a fifth of a typical frame's Gouraud rows): the
                // group's formula on its three channels at once, and at the
                // span's left end (fraction 0) the left side's own colour.
                v4i c = L.c;
                if (xa != left) {
                    right_side();
                    const float f = (float)(xa - left) / (float)(right - left);
                    c += __builtin_convertvector(__builtin_convertvector(R.c - L.c, v4f) * splat(f), v4i);
                }
                const int px = joined_channels(c);
                if (kOpaque)
                    row[xa] = (uint16_t)px; // the set mask bit rides in the red lane
                else
                    wrote = put_flat(row + xa, (uint16_t)px, pen);
            } else {
                right_side();
                bool wide = false;
                if constexpr (kAvx2) {
                    // Rows of more than one four-lane group take the eight-lane
                    // vectors; the shorter ones gain nothing by them, and an
                    // opaque pen's take gouraud_short_opaque (two pixels a
                    // vector, stored at once).
                    if (kOpaque && xb - xa <= 4) {
                        wide = true;
                        gouraud_short_opaque(row, xa, xb, left, right, L.c, R.c);
                    } else if (xb - xa > 4) {
                        wide = true;
                        wrote = kFits || xb + 7 <= width
                                    ? gouraud_row<true>(pen, row, width, xa, xb, left, right, L.c, R.c)
                                                : gouraud_row_edge<0>(pen, row, width, xa, xb, left, right, L.c, R.c);
                    }
                }
                if (!wide) wrote = fast_row<K, 0, false, kFits>(t, smp, tint, pen, row, xa, xb, left, right, L, R);
            }
        }
        if ((kOpaque || wrote) && mark) gpu_vram_dirty_mark_row_impl(y);
    };
    // As the textured walk; the split walk knows its half in each loop, so
    // nothing turns, and the long edge's side is known for the whole
    // triangle, so no row asks which end is which.
    auto walk = [&](auto clip, auto order, auto fixed) __attribute__((always_inline)) {
        constexpr bool kClip = decltype(clip)::value, kFixed = decltype(fixed)::value;
        auto row = [&](int y, uint16_t *px, auto num, auto upper, bool long_left, int left, int right, int xa, int xb)
                       __attribute__((always_inline)) {
                           draw_row(y, px, num, upper, long_left, left, right, xa, xb, std::bool_constant<!kClip>{});
                       };
        if constexpr (kSpread && kFixed)
            walk_rows<true, kClip, decltype(order)::value, kFixed>(xs, r, spread.top_upper, spread.top_lower, pixels,
                                                                   width, row, [] {});
        else
            walk_rows<true, kClip, decltype(order)::value, kFixed>(xs, r, top_upper, top_lower, pixels, width, row,
                                                                   [] {});
    };
    auto walk_sides = [&](auto clip) __attribute__((always_inline)) {
        if (long_edge_left(r, xs))
            walk(clip, std::integral_constant<int, kLongLeft>{}, std::true_type{});
        else
            walk(clip, std::integral_constant<int, kLongRight>{}, std::true_type{});
    };
    const int x_min = imin(xs[0], imin(xs[1], xs[2])), x_max = imax(xs[0], imax(xs[1], xs[2]));
    // Vertices too far apart for the fixed-point walk take the exact one,
    // each row asking which end is which (vertices within the bounds'
    // columns are near enough across).
    if (within_columns(x_min, x_max, r.bb, width) && fixed_walk_rows_fit(r))
        walk_sides(std::false_type{});
    else if (fixed_walk_fits(r, x_min, x_max))
        walk_sides(std::true_type{});
    else
        walk(std::true_type{}, std::integral_constant<int, kEitherSide>{}, std::false_type{});
}

template <int K, bool kMark>
void raster_plain_marked(const SwRasterTarget &t, const TriInput &in, const int xs[3], const int ys[3]) {
    const Pen pen = current_pen();
    if (pen_is_opaque(pen))
        raster_plain_pen<K, true, kMark>(t, in, xs, ys, pen);
    else
        raster_plain_pen<K, false, kMark>(t, in, xs, ys, pen);
}
template <int K> void raster_plain(const SwRasterTarget &t, const TriInput &in, const int xs[3], const int ys[3]) {
    if (marks_rows(t))
        raster_plain_marked<K, true>(t, in, xs, ys);
    else
        raster_plain_marked<K, false>(t, in, xs, ys);
}

template <int K, bool P, bool kOpaque, bool W, bool kMark>
void raster_by_depth_marked(const SwRasterTarget &t, const TriInput &in, const int xs[3], const int ys[3]) {
    if (in.tex.depth == 2)
        raster_triangle<K, P, 2, kOpaque, W, kMark>(t, in, xs, ys);
    else if (in.tex.depth == 1)
        raster_triangle<K, P, 1, kOpaque, W, kMark>(t, in, xs, ys);
    else
        raster_triangle<K, P, 0, kOpaque, W, kMark>(t, in, xs, ys);
}
template <int K, bool P, bool kOpaque, bool W>
void raster_by_depth_window(const SwRasterTarget &t, const TriInput &in, const int xs[3], const int ys[3]) {
    if (!P && marks_rows(t))
        raster_by_depth_marked<K, P, kOpaque, W, !P>(t, in, xs, ys);
    else
        raster_by_depth_marked<K, P, kOpaque, W, false>(t, in, xs, ys);
}

template <int K, bool P, bool kOpaque>
void raster_by_depth(const SwRasterTarget &t, const TriInput &in, const int xs[3], const int ys[3]) {
    // Perspective takes the one-pixel loop, which masks every texel anyway.
    if constexpr (!P) {
        if (!in.tex.window) {
            raster_by_depth_window<K, P, kOpaque, false>(t, in, xs, ys);
            return;
        }
    }
    raster_by_depth_window<K, P, kOpaque, true>(t, in, xs, ys);
}

template <int K, bool P>
void raster_sampled(const SwRasterTarget &t, const TriInput &in, const int xs[3], const int ys[3]) {
    if (g_sw.texture_filter) {
        raster_triangle<K, P, kBilinear, false, true, false>(t, in, xs, ys);
        return;
    }
    // The eight-pixel loop without the pen's tests when it has none.
    if constexpr (!P) {
        if (pen_is_opaque(current_pen())) {
            raster_by_depth<K, P, true>(t, in, xs, ys);
            return;
        }
    }
    raster_by_depth<K, P, false>(t, in, xs, ys);
}

template <int K> void raster_any(const SwRasterTarget &t, const TriInput &in, const int xs[3], const int ys[3]) {
    if constexpr (K == kFlat || K == kGouraud)
        raster_plain<K>(t, in, xs, ys);
    else if (g_sw.perspective_valid)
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

// The high-resolution and wide passes of a triangle, out of line: most
// triangles have neither, and their 1x road then keeps no registers for
// these.
template <int K> [[gnu::noinline]] void draw_triangle_passes(const TriInput &in) {
    SwRasterTarget t;
    int xs[3], ys[3];
    if (target_hr(&t)) {
        const int s = t.scale;
        for (int i = 0; i < 3; i++) {
            xs[i] = g_sw.precise_valid ? round_16_16((int64_t)s * g_sw.precise_x16[i]) : s * in.x[i];
            ys[i] = g_sw.precise_valid ? round_16_16((int64_t)s * g_sw.precise_y16[i]) : s * in.y[i];
        }
        raster_any<K>(t, in, xs, ys);
    }
    if (target_wide(&t)) {
        const int s = t.scale, d = wide_shift();
        if (g_sw.precise_valid) {
            for (int i = 0; i < 3; i++) {
                xs[i] = round_16_16((int64_t)s * g_sw.precise_x16[i]) + s * d;
                ys[i] = round_16_16((int64_t)s * g_sw.precise_y16[i]);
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

template <int K> void draw_triangle(TriInput &in, const int u[3], const int v[3]) {
    if (K >= kTextured) {
        if (!g_sw.vram || doubled_area(in.x, in.y) == 0) goto done;
        in.tex = tex_page(in.texpage, in.clut_x, in.clut_y);
        if (g_sw.texture_filter) tri_uv_limits(in.x, in.y, u, v, g_sw.perspective_valid, g_sw.uv_lim);
        if (g_sw.perspective_valid) {
            for (int i = 0; i < 3; i++) {
                in.q[i] = g_sw.perspective_q[i];
                in.uq[i] = in.at[i][0] * in.q[i];
                in.vq[i] = in.at[i][1] * in.q[i];
            }
        }
    }
    if (g_sw.vram) raster_any<K>(target_1x(), in, in.x, in.y);
    if (g_sw.hr || g_sw_wide.cur) draw_triangle_passes<K>(in);
done:
    g_sw.precise_valid = 0;
    g_sw.perspective_valid = 0;
}

void split15(uint16_t c, int out[3]) {
    out[0] = c & 31;
    out[1] = (c >> 5) & 31;
    out[2] = (c >> 10) & 31;
}

// The three Gouraud colours' 5-bit channels as the rows' lanes: a colour
// in each 16-bit lane, its field moved to the top of the lane by a
// multiply and shifted down, then widened to 32 bits.
void gouraud_lanes(TriInput *in, uint16_t c0, uint16_t c1, uint16_t c2) {
    // Lanes 3 and 7 are multiplied by 0.
    const v8hu up = v8hu{2048, 64, 2, 0, 2048, 64, 2, 0};
    const __m128i c10 = _mm_cvtsi32_si128(c0 | c1 << 16), c22 = _mm_cvtsi32_si128(c2);
    const __m128i c0011 = _mm_unpacklo_epi16(c10, c10);
    const v8hu f01 = ((v8hu)_mm_unpacklo_epi32(c0011, c0011) * up) >> 11;
    const v8hu f2 = ((v8hu)_mm_shufflelo_epi16(c22, 0) * up) >> 11;
    const __m128i zero = _mm_setzero_si128();
    in->cv[0] = (v4i)_mm_unpacklo_epi16((__m128i)f01, zero);
    in->cv[1] = (v4i)_mm_unpackhi_epi16((__m128i)f01, zero);
    in->cv[2] = (v4i)_mm_unpacklo_epi16((__m128i)f2, zero);
}


void tri_vertices(TriInput *in, int x0, int y0, int x1, int y1, int x2, int y2) {
    in->x[0] = x0;
    in->y[0] = y0;
    in->x[1] = x1;
    in->y[1] = y1;
    in->x[2] = x2;
    in->y[2] = y2;
}

// The vertices of a textured input; its texels, page, shade and (shaded)
// colours are the caller's to set, and what the kind never reads (the
// other colours, the perspective terms until draw_triangle sets them) is
// left unset rather than cleared for every triangle.
TriInput tri_input(int x0, int y0, int x1, int y1, int x2, int y2) {
    TriInput in;
    tri_vertices(&in, x0, y0, x1, y1, x2, y2);
    return in;
}

// The texels, and for the shaded kind (c not null) the 24-bit colours'
// 5-bit channels, of the three vertices.
void tri_texels(TriInput *in, const int u[3], const int v[3], const int *c, uint16_t clut_x, uint16_t clut_y,
                uint16_t texpage) {
    if (!c) { // a flat-textured input reads no colours and no blue
#pragma GCC unroll 3
        for (int i = 0; i < 3; i++) in->at[i] = __builtin_convertvector(v4i{u[i], v[i], 0, 0}, v4f);
    } else {
        // Built as lanes across the vertices, then turned to one vector per
        // vertex: u v red green, and blue with three zeros.
        const __m128i uu = (__m128i)v4i{u[0], u[1], u[2], 0}, vv = (__m128i)v4i{v[0], v[1], v[2], 0};
        const v4i cv = v4i{c[0], c[1], c[2], 0}, c31 = lanes32<31>();
        const __m128i r = (__m128i)((cv >> 3) & c31), g = (__m128i)((cv >> 11) & c31);
        const __m128i uv01 = _mm_unpacklo_epi32(uu, vv), rg01 = _mm_unpacklo_epi32(r, g);
        in->at[0] = __builtin_convertvector((v4i)_mm_unpacklo_epi64(uv01, rg01), v4f);
        in->at[1] = __builtin_convertvector((v4i)_mm_unpackhi_epi64(uv01, rg01), v4f);
        in->at[2] = __builtin_convertvector(
            (v4i)_mm_unpacklo_epi64(_mm_unpackhi_epi32(uu, vv), _mm_unpackhi_epi32(r, g)), v4f);
        // Lane 3 of b is 0: shifting in zeros leaves the other lanes 0.
        const v4f b = __builtin_convertvector((cv >> 19) & c31, v4f);
        const v4i first = v4i{-1, 0, 0, 0};
        in->blue[0] = (v4f)((v4i)b & first);
        in->blue[1] = (v4f)((v4i)_mm_srli_si128((__m128i)b, 4) & first);
        in->blue[2] = (v4f)_mm_srli_si128((__m128i)b, 8);
    }
    in->clut_x = clut_x;
    in->clut_y = clut_y;
    in->texpage = texpage;
}

// ---- rectangles ----------------------------------------------------------

// The rows of a clipped flat fill wider than one group, out of line, so
// that the small rectangles' road keeps no registers for them.
[[gnu::noinline]] void flat_rect_rows(const SwRasterTarget &t, int x0, int x1, int y0, int y1, v8hi c,
                                      const Pen &pen) {
    for (int y = y0; y < y1; y++)
        if (flat_span(t, t.pixels + (int64_t)y * t.width, x0, x1, c, pen)) mark_row(t, y);
}

// Flat fill of columns x0 .. x1 - 1 and rows y0 .. y1 - 1, clipped.
void raster_flat_rect(const SwRasterTarget &t, int x0, int x1, int y0, int y1, uint16_t color) {
    const Bounds bb = bounds_of(t);
    x0 = imax(x0, bb.x1);
    x1 = imin(x1, bb.x2 + 1);
    y0 = imax(y0, bb.y1);
    y1 = imin(y1, bb.y2 + 1);
    if (x0 >= x1) return;
    const Pen pen = current_pen();
    const v8hi c = splat_h(color & 0x7FFF);
    const int width = t.width;
    if (x1 - x0 <= 8 && x0 + 8 <= width) {
        // One group a row, the same lanes on every row (small rectangles:
        // markers, particles); an opaque pen writes every row. The row
        // pointer steps by the width held in a local: the group stores
        // could otherwise be taken to change it.
        const v8hi live = live_lanes(x1 - x0);
        const bool mark = marks_rows(t);
        uint16_t *p = t.pixels + (int64_t)y0 * width + x0;
        if (pen_is_opaque(pen)) {
            const Pen opaque = opaque_pen(pen);
            for (int y = y0; y < y1; y++, p += width) {
                put_flat8(p, c, live, opaque);
                if (mark) gpu_vram_dirty_mark_row_impl(y);
            }
        } else {
            for (int y = y0; y < y1; y++, p += width)
                if (put_flat8(p, c, live, pen) && mark) gpu_vram_dirty_mark_row_impl(y);
        }
        return;
    }
    flat_rect_rows(t, x0, x1, y0, y1, c, pen);
}

// ---- sprites drawn as runs of texels ----------------------------------------
//
// At 1x, unflipped and outside any texture window, a sprite row reads the
// texels of one texture row in order, one a pixel. Its 4- and 8-bit
// indices come from one word load a group of eight and its palette is one
// run of VRAM; the draw area cut and the group count are the same on
// every row, so only the last group of a row may be partial.

// The eight lanes in reverse order.
inline v8hi reverse8(v8hi r) {
    const __m128i q = _mm_shufflehi_epi16(_mm_shufflelo_epi16((__m128i)r, 0x1B), 0x1B);
    return (v8hi)_mm_shuffle_epi32(q, 0x4E);
}

// Texels ut .. ut + 7 of a texture row, or ut + 7 down to ut when
// Flip: texels points at texel ut's word (4-bit: its byte, and nib is 4
// when that texel is the high nibble), clut at the palette's first entry
// and pal its bytes (4-bit, the AVX2 build).
template <int D, bool Flip>
[[gnu::always_inline]] inline v8hi sprite_texels8(const uint8_t *texels, int nib, const uint16_t *clut,
                                                  const PaletteBytes &pal) {
    constexpr int l0 = Flip ? 7 : 0, l1 = Flip ? 6 : 1, l2 = Flip ? 5 : 2, l3 = Flip ? 4 : 3;
    constexpr int l4 = Flip ? 3 : 4, l5 = Flip ? 2 : 5, l6 = Flip ? 1 : 6, l7 = Flip ? 0 : 7;
    v8hi r;
    if (D == 2) {
        __builtin_memcpy(&r, texels, 16);
        return Flip ? reverse8(r) : r;
    }
    __m128i g = _mm_setzero_si128();
    if (D == 1) {
        // The index bytes straight from memory, one a lane.
        g = _mm_insert_epi16(g, clut[texels[l0]], 0);
        g = _mm_insert_epi16(g, clut[texels[l1]], 1);
        g = _mm_insert_epi16(g, clut[texels[l2]], 2);
        g = _mm_insert_epi16(g, clut[texels[l3]], 3);
        g = _mm_insert_epi16(g, clut[texels[l4]], 4);
        g = _mm_insert_epi16(g, clut[texels[l5]], 5);
        g = _mm_insert_epi16(g, clut[texels[l6]], 6);
        g = _mm_insert_epi16(g, clut[texels[l7]], 7);
        return (v8hi)g;
    }
    uint64_t w;
    __builtin_memcpy(&w, texels, 8);
    w >>= nib;
    const v8hi bytes = (v8hi)_mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)w), _mm_setzero_si128());
    // Each byte twice, then its low nibble (even lanes) or high nibble
    // (odd lanes) moved to the top of the word and shifted down.
    const v8hi pairs = (v8hi)_mm_unpacklo_epi16((__m128i)bytes, (__m128i)bytes);
    const v8hu up = v8hu{4096, 256, 4096, 256, 4096, 256, 4096, 256};
    const v8hi idx = (v8hi)(((v8hu)pairs * up) >> 12);
    if constexpr (kAvx2) return palette_lookup(pal, Flip ? reverse8(idx) : idx);
    g = _mm_insert_epi16(g, clut[_mm_extract_epi16((__m128i)idx, l0)], 0);
    g = _mm_insert_epi16(g, clut[_mm_extract_epi16((__m128i)idx, l1)], 1);
    g = _mm_insert_epi16(g, clut[_mm_extract_epi16((__m128i)idx, l2)], 2);
    g = _mm_insert_epi16(g, clut[_mm_extract_epi16((__m128i)idx, l3)], 3);
    g = _mm_insert_epi16(g, clut[_mm_extract_epi16((__m128i)idx, l4)], 4);
    g = _mm_insert_epi16(g, clut[_mm_extract_epi16((__m128i)idx, l5)], 5);
    g = _mm_insert_epi16(g, clut[_mm_extract_epi16((__m128i)idx, l6)], 6);
    g = _mm_insert_epi16(g, clut[_mm_extract_epi16((__m128i)idx, l7)], 7);
    return (v8hi)g;
}

// The raw, unblended, unchecked write of eight texels: a texel is the
// pixel (with the set mask bit) unless it is 0 or its lane is in dead.
// Returns the lanes kept.
[[gnu::always_inline]] inline v8hi sprite_put_plain8(uint16_t *p, v8hi tx, v8hi dead, v8hi set) {
    v8hi d;
    __builtin_memcpy(&d, p, 16);
    const v8hi keep = (tx == splat_h(0)) | dead;
    const v8hi out = tx | set;
    d = out ^ ((d ^ out) & keep);
    __builtin_memcpy(p, &d, 16);
    return keep;
}

// The write of eight sprite texels with source colours src: a texel is
// the pixel unless it is 0, its lane is in dead or (check) the pixel's
// mask bit is set; texels with bit 15 blend in mode M (none when M < 0).
// Returns the lanes kept.
template <int M> [[gnu::always_inline]] inline v8hi sprite_put8(uint16_t *p, v8hi tx, v8hi src, v8hi dead, bool check,
                                                                 v8hi set) {
    v8hi d;
    __builtin_memcpy(&d, p, 16);
    const v8hi zero = splat_h(0);
    v8hi keep = (tx == zero) | dead;
    if (check) keep |= d < zero;
    const v8hi top = tx & lanes16<-0x8000>();
    if (M >= 0) src = sel(tx < zero, blend8_in_place<M>(d, src), src);
    const v8hi out = src | top | set;
    d = out ^ ((d ^ out) & keep);
    __builtin_memcpy(p, &d, 16);
    return keep;
}

// Sixteen texels at once, for the AVX2 build's sprite rows (templates, so
// that the baseline build never makes them). Texels ut .. ut + 15 of a
// texture row, texels as sprite_texels8 takes them: 15-bit as one load;
// 4-bit by byte shuffles from the palette's bytes, the first index of
// each pair from the byte at texels (its nibble by shift a), the second
// from the byte at texels + next (by shift b), so that a run starting on
// a high nibble needs no wider shift (both loads within those of the
// pair's eight-lane groups); 8-bit as two groups of eight.
struct Nibbles16 {
    __m128i a, b; // shift counts: nib, then 4 - nib
    int next;     // 1 when the run starts on a high nibble, else 0
};
template <int D>
[[gnu::always_inline]] inline __m256i sprite_texels16(const uint8_t *texels, const Nibbles16 &nb, const uint16_t *clut,
                                                      const PaletteBytes &pal) {
    if constexpr (D == 2) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(texels));
    } else if constexpr (D == 1) {
        const __m128i lo = (__m128i)sprite_texels8<1, false>(texels, 0, clut, pal);
        const __m128i hi = (__m128i)sprite_texels8<1, false>(texels + 8, 0, clut, pal);
        return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    } else {
        const __m128i m = _mm_set1_epi8(15);
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(texels));
        const __m128i z = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(texels + nb.next));
        const __m128i idx = _mm_unpacklo_epi8(_mm_srl_epi16(x, nb.a) & m, _mm_srl_epi16(z, nb.b) & m);
        const __m128i lo = _mm_shuffle_epi8(pal.lo, idx), hi = _mm_shuffle_epi8(pal.hi, idx);
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi8(lo, hi)), _mm_unpackhi_epi8(lo, hi), 1);
    }
}

// sprite_put_plain8 for sixteen lanes, none dead: the lanes kept.
template <int D> [[gnu::always_inline]] inline __m256i sprite_put_plain16(uint16_t *p, __m256i tx, __m256i set) {
    __m256i *q = reinterpret_cast<__m256i *>(p);
    const __m256i keep = _mm256_cmpeq_epi16(tx, _mm256_setzero_si256());
    _mm256_storeu_si256(q, _mm256_blendv_epi8(_mm256_or_si256(tx, set), _mm256_loadu_si256(q), keep));
    return keep;
}

// How a sprite's rows write: kSpritePlain the texels' own colours with
// neither blending nor the mask check; kSpriteOpaque any colour, the mask
// checked as the pen says, no blending; 0 .. 3 blending in that mode.
constexpr int kSpritePlain = -2, kSpriteOpaque = -1;

// Rows k0 .. k1 - 1 of a sprite at 1x, columns x0 .. x0 + n - 1 of the
// target, texel ut0 of texture row (v + sv k) under column x0 and the
// texels stepping down from it when Flip. The caller
// has made sure no row writes a texel or palette entry the sprite reads,
// that the run neither wraps the page nor reads past VRAM's right edge,
// and that the palette does not wrap.
template <int D, int Road, bool Flip>
SW_ENTRY_SCALAR void sprite_run_rows(const SwRasterTarget &t, int x0, int y, int k0, int k1, int n, int ut0, int v, int sv,
                     const TexPage &tex, const Pen &given, const Tint &given_tint) {
    // Everything the rows use in locals: the group stores could otherwise
    // be taken to change the records they came from.
    const Pen pen{Road >= 0, Road >= 0 ? Road : 0, given.check, given.set};
    const Tint tint = given_tint;
    const int full = n >> 3, rest = n & 7, width = t.width;
    // Full groups end within the draw area; the partial one may reach
    // past the surface's right edge.
    const bool rest_fits = x0 + 8 * full + 8 <= width;
    const v8hi live = live_lanes(rest), none = splat_h(0), dead = ~live;
    const v8hi set = splat_h((int16_t)pen.set), all = ~none;
    const bool mark = marks_rows(t);
    const uint16_t *const clut = tex.clut_row + tex.clut_x;
    PaletteBytes pal{};
    if constexpr (kAvx2 && D == 0) pal = palette_bytes(tex.clut_row, tex.clut_x);
    // Bytes from a texture row's start to the first group's lowest texel
    // (below the page's first when flipped: the caller has checked it is
    // within the VRAM row), and the step between groups.
    constexpr int bytes8 = Flip ? -(D == 2 ? 16 : D == 1 ? 8 : 4) : D == 2 ? 16 : D == 1 ? 8 : 4;
    const int low = Flip ? ut0 - 7 : ut0;
    const int lead = D == 2 ? 2 * low : D == 1 ? low : low >> 1;
    const int nib = D == 0 ? 4 * (low & 1) : 0;
    const uint8_t *const page = reinterpret_cast<const uint8_t *>(tex.vram + tex.base_x) + lead;
    const int page_y = tex.page_y;
    Nibbles16 nb{};
    if constexpr (kAvx2 && D == 0) nb = Nibbles16{_mm_cvtsi32_si128(nib), _mm_cvtsi32_si128(4 - nib), nib >> 2};
    auto group = [&](uint16_t *p, const uint8_t *texels, v8hi gdead) __attribute__((always_inline)) -> v8hi {
        const v8hi tx = sprite_texels8<D, Flip>(texels, nib, clut, pal);
        if (Road == kSpritePlain) return sprite_put_plain8(p, tx, gdead, set);
        const v8hi src = tint.plain ? tx & lanes16<0x7FFF>() : modulate8(tx, tint.mr, tint.mg7, tint.mb2);
        return sprite_put8<Road>(p, tx, src, gdead, pen.check, set);
    };
    // marking: true, or std::false_type when no row is marked (the kept
    // lanes then go untracked).
    auto draw_row = [&](uint16_t *row, const uint8_t *texels, int k, auto marking) __attribute__((always_inline)) {
        v8hi kept = all;
        int g = 0;
        if constexpr (kAvx2 && !Flip) {
            // Sixteen lanes at a time: the plain road whole, the others by
            // halves through the eight-lane writes.
            const __m256i set16 = _mm256_set1_epi16((int16_t)pen.set);
            for (; g + 2 <= full; g += 2) {
                uint16_t *p = row + 8 * g;
                const __m256i tx = sprite_texels16<D>(texels + bytes8 * g, nb, clut, pal);
                if constexpr (Road == kSpritePlain) {
                    const __m256i keep = sprite_put_plain16<D>(p, tx, set16);
                    kept &= (v8hi)_mm256_castsi256_si128(keep) & (v8hi)_mm256_extracti128_si256(keep, 1);
                } else {
                    const v8hi t0 = (v8hi)_mm256_castsi256_si128(tx), t1 = (v8hi)_mm256_extracti128_si256(tx, 1);
                    auto put = [&](uint16_t *q, v8hi t) {
                        const v8hi src = tint.plain ? t & lanes16<0x7FFF>() : modulate8(t, tint.mr, tint.mg7, tint.mb2);
                        return sprite_put8<Road>(q, t, src, none, pen.check, set);
                    };
                    kept &= put(p, t0) & put(p + 8, t1);
                }
            }
        }
        for (; g < full; g++) kept &= group(row + 8 * g, texels + bytes8 * g, none);
        if (rest) {
            uint16_t *p = row + 8 * full;
            const uint8_t *tr = texels + bytes8 * full;
            if (rest_fits) {
                kept &= group(p, tr, dead);
            } else {
                alignas(16) uint16_t tmp[8] = {0, 0, 0, 0, 0, 0, 0, 0};
                for (int i = 0; i < rest; i++) tmp[i] = p[i];
                kept &= group(tmp, tr, dead);
                for (int i = 0; i < rest; i++) p[i] = tmp[i];
            }
        }
        if (marking && any_lane(~kept)) gpu_vram_dirty_mark_row_impl(y + k);
    };
    uint16_t *row = t.pixels + (int64_t)(y + k0) * width + x0;
    // A page's rows never pass VRAM's last (page_y is 0 or 256), so where
    // v does not wrap over the rows the texel row steps by a fixed stride.
    const int va = v + sv * k0, vb = v + sv * (k1 - 1);
    if (imin(va, vb) >= 0 && imax(va, vb) <= 255) {
        const uint8_t *texels = page + (size_t)(va + page_y) * (2 * kVramW);
        const int64_t stride = (int64_t)sv * (2 * kVramW);
        if constexpr (kAvx2 && !Flip && Road == kSpritePlain) {
            // Rows of sixteen plain texels (a whole 16-pixel sprite's): one
            // group a row, with nothing else held across the rows.
            if (n == 16) {
                const __m256i set16 = _mm256_set1_epi16((int16_t)pen.set);
                for (int k = k0; k < k1; k++, row += width, texels += stride) {
                    const __m256i keep = sprite_put_plain16<D>(row, sprite_texels16<D>(texels, nb, clut, pal), set16);
                    if (mark && _mm256_movemask_epi8(keep) != -1) gpu_vram_dirty_mark_row_impl(y + k);
                }
                return;
            }
        }
        if (mark)
            for (int k = k0; k < k1; k++, row += width, texels += stride) draw_row(row, texels, k, true);
        else
            for (int k = k0; k < k1; k++, row += width, texels += stride) draw_row(row, texels, k, std::false_type{});
        return;
    }
    for (int k = k0; k < k1; k++, row += width) {
        const int tv = (v + sv * k) & 255;
        draw_row(row, page + (size_t)((tv + page_y) & (kVramH - 1)) * (2 * kVramW), k, mark);
    }
}

template <int D, bool Flip>
void sprite_runs(const SwRasterTarget &t, int x0, int y, int k0, int k1, int n, int ut0, int v, int sv,
                 const TexPage &tex, const Pen &pen, const Tint &tint) {
    if (!pen.semi) {
        if (tint.plain && !pen.check)
            sprite_run_rows<D, kSpritePlain, Flip>(t, x0, y, k0, k1, n, ut0, v, sv, tex, pen, tint);
        else
            sprite_run_rows<D, kSpriteOpaque, Flip>(t, x0, y, k0, k1, n, ut0, v, sv, tex, pen, tint);
        return;
    }
    switch (pen.mode) {
    case 0: sprite_run_rows<D, 0, Flip>(t, x0, y, k0, k1, n, ut0, v, sv, tex, pen, tint); break;
    case 1: sprite_run_rows<D, 1, Flip>(t, x0, y, k0, k1, n, ut0, v, sv, tex, pen, tint); break;
    case 2: sprite_run_rows<D, 2, Flip>(t, x0, y, k0, k1, n, ut0, v, sv, tex, pen, tint); break;
    default: sprite_run_rows<D, 3, Flip>(t, x0, y, k0, k1, n, ut0, v, sv, tex, pen, tint); break;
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
    const Tint tint = tint_of(shade);
    // One texel a pixel, rightwards, within the page row and its VRAM row.
    constexpr int shift = S == 2 ? 0 : S == 1 ? 1 : 2;
    const bool run = s == 1 && su > 0 && !tex.window && u >= 0 && u + m1 - 1 <= 255 &&
                     tex.base_x + ((u + m1 + 16) >> shift) <= kVramW;
    const bool may_feed = S != kBilinear && t.pixels == g_sw.vram && k0 < k1 &&
                          box_feeds_texture(tex, y + k0, y + k1 - 1, x + m0, x + m1);
    if (S != kBilinear && !may_feed && (S == 2 || tex.clut_x + (S == 1 ? 256 : 16) <= kVramW)) {
        constexpr int SD = S < kBilinear ? S : 0;
        if (run) {
            if (k0 < k1) sprite_runs<SD, false>(t, x + m0, y, k0, k1, m1 - m0, u + m0, v, sv, tex, pen, tint);
            return;
        }
        // Flipped: texels u - m0 down to u - m1 + 1 within the page, and
        // the last group's eight (its lowest read a little below them)
        // within the VRAM row.
        if (su < 0 && s == 1 && !tex.window && u <= 255 && u - m1 + 1 >= 0 &&
            (tex.base_x << shift) + u - m0 - 8 * ((m1 - m0 + 7) >> 3) - 7 >= 0 &&
            tex.base_x + ((u + 16) >> shift) <= kVramW) {
            if (k0 < k1) sprite_runs<SD, true>(t, x + m0, y, k0, k1, m1 - m0, u - m0, v, sv, tex, pen, tint);
            return;
        }
    }
    const Sampler smp = sampler_of(tex, !may_feed && tex.depth == 0);
    const float o = filter_offset(s);
    const bool mark = marks_rows(t);
    for (int k = k0; k < k1; k++) {
        uint16_t *row = t.pixels + (int64_t)(y + k) * t.width;
        const int tv = (v + sv * (k / s)) & 255;
        const float fv = (float)v + (float)sv * ((float)k / (float)s) + o;
        bool wrote = false;
        if (S != kBilinear && run && !(may_feed && span_feeds_texture(tex, y + k, x + m0, x + m1))) {
            constexpr int SD = S < kBilinear ? S : 0;
            const uint16_t *texrow = tex.vram + ((((tv & tex.and_v) | tex.or_v) + tex.page_y) & (kVramH - 1)) * kVramW + tex.base_x;
            int w8 = 0;
            for (int base = m0; base < m1; base += 8) {
                const int n = imin(8, m1 - base);
                const v8hi tx = fetch_run8<SD>(smp, texrow, u + base);
                const v8hi src = tint.plain ? tx & lanes16<0x7FFF>() : modulate8(tx, tint.mr, tint.mg7, tint.mb2);
                const v8hi live = live_lanes(n);
                w8 |= group_at(row, x + base, n, t.width, [&](uint16_t *p) { return put_texels8(p, tx, src, live, pen); });
            }
            wrote = w8 != 0;
        } else if (S != kBilinear && !(may_feed && span_feeds_texture(tex, y + k, x + m0, x + m1))) {
            const v4i tv4 = splat_i(tv);
            // m / s and m % s, stepped along the row instead of divided.
            int mq = m0 / s, mr = m0 % s;
            int w8 = 0;
            for (int base = m0; base < m1; base += 8) {
                const int n = imin(8, m1 - base);
                v4i u0, u1;
                if (s == 1) {
                    const v4i step = v4i{0, 1, 2, 3} + splat_i(base);
                    u0 = su > 0 ? splat_i(u) + step : splat_i(u) - step;
                    u1 = su > 0 ? u0 + splat_i(4) : u0 - splat_i(4);
                } else {
                    alignas(16) int32_t uu[8];
                    for (int i = 0; i < 8; i++) {
                        uu[i] = u + su * mq;
                        if (++mr == s) {
                            mr = 0;
                            mq++;
                        }
                    }
                    __builtin_memcpy(&u0, uu, 16);
                    __builtin_memcpy(&u1, uu + 4, 16);
                }
                const v8hi tx = fetch8<S < kBilinear ? S : 0, true, 8>(smp, u0, u1, tv4, tv4);
                const v8hi src = tint.plain ? tx & lanes16<0x7FFF>() : modulate8(tx, tint.mr, tint.mg7, tint.mb2);
                const v8hi live = live_lanes(n);
                w8 |= group_at(row, x + base, n, t.width, [&](uint16_t *p) { return put_texels8(p, tx, src, live, pen); });
            }
            wrote = w8 != 0;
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
        if (wrote && mark) gpu_vram_dirty_mark_row_impl(y + k);
    }
}

void raster_sprite(const SwRasterTarget &t, int x, int y, int w, int h, int u, int v, int su, int sv,
                   const TexPage &tex) {
    if (g_sw.texture_filter)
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
    const bool filter = g_sw.texture_filter != 0;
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
    rect_axis_limits(u0, u1, &g_sw.uv_lim[0], &g_sw.uv_lim[2]);
    rect_axis_limits(v0, v1, &g_sw.uv_lim[1], &g_sw.uv_lim[3]);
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
    if (g_sw.vram) {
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
        if (x0 >= x1) continue;
        const v8hi c = splat_h(color & 0x7FFF);
        for (int py = y0; py < y1; py++)
            if (flat_span(t, t.pixels + (int64_t)py * t.width, x0, x1, c, pen)) mark_row(t, py);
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


// Untextured kinds read only the vertices and their colours: the rest of
// the input is left unset.
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color15) {
    TriInput in;
    tri_vertices(&in, x0, y0, x1, y1, x2, y2);
    in.color = color15;
    draw_triangle<kFlat>(in, nullptr, nullptr);
}

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    TriInput in;
    tri_vertices(&in, x0, y0, x1, y1, x2, y2);
    gouraud_lanes(&in, c0, c1, c2);
    draw_triangle<kGouraud>(in, nullptr, nullptr);
}

namespace {
// A flat-textured triangle: the textured entry's, coloured by the drawing
// environment (shade null), and a raw shaded-textured one's.
SW_ENTRY_SCALAR [[gnu::always_inline]] inline void flat_textured_triangle(int x0, int y0, int u0, int v0, int x1,
                                                                          int y1, int u1, int v1, int x2, int y2,
                                                                          int u2, int v2, uint16_t clut_x,
                                                                          uint16_t clut_y, uint16_t texpage,
                                                                          const Shade *shade) {
    TriInput in = tri_input(x0, y0, x1, y1, x2, y2);
    const int u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
    tri_texels(&in, u, v, nullptr, clut_x, clut_y, texpage);
    in.shade = shade ? *shade : current_shade();
    draw_triangle<kTextured>(in, u, v);
}
} // namespace

SW_ENTRY_SCALAR void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    flat_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage, nullptr);
}

SW_ENTRY_SCALAR void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1, int c1,
                                      int x2, int y2, int u2, int v2, int c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw) {
    // A raw texture leaves the vertex colours unread: the flat-textured
    // kind draws the same texels, so the shaded kind's rows never ask.
    if (raw) {
        const Shade plain{raw, 16, 16, 16};
        flat_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage, &plain);
        return;
    }
    TriInput in = tri_input(x0, y0, x1, y1, x2, y2);
    const int u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
    const int c[3] = {c0, c1, c2};
    tri_texels(&in, u, v, c, clut_x, clut_y, texpage);
    in.shade = Shade{0, 16, 16, 16};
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
    if (g_sw.vram) raster_flat_rect(target_1x(), x, x + w, y, y + h, color15);
    SwRasterTarget t;
    if (target_hr(&t)) {
        const int s = t.scale;
        raster_flat_rect(t, s * x, s * (x + w), s * y, s * (y + h), color15);
    }
    if (target_wide(&t)) {
        const int s = t.scale, d = wide_shift();
        const int centre = g_sw_wide.w - 2 * g_sw_wide.off, base = g_sw_wide.cur_base;
        if (centre >= 1 && x <= base && x + w >= base + centre) {
            // A rectangle over the whole 4:3 picture (a clear or a full
            // background) widens to the whole wide surface.
            raster_flat_rect(t, 0, s * g_sw_wide.w, s * y, s * (y + h), color15);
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

SW_ENTRY_SCALAR void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage) {
    const int su = flip_step_u(texpage), sv = flip_step_v(texpage);
    if (g_sw.texture_filter) rect_uv_limits(u, u + su * w, v, v + sv * h);
    if (!g_sw.vram) return;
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
    if (g_sw.texture_filter) rect_uv_limits(u0, u1, v0, v1);
    if (!g_sw.vram) return;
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
