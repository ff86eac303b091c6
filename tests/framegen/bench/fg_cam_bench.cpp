// Timing of the camera fit and the vertex placement for four views of
// 2,000 vertices each (a fifth of them moving by themselves), as the render
// thread runs them once per real frame. Run by hand; prints milliseconds.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "framegen/fg_cam.h"

namespace {

uint32_t rng(uint32_t &s) {
    s = s * 747796405u + 2891336453u;
    return (s >> 8) & 0xffffff;
}
float uniform(uint32_t &s, float lo, float hi) { return lo + (hi - lo) * static_cast<float>(rng(s)) / 16777216.0f; }

// Four views, each a cloud turned by 0.1 rad about y and moved, in
// triangles of three distinct sources.
void build(FgPrimList &older, FgPrimList &newer, int verts_per_view) {
    uint32_t s = 7;
    const double c = std::cos(0.1), sn = std::sin(0.1);
    uint32_t src = 1;
    for (uint32_t view = 1; view <= 4; view++)
        for (int i = 0; i + 2 < verts_per_view + 2; i += 3) {
            FgPrim a{}, b{};
            a.view = b.view = view;
            for (int k = 0; k < 3; k++, src++) {
                const float x = uniform(s, -300, 300), y = uniform(s, -200, 200), z = uniform(s, 400, 1200);
                float nx = static_cast<float>(c * x + sn * z + 10), ny = y - 4,
                      nz = static_cast<float>(-sn * x + c * z + 25);
                if (src % 5 == 0) nx += uniform(s, 40, 80);
                a.src[k] = b.src[k] = src;
                a.cam[3 * k] = x, a.cam[3 * k + 1] = y, a.cam[3 * k + 2] = z;
                b.cam[3 * k] = nx, b.cam[3 * k + 1] = ny, b.cam[3 * k + 2] = nz;
                a.scale[k] = b.scale[k] = 300;
                b.sx[k] = nx * 300 / nz, b.sy[k] = ny * 300 / nz;
            }
            fg_prims_add(&older, &a);
            fg_prims_add(&newer, &b);
        }
}

template <typename F> double median_ms(int runs, F f) {
    std::vector<double> ms;
    for (int r = 0; r < runs; r++) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main() {
    FgPrimList older{}, newer{};
    build(older, newer, 2000);
    std::vector<FgVertPlace> places(3 * newer.count);
    std::vector<float> x(3 * newer.count), y(3 * newer.count);
    FgCamParams p;
    fg_cam_defaults(&p);
    FgCamFit fit;
    const double fit_ms = median_ms(50, [&] { fg_cam_fit(&older, &newer, &p, &fit, places.data()); });
    std::printf("fg_cam_fit: 4 views x %d vertices (%u primitives): %.3f ms (valid %d, inliers %d %d %d %d)\n",
                fit.view[0].gathered, newer.count, fit_ms, fit.valid, fit.view[0].inliers, fit.view[1].inliers,
                fit.view[2].inliers, fit.view[3].inliers);
    const double place_ms =
        median_ms(50, [&] { fg_cam_place(&newer, &fit, places.data(), 0.5, x.data(), y.data(), nullptr); });
    std::printf("fg_cam_place: %.3f ms\n", place_ms);
    fg_prims_free(&older);
    fg_prims_free(&newer);
    return fit.valid ? 0 : 1;
}
