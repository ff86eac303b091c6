// HUD and UI adaptation on the GP0 path: in native-wide mode HUD items move
// by the margin to the new screen edges (by explicit anchors, role tags or
// the third of the screen they sit in); in screen mode fixed-size sprites
// and the UI groups the prepass found keep their proportions while the
// world is squeezed. Every operation leaves the primitive alone when the
// engine is unconfigured or the frame is shown at 4:3.
#include <cmath>
#include <cstdint>

#include "core/mod_memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_commands.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_gpu_stage.h"
#include "widescreen/ws_present.h"
#include "widescreen/ws_tags.h"


namespace {

constexpr uint32_t kNoPacket = 0xFFFFFFFFu;

// The automatic UI's record: its counters, and the last packet whose
// contents no longer matched the prepass list with how often that happened.
struct Hud {
    WsAutoUiCounters counters;
    uint32_t stale_key;
    uint32_t stale_misses;
};
Hud s_hud;

// d scaled by ws_config.xnum / ws_config.xden, halves rounded away from zero.
int scale_round(int64_t d) {
    const int64_t half = ws_config.xden / 2;
    return static_cast<int>((d * ws_config.xnum + (d < 0 ? -half : half)) / ws_config.xden);
}

int scale_width(int w) {
    const int64_t s = (static_cast<int64_t>(w) * ws_config.xnum + ws_config.xden / 2) / ws_config.xden;
    return s < 1 ? 1 : static_cast<int>(s);
}

bool configured() { return ws_config.xnum != ws_config.xden; }
bool wide_frame() { return ws_config.mode == 2 && !gpu_ws_present_native_43(); }
bool screen_frame() { return configured() && !gpu_ws_present_native_43(); }

int viewport_base() { return gpu_ws_netplay_local_viewport_base_x(); }

int picture_height() {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.picture_height ? d.picture_height : 240;
}

// Six times the item's centre relative to the viewport, against the thirds.
int third_of(int x, int width, int W) {
    const int64_t d = 6 * static_cast<int64_t>(x) + 3 * static_cast<int64_t>(width) - 6 * viewport_base();
    if (d < 2 * static_cast<int64_t>(W)) return -1;
    if (d > 4 * static_cast<int64_t>(W)) return 1;
    return 0;
}

bool packet_in_left_hud_range() {
    const uint32_t source = gpu_gp0_current_packet(nullptr, nullptr);
    if (source == kNoPacket || ws_config.nw_left_hud_lo >= ws_config.nw_left_hud_hi) return false;
    const uint32_t a = source & 0x1FFFFFFFu;
    return a >= ws_config.nw_left_hud_lo && a < ws_config.nw_left_hud_hi;
}

// The exits every automatic transform shares: 1 when a projection anchor
// handled the primitive (xs moved), -1 when it must be left alone, 0 to go
// on with the UI groups.
int anchored_exit(int *xs, int n) {
    int anchor_x = 0, projected = 0;
    if (ws_projection_hud_anchor_ex(&anchor_x, &projected)) {
        const int shift = projected ? ws_projected_hud_shift(anchor_x) : 0;
        for (int k = 0; k < n; k++)
            xs[k] = projected ? xs[k] + shift : anchor_x + scale_round(static_cast<int64_t>(xs[k]) - anchor_x);
        return 1;
    }
    if (ws_config.mode == 2 && (ws_explicit_hud_anchor_ex(nullptr, nullptr) || psx_ws_prim_is_tagged())) return -1;
    return 0;
}

// The UI filters on the bounding box: a full-viewport full-height item is
// no UI, and only items at most half as wide or a quarter as tall as the
// screen are candidates.
bool ui_candidate(int x, int y, int w, int h) {
    const int W = ws_disp_w(), H = picture_height(), base = viewport_base();
    if (x <= base && x + w >= base + W && y <= 0 && y + h >= H) return false;
    return w <= W / 2 || h <= H / 4;
}

bool proportional(double *s) {
    if (!ws_config.auto_ui_proportional || ws_config.mode == 2 || ws_config.xden <= 0) return false;
    const double f = (4.0 / 3.0) * ws_config.xnum / ws_config.xden;
    if (f >= 1.0) return false;
    *s = std::sqrt(f);
    return true;
}

// Maps one point around the group anchor.
void map_point(const WsUiPrepassEntry &g, int *x, int *y, bool prop, double s) {
    if (prop) {
        const double r = static_cast<double>(ws_config.xnum) / ws_config.xden;
        *x = g.anchor_x + static_cast<int>(std::lround((*x - g.anchor_x) * r * s));
        if (y) *y = g.anchor_y + static_cast<int>(std::lround((*y - g.anchor_y) * s));
    } else {
        *x = g.anchor_x + scale_round(static_cast<int64_t>(*x) - g.anchor_x);
    }
    *x += ws_shared_ui_delta();
}

void bounds(const int *xs, const int *ys, int n, int *x0, int *y0, int *x1, int *y1) {
    const Gp0Box b = gp0_box_of(xs, ys, n);
    *x0 = b.x0;
    *y0 = b.y0;
    *x1 = b.x1;
    *y1 = b.y1;
}

// The group arithmetic on every vertex of a quad or a part.
int transform_vertices(int *xs, int *ys, int n) {
    if (!screen_frame()) return 0;
    const int exit = anchored_exit(xs, n);
    if (exit) return exit > 0;
    const Gp0Box b = gp0_box_of(xs, ys, n);
    if (!ui_candidate(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0)) return 0;
    const WsUiPrepassEntry *g = ws_auto_ui_item();
    if (!g) return 0;
    double s = 1.0;
    const bool prop = proportional(&s);
    for (int k = 0; k < n; k++) map_point(*g, &xs[k], &ys[k], prop, s);
    s_hud.counters.transforms++;
    return 1;
}

} // namespace

