// Option values of the committed plan as plugins read them, live changes
// with their rollback, resource paths and HD packs of the running plugin,
// the forced-vsync note, and the feature lists of a netplay mod plan.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "launcher/recomp_launcher.h"
#include "mod_runtime_fixture.h"
#include "mods/mod_builtin.h"
#include "mods/mod_options.h"

namespace {

using namespace modrttest;

// What the test plugins saw and answer.
struct Seen {
    // What live_changed returns to the runtime: non-zero accepts the new value, 0 makes the
    // runtime take it back.
    int answer = 1;
    bool raise = false;
    int calls = 0;
    // The first two are the arguments of the callback. The other two are what the plugin read for
    // itself while it was running.
    std::string option, value, current, path;
    int current_ok = 0, path_ok = 0;
    bool note_vsync = false;
} g_seen;

// The callback asks for "level" as the running plugin, so the tests can see that the new value is
// readable before it has been accepted. Everything is recorded before the throw, so the record is
// complete even when the plugin fails.
int live_changed(const char *option, const char *value) {
    g_seen.calls++;
    g_seen.option = option;
    g_seen.value = value;
    char buf[32];
    g_seen.current_ok = psx_mod_current_option_value("level", buf, sizeof buf);
    g_seen.current = buf;
    if (g_seen.raise) throw std::runtime_error("plugin failed");
    return g_seen.answer;
}
// Makes the two reads that depend on which plugin is running. Called outside activation, they
// would have no feature to refer to.
void live_activate() {
    char buf[64];
    g_seen.current_ok = psx_mod_current_option_value("level", buf, sizeof buf);
    g_seen.current = buf;
    char path[512];
    g_seen.path_ok = psx_mod_current_resource_path("data", path, sizeof path);
    g_seen.path = path;
    if (g_seen.note_vsync) mod_runtime_note_vsync_forced_off();
}
void nothing() {}
// Stands in for the netplay query behind g_mod_options_netplay_active and says a session is
// running. offline is its counterpart and is put back after every case.
int host_only_netplay() { return 1; }
int offline() { return 0; }

class ModOptions : public ModRuntimeTest {
protected:
    void SetUp() override {
        ModRuntimeTest::SetUp();
        g_seen = Seen{};
        // The clear has to precede the registrations. test.quiet gets no option-changed callback,
        // which is what makes feature g unable to take live changes.
        mod_clear_plugins_for_tests();
        mod_builtin_register_all();
        psx_mod_register_activation_plugin("test.live", live_activate);
        psx_mod_register_activation_plugin("test.quiet", nothing);
        psx_mod_register_activation_plugin("test.host", nothing);
        psx_mod_register_option_changed_plugin("test.live", live_changed);
        psx_mod_register_option_changed_plugin("test.host", live_changed);
        const std::string body =
            feature("f") + feature("g") + feature("h") +
            "\n[[option]]\nfeature = \"f\"\nid = \"level\"\nlabel = \"L\"\ntype = \"integer\"\nmin = 0\nmax = 99\n"
            "default = 12\n"
            "\n[[resource]]\nfeature = \"f\"\nid = \"data\"\nlabel = \"D\"\n"
            "\n[[plugin]]\nfeature = \"f\"\nid = \"test.live\"\n"
            "\n[[plugin]]\nfeature = \"g\"\nid = \"test.quiet\"\n"
            "\n[[plugin]]\nfeature = \"h\"\nid = \"test.host\"\nnetplay = \"host_only\"\n";
        package("live", manifest("live", "", body));
        data = tmp.write("data.bin", std::vector<uint8_t>{1, 2});
        // In TOML, [feature.resources] belongs to the last [[feature]] entry before it. live/f
        // therefore has to be last in the list; with another order the data path would go to a
        // feature that has no such resource.
        select({"live/g", "live/h", "live/f"}, "[feature.resources]\ndata = \"" + data.string() + "\"\n");
    }
    void TearDown() override {
        // The query pointer and the plugin registry outlive the fixture. The built-in plugins are
        // registered again because the clear removed them too.
        g_mod_options_netplay_active = offline;
        mod_clear_plugins_for_tests();
        mod_builtin_register_all();
        ModRuntimeTest::TearDown();
    }
    // Features f, g and h have one plugin each, hence three in the plan. A failed ASSERT leaves
    // this helper but not the test that called it.
    void commit() {
        std::string why;
        ASSERT_TRUE(init({}, kGame, &why)) << why;
        ASSERT_TRUE(mod_runtime_commit({}, &why, true)) << why;
        ASSERT_EQ(mods().committed.plugins.size(), 3u);
    }
    static std::string read(const char *option) {
        char buf[64];
        return psx_mod_option_value("live", "f", option, buf, sizeof buf) ? buf : "<none>";
    }
    fs::path data;
};

// "12" needs three bytes with its terminator: capacity 3 succeeds and capacity 2 fails, with no
// shortened value handed out. The buffer is filled before the failing reads so that its being
// emptied can be seen.
TEST_F(ModOptions, ValuesArriveWholeOrNotAtAll) {
    char buf[8] = "xx";
    EXPECT_EQ(psx_mod_option_value("live", "f", "level", buf, sizeof buf), 0) << "nothing committed";
    EXPECT_STREQ(buf, "");
    commit();
    EXPECT_EQ(psx_mod_option_value("live", "f", "level", buf, 3), 1);
    EXPECT_STREQ(buf, "12");
    std::strcpy(buf, "zz");
    EXPECT_EQ(psx_mod_option_value("live", "f", "level", buf, 2), 0);
    EXPECT_STREQ(buf, "") << "one byte short: nothing, and the buffer emptied";
    EXPECT_EQ(psx_mod_option_value("live", "f", nullptr, buf, 8), 0);
    EXPECT_EQ(psx_mod_option_value("live", "f", "missing", buf, 8), 0);
    EXPECT_EQ(psx_mod_current_option_value("level", buf, 8), 0) << "no plugin runs";
}

TEST_F(ModOptions, TheRunningPluginReadsItsOwnFeature) {
    commit();
    // Activation sets the running plugin around each call, and the reads inside live_activate
    // resolve against live/f through it.
    mod_runtime_activate_plugins();
    EXPECT_EQ(g_seen.current_ok, 1);
    EXPECT_EQ(g_seen.current, "12");
    EXPECT_EQ(g_seen.path_ok, 1);
    EXPECT_EQ(g_seen.path, data.string());
    // Outside a plugin, neither is answered.
    char path[512];
    EXPECT_EQ(psx_mod_current_resource_path("data", path, sizeof path), 0);
    qvtest::StderrCapture err;
    // Without a running plugin, "pack" cannot be looked up as a resource, so the call fails with
    // the same message as a missing selection.
    EXPECT_EQ(psx_mod_set_hd_texture_pack("pack", 1, 0), 0);
    EXPECT_EQ(err.take(), "quorvalen: HD textures require a selected pack folder\n");
}

TEST_F(ModOptions, TheVsyncNoteIsPrintedOncePerFeatureAndShownInTheLauncher) {
    commit();
    g_seen.note_vsync = true;
    ::testing::internal::CaptureStdout();
    mod_runtime_activate_plugins();
    // The second activation makes the same note again. The first and last positions of the line
    // being equal proves that it was printed a single time.
    mod_runtime_activate_plugins();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string line = "quorvalen: mod live/f forces vsync off but its manifest does not declare";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find(line), out.rfind(line)) << "once";
    EXPECT_TRUE(mod_vsync_forced_off("live", "f"));
    const RecompLauncherCModProvider &p = *mod_runtime_launcher_provider();
    RecompLauncherCModFeature f;
    // Index 0 is f although it was selected last: the listing follows the manifest, not the order
    // in the state file. Index 1 is g, whose flag must stay 0.
    ASSERT_EQ(p.feature_get(nullptr, 0, &f), 1);
    EXPECT_STREQ(f.id, "f");
    EXPECT_EQ(f.vsync_forced_off, 1);
    ASSERT_EQ(p.feature_get(nullptr, 1, &f), 1);
    EXPECT_EQ(f.vsync_forced_off, 0);
}

