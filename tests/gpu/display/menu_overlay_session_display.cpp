// The host's overlays in a whole OpenGL session under Xvfb: a toast pushed
// during the run and the save-state slot picker opened by F7 (a key event
// through the SDL seam) show in the drawable read back after the present;
// with the overlay sources cleared, the same frame presented again shows
// neither.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gl/gl_present.h"
#include "guest_session.h"
#include "host/menu_host.h"
#include "host/modal_loops.h"
#include "host/session.h"
#include "host/session_window.h"
#include "platform/sdl_seam.h"
#include "savestate/host_osd.h"

using namespace QuorvalenV4;

namespace {

QvGuestSession s_session;
int s_vblanks;

struct Seen {
    bool read = false;
    uint8_t with[3] = {}, without[3] = {};
};
Seen s_toast, s_picker;

// The drawable's pixel (x, y) counted from the top.
bool drawable_pixel(int x, int y, uint8_t out[3]) {
    std::vector<uint8_t> rgb(size_t(4096) * 4096 * 3);
    int w = 0, h = 0;
    if (!gl_renderer_read_drawable_rgb(rgb.data(), rgb.size(), &w, &h) || x >= w || y >= h) return false;
    for (int c = 0; c < 3; c++) out[c] = rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)];
    return true;
}

// Reads (x, y) as presented, then presents the same frame again with the
// overlay sources cleared and reads it once more; the sources come back
// as the session installs them.
void read_with_and_without(Seen &seen, int x, int y) {
    seen.read = drawable_pixel(x, y, seen.with);
    present_set_overlay_sources(nullptr);
    gl_renderer_present_hold_last();
    seen.read = drawable_pixel(x, y, seen.without) && seen.read;
    recomp_overlay_setup(s_session.dir.c_str(), "probe");
}

void frozen_present() {
    host_shell_default_ports().present_frozen();
    if (s_picker.read) return;
    read_with_and_without(s_picker, 5, 50);
    qv_sdl_push_key_event(1, QV_SDL_KEY_ESCAPE, QV_SDL_SCANCODE_ESCAPE, 0, 0);
}

void watched_vblank() {
    s_vblanks++;
    if (s_vblanks == 3) host_osd_push("Toast", 60000);
    if (s_vblanks == 6) {
        host_shell_ports().present_frozen = frozen_present;
        qv_sdl_push_key_event(1, qv_sdl_get_key_from_name("F7"), 64, 0, 0);
    }
    session_window_vblank();
    if (s_vblanks == 4) read_with_and_without(s_toast, 9, 9);
}

bool near(const uint8_t got[3], uint8_t r, uint8_t g, uint8_t b) {
    return std::abs(got[0] - r) < 6 && std::abs(got[1] - g) < 6 && std::abs(got[2] - b) < 6;
}

TEST(MenuOverlaySession, TheToastAndTheSlotPickerAreDrawnOverTheOpenGLPicture) {
    s_session = QvGuestSession{};
    s_session.program = "gl_picture";
    s_session.windowed_vblank = watched_vblank;
    std::string err;
    ASSERT_TRUE(qv_guest_session_open(&s_session, "menu_overlay", &err)) << err;
    SessionPlan plan = qv_guest_session_plan(&s_session, "quorvalen overlay test", kRendererOpenGL);
    testing::internal::CaptureStdout();
    const int code = qv_guest_session_run(&s_session, plan);
    const std::string out = testing::internal::GetCapturedStdout();
    host_shell_ports() = host_shell_default_ports();
    qv_guest_session_close(&s_session);
    ASSERT_EQ(code, 0) << out;
    ASSERT_TRUE(s_toast.read) << out;
    EXPECT_TRUE(near(s_toast.with, 0x20, 0x20, 0x20)) << "the toast's ground at the top left";
    EXPECT_FALSE(near(s_toast.without, 0x20, 0x20, 0x20)) << "no toast without the sources";
    ASSERT_TRUE(s_picker.read) << "F7 opened the save-state menu\n" << out;
    EXPECT_TRUE(near(s_picker.with, 0x0F, 0x11, 0x18)) << "the slot picker's ground over the picture";
    EXPECT_FALSE(near(s_picker.without, 0x0F, 0x11, 0x18)) << "the picture alone without the sources";
}

} // namespace
