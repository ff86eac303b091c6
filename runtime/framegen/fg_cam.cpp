// The per-view rigid camera fit, vertex placement and the view maps.
//
// A view's motion is fitted from pairs of one vertex seen in both frames
// (same geometry source, nearest older position, unambiguous), with random
// minimal samples of three pairs, a closed-form rigid fit per sample, two
// refinements over the winner's inliers and acceptance limits that keep an
// implausible camera from moving the whole picture.
#include "framegen/fg_cam.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

struct Vec3 {
    double x, y, z;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }

// Matrices here are row-major, nine values, applied to column vectors.
inline Vec3 mul(const double m[9], Vec3 p) {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z, m[3] * p.x + m[4] * p.y + m[5] * p.z,
            m[6] * p.x + m[7] * p.y + m[8] * p.z};
}

struct Gathered {
    uint32_t src;
    float x, y, z, s;
    Vec3 pos() const { return {x, y, z}; }
};

// Groups vertices by source and orders each group by position. The binary searches in fit_view and
// fit_frame use this same order, so changing it here changes what they find.
bool src_cmp(const Gathered &a, const Gathered &b) {
    if (a.src != b.src) return a.src < b.src;
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}
// Compares floats exactly and ignores the scale s, as src_cmp does. Copies of a vertex shared by
// several triangles therefore collapse into one, whichever scale they carry.
bool same_vertex(const Gathered &a, const Gathered &b) {
    return a.src == b.src && a.x == b.x && a.y == b.y && a.z == b.z;
}

struct Pair {
    Vec3 source, target; // older, newer
    double tol2;         // squared inlier tolerance at the target, camera units
    // Zero until classify sets it for a model; fit_frame reads it after fit_view returns.
    int inlier;
};

// Maps older to newer camera space: target = R(q) * source + t, with q stored w first.
struct Model {
    double q[4];
    Vec3 t;
};

// The distinct source-carrying vertices of one view's primitives, sorted.
void gather(const FgPrimList *list, uint32_t view, std::vector<Gathered> &out) {
    out.clear();
    if (!list) return;
    for (uint32_t i = 0; i < list->count; i++) {
        const FgPrim &p = list->p[i];
        if (p.view != view) continue;
        for (int v = 0; v < 3; v++)
            if (p.src[v]) out.push_back({p.src[v], p.cam[3 * v], p.cam[3 * v + 1], p.cam[3 * v + 2], p.scale[v]});
    }
    // std::unique drops only adjacent equals, so the sort must come first; the binary searches
    // need the sorted result as well.
    std::sort(out.begin(), out.end(), src_cmp);
    out.erase(std::unique(out.begin(), out.end(), same_vertex), out.end());
}

// Eigen-decomposition of a symmetric 4 x 4 matrix by cyclic Jacobi
// rotations; the eigenvectors are the columns of v.
void jacobi4(double a[4][4], double v[4][4]) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) v[i][j] = i == j;
    for (int sweep = 0; sweep < 50; sweep++) {
        double off = 0;
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++)
                if (i != j) off += a[i][j] * a[i][j];
        // The bound is absolute, which is why fit_rigid scales its matrix before the call. On
        // return the eigenvalues stand on the diagonal of a, in no particular order.
        if (off < 1e-30) return;
        for (int p = 0; p < 3; p++)
            for (int q = p + 1; q < 4; q++) {
                // An entry that is already zero needs no rotation, and dividing by it below would
                // blow up.
                if (std::fabs(a[p][q]) < 1e-300) continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                // Takes the smaller of the two tangents that zero a[p][q], so the turn is at most
                // 45 degrees. Equal diagonal entries give theta = 0 and t = 1, exactly 45 degrees.
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                // The column pass and the row pass below together form J^T * A * J. Both are
                // needed to keep a symmetric and its eigenvalues unchanged.
                for (int k = 0; k < 4; k++) {
                    const double kp = a[k][p], kq = a[k][q];
                    a[k][p] = c * kp - s * kq;
                    a[k][q] = s * kp + c * kq;
                }
                for (int k = 0; k < 4; k++) {
                    const double pk = a[p][k], qk = a[q][k];
                    a[p][k] = c * pk - s * qk;
                    a[q][k] = s * pk + c * qk;
                }
                // Collects the rotations, so column i of v stays matched to diagonal entry i of a.
                for (int k = 0; k < 4; k++) {
                    const double kp = v[k][p], kq = v[k][q];
                    v[k][p] = c * kp - s * kq;
                    v[k][q] = s * kp + c * kq;
                }
            }
    }
}

