// The motion decoder: register file, command queue, DMA word movers,
// macroblock decoding (run-length codes, dequantisation, inverse
// transform, colour conversion), the save-state section and the
// diagnostic copy. Runs on the emulation thread only; C-style because
// DMA reaches it on the guest-execution road.
#include "mdec/mdec.h"

#include <emmintrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/psx_cycles.h"
#include "psx_section.h"
#include "platform/zero_pages.h"

static_assert(sizeof(MdecTraceEvent) == 56, "trace records are 56 bytes");

namespace {

struct MdecState {
    uint32_t command;
    uint32_t expected_halfwords;
    uint32_t input_count;
    uint16_t *input_buf;
    uint32_t input_capacity;
    uint8_t *output_buf;
    uint32_t output_size;
    uint32_t output_pos;
    uint32_t output_capacity;
    uint8_t quant_luma[64];
    uint8_t quant_chroma[64];
    int16_t scale_table[64];
    uint8_t output_bit15;
    uint8_t output_signed;
    uint8_t output_depth;
    uint8_t current_block;
    uint8_t busy;
    uint8_t input_full;
    uint8_t enable_dma_in;
    uint8_t enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks;
    uint32_t decode_blocks;
    uint32_t decode_stop_reason;
    uint32_t decode_input_pos;
    uint32_t decode_input_end;
    uint32_t dma_in_words;
    uint32_t dma_out_words;
    uint32_t dma_read_underflows;
    // Guest cycle at the end of the last colour decode (a control reset
    // keeps it: a movie is still recent).
    uint64_t last_color_decode_cycle;
};

constinit MdecState mdec = [] {
    MdecState s{};
    s.last_color_decode_cycle = MDEC_NO_COLOR_DECODE;
    return s;
}();

// The event ring of the debug server, apart from the device record (a
// control reset keeps it): the event with sequence number s sits in slot
// s mod MDEC_TRACE_EVENTS.
struct MdecTrace {
    MdecTraceEvent events[MDEC_TRACE_EVENTS];
    uint64_t seq;
};
MdecTrace s_trace;

enum : uint32_t {
    CMD_DECODE = 1,
    CMD_SET_QUANT = 2,
    CMD_SET_SCALE = 3,
};

enum : uint32_t {
    STOP_END_OF_DATA = 1,
    STOP_AFTER_CR = 3, // 4..7: after Cb, Y1, Y2, Y3
};

// Version 3: a decode command is worked through while its parameters
// arrive, decode_input_pos marking what the decoder has taken. Older
// sections stored a command decoded only once complete and cannot be
// resumed mid-command.
constexpr uint32_t SECTION_VERSION = 3;
constexpr uint32_t SECTION_HEADER = 340;
constexpr uint32_t SECTION_MAX_INPUT = 0x400000;
constexpr uint32_t SECTION_MAX_OUTPUT = 0x800000;
constexpr uint64_t AGE_NONE = ~uint64_t(0);
// Cycles of one emulated VBlank period, and the half-frame of slack.
constexpr uint64_t FRAME_CYCLES = 338688;
constexpr uint64_t HALF_FRAME_CYCLES = 169344;

// ---------------------------------------------------------------------------
// Buffers: grown by doubling, never shrunk while the machine runs.

template <typename T>
int grow_buffer(T **buf, uint32_t *capacity, uint64_t need, uint32_t first) {
    if (need <= *capacity) return 1;
    uint64_t cap = *capacity ? *capacity : first;
    while (cap < need) cap *= 2;
    if (cap > 0xFFFFFFFFu) return 0;
    void *p = std::realloc(*buf, static_cast<size_t>(cap) * sizeof(T));
    if (!p) return 0;
    *buf = static_cast<T *>(p);
    *capacity = static_cast<uint32_t>(cap);
    return 1;
}

int grow_input(uint64_t halfwords) { return grow_buffer(&mdec.input_buf, &mdec.input_capacity, halfwords, 256); }
int grow_output(uint64_t bytes) { return grow_buffer(&mdec.output_buf, &mdec.output_capacity, bytes, 4096); }

bool output_pending() { return mdec.output_pos < mdec.output_size; }

// ---------------------------------------------------------------------------
// Arithmetic shared by every path.

// The JPEG zigzag scan with rows and columns exchanged: coefficient k sits
// at 8 x column + row of the k-th zigzag position.
struct Zigzag {
    uint8_t to_linear[64];
};

constexpr Zigzag make_zigzag() {
    Zigzag z{};
    int r = 0, c = 0;
    for (int k = 0; k < 64; k++) {
        z.to_linear[k] = static_cast<uint8_t>(8 * c + r);
        if ((r + c) % 2 == 0) { // moving up and to the right
            if (c == 7) r++;
            else if (r == 0) c++;
            else { r--; c++; }
        } else {                // moving down and to the left
            if (r == 7) c++;
            else if (c == 0) r++;
            else { r++; c--; }
        }
    }
    return z;
}

constexpr Zigzag zigzag_to_linear = make_zigzag();
static_assert(zigzag_to_linear.to_linear[1] == 8 && zigzag_to_linear.to_linear[5] == 16 &&
                  zigzag_to_linear.to_linear[58] == 47 && zigzag_to_linear.to_linear[63] == 63,
              "zigzag order is the JPEG scan transposed");

// Plain order: coefficient k is row k / 8, column k % 8, in the same
// transposed layout.
constexpr Zigzag make_plain() {
    Zigzag z{};
    for (int k = 0; k < 64; k++) z.to_linear[k] = static_cast<uint8_t>(8 * (k % 8) + k / 8);
    return z;
}

constexpr Zigzag plain_to_linear = make_plain();

// The low 9 bits as a signed 9-bit number: the decoder's adders are 9 bits
// wide, so an overshoot wraps before it is clamped.
inline int32_t wrap9(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << 23) >> 23; }
inline int32_t clamp8(int32_t v) { return v < -128 ? -128 : v > 127 ? 127 : v; }
inline int32_t clamp_coef(int32_t v) { return v < -16384 ? -16384 : v > 16383 ? 16383 : v; }
inline int32_t sext10(uint16_t w) { return static_cast<int32_t>(static_cast<uint32_t>(w) << 22) >> 22; }

