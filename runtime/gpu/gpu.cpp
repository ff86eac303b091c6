// The GPU core's registers and ports: VRAM, reset, GPUSTAT and GPUREAD, the
// GP0 command port with its two streaming forms (CPU-to-VRAM pixel data and
// polylines) that counts and dispatches every complete command, and the GP1
// control port. Everything here runs on the guest's
// stack inside stores, loads and DMA, so it is written C-style.
#include "gpu/gpu.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "core/dma.h"
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "diag/event_ring.h"
#include "diag/gpu_timeline.h"
#include "gpu/gpu_commands.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_stats.h"
#include "gpu/gpu_vram_dirty.h"
#include "gpu/gpu_ws_stage.h"
#include "gpu/psx_video_timing.h"
#include "psx_env.h"
#include "psx_fatal.h"
#include "widescreen/widescreen.h"


GpuState g_gpu;
uint16_t g_vram[1024 * 512];

GpuCounters g_gpu_counters;

extern "C" {
int32_t ws_fb_base[4];
int32_t ws_fb_n;
}

namespace {

// What a GPU reset keeps (it re-initialises g_gpu whole): the video mode
// the console powers on in and the forced-VBlank switch, read once.
struct GpuSettings {
    int power_on_video_mode = 0;
    PsxEnvSwitch pollhack_env = PSX_ENV_SWITCH("PSX_POLLHACK_VBLANK", 0);
};
GpuSettings s_settings;

constexpr int kPollHackReads = 1000;

// A spinning guest waiting for the line flag sees it flip every thousand
// GPUSTAT reads when the forced-VBlank switch is on.
void gpustat_poll_hook() {
    if (++g_gpu.gpustat_poll_count < kPollHackReads) return;
    g_gpu.gpustat_poll_count = 0;
    if (!psx_env_flag(&s_settings.pollhack_env)) return;
    g_gpu_counters.pollhack_vblanks++;
    g_gpu.lcf ^= 1;
    psx_irq_raise(0, 0);
    event_ring_record_aux(10, 16, 0xFFFFFFFFu);
}

// ---- GP0 port ------------------------------------------------------------

// Words of each GP0 command, the first included: -1 polyline, 0 unknown.
constexpr int8_t command_words(int opcode) {
    constexpr int8_t kRect[8] = {3, 4, 2, 3, 2, 3, 2, 3};
    if (opcode == 0x02) return 3;
    if (opcode < 0x20) return 1;
    // A flat polygon's colour is a word of its own; a shaded one's first
    // colour is the command word.
    if (opcode < 0x40) {
        const int colour_word = (opcode & 0x10) ? 0 : 1;
        return static_cast<int8_t>(gp0_polygon_vertices(opcode) * gp0_polygon_stride(opcode) + colour_word);
    }
    if (opcode < 0x60) {
        if (opcode & 0x08) return -1;
        return (opcode & 0x10) ? 4 : 3;
    }
    if (opcode < 0x80) return kRect[(opcode >> 2) & 7];
    if (opcode < 0xA0) return 4;
    if (opcode < 0xE0) return 3;
    if (opcode < 0xF0 || opcode == 0xFF) return 1;
    return 0;
}

// A per-opcode rule as a table of all 256 opcodes.
template <typename T, typename Rule> constexpr std::array<T, 256> by_opcode(Rule rule) {
    std::array<T, 256> t{};
    for (int op = 0; op < 256; op++) t[static_cast<size_t>(op)] = rule(op);
    return t;
}
constexpr std::array<int8_t, 256> kCommandWords = by_opcode<int8_t>(command_words);


// The class counter each opcode adds to: nop, fill, draw, copy or
// environment. An opcode of none of them adds to a count nobody reads, so
// that every command pays one add and no test.
uint64_t s_unclassed;

constexpr uint64_t *opcode_class_counter(int opcode) {
    if (opcode <= 0x01) return &g_gpu_counters.nop;
    if (opcode == 0x02) return &g_gpu_counters.fill;
    if (opcode >= 0x20 && opcode <= 0x7F) return &g_gpu_counters.draw;
    if (opcode >= 0x80 && opcode <= 0xDF) return &g_gpu_counters.copy;
    if (opcode >= 0xE1 && opcode <= 0xE6) return &g_gpu_counters.env;
    return &s_unclassed;
}

constexpr std::array<uint64_t *, 256> kClassCounters = by_opcode<uint64_t *>(opcode_class_counter);

// What each complete command runs: one call from the port to the handler
// of its kind. 00h-1Eh but 02h, E0h, E7h-EFh and FFh do nothing.
using Gp0Handler = void (*)();

void gp0_nop() {}
// The GPU's interrupt request: GPUSTAT bit 24 until GP1 02h.
void gp0_interrupt_request() { g_gpu.irq1_flag = 1; }
void gp0_unimplemented() {
    const uint32_t word = g_gpu.gp0_cmd_buf[0];
    gpu_fatal_command("GP0 unimplemented", word >> 24, word);
}

constexpr Gp0Handler handler_of(int opcode) {
    constexpr Gp0Handler kPolygon[8] = {gp0_untextured_triangle<false>, gp0_textured_triangle,
                                        gp0_flat_quad,                  gp0_textured_quad,
                                        gp0_untextured_triangle<true>,  gp0_shaded_textured_triangle,
                                        gp0_shaded_quad,                gp0_shaded_textured_quad};
    constexpr Gp0Handler kRect[8] = {gp0_flat_rect,       gp0_textured_rect,  gp0_flat_dot,    gp0_textured_dot,
                                     gp0_rect8<false>,    gp0_rect8<true>,    gp0_flat_rect16, gp0_textured_rect16};
    if (opcode == 0x02) return gp0_fill_rect;
    if (opcode == 0x1F) return gp0_interrupt_request;
    if (opcode < 0x20) return gp0_nop;
    if (opcode < 0x40) return kPolygon[(opcode >> 2) & 7];
    // Polylines never arrive here: the port runs them.
    if (opcode < 0x60) return (opcode & 0x08) ? gp0_unimplemented : gp0_draw_line;
    if (opcode < 0x80) return kRect[(opcode >> 2) & 7];
    if (opcode < 0xA0) return gp0_copy_rect;
    if (opcode < 0xC0) return gp0_begin_cpu_to_vram;
    if (opcode < 0xE0) return gp0_begin_vram_to_cpu;
    if (opcode >= 0xE1 && opcode <= 0xE6) return gp0_set_environment;
    if (opcode >= 0xF0 && opcode <= 0xFE) return gp0_unimplemented;
    return gp0_nop;
}

constexpr std::array<Gp0Handler, 256> kHandlers = by_opcode<Gp0Handler>(handler_of);

inline __attribute__((always_inline)) void gp0_execute_command() {
    const int opcode = static_cast<int>(g_gpu.gp0_cmd_buf[0] >> 24);
    g_gpu_counters.gp0_opcode[opcode]++;
    g_gpu_ws_live = gpu_ws_stage_live();
    if (!g_gpu_ws_live) {
        gpu_ws_stage_frame_bookkeeping(opcode);
        ++*kClassCounters[static_cast<size_t>(opcode)];
        kHandlers[static_cast<size_t>(opcode)]();
        return;
    }
    gpu_ws_stage_prepare(opcode);
    ++*kClassCounters[static_cast<size_t>(opcode)];
    const bool quad = (opcode & 0xE8) == 0x28;
    const bool rect = opcode >= 0x60 && opcode <= 0x7F;
    if ((quad || rect) && gpu_ws_stage_split_shared(opcode)) return;
    kHandlers[static_cast<size_t>(opcode)]();
}

void gp0_start_command(uint32_t word) {
    const int opcode = static_cast<int>(word >> 24);
    const int n = kCommandWords[static_cast<size_t>(opcode)];
    if (n == 0) gpu_fatal_command("GP0 unknown", static_cast<uint32_t>(opcode), word);
    if (n < 0) {
        g_gpu.polyline_has_prev = 0;
        g_gpu.polyline_semi_trans = (word >> 25) & 1;
        g_gpu.polyline_color = g_gpu.polyline_prev_c = gpu_color15(word);
        gr_set_semi_transparency(g_gpu.polyline_semi_trans, g_gpu.semi_transparency);
        g_gpu_counters.draw++;
        g_gpu_counters.gp0_opcode[opcode]++;
        g_gpu.gp0_state = (opcode & 0x10) ? 4 : 3;
        return;
    }
    g_gpu.gp0_cmd_buf[0] = word;
    g_gpu.gp0_cmd_source_addr = g_gpu.gp0_next_source_addr;
    g_gpu.gp0_words_collected = 1;
    g_gpu.gp0_words_needed = n;
    if (n == 1) {
        gp0_execute_command();
        return;
    }
    g_gpu.gp0_state = 1;
}

void gp0_collect_word(uint32_t word) {
    if (g_gpu.gp0_words_collected < 16) g_gpu.gp0_cmd_buf[g_gpu.gp0_words_collected] = word;
    g_gpu.gp0_words_collected++;
    if (g_gpu.gp0_words_collected < g_gpu.gp0_words_needed) return;
    g_gpu.gp0_state = 0;
    gp0_execute_command();
}

// Returns 1 when the pixel completed the upload rectangle.
int gp0_upload_pixel(uint16_t value) {
    const int x = (g_gpu.vram_write_x + g_gpu.vram_write_col) & 1023;
    const int y = (g_gpu.vram_write_y + g_gpu.vram_write_row) & 511;
    if (!(g_gpu.check_mask_bit && (gr_vram_read(x, y) & 0x8000u))) {
        g_vram[y * 1024 + x] = g_gpu.set_mask_bit ? static_cast<uint16_t>(value | 0x8000u) : value;
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
    }
    if (++g_gpu.vram_write_col >= g_gpu.vram_write_w) {
        g_gpu.vram_write_col = 0;
        if (++g_gpu.vram_write_row >= g_gpu.vram_write_h) return 1;
    }
    return 0;
}

void gp0_upload_word(uint32_t word) {
    if (g_gpu.a0_capture_slot >= 0 && g_gpu.a0_capture_slot < 128) gpu_hist_a0_word(g_gpu.a0_capture_slot, word);
    // The last word of an odd-sized rectangle carries one pixel; its high
    // half is dropped.
    if (gp0_upload_pixel(static_cast<uint16_t>(word)) || gp0_upload_pixel(static_cast<uint16_t>(word >> 16))) {
        gp0_commit_cpu_to_vram();
        return;
    }
    if (--g_gpu.vram_write_remaining == 0) gp0_commit_cpu_to_vram();
}

// A segment that spans more than the GPU's coordinate range is skipped; its
// end still becomes the previous vertex.
bool polyline_segment_fits(int x, int y) {
    int dx = x - g_gpu.polyline_prev_x, dy = y - g_gpu.polyline_prev_y;
    if (dx < 0) dx = -dx;
    if (dy < 0) dy = -dy;
    return dx <= 1023 && dy <= 511;
}

void polyline_vertex(uint32_t word, int *x, int *y) {
    parse_vertex(word, x, y);
    *x += g_gpu.draw_offset_x;
    *y += g_gpu.draw_offset_y;
}

bool polyline_terminator(uint32_t word) { return (word & 0xF000F000u) == 0x50005000u; }

void gp0_mono_polyline_word(uint32_t word) {
    // The terminator is only recognised once two vertices have arrived.
    if (g_gpu.polyline_has_prev > 1 && polyline_terminator(word)) {
        g_gpu.gp0_state = 0;
        return;
    }
    int x, y;
    polyline_vertex(word, &x, &y);
    if (g_gpu.polyline_has_prev > 0 && polyline_segment_fits(x, y))
        gr_draw_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, x, y, g_gpu.polyline_color);
    g_gpu.polyline_prev_x = x;
    g_gpu.polyline_prev_y = y;
    if (g_gpu.polyline_has_prev < 2) g_gpu.polyline_has_prev++;
}

