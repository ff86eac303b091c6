// The session's window as the set-up makes it: the GPU's backend table
// chosen before the GPU starts; SDL video started with the session hints,
// the window for that backend, the OpenGL context with its presentation
// settings (or, when it cannot be made, the software present instead) and
// the staging buffer; the hidden OpenGL context of a headless OpenGL run;
// the VBlank callbacks (the host frame, which presents nothing when
// headless, after any stop request); and SIGTERM and SIGINT taking the road of a
// closed window: the runtime's orderly shutdown, then exit code 0. While
// OpenGL is the active backend present_cadence().gl_active is 1. Main thread only.
#pragma once

#include <string>

namespace QuorvalenV4 {

struct SessionPlan;

// The GPU's backend table for the backend chosen (0 software, 1 OpenGL).
// The OpenGL table goes in before its context exists: until then every
// draw lands in the software copy of VRAM, which the context uploads
// whole when it is made.
void session_select_backend(int backend);
// Creates the window and its presentation for the backend; false with
// the message to print (the session then exits with code 1).
bool session_window_open(const SessionPlan &plan, int backend, std::string *error);
// The hidden 640 x 480 window and its OpenGL context of a headless OpenGL
// run; false with the message to print.
bool session_hidden_gl_open(const SessionPlan &plan, std::string *error);
// Destroys what the two above made, the OpenGL renderer (and its threads)
// first; safe when nothing was made.
void session_window_close();
// The same when the process ends next: the OpenGL renderer leaves what
// only its surfaces hold there (gl_renderer_shutdown_at_exit).
void session_window_close_at_exit();
// SIGTERM, SIGINT and SIGHUP ask the session to stop at the next VBlank, or at
// once inside a modal loop.
void session_install_stop_signals();
// A stop that was asked for ends the process: the runtime's orderly
// shutdown, the window closed, exit code 0. Returns when none is pending.
void session_service_stop_request();
// The one orderly end of the process (a stop signal, the debug server's
// quit, the menu's quit): records the exit origin when one is given, shuts
// the runtime down, closes the window and exits with code 0.
[[noreturn]] void session_end_process(const char *origin);

} // namespace QuorvalenV4

extern "C" {
// VBlank callbacks: windowed (present, events, stop requests) and headless
// (stop requests only).
void session_window_vblank(void);
void session_headless_vblank(void);
}
