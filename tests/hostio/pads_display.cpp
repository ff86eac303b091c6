// Player 1's gamepad end to end on SDL's virtual gamepads: choosing among
// connected pads, a press reaching the serial port and a guest program's
// poll, buttons claimed by direct shortcuts, rumble as the device receives
// it, hotkeys from pushed key events, and a window close in a child.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "gpu/gpu.h"
#include "guest_devices.h"
#include "guest_harness.h"
#include "host/controller_map.h"
#include "host/frame_session.h"
#include "host/host_vblank.h"
#include "host/modal_loops.h"
#include "host/session_apply.h"
#include "hostio/controller_policy.h"
#include "hostio/host_events.h"
#include "hostio/host_io.h"
#include "hostio/host_players.h"
#include "hostio/mod_host_input.h"
#include "hostio/mod_pad_transform.h"
#include "hostio/pad_sampling.h"
#include "platform/sdl_seam.h"
#include "savestate/host_keymap.h"
#include "savestate/host_osd.h"
#include "sio/sio.h"
#include "tests/support/test_support.h"

namespace {

using Pair = std::pair<uint16_t, uint16_t>;

// Appends each rumble call to the vector passed as user, so a test can compare the exact sequence
// of commands, a repeated or missing one included. The vector must still exist whenever the device
// receives rumble; one local to a test body is already gone when TearDown runs.
void record_rumble(void *user, uint16_t low, uint16_t high) {
    static_cast<std::vector<Pair> *>(user)->emplace_back(low, high);
}

// The players, menus, toasts and frame latches are process-wide, so the fixture resets them both
// before and after a test. The resets run before SDL starts, and again before it quits.
class Pads : public testing::Test {
  protected:
    void SetUp() override {
        start_over();
        ASSERT_TRUE(qv_sdl_init(QV_SDL_INIT_VIDEO | QV_SDL_INIT_GAMEPAD | QV_SDL_INIT_EVENTS)) << qv_sdl_get_error();
        sio_init();
        // An earlier test may have changed the map, as the one that also binds the left trigger to
        // up does, so the old sources go before the defaults are applied.
        for (PsxButtonMap &e : controller_maps().active) e.sources.clear();
        load_defaults();
        host_shortcuts_configure(nullptr);
    }
    void TearDown() override {
        // The player may still hold an open gamepad, and SDL handles do not outlive the quit, so
        // the reset comes before the pads are detached and SDL is shut down.
        start_over();
        for (uint32_t id : pads) qv_sdl_detach_virtual_gamepad(id);
        qv_sdl_quit();
    }
    // The player, the menus the hotkeys open with the input guard their
    // closing arms, the toasts and volume bar the hotkeys show, and the
    // frame loop's latches, as a process starts them.
    static void start_over() {
        host_players_reset_for_tests();
        modal_loops_reset_for_tests();
        host_osd_reset_for_tests();
        host_frame_session_teardown();
    }
    // Entry i of the active map gets defaults[i], so the order here must match the order of the
    // map's entries. The list holds 24 names: a larger kControllerMapEntries would leave null
    // pointers at the end, and a smaller one would not compile.
    static void load_defaults() {
        const char *defaults[kControllerMapEntries] = {
            "dpup", "dpdown", "dpleft", "dpright", "a", "b", "x", "y", "leftshoulder", "rightshoulder",
            "lefttrigger", "righttrigger", "leftstick", "rightstick", "start", "back", "lefty-", "lefty+",
            "leftx-", "leftx+", "righty-", "righty+", "rightx-", "rightx+"};
        for (int i = 0; i < kControllerMapEntries; i++) apply_sources_to_map(controller_maps().active[i].name, defaults[i]);
    }
    // All the pads get the same vendor and product numbers, so two attached under one name are the
    // same model. The id is remembered for TearDown. EXPECT is used because ASSERT cannot stand in
    // a function that returns a value.
    uint32_t attach(const char *name, std::vector<Pair> *rumble = nullptr) {
        const uint32_t id = qv_sdl_attach_virtual_gamepad(name, 0x1234, 0x5678, rumble ? record_rumble : nullptr, rumble);
        EXPECT_NE(id, 0u) << qv_sdl_get_error();
        pads.push_back(id);
        return id;
    }
    // Setting the device records the choice and the refresh then opens a pad, so a pad must be
    // attached first. A failed ASSERT here leaves this helper but not the calling test.
    void use_gamepad(const char *device, int pad_mode) {
        set_player_device(host_player(0), device, pad_mode);
        refresh_player_devices();
        ASSERT_NE(host_player(0)->gamepad, nullptr);
    }
    // Works on a copy of the current settings, so the other shortcuts keep their codes. The pad
    // codes in these tests are 1000 plus a mask with bit n for SDL button n: 0x600 is 0x200 +
    // 0x400, buttons 9 and 10.
    static void set_pad_code(int shortcut, int code) {
        HostShortcutSettings s = *host_shortcuts();
        s.pad_codes[shortcut] = code;
        host_shortcuts_configure(&s);
    }
    static void set_shortcuts_enabled(int enabled) {
        HostShortcutSettings s = *host_shortcuts();
        s.enabled = enabled;
        host_shortcuts_configure(&s);
    }
    // SDL applies a virtual button's new state at the next update, so without the update the
    // following sample would still read the old one.
    static void press(uint32_t id, int button, int down) {
        ASSERT_TRUE(qv_sdl_set_virtual_gamepad_button(id, button, down));
        qv_sdl_update_gamepads();
    }
    std::vector<uint32_t> pads;
};

// Both pads share one GUID, so the GUID cannot tell them apart and the instance id has to.
TEST_F(Pads, ThePreferredInstanceWinsAndAMissingGuidTakesTheFirstPad) {
    const uint32_t first = attach("Test Pad"), second = attach("Test Pad");
    char g1[QV_SDL_GUID_TEXT], g2[QV_SDL_GUID_TEXT];
    ASSERT_TRUE(qv_sdl_get_joystick_guid_for_id(first, g1, sizeof g1));
    ASSERT_TRUE(qv_sdl_get_joystick_guid_for_id(second, g2, sizeof g2));
    EXPECT_STREQ(g1, g2) << "one model";
    EXPECT_EQ(std::string(g1).size(), 32u);
    EXPECT_EQ(std::string(g1).find_first_not_of("0123456789abcdef"), std::string::npos) << g1;

    PlayerInput &p = *host_player(0);
    set_player_device(&p, "auto", 1);
    // Without a preference the first pad would be chosen, as the next step shows, so getting the
    // second proves that the preference was followed.
    p.preferred_instance_id = second;
    refresh_player_devices();
    EXPECT_EQ(p.instance_id, second);
    EXPECT_STREQ(p.device_guid, g1) << "the opened pad's GUID is kept";

    close_player(&p);
    // Closing a player keeps the preferred instance, so it has to be cleared by hand or the second
    // pad would win again.
    p.preferred_instance_id = PLAYER_NO_INSTANCE;
    refresh_player_devices();
    EXPECT_EQ(p.instance_id, first) << "the same model at the lower position";

    close_player(&p);
    set_player_device(&p, "00000000000000000000000000000001", 1);
    refresh_player_devices();
    EXPECT_EQ(p.instance_id, first) << "a GUID no pad has takes the first pad";
    EXPECT_STREQ(p.device_guid, g1);
    EXPECT_EQ(p.is_wheel, 0);
    EXPECT_EQ(sio_get_pad_analog(0), 1) << "an analog pad";

    close_player(&p);
    EXPECT_EQ(p.instance_id, PLAYER_NO_INSTANCE);
    EXPECT_EQ(p.preferred_instance_id, first) << "kept for the next choice";
    // A null gamepad must read as not pressed for the button numbers from 21 up, just as an open
    // one does in the wheel test.
    for (int b = 21; b < QV_SDL_GAMEPAD_BUTTON_COUNT; b++) EXPECT_EQ(qv_sdl_get_gamepad_button(nullptr, b), 0);
}

// The vendor and product numbers are those of "Test Pad", which the test above finds to be no
// wheel, so the name is what makes this one a wheel.
TEST_F(Pads, AWheelIsReportedAsAJogcon) {
    attach("Logitech G29 Racing Wheel");
    use_gamepad("auto", 2);
    EXPECT_EQ(host_player(0)->is_wheel, 1);
    EXPECT_EQ(sio_get_pad_analog(0), 2) << "SIO type 2 whatever the pad mode";
    for (int b = 21; b < QV_SDL_GAMEPAD_BUTTON_COUNT; b++)
        EXPECT_EQ(qv_sdl_get_gamepad_button(host_player(0)->gamepad, b), 0) << "SDL2 has no button " << b;
}

// The serial port as the host samples it once per VBlank.
void sample_at_vblank() {
    // SDL's state is refreshed first, so that the sample holds the buttons as they are at this
    // VBlank.
    qv_sdl_update_gamepads();
    sample_pad_into_sio();
}

// The first half reads the port's button word straight after a sample. The second half boots a
// guest program and compares the bytes its own polls received, with the sampling driven by the
// emulated VBlank.
TEST_F(Pads, APressReachesThePortAndTheGuestsPoll) {
    const uint32_t id = attach("Test Pad");
    use_gamepad("gamepad", 2);
    press(id, 0, 1); // south: cross
    sample_pad_into_sio();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFFF) << "cross is the active-low bit 14";
    // Each input is released before the next, so that the expected word has a single bit clear.
    press(id, 0, 0);
    press(id, 11, 1); // d-pad up
    sample_pad_into_sio();
    // Up is bit 4, active low: 0xFFFF less 0x0010 is 0xFFEF.
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFEF);
    press(id, 11, 0);
    ASSERT_TRUE(qv_sdl_set_virtual_gamepad_axis(id, 1, -30000)); // left stick up: the d-pad when digital
    qv_sdl_update_gamepads();
    sample_pad_into_sio();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFEF);
    // Back to the centre, or up would stay pressed and show in the bytes the guest reads below.
    ASSERT_TRUE(qv_sdl_set_virtual_gamepad_axis(id, 1, 0));

    // The guest polls after each VBlank; the host samples at each VBlank.
    char dir[] = "/tmp/qvpadsXXXXXX";
    // mkdtemp writes the final name into its argument, which is why dir is an array and not a
    // pointer to a literal.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string bios = std::string(dir) + "/bios.bin";
    std::string err;
    ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
    CPUState cpu{};
    qv_guest_boot(bios, &cpu);
    qv_guest_devices_boot();
    sio_set_pad_connected(0, 1);
    // Type 0 is the digital pad, which answers a poll with 0x41; the four 128s are centred sticks.
    sio_set_pad_type(0, 0, 128, 128, 128, 128);
    press(id, 1, 1); // east: circle, bit 13
    gpu_set_vblank_callback(sample_at_vblank);
    ASSERT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program("dev_sio"), &err)) << err;
    qv_guest_results_mut()->param = 2;
    const QvGuestRun run = qv_guest_run(&cpu, 600);
    gpu_set_vblank_callback(nullptr);
    std::remove(bios.c_str());
    rmdir(dir);
    ASSERT_TRUE(run.finished) << run.error;
    const QvGuestResults *r = qv_guest_results();
    // Among these values are the digital pad's reply bytes: 0x41, 0x5A, then the button word with
    // its low byte first. Circle clears bit 13, so 0xFFFF less 0x2000 is 0xDFFF, read as 0xFF and
    // then 0xDF.
    const std::vector<uint32_t> poll = {5, 0xFF, 1, 0x41, 1, 0x5A, 1, 0xFF, 1, 0xDF, 0, 0};
    std::vector<uint32_t> want = poll;
    // The second poll must match the first while circle stays held. The copy comes from poll
    // because a vector's insert may not take a range of the vector itself.
    want.insert(want.end(), poll.begin(), poll.end());
    EXPECT_EQ(std::vector<uint32_t>(r->values, r->values + r->count), want) << "digital pad, circle held";
}