// Phases: 0 first vertex, 1 and 3 colour, 2 vertex. Only phase 3 knows
// the terminator; in phase 1 the pattern is a colour.
void gp0_shaded_polyline_word(uint32_t word) {
    int x, y;
    switch (g_gpu.polyline_has_prev) {
    case 0:
        polyline_vertex(word, &x, &y);
        g_gpu.polyline_prev_x = x;
        g_gpu.polyline_prev_y = y;
        g_gpu.polyline_prev_c = g_gpu.polyline_color;
        g_gpu.polyline_has_prev = 1;
        return;
    case 2:
        polyline_vertex(word, &x, &y);
        if (polyline_segment_fits(x, y))
            gr_draw_shaded_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, g_gpu.polyline_prev_c, x, y,
                                g_gpu.polyline_color);
        g_gpu.polyline_prev_x = x;
        g_gpu.polyline_prev_y = y;
        g_gpu.polyline_prev_c = g_gpu.polyline_color;
        g_gpu.polyline_has_prev = 3;
        return;
    default:
        if (g_gpu.polyline_has_prev == 3 && polyline_terminator(word)) {
            g_gpu.gp0_state = 0;
            return;
        }
        g_gpu.polyline_color = gpu_color15(word);
        g_gpu.polyline_has_prev = 2;
        return;
    }
}

