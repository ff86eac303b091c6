// The post-effect settings. Each value is one atomic word, so the OpenGL
// thread reads it without a lock; a setter called from another thread
// first holds the render thread, which also keeps the preset path stable
// while the render thread could read it.
#include "postfx/postfx_settings.h"

#include "diag/json_quote.h"
#include "gl/gl_present.h"
#include "postfx/postfx.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The module's state: the settings, the preset path (and whether the
// environment chose it), and the bloom's timing samples. No part of the
// system takes timing samples yet, so the averages read 0.
struct SettingsState {
    std::atomic<int> post_aa{0};
    std::atomic<float> bloom{0.0f};
    std::atomic<float> bloom_thr{0.55f};
    char user_path[1024];
    bool user_env = false;
    std::atomic<uint64_t> bloom_us_n{0};
    std::atomic<double> bloom_us_sum{0.0};
    std::atomic<uint64_t> bloom_gus_n{0};
    std::atomic<double> bloom_gus_sum{0.0};
};
SettingsState s_set;

// The gamma lives with the present paths, which read it on every present.
std::atomic_ref<float> present_gamma() { return std::atomic_ref<float>(gl_present_gamma()); }

void hold(const char *label) {
    const PostfxHost *h = postfx_host();
    if (h && h->hold) h->hold(label);
}

float clamp_bloom(float strength) { return strength >= 0.0f ? std::fmin(strength, 2.0f) : 0.0f; }

} // namespace

extern "C" void pfx_settings_reset(void) {
    pfx_stage_drop_user();
    pfx_live_uniforms_clear();
    std::destroy_at(&s_set);
    std::construct_at(&s_set);
    present_gamma().store(1.0f);
    pfx_mask_wanted_update();
}

extern "C" int gl_renderer_set_post_aa(int mode) {
    hold("post_aa");
    s_set.post_aa.store(static_cast<unsigned>(mode) < 3u ? mode : 0);
    // The projection is published for the post-AA chains too.
    pfx_mask_wanted_update();
    return 1;
}

extern "C" int gl_renderer_post_aa(void) {
    hold("post_aa");
    return s_set.post_aa.load();
}

extern "C" uint64_t gl_renderer_post_aa_passes(void) {
    hold("post_aa_stats");
    return pfx_counter(PFX_COUNT_PAA_PASSES);
}

extern "C" double gl_renderer_post_aa_gpu_us(void) { return 0.0; }

extern "C" int gl_renderer_set_bloom(float strength) {
    hold("set_bloom");
    const char *env = std::getenv("PSX_BLOOM");
    if (env && env[0]) strength = static_cast<float>(std::strtod(env, nullptr));
    s_set.bloom.store(clamp_bloom(strength)); // a NaN compares false and stores 0
    return pfx_mask_wanted_update();
}

extern "C" float gl_renderer_get_bloom(void) { return s_set.bloom.load(); }

extern "C" void gl_renderer_bloom_debug(float strength, float threshold, int, PfxBloomReport *report) {
    hold("bloom_debug");
    if (strength >= 0.0f && strength <= 2.0f) {
        s_set.bloom.store(strength);
        pfx_mask_wanted_update();
    }
    if (threshold > 0.0f) s_set.bloom_thr.store(threshold);
    if (!report) return;
    const uint64_t cn = s_set.bloom_us_n.exchange(0), gn = s_set.bloom_gus_n.exchange(0);
    const double cs = s_set.bloom_us_sum.exchange(0.0), gs = s_set.bloom_gus_sum.exchange(0.0);
    report->strength = s_set.bloom.load();
    report->threshold = s_set.bloom_thr.load();
    report->passes = pfx_counter(PFX_COUNT_BLOOM_PASSES);
    report->cpu_samples = cn;
    report->cpu_avg_us = cn ? cs / static_cast<double>(cn) : 0.0;
    report->gpu_avg_us = gn ? gs / static_cast<double>(gn) : 0.0;
    report->gpu_samples = gn;
    report->reused = pfx_counter(PFX_COUNT_REUSED);
}

extern "C" int gl_renderer_set_post_shader(const char *path) {
    hold("post_shader");
    if (!s_set.user_env) {
        if (const char *env = std::getenv("PSX_POST_SHADER")) {
            // The environment's preset replaces whatever an earlier call
            // loaded, so the stage is parsed afresh from its path.
            pfx_stage_drop_user();
            std::snprintf(s_set.user_path, sizeof s_set.user_path, "%s", env);
            s_set.user_env = true;
        } else {
            pfx_stage_drop_user();
            std::snprintf(s_set.user_path, sizeof s_set.user_path, "%s", path ? path : "");
        }
    }
    if (s_set.user_path[0]) pfx_stage_load(PFX_STAGE_USER);
    return pfx_mask_wanted_update();
}

extern "C" int gl_renderer_post_shader_loaded(void) {
    hold("post_shader");
    return pfx_stage_ready(PFX_STAGE_USER);
}

extern "C" int gl_renderer_post_shader_debug(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    hold("post_shader_debug");
    PfxLiveUniform live[PFX_LIVE_MAX];
    const int n = pfx_live_uniforms_copy(live);
    char status[PFX_STATUS_MAX + 1];
    pfx_user_status_copy(status, sizeof status);
    std::string out = "\"path\":";
    json_append_quoted(out, s_set.user_path);
    out += ",\"status\":";
    json_append_quoted(out, status);
    out += ",\"uniforms\":{";
    for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        json_append_quoted(out, live[i].name);
        char values[128];
        std::snprintf(values, sizeof values, ":[%.9g,%.9g,%.9g,%.9g]", static_cast<double>(live[i].v[0]),
                      static_cast<double>(live[i].v[1]), static_cast<double>(live[i].v[2]),
                      static_cast<double>(live[i].v[3]));
        out += values;
    }
    out += '}';
    if (out.size() + 1 > static_cast<size_t>(size)) {
        buf[0] = '\0';
        return 0;
    }
    std::memcpy(buf, out.c_str(), out.size() + 1);
    return static_cast<int>(out.size());
}

extern "C" void gl_renderer_set_post_gamma(float gamma) {
    hold("set_post_gamma");
    if (!std::isfinite(gamma)) gamma = 1.0f;
    if (gamma < 0.5f) gamma = 0.5f;
    if (gamma > 3.0f) gamma = 3.0f;
    if (std::fabs(gamma - 1.0f) < 0.005f) gamma = 1.0f;
    if (gamma == present_gamma().load()) return;
    present_gamma().store(gamma);
    const PostfxHost *h = postfx_host();
    if (h && h->invalidate_present) h->invalidate_present();
}

extern "C" float gl_renderer_get_post_gamma(void) { return present_gamma().load(); }

extern "C" int pfx_setting_post_aa(void) { return s_set.post_aa.load(); }
extern "C" float pfx_setting_bloom(void) { return s_set.bloom.load(); }
extern "C" float pfx_setting_bloom_thr(void) { return s_set.bloom_thr.load(); }
extern "C" const char *pfx_setting_user_path(void) { return s_set.user_path; }
