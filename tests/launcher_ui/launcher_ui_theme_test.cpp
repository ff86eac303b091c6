// The launcher interface's shared pieces: asset paths, the font density,
// the fonts built from the real files, left elision and the link rule.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <string>

#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_theme.h"
#include "launcher_ui/ui_harness.h"

namespace {

// True when every byte sequence in s is a whole UTF-8 character.
bool valid_utf8(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so 2 bytes, and 0xE6 >> 4 is
        // 14, so 3. A stray continuation byte such as 0xA9 matches none and yields 0, which the
        // next line rejects.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length check comes before the loop below, so s[i + k] never reads past the end when
        // the last character is cut short.
        if (!n || i + n > s.size()) return false;
        for (size_t k = 1; k < n; k++)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(LauncherUiAsset, ResolvesAgainstTheProgramFolder) {
    // A leading slash of either kind, or a drive letter followed by one, makes a path absolute and
    // drops the base; a bare "C:" counts as relative. Backslashes become slashes in base and path
    // alike, and a slash is added between them only when a non-empty base lacks one.
    struct Case {
        const char *base, *path, *want;
    } cases[] = {
        {"/opt/app/", "/abs/x.ttf", "/abs/x.ttf"},
        {"/opt/app/", "\\abs\\x.ttf", "/abs/x.ttf"},
        {"/opt/app/", "C:/fonts/x.ttf", "C:/fonts/x.ttf"},
        {"/opt/app/", "c:\\fonts\\x.ttf", "c:/fonts/x.ttf"},
        {"/opt/app/", "C:", "/opt/app/C:"},
        {"/opt/app/", "assets\\img\\pad.tga", "/opt/app/assets/img/pad.tga"},
        {"/opt/app/", "", "/opt/app/"},
        {"/opt/app/", nullptr, "/opt/app/"},
        {"/opt/app", "assets/x", "/opt/app/assets/x"},
        {"C:\\Games\\", "assets/x", "C:/Games/assets/x"},
        {"", "assets/x", "assets/x"},
    };
    for (const Case &c : cases) {
        ui::set_asset_base_for_test(c.base);
        EXPECT_EQ(ui::asset(c.path), c.want) << c.base << " + " << (c.path ? c.path : "(null)");
    }
    // The base outlives this test, and the last case leaves it empty, so the override is handed
    // back here.
    ui::set_asset_base_for_test(nullptr);
}

TEST(LauncherUiFonts, DensityIsTheScaleOrOne) {
    EXPECT_EQ(ui::font_density(0.0f), 1.0f);
    EXPECT_EQ(ui::font_density(-2.0f), 1.0f);
    // NaN needs its own case because each ordered comparison with it is false, so a plain "scale
    // <= 0" check would let it through.
    EXPECT_EQ(ui::font_density(std::nanf("")), 1.0f);
    EXPECT_EQ(ui::font_density(1.5f), 1.5f);
}

TEST(LauncherUiFonts, AccentsStarsAndJapaneseComeFromTheLoadedFonts) {
    uitest::HeadlessUi ui;
    ImFont *font = ImGui::GetIO().Fonts->Fonts[0];
    // All sources are merged into one ImFont. This is an ASSERT because the lines below index
    // ConfigData up to 2.
    ASSERT_EQ(font->ConfigDataCount, 3) << "Lato, the Japanese subset and the symbols";
    EXPECT_STREQ(font->ConfigData[0].Name, "LatoLatin-Regular.ttf");
    EXPECT_STREQ(font->ConfigData[1].Name, "NotoSansJP-Subset.ttf");
    EXPECT_STREQ(font->ConfigData[2].Name, "NotoSansSymbols2-Regular.ttf");
    for (ImWchar c : {ImWchar(0x00E9), ImWchar(0x2605), ImWchar(0x65E5), ImWchar(0x672C)}) {
        // The plain FindGlyph would return the fallback glyph for an absent character and hide the
        // gap; this variant returns null.
        const ImFontGlyph *g = font->FindGlyphNoFallback(c);
        ASSERT_NE(g, nullptr) << std::hex << unsigned(c);
        EXPECT_TRUE(g->Visible) << std::hex << unsigned(c) << " has an outline";
    }
    // Drawn at the logical size: the density is undone by the global scale.
    EXPECT_FLOAT_EQ(font->FontSize, 18.0f);
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 1.0f);
}

TEST(LauncherUiFonts, AMissingFontIsSkippedWithOneLine) {
    const std::string gone = "/nonexistent/NotoSansJP-Subset.ttf";
    // Capturing starts before the harness is built, since the message about the missing font is
    // expected from its set-up.
    testing::internal::CaptureStderr();
    {
        uitest::HeadlessUi ui(1100, 700, gone);
        ImFont *font = ImGui::GetIO().Fonts->Fonts[0];
        EXPECT_EQ(font->ConfigDataCount, 2);
        // Only the missing file's characters are gone: the star from the symbols font, checked
        // next, still resolves.
        EXPECT_EQ(font->FindGlyphNoFallback(0x65E5), nullptr);
        EXPECT_NE(font->FindGlyphNoFallback(0x2605), nullptr);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[rui] font " + gone + " is missing, unreadable or not a font"), std::string::npos) << err;
}

TEST(LauncherUiFonts, AMissingPrimaryFallsBackToTheBuiltInFontAtThemeSize) {
    testing::internal::CaptureStderr();
    uitest::HeadlessUi ui(1100, 700, uitest::font_path("NotoSansJP-Subset.ttf"), "/nonexistent/Lato.ttf");
    // The text is dropped, but the call is still needed to end the capture.
    testing::internal::GetCapturedStderr();
    ImFont *font = ImGui::GetIO().Fonts->Fonts[0];
    // Dear ImGui's built-in font is 13 pixels by default, so 18 shows that the fallback was given
    // the theme's size.
    EXPECT_FLOAT_EQ(font->FontSize, 18.0f);
    EXPECT_NE(font->FindGlyphNoFallback('A'), nullptr);
    EXPECT_NE(font->FindGlyphNoFallback(0x65E5), nullptr) << "the other fonts still merge into it";
}

TEST(LauncherUiFonts, AFileThatIsNoFontLeavesTheBuiltInFont) {
    const std::string junk = testing::TempDir() + "/not-a-font.ttf";
    std::FILE *f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("this is no font", f);
    std::fclose(f);
    testing::internal::CaptureStderr();
    // The junk file takes the Japanese font's place, so the primary and the symbols remain, which
    // is the count of 2 below.
    uitest::HeadlessUi ui(1100, 700, junk);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[rui] font " + junk + " is missing, unreadable or not a font"), std::string::npos) << err;
    EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0]->ConfigDataCount, 2);
}