// Copies n (1 to 16) words as at most two fixed-size moves that may
// overlap: a command's words are few, and a call to memcpy for them costs
// more than the copy.
inline void copy_words(uint32_t *dst, const unsigned char *src, uint32_t n) {
    unsigned char *d = reinterpret_cast<unsigned char *>(dst);
    const uint32_t bytes = 4u * n;
    if (bytes >= 32) {
        std::memcpy(d, src, 32);
        std::memcpy(d + bytes - 32, src + bytes - 32, 32);
    } else if (bytes >= 16) {
        std::memcpy(d, src, 16);
        std::memcpy(d + bytes - 16, src + bytes - 16, 16);
    } else if (bytes >= 8) {
        std::memcpy(d, src, 8);
        std::memcpy(d + bytes - 8, src + bytes - 8, 8);
    } else {
        std::memcpy(d, src, 4);
    }
}

// A command whose words are all collected runs as on its last word's
// write, with `*at` (when given) set to `when` first.
inline __attribute__((always_inline)) void run_collected(uint64_t *at, uint64_t when) {
    if (at) *at = when;
    const uint32_t saved_phase = g_psx_exec.exec_phase;
    g_psx_exec.exec_phase = PSX_PHASE_GPU_COMMAND;
    gp0_execute_command();
    g_psx_exec.exec_phase = saved_phase;
}

