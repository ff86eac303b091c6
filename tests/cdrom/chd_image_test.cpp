// The disc image reader on CHD images against the same reader on the
// cue/bin disc the CHD was made from: every sector, track query, Q record
// and the TOC fingerprint agree; damaged and foreign images are refused.
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/chd_test_disc.h"
#include "cdrom/chd_test_writer.h"
#include "cdrom/disc_toc.h"
#include "cdrom/iso_reader.h"
#include "support/test_support.h"

namespace {

using namespace chdtest;

class ChdImage : public qvtest::TempDirTest {};

// Reads n bytes with the most significant first, at most 8 of them; the tests use it to follow
// offsets in a CHD's header, map and metadata. The caller must keep at + n inside the buffer.
uint64_t be_at(const std::vector<uint8_t> &b, size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | b[at + i];
    return v;
}

// Both readers answer every question alike, sector by sector.
void expect_same_disc(PS1::ISOReader &cue, PS1::ISOReader &chd) {
    ASSERT_EQ(chd.TrackCount(), cue.TrackCount());
    // Runs from track 0 to one past the last, so for three tracks it asks about 0 to 4. Track
    // numbers that don't exist must get the same answer from both readers too.
    for (int n = 0; n <= int(cue.TrackCount()) + 1; n++) {
        EXPECT_EQ(chd.TrackStartLBA(n), cue.TrackStartLBA(n)) << "track " << n;
        EXPECT_EQ(chd.TrackPregapLBA(n), cue.TrackPregapLBA(n)) << "track " << n;
        EXPECT_EQ(chd.TrackIsAudio(n), cue.TrackIsAudio(n)) << "track " << n;
    }
    ASSERT_EQ(chd.GetSectorCount(), cue.GetSectorCount());
    EXPECT_EQ(QuorvalenV4::disc_toc_fingerprint(chd), QuorvalenV4::disc_toc_fingerprint(cue));
    EXPECT_EQ(chd.GetVolumeID(), cue.GetVolumeID());
    EXPECT_EQ(chd.GetRootDirectory(), cue.GetRootDirectory());
    // Goes two sectors past the end, so that both readers must also agree on where reading fails.
    for (uint32_t lba = 0; lba < cue.GetSectorCount() + 2; lba++) {
        uint8_t a[2352], b[2352];
        // Both buffers start with the same fill, so a byte that one reader writes and the other
        // leaves alone shows up as a difference.
        std::memset(a, 0x11, sizeof a);
        std::memset(b, 0x11, sizeof b);
        bool ra = cue.ReadRawSector(lba, a), rb = chd.ReadRawSector(lba, b);
        ASSERT_EQ(rb, ra) << "raw read of LBA " << lba;
        // The contents are compared only after a successful read. A failed one just has to fail in
        // both readers.
        if (ra) {
            ASSERT_EQ(0, std::memcmp(a, b, 2352)) << "raw sector " << lba;
        }
        ra = cue.ReadSector(lba, a);
        rb = chd.ReadSector(lba, b);
        ASSERT_EQ(rb, ra) << "read of LBA " << lba;
        if (ra) {
            // ReadSector delivers the 2048 bytes of user data, so only that part of the buffers is
            // compared.
            ASSERT_EQ(0, std::memcmp(a, b, 2048)) << "sector " << lba;
        }
        bool va = false, vb = false;
        ASSERT_EQ(cue.ReadSubChannelQ(lba, a, &va), chd.ReadSubChannelQ(lba, b, &vb));
        EXPECT_EQ(va, vb);
        // The 12 bytes are compared whatever the two calls returned, so the readers must leave the
        // same record behind even where they report failure or an invalid Q.
        ASSERT_EQ(0, std::memcmp(a, b, 12)) << "Q record of LBA " << lba;
    }
}

struct Conversion {
    const char *name;
    std::vector<std::string> options;
};

// Makes GoogleTest print the case name in failures instead of the raw bytes of the struct.
void PrintTo(const Conversion &c, std::ostream *os) { *os << c.name; }

class ChdImageDiff : public qvtest::TempDirTest, public ::testing::WithParamInterface<Conversion> {};

TEST_P(ChdImageDiff, ChdReadsExactlyAsTheCueSheetItWasMadeFrom) {
    Disc d = make_disc(tmp.path(), "disc", mixed_tracks());
    auto chd_path = create_cd(d, "disc.chd", GetParam().options);
    ASSERT_FALSE(chd_path.empty());
    PS1::ISOReader cue, chd;
    ASSERT_TRUE(cue.Open(d.cue.string())) << cue.GetLastError();
    ASSERT_TRUE(chd.Open(chd_path.string())) << chd.GetLastError();
    // For a CHD there is no separate data file, so the path reported is that of the image itself.
    EXPECT_EQ(chd.GetBinPath(), chd_path.string());
    // The layout the cue sheet gives: track 2's stored INDEX 00 and track
    // 3's PREGAP, which the CHD does not store.
    EXPECT_EQ(chd.TrackPregapLBA(2), 121u);
    // Track 2 starts 196 - 121 = 75 sectors after its pregap, one second. Track 3 has 440 - 290 =
    // 150, two seconds, which the reader must insert into the layout itself; the total of 570
    // includes them.
    EXPECT_EQ(chd.TrackStartLBA(2), 196u);
    EXPECT_EQ(chd.TrackPregapLBA(3), 290u);
    EXPECT_EQ(chd.TrackStartLBA(3), 440u);
    EXPECT_EQ(chd.GetSectorCount(), 570u);
    expect_same_disc(cue, chd);
}

const Conversion kConversions[] = {
    {"defaults", {}},
    {"cdlz", {"-c", "cdlz"}},
    {"cdzl", {"-c", "cdzl"}},
    {"cdfl", {"-c", "cdfl"}},
    {"uncompressed", {"-c", "none"}},
    {"one_frame_hunks", {"-hs", "2448"}},
    {"large_hunks", {"-hs", "66096"}},
};

INSTANTIATE_TEST_SUITE_P(Conversions, ChdImageDiff, ::testing::ValuesIn(kConversions),
                         [](const auto &info) { return std::string(info.param.name); });

// An ISO9660 file system built by genisoimage, as a console disc holds it
// (Mode 2 Form 1) and as a cooked Mode 1 image: the files read alike.
TEST_F(ChdImage, FileSystemOfRawAndCookedTracksReadsAsFromTheCueSheet) {
    auto root = tmp.file("root");
    // This also creates root itself, which has to exist before SYSTEM.CNF is written into it.
    std::filesystem::create_directories(root / "DATA");
    std::string cnf = "BOOT = cdrom:\\SLUS_000.01;1\nTCB = 4\nEVENT = 10\nSTACK = 801FFFF0\n";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // genisoimage runs. BIG.BIN gets the same effect from its inner block.
    std::ofstream(root / "SYSTEM.CNF") << cnf;
    std::vector<uint8_t> big(70000);
    // i * 7 alone repeats every 256 bytes and would make all 2048-byte sectors equal. The i / 300
    // term shifts the pattern: byte 0 is 0, byte 2048 is 6, so a sector read from the wrong place
    // is noticed.
    for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i * 7 + i / 300);
    {
        std::ofstream out(root / "DATA" / "BIG.BIN", std::ios::binary);
        out.write(reinterpret_cast<const char *>(big.data()), std::streamsize(big.size()));
    }
    auto iso = tmp.file("fs.iso");
    ASSERT_EQ(run_tool(tmp.path(), {"genisoimage", "-quiet", "-V", "QV TEST", "-o", iso.string(),
                                    root.string()}),
              0);
    auto image = qvtest::read_file(iso);
    ASSERT_GE(image.size(), 80u * 2048);
    const uint32_t sectors = uint32_t(image.size() / 2048);
    for (Kind kind : {Kind::Mode2Raw, Kind::Mode1Cooked}) {
        SCOPED_TRACE(cue_type(kind));
        std::string name = kind == Kind::Mode2Raw ? "raw" : "cooked";
        // The file system becomes the track's payload, one 2048-byte block per sector, so the same
        // image can be wrapped as raw Mode 2 or stored cooked.
        Track data{kind, sectors};
        data.payload = image;
        // A cue FILE holds one sector size, so the cooked disc has no audio.
        std::vector<Track> tracks = {data};
        if (kind == Kind::Mode2Raw) tracks.push_back({Kind::Audio, 90, 0, 150});
        Disc d = make_disc(tmp.path(), name, tracks);
        auto chd_path = create_cd(d, name + ".chd", {});
        ASSERT_FALSE(chd_path.empty());
        PS1::ISOReader cue, chd;
        ASSERT_TRUE(cue.Open(d.cue.string())) << cue.GetLastError();
        ASSERT_TRUE(chd.Open(chd_path.string())) << chd.GetLastError();
        // The volume was named "QV TEST"; the reader is expected to give the name without the
        // space.
        EXPECT_EQ(chd.GetVolumeID(), "QVTEST");
        // Larger than both files, so a read that rounds up to whole sectors would be seen: 70000
        // bytes take 35 sectors, or 71680 bytes, yet ReadFile must return exactly 70000.
        std::vector<uint8_t> got(100000);
        ASSERT_EQ(chd.ReadFile("SYSTEM.CNF", got.data(), got.size()), cnf.size());
        EXPECT_EQ(std::string(got.begin(), got.begin() + long(cnf.size())), cnf);
        ASSERT_EQ(chd.ReadFile("DATA\\BIG.BIN", got.data(), got.size()), big.size());
        EXPECT_EQ(0, std::memcmp(got.data(), big.data(), big.size()));
        expect_same_disc(cue, chd);
    }
}

