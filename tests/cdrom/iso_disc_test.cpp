// The disc reader interface the controller reads through: neutral answers
// for a missing disc or short buffers, and with no mod plan the same
// answers as the image reader itself in both the data and CD-audio views.
#include <vector>

#include "cdrom/iso_disc.h"
#include "cdrom/iso_reader.h"
#include "cdrom_discs.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace {

using namespace cdtest;
namespace cd = qvtest::cd;

TEST(IsoDisc, OpenRefusesWhatDoesNotOpen) {
    qvtest::TempDir tmp;
    EXPECT_EQ(iso_open(nullptr), nullptr);
    EXPECT_EQ(iso_open(tmp.file("missing.iso").c_str()), nullptr);
    // The sheet contains just the word FILE with no name after it, so the file exists but
    // describes no image.
    tmp.write("broken.cue", {'F', 'I', 'L', 'E'});
    EXPECT_EQ(iso_open(tmp.file("broken.cue").c_str()), nullptr);
    // Closing a null handle has to do nothing, so callers can close without testing whether the
    // open succeeded.
    iso_close(nullptr);
}

TEST(IsoDisc, NoDiscAnswersNeutrally) {
    uint8_t buf[2352] = {};
    int valid = 7;
    EXPECT_EQ(iso_read_sector(nullptr, 0, buf, 2048), 0);
    EXPECT_EQ(iso_read_raw_sector(nullptr, 0, buf, 2352), 0);
    EXPECT_EQ(iso_read_subq(nullptr, 0, buf, 12, &valid), 0);
    EXPECT_EQ(iso_read_cdda_sector(nullptr, 0, buf, 2352), 0);
    EXPECT_EQ(iso_sector_count(nullptr), 0);
    // Without a disc both track counts are 1, not 0, unlike a closed ISOReader, which reports no
    // tracks. Code that loops over tracks therefore still sees one data track starting at 0.
    EXPECT_EQ(iso_track_count(nullptr), 1);
    EXPECT_EQ(iso_cdda_track_count(nullptr), 1);
    EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0);
    EXPECT_EQ(iso_track_pregap_lba(nullptr, 1), 0);
    EXPECT_EQ(iso_track_is_audio(nullptr, 1), 0);
    EXPECT_EQ(iso_cdda_track_is_audio(nullptr, 2), 0);
    EXPECT_EQ(iso_cdda_sector_count(nullptr), 0);
}

TEST(IsoDisc, WithoutAModPlanBothViewsAreTheImage) {
    qvtest::TempDir tmp;
    const auto path = make_two_track_disc(tmp);
    // A second, independent reader on the same image supplies the expected values.
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(path.string()));
    IsoDisc *disc = iso_open(path.c_str());
    ASSERT_NE(disc, nullptr);

    EXPECT_EQ(iso_track_count(disc), static_cast<int>(reader.TrackCount()));
    EXPECT_EQ(iso_cdda_track_count(disc), 2);
    EXPECT_EQ(iso_sector_count(disc), 600);
    EXPECT_EQ(iso_cdda_sector_count(disc), 600);
    // The disc has tracks 1 and 2, so 0 and 3 are out of range on purpose: the answers for invalid
    // numbers have to agree as well.
    for (int t = 0; t <= 3; t++) {
        SCOPED_TRACE(t);
        EXPECT_EQ(iso_track_start_lba(disc, t), static_cast<int>(reader.TrackStartLBA(t)));
        EXPECT_EQ(iso_track_pregap_lba(disc, t), static_cast<int>(reader.TrackPregapLBA(t)));
        EXPECT_EQ(iso_track_is_audio(disc, t), reader.TrackIsAudio(t) ? 1 : 0);
        EXPECT_EQ(iso_cdda_track_start_lba(disc, t), iso_track_start_lba(disc, t));
        EXPECT_EQ(iso_cdda_track_pregap_lba(disc, t), iso_track_pregap_lba(disc, t));
        EXPECT_EQ(iso_cdda_track_is_audio(disc, t), iso_track_is_audio(disc, t));
    }
    // Agreement with the reader alone would hide an error both share, so track 2 is also compared
    // with the fixture's own constants.
    EXPECT_EQ(iso_track_start_lba(disc, 2), static_cast<int>(kAudioStart));
    EXPECT_EQ(iso_track_pregap_lba(disc, 2), static_cast<int>(kAudioPregap));

    for (int lba : {0, 299, 455}) {
        SCOPED_TRACE(lba);
        uint8_t q[12], want_q[12];
        // The C interface reports validity through an int and the reader through a bool, hence two
        // variables and the conversion to 1 or 0 below.
        int valid = 0;
        bool want_valid = false;
        ASSERT_EQ(iso_read_subq(disc, lba, q, 12, &valid), 1);
        ASSERT_TRUE(reader.ReadSubChannelQ(static_cast<uint32_t>(lba), want_q, &want_valid));
        EXPECT_TRUE(std::vector<uint8_t>(q, q + 12) == std::vector<uint8_t>(want_q, want_q + 12));
        EXPECT_EQ(valid, want_valid ? 1 : 0);
    }
    reader.Close();
    iso_close(disc);
}

