// The on-screen display: the text image and its font at 2x, the cuts of
// long text, expiry on a fake clock (across the 32-bit wrap), the volume
// bar, when another frame must be presented, and the SDL renderer path on
// a software renderer over a surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sdl_seam.h"
#include "savestate/host_osd.h"
#include "savestate/overlay_font.h"

namespace {

// Compares the display's text and volume images pixel by pixel with what the font's glyph bits and
// the bar's geometry call for. A typical case resets the display's global state, puts up a toast,
// status, diagnostics or volume, then fetches the image and checks its size and cells. Time comes
// from a counter the tests move by hand, so a deadline is met to the millisecond. Asking whether a
// frame is needed and reporting one as presented are separate calls, and the tests depend on their
// order. The last test draws through SDL and reads the output back, where scale and margins become
// visible.
constexpr uint32_t kBg = 0xFF202020u, kWhite = 0xFFFFFFFFu, kFrame = 0xFFE0E0E0u;

// Shared by every test through fake_now(). Only SetUp puts it back to 1000; cases within one test
// carry on from wherever the previous case left it, so their deadlines must be relative.
uint32_t g_now = 1000;
uint32_t fake_now() { return g_now; }

// The display under test is global state, so it is reset on both sides of each test. The fake
// clock goes in before the first reset and stays until the last one is done.
class Osd : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1000;
        host_osd_set_clock_for_tests(fake_now);
        host_osd_reset_for_tests();
    }
    void TearDown() override {
        host_osd_reset_for_tests();
        host_osd_set_clock_for_tests(nullptr);
    }
    // A view of pixels the display owns: nothing here frees px, and it is null when nothing is
    // shown. Rows are w pixels apart with no padding, and at() does not check its arguments, so a
    // test asserts the size or that the image is shown before it looks far into it.
    struct Image {
        const uint32_t *px = nullptr;
        int w = 0, h = 0, shown = 0;
        uint32_t at(int x, int y) const { return px[y * w + x]; }
    };
    static Image text() {
        // The fields start as null and zero, so an untouched output reads as an empty image rather
        // than as leftovers from an earlier fetch.
        Image i;
        i.shown = host_osd_image(&i.px, &i.w, &i.h);
        return i;
    }
    static Image volume() {
        Image i;
        i.shown = host_osd_volume_image(&i.px, &i.w, &i.h);
        return i;
    }
    // Whether the character cell (col, line) holds c as FONT8X8 draws it at 2x.
    static bool cell_is(const Image &i, int col, int line, char c) {
        // Each font pixel covers 2 x 2 image pixels inside a 4-pixel border, so cell (1, 0) starts
        // at x 20, y 4. The cell must lie inside the image.
        const uint8_t *g = overlay_font8x8_glyph(static_cast<unsigned char>(c));
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                // Bit 0 of a glyph row is its leftmost pixel: x 0 and 1 test bit 0, x 14 and 15
                // test bit 7.
                const bool on = (g[y / 2] >> (x / 2)) & 1;
                if (i.at(16 * col + 4 + x, 16 * line + 4 + y) != (on ? kWhite : kBg)) return false;
            }
        return true;
    }
};

TEST_F(Osd, AGlyphIsDrawnAt2xInWhiteOnTheDarkBox) {
    // The glyph is spelled out here instead of being taken from the font table, so a mirrored or
    // shifted table would show up; cell_is() reads that same table and could not tell.
    static const char *const kA[8] = {"  ##    ", " ####   ", "##  ##  ", "##  ##  ",
                                      "######  ", "##  ##  ", "##  ##  ", "        "};
    host_osd_push("A", 1000);
    const Image a = text();
    ASSERT_EQ(a.shown, 1);
    // One 16-pixel cell and a 4-pixel border on both sides: 16 + 8 = 24.
    ASSERT_EQ(a.w, 24);
    ASSERT_EQ(a.h, 24);
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++) {
            // Division truncates towards zero, so x 3 also gives column 0. That is why the next
            // line tests x and y against 4 first, and the upper bounds before kA is indexed: x 20
            // gives column 8, past the glyph.
            const int gx = (x - 4) / 2, gy = (y - 4) / 2;
            const bool on = x >= 4 && y >= 4 && gx < 8 && gy < 8 && kA[gy][gx] == '#';
            ASSERT_EQ(a.at(x, y), on ? kWhite : kBg) << x << "," << y;
        }
    // Characters outside 32..126 are drawn as '?'.
    host_osd_push("\x7F\x01", 1000);
    const Image q = text();
    EXPECT_TRUE(cell_is(q, 0, 0, '?'));
    EXPECT_TRUE(cell_is(q, 1, 0, '?'));
}

