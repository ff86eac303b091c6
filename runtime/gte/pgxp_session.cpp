// Session arming of precise geometry. The switches use the shared on/off
// parser, so "off", "no" and "false" mean off as they do everywhere else.
#include "gte/pgxp_session.h"

#include <cstdlib>

#include "gpu/gpu_precise_tri.h"
#include "gte/gte_precision.h"
#include "gte/pgxp.h"
#include "psx_env.h"

namespace {

// Resolves each switch from its sources in a fixed order, then applies the results and the tuning
// values. An environment value of 0 or 1 wins, a mod request comes next, and the host setting
// counts last and only without mod_only. Culling has no host setting and is forced off in some
// sessions.
int env_value(const char *name) { return psx_env_parse_on_off(std::getenv(name)); }

int bit(int32_t v) { return v ? 1 : 0; }

} // namespace

extern "C" {

PGXPSessionResult psx_pgxp_session_arm(const PGXPSessionRequest *request, PGXPSessionReport *report) {
    // A null request acts as all zeros, leaving the environment and a mod able to switch things
    // on.
    const PGXPSessionRequest req = request ? *request : PGXPSessionRequest{};
    const int g = env_value("PSX_GEOMETRY_CORRECTION");
    const int p = env_value("PSX_PERSPECTIVE_TEXTURING");
    const int c = env_value("PSX_PGXP_CPU_MODE");
    const int k = env_value("PSX_PGXP_CULLING");
    int32_t rc = 0, rk = 0;
    // Taking the request consumes it, so a second arm does not see it again.
    const int r = pgxp_mod_request_take(&rc, &rk);
    const bool mods_only = req.mod_only != 0;

    PGXPSessionResult out;
    out.geometry_correction = g >= 0 ? g : bit(r || (req.geometry_correction && !mods_only));
    out.texture_correction = p >= 0 ? p : bit(r || (req.perspective_texturing && !mods_only));
    out.cpu_mode = c >= 0 ? c : bit((r && rc) || (req.cpu_mode && !mods_only));
    // Netplay or disabled geometry correction overrides even PSX_PGXP_CULLING=1.
    if (req.netplay || !out.geometry_correction)
        out.culling = 0;
    else
        out.culling = k >= 0 ? k : bit(r && rk);

    // The set flags let a zeroed request keep 0.5 and 1, while an explicit 0 is still passed on.
    pgxp_set_tolerance(req.tolerance_set ? req.tolerance : 0.5f);
    pgxp_set_position_fallback(req.position_fallback_set ? req.position_fallback : 1);
    pgxp_set_preserve_projection(req.preserve_projection);
    pgxp_set_culling(out.culling);
    gte_geometry_correction_set(out.geometry_correction);
    gpu_texture_correction_set(out.texture_correction);
    pgxp_set_cpu_mode(out.cpu_mode);

    // Holds the inputs, not the resolved switches.
    if (report) {
        *report = PGXPSessionReport{bit(req.geometry_correction), bit(req.perspective_texturing), bit(req.cpu_mode),
                                    g, p, c, k, r, rc, rk, bit(req.mod_only), bit(req.netplay)};
    }
    return out;
}

void psx_pgxp_session_reset(void) { pgxp_mod_request(0, 0, 0); }

} // extern "C"
