// Disc identity on discs made the way a user has them: a genisoimage ISO
// with a SYSTEM.CNF, the same data as a raw cue/bin and as a CHD made by
// chdman. The three agree; the fixed messages, the region table, the
// whole-image CRC and the netplay verdict are checked.
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/chd_test_disc.h"
#include "cdrom/disc_identity.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace chdtest;
using QuorvalenV4::DiscIdentity;
using QuorvalenV4::identify_disc;
using QuorvalenV4::NetplayDiscExpect;

// Builds one small game disc and checks that identify_disc reports the same facts for an ISO, a
// cue/bin pair and a CHD. make_iso turns a file tree into a volume, and make_three puts those same
// bytes into the three containers, so a differing result points to the container and not to the
// data. The arguments of identify_disc are a path, an expected serial, an expected CRC, whether to
// compare it, whether to compute it, and optional netplay requirements. The boot file named here,
// ABCD_123.45, must come back as serial ABCD-12345.
constexpr const char *kCnf = "BOOT = cdrom:\\ABCD_123.45;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";

// Gives a reference value that does not depend on identify_disc: the file is loaded whole and
// handed to zlib in one call. The length is narrowed to uInt, so this suits small test images, not
// files of 4 GiB or more.
uint32_t zlib_crc(const fs::path &p) {
    const auto bytes = qvtest::read_file(p);
    return static_cast<uint32_t>(::crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Writes SYSTEM.CNF at the root and the other files under DATA, builds the volume from that folder
// and returns its bytes. The image also stays on disk as iso/game.iso, which is where callers that
// ignore the returned bytes find it.
std::vector<uint8_t> make_iso(const fs::path &dir, const std::string &cnf,
                              const std::vector<std::pair<std::string, std::string>> &extra = {}) {
    const fs::path root = dir / "root";
    fs::create_directories(root / "DATA");
    // Each stream here is a temporary, so it is flushed and closed at the end of its statement,
    // before the image is built from the folder.
    std::ofstream(root / "SYSTEM.CNF", std::ios::binary) << cnf;
    std::ofstream(root / "DATA" / "MAIN.EXE", std::ios::binary) << std::string(50000, '\x11');
    for (const auto &[name, text] : extra) std::ofstream(root / "DATA" / name, std::ios::binary) << text;
    fs::create_directories(dir / "iso");
    auto image = qvtest::cd::make_iso(root, "QV DISC", dir / "iso" / "game.iso");
    fs::remove_all(root);
    return image;
}

// Paths of one disc in its containers. The cue and bin belong together, and chd can be empty,
// which is why the tests assert on it before they use the others.
struct ThreeDiscs {
    fs::path iso, cue, bin, chd;
};

// The order matters: the noise goes into the bytes first, then the ISO is written again and the
// track payload is taken from the same vector. Done later, the noise would reach one container and
// not the others, and the agreement checks would fail.
ThreeDiscs make_three(const fs::path &dir, Kind kind = Kind::Mode2Raw) {
    ThreeDiscs d;
    auto image = make_iso(dir, kCnf);
    // Noise in the unused system area keeps the CHD's first hunks large,
    // so damage placed in hunk 0 stays before sector 16.
    std::mt19937 rng(7);
    // 16 * 2048 is 32768 bytes, so sectors 0 to 15 are overwritten and the volume descriptor in
    // sector 16 is left intact. The fixed seed gives the same bytes on each run.
    for (size_t i = 0; i < 16 * 2048; i++) image[i] = uint8_t(rng());
    d.iso = dir / "iso" / "game.iso";
    std::ofstream(d.iso, std::ios::binary).write(reinterpret_cast<const char *>(image.data()),
                                                 std::streamsize(image.size()));
    fs::create_directories(dir / "bin");
    // The payload is cooked data, so the track length is counted in 2048-byte sectors even when
    // the track kind stores 2352 bytes per sector.
    Track data{kind, static_cast<uint32_t>(image.size() / 2048)};
    data.payload = image;
    Disc disc = make_disc(dir / "bin", "game", {data});
    d.cue = disc.cue;
    d.bin = disc.bin;
    d.chd = create_cd(disc, "game.chd", {});
    return d;
}

class DiscIdentityTest : public qvtest::TempDirTest {};

TEST_F(DiscIdentityTest, IsoCueAndChdOfOneDiscAgree) {
    const ThreeDiscs d = make_three(tmp.path());
    ASSERT_FALSE(d.chd.empty());
    // Left at its defaults, this asks for nothing, so the verdict has to be a pass in all three
    // containers.
    NetplayDiscExpect open_expect;
    std::vector<DiscIdentity> ids;
    for (const fs::path &p : {d.iso, d.cue, d.chd}) {
        SCOPED_TRACE(p.filename().string());
        DiscIdentity id = identify_disc(p, "ABCD-12345", 0, false, false, &open_expect);
        EXPECT_TRUE(id.toc_opened);
        EXPECT_TRUE(id.image_opened);
        EXPECT_TRUE(id.iso_header_found);
        // The reader's form of the identifier: every space removed.
        EXPECT_EQ(id.volume_id, "QVDISC");
        EXPECT_EQ(id.boot_serial, "ABCD-12345");
        EXPECT_TRUE(id.has_expected_serial);
        EXPECT_TRUE(id.serial_matches);
        // The serial matches, yet ABCD is not a prefix in the region table, so the region stays
        // empty instead of falling back to a default.
        EXPECT_EQ(id.region, "");
        EXPECT_EQ(id.track_count, 1);
        EXPECT_EQ(id.toc_fingerprint.size(), 64u);
        EXPECT_FALSE(id.crc_computed);
        EXPECT_TRUE(id.netplay_ok) << id.netplay_message;
        EXPECT_EQ(id.message, "");
        ids.push_back(id);
    }
    // ids follows the order of the loop: 0 is the ISO, 1 the cue and 2 the CHD. The ISO has 2048
    // bytes per sector and no raw framing, so its file size gives the sector count directly.
    EXPECT_EQ(ids[0].sector_count, qvtest::read_file(d.iso).size() / 2048);
    for (const auto &id : ids) {
        EXPECT_EQ(id.sector_count, ids[0].sector_count);
        EXPECT_EQ(id.toc_fingerprint, ids[0].toc_fingerprint);
    }
    EXPECT_TRUE(ids[1].mounts_cue);
    EXPECT_FALSE(ids[0].mounts_cue || ids[2].mounts_cue);
}

TEST_F(DiscIdentityTest, WholeImageCrcIsZlibsOverTheData) {
    const ThreeDiscs d = make_three(tmp.path());
    ASSERT_FALSE(d.chd.empty());
    // The two sums cover different bytes for the same disc: the ISO holds bare data, while the bin
    // holds whole raw sectors. Asking through the cue must give the sum of the bin, not that of
    // the sheet's text.
    const uint32_t iso_crc = zlib_crc(d.iso), bin_crc = zlib_crc(d.bin);
    // The CHD's raw sectors are the bin's bytes, so its CRC is the bin's.
    const struct {
        fs::path path;
        uint32_t want;
    } cases[] = {{d.iso, iso_crc}, {d.cue, bin_crc}, {d.bin, bin_crc}, {d.chd, bin_crc}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        DiscIdentity hit = identify_disc(c.path, "", c.want, true, true, nullptr);
        EXPECT_TRUE(hit.crc_computed);
        EXPECT_EQ(hit.crc32, c.want);
        EXPECT_TRUE(hit.crc_matches);
        // Flipping the lowest bit gives a value that is certain to differ from the real sum, so a
        // match here could not be a coincidence.
        DiscIdentity miss = identify_disc(c.path, "", c.want ^ 1, true, true, nullptr);
        EXPECT_TRUE(miss.crc_computed);
        EXPECT_FALSE(miss.crc_matches);
        // Asked to compare but not to compute: nothing computed, no match.
        DiscIdentity idle = identify_disc(c.path, "", c.want, true, false, nullptr);
        EXPECT_FALSE(idle.crc_computed);
        EXPECT_FALSE(idle.crc_matches);
        EXPECT_EQ(idle.crc32, 0u);
    }
}

TEST_F(DiscIdentityTest, NetplayVerdictCoversEveryFormatIncludingChd) {
    const ThreeDiscs d = make_three(tmp.path());
    ASSERT_FALSE(d.chd.empty());
    // With no requirements passed at all, the verdict is a pass with no message. This record also
    // supplies the true sector count and fingerprint from which the requirements below are made.
    const DiscIdentity base = identify_disc(d.cue, "", 0, false, false, nullptr);
    EXPECT_TRUE(base.netplay_ok);
    EXPECT_EQ(base.netplay_message, "");

    NetplayDiscExpect cue_only;
    cue_only.require_cue = true;
    NetplayDiscExpect two_tracks;
    two_tracks.required_tracks = 2;
    NetplayDiscExpect leadout;
    leadout.has_required_leadout = true;
    // One more than the real count is the smallest mismatch, so the comparison has to be exact and
    // not a minimum length.
    leadout.required_leadout_lba = base.sector_count + 1;
    NetplayDiscExpect fingerprint;
    fingerprint.required_disc_fp = std::string(64, '0');
    // Taken from the cue's own record but also applied to the ISO and the CHD, so it passes there
    // only if the track count, lead-out and fingerprint do not depend on the container.
    NetplayDiscExpect exact;
    exact.required_tracks = 1;
    exact.has_required_leadout = true;
    exact.required_leadout_lba = base.sector_count;
    exact.required_disc_fp = base.toc_fingerprint;

    const std::string leadout_text = "Disc lead-out LBA " + std::to_string(base.sector_count) + " != required " +
                                     std::to_string(base.sector_count + 1) + ".";
    const std::string tracks_text =
        "Disc has 1 track(s); netplay requires 2 (use the supported multi-track .cue dump).";
    const std::string cue_text =
        "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.";
    const std::string fp_text = "Disc TOC fingerprint does not match this build's required dump.";
    // An empty message stands for a pass, so one column gives both the expected verdict and the
    // expected text. The cue_only rows show that a CHD is refused like a bare ISO when a cue is
    // required.
    const struct {
        fs::path path;
        const NetplayDiscExpect *expect;
        std::string message;
    } cases[] = {
        {d.chd, &cue_only, cue_text},      {d.iso, &cue_only, cue_text},   {d.cue, &cue_only, ""},
        {d.chd, &two_tracks, tracks_text}, {d.cue, &two_tracks, tracks_text},
        {d.chd, &leadout, leadout_text},   {d.iso, &leadout, leadout_text},
        {d.chd, &fingerprint, fp_text},    {d.cue, &fingerprint, fp_text},
        {d.chd, &exact, ""},               {d.iso, &exact, ""},            {d.cue, &exact, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.filename().string() + " expecting \"" + c.message + "\"");
        const DiscIdentity id = identify_disc(c.path, "", 0, false, false, c.expect);
        EXPECT_EQ(id.netplay_ok, c.message.empty());
        EXPECT_EQ(id.netplay_message, c.message);
    }

    fs::path broken = tmp.file("broken.chd");
    std::ofstream(broken, std::ios::binary) << std::string(5000, '\x42');
    // The requirements are ones the good disc meets, so the refusal comes from the table of
    // contents that could not be opened and not from a mismatch.
    const DiscIdentity bad = identify_disc(broken, "", 0, false, false, &exact);
    EXPECT_FALSE(bad.toc_opened);
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    // The rest of the sentence is checked by a looser search.
    EXPECT_EQ(bad.message.rfind("The disc image cannot be mounted: ", 0), 0u) << bad.message;
    EXPECT_NE(bad.message.find("not a CHD image"), std::string::npos) << bad.message;
    EXPECT_FALSE(bad.netplay_ok);
    EXPECT_EQ(bad.netplay_message, "Disc TOC could not be opened for netplay.");
}

// A 2048-byte sector holding a primary volume descriptor.
std::vector<uint8_t> descriptor(const char *volume_id) {
    std::vector<uint8_t> s(2048, 0);
    s[0] = 1;
    std::memcpy(&s[1], "CD001", 5);
    s[6] = 1;
    // The identifier field is 32 bytes, padded with spaces. The name is copied over the padding
    // without its terminating zero, so it must be at most 32 characters long.
    std::memset(&s[40], ' ', 32);
    std::memcpy(&s[40], volume_id, std::strlen(volume_id));
    return s;
}

TEST_F(DiscIdentityTest, DescriptorIsLookedForAtTheRawThenTheCookedPlace) {
    // The name has both a space and a tab, to show that spaces are removed while the tab is kept.
    const auto pvd = descriptor("MY DISC\tONE");
    // Puts the descriptor at byte 32768, sector 16 of a 2048-byte layout, and cuts it off at the
    // end of the buffer. Size 34816 holds all 2048 bytes; 34815 holds 2047, which must count as
    // not found. A size below 32768 would make the copy length negative.
    auto cooked = [&](size_t size) {
        std::vector<uint8_t> b(size, 0);
        std::copy(pvd.begin(), pvd.begin() + std::min<std::ptrdiff_t>(2048, std::ptrdiff_t(size) - 32768),
                  b.begin() + 32768);
        return b;
    };
    // With 2352-byte sectors, sector 16 starts at 37632, which is inside these 40000 bytes but
    // holds zeros. Being able to read that place must not end the search.
    std::vector<uint8_t> raw_elsewhere = cooked(40000);  // raw position empty, cooked holds it
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        bool found;
    } cases[] = {
        {"exact.iso", cooked(34816), true},
        {"short.iso", cooked(34815), false},
        {"rawsized.iso", raw_elsewhere, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DiscIdentity id = identify_disc(tmp.write(c.name, c.bytes), "", 0, false, false, nullptr);
        EXPECT_TRUE(id.image_opened);
        EXPECT_EQ(id.iso_header_found, c.found);
        EXPECT_EQ(id.volume_id, c.found ? "MYDISC\tONE" : "");
        EXPECT_EQ(id.message, c.found ? "" : "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
    }
}

TEST_F(DiscIdentityTest, RegionComesFromTheSerialPrefix) {
    // The image holds no serial, so the region can come only from the expected serial passed in,
    // and serial_matches must stay false throughout. The rows cover lower case, other separators,
    // a bare prefix, one that is too short and one that is not at the start.
    const auto blank = tmp.write("blank.iso", std::vector<uint8_t>(40000, 0));
    const struct {
        const char *serial, *region;
    } cases[] = {
        {"SCUS-94163", "NTSC-U"}, {"slus_012.34", "NTSC-U"}, {"LSP9-00001", "NTSC-U"}, {"SCES-00001", "PAL"},
        {"SLES-00001", "PAL"},    {"sced", "PAL"},           {"SLED-00001", "PAL"},    {"SCPS-10001", "NTSC-J"},
        {"SLPS-00001", "NTSC-J"}, {"SLPM-86001", "NTSC-J"},  {"SCPM-00001", "NTSC-J"}, {"ESPM-00001", "NTSC-J"},
        {"ABCD-12345", ""},       {"SCU", ""},               {"XSCUS-9416", ""},
    };
    for (const auto &c : cases) {
        const DiscIdentity id = identify_disc(blank, c.serial, 0, false, false, nullptr);
        EXPECT_EQ(id.region, c.region) << c.serial;
        EXPECT_FALSE(id.serial_matches) << c.serial;
    }
}

TEST_F(DiscIdentityTest, SerialIsSearchedInTheDataWhenSystemCnfNamesNone) {
    // The boot line names PSX.EXE, which is no serial. The text file first offers XY_1.2, which
    // lacks the shape of one, so the search has to go on to SLES_123.45, here behind two
    // backslashes.
    make_iso(tmp.path(), "BOOT = cdrom:PSX.EXE;1\n",
             {{"README.TXT", "noise cdrom:\\XY_1.2 then cdrom:\\\\SLES_123.45;1 and more"}});
    const fs::path iso = tmp.path() / "iso" / "game.iso";
    const DiscIdentity id = identify_disc(iso, "sles-12345", 0, false, false, nullptr);
    EXPECT_EQ(id.boot_serial, "SLES-12345");
    EXPECT_EQ(id.region, "PAL");
    EXPECT_TRUE(id.serial_matches);
    // Any other spelling is searched only as given, upper-cased.
    EXPECT_TRUE(identify_disc(iso, "sles_123.45", 0, false, false, nullptr).serial_matches);
    // The characters SLES12345 do not occur together in the image, and this spelling is not
    // converted to the dashed form that would match the boot serial.
    EXPECT_FALSE(identify_disc(iso, "SLES12345", 0, false, false, nullptr).serial_matches);
}

TEST_F(DiscIdentityTest, FailureMessages) {
    const ThreeDiscs d = make_three(tmp.path());
    ASSERT_FALSE(d.chd.empty());

    // A cut-short track file: the reader refuses the sheet and says why;
    // what its bytes hold does not matter, the drive could not play it.
    fs::create_directories(tmp.file("cut"));
    fs::copy_file(d.bin, tmp.file("cut") / "game.bin");
    fs::copy_file(d.cue, tmp.file("cut") / "game.cue");
    // Appending four bytes keeps the earlier sectors whole but leaves a size that 2352 does not
    // divide.
    std::ofstream(tmp.file("cut") / "game.bin", std::ios::binary | std::ios::app) << "tail";
    const DiscIdentity cut = identify_disc(tmp.file("cut") / "game.cue", "", 0, false, false, nullptr);
    EXPECT_FALSE(cut.toc_opened);
    EXPECT_FALSE(cut.image_opened);
    EXPECT_FALSE(cut.iso_header_found);
    EXPECT_EQ(cut.message, "The disc image cannot be mounted: track file \"" + (tmp.file("cut") / "game.bin").string() +
                               "\" is " + std::to_string(fs::file_size(tmp.file("cut") / "game.bin")) +
                               " bytes, not a whole number of 2352-byte sectors: the file is truncated.");

    const DiscIdentity missing = identify_disc(tmp.file("none.iso"), "", 0, false, false, nullptr);
    EXPECT_FALSE(missing.image_opened);
    EXPECT_EQ(missing.message,
              "The disc image cannot be mounted: disc image \"" + tmp.file("none.iso").string() + "\" does not exist.");

    // A cue sheet whose only FILE is gone has no image: its own text is not
    // read as one, and the resolver says what is missing.
    std::ofstream(tmp.file("lost.cue")) << "FILE \"lost.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n";
    const DiscIdentity lost = identify_disc(tmp.file("lost.cue"), "SLUS-00001", 0, false, false, nullptr);
    EXPECT_FALSE(lost.toc_opened);
    EXPECT_FALSE(lost.image_opened);
    EXPECT_EQ(lost.message, "The cue sheet \"lost.cue\" references files that are not next to it: \"lost.bin\".");

    // A FIFO is not opened (it would block), with the resolver's reason if any.
    ASSERT_EQ(::mkfifo(tmp.file("pipe.iso").c_str(), 0600), 0);
    const DiscIdentity pipe = identify_disc(tmp.file("pipe.iso"), "", 0, false, false, nullptr);
    EXPECT_FALSE(pipe.toc_opened);
    EXPECT_FALSE(pipe.image_opened);
    EXPECT_EQ(pipe.message, "The disc image cannot be mounted: disc image \"" + tmp.file("pipe.iso").string() +
                                "\" is not a regular file (a device, FIFO or socket).");

    // A CHD of a disc with no file system (chdman 0.251 writes a map it
    // cannot read back itself for some five-hunk discs, so this one is longer).
    fs::create_directories(tmp.file("plain"));
    Disc plain = make_disc(tmp.file("plain"), "plain", {{Kind::Mode2Raw, 64}});
    const fs::path plain_chd = create_cd(plain, "plain.chd", {});
    ASSERT_FALSE(plain_chd.empty());
    // A checksum is requested, yet none is reported when the volume header is missing. The region
    // still comes from the expected serial.
    const DiscIdentity nofs = identify_disc(plain_chd, "SCPS-10001", 0, false, true, nullptr);
    EXPECT_TRUE(nofs.toc_opened);
    EXPECT_TRUE(nofs.image_opened);
    EXPECT_FALSE(nofs.iso_header_found);
    EXPECT_EQ(nofs.region, "NTSC-J");
    EXPECT_FALSE(nofs.crc_computed);
    EXPECT_EQ(nofs.message, "No ISO9660 CD001 header was found in the CHD data track.");

    // A damaged first hunk: the header reads, the scan does not.
    auto bytes = qvtest::read_file(d.chd);
    // Reads n bytes as a big-endian number, the byte order of CHD headers: bytes 01 02 give
    // 0x0102.
    auto be_at = [&](size_t at, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; i++) v = v << 8 | bytes[at + size_t(i)];
        return v;
    };
    const uint64_t map = be_at(40, 8);
    // The version 5 header keeps the map offset at byte 40, and the compressed map's own header
    // keeps the offset of the first block at byte 4. One flipped bit past that offset damages hunk
    // 0 while the hunk with sector 16 stays readable, so the volume header is still found.
    bytes[size_t(be_at(size_t(map) + 4, 6)) + 300] ^= 0x01;
    const DiscIdentity damaged = identify_disc(tmp.write("damaged.chd", bytes), "", 0, false, false, nullptr);
    EXPECT_TRUE(damaged.iso_header_found);
    EXPECT_EQ(damaged.message, "The CHD header is present, but its data track could not be scanned.");
}

TEST_F(DiscIdentityTest, CookedChdHasNoRawSectorsToChecksum) {
    // The track is stored as 2048-byte sectors, so the file system and serial can be read, but the
    // raw bytes that a checksum would cover are not there. The request must end in a message and a
    // CRC of 0.
    const ThreeDiscs d = make_three(tmp.path(), Kind::Mode1Cooked);
    ASSERT_FALSE(d.chd.empty());
    const DiscIdentity id = identify_disc(d.chd, "ABCD-12345", 0, false, true, nullptr);
    EXPECT_TRUE(id.iso_header_found);
    EXPECT_EQ(id.boot_serial, "ABCD-12345");
    EXPECT_TRUE(id.serial_matches);
    EXPECT_FALSE(id.crc_computed);
    EXPECT_EQ(id.crc32, 0u);
    EXPECT_EQ(id.message, "The CHD opened, but a raw sector could not be decoded.");
}

} // namespace
