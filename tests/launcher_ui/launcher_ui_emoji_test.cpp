// Colour emoji in launcher text: the scanner's sequences, the display form
// and its restore through the sprite registry, the input line's edit step,
// the FreeType renderer on the system's Noto Color Emoji, the flag sheet on
// a generated picture, the atlas after the font build, and hostile text.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/ui/ui_emoji.h"
#include "launcher/ui/ui_emoji_ft.h"
#include "launcher/ui/ui_items.h"
#include "launcher_ui/ui_harness.h"
#include "platform/png_write.h"

namespace {

namespace fs = std::filesystem;

const std::string kGrin = "\xF0\x9F\x98\x80";              // U+1F600
const std::string kJapan = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"; // J P regional indicators
// U+200D, the zero width joiner: between two emoji it makes them one sequence.
const std::string kZwj = "\xE2\x80\x8D";
// U+FE0F, the variation selector that asks for the emoji form of a character that is otherwise
// text, such as the heavy heart.
const std::string kVs16 = "\xEF\xB8\x8F";
// Man, joiner, woman, joiner, girl: 4 + 3 + 4 + 3 + 4 = 18 bytes in one sequence.
const std::string kFamily = "\xF0\x9F\x91\xA8" + kZwj + "\xF0\x9F\x91\xA9" + kZwj + "\xF0\x9F\x91\xA7";

const char *const kNotoFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// Points the renderer at a font that is not there for one case, and back
// at the system's font after it, so the cases after it still draw.
struct MissingFont {
    MissingFont() { ui::emoji_ft_set_font_for_test("/nonexistent/NotoColorEmoji.ttf"); }
    // Sets the fixed system path, not the path that was in use before, so two of these must not be
    // nested.
    ~MissingFont() { ui::emoji_ft_set_font_for_test(kNotoFont); }
    // A copy's destructor would bring the system font back while the case still counts on the
    // missing one.
    MissingFont(const MissingFont &) = delete;
    MissingFont &operator=(const MissingFont &) = delete;
};

// One regional indicator from a capital letter. Only the last UTF-8 byte varies: 'J' is 9 past
// 'A', so 0xA6 + 9 = 0xAF, and 'Z' gives 0xBF, the highest continuation byte. Anything outside 'A'
// to 'Z' would not give an indicator.
std::string ri(char letter) {
    std::string s = "\xF0\x9F\x87";
    s += char(0xA6 + (letter - 'A'));
    return s;
}

// Every sequence the scanner finds, as (position, length) pairs.
std::vector<std::pair<size_t, size_t>> scan_all(const std::string &s) {
    std::vector<std::pair<size_t, size_t>> found;
    size_t at = 0, pos = 0, len = 0;
    while (recomp_emoji_scan(s.data(), s.size(), at, &pos, &len)) {
        found.emplace_back(pos, len);
        // Positions count from the start of the whole string, so the next scan begins right behind
        // the last find. The loop ends only because a find has a length above zero.
        at = pos + len;
    }
    return found;
}

// Every case starts with an empty registry, no flag sheet and the
// renderer not yet asked, as a fresh process does.
class EmojiCase : public ::testing::Test {
protected:
    // The registry and the renderers' state outlive a case, so both are reset on either side of
    // it: before, against what ran earlier, and after, so that no sprite or flag sheet is left
    // behind.
    void SetUp() override {
        ui::emoji_reset_for_test();
        ui::emoji_renderers_reset_for_test();
    }
    void TearDown() override {
        ui::emoji_reset_for_test();
        ui::emoji_renderers_reset_for_test();
    }
};
using LauncherUiEmojiAtlas = EmojiCase;
using LauncherUiEmojiDisplay = EmojiCase;
using LauncherUiEmojiFlag = EmojiCase;
using LauncherUiEmojiFlags = EmojiCase;
using LauncherUiEmojiHostile = EmojiCase;
using LauncherUiEmojiInput = EmojiCase;
using LauncherUiEmojiRender = EmojiCase;
using LauncherUiEmojiScan = EmojiCase;

// A ready sprite registered by hand (a 1 x 1 picture), for the display and
// restore rules without a renderer.
void add_sprite(const std::string &seq) {
    ui::EmojiSprite sp;
    sp.sequence = seq;
    // The private character is the base plus the sprite's index, so the order of add_sprite calls
    // decides which pua(n) a sequence gets.
    sp.codepoint = ui::kEmojiSpriteBase + uint32_t(ui::emoji_registry().sprites.size());
    sp.width = sp.height = 1;
    sp.pixels = {1, 2, 3, 255};
    sp.ready = true;
    // The lookup must hold the index the sprite is about to take, so it is filled before
    // push_back: size() is that index only until then.
    ui::emoji_registry().lookup.emplace(seq, int(ui::emoji_registry().sprites.size()));
    ui::emoji_registry().sprites.push_back(sp);
}

// The private character of sprite number index, as three UTF-8 bytes. This form is right for code
// points 0x800 to 0xFFFF only. U+E123, for example, gives 0xEE, 0x84, 0xA3.
std::string pua(uint32_t index) {
    const uint32_t cp = ui::kEmojiSpriteBase + index;
    return {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
}

// The display form of s in an output of cap bytes, terminator included, so at most cap - 1 bytes
// come back. cap must be at least 1, since the result is read up to its terminator.
std::string display(const std::string &s, size_t cap = 1024) {
    std::vector<char> out(cap);
    ui::emoji_display(s.c_str(), out.data(), cap);
    return out.data();
}

// The way back from the display form. Text grows here: the 3 bytes of a flag's private character
// turn into 8 again, so the buffer has to be sized for the restored text and not for the input.
std::string restore(const std::string &s) {
    char out[1024];
    ui::emoji_restore(s.c_str(), out);
    return out;
}

TEST_F(LauncherUiEmojiScan, FindsTheSequencesOfEachRule) {
    struct Case {
        const char *what;
        std::string text;
        // Byte offsets and byte lengths, not characters: a flag with a lone indicator behind it is
        // {0, 8} and {8, 4}, and the England flag is 4 bytes plus six tags of 4 each, 28 in all.
        std::vector<std::pair<size_t, size_t>> want;
    } cases[] = {
        {"one regional indicator", "a" + ri('J'), {{1, 4}}},
        {"two make one flag", kJapan, {{0, 8}}},
        {"three: a flag and a lone indicator", kJapan + ri('X'), {{0, 8}, {8, 4}}},
        {"# with the keycap mark", "#\xE2\x83\xA3", {{0, 4}}},
        {"# with FE0F and the keycap mark", "#" + kVs16 + "\xE2\x83\xA3", {{0, 7}}},
        {"# with FE0F alone", "#" + kVs16, {}},
        {"a digit alone", "7", {}},
        {"heavy heart alone", "\xE2\x9D\xA4", {}},
        {"heavy heart with FE0F", "\xE2\x9D\xA4" + kVs16, {{0, 6}}},
        {"a joined family is one sequence", kFamily + "!", {{0, kFamily.size()}}},
        {"a trailing joiner stays text", kGrin + kZwj, {{0, 4}}},
        {"a lone joiner", kZwj + kZwj, {}},
        {"thumbs up with a skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", {{0, 8}}},
        {"a skin tone alone", "x\xF0\x9F\x8F\xBD", {{1, 4}}},
        {"two skin tones are two elements", "\xF0\x9F\x8F\xBB\xF0\x9F\x8F\xBF", {{0, 4}, {4, 4}}},
        // England's flag: black flag, tags g b e n g, cancel tag.
        {"a tag sequence with its cancel tag",
         "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF",
         {{0, 28}}},
        {"tags without the cancel tag are left out", "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2", {{0, 4}}},
        {"invalid bytes are skipped one at a time", "\xFF\xF0\x9F\x98" + kGrin, {{4, 4}}},
        {"plain text", "hello, world", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(scan_all(c.text), c.want) << c.what;
    size_t pos = 0, len = 0;
    // A null text or a null result pointer is answered with 0, the same as "nothing found".
    EXPECT_EQ(recomp_emoji_scan(nullptr, 4, 0, &pos, &len), 0);
    EXPECT_EQ(recomp_emoji_scan(kGrin.data(), 4, 0, nullptr, &len), 0);
}

TEST_F(LauncherUiEmojiDisplay, EachKnownSequenceBecomesOnePrivateCharacterAndComesBack) {
    ui::emoji_reset_for_test();
    // The glyph size has to be set before display is called, as a size of 0 turns the replacement
    // off.
    ui::emoji_registry().px = 18;
    add_sprite(kGrin);
    add_sprite(kJapan);
    const std::string text = "hi " + kGrin + " from " + kJapan + "!";
    const std::string shown = display(text);
    // The 22 bytes of the text shrink to 16: the face goes from 4 bytes to 3 and the flag from 8
    // to 3.
    EXPECT_EQ(shown, "hi " + pua(0) + " from " + pua(1) + "!");
    EXPECT_EQ(restore(shown), text);
    // A private character beyond the registry is someone's own text.
    EXPECT_EQ(restore("a" + pua(2) + "b"), "a" + pua(2) + "b");
    // Without a glyph size, emoji stay text.
    ui::emoji_registry().px = 0;
    // Both sprites are still registered and ready here, so it is the size alone that keeps the
    // emoji as text.
    EXPECT_EQ(display(text), text);
}

TEST_F(LauncherUiEmojiDisplay, TheOutputEndsBeforeAnEmojiThatDoesNotFit) {
    ui::emoji_reset_for_test();
    ui::emoji_registry().px = 18;
    add_sprite(kGrin);
    struct Case {
        size_t capacity;
        std::string want;
    } cases[] = {
        {7, "abc" + pua(0)}, // exactly full: 6 bytes and the terminator
        {6, "abc"},          // the character would take the terminator's place
        {3, "ab"},
        {1, ""},
    };
    // The output stops at the emoji that does not fit and does not skip over it: at capacity 6 the
    // "d" would still have room behind "abc", but it is not written.
    for (const Case &c : cases) EXPECT_EQ(display("abc" + kGrin + "d", c.capacity), c.want) << c.capacity;
    // A cut never splits a character of the text between emoji.
    EXPECT_EQ(display("\xC3\xA9\xC3\xA9", 4), "\xC3\xA9");
}

// Two limits on the registry: 1024 sprites, and 0x800000 bytes (8 MiB) of pictures. The byte limit
// is held against what is stored already, so a sprite that arrives one byte below it is still
// taken and may carry the total past it.
TEST_F(LauncherUiEmojiDisplay, TheRegistryStopsAtItsCaps) {
    struct Case {
        const char *what;
        int sprites;
        uint64_t bytes;
        bool registers;
    } cases[] = {
        {"room left", 1023, 0, true},
        {"1024 sprites", 1024, 0, false},
        {"bytes at the cap", 1, 0x7FFFFF, true},
        {"bytes over the cap", 1, 0x800000, false},
    };
    for (const Case &c : cases) {
        ui::emoji_reset_for_test();
        ui::emoji_registry().px = 18;
        // The made-up names are no emoji, so they fill places without ever matching the face that
        // is displayed below.
        for (int i = 0; i < c.sprites; i++) add_sprite("seq" + std::to_string(i));
        // Written directly, and after the loop, because add_sprite does not count bytes. The limit
        // is reached this way without storing megabytes of pixels.
        ui::emoji_registry().sprite_bytes = c.bytes;
        const std::string shown = display(kGrin);
        EXPECT_EQ(ui::emoji_registry().sprites.size(), size_t(c.sprites) + (c.registers ? 1 : 0)) << c.what;
        if (!c.registers) {
            EXPECT_EQ(shown, kGrin) << c.what << ": shown as text";
        } else {
            EXPECT_TRUE(ui::emoji_registry().sprites.back().ready) << c.what;
            // The new sprite takes the next index, which equals the number of sprites there
            // before: with 1023 in place it is index 1023.
            EXPECT_EQ(shown, pua(uint32_t(c.sprites))) << c.what;
        }
    }
}

TEST_F(LauncherUiEmojiDisplay, ASequenceThatCannotBeDrawnIsTriedOnceAndShownAsText) {
    ui::emoji_reset_for_test();
    ui::emoji_registry().px = 18;
    // Two emoji joined in a way no font draws: no single glyph.
    const std::string nowhere = kGrin + kZwj + "\xF0\x9F\x8C\xB5";
    EXPECT_EQ(display("x" + nowhere), "x" + nowhere);
    ASSERT_EQ(ui::emoji_registry().sprites.size(), 1u);
    // The failed sequence keeps an entry that is not ready. That entry is what lets later calls
    // find it and show text without adding it again.
    EXPECT_FALSE(ui::emoji_registry().sprites[0].ready);
    // With no new picture there is nothing to put in the atlas, so no font build is asked for.
    EXPECT_FALSE(ui::emoji_registry().atlas_dirty);
    EXPECT_EQ(display(nowhere + nowhere), nowhere + nowhere);
    EXPECT_EQ(ui::emoji_registry().sprites.size(), 1u) << "not registered again";
}

// One edit of an input line with the buffer and cursor given.
struct Edit {
    // The zero fill provides the terminator behind the copied text, so the text must be at most 63
    // bytes long.
    char buf[64] = {};
    ImGuiInputTextCallbackData data;
    Edit(const std::string &text, int cursor, int size = 64) {
        std::memcpy(buf, text.data(), text.size());
        data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
        // data points into this object's own buffer, so a copied Edit would still edit the first
        // one's text. Use each Edit where it was made.
        data.Buf = buf;
        data.BufTextLen = int(text.size());
        data.BufSize = size;
        // All three are set to the same offset, which means a cursor without a selection.
        data.CursorPos = data.SelectionStart = data.SelectionEnd = cursor;
    }
};

TEST_F(LauncherUiEmojiInput, ATypedEmojiBecomesOneCharacterWithTheCursorBehindIt) {
    ui::emoji_reset_for_test();
    ui::emoji_registry().px = 18;
    add_sprite(kGrin);
    struct Case {
        const char *what;
        std::string text;
        int cursor, size;
        std::string want;
        int want_cursor;
    } cases[] = {
        {"typed at the end", "hi " + kGrin, 7, 64, "hi " + pua(0), 6},
        {"pasted before text", kGrin + "x", 4, 64, pua(0) + "x", 3},
        {"cursor before it", "a" + kGrin, 1, 64, "a" + pua(0), 1},
        {"already in display form", "a" + pua(0), 4, 64, "a" + pua(0), 4},
    };
    for (const Case &c : cases) {
        Edit e(c.text, c.cursor, c.size);
        EXPECT_EQ(ui::emoji_input_callback(&e.data), 0);
        // Read by the reported length and not up to the terminator, so a callback that changed the
        // text but left BufTextLen stale would fail here.
        EXPECT_EQ(std::string(e.buf, size_t(e.data.BufTextLen)), c.want) << c.what;
        EXPECT_EQ(e.data.CursorPos, c.want_cursor) << c.what;
        EXPECT_EQ(e.data.SelectionStart, e.data.SelectionEnd) << c.what;
    }
    // Other events are left alone.
    Edit other("hi " + kGrin, 7);
    other.data.EventFlag = ImGuiInputTextFlags_CallbackAlways;
    ui::emoji_input_callback(&other.data);
    EXPECT_EQ(std::string(other.buf), "hi " + kGrin);
}

// True when some pixel shows straight (not premultiplied) alpha: a colour
// channel above a partial alpha.
bool straight_alpha(const RecompEmojiImage &img) {
    for (int i = 0; i < img.width * img.height; i++) {
        const uint8_t *p = img.pixels + i * 4;
        // Premultiplied colour can never exceed its alpha: 200 at alpha 128 would be stored as
        // about 100. Pixels that are fully opaque or fully clear look the same or say nothing in
        // either form, so only partial alpha counts.
        if (p[3] > 0 && p[3] < 255 && std::max({p[0], p[1], p[2]}) > p[3]) return true;
    }
    return false;
}

TEST_F(LauncherUiEmojiRender, TheNotoFontGivesStraightAlphaPicturesOfTheAskedHeight) {
    ASSERT_TRUE(fs::exists(kNotoFont))
        << "tools/install-deps.sh installs fonts-noto-color-emoji";
    EXPECT_STREQ(recomp_emoji_backend_name(), "freetype");
    EXPECT_EQ(recomp_emoji_backend_available(), 1);
    for (const std::string &seq : {kGrin, kJapan, kFamily, "\xE2\x9D\xA4" + kVs16}) {
        RecompEmojiImage img{};
        ASSERT_EQ(recomp_emoji_render(seq.data(), seq.size(), 24, &img), 1) << seq;
        EXPECT_EQ(img.height, 24) << seq;
        // One square-ish glyph: a flag drawn as its two letters, or a
        // family as three people, would be two or three times as wide.
        EXPECT_GE(img.width, 20) << seq;
        EXPECT_LE(img.width, 30) << seq;
        EXPECT_TRUE(straight_alpha(img)) << seq;
        recomp_emoji_free(&img);
        EXPECT_EQ(img.pixels, nullptr);
        EXPECT_EQ(img.width, 0);
    }
    RecompEmojiImage img{};
    // A stale width, so that the first refused render has to clear the image and not merely leave
    // it alone.
    img.width = 5;
    // Three ways not to be one glyph: two separate emoji, plain text, and a joined pair that the
    // font has no picture for.
    for (const std::string &seq : {kGrin + kGrin, std::string("A"), kGrin + kZwj + "\xF0\x9F\x8C\xB5"}) {
        EXPECT_EQ(recomp_emoji_render(seq.data(), seq.size(), 24, &img), 0) << "not one glyph: " << seq;
        EXPECT_EQ(img.width, 0);
        EXPECT_EQ(img.pixels, nullptr);
    }
    EXPECT_EQ(recomp_emoji_render(kGrin.data(), kGrin.size(), 0, &img), 0);
    EXPECT_EQ(recomp_emoji_render(kGrin.data(), kGrin.size(), 2000, &img), 0) << "over 1024 rows";
    EXPECT_EQ(recomp_emoji_render(nullptr, 4, 24, &img), 0);
}

TEST_F(LauncherUiEmojiRender, AMissingFontLeavesNoBackendAndEmojiAsTextWithOneLine) {
    // It needs a name: an unnamed object would be destroyed at the end of this line and bring the
    // system font back before the checks.
    const MissingFont missing;
    // Capturing starts before the first question to the renderer, so the warning is caught
    // whichever call writes it.
    testing::internal::CaptureStderr();
    EXPECT_STREQ(recomp_emoji_backend_name(), "none");
    EXPECT_STREQ(recomp_emoji_freetype_name(), "none");
    ui::emoji_reset_for_test();
    ui::emoji_registry().px = 18;
    EXPECT_EQ(display("a" + kGrin + kJapan), "a" + kGrin + kJapan);
    const std::string err = testing::internal::GetCapturedStderr();
    // An exact match: two name queries and two emoji together give one warning, not one each.
    EXPECT_EQ(err, "[rui] colour emoji font /nonexistent/NotoColorEmoji.ttf is missing; emoji are shown as text\n");
}

// A 26 x 26 sheet of w x h cells: J P an opaque red; K R blue on its left
// half and a transparent green on its right; every other cell empty.
std::string write_sheet(const fs::path &dir, int cw, int ch) {
    // Zeroes make each cell transparent until it is filled, and a transparent cell counts as no
    // flag.
    std::vector<uint8_t> px(size_t(26 * cw) * size_t(26 * ch) * 4, 0);
    auto cell = [&](char a, char b, auto fill) {
        for (int y = 0; y < ch; y++)
            for (int x = 0; x < cw; x++) {
                // The first letter picks the row of cells and the second the column. With 4 x 2
                // cells, J P starts at row 9 * 2 = 18 and column 15 * 4 = 60 of a sheet 104 pixels
                // wide.
                uint8_t *p = &px[(size_t((a - 'A') * ch + y) * size_t(26 * cw) + size_t((b - 'A') * cw + x)) * 4];
                fill(x, p);
            }
    };
    cell('J', 'P', [](int, uint8_t *p) { p[0] = 255, p[3] = 255; });
    cell('K', 'R', [&](int x, uint8_t *p) {
        if (x < cw / 2) p[2] = 255, p[3] = 255;
        else p[1] = 255, p[3] = 0;
    });
    const fs::path path = dir / ("flags_" + std::to_string(cw) + "x" + std::to_string(ch) + ".png");
    // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(png_publish(path.c_str(), px.data(), 26 * cw, 26 * ch, 4, nullptr, 0), 1);
    return path.string();
}

TEST_F(LauncherUiEmojiFlags, TheSheetGivesBoxAveragedFlagsAndRefusesABadSize) {
    const fs::path dir = fs::path(testing::TempDir()) / "emoji_flags";
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_EQ(recomp_emoji_flags_available(), 0);
    EXPECT_EQ(recomp_emoji_flags_load(""), 0);
    EXPECT_EQ(recomp_emoji_flags_load((dir / "none.png").c_str()), 0);
    ASSERT_EQ(recomp_emoji_flags_load(write_sheet(dir, 4, 2).c_str()), 1);
    EXPECT_EQ(recomp_emoji_flags_available(), 1);
    EXPECT_EQ(recomp_emoji_flags_has('J', 'P'), 1);
    EXPECT_EQ(recomp_emoji_flags_has('j', 'p'), 1);
    // The order of the letters matters: P J is a different cell, and it is empty.
    EXPECT_EQ(recomp_emoji_flags_has('P', 'J'), 0);
    EXPECT_EQ(recomp_emoji_flags_has('J', '1'), 0);

    // 1300 x 975: cells of 50 x 37.5 are refused; the loaded sheet stays.
    std::vector<uint8_t> odd(size_t(1300) * 975 * 4, 255);
    const std::string odd_path = (dir / "odd.png").string();
    ASSERT_EQ(png_publish(odd_path.c_str(), odd.data(), 1300, 975, 4, nullptr, 0), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(recomp_emoji_flags_load(odd_path.c_str()), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(recomp_emoji_flags_has('J', 'P'), 1);

    // Red at twice the height: 16 x 4 from a 4 x 2 cell.
    RecompEmojiImage img{};
    ASSERT_EQ(recomp_emoji_flags_render('j', 'p', 4, &img), 1);
    // The width follows the cell's shape: 4 wide by 2 high at height 4 is 8.
    EXPECT_EQ(img.width, 8);
    EXPECT_EQ(img.height, 4);
    for (int i = 0; i < img.width * img.height; i++)
        ASSERT_EQ(std::memcmp(img.pixels + i * 4, "\xFF\x00\x00\xFF", 4), 0) << i;
    recomp_emoji_free(&img);
    // Two pixels from the half-transparent cell: blue, and a box with no
    // visible pixel, which is transparent black.
    ASSERT_EQ(recomp_emoji_flags_render('K', 'R', 1, &img), 1);
    ASSERT_EQ(img.width, 2);
    EXPECT_EQ(std::memcmp(img.pixels, "\x00\x00\xFF\xFF\x00\x00\x00\x00", 8), 0);
    recomp_emoji_free(&img);
    // One pixel over both halves: the colour is the visible half's alone
    // (the transparent green must not leak in), at half alpha rounded up.
    ASSERT_EQ(recomp_emoji_flags_load(write_sheet(dir, 2, 2).c_str()), 1);
    ASSERT_EQ(recomp_emoji_flags_render('K', 'R', 1, &img), 1);
    ASSERT_EQ(img.width, 1);
    EXPECT_EQ(img.pixels[0], 0);
    EXPECT_EQ(img.pixels[1], 0);
    EXPECT_EQ(img.pixels[2], 255);
    // Two of four pixels are opaque: 2 * 255 / 4 = 127.5, rounded to 128.
    EXPECT_EQ(img.pixels[3], 128);
    recomp_emoji_free(&img);
    EXPECT_EQ(recomp_emoji_flags_render('A', 'A', 8, &img), 0) << "an empty cell";
    EXPECT_EQ(recomp_emoji_flags_render('J', 'P', 0, &img), 0);

    // The front takes the sheet's flag before the font's.
    ASSERT_EQ(recomp_emoji_render(kJapan.data(), kJapan.size(), 6, &img), 1);
    // A 2 x 2 cell at height 6 is 6 wide, and the plain red below shows that the picture came from
    // the sheet.
    EXPECT_EQ(img.width, 6);
    EXPECT_EQ(std::memcmp(img.pixels, "\xFF\x00\x00\xFF", 4), 0);
    recomp_emoji_free(&img);
    char a = 0, b = 0;
    EXPECT_EQ(recomp_emoji_flags_code(kJapan.data(), kJapan.size(), &a, &b), 1);
    EXPECT_EQ(std::string({a, b}), "JP");
    EXPECT_EQ(recomp_emoji_flags_code(kGrin.data(), kGrin.size(), &a, &b), 0);
    // Two faces are 8 bytes, as long as a flag, so the length alone must not pass for a country
    // code.
    EXPECT_EQ(recomp_emoji_flags_code((kGrin + kGrin).data(), 8, &a, &b), 0);
}

TEST_F(LauncherUiEmojiAtlas, AfterTheFontBuildTheSpriteIsAnUntintedGlyphHoldingItsPixels) {
    ui::emoji_reset_for_test();
    uitest::HeadlessUi ui;
    EXPECT_EQ(ui::emoji_registry().px, 18);
    const std::string shown = display("a" + kGrin);
    ASSERT_EQ(shown, "a" + pua(0));
    EXPECT_TRUE(ui::emoji_registry().atlas_dirty);
    // A copy taken before the font build, so that the atlas is compared with the pixels as they
    // were rendered.
    const ui::EmojiSprite sp = ui::emoji_registry().sprites[0];
    ASSERT_TRUE(sp.ready);
    EXPECT_EQ(sp.height, 18);

    ui::apply_scale(&ui.theme, 1.0f, uitest::font_path("LatoLatin-Regular.ttf").c_str(),
                    uitest::font_path("NotoSansJP-Subset.ttf").c_str(),
                    uitest::font_path("NotoSansSymbols2-Regular.ttf").c_str(), "");
    EXPECT_FALSE(ui::emoji_registry().atlas_dirty);
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    ImFont *font = atlas->Fonts[0];
    // The lookup without fallback returns null for a missing glyph; the ordinary one would hand
    // back the fallback glyph and hide the failure.
    const ImFontGlyph *g = font->FindGlyphNoFallback(ImWchar(ui::kEmojiSpriteBase));
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->Colored);
    EXPECT_FLOAT_EQ(g->AdvanceX, float(sp.width + 1));
    unsigned char *tex = nullptr;
    int tw = 0, th = 0;
    atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
    // The rectangle's index is read from the registry and not from sp, which was copied before the
    // build that placed the sprite.
    const ImFontAtlasCustomRect *r = atlas->GetCustomRectByIndex(ui::emoji_registry().sprites[0].atlas_rect);
    ASSERT_TRUE(r->IsPacked());
    for (int y = 0; y < sp.height; y++)
        ASSERT_EQ(std::memcmp(tex + (size_t(r->Y + y) * size_t(tw) + r->X) * 4, &sp.pixels[size_t(y * sp.width) * 4],
                              size_t(sp.width) * 4),
                  0)
            << "row " << y;
    // No texture is uploaded in this case, so a nonzero number stands in as the id for drawing.
    atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));

    // Drawn in red, the letter is tinted and the picture is not.
    ui.frame([&] { ImGui::TextColored(ImVec4(1, 0, 0, 1), "%s", shown.c_str()); });
    const ImDrawData *dd = ImGui::GetDrawData();
    ImVec2 uv0, uv1;
    atlas->CalcCustomRectUV(r, &uv0, &uv1);
    int sprite_vertices = 0, red_vertices = 0;
    for (int l = 0; l < dd->CmdListsCount; l++)
        for (const ImDrawVert &v : dd->CmdLists[l]->VtxBuffer) {
            // Vertices are sorted by where they sample the atlas. The bounds are inclusive because
            // the corners of the sprite's quad lie on the rectangle's edges.
            const bool in_sprite = v.uv.x >= uv0.x && v.uv.x <= uv1.x && v.uv.y >= uv0.y && v.uv.y <= uv1.y;
            if (in_sprite) {
                sprite_vertices++;
                // A vertex colour multiplies the texture, so opaque white leaves the picture's own
                // colours as they are.
                EXPECT_EQ(v.col, IM_COL32(255, 255, 255, 255));
            } else if (v.col == IM_COL32(255, 0, 0, 255)) {
                red_vertices++;
            }
        }
    EXPECT_EQ(sprite_vertices, 4);
    EXPECT_GE(red_vertices, 4) << "the letter";
}

TEST_F(LauncherUiEmojiFlag, ACountryCodeIsAFlagOrItsLettersInBrackets) {
    ui::emoji_reset_for_test();
    uitest::HeadlessUi ui;
    const auto &items = ui.frame([] {
        // Lower case is accepted and gives the same flag, with the tooltip in capitals. One
        // letter, a digit or a null code draws nothing, and plain text adds no entry to the items.
        ui::np_draw_country_flag(ui::current_theme(), "jp");
        ui::np_draw_country_flag(ui::current_theme(), "J");
        ui::np_draw_country_flag(ui::current_theme(), "J1");
        ui::np_draw_country_flag(ui::current_theme(), nullptr);
        ImGui::TextUnformatted("after");
    });
    ASSERT_EQ(items.size(), 1u) << "only the valid code draws";
    EXPECT_EQ(items[0].label, pua(0));
    EXPECT_EQ(items[0].tooltip, "JP");
    EXPECT_EQ(ui::emoji_registry().sprites[0].sequence, kJapan);
}

TEST_F(LauncherUiEmojiFlag, WithoutAColourFontOnlyTheSheetsFlagsArePictures) {
    // Declared before the UI, so the font is already missing when the UI starts and stays so until
    // the UI is gone.
    const MissingFont missing;
    const fs::path dir = fs::path(testing::TempDir()) / "emoji_flag_text";
    fs::remove_all(dir);
    fs::create_directories(dir);
    testing::internal::CaptureStderr();
    ui::emoji_reset_for_test();
    uitest::HeadlessUi ui;
    ASSERT_EQ(recomp_emoji_flags_load(write_sheet(dir, 4, 2).c_str()), 1);
    const auto &items = ui.frame([] {
        ui::np_draw_country_flag(ui::current_theme(), "FR");
        ui::np_draw_country_flag(ui::current_theme(), "jp");
    });
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].label, "[FR]");
    // Index 0, although FR was drawn first: a flag shown as letters takes no place in the
    // registry.
    EXPECT_EQ(items[1].label, pua(0)) << "the sheet has JP";
    // On the same line, 6 units apart.
    EXPECT_FLOAT_EQ(items[1].min.y, items[0].min.y);
    EXPECT_FLOAT_EQ(items[1].min.x, items[0].max.x + 6.0f);
}

TEST_F(LauncherUiEmojiHostile, HostileTextIsScannedInLinearTimeAndShownAsText) {
    ui::emoji_reset_for_test();
    ui::emoji_registry().px = 18;
    std::string indicators, chain, marks = "a", tags = kGrin, invalid;
    // J and P alternate, so the run pairs up into 5000 flags of Japan.
    for (int i = 0; i < 10000; i++) indicators += ri(i % 2 ? 'P' : 'J');
    for (int i = 0; i < 5000; i++) chain += kGrin + kZwj;
    for (int i = 0; i < 200; i++) marks += "\xCC\x81"; // U+0301
    // The tags never end in a cancel tag, so the scanner reads far ahead and still has to give
    // back the face alone, without repeating that walk for each tag.
    for (int i = 0; i < 20000; i++) tags += "\xF3\xA0\x81\xA7";
    for (int i = 0; i < 20000; i++) invalid += (i % 3 ? "\xF0\x9F\x98" : "\xFF\xC0");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(scan_all(indicators).size(), 5000u);
    EXPECT_EQ(scan_all(chain).size(), 1u) << "one joined sequence; the last joiner left out";
    EXPECT_TRUE(scan_all(marks).empty());
    EXPECT_EQ(scan_all(tags), (std::vector<std::pair<size_t, size_t>>{{0, 4}}));
    EXPECT_TRUE(scan_all(invalid).empty());
    EXPECT_EQ(display(marks), marks);
    EXPECT_EQ(display(invalid, 100000), invalid) << "bytes that are no characters pass through";
    EXPECT_EQ(display(chain, 100000), chain) << "no single glyph: text";
    const std::string flags = display(indicators);
    // 1023 usable bytes hold 341 characters of 3 bytes.
    EXPECT_EQ(flags.size(), 1023u / 3 * 3) << "the flag's character until the output is full";
    // All the flags share one sprite, and the chain keeps its entry though it could not be drawn.
    // The marks and the invalid bytes hold no emoji and add nothing.
    EXPECT_EQ(ui::emoji_registry().sprites.size(), 2u) << "the chain and the flag";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(seconds, 10.0);
}

} // namespace