// The three chroma terms of one Cb/Cr pair; the G products lose their low
// bits first, as the hardware's narrower multipliers do.
inline int32_t chroma_r(int32_t cr) { return (359 * cr + 128) >> 8; }
inline int32_t chroma_g(int32_t cb, int32_t cr) { return (((-88 * cb) & ~31) + ((-183 * cr) & ~7) + 128) >> 8; }
inline int32_t chroma_b(int32_t cb) { return (454 * cb + 128) >> 8; }

// ---------------------------------------------------------------------------
// Inverse transform. S = scale_table is the guest's matrix transposed and
// divided by 8; each pass rounds to the nearest after a 15-bit shift.

void reference_transform(int16_t *blk) {
    const int16_t *s = mdec.scale_table;
    int16_t t[64];
    for (int a = 0; a < 8; a++)
        for (int y = 0; y < 8; y++) {
            int32_t sum = 0;
            for (int b = 0; b < 8; b++) sum += int32_t(blk[8 * a + b]) * s[8 * y + b];
            t[8 * y + a] = static_cast<int16_t>((sum + 16384) >> 15);
        }
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            int32_t sum = 0;
            for (int a = 0; a < 8; a++) sum += int32_t(t[8 * y + a]) * s[8 * x + a];
            blk[8 * y + x] = static_cast<int16_t>(clamp8(wrap9((sum + 16384) >> 15)));
        }
}

bool dc_only(const int16_t *blk) {
    const __m128i not_dc = _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0);
    __m128i any = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(blk)), not_dc);
    for (int i = 1; i < 8; i++)
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i *>(blk + 8 * i)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

bool row_is_zero(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())) == 0xFFFF; }

// Sums of the four 32-bit lanes of each of m0..m3, as lanes 0..3.
__m128i sum_lanes4(__m128i m0, __m128i m1, __m128i m2, __m128i m3) {
    __m128i t0 = _mm_add_epi32(_mm_unpacklo_epi32(m0, m1), _mm_unpackhi_epi32(m0, m1));
    __m128i t1 = _mm_add_epi32(_mm_unpacklo_epi32(m2, m3), _mm_unpackhi_epi32(m2, m3));
    return _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
}

// Eight dot products of v with rows[0..7], rounded and shifted by 15.
void dot8(__m128i v, const __m128i *rows, __m128i *lo, __m128i *hi) {
    const __m128i round = _mm_set1_epi32(16384);
    __m128i m[8];
    for (int i = 0; i < 8; i++) m[i] = _mm_madd_epi16(v, rows[i]);
    *lo = _mm_srai_epi32(_mm_add_epi32(sum_lanes4(m[0], m[1], m[2], m[3]), round), 15);
    *hi = _mm_srai_epi32(_mm_add_epi32(sum_lanes4(m[4], m[5], m[6], m[7]), round), 15);
}

// Full transform: 8 lanes of 16-bit products summed into 32 bits per dot
// product; all-zero rows skip their multiplications in both passes.
void idct_block_sse2(int16_t *blk) {
    __m128i s[8], b[8], t[8];
    bool bzero[8];
    for (int i = 0; i < 8; i++) {
        s[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(mdec.scale_table + 8 * i));
        b[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blk + 8 * i));
        bzero[i] = row_is_zero(b[i]);
    }
    // First pass, one row of T per y: T[y][a] = B row a . S row y.
    const __m128i round = _mm_set1_epi32(16384);
    for (int y = 0; y < 8; y++) {
        __m128i m[8];
        for (int a = 0; a < 8; a++) m[a] = bzero[a] ? _mm_setzero_si128() : _mm_madd_epi16(b[a], s[y]);
        __m128i lo = _mm_srai_epi32(_mm_add_epi32(sum_lanes4(m[0], m[1], m[2], m[3]), round), 15);
        __m128i hi = _mm_srai_epi32(_mm_add_epi32(sum_lanes4(m[4], m[5], m[6], m[7]), round), 15);
        t[y] = _mm_packs_epi32(lo, hi);
    }
    // Second pass: sample row y = T row y . S row x, wrapped to 9 bits and
    // clamped to 8.
    const __m128i lo8 = _mm_set1_epi16(-128), hi8 = _mm_set1_epi16(127);
    for (int y = 0; y < 8; y++) {
        __m128i out = _mm_setzero_si128();
        if (!row_is_zero(t[y])) {
            __m128i lo, hi;
            dot8(t[y], s, &lo, &hi);
            lo = _mm_srai_epi32(_mm_slli_epi32(lo, 23), 23);
            hi = _mm_srai_epi32(_mm_slli_epi32(hi, 23), 23);
            out = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), lo8), hi8);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(blk + 8 * y), out);
    }
}

// A block with only its DC coefficient: the first pass leaves one column.
void idct_block_dc_only(int16_t *blk) {
    const int16_t *s = mdec.scale_table;
    int32_t dc = blk[0];
    for (int y = 0; y < 8; y++) {
        int32_t t = static_cast<int16_t>((dc * s[8 * y] + 16384) >> 15);
        for (int x = 0; x < 8; x++) blk[8 * y + x] = static_cast<int16_t>(clamp8(wrap9((t * s[8 * x] + 16384) >> 15)));
    }
}

void fast_transform(int16_t *blk) {
    if (dc_only(blk)) idct_block_dc_only(blk);
    else idct_block_sse2(blk);
}

// ---------------------------------------------------------------------------
// Colour conversion.

