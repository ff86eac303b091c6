// The launch checks of a disc: the image check on an ISO, a raw cue/bin
// and a sheet whose track file is missing; the serial expected of each disc
// of a roster; the required-content refusals; the content digest of cue
// sheets and CHDs; and the region labels.
#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/chd_test_disc.h"
#include "cdrom/disc_digest.h"
#include "cdrom/disc_toc.h"
#include "cdrom/iso_reader.h"
#include "config/disc_verify.h"
#include "config/game_config.h"
#include "host/game_discs.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using QuorvalenV4::disc_content_sha256;
using QuorvalenV4::GameConfig;
using QuorvalenV4::required_disc_content_matches;

using gamedisc::sha256_of;

// Takes the fingerprint from the disc itself, so no test holds a literal that changes with the
// built image. The open check is EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::string layout_fp(const fs::path &p) {
    PS1::ISOReader r;
    EXPECT_TRUE(r.Open(p.string())) << r.GetLastError();
    return QuorvalenV4::disc_toc_fingerprint(r);
}

class DiscVerify : public qvtest::TempDirTest {
protected:
    // Declared ahead of the references below, which bind to its members; members are initialised
    // in order of declaration.
    gamedisc::CheckDiscs discs{tmp};
    const fs::path &iso = discs.iso, &cue = discs.cue, &missing = discs.missing, &not_iso = discs.not_iso;
    // The expectations are held outside the fixture, so an empty configuration is set after each
    // test to keep a roster from reaching the next one.
    void TearDown() override { QuorvalenV4::host_set_disc_expectations(GameConfig{}); }
};

TEST_F(DiscVerify, TheImageCheckTellsWhatTheDiscIs) {
    // The ID appears in capitals even for the row that asks for "sles-99999".
    const std::string wrong =
        "The disc header is readable, but it does not contain the expected game ID SLES-99999 in the early disc "
        "metadata.";
    struct Case {
        fs::path disc;
        std::string serial;
        bool opened, header, serial_ok;
        std::string message; // empty: any
    };
    // Serials match whatever their case, and an empty one accepts any disc. The three flags fall
    // in steps: not_iso opens but has no header, while missing does not even open.
    const std::vector<Case> cases = {
        {iso, "SLUS-00001", true, true, true, ""},
        {cue, "slus-00001", true, true, true, ""},
        {iso, "", true, true, true, ""},
        {iso, "sles-99999", true, true, false, wrong},
        {cue, "SLES-99999", true, true, false, wrong},
        {not_iso, "SLUS-00001", true, false, false, ""},
        {missing, "SLUS-00001", false, false, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.disc.filename().string() + " " + c.serial);
        const DiscImageCheck check = validate_disc_image(c.disc, c.serial);
        EXPECT_EQ(check.opened, c.opened);
        EXPECT_EQ(check.header_found, c.header);
        EXPECT_EQ(check.serial_ok, c.serial_ok);
        if (!c.message.empty()) {
            EXPECT_EQ(check.message, c.message);
        }
        // Rows without a fixed text still have to explain an image that did not open or has no
        // header.
        if (!c.opened || !c.header) {
            EXPECT_FALSE(check.message.empty());
        }
    }
}

// The warnings pile up through the whole test, so the later checks look at the last one. A wrong
// serial or a missing header still returns true; an image that cannot be opened returns false.
TEST_F(DiscVerify, TheLaunchCheckWarnsRefusesOrPasses) {
    gamedisc::ScriptedPrompts prompts;
    EXPECT_TRUE(validate_disc_for_launch(cue, "SLUS-00001"));
    EXPECT_TRUE(prompts.warnings.empty());

    EXPECT_TRUE(validate_disc_for_launch(iso, "SLES-99999")) << "a wrong serial only warns";
    ASSERT_EQ(prompts.warnings.size(), 1u);
    EXPECT_EQ(prompts.warnings[0].first, "Disc Image Warning");
    EXPECT_NE(prompts.warnings[0].second.find("expected game ID SLES-99999"), std::string::npos);
    EXPECT_NE(prompts.warnings[0].second.find(
                  "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway."),
              std::string::npos);

    EXPECT_TRUE(validate_disc_for_launch(not_iso, "SLUS-00001")) << "no header only warns";
    EXPECT_EQ(prompts.warnings.back().first, "Disc Image Warning");

    EXPECT_FALSE(validate_disc_for_launch(missing, "SLUS-00001"));
    EXPECT_EQ(prompts.warnings.back().first, "Disc Image Not Found");
    EXPECT_NE(prompts.warnings.back().second.find("\n\nSelected path:\n" + missing.string()), std::string::npos);

    // A refused original: one line on standard error and no box at all.
    QuorvalenV4::required_disc_sha256() = {std::string(64, '0')};
    // Remembered so that the refusal below can be shown to add no box.
    const size_t boxes = prompts.warnings.size();
    qvtest::StderrCapture err;
    EXPECT_FALSE(validate_disc_for_launch(cue, "SLUS-00001"));
    // The whole captured text is compared, so a second line would fail the test. The digest
    // reported is that of game.bin, the data file, not of the sheet that was passed in.
    EXPECT_EQ(err.take(), "quorvalen: Unsupported disc image. Use the verified original disc; apply changes through "
                          "Mods. Disc SHA-256: " +
                              sha256_of(tmp.file("raw") / "game.bin") + "\n");
    EXPECT_EQ(prompts.warnings.size(), boxes);
}