TEST(IsoDisc, SectorReadsNeedRoomForTheWholeSector) {
    qvtest::TempDir tmp;
    const auto path = make_two_track_disc(tmp);
    const auto bin = qvtest::read_file(tmp.file("disc.bin"));
    IsoDisc *disc = iso_open(path.c_str());
    ASSERT_NE(disc, nullptr);

    std::vector<uint8_t> out(2352, 0xEE);
    // Each refused read lacks a single byte of its sector size, or lacks a pointer. The buffer is
    // refilled nowhere in between, so the one comparison at the end covers every refused call that
    // was given it.
    EXPECT_EQ(iso_read_sector(disc, 10, out.data(), 2047), 0);
    EXPECT_EQ(iso_read_raw_sector(disc, 10, out.data(), 2351), 0);
    EXPECT_EQ(iso_read_cdda_sector(disc, 460, out.data(), 2351), 0);
    EXPECT_EQ(iso_read_sector(disc, 10, nullptr, 2048), 0);
    int valid = 0;
    EXPECT_EQ(iso_read_subq(disc, 10, out.data(), 11, &valid), 0);
    EXPECT_EQ(iso_read_subq(disc, 10, out.data(), 12, nullptr), 0);
    EXPECT_TRUE(out == std::vector<uint8_t>(2352, 0xEE)) << "a refused read wrote into the buffer";

    ASSERT_EQ(iso_read_sector(disc, 10, out.data(), 2048), 1);
    // A cooked read delivers only the 2048 user bytes; the raw read after it returns the whole
    // 2352 bytes as they stand in the image, from byte 23520 for LBA 10.
    EXPECT_TRUE(std::vector<uint8_t>(out.begin(), out.begin() + 2048) == cd::cooked_pattern(10, kDataTag));
    ASSERT_EQ(iso_read_raw_sector(disc, 10, out.data(), 2352), 1);
    EXPECT_TRUE(out == std::vector<uint8_t>(bin.begin() + 10 * 2352, bin.begin() + 11 * 2352));
    ASSERT_EQ(iso_read_cdda_sector(disc, 460, out.data(), 2352), 1);
    EXPECT_TRUE(out == cd::audio_pattern(460, 9));
    // With 600 sectors the last valid LBA is 599.
    EXPECT_EQ(iso_read_sector(disc, 600, out.data(), 2048), 0) << "past the lead-out";
    iso_close(disc);

    const auto cooked = make_cooked_image(tmp, 4, 1);
    disc = iso_open(cooked.c_str());
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(iso_read_raw_sector(disc, 1, out.data(), 2352), 0) << "a 2048-byte image has no raw sectors";
    // The same sector can still be read cooked, so the refusal above concerns the raw form and not
    // the LBA.
    EXPECT_EQ(iso_read_sector(disc, 1, out.data(), 2048), 1);
    iso_close(disc);
}

} // namespace
