/*
 * Checks that tracked uploads can be saved to a record and restored later, but only with the pack
 * contents and the VRAM they were saved with. The fixture tracks one upload whose image is in the
 * pack, and its query draws exactly that upload, so matches() tells whether the tracking is in
 * place. Tests save first, then reset the tracking or alter an input, and then restore.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "hdtex/hd_pack_fixture.h"
#include "hdtex/hd_texture_residency.h"
#include "support/test_support.h"

using namespace hdtest;

namespace {

struct Record {
    std::vector<uint8_t> bytes;
};

// A pack replacing one 16x16 direct-colour upload, tracked in a VRAM.
class HdResidency : public ::testing::Test {
protected:
    qvtest::TempDir tmp;
    Vram vram;
    // These words name the image, fill the VRAM and are tracked; all three must agree for the
    // query to match.
    std::vector<uint16_t> words = upload_words(16, 16, 3);
    HdTexturePack *pack = nullptr;
    HdTextureDrawQuery q{};

    void SetUp() override {
        put(tmp.file("a") / key_name(zlib_crc_words(words.data(), words.size()), 0), png_rgba(2, 2, 1));
        pack = open(tmp.file("a"));
        vram.fill(128, 0, 16, 16, words);
        ASSERT_EQ(hd_texture_pack_track_upload(pack, 128, 0, 16, 16, words.data(), words.size(), nullptr), 1);
        // Direct colour has one texel per word, so u and v 0..15 are exactly the 16x16 upload. The
        // fields not set here stay 0 from the initializer.
        q.page_x = 128;
        q.mode = 2;
        q.u_max = 15;
        q.v_max = 15;
        q.vram = vram.words.data();
        q.vram_words = vram.words.size();
    }
    void TearDown() override { hd_texture_pack_destroy(pack); }

    static HdTexturePack *open(const std::filesystem::path &root) {
        HdTexturePack *p = nullptr;
        char msg[128];
        // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
        // The caller owns the pack.
        EXPECT_EQ(hd_texture_pack_create(root.c_str(), &p, msg, sizeof msg), 1) << msg;
        return p;
    }
    std::vector<uint8_t> save() {
        uint8_t *data = nullptr;
        size_t len = 0;
        EXPECT_EQ(hd_texture_residency_encode(pack, vram.words.data(), &data, &len), 1);
        // The encoder hands over a malloc'd buffer, so it is copied and then freed here.
        std::vector<uint8_t> out(data, data + len);
        std::free(data);
        return out;
    }
    int matches() { return hd_texture_pack_match(pack, &q, nullptr); }
};

} // namespace

TEST_F(HdResidency, ARoundTripRestoresTheMatches) {
    const std::vector<uint8_t> record = save();
    ASSERT_GE(record.size(), 16u);
    EXPECT_EQ(std::string(record.begin(), record.begin() + 4), "PHDR");
    EXPECT_EQ(record[4], 2);
    // The tracking blob follows a 16-byte header and is valid by itself.
    EXPECT_EQ(hd_texture_pack_tracking_state_check(record.data() + 16, record.size() - 16), 1);
    EXPECT_EQ(matches(), 1);
    hd_texture_pack_reset_tracking(pack);
    EXPECT_EQ(matches(), 0);
    ASSERT_EQ(hd_texture_residency_restore(pack, vram.words.data(), record.data(), record.size()), 1);
    EXPECT_EQ(matches(), 1);
}

TEST_F(HdResidency, AForeignOrDamagedRecordIsRefusedAndChangesNothing) {
    const std::vector<uint8_t> record = save();
    // The same VRAM under a pack with other contents.
    put(tmp.file("b") / key_name(0x1234, 0), png_rgba(2, 2, 1));
    HdTexturePack *other = open(tmp.file("b"));
    // The VRAM and the record are the matching ones, so the pack is the only reason left to
    // refuse.
    EXPECT_EQ(hd_texture_residency_restore(other, vram.words.data(), record.data(), record.size()), 0);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(other), 0u);
    hd_texture_pack_destroy(other);

    // Starting from no uploads, a refused restore that still loaded something would show in the
    // count.
    hd_texture_pack_reset_tracking(pack);
    // Each change works on copies, so the cases do not affect one another. VRAM word 5000 is x 904
    // in row 4, outside the tracked upload: a difference anywhere in the VRAM is enough to refuse.
    struct Case {
        const char *name;
        std::function<void(std::vector<uint8_t> &, Vram &)> change;
    } cases[] = {
        {"under 16 bytes", [](std::vector<uint8_t> &r, Vram &) { r.resize(15); }},
        {"wrong magic", [](std::vector<uint8_t> &r, Vram &) { r[0] = 'X'; }},
        {"version 1", [](std::vector<uint8_t> &r, Vram &) { r[4] = 1; }},
        {"VRAM changed", [](std::vector<uint8_t> &, Vram &v) { v.words[5000] ^= 1; }},
        {"damaged blob", [](std::vector<uint8_t> &r, Vram &) { r.push_back(0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> r = record;
        Vram v = vram;
        c.change(r, v);
        EXPECT_EQ(hd_texture_residency_restore(pack, v.words.data(), r.data(), r.size()), 0);
        EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack), 0u);
    }
    EXPECT_EQ(hd_texture_residency_restore(nullptr, vram.words.data(), record.data(), record.size()), 0);
    EXPECT_EQ(hd_texture_residency_restore(pack, nullptr, record.data(), record.size()), 0);
    // The outputs start with junk values to show that a failed encode sets them to null and 0.
    uint8_t *data = reinterpret_cast<uint8_t *>(1);
    size_t len = 7;
    EXPECT_EQ(hd_texture_residency_encode(nullptr, vram.words.data(), &data, &len), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(len, 0u);
}
