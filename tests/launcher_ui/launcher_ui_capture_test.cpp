// The binding capture step fed library events built by hand (no SDL_Init):
// what binds, what is ignored and what ends a capture, read back from the
// binding files' labels and the model.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_controller.h"
#include "launcher_ui/psx_launcher_model.h"
#include "platform/sdl_seam.h"
#include "support/test_support.h"

namespace {

enum { UP = 0, DOWN = 1, CROSS = 6, START = 14, LSTICK_UP = 16 };
constexpr SDL_JoystickID kPad = 6; // the seam names it 7
constexpr uint32_t kPadId = 7;

std::string slurp(const std::filesystem::path &p) {
    const std::vector<uint8_t> bytes = qvtest::read_file(p);
    return {bytes.begin(), bytes.end()};
}

class Capture : public qvtest::TempDirTest, protected uitest::PsxLauncherModel {
protected:
    void SetUp() override {
        with_shortcuts();
        init();
        load_binds(tmp.path());
        ui::controller_set_pads(nullptr, 0);
        ui::capture_polled_step(&m); // no pad is held
    }
    void on_pad() { launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_GAMEPAD, int(kPadId), "Pad", "03000000aaaa"); }

    bool feed(const SDL_Event &e) {
        QvSdlEvent q;
        qv_sdl_translate_native_event(&e, &q);
        return ui::capture_event(&m, q);
    }
    void button(int b, bool down = true, SDL_JoystickID which = kPad) {
        SDL_Event e{};
        e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.which = which;
        e.cbutton.button = uint8_t(b);
        e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
        feed(e);
    }
    void axis(int a, int value, SDL_JoystickID which = kPad) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.which = which;
        e.caxis.axis = uint8_t(a);
        e.caxis.value = int16_t(value);
        feed(e);
    }
    void key(SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = 0, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        feed(e);
    }
    std::string pad_label(int c) const { return m.pad_labels[0][c]; }
};

// Sticks bind past 20000 either way, only to the stick controls; the
// triggers bind to any control.
TEST_F(Capture, AxisBindsPastTheThresholdAndOnlyWhereItFits) {
    on_pad();
    struct Case {
        int control, axis, value;
        bool binds;
        const char *label;
    } const kCases[] = {
        {LSTICK_UP, 1, 19999, false, nullptr},  {LSTICK_UP, 1, -19999, false, nullptr},
        {LSTICK_UP, 1, 20000, true, "lefty+"},  {LSTICK_UP, 1, -20000, true, "lefty-"},
        {CROSS, 0, 32767, false, nullptr},      {CROSS, 4, 30000, true, "lefttrigger+"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "control " << c.control << " axis " << c.axis << " value " << c.value);
        const std::string before = pad_label(c.control);
        ASSERT_TRUE(launcher_model_begin_pad_capture(&m, c.control));
        axis(c.axis, c.value);
        EXPECT_EQ(m.capture_active == 0, c.binds);
        EXPECT_EQ(pad_label(c.control), c.binds ? c.label : before);
        launcher_model_cancel_capture(&m);
    }
}

// The D-pad controls take their own D-pad button only; no other control
// takes a D-pad button; presses of another pad, or of any pad while the
// player has none, bind nothing; a joystick event binds nothing.
TEST_F(Capture, PadPressesOutsideTheControlsRulesAreIgnored) {
    on_pad();
    struct Case {
        int control, button;
        SDL_JoystickID which;
        bool binds;
    } const kCases[] = {
        {DOWN, SDL_CONTROLLER_BUTTON_DPAD_UP, kPad, false},   {DOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPad, true},
        {UP, SDL_CONTROLLER_BUTTON_A, kPad, false},            {CROSS, SDL_CONTROLLER_BUTTON_DPAD_UP, kPad, false},
        {CROSS, SDL_CONTROLLER_BUTTON_B, kPad + 2, false},     {CROSS, SDL_CONTROLLER_BUTTON_B, kPad, true},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "control " << c.control << " button " << c.button << " pad " << c.which);
        ASSERT_TRUE(launcher_model_begin_pad_capture(&m, c.control));
        button(c.button, true, c.which);
        EXPECT_EQ(m.capture_active == 0, c.binds);
        launcher_model_cancel_capture(&m);
    }
    EXPECT_EQ(pad_label(DOWN), "dpdown");
    EXPECT_EQ(pad_label(CROSS), "b");

    ASSERT_TRUE(launcher_model_begin_pad_capture(&m, START));
    SDL_Event joy{};
    joy.type = SDL_JOYBUTTONDOWN;
    joy.jbutton.which = kPad;
    joy.jbutton.button = 0;
    joy.jbutton.state = SDL_PRESSED;
    EXPECT_TRUE(feed(joy)) << "consumed";
    joy.type = SDL_JOYAXISMOTION;
    joy.jaxis.axis = 4;
    joy.jaxis.value = 32000;
    feed(joy);
    EXPECT_TRUE(m.capture_active) << "a joystick twin binds nothing";
    EXPECT_EQ(pad_label(START), "start");

    // Without a pad of its own the player's capture takes no press here.
    launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    ASSERT_TRUE(launcher_model_begin_pad_capture(&m, CROSS));
    button(SDL_CONTROLLER_BUTTON_X);
    EXPECT_TRUE(m.capture_active);
    launcher_model_cancel_capture(&m);
}

