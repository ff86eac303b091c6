// Replaying a frame list at blended positions.
#include "framegen/fg_replay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framegen/fg_reproj.h"
#include "gl/gl_internal.h"

namespace {

constexpr float kHudMatchDistance = 24.0f;
// These limits match the pair in fg_reproj.cpp, which puts triangles up to this size in the object
// class. Keep both pairs equal, or the ID pass and the objects-only replay will disagree about
// which triangles are small enough to be objects.
constexpr float kObjectW = 96, kObjectH = 64;
constexpr int kMarginRegions = 8;

// Reads the i-th 32-bit word of a payload, or 0 when the record is too short: with 20 bytes, word
// 4 is read and word 5 gives 0. memcpy keeps the read valid at any alignment.
int32_t word(const uint8_t *p, uint32_t bytes, int i) {
    int32_t v = 0;
    if (static_cast<uint32_t>(i + 1) * 4 <= bytes) std::memcpy(&v, p + 4 * i, 4);
    return v;
}

float fword(const uint8_t *p, uint32_t bytes, int i) {
    float v = 0;
    if (static_cast<uint32_t>(i + 1) * 4 <= bytes) std::memcpy(&v, p + 4 * i, 4);
    return v;
}

// Makes room for three x and three y floats per primitive. The 64-bit product cannot wrap for a
// 32-bit count, and a need beyond the 32-bit capacity field is refused.
bool grow_positions(FgGen *g, uint32_t count) {
    const uint64_t need = static_cast<uint64_t>(count) * 3;
    if (need <= g->pos_cap) return true;
    if (need > UINT32_MAX) return false;
    void *x = std::realloc(g->px, need * sizeof(float));
    if (!x) return false;
    // Stored at once because realloc has already released the old block. If growing py then fails,
    // px is merely larger than pos_cap says and the next call tries again.
    g->px = static_cast<float *>(x);
    void *y = std::realloc(g->py, need * sizeof(float));
    if (!y) return false;
    g->py = static_cast<float *>(y);
    // Raised only after both arrays have grown, so pos_cap is a size that px and py both have.
    g->pos_cap = static_cast<uint32_t>(need);
    return true;
}

// Fills both arrays with the recorded positions, because the HUD blend that follows moves only
// matched vertices and the walk reads the rest as they stand.
void recorded_positions(FgGen *g, const FgPrimList &prims) {
    for (uint32_t i = 0; i < prims.count; i++)
        for (int v = 0; v < 3; v++) g->px[3 * i + v] = prims.p[i].sx[v], g->py[3 * i + v] = prims.p[i].sy[v];
}

// How far the placed geometry of each fitted view moved: the edges of its
// region the real picture must fill where the content drew away.
void note_margins(FgGen *g, const FgPrimList &prims) {
    // Keeps the largest shift in each direction per view. A vertex moved by dx = -3 leaves m[0]
    // alone and raises m[1] to at least 3. The margins start at zero in fg_replay, so they never
    // become negative.
    for (uint32_t i = 0; i < prims.count && g->verts; i++)
        for (int v = 0; v < 3; v++) {
            const FgVertPlace &pl = g->verts[3 * i + v];
            if (pl.kind != FG_PLACE_CAMERA || pl.view < 0 || pl.view >= kMarginRegions) continue;
            const float dx = g->px[3 * i + v] - prims.p[i].sx[v], dy = g->py[3 * i + v] - prims.p[i].sy[v];
            // An infinite shift would otherwise stay as the largest margin of the view.
            if (!std::isfinite(dx) || !std::isfinite(dy)) continue;
            float *m = g->margin[pl.view];
            m[0] = std::max(m[0], dx), m[1] = std::max(m[1], -dx);
            m[2] = std::max(m[2], dy), m[3] = std::max(m[3], -dy);
        }
}

bool whole(float v) { return v == std::floor(v); }

// Drops inputs that belong to a single triangle, so that they cannot carry over to the next one.
// Runs before the walk and again after each triangle that reaches the draw switch.
void clear_side_inputs() {
    glr::GlContext &G = glr::gl_context();
    G.pc_valid = G.pq_valid = G.projected_uv_valid = G.pz_valid = 0;
}

// State of one walk through a frame list. fg_replay fills it by position, so the order of the
// members matters. start() must run before the first record(), because it gives area its opening
// value, and records must come in list order, since each draw depends on the state set before it.
struct Walk {
    FgGen *g;
    const FgReplayOps *ops;
    const GpuBackendOps *gpu;
    const FgList *base;
    double w;
    uint32_t wide_fbo;
    int mode;
    // One byte per base primitive, read only in objects mode, where fg_replay has checked that it
    // exists and that its length matches.
    const uint8_t *mask;
    int32_t area[4];
    // Per view, whether the walk has passed a triangle with a camera-placed vertex; see
    // object_position.
    bool marked[5] = {};