extern "C" {

WsAutoUiCounters *ws_auto_ui_counters(void) { return &s_hud.counters; }

int ws_nw_hud_shift(int x, int width) {
    if (!wide_frame()) return 0;
    int hud = 0, world = 0;
    const bool role = ws_primitive_role(&hud, &world);
    if (ws_bg2d_host.size && role && world) return 0;
    const int offset = ws_nw_configured_offset();
    if (offset <= 0) return 0;
    if (role && hud) {
        WsView v;
        ws_view_current(&v);
        return offset * hud - v.v[2];
    }
    int anchor = 0;
    if (ws_explicit_hud_anchor_ex(&anchor, nullptr)) return anchor < 0 ? -offset : anchor > 0 ? offset : 0;
    if (!packet_in_left_hud_range() && !ws_config.nw_hud_corners) return 0;
    if (ws_config.anchor_addr && !ws_config.nw_hud_tag_rects && psx_ws_prim_is_tagged()) return 0;
    return third_of(x, width, ws_disp_w()) * offset;
}

void ws_nw_hud_shift_vertices(int *xs, int count) {
    if (count < 1) return;
    int anchor = 0;
    if (wide_frame() && ws_explicit_hud_anchor_ex(&anchor, nullptr)) {
        const int offset = ws_nw_configured_offset();
        const int shift = anchor < 0 ? -offset : anchor > 0 ? offset : 0;
        for (int k = 0; k < count; k++) xs[k] += shift;
        return;
    }
    if (ws_config.anchor_addr) return;
    int lo = xs[0], hi = xs[0];
    for (int k = 1; k < count; k++) {
        if (xs[k] < lo) lo = xs[k];
        if (xs[k] > hi) hi = xs[k];
    }
    const int shift = ws_nw_hud_shift(lo, hi - lo);
    for (int k = 0; k < count; k++) xs[k] += shift;
}

int ws_projection_hud_anchor_ex(int *x, int *projected) {
    int anchor = 0, proj = 0;
    if (!ws_explicit_hud_anchor_ex(&anchor, &proj)) return 0;
    int base = 0;
    if (!ws_local_viewport_layout(&base, nullptr, nullptr, nullptr)) base = 0;
    const int W = ws_disp_w();
    if (x) *x = base + (anchor > 0 ? W : anchor == 0 ? W / 2 : 0);
    if (projected) *projected = proj;
    return 1;
}

int ws_projected_hud_shift(int x) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    int c = d.width ? d.width / 2 : 160;
    if (ws_local_viewport_live()) c = d.x + (ws_config.local_viewport_slot ? d.width / 2 : 0) + d.width / 4;
    return x - scale_round(x) - c + scale_round(c);
}

int ws_sprt_fixed_transform(int *x, int *y, int size, int *h) {
    if (!screen_frame()) return 0;
    int c = 0;
    if (!ws_tagged_anchor(&c)) {
        int rx = *x, ry = *y, rw = size, rh = *h;
        if (ws_auto_ui_transform_rect(&rx, &ry, &rw, &rh)) {
            *x = rx, *y = ry, *h = rh;
            return rw;
        }
        if (!ws_config.hud_sprt) return 0;
        const int W = ws_disp_w(), base = viewport_base();
        const int third = third_of(*x, size, W);
        c = third < 0 ? base : third > 0 ? base + W : base + W / 2;
    }
    *x = c + scale_round(static_cast<int64_t>(*x) - c);
    return scale_width(size);
}

