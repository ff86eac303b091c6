// The GPU snapshot stream, the render-pass checkpoint, the state hash and
// the co-simulation dump. Every field goes through the bounded section
// cursor, so a short or oversized buffer is refused, never overrun. The
// checkpoint runs inside render passes on the guest's stack: C-style code
// only.
#include "gpu/gpu_snapshot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu_render.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws_stage.h"
#include "gpu/psx_video_timing.h"
#include "psx_section.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_gpu_stage.h"

namespace {

constexpr int kPassRegsCapacity = 512;
constexpr uint64_t kHashBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kHashPrime = 0x100000001B3ull;
constexpr uint32_t kD24SkipBit = 0x100u;
constexpr uint32_t kD24MarkerBit = 0x200u;

// One field of the stream: a 32-bit (int or u32) or 16-bit member of the
// GPU state. Command-buffer words have no name of their own.
struct Field {
    const char *name;
    void *ptr;
    int width;
};

#define F32(m) {#m, &g_gpu.m, 4}
#define F16(m) {#m, &g_gpu.m, 2}
#define FCMD(i) {nullptr, &g_gpu.gp0_cmd_buf[i], 4}

// Fields 1 to 76 in stream order; 77 to 79 (24-bit staging) follow them.
const Field kFields[] = {
    F32(texpage_x), F32(texpage_y), F32(semi_transparency), F32(texpage_colors), F32(dither_enabled),
    F32(draw_to_display), F32(texture_disable), F32(texture_window_value), F32(set_mask_bit), F32(check_mask_bit),
    F32(interlace_field), F32(reverse_flag), F32(draw_area_left), F32(draw_area_top), F32(draw_area_right),
    F32(draw_area_bottom), F32(draw_offset_x), F32(draw_offset_y), F32(hres1), F32(hres2), F32(vres),
    F32(video_mode), F32(display_depth), F32(vertical_interlace), F32(display_disabled), F32(irq1_flag),
    F32(dma_direction), F32(lcf), F32(display_area_x), F32(display_area_y), F32(h_display_x1), F32(h_display_x2),
    F32(v_display_y1), F32(v_display_y2), F32(gpuread_latch), F32(gp0_state),
    FCMD(0), FCMD(1), FCMD(2), FCMD(3), FCMD(4), FCMD(5), FCMD(6), FCMD(7),
    FCMD(8), FCMD(9), FCMD(10), FCMD(11), FCMD(12), FCMD(13), FCMD(14), FCMD(15),
    F32(gp0_words_collected), F32(gp0_words_needed), F32(gp0_next_source_addr), F32(gp0_cmd_source_addr),
    F16(polyline_color), F32(polyline_prev_x), F32(polyline_prev_y), F16(polyline_prev_c),
    F32(polyline_semi_trans), F32(polyline_has_prev), F16(vram_write_x), F16(vram_write_y), F16(vram_write_w),
    F16(vram_write_h), F16(vram_write_col), F16(vram_write_row), F32(vram_write_remaining), F32(vram_read_active),
    F16(vram_read_x), F16(vram_read_y), F16(vram_read_w), F16(vram_read_h), F16(vram_read_col), F16(vram_read_row),
};

#undef F32
#undef F16
#undef FCMD

constexpr int kFieldCount = static_cast<int>(sizeof kFields / sizeof kFields[0]);
static_assert(kFieldCount == 76, "stream fields 1 to 76");

uint32_t field_get(const Field &f) {
    if (f.width == 2) return *static_cast<const uint16_t *>(f.ptr);
    uint32_t v;
    std::memcpy(&v, f.ptr, sizeof v);
    return v;
}

void field_set(const Field &f, uint32_t v) {
    if (f.width == 2) {
        *static_cast<uint16_t *>(f.ptr) = static_cast<uint16_t>(v);
        return;
    }
    std::memcpy(f.ptr, &v, sizeof v);
}

uint32_t d24_present_word() {
    return (static_cast<uint32_t>(g_gpu.d24_present_hold) & 0xFFu) | (g_gpu.d24_present_skip ? kD24SkipBit : 0u) |
           kD24MarkerBit;
}

// A word written before the marker bit existed says "skip" by any of its
// low nine bits.
void d24_apply_present_word(uint32_t w) {
    g_gpu.d24_present_hold = static_cast<int>(w & 0xFFu);
    if (w & kD24MarkerBit)
        g_gpu.d24_present_skip = (w & kD24SkipBit) ? 1 : 0;
    else
        g_gpu.d24_present_skip = (w & 0x1FFu) ? 1 : 0;
}

int write_stream(PsxSectionCursor *c) {
    for (int i = 0; i < kFieldCount; i++) {
        const Field &f = kFields[i];
        const int ok = f.width == 2 ? psx_sec_w_u16(c, static_cast<uint16_t>(field_get(f)))
                                    : psx_sec_w_u32(c, field_get(f));
        if (!ok) return 0;
    }
    return psx_sec_w_u32(c, static_cast<uint32_t>(g_gpu.d24_upload_x1)) && psx_sec_w_u32(c, d24_present_word()) &&
           psx_sec_w_u32(c, static_cast<uint32_t>(g_gpu.d24_prev_disp_h));
}

// Fields are applied as they are read: a stream that breaks off leaves
// the fields before the break applied.
int parse_stream(const void *buf, uint32_t size) {
    PsxSectionCursor c;
    psx_sec_reader(&c, buf, size);
    for (int i = 0; i < kFieldCount; i++) {
        const Field &f = kFields[i];
        if (f.width == 2) {
            uint16_t v;
            if (!psx_sec_r_u16(&c, &v)) return 0;
            field_set(f, v);
        } else {
            uint32_t v;
            if (!psx_sec_r_u32(&c, &v)) return 0;
            field_set(f, v);
        }
    }
    uint32_t v;
    if (!psx_sec_r_u32(&c, &v)) return 0;
    g_gpu.d24_upload_x1 = static_cast<int>(v);
    if (!psx_sec_r_u32(&c, &v)) return 0;
    d24_apply_present_word(v);
    if (!psx_sec_r_u32(&c, &v)) return 0;
    g_gpu.d24_prev_disp_h = static_cast<int>(v);
    psx_video_timing_set_pal(g_gpu.video_mode);
    return 1;
}

int count_stream() {
    PsxSectionCursor c;
    psx_sec_counter(&c);
    if (!write_stream(&c)) return 0;
    return static_cast<int>(c.bytes);
}

int write_stream_into(void *buf, size_t size) {
    PsxSectionCursor c;
    psx_sec_writer(&c, buf, size);
    return write_stream(&c);
}

// The render-pass checkpoint.
uint8_t s_pass_regs[kPassRegsCapacity];
int s_pass_regs_len;
int s_pass_poll_count;
int32_t s_pass_doff_cnt, s_pass_doff_min, s_pass_doff_max;
SplitTrace s_pass_split_trace;
unsigned char *s_pass_presentation;
uint32_t s_pass_presentation_capacity, s_pass_presentation_len;

// The engine's presentation block grows with its tables; 0 when no room.
int save_presentation() {
    const uint32_t n = ws_presentation_state_bytes();
    if (n > s_pass_presentation_capacity) {
        void *p = std::realloc(s_pass_presentation, n);
        if (!p) return 0;
        s_pass_presentation = static_cast<unsigned char *>(p);
        s_pass_presentation_capacity = n;
    }
    if (n) ws_presentation_state_save(s_pass_presentation);
    s_pass_presentation_len = n;
    return 1;
}

} // namespace