    // Guards rectangles and lines, which have no estimated position: they are drawn only in a full
    // replay and when the draw area touches the display. The area's right and bottom edges are
    // inclusive, the display's are not. For a display from 0 with width 320, an area starting at
    // 320 is outside and one ending at 0 still touches.
    bool visible() const {
        const FgRect &d = base->display;
        return !g->replay_objects_only && area[0] < d.x + d.w && area[2] >= d.x && area[1] < d.y + d.h &&
               area[3] >= d.y;
    }

    // Perspective-correct motion of a small object over the reprojected
    // background; false when a vertex is too near to move.
    bool object_motion(const FgPrim &p, uint32_t pi, float xs[3], float ys[3]) const {
        // Blends each vertex in camera space between its place and its recorded position, projects
        // both the blend and the recorded position, and adds the difference to the screen
        // position. With x 100, place x 80, both depths 1000, scale 300 and w 0.5, the blend is 90
        // and the vertex moves (0.09 - 0.1) * 300 = -3 pixels. With w = 1 nothing moves.
        for (int v = 0; v < 3; v++) {
            const FgVertPlace &pl = g->verts[3 * pi + v];
            const float x = p.cam[3 * v], y = p.cam[3 * v + 1], z = p.cam[3 * v + 2], s = p.scale[v];
            const double zb = pl.z + (z - pl.z) * w;
            // Written as negated comparisons so that a NaN depth is refused too. The caller then
            // skips the triangle, so a partly changed xs or ys is not drawn.
            if (!(z >= 1) || !(zb >= 1)) return false;
            xs[v] += static_cast<float>(((pl.x + (x - pl.x) * w) / zb - x / z) * s);
            ys[v] += static_cast<float>(((pl.y + (y - pl.y) * w) / zb - y / z) * s);
        }
        return true;
    }

    // Whether (and where) an objects-only replay draws primitive pi.
    bool object_position(uint16_t op, const FgPrim &p, uint32_t pi, float xs[3], float ys[3]) {
        // Masked primitives are drawn where g->px and g->py put them, without the object tests
        // below.
        if (mask[pi]) return true;
        int view = -1;
        for (int v = 0; v < 3 && view < 0; v++)
            if (g->verts[3 * pi + v].view >= 0) view = g->verts[3 * pi + v].view;
        // A triangle whose vertices have no view counts as view 0; the upper bound keeps the index
        // inside marked.
        view = std::clamp(view, 0, 4);
        // Until a triangle with a camera-placed vertex has come by in this view, nothing unmasked
        // is drawn. That triangle only sets the mark and is itself left to the background.
        if (!marked[view]) {
            for (int v = 0; v < 3; v++)
                if (g->verts[3 * pi + v].kind == FG_PLACE_CAMERA) marked[view] = true;
            return false;
        }
        if (op != 11 && op != 12 && op != 28) return false;
        // Only triangles that moved differently from the camera are redrawn; the others are
        // already in the reprojected picture.
        if (!rp_is_car(&base->prims, pi, &g->fit, g->verts)) return false;
        const float bw = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
        const float bh = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
        if (bw > kObjectW || bh > kObjectH) return false;
        return object_motion(p, pi, xs, ys);
    }