// The words of a run, from guest address `address` on, that open a
// command of two or more words or fill the one being collected, taken in
// bulk; with kComplete also the word that completes it, and the command
// is run at once (`at`, when given, set to at0 plus that word's index
// first). Stops before any other word: one that runs a command alone,
// streams or is unknown goes through gpu_write_gp0.
// A whole command of m words at cmd (guest address address) taken from a
// run in one piece and run; end_at: the count of its last word.
[[gnu::always_inline]] inline void run_whole(const unsigned char *cmd, uint32_t m, uint32_t address, uint64_t *at,
                                             uint64_t end_at) {
    copy_words(g_gpu.gp0_cmd_buf, cmd, m);
    g_gpu.gp0_cmd_source_addr = address;
    g_gpu.gp0_words_collected = g_gpu.gp0_words_needed = static_cast<int>(m);
    g_gpu_counters.gp0_words += m;
    g_gpu.gp0_next_source_addr = address + 4u * (m - 1u);
    run_collected(at, end_at);
}

template <bool kComplete>
[[gnu::noinline]] uint32_t gp0_take_words(const unsigned char *bytes, uint32_t n, uint32_t address, uint64_t *at,
                                          uint64_t at0) {
    uint32_t taken = 0;
    while (taken < n) {
        if (g_gpu.gp0_state == 0) {
            uint32_t first;
            std::memcpy(&first, bytes + 4u * taken, 4);
            const int needed = kCommandWords[first >> 24];
            if (needed < 2) break;
            const uint32_t m = static_cast<uint32_t>(needed);
            if (kComplete && m <= n - taken) {
                // The whole command lies in the run.
                run_whole(bytes + 4u * taken, m, address + 4u * taken, at, at0 + taken + m - 1u);
                taken += m;
                continue;
            }
            g_gpu.gp0_cmd_buf[0] = first;
            g_gpu.gp0_cmd_source_addr = address + 4u * taken;
            g_gpu.gp0_words_collected = 1;
            g_gpu.gp0_words_needed = needed;
            g_gpu.gp0_state = 1;
            g_gpu_counters.gp0_words++;
            taken++;
        } else if (g_gpu.gp0_state != 1) {
            break;
        }
        // A command the table names is at most 12 words, so it fits the
        // buffer; any longer one is left to gpu_write_gp0.
        if (g_gpu.gp0_words_needed > 16) break;
        const uint32_t left = static_cast<uint32_t>(g_gpu.gp0_words_needed - g_gpu.gp0_words_collected);
        const uint32_t offered = n - taken;
        const bool completes = kComplete && left <= offered;
        const uint32_t k = completes ? left : (left - 1u < offered ? left - 1u : offered);
        if (k > 0) {
            copy_words(&g_gpu.gp0_cmd_buf[g_gpu.gp0_words_collected], bytes + 4u * taken, k);
            g_gpu.gp0_words_collected += static_cast<int>(k);
            g_gpu_counters.gp0_words += k;
            taken += k;
        }
        if (taken > 0) g_gpu.gp0_next_source_addr = address + 4u * (taken - 1u);
        if (!completes) break;
        g_gpu.gp0_state = 0;
        run_collected(at, at0 + taken - 1u);
    }
    return taken;
}