// One pixel at the current depth (2: three bytes R, G, B; 3: a 15-bit
// pixel); returns the bytes written.
int emit_rgb_pixel(int32_t luma, int32_t cr, int32_t cb, uint8_t *dst) {
    int32_t r = clamp8(wrap9(luma + chroma_r(cr)));
    int32_t g = clamp8(wrap9(luma + chroma_g(cb, cr)));
    int32_t b = clamp8(wrap9(luma + chroma_b(cb)));
    if (mdec.output_depth == 2) {
        uint8_t flip = mdec.output_signed ? 0 : 0x80;
        dst[0] = static_cast<uint8_t>(r ^ flip);
        dst[1] = static_cast<uint8_t>(g ^ flip);
        dst[2] = static_cast<uint8_t>(b ^ flip);
        return 3;
    }
    auto five = [](int32_t c) {
        int32_t v = (c + 128 + 4) >> 3;
        return v > 31 ? 31 : v;
    };
    uint32_t px = uint32_t(five(r)) | uint32_t(five(g)) << 5 | uint32_t(five(b)) << 10;
    if (mdec.output_bit15) px |= 0x8000;
    if (mdec.output_signed) px ^= 0x4210;
    dst[0] = static_cast<uint8_t>(px);
    dst[1] = static_cast<uint8_t>(px >> 8);
    return 2;
}

// Widens 4 samples to 32-bit lanes interleaved with zero halves, so that
// _mm_madd_epi16 with (k, 0) pairs multiplies them by k in 32 bits.
__m128i chroma_lanes(const int16_t *c) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(c)), _mm_setzero_si128());
}

__m128i times(__m128i lanes, int16_t k) { return _mm_madd_epi16(lanes, _mm_set1_epi32(static_cast<uint16_t>(k))); }

// 8 components: luma lanes plus the chroma term of each pixel pair,
// wrapped, clamped and turned into bytes.
__m128i component_bytes(__m128i luma_lo, __m128i luma_hi, __m128i term, __m128i flip) {
    __m128i lo = _mm_add_epi32(luma_lo, _mm_unpacklo_epi32(term, term));
    __m128i hi = _mm_add_epi32(luma_hi, _mm_unpackhi_epi32(term, term));
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 23), 23);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 23), 23);
    __m128i v = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), _mm_set1_epi16(-128)), _mm_set1_epi16(127));
    return _mm_xor_si128(_mm_packs_epi16(v, v), flip);
}

void mdec_encode_row24_sse2(uint8_t *out, const int16_t *luma, const int16_t *cb, const int16_t *cr, uint8_t sign_mask) {
    const __m128i round = _mm_set1_epi32(128);
    __m128i cb4 = chroma_lanes(cb), cr4 = chroma_lanes(cr);
    __m128i tr = _mm_srai_epi32(_mm_add_epi32(times(cr4, 359), round), 8);
    __m128i tg = _mm_add_epi32(_mm_and_si128(times(cb4, -88), _mm_set1_epi32(~31)),
                               _mm_and_si128(times(cr4, -183), _mm_set1_epi32(~7)));
    tg = _mm_srai_epi32(_mm_add_epi32(tg, round), 8);
    __m128i tb = _mm_srai_epi32(_mm_add_epi32(times(cb4, 454), round), 8);

    __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i *>(luma));
    __m128i llo = _mm_srai_epi32(_mm_unpacklo_epi16(l, l), 16);
    __m128i lhi = _mm_srai_epi32(_mm_unpackhi_epi16(l, l), 16);
    __m128i flip = _mm_set1_epi8(static_cast<char>(sign_mask));

    alignas(16) uint8_t r[16], g[16], b[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(r), component_bytes(llo, lhi, tr, flip));
    _mm_store_si128(reinterpret_cast<__m128i *>(g), component_bytes(llo, lhi, tg, flip));
    _mm_store_si128(reinterpret_cast<__m128i *>(b), component_bytes(llo, lhi, tb, flip));
    for (int i = 0; i < 8; i++) {
        out[3 * i] = r[i];
        out[3 * i + 1] = g[i];
        out[3 * i + 2] = b[i];
    }
}

// The per-pixel path, used when the fast converter failed its check.
void plain_row24(uint8_t *out, const int16_t *luma, const int16_t *cb, const int16_t *cr, uint8_t) {
    for (int i = 0; i < 8; i++) out += emit_rgb_pixel(luma[i], cr[i >> 1], cb[i >> 1], out);
}

// What the process keeps whatever the device does, apart from the device
// record (a reset clears neither): the converters the self-check chose and
// the decode commands executed since the process started.
struct MdecProcess {
    MdecTransformFn transform = fast_transform;
    MdecRow24Fn row24 = mdec_encode_row24_sse2;
    uint32_t decode_count = 0;
};
constinit MdecProcess proc;

// ---------------------------------------------------------------------------
// Decoding.

// Walks one block's codes from *pos, reading no further than n. With
// Store, dequantises them into blk and transforms it; without, only finds
// where the block ends. Returns false when the data ran out before the
// block's own end word: with more data still to come the block is not
// complete yet.
template <bool Store>
bool walk_rle_block(int16_t *blk, const uint8_t *q, uint32_t *pos, uint32_t n) {
    const uint16_t *in = mdec.input_buf;
    uint32_t p = *pos;
    if (Store) mdec.decode_blocks++;

    // End-of-block codes also pad between blocks; data that ends on one
    // uses it as the DC word.
    uint16_t w = in[p++];
    while (w == 0xFE00 && p < n) w = in[p++];

    int32_t scale = w >> 10;
    int32_t v = sext10(w);
    int32_t c;
    if (Store) {
        if (q[0] && scale) {
            c = v * q[0] * 16;
            c += v > 0 ? -8 : v < 0 ? 8 : 0;
        } else {
            c = v * 32;
        }
        blk[0] = static_cast<int16_t>(clamp_coef(c));
    }
    // Scale 0 turns quantisation off: every value, the DC's too, is taken
    // doubled (v x 32 here, as a quantised value is kept x 16), and stored
    // in plain order, row by row, instead of along the zigzag.
    const uint8_t *order = scale ? zigzag_to_linear.to_linear : plain_to_linear.to_linear;

    // Every coefficient, the one at k = 63 included, is followed by the
    // word that ends the block: the end code or any run that carries k past
    // 63. That word belongs to this block whatever it holds.
    uint32_t k = 0;
    bool ended = false;
    while (p < n) {
        w = in[p++];
        if (w == 0xFE00) {
            ended = true;
            break;
        }
        k += (w >> 10) + 1u;
        if (k > 63) {
            ended = true;
            break;
        }
        if (!Store) continue;
        v = sext10(w);
        int32_t f = q[k] * scale;
        if (f) {
            c = ((v * f) >> 3) * 16;
            c += v > 0 ? -8 : v < 0 ? 8 : 0;
        } else {
            c = v * 32;
        }
        blk[order[k]] = static_cast<int16_t>(clamp_coef(c));
    }
    *pos = p;
    if (Store) proc.transform(blk);
    return ended;
}

