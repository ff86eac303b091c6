// The launcher's settings, status and player operations on a model built
// from a host description, the script's commands and the gamepad poll over
// SDL's virtual joysticks (dummy video driver, no window).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_settings.h"
#include "support/test_support.h"
#include "launcher/launcher_util.h"
#include "platform/sdl_seam.h"

namespace {

// Fixture for the cases that drive a launcher model without SDL. SetUp fills a host description
// that offers most options. A case then adjusts info and settings, calls init() to build the model
// from them, and either calls the model's operations or writes its fields directly. GoogleTest
// builds a new fixture for each case, so only the globals and function statics further down
// outlive one.
class Ops : public ::testing::Test {
protected:
    // Value-initialised, so whatever SetUp does not switch on, the mouse and gyro offers for
    // example, starts as not offered.
    RecompLauncherCGameInfo info{};
    RecompLauncherCSettings settings{};
    LauncherModel m{};

    void SetUp() override {
        info.title = "Tovalin";
        info.players = 8;
        info.platform_display_name = "PLAYSTATION";
        info.platform_word = "psx";
        info.media_word = "Disc";
        info.aspect_caps = 6;
        info.offers_window_width = info.offers_vsync = info.offers_frame_interp = 1;
        info.offers_audio_rate = info.offers_fmv_filter = info.offers_rewind = info.offers_run_ahead = 1;
        info.offers_pad_mode = info.pad_mode_selectable = 1;
        info.renderers[0] = "Software";
        info.renderers[1] = "OpenGL (Recommended)";
        info.renderer_count = 2;
        settings.window_width = 1280;
        settings.fmv_filter = 1;
    }
    // May be called again in the same case to rebuild the model. The model works on its own
    // m.settings, so an edit to settings reaches it only through another init().
    void init() { launcher_model_init(&m, &settings, &info, nullptr); }
};

// Each cycle from a start value, with its fallbacks, and the labels.
TEST_F(Ops, CyclesStepThroughTheirOrdersAndFallBackForUnknownValues) {
    init();
    struct Case {
        const char *what;
        // A pointer to member lets one loop drive cycles that act on different settings.
        int32_t RecompLauncherCSettings::*field;
        int start, next;
        // Some cycle functions return the new value and so do not convert to this pointer type.
        // The captureless lambdas in the table wrap those and drop the result.
        void (*cycle)(LauncherModel *);
    };
    // Besides ordinary steps, the rows hold values outside a cycle's order. A window of 1100 goes
    // up to the next size, 1280, while 1920 and 2560 both wrap to 960. A rewind interval of 2
    // lands on 30, the same result as from 15.
    const std::vector<Case> cases = {
        {"interpolation 100 -> 90", &RecompLauncherCSettings::frame_interpolation_fps, 100, 90,
         launcher_model_cycle_interp_fps},
        {"interpolation 240 -> 0", &RecompLauncherCSettings::frame_interpolation_fps, 240, 0,
         launcher_model_cycle_interp_fps},
        {"rate 22050 -> 32000", &RecompLauncherCSettings::audio_rate, 22050, 32000,
         [](LauncherModel *x) { launcher_model_cycle_freq(x); }},
        {"rate 48000 -> 32040", &RecompLauncherCSettings::audio_rate, 48000, 32040,
         [](LauncherModel *x) { launcher_model_cycle_freq(x); }},
        {"window 800 -> 960", &RecompLauncherCSettings::window_width, 800, 960,
         [](LauncherModel *x) { launcher_model_cycle_window_size(x); }},
        {"window 1100 -> 1280", &RecompLauncherCSettings::window_width, 1100, 1280,
         [](LauncherModel *x) { launcher_model_cycle_window_size(x); }},
        {"window 2560 -> 960", &RecompLauncherCSettings::window_width, 2560, 960,
         [](LauncherModel *x) { launcher_model_cycle_window_size(x); }},
        {"window 1920 -> 960", &RecompLauncherCSettings::window_width, 1920, 960,
         [](LauncherModel *x) { launcher_model_cycle_window_size(x); }},
        {"fullscreen -1 -> 1", &RecompLauncherCSettings::fullscreen, -1, 1,
         [](LauncherModel *x) { launcher_model_cycle_fullscreen(x); }},
        {"fullscreen 2 -> 0", &RecompLauncherCSettings::fullscreen, 2, 0,
         [](LauncherModel *x) { launcher_model_cycle_fullscreen(x); }},
        {"vsync 7 -> 2", &RecompLauncherCSettings::vsync_choice, 7, 2, launcher_model_cycle_vsync},
        {"vsync 3 -> 1", &RecompLauncherCSettings::vsync_choice, 3, 1, launcher_model_cycle_vsync},
        {"fmv 9 -> 1", &RecompLauncherCSettings::fmv_filter, 9, 1, launcher_model_cycle_fmv_filter},
        {"rewind depth 75 -> 100", &RecompLauncherCSettings::rewind_depth, 75, 100, launcher_model_cycle_rewind_depth},
        {"rewind interval 15 -> 30", &RecompLauncherCSettings::rewind_interval, 15, 30,
         launcher_model_cycle_rewind_interval},
        {"rewind interval 30 -> 1", &RecompLauncherCSettings::rewind_interval, 30, 1,
         launcher_model_cycle_rewind_interval},
        {"rewind interval 2 -> 30", &RecompLauncherCSettings::rewind_interval, 2, 30,
         launcher_model_cycle_rewind_interval},
        {"aspect 0 -> 1", &RecompLauncherCSettings::aspect_choice, 0, 1, launcher_model_cycle_aspect},
        {"aspect 2 -> 0", &RecompLauncherCSettings::aspect_choice, 2, 0, launcher_model_cycle_aspect},
        {"renderer 1 -> 0", &RecompLauncherCSettings::renderer, 1, 0, launcher_model_toggle_renderer},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The start value goes straight into the built model. Sent through settings and init() it
        // could be normalised first, and the cycle's own fallback would not be exercised.
        m.settings.*c.field = c.start;
        c.cycle(&m);
        EXPECT_EQ(m.settings.*c.field, c.next);
    }

    // The height in the label follows from the width and the aspect choice: 1280 * 9 / 21 is
    // 548.57, shown as 548, and 1280 * 9 / 16 is 720. The bytes C3 97 are the multiplication sign
    // in UTF-8.
    m.settings.window_width = 1280, m.settings.aspect_choice = 2;
    EXPECT_STREQ(launcher_model_window_size_label(&m), "1280 \xC3\x97 548");
    m.settings.aspect_choice = 1;
    EXPECT_STREQ(launcher_model_window_size_label(&m), "1280 \xC3\x97 720");
    m.settings.rewind_interval = 30;
    EXPECT_STREQ(launcher_model_rewind_interval_label(&m), "30");
    // Zero is the value that the interpolation cycle wraps to from 240. It has a wording of its
    // own instead of a number.
    m.settings.frame_interpolation_fps = 0;
    EXPECT_STREQ(launcher_model_interp_fps_label(&m), "Display refresh");
    m.settings.vsync_choice = 0;
    EXPECT_STREQ(launcher_model_vsync_label(&m), "On");
    m.settings.renderer = 0;
    EXPECT_STREQ(launcher_model_renderer_label(&m), "Software");

    // An option the host does not offer is left alone.
    m.offers_audio_rate = 0;
    // With the offer on, 22050 would step to 32000, as in the table above. Getting 22050 back
    // shows that a refused cycle returns the current value.
    m.settings.audio_rate = 22050;
    EXPECT_EQ(launcher_model_cycle_freq(&m), 22050);
    // A null model gives the neutral result.
    EXPECT_EQ(launcher_model_cycle_window_size(nullptr), 0);
    EXPECT_STREQ(launcher_model_vsync_label(nullptr), "On");
}

// Restoring bounds the host's values more tightly than the cycles do. An interval of 30 becomes 15
// and a depth of 75 becomes 50, though both can be stepped from in the cycle table. A run-ahead of
// 9 becomes 4, and a width of 1600 passes unchanged.
TEST_F(Ops, RestoreDefaultsCopiesTheHostsBlockWithinWhatTheSettingsAccept) {
    RecompLauncherCSettings defaults{};
    defaults.rewind_interval = 30;
    defaults.rewind_depth = 75;
    defaults.run_ahead = 9;
    defaults.window_width = 1600;
    info.default_settings = &defaults;
    init();
    ASSERT_TRUE(launcher_model_can_restore_defaults(&m));
    // Restoring takes two steps: the request only raises the confirmation flag, and the restore
    // call copies the values and lowers it again.
    launcher_model_request_restore_defaults(&m);
    EXPECT_TRUE(m.confirm_restore_defaults);
    launcher_model_restore_defaults(&m);
    EXPECT_FALSE(m.confirm_restore_defaults);
    EXPECT_EQ(m.settings.rewind_interval, 15);
    EXPECT_EQ(m.settings.rewind_depth, 50);
    EXPECT_EQ(m.settings.run_ahead, 4);
    EXPECT_EQ(m.settings.window_width, 1600);

    // Without a defaults block there is nothing to confirm, so the request must leave the flag
    // down.
    info.default_settings = nullptr;
    init();
    launcher_model_request_restore_defaults(&m);
    EXPECT_FALSE(m.confirm_restore_defaults);
}

TEST_F(Ops, TheRendererIsNormalisedToTheHostsList) {
    struct Case {
        const char *labels[3];
        int count, stored, expected;
    };
    // A stored index inside the list is kept. Any other falls back to the OpenGL entry wherever it
    // stands, and to entry 0 when the list has none: 7 gives 1 in the first list, 5 gives 0 with
    // Software and Vulkan, and 3, the first index past a list of three, gives 2.
    const std::vector<Case> cases = {
        {{"Software", "OpenGL (Recommended)", nullptr}, 2, 1, 1},
        {{"Software", "OpenGL (Recommended)", nullptr}, 2, 7, 1},
        {{"Software", "OpenGL (Recommended)", nullptr}, 2, -1, 1},
        {{"Software", "Vulkan", nullptr}, 2, 5, 0},
        {{"Software", "Vulkan", "OpenGL"}, 3, 3, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        // All three slots are rewritten for each row, the null ones too, so no label from the row
        // before stays behind.
        for (int i = 0; i < 3; i++) info.renderers[i] = c.labels[i];
        info.renderer_count = c.count;
        settings.renderer = c.stored;
        init();
        EXPECT_EQ(m.settings.renderer, c.expected);
    }
    // Without a list: Software and OpenGL.
    info.renderer_count = 0;
    // The labels of the last row are still in info.renderers. The count of 0 is what makes the
    // model ignore them and use its built-in pair, where the out-of-range index 5 reads as OpenGL.
    init();
    EXPECT_STREQ(launcher_model_renderer_label_at(&m, 0), "Software");
    EXPECT_STREQ(launcher_model_renderer_label_at(&m, 5), "OpenGL");
}

TEST_F(Ops, LabelEnumerationWalksACopyAndStopsAtTheFirstRepeat) {
    init();
    m.settings.fmv_filter = 1;
    std::vector<std::string> seen;
    // The callback is a plain function pointer with a user pointer, through which the vector is
    // passed. Each label is stored as a std::string, so the result does not depend on how long the
    // label's own memory stays valid. The return value is the number of labels handed out.
    const int n = launcher_model_each_cycle_label(
        &m, launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label,
        [](const char *l, void *u) { static_cast<std::vector<std::string> *>(u)->push_back(l); }, &seen);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(seen, (std::vector<std::string>{"Nearest", "Bilinear", "Sharp", "Bicubic"}));
    EXPECT_EQ(m.settings.fmv_filter, 1) << "the model itself is unchanged";
    EXPECT_EQ(launcher_model_each_cycle_label(nullptr, launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label,
                                              [](const char *, void *) {}, nullptr),
              0);
}

// The lobby_view hook is a plain function pointer without a user argument, so the lambda cannot
// capture the fixture and records its calls in globals.
int g_view_calls[4];
int g_view_count = 0;

TEST_F(Ops, TheNetplayViewIsReportedOnceOnTheWayInAndOnceOnTheWayBack) {
    static RecompLauncherCNetplayCallbacks table{};
    info.netplay = &table;
    info.netplay_supported = 1;
    // The mask keeps the write inside the four slots if more calls arrive than expected. The
    // counter itself keeps rising, so the check on the count still notices them.
    info.lobby_view = [](int flag) { g_view_calls[g_view_count++ & 3] = flag; };
    init();
    g_view_count = 0;
    // Entering view 3 reports 1, moving on to 7 reports nothing, and returning to 0 reports 0.
    // That makes two calls for three view changes.
    for (int v : {3, 7, 0}) launcher_model_set_view(&m, v);
    ASSERT_EQ(g_view_count, 2);
    EXPECT_EQ(g_view_calls[0], 1);
    EXPECT_EQ(g_view_calls[1], 0);
    // View 10 is out of range. The request is dropped and the view stays at 0 instead of being
    // clamped.
    launcher_model_set_view(&m, 10);
    EXPECT_EQ(m.view, 0);
    // Leaving the netplay view forgets that it opened at the start.
    m.view = 3, m.netplay_opened_at_start = 1;
    // The view and the flag were written directly into the model, so this call exercises only the
    // step out of view 3.
    launcher_model_set_view(&m, 1);
    EXPECT_FALSE(m.netplay_opened_at_start);
}

TEST_F(Ops, PlayersSourcesDeadZonesAndPadModes) {
    init();
    struct Dz {
        int start, next;
    };
    // The cycle goes to the next multiple of five, so 47 gives 50 and 12 gives 15. From the top
    // value, 50, it wraps to 0, and a negative start counts as 0 and gives 5. One call sets the
    // same value for the second player too, although only the first player's was written here.
    for (const Dz &d : std::vector<Dz>{{47, 50}, {50, 0}, {-3, 5}, {12, 15}}) {
        SCOPED_TRACE(d.start);
        m.player_deadzone[0] = d.start;
        EXPECT_EQ(launcher_model_cycle_deadzone_pct(&m), d.next);
        EXPECT_EQ(m.player_deadzone[1], d.next);
    }

    // A keyboard player refuses the analog mode and takes the D-pad.
    launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    // Pad mode 2 is the D-pad and 1 is analog. Choosing a source sets the mode that goes with it,
    // and a later request for analog is refused while the source is the keyboard.
    EXPECT_EQ(m.player_pad_mode[0], 2);
    launcher_model_set_pad_mode(&m, 0, 1);
    EXPECT_EQ(m.player_pad_mode[0], 2);
    // A gamepad player follows to analog.
    launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_GAMEPAD, 4, "Pad", "0300abcd");
    EXPECT_EQ(m.player_pad_mode[0], 1);
    // The reference is the pad's id plus one, so id 4 is held as 5 and 0 is left to mean that no
    // pad is named.
    EXPECT_EQ(m.player_gamepad_ref[0], 5);
    EXPECT_STREQ(launcher_model_player_src_label(&m, 0), "Pad");
    launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_GAMEPAD, 4, "Gamepad", nullptr);
    EXPECT_STREQ(launcher_model_player_src_label(&m, 0), "Gamepad");
    // A source of -1 is accepted as no device and clears the pad reference along with it.
    launcher_model_set_source(&m, 0, -1, 0, nullptr, nullptr);
    EXPECT_EQ(m.player_gamepad_ref[0], 0);
    EXPECT_STREQ(launcher_model_player_src_label(&m, 0), "None");

