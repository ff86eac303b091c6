// The post-effect stages and what they want of the renderer. A stage's
// chain is parsed on first need and kept; a stage that failed stays off,
// and only the user stage is ever reset (a new preset path).
#include "postfx/postfx.h"

#include "gte/gte_projection.h"
#include "postfx/postfx_settings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Both flags at 0 mean the stage has not been tried. A pass that fails to compile leaves parsed at
// 1 and sets failed, so a usable stage needs parsed set and failed clear. The chain starts zeroed
// in static storage, as the chain-filling calls require.
struct PfxStage {
    int parsed;
    int failed;
    PfxChain chain;
};

// The module's state: the stages, the host's table, what the stages want
// of the renderer, the live uniforms behind their spin lock, and the
// effects' counters. The renderer thread reads the wants and bumps the
// counters while the main thread sets them, so those are atomic words.
struct PostfxState {
    PfxStage stages[PFX_STAGE_COUNT];
    char user_status[PFX_STATUS_MAX + 1];
    std::atomic<const PostfxHost *> host{nullptr};
    std::atomic<int> mask_on{0};
    std::atomic<int> depth_on{0};
    PfxLiveUniform live[PFX_LIVE_MAX];
    // Entries below nlive hold distinct names; those at or past it are never read. The table and
    // this count are touched only under live_lock.
    int nlive = 0;
    std::atomic_flag live_lock = ATOMIC_FLAG_INIT;
    std::atomic<uint64_t> counters[PFX_COUNTERS] = {};
};
PostfxState s_pfx;

