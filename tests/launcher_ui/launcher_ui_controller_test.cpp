// The controller card, the Controller view and the shortcut tables: the
// pad-code labels and the rules they follow, and headless frames of the
// panels over a model whose bindings live in temporary files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_controller.h"
#include "launcher_ui/psx_launcher_model.h"
#include "launcher_ui/ui_harness.h"
#include "support/test_support.h"

namespace {

// Checks the pad-code, shortcut and layout helpers with plain values, then draws the controller
// panels frame by frame and looks up the logged items by label. The label tests need no model; the
// rest share a fixture that loads bindings from a temporary folder. The list of connected pads
// lives outside the model, so the fixture empties it before and after each test. CROSS and START
// are control indices, used both as binding slots and as bit positions in the duplicate mask.
enum { CROSS = 6, START = 14 };

// Codes fall into ranges. From 1 a code is an SDL button plus one, so 10 is button 9, the left
// shoulder. From 100 it is an axis: half the remainder is the axis and an odd remainder means
// plus, so 103 is axis 1, "lefty+". From 1000 the remainder is a mask of buttons, and an empty
// mask reads as unbound, like 0 and negative codes.
TEST(LauncherUiControllerLabels, PadCodesReadAsButtonsAxesAndChords) {
    std::string all_buttons_chord;
    struct Case {
        int code;
        const char *label;
    } const kCases[] = {
        {0, "(unbound)"},
        {-5, "(unbound)"},
        {1, "a"},
        {5, "select"},  // SDL's "back"
        {10, "l1"},     // left shoulder
        {11, "r1"},
        {8, "l3"},
        {9, "r3"},
        {12, "dpup"},
        {99, "button"}, // no SDL name
        {103, "lefty+"},
        {102, "lefty-"},
        {111, "righttrigger+"},
        {118, "axis-"}, // axis 9 has no name
        {1000 + (1 << 9) + (1 << 10), "l1 + r1"},
        {1000 + (1 << 4) + (1 << 0), "a + select"},
        {1000, "(unbound)"},
    };
    for (const Case &c : kCases) {
        char buf[128];
        const int n = ui::settings_pad_label(c.code, buf, sizeof buf);
        EXPECT_STREQ(buf, c.label) << c.code;
        EXPECT_EQ(n, int(std::strlen(c.label))) << c.code;
    }
    char buf[128];
    // All 26 low bits are set, so the joined names would run long; the label has to stop by 95
    // characters although the buffer holds 128.
    const int n = ui::settings_pad_label(1000 + 0x3FFFFFF, buf, sizeof buf);
    EXPECT_LE(n, 95) << buf;
    EXPECT_EQ(std::string(buf).rfind("a + b + x + y + select", 0), 0u) << buf;
    char tiny[4];
    // On truncation the result is the length written, not the length wanted: four bytes hold "l1 "
    // and the terminator, so 3.
    EXPECT_EQ(ui::settings_pad_label(1000 + (1 << 9) + (1 << 10), tiny, sizeof tiny), 3);
    EXPECT_STREQ(tiny, "l1 ");
}

TEST(LauncherUiControllerLabels, ShortcutTextsAndFastForwardSteps) {
    struct Text {
        // With psx set, a single button or axis gains a "select + " prefix; a chord already names
        // its buttons and an unbound code has nothing to hold, so both stay bare.
        int code;
        bool psx;
        const char *text;
    } const kTexts[] = {
        {11, true, "select + r1"},
        {11, false, "r1"},
        {103, true, "select + lefty+"},
        {1000 + (1 << 9) + (1 << 10), true, "l1 + r1"},
        {0, true, "(unbound)"},
    };
    for (const Text &t : kTexts) {
        char buf[112];
        ui::assist_pad_text(t.code, t.psx, buf, sizeof buf);
        EXPECT_STREQ(buf, t.text) << t.code;
    }
    struct Speed {
        double typed;
        int stored;
    } const kSpeeds[] = {{7.3, 50}, {1.04, 10}, {2.45, 25}, {0.2, 10}, {NAN, 33}, {INFINITY, 33}};
    // The typed speed is counted in tenths, rounded, then held to 10..50: 7.3 gives 73 and so 50,
    // while 2.45 gives 24.5 and so 25. NaN and infinity have no usable step, so they return the
    // fallback 33 instead of a limit.
    for (const Speed &s : kSpeeds) EXPECT_EQ(ui::assist_speed_steps(s.typed, 10, 50, 10, 33), s.stored) << s.typed;
    EXPECT_FALSE(ui::assist_whole_speed_shown(3, 3, 1)) << "min = max: no control";
    EXPECT_TRUE(ui::assist_whole_speed_shown(1, 5, 1));
    EXPECT_FALSE(ui::assist_whole_speed_shown(10, 50, 10)) << "tenths: the fine control instead";
}

TEST(LauncherUiControllerLabels, TabsAndDeadzoneRange) {
    EXPECT_EQ(ui::controller_tab_width(1, 800), 0.0f) << "one player has no tabs";
    // Zero width stands for no tab row. Otherwise 28 is taken off and the rest shared, up to 120 a
    // tab: eight tabs in 1100 would get 134 each and are capped, while in 500 they get 59.
    EXPECT_EQ(ui::controller_tab_width(8, 1100), 120.0f);
    EXPECT_FLOAT_EQ(ui::controller_tab_width(8, 500), (500.0f - 28.0f) / 8.0f);
    // The slider's upper end widens to 100 as soon as the stored value passes 50, so a larger
    // saved deadzone still lies on the slider.
    for (int v : {0, 40, 50}) EXPECT_EQ(ui::deadzone_slider_max(v), 50) << v;
    for (int v : {51, 60, 100}) EXPECT_EQ(ui::deadzone_slider_max(v), 100) << v;
}

// Inherits the model as well as the temporary folder, so tests reach m, settings and the binding
// loader directly.
class ControllerView : public qvtest::TempDirTest, protected uitest::PsxLauncherModel {
protected:
    uitest::HeadlessUi ui_{1100, 760};

