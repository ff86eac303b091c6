// The disc image reader: single images, cue/bin sets laid out on the disc,
// sector reads across track boundaries and gaps, subchannel Q, and the
// reasons it gives for images it refuses.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/iso_reader.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace {

namespace cd = qvtest::cd;
using PS1::ISOReader;

// Copies n bytes starting at offset. The range has to lie inside the vector, because the iterators
// are not checked; the casts match the signed difference type that iterator arithmetic takes.
std::vector<uint8_t> bytes_at(const std::vector<uint8_t> &v, size_t offset, size_t n) {
    return std::vector<uint8_t>(v.begin() + static_cast<std::ptrdiff_t>(offset),
                                v.begin() + static_cast<std::ptrdiff_t>(offset + n));
}

// The 0xEE fill makes a sector that was only partly written differ from the expected data. A
// failed read is recorded with its LBA and the filled buffer is returned, since ASSERT cannot be
// used in a function that returns a value.
std::vector<uint8_t> read_cooked(ISOReader &r, uint32_t lba) {
    std::vector<uint8_t> out(2048, 0xEE);
    EXPECT_TRUE(r.ReadSector(lba, out.data())) << "LBA " << lba;
    return out;
}

// Works like read_cooked, but for the full 2352 bytes including sync, header and check codes.
std::vector<uint8_t> read_raw(ISOReader &r, uint32_t lba) {
    std::vector<uint8_t> out(2352, 0xEE);
    EXPECT_TRUE(r.ReadRawSector(lba, out.data())) << "LBA " << lba;
    return out;
}

TEST(CdSectorFixtures, EncoderWritesValidEdcAndEcc) {
    auto user = cd::cooked_pattern(1234, 9);
    auto m1 = cd::mode1_sector(1234, user.data());
    auto m2 = cd::mode2_form1_sector(1234, user.data());
    // Header of LBA 1234: absolute 1384 = 00:18:34.
    EXPECT_EQ(m1[12], 0x00);
    // Header times are BCD and include the 150-sector lead: 1234 + 150 = 1384 = 18 x 75 + 34. The
    // seconds byte is thus 0x18 and not 18.
    EXPECT_EQ(m1[13], 0x18);
    EXPECT_EQ(m1[14], 0x34);
    EXPECT_EQ(m1[15], 1);
    EXPECT_EQ(m2[15], 2);
    EXPECT_TRUE(cd::ecc_codewords_valid(m1.data(), false));
    EXPECT_TRUE(cd::ecc_codewords_valid(m2.data(), true));
    // Flips one bit of the user data to show that the checker can fail; without this the two
    // positive results above would prove little.
    m1[100] ^= 1;
    EXPECT_FALSE(cd::ecc_codewords_valid(m1.data(), false));
    // EDC of the classic check string with the CD polynomial.
    EXPECT_EQ(cd::edc(reinterpret_cast<const uint8_t *>("123456789"), 9), 0x6EC2EDC4u);
    // memcpy is used because the offset comes from a byte array with no alignment guarantee. The
    // stored value is little-endian, so the comparison assumes a host of the same byte order.
    uint32_t stored = 0;
    std::memcpy(&stored, &m2[2072], 4);
    // In Mode 2 Form 1 the EDC covers the 8 subheader bytes and the 2048 user bytes, 2056 from
    // byte 16 on, and is stored directly after them at 2072.
    EXPECT_EQ(stored, cd::edc(&m2[16], 2056));
}

