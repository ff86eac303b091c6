// A fresh software rasteriser over a zeroed VRAM the test owns, and the
// colour helpers that expected pixels are written with.
#pragma once

#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"
#include "gpu/gpu_vram_dirty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace sw_test {

constexpr int kW = 1024, kH = 512;

inline uint16_t rgb15(int r, int g, int b) { return (uint16_t)(r | g << 5 | b << 10); }
inline int red(uint16_t p) { return p & 31; }
inline int green(uint16_t p) { return (p >> 5) & 31; }
inline int blue(uint16_t p) { return (p >> 10) & 31; }
inline uint32_t expand(int c) { return (uint32_t)(c << 3 | c >> 2); }
inline uint32_t argb(uint16_t p) {
    return 0xFF000000u | expand(red(p)) << 16 | expand(green(p)) << 8 | expand(blue(p));
}

// Runs a corpus (or any drawing) through each build of the rasteriser this CPU can run
// (the baseline one, and the AVX2 one where the CPU has it), the default
// build chosen again afterwards.
template <class F> void for_each_build(F &&corpus) {
    struct Default {
        ~Default() { swr::sw_raster_use_avx2(true); }
    } restore;
    for (const bool avx2 : {false, true}) {
        if (avx2 && !swr::sw_raster_avx2_available()) continue;
        SCOPED_TRACE(avx2 ? "the AVX2 build" : "the baseline build");
        swr::sw_raster_use_avx2(avx2);
        corpus();
    }
}

// Texture-page word: page x base (64-pixel units), page y bit, depth
// (0 4-bit, 1 8-bit, 2 15-bit).
inline uint16_t texpage(int page_x, int page_y, int depth) { return (uint16_t)(page_x | page_y << 4 | depth << 7); }

// The fill rule in exact integer arithmetic: on each row from the top
// vertex to just above the bottom one, the pixels from the first column
// at or right of one edge up to, not including, the first column at or
// right of the other.
inline int64_t ceil_div(int64_t n, int64_t d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); }

struct Pt {
    int x, y;
};

inline std::vector<uint8_t> reference_coverage(std::array<Pt, 3> p, int w, int h, int clip_x1 = 0) {
    std::sort(p.begin(), p.end(), [](const Pt &a, const Pt &b) { return a.y < b.y; });
    std::vector<uint8_t> cov((size_t)w * h, 0);
    auto cross = [](Pt a, Pt b, int y) {
        return ceil_div((int64_t)a.x * (b.y - a.y) + (int64_t)(b.x - a.x) * (y - a.y), b.y - a.y);
    };
    for (int y = std::max(p[0].y, 0); y < std::min(p[2].y, h); y++) {
        const int64_t xl = cross(p[0], p[2], y);
        const int64_t xs = y < p[1].y ? cross(p[0], p[1], y) : cross(p[1], p[2], y);
        const int64_t lo = std::max<int64_t>(std::min(xl, xs), clip_x1), hi = std::min<int64_t>(std::max(xl, xs), w);
        for (int64_t x = lo; x < hi; x++) cov[(size_t)y * w + x] = 1;
    }
    return cov;
}

class SwTest : public ::testing::Test {
protected:
    std::vector<uint16_t> vram = std::vector<uint16_t>(kW * kH, 0);

    void SetUp() override {
        sw_reset();
        sw_init(vram.data());
    }
    void TearDown() override { sw_reset(); }

    uint16_t &at(int x, int y) { return vram[(size_t)y * kW + x]; }

    // The rows a draw marked dirty and the rows whose pixels it changed: a
    // writer must mark every row it changes, and one whose every pixel the
    // mask kept marks nothing.
    struct DirtyRows {
        std::set<int> marked, changed;
    };
    // Runs draw with dirty tracking on, over VRAM in one colour with mask
    // bits on the even rows of masked_y .. masked_y + 9, the pen as given.
    DirtyRows dirty_rows_of(int masked_y, int semi, int check, const std::function<void()> &draw) {
        std::fill(vram.begin(), vram.end(), rgb15(3, 4, 5));
        for (int y = masked_y; y < masked_y + 10; y += 2)
            for (int x = 0; x < kW; x++) at(x, y) |= 0x8000;
        sw_set_semi_transparency(semi, 0);
        sw_set_mask_bits(0, check);
        const std::vector<uint16_t> before = vram;
        gpu_vram_dirty_set_tracking(1);
        gpu_vram_dirty_clear();
        draw();
        DirtyRows r;
        const uint64_t *m = gpu_vram_dirty_mask();
        for (int y = 0; y < kH; y++) {
            if ((m[y >> 6] >> (y & 63)) & 1u) r.marked.insert(y);
            if (!std::equal(before.begin() + (ptrdiff_t)y * kW, before.begin() + (ptrdiff_t)(y + 1) * kW,
                            vram.begin() + (ptrdiff_t)y * kW))
                r.changed.insert(y);
        }
        gpu_vram_dirty_set_tracking(0);
        return r;
    }

    // The high-resolution surface read back through the display read-out.
    std::vector<uint32_t> hires(int x, int y, int w, int h) {
        const int s = sw_scale();
        std::vector<uint32_t> out((size_t)s * w * s * h, 0);
        sw_render_display_hires(out.data(), s * w * 4, x, y, w, h);
        return out;
    }
};

} // namespace sw_test