TEST(LauncherUiElide, NeverSplitsACharacter) {
    uitest::HeadlessUi ui;
    // The checks run inside a frame because CalcTextSize needs a current font.
    ui.frame([] {
        const std::string ellipsis = "\xE2\x80\xA6";
        char out[400];
        // Fits: copied whole.
        ui::elide_left("short", 500, out, sizeof out);
        EXPECT_STREQ(out, "short");
        // Multi-byte text at every width keeps whole characters and ends
        // with the text's own tail.
        const std::string text = "/home/\xC3\xA9l\xC3\xA8ve/\xE6\x97\xA5\xE6\x9C\xAC/disc.cue";
        const float full = ImGui::CalcTextSize(text.c_str()).x;
        // The width stays below the full width, so the text never fits and each result must begin
        // with the ellipsis.
        for (float w = 0; w < full; w += 3) {
            ui::elide_left(text.c_str(), w, out, sizeof out);
            const std::string got = out;
            EXPECT_TRUE(valid_utf8(got)) << w;
            EXPECT_EQ(got.rfind(ellipsis, 0), 0u) << w;
            // The ellipsis is 3 bytes, hence the 3s. For "…disc.cue", 11 bytes, the last 8 bytes
            // of text are compared with "disc.cue". With the ellipsis alone, both sides are empty
            // and still match.
            EXPECT_EQ(text.compare(text.size() - (got.size() - 3), std::string::npos, got.substr(3)), 0) << w;
        }
        // Even the last character alone too wide: the ellipsis alone.
        ui::elide_left("WWWW", 1, out, sizeof out);
        EXPECT_EQ(std::string(out), ellipsis);
        // A long tail is cut at the 320-byte candidate on a character's
        // start, and the output at its own size likewise.
        std::string longer = "x";
        // This makes 601 bytes, and the leading "x" puts each two-byte character at an odd offset,
        // so a tail with an odd number of bytes would begin in the middle of one.
        for (int i = 0; i < 300; i++) longer += "\xC3\xA9";
        // One pixel short of fitting leaves room for nearly the whole text, so the length limits
        // below come from the byte limit and not from the width.
        ui::elide_left(longer.c_str(), ImGui::CalcTextSize(longer.c_str()).x - 1, out, sizeof out);
        EXPECT_TRUE(valid_utf8(out));
        EXPECT_LE(std::strlen(out), 319u);
        EXPECT_GT(std::strlen(out), 300u);
        // The ellipsis and the terminator take 4 of the 5 bytes; the one left cannot hold a
        // two-byte character.
        char small[5];
        ui::elide_left(longer.c_str(), 40, small, sizeof small);
        EXPECT_TRUE(valid_utf8(small));
        EXPECT_EQ(std::string(small), ellipsis) << "a cut that would split the next character";
    });
}

TEST(LauncherUiLink, OnlyWebAddressesWithAHostOpen) {
    // The scheme must be http or https in any letter case, the host must not be empty (":80" has
    // none), and a space, control character or 0x7F refuses the address. The "\x01" "b" literal is
    // split because "\x01b" would be read as the single byte 0x1B.
    struct Case {
        const char *url;
        bool open;
    } cases[] = {
        {"https://example.org/x", true},   {"http://example.org", true},     {"HTTPS://Example.org:8080/a?b", true},
        {"https://user@host/x", true},     {"file:///etc", false},           {"javascript:x", false},
        {"http://", false},                {"http://a b", false},            {"http://a\x01" "b", false},
        {"https://host/\x7F", false},      {"https://:80/x", false},         {"ftp://example.org", false},
        {"", false},                       {nullptr, false},
    };
    for (const Case &c : cases) EXPECT_EQ(ui::url_openable(c.url), c.open) << (c.url ? c.url : "(null)");
}