TEST(IsoReaderSingleImage, RawImageReadsUserDataAtTheOffsetItsModeByteSays) {
    qvtest::TempDir tmp;
    // Sectors alternate Mode 2 Form 1 and Mode 1, as a disc with mixed
    // tracks dumped into one file would.
    std::vector<uint8_t> image;
    std::vector<std::vector<uint8_t>> user;
    for (uint32_t lba = 0; lba < 20; lba++) {
        user.push_back(cd::cooked_pattern(lba, 1));
        auto s = (lba % 2) ? cd::mode1_sector(lba, user.back().data()) : cd::mode2_form1_sector(lba, user.back().data());
        image.insert(image.end(), s.begin(), s.end());
    }
    // The 1000 extra bytes must not count as a sector: the total stays 20. For a bare image a
    // partial end is tolerated, whereas the cue sheet cases further down refuse a truncated file.
    image.resize(image.size() + 1000, 0x55);  // trailing partial sector
    auto path = tmp.write("game.img", image);

    ISOReader r;
    ASSERT_TRUE(r.Open(path.string())) << r.GetLastError();
    EXPECT_EQ(r.GetSectorCount(), 20u);
    EXPECT_EQ(r.GetBinPath(), path.string());
    EXPECT_EQ(r.TrackCount(), 1u);
    EXPECT_EQ(r.TrackStartLBA(1), 0u);
    EXPECT_FALSE(r.TrackIsAudio(1));
    // The picks include the first and last sectors and both parities, so each of the two modes is
    // read, also directly after the other.
    for (uint32_t lba : {0u, 1u, 2u, 7u, 19u}) {
        SCOPED_TRACE(lba);
        EXPECT_EQ(read_cooked(r, lba), user[lba]);
        // Checks the offset on its own: 12 sync bytes and 4 header bytes give 16 for Mode 1, and
        // the 8-byte subheader makes it 24 for Mode 2.
        EXPECT_EQ(read_cooked(r, lba), bytes_at(image, lba * 2352 + ((lba % 2) ? 16 : 24), 2048));
        EXPECT_EQ(read_raw(r, lba), bytes_at(image, lba * 2352, 2352));
    }
    uint8_t buf[2352];
    // LBAs run from 0 to 19, so 20 is the first one past the end.
    EXPECT_FALSE(r.ReadSector(20, buf));
    EXPECT_FALSE(r.ReadRawSector(20, buf));
    EXPECT_FALSE(r.ReadSector(0, nullptr));
}

TEST(IsoReaderSingleImage, ImageWithoutSyncIsCookedEvenAtARawSize) {
    qvtest::TempDir tmp;
    // 147 sectors of 2048 bytes are exactly 128 sectors of 2352.
    auto image = cd::cooked_track(0, 147, 2);
    // Guards the premise of the test: if the size were not a multiple of both sector sizes, the
    // length alone could settle the format.
    ASSERT_EQ(image.size(), 2352u * 128u);
    auto path = tmp.write("game.iso", image);
    ISOReader r;
    ASSERT_TRUE(r.Open(path.string())) << r.GetLastError();
    EXPECT_EQ(r.GetSectorCount(), 2352u * 128u / 2048u);
    // Sector 5 lies at byte 10240 in a cooked image; taken as raw it would start at 11760 and the
    // comparison would fail.
    EXPECT_EQ(read_cooked(r, 5), bytes_at(image, 5 * 2048, 2048));
    uint8_t buf[2352];
    EXPECT_FALSE(r.ReadRawSector(5, buf)) << "a 2048-byte image has no raw form";

}