// A claim begins with a press and lasts until the release, even if the mod gives up the shortcut
// in between. Otherwise the game would see a press in the middle of a hold.
TEST_F(Pads, AClaimedButtonStaysHiddenWhileHeld) {
    const uint32_t id = attach("Test Pad");
    use_gamepad("auto", 2);
    set_pad_code(SHORTCUT_SAVE_STATE_MENU, 1000 + 1); // south alone
    mod_host_input_reset();
    psx_mod_allow_direct_shortcut(SHORTCUT_SAVE_STATE_MENU);
    press(id, 0, 1);
    // Claims are worked out from the pad's state at the time of this call, so the test calls it
    // after each change of the button or of the mod's permission.
    direct_shortcut_claims_update();
    EXPECT_EQ(host_events_p1_claimed_buttons() & 1u, 1u);
    // South is down, yet the word is 0xFFFF, which in active-low form means nothing is pressed.
    EXPECT_EQ(pad_buttons_for(host_player(0), 1, 0) & 0xFFFF, 0xFFFF) << "cross is hidden from the game";
    EXPECT_EQ(hotkey_shortcut_down(SHORTCUT_SAVE_STATE_MENU, 1000 + 1), 1) << "direct";

    mod_host_input_reset(); // the mod withdraws while the button is held
    direct_shortcut_claims_update();
    EXPECT_EQ(pad_buttons_for(host_player(0), 1, 0) & 0xFFFF, 0xFFFF) << "still hidden";
    press(id, 0, 0);
    // The update has to see the button up. If the release and the new press both fell between two
    // updates, the hold would look unbroken and the claim would stay.
    direct_shortcut_claims_update();
    press(id, 0, 1);
    direct_shortcut_claims_update();
    EXPECT_EQ(host_events_p1_claimed_buttons(), 0u);
    EXPECT_EQ(pad_buttons_for(host_player(0), 1, 0) & 0xFFFF, 0xBFFF) << "a fresh press reaches the game";
}

