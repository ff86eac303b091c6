// ISO9660 access through the disc image reader: volumes made by
// genisoimage (read as 2048-byte images, as raw Mode 2 cue/bin and as raw
// Mode 1), and hand-built volumes for damaged descriptors and directories.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/iso_reader.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace {

namespace cd = qvtest::cd;
using PS1::ISOFileEntry;
using PS1::ISOReader;

// i * 31 repeats every 256 bytes, so the i >> 9 term is what tells sectors apart: the byte at 2048
// is 4 higher than the byte at 0. A reader that repeats or swaps sectors fails the comparison.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 9));
    return v;
}

// The top byte is widened to unsigned before the shift, since shifting a value of 0x80 or more by
// 24 does not fit a signed int.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// One volume, written three ways.
class MasteredVolume : public ::testing::Test {
protected:
    // Builds the source tree, masters it once and then wraps the same bytes in other containers.
    // The mastering has to come after all source files are written. A failed ASSERT in here keeps
    // the test body from running.
    void SetUp() override {
        const auto src = tmp_.file("src");
        std::filesystem::create_directories(src / "DATA" / "SUB");
        // The text stays in a member because the tests compare sizes and contents with it instead
        // of a fixed number.
        system_cnf_ = "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
        cd::write_text(src / "SYSTEM.CNF", system_cnf_);
        exe_ = pattern(5000, 1);
        tmp_.write("src/SLUS_123.45", exe_);
        data_ = pattern(7000, 2);
        tmp_.write("src/DATA/FILE.BIN", data_);
        tmp_.write("src/DATA/SUB/FILE.BIN", pattern(100, 3));
        // Enough names that the root directory takes more than one sector.
        for (int i = 0; i < 70; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "src/F%02d.DAT", i);
            // Every file gets its own length, 10 bytes for F00 up to 79 for F69, so a lookup that
            // returns a neighbouring record shows up as a wrong size.
            tmp_.write(name, pattern(10 + i, static_cast<uint8_t>(i)));
        }
        iso_ = cd::make_iso(src, "MY GAME", tmp_.file("game.iso"));
        // The tests and the raw conversions treat the image as 2048-byte sectors, so a partial one
        // at the end would upset both.
        ASSERT_EQ(iso_.size() % 2048, 0u);

        // Raw Mode 2 data track followed by an audio track, as a cue/bin set.
        tmp_.write("game.bin", cd::raw_from_cooked(iso_, 0, false));
        tmp_.write("game (track 2).bin", cd::audio_track(0, 30, 7));
        cd::write_text(tmp_.file("game.cue"),
                       "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                       "FILE \"game (track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
                       "    INDEX 01 00:00:10\n");
        // In Mode 1 the user data starts at byte 16 of a raw sector, in Mode 2 Form 1 at byte 24.
        // Having both images makes the reader choose the offset from the sector itself.
        tmp_.write("mode1.img", cd::raw_from_cooked(iso_, 0, true));
    }

    // The same volume as cooked, Mode 2 and Mode 1 images. Tests loop over the list and expect
    // identical answers, whichever container the bytes come from.
    std::vector<std::string> images() const {
        return {tmp_.file("game.iso").string(), tmp_.file("game.cue").string(), tmp_.file("mode1.img").string()};
    }

    qvtest::TempDir tmp_;
    std::string system_cnf_;
    std::vector<uint8_t> exe_, data_, iso_;
};

TEST_F(MasteredVolume, VolumeIdAndRootComeFromThePrimaryDescriptor) {
    const uint8_t *pvd = iso_.data() + 16 * 2048;
    // The root directory record is embedded at byte 156 of the descriptor, with its extent at +2
    // and its size at +10. GetRootDirectory packs them as size in the upper 32 bits and LBA in the
    // lower, so LBA 18 with 2048 bytes is 0x0000080000000012.
    const uint64_t root = uint64_t(le32(pvd + 166)) << 32 | le32(pvd + 158);
    ASSERT_GT(root >> 32, 2048u) << "the fixture's root directory spans sectors";
    for (const auto &image : images()) {
        SCOPED_TRACE(image);
        ISOReader r;
        ASSERT_TRUE(r.Open(image)) << r.GetLastError();
        // The volume was mastered as "MY GAME"; the reader drops the space.
        EXPECT_EQ(r.GetVolumeID(), "MYGAME");
        EXPECT_EQ(r.GetRootDirectory(), root);
        EXPECT_NE(root & 0xFFFFFFFFu, 0u);
    }
}