// Most runs are one linked-list node holding exactly one command while
// the port waits for a command: it runs at once, as gp0_take_words would
// run it. False for any other run.
[[gnu::always_inline]] inline bool run_single(const unsigned char *bytes, uint32_t n, uint32_t address, uint64_t *at,
                                              uint64_t at0) {
    if (g_gpu.gp0_state != 0 || n < 2) return false;
    uint32_t first;
    std::memcpy(&first, bytes, 4);
    if (static_cast<uint32_t>(kCommandWords[first >> 24]) != n) return false;
    run_whole(bytes, n, address, at, at0 + n - 1u);
    return true;
}

// A walk run ahead (gpu.h): its reads, runs and end as the run walker's
// own inlined calls, so a node's single command runs from the walker's
// loop itself.
struct AheadWalk {
    const GpuListAhead &w;
    const DmaGpuLlState *s;
    uint64_t cycle(uint32_t words) const { return w.start_cycle + (words - w.start_words); }
    uint32_t read_word(uint32_t addr) const { return dma_list_word(addr); }
    [[gnu::always_inline]] void emit_run(uint32_t addr, uint32_t n, uint32_t words) const {
        const uint64_t first = cycle(words) + 1u;
        if (n == 0) return;
        uint32_t took = 0;
        if (const unsigned char *bytes = w.bulk ? dma_list_run(addr, n) : nullptr) {
            uint64_t *at = &g_psx_clock.cycle_count;
            took = run_single(bytes, n, addr, at, first) ? n : gp0_take_words<true>(bytes, n, addr, at, first);
        }
        if (took != n) {
            w.emit_words(addr + 4u * took, took, n, w.bulk, first);
            return;
        }
        g_psx_clock.cycle_count = first + n - 1u;
    }
    void complete(int error) const {
        g_psx_clock.cycle_count = cycle(s->words);
        w.complete(error);
    }
};

// ---- GP1 ------------------------------------------------------------------

void d24_restart_staging() {
    g_gpu.d24_upload_x1 = 0;
    g_gpu.d24_present_hold = 3;
}

