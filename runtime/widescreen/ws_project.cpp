// Drawing-area mapping and projected drawing for the native-wide mode.
// Host x bounds only ever grow the guest's drawing area, and only when the
// area is on a draw target; the projected path draws a polygon only when
// every vertex has a recorded precise projection, else the GP0 path draws
// it its ordinary way.
#include "widescreen/ws_project.h"

#include <algorithm>

#include "gpu/gpu.h"
#include "gpu/gpu_commands.h"
#include "gpu/gpu_precise_tri.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_stats.h"
#include "gte/pgxp_lookup.h"
#include "core/render_pass_seam.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_gpu_stage.h"
#include "widescreen/ws_tags.h"

namespace {

// Widens the x range that GP0 drawings may cover and, where it can, replaces textured polygons
// with projected triangles. The target test feeds host_bounds, which in turn feeds the rectangle
// and triangle rejection tests, so they share one rule for how far a drawing may reach. The
// projected path reads the current packet and returns 1 only after handing over its triangles; 0
// leaves the polygon to the caller. No state of its own is kept between calls.
constexpr uint32_t kNoPacket = 0xFFFFFFFFu;

bool wide_frame() { return ws_config.mode == 2 && !gpu_ws_present_native_43(); }

// d × num / den, halves away from zero (den > 0).
int scale_round(int64_t d, int64_t num, int64_t den) {
    // Integer division truncates, so the added half takes the sign of n: 5 × 3 / 4 gives (15 + 2)
    // / 4 = 4, and -5 gives (-15 - 2) / 4 = -4. The product is formed in 64 bits so it cannot
    // overflow an int.
    const int64_t n = d * num;
    return static_cast<int>((n + (n < 0 ? -den / 2 : den / 2)) / den);
}

// The horizontal bounds a drawing may cover, with the width w of the
// view the drawing area shows.
void host_bounds(int w, int *left, int *right) {
    GpuDrawArea a{};
    gpu_get_draw_area(&a);
    *left = a.left;
    *right = a.right;
    if (!ws_draw_area_on_target()) return;
    const int offset = ws_nw_configured_offset();
    if (offset <= 0) return;
    WsView v;
    ws_view_packet(&v);
    // A positive s extends only the left bound, a negative one only the right. For an area 0..319
    // with w 320 and offset 53, s = 0 gives -53..372, s = 10 gives -63..372 and s = -10 gives
    // -53..382. The right bound is inclusive and counts from a.left, not a.right.
    const int s = v.v[2];
    int half = 0;
    const int h = ws_local_viewport_layout(nullptr, &half, nullptr, nullptr) ? half : w;
    *left = std::min(*left, a.left - offset - std::max(s, 0));
    *right = std::max(*right, offset + h + a.left - std::min(s, 0) - 1);
}

int display_width_or_320() {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.width ? d.width : 320;
}

} // namespace