// Closed-form rigid fit (unit quaternion of the largest eigenvalue of the
// symmetric matrix built from the cross-covariance) of the chosen pairs.
template <typename Pick> Model fit_rigid(const std::vector<Pair> &pairs, size_t n, Pick pick) {
    // Subtracting the centroids removes the translation, so the rotation can be solved alone. n
    // must be above zero; pick turns 0..n-1 into indices of pairs, which lets samples and inlier
    // sets share this code.
    Vec3 cs{0, 0, 0}, ct{0, 0, 0};
    for (size_t i = 0; i < n; i++) {
        cs = cs + pairs[pick(i)].source;
        ct = ct + pairs[pick(i)].target;
    }
    cs = cs * (1.0 / n);
    ct = ct * (1.0 / n);
    double S[3][3] = {};
    for (size_t i = 0; i < n; i++) {
        const Vec3 a = pairs[pick(i)].source - cs, b = pairs[pick(i)].target - ct;
        const double av[3] = {a.x, a.y, a.z}, bv[3] = {b.x, b.y, b.z};
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) S[r][c] += av[r] * bv[c];
    }
    const double xx = S[0][0], xy = S[0][1], xz = S[0][2], yx = S[1][0], yy = S[1][1], yz = S[1][2], zx = S[2][0],
                 zy = S[2][1], zz = S[2][2];
    double N[4][4] = {{xx + yy + zz, yz - zy, zx - xz, xy - yx},
                      {yz - zy, xx - yy - zz, xy + yx, zx + xz},
                      {zx - xz, xy + yx, -xx + yy - zz, yz + zy},
                      {xy - yx, zx + xz, yz + zy, -xx - yy + zz}};
    // Eigenvectors do not change with the matrix's scale; brought to unit
    // size the fixed convergence bound is met at rounding level instead of
    // never for large coordinates.
    double big = 0;
    for (auto &row : N)
        for (double e : row) big = std::max(big, std::fabs(e));
    if (big > 0)
        for (auto &row : N)
            for (double &e : row) e /= big;
    double V[4][4];
    jacobi4(N, V);
    // After jacobi4 the diagonal of N holds the eigenvalues; the largest belongs to the rotation
    // with the least squared error.
    int best = 0;
    for (int i = 1; i < 4; i++)
        if (N[i][i] > N[best][best]) best = i;
    Model m{};
    double norm = 0;
    for (int i = 0; i < 4; i++) norm += V[i][best] * V[i][best];
    norm = std::sqrt(norm);
    // q and -q are the same rotation, so the sign is fixed to make w non-negative. A zero-length
    // vector falls back to the identity.
    const double sign = V[0][best] < 0 ? -1.0 : 1.0;
    for (int i = 0; i < 4; i++) m.q[i] = norm > 0 ? sign * V[i][best] / norm : (i == 0);
    double R[9];
    q_to_m(m.q, R);
    // With the rotation known, the best translation is the one that carries the source centroid
    // onto the target centroid.
    m.t = ct - mul(R, cs);
    return m;
}

// A pixel of tolerance on screen is |z| / scale units in camera space.
double inlier_tol2(Vec3 target, double scale, double tol_px) {
    // At depth 1000 with scale 500, one pixel is 2 units, so the stored square is 4. The lower
    // bounds of 1 keep depths near zero from giving no tolerance and small scales from dividing by
    // zero.
    const double tol = tol_px * std::max(std::fabs(target.z), 1.0) / std::max(scale, 1.0);
    return tol * tol;
}

bool is_inlier(const double R[9], Vec3 T, const Pair &p) {
    const Vec3 r = mul(R, p.source) + T - p.target;
    return dot(r, r) < p.tol2;
}

// The inliers of a sample's model, counted without marking them.
int count_inliers(const std::vector<Pair> &pairs, const Model &m) {
    double R[9];
    q_to_m(m.q, R);
    int n = 0;
    for (const Pair &p : pairs) n += is_inlier(R, m.t, p);
    return n;
}

// Unlike count_inliers it overwrites every pair's flag, so the flags describe the model passed
// last.
int classify(std::vector<Pair> &pairs, const Model &m) {
    double R[9];
    q_to_m(m.q, R);
    int n = 0;
    for (Pair &p : pairs) {
        p.inlier = is_inlier(R, m.t, p);
        n += p.inlier;
    }
    return n;
}

// The absolute value picks the shorter way round, since q and -q turn alike. The minimum keeps a w
// rounded just above 1 from making acos return NaN. A w of 0.9848 gives about 0.35 radians, or 20
// degrees.
double turn_angle(const double q[4]) { return 2 * std::acos(std::min(std::fabs(q[0]), 1.0)); }

// The median of the depths through a 64-bin histogram between their bounds.
double median_depth(const std::vector<Gathered> &verts) {
    if (verts.empty()) return 0;
    double lo = verts[0].z, hi = verts[0].z;
    for (const Gathered &g : verts) {
        lo = std::min(lo, static_cast<double>(g.z));
        hi = std::max(hi, static_cast<double>(g.z));
    }
    // Equal bounds would divide by zero in the binning below.
    if (hi == lo) return lo;
    int bins[64] = {};
    // The factor just under 64 puts the deepest vertex in bin 63 instead of one past the array.
    for (const Gathered &g : verts) bins[static_cast<int>(std::floor((g.z - lo) / (hi - lo) * 63.999))]++;
    size_t run = 0;
    for (int b = 0; b < 64; b++) {
        run += bins[b];
        // Returns the centre of the bin where half the vertices are reached, so the error is at
        // most about half a bin. Depths from 100 to 740 make bins of 10, and a median in bin 3
        // reads as 135.
        if (2 * run >= verts.size()) return lo + (b + 0.5) * (hi - lo) / 64;
    }
    return hi;
}

