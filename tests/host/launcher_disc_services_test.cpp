// The launcher's disc services: the verdict of a picked disc (and the
// regional catalog before it), the memory-card summary, the dump
// conversion through a stand-in script, and the program's scripted disc
// check.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config/disc_verify.h"
#include "config/game_config.h"
#include "diag/fntrace.h"
#include "host/game_discs.h"
#include "host/launcher_disc_services.h"
#include "host/staged_tovalin.h"
#include "regional/regional.h"
#include "sio/memcard.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// CRC-32 over the whole file, read into memory at once and seeded with 0. The length goes through
// uInt, so the helper suits images under 4 GiB.
uint32_t zlib_crc(const fs::path &p) {
    const auto b = qvtest::read_file(p);
    return static_cast<uint32_t>(::crc32(0L, b.data(), static_cast<uInt>(b.size())));
}

// Builds the disc images once per test inside the test's own folder. The references are short
// names for members of discs, so discs must stay declared before them. The services, the regional
// state and the game-started flag belong to the process, not to the fixture, which is why SetUp
// and TearDown both put values back.
class LauncherDisc : public qvtest::TempDirTest {
protected:
    gamedisc::CheckDiscs discs{tmp};
    const fs::path &iso = discs.iso, &cue = discs.cue, &missing = discs.missing, &not_iso = discs.not_iso;
    // No regional catalog is loaded unless a case loads one, and none is
    // left for the next case.
    void SetUp() override {
        QuorvalenV4::regional::state() = QuorvalenV4::regional::State{};
        launcher_disc_services().expected_serial = "SLUS-00001";
        // With has_crc false the checksum plays no part in the verdict, so an expected_crc left by
        // an earlier case does no harm.
        launcher_disc_services().has_crc = false;
    }
    void TearDown() override {
        QuorvalenV4::host_set_disc_expectations(QuorvalenV4::GameConfig{});
        // The regional test raises this flag. Left at 1 it would keep the catalog from being asked
        // in whatever test runs next.
        fntrace_restore_game_started(0);
        QuorvalenV4::regional::state() = QuorvalenV4::regional::State{};
    }
};

