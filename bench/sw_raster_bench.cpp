// One synthetic 320 x 240 frame through the software rasteriser at 1x:
// a screen clear, then a few thousand textured, shaded primitives in a
// game's mix (shaded textured quads as triangle pairs, flat-textured
// triangles, sprites, Gouraud triangles, some semi-transparent) over 4-bit,
// 8-bit and 15-bit pages. Reports time per frame and pixels per second
// (pixels counted as the primitives' areas).
// Figures (one core of the shared build machine, under load): 3000 x 28
// (364k pixels) 2.8 to 3.0 ms, 3000 x 18 (191k pixels) 1.8 to 1.9 ms,
// some 100 to 125 M pixels per second; 3000 x 18 is 14.0 M host
// instructions under callgrind, setup included.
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
        Prim p{};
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
        f.prims.push_back(p);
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
// side, eight pixels a step, so that setting it up costs little beside the
// frame it is there for.
std::unique_ptr<uint16_t[]> random_vram() {
    typedef uint32_t v4u __attribute__((vector_size(16)));
    constexpr size_t kPixels = 1024 * 512;
    std::unique_ptr<uint16_t[]> vram(new uint16_t[kPixels]);
    v4u x = {0x9E3779B9u, 0x7F4A7C15u, 0x2545F491u, 0x4F6CDD1Du};
    for (size_t i = 0; i < kPixels; i += 8) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        std::memcpy(&vram[i], &x, sizeof x);
    }
    return vram;
}

void BM_SyntheticFrame(benchmark::State &state) {
    const std::unique_ptr<uint16_t[]> vram = random_vram();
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
    const std::unique_ptr<uint16_t[]> vram = random_vram();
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