// The switch makes the capture read the attached pads directly, opening them itself. No player
// owns those handles, so the removal event is what has to close them.
TEST_F(Pads, DeveloperInputDrivesThePortAndClosesItsPadsOnRemoval) {
    const qvtest::ScopedEnv dev_input("PSX_DEV_INPUT", "on");
    const uint32_t id = attach("Test Pad");
    PsxNetPad pad{};
    press(id, 0, 1);
    ASSERT_EQ(capture_pad_slot_view(0, &pad, 0, 0), 1) << "every gamepad drives port 1, with no device set";
    EXPECT_EQ(pad.buttons, 0xBFFF);
    EXPECT_EQ(pad.type, 1);
    // SDL finds a gamepad by id only while it is open, so a non-null result means the capture
    // opened it, and null after the removal means it was closed.
    ASSERT_NE(qv_sdl_get_gamepad_from_id(id), nullptr) << "opened by the walk";
    ASSERT_TRUE(qv_sdl_detach_virtual_gamepad(id));
    // The pad is already detached, so its id is dropped and TearDown does not detach it a second
    // time.
    pads.clear();
    // One drain may end before an event that was pushed during its pass, so a second one picks up
    // a removal that came late.
    for (int vblank = 0; vblank < 2; vblank++) drain_host_events();
    EXPECT_EQ(qv_sdl_get_gamepad_from_id(id), nullptr) << "its removal closed it";
}

