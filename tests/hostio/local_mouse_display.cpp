// The local mouse's SDL glue on a real window: a left click captures
// through relative mode on that window only, Escape and focus loss release
// it, the pad sampling takes the policy's stick, suppressed keys are
// consumed, and the mod entry points refuse what they must.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostio/host_io.h"
#include "hostio/local_mouse.h"
#include "hostio/psx_keybinds.h"
#include "platform/host_time.h"
#include "platform/sdl_seam.h"

namespace {

// A test installs kPolicy, feeds it a pad word and a frame, then passes hand-built events to
// psx_local_mouse_event, whose result 1 means that the host must not see the event. Whether the
// capture really happened is read back from SDL, which is why the fixture needs a real, focused
// window. The policy callbacks have no user pointer, so they report through s_kinds and take their
// stick from s_stick. The policy slot belongs to the module and outlasts a test, so TearDown
// clears it.
std::vector<uint32_t> s_kinds;
// The last two values are what the pad's x and y become while the mouse is captured.
ZUVUraMouseStick s_stick = {16, 1, 200, 40};

int32_t allow(uint32_t) { return 1; }
// Kind 1 comes with the press that captures, 2 with motion and 0 when the capture ends.
void record(const ZUVUraMouseEvent *e) { s_kinds.push_back(e->kind); }
void sample(uint64_t, ZUVUraMouseStick *out) { *out = s_stick; }
// The first field is struct_size; the module accepts only 32.
const ZUVUraMousePolicy kPolicy = {32, 0, allow, record, sample};

class LocalMouse : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(qv_sdl_init(QV_SDL_INIT_VIDEO | QV_SDL_INIT_EVENTS)) << qv_sdl_get_error();
        window = qv_sdl_create_window("mouse", 320, 240, 0);
        ASSERT_NE(window, nullptr) << qv_sdl_get_error();
        wait_for_focus();
        s_kinds.clear();
        s_stick = {16, 1, 200, 40};
    }
    void TearDown() override {
        // Cleared while the window still exists, since the policy may hold a capture on it.
        psx_local_mouse_clear();
        if (other) qv_sdl_destroy_window(other);
        qv_sdl_destroy_window(window);
        qv_sdl_quit();
    }
    // The window manager-less server hands the focus over through events.
    void wait_for_focus() {
        // Waits at most about a second, 200 rounds of 5 ms, and then returns either way; tests
        // that depend on the focus check the flag themselves.
        for (int i = 0; i < 200 && !(qv_sdl_get_window_flags(window) & QV_SDL_WINDOW_INPUT_FOCUS); i++) {
            QvSdlEvent e;
            while (qv_sdl_poll_event(&e)) {
            }
            psx_host_sleep_ms(5);
        }
    }
    // Installs the policy and gives it a live analog pad and a frame.
    void install() {
        // The policy has to be in place before the pad and the frame are reported to it.
        ASSERT_EQ(psx_mod_set_local_mouse_policy(&kPolicy), 1);
        uint8_t x = 128, y = 128;
        psx_local_mouse_pad(1, 1, 0xFFFF, &x, &y);
        psx_local_mouse_begin(window, 1);
        // Drops whatever the setup reported, so a test sees only the kinds its own events cause.
        s_kinds.clear();
    }
    QvSdlEvent button(bool down, uint8_t b = 1) const {
        QvSdlEvent e{};
        e.type = down ? QV_SDL_EVENT_MOUSE_BUTTON_DOWN : QV_SDL_EVENT_MOUSE_BUTTON_UP;
        e.timestamp_ns = psx_host_mono_ns();
        // Events are matched to the window by this id, so it must be the window given to
        // psx_local_mouse_begin.
        e.window_id = qv_sdl_get_window_id(window);
        e.mouse.button = b;
        e.mouse.down = down;
        return e;
    }
    QvSdlEvent key(bool down, uint32_t scancode) const {
        QvSdlEvent e{};
        e.type = down ? QV_SDL_EVENT_KEY_DOWN : QV_SDL_EVENT_KEY_UP;
        e.timestamp_ns = psx_host_mono_ns();
        e.window_id = qv_sdl_get_window_id(window);
        e.key.scancode = scancode;
        e.key.down = down;
        return e;
    }
    // Asks SDL and not the module, so the test sees the real effect on the window.
    bool captured() const { return qv_sdl_get_window_relative_mouse_mode(window) != 0; }
    QvSdlWindow *window = nullptr;
    QvSdlWindow *other = nullptr;
};