TEST_F(Osd, LongTextIsCutAt63StoredAnd64DrawnCharactersAndThreeLines) {
    const std::string eighty(80, 'X'), seventy(70, 'Y');
    // A toast keeps 63 characters, giving 16 * 63 + 8 = 1016 pixels, while a diagnostics line
    // reaches 64 and 1032. The height counts lines: 24 for one, 40 for two, 56 for three. The last
    // row has no text at all and expects a 0 x 0 image.
    const struct {
        std::string toast, status, diag1, diag2;
        int w, h;
        int last_col; // the last drawn column of the longest line
    } cases[] = {
        {eighty, "", "", "", 16 * 63 + 8, 24, 62},
        {"", "S", "", seventy, 16 * 64 + 8, 40, 63},
        {"", "", seventy, "", 16 * 64 + 8, 24, 63},
        {"A\nB\nC\nD", "", "", "", 24, 56, 0},
        {"", "", "", "", 0, 0, -1},
    };
    for (const auto &c : cases) {
        host_osd_reset_for_tests();
        host_osd_push(c.toast.c_str(), 1000);
        host_osd_set_status(c.status.c_str());
        host_osd_set_diagnostics(c.diag1.c_str(), c.diag2.c_str());
        const Image i = text();
        EXPECT_EQ(i.w, c.w) << c.toast << c.diag1 << c.diag2;
        EXPECT_EQ(i.h, c.h) << c.toast << c.diag1 << c.diag2;
        if (c.last_col < 0) {
            EXPECT_EQ(i.shown, 0);
            EXPECT_EQ(i.px, nullptr);
            continue;
        }
        const int line = (c.status.empty() || c.diag2.empty()) ? 0 : 1;
        const char ch = !c.toast.empty() ? c.toast[0] : line ? 'Y' : c.diag1[0];
        // Looking at the last column shows that the cut kept real characters up to the edge, not
        // just that the box has the right width.
        EXPECT_TRUE(cell_is(i, c.last_col, line, ch)) << c.toast << c.diag1 << c.diag2;
    }
    // The fourth line of a toast is not shown.
    host_osd_reset_for_tests();
    host_osd_push("A\nB\nC\nD", 1000);
    const Image four = text();
    EXPECT_TRUE(cell_is(four, 0, 2, 'C'));
}

TEST_F(Osd, UnicodePunctuationIsDrawnInItsAsciiFormOneGlyphACharacter) {
    // Width counts drawn glyphs, not UTF-8 bytes: the three-byte dash takes one cell, and the
    // two-byte and four-byte characters without an ASCII form become one '?' each. The ellipsis is
    // the one that grows, to three dots. In the second row the escape ends after four hex digits,
    // so the 2 behind it is text.
    const struct {
        const char *text, *drawn;
    } cases[] = {
        {"Rewind is off \u2014 enable it", "Rewind is off - enable it"},
        {"1\u20132 \u2018a\u2019 \u201Cb\u201D", "1-2 'a' \"b\""},
        {"Wait\u2026", "Wait..."},
        {"\u00E9t\u00E9 \U0001F600!", "?t? ?!"},
    };
    for (const auto &c : cases) {
        host_osd_reset_for_tests();
        host_osd_push(c.text, 1000);
        const Image i = text();
        const std::string want = c.drawn;
        ASSERT_EQ(i.w, 16 * int(want.size()) + 8) << c.text;
        for (size_t k = 0; k < want.size(); k++) EXPECT_TRUE(cell_is(i, int(k), 0, want[k])) << c.text << " at " << k;
    }
}