    // Draws one recorded triangle at the position the mode asks for. The payload supplies colours
    // and texture data, while the vertex positions come from the primitive table or the blended
    // arrays.
    void triangle(uint16_t op, const uint8_t *pl, uint32_t bytes, uint32_t r) {
        const int32_t pi = base->rec_prim ? base->rec_prim[r] : -1;
        // A triangle without a primitive has no position to draw it at, so it is skipped.
        if (pi < 0 || static_cast<uint32_t>(pi) >= base->prims.count) return;
        const FgPrim &p = base->prims.p[pi];
        float xs[3], ys[3];
        for (int v = 0; v < 3; v++) {
            xs[v] = mode == FG_REPLAY_RECORDED ? p.sx[v] : g->px[3 * pi + v];
            ys[v] = mode == FG_REPLAY_RECORDED ? p.sy[v] : g->py[3 * pi + v];
        }
        // A NaN cannot be converted to an integer coordinate, so the triangle is dropped before
        // any rounding.
        if (std::isnan(xs[0]) || std::isnan(xs[1]) || std::isnan(xs[2])) return;
        if (mode == FG_REPLAY_OBJECTS && !object_position(op, p, static_cast<uint32_t>(pi), xs, ys)) return;
        // Primitive positions are relative to the display origin, so it is added back before
        // drawing.
        for (int v = 0; v < 3; v++) xs[v] += static_cast<float>(base->display.x), ys[v] += static_cast<float>(base->display.y);

        int X[3], Y[3];
        // Whole positions need no sub-pixel input, unless a depth input is pending, in which case
        // the precise positions are sent as well.
        const bool plain = whole(xs[0]) && whole(xs[1]) && whole(xs[2]) && whole(ys[0]) && whole(ys[1]) &&
                           whole(ys[2]) && !glr::gl_context().pz_valid;
        if (!plain) {
            int32_t fx[3], fy[3];
            // 16.16 fixed point: 10.25 becomes 671744.
            for (int v = 0; v < 3; v++) fx[v] = static_cast<int32_t>(lrintf(xs[v] * 65536.0f)), fy[v] = static_cast<int32_t>(lrintf(ys[v] * 65536.0f));
            if (gpu->set_precise_triangle) gpu->set_precise_triangle(1, fx[0], fy[0], fx[1], fy[1], fx[2], fy[2]);
        }
        // Rounds to the nearest pixel, halves upwards: 10.5 gives 11 and -10.5 gives -10.
        for (int v = 0; v < 3; v++)
            X[v] = static_cast<int>(std::floor(xs[v] + 0.5f)), Y[v] = static_cast<int>(std::floor(ys[v] + 0.5f));
        // The indices used below step over the words holding the recorded vertex positions, which
        // X and Y replace. In op 11 a vertex takes four words, so its texture words are 2 and 3, 6
        // and 7, 10 and 11.
        auto a = [&](int i) { return word(pl, bytes, i); };
        auto c16 = [&](int i) { return static_cast<uint16_t>(a(i)); };
        switch (op) {
        case 9:
            gpu->draw_flat_triangle(X[0], Y[0], X[1], Y[1], X[2], Y[2], c16(6));
            break;
        case 10:
            gpu->draw_gouraud_triangle(X[0], Y[0], c16(2), X[1], Y[1], c16(5), X[2], Y[2], c16(8));
            break;
        case 11:
            gpu->draw_textured_triangle(X[0], Y[0], a(2), a(3), X[1], Y[1], a(6), a(7), X[2], Y[2], a(10), a(11), c16(12),
                                        c16(13), c16(14));
            break;
        case 12:
            gpu->draw_shaded_textured_triangle(X[0], Y[0], a(2), a(3), a(4), X[1], Y[1], a(7), a(8), a(9), X[2], Y[2],
                                               a(12), a(13), a(14), c16(15), c16(16), c16(17), a(18));
            break;
        case 28:
            if (ops->draw_projected) {
                const double dx[3] = {xs[0], xs[1], xs[2]}, dy[3] = {ys[0], ys[1], ys[2]};
                ops->draw_projected(ops->user, pl, bytes, dx, dy);
            }
            break;
        default:
            break;
        }
        clear_side_inputs();
    }