void decode_rle_block(int16_t *blk, const uint8_t *q, uint32_t *pos, uint32_t n) {
    walk_rle_block<true>(blk, q, pos, n);
}

// Reserves room for `bytes` more output; false drops the unit.
uint8_t *output_room(uint32_t bytes) {
    if (!grow_output(uint64_t(mdec.output_size) + bytes)) return nullptr;
    uint8_t *dst = mdec.output_buf + mdec.output_size;
    mdec.output_size += bytes;
    return dst;
}

// 64 samples as bytes; at depth 0 (4-bit) two samples share a byte, the
// first in the low nibble, each the top four bits of its 8-bit value.
void emit_mono_block(const int16_t *blk) {
    const bool packed = mdec.output_depth == 0;
    uint8_t *dst = output_room(packed ? 32 : 64);
    if (!dst) return;
    alignas(16) uint8_t bytes[64];
    uint8_t *out = packed ? bytes : dst;
    const __m128i flip = _mm_set1_epi8(static_cast<char>(mdec.output_signed ? 0 : 0x80));
    for (int i = 0; i < 64; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blk + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blk + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_xor_si128(_mm_packs_epi16(a, b), flip));
    }
    if (packed)
        for (int i = 0; i < 32; i++) dst[i] = static_cast<uint8_t>(bytes[2 * i] >> 4 | (bytes[2 * i + 1] & 0xF0));
}

void emit_macroblock(int16_t blocks[6][64]) {
    const int16_t *cr = blocks[0], *cb = blocks[1];
    const bool rgb24 = mdec.output_depth == 2;
    uint8_t *dst = output_room(rgb24 ? 768 : 512);
    if (!dst) return;
    const uint8_t sign_mask = mdec.output_signed ? 0 : 0x80;
    for (int y = 0; y < 16; y++)
        for (int half = 0; half < 2; half++) {
            const int16_t *luma = blocks[2 + (y >= 8 ? 2 : 0) + half] + 8 * (y & 7);
            const int16_t *cbh = cb + 8 * (y >> 1) + 4 * half;
            const int16_t *crh = cr + 8 * (y >> 1) + 4 * half;
            if (rgb24) {
                proc.row24(dst, luma, cbh, crh, sign_mask);
                dst += 24;
            } else {
                for (int x = 0; x < 8; x++) dst += emit_rgb_pixel(luma[x], crh[x >> 1], cbh[x >> 1], dst);
            }
        }
}

// The decoder works through a decode command while its parameters arrive,
// one unit at a time (a block in monochrome, a macroblock in colour), and
// holds each unit's output until it has been read: only then does it take
// more input, so input queues up behind unread output.
bool decoding() { return mdec.busy && (mdec.command >> 29) == CMD_DECODE && mdec.expected_halfwords; }

// Parameter halfwords received but not yet taken by the decoder: those
// behind the last decoded unit while its output waits to be read.
uint32_t queued_halfwords() {
    return decoding() && output_pending() ? mdec.input_count - mdec.decode_input_pos : 0;
}

// The input queue holds 32 words (a word whose low half the decoder took
// still counts); a full queue holds back the writer.
constexpr uint32_t QUEUE_HALFWORDS = 64;
bool queue_full() { return (queued_halfwords() + 1) / 2 >= QUEUE_HALFWORDS / 2; }

void begin_decode() {
    proc.decode_count++;
    mdec.decode_macroblocks = mdec.decode_blocks = mdec.decode_stop_reason = mdec.decode_input_pos = 0;
    mdec.decode_input_end = 0;
    mdec.dma_out_words = mdec.dma_read_underflows = 0;
}

void go_idle();

void end_decode(uint32_t stop) {
    mdec.decode_stop_reason = stop;
    mdec.decode_input_end = mdec.expected_halfwords;
    if (mdec.output_depth >= 2) mdec.last_color_decode_cycle = g_psx_clock.cycle_count;
    go_idle();
    mdec.input_full = 0;
}

// Decodes the unit at decode_input_pos. Before the last parameter has
// arrived a unit is decoded only once all its blocks have ended on their
// own end words, so the result is the one a decode of the whole command
// gives. Returns 0 while it waits for data, 1 for a unit done, 2 when
// the command's data ended inside a macroblock.
int decode_unit() {
    const uint32_t n = mdec.input_count, total = mdec.expected_halfwords;
    const int units = mdec.output_depth < 2 ? 1 : 6;
    uint32_t p = mdec.decode_input_pos;
    if (n < total) {
        uint32_t q = p;
        for (int i = 0; i < units; i++)
            if (!walk_rle_block<false>(nullptr, nullptr, &q, n)) return 0;
    }

    alignas(16) int16_t blocks[6][64];
    if (units == 1) {
        std::memset(blocks[0], 0, sizeof blocks[0]);
        decode_rle_block(blocks[0], mdec.quant_luma, &p, n);
        emit_mono_block(blocks[0]);
        mdec.decode_macroblocks++;
        mdec.decode_input_pos = p;
        return 1;
    }
    for (int i = 0; i < 6; i++) {
        std::memset(blocks[i], 0, sizeof blocks[i]);
        decode_rle_block(blocks[i], i < 2 ? mdec.quant_chroma : mdec.quant_luma, &p, n);
        if (i < 5 && p >= total) {
            mdec.decode_input_pos = p;
            end_decode(STOP_AFTER_CR + static_cast<uint32_t>(i));
            return 2;
        }
    }
    emit_macroblock(blocks);
    mdec.decode_macroblocks++;
    mdec.decode_input_pos = p;
    mdec.last_color_decode_cycle = g_psx_clock.cycle_count;
    return 1;
}