// The first half gives the hold shortcut and the toggle button one chord, so a single press does
// both. The second half puts the hold shortcut itself into toggle mode.
TEST_F(Pads, FastForwardHeldOrFlippedOncePerPress) {
    const uint32_t id = attach("Test Pad");
    use_gamepad("auto", 1);
    set_pad_code(SHORTCUT_FAST_FORWARD, 1000 + 0x600);        // both shoulders
    set_pad_code(SHORTCUT_FAST_FORWARD_TOGGLE, 1000 + 0x600); // the same press as the toggle button
    host_frame().manual_turbo_latched = 0;
    host_frame().fast_forward_toggle_mode = 0;
    press(id, 9, 1);
    press(id, 10, 1);
    gamepad_shortcuts_update();
    EXPECT_EQ(manual_fast_forward_active(), 1) << "held";
    EXPECT_EQ(host_frame().manual_turbo_latched, 1) << "the toggle button flipped the latch";
    // Letting go of one shoulder breaks the chord, so from here on the latch alone keeps fast
    // forward active.
    press(id, 9, 0);
    gamepad_shortcuts_update();
    EXPECT_EQ(manual_fast_forward_active(), 1) << "latched";

    host_frame().manual_turbo_latched = 0;
    host_frame().fast_forward_toggle_mode = 1;
    // The toggle button loses its code, so that the flips counted below come from the fast-forward
    // shortcut alone.
    set_pad_code(SHORTCUT_FAST_FORWARD_TOGGLE, 0);
    int flips = 0, was = 0;
    for (int vblank = 0; vblank < 6; vblank++) {
        // Button 10 is still down from before, so button 9 completes the chord. It is down at
        // VBlanks 0 to 2 and again at 5, which makes two presses: the latch goes to 1 at VBlank 0,
        // holds through 1 and 2, and returns to 0 at VBlank 5.
        const int down = vblank < 3 || vblank == 5;
        press(id, 9, down);
        gamepad_shortcuts_update();
        flips += host_frame().manual_turbo_latched != was;
        was = host_frame().manual_turbo_latched;
    }
    EXPECT_EQ(flips, 2) << "one flip per press in toggle mode";
    EXPECT_EQ(manual_fast_forward_active(), 0) << "toggled off again";
    host_frame().fast_forward_toggle_mode = 0;
}