TEST_F(MasteredVolume, FindFileLooksInTheRootAndOneDirectoryBelow) {
    const struct {
        const char *path;
        bool found;
        // Zero means the size is not compared from this table, as for directories and for
        // SYSTEM.CNF, whose length is checked separately below.
        uint32_t size;
        bool dir;
    } cases[] = {
        {"SYSTEM.CNF", true, 0, false},   {"system.cnf", true, 0, false},   {"\\SYSTEM.CNF", true, 0, false},
        {"/SYSTEM.CNF", true, 0, false},  {"SYSTEM.CNF;1", false, 0, false}, {"SLUS_123.45", true, 5000, false},
        {"DATA/FILE.BIN", true, 7000, false}, {"data\\file.bin", true, 7000, false},
        {"DATA/SUB/FILE.BIN", false, 0, false}, {"DATA/SUB", true, 0, true},
        {"DATA", true, 0, true},          {"F00.DAT", true, 10, false},     {"F69.DAT", true, 79, false},
        {"NOPE.BIN", false, 0, false},    {"DATA/NOPE", false, 0, false},   {"", false, 0, false},
    };
    for (const auto &image : images()) {
        ISOReader r;
        ASSERT_TRUE(r.Open(image)) << r.GetLastError();
        // The cases fix the path rules: letter case is ignored, either slash separates, one
        // leading slash is dropped, and a ;1 suffix in the request does not match. DATA/SUB is
        // found as an entry of DATA, but DATA/SUB/FILE.BIN needs a third level and is not found
        // although the file exists.
        for (const auto &c : cases) {
            SCOPED_TRACE(image + " : " + c.path);
            ISOFileEntry e;
            // This has to be ASSERT: when the result differs from the table, the entry's fields
            // below mean nothing.
            ASSERT_EQ(r.FindFile(c.path, e), c.found);
            if (!c.found) continue;
            EXPECT_EQ(e.is_directory, c.dir);
            if (!c.dir && c.size) {
                EXPECT_EQ(e.size, c.size);
            }
            if (std::string(c.path) == "SYSTEM.CNF") {
                EXPECT_EQ(e.size, system_cnf_.size());
            }
        }
    }
}

TEST_F(MasteredVolume, ListsSkipDotEntriesAndKeepRecordOrder) {
    ISOReader r;
    ASSERT_TRUE(r.Open(tmp_.file("game.cue").string()));
    // An empty path stands for the root directory.
    auto root = r.ListFiles("");
    EXPECT_EQ(root.size(), 70u + 3u);  // F00-F69, DATA, SLUS_123.45, SYSTEM.CNF
    for (const auto &e : root) {
        EXPECT_NE(e.name, ".");
        EXPECT_NE(e.name, "..");
    }
    // genisoimage sorts names; records come back in that order.
    for (size_t i = 1; i < root.size(); i++) EXPECT_LT(root[i - 1].name, root[i].name);
    auto data = r.ListFiles("data");
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].name, "FILE.BIN");
    EXPECT_EQ(data[1].name, "SUB");
    EXPECT_TRUE(data[1].is_directory);
    // SUB does hold a file, and FindFile resolves this path, yet ListFiles goes no deeper than one
    // name below the root.
    EXPECT_TRUE(r.ListFiles("DATA/SUB").empty());
    EXPECT_TRUE(r.ListFiles("SYSTEM.CNF").empty()) << "only directories are listed";
    EXPECT_TRUE(r.ListFilesByLBA(0, 2048).empty());
    // The LBA is that of a real directory, so the empty result comes from the zero size alone.
    EXPECT_TRUE(r.ListFilesByLBA(data[1].lba, 0).empty());
}