    // Player 1 goes back to the host in its own fields.
    launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_GAMEPAD, 4, "Pad", "0300abcd");
    m.player_deadzone[0] = 35;
    RecompLauncherCSettings out{};
    // Commit writes the model's state into the caller's settings block. The first player's device,
    // name, dead zone and pad mode land in the p1 fields.
    launcher_model_commit(&m, &out);
    EXPECT_EQ(out.p1_device_choice, RECOMP_LAUNCHER_DEVICE_PAD);
    EXPECT_STREQ(out.p1_device_name, "Pad");
    EXPECT_EQ(out.p1_deadzone_percent, 35);
    EXPECT_EQ(out.p1_pad_mode, 1);

    // "Change source" cycles from the start's device: a start on the
    // keyboard (or on a named pad) hands back no stale name, so a gamepad
    // chosen without "Use" is any pad and a keyboard is the keyboard.
    struct Cycle {
        int start;
        const char *start_name;
        int steps, source;
    };
    // The cycle runs keyboard, gamepad, none and back to keyboard. One step from the keyboard
    // therefore gives a gamepad, and two steps from a gamepad pass through none to the keyboard.
    for (const Cycle &c : std::vector<Cycle>{{LAUNCHER_SOURCE_KEYBOARD, "keyboard", 1, LAUNCHER_SOURCE_GAMEPAD},
                                             {LAUNCHER_SOURCE_GAMEPAD, "Old Pad", 2, LAUNCHER_SOURCE_KEYBOARD},
                                             {LAUNCHER_SOURCE_GAMEPAD, "Old Pad", 1, LAUNCHER_SOURCE_NONE}}) {
        SCOPED_TRACE(c.start_name);
        // The start device goes into settings, not the model, because init() has to read it the
        // way it reads a stored choice.
        settings.p1_device_choice = c.start;
        std::snprintf(settings.p1_device_name, sizeof settings.p1_device_name, "%s", c.start_name);
        init();
        for (int i = 0; i < c.steps; i++) launcher_model_cycle_player_src(&m, 0);
        RecompLauncherCSettings back{};
        launcher_model_commit(&m, &back);
        EXPECT_EQ(back.p1_device_choice, c.source);
        EXPECT_STREQ(back.p1_device_name, "");
    }
    // An untouched pad start keeps its name.
    init();
    // The last row left a gamepad named Old Pad in settings, so this model starts on that pad. As
    // nothing cycles it, the stored name has to come back from the commit.
    launcher_model_commit(&m, &out);
    EXPECT_STREQ(out.p1_device_name, "Old Pad");
}

