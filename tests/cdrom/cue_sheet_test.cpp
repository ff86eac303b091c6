// The cue sheet grammar, FILE name resolution and the sheet's verdicts.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cdrom/cue_sheet.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace {

using QuorvalenV4::CueSheet;
using QuorvalenV4::parse_cue_sheet;

// Writes small cue sheets into temporary folders, parses them with parse_cue_sheet and compares
// the result with what each sheet should mean. The grammar tests look at the files and tracks that
// come out of the text. The file tests look at how names are matched with what is on disk, and the
// verdict test at the answers the sheet gives about itself. Sheets are real files rather than
// strings because names are resolved against the folder the sheet lies in.
struct FileExpect {
    std::string name;
    bool binary;
};

// One expected track. Times are in sectors, 75 to a second, and file_index counts from 0 in the
// list of FILE entries.
struct TrackExpect {
    int number;
    bool audio;
    uint64_t file_index;
    uint32_t index1, index0;
    // Tells an INDEX 00 at 00:00:00 from no INDEX 00 at all, since index0 is 0 in both cases.
    bool has_index0;
    // sector_size is 0 when the TRACK type is not one the parser knows, such as CDG or MODE1/2000;
    // the track itself is still listed.
    uint32_t pregap, postgap, sector_size;
};

// An empty tracks list is an expectation too: the sheet must yield no track at all.
struct GrammarCase {
    const char *what;
    const char *cue;
    std::vector<FileExpect> files;
    std::vector<TrackExpect> tracks;
};