TEST_F(ModOptions, ALiveChangeIsKeptOnlyWhenAPluginAcceptsIt) {
    commit();
    EXPECT_EQ(psx_mod_option_live_capable("live", "f"), 1);
    EXPECT_EQ(psx_mod_option_live_capable("live", "g"), 0) << "its plugin takes no changes";
    // The refusal must also leave nothing behind, so the read that follows checks that no override
    // for g was stored.
    EXPECT_EQ(psx_mod_set_option_live("live", "g", "level", "5"), 0);
    char buf[8];
    EXPECT_EQ(psx_mod_option_value("live", "g", "level", buf, sizeof buf), 0) << "no override left";

    // Accepted: the plugin ran as the feature's plugin and saw the new value.
    EXPECT_EQ(psx_mod_set_option_live("live", "f", "level", "40"), 1);
    // The arguments and the plugin's own read agree, so the value was in place before the callback
    // ran.
    EXPECT_EQ(g_seen.option, "level");
    EXPECT_EQ(g_seen.current, "40");
    EXPECT_EQ(read("level"), "40");
    EXPECT_EQ(mods().current_plugin, nullptr) << "the context is put back";
    // Refused: the earlier accepted value stays.
    g_seen.answer = 0;
    EXPECT_EQ(psx_mod_set_option_live("live", "f", "level", "41"), 0);
    // The value to go back to is the last accepted override, 40, and not the committed 12.
    EXPECT_EQ(read("level"), "40");
    // A plugin that throws: the value before the call, the error passed on.
    g_seen.answer = 1;
    g_seen.raise = true;
    // The exception passes through the runtime, so both the old value and the previous plugin
    // context have to be restored while it unwinds.
    EXPECT_THROW(psx_mod_set_option_live("live", "f", "level", "42"), std::runtime_error);
    EXPECT_EQ(read("level"), "40");
    EXPECT_EQ(mods().current_plugin, nullptr);
    // Emptied, reads give the committed value again.
    reset_live_option_overrides();
    EXPECT_EQ(read("level"), "12");
}