// One view's work, kept for the placement step.
struct ViewWork {
    std::vector<Gathered> newer, older;
    // Parallel to newer; a value of 0 or more indexes pairs.
    std::vector<int> pair_of; // per newer gathered vertex, -1 unpaired
    std::vector<Pair> pairs;
};

// Relies on unsigned wrap-around, so the arithmetic is modulo 2^32.
inline uint32_t lcg(uint32_t s) { return s * 1664525u + 1013904223u; }
// Two LCG steps at once.
inline uint32_t lcg2(uint32_t s) { return s * 389569705u + 1196435762u; }

// Pairs the view's vertices, searches for the camera by random samples, refines it and then judges
// it. fitted is set only in the last branch; every other way out leaves a reason in why and relies
// on fitted being zero on entry. A null older list simply yields no pairs.
void fit_view(const FgPrimList *older, const FgPrimList *newer, const FgCamParams *prm, FgCamView *vr,
              ViewWork &w) {
    gather(newer, vr->view, w.newer);
    gather(older, vr->view, w.older);
    vr->gathered = static_cast<int32_t>(w.newer.size());
    w.pair_of.assign(w.newer.size(), -1);
    w.pairs.clear();
    for (size_t i = 0; i < w.newer.size(); i++) {
        const Gathered &n = w.newer[i];
        // Minus infinity sorts before any finite position, so the search lands on the first older
        // vertex of this source.
        const Gathered key{n.src, -INFINITY, -INFINITY, -INFINITY, 0};
        auto it = std::lower_bound(w.older.begin(), w.older.end(), key, src_cmp);
        // Nearest and second nearest distance. A lone candidate leaves d2 infinite and is
        // accepted; otherwise the nearest must be at most half as far as the runner-up, so 3
        // against 6 pairs and 3 against 5 does not.
        double d1 = INFINITY, d2 = INFINITY;
        const Gathered *best = nullptr;
        for (; it != w.older.end() && it->src == n.src; ++it) {
            const double d = length(it->pos() - n.pos());
            if (d < d1) {
                d2 = d1;
                d1 = d;
                best = &*it;
            } else if (d < d2) {
                d2 = d;
            }
        }
        // A second candidate nearly as close makes the pairing a guess.
        if (!best || !(d2 == INFINITY || d1 <= 0.5 * d2)) continue;
        // Taken before the push, so the size is the index the new pair is about to get.
        w.pair_of[i] = static_cast<int>(w.pairs.size());
        w.pairs.push_back({best->pos(), n.pos(), inlier_tol2(n.pos(), n.s, prm->inlier_tol), 0});
    }
    const int npairs = static_cast<int>(w.pairs.size());
    vr->pairs = npairs;
    if (npairs < prm->min_pairs) {
        vr->why = "few pairs";
        return;
    }
    // Fewer than three pairs never make a sample of three distinct ones.
    if (prm->iterations < 1 || npairs < 3) {
        vr->why = "no consistent camera";
        return;
    }
    // Seeded from the pair count alone, so equal input gives an equal camera on each run.
    uint32_t state = static_cast<uint32_t>(npairs) ^ 0x9e3779b9u;
    const uint32_t n = static_cast<uint32_t>(npairs);
    Model best{};
    int best_count = 0;
    for (int it = 0; it < prm->iterations; it++) {
        state = lcg(state);
        // The low bits of a power-of-two LCG repeat after short periods, so the lowest eight are
        // dropped before the modulo.
        const uint32_t i0 = (state >> 8) % n;
        state = lcg(state);
        const uint32_t i1 = (state >> 8) % n;
        state = lcg2(state);
        const uint32_t i2 = (state >> 8) % n;
        // A repeated index wastes the iteration instead of drawing again, so the number of models
        // tried can be below iterations while the loop stays bounded.
        if (i0 == i1 || i0 == i2 || i1 == i2) continue;
        const uint32_t pick[3] = {i0, i1, i2};
        const Model m = fit_rigid(w.pairs, 3, [&](size_t k) { return pick[k]; });
        const int count = count_inliers(w.pairs, m);
        // The strict comparison keeps the earliest of equally good samples.
        if (count > best_count) {
            best_count = count;
            best = m;
        }
    }
    if (best_count < 3) {
        vr->why = "no consistent camera";
        return;
    }
    std::vector<uint32_t> in;
    in.reserve(w.pairs.size());
    for (int round = 0; round < 2; round++) {
        // Two or fewer inliers cannot fix a rotation, so the current model is kept rather than
        // refitted to them.
        if (classify(w.pairs, best) <= 2) continue;
        in.clear();
        for (uint32_t i = 0; i < n; i++)
            if (w.pairs[i].inlier) in.push_back(i);
        best = fit_rigid(w.pairs, in.size(), [&](size_t k) { return in[k]; });
    }
    // The last refit changed the model after the flags were set, so they are computed again;
    // fit_frame tells camera motion from own motion by them.
    const int inliers = classify(w.pairs, best);
    vr->inliers = inliers;
    // Stored even when the view is rejected below, so q and t mean a usable camera only where
    // fitted is set.
    std::memcpy(vr->q, best.q, sizeof vr->q);
    vr->t[0] = best.t.x, vr->t[1] = best.t.y, vr->t[2] = best.t.z;
    const double median = median_depth(w.newer);
    // Both the share and the absolute count must hold. With the defaults, 60 pairs need 30
    // inliers, but 30 pairs need 24 and not 15. The move limit further down scales with scene
    // depth and is skipped when the median is not positive.
    if (inliers < npairs * static_cast<double>(prm->min_inlier_share) || inliers < prm->min_pairs)
        vr->why = "few inliers";
    else if (turn_angle(best.q) > prm->max_turn)
        vr->why = "camera turned too far";
    else if (median > 0 && length(best.t) > prm->max_move * median)
        vr->why = "camera moved too far";
    else
        vr->fitted = 1;
}

