// The built-in mods against recording fakes of the host's setters: each
// plugin activated through a committed plan reads its feature's options
// and asks the host for what they say; the request parsers; the bundled
// manifests the program ships.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mod_runtime_fixture.h"
#include "mods/mod_builtin.h"
#include "mods/mod_options.h"
#include "video/host_look.h"
#include "video/video_ports.h"

namespace {

using namespace modrttest;

// Every setter call as "name(a,b)".
std::vector<std::string> g_calls;
// The default -999 for b stands for "no second argument": note("aa", 1) records "aa(1)", while
// note("disc", 0, 32) records "disc(0,32)". A setter that really passed -999 as its second value
// would lose it from the text.
void note(const char *name, long a, long b = -999) {
    g_calls.push_back(std::string(name) + "(" + std::to_string(a) + (b == -999 ? "" : "," + std::to_string(b)) +
                      ")");
}
// The fakes that return int use the comma operator to record the call and answer 1 in one
// expression.
int f_disc(unsigned a, unsigned b) { return note("disc", a, b), 1; }
int f_load(unsigned a, unsigned b) { return note("load", a, b), 1; }
// Three arguments go into a two-number record, so c and k share the second one as c * 10 + k:
// geometry(1,10) means e = 1, c = 1, k = 0. The digits stay readable as long as k is below 10.
void f_geometry(int e, int c, int k) { note("geometry", e, c * 10 + k); }
// The path is dropped and a constant 1 recorded, so a test can see that a bezel was asked for but
// not which image. f_pack leaves its path out in the same way and keeps its two flags.
int f_bezel(const char *) { return note("bezel", 1), 1; }
int f_ram(int on) { return note("ram8", on), 1; }
int f_pack(const char *, int r, int d) { return note("pack", r, d), 1; }
int f_fixed(unsigned a, unsigned b) { return note("fixed", a, b), 1; }
int f_adaptive(unsigned a, unsigned b) { return note("adaptive", a, b), 1; }
int f_aa(unsigned m) { return note("aa", m), 1; }
int f_interp(unsigned r) { return note("interp", r), 1; }
int f_blend(unsigned b) { return note("blend", b), 1; }
int f_source(unsigned s) { return note("source", s), 1; }
// Holds the last value given to the applier. Nothing sets it back between tests, so it means
// something only right after a change that is expected to reach the applier.
int32_t g_applied = 0;
int f_resolution_applier(int32_t r) { return g_applied = r, 1; }
// A running count, because the live applier takes no argument to record. The test that reads it
// zeroes it first.
int g_live_applied = 0;
void f_live_applier() { g_live_applied++; }

// Flattens the pending host-enhancement requests into one string, in a fixed order whatever order
// they were made in. A kind that was not requested adds nothing, so an empty string means no
// request at all, and comparing the whole string also catches a stray request of another kind.
std::string requests() {
    PsxHostEnhRequest r{};
    psx_host_enh_requests(&r);
    std::string s;
    if (r.crt_requested)
        s += "crt(" + std::to_string(r.crt_screen_kind) + "," + std::to_string(r.crt_scanlines) + "," +
             std::to_string(r.crt_scanline_strength) + ")";
    if (r.image_requested)
        s += "image(" + std::to_string(r.image_smoothing) + "," + std::to_string(r.image_texture_filter) + "," +
             std::to_string(r.image_fmv_filter) + ")";
    if (r.audio_requested) s += "audio";
    if (r.rewind_requested)
        s += "rewind(" + std::to_string(r.rewind_depth) + "," + std::to_string(r.rewind_interval) + ")";
    if (r.resolution_requested) s += "resolution(" + std::to_string(r.resolution) + ")";
    return s;
}

// Runs the real built-in plugins against the fakes above. SetUp swaps the setters, run() takes one
// generated package through commit and activation, and the tests then read g_calls and requests()
// for what the plugin did.
class ModBuiltins : public ModRuntimeTest {
protected:
    void SetUp() override {
        ModRuntimeTest::SetUp();
        // The registry is emptied before the built-ins are registered, so each test starts from
        // that set alone, whatever plugins an earlier test registered.
        mod_clear_plugins_for_tests();
        mod_builtin_register_all();
        ModBuiltinSetters &s = mod_builtin_setters();
        // The setters are filled by position, the video ones in the nested braces. Several fakes
        // share a signature (f_disc, f_load, f_fixed and f_adaptive, for example), so two in the
        // wrong order would still compile and show up only as wrong names in the recorded calls.
        s = {f_geometry, f_ram, f_pack, {f_disc, f_load, f_bezel, f_fixed, f_adaptive, f_aa, f_interp, f_blend, f_source}};
        g_calls.clear();
        psx_host_enh_reset();
    }
    // Setters, requests and appliers belong to the process and not to the fixture, so they are put
    // back here. Otherwise a later test would still call into these fakes or find a request it
    // never made.
    void TearDown() override {
        mod_builtin_setters_reset();
        psx_host_enh_reset();
        psx_host_enh_set_resolution_applier(nullptr);
        psx_host_enh_set_live_applier(nullptr);
        ModRuntimeTest::TearDown();
    }
    // A package of that id with one feature and its plugin, each option a
    // choice whose only value is the one given; committed and activated.
    void run(const std::string &package_id, const std::string &feature_id, const std::string &plugin,
             const std::vector<std::pair<std::string, std::string>> &options) {
        // A test may call run() many times, so the previous case's package and state are deleted
        // first. The error_code overload keeps a failed removal from throwing.
        std::error_code ec;
        fs::remove_all(root(), ec);
        std::string body = feature(feature_id) + "\n[[plugin]]\nfeature = \"" + feature_id + "\"\nid = \"" + plugin +
                           "\"\n";
        // The keys of an option have to come before its [[option.choice]] table, because in TOML
        // that table attaches to the latest [[option]] and later keys would belong to the choice.
        // All values are strings here, "true" and "0" included. As each one is also the default,
        // the plugin reads it without a saved choice.
        for (const auto &[id, value] : options)
            body += "\n[[option]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
                    "\"\ntype = \"choice\"\ndefault = \"" + value + "\"\n\n[[option.choice]]\nvalue = \"" + value +
                    "\"\nlabel = \"v\"\n";
        package(package_id, manifest(package_id, "", body));
        select({package_id + "/" + feature_id});
        std::string why;
        // The ASSERT macros return from run() and not from the test that called it, so after a
        // failure here the caller still goes on to its own comparisons.
        ASSERT_TRUE(init({}, kGame, &why)) << why;
        ASSERT_TRUE(mod_runtime_commit({}, &why, true)) << why;
        // With exactly one plugin in the plan, whatever is recorded during activation comes from
        // the plugin under test.
        ASSERT_EQ(mods().committed.plugins.size(), 1u);
        // Cleared after the commit and right before activation, so the records hold what
        // activation did and nothing from init or the commit.
        g_calls.clear();
        psx_host_enh_reset();
        mod_runtime_activate_plugins();
    }
};

// Besides plain values the table pins the fallbacks. An instant budget of 0 becomes 32 and a
// missing multiplier 4; "3x" is no fast-loading multiplier and gives 4 as well. Scanline strengths
// "0" and "101" become 50 while "75" is kept, and a rewind interval of "2" becomes 15 while "8" is
// kept. Resolution "9x" is encoded as -109, that is -100 - 9, and the unknown "12k" falls back to
// -104. Smooth motion passes on a rate of 120 but turns 90 into 0.
TEST_F(ModBuiltins, EachPluginAsksTheHostForWhatItsOptionsSay) {
    struct Case {
        const char *package, *feature, *plugin;
        // An empty list gives a manifest with no options at all, so the row shows the plugin's own
        // defaults, such as disc(4,0) for CD speed.
        std::vector<std::pair<std::string, std::string>> options;
        std::string calls;    // setter calls, joined
        std::string requests; // host-enhancement requests
    } cases[] = {
        {"psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed", {{"instant", "true"}, {"instant_budget", "0"}},
         "disc(0,32)", ""},
        {"psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed", {{"instant", "true"}, {"instant_budget", "7"}},
         "disc(0,7)", ""},
        {"psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed", {{"multiplier", "6"}}, "disc(6,0)", ""},
        {"psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed", {}, "disc(4,0)", ""},
        {"psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading", {{"multiplier", "3x"}}, "load(4,0)", ""},
        {"psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading", {{"multiplier", "8"}}, "load(8,0)", ""},
        {"psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading", {{"uncapped", "true"}}, "load(0,0)", ""},
        {"psx.enhancement.pgxp", "pgxp", "psx.pgxp", {{"cpu_mode", "true"}, {"culling", "1"}}, "geometry(1,10)", ""},
        {"psx.enhancement.8mb-ram", "8mb-ram", "psx.8mb-ram", {}, "ram8(1)", ""},
        {"psx.enhancement.hd-textures", "hd-textures", "psx.hd-textures", {}, "pack(1,0)", ""},
        {"psx.enhancement.hd-textures", "hd-textures", "psx.hd-textures",
         {{"replacements", "false"}, {"dump", "true"}}, "pack(0,1)", ""},
        {"psx.enhancement.crt-filter", "crt-filter", "psx.crt-filter",
         {{"screen_model", "trinitron"}, {"scanlines", "on"}, {"scanline_strength", "0"}}, "", "crt(3,1,50)"},
        {"psx.enhancement.crt-filter", "crt-filter", "psx.crt-filter", {{"scanline_strength", "101"}}, "",
         "crt(-1,-1,50)"},
        {"psx.enhancement.crt-filter", "crt-filter", "psx.crt-filter", {{"scanline_strength", "75"}}, "",
         "crt(-1,-1,75)"},
        {"psx.enhancement.image-filtering", "image-filtering", "psx.image-filtering",
         {{"smoothing", "sharp"}, {"texture_filtering", "xbr"}, {"fmv_filtering", "bicubic"}}, "", "image(0,3,3)"},
        {"psx.enhancement.enhanced-audio", "enhanced-audio", "psx.enhanced-audio", {}, "", "audio"},
        {"psx.feature.rewind", "rewind", "psx.rewind", {{"buffer", "150"}, {"interval", "15"}}, "", "rewind(150,15)"},
        {"psx.feature.rewind", "rewind", "psx.rewind", {{"interval", "2"}}, "", "rewind(50,15)"},
        {"psx.feature.rewind", "rewind", "psx.rewind", {{"interval", "8"}}, "", "rewind(50,8)"},
        {"psx.enhancement.internal-resolution", "internal-resolution", "psx.internal-resolution",
         {{"resolution", "9x"}}, "", "resolution(-109)"},
        {"psx.enhancement.internal-resolution", "internal-resolution", "psx.internal-resolution",
         {{"resolution", "12k"}}, "", "resolution(-104)"},
        {"psx.enhancement.internal-resolution", "internal-resolution", "psx.internal-resolution",
         {{"resolution", "default"}}, "", "resolution(0)"},
        {"tovalin.qol", "widescreen", "tovalin.widescreen.fit21", {}, "fixed(16,9) adaptive(21,9)", ""},
        {"tovalin.qol", "loading", "tovalin.loading.cd2x", {}, "disc(2,0)", ""},
        {"tovalin.qol", "anti-aliasing", "tovalin.visual.anti-aliasing", {{"mode", "fxaa"}}, "aa(1)", ""},
        {"tovalin.qol", "anti-aliasing", "tovalin.visual.anti-aliasing", {{"mode", "fxaa_hq"}}, "aa(2)", ""},
        {"tovalin.qol", "anti-aliasing", "tovalin.visual.anti-aliasing", {{"mode", "off"}}, "aa(0)", ""},
        {"tovalin.qol", "anti-aliasing", "tovalin.visual.anti-aliasing", {}, "aa(1)", ""},
        {"tovalin.qol", "smooth-motion", "tovalin.presentation.smooth-motion", {{"output-rate", "120"}},
         "source(1) blend(1) interp(120)", ""},
        {"tovalin.qol", "smooth-motion", "tovalin.presentation.smooth-motion", {{"output-rate", "90"}},
         "source(1) blend(1) interp(0)", ""},
    };
    for (const Case &c : cases) {
        // Several rows share a plugin, so the expected text is added to the trace to tell which
        // row failed.
        SCOPED_TRACE(std::string(c.plugin) + " " + c.calls + c.requests);
        run(c.package, c.feature, c.plugin, c.options);
        std::string calls;
        // Joined in call order, so the order counts too: the wide-screen row wants fixed(16,9)
        // before adaptive(21,9).
        for (const std::string &s : g_calls) calls += (calls.empty() ? "" : " ") + s;
        EXPECT_EQ(calls, c.calls);
        // In each row one of the two expected strings is empty, so a plugin that works through
        // setters is also checked for making no request, and the other way round.
        EXPECT_EQ(requests(), c.requests);
    }
}

TEST_F(ModBuiltins, TheBezelWithoutAnImageSaysSo) {
    ::testing::internal::CaptureStdout();
    // Capturing begins before run(), so the exact comparison below also requires init and the
    // commit to print nothing of their own to standard output.
    run("psx.enhancement.bezel", "bezel", "psx.bezel", {});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "quorvalen: bezel artwork enabled with no image selected\n");
    EXPECT_TRUE(g_calls.empty());
}