TEST_F(Osd, LinesWrapAtTheColumnsTheWindowHasRoomFor) {
    const std::string message = "Rewind is off - enable it in Settings, then press F8 again";
    // At 640 x 480 the scale is 1 and 38 columns are used: 16 * 38 + 8 = 616 pixels, ending at 624
    // after the margin of 8. At 1280 x 1440 the scale is 3: 25 columns end at 24 + 3 * 408 = 1248,
    // and a 26th would end at 1296, outside the window.
    const struct {
        int w, h;
        std::vector<std::string> lines;
    } cases[] = {
        {1280, 720, {message}},
        {640, 480, {"Rewind is off - enable it in Settings,", "then press F8 again"}},
        {480, 720, {"Rewind is off - enable it in", "Settings, then press F8", "again"}},
        // Twice the height draws at 3x: fewer columns fit.
        {1280, 1440, {"Rewind is off - enable it", "in Settings, then press", "F8 again"}},
        // No blank in a line's second half: it is cut where the room ends;
        // three lines at most.
        {200, 200, {"Rewind is", "off - enabl", "e it in"}},
    };
    for (const auto &c : cases) {
        host_osd_reset_for_tests();
        host_osd_set_view_size(c.w, c.h);
        host_osd_push(message.c_str(), 1000);
        const Image i = text();
        size_t longest = 0;
        for (const auto &l : c.lines) longest = std::max(longest, l.size());
        // The box is as wide as its longest line after wrapping, and the blank at which a line
        // breaks is not counted.
        EXPECT_EQ(i.w, 16 * int(longest) + 8) << c.w << "x" << c.h;
        EXPECT_EQ(i.h, 16 * int(c.lines.size()) + 8) << c.w << "x" << c.h;
        // Whole multiples of 480 rows, never below 1: 720 gives 1 and 1440 gives 3.
        const int scale = c.h < 480 ? 1 : c.h / 480;
        EXPECT_LE(8 * scale + i.w * scale, c.w) << "the box ends inside the window";
        for (size_t line = 0; line < c.lines.size(); line++)
            for (size_t k = 0; k < c.lines[line].size(); k++)
                EXPECT_TRUE(cell_is(i, int(k), int(line), c.lines[line][k])) << c.w << "x" << c.h << " " << line;
    }
}

TEST_F(Osd, TheFirstLineIsTheToastOrTheStatusAndDiagnosticsFollowIt) {
    // A toast takes the status line's place instead of pushing it down, and an empty text takes no
    // row: T, A, nothing and B give two lines, T and B.
    const struct {
        const char *toast, *status, *d1, *d2;
        std::vector<char> lines;
    } cases[] = {
        {"", "A", "", "B", {'A', 'B'}},
        {"", "A", "C", "B", {'A', 'C', 'B'}},
        {"T", "A", "", "B", {'T', 'B'}},
        {"", "", "C", "", {'C'}},
        {"", "", "", "B", {'B'}},
        {"", "", "C", "B", {'C', 'B'}},
    };
    for (const auto &c : cases) {
        host_osd_reset_for_tests();
        host_osd_push(c.toast, 1000);
        host_osd_set_status(c.status);
        host_osd_set_diagnostics(c.d1, c.d2);
        const Image i = text();
        ASSERT_EQ(i.shown, 1);
        EXPECT_EQ(i.h, 16 * int(c.lines.size()) + 8) << c.toast << c.status << c.d1 << c.d2;
        for (size_t l = 0; l < c.lines.size(); l++)
            EXPECT_TRUE(cell_is(i, 0, int(l), c.lines[l])) << c.toast << c.status << c.d1 << c.d2 << " line " << l;
    }
}

TEST_F(Osd, ToastsExpireBySignedDifferenceAcrossTheCounterWrap) {
    // The first row starts 256 ms before the counter wraps, so 1000 ms end at 1000 - 256 = 744, or
    // 0x2E8. A plain "now >= deadline" would drop that toast at once. The last row crosses the
    // sign bit instead. A duration of 0 or less counts as 2000 ms.
    const struct {
        uint32_t start;
        int ms;
        uint32_t last_shown, first_gone;
    } cases[] = {
        {0xFFFFFF00u, 1000, 0x000002E7u, 0x000002E8u},
        {1000, 0, 2999, 3000},
        {1000, -5, 2999, 3000},
        {0x7FFFFFFFu, 10, 0x80000008u, 0x80000009u},
    };
    for (const auto &c : cases) {
        host_osd_reset_for_tests();
        g_now = c.start;
        host_osd_push("X", c.ms);
        g_now = c.last_shown;
        EXPECT_EQ(text().shown, 1) << std::hex << c.start;
        // The deadline itself is already too late: the toast is up through the millisecond before
        // it.
        g_now = c.first_gone;
        EXPECT_EQ(text().shown, 0) << std::hex << c.start;
    }
    // An empty or missing text changes nothing.
    host_osd_reset_for_tests();
    g_now = 1000;
    host_osd_push("KEEP", 500);
    host_osd_push("", 5000);
    host_osd_push(nullptr, 5000);
    // KEEP ends at 1000 + 500. Had either later push moved the deadline to 6000, the text would
    // still be up here.
    g_now = 1500;
    EXPECT_EQ(text().shown, 0);
}

