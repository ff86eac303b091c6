// Fixture of the triangle-preparation, widescreen-stage and snapshot
// tests: the recording backend of the GPU core tests, extended by the
// per-triangle state and the wide view; precise vertices planted in the
// precise-geometry layer as the GTE's projection and SWC2 leave them; and
// the widescreen engine back at its start.
#pragma once

#include <cstring>
#include <vector>

#include "diag/debug_server.h"
#include "gpu/gpu_precise_tri.h"
#include "gpu/gpu_ws_stage.h"
#include "gte/gte_precision.h"
#include "gte/pgxp.h"
#include "gte/pgxp_diag.h"
#include "gte/pgxp_lookup.h"
#include "recording_backend.h"
#include "support/ws_engine.h"
#include "widescreen/widescreen.h"

namespace preptest {

struct Weights {
    int enabled;
    float q[3];
};

inline std::vector<Weights> &weights() {
    static std::vector<Weights> w;
    return w;
}

inline const GpuBackendOps *prep_backend() {
    static GpuBackendOps ops = [] {
        GpuBackendOps o = *gputest::recording_backend();
        o.set_precise_triangle = [](int e, int x0, int y0, int x1, int y1, int x2, int y2) {
            gputest::rec("precise", {e, x0, y0, x1, y1, x2, y2});
        };
        o.set_perspective_triangle = [](int e, float q0, float q1, float q2) {
            weights().push_back({e, {q0, q1, q2}});
        };
        o.set_depth_triangle = [](int e, uint32_t, uint32_t, uint32_t) { gputest::rec("depth", {e}); };
        o.wide_set_view = [](int e, int a, int b, int c) { gputest::rec("wide_view", {e, a, b, c}); };
        return o;
    }();
    return &ops;
}

// A precise record of the word at guest address where, made as RTPS and
// an SWC2 of SXY2 make it: 16.16 position, depth, and for a clamped depth
// the unclamped one (kept under preserve projection).
inline void plant(uint32_t where, uint32_t word, int32_t x_fixed, int32_t y_fixed, uint16_t z,
                  float unclamped = 0.0f) {
    if (!pgxp_enabled()) pgxp_set_enabled(1);
    pgxp_gte_push_sxy(x_fixed, y_fixed, static_cast<int16_t>(z), word);
    if (unclamped > 0.0f) {
        pgxp_set_preserve_projection(1);
        pgxp_gte_mark_unclamped(static_cast<uint32_t>(unclamped));
    }
    pgxp_store_gte_reg(where, 14);
}

// The layer's counters when the test installed the fixture: the counters
// run on for the process, so a test reads what it added itself.
inline PGXPStats &stats_at_install() {
    static PGXPStats s;
    return s;
}

// The counters added since the fixture was installed.
inline PGXPStats stats_since_install() {
    PGXPStats st;
    pgxp_get_stats(&st);
    for (int k = 0; k < PGXP_STAT_COUNT; k++) st.n[k] -= stats_at_install().n[k];
    return st;
}

// Vertex and word lookups the GPU asked of the layer.
inline uint64_t lookups() {
    const PGXPStats st = stats_since_install();
    return st.n[PGXP_STAT_LOOKUPS] + st.n[PGXP_STAT_WORD_LOOKUPS];
}

// What the precise-geometry layer recorded of the prepared triangles.
inline uint64_t triangles_noted() {
    const PGXPStats st = stats_since_install();
    return st.n[PGXP_STAT_TRI_PRECISE] + st.n[PGXP_STAT_TRI_PARTIAL] + st.n[PGXP_STAT_TRI_NATIVE];
}

// The counters as the last call of last_precise_class saw them.
inline PGXPStats &stats_last_seen() {
    static PGXPStats s;
    return s;
}

// The counter the last triangle went to (-1 before any).
inline int last_precise_class() {
    PGXPStats st;
    pgxp_get_stats(&st);
    int got = -1;
    for (int k : {PGXP_STAT_TRI_PRECISE, PGXP_STAT_TRI_PARTIAL, PGXP_STAT_TRI_NATIVE})
        if (st.n[k] != stats_last_seen().n[k]) got = k;
    stats_last_seen() = st;
    return got;
}

inline PgxpTriangleDetail last_detail() {
    const PGXPTriangleRecord *ring = nullptr;
    uint32_t cap = 0;
    const uint64_t next = pgxp_tri_ring(&ring, &cap);
    PgxpTriangleDetail d{};
    if (next) std::memcpy(&d, ring[(next - 1) & (cap - 1)].detail, sizeof d);
    return d;
}

inline void install() {
    gr_set_backend_table(prep_backend());
    gpu_set_power_on_video_mode(0);
    gpu_init();
    wstest::reset();
    gpu_ws_stage_reset();
    ws_config.mode = 0;
    s_native_wide_projection_correction = 0;
    s_frame_count = 0;
    gpu_texture_correction_set(0);
    gte_geometry_correction_set(0);
    gputest::calls().clear();
    weights().clear();
    pgxp_get_stats(&stats_at_install());
    stats_last_seen() = stats_at_install();
}

} // namespace preptest