    void SetUp() override {
        with_shortcuts();
        // Starts away from 2.0 so that the later click on "2x" makes a visible change.
        settings.fast_forward_speed = 4.0;
        init();
        load_binds(tmp.path());
        ui::controller_set_pads(nullptr, 0);
    }
    void TearDown() override { ui::controller_set_pads(nullptr, 0); }
    // Frames settle the self-sizing blocks before items are looked at.
    const std::vector<ui::LoggedItem> &frames(void (*draw)(LauncherModel *, const LauncherTheme *), int n = 3) {
        for (int i = 1; i < n; i++) ui_.frame([&] { draw(&m, &ui_.theme); });
        return ui_.frame([&] { draw(&m, &ui_.theme); });
    }
    // Returns the first item with exactly this label, or null, which tests also use to prove that
    // a control is absent.
    static const ui::LoggedItem *find(const std::vector<ui::LoggedItem> &items, const std::string &label) {
        for (const ui::LoggedItem &it : items)
            if (it.label == label) return &it;
        return nullptr;
    }
};

TEST_F(ControllerView, DashboardTabsFollowThePlayerCount) {
    const auto &two = frames(ui::panel_controller_draw);
    for (const char *tab : {"PLAYER 1", "PLAYER 2"}) {
        const ui::LoggedItem *it = find(two, tab);
        ASSERT_NE(it, nullptr) << tab;
        EXPECT_LE(it->max.x - it->min.x, 120.0f) << tab;
        EXPECT_NEAR(it->max.y - it->min.y, 30.0f, 0.5f);
    }
    EXPECT_NE(find(two, "Configure"), nullptr);
    // Changing the count on the live model is enough; the next frames drop the tabs but keep the
    // Configure button.
    m.player_count = 1;
    const auto &one = frames(ui::panel_controller_draw);
    EXPECT_EQ(find(one, "PLAYER 1"), nullptr) << "one player has no tabs";
    EXPECT_NE(find(one, "Configure"), nullptr);
}

TEST_F(ControllerView, SourcesListSavedAndConnectedPads) {
    // Saves a pad under its GUID, then returns to the keyboard so that only the saved entry
    // remains. The source call takes a player index from 0, the binding calls a player number from
    // 1.
    launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_GAMEPAD, 3, "Pad", "aaaa0001");
    launcher_binds_save_psx_gamepad(&m, 1);
    launcher_binds_rename_psx_gamepad(&m, 1, "Left hand");
    launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    // The lambda returns by value, so each list is its own copy and survives later frames.
    auto sources = [&] { return ui_.frame([&] { ui::draw_source_selectables(&m, 0); }); };

    const auto &none = sources();
    const ui::LoggedItem *gone = find(none, "Left hand (disconnected)");
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(gone->enabled);
    ASSERT_NE(find(none, "(no gamepad connected)"), nullptr);
    EXPECT_NE(find(none, "Keyboard"), nullptr);

