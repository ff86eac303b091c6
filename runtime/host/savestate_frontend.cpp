#include "host/savestate_frontend.h"

#include <cstdio>
#include <vector>

#include "cdrom/cdrom.h"
#include "gl/gl_backend.h"
#include "gl/gl_backend_diag.h"
#include "gpu/gpu.h"
#include "host/menu_host.h"
#include "host/modal_loops.h"
#include "host/present_cadence.h"
#include "host/shell_diag.h"
#include "host/sw_present.h"
#include "hostio/audio_out.h"
#include "hostio/host_io.h"
#include "mdec/mdec.h"
#include "mods/mod_runtime.h"
#include "netplay/netplay.h"
#include "netplay/psx_selfcheck.h"
#include "savestate/host_menus.h"
#include "savestate/savestate.h"
#include "savestate/savestate_slots.h"

namespace {

using HookList = std::vector<void (*)(void)>;

// The front end's state: the FMV timeline's epoch, which every loaded save
// state and rewind snapshot moves on, and the mods' frame hooks in
// registration order.
struct FrontendState {
    uint32_t fmv_timeline_epoch = 0;
    HookList mod_frame_hooks;
};
FrontendState s_front;

} // namespace

uint32_t fmv_timeline_epoch(void) { return s_front.fmv_timeline_epoch; }

namespace {

// Every renderer copy of VRAM is rebuilt from the restored CPU copy (the
// Vulkan renderer is not part of this build).
void restage_renderers() {
    if (!present_cadence().gl_active) return;
    gl_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
}

} // namespace

extern "C" {

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
    const QuorvalenV4::HostShellPorts &p = QuorvalenV4::host_shell_ports();
    char text[400];
    if (!is_load) {
        if (ok) psx_savestate_menu_note_slots_changed();
        std::snprintf(text, sizeof text, ok ? "Saved slot %d" : "Save failed slot %d", slot + 1);
    } else if (ok) {
        p.mouse_reset();
        host_arm_input_guard(p.now_ms());
        std::snprintf(text, sizeof text, "Loaded slot %d", slot + 1);
    } else {
        // Why, so the user knows whether to try again or give the slot up.
        const char *why = savestate_last_load_error();
        std::snprintf(text, sizeof text, why && why[0] ? "Load failed slot %d: %s" : "Load failed slot %d", slot + 1,
                      why);
    }
    p.osd_push(text, 2000);
}

void psx_frontend_on_savestate_refused(int, int, const char *message) {
    QuorvalenV4::host_shell_ports().osd_push(message, 3000);
}

void psx_frontend_on_savestate_loaded(void) {
    // 1. Timelines, the local mouse.
    s_front.fmv_timeline_epoch++;
    QuorvalenV4::host_shell_ports().mouse_reset();
    // 2. Presentation starts over with a fresh present.
    sw_present().disabled_frame_presented = 0;
    sw_present().force_present_after_load = 1;
    present_cadence().frame_pacer = 0;
    host_audio_request_resync();
    // 3. The 24-bit display as restored.
    gpu_depth24_on_savestate_loaded();
    depth24_cutover_after_load(gpu_display_is_depth24());
    // 4. Renderers.
    restage_renderers();
    // 5. The post-load probe.
    post_load_probe_arm();
    // 6. The mod plan's writes into the restored executable.
    mod_runtime_on_savestate_loaded();
}

void psx_frontend_install_savestate_hooks(void) {
    SavestateHostHooks hooks{};
    hooks.refused = psx_frontend_on_savestate_refused;
    hooks.notify = psx_frontend_on_savestate_notify;
    hooks.loaded = psx_frontend_on_savestate_loaded;
    savestate_set_host_hooks(&hooks);
    psx_selfcheck_set_snapshot_loaded_hook(psx_frontend_on_rb_snap_loaded);
}

void psx_frontend_on_rb_snap_loaded(void) {
    s_front.fmv_timeline_epoch++;
    const int depth24 = gpu_display_is_depth24();
    const int mdec = mdec_recently_active(8);
    host_audio_request_resync();
    if (depth24 || mdec || cdrom_xa_stream_active()) {
        // A movie or a 24-bit picture needs the restored frame at once.
        depth24_cutover_after_load(depth24 || mdec);
    } else {
        depth24_cutover_clear_blank();
    }
    restage_renderers();
}

// Blocking save states always takes effect (pending requests are dropped),
// so the mod is told it did.
int psx_mod_set_savestate_blocked(int blocked) {
    savestate_set_title_blocked(blocked);
    return 1;
}
int psx_mod_set_rewind_blocked(int blocked) { return psx_rewind_set_title_blocked(blocked); }

void mod_register_frame_hook(void (*hook)(void)) {
    if (hook) s_front.mod_frame_hooks.push_back(hook);
}

void mod_frame_hooks_run(void) {
    HookList &hooks = s_front.mod_frame_hooks;
    const size_t n = hooks.size();
    for (size_t i = 0; i < n; i++) hooks[i]();
}

} // extern "C"
