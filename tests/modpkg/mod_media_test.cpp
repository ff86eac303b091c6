// Donor media: limits checked before a file is touched, cooked and raw disc
// images made by the test (an ISO9660 volume from genisoimage, its raw
// Mode-2 form with XA subheaders, a data track followed by audio), N64 ROMs
// in their three byte orders, and file lookups on crafted directory records.
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "modpkg/mod_media.h"
#include "modpkg/mod_packages.h"
#include "support/cd_image.h"
#include "support/test_support.h"

using namespace QuorvalenV4;
namespace fs = std::filesystem;
namespace cd = qvtest::cd;

namespace {

std::string sha_of(const std::vector<uint8_t> &bytes) { return fingerprint_bytes(bytes); }

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the caller loads it. Writing the same path again truncates it.
void write_bytes(const fs::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Runs a load that must fail and returns its reason. The output pointer starts null and must still
// be null afterwards, so each refusal is also checked for not handing out partial data.
std::string load_error(const fs::path &path, const std::string &kind, uint64_t size, const std::string &sha) {
    std::shared_ptr<const std::vector<uint8_t>> out;
    std::string error;
    EXPECT_FALSE(load_mod_media(path, kind, size, sha, &out, &error));
    EXPECT_EQ(out, nullptr);
    return error;
}

class ModMedia : public qvtest::TempDirTest {
protected:
    // A volume of at least 17 sectors holding DATA.BIN (3000 bytes) in a
    // subfolder-free root.
    std::vector<uint8_t> iso;
    // 3000 bytes span two sectors (2048 + 952), so reading the file back from a Mode-2 image has
    // to step over the non-user bytes between them. The pattern repeats every 256 bytes, so a read
    // shifted by a few bytes would not match.
    std::vector<uint8_t> file_bytes;
    void SetUp() override {
        qvtest::TempDirTest::SetUp();
        const fs::path folder = tmp.path() / "content";
        fs::create_directories(folder / "SUB");
        for (int i = 0; i < 3000; i++) file_bytes.push_back(static_cast<uint8_t>(i * 7));
        write_bytes(folder / "DATA.BIN", file_bytes);
        write_bytes(folder / "SUB" / "X.TXT", {1, 2, 3});
        iso = cd::make_iso(folder, "DONOR", tmp.path() / "donor.iso");
        // An ISO9660 volume keeps its primary descriptor in sector 16, so at least 17 sectors must
        // exist before a test may index that sector.
        ASSERT_GE(iso.size() / 2048, 17u);
    }
    // The raw Mode-2 form of the volume: Form 1 sectors with XA subheaders.
    std::vector<uint8_t> raw_mode2() const {
        std::vector<uint8_t> raw;
        for (size_t s = 0; s < iso.size() / 2048; s++) {
            auto sector = cd::mode2_form1_sector(static_cast<uint32_t>(s), iso.data() + s * 2048);
            raw.insert(raw.end(), sector.begin(), sector.end());
        }
        return raw;
    }
    // Drops the 12 sync and 4 header bytes of each 2352-byte sector and keeps the other 2336: 8 of
    // subheader, 2048 of user data and 280 of checksums. Sector 1, for example, comes from raw
    // bytes 2368 to 4703. The count is passed in so that sectors after the data track can be left
    // out.
    static std::vector<uint8_t> bodies(const std::vector<uint8_t> &raw, size_t sectors) {
        std::vector<uint8_t> out;
        for (size_t s = 0; s < sectors; s++)
            out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(s * 2352 + 16),
                       raw.begin() + static_cast<std::ptrdiff_t>((s + 1) * 2352));
        return out;
    }
};

TEST_F(ModMedia, LimitsAndKindsAreCheckedFirst) {
    const fs::path none = tmp.path() / "none";
    const std::string good(64, 'a');
    // The path does not exist, so the error text shows how far each call got. 1051200000 is 450000
    // bodies of 2336 bytes and 536870912 is 512 MiB; both are accepted as sizes and fail later at
    // the file, while one byte more is refused at once. Kinds match by exact case, and a digest
    // must be 64 lowercase characters.
    struct Case {
        const char *kind;
        uint64_t size;
        std::string sha;
        std::string error;
    } cases[] = {
        {"file", 1, std::string(63, 'a'), "invalid donor size or SHA-256"},
        {"file", 1, "A" + std::string(63, 'a'), "invalid donor size or SHA-256"},
        {"file", 0, good, "invalid donor size or SHA-256"},
        {"psx-mode2", 1051200000, good, "cannot open Mode-2 donor disc"},
        {"psx-mode2", 1051200001, good, "invalid donor size or SHA-256"},
        {"file", 536870912, good, "donor file size does not match"},
        {"file", 536870913, good, "invalid donor size or SHA-256"},
        {"psx-disc", 536870913, good, "invalid donor size or SHA-256"},
        {"PSX-DISC", 10, good, "unsupported donor media format"},
        {"zip", 10, good, "unsupported donor media format"},
        {"psx-disc", 10, good, "cannot open donor disc"},
    };
    for (const Case &c : cases) EXPECT_EQ(load_error(none, c.kind, c.size, c.sha), c.error) << c.kind << " " << c.size;

    // A sparse file at the limit is measured, never read.
    const fs::path big = tmp.file("big.bin");
    { std::ofstream(big) << ""; }
    // Growing the empty file leaves a hole, so 512 MiB need not be written. The stream above sits
    // in its own block so that it is closed before this call.
    ASSERT_EQ(::truncate(big.c_str(), 536870912), 0);
    // Equal sizes move the failure on to the digest; declaring one byte less stops at the size.
    EXPECT_EQ(load_error(big, "file", 536870912, good), "donor SHA-256 does not match");
    EXPECT_EQ(load_error(big, "file", 536870911, good), "donor file size does not match");
}

TEST_F(ModMedia, CookedAndRawImages) {
    const fs::path cooked = tmp.path() / "donor.iso";
    const size_t sectors = iso.size() / 2048;
    // The cooked volume loads as psx-disc, and is refused as psx-mode2.
    std::shared_ptr<const std::vector<uint8_t>> out;
    std::string error;
    ASSERT_TRUE(load_mod_media(cooked, "psx-disc", iso.size(), sha_of(iso), &out, &error)) << error;
    EXPECT_EQ(*out, iso);
    // The declared size is that of the Mode-2 bodies, so the refusal comes from the image's form
    // and not from a wrong size limit.
    EXPECT_EQ(load_error(cooked, "psx-mode2", sectors * 2336, std::string(64, 'a')),
              "donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media");
    EXPECT_EQ(load_error(cooked, "psx-disc", iso.size() + 2048, sha_of(iso)), "donor data-track size does not match");
    EXPECT_EQ(load_error(cooked, "psx-disc", iso.size(), std::string(64, '0')), "donor SHA-256 does not match");

    // Raw Mode 2 with its cue sheet: bodies after sync and header.
    const std::vector<uint8_t> raw = raw_mode2();
    write_bytes(tmp.path() / "donor.bin", raw);
    cd::write_text(tmp.path() / "donor.cue", "FILE \"donor.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const std::vector<uint8_t> expected = bodies(raw, sectors);
    ASSERT_TRUE(load_mod_media(tmp.path() / "donor.cue", "psx-mode2", expected.size(), sha_of(expected), &out, &error))
        << error;
    EXPECT_EQ(*out, expected);
    // The same raw image also gives its user data as psx-disc.
    ASSERT_TRUE(load_mod_media(tmp.path() / "donor.cue", "psx-disc", iso.size(), sha_of(iso), &out, &error)) << error;

    // Raw Mode 1 as psx-disc: user data from offset 16.
    write_bytes(tmp.path() / "mode1.bin", cd::raw_from_cooked(iso, 0, true));
    // Mode 1 has no subheader, so its user data starts at 16 where Mode 2 Form 1 data starts at
    // 24. The pinned digest of the cooked volume proves that the right offset was used.
    cd::write_text(tmp.path() / "mode1.cue", "FILE \"mode1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    ASSERT_TRUE(load_mod_media(tmp.path() / "mode1.cue", "psx-disc", iso.size(), sha_of(iso), &out, &error)) << error;
}

TEST_F(ModMedia, OnlyTheDataTrackIsHashed) {
    const size_t sectors = iso.size() / 2048;
    std::vector<uint8_t> raw = raw_mode2();
    const std::vector<uint8_t> data_only = bodies(raw, sectors);
    const auto audio = cd::audio_track(static_cast<uint32_t>(sectors), 40, 9);
    raw.insert(raw.end(), audio.begin(), audio.end());
    write_bytes(tmp.path() / "two.bin", raw);
    char index[48];
    // Cue times are minutes, seconds and frames, with 75 frames a second. Sector 200 would be
    // 00:02:50. Track 2 must begin exactly where the data ends, because that index is what bounds
    // the first track.
    std::snprintf(index, sizeof index, "%02zu:%02zu:%02zu", sectors / 75 / 60, sectors / 75 % 60, sectors % 75);
    cd::write_text(tmp.path() / "two.cue", std::string("FILE \"two.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                                       "  TRACK 02 AUDIO\n    INDEX 01 ") + index + "\n");
    std::shared_ptr<const std::vector<uint8_t>> out;
    std::string error;
    ASSERT_TRUE(load_mod_media(tmp.path() / "two.cue", "psx-mode2", data_only.size(), sha_of(data_only), &out, &error))
        << error;
    EXPECT_EQ(out->size(), sectors * 2336);
}

TEST_F(ModMedia, N64RomsInEveryByteOrder) {
    std::vector<uint8_t> big = {0x80, 0x37, 0x12, 0x40};
    for (int i = 4; i < 128; i++) big.push_back(static_cast<uint8_t>(i * 13));
    std::vector<uint8_t> little = big, swapped = big;
    // Reverses each four-byte word, so the header 80 37 12 40 becomes 40 12 37 80. The pair swap
    // below gives 37 80 40 12.
    for (size_t i = 0; i < big.size(); i += 4)
        for (int k = 0; k < 4; k++) little[i + k] = big[i + 3 - k];
    for (size_t i = 0; i < big.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    for (const auto *form : {&big, &little, &swapped}) {
        const fs::path p = tmp.file("rom.bin");
        write_bytes(p, *form);
        std::shared_ptr<const std::vector<uint8_t>> out;
        std::string error;
        // Size and digest are always those of the big-endian form, so the loader has to reorder
        // the bytes before it hashes them.
        ASSERT_TRUE(load_mod_media(p, "n64-rom", big.size(), sha_of(big), &out, &error)) << error;
        EXPECT_EQ(*out, big);
    }
    const fs::path p = tmp.file("bad.bin");
    write_bytes(p, std::vector<uint8_t>(128, 0));
    EXPECT_EQ(load_error(p, "n64-rom", 128, sha_of(big)), "unrecognized N64 ROM byte order");
    // The declared size equals the file's, which rules out a plain size mismatch. 66 is even but
    // still not a whole number of four-byte words.
    for (size_t n : {63u, 66u}) {
        write_bytes(p, std::vector<uint8_t>(n, 0));
        EXPECT_EQ(load_error(p, "n64-rom", n, sha_of(big)), "invalid N64 ROM size") << n;
    }
}

TEST_F(ModMedia, FilesInsideAMode2Donor) {
    const size_t sectors = iso.size() / 2048;
    std::vector<uint8_t> body = bodies(raw_mode2(), sectors);
    ModMode2Disc disc{body.data(), body.size()};
    uint32_t start = 0, length = 0;
    std::vector<uint8_t> bytes;
    // Lookup ignores a leading slash and letter case; the doubled slash further down is accepted
    // too.
    ASSERT_TRUE(disc.find("/data.bin", &start, &length));
    EXPECT_EQ(length, 3000u);
    ASSERT_TRUE(disc.read("DATA.BIN", &bytes));
    EXPECT_EQ(bytes, file_bytes);
    EXPECT_TRUE(disc.read("sub//x.txt", &bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(disc.find("DATA.BIN;1", &start, &length)); // the component keeps its suffix
    EXPECT_FALSE(disc.find("SUB", &start, &length));        // a folder
    EXPECT_FALSE(disc.find("DATA.BIN/X", &start, &length)); // below a file
    EXPECT_FALSE(disc.find("SUB/../DATA.BIN", &start, &length));
    EXPECT_FALSE(disc.find("", &start, &length));

    // Crafted records: the root directory's sector made Form 2, then a
    // record that runs past its sector.
    const uint8_t *pvd = body.data() + 16 * 2336 + 8;
    // The root directory record starts at byte 156 of the descriptor, with its sector number in
    // little-endian order at 158. The top byte is widened before the shift because a value of 128
    // or more would overflow a signed int.
    const uint32_t root = pvd[158] | pvd[159] << 8 | pvd[160] << 16 | static_cast<uint32_t>(pvd[161]) << 24;
    std::vector<uint8_t> form2 = body;
    // Byte 2 of the subheader is the submode, and 0x20 is its Form 2 bit. The second copy of the
    // subheader is left as it was, so this one bit must be enough to fail the lookup.
    form2[root * 2336 + 2] |= 0x20;
    EXPECT_FALSE((ModMode2Disc{form2.data(), form2.size()}.find("DATA.BIN", &start, &length)));
    // The root's length cut to end inside its last record: that record
    // now runs past the bytes that count.
    std::vector<uint8_t> short_root = body;
    const uint8_t *dir = body.data() + root * 2336 + 8;
    size_t last = 0;
    // Each directory record starts with its own length, and a zero length ends the records in the
    // sector. The loop therefore leaves the start of the final record in last.
    for (size_t k = 0; k < 2048 && dir[k] != 0; k += dir[k]) last = k;
    uint8_t *root_length = short_root.data() + 16 * 2336 + 8 + 166;
    // Only 10 bytes of the last record remain inside the directory, fewer than the 33 fixed bytes
    // a record has. If last were 112, cut would be 122, stored as 7A 00 00 00.
    const uint32_t cut = static_cast<uint32_t>(last + 10);
    for (int k = 0; k < 4; k++) root_length[k] = static_cast<uint8_t>(cut >> (8 * k));
    // The intact image must find the file first, otherwise the failure on the shortened root would
    // prove nothing.
    ASSERT_TRUE(disc.find("SUB/X.TXT", &start, &length)); // SUB is the last root record
    EXPECT_FALSE((ModMode2Disc{short_root.data(), short_root.size()}.find("SUB/X.TXT", &start, &length)));
    // One byte less means the size is no longer a whole number of 2336-byte sectors.
    EXPECT_FALSE((ModMode2Disc{body.data(), body.size() - 1}.find("DATA.BIN", &start, &length)));
}

} // namespace