    LauncherPadInfo pads[2]{};
    pads[0].id = 5, std::strcpy(pads[0].name, "Gamepad"), std::strcpy(pads[0].guid, "bbbb0002");
    // This pad has a new id and another name but the saved GUID, so the GUID alone must bring
    // "Left hand" back as enabled.
    pads[1].id = 9, std::strcpy(pads[1].name, "Pad nine"), std::strcpy(pads[1].guid, "aaaa0001");
    ui::controller_set_pads(pads, 2);
    const auto &both = sources();
    const ui::LoggedItem *back = find(both, "Left hand");
    ASSERT_NE(back, nullptr) << "a saved name the user gave wins over the pad's";
    EXPECT_TRUE(back->enabled);
    EXPECT_NE(find(both, "Controller"), nullptr) << "\"Gamepad\" reads Controller";
    EXPECT_EQ(find(both, "(no gamepad connected)"), nullptr);
}

// The same key on Cross and Start: both buttons warn and each tooltip
// names the other control.
TEST_F(ControllerView, OneKeyOnTwoControlsWarnsOnBoth) {
    // 27 is SDL's scancode for X, which the tooltip below names as the primary bind.
    launcher_binds_set_button_slot(&m, 1, CROSS, 0, 27);
    launcher_binds_set_button_slot(&m, 1, START, 0, 27);
    // One bit per control index. Masking with it keeps other controls' duplicates out of the
    // comparison.
    const uint64_t both = (uint64_t(1) << CROSS) | (uint64_t(1) << START);
    EXPECT_EQ(ui::duplicate_key_slots(&m, 0) & both, both);

    for (const char *name : {"key:Cross", "key:Start"}) {
        const ui::LoggedItem *it = find(frames(ui::panel_controller_config_draw), name);
        ASSERT_NE(it, nullptr) << name;
        // Aims the mouse at the middle of the button; tooltips are read from frames drawn after
        // the move.
        ImGui::GetIO().MousePos = ImVec2((it->min.x + it->max.x) * 0.5f, (it->min.y + it->max.y) * 0.5f);
        const ui::LoggedItem *hovered = find(frames(ui::panel_controller_config_draw, 2), name);
        ASSERT_NE(hovered, nullptr);
        const std::string other = std::strcmp(name, "key:Cross") == 0 ? "Start" : "Cross";
        EXPECT_NE(hovered->tooltip.find("Also bound to: " + other), std::string::npos) << hovered->tooltip;
        EXPECT_NE(hovered->tooltip.find("Primary bind: X"), std::string::npos) << hovered->tooltip;
    }
    // Moving Start to another key must clear the warning on Cross as well, since a duplicate takes
    // two.
    launcher_binds_set_button_slot(&m, 1, START, 0, 40);
    EXPECT_EQ(ui::duplicate_key_slots(&m, 0) & both, 0u);
}

TEST_F(ControllerView, TheShortcutBlockShowsThePadColumnOnlyForAConnectedPad) {
    const auto &keyboard = frames(ui::panel_controller_config_draw);
    EXPECT_NE(find(keyboard, "shortcut key:Rewind"), nullptr);
    EXPECT_EQ(find(keyboard, "shortcut pad:Rewind"), nullptr) << "player 1 on the keyboard";

    LauncherPadInfo pad{};
    pad.id = 4, std::strcpy(pad.name, "Pad"), std::strcpy(pad.guid, "cccc0003");
    // The pad is listed as connected and chosen by player 1 under the same id and GUID; the pad
    // column needs both.
    ui::controller_set_pads(&pad, 1);
    launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_GAMEPAD, 4, "Pad", "cccc0003");
    // One single button and one chord: clearing the single one below leaves just the chord, which
    // does not count as a single input.
    m.assist_pad_bind[0] = 11;
    m.assist_pad_bind[1] = 1000 + (1 << 9) + (1 << 10);
    const auto &padded = frames(ui::panel_controller_config_draw);
    ASSERT_NE(find(padded, "shortcut pad:Rewind"), nullptr);
    EXPECT_NE(find(padded, "pad:Cross"), nullptr) << "the gamepad table";
    EXPECT_TRUE(ui::assist_has_single_input(&m));
    m.assist_pad_bind[0] = 0;
    EXPECT_FALSE(ui::assist_has_single_input(&m)) << "the chord hint goes with the last single input";

    // Typing a speed stores it in tenths within 1.0x..5.0x.
    ASSERT_NE(find(padded, "2x"), nullptr);
    const ui::LoggedItem *two = find(padded, "2x");
    ImGui::GetIO().MousePos = ImVec2((two->min.x + two->max.x) * 0.5f, (two->min.y + two->max.y) * 0.5f);
    // ImGui's buttons act on release by default, so the press gets one frame and the release the
    // next.
    ImGui::GetIO().MouseDown[0] = true;
    frames(ui::panel_controller_config_draw, 1);
    ImGui::GetIO().MouseDown[0] = false;
    frames(ui::panel_controller_config_draw, 1);
    EXPECT_EQ(m.settings.fast_forward_speed, 2.0);
}

} // namespace
