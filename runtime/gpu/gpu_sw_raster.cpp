// Software triangles, rectangles and lines: the baseline build of the
// rasteriser (gpu_sw_raster_impl.h), and the entries, which draw through
// the AVX2 build where the CPU has it (gpu_sw_raster_avx2.cpp). Both builds
// do the same arithmetic and write the same pixels; the wider instruction
// set only does it in fewer instructions.
#include <immintrin.h>

#include <cstdint>
#include <type_traits>

#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"

namespace swr {
namespace base {
// The included rasteriser reads this name in its compile-time branches, so it has to be declared
// before the include. It is a different object from the table of the same name below.
constexpr bool kAvx2 = false;
#include "gpu/gpu_sw_raster_impl.h"
} // namespace base

// The same entries of the AVX2 build.
namespace avx2 {
// Each declaration borrows its type from the global entry and is defined in
// gpu_sw_raster_avx2.cpp, so a parameter list changed on one side only fails to link.
decltype(::sw_draw_flat_triangle) sw_draw_flat_triangle;
decltype(::sw_draw_gouraud_triangle) sw_draw_gouraud_triangle;
decltype(::sw_draw_textured_triangle) sw_draw_textured_triangle;
decltype(::sw_draw_shaded_textured_triangle) sw_draw_shaded_textured_triangle;
decltype(::sw_draw_flat_rect) sw_draw_flat_rect;
decltype(::sw_draw_textured_rect) sw_draw_textured_rect;
decltype(::sw_draw_textured_rect_scaled) sw_draw_textured_rect_scaled;
decltype(::sw_draw_line) sw_draw_line;
decltype(::sw_draw_shaded_line) sw_draw_shaded_line;
} // namespace avx2

// The entries of one build, chosen once: an entry is one jump through
// the chosen table, which keeps its arguments where they are.
struct Entries {
    decltype(&::sw_draw_flat_triangle) flat_triangle;
    decltype(&::sw_draw_gouraud_triangle) gouraud_triangle;
    decltype(&::sw_draw_textured_triangle) textured_triangle;
    decltype(&::sw_draw_shaded_textured_triangle) shaded_textured_triangle;
    // The tables are filled by position, and this field has the same type as line: swapping those
    // two would still compile.
    decltype(&::sw_draw_flat_rect) flat_rect;
    decltype(&::sw_draw_textured_rect) textured_rect;
    decltype(&::sw_draw_textured_rect_scaled) textured_rect_scaled;
    decltype(&::sw_draw_line) line;
    decltype(&::sw_draw_shaded_line) shaded_line;
};
constexpr Entries kBase{base::sw_draw_flat_triangle, base::sw_draw_gouraud_triangle, base::sw_draw_textured_triangle,
                          base::sw_draw_shaded_textured_triangle, base::sw_draw_flat_rect,
                          base::sw_draw_textured_rect, base::sw_draw_textured_rect_scaled, base::sw_draw_line,
                          base::sw_draw_shaded_line};
constexpr Entries kAvx2{avx2::sw_draw_flat_triangle, avx2::sw_draw_gouraud_triangle, avx2::sw_draw_textured_triangle,
                          avx2::sw_draw_shaded_textured_triangle, avx2::sw_draw_flat_rect,
                          avx2::sw_draw_textured_rect, avx2::sw_draw_textured_rect_scaled, avx2::sw_draw_line,
                          avx2::sw_draw_shaded_line};

namespace {
bool cpu_has_avx2() {
    // Needed first because this runs during static initialisation, perhaps before the runtime's
    // own CPU detection.
    __builtin_cpu_init();
    // All three are required, since the other build is compiled for all three and may use
    // instructions from any of them.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}
// Must stay above g_entries, whose initialiser reads it: variables in one source are initialised
// in order of definition.
const bool g_avx2_available = cpu_has_avx2();
// Null until this source's static initialisation has run, so no entry may be called earlier. It is
// a plain pointer, so switch builds between draws, not during one.
const Entries *g_entries = g_avx2_available ? &kAvx2 : &kBase;
} // namespace

bool sw_raster_avx2_available() { return g_avx2_available; }
// Asking for AVX2 on a CPU without it selects the baseline table.
void sw_raster_use_avx2(bool on) { g_entries = on && g_avx2_available ? &kAvx2 : &kBase; }

} // namespace swr

using namespace swr;

extern "C" {

// Bit 15 of the colour is ignored; the pen decides the mask bit. Like every triangle entry, it
// clears the precise and perspective flags when done, so they serve one triangle.
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color15) {
    g_entries->flat_triangle(x0, y0, x1, y1, x2, y2, color15);
}

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    g_entries->gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    g_entries->textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
}

// Colours are 24-bit with red lowest, cut to 5 bits per channel, where 16 leaves a texel
// unchanged: byte 128 gives 16, while byte 255 gives 31 and takes channel 20 to 38, clamped to 31.
// A nonzero raw ignores them.
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1, int c1,
                                      int x2, int y2, int u2, int v2, int c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw) {
    g_entries->shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                        texpage, raw);
}

void sw_tri_uv_limits(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
                      int perspective, uint32_t out[4]) {
    // Integer work that touches no pixels, so it skips the table. Writes lowest u, lowest v,
    // highest u, highest v: u growing from 0 to 16 straight across gives 0 and 15.
    base::sw_tri_uv_limits(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, perspective, out);
}

void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t color15) {
    g_entries->flat_rect(x, y, w, h, color15);
}

// Texpage bits 12 and 13 flip u and v: from u = 15, a flipped width of 16 reads texels 15 down to
// 0.
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage) {
    g_entries->textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
}

// The end texel is exclusive: u 0 to 32 over 16 pixels steps by 2 and stops at 30.
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage) {
    g_entries->textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
}

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t color15) {
    g_entries->line(x0, y0, x1, y1, color15);
}

// Both ends are drawn, and channels truncate at each step: 0 to 31 over four steps gives 0, 7, 15,
// 23, 31.
void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    g_entries->shaded_line(x0, y0, c0, x1, y1, c1);
}

} // extern "C"
