// Debug injection on a real event queue: what each push puts there, in
// order, and names SDL does not know pushing nothing.
#include <gtest/gtest.h>

#include <vector>

#include "hostio/host_players.h"
#include "hostio/mod_host_input.h"
#include "platform/sdl_seam.h"

namespace {

// Initialises SDL with a live event queue, calls the debug push functions and reads back what they
// queued. SetUp starts SDL and empties the queue, a test pushes, and drain returns the relevant
// events in the order they were queued, so both their number and their sequence can be checked.
// TearDown shuts SDL down again, which keeps one test's events out of the next.
class Injection : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(qv_sdl_init(QV_SDL_INIT_VIDEO | QV_SDL_INIT_GAMEPAD | QV_SDL_INIT_EVENTS)) << qv_sdl_get_error();
        // Starting the subsystems can queue events of its own; they are thrown away so that a test
        // sees only what it pushed.
        drain();
    }
    void TearDown() override { qv_sdl_quit(); }
    // The events of the types injection makes, in queue order.
    static std::vector<QvSdlEvent> drain() {
        std::vector<QvSdlEvent> got;
        QvSdlEvent e;
        // The poll runs until the queue is empty, so events of other types are removed as well and
        // a second drain sees only later pushes.
        while (qv_sdl_poll_event(&e)) {
            switch (e.type) {
            case QV_SDL_EVENT_KEY_DOWN:
            case QV_SDL_EVENT_KEY_UP:
            case QV_SDL_EVENT_MOUSE_MOTION:
            case QV_SDL_EVENT_MOUSE_BUTTON_DOWN:
            case QV_SDL_EVENT_MOUSE_BUTTON_UP:
            case QV_SDL_EVENT_MOUSE_WHEEL:
            case QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            case QV_SDL_EVENT_GAMEPAD_BUTTON_UP: got.push_back(e); break;
            default: break;
            }
        }
        return got;
    }
};

TEST_F(Injection, ClickIsMotionPressReleaseAtOnePoint) {
    // A wheel amount of 0 asks for a click; any event beyond the expected three would fail the
    // size check.
    ASSERT_EQ(psx_debug_push_host_mouse(10.0f, 20.0f, 0), 1);
    const std::vector<QvSdlEvent> got = drain();
    ASSERT_EQ(got.size(), 3u);
    const uint32_t order[] = {QV_SDL_EVENT_MOUSE_MOTION, QV_SDL_EVENT_MOUSE_BUTTON_DOWN, QV_SDL_EVENT_MOUSE_BUTTON_UP};
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].type, order[i]) << i;
        EXPECT_EQ(got[i].mouse.x, 10.0f) << i;
        EXPECT_EQ(got[i].mouse.y, 20.0f) << i;
    }
    // The motion only places the pointer: it reports no held button and no relative movement.
    EXPECT_EQ(got[0].mouse.buttons, 0u);
    EXPECT_EQ(got[0].mouse.xrel, 0.0f);
    EXPECT_EQ(got[1].mouse.button, 1);
    EXPECT_EQ(got[1].mouse.down, 1);
    EXPECT_EQ(got[1].mouse.clicks, 1);
    EXPECT_EQ(got[2].mouse.button, 1);
    EXPECT_EQ(got[2].mouse.down, 0);
}

TEST_F(Injection, WheelReplacesTheClick) {
    // With a nonzero amount the motion still comes first, but one wheel event takes the place of
    // press and release. The sign is kept, so -2 arrives as -2.0 on the vertical axis.
    ASSERT_EQ(psx_debug_push_host_mouse(3.0f, 4.0f, -2), 1);
    const std::vector<QvSdlEvent> got = drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, static_cast<uint32_t>(QV_SDL_EVENT_MOUSE_MOTION));
    EXPECT_EQ(got[1].type, static_cast<uint32_t>(QV_SDL_EVENT_MOUSE_WHEEL));
    EXPECT_EQ(got[1].mouse.wheel_y, -2.0f);
    EXPECT_EQ(got[1].mouse.wheel_x, 0.0f);
    EXPECT_EQ(got[1].mouse.x, 3.0f);
    EXPECT_EQ(got[1].mouse.y, 4.0f);
}

TEST_F(Injection, KeysByNameAndUnknownNamesPushNothing) {
    EXPECT_EQ(psx_debug_push_host_key("NoSuchKeyAnywhere", 1), 0);
    EXPECT_EQ(psx_debug_push_host_key(nullptr, 1), 0);
    // Checked before the valid pushes, so a stray event from a refused name cannot be mistaken for
    // one of theirs.
    EXPECT_TRUE(drain().empty());
    ASSERT_EQ(psx_debug_push_host_key("A", 1), 1);
    ASSERT_EQ(psx_debug_push_host_key("Return", 0), 1);
    const std::vector<QvSdlEvent> got = drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, static_cast<uint32_t>(QV_SDL_EVENT_KEY_DOWN));
    EXPECT_EQ(got[0].key.scancode, static_cast<uint32_t>(QV_SDL_SCANCODE_A));
    // The name is upper case but the key code is the unshifted 'a', in line with the empty
    // modifier state.
    EXPECT_EQ(got[0].key.key, static_cast<uint32_t>('a'));
    EXPECT_EQ(got[0].key.down, 1);
    EXPECT_EQ(got[0].key.repeat, 0);
    EXPECT_EQ(got[0].key.mod, 0);
    EXPECT_EQ(got[1].type, static_cast<uint32_t>(QV_SDL_EVENT_KEY_UP));
    EXPECT_EQ(got[1].key.key, static_cast<uint32_t>(QV_SDL_KEY_RETURN));
    EXPECT_EQ(got[1].key.down, 0);
}

TEST_F(Injection, GamepadButtonsGoToPlayerOnesInstance) {
    *host_player(0) = PlayerInput{};
    // An instance id other than 0 shows that the event takes its device from player one's record
    // and not from a default.
    host_player(0)->instance_id = 5;
    EXPECT_EQ(psx_debug_push_host_button("nosuchbutton", 1), 0);
    EXPECT_EQ(psx_debug_push_host_button(nullptr, 1), 0);
    EXPECT_TRUE(drain().empty());
    ASSERT_EQ(psx_debug_push_host_button("start", 1), 1);
    ASSERT_EQ(psx_debug_push_host_button("start", 0), 1);
    const std::vector<QvSdlEvent> got = drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, static_cast<uint32_t>(QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN));
    EXPECT_EQ(got[0].which, 5u);
    // The expected button comes from SDL's own name lookup, so the test does not depend on its
    // numeric value.
    EXPECT_EQ(got[0].gamepad_button.button, qv_sdl_get_gamepad_button_from_string("start"));
    EXPECT_EQ(got[0].gamepad_button.down, 1);
    EXPECT_EQ(got[1].type, static_cast<uint32_t>(QV_SDL_EVENT_GAMEPAD_BUTTON_UP));
    EXPECT_EQ(got[1].gamepad_button.down, 0);
}

} // namespace
