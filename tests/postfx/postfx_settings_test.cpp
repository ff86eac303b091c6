// The post-effect settings: their stored ranges, the hold each one takes,
// the user preset's load and status, the gamma snap and the debug JSON.
#include "postfx/postfx_settings.h"

#include "gl/gl_present.h"
#include "postfx/postfx.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the settings code asked of its host, kept in call order, so a test can check how often each
// callback ran as well as what it was given.
struct HostLog {
    std::vector<std::string> holds;
    std::vector<int> mask_requests;
    int invalidations = 0;
    std::vector<int> drops;
};
// Global because the callbacks below are plain function pointers: their lambdas capture nothing
// and have no other way to reach the log.
HostLog g_log;

// The lambdas are matched to the members of PostfxHost by position, so their order has to follow
// that struct: hold, mask request, invalidate, drop.
const PostfxHost kHost = {
    [](const char *label) { g_log.holds.emplace_back(label); },
    [](int wanted) { g_log.mask_requests.push_back(wanted); },
    [] { ++g_log.invalidations; },
    [](int stage) { g_log.drops.push_back(stage); },
};

class PostfxSettings : public qvtest::TempDirTest {
protected:
    // The settings outlive a single test, so they are reset first. The log is cleared after that
    // and before the host goes in, so a test counts its own calls only.
    void SetUp() override {
        pfx_settings_reset();
        g_log = HostLog{};
        postfx_set_host(&kHost);
    }
    // Detaches the host so that settings calls made after this test no longer write into g_log.
    void TearDown() override { postfx_set_host(nullptr); }
    // Returns the full path, which the tests both pass to the setter and expect back in messages
    // and status.
    std::string put(const std::string &name, const std::string &text) {
        return tmp.write(name, std::vector<uint8_t>(text.begin(), text.end())).string();
    }
};

// A null label marks a getter that must finish without taking the hold. Both bloom_debug values
// are -1, outside their ranges, so that row stores nothing.
TEST_F(PostfxSettings, EveryOperationTakesItsHoldAndTheGettersNone) {
    PfxBloomReport report{};
    char buf[256];
    const struct {
        const char *label;
        // The report and the buffer come in as arguments because a lambda that captures could not
        // convert to this pointer type.
        void (*call)(PfxBloomReport *, char *);
    } rows[] = {
        {"post_aa", [](PfxBloomReport *, char *) { gl_renderer_set_post_aa(1); }},
        {"post_aa", [](PfxBloomReport *, char *) { gl_renderer_post_aa(); }},
        {"post_aa_stats", [](PfxBloomReport *, char *) { gl_renderer_post_aa_passes(); }},
        {"set_bloom", [](PfxBloomReport *, char *) { gl_renderer_set_bloom(0.5f); }},
        {"bloom_debug", [](PfxBloomReport *r, char *) { gl_renderer_bloom_debug(-1, -1, 0, r); }},
        {"post_shader", [](PfxBloomReport *, char *) { gl_renderer_set_post_shader(""); }},
        {"post_shader", [](PfxBloomReport *, char *) { gl_renderer_post_shader_loaded(); }},
        {"post_shader_debug", [](PfxBloomReport *, char *b) { gl_renderer_post_shader_debug(b, 256); }},
        {"set_post_gamma", [](PfxBloomReport *, char *) { gl_renderer_set_post_gamma(1.5f); }},
        {nullptr, [](PfxBloomReport *, char *) { gl_renderer_get_bloom(); }},
        {nullptr, [](PfxBloomReport *, char *) { gl_renderer_get_post_gamma(); }},
        {nullptr, [](PfxBloomReport *, char *) { gl_renderer_post_aa_gpu_us(); }},
    };
    for (const auto &r : rows) {
        // Cleared for each row, so a size of 1 below means exactly one hold for this call.
        g_log.holds.clear();
        r.call(&report, buf);
        if (r.label) {
            // Has to be an ASSERT: with an empty log, reading holds[0] would be out of bounds.
            ASSERT_EQ(g_log.holds.size(), 1u) << r.label;
            EXPECT_EQ(g_log.holds[0], r.label);
        } else {
            EXPECT_TRUE(g_log.holds.empty());
        }
    }
}

