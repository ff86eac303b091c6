// The software rasteriser benchmark's frame (bench/sw_raster_bench.cpp,
// included before this header) drawn through a backend table; shared by
// the GL benchmarks so they draw the same thing.
#pragma once

#include "gpu/gpu_render.h"

// Replays a prepared frame through the backend's function table, after clearing the 320 x 240
// area. Primitives are drawn in list order, because later ones cover or blend with earlier ones.
// Blending is set anew for each, and the flat textured kinds 1 and 2 also set their own
// modulation, so neither inherits the other's. Kind 1 unpacks it from the low byte up: 0x102030
// gives 0x30, 0x20, 0x10. Unlisted kinds become Gouraud triangles with colours cut to 15 bits.
inline void draw_bench_frame(const GpuBackendOps &b, const Frame &f) {
    b.fill_rect(0, 0, 320, 240, 0);
    for (const Prim &p : f.prims) {
        b.set_semi_transparency(p.semi, p.semi ? 1 : 0);
        switch (p.kind) {
        case 0:
            b.draw_shaded_textured_triangle(p.x[0], p.y[0], p.u[0], p.v[0], p.c[0], p.x[1], p.y[1], p.u[1], p.v[1], p.c[1],
                                            p.x[2], p.y[2], p.u[2], p.v[2], p.c[2], p.clut_x, p.clut_y, p.texpage, 0);
            break;
        case 1:
            b.set_color_modulation(p.c[0] & 255, (p.c[0] >> 8) & 255, (p.c[0] >> 16) & 255, 0);
            b.draw_textured_triangle(p.x[0], p.y[0], p.u[0], p.v[0], p.x[1], p.y[1], p.u[1], p.v[1], p.x[2], p.y[2], p.u[2],
                                     p.v[2], p.clut_x, p.clut_y, p.texpage);
            break;
        case 2:
            b.set_color_modulation(128, 128, 128, 0);
            b.draw_textured_rect(p.x[0], p.y[0], p.x[1], p.y[1], p.u[0], p.v[0], p.clut_x, p.clut_y, p.texpage);
            break;
        default:
            b.draw_gouraud_triangle(p.x[0], p.y[0], static_cast<uint16_t>(p.c[0] & 0x7FFF), p.x[1], p.y[1],
                                    static_cast<uint16_t>(p.c[1] & 0x7FFF), p.x[2], p.y[2],
                                    static_cast<uint16_t>(p.c[2] & 0x7FFF));
            break;
        }
    }
}
