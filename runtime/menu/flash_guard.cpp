#include "menu/flash_guard.h"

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
        for (int y = 0; y < height; y++) {
            uint32_t *img = row(pixels, stride, y);
            uint32_t *out = g->output + size_t(y) * size_t(width);
            for (int x = 0; x < width; x++) {
                const uint32_t n = img[x], o = out[x];
                const uint32_t b = uint32_t(channel_step(int32_t(o & 0xFF), int32_t(n & 0xFF), m));
                const uint32_t gr = uint32_t(channel_step(int32_t((o >> 8) & 0xFF), int32_t((n >> 8) & 0xFF), m));
                const uint32_t r = uint32_t(channel_step(int32_t((o >> 16) & 0xFF), int32_t((n >> 16) & 0xFF), m));
                const uint32_t p = (n & 0xFF000000u) | (r & 0xFF) << 16 | (gr & 0xFF) << 8 | (b & 0xFF);
                img[x] = out[x] = p;
            }
        }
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
