#include "renderpass/render_pass.h"

#include "stubs/render_pass_stub_seam.h"

// No pass is ever registered; a session reset is only counted.
int &render_pass_stub_session_resets() {
    static int n;
    return n;
}

extern "C" {
int32_t g_psx_render_pass_active;
uint64_t g_render_pass_dropped_writes[PSX_RP_DROP_REASONS];
int render_pass_mmio_read_allowed(uint32_t, uint32_t) { return 0; }
int render_pass_store_to(const PsxRenderPassStoreCtx *, uint32_t, uint32_t, uint32_t) {
    return PSX_RP_DROP_OTHER;
}
void render_pass_session_reset(void) { render_pass_stub_session_resets()++; }
}
