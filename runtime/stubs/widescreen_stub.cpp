#include "widescreen/widescreen.h"

#include "gpu/gpu.h"
#include "gpu/gpu_stats.h"
#include "stubs/widescreen_stub_seam.h"

// Widescreen is off until the engine lands: projection counts and screen
// positions are dropped and the GPU's primitives are left alone.
extern "C" {
void psx_ws_note_gte_project(uint32_t) {}
void gpu_ws_note_gte_sxy(int32_t, int32_t) {}
int ws_mode;
int ws_clear_reveal;
int ws_stub_native_43(void); // the stage stand-in's test seam chooses
int gpu_ws_present_native_43(void) { return ws_stub_native_43(); }
int ws_stub_precise_nclip(void);
int gpu_ws_precise_nclip_enabled(void) { return ws_stub_precise_nclip(); }
int ws_local_viewport_draw_target(int *) { return 0; }
void ws_nw_sync_target(void) {}
void ws_reset_frame_state(void) {}
void ws_clear_packet_tags(void) {}
void ws_reset_fmv_scene_caches(void) {}

int ws_xnum = 1;
int ws_xden = 1;
int ws_hud_sprt;

int ws_active(void) { return 0; }
int ws_disp_x(void) {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d.x;
}
int ws_nw_offset(void) { return 0; }
const WsScreenTag *ws_screen_tag(void) { return nullptr; }
int ws_tagged_anchor(int *) { return 0; }
int ws_local_viewport_divider(int, int, int, int, uint16_t, int) { return 0; }
int ws_local_viewport_layout(int *, int *, void *, void *) { return 0; }
int native_wide_projective_draw(void) { return 0; }
uint32_t ws_bg2d_host_packet(void) { return 0; }

void ws_screen_transform_quad(int *) {}
void ws_auto_ui_transform_quad(int *, int *) {}
void ws_auto_ui_transform_part(int *, int *) {}
int ws_auto_ui_transform_rect(int *, int *, int *, int *) { return 0; }
int ws_sprt_fixed_transform(int *, int *, int, int *) { return 0; }
int ws_nw_hud_shift(int, int) { return 0; }
void ws_nw_hud_shift_vertices(int *, int) {}
int ws_nw_radial_mask_transform(int *, int *) { return 0; }
void ws_nw_backdrop_stretch_quad(int *, int *) {}
int ws_axis_aligned_quad(const int *, const int *) { return 0; }
void ws_repeat_textured_rect_reveal(int, int, int, int, int, int, int, int) {}

// Without wide surfaces the host bounds are the drawing area's own.
void draw_area_host_x_bounds(int *left, int *right) {
    GpuDrawArea a;
    gpu_get_draw_area(&a);
    *left = a.left;
    *right = a.right;
}
int draw_area_out_bbox(const int xs[3], const int ys[3]) {
    GpuDrawArea a;
    gpu_get_draw_area(&a);
    int min_x = xs[0], max_x = xs[0], min_y = ys[0], max_y = ys[0];
    for (int k = 1; k < 3; k++) {
        if (xs[k] < min_x) min_x = xs[k];
        if (xs[k] > max_x) max_x = xs[k];
        if (ys[k] < min_y) min_y = ys[k];
        if (ys[k] > max_y) max_y = ys[k];
    }
    return max_x < a.left || min_x > a.right || max_y < a.top || min_y > a.bottom;
}
int draw_area_out_rect(int x, int y, int w, int h) {
    GpuDrawArea a;
    gpu_get_draw_area(&a);
    return w <= 0 || h <= 0 || x + w <= a.left || x > a.right || y + h <= a.top || y > a.bottom;
}

uint32_t psx_ws_backdrop_x(uint32_t x) { return x; }
int32_t psx_ws_x_margin(void) { return 0; }
uint32_t psx_ws_sprite_tag(uint32_t value) { return value; }
uint32_t psx_ws_backdrop_value(uint32_t value, uint32_t, uint32_t) { return value; }
uint32_t psx_ws_player_x_bound(uint32_t value) { return value; }
uint32_t psx_ws_depth_bound(uint32_t imm) { return imm; }
uint32_t psx_ws_plane_nx(uint32_t nx) { return nx; }
uint32_t psx_ws_xclip_bound(uint32_t value) { return value; }
uint32_t psx_ws_cull_keep_result(uint32_t vanilla, uint32_t) { return vanilla; }
uint32_t psx_ws_aspect_cone_result(uint32_t, uint32_t vanilla, uint32_t, uint32_t, uint32_t, uint32_t) {
    return vanilla;
}
uint32_t psx_ws_angle_widen(uint32_t angle) { return angle; }
uint32_t psx_ws_screen_x_bound(uint32_t imm) { return imm; }
uint32_t psx_ws_masked_reject(uint32_t value, uint32_t) { return value != 0; }
uint32_t psx_ws_nclip_branch(uint32_t, uint32_t, uint32_t, uint32_t vanilla) { return vanilla; }
uint32_t psx_ws_cull_scale(uint32_t value, uint32_t) { return value; }
}

