// The frame loop's per-session record and the accessors of its parts.
#include "host/frame_session.h"

namespace {
HostFrameSession s_session;
} // namespace

HostFrameSession &host_frame_session(void) { return s_session; }

void host_frame_session_teardown(void) { s_session = HostFrameSession{}; }

extern "C" {

HostFrame &host_frame(void) { return s_session.frame; }
PresentCadence &present_cadence(void) { return s_session.cadence; }
SwPresent &sw_present(void) { return s_session.sw; }
HostWindow &host_window(void) { return s_session.window; }

} // extern "C"
