// Reprojection inputs: view projections, the depth scale, the own-motion
// test and the ID-pass stream.
#include "framegen/fg_reproj.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Room for 65536 vertices of five floats.
constexpr uint32_t kFirstStream = 327680; // floats
// A view covering less than this share of the largest fitted region is too
// small to trust for warping.
constexpr float kRegionShare = 0.15f;
constexpr float kObjectW = 96, kObjectH = 64;
constexpr float kFarInverseDepth = 0.000001f;

// Appends one vertex as x, y, inverse depth, class and view. The storage doubles when full: vertex
// 65537 needs 327685 floats, so the capacity goes from 327680 to 655360. On failure the old
// storage and count stay valid and still belong to the stream.
bool push(RpStream *s, float x, float y, float inv_z, int cls, int view) {
    if (static_cast<uint64_t>(s->count) * 5 + 5 > s->cap) {
        uint64_t n = s->cap ? s->cap : kFirstStream;
        while (n < static_cast<uint64_t>(s->count) * 5 + 5) n *= 2;
        if (n > UINT32_MAX) return false;
        void *q = std::realloc(s->v, n * sizeof(float));
        if (!q) return false;
        s->v = static_cast<float *>(q);
        s->cap = static_cast<uint32_t>(n);
    }
    float *o = s->v + static_cast<size_t>(s->count) * 5;
    o[0] = x, o[1] = y, o[2] = inv_z, o[3] = static_cast<float>(cls), o[4] = static_cast<float>(view);
    s->count++;
    return true;
}

float region_area(const FgCamView &v) { return (v.rect[2] - v.rect[0]) * (v.rect[3] - v.rect[1]); }

// The range tests come before the array access, so callers may pass view -1 or a null fit.
bool region_ok(const FgCamFit *fit, int view) {
    return fit && fit->valid && view >= 0 && view < fit->views && fit->view[view].fitted;
}


} // namespace

// Recovers each view's projection from its camera-placed vertices. A vertex shows at centre + s *
// x / z, so subtracting that offset gives the centre: screen x 210 with s 300, x 100 and z 500
// gives 210 - 60 = 150. Averaging evens out the rounding of single vertices, and the mean scale
// becomes the focal length.
void rp_view_projections(const FgPrimList *prims, const FgVertPlace *places, RpViewProj out[FG_CAM_MAX_VIEWS]) {
    double sum[FG_CAM_MAX_VIEWS][3] = {};
    uint32_t n[FG_CAM_MAX_VIEWS] = {};
    for (uint32_t i = 0; prims && places && i < prims->count; i++) {
        const FgPrim &p = prims->p[i];
        for (int k = 0; k < 3; k++) {
            const FgVertPlace &pl = places[3 * i + k];
            const float z = p.cam[3 * k + 2], s = p.scale[k];
            if (pl.kind != FG_PLACE_CAMERA || pl.view < 0 || pl.view >= FG_CAM_MAX_VIEWS || z < 1 || s <= 0)
                continue;
            sum[pl.view][0] += p.sx[k] - s * p.cam[3 * k] / z;
            sum[pl.view][1] += p.sy[k] - s * p.cam[3 * k + 1] / z;
            sum[pl.view][2] += s;
            n[pl.view]++;
        }
    }
    // A view without samples gets centre 0, 0 and focal length 1, so every entry of out is filled.
    for (int v = 0; v < FG_CAM_MAX_VIEWS; v++)
        out[v] = n[v] ? RpViewProj{static_cast<float>(sum[v][0] / n[v]), static_cast<float>(sum[v][1] / n[v]),
                                   static_cast<float>(sum[v][2] / n[v])}
                      : RpViewProj{0, 0, 1};
}

// Comparing instead of subtracting keeps small differences: 0.2 - 0.1 cast to int would be 0,
// which means equal.
int rp_float_cmp(const void *a, const void *b) {
    const float x = *static_cast<const float *>(a), y = *static_cast<const float *>(b);
    return (x > y) - (x < y);
}

