// The pixels of a screenshot (PNG) within 2 per channel of a colour, for
// tests that check a view showed something in a theme colour.
#pragma once

#include <cstdlib>
#include <filesystem>

#include <stb_image.h>

namespace qvtest {

inline size_t png_pixels_near(const std::filesystem::path &png, int r, int g, int b) {
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!px) return 0;
    size_t count = 0;
    for (size_t i = 0; i < size_t(w) * size_t(h); i++) {
        const unsigned char *p = px + i * 3;
        count += std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
    }
    stbi_image_free(px);
    return count;
}

} // namespace qvtest