// An unknown mode turns the effect off instead of going to the nearest valid one: 3 and 7 store 0,
// not 2. The setter still returns 1 for them.
TEST_F(PostfxSettings, PostAaStoresOnlyItsThreeModes) {
    const struct {
        int mode, stored;
    } rows[] = {{2, 2}, {1, 1}, {7, 0}, {3, 0}, {-1, 0}, {0, 0}};
    for (const auto &r : rows) {
        EXPECT_EQ(gl_renderer_set_post_aa(r.mode), 1);
        EXPECT_EQ(gl_renderer_post_aa(), r.stored) << r.mode;
    }
    EXPECT_EQ(gl_renderer_post_aa_passes(), 0u);
    EXPECT_EQ(gl_renderer_post_aa_gpu_us(), 0.0);
}

// Out-of-range strengths are clamped, 5 to 2 and -1 to 0, while NaN, which fails every ordered
// comparison, ends as 0. The setter returns whether the mask is wanted, here 1 for a stored
// strength above 0. The five rows make three requests: 5 asks for the mask, 1.25 changes nothing,
// -1 drops it, NaN changes nothing, 2 asks again.
TEST_F(PostfxSettings, BloomIsKeptWithinItsRangeAndRaisesTheMaskOnChange) {
    const struct {
        float strength, stored;
        int mask;
    } rows[] = {{5.0f, 2.0f, 1}, {1.25f, 1.25f, 1}, {-1.0f, 0.0f, 0}, {NAN, 0.0f, 0}, {2.0f, 2.0f, 1}};
    for (const auto &r : rows) {
        EXPECT_EQ(gl_renderer_set_bloom(r.strength), r.mask);
        EXPECT_EQ(gl_renderer_get_bloom(), r.stored);
    }
    // The request follows changes of the want only.
    EXPECT_EQ(g_log.mask_requests, (std::vector<int>{1, 0, 1}));

    // While the variable is set its value wins over every argument here, so even 0 and -4 leave
    // bloom on at 0.5.
    qvtest::ScopedEnv env("PSX_BLOOM", "0.5");
    for (float any : {0.0f, 2.0f, -4.0f}) {
        gl_renderer_set_bloom(any);
        EXPECT_EQ(gl_renderer_get_bloom(), 0.5f);
    }
}

// Unlike the setter, this call ignores a value out of range instead of clamping it: 3 leaves the
// strength at 1. Each value is judged separately, and 0 is a valid strength but not a valid
// threshold.
TEST_F(PostfxSettings, BloomReportStoresOnlyValuesInRangeAndAlwaysReports) {
    gl_renderer_set_bloom(1.0f);
    PfxBloomReport report{};
    gl_renderer_bloom_debug(3.0f, 0.0f, 0, &report);
    EXPECT_EQ(gl_renderer_get_bloom(), 1.0f);
    EXPECT_EQ(report.strength, 1.0f);
    EXPECT_EQ(report.threshold, 0.55f);
    EXPECT_EQ(report.passes, 0u);
    EXPECT_EQ(report.cpu_samples, 0u);
    EXPECT_EQ(report.cpu_avg_us, 0.0);
    EXPECT_EQ(report.gpu_avg_us, 0.0);

    // A strength of 0 counts as in range, so it is stored and also withdraws the mask.
    gl_renderer_bloom_debug(0.0f, 0.8f, 0, &report);
    EXPECT_EQ(report.strength, 0.0f);
    EXPECT_EQ(report.threshold, 0.8f);
    EXPECT_EQ(pfx_mask_wanted(), 0);
    // The report is optional. The strength is stored without it, and the refused -2 keeps the
    // earlier threshold of 0.8.
    gl_renderer_bloom_debug(1.5f, -2.0f, 0, nullptr);
    EXPECT_EQ(gl_renderer_get_bloom(), 1.5f);
    EXPECT_EQ(pfx_setting_bloom_thr(), 0.8f);
}

