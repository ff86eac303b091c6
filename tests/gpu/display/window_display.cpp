// The session window under Xvfb: its size, the display it sits on, the
// fullscreen modes and their failure paths, and the refresh probe.
#include <cstdio>
#include <string>

#include "display_fixture.h"
#include "host/present_cadence.h"

namespace {

using WindowDisplay = DisplayTest;

TEST_F(WindowDisplay, TheDefaultWindowFitsTheDisplayAtFourThirds) {
    int w = 0, h = 0;
    // Two thirds of 1024 lines is 682, so a third step to 720 would not fit. 480 lines at four
    // thirds give the 640 columns.
    clamp_window_aspect(&w, &h, 4, 3);
    // 1280 x 1024: two 240-line steps fit two thirds of the height.
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    QvSdlWindow *win = open_window();
    ASSERT_NE(win, nullptr);
    int ww = 0, wh = 0;
    qv_sdl_get_window_size(win, &ww, &wh);
    EXPECT_EQ(ww, 640);
    EXPECT_EQ(wh, 480);
    EXPECT_EQ(psx_sdl_display_pixel_height(win), 1024);
    // With no window to ask, the call still has to answer with a display height.
    EXPECT_EQ(psx_sdl_display_pixel_height(nullptr), 1024);
    EXPECT_EQ(qv_sdl_get_display_for_window(win), qv_sdl_get_primary_display());
}

TEST_F(WindowDisplay, BorderlessFullscreenCoversTheDisplayAndWindowedRestoresTheGeometry) {
    QvSdlWindow *win = open_window();
    ASSERT_NE(win, nullptr);
    // Window requests may be carried out asynchronously, so each change of geometry is followed by
    // a sync before anything is read back.
    qv_sdl_set_window_position(win, 100, 80);
    qv_sdl_sync_window(win);
    int x0 = 0, y0 = 0;
    qv_sdl_get_window_position(win, &x0, &y0);

    ASSERT_EQ(psx_window_fullscreen_set(win, &host_window().fullscreen, 1), 0);
    EXPECT_EQ(host_window().fullscreen.mode, 1);
    // The windowed size is recorded on the way into fullscreen, because the way back to mode 0
    // needs it once the window has grown to 1280 x 1024.
    EXPECT_EQ(host_window().fullscreen.saved_w, 640);
    EXPECT_EQ(host_window().fullscreen.saved_h, 480);
    // Border and resizability are remembered too, since the switch takes both away, as the flags
    // below show.
    EXPECT_TRUE(host_window().fullscreen.bordered);
    EXPECT_TRUE(host_window().fullscreen.resizable);
    int w = 0, h = 0;
    qv_sdl_get_window_size(win, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 1024);
    const uint64_t flags = qv_sdl_get_window_flags(win);
    EXPECT_TRUE(flags & QV_SDL_WINDOW_BORDERLESS);
    EXPECT_FALSE(flags & QV_SDL_WINDOW_RESIZABLE);
    EXPECT_FALSE(qv_sdl_cursor_visible());

    // The mode in force: nothing changes.
    EXPECT_EQ(psx_window_fullscreen_set(win, &host_window().fullscreen, 1), 0);
    ASSERT_EQ(psx_window_fullscreen_set(win, &host_window().fullscreen, 0), 0);
    EXPECT_EQ(host_window().fullscreen.mode, 0);
    qv_sdl_sync_window(win);
    qv_sdl_get_window_size(win, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    const uint64_t back = qv_sdl_get_window_flags(win);
    EXPECT_FALSE(back & QV_SDL_WINDOW_BORDERLESS);
    EXPECT_TRUE(back & QV_SDL_WINDOW_RESIZABLE);
    EXPECT_TRUE(qv_sdl_cursor_visible());
}

TEST_F(WindowDisplay, RefusedSwitchesLeaveTheModeAlone) {
    QvSdlWindow *win = open_window();
    ASSERT_NE(win, nullptr);
    // Only 0, 1 and 2 are modes. A number on either side of that range, or a null window, returns
    // -1 and leaves the stored mode at 0.
    EXPECT_EQ(psx_window_fullscreen_set(win, &host_window().fullscreen, 3), -1);
    EXPECT_EQ(psx_window_fullscreen_set(win, &host_window().fullscreen, -1), -1);
    EXPECT_EQ(psx_window_fullscreen_set(nullptr, &host_window().fullscreen, 1), -1);
    EXPECT_EQ(host_window().fullscreen.mode, 0);
    // Exclusive fullscreen either switches or refuses; a refusal keeps
    // the windowed mode.
    const int r = psx_window_fullscreen_set(win, &host_window().fullscreen, 2);
    // Either outcome is accepted, but the stored mode must agree with the return value: 2 after
    // success, 0 after refusal.
    EXPECT_EQ(host_window().fullscreen.mode, r == 0 ? 2 : 0);
}

TEST_F(WindowDisplay, WithoutAnIconFileTheWindowHasNoneAndTheSearchIsNotRepeated) {
    QvSdlWindow *win = open_window();
    ASSERT_NE(win, nullptr);
    const char *first = psx_window_icon_path(nullptr);
    EXPECT_STREQ(first, "") << "no quorvalen.png beside the test program";
    // This compares pointers, not text: the second call must hand back the very same string
    // although its program path differs.
    EXPECT_EQ(psx_window_icon_path("/somewhere/else/prog"), first) << "the answer is cached";
    // Nothing is checked afterwards; the call only has to return when there is no icon to load.
    psx_apply_window_icon(win, nullptr);
}

// Xvfb reports no refresh rate: pacing keeps the guest's period and no
// swap interval is asked.
TEST_F(WindowDisplay, AnUnknownPanelRefreshKeepsTheGuestPeriod) {
    ASSERT_NE(open_window(), nullptr);
    present_cadence().host_refresh_display_idx = -1;
    // The message goes to standard output, so the capture has to surround the probe.
    testing::internal::CaptureStdout();
    refresh_host_display_cadence(1, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(present_cadence().host_refresh_hz, 0.0);
    EXPECT_DOUBLE_EQ(present_cadence().frame_period_ms, PSX_NTSC_FRAME_PERIOD_MS);
    EXPECT_NE(out.find("quorvalen: host refresh unknown; keeping 59.94 Hz pacing"), std::string::npos) << out;
    // The two answers belong together: with no swap interval to time the frames, the wall clock
    // has to pace them.
    EXPECT_EQ(present_effective_swap_interval(), 0);
    EXPECT_EQ(present_should_wall_pace(), 1);
    // A second probe within the second does nothing.
    const uint64_t stamp = present_cadence().host_refresh_last_probe_ms;
    refresh_host_display_cadence(0, 0);
    EXPECT_EQ(present_cadence().host_refresh_last_probe_ms, stamp);
}

} // namespace