TEST_F(Capture, KeysMouseButtonsAndEscapeInKeyCaptures) {
    // Escape ends a Map All and every other capture.
    launcher_model_begin_map_all(&m);
    key(SDL_SCANCODE_Z, SDLK_z);
    EXPECT_EQ(m.capture_index, 1) << "Map All moved on to Down";
    EXPECT_STREQ(m.key_labels[0][UP], "Z");
    m.hotkey_capture_active = m.camera_capture_active = 1;
    key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_FALSE(m.capture_active || m.map_all_active || m.hotkey_capture_active || m.camera_capture_active);
    EXPECT_STREQ(m.key_labels[0][DOWN], "Down") << "unchanged";

    // Backspace clears; held, its repeat binds Backspace itself.
    ASSERT_TRUE(launcher_model_begin_capture_slot(&m, CROSS, 0));
    key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    EXPECT_FALSE(m.capture_active);
    EXPECT_STREQ(m.key_labels[0][CROSS], "(unbound)");
    ASSERT_TRUE(launcher_model_begin_capture_slot(&m, CROSS, 0));
    key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, true);
    EXPECT_STREQ(m.key_labels[0][CROSS], "Backspace");

    // A mouse side button goes to the alternate slot as 0x200 + 4.
    ASSERT_TRUE(launcher_model_begin_capture_slot(&m, CROSS, 1));
    SDL_Event mouse{};
    mouse.type = SDL_MOUSEBUTTONDOWN;
    mouse.button.button = 4;
    mouse.button.state = SDL_PRESSED;
    feed(mouse);
    EXPECT_FALSE(m.capture_active);
    EXPECT_STREQ(m.alt_key_labels[0][CROSS], "Mouse4");
    EXPECT_NE(slurp(tmp.file("keybinds.ini")).find("cross     = Backspace, Mouse4\n"), std::string::npos);
}

TEST_F(Capture, HotkeysKeepTheirModifiersAndIgnoreAModifierAlone) {
    launcher_model_begin_hk_capture(&m, 0);
    key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL);
    EXPECT_TRUE(m.hotkey_capture_active) << "a modifier alone is no hotkey";
    key(SDL_SCANCODE_F, SDLK_f, KMOD_LCTRL | KMOD_NUM);
    EXPECT_FALSE(m.hotkey_capture_active);
    EXPECT_STREQ(m.hotkey_labels[0], "Ctrl+F");
    EXPECT_NE(slurp(tmp.file("config.ini")).find("Fullscreen = Ctrl+F"), std::string::npos)
        << slurp(tmp.file("config.ini"));
}

// A shortcut takes a chord of held buttons, never Select alone; a single
// button, or a stick past the threshold.
TEST_F(Capture, ShortcutsTakeChordsAndRefuseSelectAlone) {
    on_pad();
    ASSERT_EQ(m.assist_action_count, 4);
    ASSERT_TRUE(launcher_model_begin_assist_capture(&m, 0, 1));
    button(SDL_CONTROLLER_BUTTON_BACK);
    EXPECT_TRUE(m.capture_active) << "Select alone";
    button(SDL_CONTROLLER_BUTTON_A);
    EXPECT_FALSE(m.capture_active);
    EXPECT_EQ(m.assist_pad_bind[0], 1000 + (1 << SDL_CONTROLLER_BUTTON_BACK) + (1 << SDL_CONTROLLER_BUTTON_A));
    button(SDL_CONTROLLER_BUTTON_BACK, false);
    button(SDL_CONTROLLER_BUTTON_A, false);
    ui::capture_polled_step(&m); // the next frame: nothing is held

    ASSERT_TRUE(launcher_model_begin_assist_capture(&m, 1, 1));
    button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    EXPECT_EQ(m.assist_pad_bind[1], SDL_CONTROLLER_BUTTON_RIGHTSHOULDER + 1);
    button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
    ui::capture_polled_step(&m);
    ASSERT_TRUE(launcher_model_begin_assist_capture(&m, 2, 1));
    axis(5, 19999);
    EXPECT_TRUE(m.capture_active);
    axis(5, 20000);
    EXPECT_EQ(m.assist_pad_bind[2], 101 + 2 * 5);
    ASSERT_TRUE(launcher_model_begin_assist_capture(&m, 3, 1));
    key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    EXPECT_EQ(m.assist_pad_bind[3], 0) << "Backspace unbinds";

    // The codes travel to the session in the settings' shortcut fields.
    RecompLauncherCSettings out{};
    launcher_model_commit(&m, &out);
    EXPECT_EQ(out.rewind_pad, m.assist_pad_bind[0]);
    EXPECT_EQ(out.save_state_menu_pad, 11);
    EXPECT_EQ(out.fast_forward_pad, 111);
    EXPECT_EQ(out.fast_forward_toggle_pad, 0);
}

TEST_F(Capture, NothingIsTakenWithoutACapture) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    EXPECT_FALSE(feed(e));
}

} // namespace