// Decodes what the data received allows; with `stall`, stops at the first
// unit whose output is still unread.
void decode_progress(bool stall) {
    while (decoding()) {
        if (mdec.decode_input_pos >= mdec.input_count) {
            if (mdec.input_count >= mdec.expected_halfwords) end_decode(STOP_END_OF_DATA);
            return;
        }
        if ((stall && output_pending()) || decode_unit() != 1) return;
    }
}

// ---------------------------------------------------------------------------
// Commands and registers.

uint32_t halfwords_needed(uint32_t command) {
    switch (command >> 29) {
    case CMD_DECODE: return 2 * (command & 0xFFFF);
    case CMD_SET_QUANT: return (command & 1) ? 64 : 32;
    case CMD_SET_SCALE: return 64;
    default: return 0;
    }
}

void go_idle() {
    mdec.expected_halfwords = 0;
    mdec.input_count = 0;
    mdec.busy = 0;
}

void accept_command(uint32_t word) {
    mdec.command = word;
    mdec.input_full = 0;
    mdec.current_block = 4;
    mdec.busy = 1;
    mdec.output_bit15 = (word >> 25) & 1;
    mdec.output_signed = (word >> 26) & 1;
    mdec.output_depth = (word >> 27) & 3;
    mdec.input_count = 0;
    uint32_t need = halfwords_needed(word);
    if (!need || !grow_input(need)) {
        go_idle();
        return;
    }
    mdec.expected_halfwords = need;
    if (word >> 29 == CMD_DECODE) begin_decode();
}

void execute_command() {
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(mdec.input_buf);
    switch (mdec.command >> 29) {
    case CMD_SET_QUANT:
        // Halfwords are stored in host (little-endian) order, so their
        // bytes are the parameter bytes low byte first.
        std::memcpy(mdec.quant_luma, bytes, 64);
        if (mdec.command & 1) std::memcpy(mdec.quant_chroma, bytes + 64, 64);
        else std::memcpy(mdec.quant_chroma, mdec.quant_luma, 64);
        break;
    case CMD_SET_SCALE:
        for (int i = 0; i < 64; i++)
            mdec.scale_table[8 * (i % 8) + i / 8] = static_cast<int16_t>(static_cast<int16_t>(mdec.input_buf[i]) >> 3);
        break;
    default:
        break;
    }
}

void finish_command() {
    execute_command();
    go_idle();
    mdec.input_full = 0;
}

// Appends one word's halfwords (the high one only while still needed).
inline void append_parameter(uint32_t word) {
    mdec.input_buf[mdec.input_count++] = static_cast<uint16_t>(word);
    if (mdec.input_count < mdec.expected_halfwords) mdec.input_buf[mdec.input_count++] = static_cast<uint16_t>(word >> 16);
}

bool expecting() { return mdec.busy && mdec.input_count < mdec.expected_halfwords; }

// After parameters arrived: a decode goes on as far as it can, any other
// command runs once it has all of them.
void parameters_arrived() {
    if (decoding()) decode_progress(true);
    else if (mdec.input_count >= mdec.expected_halfwords) finish_command();
    mdec.input_full = queue_full();
}

void data_write(uint32_t word) {
    if (!expecting()) {
        // A command behind a decode whose last units still wait for their
        // output to be read: those units are decoded now, behind the
        // unread output, so that nothing of them is lost.
        decode_progress(false);
        accept_command(word);
        return;
    }
    // A writer that ignores "full" still has its word kept.
    append_parameter(word);
    parameters_arrived();
}

void reset_state() {
    MdecState keep = mdec;
    std::memset(&mdec, 0, sizeof mdec);
    mdec.input_buf = keep.input_buf;
    mdec.input_capacity = keep.input_capacity;
    mdec.output_buf = keep.output_buf;
    mdec.output_capacity = keep.output_capacity;
    std::memcpy(mdec.quant_luma, keep.quant_luma, 64);
    std::memcpy(mdec.quant_chroma, keep.quant_chroma, 64);
    std::memcpy(mdec.scale_table, keep.scale_table, sizeof mdec.scale_table);
    mdec.output_depth = 3;
    mdec.current_block = 4;
    mdec.last_color_decode_cycle = keep.last_color_decode_cycle;
}

void control_write(uint32_t value) {
    if (value & 0x80000000u) reset_state();
    mdec.enable_dma_in = (value >> 30) & 1;
    mdec.enable_dma_out = (value >> 29) & 1;
}

uint32_t status_read() {
    const bool pending = output_pending();
    uint32_t st = 0;
    if (!pending) st |= 1u << 31;
    const bool b30 = queue_full();
    if (b30) st |= 1u << 30;
    if (mdec.busy || (pending && mdec.output_size - mdec.output_pos > 128)) st |= 1u << 29;
    if (mdec.enable_dma_in && mdec_dma_write_ready()) st |= 1u << 28;
    if (mdec.enable_dma_out && pending) st |= 1u << 27;
    st |= uint32_t(mdec.output_depth & 3) << 25;
    st |= uint32_t(mdec.output_signed & 1) << 24;
    st |= uint32_t(mdec.output_bit15 & 1) << 23;
    st |= uint32_t(mdec.current_block & 7) << 16;
    if (expecting()) st |= (((mdec.expected_halfwords - mdec.input_count + 1) >> 1) - 1) & 0xFFFF;
    else st |= 0xFFFF;
    mdec.last_status = st;
    return st;
}

uint32_t output_word() {
    mdec.dma_out_words++;
    if (!output_pending()) {
        mdec.dma_read_underflows++;
        mdec.output_size = mdec.output_pos = 0;
        return 0;
    }
    uint32_t take = mdec.output_size - mdec.output_pos;
    if (take > 4) take = 4;
    uint32_t w = 0;
    for (uint32_t i = 0; i < take; i++) w |= uint32_t(mdec.output_buf[mdec.output_pos + i]) << (8 * i);
    mdec.output_pos += take;
    if (mdec.output_pos >= mdec.output_size) {
        mdec.output_size = mdec.output_pos = 0;
        // The decoder, no longer held up, takes its queued input.
        decode_progress(true);
        mdec.input_full = queue_full();
    }
    return w;
}

// ---------------------------------------------------------------------------
// Self-check.

struct Lcg {
    uint32_t x;
    uint32_t next() { return x = 1664525u * x + 1013904223u; }
};

