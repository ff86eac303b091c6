// Dirty-RAM decisions, the text-image guard and the page bitmaps.
#include <cstring>
#include <vector>

#include "boot_fixture.h"
#include "core/dirty_ram.h"
#include "core/psx_ram_geometry.h"

namespace {

using qvtest::BootedBus;
using qvtest::ScopedEnv;

// Checks the per-page dirty decision, the bitmap words behind it and the comparison of RAM with a
// registered text image, using guest stores and direct calls on a booted bus. DirtyRam moves the
// bounds in the global g_dirty_ram and asks for decisions; TextGuard builds on it, placing
// patterned bytes in RAM and registering the same bytes as reference. Order matters in the guard
// tests: a differing store sets a page's modified bit, and the next failed native check turns that
// into a diverged page.
class DirtyRam : public BootedBus {
protected:
    void TearDown() override {
        // Both bounds are globals that outlive a test, so a custom floor such as 0x98000 is put
        // back to 0x10000 here.
        g_dirty_ram.overlay_region_floor = 0x10000u;
        g_dirty_ram.text_image_lo = 0x10000u;
    }
};

struct Decision {
    uint32_t address;
    int dirty;
};

// EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the setting and the hex
// address tell the rows apart.
void expect_decisions(const std::vector<Decision> &table, const char *setting) {
    for (const Decision &d : table)
        EXPECT_EQ(dirty_ram_is_dirty(d.address), d.dirty) << setting << std::hex << " at 0x" << d.address;
}

TEST_F(DirtyRam, DecisionsWithTheDefaultFloor) {
    // 0x80010000 loses its segment bits and lands on the floor, 0x10000, so it is dirty without a
    // mark. 0x8000 and 0xFFFC lie below the floor and follow their clear page bits. The scratchpad
    // and the BIOS ROM are not main RAM and answer 0.
    expect_decisions({{0x000A0000u, 1},
                      {0x80010000u, 1},
                      {0x00008000u, 0},
                      {0x0000FFFCu, 0},
                      {0x1F800000u, 0},
                      {0xBFC00000u, 0},
                      {0x00208000u, 0}},
                     "default floor");
    // One byte marks the whole 4 KiB page 8. 0xA0208FFF drops its segment bits and the 2 MiB
    // mirror bit to become 0x8FFF, the last byte of that page; 0x9000 already belongs to page 9.
    psx_write_byte(0x80008000u, 0);
    expect_decisions({{0x00008000u, 1}, {0xA0208FFFu, 1}, {0x00009000u, 0}}, "after a kernel store");
}

TEST_F(DirtyRam, DecisionsWithACustomFloorAndTextRange) {
    // These bounds leave 0x20000 to 0x97FFF to the page bits. RAM from 0x10000 up to the text and
    // from the floor upwards is dirty without a mark, while 0x4000 is kernel area and needs one.
    g_dirty_ram.overlay_region_floor = 0x98000u;
    g_dirty_ram.text_image_lo = 0x20000u;
    expect_decisions({{0x00010000u, 1},
                      {0x0001FFFCu, 1},
                      {0x80020000u, 0},
                      {0x00097FFCu, 0},
                      {0x00098000u, 1},
                      {0x001FFFFCu, 1},
                      {0x00004000u, 0}},
                     "custom floor");
    // Four bytes are enough to mark page 0x30 up to 0x30FFF.
    dirty_ram_mark_executable_range(0x00030000u, 4);
    expect_decisions({{0x00030FFCu, 1}, {0x00031000u, 0}}, "after marking");

    {
        // The window covers 0x30000 up to, but not including, 0x5B000. Page 0x30 was marked above,
        // so 0x5AFFF is the row that proves the window. The variable takes effect after boot, for
        // as long as the scope lasts.
        ScopedEnv shell("PSX_SHELLWIN_INTERP", "1");
        expect_decisions({{0x0002FFFCu, 0}, {0x00030000u, 1}, {0x0005AFFFu, 1}, {0x0005B000u, 0}},
                         "shell window");
    }
    {
        // 0x20000 is a clean text page and turns dirty by the variable alone; 0xF000 is below
        // 0x10000 and has to wait for the store.
        ScopedEnv force("PSX_FORCE_INTERP", "yes");
        expect_decisions({{0x00010000u, 1}, {0x00020000u, 1}, {0x0000F000u, 0}}, "forced interpretation");
        psx_write_word(0x0000F000u, 0);
        EXPECT_EQ(dirty_ram_is_dirty(0x0000F000u), 1) << "the kernel area still follows its page bits";
    }
    {
        // The value counts, not the mere presence of the variable: "0" leaves the clean text page
        // native.
        ScopedEnv force("PSX_FORCE_INTERP", "0");
        EXPECT_EQ(dirty_ram_is_dirty(0x00020000u), 0);
    }
}

TEST_F(DirtyRam, ImageBaselineClearsOnlyTheTextPages) {
    dirty_ram_mark_executable_range(0x00008000u, 4);
    // 0x80000 bytes are 0x80 pages, 0x20 to 0x9F, which fill bitmap words 1 to 4.
    dirty_ram_mark_executable_range(0x00020000u, 0x80000u);
    dirty_ram_clear_image_baseline();
    EXPECT_EQ(dirty_ram_get_bitmap_word(1), 0xFFFFFFFFu) << "the default floor keeps everything";

    // Now pages 0x21 to 0x97 are the ones to clear. Page 0x20 is bit 0 of word 1, and pages 0x98
    // to 0x9F are the top eight bits of word 4.
    g_dirty_ram.overlay_region_floor = 0x98000u;
    g_dirty_ram.text_image_lo = 0x21000u;
    // Marking a range bumps code_gen, but clearing the baseline must leave it alone.
    uint32_t gen = g_dirty_ram.code_gen;
    dirty_ram_clear_image_baseline();
    EXPECT_EQ(dirty_ram_get_bitmap(), 1u << 8) << "kernel pages stay";
    EXPECT_EQ(dirty_ram_get_bitmap_word(1), 0x1u) << "page 0x20 lies below the text";
    EXPECT_EQ(dirty_ram_get_bitmap_word(2), 0u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(4), 0xFF000000u) << "pages 0x98 and up stay";
    EXPECT_EQ(g_dirty_ram.code_gen, gen);
}

TEST_F(DirtyRam, RangesClipAtTheEndOfRam) {
    struct Case {
        const char *what;
        uint32_t address;
        uint32_t length;
        uint32_t word15;
        uint32_t word16;
        bool bumps;
    };
    // Word 15 holds pages 0x1E0 to 0x1FF, so page 0x1FF is bit 31. In the third row 0x1FE001 +
    // 0x1000 ends on byte 0x1FF000, which brings in a second page and gives 0xC0000000. Word 16
    // would show marks that ran past 2 MiB.
    const Case cases[] = {
        {"crosses the end of 2 MiB", 0x001FF000u, 0x3000u, 0x80000000u, 0, true},
        {"length overflows", 0x001FFFF0u, 0xFFFFFFFFu, 0x80000000u, 0, true},
        {"last two pages", 0x001FE001u, 0x1000u, 0xC0000000u, 0, true},
        {"a mirror marks the copy it lands in", 0x003FF000u, 4, 0x80000000u, 0, true},
        {"starts past the RAM window", 0x00800000u, 4, 0, 0, false},
        {"zero length", 0x001FF000u, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        // A fresh boot empties the bitmap for the row. The generation is read afterwards, since
        // the boot reset changes it too.
        boot();
        uint32_t gen = g_dirty_ram.code_gen;
        dirty_ram_mark_executable_range(c.address, c.length);
        EXPECT_EQ(dirty_ram_get_bitmap_word(15), c.word15) << c.what;
        EXPECT_EQ(dirty_ram_get_bitmap_word(16), c.word16) << c.what;
        EXPECT_EQ(g_dirty_ram.code_gen - gen, c.bumps ? 1u : 0u) << c.what;
    }
}

TEST_F(DirtyRam, BitmapWordsFollowTheRamSize) {
    // 2 MiB is 512 pages of 4 KiB, at 32 pages a word.
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
    // Twenty words are too many for 2 MiB (16) and too few for 8 MiB (64), so one buffer tests
    // both the cut and the zero fill.
    std::vector<uint32_t> words(20, 0xA5A5A5A5u);
    uint32_t gen = g_dirty_ram.code_gen;
    dirty_ram_set_bitmap_words(words.data(), 20);
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0xA5A5A5A5u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u) << "only the words of 2 MiB are taken";
    EXPECT_EQ(dirty_ram_get_bitmap_word(64), 0u);
    EXPECT_EQ(g_dirty_ram.code_gen, gen + 1);
    dirty_ram_set_bitmap_words(nullptr, 5);
    EXPECT_EQ(dirty_ram_get_bitmap(), 0u) << "no words: cleared";

    psx_mod_set_main_ram_8mb(1);
    // The new RAM size is checked after a boot, which gives 2048 pages in 64 words.
    boot();
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 64u);
    dirty_ram_set_bitmap_words(words.data(), 20);
    EXPECT_EQ(dirty_ram_get_bitmap_word(19), 0xA5A5A5A5u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(20), 0u);
    gen = g_dirty_ram.code_gen;
    dirty_ram_reset_for_boot();
    EXPECT_EQ(dirty_ram_get_bitmap_word(0), 0u);
    EXPECT_EQ(g_dirty_ram.code_gen, gen + 1);
}

