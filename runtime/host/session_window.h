// The session's window as the set-up makes it: SDL video started with the
// session hints, the window, and the software presentation (renderer,
// streaming texture, staging buffer); the VBlank callbacks (the host frame
// when windowed, nothing but stop requests when headless); and SIGTERM and
// SIGINT taking the road of a closed window: the runtime's orderly
// shutdown, then exit code 0. Main thread only.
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

} // namespace QuorvalenV4

extern "C" {
// VBlank callbacks: windowed (present, events, stop requests) and headless
// (stop requests only).
void session_window_vblank(void);
void session_headless_vblank(void);
}