void clear_places(FgVertPlace *places, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) places[i] = FgVertPlace{FG_PLACE_NONE, -1, 0, 0, 0, 0};
}

// The rotation by a share a of a quaternion's angle about the same axis.
void rotation_at(const double q[4], double a, double R[9]) {
    const double w = q[0];
    const double angle = turn_angle(q);
    const double s = std::sqrt(std::max(1 - w * w, 0.0));
    double qa[4] = {1, 0, 0, 0};
    // Near a zero turn the axis is undefined and dividing by s would amplify noise, so the
    // identity stands.
    if (s > 1e-9) {
        // Dividing by s makes the axis unit length. The sign flip for negative w matches
        // turn_angle, which measures the shorter way round.
        const double k = (w < 0 ? -1.0 : 1.0) * std::sin(a * angle / 2) / s;
        qa[0] = std::cos(a * angle / 2);
        qa[1] = q[1] * k, qa[2] = q[2] * k, qa[3] = q[3] * k;
    }
    q_to_m(qa, R);
}

// Gives null for a missing or invalid fit, an index out of range or an unfitted view, so callers
// need this single test.
const FgCamView *fitted_view(const FgCamFit *fit, int i) {
    if (!fit || !fit->valid || i < 0 || i >= fit->views || !fit->view[i].fitted) return nullptr;
    return &fit->view[i];
}

// The newer-to-generated map at a, in double.
void newer_affine(const FgCamView &v, double a, double M[9], Vec3 &t) {
    double Ra[9], R[9];
    rotation_at(v.q, a, Ra);
    q_to_m(v.q, R);
    // Multiplying rows of Ra by rows of R, not columns, applies the transpose of R, which is its
    // inverse.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) M[3 * r + c] = Ra[3 * r] * R[3 * c] + Ra[3 * r + 1] * R[3 * c + 1] + Ra[3 * r + 2] * R[3 * c + 2];
    const Vec3 T{v.t[0], v.t[1], v.t[2]};
    t = T * a - mul(M, T);
}

void store_affine(const double M[9], Vec3 t, float m[9], float tf[3]) {
    for (int i = 0; i < 9; i++) m[i] = static_cast<float>(M[i]);
    tf[0] = static_cast<float>(t.x), tf[1] = static_cast<float>(t.y), tf[2] = static_cast<float>(t.z);
}

