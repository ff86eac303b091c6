// The title netplay profile's rules and queries, the title's netplay-only
// function hooks, and the netplay commits with their fingerprints against
// catalogues in temporary mods folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "cdrom/checksum.h"
#include "mod_runtime_fixture.h"
#include "mods/mod_netplay.h"
#include "psx_cpu.h"

namespace {

using namespace modrttest;

// Expected digests are computed here from their plain text. SHA-256 gives 32 bytes, and hex needs
// two digits for each, so 64 characters and the terminator fill the 65-byte buffer.
std::string sha256_hex(const std::string &text) {
    uint8_t d[32];
    char hex[65];
    psx_sha256_compute(text.data(), text.size(), d);
    psx_sha256_hex(d, hex);
    return hex;
}

// The registered profile is process-wide state. Clearing it before a case drops what an earlier
// one left, and clearing it afterwards keeps a pointer to this case's record from reaching the
// next.
class NetplayProfile : public ::testing::Test {
protected:
    void SetUp() override { mod_netplay_clear_for_tests(); }
    void TearDown() override { mod_netplay_clear_for_tests(); }
};

// A profile of the title's simulation plugin with rollback and save
// states allowed; the other fields empty.
ZUVUraNetplayProfile profile_of(const char *package, const char *version, uint32_t aspects = 0) {
    // Value initialisation leaves the optional pointers null and the numbers zero, which
    // registration takes as not given. An empty string is different: the table below shows ""
    // refused as a wide id. The texts are not copied here, so they must outlive the record.
    ZUVUraNetplayProfile p{};
    p.package = package;
    p.version = version;
    p.rollback = 1;
    p.savestates = 1;
    p.aspects = aspects;
    return p;
}

// Every row starts from a record that is accepted unedited, so a refusal can be laid to the edit
// alone.
TEST_F(NetplayProfile, RegistrationRules) {
    using Edit = void (*)(ZUVUraNetplayProfile &);
    // The order of the rows matters: the checks after the loop use rows 0 and 9 by index, and both
    // must be records that register on their own.
    struct Case {
        const char *what;
        Edit edit;
        int want;
    } cases[] = {
        {"minimal", [](ZUVUraNetplayProfile &) {}, 1},
        {"no package", [](ZUVUraNetplayProfile &p) { p.package = ""; }, 0},
        {"64-character version",
         [](ZUVUraNetplayProfile &p) { p.version = "0123456789012345678901234567890123456789012345678901234567890123"; },
         0},
        {"aspects above 7", [](ZUVUraNetplayProfile &p) { p.aspects = 8; }, 0},
        {"empty wide id", [](ZUVUraNetplayProfile &p) { p.wide_aspect_id = ""; }, 0},
        {"settings feature alone", [](ZUVUraNetplayProfile &p) { p.settings_feature = "f"; }, 0},
        {"extra identity without wide id",
         [](ZUVUraNetplayProfile &p) {
             // The settings pair is complete and would be accepted by itself, which leaves the
             // extra identity without a wide id as the reason for the refusal.
             p.settings_package = "p", p.settings_feature = "f";
             p.extra_identity_name = "opt", p.extra_identity_value = "on";
         },
         0},
        {"only loading_package", [](ZUVUraNetplayProfile &p) { p.loading_package = "p"; }, 0},
        {"loading with settings",
         [](ZUVUraNetplayProfile &p) {
             // The settings pair and the loading triple are each accepted alone. Together they are
             // refused, so a profile has one or the other.
             p.settings_package = "p", p.settings_feature = "f";
             p.loading_package = "p", p.loading_feature = "l", p.loading_option = "t.load";
         },
         0},
        {"loading triple",
         [](ZUVUraNetplayProfile &p) { p.loading_package = "p", p.loading_feature = "l", p.loading_option = "t.load"; },
         1},
    };
    // Registration keeps the address of the record, as the last check of this test shows, so the
    // records need static storage. One element per row also gives every row an address of its own.
    static ZUVUraNetplayProfile made[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); i++) {
        // One profile can be registered at a time. Without this clear, the row after the first
        // accepted one would be refused for the occupied slot and not for its own fields.
        mod_netplay_clear_for_tests();
        made[i] = profile_of("t.sim", "v1");
        cases[i].edit(made[i]);
        EXPECT_EQ(psx_mod_register_netplay_profile(&made[i]), cases[i].want) << cases[i].what;
    }
    mod_netplay_clear_for_tests();
    ASSERT_EQ(psx_mod_register_netplay_profile(&made[0]), 1);
    EXPECT_EQ(psx_mod_register_netplay_profile(&made[0]), 1) << "the same record again";
    // Row 9, the loading triple, was accepted in the loop. Its refusal here comes from row 0 still
    // being registered, and that first record stays in force.
    EXPECT_EQ(psx_mod_register_netplay_profile(&made[9]), 0) << "another record";
    EXPECT_EQ(psx_mod_netplay_profile(), &made[0]);
}

