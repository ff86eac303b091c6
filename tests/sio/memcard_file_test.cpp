// Memory-card image files: the formatted image, loading with and without a
// trailer, refusal of files that are not cards, atomic publication, path
// limits, rebinding to another folder and the directory summary.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "sio/memcard.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using qvtest::read_file;

// The reference image that other cases compare files with. It comes from memcard_format itself, so
// equality with it shows agreement with the formatter, while the bytes themselves are pinned down
// in CardImage.
Bytes formatted() {
    Bytes img(MEMCARD_IMAGE_BYTES);
    memcard_format(img.data());
    return img;
}

// A formatted card whose directory entry 1 says "in use" and whose first
// save frame carries a marker, so two cards can be told apart.
Bytes card_with_marker(uint8_t marker) {
    Bytes img = formatted();
    // Byte 128 starts frame 1 and 64 * 128 = 8192 starts the save area. The checksum bytes of
    // these two frames are not recomputed, so the image no longer passes the XOR rule; the cases
    // using it compare whole images and depend on imports and loads accepting it as it is.
    img[128] = 0x51;
    img[64 * 128] = marker;
    return img;
}

Bytes slot_image(int slot) {
    Bytes img(MEMCARD_IMAGE_BYTES);
    // A failed export is recorded but does not stop the helper, which then returns a zero-filled
    // image.
    EXPECT_EQ(memcard_export_raw(slot, img.data()), 0);
    return img;
}

std::vector<std::string> names_in(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // The order of a directory_iterator is unspecified, so the names are sorted before they are
    // compared with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

class CardFiles : public qvtest::TempDirTest {
protected:
    // Cards are written as a process without a session writes them: at
    // once, on this thread (a session hands its writes to a thread).
    void SetUp() override {
        qvtest::TempDirTest::SetUp();
        memcard_set_background_writes(0);
        // The codec is set for the whole process. Clearing it both here and in TearDown keeps a
        // case that stops at a failed ASSERT from passing its codec on to the next one.
        memcard_set_extension_codec(nullptr, nullptr);
    }
    void TearDown() override { memcard_set_extension_codec(nullptr, nullptr); }
    // Binds both slots to exact file paths, so no folder is given. The strings a and b have to be
    // locals that live through the call, because the bindings hold pointers into them.
    void bind(const fs::path &p1, const fs::path &p2) {
        std::string a = p1.string(), b = p2.string();
        const MemcardSlotBinding binds[2] = {{a.c_str(), 1}, {b.c_str(), 1}};
        memcard_init_slots(nullptr, binds);
    }
};

TEST(CardImage, FormattedLayoutAndFrameChecksums) {
    Bytes img = formatted();
    EXPECT_EQ(img[0], 0x4D);
    EXPECT_EQ(img[1], 0x43);
    // The header checksum: 0x4D ^ 0x43 = 0x0E, which means the remaining bytes of the frame cancel
    // out.
    EXPECT_EQ(img[127], 0x0E);
    EXPECT_EQ(img[128], 0xA0);
    EXPECT_EQ(img[128 + 8], 0xFF);
    // Equal to byte 0 of the frame, so bytes 1 to 126 must XOR to zero; the 0xFF at byte 8
    // therefore has to be balanced by other bytes.
    EXPECT_EQ(img[128 + 127], 0xA0);
    EXPECT_EQ(img[16 * 128], 0xFF);
    EXPECT_EQ(img[16 * 128 + 127], 0x00);
    EXPECT_EQ(img[36 * 128], 0x00);
    // Frame 63, the last one before the save area at 64 * 128 = 8192, repeats the header frame
    // byte for byte.
    EXPECT_TRUE(std::equal(img.begin(), img.begin() + 128, img.begin() + 63 * 128));
    EXPECT_EQ(img[8192], 0xFF);
    EXPECT_EQ(img.back(), 0xFF);
    // Every frame, directory and save block alike, holds the XOR of its
    // first 127 bytes in byte 127.
    for (uint32_t f = 0; f < MEMCARD_FRAMES; f++) {
        uint8_t x = 0;
        for (uint32_t i = 0; i < 127; i++) x ^= img[f * 128 + i];
        // An ASSERT, so a formatter that breaks the rule everywhere gives one message with the
        // first bad frame instead of one for every frame.
        ASSERT_EQ(img[f * 128 + 127], x) << "frame " << f;
    }
}

TEST_F(CardFiles, SetUpCreatesFormattedCardsInNestedFolders) {
    fs::path dir = tmp.path() / "saves" / "cards";
    // Neither "saves" nor "cards" exists yet, so this also shows that missing parent folders are
    // created on the way.
    memcard_init(dir.c_str());
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"card1.mcd", "card2.mcd"}));
    EXPECT_EQ(read_file(dir / "card1.mcd"), formatted());
    EXPECT_EQ(read_file(dir / "card2.mcd"), formatted());
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(memcard_is_present(1), 1);
    // Slots are 0 and 1; an index outside them is answered as absent.
    EXPECT_EQ(memcard_is_present(2), 0);
}