// Runs in three stages: list the views, fit and place each, then settle the triangles that are
// only partly placed. A return of 0 can leave places half written; fg_cam_fit clears them
// afterwards.
int fit_frame(const FgPrimList *older, const FgPrimList *newer, const FgCamParams *p, FgCamFit *fit,
              FgVertPlace *places) {
    // Views in order of appearance, with their primitive counts.
    int32_t prim_count[FG_CAM_MAX_VIEWS] = {};
    for (uint32_t i = 0; i < newer->count; i++) {
        const FgPrim &pr = newer->p[i];
        if (fg_prim_is_hud(&pr)) continue;
        int v = 0;
        while (v < fit->views && fit->view[v].view != pr.view) v++;
        if (v == fit->views) {
            // One view too many fails the whole frame instead of dropping the excess views.
            if (v == FG_CAM_MAX_VIEWS) {
                fit->why = "too many views";
                return 0;
            }
            fit->views++;
            fit->view[v].view = pr.view;
            // The view keeps the rectangle of its first primitive; later ones are not compared
            // with it.
            std::memcpy(fit->view[v].rect, pr.rect, sizeof pr.rect);
        }
        prim_count[v]++;
    }
    if (fit->views == 0) {
        fit->why = "no projections";
        return 0;
    }
    bool invalid = false, any_fitted = false;
    ViewWork w;
    for (int v = 0; v < fit->views; v++) {
        FgCamView &vr = fit->view[v];
        // Running out of memory costs only this view. The flag is reset in the handler so the code
        // below treats it as unfitted.
        try {
            fit_view(older, newer, p, &vr, w);
        } catch (const std::bad_alloc &) {
            vr.fitted = 0;
            vr.why = "out of memory";
        }
        if (!vr.fitted) {
            // Only a view with at least min_pairs primitives can spoil the frame; a smaller one
            // just stays unplaced. The first such reason is the one reported.
            if (prim_count[v] >= p->min_pairs && !invalid) {
                invalid = true;
                fit->why = vr.why;
            }
            continue;
        }
        any_fitted = true;
        for (uint32_t i = 0; i < newer->count; i++) {
            const FgPrim &pr = newer->p[i];
            if (pr.view != vr.view) continue;
            for (int k = 0; k < 3; k++) {
                if (!pr.src[k]) continue;
                FgVertPlace &pl = places[3 * i + k];
                // Following the camera is the default for each vertex with a source, paired or
                // not; the steps below only refine it.
                pl.kind = FG_PLACE_CAMERA;
                pl.view = static_cast<int8_t>(v);
                // The scale can be 0 because neither src_cmp nor same_vertex looks at it.
                const Gathered g{pr.src[k], pr.cam[3 * k], pr.cam[3 * k + 1], pr.cam[3 * k + 2], 0};
                auto it = std::lower_bound(w.newer.begin(), w.newer.end(), g, src_cmp);
                if (it == w.newer.end() || !same_vertex(*it, g)) continue;
                const int pi = w.pair_of[static_cast<size_t>(it - w.newer.begin())];
                if (pi < 0) continue;
                pl.paired = 1;
                const Pair &pair = w.pairs[static_cast<size_t>(pi)];
                // A pair that disagrees with the camera but lies close together is taken as a
                // vertex moving by itself. With a tolerance of 0.25 and depth 400 the limit is 101
                // units; beyond it the vertex stays with the camera. The older position is kept
                // for place_all to interpolate from.
                if (!pair.inlier &&
                    length(pair.source - pair.target) < p->own_motion_tol * std::fabs(pair.target.z) + 1) {
                    pl.kind = FG_PLACE_OWN;
                    pl.x = static_cast<float>(pair.source.x);
                    pl.y = static_cast<float>(pair.source.y);
                    pl.z = static_cast<float>(pair.source.z);
                }
            }
        }
    }
    // Only fitted views placed vertices, so with a partial fit the failed
    // views' vertices are already unplaced.
    if (invalid && !(p->allow_partial && any_fitted)) return 0;
    for (uint32_t i = 0; i < newer->count; i++) {
        FgVertPlace *pl = places + 3 * i;
        const FgPrim &pr = newer->p[i];
        // If one corner moves on its own, unpaired corners of the same triangle have no evidence
        // for the camera. They become inferred and follow nearby edges, so the triangle is not
        // torn apart.
        bool own = false;
        int placed = 0;
        for (int k = 0; k < 3; k++) {
            own |= pl[k].kind == FG_PLACE_OWN;
            placed += pl[k].kind != FG_PLACE_NONE;
        }
        if (own)
            for (int k = 0; k < 3; k++)
                if (pl[k].kind == FG_PLACE_CAMERA && !pl[k].paired) pl[k].kind = FG_PLACE_INFERRED;
        // A triangle with some corners placed must not leave the others behind, so corners without
        // a source become inferred too. With none placed there is no view to borrow and it stays
        // as recorded.
        if (placed == 1 || placed == 2) {
            const int8_t view = pl[1].view >= 0 ? pl[1].view : pl[0].view >= 0 ? pl[0].view : pl[2].view;
            for (int k = 0; k < 3; k++)
                if (!pr.src[k] && pl[k].kind == FG_PLACE_NONE) {
                    pl[k].kind = FG_PLACE_INFERRED;
                    pl[k].view = view;
                }
        }
    }
    // Counted only now, because the pass above still changes kinds.
    for (uint32_t i = 0; i < 3 * newer->count; i++) {
        switch (places[i].kind) {
        case FG_PLACE_OWN: fit->n_own++; break;
        case FG_PLACE_INFERRED: fit->n_inferred++; break;
        case FG_PLACE_CAMERA: fit->n_camera++; break;
        default: fit->n_none++; break;
        }
    }
    return 1;
}

// Inferred vertices move like the nearest edge between two moved vertices
// of their view, found through a grid of 16-pixel cells.
constexpr int kCell = 16, kCellLo = -64, kCellHi = 128, kGridW = kCellHi - kCellLo + 1;
// An edge whose bounding box covers more cells is left out of the index, which bounds the work per
// edge. A box of 64 x 64 cells, 1024 pixels square, is still accepted.
constexpr int kEdgeCellsMax = 4096;

// Ends a and b at their recorded screen positions, followed by the displacement of each end in
// pixels.
struct Edge {
    float ax, ay, bx, by;
    float adx, ady, bdx, bdy;
    int view;
};

