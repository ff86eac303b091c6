// The hidden OpenGL window the backend's tests and benchmark draw with.
#pragma once

#include "host/host_window.h"

inline QvSdlWindow *open_gl_test_window(char *err, int err_cap) {
    PsxWindowRequest req{};
    req.title = "quorvalen gl test";
    req.aspect_num = 4;
    req.aspect_den = 3;
    req.renderer = 1;
    req.hidden = 1;
    return psx_window_create(&req, err, err_cap);
}