// zstd codecs, which chdman 0.251 does not write, through the test writer.
TEST_F(ChdImage, ZstdImageReadsAsTheCueSheetItWasMadeFrom) {
    Disc d = make_disc(tmp.path(), "disc", mixed_tracks());
    const auto frames = d.chd_frames();
    const uint32_t hb = 19584;
    std::vector<WriterHunk> hunks((frames.size() + hb - 1) / hb);
    // Even hunks use Cdzs and odd ones Zstd, so reading the disc in order changes codec at every
    // hunk boundary.
    for (size_t h = 0; h < hunks.size(); h++) hunks[h].as = h % 2 ? HunkAs::Zstd : HunkAs::Cdzs;
    std::vector<WriterMeta> meta;
    // The writer stores only the metadata it is given. Without these entries, in track order, the
    // reader would have no tracks to build its layout from.
    for (const auto &text : d.cht2()) meta.push_back({CHD_TAG_CHT2, text});
    auto path = tmp.write("zstd.chd", write_chd(frames, hb, hunks, meta));
    PS1::ISOReader cue, chd;
    ASSERT_TRUE(cue.Open(d.cue.string())) << cue.GetLastError();
    ASSERT_TRUE(chd.Open(path.string())) << chd.GetLastError();
    expect_same_disc(cue, chd);
}