std::string s_opened;
bool record_open(const char *url) {
    // Copies the text, so the record does not depend on how long the caller's pointer lives.
    s_opened = url;
    return true;
}

TEST(LauncherUiLink, APlainTextLinkCarriesItsAddressAsTooltip) {
    uitest::HeadlessUi ui;
    ui::set_url_opener(record_open);
    const auto &items = ui.frame([] {
        ui::text_link("Home page", "https://example.org/x");
        // The link rule refuses this address, yet the item must still be logged with it in full as
        // the tooltip.
        ui::text_link("Local file", "file:///etc/passwd");
    });
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].label, "Home page");
    EXPECT_EQ(items[0].tooltip, "https://example.org/x");
    EXPECT_EQ(items[1].label, "Local file");
    EXPECT_EQ(items[1].tooltip, "file:///etc/passwd");
    // Nothing was clicked, so drawing the links alone must not call the opener.
    EXPECT_TRUE(s_opened.empty());
    ui::set_url_opener(nullptr);
}

TEST(LauncherUiWidgets, ADisabledCallToActionIsLoggedDisabledAndNeverPressed) {
    uitest::HeadlessUi ui;
    ImGuiIO &io = ImGui::GetIO();
    // Press and release over the button on successive frames.
    bool pressed = false;
    // Frame 0 only hovers, frame 1 holds the mouse button, and frames 2 and 3 have it up, so a
    // press reported on either the click or the release is caught by the |=.
    for (int f = 0; f < 4; f++) {
        io.MousePos = ImVec2(60, 30);
        io.MouseDown[0] = f == 1;
        const auto &items = ui.frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            pressed |= ui::neon_cta("##play", "PLAY", ImVec2(210, 46), false, true);
        });
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].label, "PLAY");
        EXPECT_FALSE(items[0].enabled);
        EXPECT_FLOAT_EQ(items[0].max.x - items[0].min.x, 210.0f);
    }
    EXPECT_FALSE(pressed);
    bool enabled_pressed = false;
    // The same mouse input with the enabled flag set. It proves that the input really reaches the
    // button, so the false result above is due to the disabled state.
    for (int f = 0; f < 4; f++) {
        io.MousePos = ImVec2(60, 30);
        io.MouseDown[0] = f == 1;
        ui.frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            enabled_pressed |= ui::neon_cta("##play", "PLAY", ImVec2(210, 46), true, true);
        });
    }
    EXPECT_TRUE(enabled_pressed);
}

TEST(LauncherUiWidgets, ATooltipWaitsHalfASecond) {
    uitest::HeadlessUi ui;
    ImGuiIO &io = ImGui::GetIO();
    // At 0.1 s a frame, the five frames checked first cover at most half a second, and the three
    // after them reach 0.8 s.
    io.DeltaTime = 0.1f;
    io.MousePos = ImVec2(40, 30);
    auto shown = [&] {
        ui.frame([] {
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            ui::button("Mods", ImVec2(110, 34));
            ui::delayed_tooltip("Please select a valid game disc first.");
        });
        // This is Dear ImGui's internal name for the first tooltip window. The window is null
        // until first created and stays in the list afterwards, so Active is what tells whether it
        // was shown this frame.
        const ImGuiWindow *tip = ImGui::FindWindowByName("##Tooltip_00");
        return tip && tip->Active;
    };
    for (int f = 0; f < 5; f++) EXPECT_FALSE(shown()) << "frame " << f;
    bool later = false;
    // Any of the three frames may be the first to show it, so rounding in the summed frame times
    // does not matter.
    for (int f = 0; f < 3; f++) later |= shown();
    EXPECT_TRUE(later);
    EXPECT_EQ(ui::item_log_last_frame().at(0).tooltip, "Please select a valid game disc first.");
}

TEST(LauncherUiWidgets, AContentContainerTakesItsContentsHeight) {
    uitest::HeadlessUi ui;
    float height = 0, line = 0;
    // An auto-sized window learns its content's size from an earlier frame, so several are run and
    // the values from the last one are kept.
    for (int f = 0; f < 3; f++)
        ui.frame([&] {
            ui::begin_content_container("panel", 300);
            for (int i = 0; i < 4; i++) ImGui::TextUnformatted("row");
            ui::end_content_container();
            // Read straight after the container ends, while the container is still the last item.
            height = ImGui::GetItemRectSize().y;
            line = ImGui::GetTextLineHeightWithSpacing();
        });
    // The last row has no spacing after it, so the height may fall a little short of four full
    // lines; the 8 pixels allow for that. The upper bound adds padding at top and bottom and one
    // pixel for rounding.
    EXPECT_GT(height, 4 * line - 8);
    EXPECT_LT(height, 4 * line + 2 * ImGui::GetStyle().WindowPadding.y + 1);
}

} // namespace