// Holds the spin lock for one scope, so early returns release it too. It is not recursive: taking
// it twice on one thread would spin forever.
struct LiveLock {
    LiveLock() {
        while (s_pfx.live_lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~LiveLock() { s_pfx.live_lock.clear(std::memory_order_release); }
};

// Indexed by PFX_STAGE_*. The user slot is null because that stage loads from a path instead.
const char *const kBuiltinPreset[PFX_STAGE_COUNT] = {"bloom", nullptr, "fxaa", "fxaa_hq"};

// The member pointer selects needs_mask or needs_depth. A stage not yet parsed reports 0, so its
// needs count only after a load.
bool parsed_needs(int stage, int PfxChain::*flag) {
    const PfxStage &s = s_pfx.stages[stage];
    return s.parsed && s.chain.*flag;
}

} // namespace

extern "C" void postfx_set_host(const PostfxHost *host) { s_pfx.host.store(host); }
extern "C" const PostfxHost *postfx_host(void) { return s_pfx.host.load(); }

// The failed flag is tested before parsed, since a stage whose pass did not compile has both set
// and must still return 0. A repeated call returns from the flags without reading the preset
// again.
extern "C" int pfx_stage_load(int stage) {
    if (stage < 0 || stage >= PFX_STAGE_COUNT) return 0;
    PfxStage &s = s_pfx.stages[stage];
    if (s.failed) return 0;
    if (s.parsed) return 1;
    char msg[256];
    msg[0] = '\0';
    const char *path = pfx_setting_user_path();
    const int ok = stage == PFX_STAGE_USER ? pfx_chain_load_file(path, &s.chain, msg, sizeof msg)
                                           : pfx_chain_builtin(kBuiltinPreset[stage], &s.chain, msg, sizeof msg);
    if (!ok) {
        std::printf("quorvalen: post effect '%s' not loaded: %s\n", stage == PFX_STAGE_USER ? path : "built-in", msg);
        std::fflush(stdout);
        s.failed = 1;
        // "not loaded: " takes 12 characters, and 12 + 179 = 191 = PFX_STATUS_MAX, so a long
        // message is cut to fit with its terminator.
        if (stage == PFX_STAGE_USER)
            std::snprintf(s_pfx.user_status, sizeof s_pfx.user_status, "not loaded: %.179s", msg);
        return 0;
    }
    s.parsed = 1;
    if (stage == PFX_STAGE_USER) {
        std::printf("quorvalen: post shader '%s' (%d passes%s)\n", path, s.chain.pass_count,
                    s.chain.needs_mask ? ", mask" : "");
        std::fflush(stdout);
        std::snprintf(s_pfx.user_status, sizeof s_pfx.user_status, "parsed: %d passes", s.chain.pass_count);
    }
    return 1;
}

// Only reads the flags; it never starts a load.
extern "C" int pfx_stage_ready(int stage) {
    if (stage < 0 || stage >= PFX_STAGE_COUNT) return 0;
    return s_pfx.stages[stage].parsed && !s_pfx.stages[stage].failed;
}

extern "C" const PfxChain *pfx_stage_chain(int stage) {
    if (stage < 0 || stage >= PFX_STAGE_COUNT) return nullptr;
    return &s_pfx.stages[stage].chain;
}

extern "C" void pfx_stage_drop_user(void) {
    const PostfxHost *h = s_pfx.host.load();
    // The hook runs while the chain still exists; the chain's shader texts are released after it.
    if (h && h->drop_stage) h->drop_stage(PFX_STAGE_USER);
    PfxStage &s = s_pfx.stages[PFX_STAGE_USER];
    pfx_chain_free(&s.chain);
    // With both flags cleared, the next pfx_stage_load parses the preset again.
    s.parsed = 0;
    s.failed = 0;
}

extern "C" void pfx_stage_compile_failed(int stage, const char *pass_name) {
    if (stage < 0 || stage >= PFX_STAGE_COUNT) return;
    PfxStage &s = s_pfx.stages[stage];
    std::printf("quorvalen: post effect '%s' pass '%s' did not compile; effect off\n", s.chain.name, pass_name);
    std::fflush(stdout);
    if (stage == PFX_STAGE_USER)
        std::snprintf(s_pfx.user_status, sizeof s_pfx.user_status, "pass '%s' did not compile", pass_name);
    // The chain stays allocated and parsed stays 1; failed alone turns the stage off.
    s.failed = 1;
}

extern "C" void pfx_stage_set_uniform(int stage, const char *name, float value) {
    if (stage < 0 || stage >= PFX_STAGE_COUNT) return;
    pfx_chain_set_uniform(&s_pfx.stages[stage].chain, name, 1, &value);
}

extern "C" int postfx_enabled(void) {
    const int aa = pfx_setting_post_aa();
    return pfx_setting_bloom() > 0.0f || pfx_setting_user_path()[0] != '\0' || aa == 1 || aa == 2;
}

extern "C" int pfx_mask_wanted_update(void) {
    const float bloom = pfx_setting_bloom();
    const int aa = pfx_setting_post_aa();
    const bool user = pfx_setting_user_path()[0] != '\0';
    // This follows the enabled settings rather than the mask, so FXAA alone turns it on even when
    // its chain needs no mask.
    gte_postfx_projection_enable(postfx_enabled());

    const int aa_stage = aa == 1 ? PFX_STAGE_FXAA : (aa == 2 ? PFX_STAGE_FXAA_HQ : -1);
    // Bloom above 0 wants the mask by itself, while depth waits for its parsed chain. With bloom
    // 0.5, the other effects off and the bloom chain unparsed, mask is 1 and depth 0.
    const int mask = bloom > 0.0f || (user && parsed_needs(PFX_STAGE_USER, &PfxChain::needs_mask)) ||
                     (aa_stage >= 0 && parsed_needs(aa_stage, &PfxChain::needs_mask));
    const int depth = (bloom > 0.0f && parsed_needs(PFX_STAGE_BLOOM, &PfxChain::needs_depth)) ||
                      (user && parsed_needs(PFX_STAGE_USER, &PfxChain::needs_depth)) ||
                      (aa_stage >= 0 && parsed_needs(aa_stage, &PfxChain::needs_depth));
    s_pfx.depth_on.store(depth);
    // The exchange returns the previous want, so the hook is called on a change only: 0 to 1 calls
    // it, 1 to 1 does not.
    if (s_pfx.mask_on.exchange(mask) != mask) {
        const PostfxHost *h = s_pfx.host.load();
        if (h && h->set_mask_request) h->set_mask_request(mask);
    }
    return mask;
}

extern "C" int pfx_mask_wanted(void) { return s_pfx.mask_on.load(); }
extern "C" int pfx_depth_wanted(void) { return s_pfx.depth_on.load(); }

extern "C" void psx_host_set_post_uniform(const char *name, float a, float b, float c, float d) {
    // A name over 31 characters is refused rather than cut, as a cut name would no longer match in
    // strcmp.
    if (!name || !name[0] || std::strlen(name) > PFX_NAME_MAX) return;
    const float v[4] = {a, b, c, d};
    // One NaN or infinity rejects the whole call and leaves earlier values in place.
    for (float x : v)
        if (!std::isfinite(x)) return;
    LiveLock lock;
    for (int i = 0; i < s_pfx.nlive; ++i)
        if (std::strcmp(s_pfx.live[i].name, name) == 0) {
            std::memcpy(s_pfx.live[i].v, v, sizeof v);
            return;
        }
    // The search comes first, so a full table still updates known names and drops only new ones.
    if (s_pfx.nlive >= PFX_LIVE_MAX) return;
    PfxLiveUniform &u = s_pfx.live[s_pfx.nlive++];
    std::snprintf(u.name, sizeof u.name, "%s", name);
    std::memcpy(u.v, v, sizeof v);
}

// When the name is not found, out is left untouched.
extern "C" int pfx_live_uniform_get(const char *name, float out[4]) {
    LiveLock lock;
    for (int i = 0; i < s_pfx.nlive; ++i)
        if (std::strcmp(s_pfx.live[i].name, name) == 0) {
            std::memcpy(out, s_pfx.live[i].v, sizeof s_pfx.live[i].v);
            return 1;
        }
    return 0;
}

// One lock covers the whole copy, so no entry is half written. Elements of out past the returned
// count are not filled.
int pfx_live_uniforms_copy(PfxLiveUniform out[PFX_LIVE_MAX]) {
    LiveLock lock;
    std::memcpy(out, s_pfx.live, sizeof(PfxLiveUniform) * static_cast<size_t>(s_pfx.nlive));
    return s_pfx.nlive;
}

void pfx_live_uniforms_clear() {
    LiveLock lock;
    s_pfx.nlive = 0;
}

extern "C" void pfx_count(int counter) {
    // Relaxed order is enough because each counter stands alone and publishes no other data.
    if (counter >= 0 && counter < PFX_COUNTERS) s_pfx.counters[counter].fetch_add(1, std::memory_order_relaxed);
}

extern "C" uint64_t pfx_counter(int counter) {
    return counter >= 0 && counter < PFX_COUNTERS ? s_pfx.counters[counter].load(std::memory_order_relaxed) : 0;
}

extern "C" void pfx_user_status_copy(char *buf, int size) {
    if (!buf || size <= 0) return;
    std::snprintf(buf, static_cast<size_t>(size), "%s", s_pfx.user_status);
}
