#include "renderpass/render_pass.h"

#include "stubs/render_pass_stub_seam.h"

// No pass is ever registered, so nothing installs the bus's render-pass
// seam; a session reset is only counted.
int &render_pass_stub_session_resets() {
    static int n;
    return n;
}

extern "C" {
void render_pass_session_reset(void) { render_pass_stub_session_resets()++; }
}
