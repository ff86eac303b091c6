// Guest execution's answers to exception delivery, to the widescreen site
// hooks, to the debug server's commands and to the diagnostics traces,
// installed before main into the tables they own (core/guest_exec_seam.h,
// widescreen/ws_site_hooks.h, diag/debug_server.h, diag/diag_exec_seam.h). Every program linking the runtime library pulls
// this object in through its anchor (see runtime/CMakeLists.txt), so
// delivery always finds the dispatch loop and the scheduler; a program of
// the machine library alone runs without them.
#include "core/guest_exec_seam.h"
#include "core/psx_escape.h"
#include "diag/debug_server.h"
#include "diag/diag_exec_seam.h"
#include "exec/dirty_ram_interp.h"
#include "exec/dirty_ram_interp_diag.h"
#include "exec/exec_diag.h"
#include "exec/fallback_interp.h"
#include "exec/guest_hooks.h"
#include "exec/guest_threads.h"
#include "exec/interp_spans.h"
#include "exec/lockstep.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch_loop.h"
#include "exec/psx_scheduler.h"
#include "exec/traps.h"
#include "overlay/overlay_loader.h"
#include "widescreen/ws_site_hooks.h"

namespace {

const PsxGuestExecSeam kGuestExec = {
    psx_dispatch,
    psx_is_dispatchable,
    psx_scheduler_escape,
    psx_save_context_to_tcb,
    psx_hle_scheduler_enabled,
    psx_scheduler_top_level_resume_active,
};

const InterpSiteHooks *site_hooks() { return interp_site_hooks(); }

const WsInterpSeam kWidescreenInterp = {
    interp_set_site_hooks,
    site_hooks,
    interp_fetch_word,
    interp_code_generation,
};

// The mod runtime's entry look stays with the mod runtime's own dispatch
// hook for now (mod_on_dispatch null).
const PsxDiagExecSeam kDiagExec = {
    overlay_loader_get_inprogress,
    dirty_ram_interp_is_active,
    &g_psx_dispatch.bail_flattened,
    psx_bail_record,
    psx_game_address_in_text,
    psx_game_text_native_ok,
    psx_guest_savestate_boot_capture,
    &dirty_ram_diag()->insn_log_frozen,
    nullptr,
    &psx_slice_stats()->last_block,
};

struct Installer {
    Installer() {
        psx_guest_exec_install(&kGuestExec);
        ws_site_hooks_set_interp(&kWidescreenInterp);
        debug_server_set_command_bracket(ls_suppress_begin, ls_suppress_end);
        psx_diag_exec_install(&kDiagExec);
    }
} s_installer;

} // namespace

extern "C" const int psx_guest_exec_anchor = 1;
