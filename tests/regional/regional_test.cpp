// The regional catalog read for an executable placed in a package folder:
// where it is looked for, the rules of its entries, how a disc is matched
// to one, the remembered choice, and the launcher's picks with the hand-off
// that follows them.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <toml.hpp>
#include <vector>

#include "host/game_discs.h"
#include "regional/regional.h"
#include "platform/toml_text.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace regional = QuorvalenV4::regional;

using gamedisc::regional_profile;

// The digest is well formed but made up and the size is 1, so these entries serve the catalog's
// own rules and not the matching of discs. The id and backend go into the TOML text unescaped and
// must hold no quote or backslash.
std::string plain_profile(const std::string &id, const std::string &backend) {
    return "[[profile]]\nid = \"" + id + "\"\nsha256 = \"" + std::string(64, 'a') + "\"\nsize = 1\nbackend = \"" +
           backend + "\"\n";
}

void touch_executable(const fs::path &p) {
    fs::create_directories(p.parent_path());
    qvtest::cd::write_text(p, "#!/bin/sh\n");
    fs::permissions(p, fs::perms::owner_all);
}

// Whatever load_for threw, or empty when it read the catalog.
std::string load_error(const fs::path &exe) {
    try {
        // The result of a load is left in regional::state(), which is shared by the whole process;
        // the tests call this first and then read the state.
        regional::load_for(exe);
        return {};
    } catch (const std::exception &e) {
        return e.what();
    }
}

TEST(RegionalCatalog, IsFoundInTheExecutablesFolderAndThreeParents) {
    qvtest::TempDir tmp;
    const fs::path exe = tmp.file("p/a/b/c/tovalin");
    touch_executable(exe);
    // Each pair is a catalog folder and the backend path as seen from it. The executable stays
    // where it is while the catalog moves up, so the path grows by one folder a step, from tovalin
    // to a/b/c/tovalin.
    const std::vector<std::pair<fs::path, std::string>> found = {
        {tmp.file("p/a/b/c"), "tovalin"}, {tmp.file("p/a/b"), "c/tovalin"},
        {tmp.file("p/a"), "b/c/tovalin"}, {tmp.file("p"), "a/b/c/tovalin"}};
    for (const auto &[folder, backend] : found) {
        SCOPED_TRACE(folder.string());
        qvtest::cd::write_text(folder / "regional-launch.toml", plain_profile("SLUS-00001", backend));
        EXPECT_EQ(load_error(exe), "");
        ASSERT_EQ(regional::state().profiles.size(), 1u);
        // Both sides are made canonical, because the temporary folder may itself be reached
        // through a symbolic link.
        EXPECT_EQ(regional::state().root, fs::weakly_canonical(folder));
        EXPECT_EQ(regional::state().profiles[0].backend, fs::weakly_canonical(exe));
        // A catalog left behind in a nearer folder would still be in reach when the next one up is
        // tried, and the test could no longer tell which was read.
        fs::remove(folder / "regional-launch.toml");
    }
    qvtest::cd::write_text(tmp.file("regional-launch.toml"), plain_profile("SLUS-00001", "p/a/b/c/tovalin"));
    EXPECT_EQ(load_error(exe), "") << "four folders up is not looked at";
    // The last round of the loop left one profile in the state. Finding no catalog is not an
    // error, but it has to empty the state, or the old profiles and root would go on being used.
    EXPECT_TRUE(regional::state().profiles.empty());
    EXPECT_TRUE(regional::state().root.empty());
    // Nor is a folder of that name.
    fs::create_directories(tmp.file("p/a/b/c/regional-launch.toml"));
    EXPECT_EQ(load_error(exe), "");
    EXPECT_TRUE(regional::state().profiles.empty());
}

