// Register and port state of the GPU core, shared by its source files
// (registers and ports, GP0 commands, display and VBlank). Nothing outside
// runtime/gpu includes this header.
#pragma once

#include <cstdint>

struct GpuState {
    // Drawing environment and display registers (GPUSTAT fields).
    int texpage_x, texpage_y, semi_transparency, texpage_colors;
    int dither_enabled, draw_to_display, set_mask_bit, check_mask_bit;
    int interlace_field, reverse_flag, texture_disable;
    // E1h bits 12 and 13: rectangles step their texels backwards along x or
    // y. GPUSTAT does not show them.
    int rect_flip_x, rect_flip_y;
    int hres2, hres1, vres, video_mode, display_depth, vertical_interlace, display_disabled;
    int irq1_flag, dma_direction, lcf;
    uint32_t texture_window_value;
    int draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
    int draw_offset_x, draw_offset_y;
    int display_area_x, display_area_y;
    int h_display_x1, h_display_x2, v_display_y1, v_display_y2;
    uint32_t gpuread_latch;
    int gpustat_poll_count;

    // GP0 port.
    int gp0_state;
    uint32_t gp0_cmd_buf[16];
    int gp0_words_collected, gp0_words_needed;
    uint32_t gp0_next_source_addr, gp0_cmd_source_addr;

    // Polylines.
    int polyline_has_prev, polyline_prev_x, polyline_prev_y, polyline_semi_trans;
    uint16_t polyline_color, polyline_prev_c;

    // CPU-to-VRAM upload.
    uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
    uint32_t vram_write_remaining;
    int a0_capture_slot;

    // VRAM-to-CPU read.
    int vram_read_active;
    uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
    int c0_capture_slot;

    // 24-bit display staging.
    int d24_upload_x1, d24_present_hold, d24_present_skip, d24_prev_disp_h;
};

struct SplitTrace {
    uint8_t left_seen, right_seen;
    uint16_t width, height;
};

// Split-screen trace: this frame's record and the last one, and the size
// the ages refer to.
extern SplitTrace split_trace_this, split_trace_last;
extern uint16_t split_recent_display_w, split_recent_display_h;

extern GpuState g_gpu;
extern uint16_t g_vram[1024 * 512];

// Counters of the GP0 port.
extern uint64_t gp0_write_count;
extern uint32_t gp0_opcode_count[256];
extern uint64_t gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_copy_count, gp0_env_count;

// Display-offset statistics read by the split-screen detection.
extern int32_t g_doff_cnt_this, g_doff_min_this, g_doff_max_this;
extern int32_t g_doff_cnt_last, g_doff_min_last, g_doff_max_last;

inline uint16_t gpu_color15(uint32_t word) {
    return static_cast<uint16_t>(((word & 0xFF) >> 3) | (((word >> 8) & 0xFF) >> 3) << 5 |
                                 (((word >> 16) & 0xFF) >> 3) << 10);
}

// Internal entry points between the GPU core's files.
void gpu_display_reset_state();          // split trace and 24-bit staging
int gpu_display_width();                 // display width in pixels
void gp0_dispatch_command(int opcode);   // one complete command
int gp0_commit_cpu_to_vram();            // completes the current upload
[[noreturn]] void gpu_fatal_command(const char *what, uint32_t code, uint32_t word);