TEST_F(NetplayProfile, AspectsIdentityAndQueries) {
    EXPECT_EQ(psx_mod_netplay_session_id(0x1234u), 0x1234u) << "no profile: the base";
    char out[65];
    ASSERT_EQ(psx_mod_netplay_content_identity(std::string(64, 'A').c_str(), out), 1);
    EXPECT_EQ(std::string(out), std::string(64, 'a')) << "no profile: the lowered seed";
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 1);
    EXPECT_EQ(psx_mod_netplay_aspect(), -1) << "no profile fixes an aspect";

    // The aspects field is a bit mask: 6 is binary 110, so aspects 1 and 2 are allowed and 0 is
    // not. The lowest allowed aspect, 1, is the one in force after registration.
    static ZUVUraNetplayProfile wide = profile_of("t.sim", "v1", 6);
    // Replaces the 1 that profile_of sets, so that an active session has something to forbid
    // further down.
    wide.savestates = 0;
    wide.wide_aspect_id = "t.wide";
    wide.requires_texture_banks = 1;
    // The options identity is accepted only from a profile with a settings or a loading feature,
    // so the identity checks below depend on this pair.
    wide.settings_package = "p", wide.settings_feature = "f";
    ASSERT_EQ(psx_mod_register_netplay_profile(&wide), 1);
    EXPECT_EQ(psx_mod_netplay_aspect(), 1) << "aspects 6 start at 16:9";
    EXPECT_EQ(psx_mod_netplay_set_aspect(0), 0);
    EXPECT_EQ(psx_mod_netplay_set_aspect(2), 1);
    // Aspect 3 has no bit in the mask. The refusal leaves aspect 2 in place, and that is the value
    // the session id is expected to contain.
    EXPECT_EQ(psx_mod_netplay_set_aspect(3), 0);
    // With this profile, which sets requires_texture_banks, renderer 1 passes while 0 and 2 are
    // refused. Renderer 0 was allowed before the profile was registered.
    for (int r : {0, 1, 2}) EXPECT_EQ(psx_mod_netplay_renderer_allowed(r), r == 1 ? 1 : 0) << r;
    // The session id folds in the version and the chosen aspect.
    uint32_t h = 2166136261u;
    // An FNV-1a hash: xor the byte in, then multiply, with 32-bit wrap-around. The cast keeps a
    // negative char from being sign-extended into the upper bits. The characters 'v' and '1' go in
    // first and the aspect follows as one more step, so the order must match the code under test.
    for (char c : std::string("v1")) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    h = (h ^ 2u) * 16777619u;
    // The hash is xored onto the base, so peers that differ in profile version or aspect get
    // different ids from the same base.
    EXPECT_EQ(psx_mod_netplay_session_id(0x55u), 0x55u ^ h);
    // Save states are refused only while a session of a profile that
    // forbids them is active.
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1);
    // The profile's savestates field was already 0 in the check above, which still gave 1.
    // Activating the session is what makes the refusal take effect.
    psx_mod_netplay_set_active(1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 0);
    psx_mod_netplay_set_active(2);
    EXPECT_EQ(psx_mod_netplay_is_active(), 0) << "only 1 activates";
    // The options identity: 64 digits in either case, stored lowered.
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(63, 'a').c_str()), 0);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'g').c_str()), 0);
    ASSERT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'B').c_str()), 1);
    char upper[65], lower[65];
    // A null seed is accepted while a profile is registered. The result then depends on the
    // profile and the options identity, and that lets the three buffers here be compared with one
    // another.
    ASSERT_EQ(psx_mod_netplay_content_identity(nullptr, upper), 1);
    ASSERT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'b').c_str()), 1);
    ASSERT_EQ(psx_mod_netplay_content_identity(nullptr, lower), 1);
    EXPECT_STREQ(upper, lower);
    // The empty string is the one text accepted besides 64 hex digits. It removes the identity, so
    // the next content identity must differ from the one made with 'b'.
    ASSERT_EQ(psx_mod_netplay_set_options_identity(""), 1);
    char cleared[65];
    ASSERT_EQ(psx_mod_netplay_content_identity(nullptr, cleared), 1);
    EXPECT_STRNE(cleared, lower) << "the identity takes part in the content identity";
    EXPECT_EQ(std::strlen(cleared), 64u);
    // Null means no seed, but a seed that is given has to be well formed. The buffer is reused
    // here because its earlier content has already been compared.
    EXPECT_EQ(psx_mod_netplay_content_identity("xyz", cleared), 0) << "a seed must be 64 digits";
}