// Positions off the grid fall into its border cells. The clamp happens before the integer cast, so
// huge coordinates cannot overflow it. A value of -20 is cell -2 and index 62.
inline int cell_of(float v) {
    const double c = std::floor(v / kCell);
    return static_cast<int>(std::clamp(c, static_cast<double>(kCellLo), static_cast<double>(kCellHi))) - kCellLo;
}

// Writes guesses to ix and iy only and reads measured motion from dx and dy, so one guess never
// feeds another and the order of vertices does not matter.
void place_inferred(const FgPrimList *newer, const FgVertPlace *places, const std::vector<float> &dx,
                    const std::vector<float> &dy, const std::vector<uint8_t> &moved, std::vector<float> &ix,
                    std::vector<float> &iy, double *stats) {
    std::vector<Edge> edges;
    bool any_inferred = false;
    int indexed[FG_CAM_MAX_VIEWS + 1] = {}; // per view + 1; 0 counts every view
    for (uint32_t i = 0; i < newer->count; i++) {
        const FgPrim &pr = newer->p[i];
        for (int k = 0; k < 3; k++) any_inferred |= places[3 * i + k].kind == FG_PLACE_INFERRED;
        for (int a = 0; a < 3; a++)
            for (int b = a + 1; b < 3; b++) {
                const uint32_t va = 3 * i + a, vb = 3 * i + b;
                // An edge needs measured motion at both ends and a single view, since blending
                // across two views would mix unrelated cameras.
                if (!moved[va] || !moved[vb] || places[va].view != places[vb].view) continue;
                edges.push_back({pr.sx[a], pr.sy[a], pr.sx[b], pr.sy[b], dx[va], dy[va], dx[vb], dy[vb],
                                 places[va].view});
            }
    }
    if (!any_inferred) return;
    // Cell lists in one array: counts, prefix sums, fill.
    std::vector<uint32_t> start(kGridW * kGridW + 1, 0), items;
    // Used by the counting pass and the filling pass alike. Both must accept the same edges and
    // cells, or the fill would run over a neighbour's list.
    auto box = [](const Edge &e, int &x0, int &y0, int &x1, int &y1) {
        x0 = cell_of(std::min(e.ax, e.bx)), x1 = cell_of(std::max(e.ax, e.bx));
        y0 = cell_of(std::min(e.ay, e.by)), y1 = cell_of(std::max(e.ay, e.by));
        return (x1 - x0 + 1) * (y1 - y0 + 1) <= kEdgeCellsMax;
    };
    for (const Edge &e : edges) {
        int x0, y0, x1, y1;
        if (!box(e, x0, y0, x1, y1)) {
            if (stats) stats[FG_PLACE_STAT_WIDE]++;
            continue;
        }
        if (stats) stats[FG_PLACE_STAT_EDGES]++;
        indexed[0]++;
        if (e.view >= 0 && e.view < FG_CAM_MAX_VIEWS) indexed[e.view + 1]++;
        // Counts go one slot to the right so the running sum turns start[c] into the first item of
        // cell c. Counts 2, 0, 3 become 0, 2, 2, 5, and cell c ends at start[c + 1].
        for (int cy = y0; cy <= y1; cy++)
            for (int cx = x0; cx <= x1; cx++) start[cy * kGridW + cx + 1]++;
    }
    for (size_t c = 1; c < start.size(); c++) start[c] += start[c - 1];
    items.resize(start.back());
    // A copy serves as the write cursors because start is still needed unchanged for the search.
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (uint32_t ei = 0; ei < edges.size(); ei++) {
        int x0, y0, x1, y1;
        if (!box(edges[ei], x0, y0, x1, y1)) continue;
        for (int cy = y0; cy <= y1; cy++)
            for (int cx = x0; cx <= x1; cx++) items[fill[cy * kGridW + cx]++] = ei;
    }
    for (uint32_t i = 0; i < newer->count; i++) {
        const FgPrim &pr = newer->p[i];
        for (int k = 0; k < 3; k++) {
            const FgVertPlace &pl = places[3 * i + k];
            if (pl.kind != FG_PLACE_INFERRED) continue;
            // No edge of the view anywhere: skip the search of the grid.
            if (indexed[pl.view >= 0 && pl.view < FG_CAM_MAX_VIEWS ? pl.view + 1 : 0] == 0) {
                if (stats) stats[FG_PLACE_STAT_LONELY]++;
                continue;
            }
            const float px = pr.sx[k], py = pr.sy[k];
            const int qx = cell_of(px), qy = cell_of(py);
            double best = INFINITY, bdx = 0, bdy = 0;
            // Searches square rings around the vertex's cell and stops once no farther ring can
            // hold a closer edge. A best distance of 30 pixels ends the search at ring 3, whose
            // bound is 32.
            for (int r = 0; r < kGridW; r++) {
                // Every cell of ring r + 1 lies at least r cells away.
                if (best <= static_cast<double>(r - 1) * kCell) break;
                for (int cy = qy - r; cy <= qy + r; cy++) {
                    if (cy < 0 || cy >= kGridW) continue;
                    const bool edge_row = cy == qy - r || cy == qy + r;
                    // Top and bottom rows are walked fully, the rows between only at their two
                    // ends, so no cell of an inner ring is visited again.
                    for (int cx = qx - r; cx <= qx + r; cx += (edge_row || r == 0) ? 1 : 2 * r) {
                        if (cx < 0 || cx >= kGridW) continue;
                        const int c = cy * kGridW + cx;
                        // A long edge is listed in several cells and may be tested repeatedly; the
                        // strict comparison makes that harmless.
                        for (uint32_t it = start[c]; it < start[c + 1]; it++) {
                            const Edge &e = edges[items[it]];
                            if (pl.view >= 0 && e.view != pl.view) continue;
                            const double ex = e.bx - e.ax, ey = e.by - e.ay;
                            const double len2 = ex * ex + ey * ey;
                            // Position of the nearest point along the edge, limited to its ends; a
                            // zero-length edge uses end a. The displacement is blended by the same
                            // u: 4 pixels at a and 8 at b give 5 at u = 0.25.
                            double u = len2 > 0 ? ((px - e.ax) * ex + (py - e.ay) * ey) / len2 : 0;
                            u = std::clamp(u, 0.0, 1.0);
                            const double d = std::hypot(px - (e.ax + u * ex), py - (e.ay + u * ey));
                            if (d < best) {
                                best = d;
                                bdx = e.adx + u * (e.bdx - e.adx);
                                bdy = e.ady + u * (e.bdy - e.ady);
                            }
                        }
                    }
                }
            }
            if (best == INFINITY) {
                if (stats) stats[FG_PLACE_STAT_LONELY]++;
                continue;
            }
            if (stats) stats[FG_PLACE_STAT_GUESSED]++;
            ix[3 * i + k] = static_cast<float>(bdx);
            iy[3 * i + k] = static_cast<float>(bdy);
        }
    }
}

