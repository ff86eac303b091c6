/*
 * Checks how tracked uploads are split at the VRAM edges, cut by later writes, dropped when
 * nothing is left, and saved to or loaded from a blob. State is observed in two ways: fragments()
 * parses the saved blob for the exact pieces, and serial_at() asks the debug description which
 * upload holds a word. Serials count up from 1 in a new pack and go on across a reset, so an
 * expected serial depends on the uploads made earlier in the same test. Hand-built blobs supply
 * states that tracking does not produce, and broken ones that must be refused.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "hdtex/hd_pack_fixture.h"
#include "support/test_support.h"

using namespace hdtest;

namespace {

// One fragment as the debug description shows it.
struct Frag {
    // x and y are VRAM words; sx and sy are where the piece starts in the uploaded data. Cutting
    // must move both together.
    uint32_t x, y, w, h, sx, sy;
    bool operator==(const Frag &) const = default;
};

// A pack with one image; tracking does not care which.
class HdTracking : public ::testing::Test {
protected:
    qvtest::TempDir tmp;
    HdTexturePack *pack = nullptr;
    void SetUp() override {
        put(tmp.file("1-2.png"), png_rgba(2, 2, 1));
        char msg[128];
        ASSERT_EQ(hd_texture_pack_create(tmp.path().c_str(), &pack, msg, sizeof msg), 1) << msg;
    }
    void TearDown() override { hd_texture_pack_destroy(pack); }

    uint32_t track(int x, int y, int w, int h, uint16_t seed = 1) {
        const auto words = upload_words((uint16_t)w, (uint16_t)h, seed);
        uint32_t hash = 0;
        EXPECT_EQ(hd_texture_pack_track_upload(pack, x, y, w, h, words.data(), words.size(), &hash), 1);
        return hash;
    }

    // The intact fragments of the newest upload, through the blob.
    std::vector<std::vector<Frag>> fragments() {
        // The result has one list per record, in blob order, so index 0 is the first record and
        // not necessarily the newest upload.
        uint8_t *data = nullptr;
        size_t len = 0;
        EXPECT_EQ(hd_texture_pack_tracking_state_save(pack, &data, &len), 1);
        std::vector<std::vector<Frag>> out;
        // The header takes 24 bytes: magic 4, version 4, next serial 8, record count 4 and
        // reserved 4. The count is therefore at offset 16.
        const uint8_t *p = data + 24;
        auto u16 = [&] { uint16_t v = (uint16_t)(p[0] | p[1] << 8); p += 2; return (uint32_t)v; };
        // The low half is read in a statement of its own, because the operands of | have no fixed
        // order and each read moves p.
        auto u32 = [&] { uint32_t lo = u16(); return lo | u16() << 16; };
        const uint32_t records = data[16] | data[17] << 8;
        for (uint32_t r = 0; r < records; r++) {
            p += 12; // serial, hash
            p += 4;  // width, height
            const uint32_t n = u32();
            std::vector<Frag> frags;
            for (uint32_t i = 0; i < n; i++) {
                Frag f;
                // The comma operator runs these reads from left to right, which the moving pointer
                // needs.
                f.x = u16(), f.y = u16(), f.w = u16(), f.h = u16(), f.sx = u16(), f.sy = u16();
                frags.push_back(f);
            }
            out.push_back(frags);
        }
        std::free(data);
        return out;
    }

    uint64_t serial_at(uint32_t x, uint32_t y) {
        char buf[512];
        // 0 can stand for "no upload here" because no valid serial is 0.
        if (hd_texture_pack_debug_uploads_at(pack, x, y, buf, sizeof buf) < 1) return 0;
        // The newest upload is described first, so the first match is its serial. The 9 skips the
        // characters of "serial": with its quotes and colon.
        return std::strtoull(std::strstr(buf, "\"serial\":") + 9, nullptr, 10);
    }
};

} // namespace

TEST_F(HdTracking, AnUploadPastTheCornerSplitsIntoFourFragments) {
    track(1000, 500, 64, 32);
    // Of 64 columns from 1000, 24 fit before 1024 and 40 wrap to x 0. Of 32 rows from 500, 12 fit
    // before 512 and 20 wrap to y 0. The wrapped pieces carry source offsets 24 and 12.
    const std::vector<Frag> expected = {{1000, 500, 24, 12, 0, 0},
                                        {0, 500, 40, 12, 24, 0},
                                        {1000, 0, 24, 20, 0, 12},
                                        {0, 0, 40, 20, 24, 12}};
    ASSERT_EQ(fragments().size(), 1u);
    EXPECT_EQ(fragments()[0], expected);
    // Each corner is reached through the index: a write in it cuts there.
    const Frag probes[] = {{1010, 505, 1, 1, 0, 0}, {5, 505, 1, 1, 0, 0}, {1010, 5, 1, 1, 0, 0}, {5, 5, 1, 1, 0, 0}};
    for (const Frag &p : probes) {
        EXPECT_EQ(serial_at(p.x, p.y), 1u);
        hd_texture_pack_invalidate(pack, (int)p.x, (int)p.y, 1, 1);
        EXPECT_EQ(serial_at(p.x, p.y), 0u);
    }
    // Four single words are gone, but the upload stays as long as any piece of it is left.
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 1u);
}

TEST_F(HdTracking, CuttingTheMiddleLeavesFourPiecesPointingIntoTheData) {
    track(64, 64, 64, 64);
    hd_texture_pack_invalidate(pack, 92, 92, 8, 8);
    // The hole is 92..99 both ways. The pieces come in the order above, below, left and right: the
    // first two keep the full width, the others only the 8 rows of the hole. The source of the
    // right piece is 100 - 64 = 36.
    const std::vector<Frag> expected = {{64, 64, 64, 28, 0, 0},
                                        {64, 100, 64, 28, 0, 36},
                                        {64, 92, 28, 8, 0, 28},
                                        {100, 92, 28, 8, 36, 28}};
    ASSERT_EQ(fragments().size(), 1u);
    EXPECT_EQ(fragments()[0], expected);
    // The bounds stay 64x64: a rectangle touching only the corner still cuts.
    hd_texture_pack_invalidate(pack, 127, 127, 1, 1);
    // The cut hits the last word of the piece below the hole. What is left of it is 27 full rows
    // and 63 words of the last row, and these two take its place in the list: 4 - 1 + 2 = 5.
    ASSERT_EQ(fragments()[0].size(), 5u);
    EXPECT_EQ(fragments()[0][1], (Frag{64, 100, 64, 27, 0, 36}));
    EXPECT_EQ(fragments()[0][2], (Frag{64, 127, 63, 1, 0, 63}));
    // x 92 is the first column of the hole and 91 the last of the piece to its left.
    EXPECT_EQ(serial_at(92, 92), 0u);
    EXPECT_EQ(serial_at(91, 92), 1u);
}

TEST_F(HdTracking, OverwritingRemovesUploadsAndKeepsTheRestInOrder) {
    track(0, 0, 16, 16, 1);
    track(100, 0, 16, 16, 2);
    track(200, 0, 16, 16, 3);
    track(100, 0, 16, 16, 4); // the same rectangle again: the older one goes
    // Serial 2 lost all its words to serial 4, leaving 1, 3 and 4.
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 3u);
    EXPECT_EQ(serial_at(100, 0), 4u);
    hd_texture_pack_invalidate(pack, 0, 0, 16, 16);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 2u);
    EXPECT_EQ(serial_at(200, 0), 3u);
    EXPECT_EQ(serial_at(100, 15), 4u);
    // A write that wraps cuts at both ends.
    track(1020, 0, 8, 4, 5);
    // The upload holds x 1020..1023 and 0..3. This write covers 1023 and 0, so x 1 still belongs
    // to it.
    hd_texture_pack_invalidate(pack, 1023, 0, 2, 1);
    EXPECT_EQ(serial_at(1023, 0), 0u);
    EXPECT_EQ(serial_at(0, 0), 0u);
    EXPECT_EQ(serial_at(1, 0), 5u);
}

TEST_F(HdTracking, SizesOutsideTheVramAreIgnored) {
    // 2048 words are enough for each size tried in the loop, so a refusal is due to the size and
    // not to a short buffer.
    const auto words = upload_words(1024, 2, 1);
    struct Size {
        int w, h;
    };
    for (Size s : {Size{0, 1}, Size{1025, 1}, Size{1, 513}, Size{1, 0}}) {
        // The starting value shows that a refusal sets the hash to 0 and does not leave it as it
        // was.
        uint32_t hash = 77;
        EXPECT_EQ(hd_texture_pack_track_upload(pack, 0, 0, s.w, s.h, words.data(), words.size(), &hash), 0);
        EXPECT_EQ(hash, 0u);
    }
    uint32_t hash = 77;
    // A 4x4 upload needs 16 words; here one is missing.
    EXPECT_EQ(hd_texture_pack_track_upload(pack, 0, 0, 4, 4, words.data(), 15, &hash), 0);
    EXPECT_EQ(hd_texture_pack_track_upload(pack, 0, 0, 4, 4, nullptr, 16, &hash), 0);
    EXPECT_EQ(hd_texture_pack_track_upload(nullptr, 0, 0, 4, 4, words.data(), 16, &hash), 0);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 0u);
    track(0, 0, 8, 8);
    // A write of an impossible size must not cut anything, so the 8x8 upload stays in one piece.
    for (Size s : {Size{0, 1}, Size{1025, 1}, Size{1, 513}}) hd_texture_pack_invalidate(pack, 0, 0, s.w, s.h);
    EXPECT_EQ(fragments()[0].size(), 1u);
    // The hash is the CRC-32 of the words, row by row.
    EXPECT_EQ(track(5, 5, 3, 2, 9), zlib_crc_words(upload_words(3, 2, 9).data(), 6));
}

TEST_F(HdTracking, SerialsAreNotReusedAfterAReset) {
    track(0, 0, 4, 4);
    track(8, 0, 4, 4);
    hd_texture_pack_reset_tracking(pack);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 0u);
    EXPECT_EQ(serial_at(0, 0), 0u);
    track(0, 0, 4, 4);
    // The reset drops the uploads but not the counter: serials 1 and 2 are used up, so this one is
    // 3.
    EXPECT_EQ(serial_at(0, 0), 3u);
}

namespace {

// An upload record, with members in blob order. It takes 20 bytes (serial 8, hash 4, size 4,
// fragment count 4) plus 12 for each fragment.
struct Rec {
    uint64_t serial;
    uint32_t hash;
    uint16_t w, h;
    std::vector<std::array<uint16_t, 6>> frags; // x, y, w, h, source x, source y
};

// Builds a tracking blob without checking it, so a test can set any member to a value the loader
// has to refuse. The defaults make a valid header.
struct Blob {
    // Must be above the serial of each record, so 2 suits a single record with serial 1.
    uint64_t next = 2;
    std::vector<Rec> recs;
    uint32_t version = 1, reserved = 0;
    int64_t count = -1; // -1: the number of records
    size_t extra = 0;   // bytes after the last record

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        // Values are written low byte first, and the wider writers are built from this one.
        auto u16 = [&](uint32_t v) { out.push_back((uint8_t)v); out.push_back((uint8_t)(v >> 8)); };
        auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
        auto u64 = [&](uint64_t v) { u32((uint32_t)v); u32((uint32_t)(v >> 32)); };
        u32(0x31544448); // "HDT1"
        u32(version);
        u64(next);
        // A count set by hand lets the header disagree with the records that follow.
        u32(count < 0 ? (uint32_t)recs.size() : (uint32_t)count);
        u32(reserved);
        for (const Rec &r : recs) {
            u64(r.serial);
            u32(r.hash);
            u16(r.w);
            u16(r.h);
            u32((uint32_t)r.frags.size());
            for (const auto &f : r.frags)
                for (uint16_t v : f) u16(v);
        }
        // The added bytes are zeros.
        out.resize(out.size() + extra);
        return out;
    }
};

// The record is an upload with serial 1, 16x16 by default. A fragment's source position plus its
// size must stay inside w and h.
Blob one_record(std::array<uint16_t, 6> frag, uint16_t w = 16, uint16_t h = 16) {
    Blob b;
    b.recs = {{1, 0x1234, w, h, {frag}}};
    return b;
}

} // namespace

TEST_F(HdTracking, DebugDescriptionStopsAtTheFirstObjectThatDoesNotFit) {
    // Tracking never leaves two uploads over one word; a loaded blob can.
    Blob b;
    b.next = 9;
    // Both fragments hold the word (3, 3): the first spans 0..7 both ways, the second x 2..5 and y
    // 2..3.
    b.recs = {{3, 0xaa, 8, 8, {{0, 0, 8, 8, 0, 0}}}, {7, 0xbb, 8, 4, {{2, 2, 4, 2, 1, 1}}}};
    const auto bytes = b.bytes();
    ASSERT_EQ(hd_texture_pack_tracking_state_load(pack, bytes.data(), bytes.size()), 1);
    const char *newest = "{\"serial\":7,\"hash\":\"000000bb\",\"w\":8,\"h\":4,\"rect\":[2,2,4,2],\"src\":[1,1],\"in_pack\":0}";
    const char *older = ",{\"serial\":3,\"hash\":\"000000aa\",\"w\":8,\"h\":8,\"rect\":[0,0,8,8],\"src\":[0,0],\"in_pack\":0}";
    char buf[512];
    // The result is the number of objects written, and they run from the newest serial to the
    // oldest.
    ASSERT_EQ(hd_texture_pack_debug_uploads_at(pack, 3, 3, buf, sizeof buf), 2);
    EXPECT_EQ(std::string(buf), std::string(newest) + older);
    // The newest object is 83 characters and both are 167, so 120 bytes hold the first with its
    // terminator but not the second. No partial object may be left behind.
    char small[120];
    // With the buffer full of 'x', the string comparison passes only if the text is terminated
    // right after the first object.
    std::memset(small, 'x', sizeof small);
    ASSERT_EQ(hd_texture_pack_debug_uploads_at(pack, 3, 3, small, sizeof small), 1);
    EXPECT_STREQ(small, newest);
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(pack, 3, 3, nullptr, 10), 0);
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(nullptr, 3, 3, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST(HdTrackingBlob, TheEmptyBlobByteForByte) {
    uint8_t *data = nullptr;
    size_t len = 0;
    ASSERT_EQ(hd_texture_pack_tracking_state_save(nullptr, &data, &len), 1);
    // A null pack saves as an empty tracker: version 1, next serial 1, no records.
    const uint8_t expected[24] = {'H', 'D', 'T', '1', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(len, 24u);
    EXPECT_EQ(std::memcmp(data, expected, 24), 0);
    EXPECT_EQ(hd_texture_pack_tracking_state_check(data, len), 1);
    EXPECT_EQ(hd_texture_pack_tracking_state_load(nullptr, data, len), 1);
    std::free(data);
    EXPECT_EQ(hd_texture_pack_tracking_state_save(nullptr, nullptr, &len), 0);
    EXPECT_EQ(hd_texture_pack_tracking_state_save(nullptr, &data, nullptr), 0);
}

TEST_F(HdTracking, ASavedBlobLoadsBackTheSameUploads) {
    track(1000, 500, 64, 32, 1);
    track(64, 64, 64, 64, 2);
    hd_texture_pack_invalidate(pack, 92, 92, 8, 8);
    track(300, 10, 5, 7, 3);
    // Serials 1 to 3 are used up before the reset, so the saved uploads are 4 and 5 and the saved
    // next serial is 6.
    hd_texture_pack_reset_tracking(pack);
    track(0, 300, 32, 32, 4);
    track(64, 64, 64, 64, 5);
    // The cut gives the blob an upload with several fragments, so their order has to survive the
    // trip as well.
    hd_texture_pack_invalidate(pack, 70, 70, 3, 3);
    uint8_t *data = nullptr;
    size_t len = 0;
    ASSERT_EQ(hd_texture_pack_tracking_state_save(pack, &data, &len), 1);
    const std::vector<uint8_t> saved(data, data + len);
    std::free(data);
    const auto before = fragments();

    hd_texture_pack_reset_tracking(pack);
    // Fills the whole VRAM and takes serial 6, so the load has to replace both the uploads and the
    // counter.
    track(0, 0, 1024, 512, 9);
    ASSERT_EQ(hd_texture_pack_tracking_state_load(pack, saved.data(), saved.size()), 1);
    EXPECT_EQ(fragments(), before);
    ASSERT_EQ(hd_texture_pack_tracking_state_save(pack, &data, &len), 1);
    // Saving again must give the same bytes, which also covers the serials and hashes that
    // fragments() skips.
    EXPECT_EQ(std::vector<uint8_t>(data, data + len), saved);
    std::free(data);
    // The loaded index works: a cut in a loaded fragment finds its upload,
    // and the next serial is the saved one (6), not the one before loading.
    hd_texture_pack_invalidate(pack, 0, 300, 32, 32);
    // The write covered the whole 32x32 upload, so only the cut 64x64 one remains.
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 1u);
    track(500, 500, 1, 1, 6);
    EXPECT_EQ(serial_at(500, 500), 6u);
}

TEST_F(HdTracking, EveryBrokenRuleRefusesTheBlobAndChangesNothing) {
    struct Case {
        const char *rule;
        Blob blob;
    };
    // The blob is taken by value, so a change never reaches the good one.
    auto with = [](Blob b, auto change) {
        change(b);
        return b;
    };
    // A 4x4 fragment in a 16x16 upload leaves room to go wrong in one place. Cases adjust other
    // members to stay on their rule: the duplicated serial raises the next serial to 5 and moves
    // its copy to x 100, so neither the serial limit nor an overlap is the reason.
    const Blob good = one_record({0, 0, 4, 4, 0, 0});
    std::vector<Case> cases = {
        {"one byte too many", with(good, [](Blob &b) { b.extra = 1; })},
        {"one record short", with(good, [](Blob &b) { b.count = 2; })},
        {"serial equal to next", with(good, [](Blob &b) { b.next = 1; })},
        {"next serial 0", with(good, [](Blob &b) { b.next = 0; b.recs.clear(); })},
        {"serial 0", with(good, [](Blob &b) { b.recs[0].serial = 0; })},
        {"duplicated serial", with(good, [](Blob &b) { b.next = 5; b.recs.push_back(b.recs[0]); b.recs[1].frags[0][0] = 100; })},
        {"width 0", with(good, [](Blob &b) { b.recs[0].w = 0; })},
        {"width 1025", with(good, [](Blob &b) { b.recs[0].w = 1025; })},
        {"height 513", with(good, [](Blob &b) { b.recs[0].h = 513; })},
        {"no fragments", with(good, [](Blob &b) { b.recs[0].frags.clear(); })},
        {"x + w = 1025", one_record({1021, 0, 4, 4, 0, 0})},
        {"y + h = 513", one_record({0, 509, 4, 4, 0, 0})},
        {"x 1024", one_record({1024, 0, 1, 4, 0, 0})},
        {"fragment width 0", one_record({0, 0, 0, 4, 0, 0})},
        {"source x + w past width", one_record({0, 0, 4, 4, 13, 0})},
        {"source y + h past height", one_record({0, 0, 4, 4, 0, 13})},
        {"overlapping fragments", with(good, [](Blob &b) { b.recs[0].frags.push_back({3, 3, 2, 2, 3, 3}); })},
        {"reserved 1", with(good, [](Blob &b) { b.reserved = 1; })},
        {"version 2", with(good, [](Blob &b) { b.version = 2; })},
        {"record count 8193", with(good, [](Blob &b) { b.count = 8193; })},
    };
    // One upload is in place, so a refused load that cleared or replaced the state would be
    // noticed.
    track(40, 40, 8, 8, 1);
    const auto before = fragments();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        const auto bytes = c.blob.bytes();
        EXPECT_EQ(hd_texture_pack_tracking_state_check(bytes.data(), bytes.size()), 0);
        EXPECT_EQ(hd_texture_pack_tracking_state_load(pack, bytes.data(), bytes.size()), 0);
        EXPECT_EQ(fragments(), before);
    }
    std::vector<uint8_t> magic = good.bytes();
    magic[3] = '2';
    EXPECT_EQ(hd_texture_pack_tracking_state_check(magic.data(), magic.size()), 0);
    EXPECT_EQ(hd_texture_pack_tracking_state_check(nullptr, 24), 0);
    // One byte less than the header. The temporary vector lives until the end of the statement, so
    // the pointer is valid during the call.
    EXPECT_EQ(hd_texture_pack_tracking_state_check(good.bytes().data(), 23), 0);
    // The good blob itself passes, and touching fragments are not overlapping.
    const Blob touching = with(good, [](Blob &b) { b.recs[0].frags.push_back({4, 0, 4, 4, 4, 0}); });
    for (const Blob &b : {good, touching}) {
        const auto bytes = b.bytes();
        EXPECT_EQ(hd_texture_pack_tracking_state_check(bytes.data(), bytes.size()), 1);
    }
    // Tracking as it was still works after the refusals.
    track(40, 40, 8, 8, 2);
    // Serial 2 shows that the refused blobs did not move the counter either.
    EXPECT_EQ(serial_at(40, 40), 2u);
}

TEST(HdTrackingBlob, RecordCountLimit) {
    Blob b;
    // The serials run from 1 to 8192, so the next one is 8193.
    b.next = 8193;
    for (uint16_t i = 0; i < 8192; i++)
        b.recs.push_back({(uint64_t)i + 1, i, 1, 1, {{(uint16_t)(i % 1024), (uint16_t)(i / 1024), 1, 1, 0, 0}}});
    auto bytes = b.bytes();
    EXPECT_EQ(hd_texture_pack_tracking_state_check(bytes.data(), bytes.size()), 1);
    // The extra record has a new serial, a raised next serial and a free word in row 100, so the
    // record count is the only rule it breaks.
    b.next = 8194;
    b.recs.push_back({8193, 0, 1, 1, {{0, 100, 1, 1, 0, 0}}});
    bytes = b.bytes();
    EXPECT_EQ(hd_texture_pack_tracking_state_check(bytes.data(), bytes.size()), 0);
}