// The settings are recorded as handed over, so tests can see what the host
// passed; nothing reads them until the engine lands.
WidescreenStubSettings &widescreen_stub_settings() {
    static WidescreenStubSettings s;
    return s;
}

extern "C" {
void gpu_ws_set_local_viewport_width_sites(const uint32_t *sites, int count) {
    widescreen_stub_settings().local_viewport_width_sites.assign(sites, sites + (count > 0 ? count : 0));
}
void gpu_ws_set_local_viewport_native_wide(int on) { widescreen_stub_settings().local_viewport_native_wide = on; }
void gpu_ws_set_local_viewport_state_gate(uint32_t address, const uint32_t *values, int count) {
    widescreen_stub_settings().local_viewport_state_addr = address;
    widescreen_stub_settings().local_viewport_state_values.assign(values, values + (count > 0 ? count : 0));
}
void gpu_ws_set_auto_ui_proportional(int on) {
    widescreen_stub_settings().session_calls.push_back("gpu_ws_set_auto_ui_proportional(" + std::to_string(on) + ")");
}
void gpu_ws_set_adaptive_view_max(int num, int den) {
    widescreen_stub_settings().session_calls.push_back("gpu_ws_set_adaptive_view_max(" + std::to_string(num) + ":" +
                                                       std::to_string(den) + ")");
}
void ws_clear_scene_predicates(void) { widescreen_stub_settings().session_calls.emplace_back(__func__); }
void ws_clear_native_wide_projection_correction(void) {
    widescreen_stub_settings().session_calls.emplace_back(__func__);
}

}

namespace {

template <typename T> std::vector<uint32_t> arg(const T *values, int count) {
    std::vector<uint32_t> out;
    for (int i = 0; values && i < count; i++) out.push_back(static_cast<uint32_t>(values[i]));
    return out;
}
std::vector<uint32_t> arg(uint32_t value) { return {value}; }

int record(const char *name, std::vector<std::vector<uint32_t>> args) {
    widescreen_stub_settings().calls[name] = std::move(args);
    return 0;
}

// What a sorted-list setter answers: the distinct addresses of its lists.
int distinct(const uint32_t *a, int n, const uint32_t *b = nullptr, int m = 0, const uint32_t *c = nullptr,
             int k = 0) {
    int total = 0;
    for (const std::vector<uint32_t> &v : {arg(a, n), arg(b, m), arg(c, k)})
        for (size_t i = 0; i < v.size(); i++) total += i == 0 || v[i] != v[i - 1];
    return total;
}

} // namespace