// The serial port has no multitap: the launcher offers none, whatever the
// game's player count or a stored "on" says, and shows two players.
// The mouse and gyro set-up works only where the host offers it; the
// model starts it within its ranges.
TEST_F(Ops, MouseAndGyroFollowTheOffersAndTheirRanges) {
    settings.mouse_sensitivity = 0.3f;
    settings.gyro_sensitivity = 2.0f;
    init(); // this program's host offers neither
    // The setters return the value in force. Without the offer that is the stored one, so 0.9 is
    // ignored and 0.3 comes back.
    EXPECT_FLOAT_EQ(launcher_model_set_mouse_sensitivity(&m, 0.9f), 0.3f);
    EXPECT_FLOAT_EQ(launcher_model_set_gyro_sensitivity(&m, 0.1f), 2.0f);
    launcher_model_set_mouse_source(&m, 1);
    launcher_model_toggle_mouse_invert_x(&m);
    launcher_model_set_mouse_bind(&m, 0, 6);
    EXPECT_EQ(m.settings.mouse_enabled, 0);
    EXPECT_EQ(m.settings.mouse_invert_x, 0);
    EXPECT_EQ(m.settings.mouse_bind[0], 0);

    info.offers_mouse = info.offers_gyro = 1;
    // Each row pairs a stored value with what init() makes of it. Zero and negative values mean
    // unset and become 0.06 for the mouse and 1.0 for the gyro. Positive values are clamped, to
    // 0.01 to 0.5 for the mouse and 0.25 to 4.0 for the gyro, and values inside the range are
    // kept.
    const struct {
        float mouse, mouse_start, gyro, gyro_start;
    } starts[] = {{0.0f, 0.06f, 0.0f, 1.0f}, {0.7f, 0.5f, 9.0f, 4.0f}, {0.001f, 0.01f, 0.1f, 0.25f},
                  {-1.0f, 0.06f, -2.0f, 1.0f}, {0.2f, 0.2f, 1.5f, 1.5f}};
    for (const auto &c : starts) {
        settings.mouse_sensitivity = c.mouse;
        settings.gyro_sensitivity = c.gyro;
        init();
        EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, c.mouse_start) << c.mouse;
        EXPECT_FLOAT_EQ(m.settings.gyro_sensitivity, c.gyro_start) << c.gyro;
    }
    // The setters clamp to the same ranges but do not treat zero as unset: a mouse value of 0.0
    // gives the minimum 0.01 here, where init() gives 0.06.
    EXPECT_FLOAT_EQ(launcher_model_set_mouse_sensitivity(&m, 0.9f), 0.5f);
    EXPECT_FLOAT_EQ(launcher_model_set_mouse_sensitivity(&m, 0.0f), 0.01f);
    EXPECT_FLOAT_EQ(launcher_model_set_gyro_sensitivity(&m, 0.1f), 0.25f);
    EXPECT_FLOAT_EQ(launcher_model_set_gyro_sensitivity(&m, 5.0f), 4.0f);
    // Player 1 is first put on a pad, so that switching the mouse on has something to undo. It
    // must move the player to the keyboard, clear the pad reference and set the D-pad mode.
    launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_GAMEPAD, 3, "Pad", "0300");
    launcher_model_set_mouse_source(&m, 1);
    EXPECT_EQ(m.player_source[0], LAUNCHER_SOURCE_KEYBOARD);
    EXPECT_EQ(m.player_gamepad_ref[0], 0);
    EXPECT_EQ(m.player_pad_mode[0], 2) << "a keyboard player plays on the d-pad";
    EXPECT_STREQ(launcher_model_player_src_label(&m, 0), "Keyboard + Mouse");
    launcher_model_set_source(&m, 1, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    EXPECT_STREQ(launcher_model_player_src_label(&m, 1), "Keyboard") << "the mouse is player 1's";
    launcher_model_toggle_mouse_invert_y(&m);
    EXPECT_EQ(m.settings.mouse_invert_y, 1);
    // A negative binding is stored as -1 whatever its size. Giving slot 3 the same value as slot 1
    // does not take it away from slot 1.
    launcher_model_set_mouse_bind(&m, 2, -7);
    launcher_model_set_mouse_bind(&m, 1, 14);
    launcher_model_set_mouse_bind(&m, 3, 14);
    EXPECT_EQ(m.settings.mouse_bind[2], -1);
    EXPECT_EQ(m.settings.mouse_bind[1], 14);
}