TEST_F(Pads, RumbleReachesTheDeviceAndStopsOnce) {
    std::vector<Pair> got;
    attach("Test Pad", &got);
    use_gamepad("auto", 1);
    host_players_set_mod_rumble(1, 0);
    // Three updates with the same values must give the device one command, which is why the pair
    // appears once in the expected list.
    for (int i = 0; i < 3; i++) rumble_ffb_update(0);
    host_players_set_mod_rumble(0, 200);
    rumble_ffb_update(0);
    host_players_clear_mod_rumble();
    for (int i = 0; i < 3; i++) rumble_ffb_update(0);
    // Closed while got still exists. The motors have already been stopped, so closing the player
    // adds no second stop.
    close_player(host_player(0));
    // The large motor's byte is scaled to 16 bits by 257, so that 255 would give 65535; 200 gives
    // 51400. The small motor is on or off: 1 gives 0xFFFF.
    const std::vector<Pair> want = {{0, 0xFFFF}, {200 * 257, 0}, {0, 0}};
    EXPECT_EQ(got, want) << "the small motor at full high frequency, the large as low, then one stop";
}

TEST_F(Pads, HotkeysFollowTheirPrecedenceAndRepeatRules) {
    host_keymap_load(""); // no binding file: the default host hotkeys
    // Keys without a character have bit 30 set over their scancode in SDL's key codes, so F8 is 1
    // << 30 | 65; letters use their character. The F7 row stands last because it leaves the
    // save-state menu open, which is checked after the loop.
    struct Press {
        uint32_t key;
        uint32_t scancode;
        uint16_t mod;
        int repeat;
        HostKeyRule want;
    } presses[] = {
        {(1u << 30) | 67u, 67, 0, 0, HOST_KEY_RULE_NONE},            // F10 with no menu to open goes on
        {(1u << 30) | 65u, 65, 0, 0, HOST_KEY_RULE_REWIND},          // F8
        {(1u << 30) | 65u, 65, 0, 1, HOST_KEY_RULE_NONE},            // repeated: nothing
        {(1u << 30) | 87u, 87, 0, 1, HOST_KEY_RULE_VOLUME_UP},       // keypad plus repeats
        {99, 6, QV_SDL_KMOD_RCTRL, 1, HOST_KEY_RULE_DISC_REINSERT},  // Ctrl+C repeats
        {'f', 9, 0, 0, HOST_KEY_RULE_DISPLAY_PERF},
        {'f', 9, QV_SDL_KMOD_LCTRL, 0, HOST_KEY_RULE_FULLSCREEN},    // Ctrl+F is fullscreen
        {'f', 9, QV_SDL_KMOD_LCTRL | 0x0100, 0, HOST_KEY_RULE_NONE}, // Ctrl+Alt+F is neither
        {'\r', 40, 0x0200, 0, HOST_KEY_RULE_FULLSCREEN},             // right Alt + Return
        {(1u << 30) | 64u, 64, 0, 0, HOST_KEY_RULE_SAVE_STATE_MENU}, // F7
    };
    for (const Press &p : presses) {
        ASSERT_TRUE(qv_sdl_push_key_event(1, p.key, p.scancode, p.mod, p.repeat));
        // A poll loop ends at the end of one pass over the queue; an event
        // pushed after that waits for the next loop.
        QvSdlEvent e{};
        // The inner loop drops events of other kinds, such as those for devices, and stops at the
        // key press. If the key never arrives, the ASSERT below fails instead of the loop running
        // on.
        for (int pass = 0; pass < 2 && e.type != QV_SDL_EVENT_KEY_DOWN; pass++)
            while (qv_sdl_poll_event(&e) && e.type != QV_SDL_EVENT_KEY_DOWN) {
            }
        ASSERT_EQ(e.type, (uint32_t)QV_SDL_EVENT_KEY_DOWN) << std::hex << p.key << " mod " << p.mod;
        EXPECT_EQ(host_key_press(&e), p.want) << std::hex << p.key << " mod " << p.mod << " repeat " << p.repeat;
    }
    EXPECT_EQ(modal_loops().savestate_menu_open, 1) << "F7 opened the save-state menu";

    // The whole queue: F9 latches fast forward once; its repeat does not flip it back.
    host_frame().manual_turbo_latched = 0;
    // A press and its repeat go into the queue together. Were the repeat to count, the latch would
    // go 0, 1, 0 and the check below would fail.
    qv_sdl_push_key_event(1, (1u << 30) | 66u, 66, 0, 0);
    qv_sdl_push_key_event(1, (1u << 30) | 66u, 66, 0, 1);
    for (int vblank = 0; vblank < 2; vblank++) EXPECT_EQ(drain_host_events(), 1);
    EXPECT_EQ(host_frame().manual_turbo_latched, 1);
    EXPECT_EQ(manual_fast_forward_active(), 1);
}

