// The virtual disc: the sector patcher over raw and cooked reads, extents
// and CD-audio tracks added by a plugin during activation, the effective
// disc's file lookup and reads, and the quoting kept for a Windows build.
// Discs are raw sectors from the fixture and ISO volumes from genisoimage.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdrom/iso_disc.h"
#include "diag/fntrace.h"
#include "mods/mod_host_frame.h"
#include "mod_runtime_fixture.h"
#include "mods/mod_disc.h"

namespace {

using namespace modrttest;
namespace cd = qvtest::cd;
using Write = ModResolution::Write;
using Overlay = ModResolution::Overlay;

// Tests the disc side of the mod runtime in process, mostly by filling its shared state directly
// instead of installing packages. The fixture's commit puts writes and overlays in that state for
// the sector patcher, while activate makes the test look like a plugin being activated, which the
// calls that add tracks, extents and files need. Results are then read back through the patcher,
// the effective reader or the drive's own disc functions. Since the state is global, SetUp
// replaces it for each case and TearDown drops the pointer to the fixture's plugin.
std::vector<uint8_t> bytes(std::initializer_list<int> b) {
    std::vector<uint8_t> out;
    for (int v : b) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// The expected bytes are the guard compared with the disc before the write. The package and
// feature names turn up in error text, as in "p/user" further down.
Write disc_write(ModPatchTarget target, uint64_t at, std::vector<uint8_t> expected, std::vector<uint8_t> replace) {
    Write w;
    w.target = target;
    w.address = at;
    w.expected = std::move(expected);
    w.replace = std::move(replace);
    w.package = "p";
    w.feature = "f";
    return w;
}

// An overlay has no expected bytes, so unlike a write it can't fail a guard.
Overlay disc_overlay(ModPatchTarget target, uint64_t at, std::vector<uint8_t> data) {
    Overlay o;
    o.target = target;
    o.offset = at;
    o.data = std::move(data);
    return o;
}

// Gives tests two ways into the runtime: commit for a finished plan, activate for a plugin in the
// middle of activation. Both change the one global state, so a test may call commit repeatedly,
// each call replacing the previous plan.
class ModDisc : public ModRuntimeTest {
protected:
    // Each case starts from a runtime that never saw a plan.
    void SetUp() override { mods() = modrt::RuntimeMods(); }
    // A committed plan of disc writes and overlays, indexed as a commit
    // indexes them, with patching enabled.
    void commit(std::vector<Write> writes, std::vector<Overlay> overlays = {}) {
        // Clearing the rejected flag matters when a test commits more than once: a rejection stops
        // patching for good, and would carry over into the next plan. Indexing comes last because
        // it works on the writes and overlays moved in just before.
        modrt::RuntimeMods &m = mods();
        m.initialised = true;
        m.disc_patching_enabled = true;
        m.disc_plan_rejected = false;
        m.committed = ModResolution();
        m.committed.ok = true;
        m.committed.fingerprint = "fp";
        m.committed.writes = std::move(writes);
        m.committed.overlays = std::move(overlays);
        modrt::index_committed_disc_plan(m);
    }
    // An ISO volume of the given files (name -> bytes).
    fs::path iso(const std::vector<std::pair<std::string, std::vector<uint8_t>>> &files, const std::string &name = "v.iso") {
        // The source folder is named after the image, so two volumes made in one test don't share
        // files.
        const fs::path folder = tmp.file(name + ".root");
        fs::create_directories(folder);
        for (const auto &[file, content] : files) {
            // A name may hold a folder, as "DIR/FILE.BIN" does, and that folder must exist before
            // the write.
            fs::create_directories((folder / file).parent_path());
            tmp.write(name + ".root/" + file, content);
        }
        cd::make_iso(folder, "QV DISC", tmp.file(name));
        return tmp.file(name);
    }
    // Activation as a plugin of package p, feature f, with the resources.
    void activate(const fs::path &disc, std::vector<ModResolution::Resource> resources = {}) {
        // Leaves activation open on return; a test ends it by clearing the activating flag, and
        // TearDown does so in any case.
        modrt::RuntimeMods &m = mods();
        m.initialised = true;
        m.committed.ok = true;
        m.committed.resources = std::move(resources);
        m.stock_disc_path = disc;
        plugin.id = "p.plugin", plugin.package = "p", plugin.feature = "f";
        m.current_plugin = &plugin;
        m.activating = true;
    }
    // The runtime holds a bare pointer to the plugin member, which dies with the fixture, so it
    // must be cleared before then.
    void TearDown() override {
        mods().activating = false;
        mods().current_plugin = nullptr;
    }
    ModResolution::Plugin plugin;
};

// The sector the patch tests use: its user data starts at byte 40960 of the disc in user space and
// its raw bytes at 47040.
constexpr uint32_t kLba = 20;

TEST_F(ModDisc, ThePatcherAppliesEachChangeToTheSpaceItNames) {
    std::vector<uint8_t> user(2048);
    for (size_t i = 0; i < user.size(); i++) user[i] = uint8_t(i * 7);
    const std::vector<uint8_t> form1 = cd::mode2_form1_sector(kLba, user.data());
    const std::vector<uint8_t> mode1 = cd::mode1_sector(kLba, user.data());
    // The same sector has a start in each address space. In a raw Form 1 sector the user data
    // begins at byte 24, so user byte 100 is expected at 124, and the last one, 2047, at 2071.
    const uint64_t user_at = uint64_t(kLba) * 2048, raw_at = uint64_t(kLba) * 2352;
    // Cases with an empty list of changes expect the sector exactly as read. For the clipped
    // overlay, the 7 belongs to the last user byte of sector 19 and only the 8 reaches sector 20,
    // at raw byte 24.
    struct Case {
        const char *what;
        std::vector<Write> writes;
        std::vector<Overlay> overlays;
        // A reference, so form1 and mode1 must outlive the table.
        const std::vector<uint8_t> &sector;
        std::vector<std::pair<size_t, uint8_t>> changed; // sector offset -> byte
    } cases[] = {
        {"a user write in a raw Form 1 read lands at 24 onward",
         {disc_write(ModPatchTarget::disc_user, user_at + 100, {user[100], user[101]}, {0xAA, 0xBB})},
         {},
         form1,
         {{124, 0xAA}, {125, 0xBB}}},
        {"a user write in a raw Mode 1 read is not applied",
         {disc_write(ModPatchTarget::disc_user, user_at + 100, {user[100]}, {0xAA})},
         {},
         mode1,
         {}},
        {"a raw write in a raw Mode 1 read is applied",
         {disc_write(ModPatchTarget::disc_raw, raw_at + 16, {mode1[16]}, {0x5A})},
         {},
         mode1,
         {{16, 0x5A}}},
        {"an overlay beats a write of the same byte",
         {disc_write(ModPatchTarget::disc_user, user_at + 10, {user[10], user[11]}, {1, 2})},
         {disc_overlay(ModPatchTarget::disc_user, user_at + 11, {9})},
         form1,
         {{34, 1}, {35, 9}}},
        {"a write whose guard ends at the sector's end applies",
         {disc_write(ModPatchTarget::disc_user, user_at + 2046, {user[2046], user[2047]}, {3, 4})},
         {},
         form1,
         {{2070, 3}, {2071, 4}}},
        {"a write one byte further never applies",
         {disc_write(ModPatchTarget::disc_user, user_at + 2047, {user[2047], 0}, {3, 4})},
         {},
         form1,
         {}},
        {"an overlay crossing into the next sector is clipped",
         {},
         {disc_overlay(ModPatchTarget::disc_user, user_at - 1, {7, 8})},
         form1,
         {{24, 8}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        commit(c.writes, c.overlays);
        // Patching works in place, so each case gets a fresh copy of the stock sector.
        std::vector<uint8_t> buf = c.sector;
        mod_runtime_patch_disc_sector(kLba, 1, buf.data(), 2352);
        std::vector<uint8_t> want = c.sector;
        for (const auto &[at, b] : c.changed) want[at] = b;
        EXPECT_EQ(buf, want);
        // A write that doesn't apply to this kind of read is skipped without counting as a failed
        // guard, so the plan stays in force.
        EXPECT_FALSE(mods().disc_plan_rejected);
        // EDC and ECC stay as read.
        EXPECT_EQ(std::memcmp(buf.data() + 2072, c.sector.data() + 2072, 280), 0);
    }
    // A user write in a raw Form 1 read: the stock EDC, now stale, is kept.
    commit({disc_write(ModPatchTarget::disc_user, user_at, {user[0]}, {uint8_t(user[0] ^ 1)})});
    std::vector<uint8_t> buf = form1;
    mod_runtime_patch_disc_sector(kLba, 1, buf.data(), 2352);
    // The EDC is stored lowest byte first, right after the user data: 24 + 2048 = 2072.
    const uint32_t edc = uint32_t(buf[2072]) | uint32_t(buf[2073]) << 8 | uint32_t(buf[2074]) << 16 |
                         uint32_t(buf[2075]) << 24;
    // A Form 1 EDC covers the 8 subheader bytes and the 2048 user bytes, 2056 from offset 16. The
    // stored value still matches the stock sector and, with one bit flipped, no longer the patched
    // one.
    EXPECT_EQ(edc, cd::edc(form1.data() + 16, 2056));
    EXPECT_NE(edc, cd::edc(buf.data() + 16, 2056));
}

TEST_F(ModDisc, AFailingGuardGivesOneLineAndTheStockSectorFromThenOn) {
    std::vector<uint8_t> user(2048, 0x11);
    const std::vector<uint8_t> sector = cd::mode2_form1_sector(kLba, user.data());
    const std::vector<uint8_t> next = cd::mode2_form1_sector(kLba + 1, user.data());
    const uint64_t at = uint64_t(kLba) * 2048;
    // The first two writes match the disc. The third expects 0x12 where the sector holds 0x11,
    // which must undo the whole sector and not just that write. The fourth would match in the next
    // sector, and shows that a rejected plan stays rejected.
    commit({disc_write(ModPatchTarget::disc_raw, uint64_t(kLba) * 2352 + 30, {sector[30]}, {0x77}),
            disc_write(ModPatchTarget::disc_user, at + 4, {0x11}, {0x22}),
            disc_write(ModPatchTarget::disc_user, at + 8, {0x11, 0x12}, {0x22, 0x22}),
            disc_write(ModPatchTarget::disc_user, (kLba + 1) * 2048ull, {0x11}, {0x33})});
    mods().directory_patches.push_back({at, {0x44}});
    testing::internal::CaptureStderr();
    std::vector<uint8_t> buf = sector, buf2 = next;
    mod_runtime_patch_disc_sector(kLba, 1, buf.data(), 2352);
    mod_runtime_patch_disc_sector(kLba + 1, 1, buf2.data(), 2352);
    const std::string err = testing::internal::GetCapturedStderr();
    // The +8 is where the failing write starts, though the byte that differs is at 9. Comparing
    // the whole output also proves that the second read adds no line.
    EXPECT_EQ(err, "quorvalen: disc mod plan fp rejected at LBA 20+8 (expected-byte guard failed; disc overlay "
                   "disabled)\n");
    EXPECT_EQ(buf, sector) << "neither the raw write nor the directory patch reaches the guest";
    EXPECT_EQ(buf2, next) << "later sectors are read unpatched";
    EXPECT_TRUE(mods().disc_plan_rejected);
}

TEST_F(ModDisc, PluginAudioTracksMakeTheAudioTableOfContents) {
    const fs::path disc = iso({{"A.BIN", std::vector<uint8_t>(100, 1)}});
    auto pcm = std::make_shared<std::vector<uint8_t>>(1500 * 2352);
    // Fills each 2352-byte sector with its own number modulo 256, so one byte tells which sector
    // was read.
    for (size_t i = 0; i < pcm->size(); i++) (*pcm)[i] = uint8_t(i / 2352);
    activate(disc, {{"p", "f", "music", {}, "", "", pcm}});
    mods().disc_patching_enabled = true;
    EXPECT_EQ(mod_runtime_cdda_track_count(), 0);
    // The second entry starts 1000 sectors into the same resource, as a byte offset, so both
    // tracks share one block of samples.
    const ZUVUraCddaTrack tracks[2] = {{"music", 0, 1000, 0}, {"music", 1000 * 2352, 500, 0}};
    uint32_t starts[2], counts[2];
    ASSERT_EQ(psx_mod_append_cdda_tracks(tracks, 2, starts, counts), 1);
    // The first audio track starts at 150 and each next one where the last ended: 150 + 1000 =
    // 1150, and 1150 + 500 = 1650 is the lead-out.
    EXPECT_EQ(starts[0], 150u);
    EXPECT_EQ(starts[1], 1150u);
    EXPECT_EQ(counts[1], 500u);
    // A call whose third entry copies the data track adds nothing.
    const ZUVUraCddaTrack bad[3] = {{"music", 0, 10, 0}, {"music", 0, 10, 0}, {nullptr, 0, 0, 1}};
    uint32_t s3[3], c3[3];
    EXPECT_EQ(psx_mod_append_cdda_tracks(bad, 3, s3, c3), 0);
    EXPECT_EQ(s3[0], 0u);
    EXPECT_EQ(mods().audio_tracks.size(), 2u);

    // The drive's view through the disc reader.
    mod_runtime_enable_disc_patches();
    IsoDisc *d = iso_open(disc.c_str());
    ASSERT_NE(d, nullptr);
    // The data track counts as track 1, so the two added tracks are 2 and 3; index 0 asks for the
    // lead-out.
    EXPECT_EQ(iso_cdda_track_count(d), 3);
    EXPECT_EQ(iso_cdda_track_start_lba(d, 0), 1650) << "the lead-out";
    EXPECT_EQ(iso_cdda_track_start_lba(d, 1), 0);
    EXPECT_EQ(iso_cdda_track_start_lba(d, 3), 1150);
    EXPECT_EQ(iso_cdda_track_is_audio(d, 1), 0);
    EXPECT_EQ(iso_cdda_track_is_audio(d, 2), 1);
    uint8_t sector[2352];
    // Three sectors into the second audio track is resource sector 1000 + 3, whose fill byte is
    // 1003 modulo 256 = 235.
    ASSERT_EQ(iso_read_cdda_sector(d, 1150 + 3, sector, sizeof sector), 1);
    EXPECT_EQ(sector[0], uint8_t(1003));
    // The lead-out is the first sector past the audio; 1649 is the last that belongs to a track.
    EXPECT_EQ(iso_read_cdda_sector(d, 1650, sector, sizeof sector), 0);
    iso_close(d);
}

TEST_F(ModDisc, AReplacedFileMovesToAppendedSectorsUnderItsOldName) {
    std::vector<uint8_t> old(5000, 0x5E);
    const fs::path disc = iso({{"DIR/FILE.BIN", old}, {"OTHER.TXT", std::vector<uint8_t>(10, 'o')}});
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(disc.string()));
    // Taken before the replacement, as appended sectors begin where the stock disc ends.
    const uint32_t stock_sectors = reader.GetSectorCount();
    activate(disc);
    std::vector<uint8_t> data(3000);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 3 + 1);
    uint32_t lba = 0;
    // Lower case and a backslash must still find DIR/FILE.BIN.
    ASSERT_EQ(psx_mod_replace_disc_file("dir\\file.bin", data.data(), uint32_t(data.size()), &lba), 1);
    EXPECT_EQ(lba, stock_sectors);
    ASSERT_EQ(mods().disc_extents.size(), 1u);
    // 3000 bytes need two sectors: 2048 in the first and 952 in the second.
    EXPECT_EQ(mods().disc_extents[0].sector_count, 2u);
    EXPECT_EQ(mods().extent_start, stock_sectors);
    for (uint32_t s = 0; s < 2; s++) {
        // An extent body is a raw sector without its 16 bytes of sync and header: 8 subheader
        // bytes, 2048 of user data and 280 of check bytes, 2336 in all. The EDC therefore sits at
        // 8 + 2048 = 2056.
        const uint8_t *body = mods().disc_extents[0].bodies + s * 2336;
        const uint32_t edc = uint32_t(body[2056]) | uint32_t(body[2057]) << 8 | uint32_t(body[2058]) << 16 |
                             uint32_t(body[2059]) << 24;
        EXPECT_EQ(edc, cd::edc(body, 2056)) << "sector " << s;
        // The subheader is stored twice, four bytes apart, so bytes 2 and 6 must agree.
        EXPECT_EQ(body[2], 0x08);
        EXPECT_EQ(body[6], 0x08);
    }
    EXPECT_EQ(mods().disc_extents[0].bodies[2336 + 8 + 952], 0) << "the second sector is padded with zeros";

    // The directory record now says where the file is, in both byte orders.
    uint32_t found_lba = 0, size = 0;
    bool dir = true;
    uint64_t record = 0;
    // This lookup goes through the patched directory. It also gives the record's byte offset in
    // user space, which is split below into a sector and a position in it.
    ASSERT_TRUE(modrt::find_effective_file(reader, "DIR/FILE.BIN", found_lba, size, dir, &record));
    EXPECT_EQ(found_lba, lba);
    EXPECT_EQ(size, 3000u);
    EXPECT_FALSE(dir);
    uint8_t sector[2048];
    ASSERT_TRUE(modrt::read_effective_user_sector(reader, uint32_t(record / 2048), sector));
    // Skips the record's two length bytes to reach the extent and size fields. Each is stored low
    // byte first and then high byte first, so 3000 = 0x0BB8 reads B8 0B 00 00 00 00 0B B8.
    const uint8_t *f = sector + record % 2048 + 2;
    const std::vector<uint8_t> fields(f, f + 16);
    EXPECT_EQ(fields, bytes({int(lba & 0xFF), int(lba >> 8 & 0xFF), 0, 0, 0, 0, int(lba >> 8 & 0xFF), int(lba & 0xFF),
                             0xB8, 0x0B, 0, 0, 0, 0, 0x0B, 0xB8}));
    std::vector<uint8_t> read(3000);
    uint32_t got = 0;
    ASSERT_EQ(psx_mod_read_disc_file("/dir/file.bin", read.data(), uint32_t(read.size()), &got), 1);
    EXPECT_EQ(got, 3000u);
    EXPECT_EQ(read, data);

    // The drive sees one more data track, with a synthetic header.
    mod_runtime_enable_disc_patches();
    IsoDisc *d = iso_open(disc.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(iso_sector_count(d), int(stock_sectors + 2));
    EXPECT_EQ(iso_track_start_lba(d, 2), int(stock_sectors));
    uint8_t raw[2352];
    // Reads the second appended sector. Its body holds no sync or header, so the reader has to
    // make them up from the address.
    ASSERT_EQ(iso_read_raw_sector(d, int(lba + 1), raw, sizeof raw), 1);
    // Header times run 150 frames ahead of the LBA, at 75 frames a second. LBA 400 would become
    // 550, which is 0 minutes, 7 seconds and 25 frames, written in BCD as 00 07 25.
    const int at = int(lba) + 1 + 150;
    auto bcd = [](int v) { return (v / 10) << 4 | v % 10; };
    EXPECT_EQ(std::vector<uint8_t>(raw + 12, raw + 16), bytes({bcd(at / 4500), bcd(at / 75 % 60), bcd(at % 75), 2}));
    // User data starts at raw byte 24, and the file's last 952 bytes land in this sector.
    EXPECT_EQ(std::memcmp(raw + 24, data.data() + 2048, 952), 0);
    iso_close(d);

    // A second replacement moves the record again; an overlapping patch
    // of other bytes of the record is refused.
    ASSERT_EQ(psx_mod_replace_disc_file("DIR/FILE.BIN", data.data(), 10, &lba), 1);
    EXPECT_EQ(lba, stock_sectors + 2);
    EXPECT_EQ(mods().directory_patches.size(), 1u);
    // Moved by one byte, the patch covers part of the record's fields without matching them, which
    // is what the next call must refuse. The failed call also sets the LBA to 0.
    mods().directory_patches[0].offset += 1;
    EXPECT_EQ(psx_mod_replace_disc_file("DIR/FILE.BIN", data.data(), 10, &lba), 0);
    EXPECT_EQ(lba, 0u);
    // Outside activation nothing is replaced.
    mods().activating = false;
    EXPECT_EQ(psx_mod_replace_disc_file("OTHER.TXT", data.data(), 10, &lba), 0);
}

// A long read tells the host's watchdog it is alive: before every 2 MiB it
// reads and once at the end; a size query reads nothing and tells nothing.
int s_keep_alives;
void count_keep_alive() { s_keep_alives++; }

TEST_F(ModDisc, ADiscFileReadCallsTheKeepAliveHookEvery2MiBAndAtTheEnd) {
    constexpr uint32_t MiB = 1u << 20;
    // The expected count is the number of 2 MiB pieces, rounded up, plus one for the end: 5 MiB
    // makes 3 pieces and 4 calls, while one byte over 2 MiB makes 2 pieces and 3 calls.
    const struct Case {
        const char *name;
        uint32_t size;
        int calls;
    } cases[] = {{"ONE.BIN", 1, 2}, {"TWO.BIN", 2 * MiB, 2}, {"TWOP.BIN", 2 * MiB + 1, 3}, {"FIVE.BIN", 5 * MiB, 4}};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const Case &c : cases) files.push_back({c.name, std::vector<uint8_t>(c.size, uint8_t(c.size))});
    mods().initialised = true;
    mods().stock_disc_path = iso(files);
    mod_runtime_set_progress_hook(count_keep_alive);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buf(c.size);
        uint32_t size = 0;
        s_keep_alives = 0;
        // A null buffer with capacity 0 asks for the size only, so the counter must still be 0
        // afterwards.
        ASSERT_EQ(psx_mod_read_disc_file(c.name, nullptr, 0, &size), 1);
        EXPECT_EQ(s_keep_alives, 0);
        ASSERT_EQ(psx_mod_read_disc_file(c.name, buf.data(), c.size, &size), 1);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(s_keep_alives, c.calls);
        EXPECT_EQ(buf.back(), uint8_t(c.size));
    }
    // Removed, the hook is called no more.
    mod_runtime_set_progress_hook(nullptr);
    s_keep_alives = 0;
    std::vector<uint8_t> buf(1);
    uint32_t size = 0;
    ASSERT_EQ(psx_mod_read_disc_file("ONE.BIN", buf.data(), 1, &size), 1);
    EXPECT_EQ(s_keep_alives, 0);
}

TEST_F(ModDisc, DiscFileReadsAndLookupsFollowTheIsoRules) {
    std::vector<uint8_t> content(5000);
    // Mixing in the high byte makes successive 256-byte runs differ, so a shifted or repeated
    // block shows.
    for (size_t i = 0; i < content.size(); i++) content[i] = uint8_t(i ^ (i >> 8));
    const fs::path disc = iso({{"SUB/DATA.BIN", content}});
    mods().initialised = true;
    mods().stock_disc_path = disc;
    uint32_t size = 7;
    std::vector<uint8_t> buf(5000);
    // Size queries need both a null buffer and capacity 0; null with any capacity is an error.
    // Failing cases expect the size to become 0, not the 5000 that was nearly read.
    struct Case {
        const char *what;
        const char *path;
        void *dst;
        uint32_t capacity;
        int result;
        uint32_t size;
    } cases[] = {
        {"a size query", "sub/data.bin", nullptr, 0, 1, 5000},
        {"no buffer with a capacity", "sub/data.bin", nullptr, 1, 0, 0},
        {"one byte short", "SUB\\DATA.BIN", buf.data(), 4999, 0, 0},
        {"exactly the size", "SUB/DATA.BIN", buf.data(), 5000, 1, 5000},
        {"a directory", "SUB", buf.data(), 5000, 0, 0},
        {"below a file", "SUB/DATA.BIN/X", buf.data(), 5000, 0, 0},
        {"missing", "NONE.BIN", buf.data(), 5000, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A value no case expects, so a call that leaves the size untouched is noticed.
        size = 7;
        EXPECT_EQ(psx_mod_read_disc_file(c.path, c.dst, c.capacity, &size), c.result);
        EXPECT_EQ(size, c.size);
    }
    // The last three cases fail after the buffer was filled, so this also shows that a failed
    // lookup writes nothing into it.
    EXPECT_EQ(buf, content);
    std::vector<uint8_t> sectors;
    uint32_t lba = 0;
    std::string error;
    // The second argument limits the file size, and 0 sets no limit: 5000 is refused under 4000
    // below but accepted with 0 in the batch.
    EXPECT_EQ(mod_runtime_read_disc_file_sectors("NONE.BIN", 0, sectors, lba, size, &error), 0);
    EXPECT_EQ(error, "NONE.BIN: not found on the disc");
    EXPECT_EQ(mod_runtime_read_disc_file_sectors("SUB/DATA.BIN", 4000, sectors, lba, size, &error), 0);
    EXPECT_EQ(error, "SUB/DATA.BIN: unsupported size 5000");
    {
        // While this object lives, reads share one open reader; the end of the block must release
        // it, as checked right after.
        ModDiscReadSession batch;
        ASSERT_EQ(mod_runtime_read_disc_file_sectors("SUB/DATA.BIN", 0, sectors, lba, size, &error), 1) << error;
        PS1::ISOReader *cached = mod_disc_read_session_state().reader.get();
        ASSERT_NE(cached, nullptr);
        ASSERT_EQ(mod_runtime_read_disc_file_sectors("SUB/DATA.BIN", 0, sectors, lba, size, &error), 1) << error;
        EXPECT_EQ(mod_disc_read_session_state().reader.get(), cached) << "one reader for the batch";
    }
    EXPECT_EQ(mod_disc_read_session_state().reader, nullptr);
    // Whole sectors come back: 5000 bytes fill three, 6144 bytes, and the file's real length is
    // given separately in size. The bytes after it are the disc's zero padding.
    EXPECT_EQ(sectors.size(), 3u * 2048);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), sectors.begin()));
    EXPECT_EQ(sectors[5000], 0);
}