// A track counts only once its INDEX 01 has come, and several rows turn on this. In the
// dropped-track row, track 1 has just an INDEX 00 when the second FILE arrives, so the INDEX 01
// after it belongs to no track and only track 2 remains, with file_index 1. In the last row a bare
// FILE adds no entry but still closes track 1, which leaves no tracks.
TEST(CueSheetGrammar, ParsesEachLineKindAsATable) {
    // Worked times: 12:36:56 is 54000 + 2700 + 56 = 56756 and 12:34:56 is 56606, so that gap is
    // 150 sectors, or two seconds. In the PREGAP row, 00:02:00 before INDEX 01 gives 150 and the
    // later 00:03:00 is ignored; the early POSTGAP is dropped and the late one gives 10. In the
    // malformed row, the bad lines leave the track open and its pregap at 0, so the good INDEX 01
    // still sets 9.
    const std::vector<GrammarCase> cases = {
        {"one data track", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
         {{"game.bin", true}}, {{1, false, 0, 0, 0, false, 0, 0, 2352}}},
        {"quoted name keeps its spaces, unquoted ends at a blank",
         "FILE \"My Game (Track 1).bin\" BINARY\nTRACK 1 MODE1/2048\nINDEX 1 0:0:0\nFILE track2.bin BINARY extra\n"
         "TRACK 2 AUDIO\nINDEX 1 00:00:00\n",
         {{"My Game (Track 1).bin", true}, {"track2.bin", true}},
         {{1, false, 0, 0, 0, false, 0, 0, 2048}, {2, true, 1, 0, 0, false, 0, 0, 2352}}},
        {"type words: BINARY in any case; WAVE, MP3 or none are not binary",
         "FILE a.bin binary\nFILE b.bin Binary\nFILE c.wav WAVE\nFILE d.mp3 MP3\nFILE e.bin\nFILE f.bin BINARYX\n",
         {{"a.bin", true}, {"b.bin", true}, {"c.wav", false}, {"d.mp3", false}, {"e.bin", false}, {"f.bin", false}},
         {}},
        {"sector sizes from the TRACK type",
         "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 MODE1/2048\nINDEX 01 00:00:01\n"
         "TRACK 03 MODE2/2336\nINDEX 01 00:00:02\nTRACK 04 MODE1/2352\nINDEX 01 00:00:03\n"
         "TRACK 05 AUDIO\nINDEX 01 00:00:04\nTRACK 06 CDG\nINDEX 01 00:00:05\nTRACK 07 MODE1/2000\nINDEX 01 00:00:06\n",
         {{"a.bin", true}},
         {{1, false, 0, 0, 0, false, 0, 0, 2352},
          {2, false, 0, 1, 0, false, 0, 0, 2048},
          {3, false, 0, 2, 0, false, 0, 0, 2336},
          {4, false, 0, 3, 0, false, 0, 0, 2352},
          {5, true, 0, 4, 0, false, 0, 0, 2352},
          {6, false, 0, 5, 0, false, 0, 0, 0},
          {7, false, 0, 6, 0, false, 0, 0, 0}}},
        {"INDEX 00 then INDEX 01; times are mm*4500 + ss*75 + ff",
         "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n"
         "TRACK 02 AUDIO\nINDEX 00 12:34:56\nINDEX 01 12:36:56\nINDEX 02 13:00:00\n",
         {{"a.bin", true}},
         {{1, false, 0, 150, 0, true, 0, 0, 2352},
          {2, true, 0, 12 * 4500 + 36 * 75 + 56, 12 * 4500 + 34 * 75 + 56, true, 0, 0, 2352}}},
        {"PREGAP before INDEX 01 counts, after it is ignored; POSTGAP only after INDEX 01",
         "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nPOSTGAP 00:01:00\nPREGAP 00:02:00\nINDEX 01 00:00:00\n"
         "PREGAP 00:03:00\nPOSTGAP 00:00:10\n",
         {{"a.bin", true}}, {{1, false, 0, 0, 0, false, 150, 10, 2352}}},
        {"INDEX lines before the first FILE and outside a TRACK are ignored",
         "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE a.bin BINARY\nINDEX 01 00:00:00\nTRACK 00 AUDIO\n"
         "INDEX 01 00:00:00\nTRACK 01 MODE2/2352\nINDEX 01 00:00:05\n",
         {{"a.bin", true}}, {{1, false, 0, 5, 0, false, 0, 0, 2352}}},
        {"a FILE line drops the track whose INDEX 01 has not come",
         "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 00 00:00:00\nFILE b.bin BINARY\nINDEX 01 00:00:00\n"
         "TRACK 02 AUDIO\nINDEX 01 00:00:00\n",
         {{"a.bin", true}, {"b.bin", true}}, {{2, true, 1, 0, 0, false, 0, 0, 2352}}},
        {"CRLF line ends, leading blanks and lower-case keywords",
         "file \"a.bin\" binary\r\n\t track 01 mode2/2352\r\n   index 01 00:00:07\r\n", {{"a.bin", true}},
         {{1, false, 0, 7, 0, false, 0, 0, 2352}}},
        {"malformed numbers and negative times leave the line out",
         "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:-1:00\nINDEX 01 00 :00:00\nINDEX 01 xx:00:00\n"
         "PREGAP 99999999999:00:00\nINDEX 01 00:00:09\n",
         {{"a.bin", true}}, {{1, false, 0, 9, 0, false, 0, 0, 2352}}},
        {"FILE lines without a usable name are skipped but still reset the track",
         "FILE \"\" BINARY\nFILE \"open BINARY\nFILE\nFILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 00 00:00:00\n"
         "FILE\nINDEX 01 00:00:00\n",
         {{"a.bin", true}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so nothing left by another row can match a FILE name.
        qvtest::TempDir tmp;
        qvtest::cd::write_text(tmp.file("disc.cue"), c.cue);
        CueSheet s = parse_cue_sheet(tmp.file("disc.cue"));
        // None of the track files exist here; opened speaks only of the sheet itself.
        EXPECT_TRUE(s.opened);
        // ASSERT rather than EXPECT, because the loop below indexes both lists by the same i.
        ASSERT_EQ(s.files.size(), c.files.size());
        for (size_t i = 0; i < c.files.size(); i++) {
            EXPECT_EQ(s.files[i].name, c.files[i].name);
            EXPECT_EQ(s.files[i].binary, c.files[i].binary) << c.files[i].name;
            // With no such file on disk, the path falls back to the name as written, next to the
            // sheet.
            EXPECT_EQ(s.files[i].path, tmp.path() / c.files[i].name);
        }
        ASSERT_EQ(s.tracks.size(), c.tracks.size());
        for (size_t i = 0; i < c.tracks.size(); i++) {
            const auto &t = s.tracks[i];
            const auto &e = c.tracks[i];
            SCOPED_TRACE("track entry " + std::to_string(i));
            EXPECT_EQ(t.number, e.number);
            EXPECT_EQ(t.audio, e.audio);
            EXPECT_EQ(t.file_index, e.file_index);
            EXPECT_EQ(t.index1, e.index1);
            EXPECT_EQ(t.index0, e.index0);
            EXPECT_EQ(t.has_index0, e.has_index0);
            EXPECT_EQ(t.pregap, e.pregap);
            EXPECT_EQ(t.postgap, e.postgap);
            EXPECT_EQ(t.sector_size, e.sector_size);
        }
    }
}

// "FILE" inside another word or a title is not a FILE line.
TEST(CueSheetGrammar, FileIsAKeywordOnlyAsTheFirstWord) {
    qvtest::TempDir tmp;
    // Four raw sectors, so both indexes of track 2, at 2 and 3, lie inside the file.
    tmp.write("game.bin", std::vector<uint8_t>(2352 * 4, 0));
    qvtest::cd::write_text(tmp.file("disc.cue"),
                           "CDTEXTFILE \"disc.cdt\"\n"
                           "TITLE \"PROFILE OF A FILE\"\n"
                           "REM FILE \"nothing.bin\" BINARY\n"
                           "FILE \"game.bin\" BINARY\n"
                           "  TRACK 01 MODE2/2352\n"
                           "    TITLE \"Missile Profile\"\n"
                           "    PERFORMER \"FILEMAKER\"\n"
                           "    INDEX 01 00:00:00\n"
                           "  TRACK 02 AUDIO\n"
                           "    INDEX 00 00:00:02\n"
                           "    REM PROFILE\n"
                           "    INDEX 01 00:00:03\n");
    CueSheet s = parse_cue_sheet(tmp.file("disc.cue"));
    // A count of one shows that the CDTEXTFILE, TITLE and REM lines added no entry.
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].name, "game.bin");
    EXPECT_TRUE(s.usable());
    EXPECT_FALSE(s.has_non_binary_file());
    // A line wrongly read as FILE would also drop the track still waiting for its INDEX 01. The
    // TITLE in track 1 and the REM PROFILE between the indexes of track 2 stand at just that
    // point, so both tracks must survive.
    ASSERT_EQ(s.tracks.size(), 2u);
    EXPECT_EQ(s.tracks[1].number, 2);
    EXPECT_TRUE(s.tracks[1].has_index0);
    EXPECT_EQ(s.tracks[1].index0, 2u);
    EXPECT_EQ(s.tracks[1].index1, 3u);
}

