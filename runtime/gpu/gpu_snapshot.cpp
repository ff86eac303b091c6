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

// Bounds the serialized register stream held in the checkpoint and on the stack while saving and
// hashing. The stream carries 62 fields of four bytes, 14 of two and three trailing words, 288
// bytes of values. If it ever outgrew this capacity, saving and hashing would return 0 instead of
// cutting the stream short.
constexpr int kPassRegsCapacity = 512;
constexpr uint64_t kHashBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kHashPrime = 0x100000001B3ull;
// The packed presentation word keeps the hold count in bits 0 to 7, the skip flag in bit 8 and the
// marker in bit 9.
constexpr uint32_t kD24SkipBit = 0x100u;
constexpr uint32_t kD24MarkerBit = 0x200u;

// One field of the stream: a 32-bit (int or u32) or 16-bit member of the
// GPU state. Command-buffer words have no name of their own.
struct Field {
    // Null for command-buffer words; the co-simulation dump numbers those itself.
    const char *name;
    // Points straight into the global g_gpu, so reading a stream always changes the live state.
    // Callers that may refuse a stream must save a copy of g_gpu first.
    void *ptr;
    // Size in bytes: 2 selects the 16-bit path, and anything else is handled as 4.
    int width;
};

// Stringizing the member keeps the dumped name in step with the struct. The width is written by
// hand and must match the member's real size, because the accessors copy exactly that many bytes.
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
// Catches a field added or dropped, but not two fields swapped or a changed width. Either of those
// also changes the stream's meaning for state that was already written.
static_assert(kFieldCount == 76, "stream fields 1 to 76");

// Widens a 16-bit member with zeros. The 32-bit path uses memcpy because the member may be int or
// unsigned, and the raw bits have to come through unchanged for both.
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
    // Masking stops the hold count from spilling into the flag bits. A hold of 3 with skip set
    // gives 0x003 | 0x100 | 0x200 = 0x303.
    return (static_cast<uint32_t>(g_gpu.d24_present_hold) & 0xFFu) | (g_gpu.d24_present_skip ? kD24SkipBit : 0u) |
           kD24MarkerBit;
}

// A word written before the marker bit existed says "skip" by any of its
// low nine bits.
void d24_apply_present_word(uint32_t w) {
    // With the marker, 0x205 gives hold 5 and no skip. Without it, 0x005 gives hold 5 and skip 1,
    // since any of the low nine bits counts.
    g_gpu.d24_present_hold = static_cast<int>(w & 0xFFu);
    if (w & kD24MarkerBit)
        g_gpu.d24_present_skip = (w & kD24SkipBit) ? 1 : 0;
    else
        g_gpu.d24_present_skip = (w & 0x1FFu) ? 1 : 0;
}

// The single definition of the layout for output: counting and writing both run it, so a computed
// size cannot drift from what is written. parse_stream must mirror its order and widths. Returns 0
// at the first field the cursor refuses.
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
    // The cursor knows the size, so each read below can fail when the bytes run out. Values are
    // not judged here; out_of_range does that afterwards on the filled state.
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
    // The unsigned word is reinterpreted as int, so 0xFFFFFFFF becomes -1, which out_of_range then
    // rejects.
    g_gpu.d24_upload_x1 = static_cast<int>(v);
    if (!psx_sec_r_u32(&c, &v)) return 0;
    d24_apply_present_word(v);
    if (!psx_sec_r_u32(&c, &v)) return 0;
    g_gpu.d24_prev_disp_h = static_cast<int>(v);
    return 1;
}