TEST_F(ModDisc, AppendedExtentsNeedMatchingSubheaderCopies) {
    const fs::path disc = iso({{"A.BIN", std::vector<uint8_t>(100, 1)}});
    auto body = std::make_shared<std::vector<uint8_t>>(3 * 2336, 0);
    // Sets the same value in both copies of the subheader, which makes the three bodies
    // acceptable.
    for (uint32_t s = 0; s < 3; s++) (*body)[s * 2336 + 2] = (*body)[s * 2336 + 6] = 0x08;
    activate(disc, {{"p", "f", "data", {}, "", "", body}});
    uint32_t lba = 0;
    EXPECT_EQ(psx_mod_append_disc_extent("data", 0, 4, &lba), 0) << "the resource holds three";
    ASSERT_EQ(psx_mod_append_disc_extent("data", 0, 2, &lba), 1);
    const uint32_t first = lba;
    // The offset is in bytes, so 2336 starts at the second body, and two bodies from there end
    // exactly at the resource's end. The sectors follow on from the first extent.
    ASSERT_EQ(psx_mod_append_disc_extent("data", 2336, 2, &lba), 1);
    EXPECT_EQ(lba, first + 2);
    mods().disc_patching_enabled = true;
    // Two extents of two sectors each on top of the stock count.
    EXPECT_EQ(mod_runtime_disc_sector_count(first), first + 4);
    auto broken = std::make_shared<std::vector<uint8_t>>(*body);
    (*broken)[2336 + 5] = 1;
    // Byte 5 of the second body is the copy of byte 1, which is still 0. The call covers that
    // body, so it fails and zeroes the LBA.
    mods().committed.resources[0].data = broken;
    EXPECT_EQ(psx_mod_append_disc_extent("data", 0, 2, &lba), 0);
    EXPECT_EQ(lba, 0u);
}