// The game's text at 0x20000..0x23000, recompiled from these bytes.
class TextGuard : public DirtyRam {
protected:
    static constexpr uint32_t kLo = 0x20000u;
    static constexpr uint32_t kSize = 0x3000u;

    void SetUp() override {
        DirtyRam::SetUp();
        // The floor sits right at the end of the text, 0x23000: inside the text the comparison can
        // decide, and from there up RAM is dirty by address.
        g_dirty_ram.overlay_region_floor = kLo + kSize;
        g_dirty_ram.text_image_lo = kLo;
        image.resize(kSize);
        // The step of 7 is odd, so 256 neighbouring bytes all differ; the pattern then repeats.
        // Offset 0x100 holds 03 0A 11 18.
        for (uint32_t i = 0; i < kSize; i++) image[i] = uint8_t(i * 7 + 3);
        // The direct copy goes around the store path, so RAM equals the reference with no page
        // marked as modified.
        std::memcpy(memory_get_ram_ptr() + kLo, image.data(), kSize);
        dirty_ram_register_text_image(kLo, image.data(), kSize);
    }
    // p is a physical address from kLo up, with four bytes left in the image. The bytes are taken
    // in host order, as a guest word on a little-endian host: 0x20100 gives 0x18110A03.
    static uint32_t image_word(const std::vector<uint8_t> &img, uint32_t p) {
        uint32_t w;
        std::memcpy(&w, &img[p - kLo], 4);
        return w;
    }
    // Page 0x22 is 34, hence word 1, bit 2.
    static uint32_t modified(uint32_t page) {
        return (dirty_ram_text_modified_bitmap_word(page >> 5) >> (page & 31)) & 1u;
    }
    static uint32_t diverged(uint32_t page) {
        return (dirty_ram_text_diverged_bitmap_word(page >> 5) >> (page & 31)) & 1u;
    }
    std::vector<uint8_t> image;
};