// Orders by the leading 32-bit key. It serves both qsort on RpVertKey and bsearch with a bare key,
// so the key must remain the first member. An unsigned difference could wrap and give the wrong
// sign.
int rp_vm_cmp(const void *a, const void *b) {
    const uint32_t x = *static_cast<const uint32_t *>(a), y = *static_cast<const uint32_t *>(b);
    return (x > y) - (x < y);
}

// Estimates the factor from recorded depth to camera-space z as the median of their ratios, which
// a few odd vertices barely affect. Returns 1 with fewer than 16 usable vertices or when memory
// runs out.
float rp_pz_scale(const FgPrimList *prims) {
    if (!prims || prims->count == 0) return 1.0f;
    float *v = static_cast<float *>(std::malloc(static_cast<size_t>(prims->count) * 3 * sizeof(float)));
    if (!v) return 1.0f;
    size_t n = 0;
    for (uint32_t i = 0; i < prims->count; i++)
        for (int k = 0; k < 3; k++) {
            const float z = prims->p[i].cam[3 * k + 2], d = prims->p[i].depth[k];
            // Also keeps NaN and tiny divisors out of the sort.
            if (z >= 1 && d >= 1) v[n++] = z / d;
        }
    float scale = 1.0f;
    if (n >= 16) {
        std::qsort(v, n, sizeof(float), rp_float_cmp);
        scale = v[n / 2];
    }
    std::free(v);
    return scale;
}

// Tells whether a triangle moved by itself. Each vertex is carried back with the camera's motion
// and compared with its own older place; one vertex outside the tolerance is enough. The first
// vertex without an own place, or without a motion for its view, ends the test.
int rp_is_car(const FgPrimList *prims, uint32_t i, const FgCamFit *fit, const FgVertPlace *places) {
    const FgPrim &p = prims->p[i];
    for (int k = 0; k < 3; k++) {
        const FgVertPlace &pl = places[3 * i + k];
        float m[9], t[3];
        // Newer back to older with the camera: a vertex that followed it
        // lands on its older position.
        if (pl.kind != FG_PLACE_OWN || pl.view < 0 || !fg_view_affine(fit, pl.view, 0.0, m, t)) break;
        const float *c = p.cam + 3 * k;
        const double rx = m[0] * c[0] + m[1] * c[1] + m[2] * c[2] + t[0] - pl.x;
        const double ry = m[3] * c[0] + m[4] * c[1] + m[5] * c[2] + t[1] - pl.y;
        const double rz = m[6] * c[0] + m[7] * c[1] + m[8] * c[2] + t[2] - pl.z;
        // The tolerance grows with depth: at z = 999 a vertex may miss by 40 units before it
        // counts as moving.
        if (std::sqrt(rx * rx + ry * ry + rz * rz) > (std::fabs(c[2]) + 1) * 0.04) return 1;
    }
    return 0;
}

float rp_largest_region(const FgCamFit *fit) {
    float best = 0;
    for (int v = 0; fit && fit->valid && v < fit->views; v++)
        if (fit->view[v].fitted) best = std::max(best, region_area(fit->view[v]));
    return best;
}

