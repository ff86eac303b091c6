// Test seam of the launcher stand-in: the window title the host set.
// Goes away with the stand-in when the launcher lands.
#pragma once

#include <string>

std::string &recomp_launcher_stub_window_title();