// A raw Mode 1 disc: the drive's raw read applies raw changes only, while
// the effective reader lays the user-space write over bytes 16 to 2063.
TEST_F(ModDisc, TheEffectiveReaderPatchesTheUserDataOfAMode1Sector) {
    // The track must be built with the same pattern number, 4, as the expected user data below;
    // its 30 sectors include LBA 20.
    const fs::path bin = tmp.write("m1.bin", cd::raw_data_track(0, 30, 4, true));
    const std::vector<uint8_t> user = cd::cooked_pattern(kLba, 4);
    commit({disc_write(ModPatchTarget::disc_user, uint64_t(kLba) * 2048 + 5, {user[5]}, {uint8_t(user[5] ^ 0xFF)})});
    // Only the drive's reads depend on this flag. The effective reader must apply the committed
    // plan without it.
    mods().disc_patching_enabled = false;
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(bin.string())) << reader.GetLastError();
    uint8_t out[2048];
    ASSERT_TRUE(modrt::read_effective_user_sector(reader, kLba, out)) << "effective reads need no enabled drive";
    std::vector<uint8_t> want = user;
    // In this Mode 1 sector the byte lies at raw offset 16 + 5 = 21, where a Form 1 sector would
    // have it at 29.
    want[5] ^= 0xFF;
    EXPECT_EQ(std::vector<uint8_t>(out, out + 2048), want);
}

