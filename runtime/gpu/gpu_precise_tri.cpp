// Precise and perspective triangle preparation: the three vertex words of
// a triangle are looked up in what the precise-geometry layer kept, and
// the backend is told, for its next draw only, the sub-pixel positions, the
// perspective weights and the depths. Also whether precise tracking runs at
// all, and the projective scope of a render pass. Called from the polygon
// decoder on the guest's stack: C-style code only.
#include "gpu/gpu_precise_tri.h"

#include <cstring>

#include "core/mod_memory.h"
#include "core/render_pass_seam.h"
#include "diag/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_sw_renderer.h"
#include "gte/gte_precision.h"
#include "gte/pgxp_lookup.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_gpu_stage.h"

extern "C" {
int g_gpu_precise_geometry;
int s_native_wide_projection_correction;
uint64_t s_native_wide_projection_vertices;
}

namespace {

// Marks a packet whose guest address is not known. The lookups are keyed by address, so they are
// skipped and the vertices keep their integer positions.
constexpr uint32_t kUnknownSource = 0xFFFFFFFFu;
// The ceiling of the 16-bit depth. A depth stored as this value may really be larger, so the
// unclamped float is asked for as well.
constexpr uint16_t kClampedDepth = 0xFFFF;
// One pixel in 16.16 fixed point: x = 5 becomes 327680.
constexpr int kFixedOne = 65536;

// Texture-correction counters.
enum { kCalls, kApplied, kDisabled, kNoSource, kFailed };

// The precise-geometry module's record: the texture correction's switch
// and counters, and the projective state of the triangle being drawn.
struct PreciseTri {
    int texture_correction_enabled = 0;
    uint64_t texcorr[5] = {};
    int render_projective = 0;
    int render_scope = 0;
    PgxpProjectiveScope render_pgxp_scope{};
};
PreciseTri s_pt;

// Mode 2 alone is not enough: while gpu_ws_present_native_43 answers nonzero this is false, and
// wrapped vertices are not recovered.
bool native_wide_active() { return ws_config.mode == 2 && !gpu_ws_present_native_43(); }

// The words are compared as signed values, and the subtraction is done in 64 bits so that it
// cannot overflow: 0x7FFFFFFF against 0x80000000 gives 4294967295.
int64_t abs_diff(uint32_t a, uint32_t b) {
    const int64_t d = static_cast<int64_t>(static_cast<int32_t>(a)) - static_cast<int32_t>(b);
    return d < 0 ? -d : d;
}

// The OpenGL renderer learns whether the triangle is a rescued wide one,
// and the GTE's source tracking follows the renderer's frame generation.
// Only while OpenGL draws, so its seam is installed.
void note_wide_recovery(const uint32_t words[3]) {
    int x[3], y[3];
    for (int k = 0; k < 3; k++) parse_vertex(words[k], &x[k], &y[k]);
    int xmin = x[0], xmax = x[0], ymin = y[0], ymax = y[0];
    for (int k = 1; k < 3; k++) {
        if (x[k] < xmin) xmin = x[k];
        if (x[k] > xmax) xmax = x[k];
        if (y[k] < ymin) ymin = y[k];
        if (y[k] > ymax) ymax = y[k];
    }
    // These are the first sizes that the plain decoder's triangle_rejected turns away, 1024 across
    // or 512 down. An x range of -512 to 512 spans 1024 and counts as rescued, but only with the
    // correction switched on and native-wide active.
    const int rescued =
        s_native_wide_projection_correction && native_wide_active() && (xmax - xmin >= 1024 || ymax - ymin >= 512);
    const GpuRendererSeam *gl = g_gr_renderer_seam;
    gl->note_wide_triangle_recovery(rescued);
    const int fg = gl->frame_generation();
    if (fg != gte_fg_source_enabled()) gte_fg_source_set(fg);
}

// Each vertex gets one source record: its own, or for a vertex with two
// candidates the one that agrees with the vertices that have only one.
void hand_over_fg_sources(const uint32_t words[3], const int xs[3], const int ys[3]) {
    GteFgSourcePair pair[3];
    int status[3];
    // Zeroed first, so a vertex whose lookup yields neither one nor two records is handed over as
    // all zeros.
    std::memset(pair, 0, sizeof pair);
    for (int k = 0; k < 3; k++) status[k] = gte_fg_source_lookup(words[k], &pair[k]);
    GteFgSource chosen[3];
    std::memset(chosen, 0, sizeof chosen);
    for (int k = 0; k < 3; k++) {
        if (status[k] == 1) {
            chosen[k] = pair[k].rec[0];
            continue;
        }
        if (status[k] != 2) continue;
        int refs[2], nrefs = 0;
        // Only neighbours with a single record serve as references. A neighbour that is itself
        // ambiguous proves nothing, and without a reference the vertex keeps its zeros.
        for (int j = 0; j < 3; j++)
            if (j != k && status[j] == 1) refs[nrefs++] = j;
        if (nrefs == 0) continue;
        const GteFgSource &first = pair[k].rec[0], &second = pair[k].rec[1];
        int pick = -1;
        // An equal f[1] decides first. References are tried in vertex order, and record 0 wins
        // when both candidates match.
        for (int r = 0; r < nrefs && pick < 0; r++) {
            const uint32_t id = pair[refs[r]].rec[0].f[1];
            if (first.f[1] == id)
                pick = 0;
            else if (second.f[1] == id)
                pick = 1;
        }
        // With no matching f[1], the candidate whose f[4] lies nearer the first reference is
        // taken. For a reference of 100 and candidates 140 and 110, the distances are 40 and 10,
        // so record 1 is picked; a tie keeps record 0.
        if (pick < 0) {
            const uint32_t ref = pair[refs[0]].rec[0].f[4];
            pick = abs_diff(second.f[4], ref) < abs_diff(first.f[4], ref) ? 1 : 0;
        }
        chosen[k] = pair[k].rec[pick];
    }
    // f[1] served only to choose and is not passed on. f234 is packed by vertex: vertex 1 fills
    // entries 3 to 5.
    uint32_t f0[3], f234[9], f5[3];
    for (int k = 0; k < 3; k++) {
        f0[k] = chosen[k].f[0];
        f234[3 * k] = chosen[k].f[2];
        f234[3 * k + 1] = chosen[k].f[3];
        f234[3 * k + 2] = chosen[k].f[4];
        f5[k] = chosen[k].f[5];
    }
    g_gr_renderer_seam->fg_source(f0, f234, f5, xs, ys);
}

// The depth setter takes raw 32-bit patterns; memcpy copies the bits without breaking the aliasing
// rules.
uint32_t float_bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Has to run again whenever one of its inputs changes. It also refreshes g_gpu_precise_geometry,
// which precise_triangle_wanted tests inline to skip the whole preparation; a stale 0 there could
// leave triangles uncorrected.
void apply_pgxp_enable() {
    g_gpu_precise_geometry = gte_geometry_correction_enabled();
    if (s_pt.texture_correction_enabled)
        pgxp_set_enabled(1);
    else
        pgxp_set_enabled(ws_config.precise_nclip || s_native_wide_projection_correction ||
                         gte_geometry_correction_enabled());
}

void load_words(const int idx[3], uint32_t words[3]) {
    // The mask keeps the index within 0 to 15.
    for (int k = 0; k < 3; k++) words[k] = g_gpu.gp0_cmd_buf[idx[k] & 15];
}

[[gnu::noinline]] void hand_over_to_opengl(const int idx[3], const int xs[3], const int ys[3]) {
    uint32_t words[3];
    load_words(idx, words);
    note_wide_recovery(words);
    // Tested after note_wide_recovery, which may just have switched source tracking to follow the
    // renderer.
    if (gte_fg_source_enabled()) hand_over_fg_sources(words, xs, ys);
}

// The triangle's vertices looked up in what precise geometry kept, once
// geometry correction or native-wide recovery is on.
[[gnu::noinline]] void prepare_corrected(const int idx[3], const int xs[3], const int ys[3], bool geometry,
                                         bool depth_wanted) {
    uint32_t words[3];
    load_words(idx, words);
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    const bool known = source != kUnknownSource;
    const bool recovery = s_native_wide_projection_correction && native_wide_active() && ws_nw_configured_offset() > 0;
    int fx[3], fy[3];
    float depth[3];
    int precise_count = 0;
    PgxpTriangleDetail detail;
    std::memset(&detail, 0, sizeof detail);
    for (int k = 0; k < 3; k++) {
        const uint32_t w = words[k];
        // Each command word is four bytes, so word 3 lies 12 bytes past the packet's start. With
        // an unknown source this value is meaningless, and both lookups below check for that
        // first.
        const uint32_t a = source + 4u * static_cast<uint32_t>(idx[k]);
        int dx, dy;
        parse_vertex(w, &dx, &dy);
        // The integer position is the fallback, so a vertex without a precise record still lands
        // on its plain pixel.
        int px = dx * kFixedOne, py = dy * kFixedOne;
        float z = 0.0f;
        bool precise = false;
        if (geometry && known) {
            int qx, qy;
            // Stays 0 unless the lookup writes it, and a depth of 0 rules out the depth triangle
            // further down.
            uint16_t qz = 0;
            if (pgxp_get_precise_vertex(a, w, dx, dy, &qx, &qy, &qz)) {
                px = qx;
                py = qy;
                precise = true;
            }
            z = static_cast<float>(qz);
            if (qz == kClampedDepth) {
                const float unclamped = pgxp_get_unclamped_depth(a, w);
                if (unclamped > 0.0f) z = unclamped;
            }
        }
        // The 11-bit x wraps at -1024..1023; in native-wide mode the GTE's
        // own record tells how far past the wrap the vertex really lies.
        if (recovery && known && (dx == 1023 || dx == -1024)) {
            int x32 = 0, y32 = 0;
            uint16_t valid = 0;
            // The record must carry the same integer y as the command word, which guards against a
            // record of another vertex. The range limit keeps x below 4096 pixels either way,
            // leaving room for the offset added later.
            if (gte_precision_load_word(a, w, &x32, &y32, &valid) && valid && (y32 >> 16) == dy &&
                x32 >= -0x0FFFFFFF && x32 <= 0x0FFFFFFF) {
                const int ix = x32 >> 16;
                // The true x must lie beyond the same edge. With dx = 1023 and a recorded x of
                // 1300, px becomes 85196800, which is 1300 in 16.16. This replaces any x found
                // above, while y is left alone.
                if ((dx == -1024 && ix < -1024) || (dx == 1023 && ix > 1023)) {
                    px = x32;
                    s_native_wide_projection_vertices++;
                    precise = true;
                }
            }
        }
        // xs minus dx is the whole-pixel shift the decoder applied, and it is added to the precise
        // position. With dx = 100, xs = 420 and px = 100.25 in 16.16, the result is 420.25.
        fx[k] = (xs[k] - dx) * kFixedOne + px;
        fy[k] = (ys[k] - dy) * kFixedOne + py;
        depth[k] = z;
        if (precise) precise_count++;
        PgxpTriangleVertex &v = detail.v[k];
        v.word_index = idx[k];
        v.x = dx;
        v.y = dy;
        v.word = w;
        v.fx = fx[k];
        v.fy = fy[k];
        v.depth = z;
        v.precise = precise ? 1 : 0;
    }

    if (geometry) {
        detail.frame = static_cast<uint32_t>(s_frame_count);
        detail.source = source;
        detail.opcode = static_cast<int32_t>(g_gpu.gp0_cmd_buf[0] >> 24);
        pgxp_note_triangle(precise_count);
        pgxp_note_triangle_detail(&detail);
    }

    // Depth is all or nothing: one vertex at 0 drops it for the triangle. Without depth, a single
    // precise vertex is enough, as the others carry their integer positions. The last branch
    // clears explicitly, so an earlier triangle's positions are not used again.
    if (depth_wanted && depth[0] != 0.0f && depth[1] != 0.0f && depth[2] != 0.0f) {
        gr_set_precise_triangle(1, fx[0], fy[0], fx[1], fy[1], fx[2], fy[2]);
        gr_set_depth_triangle(1, float_bits(depth[0]), float_bits(depth[1]), float_bits(depth[2]));
    } else if (precise_count > 0) {
        gr_set_precise_triangle(1, fx[0], fy[0], fx[1], fy[1], fx[2], fy[2]);
    } else {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    }
}

} // namespace

