// Backdrop adaptation on the draw path. Membership is asked for the
// current GP0 packet; the transforms change vertices in place; the reveal
// repeat draws extra tiles through the backend; the evaluator judges the
// coverage grid the GPU core's widescreen stage filled (ws_scene.bdx: one mask of
// row bands per 8-pixel column, the first column at origin_x).
#include "widescreen/ws_backdrop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "diag/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/gpu_commands.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_stats.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_gpu_stage.h"
#include "widescreen/ws_present.h"
#include "widescreen/ws_tags.h"

namespace {

constexpr uint32_t kNoPacket = 0xFFFFFFFFu;
constexpr uint32_t kRamBytes = 0x200000u;
// The slack in pixels serves twice: how far inside the screen edge a full-width quad may stop, and
// how far a vertex may lie from a corner of the quad's bounding box.
constexpr int kEdgeSlack = 24;
constexpr int kMinStretchHeight = 64;
constexpr int kFullPct = 90;
constexpr uint32_t kConfirmFrames = 6;
constexpr int kMaxPieces = 128;

// The evaluator's published results and stamps.
struct Evaluation {
    // The starting stamps lie far in the past and differ from each other, so after a reset neither
    // the age test nor the eval_frame == confirm_frame test can pass by accident.
    int32_t eval_frame = -1000, confirm_frame = -2000, qualified_frame = -1000;
    int32_t live;
    int32_t rects, full, short_frame, x, reveal, canon_pct, left_pct, right_pct;
    int32_t last_short = -1000, evaluations, short_frames;
};
// The frame's packet source range (frame -1: none seen yet).
struct SourceRange {
    int32_t frame = -1;
    uint32_t lo, hi;
};

// The module's state: the evaluator and source range a GPU reset forgets,
// and the debug classifier, which only the debug server changes.
struct BackdropState {
    Evaluation eval;
    SourceRange sources;
    WsBackdropClassifier classifier;
};
BackdropState s_bd;

// Frame ages are taken as unsigned differences: they survive counter wrap, and a stamp ahead of
// the current frame becomes a huge age that fails every "at most N frames" test.
uint32_t frame_now() { return static_cast<uint32_t>(s_frame_count); }
bool wide_frame() { return ws_config.mode == 2 && !gpu_ws_present_native_43(); }
// Cross-multiplied to stay in integers: 16:9 gives 36 < 48 and is wider, 4:3 gives 12 < 12 and is
// not.
bool wider_than_43() { return 4 * ws_config.den < 3 * ws_config.num; }

// (n / d) rounded, halves away from zero (d > 0).
int64_t div_round(int64_t n, int64_t d) { return (n + (n < 0 ? -d / 2 : d / 2)) / d; }

// C++ division truncates toward zero, which would put negative coordinates in the wrong cell. For
// -5 / 8 the quotient is 0 with a remainder and opposite signs, so the result becomes -1.
int floor_div(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int ceil_div(int a, int b) { return -floor_div(-a, b); }

// The top three address bits are dropped first, so 0x80012340 and 0x00012340 both pass; the
// address must also be word aligned and lie within the first 2 MB.
bool in_ram(uint32_t source) { return source != kNoPacket && (source & 3u) == 0 && (source & 0x1FFFFFFFu) < kRamBytes; }

bool background_tag_hit(uint32_t source) {
    int32_t tag_frame = 0;
    // The tag lookup itself comes last, after the frame, age and address tests have all passed.
    if (!ws_background_tags_frame(&tag_frame) || !wide_frame()) return false;
    if (frame_now() - static_cast<uint32_t>(tag_frame) > 2) return false;
    return in_ram(source) && ws_background_tagged(nullptr);
}

void note_source(uint32_t source) {
    if (source == kNoPacket) return;
    const int32_t frame = static_cast<int32_t>(frame_now());
    SourceRange &r = s_bd.sources;
    // The first packet of a new frame restarts the range instead of extending the previous
    // frame's. Addresses are kept as they arrive, without masking the segment bits.
    if (r.frame != frame) {
        r.frame = frame;
        r.lo = r.hi = source;
        return;
    }
    r.lo = std::min(r.lo, source);
    r.hi = std::max(r.hi, source);
}

bool textured_command(const uint32_t *w, int n) {
    if (n < 1) return false;
    const int op = static_cast<int>(w[0] >> 24);
    // Opcodes 0x20 to 0x3F are polygons, where bit 2 means textured (0x2C is, 0x28 is not). Of the
    // rectangles, just the variable-size textured ones, 0x64 to 0x67, count.
    return (op >= 0x20 && op <= 0x3F && (op & 0x04)) || (op >= 0x64 && op <= 0x67);
}

// The debug classifier's answer for the current packet.
int classify(uint32_t source, const uint32_t *w, int n) {
    WsBackdropClassifier &d = s_bd.classifier;
    if (d.mode > 8) return 0;
    const bool textured = textured_command(w, n);
    const bool tagged = psx_ws_prim_is_tagged() != 0;
    // The upper half of a textured primitive's third word is its CLUT. Shorter packets get 0 here
    // so that nothing is read past their end.
    const uint32_t clut = n >= 3 ? w[2] >> 16 : 0u;
    bool match = false;
    switch (d.mode) {
    // Both ends are inclusive, but lo must be below hi, so the zeroed operands of a fresh
    // classifier match nothing.
    case 1: match = d.lo < d.hi && source >= d.lo && source <= d.hi; break;
    case 2: match = textured && clut == (d.clut & 0xFFFFu); break;
    case 3: match = textured && (clut & 0x1FFu) == (d.clut & 0x1FFu); break;
    case 4: match = tagged; break;
    case 5: match = textured && !tagged; break;
    case 6: match = textured; break;
    case 7: match = true; break;
    default: match = !textured; break;
    }
    if (!match) return 0;
    // These counters build up over the frame; psx_ws_dbg_gate_frame_snapshot publishes and clears
    // them.
    d.frame_matches++;
    if (tagged) d.frame_tagged++;
    return 1;
}

bool draw_target_exists() {
    int target = 0;
    if (ws_local_viewport_draw_target(&target) || ws_display_viewport_draw_target(&target)) return true;
    GpuDrawArea a{};
    gpu_get_draw_area(&a);
    // Without a viewport target, drawing counts as aimed at the screen when the drawing area
    // starts at one of the first four frame buffer bases.
    for (int i = 0; i < ws_fb_n && i < 4; i++)
        if (ws_fb_base[i] == a.left) return true;
    return false;
}

int popcount(uint32_t v) { return __builtin_popcount(v); }

// Covered cells of columns [c0, c1) within the row mask, and their total.
void coverage(const WsBackdropGrid &g, int c0, int c1, uint32_t rows, int *covered, int *total) {
    *covered = *total = 0;
    // The column range is clamped to the grid, so callers may pass an empty or overhanging range;
    // an empty one gives 0 of 0 cells.
    for (int c = std::max(c0, 0); c < std::min(c1, g.columns); c++) {
        *covered += popcount(g.mask[c] & rows);
        *total += popcount(rows);
    }
}

// Truncates, so 179 of 200 cells is 89. No cells at all counts as 100: a reveal without columns
// cannot be reported as short.
int pct(int covered, int total) { return total > 0 ? static_cast<int>(100LL * covered / total) : 100; }

} // namespace

extern "C" {

// ---- Membership ---------------------------------------------------------------

int psx_ws_prim_in_backdrop(void) {
    const uint32_t *w = nullptr;
    int n = 0;
    const uint32_t source = gpu_gp0_current_packet(&w, &n);
    // The order of the tests sets their priority. A background tag wins over everything, and
    // because it returns before note_source, tagged packets never widen the published source
    // range.
    if (background_tag_hit(source)) return 1;
    note_source(source);
    // While the debug classifier is on, its answer is final and the role, texture and phase rules
    // below are not reached.
    if (s_bd.classifier.mode) return classify(source, w, n);
    int hud = 0, world = 0;
    if (ws_primitive_role(&hud, &world) && world) return 0;
    // Textured polygons get the distinct answer 2, and they get it even after the backdrop phase
    // has ended, since this test precedes the phase test.
    if (ws_config.nw_textured_edges && n >= 1 && (w[0] >> 24) >= 0x20 && (w[0] >> 24) <= 0x3F && ((w[0] >> 24) & 0x04))
        return 2;
    // ws_bg_phase_note sets this mark when the frame reaches phases 48 to 63; from then on neither
    // the phase rule nor the tag rule below applies.
    if (ws_stage_marks.bg_phase_over) return 0;
    return ws_config.nw_phase_backdrop ? 1 : (psx_ws_prim_is_tagged() ? 1 : 0);
}

int gpu_ws_background_stretch_active(void) {
    int32_t tag_frame = 0;
    // The same two-frame window as in background_tag_hit, but asked for the frame as a whole,
    // without looking at the current packet.
    if (!ws_background_tags_frame(&tag_frame) || !wide_frame()) return 0;
    return frame_now() - static_cast<uint32_t>(tag_frame) <= 2 ? 1 : 0;
}

int gpu_ws_background_requires_full_composite(void) {
    // Tests the configured mode and aspect rather than wide_frame(), so the answer does not change
    // while a frame is presented in native 4:3. The age of the tags is not tested either.
    if (ws_config.mode != 2 || !wider_than_43()) return 0;
    return ws_background_tags_frame(nullptr) || ws_config.nw_phase_backdrop || ws_config.nw_flat_backdrop ? 1 : 0;
}

int gpu_ws_configured_x_reveal(void) { return ws_nw_configured_offset(); }

// ---- Transforms ---------------------------------------------------------------

void ws_nw_backdrop_stretch_quad(int xs[4], int ys[4]) {
    if (!ws_config.nw_backdrop || !wide_frame() || ws_explicit_hud_anchor_ex(nullptr, nullptr)) return;
    const int offset = ws_nw_configured_offset();
    if (offset < 1) return;
    const int base = gpu_ws_netplay_local_viewport_base_x(), W = ws_disp_w();
    const int x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const int y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    // The quad must span the picture to within the slack on both sides: with base 0 and W 320,
    // from x <= 24 to x >= 296.
    if (x0 > base + kEdgeSlack || x1 < base + W - kEdgeSlack) return;
    if (y1 - y0 < kMinStretchHeight) return;
    // Each vertex must sit near a side and also near the top or bottom of the bounding box. This
    // keeps out slanted or diamond shapes that are merely as wide as the screen.
    for (int k = 0; k < 4; k++) {
        const bool side = xs[k] - x0 <= kEdgeSlack || x1 - xs[k] <= kEdgeSlack;
        const bool end = ys[k] - y0 <= kEdgeSlack || y1 - ys[k] <= kEdgeSlack;
        if (!side || !end) return;
    }
    // Scales x about the picture centre by (W + 2 * offset) / W. With W 320 and offset 53, x = 0
    // becomes 160 - 213 = -53 and x = 320 becomes 373, exactly the wide picture's edges. The
    // 64-bit centre keeps the product from overflowing.
    const int64_t c = base + W / 2;
    for (int k = 0; k < 4; k++)
        xs[k] = static_cast<int>(c + div_round((xs[k] - c) * (W + 2 * static_cast<int64_t>(offset)), W));
}

// Returns 1 whenever the primitive is tagged as a radial mask, even if an unusable scale or size
// leaves its vertices unchanged; 0 means it is not such a mask or the frame is not wide.
int ws_nw_radial_mask_transform(int xs[4], int ys[4]) {
    if (!wide_frame() || psx_ws_x_margin() <= 0) return 0;
    float k = 0.0f;
    if (!ws_radial_screen_mask_tagged(&k)) return 0;
    const int W = ws_disp_w();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int H = d.picture_height == 0 ? 240 : d.picture_height;
    // Written as a negated range test so that a NaN scale, for which both comparisons are false,
    // is refused as well.
    if (!(k >= 1.0f && k <= 64.0f) || W <= 0 || H < 0) return 1;
    for (int i = 0; i < 4; i++) {
        xs[i] = static_cast<int>(std::llround((xs[i] - W / 2) * static_cast<double>(k) + W / 2));
        ys[i] = static_cast<int>(std::llround((ys[i] - H / 2) * static_cast<double>(k) + H / 2));
    }
    return 1;
}

void ws_repeat_textured_rect_reveal(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y) {
    if (!wide_frame() || !draw_target_exists()) return;
    const int offset = ws_nw_configured_offset();
    if (offset <= 0) return;
    if (!in_ram(gpu_gp0_current_packet(nullptr, nullptr))) return;
    GpuDrawArea a{};
    gpu_get_draw_area(&a);
    const int W = ws_disp_w(), left = a.left, width = a.right - a.left + 1;
    if (width != W) return;
    int period = 0;
    if (!ws_repeat_rect_tagged(&period) || period < 1 || period > 4096) return;
    // The texture span must stay within 256 texels, because a copy clipped on its left starts
    // further into the same span. The other limits keep the coordinate sums small.
    if (w < 1 || w > 256 || u + w > 256 || x < -8192 || x > 8192 || offset > 2048) return;
    if (width < 1 || width > 1024 || left >= 1024) return;
    // The reveals, half-open: left of the drawing area and right of it.
    const int reveal[2][2] = {{left - offset, left}, {left + W, left + W + offset}};
    // k0 is the first copy whose right edge passes the left reveal's start, k1 the last one
    // starting before the right reveal's end. For x 0, w 64, period 64, W 320 and offset 53 that
    // is -1 to 5.
    const int k0 = floor_div(reveal[0][0] - x - w, period) + 1;
    const int k1 = ceil_div(reveal[1][1] - x, period) - 1;
    // A span of 128 or more copies is refused outright rather than drawn in part.
    if (k1 < k0 || k1 - k0 + 1 >= 128) return;
    struct Piece {
        int x, u, w;
    } pieces[kMaxPieces];
    int n = 0;
    for (int k = k0; k <= k1 && n < kMaxPieces; k++) {
        // The rectangle itself was just drawn; only its copies are new.
        if (k == 0) continue;
        const int tx = x + k * period;
        for (const auto &r : reveal) {
            // Clips the copy to one reveal and advances u by the pixels cut off on the left. In
            // the example above, copy -1 runs from -64 to 0 and becomes x -53, u + 11, width 53;
            // copies 1 to 4 miss both reveals and add nothing.
            const int s = std::max(tx, r[0]), e = std::min(tx + w, r[1]);
            if (s < e && n < kMaxPieces) pieces[n++] = Piece{s, u + (s - tx), e - s};
        }
    }
    const uint16_t page = gp0_current_texpage();
    for (int i = 0; i < n; i++)
        gr_draw_textured_rect(pieces[i].x, y, pieces[i].w, h, pieces[i].u, v, static_cast<uint16_t>(clut_x),
                              static_cast<uint16_t>(clut_y), page);
}

// ---- Evaluation -----------------------------------------------------------------

// The grid's columns are 8 pixels from origin_x (a rectangle's edge counts
// from 3 pixels before a column); the canonical columns cover the 4:3
// picture, the ones left and right of them the reveals. A frame whose
// backdrop covers the 4:3 picture (90 % of its cells) but falls short in a
// reveal is a 2D screen that widening would leave with empty sides; two
// such evaluations at most 6 frames apart confirm it for the gate.
void ws_bdx_evaluate(void) {
    const WsBackdropGrid &g = ws_scene.bdx;
    // An empty grid leaves the previous judgement in place; ws_backdrop_evidence_live ages it out
    // by its frame stamps.
    if (g.hits <= 0 || g.columns <= 0 || g.rows <= 0) return;
    Evaluation &e = s_bd.eval;
    e.evaluations++;
    e.eval_frame = g.frame;
    e.rects = g.hits;
    e.x = g.min_x;
    e.reveal = g.offset;
    // Shifting a 32-bit value by 32 is undefined, hence the separate full mask.
    const uint32_t rows = g.rows >= 32 ? 0xFFFFFFFFu : (1u << g.rows) - 1u;
    // With origin_x -56 and width 320 this gives columns 59 / 8 = 7 up to 379 / 8 = 47, so 40
    // columns for the 4:3 picture.
    const int c_lo = std::max(0, floor_div(-g.origin_x + 3, 8));
    const int c_hi = std::min(g.columns, floor_div(g.width - g.origin_x + 3, 8));
    int covered = 0, total = 0;
    coverage(g, c_lo, c_hi, rows, &covered, &total);
    // pct would report 100 for an empty range, which must not pass as a covered picture, so that
    // case is set to 0 here.
    e.canon_pct = total > 0 ? pct(covered, total) : 0;
    e.full = e.canon_pct >= kFullPct ? 1 : 0;
    e.short_frame = 0;
    e.left_pct = e.right_pct = 0;
    // A frame that does not cover the 4:3 picture also breaks the chain: the next short frame
    // starts the confirmation anew.
    if (!e.full) {
        e.live = 0;
        e.qualified_frame = -1000;
        return;
    }
    // Row bands the backdrop covers across the 4:3 picture.
    uint32_t band = 0;
    // The reveals are judged on these bands alone, so rows the backdrop leaves open in the 4:3
    // picture are not held against its sides. With 40 columns a band needs 36 of them.
    for (int r = 0; r < g.rows && r < 32; r++) {
        int n = 0;
        for (int c = c_lo; c < c_hi; c++) n += (g.mask[c] >> r) & 1u;
        if (100 * n >= kFullPct * (c_hi - c_lo)) band |= 1u << r;
    }
    coverage(g, 0, c_lo, band, &covered, &total);
    e.left_pct = pct(covered, total);
    coverage(g, c_hi, g.columns, band, &covered, &total);
    e.right_pct = pct(covered, total);
    if (e.left_pct < kFullPct || e.right_pct < kFullPct) {
        e.short_frame = 1;
        e.short_frames++;
        e.last_short = g.frame;
    }
    if (!e.short_frame) {
        e.live = 0;
        e.qualified_frame = -1000;
        return;
    }
    // Compared before qualified_frame takes this frame's number; the other way round the
    // difference would always be 0 and one frame would confirm itself. Short frames 100 and 104
    // confirm at 104, while 100 and 120 do not.
    if (static_cast<uint32_t>(g.frame - e.qualified_frame) <= kConfirmFrames) {
        e.confirm_frame = g.frame;
        e.live = 1;
    }
    e.qualified_frame = g.frame;
}

int ws_backdrop_evidence_live(void) {
    const Evaluation &e = s_bd.eval;
    // live alone may be left over from an older confirmation, so the latest evaluation must also
    // be the confirming one and be at most 6 frames old.
    return e.live && e.eval_frame == e.confirm_frame && frame_now() - static_cast<uint32_t>(e.confirm_frame) <= 6;
}

void ws_backdrop_reset(void) {
    s_bd.eval = Evaluation{};
    s_bd.sources = SourceRange{};
}

WsBackdropClassifier *ws_backdrop_classifier(void) { return &s_bd.classifier; }

void ws_backdrop_source_range(uint32_t *lo, uint32_t *hi) {
    *lo = s_bd.sources.lo;
    *hi = s_bd.sources.hi;
}

// Meant for one call per frame: a second call before new matches arrive publishes zeros. Returns
// the tagged matches just published.
int psx_ws_dbg_gate_frame_snapshot(void) {
    WsBackdropClassifier &d = s_bd.classifier;
    d.matches = d.frame_matches;
    d.tagged = d.frame_tagged;
    d.frame_matches = d.frame_tagged = 0;
    return d.tagged;
}

void ws_backdrop_debug(int32_t out[13]) {
    const Evaluation &e = s_bd.eval;
    // The first entry is the gate's answer at this moment, age test included, not the stored live
    // flag. The order must stay that of the backdrop array in WsDebugInfo.
    const int32_t v[13] = {ws_backdrop_evidence_live(), e.eval_frame, e.rects,        e.full,        e.short_frame,
                           e.x,                         e.reveal,     e.canon_pct,    e.left_pct,    e.right_pct,
                           e.last_short,                e.evaluations, e.short_frames};
    std::memcpy(out, v, sizeof v);
}

} // extern "C"