// Works out screen displacements for camera and own vertices, lets place_inferred fill in the rest
// and adds both to x and y, which must already hold the recorded positions.
void place_all(const FgPrimList *newer, const FgCamFit *fit, const FgVertPlace *places, double a, float *x,
               float *y, double *stats) {
    const size_t n = static_cast<size_t>(newer->count) * 3;
    std::vector<float> dx(n, 0), dy(n, 0);
    std::vector<uint8_t> moved(n, 0);
    // The maps depend only on view and a, so they are computed once here instead of for each
    // vertex.
    double M[FG_CAM_MAX_VIEWS][9];
    Vec3 T[FG_CAM_MAX_VIEWS];
    bool have[FG_CAM_MAX_VIEWS] = {};
    for (int v = 0; v < fit->views && v < FG_CAM_MAX_VIEWS; v++)
        if (const FgCamView *vr = fitted_view(fit, v)) {
            newer_affine(*vr, a, M[v], T[v]);
            have[v] = true;
        }
    for (uint32_t i = 0; i < newer->count; i++) {
        const FgPrim &pr = newer->p[i];
        for (int k = 0; k < 3; k++) {
            const size_t vi = 3 * static_cast<size_t>(i) + k;
            const FgVertPlace &pl = places[vi];
            if (pl.kind != FG_PLACE_CAMERA && pl.kind != FG_PLACE_OWN) continue;
            const Vec3 p{pr.cam[3 * k], pr.cam[3 * k + 1], pr.cam[3 * k + 2]};
            Vec3 q;
            if (pl.kind == FG_PLACE_OWN) {
                const Vec3 o{pl.x, pl.y, pl.z};
                // Straight line from the older to the newer position: from 100 to 140 with a =
                // 0.25 gives 110. The camera's motion plays no part.
                q = o + (p - o) * a;
            } else {
                if (pl.view < 0 || pl.view >= FG_CAM_MAX_VIEWS || !have[pl.view]) continue;
                q = mul(M[pl.view], p) + T[pl.view];
            }
            // Both projections below divide by depth, so a vertex at or behind the eye keeps its
            // recorded position and is not marked as moved.
            if (p.z < 1) {
                if (stats) stats[FG_PLACE_STAT_BEHIND]++;
                continue;
            }
            // Nothing is allowed to swing through the near plane.
            const double near = std::max(0.25 * p.z, 16.0);
            // The floor is a quarter of the recorded depth but at least 16: 100 for a depth of
            // 400, 16 for a depth of 40. Only z is raised; x and y stay.
            if (q.z < near) {
                q.z = near;
                if (stats) stats[FG_PLACE_STAT_CLAMPED]++;
            }
            if (q.z < 1) {
                if (stats) stats[FG_PLACE_STAT_BEHIND]++;
                continue;
            }
            const double s = pr.scale[k];
            // The difference of two projections is added to the recorded position, so any screen
            // offset in it is preserved. With scale 500, moving from x 100 at depth 400 to depth
            // 500 shifts the vertex by 100 - 125 = -25 pixels.
            dx[vi] = static_cast<float>(q.x * s / q.z - p.x * s / p.z);
            dy[vi] = static_cast<float>(q.y * s / q.z - p.y * s / p.z);
            moved[vi] = 1;
            if (stats) stats[pl.kind == FG_PLACE_OWN ? FG_PLACE_STAT_OWN : FG_PLACE_STAT_CAMERA]++;
        }
    }
    std::vector<float> ix(n, 0), iy(n, 0);
    place_inferred(newer, places, dx, dy, moved, ix, iy, stats);
    // x and y change only after all allocations have succeeded, so running out of memory earlier
    // leaves the recorded positions whole. No vertex has entries in both pairs of arrays, so the
    // sum counts nothing twice.
    for (size_t i = 0; i < n; i++) {
        x[i] += dx[i] + ix[i];
        y[i] += dy[i] + iy[i];
    }
}

} // namespace