int ws_auto_ui_transform_rect(int *x, int *y, int *w, int *h) {
    if (!x || !y || !w || !h || *w <= 0 || !screen_frame()) return 0;
    int anchor_x = 0, projected = 0;
    if (ws_projection_hud_anchor_ex(&anchor_x, &projected)) {
        if (projected)
            *x += ws_projected_hud_shift(anchor_x);
        else {
            *x = anchor_x + scale_round(static_cast<int64_t>(*x) - anchor_x);
            *w = scale_width(*w);
        }
        return 1;
    }
    if (ws_config.mode == 2 && (ws_explicit_hud_anchor_ex(nullptr, nullptr) || psx_ws_prim_is_tagged())) return 0;
    if (!ui_candidate(*x, *y, *w, *h)) return 0;
    const WsUiPrepassEntry *g = ws_auto_ui_item();
    if (!g) return 0;
    double s = 1.0;
    if (proportional(&s)) {
        int left = *x, right = *x + *w, top = *y, bottom = *y + *h;
        map_point(*g, &left, &top, true, s);
        map_point(*g, &right, &bottom, true, s);
        *x = left;
        *y = top;
        *w = right - left < 1 ? 1 : right - left;
        *h = bottom - top < 1 ? 1 : bottom - top;
    } else {
        map_point(*g, x, nullptr, false, 1.0);
        *w = scale_width(*w);
    }
    s_hud.counters.transforms++;
    return 1;
}

void ws_auto_ui_transform_quad(int xs[4], int ys[4]) {
    if (ws_axis_aligned_quad(xs, ys) && screen_frame()) {
        // An axis-aligned quad follows the rectangle rules, corner by corner.
        int x0, y0, x1, y1;
        bounds(xs, ys, 4, &x0, &y0, &x1, &y1);
        int x = x0, y = y0, w = x1 - x0, h = y1 - y0;
        if (w > 0 && ws_auto_ui_transform_rect(&x, &y, &w, &h)) {
            for (int k = 0; k < 4; k++) {
                xs[k] = xs[k] == x0 ? x : x + w;
                ys[k] = ys[k] == y0 ? y : y + h;
            }
        }
        return;
    }
    transform_vertices(xs, ys, 4);
}

void ws_auto_ui_transform_part(int xs[3], int ys[3]) { transform_vertices(xs, ys, 3); }

const WsUiPrepassEntry *ws_auto_ui_item(void) {
    if (!ws_config.auto_ui_squash || !configured() || gpu_ws_present_native_43()) return nullptr;
    const uint32_t source = gpu_gp0_current_packet(nullptr, nullptr);
    if (source == kNoPacket) return nullptr;
    const uint32_t key = psx_gpu_packet_key(source);
    if (!key) return nullptr;
    uint32_t words = 0;
    uint64_t hash = 0;
    if (!ws_current_packet_hash(&words, &hash)) return nullptr;
    WsUiList &list = *ws_ui_list();
    for (int i = 0; i < list.count && i < WS_UI_PREPASS_MAX; i++) {
        const WsUiPrepassEntry &e = list.items[i];
        if (e.src != key) continue;
        if (e.words == words && e.hash == hash) {
            s_hud.counters.candidates++;
            return &e;
        }
        // The packet changed under the list: the prepass is stale.
        s_hud.stale_key = key;
        s_hud.stale_misses++;
        list.count = 0;
        list.gen++;
        list.rank = -1;
        list.dense = 0;
        s_hud.counters.candidates = 0;
        return nullptr;
    }
    return nullptr;
}

int ws_shared_ui_delta(void) {
    if (ws_stage_marks.shared_ui_copy < 0) return 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int w = d.width ? d.width : 320;
    if (ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr))
        return -w / 4 + (ws_stage_marks.shared_ui_copy == 1 ? 3 * (w / 2) : w / 2) / 4;
    return -w / 2 + (ws_stage_marks.shared_ui_copy == 1 ? 3 * w : w) / 4;
}

int ws_axis_aligned_quad(const int xs[4], const int ys[4]) {
    int x0, y0, x1, y1;
    bounds(xs, ys, 4, &x0, &y0, &x1, &y1);
    bool seen[4] = {false, false, false, false};
    for (int k = 0; k < 4; k++) {
        const bool on_x = xs[k] == x0 || xs[k] == x1, on_y = ys[k] == y0 || ys[k] == y1;
        if (!on_x || !on_y) return 0;
        const int corner = (xs[k] == x1 ? 1 : 0) | (ys[k] == y1 ? 2 : 0);
        if (seen[corner]) return 0;
        seen[corner] = true;
    }
    return 1;
}

} // extern "C"
