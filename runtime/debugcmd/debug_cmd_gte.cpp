// GTE and precise-geometry commands.
#include "debugcmd/debug_handlers.h"

#include <cstdio>

#include "diag/debug_server.h"
#include "gpu/gpu_precise_tri.h"
#include "gte/gte_precision.h"
#include "gte/pgxp.h"
#include "gte/pgxp_diag.h"

// Geometry and texture correction with the precise-geometry counters, in
// the counters' own order.
void handle_geom_correction(int id, const char *) {
    uint64_t calls = 0, applied = 0, disabled = 0, no_source = 0, failed = 0;
    gpu_texture_correction_stats(&calls, &applied, &disabled, &no_source, &failed);
    uint32_t lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    PGXPStats p{};
    pgxp_get_stats(&p);
    static const char *const kNames[PGXP_STAT_COUNT] = {
        "lookups",        "dataflow_hit",  "fallback_hit",        "native",      "value_mismatch", "trunc_reject",
        "tolerance_reject", "depth_only",  "w_valid",             "produced",    "swc2_stores",    "ppp_produced",
        "ppp_window_fallback", "tri_precise", "tri_mixed",        "tri_native",  "rect_bypass",    "rect_partial",
        "nclip_precise",  "nclip_disagree", "nclip_corrected",    "lookups",     "hit",            "untracked",
        "mismatch",       "partial",       "no_z"};
    constexpr int kWordFirst = PGXP_STAT_WORD_LOOKUPS;
    char counters[2048];
    int at = 0;
    for (int i = 0; i < PGXP_STAT_COUNT && at < static_cast<int>(sizeof counters); i++)
        at += std::snprintf(counters + at, sizeof counters - static_cast<size_t>(at), "%s\"%s\":%llu",
                            i == kWordFirst ? ",\"word\":{" : ",", kNames[i], static_cast<unsigned long long>(p.n[i]));
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,\"geometry_vertex_hits\":%u,"
        "\"perspective_triangles\":%d,\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,"
        "\"no_source\":%llu,\"no_depth\":%llu},\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,"
        "\"pgxp\":{\"enabled\":%u,\"cpu_mode\":%u,\"tolerance\":%.3f,\"position_fallback\":%d,"
        "\"preserve_projection\":%d,\"culling\":%d%s}}}",
        id, gte_geometry_correction_enabled(), gpu_texture_correction_enabled(), hits,
        gpu_texture_correction_hits(), static_cast<unsigned long long>(calls),
        static_cast<unsigned long long>(applied), static_cast<unsigned long long>(disabled),
        static_cast<unsigned long long>(no_source), static_cast<unsigned long long>(failed), lookups, unrecorded,
        ambiguous, pgxp_enabled(), pgxp_cpu_mode(), static_cast<double>(pgxp_tolerance()), pgxp_position_fallback(),
        pgxp_preserve_projection(), pgxp_culling(), counters);
}
