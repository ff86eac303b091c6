// Choosing the session disc: the command line, the configured path,
// disc.cfg beside the executable and the file dialog, in that order; the
// image a chosen file mounts; and a disc's place in a multi-disc roster.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/disc_verify.h"
#include "config/runtime_files.h"
#include "host/bios_resolve.h"
#include "host/disc_resolution.h"
#include "host/game_discs.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs a block in another working folder and comes back.
class InFolder {
public:
    explicit InFolder(const fs::path &p) : old_(fs::current_path()) { fs::current_path(p); }
    ~InFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

class DiscResolution : public qvtest::TempDirTest {
protected:
    fs::path exe_dir, discs, cue, bin, other_cue, missing;
    void SetUp() override {
        exe_dir = tmp.file("install");
        discs = tmp.file("discs");
        fs::create_directories(exe_dir);
        fs::create_directories(discs);
        const auto image = gamedisc::make_iso(discs, "game", "SLUS_000.01");
        cue = gamedisc::make_cue_bin(discs, "game", image);
        bin = discs / "game.bin";
        other_cue = gamedisc::make_cue_bin(discs, "other", gamedisc::make_iso(discs, "other", "SLUS_000.01", "x"));
        missing = gamedisc::make_cue_missing_track(discs, "lost");
    }
    std::string disc_cfg() const {
        const auto b = qvtest::read_file(exe_dir / "disc.cfg");
        return std::string(b.begin(), b.end());
    }
    fs::path resolve(const fs::path &configured, const char *cli = nullptr) const {
        return resolve_disc_in_folder(exe_dir, configured, cli, "SLUS-00001");
    }
};

TEST_F(DiscResolution, TheCommandLineIsAuthoritative) {
    gamedisc::ScriptedPrompts prompts;
    qvtest::cd::write_text(exe_dir / "disc.cfg", other_cue.string() + "\n");
    EXPECT_EQ(resolve(other_cue, bin.c_str()), cue) << "a .bin is mounted through its sheet";
    EXPECT_EQ(resolve(other_cue, missing.c_str()), fs::path()) << "no other source stands in for it";
    EXPECT_TRUE(prompts.pick_titles.empty());
    ASSERT_EQ(prompts.warnings.size(), 1u);
    EXPECT_EQ(prompts.warnings[0].first, "Disc Image Not Found");
}

TEST_F(DiscResolution, TheConfiguredPathThenDiscCfg) {
    gamedisc::ScriptedPrompts prompts;
    // A relative configured path found beside the executable.
    fs::create_directories(exe_dir / "media");
    fs::copy_file(cue, exe_dir / "media" / "game.cue");
    fs::copy_file(bin, exe_dir / "media" / "game.bin");
    EXPECT_EQ(resolve("media/game.bin"), exe_dir / "media" / "game.cue");

    // One that exists in no runtime folder stays relative to the current
    // folder; when it is not there either, disc.cfg is next, anchored on
    // the executable's folder and not on the current one.
    fs::create_directories(exe_dir / "kept");
    fs::copy_file(other_cue, exe_dir / "kept" / "other.cue");
    fs::copy_file(discs / "other.bin", exe_dir / "kept" / "other.bin");
    qvtest::cd::write_text(exe_dir / "disc.cfg", "kept/other.bin\n");
    fs::create_directories(tmp.file("cwd/kept"));
    {
        InFolder cwd(tmp.file("cwd"));
        EXPECT_EQ(resolve("nowhere/game.cue"), exe_dir / "kept" / "other.cue");
        // The same relative name that exists under the current folder.
        fs::copy_file(cue, tmp.file("cwd/here.cue"));
        fs::copy_file(bin, tmp.file("cwd/game.bin"));
        EXPECT_EQ(resolve("here.cue"), tmp.file("cwd/here.cue"));
    }
    EXPECT_TRUE(prompts.pick_titles.empty());
    EXPECT_TRUE(prompts.warnings.empty());
}

TEST_F(DiscResolution, TheDialogAsksUntilADiscPasses) {
    gamedisc::ScriptedPrompts prompts;
    QuorvalenV4::bios_set_picker_game_name("Tovalin");
    qvtest::cd::write_text(exe_dir / "disc.cfg", missing.string() + "\n");
    prompts.answers = {missing, bin};
    EXPECT_EQ(resolve(tmp.file("absent.cue")), cue);
    ASSERT_EQ(prompts.pick_titles.size(), 2u);
    EXPECT_EQ(prompts.pick_titles[0], "Select Tovalin disc image (.cue / .bin / .img / .iso / .car / .chd)");
    // disc.cfg's own disc and the first pick were refused, each with a box.
    ASSERT_EQ(prompts.warnings.size(), 2u);
    EXPECT_EQ(prompts.warnings[1].first, "Disc Image Not Found");
    EXPECT_EQ(disc_cfg(), cue.string() + "\n") << "the disc that passed is remembered, nothing before it";

    // Cancelled: nothing chosen, nothing remembered.
    EXPECT_EQ(resolve({}), cue) << "disc.cfg now answers";
    fs::remove(exe_dir / "disc.cfg");
    EXPECT_EQ(resolve({}), fs::path());
    EXPECT_FALSE(fs::exists(exe_dir / "disc.cfg"));
}

TEST_F(DiscResolution, AHeadlessRunNeverShowsTheDialog) {
    gamedisc::ScriptedPrompts prompts;
    QuorvalenV4::host_set_prompts_headless(true);
    prompts.answers = {cue};
    qvtest::StderrCapture err;
    EXPECT_EQ(resolve({}), fs::path());
    const std::string text = err.take();
    EXPECT_NE(text.find("Supply it on the command line:  --disc <path>"), std::string::npos) << text;
    EXPECT_TRUE(prompts.pick_titles.empty());
}

TEST_F(DiscResolution, PersistedAndNormalisedPaths) {
    EXPECT_EQ(normalize_disc_path_for_launch(bin), cue);
    EXPECT_EQ(normalize_disc_path_for_launch(cue), cue);
    EXPECT_EQ(normalize_disc_path_for_launch({}), fs::path());
    EXPECT_EQ(resolve_persisted_disc_path({}, discs), fs::path());
    EXPECT_EQ(resolve_persisted_disc_path("game.bin", discs), cue);
    EXPECT_EQ(resolve_persisted_disc_path(bin, exe_dir), cue);
}

TEST(DiscRoster, StemKeysPickTheDiscOfASelection) {
    const std::vector<fs::path> roster = {"/set/Game (Disc 1).cue", "/set/Game (Disc 2).cue"};
    const fs::path mine = "D:/mine/game (disc 2).bin";
    struct Case {
        std::vector<fs::path> roster;
        int selection;
        fs::path current, expected;
    };
    const std::vector<Case> cases = {
        {roster, 2, mine, mine},         // the user's own copy of disc 2 wins
        {roster, 1, mine, roster[0]},    // another disc: the roster's file
        {roster, 3, mine, mine},         // outside the roster
        {roster, 0, mine, mine},
        {roster, 1, {}, roster[0]},      // no current disc
        {{roster[0]}, 1, mine, mine},    // one entry never replaces it
        {{}, 1, mine, mine},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolve_selected_disc(c.roster, c.selection, c.current), c.expected)
            << c.selection << " " << c.current;

    EXPECT_EQ(roster_index_for_disc(roster, mine), 1);
    EXPECT_EQ(roster_index_for_disc(roster, "GAME (DISC 1).chd"), 0);
    EXPECT_EQ(roster_index_for_disc(roster, "/set/Game.cue"), -1);
    EXPECT_EQ(roster_index_for_disc(roster, {}), -1);
    EXPECT_EQ(roster_index_for_disc({"/a/x.cue", "/b/X.bin"}, "x.iso"), 0) << "the first of equal keys";
    EXPECT_EQ(disc_stem_key("/a/Tale (Disc 1).cue"), "TALE (DISC 1)");
}

TEST(DiscRoster, TheStockDiscIsMountedWithoutAModDisc) {
    qvtest::StderrCapture err;
    EXPECT_EQ(session_disc_path("/set/Game (Disc 1).cue"), "/set/Game (Disc 1).cue");
    err.take();
}

} // namespace
