// One synthetic 320 x 240 frame through the software rasteriser at 1x:
// a screen clear, then a few thousand textured, shaded primitives in a
// game's mix (shaded textured quads as triangle pairs, flat-textured
// triangles, sprites, Gouraud triangles, some semi-transparent) over 4-bit,
// 8-bit and 15-bit pages. Reports time per frame and pixels per second
// (pixels counted as the primitives' areas).
// Figure (callgrind, exact): the 3000 x 18 frame (191k pixels) is 7.97 M
// host instructions, about 1.3 M of them the benchmark's own set-up (the
// primitive list and the random VRAM).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gpu/gpu_sw_renderer.h"

namespace {

struct Prim {
    int kind; // 0 shaded textured, 1 textured, 2 sprite, 3 gouraud
    int x[3], y[3], u[3], v[3], c[3];
    uint16_t texpage, clut_x, clut_y;
    int semi;
};

struct Frame {
    std::vector<Prim> prims;
    double pixels = 0;
};

uint32_t next(uint32_t *s) {
    *s = *s * 1664525u + 1013904223u;
    return *s >> 8;
}

// kind < 0: the game's mix; otherwise every primitive of that kind.
Frame make_frame(int count, int max_size, int only_kind = -1) {
    Frame f;
    f.prims.reserve((size_t)count);
    uint32_t seed = 12345;
    const uint16_t pages[3] = {(uint16_t)(5 | 0 << 7), (uint16_t)(6 | 1 << 7), (uint16_t)(7 | 2 << 7)};
    for (int i = 0; i < count; i++) {
        Prim &p = f.prims.emplace_back(); // zeroed in place, not copied in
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
            f.pixels += side * side;
        } else {
            const long a =
                (long)(p.y[2] - p.y[0]) * (p.x[1] - p.x[0]) - (long)(p.x[2] - p.x[0]) * (p.y[1] - p.y[0]);
            f.pixels += (a < 0 ? -a : a) / 2.0;
        }
    }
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
// side, eight pixels a step. Only what a frame can read is made: the
// texture pages' columns 320 .. 719 of rows 0 .. 255 (the pages are at 320,
// 384 and 448; a run reads a little past its texels, and an eight-pixel
// group past the draw area's right edge at 319) and the palette rows
// 480 .. 495; the rest is 0. Between them the generators jump ahead rather
// than step: a step is linear over GF(2), so n steps are one 32 x 32 bit
// matrix, applied as the XOR of the columns its input's bits pick. The
// pixels made are those of stepping through the whole VRAM. Fresh zeroed
// memory (calloc) rather than a clear: a megabyte's clear would cost more
// than what it surrounds.
typedef uint32_t v4u __attribute__((vector_size(16)));

// Columns of n steps of x ^= x << 13, x ^= x >> 17, x ^= x << 5: n = 78,
// from the end of one row's page columns to the start of the next's, and
// n = 28710, from the end of row 255's to the start of row 480.
constexpr uint32_t kJumpRow[32] = {
    0xA47CF8CDu, 0x24E4019Au, 0xF0E98A70u, 0x62A53830u, 0xAE1FA0E6u, 0x001EAADEu, 0x236A743Fu, 0x19B3C764u,
    0x366F0430u, 0x89D89D8Du, 0x9E0E5EF8u, 0x0DAF8E8Eu, 0x33700CFBu, 0xF4582B38u, 0x6F466E36u, 0x176D5F19u,
    0x9730674Cu, 0x7441F658u, 0x07F793B4u, 0x56FD7642u, 0x0B6DACCEu, 0xB2325D8Du, 0xED8E6827u, 0xE38C1DCBu,
    0x413B3A0Eu, 0x3FD5D5FAu, 0x5C06C82Au, 0x42470823u, 0xABD5108Bu, 0x82DF3EC2u, 0xD5D2C45Du, 0x9FE2A45Au};
constexpr uint32_t kJumpToPalettes[32] = {
    0xDD4BA356u, 0xC08E68ABu, 0x3F534213u, 0x68E6E412u, 0x004859F7u, 0x55C145EFu, 0xD269FF1Au, 0x7DC318FBu,
    0x79B22138u, 0x2F88F1F9u, 0xFC083B32u, 0xFC40FB4Fu, 0xFF56805Du, 0x29497C19u, 0x416E41C9u, 0x105FCAB5u,
    0xD21F2D01u, 0xE1737546u, 0x2CC455A6u, 0xED7314DEu, 0xE7FFAAA6u, 0xFBB0D20Bu, 0x23980E3Du, 0x45054DBBu,
    0xDD19B85Cu, 0xB16C721Fu, 0x0BB9E696u, 0xE3F92DB2u, 0x11D56E4Cu, 0xF7D7C70Fu, 0x3B4913B6u, 0xBF53CFE5u};

inline v4u xorshift(v4u x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

typedef int32_t v4i __attribute__((vector_size(16)));
v4u jump(v4u x, const uint32_t (&cols)[32]) {
    v4u y = {0, 0, 0, 0};
#pragma GCC unroll 32
    for (int i = 0; i < 32; i++) y ^= (v4u)((v4i)(x << (31 - i)) >> 31) & cols[i]; // bit i as a lane mask
    return y;
}

// Steps x through pixels from .. to - 1 (multiples of 8), storing them.
v4u fill(uint16_t *vram, size_t from, size_t to, v4u x) {
    for (size_t i = from; i < to; i += 8) {
        x = xorshift(x);
        std::memcpy(&vram[i], &x, sizeof x);
    }
    return x;
}

struct FreeVram {
    void operator()(uint16_t *p) const { std::free(p); }
};
using Vram = std::unique_ptr<uint16_t[], FreeVram>;

Vram random_vram() {
    constexpr size_t kW = 1024, kPixels = kW * 512, kPageX0 = 320, kPageX1 = 720, kPaletteY = 480;
    Vram vram(static_cast<uint16_t *>(std::calloc(kPixels, sizeof(uint16_t))));
    v4u x = {0x9E3779B9u, 0x7F4A7C15u, 0x2545F491u, 0x4F6CDD1Du};
    for (size_t i = 0; i < kPageX0; i += 8) x = xorshift(x);
    for (size_t y = 0; y < 256; y++) {
        x = fill(vram.get(), y * kW + kPageX0, y * kW + kPageX1, x);
        x = jump(x, y < 255 ? kJumpRow : kJumpToPalettes);
    }
    fill(vram.get(), kPaletteY * kW, (kPaletteY + 16) * kW, x);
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