    // Issues one record again. State records run in both replay kinds, because even a few redrawn
    // objects need the state that was current at their place in the list. Fills and clears run
    // only in a full replay, since they would wipe the reprojected background.
    void record(uint16_t op, uint16_t flags, const uint8_t *pl, uint32_t n, uint32_t r) {
        if (ops->set_tags) ops->set_tags(ops->user, flags);
        auto a = [&](int i) { return word(pl, n, i); };
        auto c16 = [&](int i) { return static_cast<uint16_t>(a(i)); };
        const bool full = !g->replay_objects_only;
        const FgRect &d = base->display;
        switch (op) {
        case 1: gpu->set_semi_transparency(a(0), a(1) & 3); break;
        case 2: gpu->set_mask_bits(a(0), a(1)); break;
        case 3: gpu->set_texture_window(static_cast<uint32_t>(a(0))); break;
        case 4: gpu->set_color_modulation(a(0), a(1), a(2), a(3)); break;
        case 6: gpu->set_perspective_triangle(a(0), fword(pl, n, 1), fword(pl, n, 2), fword(pl, n, 3)); break;
        case 7:
            if (full && a(0) < d.x + d.w && a(0) + a(2) > d.x && a(1) < d.y + d.h && a(1) + a(3) > d.y)
                gpu->fill_rect(a(0), a(1), a(2), a(3), c16(4));
            break;
        case 9: case 10: case 11: case 12: case 28: triangle(op, pl, n, r); break;
        case 13: if (visible()) gpu->draw_flat_rect(a(0), a(1), a(2), a(3), c16(4)); break;
        case 14:
            if (visible()) gpu->draw_textured_rect(a(0), a(1), a(2), a(3), a(4), a(5), c16(6), c16(7), c16(8));
            break;
        case 15:
            if (visible())
                gpu->draw_textured_rect_scaled(a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7), c16(8), c16(9), c16(10));
            break;
        case 16: if (visible()) gpu->draw_line(a(0), a(1), a(2), a(3), c16(4)); break;
        case 17: if (visible()) gpu->draw_shaded_line(a(0), a(1), c16(2), a(3), a(4), c16(5)); break;
        case 20:
            // Copied so that visible() can test later rectangles and lines against it.
            area[0] = a(0), area[1] = a(1), area[2] = a(2), area[3] = a(3);
            gpu->set_draw_area(a(0), a(1), a(2), a(3));
            break;
        case 21: gpu->set_draw_offset(a(0), a(1)); break;
        case 23: if (gpu->wide_set_view) gpu->wide_set_view(a(0), a(1), a(2), a(3)); break;
        case 24:
            // Batched draws belong to the old target, so they must go out before it changes.
            if (ops->flush) ops->flush(ops->user);
            // Only the wide target whose base is this display's x maps to the generation
            // framebuffer; any other base gets 0.
            if (ops->set_wide_target) ops->set_wide_target(ops->user, a(0) == d.x ? wide_fbo : 0, a(0));
            break;
        case 25: if (gpu->wide_disable_target) gpu->wide_disable_target(); break;
        case 26:
            if (full && wide_fbo && a(0) == d.x && gpu->wide_clear) gpu->wide_clear(a(0), a(1), a(2), c16(3));
            break;
        case 27:
            if (full && wide_fbo && a(0) == d.x && gpu->wide_clear_margins)
                gpu->wide_clear_margins(a(0), a(1), a(2), c16(3), a(4));
            break;
        case 33:
            if (ops->set_composite) {
                const int32_t f[3] = {a(0), a(1), a(2)};
                ops->set_composite(ops->user, f);
            }
            break;
        case 39:
            if (gpu->set_depth_triangle)
                gpu->set_depth_triangle(a(0), static_cast<uint32_t>(a(1)), static_cast<uint32_t>(a(2)),
                                        static_cast<uint32_t>(a(3)));
            break;
        case 41: gpu->set_dither(a(0)); break;
        default: break; // op 5 and everything that writes VRAM or presents
        }
    }