// Key, hotkey and camera captures exclude each other; resetting a player's
// bindings from the host's defaults needs bindings kept in the settings.
TEST_F(Ops, CameraCapturesAndBindingResetsFollowTheirGuards) {
    init();
    launcher_model_begin_capture(&m, 2);
    // Starting one kind of capture ends the one that was running, so input is not claimed by two
    // captures at once.
    launcher_model_begin_camera_capture(&m, 11);
    EXPECT_TRUE(m.camera_capture_active);
    EXPECT_EQ(m.camera_capture_index, 11);
    EXPECT_FALSE(m.capture_active);
    launcher_model_begin_hk_capture(&m, 3);
    EXPECT_FALSE(m.camera_capture_active);
    // The index is checked before the other captures are ended. A refused request therefore leaves
    // the running hotkey capture alone.
    launcher_model_begin_camera_capture(&m, 12);
    EXPECT_FALSE(m.camera_capture_active) << "camera keys are 0..11";
    EXPECT_TRUE(m.hotkey_capture_active);
    launcher_model_begin_camera_capture(&m, 0);
    EXPECT_FALSE(m.hotkey_capture_active);
    launcher_model_begin_capture(&m, 1);
    EXPECT_FALSE(m.camera_capture_active);
    launcher_model_begin_camera_capture(&m, 4);
    launcher_model_cancel_camera_capture(&m);
    EXPECT_FALSE(m.camera_capture_active);

    // The defaults start as a copy of the settings and differ only in one control of the second
    // player. With 44 stored and 27 as the default, the result shows whether a reset took place.
    RecompLauncherCSettings defaults = settings;
    defaults.key_bind[1][6] = 27;
    defaults.pad_bind[1][6] = 1;
    info.default_settings = &defaults;
    settings.key_bind[1][6] = 44;
    init();
    launcher_model_reset_player_bindings(&m, 1);
    EXPECT_EQ(m.settings.key_bind[1][6], 44) << "bindings kept in the binding files are not reset here";
    info.binds_in_settings = 1;
    init();
    launcher_model_reset_player_bindings(&m, 1);
    EXPECT_EQ(m.settings.key_bind[1][6], 27);
    EXPECT_EQ(m.settings.pad_bind[1][6], 1);
    // The model keeps a key_bind table beside the one in its settings. A reset has to update both,
    // or the two would disagree.
    EXPECT_EQ(m.key_bind[1][6], 27);
    info.default_settings = nullptr;
    settings.key_bind[1][6] = 44;
    init();
    launcher_model_reset_player_bindings(&m, 1);
    EXPECT_EQ(m.settings.key_bind[1][6], 44) << "no host defaults";
}