void gp1_display_area(uint32_t word) {
    const int x = static_cast<int>(word & 0x3FF);
    const int y = static_cast<int>((word >> 10) & 0x1FF);
    g_gpu.display_area_x = x;
    g_gpu.display_area_y = y;
    bool known = false;
    for (int i = 0; i < ws_fb_n && i < 4; i++)
        if (ws_fb_base[i] == x) known = true;
    if (!known) {
        if (ws_fb_n < 4) {
            ws_fb_base[ws_fb_n++] = x;
        } else {
            std::memmove(ws_fb_base, ws_fb_base + 1, 3 * sizeof ws_fb_base[0]);
            ws_fb_base[3] = x;
        }
    }
    gpu_timeline_note(2, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

void gp1_vertical_range(uint32_t word) {
    const int y1 = static_cast<int>(word & 0x3FF);
    const int y2 = static_cast<int>((word >> 10) & 0x3FF);
    const bool d24 = g_gpu.display_depth & 1;
    if (y1 < y2) {
        if (d24 && g_gpu.d24_prev_disp_h != 0 && g_gpu.d24_prev_disp_h != y2 - y1) d24_restart_staging();
        g_gpu.d24_prev_disp_h = y2 - y1;
    } else if (d24 && g_gpu.d24_prev_disp_h != 0) {
        d24_restart_staging();
    }
    g_gpu.v_display_y1 = y1;
    g_gpu.v_display_y2 = y2;
}

void gp1_display_mode(uint32_t word) {
    g_gpu.hres1 = static_cast<int>(word & 3);
    g_gpu.vres = static_cast<int>((word >> 2) & 1);
    g_gpu.video_mode = static_cast<int>((word >> 3) & 1);
    psx_video_timing_set_pal(g_gpu.video_mode);
    const int depth = static_cast<int>((word >> 4) & 1);
    if (depth != g_gpu.display_depth) g_gpu.d24_upload_x1 = 0;
    g_gpu.display_depth = depth;
    g_gpu.vertical_interlace = static_cast<int>((word >> 5) & 1);
    if (!g_gpu.vertical_interlace) g_gpu.interlace_field = 0;
    g_gpu.hres2 = static_cast<int>((word >> 6) & 1);
    g_gpu.reverse_flag = static_cast<int>((word >> 7) & 1);
}

void gp1_gpu_info(uint32_t word) {
    switch (word & 0xF) {
    case 2:
        g_gpu.gpuread_latch = g_gpu.texture_window_value;
        return;
    case 3:
        g_gpu.gpuread_latch = static_cast<uint32_t>(g_gpu.draw_area_top) << 10 | static_cast<uint32_t>(g_gpu.draw_area_left);
        return;
    case 4:
        g_gpu.gpuread_latch =
            static_cast<uint32_t>(g_gpu.draw_area_bottom) << 10 | static_cast<uint32_t>(g_gpu.draw_area_right);
        return;
    case 5:
        g_gpu.gpuread_latch = (static_cast<uint32_t>(g_gpu.draw_offset_y) << 11 & 0x3FF800u) |
                              (static_cast<uint32_t>(g_gpu.draw_offset_x) & 0x7FFu);
        return;
    case 7:
        g_gpu.gpuread_latch = 2; // GPU version
        return;
    case 8:
        g_gpu.gpuread_latch = 0;
        return;
    default:
        return;
    }
}

} // namespace

void gp0_dispatch_command(int opcode) { kHandlers[static_cast<size_t>(opcode & 0xFF)](); }

[[noreturn]] void gpu_fatal_command(const char *what, uint32_t code, uint32_t word) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "GPU %s command 0x%02X (word 0x%08X)", what, code, word);
    psx_fatal_halt(msg);
}