TEST(RegionalCatalog, EntriesFollowTheirRules) {
    qvtest::TempDir tmp;
    const fs::path exe = tmp.file("pkg/tovalin");
    touch_executable(exe);
    touch_executable(tmp.file("pkg/eu/backend"));
    // This file exists outside the package, so the case that points to it is refused for where it
    // lies and not because nothing is there.
    touch_executable(tmp.file("other/backend"));
    // The link gives the executable a second name. Duplicates are found on the resolved path, so
    // alias and tovalin count as one backend although the texts differ.
    fs::create_symlink("tovalin", tmp.file("pkg/alias"));
    const std::string self = plain_profile("SLUS-00001", "tovalin");
    const std::string escapes = "Profile backend escapes package";
    const std::string relative = "Profile backend must be relative";
    const std::string invalid = "Invalid regional identity";
    const std::string duplicate = "Duplicate regional profile";
    const std::string undeclared = "Executable not declared in regional catalog";
    struct Case {
        const char *what;
        std::string catalog;
        std::string error; // "*": any error of the TOML reader
    };
    const std::vector<Case> cases = {
        {"this executable alone", self, ""},
        {"a backend in a subfolder", self + plain_profile("SLES-00002", "eu/backend"), ""},
        {"a path that stays inside", plain_profile("SLUS-00001", "sub/../tovalin"), ""},
        {"a path that leaves the package", self + plain_profile("SLES-00002", "../other/backend"), escapes},
        {"an absolute backend", self + plain_profile("SLES-00002", tmp.file("pkg/eu/backend").string()), relative},
        {"an empty backend", self + plain_profile("SLES-00002", ""), relative},
        {"an empty id", self + plain_profile("", "eu/backend"), invalid},
        {"a short digest",
         self + "[[profile]]\nid = \"X\"\nsha256 = \"" + std::string(63, 'a') + "\"\nsize = 1\nbackend = \"eu/backend\"\n",
         invalid},
        {"a size of 0",
         self + "[[profile]]\nid = \"X\"\nsha256 = \"" + std::string(64, 'a') + "\"\nsize = 0\nbackend = \"eu/backend\"\n",
         invalid},
        {"one id twice", self + plain_profile("SLUS-00001", "eu/backend"), duplicate},
        {"one backend under two names", self + plain_profile("SLES-00002", "alias"), duplicate},
        {"one backend spelt twice", self + plain_profile("SLES-00002", "./eu/../tovalin"), duplicate},
        {"this executable not declared", plain_profile("SLES-00002", "eu/backend"), undeclared},
        {"no entries", "profile = []\n", undeclared},
        {"no profile array", "disc_selection_locked = true\n", "*"},
        {"a missing key", "[[profile]]\nid = \"SLUS-00001\"\nsize = 1\nbackend = \"tovalin\"\n", "*"},
        {"a size as text",
         "[[profile]]\nid = \"A\"\nsha256 = \"" + std::string(64, 'a') + "\"\nsize = \"1\"\nbackend = \"tovalin\"\n",
         "*"},
        {"a lock of the wrong type", "disc_selection_locked = 1\n" + self, "*"},
        {"not TOML at all", "[[profile\n", "*"},
        // Bytes that are not UTF-8 inside a literal string made the TOML
        // reader read past its buffer.
        {"a literal string that is not UTF-8", self + "note = 'ab\xe3" "de'\n", "*"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::cd::write_text(tmp.file("pkg/regional-launch.toml"), c.catalog);
        const std::string error = load_error(exe);
        if (c.error == "*") {
            EXPECT_NE(error, "");
        } else {
            EXPECT_EQ(error, c.error);
        }
        // One bad entry refuses the whole catalog, even when the entry before it is good: the
        // profiles read so far must not stay in the state.
        if (!error.empty()) {
            EXPECT_TRUE(regional::state().profiles.empty());
        }
    }
    // The lock stands before the first profile because in TOML a key after a [[profile]] header
    // belongs to that profile and would not be read as a setting of the catalog.
    qvtest::cd::write_text(tmp.file("pkg/regional-launch.toml"), "disc_selection_locked = true\n" + self);
    EXPECT_EQ(load_error(exe), "");
    EXPECT_TRUE(regional::state().disc_selection_locked);
}

// A package: this executable (pkg/tovalin, the US disc), a European
// backend (pkg/eu/backend, the recorder) and a Japanese one whose file is
// missing; each disc as an ISO, the European one also as cue/bin.
class RegionalPackage : public qvtest::TempDirTest {
protected:
    fs::path exe, eu_backend, us_iso, eu_iso, eu_cue, eu_bin, jp_iso, eu_changed;
    void SetUp() override {
        exe = tmp.file("pkg/tovalin");
        touch_executable(exe);
        eu_backend = tmp.file("pkg/eu/backend");
        fs::create_directories(eu_backend.parent_path());
        // The recorder is a real program that writes down its arguments, which lets the hand-off
        // test see what a started backend receives.
        fs::copy_file(QV_ARGV_RECORDER_EXE, eu_backend);
        const fs::path discs = tmp.file("discs");
        fs::create_directories(discs);
        gamedisc::make_iso(discs, "us", "SLUS_000.01");
        const auto eu = gamedisc::make_iso(discs, "eu", "SLES_000.02");
        gamedisc::make_iso(discs, "jp", "SLPS_000.03");
        gamedisc::make_iso(discs, "eu-changed", "SLES_000.02", "changed");
        us_iso = discs / "us.iso";
        eu_iso = discs / "eu.iso";
        jp_iso = discs / "jp.iso";
        eu_changed = discs / "eu-changed.iso";
        fs::create_directories(discs / "raw");
        eu_cue = gamedisc::make_cue_bin(discs / "raw", "eu", eu);
        eu_bin = discs / "raw" / "eu.bin";
        // The tests index the profiles in this order: 0 is the US disc, 1 the European ISO, 2 the
        // European raw image, 3 the Japanese disc. The backends of 2 and 3 are never created, and
        // the catalog still loads: a missing backend file matters when a disc is matched, not
        // here.
        qvtest::cd::write_text(tmp.file("pkg/regional-launch.toml"),
                               regional_profile("SLUS-00001", us_iso, "tovalin") + regional_profile("SLES-00002", eu_iso, "eu/backend") +
                                   regional_profile("SLES-00002-RAW", eu_bin, "eu-raw/backend") +
                                   regional_profile("SLPS-00003", jp_iso, "jp/backend"));
        regional::load_for(exe);
        // A fatal failure in SetUp keeps the test body from running, so no test indexes profiles
        // that were not loaded.
        ASSERT_EQ(regional::state().profiles.size(), 4u);
    }
    // With require_backend set, a disc whose backend file is absent counts as no match. Both that
    // and an unknown disc come back as "none".
    std::string id_of(const fs::path &disc, bool require_backend) {
        auto p = regional::identify(disc, require_backend);
        return p ? p->id : "none";
    }
    // There is one selection file for the package, whichever profile was chosen, so a later choice
    // replaces the earlier one. Parsing throws when the file is absent, which fails the test that
    // asked for it.
    toml::value selection() { return toml::parse(tmp.file("pkg/europe-selection.toml").string()); }
};

TEST_F(RegionalPackage, ADiscMatchesBySerialSizeAndDigest) {
    // The raw profile names the same serial as the European one; only the
    // data file's size and digest tell them apart.
    regional::state().profiles[2].id = "SLES-00002";
    EXPECT_EQ(id_of(eu_iso, true), "SLES-00002");
    EXPECT_EQ(id_of(us_iso, true), "SLUS-00001");
    // Two profiles share one id at this point, so the id could not show which of them matched; the
    // backend path does.
    EXPECT_EQ(regional::identify(eu_cue, false)->backend, tmp.file("pkg/eu-raw/backend"));
    EXPECT_EQ(id_of(eu_cue, true), "none") << "its backend file is missing";
    EXPECT_EQ(id_of(eu_bin, false), "SLES-00002") << "a bare .bin is mounted through its sheet";
    EXPECT_EQ(id_of(eu_changed, true), "none") << "same serial, other content";
    EXPECT_EQ(id_of(jp_iso, true), "none") << "its backend file is missing";
    // The same disc as in the line above: it is recognised once its backend file is no longer
    // asked for.
    EXPECT_EQ(id_of(jp_iso, false), "SLPS-00003");
    EXPECT_EQ(id_of(tmp.file("discs/absent.iso"), false), "none");

    // A sheet that cannot be used falls back to an image beside it; such a
    // disc matches nothing.
    fs::create_directories(tmp.file("fallback"));
    // This is a copy of the very image that the raw profile describes, so its bytes would match.
    // The answer is still none, because the disc was opened through a sheet that names a file
    // which is not there.
    fs::copy_file(eu_bin, tmp.file("fallback/eu.bin"));
    qvtest::cd::write_text(tmp.file("fallback/eu.cue"),
                           "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    EXPECT_EQ(id_of(tmp.file("fallback/eu.cue"), false), "none");
}

TEST_F(RegionalPackage, TheChoiceIsPublishedWhole) {
    // Written unescaped, the quotes would end the TOML string early and the final backslash would
    // swallow the closing quote. Reading the file back must give the same text.
    const std::string disc = "/discs/with \"quotes\" and a back\\slash\\";
    regional::remember(regional::state().profiles[1], disc);
    const toml::value doc = selection();
    EXPECT_EQ(toml::find<std::string>(doc, "profile"), "SLES-00002");
    EXPECT_EQ(toml::find<std::string>(doc, "disc"), disc);
    // The listing would show a temporary file left over from writing the choice. It is sorted
    // because a directory iterator returns names in no set order.
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(tmp.file("pkg"))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"eu", "europe-selection.toml", "regional-launch.toml", "tovalin"}));

    // A folder in its place cannot be replaced: the refusal says so.
    fs::remove(tmp.file("pkg/europe-selection.toml"));
    // The inner folder x keeps this folder from being empty, so a plain remove could not clear the
    // way for the new file either.
    fs::create_directories(tmp.file("pkg/europe-selection.toml/x"));
    try {
        regional::remember(regional::state().profiles[1], disc);
        // Without this line the test would pass when remember returns normally, since the check of
        // the message is reached only through the catch.
        ADD_FAILURE() << "remember did not throw";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Cannot commit regional selection");
    }
}

