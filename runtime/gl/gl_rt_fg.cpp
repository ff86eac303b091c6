// Frame generation on the render thread's replay: capture of the drawing
// records into the frame lists, and the decision at each present.
#include "gl/gl_present.h"
#include "gl/gl_rt_internal.h"

namespace glr {

void rth_fg_capture(const RenderThreadRecord *, const uint8_t *) {}

void rth_fg_present(int op, const uint8_t *payload, uint32_t bytes, bool stale) {
    if (stale) {
        s_rth_presents_stale++;
        return;
    }
    rth_present_payload(op, payload, bytes);
}

void rth_fg_reset() {}
void rth_fg_context_lost() {}

} // namespace glr