TEST_F(Ops, NoMultitapIsOfferedWhileThePortHasNone) {
    // Both stored values are tried because a toggle that wrongly took effect would flip either
    // one. The stored choice must come through unchanged even though the feature is unavailable.
    for (int on : {0, 1}) {
        settings.multitap = settings.multitap_analog = on;
        init();
        EXPECT_FALSE(launcher_model_multitap_available(&m));
        EXPECT_FALSE(launcher_model_multitap_analog_available(&m));
        EXPECT_FALSE(launcher_model_multitap_enabled(&m));
        // The host description asks for eight players, but without a multitap only two are shown.
        EXPECT_EQ(launcher_model_visible_player_count(&m), 2);
        launcher_model_toggle_multitap(&m);
        launcher_model_toggle_multitap_analog(&m);
        EXPECT_EQ(m.settings.multitap, on);
        EXPECT_EQ(m.settings.multitap_analog, on);
    }
}

// A pad capture listens to the player's own pad only (any pad while the
// player names none), and ends when that pad leaves.
TEST_F(Ops, APadCaptureBelongsToThePlayersPad) {
    init();
    launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_GAMEPAD, 7, "Pad", "0300abcd");
    EXPECT_TRUE(launcher_model_pad_is_players(&m, 0, 7));
    EXPECT_FALSE(launcher_model_pad_is_players(&m, 0, 3));
    EXPECT_FALSE(launcher_model_pad_is_players(&m, 1, 7)); // player 2 plays on no pad
    ASSERT_TRUE(launcher_model_begin_pad_capture(&m, 4));
    const uint32_t both[] = {3, 7}, other[] = {3};
    // The list holds the ids of the connected pads. Pad 7 is in it, so the capture goes on; the
    // next list lacks it and ends the capture.
    launcher_model_pads_present(&m, both, 2);
    EXPECT_TRUE(m.capture_active);
    launcher_model_pads_present(&m, other, 1);
    EXPECT_FALSE(m.capture_active);
    // A player on whatever pad: every pad is theirs, and none leaving ends it.
    launcher_model_set_source(&m, 0, -1, 0, nullptr, nullptr);
    launcher_model_cycle_player_src(&m, 0); // keyboard
    EXPECT_FALSE(launcher_model_pad_is_players(&m, 0, 7));
    // Cycling picks the gamepad source without naming a pad. With no reference to compare, any id
    // counts as this player's.
    launcher_model_cycle_player_src(&m, 0); // gamepad, none named
    EXPECT_TRUE(launcher_model_pad_is_players(&m, 0, 3));
    ASSERT_TRUE(launcher_model_begin_pad_capture(&m, 4));
    // Even an empty list leaves this capture running, since no particular pad has been lost.
    launcher_model_pads_present(&m, nullptr, 0);
    EXPECT_TRUE(m.capture_active);
}