TEST_F(LocalMouse, LeftClickCapturesThisWindowOnly) {
    ASSERT_TRUE(qv_sdl_get_window_flags(window) & QV_SDL_WINDOW_INPUT_FOCUS) << "the window never got the focus";
    install();
    const QvSdlEvent press = button(true);
    EXPECT_EQ(psx_local_mouse_event(&press), 1) << "the press that captures is consumed";
    ASSERT_TRUE(captured());
    EXPECT_EQ(s_kinds, (std::vector<uint32_t>{1}));

    other = qv_sdl_create_window("other", 64, 64, QV_SDL_WINDOW_HIDDEN);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(qv_sdl_get_window_relative_mouse_mode(other), 0);
    // Turning relative mode off on a window that does not hold it must not end the holder's.
    EXPECT_TRUE(qv_sdl_set_window_relative_mouse_mode(other, 0));
    EXPECT_TRUE(captured()) << "releasing another window leaves this one's capture";

    QvSdlEvent motion{};
    motion.type = QV_SDL_EVENT_MOUSE_MOTION;
    motion.timestamp_ns = psx_host_mono_ns();
    motion.window_id = qv_sdl_get_window_id(window);
    motion.mouse.xrel = 3, motion.mouse.yrel = -2;
    psx_local_mouse_event(&motion);
    // The same motion again, marked as coming from touch; it must not add a second 2.
    motion.which = QV_SDL_TOUCH_MOUSEID;
    psx_local_mouse_event(&motion);
    EXPECT_EQ(s_kinds, (std::vector<uint32_t>{1, 2})) << "touch motion is not the mouse's";

    uint8_t x = 128, y = 128;
    psx_local_mouse_pad(1, 1, 0xFFFF, &x, &y);
    // The centred 128, 128 passed in is overwritten with the policy's stick.
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 40);

    const QvSdlEvent release = button(false);
    EXPECT_EQ(psx_local_mouse_event(&release), 1) << "and so is its release";
    // Without persistent capture, the mouse is held only as long as the button.
    EXPECT_FALSE(captured());
    EXPECT_EQ(s_kinds.back(), 0u);
}

