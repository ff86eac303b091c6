// Register and port state of the GPU core, shared by its source files
// (registers and ports, GP0 commands, display and VBlank). Nothing outside
// runtime/gpu includes this header.
#pragma once

#include <cstdint>

#include "gpu/gpu.h" // GpuSplitState

// What a GPU reset puts back is a fresh GpuState: the initialisers are the
// reset values.
struct GpuState {
    // Drawing environment and display registers (GPUSTAT fields).
    int texpage_x = 0, texpage_y = 0, semi_transparency = 0, texpage_colors = 0;
    int dither_enabled = 0, draw_to_display = 0, set_mask_bit = 0, check_mask_bit = 0;
    int interlace_field = 0, reverse_flag = 0, texture_disable = 0;
    // E1h bits 12 and 13: rectangles step their texels backwards along x or
    // y. GPUSTAT does not show them.
    int rect_flip_x = 0, rect_flip_y = 0;
    int hres2 = 0, hres1 = 0, vres = 0, video_mode = 0, display_depth = 0, vertical_interlace = 0;
    int display_disabled = 1;
    int irq1_flag = 0, dma_direction = 0, lcf = 0;
    uint32_t texture_window_value = 0;
    int draw_area_left = 0, draw_area_top = 0, draw_area_right = 0, draw_area_bottom = 0;
    int draw_offset_x = 0, draw_offset_y = 0;
    int display_area_x = 0, display_area_y = 0;
    int h_display_x1 = 0x200, h_display_x2 = 0xC00, v_display_y1 = 0x10, v_display_y2 = 0x100;
    uint32_t gpuread_latch = 0;
    int gpustat_poll_count = 0;

    // GP0 port. A source address of all ones means unknown.
    int gp0_state = 0;
    uint32_t gp0_cmd_buf[16] = {};
    int gp0_words_collected = 0, gp0_words_needed = 0;
    uint32_t gp0_next_source_addr = 0xFFFFFFFFu, gp0_cmd_source_addr = 0xFFFFFFFFu;

    // Polylines.
    int polyline_has_prev = 0, polyline_prev_x = 0, polyline_prev_y = 0, polyline_semi_trans = 0;
    uint16_t polyline_color = 0, polyline_prev_c = 0;

    // CPU-to-VRAM upload.
    uint16_t vram_write_x = 0, vram_write_y = 0, vram_write_w = 0, vram_write_h = 0, vram_write_col = 0,
             vram_write_row = 0;
    uint32_t vram_write_remaining = 0;
    int a0_capture_slot = -1;

    // VRAM-to-CPU read.
    int vram_read_active = 0;
    uint16_t vram_read_x = 0, vram_read_y = 0, vram_read_w = 0, vram_read_h = 0, vram_read_col = 0, vram_read_row = 0;
    int c0_capture_slot = -1;

    // 24-bit display staging.
    int d24_upload_x1 = 0, d24_present_hold = 0, d24_present_skip = 0, d24_prev_disp_h = 0;
};

extern GpuState g_gpu;
extern uint16_t g_vram[1024 * 512];

// Counters since power-on (gpu_init): GP0 words, commands by opcode and
// by class, and the poll hook's forced VBlanks. A named record: the port
// counts every word.
struct GpuCounters {
    uint64_t gp0_words = 0;
    uint32_t gp0_opcode[256] = {};
    uint64_t nop = 0, fill = 0, draw = 0, copy = 0, env = 0;
    uint64_t pollhack_vblanks = 0;
};
extern GpuCounters g_gpu_counters;

// Each channel's top five bits, moved into place straight from the word;
// the rule is written once for a word or a vector of words, lane by lane.
template <class W> inline W gpu_color15_bits(W word) {
    return ((word >> 3) & 0x1Fu) | ((word >> 6) & 0x3E0u) | ((word >> 9) & 0x7C00u);
}
inline uint16_t gpu_color15(uint32_t word) { return static_cast<uint16_t>(gpu_color15_bits(word)); }

// Internal entry points between the GPU core's files.
void gpu_display_reset_state();          // split trace and 24-bit staging
int gpu_display_width();                 // display width in pixels
void gpu_stats_reset();                  // counters and histories, at power-on
void gp0_dispatch_command(int opcode);   // one complete command
int gp0_commit_cpu_to_vram();            // completes the current upload
[[noreturn]] void gpu_fatal_command(const char *what, uint32_t code, uint32_t word);