// Two triangles sharing a diagonal, with no depth and the real class. Returns 0 when the stream
// cannot grow.
int rp_push_quad(RpStream *s, const float c[4]) {
    const float x0 = c[0], y0 = c[1], x1 = c[2], y1 = c[3];
    const float tri[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (const auto &p : tri)
        if (!push(s, p[0], p[1], 0, RP_CLASS_REAL, 0)) return 0;
    return 1;
}

// Turns the list into classified triangles in draw order. Triangles with a usable depth and view
// become static, the rest become object, far, HUD or real. Positions are doubled after adding
// x_offset, as in rp_build_older_stream. Returns 0 when the stream cannot grow, leaving it
// incomplete.
int rp_build_id_stream(const RpIdInput *in, RpStream *s) {
    s->count = 0;
    const FgList *l = in->base;
    const FgCamFit *fit = in->fit;
    const float largest = rp_largest_region(fit);
    // A region big enough, valid and with a focal length.
    auto usable = [&](int view) {
        return region_ok(fit, view) && in->proj[view].f != 0 && region_area(fit->view[view]) >= kRegionShare * largest;
    };
    for (uint32_t r = 0; r < l->nrec; r++) {
        const uint8_t *payload;
        uint32_t bytes;
        const uint16_t op = fg_list_rec(l, r, nullptr, &payload, &bytes);
        // A rectangle at 10, 20 of size 30 x 40 with offset 0 becomes the quad 20, 40 to 80, 120.
        if (op >= 13 && op <= 15) {
            float rc[4];
            if (!in->rect_of || !in->rect_of(op, payload, bytes, rc)) continue;
            const float q[4] = {2 * (rc[0] + in->x_offset), 2 * rc[1], 2 * (rc[0] + rc[2] + in->x_offset),
                                2 * (rc[1] + rc[3])};
            if (!rp_push_quad(s, q)) return 0;
            continue;
        }
        if (!fg_op_is_triangle(op) || !l->rec_prim || l->rec_prim[r] < 0) continue;
        const uint32_t pi = static_cast<uint32_t>(l->rec_prim[r]);
        const FgPrim &p = l->prims.p[pi];
        const FgVertPlace *pl = in->places + 3 * pi;
        const bool car = rp_is_car(&l->prims, pi, fit, in->places);
        bool placed[3];
        int nplaced = 0;
        for (int k = 0; k < 3; k++) {
            // An own place that agrees with the camera's motion counts as placed as well. Depths
            // below 1 are left out, which keeps the inverse depth at 1 or less.
            placed[k] = (pl[k].kind == FG_PLACE_CAMERA || (pl[k].kind == FG_PLACE_OWN && !car)) &&
                        p.cam[3 * k + 2] >= 1;
            nplaced += placed[k];
        }
        // The class for triangles that no rule below claims, with inverse depth 0.
        const int unmatched = in->mask && in->mask[pi] ? RP_CLASS_HUD : RP_CLASS_REAL;
        int cls = unmatched, view = 0;
        float inv[3] = {0, 0, 0};
        const bool one_view = nplaced == 3 && pl[0].view == pl[1].view && pl[1].view == pl[2].view &&
                              pl[0].view >= 0 && pl[0].view < FG_CAM_MAX_VIEWS;
        if (one_view) {
            // All three vertices agree on one view, but if that view is not usable the triangle
            // keeps its unmatched class.
            if (usable(pl[0].view)) {
                cls = RP_CLASS_STATIC;
                view = pl[0].view;
                for (int k = 0; k < 3; k++) inv[k] = 1.0f / p.cam[3 * k + 2];
            }
        } else if (fg_prim_is_hud(&p) && p.depth[0] >= 1 && p.depth[1] >= 1 && p.depth[2] >= 1) {
            // Depth without sources: the view comes from the draw area.
            int v = -1;
            for (int i = 0; fit && i < fit->views; i++)
                if (fit->view[i].view == p.view) v = i;
            if (v >= 0 && usable(v)) {
                cls = RP_CLASS_STATIC;
                view = v;
                // The scale turns recorded depth into camera units: depth 200 with scale 2.5 is z
                // = 500, so 0.002.
                for (int k = 0; k < 3; k++) inv[k] = 1.0f / (p.depth[k] * in->depth_scale);
            }
        } else if (!fg_prim_is_hud(&p)) {
            // Geometry that cannot be static as a whole. A placed vertex is preferred for naming
            // the view, then any vertex that has one.
            int v = -1;
            for (int k = 0; k < 3 && v < 0; k++)
                if (placed[k]) v = pl[k].view;
            for (int k = 0; k < 3 && v < 0; k++)
                if (pl[k].view >= 0) v = pl[k].view;
            const bool small_region = region_ok(fit, v) && region_area(fit->view[v]) < kRegionShare * largest;
            const auto [x0, x1] = std::minmax({p.sx[0], p.sx[1], p.sx[2]});
            const auto [y0, y1] = std::minmax({p.sy[0], p.sy[1], p.sy[2]});
            if (small_region) {
                cls = unmatched;
            } else if (x1 - x0 <= kObjectW && y1 - y0 <= kObjectH) {
                cls = RP_CLASS_OBJECT;
            } else if (v >= 0 && v < FG_CAM_MAX_VIEWS && region_ok(fit, v) && in->proj[v].f != 0) {
                cls = RP_CLASS_FAR;
                view = v;
                // Too large for an object and without one common placement, so it is treated as
                // lying a million units away, where camera translation hardly shifts it.
                inv[0] = inv[1] = inv[2] = kFarInverseDepth;
            } else {
                cls = RP_CLASS_OBJECT;
            }
        }
        for (int k = 0; k < 3; k++)
            if (!push(s, 2 * (p.sx[k] + in->x_offset), 2 * p.sy[k], inv[k], cls, view)) return 0;
    }
    return 1;
}

// Resetting the struct also zeroes the capacity, so the stream can be filled again afterwards.
void rp_stream_free(RpStream *s) {
    std::free(s->v);
    *s = RpStream{};
}

// Builds a table sorted by geometry source, with one entry per base vertex that has a source. It
// counts first and fills second, so the storage grows at most once and to the exact size. The
// caller keeps the table and its capacity between calls. Returns the number of entries, or -1 with
// the table unchanged when it cannot grow.
int64_t rp_vert_keys(const FgPrimList *base, const FgVertPlace *places, RpVertKey **table, uint32_t *cap) {
    uint64_t n = 0;
    for (uint32_t i = 0; base && places && i < base->count; i++)
        for (int k = 0; k < 3; k++) n += base->p[i].src[k] != 0;
    if (n > *cap) {
        if (n > UINT32_MAX) return -1;
        void *q = std::realloc(*table, n * sizeof(RpVertKey));
        if (!q) return -1;
        *table = static_cast<RpVertKey *>(q);
        *cap = static_cast<uint32_t>(n);
    }
    uint32_t m = 0;
    for (uint32_t i = 0; base && places && i < base->count; i++)
        for (int k = 0; k < 3; k++)
            if (base->p[i].src[k]) {
                const FgVertPlace &pl = places[3 * i + k];
                (*table)[m++] = RpVertKey{base->p[i].src[k], pl.kind, pl.view, 0};
            }
    // Skipped when empty, since the table may still be null. The order is what
    // rp_build_older_stream's binary search relies on.
    if (m) std::qsort(*table, m, sizeof(RpVertKey), rp_vm_cmp);
    return m;
}

// Selects the older frame's triangles that belong to the static scene, judged by how base placed
// the same sources. The table must come sorted from rp_vert_keys.
int rp_build_older_stream(const FgList *older, const RpVertKey *table, uint32_t count, float x_offset, RpStream *s) {
    s->count = 0;
    for (uint32_t i = 0; older && table && i < older->prims.count; i++) {
        const FgPrim &p = older->prims.p[i];
        int view = -1;
        bool follows = true;
        for (int k = 0; k < 3 && follows; k++) {
            const uint32_t key = p.src[k];
            const auto *hit =
                key ? static_cast<const RpVertKey *>(std::bsearch(&key, table, count, sizeof(RpVertKey), rp_vm_cmp))
                    : nullptr;
            // All three vertices must be found, be camera-placed and share a view: the first one
            // sets it, so views 1, 1, 2 fail at the third vertex. Source 0 is never looked up,
            // which leaves 2D triangles out.
            follows = hit && hit->kind == FG_PLACE_CAMERA && hit->view >= 0 && hit->view < FG_CAM_MAX_VIEWS &&
                      (view < 0 || hit->view == view) && p.cam[3 * k + 2] >= 1;
            if (follows) view = hit->view;
        }
        if (!follows) continue;
        // Position and depth are the older frame's own; only the view comes from the base table.
        for (int k = 0; k < 3; k++)
            if (!push(s, 2 * (p.sx[k] + x_offset), 2 * p.sy[k], 1.0f / p.cam[3 * k + 2], RP_CLASS_STATIC, view))
                return 0;
    }
    return 1;
}