// Returns the first test block on which the candidate differs, or -1.
int check_transform(MdecTransformFn candidate) {
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) mdec.scale_table[8 * r + c] = static_cast<int16_t>(256 * ((((c - r) % 9) + 9) % 9 - 4));
    Lcg g{0xC0FFEEu};
    int failed = -1;
    for (int n = 0; n < 512 && failed < 0; n++) {
        alignas(16) int16_t ref[64], fast[64];
        for (int i = 0; i < 64; i++) {
            uint32_t x = g.next();
            ref[i] = n < 8 ? 0 : static_cast<int16_t>(int32_t(x >> 16) - 32768);
        }
        if (n < 8) ref[0] = static_cast<int16_t>(100 * n);
        std::memcpy(fast, ref, sizeof ref);
        reference_transform(ref);
        candidate(fast);
        if (std::memcmp(ref, fast, sizeof ref) != 0) failed = n;
    }
    std::memset(mdec.scale_table, 0, sizeof mdec.scale_table);
    return failed;
}

// Returns the first test row on which the candidate differs, or -1.
int check_row24(MdecRow24Fn candidate) {
    mdec.output_signed = 0;
    mdec.output_depth = 2;
    Lcg g{0xBADC0DEEu};
    auto draw = [&g] { return static_cast<int16_t>(int32_t(g.next() % 255) - 128); };
    int failed = -1;
    for (int row = 0; row < 256 + 64 && failed < 0; row++) {
        mdec.output_signed = row >= 256;
        int16_t luma[8], cb[4], cr[4];
        for (auto &v : luma) v = draw();
        for (auto &v : cb) v = draw();
        for (auto &v : cr) v = draw();
        uint8_t fast[24], plain[24];
        candidate(fast, luma, cb, cr, mdec.output_signed ? 0 : 0x80);
        for (int i = 0; i < 8; i++) emit_rgb_pixel(luma[i], cr[i >> 1], cb[i >> 1], plain + 3 * i);
        if (std::memcmp(fast, plain, sizeof fast) != 0) failed = row;
    }
    mdec.output_signed = 0;
    mdec.output_depth = 3;
    return failed;
}

// ---------------------------------------------------------------------------
// Save-state section.

struct SectionHead {
    uint32_t version, command, expected_halfwords, last_status;
    uint32_t counters[8]; // decode_macroblocks .. dma_read_underflows
    uint32_t output_pos;
    uint8_t flags[8];     // output_bit15 .. enable_dma_out
    uint8_t quant_luma[64], quant_chroma[64];
    int16_t scale_table[64];
    uint32_t input_count, output_size;
    uint64_t age;
};

uint32_t *counter_fields(MdecState &s, int i) {
    uint32_t *f[8] = {&s.decode_macroblocks, &s.decode_blocks, &s.decode_stop_reason, &s.decode_input_pos,
                      &s.decode_input_end, &s.dma_in_words, &s.dma_out_words, &s.dma_read_underflows};
    return f[i];
}

uint8_t *flag_fields(MdecState &s, int i) {
    uint8_t *f[8] = {&s.output_bit15, &s.output_signed, &s.output_depth, &s.current_block,
                     &s.busy, &s.input_full, &s.enable_dma_in, &s.enable_dma_out};
    return f[i];
}

const char *const FLAG_NAMES[8] = {"output_bit15", "output_signed", "output_depth", "current_block",
                                   "busy", "input_full", "enable_dma_in", "enable_dma_out"};

// Reads the fixed part; leaves the cursor at the parameter halfwords.
int read_head(PsxSectionCursor *c, SectionHead *h) {
    uint32_t reserved;
    int ok = psx_sec_r_u32(c, &h->version) && psx_sec_r_u32(c, &h->command) &&
             psx_sec_r_u32(c, &h->expected_halfwords) && psx_sec_r_u32(c, &h->last_status);
    for (int i = 0; ok && i < 8; i++) ok = psx_sec_r_u32(c, &h->counters[i]);
    ok = ok && psx_sec_r_u32(c, &h->output_pos) && psx_sec_r_u32(c, &reserved) && psx_sec_r_u32(c, &reserved) &&
         psx_sec_r_bytes(c, h->flags, 8) && psx_sec_r_bytes(c, h->quant_luma, 64) &&
         psx_sec_r_bytes(c, h->quant_chroma, 64);
    for (int i = 0; ok && i < 64; i++) {
        uint16_t v;
        ok = psx_sec_r_u16(c, &v);
        h->scale_table[i] = static_cast<int16_t>(v);
    }
    return ok && psx_sec_r_u32(c, &h->input_count) && psx_sec_r_u32(c, &h->output_size) && psx_sec_r_u64(c, &h->age);
}

