// The ImGui menu renderer laid out in a real ImGui frame without GL (a
// context and its font atlas), and the two themes it draws with.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <string>

#include "launcher/launcher_theme.h"
#include "menu/runtime_ui_imgui.h"

namespace {

// Draws the standard menu into throwaway ImGui contexts and checks the windows that come out
// against the numbers the layout call reports. Menu owns an open model whose provider has no
// values, since this callback returns 0 for each item; frame() renders one frame of it and notes
// window names and sizes before the context goes. No context stays current between frames, so what
// must last from one to the next, such as the status countdown, cannot live in ImGui. The theme
// tests stand apart and need neither model nor context.
int no_value(void *, const RecompRuntimeUiItem *, int *) { return 0; }

// The standard menu of the built-in provider, open.
struct Menu {
    RecompRuntimeUi *ui;
    explicit Menu(uint32_t layout_flags = 0) {
        RecompRuntimeUiStandardDesc d{};
        d.base.title = "Game menu";
        d.base.platform = "psx";
        d.base.get = no_value;
        d.base.layout_flags = layout_flags;
        d.flags = 0x161001;
        ui = recomp_runtime_ui_create_standard(&d);
        recomp_runtime_ui_open(ui);
    }
    ~Menu() { recomp_runtime_ui_destroy(ui); }
};

// One frame of a private context at a display size; what the frame drew.
struct Drawn {
    // Stays 0 x 0 when the menu window was not drawn, which is how the closed menu is told.
    ImVec2 window{0, 0};
    bool sections = false, items = false, content = false, toast = false;
};
Drawn frame(RecompRuntimeUi *ui, float w, float h) {
    // CreateContext makes the new context current only when none is, so GetIO below relies on the
    // previous frame having destroyed its own.
    ImGuiContext *ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    unsigned char *pixels;
    int tw, th;
    // Fetching the pixels builds the font atlas, which NewFrame needs when no render backend has
    // done it; the pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
    io.DisplaySize = ImVec2(w, h);
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    recomp_runtime_ui_render_imgui(ui);
    ImGui::Render();
    Drawn d;
    for (ImGuiWindow *win : ctx->Windows) {
        if (!win->Active) continue;
        const std::string name = win->Name;
        // Child windows carry the parent's name inside their own and the toast starts with the
        // same text, so the menu and the toast need exact matches and the columns a search.
        if (name == "##recomp-runtime-ui") d.window = win->Size;
        d.sections |= name.find("##sections") != std::string::npos;
        d.items |= name.find("##items") != std::string::npos;
        d.content |= name.find("##content") != std::string::npos;
        d.toast |= name == "##recomp-runtime-ui-toast";
    }
    ImGui::DestroyContext(ctx);
    return d;
}

TEST(RuntimeUiImgui, TheDesktopWindowTakesTwoColumnsFrom640PixelsWide) {
    struct Case {
        float w, h, win_w, win_h;
        bool two;
    };
    // The expected sizes leave 24 pixels on each side, with the width capped at 780: 720 - 48 =
    // 672, while 1280 - 48 = 1232 becomes 780. Widths 688 and 687 straddle the switch, giving 640
    // and 639.
    const Case cases[] = {
        {1280, 720, 780, 672, true},
        {600, 400, 552, 352, false},
        {688, 480, 640, 432, true},
        {687, 480, 639, 432, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w);
        Menu m;
        RuntimeUiImguiLayout L;
        ASSERT_TRUE(runtime_ui_imgui_layout(m.ui, c.w, c.h, &L));
        EXPECT_EQ(L.two_columns, c.two);
        const Drawn d = frame(m.ui, c.w, c.h);
        EXPECT_FLOAT_EQ(d.window.x, c.win_w);
        EXPECT_FLOAT_EQ(d.window.y, c.win_h);
        EXPECT_EQ(d.sections, c.two);
        EXPECT_EQ(d.items, c.two);
        EXPECT_EQ(d.content, !c.two);
    }
}

TEST(RuntimeUiImgui, TheTouchLayoutScalesItsMetricsByTheDisplay) {
    Menu m(1);
    RuntimeUiImguiLayout L;
    ASSERT_TRUE(runtime_ui_imgui_layout(m.ui, 1080, 2400, &L));
    EXPECT_TRUE(L.touch);
    EXPECT_FLOAT_EQ(L.k, 92.0f / 44.0f) << "0.085 x 1080 = 91.8 is raised to 92";
    // A margin of 27 on each side gives the window size below: 1080 - 54 = 1026 and 2400 - 54 =
    // 2346.
    EXPECT_FLOAT_EQ(L.margin, 27);
    EXPECT_FLOAT_EQ(L.row_height, 92);
    EXPECT_FLOAT_EQ(L.gap_small, 8 * 92.0f / 44.0f);
    EXPECT_FLOAT_EQ(L.radius_large, 14 * 92.0f / 44.0f);
    EXPECT_TRUE(L.two_columns) << "1026 wide, threshold 900";
    const Drawn d = frame(m.ui, 1080, 2400);
    EXPECT_FLOAT_EQ(d.window.x, 1026);
    EXPECT_FLOAT_EQ(d.window.y, 2346);
    // Small and large displays meet the clamps of the scale and margin.
    ASSERT_TRUE(runtime_ui_imgui_layout(m.ui, 800, 600, &L));
    EXPECT_FLOAT_EQ(L.k, 92.0f / 44.0f);
    EXPECT_FLOAT_EQ(L.margin, 20);
    // 800 - 2 x 20 = 760 is under the threshold of 900.
    EXPECT_FALSE(L.two_columns);
    ASSERT_TRUE(runtime_ui_imgui_layout(m.ui, 3840, 2160, &L));
    // 0.085 of either side, about 326 or 184, is cut to 124.
    EXPECT_FLOAT_EQ(L.k, 124.0f / 44.0f);
    EXPECT_FLOAT_EQ(L.margin, 54);
}

TEST(RuntimeUiImgui, ClosedOnlyTheToastIsDrawnAndNothingWithoutAContext) {
    Menu m;
    recomp_runtime_ui_close(m.ui);
    Drawn d = frame(m.ui, 1280, 720);
    EXPECT_EQ(d.window.x, 0);
    EXPECT_FALSE(d.toast);
    recomp_runtime_ui_set_toast(m.ui, "Disc 2", "inserted");
    d = frame(m.ui, 1280, 720);
    EXPECT_EQ(d.window.x, 0);
    EXPECT_TRUE(d.toast);
    // The render calls below must return without a current context, so a leftover one would make
    // them prove nothing.
    ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
    recomp_runtime_ui_render_imgui(m.ui);
    recomp_runtime_ui_render_imgui(nullptr);
    RuntimeUiImguiLayout L;
    EXPECT_FALSE(runtime_ui_imgui_layout(m.ui, 0, 720, &L));
}

TEST(RuntimeUiImgui, TheStatusLineCountsDownOnTime) {
    Menu m;
    recomp_runtime_ui_set_status(m.ui, "Applies after the match");
    uint32_t frames = 0;
    recomp_runtime_ui_status(m.ui, &frames);
    ASSERT_EQ(frames, 180u);
    frame(m.ui, 1280, 720); // 1/60 s: one count
    recomp_runtime_ui_status(m.ui, &frames);
    EXPECT_EQ(frames, 179u);
    // 1 + 179 frames of 1/60 s use up all 180 counts, three seconds.
    for (int i = 0; i < 179; i++) frame(m.ui, 1280, 720);
    recomp_runtime_ui_status(m.ui, &frames);
    EXPECT_EQ(frames, 0u);
}

TEST(LauncherTheme, ThePlatformWordPicksThePaletteAndEveryColourIsAUnitValue) {
    struct Case {
        const char *word;
        bool ps;
    };
    // A lone p is not enough, and null or empty falls to the other palette, as n64 does.
    const Case cases[] = {{"psx", true}, {"PS1", true}, {"pS", true}, {"p", false},
                          {"n64", false}, {"", false},  {nullptr, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word ? c.word : "(null)");
        LauncherTheme t;
        ASSERT_EQ(launcher_theme_by_name(&t, c.word), &t);
        const float accent[3] = {c.ps ? 0.180f : 0.604f, c.ps ? 0.490f : 0.361f, 1.0f};
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(t.colours[THEME_ACCENT][i], accent[i]);
            EXPECT_FLOAT_EQ(t.colours[THEME_ACCENT_TEXT][i], accent[i]);
        }
        EXPECT_FLOAT_EQ(t.colours[THEME_PANEL][0], c.ps ? 0.071f : 0.078f);
        EXPECT_FLOAT_EQ(t.colours[THEME_DIM_TEXT][2], c.ps ? 0.639f : 0.659f);
        EXPECT_FLOAT_EQ(t.colours[13][1], 0.890f) << "shared by both";
        EXPECT_FLOAT_EQ(t.colours[16][3], 0.180f);
        EXPECT_EQ(t.flag, c.ps ? 0 : 1);
        const float metrics[LAUNCHER_THEME_METRICS] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};
        for (int i = 0; i < LAUNCHER_THEME_METRICS; i++) EXPECT_FLOAT_EQ(t.metrics[i], metrics[i]) << i;
        for (int k = 0; k < LAUNCHER_THEME_COLOURS; k++)
            for (int i = 0; i < 4; i++) {
                EXPECT_GE(t.colours[k][i], 0.0f) << k;
                EXPECT_LE(t.colours[k][i], 1.0f) << k;
            }
    }
    EXPECT_EQ(launcher_theme_by_name(nullptr, "psx"), nullptr);
}

TEST(LauncherTheme, TheLauncherPicksTheSameThemeAsTheMenu) {
    for (const char *word : {"psx", "PS1", "p", "n64", "", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(word ? word : "(null)");
        LauncherTheme menu, launcher;
        // Different fill bytes make a byte that both calls leave unwritten, padding included, show
        // up as a difference in memcmp.
        std::memset(&menu, 0x55, sizeof menu);
        std::memset(&launcher, 0xAA, sizeof launcher);
        launcher_theme_by_name(&menu, word);
        launcher_theme_for(word, &launcher);
        EXPECT_EQ(std::memcmp(&menu, &launcher, sizeof menu), 0);
    }
}

} // namespace
