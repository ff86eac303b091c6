// Pass-generated frames are not built yet: no generation slot exists, so
// a generation pass's begin is refused ("generation_reserve" to open one,
// "generation_state" to continue one), a plan makes no phases, and costs,
// presents and the flip setting have nothing to act on.
#include "gl/gl_render_pass.h"
#include "gl/gl_render_pass_internal.h"

namespace glr {

const char *pass_gen_open(PassGenOpen *req) {
    req->slot = -1;
    req->valid = req->promoted = 0;
    return req->generate ? "generation_reserve" : "generation_state";
}

void pass_gen_add_capture(unsigned) {}

} // namespace glr

extern "C" {

int gl_renderer_pass_plan(unsigned, unsigned, int *, unsigned, unsigned *count) {
    if (count) *count = 0;
    return 0;
}
void gl_renderer_pass_note_cost(uint64_t) {}
void gl_renderer_pass_service_presents(void) {}
void gl_renderer_pass_set_flip_shown(unsigned) {}

} // extern "C"