// Text cut to a field's size ends at a character's start: "é" is two
// bytes, "€" three.
TEST(LauncherText, ACutNeverSplitsACharacter) {
    struct Case {
        const char *text;
        size_t limit, kept;
    };
    // The result is a number of bytes, at most the limit. With a limit of 3, "ab" followed by a
    // two-byte letter would be cut inside that letter, so only 2 bytes are kept. A limit of 2 on a
    // lone three-byte character keeps none. The literal before "b" is closed because a hex escape
    // would otherwise take the b as another digit.
    for (const Case &c : std::vector<Case>{{"abc", 3, 3},
                                           {"abcd", 3, 3},
                                           {"ab\xc3\xa9", 3, 2},
                                           {"ab\xc3\xa9", 4, 4},
                                           {"a\xe2\x82\xac", 3, 1},
                                           {"a\xe2\x82\xac" "b", 4, 4},
                                           {"\xe2\x82\xac", 2, 0},
                                           {"", 0, 0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(launcher_util::utf8_fit(c.text, c.limit), c.kept);
    }
}

std::vector<int> g_sunk;

TEST_F(Ops, MapAllVisitsTheBindOrderAndCapturesAreRecorded) {
    init();
    // The vector is global and would still hold the captures of an earlier run of this case in the
    // same process.
    g_sunk.clear();
    launcher_set_capture_sink([](LauncherModel *, int, int control, int pad, int value) {
        // Packs one capture into one number that can be compared later. Control 6 taken from a pad
        // with button 8 becomes 6 * 1000 + 1 * 100 + 8 = 6108.
        g_sunk.push_back(control * 1000 + pad * 100 + value);
    });
    launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_GAMEPAD, 1, "Pad", "03000000");
    launcher_model_begin_map_all(&m);
    std::vector<int> visited;
    // Each round stores a button for the current control and then advances. Storing alone does not
    // move on, and the advance after the 24th control ends both the capture and the map-all run.
    for (int step = 0; step < 24; step++) {
        ASSERT_TRUE(m.capture_active);
        EXPECT_TRUE(m.capture_pad);
        visited.push_back(m.capture_index);
        launcher_model_set_captured_pad(&m, step % 15);
        launcher_model_map_all_advance(&m);
    }
    EXPECT_EQ(visited, std::vector<int>(launcher_psx_bind_order(), launcher_psx_bind_order() + 24));
    EXPECT_FALSE(m.capture_active);
    EXPECT_FALSE(m.map_all_active);
    EXPECT_EQ(m.pad_bind[0][6], 8 % 15) << "Cross is the ninth step";
    ASSERT_EQ(g_sunk.size(), 24u);
    EXPECT_EQ(g_sunk[8], 6 * 1000 + 100 + 8);

    // A key capture ignores a pad button and keeps running after a store.
    launcher_model_begin_capture(&m, 3);
    launcher_model_set_captured_pad(&m, 2);
    launcher_model_set_captured_key(&m, 80);
    EXPECT_EQ(m.key_bind[0][3], 80);
    EXPECT_TRUE(m.capture_active);
    // Controls are numbered 0 to 23, so 24 is the first index refused.
    EXPECT_FALSE(launcher_model_begin_capture(&m, 24));
    // The sink is shared by the whole process. Left in place, it would go on recording captures
    // made by later cases.
    launcher_set_capture_sink(nullptr);

    m.assist_pad_id = 7;
    // The result depends on which pad the button came from. Button 3 gives 1008 on the assist pad,
    // id 7, and 4 on another pad. Button 32 is out of range and gives 0.
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(&m, 7, 3), 1008);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(&m, 2, 3), 4);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(&m, 7, 32), 0);
}

TEST_F(Ops, AMemoryCardPathThatDoesNotFitIsRefusedNotCut) {
    init();
    ASSERT_EQ(launcher_model_set_memcard_path(&m, 0, "/tmp/a.mcd"), 1);
    // The string is as long as the whole field, which leaves no room for the terminator. It is the
    // shortest path that has to be refused.
    const std::string too_long(sizeof settings.memcard_card1, 'c');
    EXPECT_EQ(launcher_model_set_memcard_path(&m, 0, too_long.c_str()), 0);
    // A refused path leaves the earlier one in place. The reason goes into the message of that
    // card's slot, where the launcher can show it.
    EXPECT_STREQ(m.settings.memcard_card1, "/tmp/a.mcd");
    EXPECT_NE(std::string(m.memcard_message[0]).find("too long"), std::string::npos);
    EXPECT_EQ(launcher_model_new_memcard(&m, 1, too_long.c_str()), 0);
    EXPECT_STREQ(m.settings.memcard_card2, "");
}

