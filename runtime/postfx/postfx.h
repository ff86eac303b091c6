/* The post-effect stages: bloom, the user's preset, FXAA and FXAA HQ, each
 * a parsed "pfx 1" chain with its load state; the mask and depth wants
 * they raise; the live uniforms mods set. The settings (postfx_settings.h)
 * load and drop the user stage and ask for the wants; the present paths
 * run the stages on the OpenGL thread. The renderer installs the hooks
 * these modules need of it. */
#ifndef PSX_POSTFX_H
#define PSX_POSTFX_H

#include "postfx/pfx_chain.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PFX_STAGE_BLOOM = 0, PFX_STAGE_USER = 1, PFX_STAGE_FXAA = 2, PFX_STAGE_FXAA_HQ = 3, PFX_STAGE_COUNT = 4 };

enum { PFX_LIVE_MAX = 16, PFX_STATUS_MAX = 191 };

/* What the post effects ask of the renderer. Without a table (or with a
 * null member) the call does nothing, as when no renderer runs. */
typedef struct PostfxHost {
    /* Takes the render thread into held mode under that label when it runs
     * and the caller neither is it nor holds it, with the VRAM handover
     * that goes with every hold. */
    void (*hold)(const char *label);
    /* The precise-render request: the mask is wanted (the renderer ORs its
     * own precise-geometry switches in). */
    void (*set_mask_request)(int mask_wanted);
    /* Drops the present path's caches so the next presents are redrawn. */
    void (*invalidate_present)(void);
    /* Deletes the stage's GL objects (a new user preset). */
    void (*drop_stage)(int stage);
} PostfxHost;
void postfx_set_host(const PostfxHost *host);
const PostfxHost *postfx_host(void);

/* 1 when the stage's chain is parsed and usable; 0 when it failed, now or
 * earlier (a failed stage stays off until the user stage is reset). */
int pfx_stage_load(int stage);
/* Parsed and not failed. */
int pfx_stage_ready(int stage);
/* The stage's chain (null for a bad index). */
const PfxChain *pfx_stage_chain(int stage);
/* Forgets the user stage: its GL objects, its chain and its flags. */
void pfx_stage_drop_user(void);
/* A pass of the stage did not link: one line, the user status, and the
 * stage stays off. */
void pfx_stage_compile_failed(int stage, const char *pass_name);
/* Sets every uniform of that name in the stage's chain to one value. */
void pfx_stage_set_uniform(int stage, const char *name, float value);

/* Whether any stage may run on a present: bloom above 0, a user preset
 * path, or post AA 1 or 2. */
int postfx_enabled(void);

/* Recomputes the mask and depth wants from the settings; returns the mask
 * want. */
int pfx_mask_wanted_update(void);
int pfx_mask_wanted(void);
int pfx_depth_wanted(void);

/* A live uniform for every pass that declares the name (at most 16). */
void psx_host_set_post_uniform(const char *name, float a, float b, float c, float d);
/* The four values of the live uniform of that name: 1, or 0 when none. */
int pfx_live_uniform_get(const char *name, float out[4]);

/* The user stage's status, as a copy ("" before the first load). */
void pfx_user_status_copy(char *buf, int size);

/* Counters of the effects: chains built, passes that reused their target,
 * bloom runs and post-AA runs. pfx_count adds one (from the renderer's
 * thread); pfx_counter reads one from any thread. */
enum { PFX_COUNT_BUILDS = 0, PFX_COUNT_REUSED, PFX_COUNT_BLOOM_PASSES, PFX_COUNT_PAA_PASSES, PFX_COUNTERS };
void pfx_count(int counter);
uint64_t pfx_counter(int counter);

#ifdef __cplusplus
}

#include <atomic>

struct PfxLiveUniform {
    char name[PFX_NAME_MAX + 1];
    float v[4];
};
/* A copy of the live uniforms; returns their count. */
int pfx_live_uniforms_copy(PfxLiveUniform out[PFX_LIVE_MAX]);
/* Forgets every live uniform (tests and a new session). */
void pfx_live_uniforms_clear();
#endif

#endif