    // Restores the state that was current when the list was opened, since the records hold only
    // later changes.
    void start() {
        const FgOpenState &o = base->open;
        gpu->set_semi_transparency(o.semi_en, o.semi_mode);
        gpu->set_draw_area(o.area_x1, o.area_y1, o.area_x2, o.area_y2);
        area[0] = o.area_x1, area[1] = o.area_y1, area[2] = o.area_x2, area[3] = o.area_y2;
        gpu->set_mask_bits(o.mask_set, o.mask_check);
        // Packs four 5-bit fields into the single word that op 3 also passes: mask x 3, mask y 1,
        // offset x 2 and offset y 0 give 3 + 32 + 2048 = 2083.
        gpu->set_texture_window(static_cast<uint32_t>((o.tw_mask_x & 31) | (o.tw_mask_y & 31) << 5 |
                                                      (o.tw_off_x & 31) << 10 | (o.tw_off_y & 31) << 15));
        gpu->set_color_modulation(o.mod_r, o.mod_g, o.mod_b, o.mod_raw);
        gpu->set_draw_offset(o.off_x, o.off_y);
        if (ops->set_wide_target)
            ops->set_wide_target(ops->user, o.wide_target && o.wide_base == base->display.x ? wide_fbo : 0, o.wide_base);
        if (gpu->wide_set_view) gpu->wide_set_view(o.view_en, o.view_shift, o.view_pad_l, o.view_pad_r);
        if (ops->set_composite) {
            const int32_t f[3] = {o.flat_backdrop, o.viewport_w, o.full_background};
            ops->set_composite(ops->user, f);
        }
        clear_side_inputs();
    }
};

} // namespace

int fg_replay(FgGen *g, const FgReplayOps *ops, const FgList *other, const FgList *base, double w,
              uint32_t wide_fbo, const uint8_t *mask, uint32_t mask_count) {
    if (!ops || !ops->gpu || !base) return FG_REPLAY_RECORDED;
    std::memset(g->margin, 0, sizeof g->margin);
    const FgPrimList &prims = base->prims;
    int mode = FG_REPLAY_RECORDED;
    if (!g->replay_objects_only) {
        // Without places for all vertices or room for the positions, the mode stays recorded and
        // the triangles are drawn where the real frame had them.
        if (g->verts && static_cast<uint64_t>(prims.count) * 3 <= g->verts_cap && grow_positions(g, prims.count)) {
            // The order matters: the camera fit places the vertices, the HUD blend adjusts matched
            // ones, and the margins are measured from the result.
            fg_cam_place(&prims, &g->fit, g->verts, w, g->px, g->py, g->place_stats);
            // The blend counts from base towards other, hence 1 - w: a weight of 0.75 moves a
            // matched vertex a quarter of the way. At w = 1 the factor is 0 and fg_hud_lerp does
            // nothing.
            if (other) fg_hud_lerp(&prims, &other->prims, 1.0 - w, g->px, g->py, kHudMatchDistance);
            note_margins(g, prims);
            mode = FG_REPLAY_PLACED;
        }
    } else if (other && mask && mask_count == prims.count && g->verts &&
               static_cast<uint64_t>(prims.count) * 3 <= g->verts_cap && grow_positions(g, prims.count)) {
        recorded_positions(g, prims);
        fg_hud_lerp(&prims, &other->prims, 1.0 - w, g->px, g->py, kHudMatchDistance);
        mode = FG_REPLAY_OBJECTS;
    }
    Walk walk{g, ops, ops->gpu, base, w, wide_fbo, mode, mask, {}, {}};
    walk.start();
    // r also indexes rec_prim, so records that draw nothing must be counted too.
    for (uint32_t r = 0; r < base->nrec; r++) {
        uint16_t flags;
        const uint8_t *pl;
        uint32_t bytes;
        const uint16_t op = fg_list_rec(base, r, &flags, &pl, &bytes);
        walk.record(op, flags, pl, bytes, r);
    }
    // Clears the last record's tags and sends out what is still batched, so that nothing from the
    // replay reaches later drawing.
    if (ops->set_tags) ops->set_tags(ops->user, 0);
    if (ops->flush) ops->flush(ops->user);
    return mode;
}