TEST_F(Ops, StatusQueriesNameTheDiscsTheMediaAndTheModThatTurnsVsyncOff) {
    // The first disc has neither number nor label, so its position supplies the number 1 and the
    // label reads "Disc 1". The second keeps its own 5 and "Bonus".
    static const RecompLauncherCDisc discs[] = {{0, nullptr, "/games/Game (Disc 1).cue"}, {5, "Bonus", "/games/b.cue"}};
    info.discs = discs;
    info.disc_count = 2;
    static RecompLauncherCModProvider mods{};
    mods.feature_count = [](void *) { return 3; };
    mods.feature_get = [](void *, int i, RecompLauncherCModFeature *f) {
        std::snprintf(f->id, sizeof f->id, "psx.feature%d", i);
        // Features 1 and 2 are both enabled and both force vsync off, so the query has to name the
        // first of them. Only the id is filled in, which brings out the fallback for a missing
        // name.
        f->enabled = i >= 1;
        f->vsync_forced_off = i >= 1;
        return 1;
    };
    info.mods = &mods;
    init();
    EXPECT_EQ(launcher_model_disc_count(&m), 2);
    EXPECT_EQ(launcher_model_disc_number(&m, 0), 1);
    EXPECT_EQ(launcher_model_disc_number(&m, 1), 5);
    EXPECT_STREQ(launcher_model_disc_label(&m, 0), "Disc 1");
    EXPECT_STREQ(launcher_model_disc_label(&m, 1), "Bonus");
    EXPECT_STREQ(launcher_model_disc_suggested_name(&m, 0), "Game (Disc 1).cue");
    EXPECT_STREQ(launcher_model_disc_label(&m, 2), "");
    EXPECT_STREQ(launcher_model_vsync_forced_off_by(&m), "psx.feature1") << "the id stands in for an empty name";

    char line[64];
    launcher_model_rom_headline(&m, line, sizeof line);
    EXPECT_STREQ(line, "No Disc loaded");
    m.media_set = 1, m.disc_verdict = RECOMP_LAUNCHER_DISC_REFUSED;
    launcher_model_rom_headline(&m, line, sizeof line);
    EXPECT_STREQ(line, "Wrong Disc");
    std::snprintf(m.media_path, sizeof m.media_path, "/games/x.cue");
    // The two expected lines take 20 and 19 bytes, so with the terminator they fill this buffer
    // exactly. The returned length must match the text stored in it.
    char report[40];
    const int n = launcher_model_rom_report(&m, report, sizeof report);
    EXPECT_EQ(n, int(std::strlen(report)));
    EXPECT_EQ(std::string(report), std::string("Tovalin: Wrong Disc\nFile: /games/x.cue\n").substr(0, 39));

    // A null or unknown code gives null, so a caller has to be ready for no text. For the known
    // code the second argument selects between two explanations.
    EXPECT_EQ(launcher_model_relay_error_text(nullptr, 0), nullptr);
    EXPECT_EQ(launcher_model_relay_error_text("other", 1), nullptr);
    EXPECT_NE(std::string(launcher_model_relay_error_text("relay_unavailable", 1)).find("no connection to you yet"),
              std::string::npos);
    EXPECT_NE(std::string(launcher_model_relay_error_text("relay_unavailable", 0)).find("port forwarding"),
              std::string::npos);
}