TEST_F(CardFiles, SectorsRoundTripThroughTheFile) {
    memcard_init(tmp.path().c_str());
    Bytes sector(128);
    // Values run from 0x80 to 0xFF without wrapping, so all 128 bytes differ and a shifted or
    // partly copied sector cannot compare equal.
    for (size_t i = 0; i < sector.size(); i++) sector[i] = static_cast<uint8_t>(0x80 + i);
    // 1023 is the last sector, as 131072 / 128 = 1024. The next two calls step just past the end
    // of the card and past the last slot.
    ASSERT_EQ(memcard_write_sector(1, 1023, sector.data()), 0);
    EXPECT_EQ(memcard_write_sector(1, 1024, sector.data()), -1);
    EXPECT_EQ(memcard_write_sector(2, 0, sector.data()), -1);
    memcard_flush_all();
    EXPECT_EQ(memcard_last_flush_result(1), 0);

    // Initialising again loads the cards from disk, so the read below proves what reached the file
    // and not what was left in memory.
    memcard_init(tmp.path().c_str());
    Bytes back(128);
    ASSERT_EQ(memcard_read_sector(1, 1023, back.data()), 0);
    EXPECT_EQ(back, sector);
    Bytes file = read_file(tmp.file("card2.mcd"));
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), file.begin() + 1023 * 128));

    Bytes imported = card_with_marker(0x42);
    EXPECT_EQ(memcard_import_raw(0, imported.data()), 0);
    // No flush is called in between: an import is in the file when it returns, given that
    // background writes are off.
    EXPECT_EQ(read_file(tmp.file("card1.mcd")), imported);
    EXPECT_EQ(slot_image(0), imported);
}

TEST_F(CardFiles, TrailerIsKeptThroughSectorWrites) {
    Bytes file = formatted();
    const Bytes trailer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    file.insert(file.end(), trailer.begin(), trailer.end());
    // The file has to be in place before memcard_init, which otherwise creates a plain formatted
    // card without a trailer.
    fs::path p = tmp.write("card1.mcd", file);
    memcard_init(tmp.path().c_str());
    ASSERT_EQ(memcard_is_present(0), 1);
    Bytes sector(128, 0x33);
    ASSERT_EQ(memcard_write_sector(0, 100, sector.data()), 0);
    memcard_flush(0);
    ASSERT_EQ(memcard_last_flush_result(0), 0);

    Bytes expected = formatted();
    // Sector 100 covers bytes 12800 to 12927. All other bytes, the ten after the image included,
    // must come back unchanged.
    std::fill(expected.begin() + 100 * 128, expected.begin() + 101 * 128, 0x33);
    expected.insert(expected.end(), trailer.begin(), trailer.end());
    EXPECT_EQ(read_file(p), expected);
}