// Expected layouts follow the disc rules: a file's sectors run on from the
// previous file, PREGAP and POSTGAP insert zero sectors, INDEX 00 marks
// where a track's pregap begins inside its file.
TEST(IsoReaderCueLayout, SpansAndTracksFollowIndexesAndGaps) {
    // A run of consecutive LBAs with one source. A file of -1 marks a gap that no file backs, and
    // its file_sector is 0. File sectors and LBAs part ways after a gap: in the first POSTGAP
    // case, file sector 50 lies at LBA 60.
    struct Span {
        uint32_t first, count;
        int32_t file;
        uint32_t file_sector;
    };
    // start is the LBA of INDEX 01 and pregap the LBA where the track's pregap begins; the two are
    // equal if it has none. With PREGAP 10, INDEX 00 at 0 and INDEX 01 at 30, the pregap begins at
    // 0 and the start is 10 + 30 = 40.
    struct Track {
        int number;
        bool audio;
        uint32_t start, pregap;
    };
    // Spans are listed in ascending order without holes, which the total computed below depends
    // on. When track 2's index lies before track 1's, the file is not rewound: sectors 0 to 19
    // come first, then the 5-sector gap, then file sector 20 at LBA 25, where track 2 is taken to
    // start.
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, uint32_t>> files;  // name, sectors of 2352
        const char *cue;
        std::vector<Span> spans;
        std::vector<Track> tracks;
    } cases[] = {
        {"INDEX 00 inside one file",
         {{"a.bin", 45300}},
         "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 10:00:00\n"
         "INDEX 01 10:02:00\n",
         {{0, 45000, 0, 0}, {45000, 300, 0, 45000}},
         {{1, false, 0, 0}, {2, true, 45150, 45000}}},
        {"INDEX 00 at the start of the second file",
         {{"a.bin", 45000}, {"b.bin", 300}},
         "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE b.bin BINARY\nTRACK 02 AUDIO\n"
         "INDEX 00 00:00:00\nINDEX 01 00:02:00\n",
         {{0, 45000, 0, 0}, {45000, 300, 1, 0}},
         {{1, false, 0, 0}, {2, true, 45150, 45000}}},
        {"PREGAP before the second file",
         {{"a.bin", 45000}, {"b.bin", 300}},
         "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE b.bin BINARY\nTRACK 02 AUDIO\n"
         "PREGAP 00:02:00\nINDEX 01 00:00:00\n",
         {{0, 45000, 0, 0}, {45000, 150, -1, 0}, {45150, 300, 1, 0}},
         {{1, false, 0, 0}, {2, true, 45150, 45000}}},
        {"POSTGAP before the next track of the same file",
         {{"a.bin", 100}},
         "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nPOSTGAP 00:00:10\nTRACK 02 AUDIO\n"
         "INDEX 01 00:00:50\n",
         {{0, 50, 0, 0}, {50, 10, -1, 0}, {60, 50, 0, 50}},
         {{1, false, 0, 0}, {2, true, 60, 60}}},
        {"POSTGAP when the next track starts earlier in the file",
         {{"a.bin", 100}},
         "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:20\nPOSTGAP 00:00:05\nTRACK 02 AUDIO\n"
         "INDEX 01 00:00:10\n",
         {{0, 20, 0, 0}, {20, 5, -1, 0}, {25, 80, 0, 20}},
         {{1, false, 20, 20}, {2, true, 25, 25}}},
        {"PREGAP and INDEX 00 together",
         {{"a.bin", 100}},
         "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nPREGAP 00:00:10\nINDEX 00 00:00:00\nINDEX 01 00:00:30\n",
         {{0, 10, -1, 0}, {10, 100, 0, 0}},
         {{1, false, 40, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases reuse names such as a.bin with different lengths, so each gets its own
        // directory.
        qvtest::TempDir tmp;
        uint32_t total = 0;
        for (const auto &[name, sectors] : c.files) {
            // Sparse files: only the layout matters here.
            cd::write_text(tmp.file(name), "");
            std::filesystem::resize_file(tmp.file(name), uint64_t(sectors) * 2352);
        }
        cd::write_text(tmp.file("disc.cue"), c.cue);
        ISOReader r;
        ASSERT_TRUE(r.Open(tmp.file("disc.cue").string())) << r.GetLastError();
        // Leaves total at the end of the last span, which is the disc's length. The first PREGAP
        // case ends at 45150 + 300 = 45450.
        for (const auto &s : c.spans) total = s.first + s.count;
        EXPECT_EQ(r.GetSectorCount(), total);
        for (const auto &s : c.spans) {
            // Asks for the last LBA of the span, so a span that ends too early is caught here,
            // while first_lba checks the other end.
            const PS1::BinSpan *got = r.SpanForLBA(s.first + s.count - 1);
            ASSERT_NE(got, nullptr) << s.first;
            EXPECT_EQ(got->first_lba, s.first);
            EXPECT_EQ(got->count, s.count);
            EXPECT_EQ(got->file_index, s.file);
            EXPECT_EQ(got->file_sector, s.file_sector);
        }
        // total is one past the last sector, so no span may contain it.
        EXPECT_EQ(r.SpanForLBA(total), nullptr);
        ASSERT_EQ(r.TrackCount(), c.tracks.size());
        for (const auto &t : c.tracks) {
            EXPECT_EQ(r.TrackIsAudio(t.number), t.audio) << t.number;
            EXPECT_EQ(r.TrackStartLBA(t.number), t.start) << t.number;
            EXPECT_EQ(r.TrackPregapLBA(t.number), t.pregap) << t.number;
        }
        // Track numbers outside the sheet give 0 and false instead of an error, so a caller cannot
        // tell them from a data track at LBA 0 by these values.
        EXPECT_EQ(r.TrackStartLBA(0), 0u);
        EXPECT_EQ(r.TrackPregapLBA(99), 0u);
        EXPECT_FALSE(r.TrackIsAudio(99));
    }
}

// Four tracks over three files: data, audio with an in-file pregap, audio
// after a PREGAP gap with a POSTGAP, and audio with INDEX 00 at file start.
class MultiTrackDisc : public ::testing::Test {
protected:
    // Lays out 1025 sectors: file 0 at 0-499, the PREGAP gap at 500-649, file 1 at 650-749, the
    // POSTGAP gap at 750-824 and file 2 at 825-1024. Each track is generated with its first LBA on
    // the disc, so a pattern can be recomputed from an LBA alone. Changing a length or gap means
    // changing the later start values as well.
    void SetUp() override {
        data_ = cd::raw_data_track(0, 300, 1, false);
        audio2_ = cd::audio_track(300, 200, 2);
        file0_ = data_;
        file0_.insert(file0_.end(), audio2_.begin(), audio2_.end());
        tmp_.write("Disc (Track 1).bin", file0_);
        // 650 is the 500 sectors of the first file plus the 150 of PREGAP 00:02:00.
        file1_ = cd::audio_track(650, 100, 3);
        tmp_.write("Disc (Track 3).bin", file1_);
        // 825 is 650 plus the 100 sectors of the second file plus the 75 of POSTGAP 00:01:00.
        file2_ = cd::audio_track(825, 200, 4);
        tmp_.write("Disc (Track 4).bin", file2_);
        cd::write_text(tmp_.file("Disc.cue"),
                       "REM a disc with a data track and three audio tracks\n"
                       "FILE \"Disc (Track 1).bin\" BINARY\n"
                       "  TRACK 01 MODE2/2352\n"
                       "    INDEX 01 00:00:00\n"
                       "  TRACK 02 AUDIO\n"
                       "    INDEX 00 00:04:00\n"
                       "    INDEX 01 00:06:00\n"
                       "FILE \"Disc (Track 3).bin\" BINARY\n"
                       "  TRACK 03 AUDIO\n"
                       "    PREGAP 00:02:00\n"
                       "    INDEX 01 00:00:00\n"
                       "    POSTGAP 00:01:00\n"
                       "FILE \"Disc (Track 4).bin\" BINARY\n"
                       "  TRACK 04 AUDIO\n"
                       "    INDEX 00 00:00:00\n"
                       "    INDEX 01 00:02:00\n");
        ASSERT_TRUE(r_.Open(tmp_.file("Disc.cue").string())) << r_.GetLastError();
    }

    qvtest::TempDir tmp_;
    std::vector<uint8_t> data_, audio2_, file0_, file1_, file2_;
    // Declared after the directory, so it is destroyed first and has let go of the image files by
    // the time the directory object goes.
    ISOReader r_;
};

TEST_F(MultiTrackDisc, TracksAndSectorCountFollowTheSheet) {
    // For a sheet with several files, the path reported is that of the first one.
    EXPECT_EQ(r_.GetBinPath(), tmp_.file("Disc (Track 1).bin").string());
    EXPECT_EQ(r_.GetSectorCount(), 1025u);
    ASSERT_EQ(r_.TrackCount(), 4u);
    const struct {
        int n;
        bool audio;
        // Track 2's 00:04:00 and 00:06:00 are sectors 300 and 450 of the first file. Track 3's
        // pregap is the gap itself, from 500 to 650. Track 4 has its pregap in the file: 825, then
        // 825 + 150 = 975.
        uint32_t start, pregap;
    } want[] = {{1, false, 0, 0}, {2, true, 450, 300}, {3, true, 650, 500}, {4, true, 975, 825}};
    for (const auto &w : want) {
        EXPECT_EQ(r_.TrackIsAudio(w.n), w.audio) << w.n;
        EXPECT_EQ(r_.TrackStartLBA(w.n), w.start) << w.n;
        EXPECT_EQ(r_.TrackPregapLBA(w.n), w.pregap) << w.n;
    }
}

TEST_F(MultiTrackDisc, SectorReadsCrossTrackFileAndGapBoundaries) {
    const std::vector<uint8_t> zeros_raw(2352, 0), zeros_cooked(2048, 0);
    // LBA -> (file bytes, offset of the sector in them), or a gap.
    struct Where {
        uint32_t lba;
        // Null for a gap, in which case sector is not used.
        const std::vector<uint8_t> *file;
        size_t sector;
    } where[] = {
        {0, &file0_, 0},     {299, &file0_, 299}, {300, &file0_, 300}, {449, &file0_, 449}, {450, &file0_, 450},
        {499, &file0_, 499}, {500, nullptr, 0},   {649, nullptr, 0},   {650, &file1_, 0},   {749, &file1_, 99},
        {750, nullptr, 0},   {824, nullptr, 0},   {825, &file2_, 0},   {975, &file2_, 150}, {1024, &file2_, 199},
    };
    for (const auto &w : where) {
        SCOPED_TRACE(w.lba);
        // Gap sectors are part of the disc: reading them succeeds and gives zeros in both forms,
        // even though no file holds them.
        if (!w.file) {
            EXPECT_EQ(read_raw(r_, w.lba), zeros_raw);
            EXPECT_EQ(read_cooked(r_, w.lba), zeros_cooked);
            continue;
        }
        // The LBAs sit on both sides of each boundary, such as 499 and 500 or 824 and 825, where
        // an error of one in a span would pick the wrong source.
        EXPECT_EQ(read_raw(r_, w.lba), bytes_at(*w.file, w.sector * 2352, 2352));
    }
    EXPECT_EQ(read_cooked(r_, 299), cd::cooked_pattern(299, 1));
    // These expectations come from the LBA alone and not from a file slice, so they would also
    // reveal a wrong position in the table above.
    EXPECT_EQ(read_raw(r_, 450), cd::audio_pattern(450, 2));
    EXPECT_EQ(read_raw(r_, 700), cd::audio_pattern(700, 3));
    EXPECT_EQ(read_raw(r_, 1000), cd::audio_pattern(1000, 4));
    uint8_t buf[2352];
    EXPECT_FALSE(r_.ReadRawSector(1025, buf));
    EXPECT_FALSE(r_.ReadSector(1025, buf));
    // For the largest LBA, adding 1 wraps to 0 in 32 bits, so a range check built on lba + 1 would
    // let it through.
    EXPECT_FALSE(r_.ReadSector(0xFFFFFFFFu, buf));
    // The stream state is cleared after a failed read: the next one works.
    EXPECT_EQ(read_raw(r_, 1024), bytes_at(file2_, 199 * 2352, 2352));
}

TEST_F(MultiTrackDisc, SubchannelQCarriesTrackTimesAndItsCrc) {
    // Expected records: BCD times, absolute = LBA + 150, and the complement
    // of the CRC-16/XMODEM of bytes 0-9 (computed independently).
    const struct {
        uint32_t lba;
        // The bytes are control and mode (0x41 for data, 0x01 for audio), track, index, relative
        // time, a zero, absolute time and the CRC. For LBA 400 the relative time is 5 x 75 + 25,
        // hence 00:05:25, and the absolute one is 550 = 7 x 75 + 25, hence 00:07:25.
        uint8_t q[12];
    } cases[] = {
        {0, {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x30, 0x20}},
        // Inside track 2's pregap: still track 1, its relative time running on.
        {400, {0x41, 0x01, 0x01, 0x00, 0x05, 0x25, 0x00, 0x07, 0x25, 0x00, 0x31, 0x5a}},
        {450, {0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0xaf, 0xb8}},
        // In the PREGAP gap before track 3.
        {600, {0x01, 0x02, 0x01, 0x00, 0x02, 0x00, 0x00, 0x10, 0x00, 0x00, 0x2d, 0xd9}},
        {650, {0x01, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x50, 0x00, 0xf1, 0xb7}},
        // After the last track's start.
        {1024, {0x01, 0x04, 0x01, 0x00, 0x00, 0x49, 0x00, 0x15, 0x49, 0x00, 0x55, 0xed}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lba);
        uint8_t q[12];
        bool valid = false;
        ASSERT_TRUE(r_.ReadSubChannelQ(c.lba, q, &valid));
        EXPECT_TRUE(valid);
        EXPECT_EQ(std::vector<uint8_t>(q, q + 12), std::vector<uint8_t>(c.q, c.q + 12));
    }
    uint8_t q[12];
    bool valid = false;
    // Both output pointers are required; lacking either, the call fails.
    EXPECT_FALSE(r_.ReadSubChannelQ(0, nullptr, &valid));
    EXPECT_FALSE(r_.ReadSubChannelQ(0, q, nullptr));
    r_.Close();
    EXPECT_FALSE(r_.ReadSubChannelQ(0, q, &valid));
    // Once closed, the reader fails the call and must not report the record as valid either.
    EXPECT_FALSE(valid);
}

TEST(IsoReaderSubchannelQ, TrackNumbersAreBcd) {
    qvtest::TempDir tmp;
    cd::write_text(tmp.file("a.bin"), "");
    std::filesystem::resize_file(tmp.file("a.bin"), 200 * 2352);
    cd::write_text(tmp.file("disc.cue"),
                   "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 12 AUDIO\nINDEX 01 00:01:25\n");
    ISOReader r;
    ASSERT_TRUE(r.Open(tmp.file("disc.cue").string())) << r.GetLastError();
    uint8_t q[12];
    bool valid = false;
    // Track 12 starts at 00:01:25, sector 100. LBA 105 is thus 5 frames into it and at 255 = 3 x
    // 75 + 30 in absolute time, or 00:03:30. The track byte must be 0x12, where plain binary would
    // give 0x0C. The sheet's number counts, not the position as second track.
    ASSERT_TRUE(r.ReadSubChannelQ(105, q, &valid));
    const uint8_t want[12] = {0x01, 0x12, 0x01, 0x00, 0x00, 0x05, 0x00, 0x03, 0x30, 0x00, 0x62, 0x3d};
    EXPECT_EQ(std::vector<uint8_t>(q, q + 12), std::vector<uint8_t>(want, want + 12));
}

TEST(IsoReaderOpen, RefusedImagesSayWhichFileAndWhy) {
    qvtest::TempDir tmp;
    const auto good = cd::raw_data_track(0, 10, 1, false);
    tmp.write("good.bin", good);
    // Nine whole sectors and 100 bytes make the 21268 bytes that the message has to mention.
    tmp.write("short.bin", bytes_at(good, 0, 2352 * 9 + 100));
    // Holds sectors 0 to 8, so an INDEX at 00:00:09 points exactly one past its end, the smallest
    // overrun there is.
    tmp.write("nine.bin", bytes_at(good, 0, 2352 * 9));
    tmp.write("empty.bin", {});
    std::filesystem::create_directory(tmp.file("dir.bin"));
    // Opening a FIFO for reading normally blocks until a writer appears. The reader has to look at
    // the file type before it opens the file, or this test would hang instead of failing.
    ASSERT_EQ(::mkfifo(tmp.file("fifo.bin").c_str(), 0600), 0);
    tmp.write("disc.chd", {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D'});
    // Shared by the cases that need a valid track, so that their FILE line is the only thing
    // wrong.
    const char *track = "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";

    struct Case {
        const char *what;
        std::string cue;       // written to disc.cue when non-empty
        std::string open;      // file to open (relative)
        // Every fragment has to occur somewhere in the message. The rest of the wording is free,
        // but the file's name and the cause must stay in it.
        std::vector<std::string> says;
    } cases[] = {
        {"missing image", "", "nothing.bin", {"nothing.bin", "does not exist"}},
        {"cue naming a missing file", std::string("FILE \"Missing Track.bin\" BINARY\n") + track, "disc.cue",
         {"Missing Track.bin", "does not exist"}},
        {"cue naming a directory", std::string("FILE dir.bin BINARY\n") + track, "disc.cue",
         {"dir.bin", "directory"}},
        {"cue naming a FIFO", std::string("FILE fifo.bin BINARY\n") + track, "disc.cue",
         {"fifo.bin", "not a regular file"}},
        {"truncated mid-sector", std::string("FILE short.bin BINARY\n") + track, "disc.cue",
         {"short.bin", "truncated", "21268 bytes"}},
        {"track past the end of its file",
         std::string("FILE nine.bin BINARY\n") + track + "  TRACK 02 AUDIO\n    INDEX 01 00:00:09\n", "disc.cue",
         {"nine.bin", "track 2", "at 00:00:09", "9 sectors last 00:00:09", "the INDEX does not fit the file"}},
        {"empty file", std::string("FILE empty.bin BINARY\n") + track, "disc.cue", {"empty.bin", "empty"}},
        {"WAVE file", "FILE good.bin BINARY\nFILE \"t2.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
         "disc.cue", {"t2.wav", "BINARY"}},
        {"sizes that disagree",
         "FILE good.bin BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n  TRACK 02 MODE2/2352\n"
         "    INDEX 01 00:00:01\n",
         "disc.cue", {"good.bin", "2048", "2352"}},
        {"2336-byte sectors", "FILE good.bin BINARY\n  TRACK 01 MODE2/2336\n    INDEX 01 00:00:00\n", "disc.cue",
         {"good.bin", "2336"}},
        {"no FILE", "REM empty\n", "disc.cue", {"disc.cue", "names no FILE"}},
        {"a directory as the image", "", "dir.bin", {"dir.bin", "directory"}},
        {"a FIFO as the image", "", "fifo.bin", {"fifo.bin", "not a regular file"}},
        {"CHD without a CHD reader", "", "disc.chd", {"disc.chd", "CHD"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each sheet replaces the one before. A case without a sheet leaves the old one on disk,
        // where it does no harm, since those cases open another file.
        if (!c.cue.empty()) cd::write_text(tmp.file("disc.cue"), c.cue);
        ISOReader r;
        // Opening a good image first gives the failing Open something to clear; on a fresh reader
        // the closed-state checks below would pass by themselves.
        ASSERT_TRUE(r.Open(tmp.file("good.bin").string()));
        EXPECT_FALSE(r.Open(tmp.file(c.open).string()));
        EXPECT_FALSE(r.IsOpen()) << "a failed Open leaves the reader closed, not on the previous image";
        EXPECT_EQ(r.GetSectorCount(), 0u);
        EXPECT_EQ(r.TrackCount(), 0u);
        EXPECT_EQ(r.GetBinPath(), "");
        const std::string why = r.GetLastError();
        for (const auto &s : c.says) EXPECT_NE(why.find(s), std::string::npos) << why;
        uint8_t buf[2352];
        EXPECT_FALSE(r.ReadSector(0, buf));
    }
}

TEST(IsoReaderOpen, ReopeningReplacesTheImageAndCloseForgetsIt) {
    qvtest::TempDir tmp;
    auto a = tmp.write("a.bin", cd::raw_data_track(0, 4, 1, true));
    auto b = tmp.write("b.iso", cd::cooked_track(0, 8, 2));
    ISOReader r;
    ASSERT_TRUE(r.Open(a.string()));
    EXPECT_EQ(r.GetSectorCount(), 4u);
    // Opens the second image without closing the first. The sector size changes from 2352 to 2048
    // along the way, so sector 3 has to be read at byte 6144; a leftover raw size would look at
    // 7056.
    ASSERT_TRUE(r.Open(b.string()));
    EXPECT_EQ(r.GetSectorCount(), 8u);
    EXPECT_EQ(read_cooked(r, 3), cd::cooked_pattern(3, 2));
    EXPECT_EQ(r.GetLastError(), "");
    r.Close();
    // The second Close has to be harmless, as the reader is already closed.
    r.Close();
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.GetSectorCount(), 0u);
    EXPECT_EQ(r.GetRootDirectory(), 0u);
}

TEST(IsoReaderFirstFileIsRaw, FromDeclarationsOrTheSyncPattern) {
    qvtest::TempDir tmp;
    tmp.write("raw.bin", cd::raw_data_track(0, 2, 1, false));
    tmp.write("cooked.iso", cd::cooked_track(0, 2, 1));
    // Opened directly, this file counts as cooked, because without a declaration only the sync
    // pattern makes an image raw, whatever its length.
    tmp.write("zeros.bin", std::vector<uint8_t>(2352 * 2, 0));
    // Four bytes are fewer than the 12 of the sync pattern. The probe still has to succeed and
    // answer cooked.
    tmp.write("tiny.bin", std::vector<uint8_t>(4, 0));
    // A declared size is taken without looking at the bytes: zeros.bin has
    // no sync, yet MODE2/2352 says raw.
    cd::write_text(tmp.file("declared.cue"), "FILE zeros.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    // The reverse case: raw.bin does begin with a sync pattern, but the sheet's 2048 takes
    // precedence.
    cd::write_text(tmp.file("cooked.cue"), "FILE raw.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
    // 2336 is neither of the two supported sizes, so the call fails instead of falling back to the
    // bytes.
    cd::write_text(tmp.file("odd.cue"), "FILE raw.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n");
    // This track type settles no sector size here, so the answer comes from the sync pattern in
    // raw.bin.
    cd::write_text(tmp.file("undeclared.cue"), "FILE raw.bin BINARY\nTRACK 01 CDG\nINDEX 01 00:00:00\n");
    cd::write_text(tmp.file("nofile.cue"), "REM\n");
    struct Case {
        const char *path;
        bool ok, raw;
    } cases[] = {
        {"raw.bin", true, true},          {"cooked.iso", true, false}, {"zeros.bin", true, false},
        {"declared.cue", true, true},     {"cooked.cue", true, false}, {"odd.cue", false, false},
        {"undeclared.cue", true, true},   {"nofile.cue", false, false}, {"missing.bin", false, false},
        {"tiny.bin", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Starts with the opposite of the expected value, so a call that returns true without
        // setting the output fails the check.
        bool raw = !c.raw;
        EXPECT_EQ(ISOReader::FirstFileIsRaw(tmp.file(c.path).string(), &raw), c.ok);
        // After a failure the output carries no meaning, so it is not compared.
        if (c.ok) {
            EXPECT_EQ(raw, c.raw);
        }
    }
    EXPECT_FALSE(ISOReader::FirstFileIsRaw(tmp.file("raw.bin").string(), nullptr));
}

} // namespace