TEST_F(NetplayProfile, AProfileWithoutAspectsRefusesEveryAspect) {
    static const ZUVUraNetplayProfile p = profile_of("t.sim", "v1");
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    // The mask is 0 here, so no aspect has its bit set, not even 0.
    for (uint32_t a : {0u, 1u, 2u}) EXPECT_EQ(psx_mod_netplay_set_aspect(a), 0) << a;
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'a').c_str()), 0)
        << "no settings or loading feature to identify";
}

// Two filters at one address and an entry before them.
std::vector<std::string> g_hook_calls;
// What filter_one returns. Non-zero ends the guest function and keeps later filters from running;
// 0 passes control to the next filter.
int g_first_filter = 1;
void entry_hook(CPUState *, uint32_t) { g_hook_calls.push_back("entry"); }
// The comma operator records the call before the answer is given, so the list shows a filter that
// ran whatever it returned.
int filter_one(CPUState *, uint32_t) { return g_hook_calls.push_back("one"), g_first_filter; }
int filter_two(CPUState *, uint32_t) { return g_hook_calls.push_back("two"), 1; }

TEST_F(NetplayProfile, TitleHooksRunInOrderAndTheFirstFilterEndsTheFunction) {
    // Outside netplay only the offline probe lets them run.
    setenv("PSX_GAME_FILTER_OFFLINE_PROBE", "1", 1);
    // Address 0 and a null callback are refused at registration, before anything could be called
    // through them.
    EXPECT_EQ(psx_game_register_netplay_function_filter(0, filter_one), 0);
    EXPECT_EQ(psx_game_register_netplay_function_entry(0x80010000u, nullptr), 0);
    ASSERT_EQ(psx_game_register_netplay_function_filter(0x80020000u, filter_one), 1);
    // 0x80020000 and 0xA0020000 are the cached and uncached views of the same memory at
    // 0x00020000. Hooks are matched on that shared address, so both filters belong to one function
    // and run in the order of registration.
    ASSERT_EQ(psx_game_register_netplay_function_filter(0xA0020000u, filter_two), 1);
    ASSERT_EQ(psx_game_register_netplay_function_entry(0x00010000u, entry_hook), 1);
    ASSERT_EQ(psx_game_register_netplay_function_filter(0x80020000u, filter_one), 1) << "the same triple again";
    EXPECT_NE(g_psx_mod_counts.function_entry_hooks, 0u) << "the dispatcher calls in";
    CPUState cpu{};
    // Register 31 holds the MIPS return address. A filter that ends the function must move pc
    // there, so pc starts at the function itself to make a missing write visible.
    cpu.gpr[31] = 0x80030000u;
    cpu.pc = 0x80020000u;
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80020000u), 1);
    EXPECT_EQ(g_hook_calls, (std::vector<std::string>{"one"}));
    EXPECT_EQ(cpu.pc, 0x80030000u) << "the function returns at once";
    g_hook_calls.clear();
    // With 0 from the first filter the second one is reached. It returns 1, so the dispatcher
    // still reports the function as ended, this time for a call through the unmapped form of the
    // address.
    g_first_filter = 0;
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x00020000u), 1);
    EXPECT_EQ(g_hook_calls, (std::vector<std::string>{"one", "two"}));
    g_hook_calls.clear();
    // An entry hook returns nothing and cannot end the function, so the result is 0 and the guest
    // body would run. It was registered at 0x00010000 and is found through 0x80010000.
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80010000u), 0);
    EXPECT_EQ(g_hook_calls, (std::vector<std::string>{"entry"}));
    // The environment belongs to the whole process. Left set, the probe would let title hooks run
    // offline in later cases.
    unsetenv("PSX_GAME_FILTER_OFFLINE_PROBE");
}