TEST_F(Osd, TheVolumeBarFillsLevelRowsOfItsInnerArea) {
    // The inner area is 240 - 2 * 4 = 232 rows high and the level is rounded: 99 gives 229.68, so
    // 230, and 1 gives 2.32, so 2. Values outside 0 to 100 are clamped.
    const struct {
        int value, level;
    } cases[] = {{0, 0}, {1, 2}, {50, 116}, {99, 230}, {100, 232}, {150, 232}, {-20, 0}};
    for (const auto &c : cases) {
        host_osd_show_volume(c.value, 1000);
        const Image v = volume();
        ASSERT_EQ(v.shown, 1);
        ASSERT_EQ(v.w, 32);
        ASSERT_EQ(v.h, 240);
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 32; x++) {
                const bool frame = x < 4 || x > 27 || y < 4 || y > 235;
                // The fill grows from the bottom: level 116 covers rows 120 to 235, and level 0
                // starts at 236, which is already frame.
                const uint32_t want = frame ? kFrame : y >= 236 - c.level ? kWhite : kBg;
                ASSERT_EQ(v.at(x, y), want) << "value " << c.value << " at " << x << "," << y;
            }
    }
    // The table's last row left an empty bar up, so white in the top inner row below proves that
    // changing the volume redraws the bar. 98 + 5 stops at 100, and the adjusted value is what the
    // call returns.
    host_volume_set(98);
    EXPECT_EQ(host_volume_adjust(5), 100);
    EXPECT_EQ(host_volume_get(), 100);
    EXPECT_EQ(volume().at(4, 4), kWhite) << "a full bar";
    host_volume_set(3);
    EXPECT_EQ(host_volume_adjust(-5), 0);
    EXPECT_EQ(volume().at(4, 235), kBg) << "no fill at 0";
    host_volume_set(250);
    EXPECT_EQ(host_volume_get(), 100);
    g_now += 2000;
    host_osd_needs_present();
    EXPECT_EQ(volume().shown, 0);
}

TEST_F(Osd, TheVolumeBarEndsOnItsOwnClockWhateverTextStaysBesideIt) {
    // The texts beside the bar either have no deadline or a later one, so a bar that waited for
    // the text would fail here.
    const struct {
        const char *what;
        void (*text)();
    } cases[] = {
        {"nothing", [] {}},
        {"the FPS readout's lines", [] { host_osd_set_diagnostics("FPS 60.0", "frame 16.7 ms"); }},
        {"a status line", [] { host_osd_set_status("Paused"); }},
        {"a longer toast", [] { host_osd_push("Scanlines on", 5000); }},
    };
    for (const auto &c : cases) {
        host_osd_reset_for_tests();
        c.text();
        host_osd_show_volume(60, 1000);
        EXPECT_EQ(volume().shown, 1) << c.what;
        g_now += 999;
        host_osd_needs_present();
        EXPECT_EQ(volume().shown, 1) << c.what << ": a millisecond left";
        g_now += 1;
        // No needs_present call comes between the clock step and this fetch, so the fetch has to
        // notice the expiry itself and still leave the clearing frame pending.
        EXPECT_EQ(volume().shown, 0) << c.what << ": the presenter's fetch alone ends it";
        EXPECT_EQ(host_osd_needs_present(), 1) << c.what << ": one more frame clears it";
    }
}

TEST_F(Osd, AnOverlayThatDisappearsNeedsOneMorePresentedFrame) {
    EXPECT_EQ(host_osd_needs_present(), 0);
    // The lambdas capture nothing and so convert to plain function pointers; the clock they move
    // is a global.
    const struct {
        const char *what;
        void (*show)();
        void (*hide)();
    } cases[] = {
        {"toast", [] { host_osd_push("T", 100); }, [] { g_now += 100; }},
        {"status", [] { host_osd_set_status("S"); }, [] { host_osd_set_status(nullptr); }},
        {"diagnostics", [] { host_osd_set_diagnostics("D", nullptr); }, [] { host_osd_set_diagnostics("", ""); }},
        {"volume", [] { host_osd_show_volume(40, 100); }, [] { g_now += 100; }},
    };
    for (const auto &c : cases) {
        c.show();
        EXPECT_EQ(host_osd_needs_present(), 1) << c.what;
        host_osd_present_done();
        EXPECT_EQ(host_osd_needs_present(), 1) << c.what << " still shown";
        c.hide();
        EXPECT_EQ(host_osd_needs_present(), 1) << c.what << " cleared";
        // Asked twice on purpose: the question must not use up the pending clear, only a presented
        // frame may.
        EXPECT_EQ(host_osd_needs_present(), 1) << c.what << " until a frame is presented";
        host_osd_present_done();
        EXPECT_EQ(host_osd_needs_present(), 0) << c.what;
    }
    // A new toast takes the pending clear with it.
    host_osd_set_status("S");
    host_osd_set_status("");
    host_osd_push("T", 100);
    // Half of the toast's time is left, so the 1 expected below comes from the toast itself.
    g_now += 50;
    host_osd_present_done();
    EXPECT_EQ(host_osd_needs_present(), 1);
}

