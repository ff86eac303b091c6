// The session's window and its VBlank work until the host video layer
// takes them over: the window, renderer and streaming texture of the
// software presentation, a VBlank callback that copies the displayed
// picture into the texture and drains window events, and the road out of
// the process when the window is closed or a stop signal arrives (both end
// it with code 0 after the runtime's orderly shutdown). Main thread only.
#pragma once

#include <string>

namespace QuorvalenV4 {

struct SessionPlan;

// Creates the window and its presentation; false with the message to
// print (the session then exits with code 1).
bool session_window_open(const SessionPlan &plan, std::string *error);
// Destroys what session_window_open made (safe when nothing was made).
void session_window_close();
// SIGTERM and SIGINT ask the session to stop at the next VBlank.
void session_install_stop_signals();

// Frames the window path presented (tests read it).
unsigned long session_window_frames();

} // namespace QuorvalenV4

extern "C" {
// VBlank callbacks: windowed (present, events, stop requests) and headless
// (stop requests only).
void session_window_vblank(void);
void session_headless_vblank(void);
}