// The commit's guard check and the drive's raw read agree: in a raw Form 1
// read a user-space guard sees the raw writes and overlays, whichever
// comes first in the plan.
TEST_F(ModDisc, TheCommitChecksUserGuardsAfterTheRawChangesOfTheSector) {
    const fs::path bin = tmp.write("f1.bin", cd::raw_data_track(0, 30, 4, false));
    const std::vector<uint8_t> user = cd::cooked_pattern(kLba, 4);
    // Two addresses of the same byte: 40965 in user space and 47069 in raw space, 24 being where
    // Form 1 user data starts. A raw change there alters what the user guard sees.
    const uint64_t user_at = uint64_t(kLba) * 2048 + 5, raw_at = uint64_t(kLba) * 2352 + 24 + 5;
    Write guard = disc_write(ModPatchTarget::disc_user, user_at, {user[5]}, {0x11});
    // A feature name of its own lets the error show which write was refused; the raw writes keep
    // "f".
    guard.feature = "user";
    const Write raw_over = disc_write(ModPatchTarget::disc_raw, raw_at, {user[5]}, {uint8_t(user[5] ^ 0xFF)});
    // Touches the next byte only, so the guard still matches and the plan is accepted.
    const Write raw_beside = disc_write(ModPatchTarget::disc_raw, raw_at + 1, {user[6]}, {uint8_t(user[6] ^ 0xFF)});
    const Overlay overlay_over = disc_overlay(ModPatchTarget::disc_raw, raw_at, {uint8_t(user[5] ^ 0xFF)});
    const std::string refused = "p/user: disc write does not match the disc at LBA " + std::to_string(kLba) +
                                "+5 (expected-byte guard failed)";
    const struct {
        const char *what;
        std::vector<Write> writes;
        std::vector<Overlay> overlays;
        std::string error;
    } cases[] = {
        {"raw write, then the guarded user write", {raw_over, guard}, {}, refused},
        {"guarded user write, then the raw write", {guard, raw_over}, {}, refused},
        {"raw overlay over the guarded byte", {guard}, {overlay_over}, refused},
        {"raw write beside the guarded byte", {raw_beside, guard}, {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ModResolution plan;
        plan.writes = c.writes;
        plan.overlays = c.overlays;
        std::string error;
        // The check must succeed exactly when the case expects no error text. It opens the disc
        // file itself and needs no committed plan.
        EXPECT_EQ(modrt::check_disc_write_guards(bin, plan, &error), c.error.empty());
        EXPECT_EQ(error, c.error);
        // The drive's raw read of the committed plan says the same.
        commit(c.writes, c.overlays);
        std::vector<uint8_t> sector = cd::mode2_form1_sector(kLba, user.data());
        testing::internal::CaptureStderr();
        mod_runtime_patch_disc_sector(kLba, 1, sector.data(), uint32_t(sector.size()));
        // Ends the capture and drops the text; this test is about the verdict alone.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(mods().disc_plan_rejected, !c.error.empty());
    }
}

// The resolver hands out a pointer into this string, so it must outlive the call and can't be a
// local of the function.
std::string g_roster_path;
const char *roster_path() { return g_roster_path.c_str(); }
int roster_index() { return 2; }
int g_provider_calls;
// Returns disc 2 only while a plugin context is set, and -1 otherwise, so the answer itself tells
// whether the host ran it as its owner.
int disc_two_now(int *out) {
    g_provider_calls++;
    *out = 1;
    return modrt::state().current_plugin ? 2 : -1;
}

TEST_F(ModDisc, TheMountedDiscAndDiscRequestsFollowTheHostAndThePlan) {
    const fs::path stock = tmp.write("stock.iso", {1}), other = tmp.write("other.iso", {2});
    const fs::path derived = tmp.write("derived.bin", {3});
    mods().stock_disc_path = stock;
    mods().derived_disc_path = derived;
    // With no resolver set, a derived disc takes precedence over the stock one.
    EXPECT_EQ(modrt::mounted_disc_path(mods()), derived);
    mod_runtime_set_mounted_disc_resolver(roster_path, roster_index);
    // The added "." spells the stock path differently, so the match has to be made on the file and
    // not on the text.
    g_roster_path = (tmp.path() / "." / "stock.iso").string();
    EXPECT_EQ(modrt::mounted_disc_path(mods()), derived) << "the stock disc of the roster is the derived one";
    g_roster_path = other.string();
    EXPECT_EQ(modrt::mounted_disc_path(mods()), other);
    // An empty roster path means no disc is mounted, and neither the stock nor the derived disc
    // may stand in for it. The index still comes from the resolver.
    g_roster_path.clear();
    EXPECT_TRUE(modrt::mounted_disc_path(mods()).empty());
    EXPECT_EQ(psx_mod_mounted_disc(), 2);

    // A provider outside activation is ignored; inside it is kept, and
    // the host's poll runs it as its owner's code once the game started.
    activate(stock);
    // activate left the plugin context set, so the activating flag alone must make the
    // registration below fail.
    mods().activating = false;
    psx_mod_set_disc_request_provider(disc_two_now);
    fntrace_restore_game_started(1);
    // Starts at a value the provider never writes, so the 0 afterwards shows that the call clears
    // it even with no provider.
    int flags = 5;
    EXPECT_EQ(mod_runtime_disc_request(&flags), 0);
    EXPECT_EQ(flags, 0);
    mods().activating = true;
    psx_mod_set_disc_request_provider(disc_two_now);
    mods().activating = false;
    // With no context set beforehand, the 2 returned below can only come from the runtime setting
    // the owner for the call.
    mods().current_plugin = nullptr;
    EXPECT_EQ(mod_runtime_disc_request(&flags), 2);
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(mods().current_plugin, nullptr) << "the plugin context is put back";
    fntrace_restore_game_started(0);
    EXPECT_EQ(mod_runtime_disc_request(&flags), 0) << "not before the game started";
    // One call in three polls: the first had no provider, and the last came before the game had
    // started.
    EXPECT_EQ(g_provider_calls, 1);
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    psx_mod_set_disc_request_provider(nullptr);
}

TEST_F(ModDisc, WindowsQuotingKeepsEveryArgumentWhole) {
    // Backslashes stay single unless a quote follows, counting the closing one: the path ending in
    // a backslash gets it doubled, or it would escape that quote. For the same reason a backslash
    // and quote become three backslashes and a quote. An empty argument needs its pair of quotes,
    // or it would vanish from the command line.
    const struct {
        const wchar_t *in, *out;
    } cases[] = {
        {L"", L"\"\""},
        {L"C:\\plain\\path.bin", L"C:\\plain\\path.bin"},
        {L"C:\\My Discs\\a.bin", L"\"C:\\My Discs\\a.bin\""},
        {L"C:\\with space\\", L"\"C:\\with space\\\\\""},
        {L"a\\\"b", L"\"a\\\\\\\"b\""},
        {L"tab\there", L"\"tab\there\""},
    };
    for (const auto &c : cases) EXPECT_EQ(quote_windows_argument(c.in), c.out);
}

} // namespace