extern "C" {
#define QV_WS_SORTED_SETTER(fn)                                                                                        \
    int fn(const uint32_t *sites, int count) {                                                                         \
        record(#fn, {arg(sites, count)});                                                                              \
        return distinct(sites, count);                                                                                 \
    }
QV_WS_SORTED_SETTER(gpu_ws_set_cull_screen_x_sites)
QV_WS_SORTED_SETTER(gpu_ws_set_bias_lower_cull_sites)
QV_WS_SORTED_SETTER(gpu_ws_set_slti_lower_cull_sites)
QV_WS_SORTED_SETTER(gpu_ws_set_negsub_cull_sites)
QV_WS_SORTED_SETTER(gpu_ws_set_vxrange_cull_sites)
QV_WS_SORTED_SETTER(gpu_ws_set_depth_cull_sites)
QV_WS_SORTED_SETTER(gpu_ws_set_plane_nx_sites)
QV_WS_SORTED_SETTER(gpu_ws_set_xclip_load_sites)
#undef QV_WS_SORTED_SETTER

int gpu_ws_set_explicit_cull_sites(const uint32_t *bias, int bias_count, const uint32_t *slti, int slti_count,
                                   const uint32_t *range, int range_count) {
    record(__func__, {arg(bias, bias_count), arg(slti, slti_count), arg(range, range_count)});
    return distinct(bias, bias_count, slti, slti_count, range, range_count);
}
int gpu_ws_set_branch_cull_sites(const uint32_t *bltz, int bltz_count, const uint32_t *bgez, int bgez_count,
                                 const uint32_t *keep, int keep_count) {
    record(__func__, {arg(bltz, bltz_count), arg(bgez, bgez_count), arg(keep, keep_count)});
    return distinct(bltz, bltz_count, bgez, bgez_count, keep, keep_count);
}
int gpu_ws_set_clip_edge_x_load_sites(const uint32_t *sites, int count, int width) {
    record(__func__, {arg(sites, count), arg(static_cast<uint32_t>(width))});
    return distinct(sites, count);
}
void gpu_ws_set_masked_reject_sites(const uint32_t *addresses, const uint32_t *expected, const uint32_t *masks,
                                    int count) {
    record(__func__, {arg(addresses, count), arg(expected, count), arg(masks, count)});
}
void gpu_ws_set_packed_x_sites(const uint32_t *addresses, const uint32_t *expected, int count) {
    record(__func__, {arg(addresses, count), arg(expected, count)});
}
void gpu_ws_set_cull_keep_sites(const uint32_t *addresses, const uint32_t *expected, const int32_t *results,
                                int count) {
    record(__func__, {arg(addresses, count), arg(expected, count), arg(results, count)});
}
void gpu_ws_set_sxy_cull_sites(const uint32_t *kinds, const uint32_t *fold_addresses, const uint32_t *fold_expected,
                               const uint32_t *vertex_regs, const uint32_t *consumer_addresses,
                               const uint32_t *consumer_expected, int count) {
    record(__func__, {arg(kinds, count), arg(fold_addresses, 4 * count), arg(fold_expected, 4 * count),
                      arg(vertex_regs, 4 * count), arg(consumer_addresses, count), arg(consumer_expected, count)});
}
void gpu_ws_set_cull_scale_sites(const uint32_t *addresses, const uint32_t *expected, const int32_t *operand_flags,
                                 const int32_t *half_extents, int count) {
    record(__func__, {arg(addresses, count), arg(expected, count), arg(operand_flags, count), arg(half_extents, count)});
}
void gpu_ws_set_angle_sites(const uint32_t *addresses, const uint32_t *expected, int count) {
    record(__func__, {arg(addresses, count), arg(expected, count)});
}
void gpu_ws_set_aspect_cone(const uint32_t *addresses, const uint32_t *expected, const uint32_t *cosine_thresholds,
                            const uint32_t *object_regs, const uint32_t *x_regs, const uint32_t *z_regs,
                            const uint32_t *y_regs, const uint32_t *queue_guards, int count, uint32_t forward_addr,
                            const uint32_t *forward_offsets, uint32_t object_type_offset, uint32_t hysteresis_pixels,
                            uint32_t queue_reserve, const uint32_t *queue_count_addrs, const int32_t *queue_capacities,
                            const uint32_t *queue_type_masks) {
    record(__func__, {arg(addresses, count), arg(expected, count), arg(cosine_thresholds, count),
                      arg(object_regs, count), arg(x_regs, count), arg(z_regs, count), arg(y_regs, count),
                      arg(queue_guards, count), arg(forward_addr), arg(forward_offsets, 3), arg(object_type_offset),
                      arg(hysteresis_pixels), arg(queue_reserve), arg(queue_count_addrs, 3), arg(queue_capacities, 3),
                      arg(queue_type_masks, 3)});
}
void gpu_ws_set_signed_x_bound_sites(const uint32_t *addresses, const uint32_t *expected, int count) {
    record(__func__, {arg(addresses, count), arg(expected, count)});
}
void gpu_ws_set_cull_imms(const uint32_t *w, int w_count, const uint32_t *h, int h_count) {
    record(__func__, {arg(w, w_count), arg(h, h_count)});
}
void gpu_ws_set_auto_hooks(int auto_screen_x, int auto_backdrop) {
    record(__func__, {arg(static_cast<uint32_t>(auto_screen_x != 0)), arg(static_cast<uint32_t>(auto_backdrop != 0))});
}
void gpu_ws_set_cull_guard_pixels(int px) { record(__func__, {arg(static_cast<uint32_t>(px))}); }
void gpu_ws_set_activation_guard_pixels(int px) { record(__func__, {arg(static_cast<uint32_t>(px))}); }
void psx_ws_set_backdrop_sites(const uint32_t *sites, int count) { record(__func__, {arg(sites, count)}); }
void gpu_ws_set_switches(const GpuWsSwitches *s) {
    auto b = [](int v) { return arg(static_cast<uint32_t>(v != 0)); };
    record(__func__, {b(s->auto_ui_squash), b(s->auto_ui_in_place), b(s->auto_ui_proportional), b(s->full_2d),
                      b(s->gte_game_mode), b(s->native_wide), b(s->native_wide_hud_corners), b(s->backdrop),
                      b(s->flat_backdrop), b(s->phase_backdrop), b(s->textured_edges),
                      arg(static_cast<uint32_t>(s->textured_edge_scale))});
}
void gpu_ws_set_sprite_tags(const uint32_t *funcs, int count, uint32_t anchor_addr) {
    record(__func__, {arg(funcs, count), arg(anchor_addr)});
}
void gpu_ws_set_gameplay_state_gate(uint32_t address, const uint32_t *values, int count) {
    record(__func__, {arg(address), arg(values, count)});
}
void gpu_ws_set_bg2d(const uint32_t params[GPU_WS_BG2D_PARAMS]) { record(__func__, {arg(params, GPU_WS_BG2D_PARAMS)}); }
}