// The values the GPU itself can reach; a save state with anything else is
// damaged or foreign, and later code indexes VRAM and the command buffer
// with these. Returns the first offending field, or null.
const char *out_of_range(const GpuState &g) {
    struct Range {
        const char *name;
        // 64 bits hold both signed and unsigned members without wrapping: a negative int stays
        // below its lower bound, and a large unsigned value stays above its upper one.
        int64_t value, lo, hi;
    };
    // Members left out, such as the GPUREAD latch, the command words, the source addresses and the
    // polyline colours, are accepted with any bit pattern. The word counts stop at 16, the number
    // of command words in the stream. The remaining-upload limit is 1024 * 512 / 2 = 262144, since
    // one 32-bit word carries two 16-bit pixels.
    const Range ranges[] = {
        {"texpage_x", g.texpage_x, 0, 15},
        {"texpage_y", g.texpage_y, 0, 1},
        {"semi_transparency", g.semi_transparency, 0, 3},
        {"texpage_colors", g.texpage_colors, 0, 3},
        {"dither_enabled", g.dither_enabled, 0, 1},
        {"draw_to_display", g.draw_to_display, 0, 1},
        {"texture_disable", g.texture_disable, 0, 1},
        {"texture_window_value", g.texture_window_value, 0, 0xFFFFF},
        {"set_mask_bit", g.set_mask_bit, 0, 1},
        {"check_mask_bit", g.check_mask_bit, 0, 1},
        {"interlace_field", g.interlace_field, 0, 1},
        {"reverse_flag", g.reverse_flag, 0, 1},
        {"draw_area_left", g.draw_area_left, 0, 1023},
        {"draw_area_top", g.draw_area_top, 0, 1023},
        {"draw_area_right", g.draw_area_right, 0, 1023},
        {"draw_area_bottom", g.draw_area_bottom, 0, 1023},
        {"draw_offset_x", g.draw_offset_x, -1024, 1023},
        {"draw_offset_y", g.draw_offset_y, -1024, 1023},
        {"hres1", g.hres1, 0, 3},
        {"hres2", g.hres2, 0, 1},
        {"vres", g.vres, 0, 1},
        {"video_mode", g.video_mode, 0, 1},
        {"display_depth", g.display_depth, 0, 1},
        {"vertical_interlace", g.vertical_interlace, 0, 1},
        {"display_disabled", g.display_disabled, 0, 1},
        {"irq1_flag", g.irq1_flag, 0, 1},
        {"dma_direction", g.dma_direction, 0, 3},
        {"lcf", g.lcf, 0, 1},
        {"display_area_x", g.display_area_x, 0, 1023},
        {"display_area_y", g.display_area_y, 0, 511},
        {"h_display_x1", g.h_display_x1, 0, 0xFFF},
        {"h_display_x2", g.h_display_x2, 0, 0xFFF},
        {"v_display_y1", g.v_display_y1, 0, 0x3FF},
        {"v_display_y2", g.v_display_y2, 0, 0x3FF},
        {"gp0_state", g.gp0_state, 0, 4},
        {"gp0_words_collected", g.gp0_words_collected, 0, 16},
        {"gp0_words_needed", g.gp0_words_needed, 0, 16},
        {"polyline_semi_trans", g.polyline_semi_trans, 0, 1},
        {"polyline_has_prev", g.polyline_has_prev, 0, 3},
        {"vram_write_x", g.vram_write_x, 0, 1023},
        {"vram_write_y", g.vram_write_y, 0, 511},
        {"vram_write_w", g.vram_write_w, 0, 1024},
        {"vram_write_h", g.vram_write_h, 0, 512},
        {"vram_write_col", g.vram_write_col, 0, 1024},
        {"vram_write_row", g.vram_write_row, 0, 512},
        {"vram_write_remaining", g.vram_write_remaining, 0, 1024 * 512 / 2},
        {"vram_read_active", g.vram_read_active, 0, 1},
        {"vram_read_x", g.vram_read_x, 0, 1023},
        {"vram_read_y", g.vram_read_y, 0, 511},
        {"vram_read_w", g.vram_read_w, 0, 1024},
        {"vram_read_h", g.vram_read_h, 0, 512},
        {"vram_read_col", g.vram_read_col, 0, 1024},
        {"vram_read_row", g.vram_read_row, 0, 512},
        {"s_d24_upload_x1", g.d24_upload_x1, 0, 1024},
        {"s_d24_prev_disp_h", g.d24_prev_disp_h, 0, 1023},
    };
    for (const Range &r : ranges)
        if (r.value < r.lo || r.value > r.hi) return r.name;
    return nullptr;
}

// Dry run of write_stream with a counting cursor, so no buffer is needed. Returns 0 on failure,
// which the writing callers treat as an error.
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

// The render-pass checkpoint's record; the engine's presentation block is
// on the heap, grown as needed and kept between checkpoints.
struct PassCheckpoint {
    uint8_t regs[kPassRegsCapacity];
    // Zero means that no checkpoint is held. It starts that way, as s_pass is static, and a
    // restore sets it back to zero.
    int regs_len;
    int poll_count;
    int32_t doff_cnt, doff_min, doff_max;
    SplitTrace split_trace;
    unsigned char *presentation;
    uint32_t presentation_capacity, presentation_len;
};
PassCheckpoint s_pass;

