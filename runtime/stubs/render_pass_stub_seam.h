// Test seam of the render-pass stand-in: how often the host dropped a
// session's passes. Goes away with the stand-in when render passes land.
#pragma once

int &render_pass_stub_session_resets();
