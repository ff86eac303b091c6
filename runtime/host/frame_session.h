/* The frame loop's state of one session, one record the session owns: the
 * VBlank frame's settings and run state (host/host_vblank.h), the present
 * cadence (host/present_cadence.h), the software present
 * (host/sw_present.h) and the window (host/host_window.h). Each module
 * reaches its part through its own accessor; the session's window close
 * tears the record down once the objects in it are destroyed. Main thread
 * only. */
#ifndef PSX_HOST_FRAME_SESSION_H
#define PSX_HOST_FRAME_SESSION_H

#include "host/host_vblank.h"
#include "host/host_window.h"
#include "host/present_cadence.h"
#include "host/sw_present.h"

typedef struct HostFrameSession {
    HostFrame frame;
    PresentCadence cadence;
    SwPresent sw;
    HostWindow window;
} HostFrameSession;

HostFrameSession &host_frame_session(void);
/* Sets the record anew, as a process starts; the renderer, texture,
 * staging buffer and window must already be released. */
void host_frame_session_teardown(void);

#endif
