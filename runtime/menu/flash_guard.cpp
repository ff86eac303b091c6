#include "menu/flash_guard.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

struct RecompFlashGuard {
    uint32_t *output; // the last output frame, packed width x height
    uint64_t capacity;
    int32_t width, height;
    uint32_t has_previous;
    int32_t limit;
    int32_t out_mean[3]; // blue, green, red
    int32_t in_mean[3];
    int32_t limited_run;
    int32_t direction; // of the last large change: 1 brighter, -1 darker
    int32_t hold;      // frames of forced limiting left after a flash
    uint64_t frames, limited_frames, flashes;
    int32_t max_step;
};

namespace {

constexpr int kHoldFrames = 44;

uint32_t *row(uint32_t *pixels, int stride, int y) {
    return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + size_t(stride) * size_t(y));
}

// Means of blue, green and red over every fourth pixel of every second
// row.
void means(const uint32_t *pixels, int width, int height, int stride, int32_t out[3]) {
    uint64_t sum[3] = {0, 0, 0}, n = 0;
    for (int y = 0; y < height; y += 2) {
        const uint32_t *r = row(const_cast<uint32_t *>(pixels), stride, y);
        for (int x = 0; x < width; x += 4) {
            const uint32_t p = r[x];
            sum[0] += p & 0xFF;
            sum[1] += (p >> 8) & 0xFF;
            sum[2] += (p >> 16) & 0xFF;
            n++;
        }
    }
    for (int c = 0; c < 3; c++) out[c] = int32_t(sum[c] / n);
}

void count_down(RecompFlashGuard *g) {
    if (g->hold > 0) g->hold--;
}

void store(RecompFlashGuard *g, const uint32_t *pixels, int stride) {
    for (int y = 0; y < g->height; y++)
        std::memcpy(g->output + size_t(y) * size_t(g->width), row(const_cast<uint32_t *>(pixels), stride, y),
                    size_t(g->width) * 4);
}

int32_t channel_step(int32_t old_c, int32_t new_c, int32_t m) { return old_c + (((new_c - old_c) * m) >> 8); }

uint32_t step_pixel(uint32_t o, uint32_t n, int32_t m) {
    const uint32_t b = uint32_t(channel_step(int32_t(o & 0xFF), int32_t(n & 0xFF), m));
    const uint32_t g = uint32_t(channel_step(int32_t((o >> 8) & 0xFF), int32_t((n >> 8) & 0xFF), m));
    const uint32_t r = uint32_t(channel_step(int32_t((o >> 16) & 0xFF), int32_t((n >> 16) & 0xFF), m));
    return (n & 0xFF000000u) | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

// Eight channels of step_pixel in 16-bit lanes. The signed product
// (n - o) * m does not fit 16 bits, its magnitude does: a positive step is
// |d| m >> 8, a negative one (the arithmetic shift rounds down) is
// -((|d| m + 255) >> 8).
inline __m128i step_lanes(__m128i o, __m128i n, __m128i m) {
    const __m128i ad = _mm_or_si128(_mm_subs_epu16(n, o), _mm_subs_epu16(o, n));
    const __m128i p = _mm_mullo_epi16(ad, m);
    const __m128i up = _mm_srli_epi16(p, 8);
    const __m128i down = _mm_srli_epi16(_mm_adds_epu16(p, _mm_set1_epi16(255)), 8);
    const __m128i brighter = _mm_cmpgt_epi16(n, o);
    return _mm_sub_epi16(_mm_add_epi16(o, _mm_and_si128(up, brighter)), _mm_andnot_si128(brighter, down));
}

// The output row stepped towards the image row, four pixels at a time;
// the result goes to both.
void step_row(uint32_t *img, uint32_t *out, int width, int32_t m) {
    const __m128i mm = _mm_set1_epi16(int16_t(m)), zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i *>(img + x));
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out + x));
        const __m128i lo = step_lanes(_mm_unpacklo_epi8(o, zero), _mm_unpacklo_epi8(n, zero), mm);
        const __m128i hi = step_lanes(_mm_unpackhi_epi8(o, zero), _mm_unpackhi_epi8(n, zero), mm);
        const __m128i r =
            _mm_or_si128(_mm_andnot_si128(alpha, _mm_packus_epi16(lo, hi)), _mm_and_si128(alpha, n));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(img + x), r);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), r);
    }
    for (; x < width; x++) img[x] = out[x] = step_pixel(out[x], img[x], m);
}

} // namespace