TEST_F(MasteredVolume, ReadFileGivesTheFileBytesUpToTheLimit) {
    for (const auto &image : images()) {
        SCOPED_TRACE(image);
        ISOReader r;
        ASSERT_TRUE(r.Open(image)) << r.GetLastError();
        // The 0xEE fill makes stray writes visible. The file's 7000 bytes are three sectors and
        // 856 bytes of a fourth, so a reader that copied whole sectors would overwrite buf[7000].
        std::vector<uint8_t> buf(10000, 0xEE);
        ASSERT_EQ(r.ReadFile("DATA/FILE.BIN", buf.data(), buf.size()), 7000u);
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 7000), data_);
        EXPECT_EQ(buf[7000], 0xEE);
        std::fill(buf.begin(), buf.end(), 0xEE);
        // 4097 is two sectors and one byte, so the limit falls just inside the third sector and
        // only one byte of it may be delivered.
        ASSERT_EQ(r.ReadFile("SLUS_123.45", buf.data(), 4097), 4097u);
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 4097),
                  std::vector<uint8_t>(exe_.begin(), exe_.begin() + 4097));
        EXPECT_EQ(buf[4097], 0xEE);
        ASSERT_EQ(r.ReadFile("system.cnf", buf.data(), 4096), system_cnf_.size());
        EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<long>(system_cnf_.size())), system_cnf_);
        // A null buffer is answered with 0 bytes, the same as a missing file, so the return value
        // does not tell the two apart.
        EXPECT_EQ(r.ReadFile("SYSTEM.CNF", nullptr, 4096), 0u);
        EXPECT_EQ(r.ReadFile("MISSING", buf.data(), 4096), 0u);
        EXPECT_EQ(r.GetFileSize("DATA\\FILE.BIN"), 7000u);
        EXPECT_EQ(r.GetFileSize("MISSING"), 0u);
    }
}

// A small hand-made volume: 2048-byte sectors, descriptor at 16, the root
// directory at 18.
class HandBuiltVolume {
public:
    // Starts from zeroed sectors and writes just the fields the tests rely on: type 1, the CD001
    // identifier, version 1, a volume name and a one-sector root. With the default of 24 sectors
    // the valid LBAs are 0 to 23.
    explicit HandBuiltVolume(uint32_t sectors = 24) : img_(sectors * 2048u, 0) {
        uint8_t *pvd = sector(16);
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        pvd[6] = 1;
        // The 32-byte name field is filled with spaces first; the other way round, the fill would
        // erase the name.
        std::memset(pvd + 40, ' ', 32);
        std::memcpy(pvd + 40, "HAND", 4);
        root(18, 2048);
    }
    // The pointer is plain arithmetic into the image, so lba has to be below the sector count
    // given to the constructor.
    uint8_t *sector(uint32_t lba) { return img_.data() + lba * 2048u; }
    // Writes the root's record inside the descriptor, and can be called again to change it. The
    // length 34 is 33 fixed bytes plus a one-byte identifier, which stays zero from the initial
    // fill. Flag value 2 marks a directory.
    void root(uint32_t lba, uint32_t size) {
        uint8_t *r = sector(16) + 156;
        r[0] = 34;
        both(r + 2, lba);
        both(r + 10, size);
        r[25] = 2;
        r[32] = 1;
    }
    // Writes a record at (lba, offset); returns the offset after it.
    size_t record(uint32_t lba, size_t offset, const std::string &id, uint32_t extent, uint32_t size, bool dir,
                  int length_override = -1, int id_length_override = -1) {
        uint8_t *p = sector(lba) + offset;
        // Records have even lengths, so an identifier with an even number of characters gets a pad
        // byte. "A.BIN;1" has 7 characters and takes 40 bytes; "SYSTEM.CNF;1" has 12 and takes 33
        // + 12 + 1 = 46.
        size_t len = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0);
        // A negative override means the computed length is used, so 0 remains available as a
        // deliberate value.
        p[0] = static_cast<uint8_t>(length_override >= 0 ? length_override : static_cast<int>(len));
        both(p + 2, extent);
        both(p + 10, size);
        p[25] = dir ? 2 : 0;
        p[32] = static_cast<uint8_t>(id_length_override >= 0 ? id_length_override : static_cast<int>(id.size()));
        // The full identifier is copied whatever the overrides say; they change only the length
        // bytes a reader sees. With a shortened length, the next record overwrites the tail of
        // this identifier.
        std::memcpy(p + 33, id.data(), id.size());
        // Follows the length byte as written, not the bytes used, so the next record lies exactly
        // where a reader stepping by that byte looks for it.
        return offset + (length_override >= 0 ? static_cast<size_t>(length_override) : len);
    }
    // Writes the "." and ".." records, whose identifiers are the single bytes 0 and 1, and returns
    // 68, the offset after two 34-byte records. The string(1, '\0') form is needed because a "\0"
    // literal would convert to an empty string.
    size_t dots(uint32_t lba, uint32_t extent) {
        size_t o = record(lba, 0, std::string(1, '\0'), extent, 2048, true);
        return record(lba, o, std::string(1, '\1'), extent, 2048, true);
    }
    std::filesystem::path save(const qvtest::TempDir &tmp, const char *name) const { return tmp.write(name, img_); }

