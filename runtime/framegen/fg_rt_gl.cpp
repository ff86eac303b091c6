// Frame generation's questions to the render thread, answered by it.
#include <cstring>

#include "framegen/fg_gen.h"
#include "gl/gl_internal.h"
#include "gl/gl_present.h"
#include "gl/gl_rt_internal.h"
#include "gpu/gpu.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_present.h"

namespace {

// These adapters ignore their user argument and forward to the render thread's global functions.
int running(void *) { return rt_running(); }
int on_render_thread(void *) { return rt_on_render_thread(); }
int held(void *) { return rt_held(); }
void acquire(void *, const char *reason) { glr::rth_take(reason); }
// Copies the payload into a command between begin and commit, so the caller may reuse its buffer
// at once. When begin gives no space it returns 0 and commits nothing.
int send(void *, uint16_t op, const void *payload, uint32_t bytes) {
    void *p = rt_cmd_begin(op, 0, bytes);
    if (!p) return 0;
    std::memcpy(p, payload, bytes);
    rt_cmd_commit();
    return 1;
}
uint64_t now_ns(void *) { return rt_now_ns(); }
uint64_t backpressure(void *) { return rt_backpressure_events(); }
int frames_ahead(void *) { return static_cast<int>(rt_frames_ahead()); }
// Tells the settings code whether there are GL objects it may delete.
int has_context(void *) { return glr::gl_context().ctx != nullptr; }
int depth24(void *) { return gpu_display_is_depth24(); }
// The same answers the recording backend sends as its composite mode.
void backdrop_flags(void *, int32_t out[3]) {
    out[0] = gpu_ws_nw_flat_backdrop_enabled() ? 1 : 0;
    out[1] = gpu_ws_netplay_local_viewport_width();
    out[2] = 0;
}

// The present paths' own swap counter.
uint64_t swaps(void *) { return gl_present_swaps(); }

// The initialiser is positional, so its order must follow FgRtOps; a swapped pair with equal
// signatures would still compile. The final null is the user pointer.
const FgRtOps kOps = {running,     on_render_thread, held,    acquire,        send,  now_ns, backpressure,
                      frames_ahead, has_context,     depth24, backdrop_flags, swaps, nullptr};

} // namespace

const FgRtOps *fg_rt_gl_ops(void) { return &kOps; }