extern "C" RecompFlashGuard *recomp_flash_guard_create(void) {
    auto *g = static_cast<RecompFlashGuard *>(std::calloc(1, sizeof(RecompFlashGuard)));
    if (g) g->limit = 12;
    return g;
}

extern "C" void recomp_flash_guard_destroy(RecompFlashGuard *guard) {
    if (!guard) return;
    std::free(guard->output);
    std::free(guard);
}

extern "C" void recomp_flash_guard_set_limit(RecompFlashGuard *guard, int limit) {
    if (guard) guard->limit = std::clamp(limit, 0, 255);
}

extern "C" int recomp_flash_guard_get_limit(const RecompFlashGuard *guard) { return guard ? guard->limit : 0; }

extern "C" void recomp_flash_guard_reset(RecompFlashGuard *guard) {
    if (!guard) return;
    guard->has_previous = 0;
    guard->limited_run = guard->direction = guard->hold = 0;
}

extern "C" int recomp_flash_guard_apply(RecompFlashGuard *g, uint32_t *pixels, int width, int height, int stride) {
    // 1. What is refused.
    if (!g || !pixels || width <= 0 || height <= 0 || stride < 0 || size_t(stride) < size_t(width) * 4 ||
        g->limit <= 0)
        return 0;
    // 2. A new size starts over.
    if (!g->output || g->width != width || g->height != height) {
        const uint64_t need = uint64_t(width) * uint64_t(height);
        if (need > g->capacity || !g->output) {
            void *grown = std::realloc(g->output, size_t(need) * sizeof(uint32_t));
            if (!grown) return 0;
            g->output = static_cast<uint32_t *>(grown);
            g->capacity = need;
        }
        g->width = width;
        g->height = height;
        recomp_flash_guard_reset(g);
    }
    // 3.
    g->frames++;
    int32_t in[3];
    means(pixels, width, height, stride, in);
    // 4. The first frame passes and is remembered.
    if (!g->has_previous) {
        std::memcpy(g->in_mean, in, sizeof in);
        count_down(g);
        store(g, pixels, stride);
        g->has_previous = 1;
        g->limited_run = 0;
        std::memcpy(g->out_mean, in, sizeof in);
        return 0;
    }
    // 5. Flash detection on the input: a large change against the
    // direction of the last one is a reversal.
    int32_t step = 0, sum = 0;
    for (int c = 0; c < 3; c++) {
        const int32_t d = in[c] - g->in_mean[c];
        step = std::max(step, std::abs(d));
        sum += d;
    }
    g->max_step = std::max(g->max_step, step);
    if (sum != 0 && step >= g->limit) {
        const int32_t v = sum > 0 ? 1 : -1;
        if (g->direction != 0 && g->direction != v) {
            if (g->hold <= 0) g->flashes++;
            g->hold = kHoldFrames;
        } else {
            count_down(g);
        }
        g->direction = v;
    } else {
        count_down(g);
    }
    std::memcpy(g->in_mean, in, sizeof in);
    // 6. Limiting against the last output: a single cut is spread over two
    // frames; within a flash episode every frame over the limit is softened.
    int32_t far = 0;
    for (int c = 0; c < 3; c++) far = std::max(far, std::abs(in[c] - g->out_mean[c]));
    if (far > g->limit && (g->limited_run < 2 || g->hold > 0)) {
        const int32_t m = std::clamp(g->limit * 256 / far, 1, 255);
        for (int y = 0; y < height; y++) step_row(row(pixels, stride, y), g->output + size_t(y) * size_t(width), width, m);
        g->limited_run++;
        g->limited_frames++;
        means(g->output, width, height, width * 4, g->out_mean);
        return 1;
    }
    g->limited_run = 0;
    store(g, pixels, stride);
    std::memcpy(g->out_mean, in, sizeof in);
    return 0;
}

extern "C" void recomp_flash_guard_get_stats(const RecompFlashGuard *guard, RecompFlashGuardStats *out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    if (!guard) return;
    out->frames = guard->frames;
    out->limited_frames = guard->limited_frames;
    out->flashes = guard->flashes;
    out->max_step = uint32_t(guard->max_step);
    out->holding = guard->hold > 0 ? 1 : 0;
}