TEST_F(TextGuard, IdenticalStoresKeepNativeCodeAndChangedBytesDivergeThePage) {
    ASSERT_EQ(dirty_ram_text_image_registered(), 1);
    EXPECT_EQ(dirty_ram_text_native_ok(0x20100u), 1);

    psx_write_word(0x80020100u, image_word(image, 0x20100u));
    psx_write_byte(0x80020104u, image[0x104]);
    EXPECT_EQ(modified(0x20), 0u) << "same bytes written back";
    EXPECT_EQ(dirty_ram_text_native_ok(0x20100u), 1);

    psx_write_half(0x80020102u, 0xFFFFu);
    EXPECT_EQ(modified(0x20), 1u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x20000u), 1) << "the 256 bytes from 0x20000 end before the change";
    // This failed check, not the store, makes the page diverged. That is why 0x20000 passed just
    // before and is refused below although its own bytes never changed.
    EXPECT_EQ(dirty_ram_text_native_ok(0x20100u), 0);
    EXPECT_EQ(diverged(0x20), 1u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x20800u), 0) << "a diverged page refuses without comparing";
    EXPECT_EQ(dirty_ram_text_native_ok(0x20000u), 0);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    // The refusals so far are 0x20100, 0x20800 and 0x20000.
    EXPECT_EQ(dirty_ram_text_native_blocked(), 3u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x21000u), 1) << "other pages are untouched";
    EXPECT_EQ(dirty_ram_text_native_ok(0x23000u), 0) << "past the text the dirty decision rules: above the floor";
}