TEST_F(CardFiles, WrongSizeCardFilesAreRefusedAndLeftUntouched) {
    struct Case {
        const char *name;
        size_t size;
        int present;   // still usable in memory
        const char *said;
    };
    // The cases sit on the outside of both size limits. A file below 131072 bytes leaves the slot
    // empty, while 2 * 131072 + 1 = 262145 bytes, one more than the image plus a trailer of equal
    // size, gives a card that works in memory but may not be saved.
    const Case cases[] = {
        {"empty file", 0, 0, "shorter than a 131072-byte card image"},
        {"one byte short", MEMCARD_IMAGE_BYTES - 1, 0, "shorter than a 131072-byte card image"},
        {"trailer one byte too long", 2 * MEMCARD_IMAGE_BYTES + 1, 1, "never saved over this file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes content(c.size);
        // The content starts with 0 and 13, not with the card's "MC" bytes, so the size decides
        // these cases and the oversized file is still loaded.
        for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<uint8_t>(i * 13);
        fs::path p = tmp.write("card1.mcd", content);
        // Capturing has to start before the bind, since the message is printed while the card is
        // loaded.
        qvtest::StderrCapture err;
        bind(p, tmp.file("card2.mcd"));
        std::string said = err.take();
        EXPECT_EQ(memcard_is_present(0), c.present);
        EXPECT_NE(said.find("quorvalen: memory card " + p.string()), std::string::npos) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;

        Bytes sector(128, 0x77);
        EXPECT_EQ(memcard_write_sector(0, 3, sector.data()), c.present ? 0 : -1);
        // Both ways of flushing are tried, because either one could overwrite the user's file.
        memcard_flush(0);
        memcard_flush_all();
        if (c.present) {
            // -2 means the card is barred from saving, as opposed to -1 for a save that was tried
            // and failed.
            EXPECT_EQ(memcard_last_flush_result(0), -2);
        }
        EXPECT_EQ(read_file(p), content);
    }
}

TEST_F(CardFiles, ExistingCardThatCannotBeOpenedIsNotReplaced) {
    fs::path p = tmp.file("card1.mcd");
    fs::create_symlink("card1.mcd", p); // opens fail with a loop, not "missing"
    qvtest::StderrCapture err;
    memcard_init(tmp.path().c_str());
    std::string said = err.take();
    EXPECT_EQ(memcard_is_present(0), 0);
    // Publishing a new card under this name would have replaced the link by a regular file, so the
    // surviving link shows that nothing was written there.
    EXPECT_TRUE(fs::is_symlink(p));
    EXPECT_NE(said.find("cannot open memory card " + p.string()), std::string::npos) << said;
    EXPECT_EQ(memcard_is_present(1), 1);
}

// Stand-alone codec callbacks. The first two give the verdict on a card being loaded: negative
// refuses it, 0 accepts it.
int reject_all(int, const uint8_t *, const uint8_t *, uint32_t) { return -1; }
int accept_all(int, const uint8_t *, const uint8_t *, uint32_t) { return 0; }
// Writes the trailer to be saved after the image and returns its length in bytes; the two bytes
// here make the saved file two bytes longer than the image.
int save_tag(int, const uint8_t *, uint8_t *out, uint32_t) {
    out[0] = 0xEE;
    out[1] = 0xFF;
    return 2;
}

TEST_F(CardFiles, CodecInstalledAfterLoadBlocksSavingUntilReload) {
    memcard_init(tmp.path().c_str());
    Bytes before = read_file(tmp.file("card1.mcd"));
    // The card in memory was loaded without this codec having seen its file, so saving is barred
    // until a reload lets the codec judge it.
    memcard_set_extension_codec(accept_all, save_tag);
    EXPECT_EQ(memcard_extension_codec_active(), 1);
    Bytes sector(128, 0x11);
    ASSERT_EQ(memcard_write_sector(0, 70, sector.data()), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), -2);
    EXPECT_EQ(read_file(tmp.file("card1.mcd")), before);

    memcard_reload_bound();
    // Written again after the reload, because the barred flush above left the file without this
    // sector.
    ASSERT_EQ(memcard_write_sector(0, 70, sector.data()), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    Bytes after = read_file(tmp.file("card1.mcd"));
    ASSERT_EQ(after.size(), MEMCARD_IMAGE_BYTES + 2);
    EXPECT_EQ(after[70 * 128], 0x11);
    EXPECT_EQ(after[MEMCARD_IMAGE_BYTES], 0xEE);

    // A codec that rejects the card blocks it at load.
    memcard_set_extension_codec(reject_all, save_tag);
    memcard_reload_bound();
    memcard_write_sector(0, 71, sector.data());
    memcard_flush(0);
    // The write result above is not checked; what counts is that the flush answers -2 for a card
    // the codec refused.
    EXPECT_EQ(memcard_last_flush_result(0), -2);
}

TEST_F(CardFiles, OverLongPathsAreRefusedNeverCut) {
    // A deep folder whose 511-byte prefix of the card path would be a
    // creatable file inside it.
    fs::path deep = tmp.path() / std::string(240, 'a') / std::string(240, 'b');
    fs::create_directories(deep);
    fs::path long_card = deep / (std::string(60, 'c') + ".mcd");
    ASSERT_GT(long_card.string().size(), MEMCARD_PATH_MAX);

    qvtest::StderrCapture err;
    bind(long_card, tmp.file("card2.mcd"));
    std::string said = err.take();
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_EQ(memcard_is_present(1), 1);
    EXPECT_NE(said.find("longer than the 511"), std::string::npos) << said;
    EXPECT_NE(said.find(long_card.string()), std::string::npos) << said;
    // An empty folder shows that no file was created under a shortened name.
    EXPECT_TRUE(fs::is_empty(deep));

    const char *bound = nullptr;
    ASSERT_EQ(memcard_rebind_path(1, long_card.c_str()), -1);
    // A refused rebind must leave the old binding in force. The pointer is fetched anew after each
    // rebind instead of being kept across calls.
    memcard_debug_info(1, &bound, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(bound), tmp.file("card2.mcd").string());
    EXPECT_EQ(memcard_rebind_paths(long_card.c_str(), nullptr), -1);
    EXPECT_EQ(memcard_format_file(long_card.c_str()), -1);

    // A folder that leaves no room for "/card1.mcd" is refused whole.
    fs::path long_dir = deep / std::string(40, 'd');
    EXPECT_EQ(memcard_rebind_dir(long_dir.c_str()), -1);
    memcard_debug_info(1, &bound, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(bound), tmp.file("card2.mcd").string());
    EXPECT_TRUE(fs::is_empty(deep));
}

TEST_F(CardFiles, NewCardsArePublishedWhole) {
    memcard_init(tmp.path().c_str());
    // Exactly two names: a temporary file left over from publishing would show up here as a third.
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"card1.mcd", "card2.mcd"}));

    // Formatting over a card replaces the file by a new one: a link to the
    // old file still sees the old card, never a half-written one.
    Bytes old_card = card_with_marker(0x5A);
    fs::path p = tmp.write("spare.mcd", old_card);
    // Both names share one file on disk. Writing in place would change what the link reads,
    // whereas replacing the name leaves the old content to the link.
    fs::create_hard_link(p, tmp.file("spare-link.mcd"));
    EXPECT_EQ(memcard_format_file(p.c_str()), 0);
    EXPECT_EQ(read_file(p), formatted());
    EXPECT_EQ(read_file(tmp.file("spare-link.mcd")), old_card);

    // A publication that fails leaves nothing behind.
    fs::create_directory(tmp.file("a-folder"));
    qvtest::StderrCapture err;
    EXPECT_EQ(memcard_format_file(tmp.file("a-folder").c_str()), -1);
    EXPECT_NE(err.take().find("quorvalen: memory card not saved"), std::string::npos);
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"a-folder", "card1.mcd", "card2.mcd",
                                                              "spare-link.mcd", "spare.mcd"}));
}