TEST_F(NetplayProfile, AnOfflineProbeOtherThanOneKeepsTheHooksOff) {
    // "10" starts with the accepted value "1", so a test of the first character or a prefix would
    // let it through.
    setenv("PSX_GAME_FILTER_OFFLINE_PROBE", "10", 1);
    ASSERT_EQ(psx_game_register_netplay_function_filter(0x80020000u, filter_two), 1);
    CPUState cpu{};
    g_hook_calls.clear();
    // Registration succeeds with the probe off, and the decision falls at the call. filter_two
    // answers 1 whenever it runs, so 0 here and the empty list agree that it did not.
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80020000u), 0);
    EXPECT_TRUE(g_hook_calls.empty());
    unsetenv("PSX_GAME_FILTER_OFFLINE_PROBE");
}

PsxLobbyMatchCaps g_caps;
// Hands out a pointer to g_caps, not a copy, so a test can change the match between two commits
// without installing the function again.
const PsxLobbyMatchCaps *fake_caps() { return &g_caps; }
const PsxLobbyMatchCaps *no_caps() { return nullptr; }

class NetplayCommits : public ModRuntimeTest {
protected:
    // The base fixture comes first because it sets up the mods folder. Plugins are cleared before
    // "t.sim" is registered, or the clear would remove it; the profiles here name that plugin as
    // their package. A case begins without a lobby match.
    void SetUp() override {
        ModRuntimeTest::SetUp();
        mod_netplay_clear_for_tests();
        mod_clear_plugins_for_tests();
        psx_mod_register_activation_plugin("t.sim", [] {});
        g_caps = PsxLobbyMatchCaps{};
        g_mod_lobby_match_caps = no_caps;
    }
    // Runs after a failed assertion too. The lobby source goes first, and the session is ended
    // before the profile, the plugins and finally the base fixture are taken down.
    void TearDown() override {
        g_mod_lobby_match_caps = no_caps;
        mod_runtime_end_netplay();
        mod_netplay_clear_for_tests();
        mod_clear_plugins_for_tests();
        ModRuntimeTest::TearDown();
    }
    // The catalogue's selection as text, so that equality of two strings shows whether a commit or
    // the end of netplay changed it.
    std::string selection() const { return mods().catalogue.state_text(); }
};

TEST_F(NetplayCommits, ATitleProfileCommitsItsOwnPlan) {
    static const ZUVUraNetplayProfile p = profile_of("t.sim", "np-7");
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    ASSERT_TRUE(init());
    std::string error;
    ::testing::internal::CaptureStdout();
    // No disc path and no lobby match are needed: the profile alone makes the plan, which holds
    // its one plugin.
    ASSERT_TRUE(mod_runtime_commit_netplay("", &error)) << error;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "quorvalen: mods cleared for netplay (vanilla session)\nquorvalen: title netplay profile np-7 (t.sim)\n");
    const ModResolution &plan = mods().committed;
    ASSERT_EQ(plan.plugins.size(), 1u);
    EXPECT_EQ(plan.plugins[0].id, "t.sim");
    // The fingerprint of a title plan without settings is the profile's version text as it stands,
    // not a digest.
    EXPECT_EQ(plan.fingerprint, "np-7");
    EXPECT_EQ(psx_mod_netplay_is_active(), 1);
    EXPECT_EQ(mod_runtime_snapshot_package_active("t.sim"), 1) << "the title's package counts in its session";
    // A host that offers packages is refused by a profile without settings.
    g_caps.valid = 1;
    // An offer is a package id, a version and a comma-separated list of features.
    g_caps.offers = {{"pa", "1.0.0", "f"}};
    g_mod_lobby_match_caps = fake_caps;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(mod_runtime_commit_netplay("", &error));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "Title netplay profile does not accept package mod plans");
    // The first commit had left the session active. The refused one has to switch that off as well
    // as empty the plan, or netplay would go on under a plan that was never agreed.
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);
    EXPECT_TRUE(mods().committed.plugins.empty()) << "a failed commit leaves the vanilla plan";
}