// Drives one option through psx_mod_set_option_live twice, first with no applier installed and
// then with one that accepts. The return value, the stored request and the video view all have to
// agree on whether the change was taken.
TEST_F(ModBuiltins, AResolutionChangedLiveReachesTheApplier) {
    std::error_code ec;
    // The generated manifest offers "2x" as its sole choice, yet "native" is accepted further
    // down, so the live path does not hold a value to the manifest's choices.
    run("psx.enhancement.internal-resolution", "internal-resolution", "psx.internal-resolution",
        {{"resolution", "2x"}});
    ASSERT_EQ(requests(), "resolution(-102)");
    // Without an applier the host cannot take it, so nothing is kept.
    EXPECT_EQ(psx_mod_set_option_live("psx.enhancement.internal-resolution", "internal-resolution", "resolution",
                                      "3x"),
              0);
    EXPECT_EQ(requests(), "resolution(-102)") << "the refused value is not left in the request";
    PsxHostEnhRequests v{};
    // The video settings read the requests through this view, so the refusal is checked there as
    // well as in the raw request.
    psx_host_enh_video_requests(&v);
    EXPECT_EQ(v.internal_resolution, -102);
    psx_host_enh_set_resolution_applier(f_resolution_applier);
    EXPECT_EQ(psx_mod_set_option_live("psx.enhancement.internal-resolution", "internal-resolution", "resolution",
                                      "native"),
              1);
    // "native" parses to 1, and the same number has to arrive at the applier and stay in the
    // request.
    EXPECT_EQ(g_applied, 1);
    EXPECT_EQ(requests(), "resolution(1)");
}