TEST_F(LocalMouse, EscapeAndFocusLossRelease) {
    ASSERT_TRUE(qv_sdl_get_window_flags(window) & QV_SDL_WINDOW_INPUT_FOCUS);
    install();
    // Accepted because install() came first; without a policy it returns 0.
    ASSERT_EQ(psx_mod_set_local_mouse_persistent_capture(1), 1);
    const QvSdlEvent press = button(true), release = button(false);
    psx_local_mouse_event(&press);
    psx_local_mouse_event(&release);
    ASSERT_TRUE(captured()) << "persistent capture outlives the click";

    const QvSdlEvent esc = key(true, QV_SDL_SCANCODE_ESCAPE), esc_up = key(false, QV_SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(psx_local_mouse_event(&esc), 1);
    EXPECT_FALSE(captured());
    EXPECT_EQ(psx_local_mouse_event(&esc_up), 1) << "the release of the Escape that released is consumed too";
    // Consuming the release leaves no suppression behind, so the next Escape works as usual.
    EXPECT_EQ(psx_keybinds_control_suppressed(1, QV_SDL_SCANCODE_ESCAPE), 0);
    EXPECT_EQ(psx_local_mouse_event(&esc), 0) << "Escape while not captured belongs to the host";

    const QvSdlEvent press2 = button(true), release2 = button(false);
    psx_local_mouse_event(&press2);
    psx_local_mouse_event(&release2);
    ASSERT_TRUE(captured());
    s_kinds.clear();
    QvSdlEvent lost{};
    lost.type = QV_SDL_EVENT_WINDOW_FOCUS_LOST;
    lost.window_id = qv_sdl_get_window_id(window);
    // The loss ends the capture but is not consumed, so the host can react to it as well.
    EXPECT_EQ(psx_local_mouse_event(&lost), 0);
    EXPECT_FALSE(captured());
    EXPECT_EQ(s_kinds, (std::vector<uint32_t>{0}));
}

TEST_F(LocalMouse, StartHeldRefusesTheCaptureAndPassesTheClick) {
    install();
    uint8_t x = 128, y = 128;
    // 0xFFF7 has bit 3 clear, which is Start held, as the word is active low. This call follows
    // install() so that it replaces the idle word given there.
    psx_local_mouse_pad(1, 1, 0xFFF7, &x, &y);
    const QvSdlEvent press = button(true);
    EXPECT_EQ(psx_local_mouse_event(&press), 0);
    EXPECT_FALSE(captured());
}

TEST_F(LocalMouse, ModEntryPointsRefuseWhatTheyMust) {
    EXPECT_EQ(psx_mod_set_local_mouse_persistent_capture(1), 0) << "no policy yet";
    EXPECT_EQ(psx_local_mouse_installed(), 0);
    ZUVUraMousePolicy small = kPolicy;
    // Any size but 32 is refused, smaller or larger.
    small.struct_size = 24;
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_local_mouse_policy(&small), 0);
    EXPECT_EQ(psx_mod_set_local_mouse_policy(&kPolicy), 1);
    ZUVUraMousePolicy second = kPolicy;
    // Wrong in two ways at this point, the size and the occupied slot; after the clear below only
    // the size is left to refuse it.
    second.struct_size = 40;
    EXPECT_EQ(psx_mod_set_local_mouse_policy(&second), 0);
    EXPECT_EQ(psx_mod_set_local_mouse_policy(nullptr), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string head = "quorvalen: local mouse policy rejected (null/invalid, struct_size ";
    const std::string tail = " expected 32, or one is already registered)\n";
    // One line for each refusal, in call order; the accepted policy prints nothing, and a null
    // policy is reported with size 0.
    EXPECT_EQ(err, head + "24" + tail + head + "40" + tail + head + "0" + tail);
    EXPECT_EQ(psx_local_mouse_installed(), 1);
    // The switch takes 0 or 1; other values are refused, not treated as on.
    EXPECT_EQ(psx_mod_set_local_mouse_capture_across_transitions(2), 0);
    EXPECT_EQ(psx_mod_set_local_mouse_capture_across_transitions(1), 1);
    psx_local_mouse_clear();
    EXPECT_EQ(psx_local_mouse_installed(), 0);
    EXPECT_EQ(psx_mod_set_local_mouse_policy(&second), 0);
    second.struct_size = 32;
    EXPECT_EQ(psx_mod_set_local_mouse_policy(&second), 1) << "a cleared slot takes a new policy";
}

TEST_F(LocalMouse, WithoutPolicyOnlySuppressedKeysAreConsumed) {
    const QvSdlEvent down = button(true, 3), up = button(false, 3);
    EXPECT_EQ(psx_local_mouse_event(&down), 0);
    // Mouse buttons share the suppression table with keys, as 512 plus the button number.
    psx_keybinds_suppress_control(1, 512 + 3);
    EXPECT_EQ(psx_local_mouse_event(&down), 1);
    // The release is consumed and also lifts the suppression, so the same event passes through two
    // lines below.
    EXPECT_EQ(psx_local_mouse_event(&up), 1);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, 512 + 3), 0);
    EXPECT_EQ(psx_local_mouse_event(&up), 0);
}

TEST_F(LocalMouse, DestroyingTheHolderEndsRelativeMode) {
    other = qv_sdl_create_window("holder", 64, 64, 0);
    ASSERT_NE(other, nullptr);
    // Relative mode is set straight through SDL here, so the result does not depend on a policy.
    ASSERT_TRUE(qv_sdl_set_window_relative_mouse_mode(other, 1)) << qv_sdl_get_error();
    EXPECT_EQ(qv_sdl_get_window_relative_mouse_mode(other), 1);
    EXPECT_EQ(qv_sdl_get_window_relative_mouse_mode(window), 0);
    // The holder goes away without releasing first, so destroying it has to forget the hold.
    qv_sdl_destroy_window(other);
    // A window made now may reuse the holder's address; it holds nothing.
    other = qv_sdl_create_window("after", 64, 64, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(qv_sdl_get_window_relative_mouse_mode(other), 0);
}

} // namespace