TEST_F(RegionalPackage, LauncherPicksAndTheHandOff) {
    // The hand-off returns 1 when no backend was started, here because no pick came before it, and
    // 0 when one was.
    EXPECT_EQ(regional::handoff(), 1) << "nothing pending";
    // A pick has three answers: -1 for a disc that cannot be used, 1 for a disc of another
    // backend, which is kept pending for the hand-off, and 0 for a disc this executable runs
    // itself.
    EXPECT_EQ(regional::picked(tmp.file("discs/absent.iso").string()), -1);
    EXPECT_EQ(regional::picked(eu_iso.string()), 1);
    ASSERT_NE(regional::state().pending, nullptr);
    EXPECT_EQ(regional::state().pending->id, "SLES-00002");
    EXPECT_EQ(regional::state().pending_disc, eu_iso.string());
    EXPECT_FALSE(fs::exists(tmp.file("pkg/europe-selection.toml"))) << "a pending pick is not remembered";

    // A disc of this executable is remembered and leaves the other pending.
    EXPECT_EQ(regional::picked((tmp.path() / "discs/raw/../us.iso").string()), 0);
    // The pick was spelt discs/raw/../us.iso and is stored as discs/us.iso. It went to the
    // selection file at once, unlike the European pick, which is still waiting for its backend to
    // start.
    EXPECT_EQ(toml::find<std::string>(selection(), "disc"), us_iso.string()) << "absolute and normalised";
    ASSERT_NE(regional::state().pending, nullptr);
    EXPECT_EQ(regional::state().pending->id, "SLES-00002");

    // The flags follow the disc on the backend's command line in the order given. The one with a
    // space has to arrive as a single argument, which splitting a joined command line at its
    // spaces would break.
    regional::state().launch_flags = {"--no-launcher", "--bios", "a b.bin"};
    const fs::path record = tmp.file("record.json");
    // The variable is set before the hand-off because the backend inherits the environment when it
    // starts; the recorder takes the path of its record from it.
    qvtest::ScopedEnv to("QV_RECORD_TO", record.c_str());
    EXPECT_EQ(regional::handoff(), 0);
    // The backend runs as a process of its own and may write its record after the hand-off has
    // returned. The wait ends as soon as the file appears and gives up after 400 steps of 50 ms,
    // 20 seconds.
    for (int i = 0; i < 400 && !fs::exists(record); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(record)) << "the backend did not run";
    const auto bytes = qvtest::read_file(record);
    const auto got = nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(got["argv"], nlohmann::json({eu_backend.string(), "--disc", eu_iso.string(), "--no-launcher", "--bios",
                                           "a b.bin"}));
    // The US disc was the remembered choice until now. The European profile replaces it only after
    // its backend has started.
    EXPECT_EQ(toml::find<std::string>(selection(), "profile"), "SLES-00002") << "a started backend is remembered";
}

