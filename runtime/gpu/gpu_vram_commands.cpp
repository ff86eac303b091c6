// GP0 commands that move pixels without drawing: the fill (02h), the
// VRAM-to-VRAM copy (80h-9Fh), the CPU-to-VRAM upload header and its commit
// (A0h-BFh), and the VRAM-to-CPU read (C0h-DFh). None uses the drawing
// offset, the drawing area or the semi-transparency state.
#include "diag/gpu_timeline.h"
#include "gpu/gpu.h"
#include "gpu/gpu_commands.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_seams.h"
#include "gpu/gpu_stats.h"
#include "widescreen/widescreen.h"

namespace {

// Fills and copies go from g_gpu.gp0_cmd_buf straight to the gr_ backend, while transfers leave a
// rectangle and a cursor in g_gpu for the pixel data that follows. An upload has two steps:
// gp0_begin_cpu_to_vram records the rectangle and the words expected, and gp0_commit_cpu_to_vram,
// run once the pixels are in g_vram, packs them into write_pixels and hands them on. That buffer
// holds the largest rectangle, 1024 x 512, and is static because a megabyte is too much for a
// stack frame.
struct VramCommands {
    // Text translation's hook on each CPU-to-VRAM upload.
    GpuUploadTranslator upload_translator;
    // The finished upload rectangle, row by row, as the backend receives it.
    uint16_t write_pixels[1024 * 512];
};
VramCommands s_vc;

// Sizes of copies and transfers: a zero field means the whole axis.
int transfer_width(uint32_t word) {
    // A size word of 0x00F00140 means 320 wide and 240 high. Results are never zero, so callers
    // need no empty case.
    const int w = static_cast<int>(word & 0x3FFu);
    return w ? w : 1024;
}
int transfer_height(uint32_t word) {
    const int h = static_cast<int>((word >> 16) & 0x1FFu);
    return h ? h : 512;
}
int transfer_x(uint32_t word) { return static_cast<int>(word & 0x3FFu); }
int transfer_y(uint32_t word) { return static_cast<int>((word >> 16) & 0x1FFu); }

} // namespace

void gp0_fill_rect() {
    const uint32_t *b = g_gpu.gp0_cmd_buf;
    const uint16_t colour = gpu_color15(b[0]);
    // x rounds down to a multiple of 16 and the width rounds up: 17 becomes 32 and 1023 becomes
    // 1024. Unlike in copies, a zero width or height stays zero.
    const int x = static_cast<int>(b[1] & 0x3F0u);
    const int y = static_cast<int>((b[1] >> 16) & 0x1FFu);
    const int w = static_cast<int>(((b[2] & 0x3FFu) + 15u) & ~15u);
    const int h = static_cast<int>((b[2] >> 16) & 0x1FFu);
    gr_fill_rect(x, y, w, h, colour);
    gpu_timeline_note(9, static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x),
                      static_cast<uint32_t>(h) << 16 | static_cast<uint32_t>(w));
    if (ws_config.mode != 2 || gpu_ws_present_native_43()) return;
    // The wide picture is cleared only when the fill starts exactly at a known display buffer's
    // left edge or at the local viewport's draw target; other fills leave it alone.
    bool wide = false;
    for (int i = 0; i < ws_fb_n && i < 4; i++)
        if (ws_fb_base[i] == x) wide = true;
    int target = 0;
    if (!wide && ws_local_viewport_draw_target(&target) && target == x) wide = true;
    if (wide) gr_wide_clear(x, y, h, colour);
}

void gp0_copy_rect() {
    const uint32_t *b = g_gpu.gp0_cmd_buf;
    gr_copy_rect(transfer_x(b[1]), transfer_y(b[1]), transfer_x(b[2]), transfer_y(b[2]), transfer_width(b[3]),
                 transfer_height(b[3]));
}

void gp0_begin_cpu_to_vram() {
    const uint32_t *b = g_gpu.gp0_cmd_buf;
    const int x = transfer_x(b[1]), y = transfer_y(b[1]);
    const int w = transfer_width(b[2]), h = transfer_height(b[2]);
    g_gpu.vram_write_x = static_cast<uint16_t>(x);
    g_gpu.vram_write_y = static_cast<uint16_t>(y);
    g_gpu.vram_write_w = static_cast<uint16_t>(w);
    g_gpu.vram_write_h = static_cast<uint16_t>(h);
    gr_vram_upload_begin(x, y, w, h);
    g_gpu.a0_capture_slot = gpu_hist_a0_open(static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                             static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    g_gpu.vram_write_col = g_gpu.vram_write_row = 0;
    // Each word carries two pixels, so an odd total rounds up: 3 x 3 pixels take 5 words.
    g_gpu.vram_write_remaining = static_cast<uint32_t>(w * h + 1) / 2;
    g_gpu.gp0_state = 2;
}

void gp0_begin_vram_to_cpu() {
    const uint32_t *b = g_gpu.gp0_cmd_buf;
    const int x = transfer_x(b[1]), y = transfer_y(b[1]);
    const int w = transfer_width(b[2]), h = transfer_height(b[2]);
    g_gpu.vram_read_x = static_cast<uint16_t>(x);
    g_gpu.vram_read_y = static_cast<uint16_t>(y);
    g_gpu.vram_read_w = static_cast<uint16_t>(w);
    g_gpu.vram_read_h = static_cast<uint16_t>(h);
    g_gpu.c0_capture_slot = gpu_hist_c0_open(static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                             static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    // Unlike an upload, a read leaves gp0_state alone and is marked by this flag.
    g_gpu.vram_read_active = 1;
    g_gpu.vram_read_col = g_gpu.vram_read_row = 0;
}

int gp0_commit_cpu_to_vram() {
    const int x = g_gpu.vram_write_x, y = g_gpu.vram_write_y;
    const int w = g_gpu.vram_write_w, h = g_gpu.vram_write_h;
    for (int i = 0; i < h; i++)
        for (int j = 0; j < w; j++) s_vc.write_pixels[i * w + j] = g_vram[((y + i) & 511) * 1024 + ((x + j) & 1023)];
    gr_vram_upload_commit(x, y, w, h, s_vc.write_pixels);
    if ((g_gpu.display_depth & 1) && w >= 256 && g_gpu.d24_present_hold <= 0) {
        // Tracks the furthest right edge uploaded, capped at 1024 because an upload may wrap past
        // the last column.
        const int x1 = x + w < 1024 ? x + w : 1024;
        if (x1 > g_gpu.d24_upload_x1) g_gpu.d24_upload_x1 = x1;
    }
    g_gpu.gp0_state = 0;
    g_gpu.vram_write_remaining = 0;
    // The translator runs last, when the backend has the pixels and the transfer state is already
    // reset; with none set the result is 0.
    return s_vc.upload_translator ? s_vc.upload_translator(x, y, w, h) : 0;
}

extern "C" void gpu_set_upload_translator(GpuUploadTranslator translator) { s_vc.upload_translator = translator; }

extern "C" uint16_t gpu_vram_peek(uint32_t x, uint32_t y) {
    // Out-of-range coordinates give 0 instead of wrapping, which looks the same as a pixel of 0.
    if (x >= 1024 || y >= 512) return 0;
    return gr_vram_read(static_cast<int>(x), static_cast<int>(y));
}

