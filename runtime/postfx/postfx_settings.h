/* The settings of the post effects: post anti-aliasing, bloom strength
 * and threshold, the user's preset and the presentation gamma, with their
 * statistics and debug reports. The host shell applies the saved settings
 * at start and debug handlers change them at run time, from any thread;
 * each value is one atomic word the OpenGL thread reads without a lock. */
#ifndef PSX_POSTFX_SETTINGS_H
#define PSX_POSTFX_SETTINGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PfxBloomReport {
    float strength;
    float threshold;
    uint64_t passes;     /* bloom stage runs */
    uint64_t cpu_samples;
    double cpu_avg_us;
    double gpu_avg_us;
    uint64_t gpu_samples;
    uint64_t reused;     /* passes skipped by reuse on generated frames */
} PfxBloomReport;

/* Every setting back as at process start (the user preset dropped, the
 * live uniforms forgotten, the environment's preset read again), and the
 * renderer's wants recomputed. Called with no post-effect host installed,
 * so no hold is taken. */
void pfx_settings_reset(void);

/* 0 off, 1 FXAA, 2 FXAA HQ; any other mode stores 0. Returns 1. */
int gl_renderer_set_post_aa(int mode);
int gl_renderer_post_aa(void);
uint64_t gl_renderer_post_aa_passes(void);
double gl_renderer_post_aa_gpu_us(void);

/* PSX_BLOOM, when set, replaces the strength; stored within [0, 2].
 * Returns the mask want. */
int gl_renderer_set_bloom(float strength);
float gl_renderer_get_bloom(void);
/* Stores a strength in [0, 2] and a threshold above 0, leaves others
 * alone; fills report (when not null) and resets the timing sums. */
void gl_renderer_bloom_debug(float strength, float threshold, int unused, PfxBloomReport *report);

/* PSX_POST_SHADER, once found, fixes the path for good. Returns the mask
 * want. */
int gl_renderer_set_post_shader(const char *path);
int gl_renderer_post_shader_loaded(void);
/* "path", "status" and "uniforms" as a JSON fragment without braces;
 * returns its length, or 0 (with an empty text) when it does not fit. */
int gl_renderer_post_shader_debug(char *buf, int size);

/* Within [0.5, 3], snapped to 1 near 1; a change redraws the next
 * presents. */
void gl_renderer_set_post_gamma(float gamma);
float gl_renderer_get_post_gamma(void);

/* ---- read by the effects on the OpenGL thread, without a hold ---- */
int pfx_setting_post_aa(void);
float pfx_setting_bloom(void);
float pfx_setting_bloom_thr(void);
/* The user preset path; stable while the render thread runs, since it is
 * written only with the render thread held. */
const char *pfx_setting_user_path(void);

#ifdef __cplusplus
}
#endif

#endif
