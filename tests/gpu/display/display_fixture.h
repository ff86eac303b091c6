// Display tests start SDL's video on the test's own X server and fail,
// never skip, when there is none. Each case starts with no toast on
// screen and ends the way a session's window closes, so the next case in
// the same process finds the frame loop's record as a process starts.
#pragma once

#include <gtest/gtest.h>

#include "host/host_window.h"
#include "host/session_window.h"
#include "host/sw_present.h"
#include "platform/sdl_seam.h"
#include "savestate/host_osd.h"

class DisplayTest : public testing::Test {
  protected:
    void SetUp() override {
        host_osd_reset_for_tests();
        ASSERT_TRUE(qv_sdl_init(QV_SDL_INIT_VIDEO)) << "no display: " << qv_sdl_get_error();
    }
    void TearDown() override {
        QuorvalenV4::session_window_close();
        qv_sdl_quit();
    }
    // A shown software-path window of the clamped default size.
    QvSdlWindow *open_window(int hidden = 0) {
        PsxWindowRequest req{};
        req.title = "quorvalen test";
        req.aspect_num = 4;
        req.aspect_den = 3;
        req.hidden = hidden;
        char err[256];
        QvSdlWindow *w = psx_window_create(&req, err, sizeof err);
        EXPECT_NE(w, nullptr) << err;
        return w;
    }
};