// The invalidation counts are cumulative, so the rows depend on their order. 1.004 and 0.996 snap
// to 1, which is no change when 1 is already stored. Infinity and NaN go back to 1 rather than to
// an end of the range.
TEST_F(PostfxSettings, GammaSnapsToItsRangeAndRedrawsOnlyOnChange) {
    const struct {
        float gamma, stored;
        int invalidations;
    } rows[] = {{1.004f, 1.0f, 0}, {10.0f, 3.0f, 1}, {10.0f, 3.0f, 1}, {0.1f, 0.5f, 2},
                {INFINITY, 1.0f, 3}, {0.996f, 1.0f, 3}, {2.2f, 2.2f, 4}, {2.2f, 2.2f, 4}, {NAN, 1.0f, 5}};
    for (const auto &r : rows) {
        gl_renderer_set_post_gamma(r.gamma);
        EXPECT_EQ(gl_renderer_get_post_gamma(), r.stored) << r.gamma;
        EXPECT_EQ(gl_present_gamma(), r.stored) << "the present paths draw with it";
        EXPECT_EQ(g_log.invalidations, r.invalidations) << r.gamma;
    }
}

// No GL runs here, so a good preset gets no further than "parsed". The setter returns whether the
// mask is wanted, not whether the load worked, and that is why the loaded flag is checked
// separately.
TEST_F(PostfxSettings, AUserPresetLoadsAtOnceAndAnEmptyPathUnloadsIt) {
    put("sh.glsl", "void main() { o = texture(u_m, v_uv); }\n");
    const std::string good = put("glow.pfx", "pfx 1\npass a\nshader sh.glsl\ninput u_m mask\n");
    const std::string bad = put("bad.pfx", "pfx 1\n");

    testing::internal::CaptureStdout();
    EXPECT_EQ(gl_renderer_set_post_shader(good.c_str()), 1); // the preset reads the mask
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quorvalen: post shader '" + good + "' (1 passes, mask)\n");
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 1);
    EXPECT_EQ(std::string(pfx_setting_user_path()), good);
    char status[192];
    pfx_user_status_copy(status, sizeof status);
    EXPECT_STREQ(status, "parsed: 1 passes");

    testing::internal::CaptureStdout();
    EXPECT_EQ(gl_renderer_set_post_shader(bad.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quorvalen: post effect '" + bad + "' not loaded: line 1: no passes\n");
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    pfx_user_status_copy(status, sizeof status);
    EXPECT_STREQ(status, "not loaded: line 1: no passes");
    // A failed preset is not parsed again until it is set anew.
    testing::internal::CaptureStdout();
    EXPECT_EQ(pfx_stage_load(PFX_STAGE_USER), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_EQ(gl_renderer_set_post_shader(good.c_str()), 1);
    EXPECT_EQ(gl_renderer_set_post_shader(""), 0);
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    EXPECT_EQ(pfx_stage_chain(PFX_STAGE_USER)->pass_count, 0);
    // One entry per change: the good preset wants the mask, the bad one drops it, the good one
    // wants it again and the empty path drops it.
    EXPECT_EQ(g_log.mask_requests, (std::vector<int>{1, 0, 1, 0}));
    // Every new path first lets the renderer delete the old preset's objects.
    EXPECT_EQ(g_log.drops, (std::vector<int>{PFX_STAGE_USER, PFX_STAGE_USER, PFX_STAGE_USER, PFX_STAGE_USER}));
}

// The variable is present only for the first call, yet its preset stays in force after the block
// ends, against both a null path and another file. The pass names "a" and "b" tell which preset
// was parsed.
TEST_F(PostfxSettings, TheEnvironmentsPresetFixesThePathForGood) {
    put("sh.glsl", "void main() { o = vec4(1.0); }\n");
    const std::string envp = put("env.pfx", "pfx 1\npass a\nshader sh.glsl\n");
    const std::string other = put("other.pfx", "pfx 1\npass b\nshader sh.glsl\n");
    testing::internal::CaptureStdout();
    {
        qvtest::ScopedEnv env("PSX_POST_SHADER", envp.c_str());
        gl_renderer_set_post_shader(other.c_str());
    }
    gl_renderer_set_post_shader(nullptr);
    gl_renderer_set_post_shader(other.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(pfx_setting_user_path()), envp);
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 1);
    EXPECT_STREQ(pfx_stage_chain(PFX_STAGE_USER)->passes[0].name, "a");
}

// The name holds a quote, a backslash and a control character, each of which JSON must escape. The
// preset has no passes, so the path and the reason are reported even for a failed load.
TEST_F(PostfxSettings, TheDebugFragmentEscapesItsStringsAndFitsOrIsEmpty) {
    const std::string odd = put("q\"b\\s\x01.pfx", "pfx 1\n");
    testing::internal::CaptureStdout();
    gl_renderer_set_post_shader(odd.c_str());
    testing::internal::GetCapturedStdout();
    psx_host_set_post_uniform("u_gain", 0.1f, 2.0f, -3.5f, 1e-9f);
    // Setting a name again overwrites its entry, so three calls leave two uniforms.
    psx_host_set_post_uniform("u_gain", 0.25f, 2.0f, -3.5f, 1e-9f); // replaces
    psx_host_set_post_uniform("u_off", 1.0f, 0.0f, 0.0f, 0.0f);

    char buf[2048];
    const int n = gl_renderer_post_shader_debug(buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf));
    EXPECT_NE(std::string(buf).find("q\\\"b\\\\s\\u0001.pfx"), std::string::npos) << buf;
    // The output is only a list of members without outer braces, so they are added here to make it
    // parse.
    const auto j = nlohmann::json::parse("{" + std::string(buf) + "}");
    EXPECT_EQ(j["path"], odd);
    EXPECT_EQ(j["status"], "not loaded: line 1: no passes");
    ASSERT_EQ(j["uniforms"].size(), 2u);
    // "%.9g" gives every float back exactly.
    EXPECT_EQ(j["uniforms"]["u_gain"].get<std::vector<float>>(), (std::vector<float>{0.25f, 2.0f, -3.5f, 1e-9f}));

    // Text that does not fit is dropped whole, not cut: n bytes hold the characters but not the
    // terminator, so the result is empty, while n + 1 is just enough.
    EXPECT_EQ(gl_renderer_post_shader_debug(buf, n), 0); // no room for the NUL
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(gl_renderer_post_shader_debug(buf, n + 1), n);
    EXPECT_EQ(gl_renderer_post_shader_debug(nullptr, 64), 0);
    EXPECT_EQ(gl_renderer_post_shader_debug(buf, 0), 0);
}