// Names in the sheet differ from those on disk in letter case, and the resolved path must carry
// the spelling found on disk.
TEST(CueSheetFiles, ResolvesNamesIgnoringLetterCaseAndAcceptsOnlyRegularFiles) {
    qvtest::TempDir tmp;
    tmp.write("Game (Track 1).BIN", {1});
    std::filesystem::create_directory(tmp.file("sub"));
    // The sheet writes this one with a backslash, which has to be taken as a folder separator.
    tmp.write("sub/Track2.bin", {1});
    // The folder and the FIFO match their FILE names exactly, so only the kind of file can rule
    // them out.
    std::filesystem::create_directory(tmp.file("folder.bin"));
    ASSERT_EQ(::mkfifo(tmp.file("pipe.bin").c_str(), 0600), 0);
    qvtest::cd::write_text(tmp.file("disc.cue"),
                           "FILE \"game (track 1).bin\" BINARY\n"
                           "FILE \"sub\\track2.BIN\" BINARY\n"
                           "FILE \"folder.bin\" BINARY\n"
                           "FILE \"pipe.bin\" BINARY\n"
                           "FILE \"missing.bin\" BINARY\n");
    CueSheet s = parse_cue_sheet(tmp.file("disc.cue"));
    ASSERT_EQ(s.files.size(), 5u);
    EXPECT_EQ(s.files[0].path, tmp.file("Game (Track 1).BIN"));
    EXPECT_TRUE(s.files[0].exists);
    EXPECT_EQ(s.files[1].path, tmp.path() / "sub" / "Track2.bin");
    EXPECT_TRUE(s.files[1].exists);
    EXPECT_FALSE(s.files[2].exists) << "a directory is not a track file";
    EXPECT_FALSE(s.files[3].exists) << "a FIFO is not a track file";
    EXPECT_FALSE(s.files[4].exists);
    // A name that matches nothing keeps its spelling, so the caller can still show which file is
    // missing.
    EXPECT_EQ(s.files[4].path, tmp.file("missing.bin"));
    EXPECT_FALSE(s.usable());

    // Absolute names are taken as they are.
    const auto abs = tmp.file("Game (Track 1).BIN");
    // The base folder does not exist, which shows that it plays no part for an absolute name.
    EXPECT_EQ(QuorvalenV4::resolve_cue_relative_file("/nonexistent", abs.string()), abs);
}

