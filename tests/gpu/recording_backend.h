// A backend table for GPU core tests: draws, fills, copies, state changes
// and upload brackets are recorded as (name, arguments) in call order; VRAM
// reads, writes and transfers act on the shared array exactly so that the
// core's reads through the backend see what it wrote.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_state.h"
#include "widescreen/widescreen.h"

namespace gputest {

// One recorded backend call. All arguments are stored as int whatever their type, so tests can
// write expected calls as plain lists and compare them with ==.
struct Call {
    std::string op;
    std::vector<int> args;
    bool operator==(const Call &o) const { return op == o.op && args == o.args; }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Call. A
// failed comparison then prints a call as, say, fill(0, 0, 16, 16, 0).
inline void PrintTo(const Call &c, std::ostream *os) {
    *os << c.op << "(";
    for (size_t i = 0; i < c.args.size(); i++) *os << (i ? ", " : "") << c.args[i];
    *os << ")";
}

// The list is a static inside an inline function, so every source file that includes this header
// shares one list. It grows until a test or install clears it.
inline std::vector<Call> &calls() {
    static std::vector<Call> c;
    return c;
}

inline void rec(const char *op, std::vector<int> args) { calls().push_back({op, std::move(args)}); }

// Calls named op, in order.
inline std::vector<Call> calls_named(const std::string &op) {
    // The result holds copies, so it stays valid after calls() is cleared.
    std::vector<Call> out;
    for (const Call &c : calls())
        if (c.op == op) out.push_back(c);
    return out;
}

// The array handed to init, borrowed and not owned. It is null until init has run, so the VRAM
// entries below must not be called before that.
inline uint16_t *rb_vram;
// The drawing area as x1, y1, x2, y2 with inclusive ends; init sets it to the full 1024 x 512.
inline int rb_area[4];

// The table starts as a copy of the software backend, so an entry not replaced here keeps its
// software behaviour. The replacements are lambdas without captures, as function pointers require,
// which is why their state sits in the globals above. The table is built once and the pointer
// stays valid.
inline const GpuBackendOps *recording_backend() {
    static GpuBackendOps ops = [] {
        GpuBackendOps o = SW_BACKEND;
        o.name = "recording";
        o.init = [](uint16_t *vram) {
            rb_vram = vram;
            rb_area[0] = rb_area[1] = 0;
            rb_area[2] = 1023;
            rb_area[3] = 511;
            rec("init", {});
            return 1;
        };
        o.set_semi_transparency = [](int e, int m) { rec("semi", {e, m}); };
        o.set_mask_bits = [](int s, int c) { rec("mask", {s, c}); };
        // A word with bit 31 set is recorded as a negative number, so an expected value needs the
        // same cast.
        o.set_texture_window = [](uint32_t w) { rec("window", {static_cast<int>(w)}); };
        o.set_color_modulation = [](int r, int g, int b, int raw) { rec("modulate", {r, g, b, raw}); };
        o.set_dither = [](int e) { rec("dither", {e}); };
        o.fill_rect = [](int x, int y, int w, int h, uint16_t c) { rec("fill", {x, y, w, h, c}); };
        o.copy_rect = [](int sx, int sy, int dx, int dy, int w, int h) { rec("copy", {sx, sy, dx, dy, w, h}); };
        o.draw_flat_triangle = [](int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
            rec("flat_tri", {x0, y0, x1, y1, x2, y2, c});
        };
        o.draw_gouraud_triangle = [](int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                     uint16_t c2) { rec("gouraud_tri", {x0, y0, c0, x1, y1, c1, x2, y2, c2}); };
        o.draw_textured_triangle = [](int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                      int u2, int v2, uint16_t cx, uint16_t cy, uint16_t tp) {
            rec("tex_tri", {x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp});
        };
        o.draw_shaded_textured_triangle = [](int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1,
                                             int c1, int x2, int y2, int u2, int v2, int c2, uint16_t cx, uint16_t cy,
                                             uint16_t tp, int raw) {
            rec("shaded_tex_tri", {x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp, raw});
        };
        // The per-triangle precise and perspective state, by its on/off.
        o.set_precise_triangle = [](int e, int, int, int, int, int, int) { rec("precise", {e}); };
        o.set_perspective_triangle = [](int e, float, float, float) { rec("perspective", {e}); };
        o.draw_flat_rect = [](int x, int y, int w, int h, uint16_t c) { rec("flat_rect", {x, y, w, h, c}); };
        o.draw_textured_rect = [](int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t tp) {
            rec("tex_rect", {x, y, w, h, u, v, cx, cy, tp});
        };
        o.draw_textured_rect_scaled = [](int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx,
                                         uint16_t cy, uint16_t tp) {
            rec("tex_rect_scaled", {x, y, w, h, u0, v0, u1, v1, cx, cy, tp});
        };
        o.draw_line = [](int x0, int y0, int x1, int y1, uint16_t c) { rec("line", {x0, y0, x1, y1, c}); };
        o.draw_shaded_line = [](int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
            rec("shaded_line", {x0, y0, c0, x1, y1, c1});
        };
        // Coordinates wrap at the edges of VRAM: (1030, 515) goes to column 6 of row 3, index 3 *
        // 1024 + 6 = 3078. Single-pixel reads and writes are not recorded.
        o.vram_write = [](int x, int y, uint16_t v) { rb_vram[(y & 511) * 1024 + (x & 1023)] = v; };
        o.vram_read = [](int x, int y) { return rb_vram[(y & 511) * 1024 + (x & 1023)]; };
        // Only the rectangle is recorded; the pixels are checked through VRAM. The source is
        // packed row by row with w pixels each, and every pixel wraps on its own, so a transfer
        // may cross an edge.
        o.vram_transfer_in = [](int x, int y, int w, int h, const uint16_t *src) {
            rec("transfer_in", {x, y, w, h});
            for (int i = 0; i < h; i++)
                for (int j = 0; j < w; j++) rb_vram[((y + i) & 511) * 1024 + ((x + j) & 1023)] = src[i * w + j];
        };
        // The area is both recorded and stored, because get_draw_area has to return what was last
        // set.
        o.set_draw_area = [](int x1, int y1, int x2, int y2) {
            rb_area[0] = x1;
            rb_area[1] = y1;
            rb_area[2] = x2;
            rb_area[3] = y2;
            rec("draw_area", {x1, y1, x2, y2});
        };
        o.get_draw_area = [](int *x1, int *y1, int *x2, int *y2) {
            *x1 = rb_area[0];
            *y1 = rb_area[1];
            *x2 = rb_area[2];
            *y2 = rb_area[3];
        };
        o.set_draw_offset = [](int x, int y) { rec("offset", {x, y}); };
        o.wide_clear = [](int t, int y, int h, uint16_t c) { rec("wide_clear", {t, y, h, c}); };
        o.wide_clear_margins = [](int t, int y, int h, uint16_t c, int f) { rec("wide_clear_margins", {t, y, h, c, f}); };
        o.vram_upload_open = [](int open) { rec("upload_open", {open}); };
        return o;
    }();
    return &ops;
}

// Installs the recording table, runs the power-on reset and forgets what
// the reset itself called and the draw-offset figures of the frame in
// progress, which the reset keeps (an earlier test may have set them).
inline void install(int pal = 0) {
    // The table goes in before the reset so that gpu_init works on this backend.
    gr_set_backend_table(recording_backend());
    gpu_ws_reset_config(); // an earlier case may have left widescreen on
    gpu_set_power_on_video_mode(pal);
    gpu_screen_reset();
    gpu_init();
    // Count 0 with the minimum at 2147483647 and the maximum at -2147483647 describes an empty
    // range, with the minimum above the maximum.
    g_gpu_split.doff_cnt_this = 0;
    g_gpu_split.doff_min_this = 0x7FFFFFFF;
    g_gpu_split.doff_max_this = static_cast<int32_t>(0x80000001u);
    // Clearing comes last, so a test's list begins with its own first call.
    calls().clear();
}

// Sends the words one at a time in the order written, so a command of several words can be listed
// in a single call.
inline void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) gpu_write_gp0(w);
}

} // namespace gputest