TEST_F(ChdImage, DamagedHunkFailsItsSectorsAndSparesTheRest) {
    Disc d = make_disc(tmp.path(), "disc", mixed_tracks());
    auto chd_path = create_cd(d, "disc.chd", {});
    ASSERT_FALSE(chd_path.empty());
    auto bytes = qvtest::read_file(chd_path);
    uint64_t map = be_at(bytes, 40, 8);
    // Header byte 40 leads to the map, and the 6 bytes at offset 4 of the map give the position of
    // the first hunk's data.
    bytes[size_t(be_at(bytes, size_t(map) + 4, 6)) + 300] ^= 0x01; // inside hunk 0
    auto bad = tmp.write("bad.chd", bytes);
    PS1::ISOReader cue, chd;
    ASSERT_TRUE(cue.Open(d.cue.string()));
    // The open has to succeed, because the header, map and track metadata are untouched; only
    // reads that need hunk 0 may fail.
    ASSERT_TRUE(chd.Open(bad.string())) << chd.GetLastError();
    uint8_t a[2352], b[2352];
    // A default hunk holds 8 frames, so sectors 0 to 7 all depend on hunk 0 and sector 8 is the
    // first one of hunk 1.
    for (uint32_t lba = 0; lba < 8; lba++) {
        EXPECT_FALSE(chd.ReadRawSector(lba, b)) << lba;
        EXPECT_FALSE(chd.ReadSector(lba, b)) << lba;
    }
    // A failed hunk is not cached: the next hunk reads, and the bad one
    // keeps failing rather than serving stale data.
    ASSERT_TRUE(chd.ReadRawSector(8, b));
    ASSERT_TRUE(cue.ReadRawSector(8, a));
    EXPECT_EQ(0, std::memcmp(a, b, 2352));
    // Hunk 1 was read last. Going back to sector 7 must try hunk 0 again and fail again, and
    // sector 9 must still read after that.
    EXPECT_FALSE(chd.ReadRawSector(7, b));
    ASSERT_TRUE(chd.ReadRawSector(9, b));
}