// Checks a section before any of it is used; the reason names the field.
int check_section(const uint8_t *src, uint32_t size, SectionHead *h, char *why, size_t why_size) {
    if (!src) return std::snprintf(why, why_size, "no section data"), 0;
    if (size < SECTION_HEADER)
        return std::snprintf(why, why_size, "section of %u bytes is shorter than its %u-byte header", size, SECTION_HEADER), 0;
    PsxSectionCursor c;
    psx_sec_reader(&c, src, size);
    if (!read_head(&c, h)) return std::snprintf(why, why_size, "section header cannot be read"), 0;
    if (h->version == 1 || h->version == 2)
        return std::snprintf(why, why_size,
                             "version %u is from a decoder that decoded a command only once all of it had arrived; "
                             "this one takes version %u",
                             h->version, SECTION_VERSION), 0;
    if (h->version != SECTION_VERSION)
        return std::snprintf(why, why_size, "version %u is not %u", h->version, SECTION_VERSION), 0;
    if (h->input_count > SECTION_MAX_INPUT)
        return std::snprintf(why, why_size, "input count %u exceeds 0x%X halfwords", h->input_count, SECTION_MAX_INPUT), 0;
    if (h->output_size > SECTION_MAX_OUTPUT)
        return std::snprintf(why, why_size, "output size %u exceeds 0x%X bytes", h->output_size, SECTION_MAX_OUTPUT), 0;
    if (h->output_pos > h->output_size)
        return std::snprintf(why, why_size, "output position %u lies beyond the output size %u", h->output_pos, h->output_size), 0;
    uint64_t data = 2ull * h->input_count + h->output_size;
    if (size - SECTION_HEADER < data)
        return std::snprintf(why, why_size, "section of %u bytes is short of its %llu data bytes", size,
                             static_cast<unsigned long long>(data)), 0;
    // The counts and depths decide buffer indices and status bits: each
    // must be one the decoder itself can reach.
    for (int i = 0; i < 8; i++) {
        uint8_t limit = i == 2 ? 3 : i == 3 ? 7 : 1;
        if (h->flags[i] > limit)
            return std::snprintf(why, why_size, "%s is %u, more than %u", FLAG_NAMES[i], h->flags[i], limit), 0;
    }
    if (h->input_count > h->expected_halfwords)
        return std::snprintf(why, why_size, "input count %u exceeds the expected %u halfwords", h->input_count,
                             h->expected_halfwords), 0;
    if (h->expected_halfwords && h->expected_halfwords != halfwords_needed(h->command))
        return std::snprintf(why, why_size, "expected %u halfwords, but command 0x%08X takes %u", h->expected_halfwords,
                             h->command, halfwords_needed(h->command)), 0;
    // The decoder's place in a decode under way lies within what arrived.
    const uint32_t taken = h->counters[3];
    if (h->flags[4] && h->expected_halfwords && h->command >> 29 == CMD_DECODE && taken > h->input_count)
        return std::snprintf(why, why_size, "decode position %u lies beyond the %u halfwords received", taken,
                             h->input_count), 0;
    return 1;
}

} // namespace

// ---------------------------------------------------------------------------

extern "C" {

void mdec_init(void) {
    std::free(mdec.input_buf);
    std::free(mdec.output_buf);
    std::memset(&mdec, 0, sizeof mdec);
    std::memset(mdec.quant_luma, 1, 64);
    std::memset(mdec.quant_chroma, 1, 64);
    mdec.output_depth = 3;
    mdec.current_block = 4;
    mdec.last_color_decode_cycle = MDEC_NO_COLOR_DECODE;
    mdec_debug_clear();
    mdec_self_check(nullptr, nullptr);
}

int mdec_self_check(MdecTransformFn transform, MdecRow24Fn row24) {
    if (!transform) transform = fast_transform;
    if (!row24) row24 = mdec_encode_row24_sse2;
    int failed = 0;
    int block = check_transform(transform);
    if (block >= 0) {
        std::fprintf(stderr,
                     "quorvalen: MDEC self-check: the fast inverse transform differs from the reference on test "
                     "block %d; decoding with the reference transform\n",
                     block);
        failed |= 1;
        proc.transform = reference_transform;
    } else {
        proc.transform = transform;
    }
    int row = check_row24(row24);
    if (row >= 0) {
        std::fprintf(stderr,
                     "quorvalen: MDEC self-check: the fast 24-bit row converter differs from the per-pixel "
                     "reference on test row %d; converting pixel by pixel\n",
                     row);
        failed |= 2;
        proc.row24 = plain_row24;
    } else {
        proc.row24 = row24;
    }
    return failed;
}

uint32_t mdec_read(uint32_t address) { return (address & 7) == 0 ? output_word() : status_read(); }

void mdec_write(uint32_t address, uint32_t value) {
    if ((address & 7) == 0) data_write(value);
    else control_write(value);
}

// Channel 0 waits while unread output holds up a finished command (the
// next command word must not pass it) and while the input queue is full.
int mdec_dma_write_ready(void) {
    if (!mdec.busy) return !output_pending();
    return expecting() && !queue_full();
}

void mdec_dma_write_word(uint32_t word) { data_write(word); }

uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t count) {
    uint32_t i = 0;
    while (i < count && mdec_dma_write_ready()) {
        if (!mdec.busy) {
            accept_command(words[i++]);
            continue;
        }
        uint32_t missing = (mdec.expected_halfwords - mdec.input_count + 1) >> 1;
        uint32_t n = count - i < missing ? count - i : missing;
        for (uint32_t j = 0; j < n; j++) append_parameter(words[i + j]);
        i += n;
        parameters_arrived();
        // A unit decoded part-way through the run stalls the decoder: of
        // the words behind it the queue keeps 32, the rest stay with the
        // channel for a later call.
        if (decoding() && output_pending()) {
            const uint32_t keep = (mdec.decode_input_pos + QUEUE_HALFWORDS) & ~1u;
            if (keep < mdec.input_count) {
                i -= (mdec.input_count - keep) / 2;
                mdec.input_count = keep;
                mdec.input_full = queue_full();
            }
        }
    }
    return i;
}

int mdec_dma_read_ready(void) { return output_pending(); }

uint32_t mdec_dma_read_word(void) { return output_word(); }

uint32_t mdec_dma_read_words(uint32_t *dst, uint32_t count) {
    uint32_t i = 0;
    while (i < count && output_pending()) dst[i++] = output_word();
    return i;
}

uint32_t mdec_get_decode_count(void) { return proc.decode_count; }

int mdec_recently_active(uint32_t frames) {
    const uint64_t now = g_psx_clock.cycle_count;
    if (now < mdec.last_color_decode_cycle) return 0;
    return now - mdec.last_color_decode_cycle <= uint64_t(frames) * FRAME_CYCLES + HALF_FRAME_CYCLES;
}

uint64_t mdec_color_age_cycles(void) {
    const uint64_t now = g_psx_clock.cycle_count;
    if (mdec.last_color_decode_cycle == MDEC_NO_COLOR_DECODE || now < mdec.last_color_decode_cycle) return AGE_NONE;
    return now - mdec.last_color_decode_cycle;
}

uint64_t mdec_snapshot_bytes(void) {
    uint64_t n = SECTION_HEADER + 2ull * mdec.input_count + mdec.output_size;
    return n > 0xFFFFFFFFu ? 0 : n;
}