TEST_F(NetplayCommits, TheMatchAspectComesFromExactRatiosOfPeerSides) {
    static ZUVUraNetplayProfile p = profile_of("t.sim", "v1", 6);
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    ASSERT_TRUE(init());
    g_caps.valid = 1;
    g_mod_lobby_match_caps = fake_caps;
    // 1431655770:2 is no wide ratio, though its sides times 9 and 21 agree
    // once wrapped to 32 bits; refused, so the aspect stays.
    const struct {
        // The last number is the aspect expected after the commit. For 2520:1080, 2520 * 9 and
        // 1080 * 21 are both 22680, which gives 21:9. For the first row 1431655770 * 9 is
        // 12884901930, which wraps to 42 in 32 bits, the same as 2 * 21, so the products need a
        // wider type.
        int width, height, aspect;
    } cases[] = {{1431655770, 2, 1}, {2520, 1080, 2}, {1920, 1080, 1}, {2147483647, 2147483647, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + ":" + std::to_string(c.height));
        // Every row starts from aspect 1, so a change made by the row before cannot be mistaken
        // for this row's result.
        ASSERT_EQ(psx_mod_netplay_set_aspect(1), 1);
        g_caps.aspect_width = c.width, g_caps.aspect_height = c.height;
        std::string error;
        ::testing::internal::CaptureStdout();
        mod_runtime_commit_netplay_match("", 0, 0, &error);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(psx_mod_netplay_aspect(), c.aspect);
    }
}

TEST_F(NetplayCommits, AFailedLoadingCommitKeepsTheMeasuredDisc) {
    static ZUVUraNetplayProfile p = profile_of("t.sim", "v1");
    // The loading triple is complete, so registration accepts the profile. The refusal under test
    // comes later, when the plan is resolved.
    p.loading_package = "pl", p.loading_feature = "f", p.loading_option = "t.load";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    package("pl", manifest("pl", "", feature("f")));
    const fs::path disc = make_disc(fs::path(QV_GUEST_DIR) / "alu.exe");
    ASSERT_TRUE(init(disc));
    ASSERT_EQ(mods().stock_disc_path, disc);
    // The same image under another name: it measures, but the plan it is
    // measured for is refused (the loading feature has no native plugin).
    const fs::path other = disc.parent_path() / "other.cue";
    // The copy stays in the same folder, so the track files named in the sheet are still found and
    // the disc can be measured.
    fs::copy_file(disc, other);
    g_caps.valid = 1;
    // The offer names the profile's own loading package and feature, so it passes the check of
    // what the profile accepts.
    g_caps.offers = {{"pl", "1.0.0", "f"}};
    g_mod_lobby_match_caps = fake_caps;
    std::string error;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(mod_runtime_commit_netplay(other.string(), &error));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "Title loading option must resolve to its native plugin");
    // The new path may replace the stored one only after the whole commit succeeds. Seeing
    // "other.cue" here would mean that a refused plan had changed the disc.
    EXPECT_EQ(mods().stock_disc_path, disc);
    EXPECT_EQ(mods().measured_disc_digest, disc_sha256);
}

TEST_F(NetplayCommits, TheSettingsFingerprintHashesTheNegotiatedOptions) {
    static ZUVUraNetplayProfile p = profile_of("t.sim", "v1");
    p.settings_package = "pa", p.settings_feature = "f";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    package("pa", manifest("pa", "", feature("f") + feature("g") +
                                         "\n[[option]]\nfeature = \"g\"\nid = \"speed\"\nlabel = \"S\"\n"
                                         "type = \"integer\"\nmin = 0\nmax = 9\ndefault = 3\n"));
    select({"pa/f"});
    ASSERT_TRUE(init());
    g_caps.valid = 1;
    g_caps.offers = {{"pa", "1.0.0", "f"}};
    std::string fp, error;
    // The caps are passed in directly, so no lobby source is installed and nothing is committed.
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(g_caps, fp, &error)) << error;
    // A feature without options: the four header lines alone.
    EXPECT_EQ(fp, sha256_hex("tovalin netplay opts v1\npa\n1.0.0\nf\n"));
    // Feature g exists in the package, but the profile declares f alone, so a list with one
    // feature too many is refused.
    g_caps.offers = {{"pa", "1.0.0", "f,g"}};
    EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(g_caps, fp, &error));
    EXPECT_EQ(error, "Title netplay profile accepts only its declared settings feature");
    // The id matches and the version is not the installed one. That counts as a different package.
    g_caps.offers = {{"pa", "2.0.0", "f"}};
    EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(g_caps, fp, &error));
    EXPECT_EQ(error, "Title netplay profile accepts only its declared settings package");
    g_caps.offers.clear();
    EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(g_caps, fp, &error));
    EXPECT_EQ(error, "Title netplay settings offer is missing");
}

