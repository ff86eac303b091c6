// The render-pass module's answers to the bus, and the count of the
// stores the bus dropped inside a pass's window.
#include "core/render_pass_seam.h"

namespace {

struct RenderPassSeamState {
    const PsxRenderPassSeam *seam = nullptr;
    uint64_t dropped[PSX_RP_DROP_REASONS] = {};
};

RenderPassSeamState s;

} // namespace

extern "C" {

void psx_render_pass_seam_set(const PsxRenderPassSeam *seam) { s.seam = seam; }
const PsxRenderPassSeam *psx_render_pass_seam(void) { return s.seam; }

void psx_render_pass_count_drop(int reason) {
    if (reason >= 0 && reason < PSX_RP_DROP_REASONS) s.dropped[reason]++;
}
const uint64_t *psx_render_pass_dropped_writes(void) { return s.dropped; }
void psx_render_pass_dropped_clear(void) {
    for (uint64_t &n : s.dropped) n = 0;
}

void psx_render_pass_guest_escape(const char *what) {
    if (g_psx_render_pass_active && s.seam && s.seam->guest_escape) s.seam->guest_escape(what);
}

} // extern "C"
