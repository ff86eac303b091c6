// The scheduler run loop. It is the target of every scheduler escape, so
// nothing between its setjmp and the longjmps owns a destructor, and the
// state it needs after a jump lives in file-static variables.
#include "exec/psx_scheduler.h"

#include <csetjmp>
#include <cstdio>

#include "core/psx_cycles.h"
#include "core/render_pass_seam.h"
#include "diag/debug_server.h"
#include "exec/guest_hooks.h"
#include "exec/guest_threads.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch_loop.h"
#include "exec/psx_exception_calls.h"
#include "exec/traps.h"
#include "overlay/overlay_loader.h"
#include "psx_cpu.h"
#include "psx_fatal.h"

namespace {

// The top-level frame every scheduler escape lands in; apart from the
// record so that a reset during a run keeps the frame the run set.
jmp_buf s_scheduler_jmpbuf;

// Everything else the run keeps, re-initialised whole by
// psx_scheduler_reset.
struct Scheduler {
    PsxSchedState st;
    CPUState *ctx;
    PsxSchedSwitch switch_ring[PSX_SCHED_SWITCH_RING_LEN];
    uint64_t switch_seq;
};
Scheduler s_sc;

void note_switch(const CPUState *ctx, uint32_t new_tcb, uint32_t old_tcb) {
    PsxSchedSwitch &r = s_sc.switch_ring[s_sc.switch_seq % PSX_SCHED_SWITCH_RING_LEN];
    r = PsxSchedSwitch{s_sc.switch_seq, static_cast<uint32_t>(s_frame_count), 1, new_tcb, old_tcb,
                       ctx->pc,     ctx->gpr[31],                           ctx->gpr[29]};
    s_sc.switch_seq++;
}

// What an escape leaves behind: the abandoned native frames counted
// depths and held cycles that no longer exist.
void reset_after_escape() {
    psx_snapshot_host_call_reset();
    psx_guest_mod_reset_after_escape();
    overlay_loader_shadow_scheduler_escape_fixup();
    g_psx_exec.call_bail = 0;
    g_psx_exec.dispatch_depth = 0;
    g_psx_clock.in_device_service = 0;
    overlay_loader_set_call_unit_depth(0);
    if (g_psx_clock.local_acc) *g_psx_clock.local_acc = 0;
    g_psx_clock.local_acc = nullptr;
    g_psx_clock.bb_defer = 0;
    g_psx_clock.batch = 0;
    g_psx_clock.batch_limit = 0;
}

[[noreturn]] void crash(const char *fmt, uint32_t a, uint32_t b) {
    char msg[160];
    std::snprintf(msg, sizeof msg, fmt, a, b);
    trap_crash(msg);
    psx_fatal_halt(msg);
}

} // namespace