TEST_F(LauncherDisc, TheVerdictOfAPickedDisc) {
    // One picked disc and what the check must report. A verdict of 1 accepts the disc, 2 accepts
    // it with a warning and 3 refuses it; header says whether a disc volume was found in the
    // image.
    struct Case {
        const char *what;
        fs::path disc;
        std::string expected_serial;
        bool has_crc;
        uint32_t crc;
        int verdict;
        std::string serial, region;
        int header;
    };
    // The checksum is taken from the image just built, so the matching case holds whatever bytes
    // the builder writes. The wrong one is crc ^ 1, which differs in one bit and so can never
    // equal it.
    const uint32_t crc = zlib_crc(iso);
    const std::vector<Case> cases = {
        {"the expected disc", iso, "SLUS-00001", false, 0, 1, "SLUS-00001", "NTSC-U", 1},
        {"the same as cue/bin", cue, "SLUS-00001", false, 0, 1, "SLUS-00001", "NTSC-U", 1},
        {"no serial expected", iso, "", false, 0, 1, "SLUS-00001", "NTSC-U", 1},
        {"the right checksum", iso, "SLUS-00001", true, crc, 1, "SLUS-00001", "NTSC-U", 1},
        {"a wrong checksum only warns", iso, "SLUS-00001", true, crc ^ 1, 2, "SLUS-00001", "NTSC-U", 1},
        {"another game", iso, "SLES-00002", false, 0, 3, "SLUS-00001", "NTSC-U", 1},
        {"no volume: the expected serial is shown", not_iso, "SLES-00002", false, 0, 3, "SLES-00002", "PAL", 0},
        {"an image that does not open", missing, "SLUS-00001", false, 0, 3, "SLUS-00001", "", 0},
    };
    for (const Case &c : cases) {
        // Names the row in a failure report, since the same expectations run for each row.
        SCOPED_TRACE(c.what);
        launcher_disc_services().expected_serial = c.expected_serial;
        launcher_disc_services().has_crc = c.has_crc;
        launcher_disc_services().expected_crc = c.crc;
        RecompLauncherCDiscVerify v;
        // Fills the result with 0x7F bytes first. A field the check forgets to write then shows up
        // as garbage instead of passing as a zero or an empty string.
        std::memset(&v, 0x7F, sizeof v);
        // The return value says only that a verdict was written. It is 1 even for the missing
        // image, whose refusal is carried by v.verdict.
        ASSERT_EQ(ae_disc_verify(c.disc.c_str(), &v), 1);
        EXPECT_EQ(v.verdict, c.verdict);
        EXPECT_STREQ(v.serial, c.serial.c_str());
        // The region goes with the serial shown: SLUS gives NTSC-U and SLES gives PAL, even when
        // that serial is the expected one because the image has no volume. An image that cannot be
        // opened shows the expected serial but no region.
        EXPECT_STREQ(v.region, c.region.c_str());
        EXPECT_EQ(v.header_found, c.header);
        EXPECT_EQ(v.netplay_ready, 1) << "netplay is not part of this build";
        EXPECT_EQ(v.regional_handoff, 0);
        EXPECT_STREQ(v.layout_fp, "");
        // The path is remembered whatever the verdict, so refused and missing discs are recorded
        // too.
        EXPECT_EQ(launcher_disc_services().last_disc_path, c.disc.string());
        EXPECT_FALSE(launcher_disc_services().session_netplay_disc_ok);
    }

    launcher_disc_services().expected_serial = "SLUS-00001";
    launcher_disc_services().has_crc = false;
    // A required SHA-256 is stricter than the CRC. The disc that got verdict 1 above now gets 3
    // rather than the warning 2, and it loses netplay_ready as well.
    QuorvalenV4::required_disc_sha256() = {std::string(64, '0')};
    RecompLauncherCDiscVerify v{};
    ASSERT_EQ(ae_disc_verify(iso.c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 3);
    EXPECT_EQ(v.netplay_ready, 0);
    // rfind with position 0 can match only at the start of the text, so this is a prefix test.
    // What follows the semicolon is left free to change.
    EXPECT_EQ(std::string(v.message).rfind("Unsupported disc image. Use the verified original disc;", 0), 0u)
        << v.message;

    // A null path, an empty path or a null result gives 0, meaning no verdict was made, as opposed
    // to a disc that was judged and refused.
    EXPECT_EQ(ae_disc_verify(nullptr, &v), 0);
    EXPECT_EQ(ae_disc_verify("", &v), 0);
    EXPECT_EQ(ae_disc_verify(iso.c_str(), nullptr), 0);
}

// The catalog lists two discs: SLUS-00001 for this executable and SLES-00002 for eu/backend. The
// four checks show who judges a disc: the catalog hands over the other backend's disc, refuses a
// dump it does not list, leaves this executable's own disc to the ordinary check, and is skipped
// once a game runs.
TEST_F(LauncherDisc, TheRegionalCatalogJudgesFirstUntilAGameStarts) {
    const auto eu = gamedisc::make_iso(tmp.path(), "eu", "SLES_000.02");
    const fs::path exe = tmp.file("pkg/tovalin");
    fs::create_directories(tmp.file("pkg/eu"));
    // Empty files are enough for both executables, because the checks below look at the verdict
    // and the handoff flag.
    qvtest::cd::write_text(exe, "");
    qvtest::cd::write_text(tmp.file("pkg/eu/backend"), "");
    qvtest::cd::write_text(tmp.file("pkg/regional-launch.toml"),
                           gamedisc::regional_profile("SLUS-00001", iso, "tovalin") +
                               gamedisc::regional_profile("SLES-00002", tmp.file("eu.iso"), "eu/backend"));
    // The catalog is read relative to the executable's folder, so the profile file and both
    // executables must be on disk before this call.
    QuorvalenV4::regional::load_for(exe);

    RecompLauncherCDiscVerify v{};
    // The expected serial is still SLUS-00001, so the ordinary check would refuse this disc.
    // Verdict 1 with the handoff flag shows that the catalog answered before the serials were
    // compared.
    ASSERT_EQ(ae_disc_verify(tmp.file("eu.iso").c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 1);
    EXPECT_EQ(v.regional_handoff, 1);
    EXPECT_STREQ(v.serial, "") << "nothing else is filled";
    EXPECT_STREQ(v.region, "");

    // The first test accepts this same cue/bin pair with no catalog loaded. With one loaded, the
    // dump must be the listed one.
    ASSERT_EQ(ae_disc_verify(cue.c_str(), &v), 1) << "cue/bin is not the catalog's dump of the disc";
    EXPECT_EQ(v.verdict, 3);
    EXPECT_EQ(v.regional_handoff, 0);
    EXPECT_STREQ(v.serial, "");

    ASSERT_EQ(ae_disc_verify(iso.c_str(), &v), 1) << "this executable's disc is checked here";
    EXPECT_EQ(v.verdict, 1);
    EXPECT_STREQ(v.serial, "SLUS-00001");

    // From here the disc is compared with the expected serial alone: SLES-00002 against SLUS-00001
    // gives verdict 3, and the serial that the catalog's answer left empty is now filled.
    fntrace_restore_game_started(1);
    ASSERT_EQ(ae_disc_verify(tmp.file("eu.iso").c_str(), &v), 1);
    EXPECT_EQ(v.regional_handoff, 0) << "a running game does not ask the catalog";
    EXPECT_EQ(v.verdict, 3) << "another game's serial";
    EXPECT_STREQ(v.serial, "SLES-00002");
}

TEST_F(LauncherDisc, MemoryCardsAreSummarised) {
    // A card is 131072 bytes, 16 blocks of 8192. Block 0 starts with the letters MC and holds the
    // directory in 128-byte frames; frames 1 to 15 describe the blocks of the same number.
    std::vector<uint8_t> card(131072, 0);
    card[0] = 'M';
    card[1] = 'C';
    const fs::path blank = tmp.write("blank.mcd", card);
    // The first byte of a frame is the state of its block. 0x51, 0x52 and 0x53 mark the first, a
    // middle and the last block of a save, so blocks 1, 2 and 15 count as used. Frame 15 starts at
    // byte 1920.
    card[1 * 128] = 0x51;
    card[2 * 128] = 0x52;
    card[3 * 128] = 0xA0; // a free entry
    card[15 * 128] = 0x53;
    const fs::path saves = tmp.write("saves.mcd", card);
    // Only the first letter of the mark is lost; the used entries stay. The card must still report
    // no used blocks, since the directory of an unformatted card means nothing.
    card[0] = 0;
    const fs::path unformatted = tmp.write("raw.mcd", card);
    const fs::path shorter = tmp.write("short.mcd", std::vector<uint8_t>(card.begin(), card.begin() + 8192));
    struct Case {
        fs::path card;
        int formatted, used;
        std::vector<int> blocks;
    };
    // Absent, unformatted and short files, and a folder, share one answer: not formatted and no
    // blocks used.
    const std::vector<Case> cases = {
        {tmp.file("absent.mcd"), 0, 0, {}},
        {blank, 1, 0, {}},
        {saves, 1, 3, {1, 2, 15}},
        {unformatted, 0, 0, {}},
        {shorter, 0, 0, {}},
        {tmp.path(), 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.card.filename().string());
        RecompLauncherCMemcard m;
        std::memset(&m, 0x7F, sizeof m);
        // The call succeeds even for a card that does not exist. The formatted field, not the
        // return value, tells whether the card can be used.
        ASSERT_EQ(ae_memcard_inspect(c.card.c_str(), &m), 1);
        EXPECT_EQ(m.formatted, c.formatted);
        EXPECT_EQ(m.blocks_used, c.used);
        for (int b = 1; b <= 15; b++)
            EXPECT_EQ(m.block_used[b - 1], std::count(c.blocks.begin(), c.blocks.end(), b) ? 1 : 0) << b;
    }
    RecompLauncherCMemcard m{};
    // No path, or nowhere to write the answer, is a failed call and not an unformatted card.
    EXPECT_EQ(ae_memcard_inspect("", &m), 0);
    EXPECT_EQ(ae_memcard_inspect(blank.c_str(), nullptr), 0);
}

// A stand-in "python" on PATH runs the script with sh; the script does
// what SCRIPT_DOES says and leaves a mark that it ran.
class PrepareDisc : public qvtest::TempDirTest {
protected:
    fs::path exe_dir, dump;
    // Optional because its value needs the test's folder, which SetUp fills first. It lives as
    // long as the fixture, so PATH stays changed for the whole test body.
    std::optional<qvtest::ScopedEnv> path_env;
    void SetUp() override {
        exe_dir = tmp.file("pkg/bin");
        fs::create_directories(exe_dir / "tools");
        fs::create_directories(tmp.file("fake"));
        // Passing "$@" on to sh makes the first argument the script to run and shifts the rest, so
        // inside the script $2 is --out-dir and $3 is the output folder.
        qvtest::cd::write_text(tmp.file("fake/python"), "#!/bin/sh\nexec sh \"$@\"\n");
        // Without the execute permission the PATH search could not run this file.
        fs::permissions(tmp.file("fake/python"), fs::perms::owner_all);
        // The fake folder comes first so that it wins over an installed python. The system folders
        // stay because the scripts need sh and touch.
        path_env.emplace("PATH", (tmp.file("fake").string() + ":/usr/bin:/bin").c_str());
        // Four sectors of 2448 bytes, the sector size that the failure message asks the user to
        // check.
        dump = tmp.write("dump.iso", std::vector<uint8_t>(2448 * 4, 1));
    }
    // The mark is made before the arguments are checked, so it proves the script started even if
    // it then fails. A missing --out-dir ends it with 9, which prepare reports as a failure.
    void script(const fs::path &at, const std::string &body) {
        qvtest::cd::write_text(at, "touch \"" + tmp.file("ran").string() + "\"\n[ \"$2\" = --out-dir ] || exit 9\n" +
                                       body + "\n");
    }
    // Runs the conversion with bounded buffers and copies both out. They are read on success and
    // on failure alike, so the callee has to leave a terminated string in each.
    int prepare(std::string &out, std::string &err, const fs::path &source) {
        char o[512], e[256];
        const int r = prepare_disc_in_folder(exe_dir, source.c_str(), o, sizeof o, e, sizeof e);
        out = o;
        err = e;
        return r;
    }
};

// Four runs share one output folder, so each also shows what becomes of the files left by the run
// before.
TEST_F(PrepareDisc, TheScriptBesideTheExecutableMakesTheDisc) {
    const fs::path py = exe_dir / "tools" / "prepare_disc.py";
    const fs::path out_dir = exe_dir / "pyrn";
    std::string out, err;
    // Writes a cue sheet and an empty .bin. With both present the cue sheet is the disc that is
    // returned.
    script(py, "printf 'FILE \"Pyrn (USA).bin\" BINARY\\n  TRACK 01 MODE2/2352\\n    INDEX 01 00:00:00\\n' > "
               "\"$3/Pyrn (USA).cue\"\n: > \"$3/Pyrn (USA).bin\"");
    EXPECT_EQ(prepare_disc_script_in(exe_dir), py);
    ASSERT_EQ(prepare(out, err, dump), 1) << err;
    EXPECT_EQ(out, (out_dir / "Pyrn (USA).cue").string());
    EXPECT_EQ(err, "");

    script(py, ": > \"$3/Pyrn (USA).bin\"");
    ASSERT_EQ(prepare(out, err, dump), 1) << err;
    EXPECT_EQ(out, (out_dir / "Pyrn (USA).bin").string()) << "the .cue of the run before was cleared";

    // A script that ends well but writes nothing is a failure: success needs exit code 0 and a
    // fresh output file.
    script(py, "exit 0");
    EXPECT_EQ(prepare(out, err, dump), 0) << "the outputs of the run before do not count";
    EXPECT_EQ(err, "prepare_disc finished but no .cue/.bin was written.");
    EXPECT_EQ(out, "");

    // The script's own exit code appears in the message, so a failing script can be told from one
    // that wrote nothing.
    script(py, "exit 3");
    EXPECT_EQ(prepare(out, err, dump), 0);
    EXPECT_EQ(err, "prepare_disc.py failed (exit 3). Check the dump is 2448 bytes/sector.");

    // The earlier runs left the mark, so it must go before its absence can prove anything.
    fs::remove(tmp.file("ran"));
    EXPECT_EQ(prepare(out, err, tmp.path()), 0);
    EXPECT_EQ(err, "Source dump not found.");
    EXPECT_FALSE(fs::exists(tmp.file("ran"))) << "a folder is no dump: nothing runs";
}

// The script sits in pkg/tools while the executable's folder is pkg/bin, whose own tools folder is
// empty. The search must stop at the executable's folder, and the absent mark confirms that
// nothing ran.
TEST_F(PrepareDisc, AScriptInAParentFolderIsNeverRun) {
    fs::create_directories(tmp.file("pkg/tools"));
    script(tmp.file("pkg/tools/prepare_disc.py"), ": > \"$3/Pyrn (USA).bin\"");
    std::string out, err;
    EXPECT_TRUE(prepare_disc_script_in(exe_dir).empty());
    EXPECT_EQ(prepare(out, err, dump), 0);
    EXPECT_EQ(err, "tools/prepare_disc.py not found near the executable.");
    EXPECT_FALSE(fs::exists(tmp.file("ran")));
}

// Runs the real program on a good cue/bin pair and on another game's ISO. The exit code follows
// the verdict: 0 for verdict 1, and 1 for verdict 3.
TEST(LauncherDiscCheck, TheProgramSaysItsVerdictInOneLine) {
    qvtest::TempDir tmp;
    const auto image = gamedisc::make_iso(tmp.path(), "game", "SLUS_000.01");
    const fs::path good = gamedisc::make_cue_bin(tmp.path(), "game", image);
    gamedisc::make_iso(tmp.path(), "other", "SLES_000.02");
    const fs::path toml = tmp.file("game.toml");
    qvtest::cd::write_text(toml, "[game]\nname = \"Tovalin\"\nid = \"SLUS-00001\"\nexe = \"bin/GAME.EXE\"\n"
                                 "load_address = \"80010000\"\nentry_pc = \"80010010\"\ntext_size = \"1000\"\n"
                                 "[recompiler]\nseeds = \"seeds.txt\"\n");
    struct Case {
        fs::path disc;
        int code;
        std::string line;
    };
    const std::vector<Case> cases = {
        {good, 0,
         "launcher-disc-check expected=SLUS-00001 serial=SLUS-00001 verdict=1 iso=1 handoff=0 crc_required=0 config=" +
             toml.string() + "\n"},
        {tmp.file("other.iso"), 1,
         "launcher-disc-check expected=SLUS-00001 serial=SLES-00002 verdict=3 iso=1 handoff=0 crc_required=0 config=" +
             toml.string() + "\n"},
    };
    for (const Case &c : cases) {
        auto r = qvtest::run_process(
            {QV_TOVALIN_EXE, "--launcher-disc-check", "--game", toml.string(), "--disc", c.disc.string()}, {},
            tmp.path());
        EXPECT_EQ(r.exit_code, c.code) << r.err;
        // The start-up configuration speaks first; the check's line is the last.
        const size_t at = r.out.rfind("launcher-disc-check ");
        // Must hold before substr, which throws when its start lies past the end of the text.
        ASSERT_NE(at, std::string::npos) << r.out;
        // Comparing everything from the tag onward, newline included, also proves that no output
        // follows the line.
        EXPECT_EQ(r.out.substr(at), c.line);
        EXPECT_TRUE(at == 0 || r.out[at - 1] == '\n');
        EXPECT_EQ(r.err.find("loading BIOS"), std::string::npos) << "nothing else runs";
    }
}

// A disc the drive cannot play is refused by the launcher's check and by
// the session alike, and both name the fault the image has.
TEST(LauncherDiscCheck, TheCheckAndTheSessionRefuseAnUnplayableDiscNamingItsFault) {
    qvtest::TempDir tmp;
    const fs::path exe = qvtest::stage_tovalin(tmp.path());
    // The first-run game: a disc the session refuses ends it (a run
    // without a game would start with an empty drive instead).
    fs::copy_file(fs::path(QV_TOVALIN_EXE).parent_path() / "game.toml", tmp.file("game.toml"));
    const auto image = gamedisc::make_iso(tmp.path(), "game", "SLUS_000.01");
    gamedisc::make_cue_bin(tmp.path(), "game", image);
    const auto raw = qvtest::read_file(tmp.file("game.bin"));
    const size_t sectors = raw.size() / qvtest::cd::kRaw;
    // Writes the first bytes of the good raw image beside a cue sheet with the given tracks, and
    // returns the sheet's path. The count must not exceed raw.size(), since it is read straight
    // from that buffer.
    auto bin_with_cue = [&](const std::string &name, size_t bytes, const std::string &tracks) {
        std::ofstream(tmp.file(name + ".bin"), std::ios::binary)
            .write(reinterpret_cast<const char *>(raw.data()), static_cast<std::streamsize>(bytes));
        qvtest::cd::write_text(tmp.file(name + ".cue"), "FILE \"" + name + ".bin\" BINARY\n" + tracks);
        return tmp.file(name + ".cue");
    };
    const std::string data_track = "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    auto broken_root = [&] {
        // The root directory record of the volume descriptor (sector 16)
        // points far past the disc's end.
        std::vector<uint8_t> iso = image;
        for (int i = 0; i < 4; i++) {
            // The root record starts at byte 156 of the descriptor and stores its sector number
            // twice from byte 158: little-endian, then big-endian. 5000 is 0x1388, so bytes 158 to
            // 161 become 88 13 00 00 and 162 to 165 become 00 00 13 88. Both copies are changed so
            // that they agree.
            iso[16 * 2048 + 158 + i] = uint8_t(5000 >> (8 * i));
            iso[16 * 2048 + 165 - i] = uint8_t(5000 >> (8 * i));
        }
        std::ofstream(tmp.file("rootless.iso"), std::ios::binary)
            .write(reinterpret_cast<const char *>(iso.data()), static_cast<std::streamsize>(iso.size()));
        return tmp.file("rootless.iso");
    };
    // Eleven bytes with the newline, the count the expected message names.
    qvtest::cd::write_text(tmp.file("note.iso"), "not a disc\n");
    // Each fault is a fragment that the check and the session must both print. The INDEX at
    // 10:00:00 means sector 45000 (10 x 60 x 75), far past the small image, and a cut of 1000
    // bytes cannot fall on a 2352-byte boundary.
    const struct {
        const char *what;
        fs::path disc;
        std::string fault;
        bool missing = false; // a file the disc needs is not there
    } cases[] = {
        {"a cue sheet whose .bin is missing", gamedisc::make_cue_missing_track(tmp.path(), "lost"),
         "references files that are not next to it: \"lost-gone.bin\"", true},
        {"a text file named .iso", tmp.file("note.iso"), "is 11 bytes, smaller than one 2048-byte sector"},
        {"a .bin cut mid-sector", bin_with_cue("cut", raw.size() - 1000, data_track),
         "not a whole number of 2352-byte sectors: the file is truncated"},
        {"an ISO whose root lies past its end", broken_root(),
         "its root directory (LBA 5000, 2048 bytes) lies outside the disc's"},
        {"a 2048-byte track mode for raw sectors", bin_with_cue("mode", raw.size(), "  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"),
         "declares 2048-byte sectors for"},
        {"an INDEX past the end of its file",
         bin_with_cue("index", raw.size(), data_track + "  TRACK 02 AUDIO\n    INDEX 01 10:00:00\n"),
         "starts (INDEX 01) at 10:00:00, past the end of"},
        {"a time no disc has", bin_with_cue("time", raw.size(), data_track + "  TRACK 02 AUDIO\n    INDEX 01 99:99:99\n"),
         "(\"INDEX 01 99:99:99\") gives INDEX a time past 59 seconds or 74 frames"},
    };
    ASSERT_GT(sectors, 16u);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto check = qvtest::run_process({exe.string(), "--launcher-disc-check", "--disc", c.disc.string()}, {},
                                               tmp.path());
        EXPECT_EQ(check.exit_code, 1) << check.out << check.err;
        EXPECT_NE(check.out.find(" verdict=3 "), std::string::npos) << check.out;
        EXPECT_NE(check.err.find("quorvalen: "), std::string::npos) << check.err;
        EXPECT_NE(check.err.find(c.fault), std::string::npos) << check.err;
        // A session that was not refused would run on: it is cut short.
        const auto session = qvtest::run_process(
            {"/usr/bin/timeout", "60", exe.string(), "--no-launcher", "--headless", "--memcard-dir", tmp.path().string(), "--disc",
             c.disc.string()},
            {}, tmp.path());
        const std::string said = session.out + session.err;
        // timeout itself exits with 124 when the time runs out, so 1 shows that the session ended
        // by its own refusal.
        EXPECT_EQ(session.exit_code, 1) << said;
        EXPECT_NE(said.find(c.missing ? "Disc Image Not Found: " : "Disc Image Not Usable: "), std::string::npos) << said;
        EXPECT_NE(said.find(c.fault), std::string::npos) << said;
        EXPECT_EQ(said.find("loading BIOS"), std::string::npos) << "the session does not start";
        // Texts that would mean the wrong diagnosis. 100:40:24 is what 99:99:99 becomes when 99
        // frames carry into a second and 100 seconds into a minute; the time must be refused as
        // written, not carried.
        for (const char *wrong : {"found and verified", "100:40:24", "No ISO9660 CD001"})
            EXPECT_EQ(said.find(wrong), std::string::npos) << wrong << "\n" << said;
    }
    // The good disc passes both.
    const auto good = qvtest::run_process({exe.string(), "--launcher-disc-check", "--disc", tmp.file("game.cue").string()},
                                          {}, tmp.path());
    // Shows that the refusals above come from the faults, not from the staged setup.
    EXPECT_EQ(good.exit_code, 0) << good.out << good.err;
}

} // namespace