private:
    // ISO9660 stores such numbers twice, little-endian and then big-endian. For v = 18 the eight
    // bytes are 12 00 00 00 00 00 00 12 in hex.
    static void both(uint8_t *p, uint32_t v) {
        for (int i = 0; i < 4; i++) {
            p[i] = static_cast<uint8_t>(v >> (8 * i));
            p[7 - i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }
    std::vector<uint8_t> img_;
};

TEST(Iso9660Descriptor, OnlyAPrimaryCd001DescriptorCounts) {
    qvtest::TempDir tmp;
    struct Case {
        const char *what;
        // Offset in the descriptor of the byte to replace, or -1 to leave it intact. Offset 5 is
        // the last character of CD001, so the third case reads CD002.
        int byte;
        uint8_t value;
        bool valid;
    } cases[] = {
        {"primary", -1, 0, true},
        {"supplementary type", 0, 2, false},
        {"misspelled identifier", 5, '2', false},
        {"version 2", 6, 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HandBuiltVolume v;
        size_t o = v.dots(18, 18);
        v.record(18, o, "SYSTEM.CNF;1", 20, 10, false);
        // The explicit count of 10 carries the two NULs and the X behind them; a string copy would
        // stop at the first NUL. The spaces written by the constructor still fill the rest of the
        // field.
        std::memcpy(v.sector(16) + 40, "MY GAME\0\0X", 10);
        if (c.byte >= 0) v.sector(16)[c.byte] = c.value;
        ISOReader r;
        // Success means only that the sectors can be read. The file system is judged separately:
        // with a rejected descriptor the volume name is empty, the root is 0 and lookups find
        // nothing.
        ASSERT_TRUE(r.Open(v.save(tmp, "hand.iso").string())) << "a bad descriptor does not fail Open";
        ISOFileEntry e;
        if (c.valid) {
            EXPECT_EQ(r.GetVolumeID(), "MYGAMEX") << "spaces and NULs are dropped wherever they stand";
            EXPECT_EQ(r.GetRootDirectory(), (uint64_t(2048) << 32) | 18u);
            EXPECT_TRUE(r.FindFile("SYSTEM.CNF", e));
        } else {
            EXPECT_EQ(r.GetVolumeID(), "");
            EXPECT_EQ(r.GetRootDirectory(), 0u);
            EXPECT_FALSE(r.FindFile("SYSTEM.CNF", e));
            EXPECT_TRUE(r.ListFiles("").empty());
        }
    }
}

TEST(Iso9660Directory, DamagedRecordsAreSkippedAndZerosEndASector) {
    qvtest::TempDir tmp;
    HandBuiltVolume v;
    // The root covers sectors 18, 19 and 20, so the listing has to deal with what each of them
    // holds.
    v.root(18, 3 * 2048);
    // The records of sector 18 start at 0, 34, 68, 108, 140, 180 and 214, and B.BIN ends at 252.
    // Each damaged record still has a length byte that leads to the next one, so the reader can
    // step over it and go on to B.BIN.
    size_t o = v.dots(18, 18);
    o = v.record(18, o, "A.BIN;1", 30, 1, false);
    o = v.record(18, o, "SHORT", 30, 1, false, 32);               // length 32: not a record
    o = v.record(18, o, "LONGNAME.BIN", 30, 1, false, 40, 200);   // identifier past its record
    o = v.record(18, o, "", 30, 1, false, 34, 0);                 // empty identifier
    o = v.record(18, o, "B.BIN", 30, 1, false);
    // A zero length byte mid-sector: the rest of sector 18 is padding, even
    // though a record follows it.
    v.record(18, o + 8, "HIDDEN.BIN", 30, 1, false);
    // This name shows that a zero length byte ends only the current sector and that reading
    // resumes at the next sector boundary.
    v.record(19, 0, "C.BIN", 30, 1, false);
    // Sector 20 starts with a zero: the listing ends there.
    v.record(20, 100, "AFTER.BIN", 30, 1, false);
    ISOReader r;
    ASSERT_TRUE(r.Open(v.save(tmp, "hand.iso").string()));
    std::vector<std::string> names;
    for (const auto &e : r.ListFiles("")) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A.BIN", "B.BIN", "C.BIN"}));
}

TEST(Iso9660Directory, ASizeOfZeroListsOneSectorThroughListFiles) {
    qvtest::TempDir tmp;
    HandBuiltVolume v;
    size_t o = v.dots(18, 18);
    // DIR's record states a size of 0 although sector 19 holds valid records.
    v.record(18, o, "DIR", 19, 0, true);
    // The inner dots call runs first, since its result, 68, is the offset at which X.BIN is
    // written.
    v.record(19, v.dots(19, 18), "X.BIN;1", 30, 1, false);
    ISOReader r;
    ASSERT_TRUE(r.Open(v.save(tmp, "hand.iso").string()));
    auto listed = r.ListFiles("DIR");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "X.BIN");
    // The raw call takes the zero literally. The allowance of one sector belongs to the lookup by
    // name, and FindFile below depends on it too.
    EXPECT_TRUE(r.ListFilesByLBA(19, 0).empty());
    ISOFileEntry e;
    EXPECT_TRUE(r.FindFile("dir/x.bin", e));
}

// A recorded size is capped to what the disc holds before anything is
// allocated: a root claiming almost 4 GiB on a 24-sector disc lists the
// sectors that exist, and a directory beyond the disc lists nothing.
TEST(Iso9660Directory, SizesAreCappedToTheDisc) {
    qvtest::TempDir tmp;
    HandBuiltVolume v;
    // 0xFFFFF800 is 2097151 whole sectors, so rounding it up to sectors does not overflow; what
    // has to limit it is the disc's 24 sectors.
    v.root(18, 0xFFFFF800u);
    size_t o = v.dots(18, 18);
    o = v.record(18, o, "A.BIN;1", 30, 1, false);
    v.record(18, o, "FAR", 1000000, 0x7FFFF000u, true);
    // Sector 23 is the last one on the disc. It has no dot records, so the name is its first
    // record.
    v.record(23, 0, "LAST.BIN;1", 30, 1, false);
    ISOReader r;
    ASSERT_TRUE(r.Open(v.save(tmp, "hand.iso").string()));
    std::vector<std::string> names;
    for (const auto &e : r.ListFiles("")) names.push_back(e.name);
    // LAST.BIN lies within the claimed size but is not listed: sector 19 starts with a zero, which
    // ends the listing.
    EXPECT_EQ(names, (std::vector<std::string>{"A.BIN", "FAR"}));
    EXPECT_TRUE(r.ListFiles("FAR").empty());
    // Rounding adds 2047, and 0xFFFFF801 + 0x7FF is 2^32, which wraps to 0 in 32 bits. The
    // expected answer is an empty list.
    EXPECT_TRUE(r.ListFilesByLBA(18, 0xFFFFF801u).empty()) << "a size whose sector rounding overflows";
    // Sector 19 is empty, so the listing of a directory starting at 23 with
    // a huge size reads only sector 23.
    auto last = r.ListFilesByLBA(23, 0xF0000000u);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].name, "LAST.BIN");
}

} // namespace