extern "C" {

// Most triangles meet no correction at all: this front stays small, and
// only the rest of the work sits in the out-of-line parts above.
void prepare_precise_triangle(int i0, int i1, int i2, const int xs[3], const int ys[3]) {
    const int idx[3] = {i0, i1, i2};
    if (gr_backend() == 1) hand_over_to_opengl(idx, xs, ys);

    // Weights left from an earlier triangle must not reach this one. This also wipes anything
    // prepare_texture_triangle set before this call.
    gr_set_perspective_triangle(0, 0, 0, 0);
    const GpuRendererSeam *renderer = g_gr_renderer_seam;
    // The seam may be null here, as this part runs for the other backends too.
    const bool depth_wanted = renderer && renderer->pgxp_render_wanted() != 0;
    if (depth_wanted) gr_set_depth_triangle(0, 0, 0, 0);

    const bool geometry = gte_geometry_correction_enabled() != 0;
    if (!geometry && !s_native_wide_projection_correction) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    prepare_corrected(idx, xs, ys, geometry, depth_wanted);
}

void prepare_texture_triangle(int i0, int i1, int i2) {
    if (g_gr_triangle_state_set) gr_set_perspective_triangle(0, 0, 0, 0);
    // Each call ends in exactly one of the four outcomes, so applied, disabled, no source and
    // failed add up to calls.
    s_pt.texcorr[kCalls]++;
    if (!s_pt.texture_correction_enabled) {
        s_pt.texcorr[kDisabled]++;
        return;
    }
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    if (source == kUnknownSource) {
        s_pt.texcorr[kNoSource]++;
        return;
    }
    const int idx[3] = {i0, i1, i2};
    float q[3];
    for (int k = 0; k < 3; k++) {
        const uint32_t key = psx_gpu_packet_key(source + 4u * static_cast<uint32_t>(idx[k]));
        const uint32_t word = g_gpu.gp0_cmd_buf[idx[k] & 15];
        uint16_t z = 0;
        // One vertex without a depth gives up the whole triangle; the weights were cleared above,
        // so it is drawn without perspective.
        if (!gte_precision_load_word(key, word, nullptr, nullptr, &z) || z == 0) {
            s_pt.texcorr[kFailed]++;
            return;
        }
        float depth = static_cast<float>(z);
        if (z == kClampedDepth) {
            const float unclamped = pgxp_get_unclamped_depth(key, word);
            if (unclamped > 0.0f) depth = unclamped;
        }
        q[k] = 1.0f / depth;
    }
    // Only the ratios of the weights matter, so they are scaled to make the largest 1. Depths
    // 1000, 2000 and 4000 give 0.001, 0.0005 and 0.00025, sent as 1, 0.5 and 0.25.
    float m = q[0];
    if (q[1] > m) m = q[1];
    if (q[2] > m) m = q[2];
    // Written as a negation so that a NaN maximum fails as well as zero.
    if (!(m > 0.0f)) {
        s_pt.texcorr[kFailed]++;
        return;
    }
    s_pt.texcorr[kApplied]++;
    gr_set_perspective_triangle(1, q[0] / m, q[1] / m, q[2] / m);
}

void gpu_texture_correction_set(int on) {
    // Stored before the rederive, which reads it.
    s_pt.texture_correction_enabled = on != 0;
    apply_pgxp_enable();
}

int gpu_texture_correction_enabled(void) { return s_pt.texture_correction_enabled; }

int gpu_texture_correction_hits(void) { return sw_perspective_triangle_count(); }

void gpu_texture_correction_stats(uint64_t *calls, uint64_t *applied, uint64_t *disabled, uint64_t *no_source,
                                  uint64_t *failed) {
    if (calls) *calls = s_pt.texcorr[kCalls];
    if (applied) *applied = s_pt.texcorr[kApplied];
    if (disabled) *disabled = s_pt.texcorr[kDisabled];
    if (no_source) *no_source = s_pt.texcorr[kNoSource];
    if (failed) *failed = s_pt.texcorr[kFailed];
}

void gpu_pgxp_rederive_enable(void) { apply_pgxp_enable(); }

int psx_mod_set_render_projective(int on) {
    s_pt.render_projective = on != 0;
    // Tracking stays on after a mod switches off if the native-wide correction still needs it.
    return pgxp_set_projection_tracking(on || s_native_wide_projection_correction);
}

int gpu_render_projective_begin(void) {
    if (!s_pt.render_projective || s_pt.render_scope) return 1;
    if (!pgxp_projective_scope_begin(&s_pt.render_pgxp_scope)) return 0;
    s_pt.render_scope = 1;
    return 1;
}

void gpu_render_projective_end(void) {
    // Tests the open scope and not the switch, so a scope still gets closed when the switch went
    // off in the middle of a pass.
    if (!s_pt.render_scope) return;
    pgxp_projective_scope_end(&s_pt.render_pgxp_scope);
    s_pt.render_scope = 0;
}

int gpu_render_projective_requested(void) { return s_pt.render_projective; }

// A request alone is not enough: the scope must be open and a render pass active.
int gpu_render_projective_enabled(void) { return s_pt.render_projective && s_pt.render_scope && g_psx_render_pass_active; }

} // extern "C"