// A name may have 31 characters, which makes 32 bytes with the terminator. One infinite or NaN
// component refuses the whole uniform.
TEST_F(PostfxSettings, LiveUniformsRefuseBadNamesAndValuesAndStopAtSixteen) {
    psx_host_set_post_uniform(nullptr, 1, 1, 1, 1);
    psx_host_set_post_uniform("", 1, 1, 1, 1);
    psx_host_set_post_uniform(std::string(32, 'n').c_str(), 1, 1, 1, 1);
    psx_host_set_post_uniform("u_inf", 1, INFINITY, 1, 1);
    psx_host_set_post_uniform("u_nan", NAN, 1, 1, 1);
    PfxLiveUniform live[PFX_LIVE_MAX];
    EXPECT_EQ(pfx_live_uniforms_copy(live), 0);
    psx_host_set_post_uniform(std::string(31, 'n').c_str(), 1, 1, 1, 1);
    // The 31-character name already holds the first of the sixteen slots, so u0 to u14 fill the
    // rest and u15 to u19 are refused without displacing an entry.
    for (int i = 0; i < 20; ++i) psx_host_set_post_uniform(("u" + std::to_string(i)).c_str(), float(i), 0, 0, 0);
    ASSERT_EQ(pfx_live_uniforms_copy(live), PFX_LIVE_MAX);
    EXPECT_EQ(std::string(live[0].name), std::string(31, 'n'));
    EXPECT_STREQ(live[15].name, "u14");
}

} // namespace