TEST_F(DiscVerify, EachDiscOfARosterHasItsOwnExpectations) {
    // Runs before any roster is set: the serial given as the second argument comes back as it is.
    EXPECT_EQ(expected_serial_for_disc("/any/disc.cue", "SLUS-00001"), "SLUS-00001") << "no roster serials";

    GameConfig cfg;
    // Serials and fingerprints belong to the discs by position. The fingerprint list is shorter
    // than the roster on purpose, so the third disc has none of its own.
    cfg.discs = {"/game/Tale (Disc 1).cue", "/game/Tale (Disc 2).cue", "/game/Tale (Bonus).cue"};
    cfg.disc_serials = {"SLUS-00001", "SLUS-00002", ""};
    cfg.required_disc_fp = "aa";
    cfg.required_tracks = 2;
    cfg.netplay_required_disc_fps = {"", "bb"};
    QuorvalenV4::host_set_disc_expectations(cfg);
    struct Case {
        fs::path disc;
        std::string serial, fp;
    };
    // A disc is found by its file name without folder, extension or case, so "tale (disc 2).bin"
    // is position 1 and gets "bb". Disc 1 has an empty fingerprint and the bonus disc none, so
    // both take the common "aa". Serials do not fall back like that: once the roster has serials,
    // an empty entry or an unknown disc gives an empty serial, not the argument.
    const std::vector<Case> cases = {
        {"/elsewhere/tale (disc 2).bin", "SLUS-00002", "bb"},
        {"Tale (Disc 1).chd", "SLUS-00001", "aa"},
        {"/game/Tale (Bonus).cue", "", "aa"},
        {"/game/Other.cue", "", "aa"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.disc.string());
        EXPECT_EQ(expected_serial_for_disc(c.disc, "SLUS-00001"), c.serial);
        const QuorvalenV4::NetplayDiscExpect e = netplay_expect_for_disc(c.disc);
        EXPECT_EQ(e.required_disc_fp, c.fp);
        EXPECT_EQ(e.required_tracks, 2);
    }
}

