#include "widescreen/widescreen.h"

#include "gpu/gpu.h"
#include "gpu/gpu_stats.h"
#include "stubs/widescreen_stub_seam.h"

// Until the widescreen engine's cull evaluators and native-wide
// projection land: no projected drawing, no screen squeeze of stretched
// packets, drawing-area bounds are the plain ones and every site hook answers the
// vanilla value.
extern "C" {

int ws_stub_precise_nclip; // the tests choose
int gpu_ws_precise_nclip_enabled(void) { return ws_stub_precise_nclip; }

int native_wide_projective_draw(void) { return 0; }
void ws_screen_transform_quad(int *) {}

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
uint32_t psx_ws_backdrop_value(uint32_t value, uint32_t, uint32_t) { return value; }
uint32_t psx_ws_player_x_bound(uint32_t value) { return value; }
uint32_t psx_ws_depth_bound(uint32_t imm) { return imm; }
uint32_t psx_ws_plane_nx(uint32_t nx) { return nx; }
uint32_t psx_ws_xclip_bound(uint32_t value) { return value; }
uint32_t psx_ws_cull_keep_result(uint32_t vanilla, uint32_t) { return vanilla; }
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
void gpu_ws_set_adaptive_view_max(int num, int den) {
    widescreen_stub_settings().session_calls.push_back("gpu_ws_set_adaptive_view_max(" + std::to_string(num) + ":" +
                                                       std::to_string(den) + ")");
}
}