// The same F7, F8 and F9 presses act in the test above, so here the switch is what silences them.
TEST_F(Pads, WithAssistToolsOffTheHostShortcutsDoNothingAndTheOtherHotkeysStay) {
    host_keymap_load("");
    modal_loops().savestate_menu_open = 0;
    host_frame().manual_turbo_latched = 0;
    set_shortcuts_enabled(0);
    struct Press {
        uint32_t key, scancode;
        HostKeyRule want;
    } const presses[] = {
        {(1u << 30) | 65u, 65, HOST_KEY_RULE_NONE},        // F8, rewind
        {(1u << 30) | 64u, 64, HOST_KEY_RULE_NONE},        // F7, the save-state menu
        {(1u << 30) | 66u, 66, HOST_KEY_RULE_NONE},        // F9, the fast-forward latch
        {'f', 9, HOST_KEY_RULE_DISPLAY_PERF},              // not a shortcut: still answers
    };
    for (const Press &p : presses) {
        ASSERT_TRUE(qv_sdl_push_key_event(1, p.key, p.scancode, 0, 0));
        QvSdlEvent e{};
        for (int pass = 0; pass < 2 && e.type != QV_SDL_EVENT_KEY_DOWN; pass++)
            while (qv_sdl_poll_event(&e) && e.type != QV_SDL_EVENT_KEY_DOWN) {
            }
        ASSERT_EQ(e.type, (uint32_t)QV_SDL_EVENT_KEY_DOWN) << std::hex << p.key;
        EXPECT_EQ(host_key_press(&e), p.want) << std::hex << p.key;
    }
    // The rule returned is not enough: a key could report no rule and still act, so the menu and
    // the latch are checked as well.
    EXPECT_EQ(modal_loops().savestate_menu_open, 0);
    EXPECT_EQ(host_frame().manual_turbo_latched, 0);
    EXPECT_EQ(manual_fast_forward_active(), 0);
    set_shortcuts_enabled(1);
}