TEST_F(CardFiles, RebindDirMovesPresentCards) {
    memcard_init(tmp.path().c_str());
    Bytes a = card_with_marker(0x0A), b = card_with_marker(0x0B);
    memcard_import_raw(0, a.data());
    memcard_import_raw(1, b.data());
    fs::path moved = tmp.path() / "moved";
    // The target folder does not exist beforehand and no flush follows, so the call itself creates
    // it and writes both cards.
    EXPECT_EQ(memcard_rebind_dir(moved.c_str()), 0);
    EXPECT_EQ(read_file(moved / "card1.mcd"), a);
    EXPECT_EQ(read_file(moved / "card2.mcd"), b);
}

TEST_F(CardFiles, RebindDirNeverWritesAnAbsentOrBlockedSlotOverACard) {
    fs::path old_dir = tmp.path() / "old", new_dir = tmp.path() / "new";
    fs::create_directories(old_dir);
    fs::create_directories(new_dir);
    Bytes mine = card_with_marker(0x01), theirs = card_with_marker(0x02);
    fs::path old1 = old_dir / "card1.mcd", short2 = old_dir / "short.mcd";
    // Source files are staged in a folder of their own, so that the old and new folders hold
    // nothing but the files under test.
    qvtest::TempDir scratch;
    {
        std::vector<uint8_t> s(1000, 0x44);
        fs::copy_file(scratch.write("s", s), short2);
        fs::copy_file(scratch.write("m", mine), old1);
        fs::copy_file(scratch.write("t", theirs), new_dir / "card2.mcd");
    }
    // Slot 0 gets a good card. Slot 1 gets a 1000-byte file, too short for a card, and so stays
    // empty.
    bind(old1, short2);
    ASSERT_EQ(memcard_is_present(0), 1);
    ASSERT_EQ(memcard_is_present(1), 0);

    // The empty slot has nothing to move and does not count as a failure: the result is 0 and the
    // card already lying in the new folder stays.
    EXPECT_EQ(memcard_rebind_dir(new_dir.c_str()), 0);
    EXPECT_EQ(read_file(new_dir / "card1.mcd"), mine);
    EXPECT_EQ(read_file(new_dir / "card2.mcd"), theirs);
    EXPECT_EQ(read_file(short2), std::vector<uint8_t>(1000, 0x44));
    // Slot 1 is now bound to a path where a foreign card lies, so a later flush must not write
    // there either.
    memcard_flush_all();
    EXPECT_EQ(read_file(new_dir / "card2.mcd"), theirs);
    // The slot now follows the new folder and finds the card there.
    memcard_reload_bound();
    EXPECT_EQ(memcard_is_present(1), 1);
    EXPECT_EQ(slot_image(1), theirs);

    // A card that may not be saved is not written either, and says so.
    Bytes big = mine;
    // One byte above the largest accepted size, so the card is present but barred from saving.
    big.resize(2 * MEMCARD_IMAGE_BYTES + 1, 0x00);
    fs::path blocked = scratch.write("blocked.mcd", big);
    bind(blocked, short2);
    ASSERT_EQ(memcard_is_present(0), 1);
    fs::path third = tmp.path() / "third";
    fs::create_directories(third);
    fs::copy_file(scratch.write("t2", theirs), third / "card1.mcd");
    // Unlike the empty slot above, this slot holds a card that could not be moved, so the call
    // fails.
    EXPECT_EQ(memcard_rebind_dir(third.c_str()), -1);
    EXPECT_EQ(memcard_last_flush_result(0), -2);
    EXPECT_EQ(read_file(third / "card1.mcd"), theirs);
}

