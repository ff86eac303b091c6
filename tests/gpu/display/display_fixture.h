// Display tests start SDL's video on the test's own X server and fail,
// never skip, when there is none.
#pragma once

#include <gtest/gtest.h>

#include "host/host_window.h"
#include "host/sw_present.h"
#include "platform/sdl_seam.h"

class DisplayTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(qv_sdl_init(QV_SDL_INIT_VIDEO)) << "no display: " << qv_sdl_get_error();
    }
    void TearDown() override {
        sw_present_session_teardown();
        psx_window_destroy();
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