// The close ends the whole process, so it happens in a forked child that sends each rumble command
// through a pipe. SDL is started in the child alone, which is why this test does not use the
// fixture.
TEST(PadsWindowClose, AnOfflineWindowCloseShutsDownAndExitsZero) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Output still buffered at the fork would be copied into the child and written twice if the
    // child leaves through exit().
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        // Each step of the child has its own exit code, 10 to 13, so a failed status shows how far
        // it got.
        if (!qv_sdl_init(QV_SDL_INIT_GAMEPAD | QV_SDL_INIT_EVENTS)) _exit(10);
        // A lambda passed as a C callback cannot capture anything, but it can use a static local
        // without a capture.
        static int out = fds[1];
        const uint32_t id = qv_sdl_attach_virtual_gamepad(
            "Test Pad", 1, 2,
            [](void *, uint16_t low, uint16_t high) {
                const uint16_t pair[2] = {low, high};
                if (write(out, pair, sizeof pair) != sizeof pair) _exit(11);
            },
            nullptr);
        if (!id) _exit(12);
        set_player_device(host_player(0), "auto", 1);
        refresh_player_devices();
        // The rumble has to be running when the close comes, or the shutdown would have nothing to
        // stop and the second pair would be missing.
        host_players_set_mod_rumble(1, 0);
        rumble_ffb_update(0);
        qv_sdl_push_quit_event();
        drain_host_events();
        _exit(13); // not reached: the close ends the process
    }
    // The parent's copy of the write end must go, or read would never report the end of the pipe
    // and the loop below would wait forever.
    close(fds[1]);
    std::vector<uint16_t> got;
    uint16_t v;
    while (read(fds[0], &v, sizeof v) == sizeof v) got.push_back(v);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child ended by a signal has no exit status, so this is checked before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(got, (std::vector<uint16_t>{0, 0xFFFF, 0, 0})) << "the shutdown closed the player, stopping its rumble";
}

ZUVUraControllerPolicyQuery g_policy_seen;
// The callback has no user pointer, so the query is copied to a global for the test to inspect
// afterwards. Returning 2 selects a digital pad, seen below as pad type 0.
uint32_t digital_policy(const ZUVUraControllerPolicyQuery *q) {
    g_policy_seen = *q;
    return 2;
}

// settings.toml's dead zone, read and resolved into the session's
// configuration, is the one the stick reading uses, and a later change to
// that configuration (the launcher's) is seen at once: no copy lags behind.
TEST_F(Pads, TheResolvedDeadZoneIsTheOneTheStickReadingUses) {
    using namespace QuorvalenV4;
    const uint32_t id = attach("Test Pad");
    use_gamepad("gamepad", 1);
    HostRuntimeConfig &cfg = host_runtime_config();
    // The configuration is process-wide; this copy is put back at the end so that later tests do
    // not inherit the folder or the dead zone.
    const HostRuntimeConfig saved = cfg;
    char dir[] = "/tmp/qv_pads_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    cfg.exe_dir = dir;
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the settings are read.
    std::ofstream(cfg.exe_dir / "settings.toml") << "[controller]\np1_device = \"gamepad\"\np1_deadzone = 8000\n";
    apply_user_settings(cfg);
    ASSERT_EQ(cfg.controller_deadzone, 8000);
    EXPECT_EQ(host_players_deadzone(), 8000);
    // Moves the left stick's x axis and returns the byte the game would get for it. 128 is the
    // centre, so 128 means the dead zone swallowed the movement.
    auto left_x_at = [&](int16_t x) {
        EXPECT_TRUE(qv_sdl_set_virtual_gamepad_axis(id, 0, x));
        qv_sdl_update_gamepads();
        uint8_t sticks[4] = {0, 0, 0, 0};
        pad_sticks_for(host_player(0), sticks);
        return sticks[0];
    };
    EXPECT_EQ(left_x_at(7000), 128) << "inside settings.toml's 8000";
    EXPECT_GT(left_x_at(9000), 128) << "past it";
    // Starts from the settings in force, so the dead zone is the one value that changes. 7000 then
    // moves from inside 8000 to past 4000.
    UserSettings launcher = cfg.settings;
    launcher.player_deadzone[0] = 4000;
    apply_settings_values(launcher, cfg, SettingOrigin::Launcher);
    EXPECT_GT(left_x_at(7000), 128) << "the launcher's 4000 in force";
    EXPECT_EQ(left_x_at(3000), 128);
    std::filesystem::remove_all(dir);
    cfg = saved;
}