TEST(LauncherScriptParse, PiecesBlanksAndTheCap) {
    struct Case {
        std::string script;
        int count;
        std::vector<std::string> first;
    };
    std::string seventy;
    // Seventy commands go past the cap of 64. Those kept are the first ones, wait:0 to wait:63.
    for (int i = 0; i < 70; i++) seventy += "wait:" + std::to_string(i) + ";";
    const std::vector<Case> cases = {
        {"view:settings;;  shot:a.png", 2, {"view:settings", "shot:a.png"}},
        {";;; ;", 0, {}},
        {"\t key:escape", 1, {"key:escape"}},
        {seventy, 64, {"wait:0", "wait:1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script.substr(0, 40));
        // Each load replaces the script before it. The two checks after the loop therefore read
        // the last row, and the long script has to stay at the end of the table.
        EXPECT_EQ(launcher_debug_load(c.script.c_str()), c.count);
        for (size_t i = 0; i < c.first.size(); i++) EXPECT_STREQ(launcher_debug_command(int(i)), c.first[i].c_str());
    }
    EXPECT_STREQ(launcher_debug_command(63), "wait:63");
    EXPECT_EQ(launcher_debug_command(64), nullptr);
}

// The SDL parts run with the dummy video driver and no window.
class Sdl : public ::testing::Test {
protected:
    void SetUp() override {
        // The dummy driver is set by a member, which is constructed before SetUp runs, so it is in
        // the environment by the time SDL starts. A failed assertion here makes GoogleTest skip
        // the case's body.
        ASSERT_TRUE(qv_sdl_init(QV_SDL_INIT_VIDEO | QV_SDL_INIT_GAMEPAD | QV_SDL_INIT_EVENTS));
        QvSdlEvent drop[64];
        qv_sdl_pump_events();
        // Empties the queue of events raised during start-up, so that a case counts only those it
        // caused itself.
        while (qv_sdl_peep_events(drop, 64) > 0) {
        }
    }
    void TearDown() override {
        // The input side is shut down first, while the SDL it relies on is still running.
        launcher_input_shutdown();
        qv_sdl_quit();
    }
    // Put back afterwards: later cases in the process open real windows.
    qvtest::ScopedEnv driver{"SDL_VIDEODRIVER", "dummy"};
    // Takes up to 64 events off the queue and returns them, so a second call does not see them
    // again. Cases also call it just to discard what is pending.
    std::vector<QvSdlEvent> events() {
        std::vector<QvSdlEvent> out(64);
        out.resize(size_t(qv_sdl_peep_events(out.data(), 64)));
        return out;
    }
};

TEST_F(Sdl, WaitsModelLessDeferralAndInjectedEventsReadBack) {
    RecompLauncherCSettings s{};
    RecompLauncherCGameInfo gi{};
    gi.platform_display_name = "PLAYSTATION";
    LauncherModel m{};
    launcher_model_init(&m, &s, &gi, nullptr);

    // A view command waits for the model; the wait after it does not.
    ASSERT_EQ(launcher_debug_load("view:settings;wait:3;padbutton:5;padaxis:1,-32768;padbutton:32;padaxis:6,0;quit"), 7);
    // This variant runs without a model. The view command needs one, so it stays at the head of
    // the script and is not skipped or lost.
    EXPECT_FALSE(launcher_debug_step_pending(nullptr));
    EXPECT_FALSE(launcher_debug_step_pending(nullptr)) << "still waiting for the model";
    EXPECT_FALSE(launcher_debug_step(nullptr, &m));
    EXPECT_EQ(m.view, LAUNCHER_VIEW_SETTINGS);
    EXPECT_FALSE(launcher_debug_step(nullptr, &m)); // wait:3
    // The wait command uses up a frame of its own and is followed by three idle ones. The next
    // command runs only on the fifth call after the view change.
    for (int i = 0; i < 3; i++) EXPECT_FALSE(launcher_debug_step(nullptr, &m)) << "idle frame " << i;
    events();
    EXPECT_FALSE(launcher_debug_step(nullptr, &m)); // padbutton:5
    EXPECT_FALSE(launcher_debug_step(nullptr, &m)); // padaxis:1,-32768
    EXPECT_FALSE(launcher_debug_step(nullptr, &m)); // padbutton:32: nothing
    EXPECT_FALSE(launcher_debug_step(nullptr, &m)); // padaxis:6,0: nothing
    const std::vector<QvSdlEvent> e = events();
    // One button command produces a press and a release, and the valid axis command adds one
    // motion event. Button 32 and axis 6 are out of range and add nothing, yet each still uses up
    // a step.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].type, uint32_t(QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN));
    EXPECT_EQ(e[0].which, 42u);
    EXPECT_EQ(e[0].gamepad_button.button, 5);
    EXPECT_EQ(e[1].type, uint32_t(QV_SDL_EVENT_GAMEPAD_BUTTON_UP));
    EXPECT_EQ(e[2].type, uint32_t(QV_SDL_EVENT_GAMEPAD_AXIS_MOTION));
    EXPECT_EQ(e[2].gamepad_axis.axis, 1);
    EXPECT_EQ(e[2].gamepad_axis.value, -32768);
    // Quit is the command that makes the step return true. It also sets the model's action to
    // close.
    EXPECT_TRUE(launcher_debug_step(nullptr, &m)); // quit
    EXPECT_EQ(m.action, LAUNCHER_ACTION_CLOSE);
}

TEST_F(Sdl, LongTextIsSplitIntoEventsAtACharacterBoundary) {
    // 30 ASCII bytes, then two 2-byte letters: a cut after 31 bytes would
    // split the first of them.
    const std::string text = std::string(30, 'a') + "\xC3\xA9\xC3\xA9" + "bbbbbb";
    ASSERT_EQ(text.size(), 40u);
    ASSERT_EQ(launcher_debug_load(("text:" + text).c_str()), 1);
    // Text needs no model, so the variant without one runs it at once and both events are queued
    // after a single call.
    EXPECT_FALSE(launcher_debug_step_pending(nullptr));
    const std::vector<QvSdlEvent> e = events();
    // The first event stops at 30 bytes, since a 31st would be only the first half of a letter.
    // The second carries the remaining 4 + 6 = 10 bytes.
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(std::string(e[0].text), std::string(30, 'a'));
    EXPECT_EQ(std::string(e[1].text), "\xC3\xA9\xC3\xA9" "bbbbbb");
}

TEST_F(Sdl, AVirtualGamepadIsOpenedReadAndClosedByThePoll) {
    const uint32_t id = qv_sdl_attach_virtual_gamepad("Test Pad", 0x1234, 0x5678, nullptr, nullptr);
    ASSERT_NE(id, 0u);
    LauncherPadInfo pads[8];
    // The poll both lists the connected pads and opens them. The open count and the state queries
    // below depend on this call having been made.
    ASSERT_EQ(launcher_input_poll(pads, 8, 0), 1);
    EXPECT_EQ(pads[0].id, id);
    EXPECT_STREQ(pads[0].name, "Test Pad");
    EXPECT_EQ(std::strlen(pads[0].guid), 32u);
    EXPECT_EQ(launcher_input_open_count(), 1);
    EXPECT_TRUE(launcher_input_gamepad_at_rest(id));

    qv_sdl_set_virtual_gamepad_button(id, 0, 1);
    qv_sdl_set_virtual_gamepad_button(id, 6, 1);
    // Values set on the virtual pad show up in the queries only after SDL has updated its gamepad
    // state.
    qv_sdl_update_gamepads();
    // Each held button sets the bit with its own number, so buttons 0 and 6 give 1 + 64 = 65.
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), (1u << 0) | (1u << 6));
    EXPECT_FALSE(launcher_input_gamepad_at_rest(id));
    // Both buttons are released before the axis checks. A held button alone keeps the pad from
    // being at rest and would hide the effect of the axis.
    qv_sdl_set_virtual_gamepad_button(id, 0, 0);
    qv_sdl_set_virtual_gamepad_button(id, 6, 0);
    // Rest ends at a deflection of 8000 in either direction, so 7999 still counts as rest while
    // 8000 and -8000 do not.
    for (int16_t v : {int16_t(7999), int16_t(8000), int16_t(-8000)}) {
        qv_sdl_set_virtual_gamepad_axis(id, 0, v);
        qv_sdl_update_gamepads();
        EXPECT_EQ(launcher_input_gamepad_at_rest(id), v == 7999) << v;
    }
    EXPECT_EQ(launcher_input_gamepad_button_mask(id) >> 21, 0u) << "buttons 21-25 never read as held";

    ASSERT_TRUE(qv_sdl_detach_virtual_gamepad(id));
    // The poll after the detach closes the pad. Queries for its old id then give neutral answers:
    // no buttons held and at rest, although the axis was last set to -8000.
    EXPECT_EQ(launcher_input_poll(pads, 8, 0), 0);
    EXPECT_EQ(launcher_input_open_count(), 0);
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u);
    EXPECT_TRUE(launcher_input_gamepad_at_rest(id));
}

} // namespace
