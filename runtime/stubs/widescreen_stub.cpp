#include "widescreen/widescreen.h"

#include "gpu/gpu.h"
#include "gpu/gpu_stats.h"
#include "stubs/widescreen_stub_seam.h"

// Until the widescreen engine's native-wide projection and 2D background
// layers land: no projected drawing, no screen squeeze of stretched
// packets, no host-buffer packets and the drawing-area bounds are the
// plain ones.
extern "C" {

int native_wide_projective_draw(void) { return 0; }
uint32_t ws_bg2d_host_packet(void) { return 0; }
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

namespace {

template <typename T> std::vector<uint32_t> arg(const T *values, int count) {
    std::vector<uint32_t> out;
    for (int i = 0; values && i < count; i++) out.push_back(static_cast<uint32_t>(values[i]));
    return out;
}

int record(const char *name, std::vector<std::vector<uint32_t>> args) {
    widescreen_stub_settings().calls[name] = std::move(args);
    return 0;
}

} // namespace

extern "C" {
void gpu_ws_set_bg2d(const uint32_t params[GPU_WS_BG2D_PARAMS]) { record(__func__, {arg(params, GPU_WS_BG2D_PARAMS)}); }
}
