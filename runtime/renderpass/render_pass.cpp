#include "renderpass/render_pass.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/host_time.h"
#include "gpu/gpu_precise_tri.h"
#include "psx_env.h"
#include "gl/gl_render_pass.h"
#include "modpkg/mod_packages.h"
#include "renderpass/frame_trace.h"
#include "renderpass/render_mod.h"
#include "gl/render_pass_policy.h"
#include "renderpass/render_transaction.h"
#include "renderpass/stereo_shed.h"

namespace {

// The shedding policy a session's reset sets up anew, and the unused
// settings' notes, said once per run.
struct RenderPassState {
    StereoShedPolicy shed{};
    bool unused_said = false, pass_switches_said = false;
};

constinit RenderPassState s_rp;

const PsxRenderPassSeam kBusAnswers = {render_pass_mmio_read_allowed, render_pass_store_to,
                                       render_transaction_guest_escape};

bool inside(uint32_t p, uint32_t lo, uint32_t hi) { return p >= lo && p <= hi; }

// The devices a pass does not checkpoint: reading one would let the pass
// change or observe state the rollback cannot put back.
bool uncheckpointed_device(uint32_t p) {
    return inside(p, 0x1F801040u, 0x1F80105Fu) || inside(p, 0x1F801800u, 0x1F801803u) ||
           inside(p, 0x1F801820u, 0x1F801827u) || inside(p, 0x1F801C00u, 0x1F801FFFu);
}

bool any_pass_switch_set() {
    for (const char *name :
         {"PSX_RENDER_PASS_WATCHDOG", "PSX_RENDER_PASS_VERIFY", "PSX_RENDER_PASS_REFUSE", "PSX_RENDER_PASS_BUDGET",
          "PSX_STEREO_BASELINE"})
        if (std::getenv(name)) return true;
    return false;
}

bool any_shed_switch_set() {
    for (const char *name : {"PSX_STEREO_SHED", "PSX_STEREO_SHED_BUDGET_MS", "PSX_STEREO_SHED_PROBE_MS",
                             "PSX_STEREO_SHED_MAX_STREAK", "PSX_STEREO_SHED_HYSTERESIS"})
        if (std::getenv(name)) return true;
    return false;
}

} // namespace

extern "C" {

int render_pass_mmio_read_allowed(uint32_t p, uint32_t width) {
    if (!g_psx_render_pass_active || !uncheckpointed_device(p)) return 1;
    // Inside a pass's callback this does not return: the pass aborts.
    render_transaction_device_read(p, width);
    return 0;
}

StereoShedPolicy *render_pass_shed_policy(void) { return &s_rp.shed; }

void render_pass_session_reset(void) {
    psx_mod_set_render_projective(0);
    psx_render_pass_seam_set(&kBusAnswers);
    psx_render_pass_dropped_clear();
    render_transaction_session_reset();
    render_mod_session_reset();
    stereo_shed_policy_init(&s_rp.shed);
    stereo_shed_policy_configure_from_env(&s_rp.shed);
    stereo_shed_policy_reset(&s_rp.shed);
    psx_frame_trace_configure_from_env();
    psx_frame_trace_set_clock(psx_host_mono_ms);
    psx_frame_trace_reset();
    gl_renderer_stereo_reset();
    gl_renderer_pass_set_flip_shown(0);
    // The transaction's switches are read by the first pass, the budget by
    // the first plan of generated frames, and only mod plugins ask for
    // passes: from a VBlank callback or a hook on guest code. A program
    // without such a plugin never reads them, and says so once.
    const bool plugins_may_ask = QuorvalenV4::mod_plugins_run_during_frames();
    if (plugins_may_ask) return;
    if (!s_rp.pass_switches_said && any_pass_switch_set()) {
        s_rp.pass_switches_said = true;
        std::printf("quorvalen: PSX_RENDER_PASS settings not used: no mod registers a render pass in this build\n");
    }
    // Stereo pairs, whose frames the trace records and whose budget the
    // shedding policy keeps, come only from mods that ask for them; without
    // such a plugin the switches are said to be idle once per run.
    if (s_rp.unused_said) return;
    if (psx_frame_trace_enabled()) {
        s_rp.unused_said = true;
        std::printf("quorvalen: frame trace on (%u records) but empty: no stereo pair runs in this build\n",
                    psx_frame_trace_capacity());
    }
    if (any_shed_switch_set()) {
        s_rp.unused_said = true;
        std::printf("quorvalen: PSX_STEREO_SHED settings not used: no stereo pair runs in this build\n");
    }
}

} // extern "C"
