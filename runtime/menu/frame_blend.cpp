/*
 * Averages each frame in place with the unblended frame before it, using one stored copy. Both
 * apply functions go through fit, which rejects a bad image and resizes the store when the
 * dimensions change. A resize or a reset drops the stored frame, so the next
 * recomp_frame_blend_apply only stores its image, and blending starts with the one after. Nothing
 * here locks, so callers must not use one blend object from two threads at once.
 */
#include "menu/frame_blend.h"

#include <cstdlib>
#include <cstring>

struct RecompFrameBlend {
    uint32_t *previous;
    size_t capacity; // pixels
    int width, height;
    bool valid;
};

namespace {

// The per-byte average of all four channels, rounded down, on whole words.
inline uint32_t average(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

uint32_t *row(uint32_t *pixels, int stride, int y) {
    return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + size_t(stride) * size_t(y));
}

// Checks the image and fits the store to its size; 0 = rejected, 1 = same
// size as before, 2 = the size changed (the store holds nothing valid).
int fit(RecompFrameBlend *b, const uint32_t *pixels, int width, int height, int stride) {
    // Stride counts bytes, so it must cover four per pixel: a width of 320 needs at least 1280.
    if (!b || !pixels || width <= 0 || height <= 0 || stride < 0 || size_t(stride) < size_t(width) * 4) return 0;
    if (b->previous && b->width == width && b->height == height) return 1;
    const size_t need = size_t(width) * size_t(height);
    if (need > b->capacity || !b->previous) {
        // The store only grows, and a failed realloc leaves the old buffer, size and valid flag as
        // they were.
        void *grown = std::realloc(b->previous, need * sizeof(uint32_t));
        if (!grown) return 0;
        b->previous = static_cast<uint32_t *>(grown);
        b->capacity = need;
    }
    b->width = width;
    b->height = height;
    b->valid = false;
    return 2;
}

} // namespace

extern "C" RecompFrameBlend *recomp_frame_blend_create(void) {
    return static_cast<RecompFrameBlend *>(std::calloc(1, sizeof(RecompFrameBlend)));
}

extern "C" void recomp_frame_blend_destroy(RecompFrameBlend *blend) {
    if (!blend) return;
    std::free(blend->previous);
    std::free(blend);
}

extern "C" void recomp_frame_blend_reset(RecompFrameBlend *blend) {
    if (blend) blend->valid = false;
}

extern "C" int recomp_frame_blend_apply(RecompFrameBlend *blend, uint32_t *pixels, int width, int height, int stride) {
    if (!fit(blend, pixels, width, height, stride)) return 0;
    const bool blended = blend->valid;
    for (int y = 0; y < height; y++) {
        uint32_t *img = row(pixels, stride, y);
        uint32_t *prev = blend->previous + size_t(y) * size_t(width);
        if (!blended) {
            std::memcpy(prev, img, size_t(width) * 4);
            continue;
        }
        for (int x = 0; x < width; x++) {
            const uint32_t source = img[x];
            // The untouched source goes into the store, not the average, so older frames do not
            // trail on: inputs 8, 4, 0 come out as 8, 6, 2.
            img[x] = average(source, prev[x]);
            prev[x] = source;
        }
    }
    blend->valid = true;
    return blended ? 1 : 0;
}

extern "C" int recomp_frame_blend_apply_holding(RecompFrameBlend *blend, uint32_t *pixels, int width, int height,
                                                int stride) {
    // After a size change there is nothing to blend with, and the image is left as it is.
    if (fit(blend, pixels, width, height, stride) != 1 || !blend->valid) return 0;
    for (int y = 0; y < height; y++) {
        uint32_t *img = row(pixels, stride, y);
        const uint32_t *prev = blend->previous + size_t(y) * size_t(width);
        for (int x = 0; x < width; x++) img[x] = average(img[x], prev[x]);
    }
    return 1;
}