// Edits of a real image's metadata: the text of entry n of the chain
// rewritten in place (same entry length, NUL padded) under a given tag.
std::vector<uint8_t> with_entry_text(std::vector<uint8_t> file, int n, const char *tag,
                                     const std::string &text) {
    // Header byte 48 points to the first metadata entry. In an entry the tag is at 0, the 3-byte
    // length at 5, the offset of the next entry at 8 and the text at 16. The loop follows n links,
    // so n = 1 edits the second entry, and the chain must hold more than n entries.
    size_t at = size_t(be_at(file, 48, 8));
    for (int i = 0; i < n; i++) at = size_t(be_at(file, at + 8, 8));
    uint32_t len = uint32_t(be_at(file, at + 5, 3));
    // Strictly less, so that at least one NUL remains after the text. The length field is not
    // changed, and nothing after the entry moves.
    EXPECT_LT(text.size(), len);
    std::memcpy(&file[at], tag, 4);
    // The whole text area is cleared first; otherwise the tail of a longer old text would follow
    // the new one.
    std::memset(&file[at + 16], 0, len);
    std::memcpy(&file[at + 16], text.data(), text.size());
    return file;
}

TEST_F(ChdImage, OlderTrackTagsOpenWithPregapAtTrackStart) {
    Disc d = make_disc(tmp.path(), "two", {{Kind::Mode1Raw, 121}, {Kind::Audio, 90}});
    auto chd_path = create_cd(d, "two.chd", {});
    ASSERT_FALSE(chd_path.empty());
    // The older form has no PREGAP key. Track 2 therefore has its pregap and its start at the same
    // place, right after the 121 sectors of track 1.
    auto file = with_entry_text(qvtest::read_file(chd_path), 0, "CHTR",
                                "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:121");
    file = with_entry_text(file, 1, "CHTR", "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:90");
    PS1::ISOReader cue, chd;
    ASSERT_TRUE(cue.Open(d.cue.string()));
    ASSERT_TRUE(chd.Open(tmp.write("chtr.chd", file).string())) << chd.GetLastError();
    EXPECT_EQ(chd.TrackCount(), 2u);
    EXPECT_EQ(chd.TrackStartLBA(2), 121u);
    EXPECT_EQ(chd.TrackPregapLBA(2), 121u);
    expect_same_disc(cue, chd);
}

