/* Arming precise geometry for a session: the host's video settings, four
 * environment switches, a mod's pending request, the mods-only setting and
 * netplay resolve once into geometry correction, texture correction, CPU
 * mode and culling, and the tuning values are applied. */
#ifndef PSX_PGXP_SESSION_H
#define PSX_PGXP_SESSION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PGXPSessionRequest {
    int32_t geometry_correction;
    int32_t perspective_texturing;
    int32_t cpu_mode;
    float tolerance;
    int32_t position_fallback;
    int32_t tolerance_set;
    int32_t position_fallback_set;
    int32_t preserve_projection;
    int32_t mod_only;
    int32_t netplay;
} PGXPSessionRequest;

typedef struct PGXPSessionResult {
    int32_t geometry_correction;
    int32_t texture_correction;
    int32_t cpu_mode;
    int32_t culling;
} PGXPSessionResult;

/* What arming saw: the settings as 0/1; the environment values (-1 unset,
 * else 0/1) of PSX_GEOMETRY_CORRECTION, PSX_PERSPECTIVE_TEXTURING,
 * PSX_PGXP_CPU_MODE and PSX_PGXP_CULLING; the mod request with its CPU and
 * culling flags; mods-only and netplay as 0/1. */
typedef struct PGXPSessionReport {
    int32_t setting_geometry_correction;
    int32_t setting_perspective_texturing;
    int32_t setting_cpu_mode;
    int32_t env_geometry_correction;
    int32_t env_perspective_texturing;
    int32_t env_cpu_mode;
    int32_t env_culling;
    int32_t mod_request;
    int32_t mod_request_cpu;
    int32_t mod_request_cull;
    int32_t mod_only;
    int32_t netplay;
} PGXPSessionReport;

/* Consumes the mod request; report may be null. */
PGXPSessionResult psx_pgxp_session_arm(const PGXPSessionRequest *request, PGXPSessionReport *report);
/* Forgets a mod's request. */
void psx_pgxp_session_reset(void);

#ifdef __cplusplus
}
#endif

#endif
