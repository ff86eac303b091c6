// The mod runtime on a mods folder of the test's own: initialisation and
// its lines, commits that put a plan in force all at once or not at all,
// the sector indexes of a plan, the texture-pack check and its cache, the
// imports folder and the launch-timing records of a commit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "config/launch_timing.h"
#include "mod_runtime_fixture.h"

namespace {

using namespace modrttest;

// Keeps the program's start-up registrations before the first case runs
// (cases in one process clear and fill the registries), so that every
// fixture's reset goes back to them.
class StartupRegistries : public ::testing::Environment {
public:
    // GoogleTest calls this from RUN_ALL_TESTS, after the static initialisers of the whole program
    // have run, so registrations made by static objects are already in the registries. Taking the
    // snapshot in the constructor would depend on the order in which translation units are
    // initialised.
    void SetUp() override { mod_keep_startup_registries_for_tests(); }
};
::testing::Environment *const g_startup_registries = ::testing::AddGlobalTestEnvironment(new StartupRegistries);

// Neither fault is fatal: a manifest that fails to parse and a selection of a package that is not
// installed both leave init returning true, and each is only reported.
TEST_F(ModRuntimeTest, InitialisationReportsIgnoredManifestsAndDormantSelections) {
    package("good", manifest("good", "", feature("main")));
    write_text(package_dir("broken") / "manifest.toml", "format_version = 11\nid = \"broken\"\n");
    select({"good/main", "gone/main"});
    ::testing::internal::CaptureStdout();
    // The two reports use different streams, the ignored manifest stderr and the dormant selection
    // stdout, so both are captured around the one call.
    qvtest::StderrCapture err;
    std::string error;
    ASSERT_TRUE(init({}, kGame, &error)) << error;
    const std::string said = err.take();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Only the text up to the colon is compared, because the parser's own reason follows it.
    EXPECT_NE(said.find("quorvalen: mod manifest ignored: " + (package_dir("broken") / "manifest.toml").string() +
                        ": "),
              std::string::npos)
        << said;
    EXPECT_NE(out.find("quorvalen: mod selection kept but inactive: gone is not in this build's mod catalog\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(mod_runtime_root(), root());
    // A physical address has the MIPS segment bits cleared: 0x80010000 and 0xA0010000 both name
    // 0x00010000, so one stored form serves for comparing either.
    EXPECT_EQ(mods().boot_address, 0x00010000u) << "stored physical";
    // The dormant selection survives a persisting commit.
    ASSERT_TRUE(mod_runtime_commit({}, &error, true)) << error;
    // The persisting commit has written this file anew from what the catalogue holds. A writer
    // that listed installed packages only would lose the user's choice of gone, and installing it
    // again would not bring the choice back.
    std::ifstream in(root() / "state.toml");
    const std::string state((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(state.find("package_id = \"gone\""), std::string::npos) << state;
}

// The folders are made by init alone; no commit runs here. The name comes from the running game's
// id and not from the target, so a wildcard target with SLUS-00001 gives texture-packs/SLUS-00001.
// Each dot of "...." becomes an underscore, which keeps the id from being read as a path, and an
// empty id falls back to "game".
TEST_F(ModRuntimeTest, TexturePackFoldersAreNamedForTheGameUnlessTheUserChoseOne) {
    const std::string pack = feature("tex") +
                             "\n[[resource]]\nfeature = \"tex\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"directory\"\n"
                             "\n[[plugin]]\nfeature = \"tex\"\nid = \"psx.hd-textures\"\n";
    struct Case {
        const char *what;
        std::string game;
        std::string target;
        std::string chosen; // the user's folder, empty for none
        std::string folder; // made under the mods folder, empty for none
    } cases[] = {
        {"punctuation only", "....", "....", "", "texture-packs/____"},
        {"no game id", "", "*", "", "texture-packs/game"},
        {"the wildcard target", "SLUS-00001", "*", "", "texture-packs/SLUS-00001"},
        {"a folder the user chose", "SLUS-00001", "SLUS-00001", "mine", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty mods folder; otherwise the texture-packs folder made by
        // an earlier case would still be there for the last one, which expects none.
        fs::remove_all(root());
        // "...." is no valid target id: the wildcard stands for it.
        package("tex", manifest("tex", "", pack, c.target == "...." ? "*" : c.target));
        // With no choice the [feature.resources] table is left out altogether, which is what lets
        // init pick a folder. A chosen path is only named here and not created.
        const std::string chosen = c.chosen.empty() ? "" : (tmp.file(c.chosen)).string();
        select({"tex/tex"}, chosen.empty() ? "" : "[feature.resources]\npack = \"" + chosen + "\"\n");
        std::string error;
        ASSERT_TRUE(init({}, c.game, &error)) << error;
        // A path the user chose is kept as written and nothing is made inside it. A folder named
        // by init gets both subfolders at once and is recorded as an absolute path, so it does not
        // depend on the working directory later.
        if (c.folder.empty()) {
            EXPECT_FALSE(fs::exists(root() / "texture-packs"));
            EXPECT_FALSE(fs::exists(fs::path(chosen) / "replacements"));
            EXPECT_EQ(mods().catalogue.feature_resource_path("tex", "tex", "pack"), fs::path(chosen));
        } else {
            EXPECT_TRUE(fs::is_directory(root() / c.folder / "replacements"));
            EXPECT_TRUE(fs::is_directory(root() / c.folder / "dumps"));
            EXPECT_EQ(mods().catalogue.feature_resource_path("tex", "tex", "pack"), fs::absolute(root() / c.folder));
        }
    }
}

TEST_F(ModRuntimeTest, AFailedInitialisationCommitsNothingAndSucceeds) {
    package("good", manifest("good", "", feature("main") + patch("main", "main_exe", 0x10, "00", "01")));
    select({"good/main"});
    // This overwrites the selection written just above, so the package itself is sound and the
    // state file alone makes init fail.
    write_text(root() / "state.toml", "format_version = 7\n");
    std::string error;
    EXPECT_FALSE(init({}, kGame, &error));
    EXPECT_NE(error.find("state.toml: unsupported state format_version"), std::string::npos) << error;
    // After a failed init a commit still reports success but installs nothing: the fingerprint
    // stays empty and plan_committed stays false. A caller can therefore go on and launch without
    // mods, and must look at plan_committed, not at the return value, to learn whether a plan is
    // in force.
    EXPECT_TRUE(mod_runtime_commit({}, &error, true)) << error;
    EXPECT_TRUE(mod_runtime_fingerprint().empty());
    EXPECT_TRUE(mods().committed.writes.empty());
    EXPECT_FALSE(mods().plan_committed);
}

// A disc of a guest program, and a plan of three features writing to it:
// what the commit puts in force is what the package manager resolves for
// the same selection on the same disc.
TEST_F(ModRuntimeTest, ACommittedPlanIsTheResolutionOfTheSelection) {
    // The disc has to be made first, because raw and disc_sha256, used below for the guards and
    // the target, describe the image it builds.
    const fs::path disc = make_disc(fs::path(QV_GUEST_DIR) / "alu.exe");
    // Bytes of sector 16 (the volume descriptor) as the disc holds them.
    auto hex_at = [&](size_t at, size_t n) {
        // Offsets here count in the raw image of 2352 bytes a sector, whichever address space the
        // patch itself uses.
        return hex_bytes(std::vector<uint8_t>(raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n)));
    };
    // A raw sector holds 24 bytes before its 2048 bytes of user data, so the same place has two
    // addresses. User byte 40 of sector 16 is 2048 * 16 + 40 = 32808 for disc_user, but its guard
    // bytes are read from raw at 2352 * 16 + 24 + 40 = 37696. The raw patch covers user bytes 1 to
    // 5 of that sector and the user patch bytes 40 and 41, so the two do not overlap.
    const std::string body = feature("raw") + patch("raw", "disc_raw", 2352 * 16 + 24 + 1, hex_at(2352 * 16 + 25, 5), "5155415254") +
                             feature("user") + patch("user", "disc_user", 2048 * 16 + 40, hex_at(2352 * 16 + 24 + 40, 2), "4142") +
                             feature("exe") + patch("exe", "main_exe", 0x800, "0000", "ffff");
    package("disc", manifest("disc", disc_sha256, body));
    select({"disc/raw", "disc/user", "disc/exe"});
    std::string error;
    ASSERT_TRUE(init(disc, kGame, &error)) << error;
    EXPECT_EQ(mods().disc_content_sha256, disc_sha256);
    ASSERT_TRUE(mod_runtime_commit(disc, &error, true)) << error;

    // A second manager reads the same folder from scratch, after the commit has saved its state,
    // so the comparison does not lean on the runtime's own catalogue.
    ModPackageManager manager(root());
    ASSERT_TRUE(manager.scan(&error) && manager.load_state(&error)) << error;
    const ModResolution plan = manager.resolve(kGame, disc_sha256, disc_sha256);
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(mod_runtime_fingerprint(), plan.fingerprint);
    EXPECT_EQ(mod_runtime_committed_package_count(), 1u);
    const auto &writes = mods().committed.writes;
    ASSERT_EQ(writes.size(), plan.writes.size());
    ASSERT_EQ(writes.size(), 3u);
    // Comparing index by index also fixes the order of the writes, which the sector indexes rely
    // on because they store positions in this list.
    for (size_t i = 0; i < writes.size(); i++) {
        EXPECT_EQ(writes[i].target, plan.writes[i].target) << i;
        EXPECT_EQ(writes[i].address, plan.writes[i].address) << i;
        EXPECT_EQ(writes[i].expected, plan.writes[i].expected) << i;
        EXPECT_EQ(writes[i].replace, plan.writes[i].replace) << i;
    }
    EXPECT_TRUE(mods().last_error.empty());
    // This plan calls for no other disc, so the effective path is empty, while the stock path and
    // the measured digest record which disc the commit was checked against.
    EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
    EXPECT_EQ(mods().stock_disc_path, disc);
    EXPECT_EQ(mods().measured_disc_digest, disc_sha256);
}

// An index maps a sector number to the positions, in the committed list, of the entries touching
// it. The sector is the address divided by the sector size of its own space: 2048 * 3 + 10 and
// 2048 * 3 + 100 both fall in user sector 3, and 2352 * 5 + 16 falls in raw sector 5.
TEST_F(ModRuntimeTest, TheSectorIndexesListEveryTouchedSectorInPlanOrder) {
    const fs::path disc = make_disc(fs::path(QV_GUEST_DIR) / "alu.exe");
    // The overlay is one sector long but starts 100 bytes into sector 10, so it covers the last
    // 2252 bytes of that sector and the first 100 of sector 11. Its position 0 must therefore be
    // listed under both.
    const std::string payload(2352, 'p');
    write_text(package_dir("idx") / "p.bin", payload);
    const std::string body =
        feature("main") + patch("main", "disc_user", 2048 * 3 + 10, "0000", "0101") +
        patch("main", "disc_user", 2048 * 3 + 100, "00", "02") + patch("main", "main_exe", 0x40, "00", "03") +
        patch("main", "disc_raw", 2352 * 5 + 16, "00", "04") +
        "\n[[overlay]]\nfeature = \"main\"\ntarget = \"disc_raw\"\noffset = " + std::to_string(2352 * 10 + 100) +
        "\nfile = \"p.bin\"\nsha256 = \"" + fingerprint_text(payload) + "\"\n";
    package("idx", manifest("idx", disc_sha256, body));
    select({"idx/main"});
    std::string error;
    ASSERT_TRUE(init(disc, kGame, &error)) << error;
    ASSERT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
    const auto &w = mods().committed.writes;
    ASSERT_EQ(w.size(), 4u);
    // The positions are looked up in the committed list and not taken from the manifest, since the
    // main_exe write takes a position too and the resolver decides the order.
    std::vector<uint64_t> user_at_3, raw_at_5;
    for (uint64_t i = 0; i < w.size(); i++) {
        if (w[i].target == ModPatchTarget::disc_user) user_at_3.push_back(i);
        if (w[i].target == ModPatchTarget::disc_raw) raw_at_5.push_back(i);
    }
    EXPECT_EQ(user_at_3.size(), 2u);
    EXPECT_EQ(mods().user_writes, (modrt::SectorIndex{{3, user_at_3}}));
    EXPECT_EQ(mods().raw_writes, (modrt::SectorIndex{{5, raw_at_5}}));
    EXPECT_EQ(mods().raw_overlays, (modrt::SectorIndex{{10, {0}}, {11, {0}}}));
    EXPECT_TRUE(mods().user_overlays.empty());

    // A plan of main-executable writes only leaves all four empty.
    package("idx", manifest("idx", disc_sha256, feature("main") + patch("main", "main_exe", 0x40, "00", "03")));
    // Initialising again is what picks up the rewritten manifest; the commit then has to replace
    // the old indexes, not add to them.
    ASSERT_TRUE(init(disc, kGame, &error)) << error;
    ASSERT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
    EXPECT_EQ(mods().committed.writes.size(), 1u);
    EXPECT_TRUE(mods().raw_writes.empty() && mods().user_writes.empty() && mods().raw_overlays.empty() &&
                mods().user_overlays.empty());
}

// The plan in force survives every failure before the swap: first a plan
// is committed, then a selection that fails late at one step.
TEST_F(ModRuntimeTest, AFailedCommitLeavesThePlanInForce) {
    // Sixty-four hex digits make a well-formed SHA-256, so the manifest is accepted and the
    // mismatch shows only when the commit hashes the stock range of the disc.
    const std::string expected_range = std::string(64, 'e');
    write_text(package_dir("late") / "o.bin", "xyz");
    write_text(tmp.file("r.bin"), "resource");
    // The base feature is the plan that succeeds, and each of the others carries one way to fail.
    // The resource declares neither size nor hash, the overlay expects the wrong stock bytes, and
    // "more" is a sound patch that fails only when the state cannot be saved.
    const std::string body =
        feature("base") + patch("base", "disc_user", 2048 * 20, "00", "01") + feature("res") +
        "\n[[resource]]\nfeature = \"res\"\nid = \"r\"\nlabel = \"R\"\n" + feature("ovl") +
        "\n[[overlay]]\nfeature = \"ovl\"\ntarget = \"disc_user\"\noffset = 4096\nfile = \"o.bin\"\nsha256 = \"" +
        fingerprint_text("xyz") + "\"\nexpected_sha256 = \"" + expected_range + "\"\n" + feature("more") +
        patch("more", "disc_user", 2048 * 30, "00", "02");
    struct Case {
        const char *what;
        const char *feature;
        // False commits without saving the selection, and that is the mode in which an unverified
        // resource is refused. The other two cases persist, and the last one has to, since its
        // failure lies in the saving.
        bool persist;
        std::string error;
    } cases[] = {
        {"a strict resource check", "res", false, "late/res: netplay requires a verified size and SHA-256 for resource r"},
        {"an overlay stock-range mismatch", "ovl", true, "late/ovl: stock overlay range checksum failed"},
        {"state.toml blocked by a folder", "more", true, "cannot publish state: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root());
        const fs::path disc = make_disc(fs::path(QV_GUEST_DIR) / "alu.exe");
        package("late", manifest("late", disc_sha256, body));
        // The clearing of the mods folder above took the overlay file with it, so it is written
        // again for each case.
        write_text(package_dir("late") / "o.bin", "xyz");
        select({"late/base"});
        std::string error;
        ASSERT_TRUE(init(disc, kGame, &error)) << error;
        ASSERT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
        // The fingerprint and the index of the good plan are kept for comparison. Its one write at
        // 2048 * 20 lies at the start of user sector 20.
        const std::string fingerprint = mod_runtime_fingerprint();
        const modrt::SectorIndex index = mods().user_writes;
        ASSERT_EQ(index.count(20), 1u);

        // The selection is changed in the live catalogue and init is not run again, so the plan
        // committed above is still in force when the next commit fails.
        ASSERT_TRUE(mods().catalogue.set_feature_enabled("late", c.feature, true, &error)) << error;
        if (std::string(c.feature) == "res") {
            ASSERT_TRUE(mods().catalogue.set_feature_resource_path("late", "res", "r", tmp.file("r.bin"), &error)) << error;
        }
        if (std::string(c.feature) == "more") {
            // A folder with something in it can neither be replaced by a file nor deleted by a
            // plain remove, so the state file cannot be put in place.
            fs::remove(root() / "state.toml");
            fs::create_directories(root() / "state.toml" / "inside");
        }
        // The error is compared as a prefix, because the text after "cannot publish state: " comes
        // from the failing file operation.
        EXPECT_FALSE(mod_runtime_commit(disc, &error, c.persist));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(mods().last_error, error);
        EXPECT_EQ(mod_runtime_fingerprint(), fingerprint);
        EXPECT_EQ(mods().user_writes, index);
        EXPECT_EQ(mods().committed.writes.size(), 1u);
        // The last resolved plan is kept apart from the committed one. That it is ok and has
        // another fingerprint also shows that each case failed after resolving, which is the late
        // failure this test is about.
        EXPECT_TRUE(mods().last_resolved.ok) << "the launcher still lists the plan that failed";
        EXPECT_NE(mods().last_resolved.fingerprint, fingerprint);
    }
}

TEST_F(ModRuntimeTest, AFeatureSwitchedOnByAnotherIsNamedAtTheCommit) {
    package("lib", manifest("lib", "", feature("core")));
    package("app", manifest("app", "", feature("main") +
                                           "\n[[requirement]]\nfeature = \"main\"\npackage = \"lib\"\n"
                                           "requires_feature = \"core\"\nversion = \"*\"\n"));
    // Only app/main is selected; lib/core comes in through the requirement alone.
    select({"app/main"});
    std::string error;
    ASSERT_TRUE(init({}, kGame, &error)) << error;
    ::testing::internal::CaptureStdout();
    // The result is held until the capture has ended, so that a failed assertion does not leave
    // stdout captured.
    const bool ok = mod_runtime_commit({}, &error, true);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(out, "quorvalen: mod feature lib/core activated implicitly (required by app/main)\n");
    // The count covers packages brought in by a requirement as well as those selected: app and lib
    // make 2.
    EXPECT_EQ(mod_runtime_committed_package_count(), 2u);
}

// Resolving goes on after the first unmet plugin, so the user sees every missing one in a single
// attempt.
TEST_F(ModRuntimeTest, AnInvalidPlanNamesEachErrorOnItsOwnLine) {
    package("a", manifest("a", "", feature("main") + "\n[[plugin]]\nfeature = \"main\"\nid = \"cam.none\"\n" +
                                       "\n[[plugin]]\nfeature = \"main\"\nid = \"cam.other\"\n"));
    select({"a/main"});
    std::string error;
    ASSERT_TRUE(init({}, kGame, &error)) << error;
    EXPECT_FALSE(mod_runtime_commit({}, &error, true));
    // The errors are joined by a newline with none at the end, in the order the manifest names the
    // plugins.
    EXPECT_EQ(error, "a/main: trusted plugin is unavailable: cam.none\na/main: trusted plugin is unavailable: cam.other");
    EXPECT_TRUE(mod_runtime_fingerprint().empty());
}

TEST_F(ModRuntimeTest, ACancelAtEitherReportInstallsNothing) {
    package("a", manifest("a", "", feature("main") + patch("main", "main_exe", 0x10, "00", "01")));
    select({"a/main"});
    // Refusing the first report stops the work at its start. Refusing "Content ready" stops it
    // once the content has been checked, and even then nothing may be installed.
    for (const char *refused : {"Checking selected content", "Content ready"}) {
        SCOPED_TRACE(refused);
        std::string error;
        ASSERT_TRUE(init({}, kGame, &error)) << error;
        std::vector<std::string> seen;
        // Returning false from the callback is the request to cancel; the reports are recorded
        // first, so the refused one is in the list too.
        const ModPrepareProgress progress = [&](float fraction, const std::string &text) {
            seen.push_back(text + "@" + std::to_string(fraction));
            return text != refused;
        };
        EXPECT_FALSE(mod_runtime_prepare_for_launcher({}, &error, progress));
        EXPECT_EQ(error, "Preparation canceled.");
        EXPECT_TRUE(mod_runtime_fingerprint().empty());
        EXPECT_FALSE(mods().plan_committed);
        ASSERT_FALSE(seen.empty());
        // Both sides go through std::to_string, which gives -1.000000 for each, so the text and
        // the fraction can be compared as one string.
        EXPECT_EQ(seen.front(), "Checking selected content@" + std::to_string(-1.0f));
        // The callback lives only for this round of the loop, so a pointer to it left in place
        // would dangle as soon as the round ends.
        EXPECT_EQ(modrt::active_prepare_progress(), nullptr) << "the callback is put back";
    }
    // Through the provider no report reaches any callback.
    std::string error;
    ASSERT_TRUE(init({}, kGame, &error)) << error;
    // The same selection commits here with both arguments null, which shows that the cancellations
    // above left nothing behind to block a later commit.
    EXPECT_EQ(modrt::provider_commit(nullptr, nullptr), 1);
    EXPECT_FALSE(mod_runtime_fingerprint().empty());
}

TEST_F(ModRuntimeTest, TheTexturePackCheckAnswersFromItsCacheUntilForced) {
    const std::string body = feature("tex") +
                             "\n[[option]]\nfeature = \"tex\"\nid = \"replacements\"\nlabel = \"R\"\ntype = \"boolean\"\n"
                             "default = \"true\"\n"
                             "\n[[resource]]\nfeature = \"tex\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"directory\"\n"
                             "texture_game_id = \"slus-00001\"\n"
                             "\n[[plugin]]\nfeature = \"tex\"\nid = \"psx.hd-textures\"\n";
    // The built-in plugin registered before the first scan.
    ASSERT_TRUE(mod_plugin_registered("psx.hd-textures"));
    package("tex", manifest("tex", "", body));
    // The folder is named in the selection but does not exist yet, which gives the first of the
    // two answers told apart below.
    const fs::path folder = tmp.file("pack");
    select({"tex/tex"}, "[feature.resources]\npack = \"" + folder.string() + "\"\n");
    std::string error;
    ASSERT_TRUE(init({}, kGame, &error)) << error;
    // This refers to the catalogue's own entry, so the test runs init once and keeps using the
    // same scan to its end.
    const ModPackage &package = *mods().catalogue.selected_package("tex");

    std::string first;
    EXPECT_FALSE(modrt::texture_install_check(package, "tex", first, false));
    EXPECT_EQ(first, "No texture pack installed - selected folder is missing.");
    // The folder now holds something else: the cached answer stays until a
    // forced check looks again.
    fs::create_directories(folder / "unrelated");
    std::string cached, forced;
    EXPECT_FALSE(modrt::texture_install_check(package, "tex", cached, false));
    EXPECT_EQ(cached, first);
    EXPECT_FALSE(modrt::texture_install_check(package, "tex", forced, true));
    EXPECT_NE(forced, first);
    EXPECT_EQ(forced.rfind("Not installed - ", 0), 0u) << forced;
    std::string after;
    // A forced look also replaces the cached answer, so the next unforced call returns the new
    // text and not the first one.
    EXPECT_FALSE(modrt::texture_install_check(package, "tex", after, false));
    EXPECT_EQ(after, forced);
    // Installing a plan checks afresh: the folder is empty again.
    fs::remove_all(folder);
    EXPECT_FALSE(mod_runtime_commit({}, &error, true));
    // The cache still holds the forced answer at this point. Getting the "missing" text instead
    // proves that the commit looked at the disk itself.
    EXPECT_EQ(error, first);
    EXPECT_TRUE(mod_runtime_fingerprint().empty());
    // With replacements off no pack is looked at.
    ASSERT_TRUE(mods().catalogue.set_feature_option("tex", "tex", "replacements", "false", &error)) << error;
    std::string none;
    // The check passes even when forced and with the folder gone, because the option is read
    // before the folder matters.
    EXPECT_TRUE(modrt::texture_install_check(package, "tex", none, true));
    EXPECT_TRUE(mod_runtime_commit({}, &error, true)) << error;
    ASSERT_EQ(mods().committed.plugins.size(), 1u) << "the plan records the plugin it names";
    EXPECT_EQ(mods().committed.plugins[0].id, "psx.hd-textures");
}

// XDG_CACHE_HOME is used when set, and .cache under HOME otherwise. Missing parents are created,
// and the folder itself must be a real directory with mode 0700, or the call fails with its
// reason.
TEST_F(ModRuntimeTest, TheImportsFolderIsPrivateToTheUser) {
    const fs::path cache = tmp.file("cache"), home = tmp.file("home");
    {
        qvtest::ScopedEnv xdg("XDG_CACHE_HOME", cache.c_str());
        fs::path out;
        std::string error;
        ASSERT_TRUE(modrt::imports_folder(out, &error)) << error;
        EXPECT_EQ(out, cache / "quorvalen" / "imports");
        struct stat st {};
        // lstat describes the entry itself, where stat would follow a link and describe its
        // target.
        ASSERT_EQ(::lstat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    {
        qvtest::ScopedEnv xdg("XDG_CACHE_HOME", nullptr);
        qvtest::ScopedEnv h("HOME", home.c_str());
        fs::path out;
        std::string error;
        ASSERT_TRUE(modrt::imports_folder(out, &error)) << error;
        EXPECT_EQ(out, home / ".cache" / "quorvalen" / "imports");
    }
    struct Case {
        const char *what;
        void (*make)(const fs::path &imports, const fs::path &elsewhere);
        std::string message;
    } cases[] = {
        {"a link in its place", [](const fs::path &imports, const fs::path &elsewhere) {
             fs::create_directories(elsewhere);
             // The link leads to a real, usable folder, so following it would work; the refusal
             // has to come from looking at the link itself.
             fs::create_directory_symlink(elsewhere, imports);
         },
         " is a link; refusing to use it"},
        {"a folder open to everyone", [](const fs::path &imports, const fs::path &) {
             // The mode is set by a separate chmod because the umask cuts the mode of a newly made
             // folder, and the message must show exactly 0777.
             fs::create_directories(imports);
             ::chmod(imports.c_str(), 0777);
         },
         " is open to other users (mode 0777); it must be private (0700)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path base = tmp.file(std::string("bad-") + c.what);
        const fs::path imports = base / "quorvalen" / "imports";
        // The parent is made private first, so the imports entry is the only thing wrong in each
        // case.
        fs::create_directories(imports.parent_path());
        ::chmod(imports.parent_path().c_str(), 0700);
        c.make(imports, tmp.file(std::string("other-") + c.what));
        qvtest::ScopedEnv xdg("XDG_CACHE_HOME", base.c_str());
        // Starting from a non-empty path shows that a failing call clears its output, so a caller
        // that ignores the result cannot go on with an old folder.
        fs::path out = "stale";
        std::string error;
        EXPECT_FALSE(modrt::imports_folder(out, &error));
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(error, "imports folder " + imports.string() + c.message);
    }
}

// A preparer is handed the imports folder of the user's cache; a commit
// with a link in its place prepares nothing.
fs::path s_imports_seen;
TEST_F(ModRuntimeTest, APreparerImportsIntoTheUsersCache) {
    ASSERT_TRUE(mod_register_media_preparer(
        "test.prep",
        [](const ModPrepareContext &context, std::map<std::string, fs::path> &, std::string &) {
            s_imports_seen = context.imports_dir;
            return true;
        },
        {}));
    std::string text = manifest("made", "", feature("main"));
    // A top-level TOML key has to stand before the first table header; placed after [[target]] it
    // would belong to that table and not to the package.
    text.insert(text.find("\n[[target]]"), "prepare = \"test.prep\"\n");
    package("made", text);
    select({"made/main"});
    std::string error;
    ASSERT_TRUE(init({}, kGame, &error)) << error;
    const fs::path cache = tmp.file("cache");
    // The variable is set after init and still takes effect, so the folder is looked up at the
    // commit.
    qvtest::ScopedEnv xdg("XDG_CACHE_HOME", cache.c_str());
    ASSERT_TRUE(mod_runtime_commit({}, &error, true)) << error;
    EXPECT_EQ(s_imports_seen, cache / "quorvalen" / "imports");

    // The recorded path is the only trace of a call to the preparer. Cleared here, it must still
    // be empty after the refused commit, which shows that the folder is checked before the
    // preparer runs.
    s_imports_seen.clear();
    // fs::remove deletes only an empty folder, which this is because the preparer put nothing in
    // it; the link can then take its name.
    fs::remove(cache / "quorvalen" / "imports");
    fs::create_directory_symlink(tmp.path(), cache / "quorvalen" / "imports");
    EXPECT_FALSE(mod_runtime_commit({}, &error, true));
    EXPECT_EQ(error, "imports folder " + (cache / "quorvalen" / "imports").string() + " is a link; refusing to use it");
    EXPECT_TRUE(s_imports_seen.empty());

    // Switched off, the package needs no imports folder, bad or not.
    ASSERT_TRUE(mods().catalogue.set_feature_enabled("made", "main", false, &error)) << error;
    EXPECT_TRUE(mod_runtime_commit({}, &error, true)) << error;
    EXPECT_TRUE(s_imports_seen.empty());
}

TEST_F(ModRuntimeTest, CommitStagesAreTimedUnderTheirParents) {
    const fs::path disc = make_disc(fs::path(QV_GUEST_DIR) / "alu.exe");
    package("a", manifest("a", "", feature("main") + patch("main", "main_exe", 0x10, "00", "01")));
    select({"a/main"});
    std::string error;
    HostLaunchTimingRecord records[64];
    uint64_t before = 0, total = 0;
    // Records since the count before, by stage name.
    auto stages_since = [&](uint64_t from) {
        // The snapshot gives the kept records oldest first and sets total to the number ever made,
        // so the new ones are the last total - from of the n returned. With n = 10, total = 10 and
        // from = 7 the loop starts at 7. This needs the new records to fit in the buffer of 64.
        const uint32_t n = host_launch_timing_snapshot(records, 64, &total, nullptr);
        std::map<std::string, HostLaunchTimingRecord> by;
        for (uint32_t i = n - static_cast<uint32_t>(total - from); i < n; i++)
            by[host_launch_timing_stage_name(static_cast<uint32_t>(records[i].stage))] = records[i];
        return by;
    };
    // Without a buffer the call only reads the running count, which marks where the next stage
    // begins.
    host_launch_timing_snapshot(nullptr, 0, &before, nullptr);
    ASSERT_TRUE(init(disc, kGame, &error)) << error;
    EXPECT_EQ(stages_since(before).count("disc_hash"), 1u) << "initialisation measures the disc";
    host_launch_timing_snapshot(nullptr, 0, &before, nullptr);
    ASSERT_EQ(modrt::provider_commit(nullptr, disc.c_str()), 1) << mods().last_error;
    std::map<std::string, HostLaunchTimingRecord> by = stages_since(before);
    ASSERT_GE(total, before);
    EXPECT_EQ(by.count("disc_hash"), 0u) << "the first commit on the same disc reads it again";
    const char *const inside_commit[] = {"prepare_resources", "resolve", "overlay_verify",
                                         "derived_disc", "save_state", "build_disc_index"};
    // These checks come before the map is indexed, because operator[] would quietly insert a
    // zeroed record for a stage that is absent.
    ASSERT_EQ(by.count("provider_commit"), 1u);
    ASSERT_EQ(by.count("commit"), 1u);
    // A parent of 0 means the stage is outermost; the others name the scope_id of the stage that
    // encloses them.
    EXPECT_EQ(by["provider_commit"].parent_id, 0u);
    EXPECT_EQ(by["commit"].parent_id, by["provider_commit"].scope_id);
    for (const char *stage : inside_commit) {
        SCOPED_TRACE(stage);
        ASSERT_EQ(by.count(stage), 1u);
        EXPECT_EQ(by[stage].parent_id, by["commit"].scope_id);
        EXPECT_EQ(by[stage].succeeded, 1u);
        // An inner stage starts after the commit does and yet has the lower number, so records are
        // numbered as stages end.
        EXPECT_LT(by[stage].sequence, by["commit"].sequence);
    }
    // A number that stands for no stage gets a printable name and not a null pointer, so callers
    // can print the result directly.
    EXPECT_STREQ(host_launch_timing_stage_name(16), "unknown");

    // The same disc again measures nothing; a commit without persisting
    // measures it afresh.
    auto disc_hashes_of = [&](bool persist) {
        uint64_t from = 0, to = 0;
        host_launch_timing_snapshot(nullptr, 0, &from, nullptr);
        EXPECT_TRUE(mod_runtime_commit(disc, &error, persist)) << error;
        const uint32_t got = host_launch_timing_snapshot(records, 64, &to, nullptr);
        int hashes = 0;
        // The same tail of new records as above, but counted and not put in a map, since a map
        // would hide a second hash of the disc.
        for (uint32_t i = got - static_cast<uint32_t>(to - from); i < got; i++)
            hashes += records[i].stage == static_cast<int32_t>(HostLaunchStage::disc_hash);
        return hashes;
    };
    // The order matters: the digest is already known from the commit above, so the persisting
    // commit reuses it and hashes 0 times, and the one without persisting then hashes once in
    // spite of it.
    EXPECT_EQ(disc_hashes_of(true), 0);
    EXPECT_EQ(disc_hashes_of(false), 1);
}

// A disc that cannot be read, with nothing selected, is measured once and
// does not stop the launch.
TEST_F(ModRuntimeTest, AnUnreadableDiscWithNothingSelectedStillCommits) {
    // The path is only named, never created. Init is given no disc, so the first attempt to read
    // this one falls within the commit.
    const fs::path disc = tmp.file("gone.bin");
    std::string error;
    ASSERT_TRUE(init({}, kGame, &error)) << error;
    uint64_t from = 0, to = 0;
    host_launch_timing_snapshot(nullptr, 0, &from, nullptr);
    EXPECT_TRUE(mod_runtime_commit(disc, &error, true)) << error;
    HostLaunchTimingRecord records[64];
    const uint32_t got = host_launch_timing_snapshot(records, 64, &to, nullptr);
    int hashes = 0;
    for (uint32_t i = got - static_cast<uint32_t>(to - from); i < got; i++)
        hashes += records[i].stage == static_cast<int32_t>(HostLaunchStage::disc_hash);
    // One record shows that the failed attempt is still timed and that the commit does not try the
    // same disc again.
    EXPECT_EQ(hashes, 1);
    EXPECT_TRUE(mods().last_error.empty()) << mods().last_error;
}

} // namespace
