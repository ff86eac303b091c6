// The CHD library against files made by chdman from discs built here:
// every hunk decodes to the disc's frames, the track metadata reads back,
// and damaged or foreign files are refused with a reason.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cdrom/chd_file.h"
#include "cdrom/chd_test_disc.h"
#include "cdrom/chd_test_writer.h"
#include "support/test_support.h"

namespace {

using namespace chdtest;

// Owns one open attempt for the length of a scope. The destructor calls chd_close even after a
// refused open, when the tests expect f to be null. A copy would close the same handle twice, so
// each test builds it in place and keeps it as a local.
struct ChdHandle {
    chd_file *f = nullptr;
    std::string reason;
    int err = -1;
    explicit ChdHandle(const std::filesystem::path &p) {
        char buf[512];
        err = chd_open(p.c_str(), &f, buf, sizeof buf);
        reason = buf;
    }
    ~ChdHandle() { chd_close(f); }
};

// Packs four characters with the first in the top byte, so "cdlz" gives 0x63646C7A, the form in
// which the header's compressor slots are compared. Going through uint8_t keeps a char above 0x7F
// from sign-extending into the other bytes.
uint32_t fourcc(const char *s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
           uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// Reads n bytes, at most 8, with the most significant first: 00 00 01 2C with n = 4 gives 300. The
// caller must keep at + n inside the buffer.
uint64_t be_at(const std::vector<uint8_t> &b, size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | b[at + i];
    return v;
}

// Decodes every hunk and compares it with the frames the disc must give
// (zero past the logical end).
void expect_hunks_match(chd_file *f, const std::vector<uint8_t> &frames) {
    // An ASSERT in this helper returns from the helper only. The calling test goes on, though it
    // is already marked as failed.
    const ChdHeader *h = chd_get_header(f);
    ASSERT_EQ(h->logical_bytes, frames.size());
    // The expected image is rounded up to whole hunks and starts out as zeros, so whatever the
    // frames don't cover in the last hunk must decode to zeros. The size_t cast keeps the product
    // from wrapping at 32 bits.
    std::vector<uint8_t> hunk(h->hunk_bytes), want(size_t(h->hunk_count) * h->hunk_bytes, 0);
    std::memcpy(want.data(), frames.data(), frames.size());
    for (uint32_t n = 0; n < h->hunk_count; n++) {
        ASSERT_EQ(chd_read(f, n, hunk.data()), CHD_OK) << "hunk " << n << ": " << chd_last_error(f);
        // Comparing frame by frame lets a failure name the place. With 19584-byte hunks, 8 frames
        // each, hunk 2 frame 3 starts at 39168 + 7344 = 46512, which is image frame 19.
        for (uint32_t k = 0; k < h->hunk_bytes / CHD_CD_FRAME_BYTES; k++) {
            size_t at = size_t(n) * h->hunk_bytes + size_t(k) * CHD_CD_FRAME_BYTES;
            ASSERT_EQ(0, std::memcmp(hunk.data() + size_t(k) * CHD_CD_FRAME_BYTES, &want[at],
                                     CHD_CD_FRAME_BYTES))
                << "hunk " << n << " frame " << k << " (image frame "
                << at / CHD_CD_FRAME_BYTES << ")";
        }
    }
    // Hunks count from 0, so hunk_count is the first index that must be rejected.
    EXPECT_EQ(chd_read(f, h->hunk_count, hunk.data()), CHD_ERR_HUNK_OUT_OF_RANGE);
}

// Asks for entry 0, 1, 2 and so on until the library reports that there is no further one. The
// result keeps the order of the file, which lets callers compare it directly with the disc's own
// list.
std::vector<std::string> cht2_entries(chd_file *f) {
    std::vector<std::string> out;
    for (uint32_t i = 0;; i++) {
        char buf[256] = {};
        uint32_t len = 0, tag = 0;
        uint8_t flags = 0;
        // One byte less than the zeroed buffer is offered, so the last byte stays NUL and the
        // strlen below ends even if the text fills all 255.
        int r = chd_get_metadata(f, CHD_TAG_CHT2, i, buf, 255, &len, &tag, &flags);
        if (r == CHD_ERR_METADATA_NOT_FOUND) break;
        EXPECT_EQ(r, CHD_OK);
        EXPECT_EQ(tag, CHD_TAG_CHT2);
        EXPECT_EQ(flags & 1, 1);
        EXPECT_EQ(len, std::strlen(buf) + 1) << "the text is stored with its NUL";
        out.push_back(buf);
        // The EXPECTs above don't leave the loop. This bound ends it if the library keeps
        // returning entries or some other error and never says "not found".
        if (i > 100) break;
    }
    return out;
}

class ChdFile : public qvtest::TempDirTest {};

TEST(ChdCdEcc, ParityOfAKnownMode1SectorMatchesTheDisc) {
    // Mode 1 sector at 00:02:00 with 2048 zero bytes of data, as a drive
    // reads it: EDC C5 13 68 2B and the parity bytes below.
    uint8_t s[2352] = {};
    raw_header(s, 0, 1);
    // The EDC covers the first 2064 bytes: 12 of sync, 4 of header and 2048 of data. It has to be
    // in place before the parity is generated, because the parity covers the EDC bytes as well.
    put_le32(s + 2064, edc(s, 2064));
    EXPECT_EQ(0, std::memcmp(s + 2064, "\xC5\x13\x68\x2B", 4));
    chd_cd_generate_ecc(s);
    // Each row checks four bytes at one spot. P parity starts at 0x81C (2076) and has two rows of
    // 86 bytes; Q parity follows at 2076 + 172 = 0x8C8 with two rows of 52. The entry at 2348 is
    // the end of the sector, so a generator that stops short is noticed.
    struct {
        uint32_t at;
        uint8_t bytes[4];
    } rows[] = {{0x81C, {0x00, 0xF7, 0x00, 0xF5}}, {0x81C + 86, {0x00, 0xF5, 0x00, 0xF4}},
                {0x8C8, {0x00, 0x41, 0x00, 0x00}}, {0x8C8 + 52, {0x00, 0x43, 0x00, 0x00}},
                {2348, {0x00, 0xC1, 0x00, 0x12}}};
    for (auto &r : rows)
        EXPECT_EQ(0, std::memcmp(s + r.at, r.bytes, 4)) << std::hex << "offset 0x" << r.at;
}

struct CodecCase {
    const char *name;
    std::vector<std::string> options;
    uint32_t hunk_bytes;
    std::vector<const char *> compressors; // expected header slots
};

// GoogleTest finds this overload by argument lookup and prints the case name in failures instead
// of the bytes of the struct.
void PrintTo(const CodecCase &c, std::ostream *os) { *os << c.name; }

class ChdmanImages : public qvtest::TempDirTest, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(ChdmanImages, EveryHunkDecodesToTheDiscFramesAndTracksReadBack) {
    const CodecCase &c = GetParam();
    Disc d = make_disc(tmp.path(), "disc", mixed_tracks());
    auto path = create_cd(d, "disc.chd", c.options);
    ASSERT_FALSE(path.empty());
    ChdHandle h(path);
    ASSERT_EQ(h.err, CHD_OK) << h.reason;
    const ChdHeader *hd = chd_get_header(h.f);
    EXPECT_EQ(hd->version, 5u);
    EXPECT_EQ(hd->hunk_bytes, c.hunk_bytes);
    EXPECT_EQ(hd->unit_bytes, 2448u);
    // All four slots are checked, and those past the expected list must be zero. For "defaults"
    // that is slot 3; for "uncompressed" it is every slot.
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ(hd->compressors[i], i < c.compressors.size() ? fourcc(c.compressors[i]) : 0u)
            << "slot " << i;
    EXPECT_EQ(cht2_entries(h.f), d.cht2());
    // The track list must be under the newer tag only. The output arguments are null and the size
    // is 0 because just the result code matters here.
    EXPECT_EQ(chd_get_metadata(h.f, CHD_TAG_CHTR, 0, nullptr, 0, nullptr, nullptr, nullptr),
              CHD_ERR_METADATA_NOT_FOUND);
    expect_hunks_match(h.f, d.chd_frames());
}

// Without a -hs option the expected hunk is 19584 bytes, 8 frames of 2448. The other sizes are 1,
// 2 and 27 frames, so hunks both smaller and larger than the default are decoded. A case's options
// and its expected slots must be changed together.
const CodecCase kCodecCases[] = {
    {"defaults", {}, 19584, {"cdlz", "cdzl", "cdfl"}},
    {"cdlz", {"-c", "cdlz"}, 19584, {"cdlz"}},
    {"cdzl", {"-c", "cdzl"}, 19584, {"cdzl"}},
    {"cdfl", {"-c", "cdfl"}, 19584, {"cdfl"}},
    {"uncompressed", {"-c", "none"}, 19584, {}},
    {"zlib", {"-c", "zlib"}, 19584, {"zlib"}},
    {"lzma", {"-c", "lzma"}, 19584, {"lzma"}},
    {"huff", {"-c", "huff"}, 19584, {"huff"}},
    {"flac", {"-c", "flac"}, 19584, {"flac"}},
    {"one_frame_hunks", {"-hs", "2448"}, 2448, {"cdlz", "cdzl", "cdfl"}},
    {"two_frame_hunks", {"-hs", "4896"}, 4896, {"cdlz", "cdzl", "cdfl"}},
    {"large_hunks", {"-hs", "66096"}, 66096, {"cdlz", "cdzl", "cdfl"}},
    {"large_hunks_uncompressed", {"-hs", "66096", "-c", "none"}, 66096, {}},
};

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, so the case names have to keep to that.
INSTANTIATE_TEST_SUITE_P(Codecs, ChdmanImages, ::testing::ValuesIn(kCodecCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ChdFile, OfCookedMode1TrackHoldsTheDataAtTheFrameStart) {
    Disc d = make_disc(tmp.path(), "cooked", {{Kind::Mode1Cooked, 97}});
    auto path = create_cd(d, "cooked.chd", {});
    ASSERT_FALSE(path.empty());
    ChdHandle h(path);
    ASSERT_EQ(h.err, CHD_OK) << h.reason;
    EXPECT_EQ(cht2_entries(h.f), d.cht2());
    expect_hunks_match(h.f, d.chd_frames());
}

TEST_F(ChdFile, CdzlHunkCarriesSectorsWithoutTheirRebuiltParity) {
    // chdman drops sync and parity of the sectors whose parity it could
    // verify itself: the bitmap of the first hunk is all ones, so reading
    // those frames back exercises the rebuild.
    Disc d = make_disc(tmp.path(), "disc", mixed_tracks());
    auto path = create_cd(d, "disc.chd", {"-c", "cdzl"});
    ASSERT_FALSE(path.empty());
    auto bytes = qvtest::read_file(path);
    // Header byte 40 holds the map's offset. The compressed map has its own short header, where
    // the 6 bytes at offset 4 give the file position of the first hunk's data.
    uint64_t map = be_at(bytes, 40, 8);
    uint64_t data_start = be_at(bytes, size_t(map) + 4, 6);
    // A default hunk has 8 frames, so its bitmap, one bit per frame, is this single byte; 0xFF
    // means that all eight frames need their sync and parity rebuilt.
    EXPECT_EQ(bytes[size_t(data_start)], 0xFF);
    ChdHandle h(path);
    ASSERT_EQ(h.err, CHD_OK) << h.reason;
    expect_hunks_match(h.f, d.chd_frames());
}

// ---- refusals

struct Patch {
    const char *what;
    int expected;
    // A plain function pointer, so the lambdas in the table can't capture anything. It gets the
    // whole file by reference and may shorten it as well as change bytes.
    void (*apply)(std::vector<uint8_t> &file);
};

// The inverse of be_at: it fills from the last byte backwards, so 108 in 4 bytes becomes 00 00 00
// 6C. Bits of v that don't fit in n bytes are dropped.
void put_be(std::vector<uint8_t> &b, size_t at, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; i--, v >>= 8) b[at + size_t(i)] = uint8_t(v);
}

// Header offsets used here are 8 for the header length, 12 for the version, 32 for the logical
// size, 40 for the map offset, 48 for the first metadata entry and 56 for the hunk size. The
// version 4 case also sets that version's own header length, 108. The map at size - 8 leaves 8
// bytes, too few to reach even the map CRC, which sits 10 bytes in.
const Patch kPatches[] = {
    {"a file that is no CHD", CHD_ERR_NOT_CHD, [](auto &b) { b[0] = 'X'; }},
    {"version 4", CHD_ERR_UNSUPPORTED_VERSION,
     [](auto &b) { put_be(b, 8, 108, 4); put_be(b, 12, 4, 4); }},
    {"version 6", CHD_ERR_UNSUPPORTED_VERSION, [](auto &b) { put_be(b, 12, 6, 4); }},
    {"header length 120", CHD_ERR_INVALID_HEADER, [](auto &b) { put_be(b, 8, 120, 4); }},
    {"hunk size 0", CHD_ERR_NOT_CD, [](auto &b) { put_be(b, 56, 0, 4); }},
    {"hunk size 4096", CHD_ERR_NOT_CD, [](auto &b) { put_be(b, 56, 4096, 4); }},
    {"a parent required", CHD_ERR_REQUIRES_PARENT, [](auto &b) { b[110] = 1; }},
    {"a damaged map CRC", CHD_ERR_INVALID_MAP,
     [](auto &b) { b[size_t(be_at(b, 40, 8)) + 10] ^= 0x40; }},
    {"a map past the end", CHD_ERR_INVALID_MAP,
     [](auto &b) { put_be(b, 40, b.size() - 8, 8); }},
    {"a truncated file", CHD_ERR_INVALID_MAP, [](auto &b) { b.erase(b.end() - 20, b.end()); }},
    {"a header cut short", CHD_ERR_INVALID_HEADER, [](auto &b) { b.erase(b.begin() + 100, b.end()); }},
    {"a metadata loop", CHD_ERR_INVALID_METADATA,
     [](auto &b) {
         // The last entry of the chain points back at the first.
         uint64_t first = be_at(b, 48, 8), at = first;
         while (be_at(b, size_t(at) + 8, 8) != 0) at = be_at(b, size_t(at) + 8, 8);
         // A metadata entry keeps the offset of the next one at byte 8, and 0 ends the chain. A
         // reader that just follows the links would never finish after this edit.
         put_be(b, size_t(at) + 8, first, 8);
     }},
    {"metadata past the end", CHD_ERR_INVALID_METADATA,
     [](auto &b) { put_be(b, size_t(be_at(b, 48, 8)) + 5, 0xFFFFFF, 3); }},
    {"an absurd logical size", CHD_ERR_INVALID_HEADER,
     [](auto &b) { put_be(b, 32, 0x0000FFFFFFFFFFFFull, 8); }},
};

TEST_F(ChdFile, DamagedOrForeignFilesAreRefusedWithTheirReason) {
    Disc d = make_disc(tmp.path(), "disc", mixed_tracks());
    auto path = create_cd(d, "disc.chd", {});
    ASSERT_FALSE(path.empty());
    const auto good = qvtest::read_file(path);
    for (const Patch &p : kPatches) {
        // Each patch starts from a fresh copy, so the damage doesn't add up and the error belongs
        // to one edit alone.
        auto bytes = good;
        p.apply(bytes);
        auto bad = tmp.write("bad.chd", bytes);
        ChdHandle h(bad);
        EXPECT_EQ(h.err, p.expected) << p.what << ": " << h.reason;
        EXPECT_EQ(h.f, nullptr) << p.what;
        // The reason has to name the file, so that a message shown on its own still tells which
        // image was refused.
        EXPECT_NE(h.reason.find(bad.string()), std::string::npos) << p.what << ": " << h.reason;
    }
    // Nothing has been written under this name, so the open itself fails and no header is ever
    // looked at.
    ChdHandle missing(tmp.file("absent.chd"));
    EXPECT_EQ(missing.err, CHD_ERR_CANNOT_OPEN);
}

TEST_F(ChdFile, TruncatedUncompressedFileIsRefused) {
    Disc d = make_disc(tmp.path(), "disc", mixed_tracks());
    auto path = create_cd(d, "disc.chd", {"-c", "none"});
    ASSERT_FALSE(path.empty());
    auto bytes = qvtest::read_file(path);
    // 3000 bytes are more than one 2448-byte frame. The shortfall must be noticed when the file is
    // opened, not at the first read of a hunk that is gone.
    bytes.resize(bytes.size() - 3000);
    ChdHandle h(tmp.write("cut.chd", bytes));
    EXPECT_EQ(h.err, CHD_ERR_INVALID_MAP) << h.reason;
}

TEST_F(ChdFile, OfAHardDiskIsRefusedAsNoCdImage) {
    std::vector<uint8_t> raw(512 * 1024);
    // The fixed seed gives the same disk contents on every run.
    std::mt19937 rng(3);
    for (auto &b : raw) b = uint8_t(rng() % 7);
    auto in = tmp.write("disk.raw", raw);
    auto out = tmp.file("disk.chd");
    // 4096-byte hunks of 512-byte units make a valid CHD, but 4096 is no multiple of the 2448-byte
    // CD frame, and the refusal has to mention that size.
    ASSERT_EQ(run_tool(tmp.path(), {"chdman", "createraw", "-f", "-i", in.string(), "-o", out.string(),
                                      "-hs", "4096", "-us", "512"}),
              0);
    ChdHandle h(out);
    EXPECT_EQ(h.err, CHD_ERR_NOT_CD) << h.reason;
    EXPECT_NE(h.reason.find("2448"), std::string::npos) << h.reason;
}

TEST_F(ChdFile, DamagedHunkIsReportedAndNotReturned) {
    Disc d = make_disc(tmp.path(), "disc", mixed_tracks());
    auto path = create_cd(d, "disc.chd", {});
    ASSERT_FALSE(path.empty());
    auto bytes = qvtest::read_file(path);
    uint64_t map = be_at(bytes, 40, 8);
    uint64_t data_start = be_at(bytes, size_t(map) + 4, 6);
    // Only compressed data changes here; the header, map and metadata stay intact, so the open
    // still succeeds and the damage shows when hunk 0 is read.
    bytes[size_t(data_start) + 200] ^= 0x10;
    ChdHandle h(tmp.write("bad.chd", bytes));
    ASSERT_EQ(h.err, CHD_OK) << h.reason;
    // The 0xAA fill matters for the count of zeros below: it shows that chd_read itself cleared
    // the buffer and didn't just leave it alone.
    std::vector<uint8_t> hunk(chd_get_header(h.f)->hunk_bytes, 0xAA);
    int r = chd_read(h.f, 0, hunk.data());
    // A flipped bit can either break the codec's stream or decode to wrong bytes that the CRC then
    // catches, so both errors are right.
    EXPECT_TRUE(r == CHD_ERR_HUNK_CRC || r == CHD_ERR_DECOMPRESSION) << r;
    EXPECT_EQ(std::count(hunk.begin(), hunk.end(), 0), std::ptrdiff_t(hunk.size()))
        << "the damaged data is not handed out";
    EXPECT_NE(std::string(chd_last_error(h.f)).find("hunk 0"), std::string::npos)
        << chd_last_error(h.f);
    // The other hunks are unharmed.
    auto frames = d.chd_frames();
    // This uses the same handle after the failure, so an error must not stick to it. Hunk 1 starts
    // one hunk length into the frames.
    ASSERT_EQ(chd_read(h.f, 1, hunk.data()), CHD_OK) << chd_last_error(h.f);
    EXPECT_EQ(0, std::memcmp(hunk.data(), &frames[hunk.size()], hunk.size()));
}

// ---- images written here: what chdman 0.251 does not make

std::vector<WriterHunk> hunk_plan(size_t count) {
    // cdzs, zstd, stored and a copy of the stored hunk before it, in turn.
    std::vector<WriterHunk> plan(count);
    static const HunkAs kTurns[4] = {HunkAs::Cdzs, HunkAs::Zstd, HunkAs::Stored, HunkAs::Self};
    for (size_t h = 0; h < count; h++) {
        plan[h].as = kTurns[h % 4];
        // Only the Self turns need a target. Hunk 3 copies hunk 2, hunk 7 copies hunk 6, and both
        // targets are stored ones. For h = 0 the subtraction wraps, but the first turn is Cdzs,
        // not a copy.
        plan[h].self_target = uint32_t(h - 1);
    }
    plan.back().as = HunkAs::Stored; // the last hunk holds the zero tail
    return plan;
}

TEST_F(ChdFile, ZstdHunksAndCopiesDecodeToTheWrittenFrames) {
    Disc d = make_disc(tmp.path(), "disc", mixed_tracks());
    const auto frames = d.chd_frames();
    for (uint32_t hunk_bytes : {19584u, 66096u}) {
        SCOPED_TRACE(hunk_bytes);
        // Rounds up so that a partly filled last hunk counts: 20 frames are 48960 bytes, or 2.5
        // hunks of 19584, and give 3.
        size_t count = (frames.size() + hunk_bytes - 1) / hunk_bytes;
        auto plan = hunk_plan(count);
        auto file = write_chd(frames, hunk_bytes, plan, {});
        auto path = tmp.write("zstd.chd", file);
        ChdHandle h(path);
        ASSERT_EQ(h.err, CHD_OK) << h.reason;
        // A copied hunk decodes to its target's data, not to the disc's frames at that position,
        // so the expected image has to be adjusted by the same plan.
        expect_hunks_match(h.f, with_copies(frames, hunk_bytes, plan));
    }
}

TEST_F(ChdFile, WrittenMapsWithBadReferencesAreRefused) {
    // 40 frames are exactly five hunks of 8, which is why each case below lists five entries.
    Disc d = make_disc(tmp.path(), "disc", {{Kind::Mode1Raw, 40}});
    const auto frames = d.chd_frames();
    const uint32_t hb = 19584;
    // Makes a hunk that repeats hunk t. In the chain case hunk 3 leads to 2, 1 and then 0, which
    // is stored, so it resolves. In the loop case 1 leads to 2, 2 to 3 and 3 back to 1, so no data
    // is ever reached.
    auto self = [](uint32_t t) { return WriterHunk{HunkAs::Self, t, 0}; };
    const WriterHunk stored{HunkAs::Stored, 0, 0}, zstd{HunkAs::Zstd, 0, 0};
    // Slot values are packed as fourcc does it; 0x63647A73 is "cdzs". A zstd hunk has no slot to
    // refer to in this list.
    static const uint32_t kOnlyCdzs[4] = {0x63647A73u, 0, 0, 0};
    static const uint32_t kUnknown[4] = {0x63647A73u, 0x61626364u /* abcd */, 0, 0};
    // An unknown codec or an empty slot only matters if a hunk uses it: the same kUnknown list is
    // refused with a zstd hunk and accepted when all hunks are stored.
    struct Case {
        const char *what;
        std::vector<WriterHunk> hunks;
        const uint32_t *compressors;
        int expected;
    } cases[] = {
        {"a chain of copies", {stored, self(0), self(1), self(2), stored}, nullptr, CHD_OK},
        {"a loop of copies", {stored, self(2), self(3), self(1), stored}, nullptr, CHD_ERR_INVALID_MAP},
        {"a copy of itself", {stored, self(1), stored, stored, stored}, nullptr, CHD_ERR_INVALID_MAP},
        {"a copy past the end", {stored, self(9), stored, stored, stored}, nullptr, CHD_ERR_INVALID_MAP},
        {"an empty compressor slot", {stored, zstd, stored, stored, stored}, kOnlyCdzs,
         CHD_ERR_UNSUPPORTED_CODEC},
        {"an unknown codec", {stored, zstd, stored, stored, stored}, kUnknown, CHD_ERR_UNSUPPORTED_CODEC},
        {"an unknown codec nobody uses", {stored, stored, stored, stored, stored}, kUnknown, CHD_OK},
    };
    for (const Case &c : cases) {
        auto path = tmp.write("w.chd", write_chd(frames, hb, c.hunks, {}, c.compressors));
        ChdHandle h(path);
        EXPECT_EQ(h.err, c.expected) << c.what << ": " << h.reason;
        if (h.err == CHD_OK) expect_hunks_match(h.f, with_copies(frames, hb, c.hunks));
    }
}

TEST_F(ChdFile, HunkWhoseCrcDisagreesIsReportedAsSuch) {
    Disc d = make_disc(tmp.path(), "disc", {{Kind::Mode1Raw, 40}});
    const auto frames = d.chd_frames();
    for (HunkAs as : {HunkAs::Stored, HunkAs::Cdzs, HunkAs::Zstd}) {
        std::vector<WriterHunk> hunks(5, WriterHunk{as, 0, 0});
        // The data of hunk 2 stays correct and only its recorded CRC is falsified, so nothing but
        // the CRC comparison can reject it.
        hunks[2].crc_xor = 0x0100;
        // A copy must be checked like its target; reading hunk 4 without that check would hand out
        // data that hunk 2 refuses.
        hunks[4] = {HunkAs::Self, 2, 0};
        ChdHandle h(tmp.write("crc.chd", write_chd(frames, 19584, hunks, {})));
        ASSERT_EQ(h.err, CHD_OK) << h.reason;
        std::vector<uint8_t> buf(19584);
        EXPECT_EQ(chd_read(h.f, 1, buf.data()), CHD_OK) << chd_last_error(h.f);
        EXPECT_EQ(chd_read(h.f, 2, buf.data()), CHD_ERR_HUNK_CRC);
        EXPECT_NE(std::string(chd_last_error(h.f)).find("hunk 2 fails its CRC"), std::string::npos)
            << chd_last_error(h.f);
        EXPECT_EQ(chd_read(h.f, 4, buf.data()), CHD_ERR_HUNK_CRC) << "a copy of it too";
    }
}

// Deterministic mutations of a real file, weighted towards the header,
// the metadata and the map: the parser must refuse or read, never crash
// or read out of bounds (the sanitizer build checks the latter).
TEST_F(ChdFile, ParserSurvivesMutatedHeadersAndMaps) {
    Disc d = make_disc(tmp.path(), "small", {{Kind::Mode1Raw, 45}, {Kind::Audio, 43}});
    auto path = create_cd(d, "small.chd", {});
    ASSERT_FALSE(path.empty());
    const auto good = qvtest::read_file(path);
    const size_t map = size_t(be_at(good, 40, 8));
    // The standard fixes the sequence of mt19937 for a given seed, and plain remainders are used
    // instead of distributions, so a failing iteration can be repeated anywhere.
    std::mt19937 rng(20261231);
    std::vector<uint8_t> hunk(19584);
    int opened = 0;
    for (int iter = 0; iter < 4000; iter++) {
        auto b = good;
        int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; e++) {
            size_t at;
            // Picks the area to damage: the 124-byte header, the 256 bytes after it, the map up to
            // the end of the file, or any byte. An even choice over the whole file would mostly
            // hit hunk data.
            switch (rng() % 4) {
            case 0: at = rng() % 124; break;
            case 1: at = 124 + rng() % 256; break;
            case 2: at = map + rng() % (b.size() - map); break;
            default: at = rng() % b.size(); break;
            }
            switch (rng() % 3) {
            case 0: b[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: b[at] = uint8_t(rng()); break;
            default: b[at] = (rng() & 1) ? 0xFF : 0x00; break;
            }
        }
        // About one file in 16 is also cut, to any length from 0 up to one byte less than the
        // whole.
        if (rng() % 16 == 0) b.resize(rng() % b.size());
        chd_file *f = nullptr;
        char reason[256];
        // A refusal must leave no handle and give a reason, and there is then nothing to close.
        // The bytes in b stay alive until chd_close in the same iteration.
        if (chd_open_memory(b.data(), b.size(), &f, reason, sizeof reason) != CHD_OK) {
            EXPECT_EQ(f, nullptr);
            EXPECT_NE(reason[0], 0);
            continue;
        }
        opened++;
        const ChdHeader *hd = chd_get_header(f);
        // A mutated header may still open with another hunk size. Hunks larger than the buffer are
        // skipped because chd_read would write past it, and the limit of 64 keeps a huge hunk
        // count from stalling the test. The results are ignored, since either outcome is allowed.
        if (hd->hunk_bytes <= hunk.size())
            for (uint32_t n = 0; n < hd->hunk_count && n < 64; n++) chd_read(f, n, hunk.data());
        char meta[256];
        chd_get_metadata(f, CHD_TAG_CHT2, 0, meta, sizeof meta, nullptr, nullptr, nullptr);
        chd_close(f);
    }
    // Without this the test could pass with every file refused at open, and the reading code would
    // never have run.
    EXPECT_GT(opened, 0) << "mutations of hunk data alone still open";
}

} // namespace
