// Split-screen local viewports: with a local viewport configured and a
// vertical split seen in both halves, only the local player's half is
// widened. Its layout follows the current display on every query, so a
// change of resolution or a split that stops for more than 8 frames turns
// it off without any event.
#include <cstdint>

#include "core/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_stats.h"
#include "widescreen/widescreen.h"
#include "widescreen/widescreen_diag.h"
#include "widescreen/ws_gpu_stage.h"
#include "widescreen/ws_present.h"

namespace {

constexpr int kMaxSplitAge = 8;

bool split_recent() { return split_recent_left_age <= kMaxSplitAge && split_recent_right_age <= kMaxSplitAge; }

// No address or no values pass; a configured gate passes when the guest
// word equals one of its values.
bool state_gate_passes() {
    if (!ws_config.local_viewport_state_addr || ws_config.local_viewport_state_count <= 0) return true;
    const uint32_t word = psx_read_word(ws_config.local_viewport_state_addr);
    for (int i = 0; i < ws_config.local_viewport_state_count && i < 16; i++)
        if (ws_config.local_viewport_state_values[i] == word) return true;
    return false;
}

struct Layout {
    int x, half, wide, offset;
    int64_t extra; // d: what the target aspect adds to one half
    int picture_height;
    int display_x, display_w;
};

// The layout of the current display, when it qualifies.
bool compute_layout(Layout *l) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.depth24 || d.width <= 1 || (d.width & 1) || d.picture_height == 0) return false;
    const int64_t half = d.width / 2;
    const int64_t s = (static_cast<int64_t>(d.width) * ws_config.num * 3 + 2 * static_cast<int64_t>(ws_config.den)) /
                      (4 * static_cast<int64_t>(ws_config.den));
    l->extra = (s > half ? s : half) - half;
    l->half = static_cast<int>(half);
    l->offset = static_cast<int>(l->extra / 2);
    l->wide = l->half + 2 * l->offset;
    l->x = d.x + (ws_config.local_viewport_slot ? l->half : 0);
    l->picture_height = d.picture_height;
    l->display_x = d.x;
    l->display_w = d.width;
    return true;
}

bool live_and_widened(Layout *l) {
    return ws_local_viewport_live() && compute_layout(l) && l->half < l->wide && l->extra > 1;
}

} // namespace

extern "C" {

int ws_split_half_extra(int *extra) {
    Layout l{};
    if (!compute_layout(&l)) return 0;
    if (extra) *extra = static_cast<int>(l.extra);
    return 1;
}

int ws_vertical_split_live(void) { return split_recent() && state_gate_passes(); }

int ws_local_viewport_live(void) {
    return ws_config.local_viewport && ws_config.mode == 2 && 4 * ws_config.den < 3 * ws_config.num &&
           ws_vertical_split_live();
}

void gpu_ws_set_netplay_local_viewport(int on, int slot) {
    ws_config.local_viewport = on != 0;
    ws_config.local_viewport_slot = slot == 1;
    ws_nw_sync_target();
}

void gpu_ws_set_local_viewport_state_gate(uint32_t address, const uint32_t *values, int count) {
    if (count > 16) count = 16;
    if (!values || count <= 0) {
        ws_config.local_viewport_state_addr = 0;
        ws_config.local_viewport_state_count = 0;
        return;
    }
    ws_config.local_viewport_state_addr = address;
    ws_config.local_viewport_state_count = count;
    for (int i = 0; i < count; i++) ws_config.local_viewport_state_values[i] = values[i];
}

int ws_local_viewport_layout(int *x, int *half, int *wide, int *offset) {
    if (!ws_local_viewport_live()) return 0;
    Layout l{};
    if (!compute_layout(&l)) return 0;
    if (x) *x = l.x;
    if (half) *half = l.half;
    if (wide) *wide = l.wide;
    if (offset) *offset = l.offset;
    return l.half < l.wide && l.extra > 1;
}

int ws_local_viewport_draw_target(int *target) {
    Layout l{};
    if (!live_and_widened(&l) || l.picture_height <= 0) return 0;
    GpuDrawArea a{};
    gpu_get_draw_area(&a);
    if (a.right < l.x || a.left >= l.x + l.half || a.bottom < a.top) return 0;
    if (target) *target = l.x;
    return 1;
}

int ws_local_viewport_divider(int x0, int y0, int x1, int y1, uint16_t colour, int semi) {
    if (colour != 0 || (semi & 1)) return 0;
    if (ws_config.mode != 2 || gpu_ws_present_native_43()) return 0;
    Layout l{};
    if (!live_and_widened(&l)) return 0;
    GpuDrawArea a{};
    gpu_get_draw_area(&a);
    const int c = l.display_x + l.display_w / 2;
    if (x0 + a.offset_x < c - 1 || x1 + a.offset_x > c + 1 || x0 >= x1 || y0 > 0) return 0;
    return y1 >= l.picture_height;
}

int gpu_ws_netplay_local_viewport_width(void) {
    Layout l{};
    return live_and_widened(&l) ? l.wide : 0;
}

int gpu_ws_netplay_local_viewport_base_x(void) {
    Layout l{};
    return live_and_widened(&l) ? l.x : 0;
}

int gpu_last_frame_vertical_split_screen(void) { return ws_vertical_split_live(); }

void gpu_vertical_split_debug(int *active, int *left_age, int *right_age) {
    if (active) *active = ws_vertical_split_live();
    if (left_age) *left_age = split_recent_left_age;
    if (right_age) *right_age = split_recent_right_age;
}

} // extern "C"