// The engine's presentation block grows with its tables; 0 when no room.
int save_presentation() {
    const uint32_t n = ws_presentation_state_bytes();
    if (n > s_pass.presentation_capacity) {
        void *p = std::realloc(s_pass.presentation, n);
        // When realloc fails, the old block and its capacity are still valid, so an earlier
        // checkpoint remains usable.
        if (!p) return 0;
        s_pass.presentation = static_cast<unsigned char *>(p);
        s_pass.presentation_capacity = n;
    }
    // With nothing to save the block may never have been allocated, so the null pointer is not
    // passed on.
    if (n) ws_presentation_state_save(s_pass.presentation);
    s_pass.presentation_len = n;
    return 1;
}

} // namespace

extern "C" {

int gpu_snapshot_bytes(void) { return count_stream(); }

// The caller must provide at least gpu_snapshot_bytes() bytes; the buffer's real size is not known
// here. Returns non-zero on success.
int gpu_snapshot_write(void *buf) {
    if (!buf) return 0;
    const int n = count_stream();
    return n > 0 && write_stream_into(buf, static_cast<size_t>(n));
}

// Loads a snapshot all or nothing: the size must match exactly, then the stream is parsed into the
// live state and range-checked, and either failure puts the saved copy back. State outside g_gpu
// is touched only after both checks pass. Members that are not in the stream, such as the GPUSTAT
// poll count, keep their current values.
int gpu_snapshot_read(const void *buf, uint32_t size) {
    if (!buf || static_cast<int64_t>(size) != count_stream()) return 0;
    const GpuState saved = g_gpu;
    if (!parse_stream(buf, size)) {
        g_gpu = saved;
        return 0;
    }
    if (const char *bad = out_of_range(g_gpu)) {
        std::fprintf(stderr, "quorvalen: GPU snapshot refused: %s out of range\n", bad);
        g_gpu = saved;
        return 0;
    }
    // From here on, state kept outside g_gpu is brought in line with the loaded registers: video
    // timing, the widescreen per-frame state and packet tags, and the backend's own settings.
    psx_video_timing_set_pal(g_gpu.video_mode);
    ws_reset_frame_state();
    gpu_ws_stage_reset();
    ws_clear_packet_tags();
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
    gr_set_dither(g_gpu.dither_enabled);
    // The loaded state may stop in the middle of a CPU-to-VRAM upload, so the backend's
    // upload-open flag is derived from gp0_state instead of being left as it was.
    gr_vram_upload_set_open(g_gpu.gp0_state == 2);
    ws_nw_sync_target();
    return 1;
}

// Answers whether gpu_snapshot_read would accept the buffer, without keeping any change. It parses
// into the live g_gpu and copies the old state back, so nothing else may use g_gpu meanwhile. The
// range check has to run before that copy.
int gpu_snapshot_validate(const void *buf, uint32_t size) {
    if (!buf || static_cast<int64_t>(size) != count_stream()) return 0;
    const GpuState saved = g_gpu;
    const int ok = parse_stream(buf, size) && !out_of_range(g_gpu);
    g_gpu = saved;
    return ok;
}

int gpu_cosim_snapshot_bytes(void) { return gpu_snapshot_bytes(); }

int gpu_cosim_snapshot_write(void *buf) { return gpu_snapshot_write(buf); }

// Writes the 76 table fields as " name value" pairs in hexadecimal on one line, always terminated.
// The three 24-bit staging words are not included. A full buffer cuts the text off; a formatting
// failure empties it.
void gpu_cosim_dump(char *buf, int size) {
    if (!buf || size < 1) return;
    buf[0] = '\0';
    int pos = 0;
    int cmd = 0;
    // One pass beyond the last field, to append the newline through the same bounded copy.
    for (int i = 0; i <= kFieldCount; i++) {
        char item[48];
        int n;
        if (i == kFieldCount) {
            n = std::snprintf(item, sizeof item, "\n");
        } else if (!kFields[i].name) {
            n = std::snprintf(item, sizeof item, " gp0_cmd_buf%d %08x", cmd++, field_get(kFields[i]));
        } else {
            const uint32_t v = field_get(kFields[i]);
            // 32-bit fields are sign-extended to 64 bits and 16-bit ones zero-extended, so a draw
            // offset of -2 prints as fffffffffffffffe while a 16-bit 0xFFFF prints as ffff.
            // Unsigned 32-bit members with the top bit set are extended too.
            const long long wide = kFields[i].width == 2 ? static_cast<long long>(v)
                                                         : static_cast<long long>(static_cast<int32_t>(v));
            n = std::snprintf(item, sizeof item, " %s %llx", kFields[i].name, static_cast<unsigned long long>(wide));
        }
        if (n < 0 || n >= static_cast<int>(sizeof item)) {
            buf[0] = '\0';
            return;
        }
        // One byte is kept back for the terminator. With size 10 the room is 9, so a first item of
        // " texpage_x 0" is cut to " texpage_" and the dump ends there.
        const int room = size - 1 - pos;
        const int take = n < room ? n : room;
        std::memcpy(buf + pos, item, static_cast<size_t>(take));
        pos += take;
        buf[pos] = '\0';
        if (take < n) return;
    }
}

// Everything that can fail comes before the first write to s_pass.regs, so a failed save leaves
// the previous checkpoint restorable. A successful save replaces it, as only one is held.
int gpu_pass_checkpoint_save(void) {
    const int n = count_stream();
    if (n <= 0 || n > kPassRegsCapacity) return 0;
    // Serialized into a local buffer first, because growing the presentation block can still fail
    // after this.
    uint8_t regs[kPassRegsCapacity];
    if (!write_stream_into(regs, static_cast<size_t>(n))) return 0;
    if (!save_presentation()) return 0;
    std::memcpy(s_pass.regs, regs, static_cast<size_t>(n));
    s_pass.regs_len = n;
    // The poll count and the split counters are not part of the stream, so they are kept beside
    // it.
    s_pass.poll_count = g_gpu.gpustat_poll_count;
    s_pass.doff_cnt = g_gpu_split.doff_cnt_this;
    s_pass.doff_min = g_gpu_split.doff_min_this;
    s_pass.doff_max = g_gpu_split.doff_max_this;
    s_pass.split_trace = g_gpu_split.cur;
    gpu_ws_stage_scene_save();
    return 1;
}

int gpu_pass_checkpoint_restore(void) {
    // Nothing to restore: no save has succeeded yet, or the last checkpoint was already used.
    if (s_pass.regs_len == 0) return 0;
    (void)parse_stream(s_pass.regs, static_cast<uint32_t>(s_pass.regs_len));
    psx_video_timing_set_pal(g_gpu.video_mode);
    g_gpu.gpustat_poll_count = s_pass.poll_count;
    g_gpu_split.doff_cnt_this = s_pass.doff_cnt;
    g_gpu_split.doff_min_this = s_pass.doff_min;
    g_gpu_split.doff_max_this = s_pass.doff_max;
    g_gpu_split.cur = s_pass.split_trace;
    // The block is loaded only if the engine still reports the size it had at the save. Otherwise
    // its tables have changed shape and the current presentation state stays.
    if (s_pass.presentation_len && s_pass.presentation_len == ws_presentation_state_bytes())
        ws_presentation_state_load(s_pass.presentation);
    gpu_pass_scene_transfer();
    // The backend is told its drawing state through these setters, so restoring g_gpu alone would
    // leave it drawing with the values set during the pass.
    gr_set_texture_window(g_gpu.texture_window_value);
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
    gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
    gr_set_mask_bits(g_gpu.set_mask_bit, g_gpu.check_mask_bit);
    gr_set_dither(g_gpu.dither_enabled);
    ws_nw_sync_target();
    const int result = gpu_pass_scene_transfer();
    // A checkpoint is good for one restore; the next needs a new save.
    s_pass.regs_len = 0;
    return result;
}

// Hashes the serialized stream byte by byte, so padding and members outside the stream cannot
// affect it, then mixes in the poll count as one 32-bit word. Returns 0 when the stream cannot be
// produced, so callers should not take 0 as a match.
uint64_t gpu_pass_state_hash(void) {
    uint8_t buf[kPassRegsCapacity];
    const int n = count_stream();
    if (n <= 0 || n > kPassRegsCapacity || !write_stream_into(buf, static_cast<size_t>(n))) return 0;
    uint64_t h = kHashBasis;
    // Xor before multiply makes the result depend on byte order, so two swapped values normally
    // give a different hash.
    for (int i = 0; i < n; i++) h = (h ^ buf[i]) * kHashPrime;
    return (h ^ static_cast<uint32_t>(g_gpu.gpustat_poll_count)) * kHashPrime;
}

} // extern "C"