extern "C" {

// A local viewport that the area misses does not settle the answer; the display target and the
// frame buffer bases are still tried.
int ws_draw_area_on_target(void) {
    if (!wide_frame()) return 0;
    GpuDrawArea a{};
    gpu_get_draw_area(&a);
    int x = 0, half = 0;
    if (ws_local_viewport_layout(&x, &half, nullptr, nullptr)) {
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
        if (d.picture_height > 0 && half > 0 && a.right >= x && a.left < x + half && a.bottom >= a.top) return 1;
    }
    int target = 0;
    if (ws_display_viewport_draw_target(&target)) return 1;
    for (int i = 0; i < ws_fb_n && i < 4; i++)
        if (ws_fb_base[i] == a.left) return 1;
    return 0;
}

void draw_area_host_x_bounds(int *left, int *right) { host_bounds(display_width_or_320(), left, right); }

// An empty rectangle counts as outside. Only x is widened; the top and bottom stay the guest's.
int draw_area_out_rect(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return 1;
    int left = 0, right = 0;
    host_bounds(ws_disp_w(), &left, &right);
    GpuDrawArea a{};
    gpu_get_draw_area(&a);
    return gp0_rect_misses(left, right, a.top, a.bottom, x, y, w, h) ? 1 : 0;
}

// The box corners are inclusive, so the + 1 keeps a triangle of zero extent from becoming an empty
// rectangle that is rejected outright.
int draw_area_out_bbox(const int xs[3], const int ys[3]) {
    const Gp0Box b = gp0_box_of(xs, ys, 3);
    return draw_area_out_rect(b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
}

void ws_screen_transform_quad(int xs[4]) {
    const WsScreenTag *tag = ws_screen_tag();
    if (!tag || ws_config.xden <= 0) return;
    int32_t range[4];
    // Without a stretch range all corners scale about one anchor: with anchor 160 and 3/4, x = 0
    // becomes 40 and x = 320 becomes 280.
    if (!ws_screen_tag_stretch(range)) {
        const int p = tag->anchor_x;
        for (int k = 0; k < 4; k++) xs[k] = p + scale_round(xs[k] - p, ws_config.xnum, ws_config.xden);
        return;
    }
    // Each edge scales about its own anchor and the corners are interpolated between the results.
    // For 10..310 with anchors 0 and 320 at 3/4, h = 8 and m = 312 - 8 = 304, so x = 160 stays
    // 160. x1 must exceed x0, since their difference is the divisor.
    const int x0 = range[0], x1 = range[1], a = range[2], b = range[3];
    const int h = a + scale_round(x0 - a, ws_config.xnum, ws_config.xden);
    const int m = b + scale_round(x1 - b, ws_config.xnum, ws_config.xden) - h;
    for (int k = 0; k < 4; k++) xs[k] = h + scale_round(xs[k] - x0, m, x1 - x0);
}

int native_wide_projective_draw(void) {
    const uint32_t *buf = nullptr;
    int n = 0;
    const uint32_t source = gpu_gp0_current_packet(&buf, &n);
    if (source == kNoPacket || n < 1) return 0;
    // The backend test comes first, so the seam is asked only when that backend is active.
    const bool supported = gr_backend() == 1 && g_gr_renderer_seam->projective_supported();
    const bool pass = gpu_render_projective_enabled() && supported;
    if (!pass && !(pgxp_projection_tracking() && s_native_wide_projection_correction && wide_frame() &&
                   ws_nw_configured_offset() >= 1 && supported))
        return 0;
    const int op = static_cast<int>(buf[0] >> 24);
    if (op < 0x20 || op > 0x3F || !(op & 0x04)) return 0;
    const int count = (op & 0x08) ? 4 : 3, stride = (op & 0x10) ? 3 : 2;
    if (n < 1 + count * stride) return 0;
    double v[4][8];
    for (int k = 0; k < count; k++) {
        const int at = 1 + k * stride;
        PGXPProjection p{};
        // All lookups finish before anything is drawn, so a vertex without a projection cannot
        // leave a half-drawn polygon for the GP0 path to draw over.
        if (!pgxp_load_projection(source + 4u * static_cast<uint32_t>(at), buf[at], &p)) return 0;
        const uint32_t colour = (stride == 3 && k > 0) ? buf[at - 1] : buf[0];
        const uint32_t uv = buf[at + 1];
        const double w = p.w;
        // Positions are homogeneous: the draw offset is added before multiplying by w, so that
        // dividing by w later gives the shifted screen position.
        const double in[8] = {(p.x + g_gpu.draw_offset_x) * w,
                              (p.y + g_gpu.draw_offset_y) * w,
                              w,
                              static_cast<double>(uv & 0xFFu),
                              static_cast<double>((uv >> 8) & 0xFFu),
                              static_cast<double>(colour & 0xFFu),
                              static_cast<double>((colour >> 8) & 0xFFu),
                              static_cast<double>((colour >> 16) & 0xFFu)};
        std::copy(in, in + 8, v[k]);
    }
    // The upper half of the first texture word holds the palette position: 0x7C05 gives x = 5 × 16
    // = 80 and y = 496.
    const uint32_t clut = buf[2] >> 16;
    const int clut_x = static_cast<int>((clut & 0x3Fu) * 16u), clut_y = static_cast<int>((clut >> 6) & 0x1FFu);
    const uint16_t page = gp0_load_texpage(buf[2 + stride]);
    // Read after the page load, because a texture page word also carries the semi-transparency
    // mode on this GPU. -1 marks an opaque polygon.
    const int semi = (op & 0x02) ? g_gpu.semi_transparency : -1;
    const int raw = op & 0x01;
    const int perspective = pass || gpu_texture_correction_enabled() ? 1 : 0;
    // Vertices 0-1-2, and 1-2-3 for a quad.
    for (int first = 0; first + 3 <= count; first++) {
        double tri[3][8];
        for (int k = 0; k < 3; k++) std::copy(v[first + k], v[first + k] + 8, tri[k]);
        g_gr_renderer_seam->draw_projected_triangle(tri, page, clut_x, clut_y, raw, semi, perspective);
    }
    return 1;
}

} // extern "C"
