// Guest execution's answers to exception delivery, to the widescreen site
// hooks and to the debug server's commands, installed before main into the
// tables they own (core/guest_exec_seam.h, widescreen/ws_site_hooks.h,
// diag/debug_server.h). Every program linking the runtime library pulls
// this object in through its anchor (see runtime/CMakeLists.txt), so
// delivery always finds the dispatch loop and the scheduler; a program of
// the machine library alone runs without them.
#include "core/guest_exec_seam.h"
#include "core/psx_escape.h"
#include "diag/debug_server.h"
#include "exec/fallback_interp.h"
#include "exec/guest_threads.h"
#include "exec/lockstep.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_scheduler.h"
#include "exec/traps.h"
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

const InterpSiteHooks *site_hooks() { return g_interp_site_hooks; }

const WsInterpSeam kWidescreenInterp = {
    interp_set_site_hooks,
    site_hooks,
    interp_fetch_word,
    interp_code_generation,
};

struct Installer {
    Installer() {
        psx_guest_exec_install(&kGuestExec);
        ws_site_hooks_set_interp(&kWidescreenInterp);
        debug_server_set_command_bracket(ls_suppress_begin, ls_suppress_end);
    }
} s_installer;

} // namespace

extern "C" const int psx_guest_exec_anchor = 1;