// The render output as 0xRRGGBB words.
struct Readback {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};
Readback read_back(QvSdlRenderer *r) {
    Readback out;
    // The buffer holds three bytes a pixel in R, G, B order with rows back to back. It belongs to
    // the caller and goes back through qv_sdl_free; on failure px stays empty.
    uint8_t *rgb = qv_sdl_render_read_rgb24(r, &out.w, &out.h);
    if (!rgb) return out;
    out.px.resize(size_t(out.w) * size_t(out.h));
    for (size_t i = 0; i < out.px.size(); i++)
        out.px[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    qv_sdl_free(rgb);
    return out;
}

TEST_F(Osd, TheSdlPathScalesByTheLogicalHeightAndKeysItsTexturesOnTheRenderer) {
    QvSdlRenderer *r = qv_sdl_create_surface_renderer(1920, 1080);
    ASSERT_NE(r, nullptr) << qv_sdl_get_error();
    // The height of 1080 set here gives scale 1080 / 480 = 2.
    ASSERT_TRUE(qv_sdl_set_render_logical_presentation(r, 1920, 1080, QV_SDL_LOGICAL_PRESENTATION_LETTERBOX));
    host_osd_push("A", 1000);
    host_osd_show_volume(100, 1000);
    qv_sdl_set_render_draw_color(r, 0, 0, 0, 255);
    qv_sdl_render_clear(r);
    host_osd_draw_sdl(r);
    Readback b = read_back(r);
    ASSERT_EQ(b.w, 1920);
    // Scale 2, margin 16: the 24 x 24 box covers 16..63; the glyph's first
    // row (columns 2 and 3) lands at x 16 + 2 * (4 + 4) .. 39, y 24 .. 27.
    EXPECT_EQ(b.at(15, 15), 0x000000u);
    EXPECT_EQ(b.at(16, 16), 0x202020u);
    EXPECT_EQ(b.at(63, 63), 0x202020u);
    EXPECT_EQ(b.at(64, 64), 0x000000u);
    EXPECT_EQ(b.at(32, 24), 0xFFFFFFu);
    EXPECT_EQ(b.at(39, 27), 0xFFFFFFu);
    EXPECT_EQ(b.at(40, 24), 0x202020u);
    // The 64 x 480 bar at the right margin, centred.
    EXPECT_EQ(b.at(1920 - 64 - 16, 300), 0xE0E0E0u);
    EXPECT_EQ(b.at(1920 - 64 - 17, 300), 0x000000u);
    EXPECT_EQ(b.at(1920 - 64 - 16 + 10, 300 + 240), 0xFFFFFFu);
    EXPECT_EQ(b.at(1920 - 17, 779), 0xE0E0E0u);
    EXPECT_EQ(b.at(1920 - 17, 780), 0x000000u);

    // A second renderer gets textures of its own.
    QvSdlRenderer *other = qv_sdl_create_surface_renderer(640, 480);
    ASSERT_NE(other, nullptr);
    qv_sdl_set_render_draw_color(other, 0, 0, 0, 255);
    qv_sdl_render_clear(other);
    host_osd_draw_sdl(other);
    Readback o = read_back(other);
    ASSERT_EQ(o.w, 640);
    EXPECT_EQ(o.at(8, 8), 0x202020u) << "scale 1, margin 8";
    // 8 for the margin, 4 for the border and two glyph columns of 2 pixels make 16; x 14 still
    // falls in the blank second column.
    EXPECT_EQ(o.at(16, 12), 0xFFFFFFu);
    EXPECT_EQ(o.at(14, 12), 0x202020u);
    // The release comes before the renderer is destroyed, because an SDL texture does not outlive
    // its renderer.
    host_osd_release_sdl();
    qv_sdl_destroy_renderer(other);

    // Once nothing is shown the draw itself ends the pending clear.
    g_now += 1000;
    EXPECT_EQ(host_osd_needs_present(), 1);
    host_osd_draw_sdl(r);
    EXPECT_EQ(host_osd_needs_present(), 0);
    host_osd_release_sdl();
    qv_sdl_destroy_renderer(r);
}

} // namespace
