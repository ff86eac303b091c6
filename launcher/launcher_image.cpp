/*
 * Decodes an image file into a malloc'd buffer of 4 bytes per pixel, and can make one colour of it
 * transparent in place. The caller owns the buffer and returns it through launcher_image_free.
 */
#include "launcher/launcher_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/launcher_files.h"
#include "platform/image_decode.h"

// Both sizes are zeroed first, so they read 0 after any failure. A max_side of 0 or less sets no
// side limit for the decoder.
extern "C" uint8_t *launcher_image_load_rgba_limited(const char *path, int max_side, int *out_w, int *out_h) {
    if (out_w) *out_w = 0;
    if (out_h) *out_h = 0;
    if (!path || !*path) return nullptr;
    // Refused from the header as launcher_image_size_ok refuses: at most
    // 4096 x 4096 pixels, no side beyond the texture limit.
    const PsxImageLimits limits{kPsxImagePng | kPsxImageJpeg | kPsxImageTga,
                                max_side > 0 ? uint32_t(max_side) : UINT32_MAX, 4096ull * 4096 * 4};
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    std::string error;
    if (!psx_image_decode_file(path, limits, rgba, w, h, error)) return nullptr;
    if (!launcher_image_size_ok(w, h, max_side)) return nullptr;
    // The vector dies with this call, so the pixels move to memory that std::free can release.
    auto *px = static_cast<uint8_t *>(std::malloc(rgba.size()));
    if (!px) return nullptr;
    std::memcpy(px, rgba.data(), rgba.size());
    if (out_w) *out_w = w;
    if (out_h) *out_h = h;
    return px;
}

extern "C" uint8_t *launcher_image_load_rgba(const char *path, int *out_w, int *out_h) {
    return launcher_image_load_rgba_limited(path, 0, out_w, out_h);
}

extern "C" void launcher_image_free(uint8_t *pixels) { std::free(pixels); }

extern "C" void launcher_image_apply_colorkey(uint8_t *rgba, int width, int height, int tolerance) {
    if (!rgba || width < 1 || height < 1) return;
    const int tol = tolerance < 0 ? 0 : tolerance;
    const uint8_t key[3] = {rgba[0], rgba[1], rgba[2]};
    for (size_t i = 0; i < size_t(width) * size_t(height); i++) {
        uint8_t *p = rgba + i * 4;
        // The largest single channel difference decides: with key 255,0,255 and tolerance 10,
        // 250,8,255 differs by 8 and turns transparent, while 255,0,240 differs by 15 and stays.
        int diff = 0;
        for (int c = 0; c < 3; c++) {
            const int d = int(p[c]) - int(key[c]);
            diff = std::max(diff, d < 0 ? -d : d);
        }
        if (diff <= tol) p[3] = 0;
    }
}
