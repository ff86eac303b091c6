// The TOC fingerprint: SHA-256 of the layout text, checked against digests
// of the text computed outside this program.
#include <filesystem>
#include <string>

#include "cdrom/disc_toc.h"
#include "cdrom/iso_reader.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace {

namespace cd = qvtest::cd;
using PS1::ISOReader;
using QuorvalenV4::disc_layout_text;
using QuorvalenV4::disc_toc_fingerprint;

// Creates an empty file and then grows it to a whole number of 2352-byte sectors, because
// resize_file needs a file that already exists. The added bytes read as zeros, which is enough
// where only the length matters. The 64-bit count keeps the product from wrapping.
void sparse(const qvtest::TempDir &tmp, const char *name, uint64_t sectors) {
    cd::write_text(tmp.file(name), "");
    std::filesystem::resize_file(tmp.file(name), sectors * 2352);
}

TEST(DiscTocFingerprint, KnownLayoutsGiveKnownDigests) {
    qvtest::TempDir tmp;
    sparse(tmp, "a.bin", 45300);
    // At 75 frames a second, 10:00:00 is sector 45000 and 10:02:00 is sector 45150. Those are the
    // pregap and start of track 2 in the text hashed below, and the file's 45300 sectors become
    // the lead-out.
    cd::write_text(tmp.file("two.cue"),
                   "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 10:00:00\n"
                   "INDEX 01 10:02:00\n");
    tmp.write("eight.iso", cd::cooked_track(0, 8, 1));

    // sha256 of "quorvalen-toc-v1\ntracks=2\nleadout=45300\n"
    //           "t=1,a=0,start=0,pregap=0\nt=2,a=1,start=45150,pregap=45000\n"
    ISOReader two;
    ASSERT_TRUE(two.Open(tmp.file("two.cue").string())) << two.GetLastError();
    EXPECT_EQ(disc_toc_fingerprint(two), "2db65ee4056a41bc590ce759dcdbcc4db370d195906ac186901b5db68c6d9dd1");

    // "quorvalen-toc-v1\ntracks=1\nleadout=8\nt=1,a=0,start=0,pregap=0\n"
    ISOReader eight;
    ASSERT_TRUE(eight.Open(tmp.file("eight.iso").string()));
    EXPECT_EQ(disc_toc_fingerprint(eight), "972e4bc8a72925d0733764f529fcb68645a5a61571563f38c8718fb43a47ca78");

    // A reader with no tracks still describes one data track:
    // "quorvalen-toc-v1\ntracks=1\nleadout=0\nt=1,a=0,start=0,pregap=0\n"
    ISOReader none;
    EXPECT_EQ(disc_toc_fingerprint(none), "dcfdd26d65f67b11d24d70cd240e601cf07fa0d613cc1d2b89fec3c5bf6ffd29");
}

TEST(DiscTocFingerprint, ASingleTrackDiscHasFourLines) {
    qvtest::TempDir tmp;
    sparse(tmp, "big.bin", 200000);
    cd::write_text(tmp.file("big.cue"), "FILE big.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    ISOReader big;
    ASSERT_TRUE(big.Open(tmp.file("big.cue").string())) << big.GetLastError();
    EXPECT_EQ(disc_layout_text(big), "quorvalen-toc-v1\ntracks=1\nleadout=200000\nt=1,a=0,start=0,pregap=0\n");
    // sha256sum of that text
    EXPECT_EQ(disc_toc_fingerprint(big), "c60291b6e65870663e9dbfb99a4a107cd4950e12c09158d597805019779a6554");
}

TEST(DiscTocFingerprint, DependsOnTheLayoutOnly) {
    qvtest::TempDir tmp;
    tmp.write("Game.bin", cd::raw_data_track(0, 20, 1, false));
    tmp.write("other name.img", cd::raw_data_track(0, 20, 9, true));
    cd::write_text(tmp.file("Game.cue"), "FILE Game.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
    sparse(tmp, "b.bin", 20);
    // Both sheets use the same 20-sector file and put track 2 at sector 10. Their layout texts can
    // therefore differ only in the a= field of the second track.
    cd::write_text(tmp.file("data.cue"),
                   "FILE b.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 MODE2/2352\nINDEX 01 00:00:10\n");
    cd::write_text(tmp.file("audio.cue"),
                   "FILE b.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:10\n");

    // A new reader for every call keeps one image's state out of the next fingerprint. The check
    // is EXPECT because ASSERT returns without a value, which a lambda returning a string cannot
    // do.
    auto fp = [&](const char *name) {
        ISOReader r;
        EXPECT_TRUE(r.Open(tmp.file(name).string())) << r.GetLastError();
        return disc_toc_fingerprint(r);
    };
    const std::string cue = fp("Game.cue");
    EXPECT_EQ(cue, fp("Game.bin")) << "same layout as cue/bin and as a bare image";
    EXPECT_EQ(cue, fp("other name.img")) << "contents and names do not count";
    EXPECT_NE(fp("data.cue"), fp("audio.cue")) << "one track's audio flag differs";
    // SHA-256 yields 32 bytes, so its hex form has 64 digits. The second check also rejects upper
    // case, which would break a plain string comparison with a stored fingerprint.
    for (const auto &s : {cue, fp("audio.cue")}) {
        EXPECT_EQ(s.size(), 64u);
        EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
    }
}

} // namespace