TEST_F(RegionalPackage, ABackendThatCannotStartEndsWithOne) {
    // The file stays in place and loses its execute permission. Matching asks only that the
    // backend exists, so the pick still gives 1 and the failure shows up in the hand-off.
    fs::permissions(eu_backend, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(regional::picked(eu_iso.string()), 1);
    EXPECT_EQ(regional::handoff(), 1);
    // A choice written before the start would name a backend that never ran, so a failed start
    // must leave no selection file.
    EXPECT_FALSE(fs::exists(tmp.file("pkg/europe-selection.toml")));
}

TEST(TomlText, Utf8CheckFindsTheFirstBadByte) {
    const size_t ok = std::string_view::npos;
    const struct {
        const char *what;
        std::string text;
        // The offset is that of the first byte of the bad sequence, not of the byte that breaks
        // it: in "ab" followed by a cut-off lead byte it is 2, and an overlong three-byte form at
        // the start gives 0.
        size_t bad;
    } cases[] = {
        {"plain text", "a = 'b'\n", ok},
        {"two, three and four byte forms", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", ok},
        {"a lead byte cut off by the end", "ab\xe3", 2},
        {"a lead byte before an ASCII byte", "ab\xe3" "de", 2},
        {"a lone continuation byte", "x\x80", 1},
        {"an overlong two-byte form", "\xc0\xaf", 0},
        {"an overlong three-byte form", "\xe0\x80\xaf", 0},
        {"a surrogate", "\xed\xa0\x80", 0},
        {"above U+10FFFF", "\xf4\x90\x80\x80", 0},
        {"a byte never used", "ok\xff", 2},
    };
    for (const auto &c : cases) EXPECT_EQ(psx_utf8_first_bad_byte(c.text), c.bad) << c.what;
}

TEST(RegionalCatalog, WithoutACatalogEverythingIsInert) {
    qvtest::TempDir tmp;
    const fs::path exe = tmp.file("tovalin");
    touch_executable(exe);
    // Called directly, so that an exception would fail the test. The load also clears whatever
    // catalog an earlier test left in the shared state.
    regional::load_for(exe);
    EXPECT_TRUE(regional::state().profiles.empty());
    // No such file exists, yet the answer is 0 and not the -1 that an absent disc gives with a
    // catalog: without profiles each pick is left to this executable.
    EXPECT_EQ(regional::picked("/any/disc.iso"), 0);
    EXPECT_EQ(regional::handoff(), 1);
}

} // namespace