TEST_F(DiscVerify, RequiredContentRefusesWithItsSentence) {
    const std::string bin_sum = sha256_of(tmp.file("raw") / "game.bin");
    const std::string fp = layout_fp(cue);
    const std::string other(64, 'e');
    const std::string layout_unknown = "Cannot verify the required original disc layout. Select the original "
                                       "supported disc image.";
    struct Case {
        const char *what;
        fs::path disc;
        std::vector<std::string> digests, fps;
        bool ok;
        std::string error;
    };
    // The layout is judged before the content: not_iso is refused for its layout although its own
    // digest is on the list. One match in a list is enough, as {other, fp} shows. With both lists
    // empty the disc is not needed at all, so even an absent file passes.
    const std::vector<Case> cases = {
        {"nothing required", tmp.file("absent.iso"), {}, {}, true, ""},
        {"layout and content accepted", cue, {bin_sum}, {fp}, true, ""},
        {"layout alone accepted", cue, {}, {other, fp}, true, ""},
        {"no volume descriptor, whatever the digests", not_iso, {sha256_of(not_iso)}, {fp}, false, layout_unknown},
        {"an image that does not open", missing, {}, {fp}, false, layout_unknown},
        {"no path", "", {}, {fp}, false, layout_unknown},
        {"another layout", cue, {bin_sum}, {other}, false,
         "Unsupported disc layout. Use the original disc and track layout; apply changes through Mods."},
        {"no path for a digest", "", {bin_sum}, {}, false,
         "Cannot verify the required original disc. Select the original supported disc image."},
        {"a data file that is not there", tmp.file("absent.iso"), {bin_sum}, {}, false,
         "Cannot verify the required original disc. cannot fingerprint image: " + tmp.file("absent.iso").string()},
        {"another digest", iso, {bin_sum}, {}, false,
         "Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc SHA-256: " +
             sha256_of(iso)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A marker text, so the test can tell that success leaves the caller's string alone
        // instead of clearing it.
        std::string error = "untouched";
        EXPECT_EQ(required_disc_content_matches(c.disc, c.digests, &error, c.fps), c.ok);
        EXPECT_EQ(error, c.ok ? "untouched" : c.error);
    }
    // A caller may pass null for the error text; the refusal must then work without writing one.
    EXPECT_FALSE(required_disc_content_matches(cue, {other}, nullptr, {})) << "no error text asked for";
}

TEST_F(DiscVerify, TheContentDigestIsOfTheDataFileOrTheDecodedSectors) {
    std::string digest = "stale";
    // An empty path counts as success but clears the digest, so a true result alone does not mean
    // that there is a digest.
    EXPECT_TRUE(disc_content_sha256("", digest));
    EXPECT_EQ(digest, "");

    // A sheet whose data track lives in a file of another name.
    const auto image = qvtest::read_file(iso);
    fs::create_directories(tmp.file("sheet"));
    // The data file's name differs from the sheet's, so it can only be found through the sheet's
    // own entry and not by swapping the extension.
    const fs::path sheet = gamedisc::make_cue_bin(tmp.file("sheet"), "Tale", image, "Tale (Track 1).bin");
    ASSERT_TRUE(disc_content_sha256(sheet, digest));
    EXPECT_EQ(digest, sha256_of(tmp.file("sheet") / "Tale (Track 1).bin"));
    EXPECT_NE(digest, sha256_of(sheet));
    ASSERT_TRUE(disc_content_sha256(iso, digest));
    EXPECT_EQ(digest, sha256_of(iso));

    // Two compressions of one disc give one digest: that of its raw sectors.
    fs::create_directories(tmp.file("chd"));
    // The image holds 2048 data bytes per sector, so its size gives the sector count: 409600 bytes
    // would be 200 sectors.
    chdtest::Track data{chdtest::Kind::Mode2Raw, static_cast<uint32_t>(image.size() / 2048)};
    data.payload = image;
    const chdtest::Disc disc = chdtest::make_disc(tmp.file("chd"), "tale", {data});
    const fs::path packed = chdtest::create_cd(disc, "packed.chd", {});
    const fs::path plain = chdtest::create_cd(disc, "plain.chd", {"-c", "none"});
    ASSERT_FALSE(packed.empty());
    ASSERT_FALSE(plain.empty());
    // The two files must differ as bytes; otherwise equal digests could also come from hashing the
    // containers themselves.
    ASSERT_NE(sha256_of(packed), sha256_of(plain));
    std::string a, b;
    ASSERT_TRUE(disc_content_sha256(packed, a));
    ASSERT_TRUE(disc_content_sha256(plain, b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, sha256_of(disc.bin));

    std::string error;
    // The digest still holds the value of the ISO here, so the empty string below shows that a
    // failure clears it. Damaged CHD data is reported as "cannot decode", a path that cannot be
    // read as a file as "cannot fingerprint".
    EXPECT_FALSE(disc_content_sha256(tmp.write("broken.chd", std::vector<uint8_t>(4096, 1)), digest, &error));
    EXPECT_EQ(digest, "");
    EXPECT_EQ(error, "cannot decode image fingerprint: " + tmp.file("broken.chd").string());
    EXPECT_FALSE(disc_content_sha256(tmp.path(), digest, &error)) << "a folder is no image";
    EXPECT_EQ(error, "cannot fingerprint image: " + tmp.path().string());
}

TEST(DiscLabels, RegionLabelsFollowTheSerialPrefix) {
    // The prefix alone decides, in either case and whatever follows it: "LSP" needs no digits,
    // while "SL" is too short. An unlisted prefix such as SCED gets an empty label rather than a
    // guess.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SCUS-94163", "(USA)"}, {"slus_000.01", "(USA)"}, {"LSP12345", "(USA)"},  {"sces-00001", "(Europe)"},
        {"sles_123.45", "(Europe)"}, {"SCPS-10001", "(Japan)"}, {"SLPS-00001", "(Japan)"}, {"slpm-86001", "(Japan)"},
        {"SCED-00001", ""},      {"LSP", "(USA)"},          {"SL", ""},         {"", ""},
    };
    for (const auto &[serial, label] : cases) EXPECT_EQ(region_label_from_serial(serial), label) << serial;
    EXPECT_EQ(uppercase_ascii("slus-00001 (disc 1)"), "SLUS-00001 (DISC 1)");
}

} // namespace