extern "C" {

void gpu_reset_state(int hard) {
    ws_reset_frame_state();
    gpu_ws_stage_reset();
    if (hard) {
        std::memset(g_vram, 0, sizeof g_vram);
        gpu_vram_dirty_mark_all();
    }
    gr_init(g_vram);

    g_gpu = GpuState{};
    ws_clear_packet_tags();
    gr_set_dither(0);
    psx_video_timing_set_pal(0);

    ws_reset_fmv_scene_caches();
    gpu_display_reset_state();
}

void gpu_init(void) {
    gpu_reset_state(1);
    // The display starts seen so far belong to the last machine.
    std::memset(ws_fb_base, 0, sizeof ws_fb_base);
    ws_fb_n = 0;
    gpu_stats_reset();
    g_gpu.video_mode = s_settings.power_on_video_mode;
    psx_video_timing_set_pal(g_gpu.video_mode);
}

void gpu_set_power_on_video_mode(int pal) {
    s_settings.power_on_video_mode = pal ? 1 : 0;
    g_gpu.video_mode = s_settings.power_on_video_mode;
    psx_video_timing_set_pal(s_settings.power_on_video_mode);
}

int gpu_gpustat_read_raises(void) {
    return g_gpu.gpustat_poll_count + 1 >= kPollHackReads && psx_env_flag(&s_settings.pollhack_env);
}

uint32_t gpu_read_gpustat(void) {
    gpustat_poll_hook();
    const GpuState &g = g_gpu;
    uint32_t s = static_cast<uint32_t>(g.texpage_x & 0xF);
    s |= static_cast<uint32_t>(g.texpage_y & 1) << 4;
    s |= static_cast<uint32_t>(g.semi_transparency & 3) << 5;
    s |= static_cast<uint32_t>(g.texpage_colors & 3) << 7;
    s |= static_cast<uint32_t>(g.dither_enabled & 1) << 9;
    s |= static_cast<uint32_t>(g.draw_to_display & 1) << 10;
    s |= static_cast<uint32_t>(g.set_mask_bit & 1) << 11;
    s |= static_cast<uint32_t>(g.check_mask_bit & 1) << 12;
    s |= static_cast<uint32_t>(g.interlace_field & 1) << 13;
    s |= static_cast<uint32_t>(g.reverse_flag & 1) << 14;
    s |= static_cast<uint32_t>(g.texture_disable & 1) << 15;
    s |= static_cast<uint32_t>(g.hres2 & 1) << 16;
    s |= static_cast<uint32_t>(g.hres1 & 3) << 17;
    s |= static_cast<uint32_t>(g.vres & 1) << 19;
    s |= static_cast<uint32_t>(g.video_mode & 1) << 20;
    s |= static_cast<uint32_t>(g.display_depth & 1) << 21;
    s |= static_cast<uint32_t>(g.vertical_interlace & 1) << 22;
    s |= static_cast<uint32_t>(g.display_disabled & 1) << 23;
    s |= static_cast<uint32_t>(g.irq1_flag & 1) << 24;
    if ((g.dma_direction & 3) != 0) s |= 1u << 25;
    s |= 1u << 26; // ready for a command word
    s |= static_cast<uint32_t>(g.vram_read_active & 1) << 27;
    s |= 1u << 28; // ready for a DMA block
    s |= static_cast<uint32_t>(g.dma_direction & 3) << 29;
    s |= static_cast<uint32_t>(g.lcf & 1) << 31;
    return s;
}

uint32_t gpu_read_gpuread(void) {
    if (!g_gpu.vram_read_active) return g_gpu.gpuread_latch;
    uint32_t word = 0;
    for (int half = 0; half < 2 && g_gpu.vram_read_active; half++) {
        const int x = (g_gpu.vram_read_x + g_gpu.vram_read_col) & 0x3FF;
        const int y = (g_gpu.vram_read_y + g_gpu.vram_read_row) & 0x1FF;
        word |= static_cast<uint32_t>(gr_vram_read(x, y)) << (16 * half);
        if (++g_gpu.vram_read_col >= g_gpu.vram_read_w) {
            g_gpu.vram_read_col = 0;
            if (++g_gpu.vram_read_row >= g_gpu.vram_read_h) g_gpu.vram_read_active = 0;
        }
    }
    if (g_gpu.c0_capture_slot >= 0 && g_gpu.c0_capture_slot < 256) {
        gpu_hist_c0_word(g_gpu.c0_capture_slot, word);
        if (!g_gpu.vram_read_active) g_gpu.c0_capture_slot = -1;
    }
    g_gpu.gpuread_latch = word;
    return word;
}

uint16_t *gpu_get_vram(void) { return g_vram; }
uint16_t *gpu_get_vram_ptr(void) { return g_vram; }
int gpu_get_vram_bytes(void) { return static_cast<int>(sizeof g_vram); }

void gpu_set_gp0_source(uint32_t address) { g_gpu.gp0_next_source_addr = address; }

void gpu_write_gp0(uint32_t word) {
    const uint32_t saved_phase = g_psx_exec.exec_phase;
    g_psx_exec.exec_phase = PSX_PHASE_GPU_COMMAND;
    g_gpu_counters.gp0_words++;
    switch (g_gpu.gp0_state) {
    case 0:
        gp0_start_command(word);
        break;
    case 1:
        gp0_collect_word(word);
        break;
    case 2:
        gp0_upload_word(word);
        break;
    case 3:
        gp0_mono_polyline_word(word);
        break;
    case 4:
        gp0_shaded_polyline_word(word);
        break;
    default:
        g_gpu.gp0_state = 0;
        break;
    }
    g_psx_exec.exec_phase = saved_phase;
}

uint32_t gpu_write_gp0_filling(const void *words, uint32_t n, uint32_t address) {
    return gp0_take_words<false>(static_cast<const unsigned char *>(words), n, address, nullptr, 0);
}

uint32_t gpu_write_gp0_run(const void *words, uint32_t n, uint32_t address, uint64_t *at, uint64_t at0) {
    const unsigned char *bytes = static_cast<const unsigned char *>(words);
    return run_single(bytes, n, address, at, at0) ? n : gp0_take_words<true>(bytes, n, address, at, at0);
}

uint32_t gpu_gp0_current_packet(const uint32_t **words, int *count) {
    if (words) *words = g_gpu.gp0_cmd_buf;
    if (count) *count = g_gpu.gp0_words_needed;
    return g_gpu.gp0_cmd_source_addr;
}

int gp0_command_word_count(int opcode) {
    if (opcode < 0 || opcode > 0xFF) return 0;
    return kCommandWords[static_cast<size_t>(opcode)];
}

int gpu_gp0_command_word_count(int opcode) { return gp0_command_word_count(opcode); }

void gpu_write_gp1(uint32_t word) {
    const uint32_t c = (word >> 24) & 0x3F;
    switch (c) {
    case 0x00:
        gpu_reset_state(0);
        return;
    case 0x01:
        // A pending GPUREAD transfer is left alone.
        if (g_gpu.gp0_state == 2) gr_vram_upload_set_open(0);
        g_gpu.gp0_state = 0;
        g_gpu.gp0_words_collected = g_gpu.gp0_words_needed = 0;
        g_gpu.vram_write_remaining = 0;
        return;
    case 0x02:
        g_gpu.irq1_flag = 0;
        return;
    case 0x03: {
        const int off = static_cast<int>(word & 1);
        if (ws_config.clear_reveal && off && !g_gpu.display_disabled && ws_config.mode == 2 && ws_fb_n > 0)
            for (int i = 0; i < ws_fb_n && i < 4; i++) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
        g_gpu.display_disabled = off;
        return;
    }
    case 0x04:
        g_gpu.dma_direction = static_cast<int>(word & 3);
        return;
    case 0x05:
        gp1_display_area(word);
        return;
    case 0x06:
        g_gpu.h_display_x1 = static_cast<int>(word & 0xFFF);
        g_gpu.h_display_x2 = static_cast<int>((word >> 12) & 0xFFF);
        return;
    case 0x07:
        gp1_vertical_range(word);
        return;
    case 0x08:
        gp1_display_mode(word);
        return;
    default:
        if (c >= 0x10 && c <= 0x1F) {
            gp1_gpu_info(word);
            return;
        }
        gpu_fatal_command("GP1 unknown", c, word);
    }
}

} // extern "C"

void gpu_walk_list_ahead(DmaGpuLlState *s, uint32_t cycles, const GpuListAhead &ahead) {
    dma_gpu_ll_advance_runs(s, cycles, AheadWalk{ahead, s});
}