TEST_F(ModOptions, NetplayRefusesLiveChangesOfFeaturesThatAreNotHostOnly) {
    commit();
    EXPECT_EQ(psx_mod_option_live_host_only("live", "h"), 1);
    EXPECT_EQ(psx_mod_option_live_host_only("live", "f"), 0);
    EXPECT_EQ(psx_mod_option_live_host_only("live", "none"), 0);
    g_mod_options_netplay_active = host_only_netplay;
    // Calls are compared with this count because activation or earlier changes could have raised
    // it.
    const int calls = g_seen.calls;
    // Netplay answers -1, which a caller can tell from the 0 of a plugin that refused or does not
    // exist.
    EXPECT_EQ(psx_mod_set_option_live("live", "f", "level", "7"), -1);
    EXPECT_EQ(g_seen.calls, calls) << "no plugin is told";
    EXPECT_EQ(read("level"), "12");
    // A host-only feature changes as it would offline.
    EXPECT_EQ(psx_mod_set_option_live("live", "h", "level", "7"), 1);
    // test.host uses the same callback as test.live, so one more call means that h's plugin was
    // told exactly once.
    EXPECT_EQ(g_seen.calls, calls + 1);
}

TEST(ModFeatureList, TokensAndOptionSettingsFollowTheGrammar) {
    std::string name, options;
    // The split is at the first '='. The separators inside the options, '~' and '+', are left for
    // the code that applies them.
    feat_token_split("b=x~1+y~2", &name, &options);
    EXPECT_EQ(name, "b");
    EXPECT_EQ(options, "x~1+y~2");
    feat_token_split("bare", &name, &options);
    EXPECT_EQ(name, "bare");
    EXPECT_EQ(options, "");
    // Names are compared exactly, so " a" is not a. An empty list has no token, but "a,,b" has an
    // empty one in the middle, and that matches an empty feature name.
    struct Case {
        const char *list;
        const char *feature;
        int wants;
    } wants[] = {{"a,b=x~1+y~2", "a", 1}, {"a,b=x~1+y~2", "b", 1}, {"a,b=x~1+y~2", "c", 0},
                 {"", "", 0},             {"a,,b", "", 1},         {" a", "a", 0}};
    for (const Case &c : wants) EXPECT_EQ(feat_csv_wants(c.list, c.feature), c.wants) << c.list << " " << c.feature;
}

class ModFeatureListApply : public ModRuntimeTest {};

TEST_F(ModFeatureListApply, SettingsApplyInOrderAndMalformedOnesFail) {
    const std::string body =
        feature("b") +
        "\n[[option]]\nfeature = \"b\"\nid = \"x\"\nlabel = \"X\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 0\n"
        "\n[[option]]\nfeature = \"b\"\nid = \"y\"\nlabel = \"Y\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 0\n";
    package("np", manifest("np", "", body));
    ASSERT_TRUE(init());
    ModPackageManager &m = mods().catalogue;
    struct Case {
        // A null error means that some text is expected but not which. x and y are the values
        // after the call, so they also show what a failed list had already changed.
        const char *list;
        int result;
        const char *error;
        const char *x, *y;
    } cases[] = {
        {"", 1, "", "0", "0"},
        {"a,b", 1, "", "0", "0"},          // a bare token sets nothing
        {"a,b=x~1+y~2", 1, "", "1", "2"},
        {"b=x~3+", 1, "", "3", "0"},       // a trailing '+' is ignored
        {"b,b=x~4", 1, "", "4", "0"},      // the first token with options
        {"b=x1", 0, "np/b: malformed option in netplay mod plan", "0", "0"},
        {"b=~1", 0, "np/b: malformed option in netplay mod plan", "0", "0"},
        {"b=x~1++y~2", 0, "np/b: malformed option in netplay mod plan", "1", "0"},
        {"b=z~1", 0, nullptr, "0", "0"},    // the manager's own reason
    };
    for (const Case &c : cases) {
        // Dropping the selection brings x and y back to their default 0, so a row does not inherit
        // values from the one before.
        m.selections.erase("np");
        std::string error;
        // Settings are applied one after another without rollback. "x~1++y~2" gives x~1, an empty
        // setting and y~2: x becomes 1, the empty one fails, and y is never reached.
        EXPECT_EQ(feat_csv_apply_options(m, "np", "b", c.list, &error), c.result) << c.list;
        if (c.error)
            EXPECT_EQ(error, c.error) << c.list;
        else
            EXPECT_FALSE(error.empty()) << c.list;
        EXPECT_EQ(m.feature_option_value("np", "b", "x"), c.x) << c.list;
        EXPECT_EQ(m.feature_option_value("np", "b", "y"), c.y) << c.list;
    }
    EXPECT_EQ(feat_csv_apply_options(m, "np", "b", "b=x1", nullptr), 0) << "no error text needed";
}

} // namespace
