// One synthetic 320 x 240 frame through the software rasteriser at 1x:
// a screen clear, then a few thousand textured, shaded primitives in a
// game's mix (shaded textured quads as triangle pairs, flat-textured
// triangles, sprites, Gouraud triangles, some semi-transparent) over 4-bit,
// 8-bit and 15-bit pages. Reports time per frame and pixels per second
// (pixels counted as the primitives' areas).
// Figure (callgrind, exact): the 3000 x 18 frame (191k pixels) is 6.06 M
// host instructions, its set-up included; the primitive list and the
// random VRAM are made when this file is compiled, so the set-up is little
// more than copying the texels into place.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "gpu/gpu_sw_renderer.h"

namespace {

struct Prim {
    int kind; // 0 shaded textured, 1 textured, 2 sprite, 3 gouraud
    int x[3], y[3], u[3], v[3], c[3];
    uint16_t texpage, clut_x, clut_y;
    int semi;
};

constexpr uint32_t next(uint32_t *s) {
    *s = *s * 1664525u + 1013904223u;
    return *s >> 8;
}

// count primitives into out, kind < 0 the game's mix, otherwise every
// primitive of that kind; returns their pixels. Run when this file is
// compiled for the typical frame (kTypical), at run time for the others.
constexpr double make_prims(Prim *out, int count, int max_size, int only_kind) {
    double pixels = 0;
    uint32_t seed = 12345;
    const uint16_t pages[3] = {(uint16_t)(5 | 0 << 7), (uint16_t)(6 | 1 << 7), (uint16_t)(7 | 2 << 7)};
    for (int i = 0; i < count; i++) {
        Prim &p = out[i];
        const int r = (int)(next(&seed) % 100);
        p.kind = only_kind >= 0 ? only_kind : r < 60 ? 0 : r < 80 ? 1 : r < 90 ? 2 : 3;
        p.semi = next(&seed) % 8 == 0;
        p.texpage = pages[next(&seed) % 3];
        p.clut_x = (uint16_t)(16 * (next(&seed) % 16));
        p.clut_y = (uint16_t)(480 + next(&seed) % 16);
        const int cx = (int)(next(&seed) % 320), cy = (int)(next(&seed) % 240);
        const int size = max_size / 3 + (int)(next(&seed) % (max_size - max_size / 3));
        const int bu = (int)(next(&seed) % 200), bv = (int)(next(&seed) % 200);
        for (int k = 0; k < 3; k++) {
            p.x[k] = cx + (int)(next(&seed) % (2 * size)) - size;
            p.y[k] = cy + (int)(next(&seed) % (2 * size)) - size;
            p.u[k] = bu + (int)(next(&seed) % 48);
            p.v[k] = bv + (int)(next(&seed) % 48);
            p.c[k] = (int)(next(&seed) & 0xFFFFFF);
        }
        if (p.kind == 2) {
            // Sprites are max_size square (16 in the mix).
            const int side = only_kind >= 0 ? max_size : 16;
            p.x[1] = side;
            p.y[1] = side;
            pixels += side * side;
        } else {
            const long a =
                (long)(p.y[2] - p.y[0]) * (p.x[1] - p.x[0]) - (long)(p.x[2] - p.x[0]) * (p.y[1] - p.y[0]);
            pixels += (a < 0 ? -a : a) / 2.0;
        }
    }
    return pixels;
}

// The typical frame's primitives (3000 x 18), made by the compiler.
constexpr int kTypicalCount = 3000, kTypicalSize = 18;
struct TypicalPrims {
    std::array<Prim, kTypicalCount> prims{};
    double pixels = 0;
};
constexpr TypicalPrims typical_prims() {
    TypicalPrims t;
    t.pixels = make_prims(t.prims.data(), kTypicalCount, kTypicalSize, -1);
    return t;
}
constexpr TypicalPrims kTypical = typical_prims();

struct Frame {
    std::vector<Prim> made; // empty when the primitives are kTypical's
    std::span<const Prim> prims;
    double pixels = 0;
};

Frame make_frame(int count, int max_size, int only_kind = -1) {
    Frame f;
    if (only_kind < 0 && count == kTypicalCount && max_size == kTypicalSize) {
        f.prims = kTypical.prims;
        f.pixels = kTypical.pixels;
        return f;
    }
    f.made.resize((size_t)count);
    f.pixels = make_prims(f.made.data(), count, max_size, only_kind);
    f.prims = f.made;
    return f;
}

void draw_frame(const Frame &f) {
    sw_fill_rect(0, 0, 320, 240, 0);
    for (const Prim &p : f.prims) {
        sw_set_semi_transparency(p.semi, p.semi ? 1 : 0);
        switch (p.kind) {
        case 0:
            sw_draw_shaded_textured_triangle(p.x[0], p.y[0], p.u[0], p.v[0], p.c[0], p.x[1], p.y[1], p.u[1], p.v[1],
                                             p.c[1], p.x[2], p.y[2], p.u[2], p.v[2], p.c[2], p.clut_x, p.clut_y,
                                             p.texpage, 0);
            break;
        case 1:
            sw_set_color_modulation(p.c[0] & 255, (p.c[0] >> 8) & 255, (p.c[0] >> 16) & 255, 0);
            sw_draw_textured_triangle(p.x[0], p.y[0], p.u[0], p.v[0], p.x[1], p.y[1], p.u[1], p.v[1], p.x[2], p.y[2],
                                      p.u[2], p.v[2], p.clut_x, p.clut_y, p.texpage);
            break;
        case 2:
            sw_set_color_modulation(128, 128, 128, 0);
            sw_draw_textured_rect(p.x[0], p.y[0], p.x[1], p.y[1], p.u[0], p.v[0], p.clut_x, p.clut_y, p.texpage);
            break;
        default:
            sw_draw_gouraud_triangle(p.x[0], p.y[0], (uint16_t)(p.c[0] & 0x7FFF), p.x[1], p.y[1],
                                     (uint16_t)(p.c[1] & 0x7FFF), p.x[2], p.y[2], (uint16_t)(p.c[2] & 0x7FFF));
            break;
        }
    }
}

// VRAM of random texels and palettes: four xorshift32 generators side by
// side, eight pixels a step through the whole VRAM. Only what a frame can
// read is kept: the texture pages' columns 320 .. 719 of rows 0 .. 255
// (the pages are at 320, 384 and 448; a run reads a little past its
// texels, and an eight-pixel group past the draw area's right edge at 319)
// and the palette rows 480 .. 495; the rest is 0. Those pixels are made
// when this file is compiled, and copied into fresh zeroed memory (calloc)
// at run time.
constexpr int kVramW = 1024, kVramH = 512, kPageX0 = 320, kPageX1 = 720, kPageRows = 256, kPaletteY = 480,
              kPaletteRows = 16;
constexpr int kPageRowWords = (kPageX1 - kPageX0) / 2; // two pixels a word, the lower one first
struct KeptPixels {
    std::array<uint32_t, (kPageRowWords * kPageRows) + kPaletteRows * kVramW / 2> words{};
};
constexpr KeptPixels kept_pixels() {
    KeptPixels k;
    uint32_t x[4] = {0x9E3779B9u, 0x7F4A7C15u, 0x2545F491u, 0x4F6CDD1Du};
    size_t o = 0;
    for (int i = 0; i < kVramW * kVramH; i += 8) {
        for (uint32_t &l : x) {
            l ^= l << 13;
            l ^= l >> 17;
            l ^= l << 5;
        }
        const int y = i / kVramW, c = i % kVramW;
        const bool page = y < kPageRows && c >= kPageX0 && c < kPageX1;
        if (page || (y >= kPaletteY && y < kPaletteY + kPaletteRows))
            for (const uint32_t l : x) k.words[o++] = l;
    }
    return k;
}
constexpr KeptPixels kKept = kept_pixels();

struct FreeVram {
    void operator()(uint16_t *p) const { std::free(p); }
};
using Vram = std::unique_ptr<uint16_t[], FreeVram>;

Vram random_vram() {
    Vram vram(static_cast<uint16_t *>(std::calloc((size_t)kVramW * kVramH, sizeof(uint16_t))));
    const uint32_t *w = kKept.words.data();
    for (int y = 0; y < kPageRows; y++, w += kPageRowWords)
        std::memcpy(&vram[(size_t)y * kVramW + kPageX0], w, (size_t)kPageRowWords * 4);
    std::memcpy(&vram[(size_t)kPaletteY * kVramW], w, (size_t)kPaletteRows * kVramW * 2);
    return vram;
}

void BM_SyntheticFrame(benchmark::State &state) {
    const Vram vram = random_vram();
    sw_init(vram.get());
    sw_set_scale(1);
    sw_set_draw_area(0, 0, 319, 239);
    const Frame f = make_frame((int)state.range(0), (int)state.range(1));
    for (auto _ : state) {
        draw_frame(f);
        benchmark::ClobberMemory();
    }
    state.counters["pixels_per_frame"] = f.pixels;
    state.counters["pixels_per_s"] =
        benchmark::Counter(f.pixels * (double)state.iterations(), benchmark::Counter::kIsRate);
    sw_init(nullptr);
}
// Arguments: primitives, largest vertex spread. 3000 x 28 covers the
// 320 x 240 picture about 4.5 times; 3000 x 18 about twice, nearer a
// typical frame.
BENCHMARK(BM_SyntheticFrame)->Args({3000, 28})->Args({3000, 18})->Unit(benchmark::kMicrosecond);

// One kind at one size, for comparing changes kind by kind: 1000
// primitives of kind 0 shaded textured, 1 textured, 2 sprite (size x size)
// or 3 Gouraud, vertices spread up to size pixels. Reports time per
// primitive and per pixel.
void BM_PrimitiveKind(benchmark::State &state) {
    const Vram vram = random_vram();
    sw_init(vram.get());
    sw_set_scale(1);
    sw_set_draw_area(0, 0, 319, 239);
    const Frame f = make_frame(1000, (int)state.range(1), (int)state.range(0));
    for (auto _ : state) {
        draw_frame(f);
        benchmark::ClobberMemory();
    }
    const auto per = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
    state.counters["time_per_prim"] = benchmark::Counter(1000, per);
    state.counters["time_per_pixel"] = benchmark::Counter(f.pixels, per);
    state.counters["pixels_per_prim"] = f.pixels / 1000;
    sw_init(nullptr);
}
BENCHMARK(BM_PrimitiveKind)->ArgsProduct({{0, 1, 2, 3}, {8, 18, 48, 120}})->Unit(benchmark::kMicrosecond);

} // namespace