TEST_F(ChdImage, ImagesWithBadTrackDescriptionsAreRefused) {
    Disc d = make_disc(tmp.path(), "two", {{Kind::Mode1Raw, 100}, {Kind::Audio, 50}});
    auto chd_path = create_cd(d, "two.chd", {});
    ASSERT_FALSE(chd_path.empty());
    const auto good = qvtest::read_file(chd_path);
    // The keys that a complete 'CHT2' text has after FRAMES. They are shared so that a case
    // differs from a good entry in one point only; "missing keys" leaves them out on purpose.
    const std::string tail = " PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0";
    struct Case {
        const char *what;
        int entry;
        const char *tag;
        std::string text;
        // A piece of the expected error text. It ties each refusal to its own cause, so a file
        // refused for some other reason fails the test.
        const char *reason;
    } cases[] = {
        {"track 1 numbered 2", 0, "CHT2", "TRACK:2 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:100" + tail,
         "numbered 2"},
        {"tracks 1 and 3", 1, "CHT2", "TRACK:3 TYPE:AUDIO SUBTYPE:NONE FRAMES:50" + tail,
         "numbered 3"},
        {"an unknown type", 0, "CHT2", "TRACK:1 TYPE:MODE3 SUBTYPE:NONE FRAMES:100" + tail, "MODE3"},
        {"no frames", 0, "CHT2", "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:0" + tail, "0 frames"},
        {"missing keys", 0, "CHT2", "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:100", "parsed"},
        {"more frames than stored", 1, "CHT2", "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:99" + tail,
         "past the end"},
        // With track 1 under the older tag, the 'CHT2' list starts with
        // track 2.
        {"mixed tags", 0, "CHTR", "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:100", "numbered 2"},
    };
    for (const Case &c : cases) {
        // Each case edits the good file again, so one entry at a time is wrong. In "more frames
        // than stored", track 2 claims 99 frames where the disc has 50.
        auto path = tmp.write("bad.chd", with_entry_text(good, c.entry, c.tag, c.text));
        PS1::ISOReader r;
        EXPECT_FALSE(r.Open(path.string())) << c.what;
        EXPECT_FALSE(r.IsOpen());
        EXPECT_NE(r.GetLastError().find(c.reason), std::string::npos) << c.what << ": " << r.GetLastError();
        EXPECT_NE(r.GetLastError().find(path.string()), std::string::npos) << r.GetLastError();
    }
    // Both entries stay in the chain under a tag the reader doesn't look for, so the metadata
    // itself is well formed and only the track list is empty.
    auto none = with_entry_text(with_entry_text(good, 0, "XXXX", ""), 1, "XXXX", "");
    PS1::ISOReader r;
    EXPECT_FALSE(r.Open(tmp.write("none.chd", none).string()));
    EXPECT_NE(r.GetLastError().find("no CD tracks"), std::string::npos) << r.GetLastError();
}

TEST_F(ChdImage, TruncatedAndNonCdImagesAreRefused) {
    Disc d = make_disc(tmp.path(), "disc", mixed_tracks());
    auto chd_path = create_cd(d, "disc.chd", {});
    ASSERT_FALSE(chd_path.empty());
    auto bytes = qvtest::read_file(chd_path);
    // Half the file is gone while the header still describes all of it.
    bytes.resize(bytes.size() / 2);
    auto cut = tmp.write("cut.chd", bytes);

    auto in = tmp.write("disk.raw", std::vector<uint8_t>(256 * 1024, 0x5A));
    auto hd = tmp.file("disk.chd");
    // 4096-byte hunks don't divide into 2448-byte frames, so this file already fails on its shape.
    ASSERT_EQ(run_tool(tmp.path(), {"chdman", "createraw", "-f", "-i", in.string(), "-o",
                                    hd.string(), "-hs", "4096", "-us", "512"}),
              0);
    // Data in CD-sized hunks and frames, but without CD track metadata.
    auto frames = tmp.write("frames.raw", std::vector<uint8_t>(120 * 2448, 0x5A));
    auto shaped = tmp.file("shaped.chd");
    // These 4896-byte hunks hold two 2448-byte units each, as a CD image could, so the missing
    // track list is what has to stop it.
    ASSERT_EQ(run_tool(tmp.path(), {"chdman", "createraw", "-f", "-i", frames.string(), "-o",
                                    shaped.string(), "-hs", "4896", "-us", "2448"}),
              0);
    auto text = tmp.write("text.chd", std::vector<uint8_t>(5000, 'A'));

    PS1::ISOReader r;
    // A good image is opened first in the same reader. The refusal that follows must drop its
    // tracks and sectors, or the zero counts checked below would still show the old disc.
    ASSERT_TRUE(r.Open(chd_path.string()));
    for (const auto &p : {cut, hd, shaped, text}) {
        EXPECT_FALSE(r.Open(p.string())) << p;
        EXPECT_FALSE(r.IsOpen()) << "a failed open leaves the reader closed";
        EXPECT_EQ(r.GetSectorCount(), 0u);
        EXPECT_EQ(r.TrackCount(), 0u);
        EXPECT_NE(r.GetLastError().find(p.string()), std::string::npos) << r.GetLastError();
    }
}

} // namespace