TEST_F(NetplayCommits, ADirectCommitNeedsVerifiedResourcesAndRestoresTheSelection) {
    const fs::path data = tmp.write("data.bin", std::vector<uint8_t>{1, 2});
    package("pa", manifest("pa", "", feature("f") + "\n[[resource]]\nfeature = \"f\"\nid = \"data\"\nlabel = \"D\"\n"));
    package("pb", manifest("pb", "", feature("f")));
    // The second argument is appended to the state file after the feature entry, so this table
    // belongs to pa/f. The file exists, but the manifest gives no size or SHA-256 for it, which is
    // what netplay refuses.
    select({"pa/f"}, "[feature.resources]\ndata = \"" + data.string() + "\"\n");
    ASSERT_TRUE(init());
    const std::string before = selection();
    // A text no plan would produce, so that restoring it can be told from clearing it or from
    // keeping a fingerprint computed by the failed commit.
    mod_runtime_set_session_plan_fp("earlier");
    std::string error;
    EXPECT_FALSE(mod_runtime_commit_for_direct_netplay("", &error));
    EXPECT_NE(error.find("netplay requires a verified size and SHA-256 for resource data"), std::string::npos) << error;
    EXPECT_EQ(selection(), before);
    EXPECT_EQ(mod_runtime_session_plan_fp(), "earlier") << "the session's fingerprint comes back too";
}

TEST_F(NetplayCommits, EndingNetplayTwiceRestoresTheLocalCatalogueOnce) {
    package("pb", manifest("pb", "", feature("f")));
    select({"pb/f"});
    ASSERT_TRUE(init());
    const std::string local = selection();
    std::string error;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit_for_direct_netplay("", &error)) << error;
    ::testing::internal::GetCapturedStdout();
    // Unlike a plain title profile, this plan's fingerprint is 64 characters long, the length of a
    // SHA-256 in hex.
    EXPECT_EQ(mod_runtime_session_plan_fp(), mods().committed.fingerprint);
    EXPECT_EQ(mod_runtime_session_plan_fp().size(), 64u);
    std::string why;
    EXPECT_TRUE(mod_runtime_verify_session_plan_fp(&why)) << why;
    // A change made during the session. Ending netplay has to discard it, because the catalogue
    // saved at the commit is put back whole.
    ASSERT_TRUE(mods().catalogue.set_feature_enabled("pb", "f", false));
    ::testing::internal::CaptureStdout();
    mod_runtime_end_netplay();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(selection(), local);
    EXPECT_TRUE(mod_runtime_session_plan_fp().empty());
    EXPECT_TRUE(mods().committed.plugins.empty() && mods().committed.packages.empty()) << "the vanilla plan stays";
    ASSERT_TRUE(mods().catalogue.set_feature_enabled("pb", "f", false));
    const std::string changed = selection();
    // The first end used up the saved catalogue. Restoring it again here would undo a change the
    // user made after the session.
    mod_runtime_end_netplay();
    EXPECT_EQ(selection(), changed) << "nothing is saved any more";
    // A session fingerprint this machine does not resolve to.
    mod_runtime_set_session_plan_fp(std::string(64, 'e'));
    EXPECT_FALSE(mod_runtime_verify_session_plan_fp(&why));
    // rfind from position 0 matches only at the start, so this tests the prefix and leaves the
    // rest of the reason free.
    EXPECT_EQ(why.rfind("this machine resolves the session's mods differently from the host", 0), 0u) << why;
}

} // namespace