// Unlike the resolution, which is handed to its applier as a value, a look change is announced by
// a call without arguments. What can be checked is therefore that the call came once and that the
// request holds the new value afterwards.
TEST_F(ModBuiltins, ALookChangedLiveIsKeptOnlyWhenTheHostAppliesIt) {
    struct Case {
        const char *package, *feature, *plugin, *option, *first, *second;
        // Just the changed field differs between the two strings; the options the manifest lacks
        // stay at -1, and the scanline strength at its default of 50.
        std::string before, after;
    } cases[] = {
        {"psx.enhancement.crt-filter", "crt-filter", "psx.crt-filter", "screen_model", "crt", "composite",
         "crt(1,-1,50)", "crt(2,-1,50)"},
        {"psx.enhancement.image-filtering", "image-filtering", "psx.image-filtering", "smoothing", "smooth", "sharp",
         "image(1,-1,-1)", "image(0,-1,-1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.plugin);
        // The previous round leaves f_live_applier installed, so it is taken out again before the
        // refused attempt.
        psx_host_enh_set_live_applier(nullptr);
        run(c.package, c.feature, c.plugin, {{c.option, c.first}});
        ASSERT_EQ(requests(), c.before);
        // No live applier: the host cannot re-apply the look, so the
        // request keeps what is running.
        EXPECT_EQ(psx_mod_set_option_live(c.package, c.feature, c.option, c.second), 0);
        EXPECT_EQ(requests(), c.before) << "the refused value is not left in the request";
        // Zeroed after the refused attempt, so the count of 1 below belongs to the accepted change
        // alone.
        g_live_applied = 0;
        psx_host_enh_set_live_applier(f_live_applier);
        EXPECT_EQ(psx_mod_set_option_live(c.package, c.feature, c.option, c.second), 1);
        EXPECT_EQ(g_live_applied, 1);
        EXPECT_EQ(requests(), c.after);
    }
}

// Needs no fixture, since it calls the parsers and request functions directly, without a package.
// Screen kinds and tristates answer -1 for null or unknown text ("On" fails because case matters),
// while strength, rewind and resolution answer a working default. Strength takes bare digits:
// "50%", " 7" and "+7" all give 50. Scales "1x" to "32x" become -101 to -132, "33x" falls back to
// -104 like null, "4k" gives 2160, "display" -1 and "auto" -2.
TEST(ModHostEnhancements, ParsersAndTheVideoView) {
    struct Case {
        // The parsers share one signature, which lets a single table and loop cover them all.
        int (*parse)(const char *);
        const char *text;
        int want;
    } cases[] = {
        {psx_host_enh_parse_screen_kind, "composite", 2},  {psx_host_enh_parse_screen_kind, nullptr, -1},
        {psx_host_enh_parse_tristate, "off", 0},           {psx_host_enh_parse_tristate, "On", -1},
        {psx_host_enh_parse_strength, "1", 1},             {psx_host_enh_parse_strength, "", 50},
        {psx_host_enh_parse_strength, "50%", 50},          {psx_host_enh_parse_strength, " 7", 50},
        {psx_host_enh_parse_strength, "+7", 50},          {psx_host_enh_parse_smoothing, "smooth", 1},
        {psx_host_enh_parse_texture_filter, "bilinear", 1}, {psx_host_enh_parse_texture_filter, "xbr", 3},
        {psx_host_enh_parse_fmv_filter, "sharp", 2},       {psx_host_enh_parse_rewind_depth, "200", 200},
        {psx_host_enh_parse_rewind_depth, "75", 50},       {psx_host_enh_parse_rewind_interval, "12", 12},
        {psx_host_enh_parse_rewind_interval, nullptr, 15}, {psx_host_enh_parse_internal_resolution, "1x", -101},
        {psx_host_enh_parse_internal_resolution, "32x", -132}, {psx_host_enh_parse_internal_resolution, "33x", -104},
        {psx_host_enh_parse_internal_resolution, "4k", 2160}, {psx_host_enh_parse_internal_resolution, "display", -1},
        {psx_host_enh_parse_internal_resolution, "auto", -2}, {psx_host_enh_parse_internal_resolution, nullptr, -104},
    };
    for (const Case &c : cases) EXPECT_EQ(c.parse(c.text), c.want) << (c.text ? c.text : "null");

    // The video settings see the requests with the game's own values kept
    // where a request gives none.
    psx_host_enh_reset();
    PsxHostEnhRequests v{};
    psx_host_enh_video_requests(&v);
    // The resolution entry is switched on even without a request; its value of 0 is what stands
    // for "not asked".
    EXPECT_EQ(v.internal_resolution_on, 1);
    EXPECT_EQ(v.internal_resolution, 0) << "no request: the game description's";
    EXPECT_EQ(v.crt_on, 0);
    // These calls do directly what the plugins do on activation, so the view can be checked with
    // values the parsers never produced. The same v is then filled a second time.
    psx_host_enh_request_resolution(-103);
    psx_host_enh_request_crt(2, 0, 40);
    psx_host_enh_request_rewind(100, 4);
    psx_host_enh_video_requests(&v);
    EXPECT_EQ(v.internal_resolution, -103);
    EXPECT_EQ(v.crt_on, 1);
    EXPECT_EQ(v.screen_kind, 2);
    // 0 is an explicit "off" and has to arrive as such, distinct from the -1 that means the
    // request leaves the setting alone.
    EXPECT_EQ(v.scanlines, 0);
    EXPECT_EQ(v.rewind_on, 1);
    EXPECT_EQ(v.rewind_interval, 4);
    psx_host_enh_reset();
    EXPECT_EQ(psx_host_enh_apply_live(), 0) << "no applier";

    // The plugin's line count and audio sync.
    EXPECT_EQ(psx_mod_set_internal_resolution(119), 0);
    // The upper limit is inclusive: 8192 is taken, while 8193 is refused, as is 119 at the low
    // end.
    EXPECT_EQ(psx_mod_set_internal_resolution(8192), 1);
    EXPECT_EQ(psx_mod_internal_resolution_request(), 8192u);
    EXPECT_EQ(psx_mod_set_internal_resolution(8193), 0);
    // The request lives beyond this test, so it is withdrawn here, and the next check confirms
    // that 0 means none.
    psx_mod_internal_resolution_reset();
    EXPECT_EQ(psx_mod_internal_resolution_request(), 0u);
    // With audio sync off the target passes through unchanged; switched on, the same 120 comes
    // back as 80.
    EXPECT_EQ(psx_audio_sync_target(120), 120);
    psx_audio_sync_set_enabled(1);
    EXPECT_EQ(psx_audio_sync_enabled(), 1);
    EXPECT_EQ(psx_audio_sync_target(120), 80);
    // Switched off again because the setting is process-wide and would change the target for later
    // tests.
    psx_audio_sync_set_enabled(0);
}

// Walks the shipped packages in the source tree, each expected at <package
// id>/1.0.0/manifest.toml, and reads them with the same manifest reader the program offers. A
// folder without that file fails the test.
TEST(ModBundledPackages, EveryManifestReadsAndNamesARegisteredPlugin) {
    const fs::path bundled = fs::path(QV_SOURCE_DIR) / "runtime" / "mods" / "bundled";
    int manifests = 0;
    for (const fs::directory_entry &id : fs::directory_iterator(bundled)) {
        const fs::path file = id.path() / "1.0.0" / "manifest.toml";
        ModPackage package;
        std::string error;
        ASSERT_TRUE(ModPackageManager::read_manifest(file, &package, &error)) << error;
        // The folder name has to equal the id inside the manifest.
        EXPECT_EQ(package.id, id.path().filename().string());
        ASSERT_FALSE(package.plugins.empty()) << file;
        // A plugin id that no code registered would leave a feature that can be switched on but
        // does nothing, so each id is looked up in the registry.
        for (const ModPlugin &p : package.plugins) EXPECT_TRUE(mod_plugin_registered(p.id)) << p.id;
        // Bundled features have to start switched off, so that installing the program changes
        // nothing until the user picks one.
        for (const ModFeature &f : package.features) EXPECT_FALSE(f.default_enabled) << package.id << "/" << f.id;
        if (package.id == "psx.enhancement.hd-textures") {
            const ModOption *replacements = find_option(package, "hd-textures", "replacements");
            ASSERT_NE(replacements, nullptr);
            EXPECT_EQ(replacements->default_value, "true") << "replacing is what the feature is for";
        }
        if (package.id == "psx.enhancement.cd-speed") {
            // Every budget the menu offers is one the drive takes.
            const ModOption *budget = find_option(package, "cd-speed", "instant_budget");
            ASSERT_NE(budget, nullptr);
            // A speed of 0 goes with the instant mode, as in disc(0,7) above, and the second
            // argument is the budget. The two ends of the menu's range are tried against the real
            // setter, not the fake.
            EXPECT_EQ(psx_mod_set_disc_speed(0, unsigned(budget->min)), 1);
            EXPECT_EQ(psx_mod_set_disc_speed(0, unsigned(budget->max)), 1);
        }
        manifests++;
    }
    // The exact count keeps the loop from passing on an empty or partly copied folder. It has to
    // be changed whenever a bundled package is added or removed.
    EXPECT_EQ(manifests, 12);
}

} // namespace