// Expects a unit quaternion, w first, and does not normalise it; any other length would give a
// matrix that is not a rotation.
void q_to_m(const double q[4], double m[9]) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    m[0] = 1 - 2 * (y * y + z * z), m[1] = 2 * (x * y - w * z), m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z), m[4] = 1 - 2 * (x * x + z * z), m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y), m[7] = 2 * (y * z + w * x), m[8] = 1 - 2 * (x * x + y * y);
}

// Fields not assigned here keep their defaults from FgCamParams. max_turn is in radians, about 20
// degrees; max_move is a share of the median depth and own_motion_tol a share of the vertex's
// depth.
void fg_cam_defaults(FgCamParams *p) {
    *p = FgCamParams{};
    p->iterations = 64;
    p->inlier_tol = 1.0f;
    p->min_inlier_share = 0.5f;
    p->min_pairs = 24;
    p->max_turn = 0.35f;
    p->max_move = 0.5f;
    p->own_motion_tol = 0.25f;
}

// places must have room for three entries per newer primitive. It is cleared before the fit and
// again after a failure, so stale or partial placements never remain; with a null newer it is not
// touched at all.
int fg_cam_fit(const FgPrimList *older, const FgPrimList *newer, const FgCamParams *p, FgCamFit *fit,
               FgVertPlace *places) {
    *fit = FgCamFit{};
    fit->copied = p->copied;
    // Views that never get a fit still hold a valid identity rotation instead of an all-zero
    // quaternion.
    for (FgCamView &v : fit->view) v.q[0] = 1;
    if (!newer) {
        fit->why = "no projections";
        return 0;
    }
    fit->prims = static_cast<int32_t>(newer->count);
    clear_places(places, 3 * newer->count);
    const int ok = fit_frame(older, newer, p, fit, places);
    if (!ok) {
        clear_places(places, 3 * newer->count);
        // Puts the counters in line with the cleared places: every vertex counts as unplaced.
        fit->n_own = fit->n_inferred = fit->n_camera = 0;
        fit->n_none = static_cast<int32_t>(3 * newer->count);
        return 0;
    }
    fit->valid = 1;
    return 1;
}

// a runs from 0 at the older frame to 1 at the newer. x and y need three entries per primitive,
// stats, if given, FG_PLACE_STATS entries.
void fg_cam_place(const FgPrimList *newer, const FgCamFit *fit, const FgVertPlace *places, double a, float *x,
                  float *y, double *stats) {
    if (stats) std::fill(stats, stats + FG_PLACE_STATS, 0.0);
    if (!newer || !x || !y) return;
    // Written before any early return, so callers get the recorded positions even when there is no
    // valid fit.
    for (uint32_t i = 0; i < newer->count; i++)
        for (int k = 0; k < 3; k++) {
            x[3 * i + k] = newer->p[i].sx[k];
            y[3 * i + k] = newer->p[i].sy[k];
        }
    // At a = 1 or above the generated frame is the newer one, so there is nothing to move;
    // negative values are raised to 0 below.
    if (!fit || !fit->valid || !places || a >= 1) return;
    try {
        place_all(newer, fit, places, std::max(a, 0.0), x, y, stats);
    } catch (const std::bad_alloc &) {
        // Without scratch memory the recorded positions stand.
    }
}

// Gives the map from newer camera space to the generated frame, the one place_all applies to
// camera vertices. Returns 0 for an unfitted view and leaves m and t unwritten.
int fg_view_affine(const FgCamFit *fit, int i, double a, float m[9], float t[3]) {
    const FgCamView *v = fitted_view(fit, i);
    if (!v) return 0;
    double M[9];
    Vec3 tv;
    newer_affine(*v, a, M, tv);
    store_affine(M, tv, m, t);
    return 1;
}

// The counterpart starting from older camera space: a share of the turn and of the translation,
// identity at a = 0 and the full camera motion at a = 1. For the same a both maps lead to the same
// generated camera.
int fg_view_affine_older(const FgCamFit *fit, int i, double a, float m[9], float t[3]) {
    const FgCamView *v = fitted_view(fit, i);
    if (!v) return 0;
    double M[9];
    rotation_at(v->q, a, M);
    store_affine(M, Vec3{v->t[0], v->t[1], v->t[2]} * a, m, t);
    return 1;
}