TEST_F(TextGuard, RestoredBytesPassAgain) {
    // No native check runs while the word differs, so the page does not become diverged and can
    // pass once the bytes are back.
    psx_write_word(0x80021100u, 0);
    ASSERT_EQ(modified(0x21), 1u);
    psx_write_word(0x80021100u, image_word(image, 0x21100u));
    EXPECT_EQ(modified(0x21), 1u) << "the modified bit stays";
    EXPECT_EQ(dirty_ram_text_native_ok(0x21100u), 1) << "but the comparison is equal";
    EXPECT_EQ(diverged(0x21), 0u);

    dirty_ram_mark_executable_range(0x22000u, 4);
    EXPECT_EQ(dirty_ram_text_native_ok(0x22000u), 1) << "a dirty page with reference bytes passes";
    // The poke changes RAM without setting the modified bit, so the dirty mark from above is what
    // brings about the comparison.
    poke_ram_word(0x22010u, ~image_word(image, 0x22010u));
    EXPECT_EQ(dirty_ram_text_native_ok(0x22000u), 0) << "a dirty page is compared even unmodified";
}

TEST_F(TextGuard, BlessAcceptsNewBytesWithoutTouchingTheCallersBuffer) {
    const std::vector<uint8_t> original = image;
    psx_write_word(0x80020100u, 0xDEADBEEFu);
    ASSERT_EQ(dirty_ram_text_native_ok(0x20100u), 0);

    const uint8_t *ram = memory_get_ram_ptr();
    // The range 0x200F0 to 0x2010F encloses the changed word. Accepting it updates the guard's
    // reference and lifts the page's diverged state.
    dirty_ram_text_bless(0x200F0u, ram + 0x200F0u, 0x20);
    EXPECT_EQ(diverged(0x20), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x20100u), 1);
    EXPECT_EQ(image, original) << "the registered buffer is the caller's";

    image[0x200] ^= 0xFFu;    // the caller reuses its buffer
    psx_write_word(0x80020200u, image_word(image, 0x20200u));
    EXPECT_EQ(dirty_ram_text_native_ok(0x20200u), 0) << "the guard compares with its own copy";

    // 0x1FF00 + 0x400 ends at 0x20300; the part from 0x20000 up is still accepted, and it includes
    // the word at 0x20200.
    dirty_ram_text_bless(0x1FF00u, ram + 0x1FF00u, 0x400);    // reaches below the text
    EXPECT_EQ(dirty_ram_text_native_ok(0x20200u), 1);
    // A null source and a range outside the text must simply return; there is nothing to assert
    // afterwards.
    dirty_ram_text_bless(0x20200u, nullptr, 4);
    dirty_ram_text_bless(0x30000u, ram + 0x30000u, 4);
}

TEST_F(TextGuard, BlessOfEqualBytesKeepsTheVerdict) {
    psx_write_word(0x80020100u, 0xDEADBEEFu);
    ASSERT_EQ(dirty_ram_text_native_ok(0x20100u), 0);
    // These bytes already equal the reference, so the call gives no reason to judge the page anew.
    dirty_ram_text_bless(0x20800u, image.data() + 0x800, 4);
    EXPECT_EQ(diverged(0x20), 1u) << "nothing new accepted: the page stays diverged";
}