void mdec_snapshot_write(uint8_t *dst) {
    const uint64_t size = mdec_snapshot_bytes();
    if (!dst || !size) return;
    PsxSectionCursor c;
    psx_sec_writer(&c, dst, static_cast<size_t>(size));
    psx_sec_w_u32(&c, SECTION_VERSION);
    psx_sec_w_u32(&c, mdec.command);
    psx_sec_w_u32(&c, mdec.expected_halfwords);
    psx_sec_w_u32(&c, mdec.last_status);
    for (int i = 0; i < 8; i++) psx_sec_w_u32(&c, *counter_fields(mdec, i));
    psx_sec_w_u32(&c, mdec.output_pos);
    psx_sec_w_u32(&c, 0);
    psx_sec_w_u32(&c, 0);
    for (int i = 0; i < 8; i++) psx_sec_w_u8(&c, *flag_fields(mdec, i));
    psx_sec_w_bytes(&c, mdec.quant_luma, 64);
    psx_sec_w_bytes(&c, mdec.quant_chroma, 64);
    for (int i = 0; i < 64; i++) psx_sec_w_u16(&c, static_cast<uint16_t>(mdec.scale_table[i]));
    psx_sec_w_u32(&c, mdec.input_count);
    psx_sec_w_u32(&c, mdec.output_size);
    psx_sec_w_u64(&c, mdec_color_age_cycles());
    for (uint32_t i = 0; i < mdec.input_count; i++) psx_sec_w_u16(&c, mdec.input_buf[i]);
    if (mdec.output_size) psx_sec_w_bytes(&c, mdec.output_buf, mdec.output_size);
}

int mdec_snapshot_validate(const uint8_t *src, uint32_t size) {
    SectionHead h;
    char why[160];
    return check_section(src, size, &h, why, sizeof why);
}

int mdec_snapshot_read(const uint8_t *src, uint32_t size) {
    SectionHead h;
    char why[160];
    if (!check_section(src, size, &h, why, sizeof why)) {
        std::fprintf(stderr, "quorvalen: MDEC section refused: %s\n", why);
        return 0;
    }
    // Room first, so a failed allocation leaves the decoder as it was. The
    // input buffer must also hold the parameters still to come.
    uint64_t input_room = h.expected_halfwords > h.input_count ? h.expected_halfwords : h.input_count;
    if (!grow_input(input_room ? input_room : 1) || !grow_output(h.output_size ? h.output_size : 1)) {
        std::fprintf(stderr, "quorvalen: MDEC section refused: no memory for %u parameter halfwords and %u output bytes\n",
                     h.input_count, h.output_size);
        return 0;
    }

    mdec.command = h.command;
    mdec.expected_halfwords = h.expected_halfwords;
    mdec.last_status = h.last_status;
    for (int i = 0; i < 8; i++) *counter_fields(mdec, i) = h.counters[i];
    mdec.output_pos = h.output_pos;
    for (int i = 0; i < 8; i++) *flag_fields(mdec, i) = h.flags[i];
    std::memcpy(mdec.quant_luma, h.quant_luma, 64);
    std::memcpy(mdec.quant_chroma, h.quant_chroma, 64);
    std::memcpy(mdec.scale_table, h.scale_table, sizeof h.scale_table);
    mdec.input_count = h.input_count;
    mdec.output_size = h.output_size;

    PsxSectionCursor c;
    psx_sec_reader(&c, src + SECTION_HEADER, size - SECTION_HEADER);
    for (uint32_t i = 0; i < h.input_count; i++) psx_sec_r_u16(&c, &mdec.input_buf[i]);
    if (h.output_size) psx_sec_r_bytes(&c, mdec.output_buf, h.output_size);

    mdec.input_full = queue_full();

    const uint64_t now = g_psx_clock.cycle_count;
    if (h.age == AGE_NONE || h.age > now)
        mdec.last_color_decode_cycle = MDEC_NO_COLOR_DECODE;
    else
        mdec.last_color_decode_cycle = now - h.age;
    return 1;
}

MdecDebugState *mdec_debug_get_state(MdecDebugState *out) {
    if (!out) return nullptr;
    *out = MdecDebugState{mdec.command,          mdec.expected_halfwords, mdec.input_count,      mdec.output_size,
                          mdec.output_pos,       mdec.output_depth,       mdec.output_signed,    mdec.output_bit15,
                          mdec.busy,             mdec.input_full,         mdec.enable_dma_in,    mdec.enable_dma_out,
                          mdec.last_status,      mdec.decode_macroblocks, mdec.decode_blocks,    mdec.decode_stop_reason,
                          mdec.decode_input_pos, mdec.decode_input_end,   mdec.dma_in_words,     mdec.dma_out_words,
                          mdec.dma_read_underflows};
    return out;
}

uint64_t mdec_debug_get_event_total(void) { return s_trace.seq; }

uint32_t mdec_debug_copy_events(uint64_t seq_lo, uint64_t seq_hi, MdecTraceEvent *dst, uint32_t max) {
    if (!dst || !max) return 0;
    const uint64_t total = s_trace.seq;
    const uint64_t oldest = total > MDEC_TRACE_EVENTS ? total - MDEC_TRACE_EVENTS : 0;
    if (seq_lo < oldest) seq_lo = oldest;
    if (seq_hi > total) seq_hi = total;
    uint32_t n = 0;
    for (uint64_t s = seq_lo; s < seq_hi && n < max; s++) dst[n++] = s_trace.events[s % MDEC_TRACE_EVENTS];
    return n;
}

void mdec_debug_clear(void) { psx_zero_pages(&s_trace, sizeof s_trace); }

void mdec_debug_record(const MdecTraceEvent *event) {
    MdecTraceEvent &e = s_trace.events[s_trace.seq % MDEC_TRACE_EVENTS];
    e = *event;
    e.seq = s_trace.seq++;
}

uint64_t mdec_last_color_decode(void) { return mdec.last_color_decode_cycle; }
void mdec_set_last_color_decode(uint64_t cycle) { mdec.last_color_decode_cycle = cycle; }

void mdec_debug_dma_in_start(uint32_t) {}
void mdec_debug_dma_in_end(uint32_t, uint32_t words) { mdec.dma_in_words += words; }
void mdec_debug_dma_out_start(uint32_t) {}
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}

} // extern "C"