extern "C" {

int gpu_snapshot_bytes(void) { return count_stream(); }

int gpu_snapshot_write(void *buf) {
    if (!buf) return 0;
    const int n = count_stream();
    return n > 0 && write_stream_into(buf, static_cast<size_t>(n));
}

int gpu_snapshot_read(const void *buf, uint32_t size) {
    if (!buf || static_cast<int64_t>(size) != count_stream()) return 0;
    if (!parse_stream(buf, size)) return 0;
    ws_reset_frame_state();
    gpu_ws_stage_reset();
    ws_clear_packet_tags();
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
    gr_set_dither(g_gpu.dither_enabled);
    gr_vram_upload_set_open(g_gpu.gp0_state == 2);
    ws_nw_sync_target();
    return 1;
}

int gpu_cosim_snapshot_bytes(void) { return gpu_snapshot_bytes(); }

int gpu_cosim_snapshot_write(void *buf) { return gpu_snapshot_write(buf); }

void gpu_cosim_dump(char *buf, int size) {
    if (!buf || size < 1) return;
    buf[0] = '\0';
    int pos = 0;
    int cmd = 0;
    for (int i = 0; i <= kFieldCount; i++) {
        char item[48];
        int n;
        if (i == kFieldCount) {
            n = std::snprintf(item, sizeof item, "\n");
        } else if (!kFields[i].name) {
            n = std::snprintf(item, sizeof item, " gp0_cmd_buf%d %08x", cmd++, field_get(kFields[i]));
        } else {
            const uint32_t v = field_get(kFields[i]);
            const long long wide = kFields[i].width == 2 ? static_cast<long long>(v)
                                                         : static_cast<long long>(static_cast<int32_t>(v));
            n = std::snprintf(item, sizeof item, " %s %llx", kFields[i].name, static_cast<unsigned long long>(wide));
        }
        if (n < 0 || n >= static_cast<int>(sizeof item)) {
            buf[0] = '\0';
            return;
        }
        const int room = size - 1 - pos;
        const int take = n < room ? n : room;
        std::memcpy(buf + pos, item, static_cast<size_t>(take));
        pos += take;
        buf[pos] = '\0';
        if (take < n) return;
    }
}

int gpu_pass_checkpoint_save(void) {
    const int n = count_stream();
    if (n <= 0 || n > kPassRegsCapacity) return 0;
    uint8_t regs[kPassRegsCapacity];
    if (!write_stream_into(regs, static_cast<size_t>(n))) return 0;
    if (!save_presentation()) return 0;
    std::memcpy(s_pass_regs, regs, static_cast<size_t>(n));
    s_pass_regs_len = n;
    s_pass_poll_count = g_gpu.gpustat_poll_count;
    s_pass_doff_cnt = g_doff_cnt_this;
    s_pass_doff_min = g_doff_min_this;
    s_pass_doff_max = g_doff_max_this;
    s_pass_split_trace = split_trace_this;
    gpu_ws_stage_scene_save();
    return 1;
}

int gpu_pass_checkpoint_restore(void) {
    if (s_pass_regs_len == 0) return 0;
    (void)parse_stream(s_pass_regs, static_cast<uint32_t>(s_pass_regs_len));
    g_gpu.gpustat_poll_count = s_pass_poll_count;
    g_doff_cnt_this = s_pass_doff_cnt;
    g_doff_min_this = s_pass_doff_min;
    g_doff_max_this = s_pass_doff_max;
    split_trace_this = s_pass_split_trace;
    if (s_pass_presentation_len && s_pass_presentation_len == ws_presentation_state_bytes())
        ws_presentation_state_load(s_pass_presentation);
    gpu_pass_scene_transfer();
    gr_set_texture_window(g_gpu.texture_window_value);
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
    gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
    gr_set_mask_bits(g_gpu.set_mask_bit, g_gpu.check_mask_bit);
    gr_set_dither(g_gpu.dither_enabled);
    ws_nw_sync_target();
    const int result = gpu_pass_scene_transfer();
    s_pass_regs_len = 0;
    return result;
}

uint64_t gpu_pass_state_hash(void) {
    uint8_t buf[kPassRegsCapacity];
    const int n = count_stream();
    if (n <= 0 || n > kPassRegsCapacity || !write_stream_into(buf, static_cast<size_t>(n))) return 0;
    uint64_t h = kHashBasis;
    for (int i = 0; i < n; i++) h = (h ^ buf[i]) * kHashPrime;
    return (h ^ static_cast<uint32_t>(g_gpu.gpustat_poll_count)) * kHashPrime;
}

} // extern "C"