TEST_F(CardFiles, SummaryOfCardFiles) {
    MemcardSummary s;
    // A missing file is an answer, not an error: the call returns 0 with exists cleared and still
    // fills in the 15 blocks. The result -1 is seen for null arguments.
    EXPECT_EQ(memcard_summary_path(tmp.file("missing.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.exists, 0u);
    EXPECT_EQ(s.blocks_total, 15u);
    EXPECT_EQ(memcard_summary_path(nullptr, nullptr), -1);

    Bytes card = formatted();
    // Directory frame n describes block_used[n - 1], so frames 1, 3 and 5 land in entries 0, 2 and
    // 4. Both 0x51 and 0x53 count as used.
    card[1 * 128] = 0x51;
    card[3 * 128] = 0x53;
    card[5 * 128] = 0xA1; // a deleted save is not in use
    EXPECT_EQ(memcard_summary_path(tmp.write("c.mcd", card).c_str(), &s), 0);
    EXPECT_EQ(s.exists, 1u);
    EXPECT_EQ(s.formatted, 1u);
    EXPECT_EQ(s.blocks_used, 2u);
    EXPECT_EQ(s.block_used[0], 1);
    EXPECT_EQ(s.block_used[2], 1);
    EXPECT_EQ(s.block_used[4], 0);
    EXPECT_EQ(s.size, static_cast<int64_t>(MEMCARD_IMAGE_BYTES));
    EXPECT_GT(s.mtime, 0);

    // The same struct is reused, so formatted must be actively reset from 1 to 0.
    EXPECT_EQ(memcard_summary_path(tmp.write("short.mcd", Bytes(100, 0x4D)).c_str(), &s), 0);
    EXPECT_EQ(s.exists, 1u);
    EXPECT_EQ(s.formatted, 0u);
    EXPECT_EQ(s.size, 100);
}

TEST_F(CardFiles, DebugAccessorsStayInsideTheImage) {
    memcard_init(tmp.path().c_str());
    uint8_t head[2] = {};
    // Both start at the opposite of the expected value, so an output the call fails to set is
    // noticed.
    int present = 0, dirty = 1;
    EXPECT_EQ(memcard_debug_info(0, nullptr, head, &present, &dirty), 0);
    EXPECT_EQ(head[0], 0x4D);
    EXPECT_EQ(head[1], 0x43);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(memcard_debug_info(2, nullptr, nullptr, nullptr, nullptr), -1);
    uint8_t buf[16];
    // Sixteen bytes are asked for four bytes before the end, so the read is cut to four. The
    // return value is a count, which is why a bad slot gives 0 and not -1.
    EXPECT_EQ(memcard_debug_read_buffer(0, MEMCARD_IMAGE_BYTES - 4, sizeof buf, buf), 4u);
    EXPECT_EQ(memcard_debug_read_buffer(0, MEMCARD_IMAGE_BYTES, sizeof buf, buf), 0u);
    EXPECT_EQ(memcard_debug_read_buffer(-1, 0, sizeof buf, buf), 0u);
}

} // namespace

namespace {

// With background writes the game's flush returns at once; every write it
// was told about is in the file once the cards are flushed at the end, and
// a file that stops taking writes is said once (stderr and the host's
// news), answered as failing to the game, and named as unsaved.
TEST_F(CardFiles, BackgroundWritesReachTheFileAndAFailingFileIsSaidOnce) {
    memcard_set_background_writes(1);
    memcard_init(tmp.path().c_str());
    Bytes expected = slot_image(0);
    uint8_t sector[MEMCARD_FRAME_BYTES];
    // Sectors 64 to 127 are 64 * 128 = 8192 bytes. Each is filled with its own number, so a lost
    // or misplaced write shows in the comparison.
    for (uint32_t s = 64; s < 128; s++) {
        std::fill(sector, sector + sizeof sector, static_cast<uint8_t>(s));
        ASSERT_EQ(memcard_write_sector(0, s, sector), 0);
        memcard_flush(0);
        // The write may still be under way here; 0 says that no failure is known so far.
        EXPECT_EQ(memcard_last_flush_result(0), 0);
        std::copy(sector, sector + sizeof sector, expected.begin() + s * MEMCARD_FRAME_BYTES);
    }
    // Waits for the writer thread, and before this call the file may lag behind the card in
    // memory.
    memcard_flush_all();
    EXPECT_EQ(read_file(tmp.file("card1.mcd")), expected);
    EXPECT_EQ(memcard_unsaved(0, nullptr, 0), 0);

    // The card's folder is a file: no write can succeed.
    tmp.write("blocked", Bytes{1});
    // Rebinding succeeds although nothing can be written at this path; the failure appears with
    // the first save.
    ASSERT_EQ(memcard_rebind_path(0, tmp.file("blocked/card1.mcd").c_str()), 0);
    qvtest::StderrCapture err;
    int failing_answers = 0;
    for (int i = 0; i < 40; i++) {
        ASSERT_EQ(memcard_write_sector(0, 70, sector), 0);
        memcard_flush(0);
        failing_answers += memcard_last_flush_result(0) != 0;
        // Gives the writer thread time to fail. Early rounds may still be answered with 0, which
        // is why the count below is only required to be above zero.
        usleep(1000);
    }
    memcard_flush_all();
    const std::string said = err.take();
    size_t lines = 0;
    for (size_t at = said.find("quorvalen: memory card 1 not saved: "); at != std::string::npos;
         at = said.find("quorvalen: memory card 1 not saved: ", at + 1))
        lines++;
    EXPECT_EQ(lines, 1u) << said;
    EXPECT_GT(failing_answers, 0) << "the game hears of the failure";
    char why[600];
    EXPECT_EQ(memcard_take_failure_news(0, why, sizeof why), 1);
    EXPECT_NE(std::string(why).find("blocked/card1.mcd"), std::string::npos) << why;
    EXPECT_EQ(memcard_take_failure_news(0, why, sizeof why), 0) << "told once";
    // Taking the news does not settle the matter: the card counts as unsaved until a write gets
    // through.
    EXPECT_EQ(memcard_unsaved(0, why, sizeof why), 1);

    // The folder back: the next write saves the card and says so.
    fs::remove(tmp.file("blocked"));
    fs::create_directory(tmp.file("blocked"));
    qvtest::StderrCapture again;
    ASSERT_EQ(memcard_write_sector(0, 71, sector), 0);
    memcard_flush(0);
    memcard_flush_all();
    EXPECT_NE(again.take().find("quorvalen: memory card 1 saved again to "), std::string::npos);
    EXPECT_EQ(memcard_unsaved(0, nullptr, 0), 0);
    EXPECT_EQ(read_file(tmp.file("blocked/card1.mcd")).size(), MEMCARD_IMAGE_BYTES);
    // The mode applies to the whole process. If a failed ASSERT skips this line, the fixture's
    // SetUp resets it for the next case.
    memcard_set_background_writes(0);
}

} // namespace