// Only a.bin and b.bin are created; b.wav is named by a sheet but never written.
TEST(CueSheetVerdicts, UsableNonBinaryAndDataFileIndex) {
    qvtest::TempDir tmp;
    tmp.write("a.bin", {1});
    tmp.write("b.bin", {1});
    // data_file is the index of the file that holds the data track. In the first case track 2 is
    // MODE2 in b.bin, which gives 1. With audio tracks only, or no tracks at all, it is 0, so 0
    // alone does not prove that there is a data track.
    struct Case {
        const char *cue;
        bool usable, non_binary;
        uint64_t data_file;
    } cases[] = {
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b.bin BINARY\nTRACK 02 MODE2/2352\n"
         "INDEX 01 00:00:00\n",
         true, false, 1},
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n", true, false, 0},
        {"FILE a.bin BINARY\nFILE b.wav WAVE\n", false, true, 0},
        {"REM nothing\n", false, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cue);
        // Each case replaces the same disc.cue, while the track files stay in place.
        qvtest::cd::write_text(tmp.file("disc.cue"), c.cue);
        CueSheet s = parse_cue_sheet(tmp.file("disc.cue"));
        EXPECT_EQ(s.usable(), c.usable);
        EXPECT_EQ(s.has_non_binary_file(), c.non_binary);
        EXPECT_EQ(s.data_file_index(), c.data_file);
    }
    // A sheet that cannot be read gives an empty result with opened false, not an exception.
    CueSheet missing = parse_cue_sheet(tmp.file("none.cue"));
    EXPECT_FALSE(missing.opened);
    EXPECT_TRUE(missing.files.empty());
    EXPECT_FALSE(missing.usable());
    // On Linux a folder can be opened for reading and fails only when read, so a successful open
    // does not yet prove that there is a sheet.
    std::filesystem::create_directory(tmp.file("dir.cue"));
    EXPECT_FALSE(parse_cue_sheet(tmp.file("dir.cue")).opened);
}

// Letter case is ignored on both sides, as .Chd against .CHD shows. The whole last extension must
// match: game.cue.bak counts as .bak, and .cuex does not pass for .cue.
TEST(CueSheetFiles, ExtensionTestIgnoresCaseOfTheLastExtensionOnly) {
    using QuorvalenV4::path_has_extension_ci;
    EXPECT_TRUE(path_has_extension_ci("Game.CUE", ".cue"));
    EXPECT_TRUE(path_has_extension_ci("/a/b/disc.Chd", ".CHD"));
    EXPECT_FALSE(path_has_extension_ci("game.cue.bak", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("game.cuex", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("game", ".cue"));
    // An empty extension matches a name that has none.
    EXPECT_TRUE(path_has_extension_ci("game", ""));
}

} // namespace