extern "C" {

void psx_scheduler_run(struct CPUState *cpu) {
    // Without a backend no PC can run at all; saying so beats a run that
    // ends at once with nothing done.
    if (!psx_bios_active()) psx_fatal_halt("guest execution is not available in this build (no BIOS backend is active)");
    s_sc.ctx = cpu;
    s_sc.st.in_run = 1;
    s_sc.st.escape.code = PSX_SCHED_ESC_NONE;
    for (;;) {
        if (setjmp(s_scheduler_jmpbuf) != 0) reset_after_escape();
        CPUState *ctx = s_sc.ctx;
        uint32_t code = s_sc.st.escape.code;
        if (code == PSX_SCHED_ESC_RESUME_PC && s_sc.st.escape.arg) {
            uint32_t pc = s_sc.st.escape.arg;
            s_sc.st.escape = PsxSchedEscape{};
            ctx->pc = pc;
            psx_irq_arm_compiled_resume_pc(pc);
            if (s_sc.st.restore_edge_check) {
                s_sc.st.restore_edge_check = 0;
                psx_check_interrupts_dispatch_entry(ctx, pc);
            }
        } else if (code == PSX_SCHED_ESC_FINISHED || code == PSX_SCHED_ESC_LOBBY) {
            s_sc.st.in_run = 0;
            return;
        } else if (code == PSX_SCHED_ESC_FATAL) {
            trap_crash("scheduler: structured FATAL escape");
        } else {
            uint32_t tcb = psx_sched_current_tcb(ctx);
            if (psx_sched_tcb_valid(ctx, tcb)) {
                uint32_t pc = ctx->read_word(tcb + 136);
                if (!psx_is_dispatchable(pc)) crash("scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", tcb, pc);
                ctx->pc = psx_restore_context_from_tcb(ctx, tcb);
            }
        }

        psx_dispatch(ctx, ctx->pc);

        uint32_t target = s_sc.st.switch_target;
        s_sc.st.switch_target = 0;
        uint32_t cur = psx_sched_current_tcb(ctx);
        if (target && target != cur) {
            psx_sched_set_current_tcb(ctx, target);
            note_switch(ctx, target, cur);
            s_sc.st.escape = PsxSchedEscape{PSX_SCHED_ESC_RESUME_TCB, target};
            continue;
        }
        uint32_t again = psx_guest_netplay_recover_null_pc();
        if (again) {
            s_sc.st.escape = PsxSchedEscape{PSX_SCHED_ESC_RESUME_PC, again};
            continue;
        }
        s_sc.st.escape = PsxSchedEscape{PSX_SCHED_ESC_FINISHED, 0};
        s_sc.st.in_run = 0;
        return;
    }
}

void psx_scheduler_escape(uint32_t code, uint32_t arg) {
    // The scheduler's frame lies below any render pass: the pass is rolled
    // back first (it does not come back here then).
    psx_render_pass_guest_escape("scheduler escape");
    s_sc.st.escape = PsxSchedEscape{code, arg};
    longjmp(s_scheduler_jmpbuf, 1);
}

void psx_scheduler_resume_at(uint32_t pc) {
    if (!psx_is_dispatchable(pc)) crash("savestate restore: non-dispatchable resume PC 0x%08X", pc, 0);
    // A render pass is rolled back before the resume's flags change.
    psx_render_pass_guest_escape("scheduler escape");
    s_sc.st.escape = PsxSchedEscape{PSX_SCHED_ESC_RESUME_PC, pc};
    s_sc.st.top_level_resume = 1;
    s_sc.st.restore_edge_check = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    // Outside the run there is no frame to jump to; the run's first
    // dispatch is then the caller's business.
    if (s_sc.st.in_run) psx_scheduler_escape(PSX_SCHED_ESC_RESUME_PC, pc);
}

int psx_scheduler_top_level_resume_active(void) { return static_cast<int>(s_sc.st.top_level_resume); }
void psx_scheduler_top_level_resume_clear(void) { s_sc.st.top_level_resume = 0; }

void psx_request_return_to_lobby(void) {
    s_sc.st.return_to_lobby_req = 1;
    if (s_sc.st.in_run) {
        psx_scheduler_escape(PSX_SCHED_ESC_LOBBY, 0);
    }
}

int psx_return_to_lobby_requested(void) { return static_cast<int>(s_sc.st.return_to_lobby_req); }
void psx_clear_return_to_lobby(void) { s_sc.st.return_to_lobby_req = 0; }

const PsxSchedState *psx_scheduler_state(void) { return &s_sc.st; }
void psx_scheduler_reset(void) { s_sc = Scheduler{}; }

uint64_t psx_sched_switch_seq(void) { return s_sc.switch_seq; }

const PsxSchedSwitch *psx_sched_switch_entry(uint64_t seq) {
    if (seq >= s_sc.switch_seq || s_sc.switch_seq - seq > PSX_SCHED_SWITCH_RING_LEN) return nullptr;
    return &s_sc.switch_ring[seq % PSX_SCHED_SWITCH_RING_LEN];
}

} // extern "C"