TEST_F(TextGuard, RangeChecksCompareWholeRangesAndRecordTheMismatch) {
    // The list holds pairs of address and length, and the count passed along is in pairs, not
    // words.
    const uint32_t clean[] = {0x80020000u, 0x100u, 0x00022000u, 0x1000u};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(clean, 2), 1);

    // The byte lies 0xF80 into the second range, far beyond the 256 bytes a single-address check
    // compares.
    psx_write_byte(0x80022F80u, uint8_t(~image[0x2F80]));
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(clean, 2), 0);
    uint64_t mismatches = 0;
    uint32_t last[5] = {};
    dirty_ram_text_exact_mismatch_stats(&mismatches, last);
    EXPECT_EQ(mismatches, 1u);
    // The record holds the range's start and length, the first differing address, then the RAM
    // byte (0x7C) and the reference byte (0x83).
    EXPECT_EQ(last[0], 0x22000u);
    EXPECT_EQ(last[1], 0x1000u);
    EXPECT_EQ(last[2], 0x22F80u);
    EXPECT_EQ(last[3], uint32_t(uint8_t(~image[0x2F80])));
    EXPECT_EQ(last[4], image[0x2F80]);
    EXPECT_EQ(diverged(0x22), 0u) << "range checks mark nothing diverged";

    struct Case {
        const char *what;
        std::vector<uint32_t> pairs;
    };
    // A range must lie wholly inside 0x20000 to 0x22FFF: 0x22FFC + 8 ends at 0x23004 and is
    // refused. One bad pair refuses the list, and the refusal counts once per call.
    const Case refused[] = {
        {"zero length", {0x20000u, 0}},
        {"starts below the text", {0x1FFFCu, 8}},
        {"ends past the text", {0x22FFCu, 8}},
        {"second range outside", {0x20000u, 4, 0x40000u, 4}},
    };
    for (const Case &c : refused) {
        uint64_t blocked = dirty_ram_text_native_blocked();
        EXPECT_EQ(dirty_ram_text_native_ok_ranges(c.pairs.data(), uint32_t(c.pairs.size() / 2)), 0) << c.what;
        EXPECT_EQ(dirty_ram_text_native_blocked(), blocked + 1) << c.what;
    }
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(nullptr, 1), 0);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(clean, 0), 0);
    dirty_ram_text_exact_mismatch_stats(nullptr, nullptr);

    // The first range still matches its reference, so the refusals below come from the variable.
    ScopedEnv force("PSX_FORCE_INTERP", "1");
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(clean, 1), 0);
    EXPECT_EQ(dirty_ram_text_native_ok(0x20000u), 0);
}

TEST_F(TextGuard, RestoreRecomputesModifiedPagesFromRam) {
    psx_write_word(0x80020100u, 0xDEADBEEFu);
    ASSERT_EQ(dirty_ram_text_native_ok(0x20100u), 0);
    // A state load puts back the reference at 0x20100 and changes 0x22000.
    std::memcpy(memory_get_ram_ptr() + 0x20100u, image.data() + 0x100, 4);
    poke_ram_word(0x22000u, 0);

    // The recomputation works in both directions: page 0x20 loses its modified and diverged state,
    // and page 0x22 becomes modified although no guest store touched it.
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(modified(0x20), 0u);
    EXPECT_EQ(diverged(0x20), 0u);
    EXPECT_EQ(modified(0x22), 1u);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x20100u), 1);
    EXPECT_EQ(dirty_ram_text_native_ok(0x22000u), 0);
}

TEST_F(TextGuard, RegistrationIgnoresUnusableImagesAndResetsVerdicts) {
    psx_write_word(0x80020100u, 0xDEADBEEFu);
    ASSERT_EQ(dirty_ram_text_native_ok(0x20100u), 0);
    // Null data, zero size and a start at the end of 2 MiB are dropped before the old reference or
    // its verdicts are touched.
    dirty_ram_register_text_image(kLo, nullptr, kSize);
    dirty_ram_register_text_image(kLo, image.data(), 0);
    dirty_ram_register_text_image(0x200000u, image.data(), kSize);
    EXPECT_EQ(diverged(0x20), 1u) << "ignored registrations change nothing";

    std::vector<uint8_t> tail(0x2000, 0);
    // 0x2000 bytes from 0x1FF000 would end at 0x201000, so half of them fit. A usable image
    // replaces the old one and starts with clear verdicts and a zero refusal count.
    dirty_ram_register_text_image(0x1FF000u, tail.data(), uint32_t(tail.size()));
    EXPECT_EQ(diverged(0x20), 0u);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x1FFFF0u), 1) << "clipped to the end of RAM";
    // RAM still holds 0xDEADBEEF here, but no reference covers the address any more.
    EXPECT_EQ(dirty_ram_text_native_ok(0x20100u), 1) << "outside the new reference: the clean page decides";
}

} // namespace