TEST_F(Pads, ThePresentationPolicySeesTheStickAndTheDpadOfTheMap) {
    const uint32_t id = attach("Test Pad");
    use_gamepad("gamepad", 1);
    QuorvalenV4::host_runtime_config().controller_deadzone = 3277;
    // Up gets two sources, so the policy's d-pad flag can be tested with the trigger as well as
    // with the d-pad itself.
    apply_sources_to_map("up", "dpup,lefttrigger");
    ASSERT_EQ(psx_mod_set_controller_presentation_policy(0, digital_policy, 1, 0), 1);
    // An axis or button of -1 is left alone. Each case undoes its own input after the capture, so
    // the next one starts from rest.
    struct Case {
        const char *what;
        int axis;
        int16_t value;
        int button;
        uint32_t stick, dpad;
    } cases[] = {
        {"still", -1, 0, -1, 0, 0},
        {"stick at 4000 is past 3277", 0, 4000, -1, 1, 0},
        {"stick at 3000 is not", 0, 3000, -1, 0, 0},
        {"d-pad up", -1, 0, 11, 0, 1},
        {"the stick up presses no d-pad on an analog query", 1, -30000, -1, 1, 0},
        // Last: a virtual trigger set back to 0 rests half pulled.
        {"the trigger bound to up", 4, 20000, -1, 0, 1},
    };
    for (const Case &c : cases) {
        if (c.axis >= 0) {
            ASSERT_TRUE(qv_sdl_set_virtual_gamepad_axis(id, c.axis, c.value));
        }
        if (c.button >= 0) press(id, c.button, 1);
        qv_sdl_update_gamepads();
        // Cleared before each capture: if the policy were not called, the size would be 0 and not
        // 48, and an earlier query could not pass for this one.
        g_policy_seen = {};
        PsxNetPad pad{};
        ASSERT_EQ(capture_pad_slot_view(0, &pad, 0, 0), 1) << c.what;
        EXPECT_EQ(g_policy_seen.size, 48u) << c.what;
        EXPECT_EQ(g_policy_seen.requested_mode, 1u) << c.what;
        EXPECT_EQ(g_policy_seen.stick_active, c.stick) << c.what;
        EXPECT_EQ(g_policy_seen.dpad_active, c.dpad) << c.what;
        EXPECT_EQ(pad.type, 0) << "the policy chose digital: " << c.what;
        if (c.axis >= 0) {
            ASSERT_TRUE(qv_sdl_set_virtual_gamepad_axis(id, c.axis, 0));
        }
        if (c.button >= 0) press(id, c.button, 0);
    }
    // The fixture's resets do not name the policy, so the test takes it off itself; otherwise
    // later pads could still be turned digital.
    controller_policy_reset_mod_state();
}

// Clears both bits and sets each from the other, so it works whether 0 or 1 means pressed. With
// 0xBFFF, clearing gives 0x9FFF, cross adds nothing, and circle's set bit adds 0x4000, giving
// 0xDFFF.
int32_t swap_cross_and_circle(const ZUVUraPadFrame *frame, ZUVUraPadOutput *out) {
    const uint32_t b = frame->buttons, cross = 0x4000, circle = 0x2000;
    out->buttons = (b & ~(cross | circle)) | ((b & cross) ? circle : 0) | ((b & circle) ? cross : 0);
    return 1;
}

TEST_F(Pads, APadTransformRewritesThePressTheGameSees) {
    const uint32_t id = attach("Test Pad");
    use_gamepad("gamepad", 2);
    const ZUVUraPadTransform xf = {24, 0x3, 0, 0, swap_cross_and_circle};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &xf), 1);
    press(id, 0, 1); // south: cross
    sample_pad_into_sio();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xDFFF) << "circle reaches the port";
    // South stays held from here to the end. The neutral frame that follows lets the game see
    // circle released before cross goes down.
    ASSERT_EQ(psx_mod_set_pad_transform(0, nullptr), 1);
    sample_pad_into_sio();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF) << "the release frame after removal is neutral";
    sample_pad_into_sio();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFFF) << "then the pad as it is";
}

} // namespace
