// Guest threads over the kernel's TCBs. On the guest road (SYSCALL 3 runs
// inside generated code, fibers switch under it): C-style, fixed tables.
#include "exec/guest_threads.h"

#include <cstdio>
#include <cstdlib>

#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/psx_fiber.h"
#include "core/render_pass_seam.h"
#include "exec/data_shards.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch_loop.h"
#include "exec/psx_exception_calls.h"
#include "exec/traps.h"
#include "psx_cpu.h"
#include "psx_env.h"

namespace {

constexpr uint32_t kTcbRegs = 8;    // +8 + 4n: register n
constexpr uint32_t kTcbResume = 136;
constexpr uint32_t kTcbHi = 140;
constexpr uint32_t kTcbLo = 144;
constexpr uint32_t kTcbSr = 148;
constexpr uint32_t kTcbCause = 152;
constexpr uint32_t kK0 = 26; // the kernel's scratch register is not part of a thread

// The environment switches, linked into the environment module's switch
// list, so they stay objects of their own. PSX_HLE_SCHEDULER is read
// through the shared parser: when it is unset each of the two switches
// answers its own default, so they differ.
struct ThreadSwitches {
    PsxEnvSwitch sched_on = PSX_ENV_SWITCH("PSX_HLE_SCHEDULER", 1);
    PsxEnvSwitch sched_off = PSX_ENV_SWITCH("PSX_HLE_SCHEDULER", 0);
    PsxEnvSwitch stack_kb = PSX_ENV_SWITCH("PSX_FIBER_STACK_KB", 1024);
};
ThreadSwitches s_env;

// Fiber mode: one host fiber per guest thread.
constexpr uint32_t kMaxThreadFibers = 32;
struct ThreadFiber {
    uint32_t used;
    uint32_t tcb;
    psx_fiber *fiber;
    psx_fiber *return_fiber;
    uint32_t return_tcb;
    CPUState *ctx;
    uint32_t finished;
};

// The scheduler's default, the switch ring of thread changes and the host
// fibers with the thread's own.
struct GuestThreads {
    uint32_t hle_sched_default = 0;
    PsxTcbRecord tcb_ring[PSX_TCB_RING_LEN] = {};
    uint64_t tcb_seq = 0;
    ThreadFiber fibers[kMaxThreadFibers] = {};
    psx_fiber *main_fiber = nullptr;
};
GuestThreads s_gt;

void tcb_note(uint32_t kind, uint32_t tcb, uint32_t pc, const CPUState *ctx) {
    PsxTcbRecord &r = s_gt.tcb_ring[s_gt.tcb_seq % PSX_TCB_RING_LEN];
    r = PsxTcbRecord{s_gt.tcb_seq, kind, tcb, pc, ctx->gpr[29], ctx->gpr[31]};
    s_gt.tcb_seq++;
}

[[noreturn]] void sentinel_fatal(uint32_t tcb, const char *where) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                  PSX_EXC_SENTINEL_PC, tcb, where);
    trap_crash(msg);
    std::abort(); // trap_crash does not return
}

uint32_t pop_modes(uint32_t sr) { return (sr & ~0xFu) | ((sr >> 2) & 0xFu); }

size_t fiber_stack_bytes() {
    long kb = psx_env_number(&s_env.stack_kb);
    if (kb < 256) kb = 256;
    return static_cast<size_t>(kb) * 1024u;
}

ThreadFiber *fiber_of(uint32_t tcb) {
    for (ThreadFiber &f : s_gt.fibers)
        if (f.used && f.tcb == tcb) return &f;
    return nullptr;
}

// The syscall's own thread comes back here when another thread changes to
// it: its registers are in its TCB, now current.
int resume_here(CPUState *ctx) {
    uint32_t tcb = psx_sched_current_tcb(ctx);
    ctx->pc = psx_restore_context_from_tcb(ctx, tcb);
    return 1;
}

int change_by_fiber(CPUState *ctx, uint32_t cur, uint32_t target, uint32_t resume) {
    if (!s_gt.main_fiber) {
        s_gt.main_fiber = psx_fiber_convert_thread();
        if (!s_gt.main_fiber) trap_crash("psx_fiber_convert_thread failed");
    }
    if (!fiber_of(cur)) {
        // The thread that first changes away runs on the emulation thread's
        // own fiber.
        for (ThreadFiber &f : s_gt.fibers)
            if (!f.used) {
                f = ThreadFiber{1, cur, psx_fiber_current(), nullptr, 0, ctx, 0};
                break;
            }
    }
    ThreadFiber *t = fiber_of(target);
    if (t && t->finished) {
        if (t->fiber != s_gt.main_fiber) psx_fiber_destroy(t->fiber);
        *t = ThreadFiber{};
        t = nullptr;
    }
    if (!t) {
        for (ThreadFiber &f : s_gt.fibers)
            if (!f.used) {
                t = &f;
                break;
            }
        if (!t) trap_crash("BIOS thread fiber table full");
        uint32_t slot = static_cast<uint32_t>(t - s_gt.fibers);
        psx_fiber *fb = psx_fiber_create(fiber_stack_bytes(), psx_thread_fiber_entry,
                                         reinterpret_cast<void *>(static_cast<uintptr_t>(slot)));
        if (!fb) trap_crash("psx_fiber_create failed for BIOS thread");
        *t = ThreadFiber{1, target, fb, nullptr, 0, ctx, 0};
    }
    if (psx_sched_tcb_valid(ctx, cur)) psx_save_context_to_tcb(ctx, cur, resume);
    t->return_fiber = psx_fiber_current();
    t->return_tcb = cur;
    t->ctx = ctx;
    psx_sched_set_current_tcb(ctx, target);
    // Dispatch loops are counted per host stack: this one's stay here.
    int32_t depth = g_psx_exec.dispatch_depth;
    psx_fiber_switch(t->fiber);
    g_psx_exec.dispatch_depth = depth;
    return resume_here(ctx);
}

} // namespace

extern "C" {

void psx_save_context_to_tcb(struct CPUState *ctx, uint32_t tcb, uint32_t resume_pc) {
    if (resume_pc == PSX_EXC_SENTINEL_PC) sentinel_fatal(tcb, "save_context_to_tcb");
    for (uint32_t n = 1; n < 32; n++)
        if (n != kK0) ctx->write_word(tcb + kTcbRegs + 4 * n, ctx->gpr[n]);
    ctx->write_word(tcb + kTcbResume, resume_pc);
    ctx->write_word(tcb + kTcbHi, ctx->hi);
    ctx->write_word(tcb + kTcbLo, ctx->lo);
    uint32_t sr = ctx->cop0[PSX_COP0_STATUS];
    ctx->write_word(tcb + kTcbSr, (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu));
    ctx->write_word(tcb + kTcbCause, ctx->cop0[PSX_COP0_CAUSE]);
    tcb_note(1, tcb, resume_pc, ctx);
}

uint32_t psx_restore_context_from_tcb(struct CPUState *ctx, uint32_t tcb) {
    uint32_t resume = ctx->read_word(tcb + kTcbResume);
    if (resume == PSX_EXC_SENTINEL_PC) sentinel_fatal(tcb, "restore_context_from_tcb");
    for (uint32_t n = 1; n < 32; n++)
        if (n != kK0) ctx->gpr[n] = ctx->read_word(tcb + kTcbRegs + 4 * n);
    ctx->gpr[0] = 0;
    ctx->hi = ctx->read_word(tcb + kTcbHi);
    ctx->lo = ctx->read_word(tcb + kTcbLo);
    // The TCB holds Status as the exception entry left it (modes pushed);
    // resuming the thread pops them, as its RFE would.
    ctx->cop0[PSX_COP0_STATUS] = pop_modes(ctx->read_word(tcb + kTcbSr));
    ctx->cop0[PSX_COP0_CAUSE] = ctx->read_word(tcb + kTcbCause);
    g_psx_exc.attention = 1;
    tcb_note(2, tcb, resume, ctx);
    return resume;
}

uint32_t psx_sched_current_tcb(struct CPUState *ctx) {
    uint32_t holder = ctx->read_word(PSX_KERNEL_PCB_PTR);
    return holder ? ctx->read_word(holder) : 0;
}

void psx_sched_set_current_tcb(struct CPUState *ctx, uint32_t tcb) {
    uint32_t holder = ctx->read_word(PSX_KERNEL_PCB_PTR);
    if (holder) ctx->write_word(holder, tcb);
}

void psx_sched_save_context(struct CPUState *ctx, uint32_t resume_pc) {
    uint32_t tcb = psx_sched_current_tcb(ctx);
    if (psx_sched_tcb_valid(ctx, tcb)) psx_save_context_to_tcb(ctx, tcb, resume_pc);
}

int psx_sched_tcb_valid(struct CPUState *ctx, uint32_t tcb) {
    uint32_t base = ctx->read_word(PSX_KERNEL_TCB_BASE);
    uint32_t size = ctx->read_word(PSX_KERNEL_TCB_SIZE);
    if (!tcb || !base) return 0;
    uint32_t off = tcb - base;
    return off < size && off % PSX_TCB_BYTES == 0;
}

void psx_hle_scheduler_set_default(uint32_t on) { s_gt.hle_sched_default = on ? 1u : 0u; }

int psx_hle_scheduler_enabled(void) {
    int on = psx_env_flag(&s_env.sched_on);
    if (on != psx_env_flag(&s_env.sched_off)) return static_cast<int>(s_gt.hle_sched_default);
    return on;
}

int psx_thread_change(struct CPUState *ctx, uint32_t target) {
    uint32_t syscall_pc = ctx->pc;
    uint32_t resume = syscall_pc + 4;
    uint32_t cur = psx_sched_current_tcb(ctx);
    if (!psx_sched_tcb_valid(ctx, target) || ctx->read_word(target) != PSX_TCB_IN_USE) {
        // Nothing to change to: the call returns to its caller. The
        // native syscall pushed no modes, so Status stays as it is.
        ctx->pc = resume;
        return 1;
    }
    // A call being memoised cannot be replayed once another thread ran.
    if (g_ds_recording) ds_note_thread_switch();
    if (!psx_hle_scheduler_enabled()) {
        // Another fiber's stack holds none of a render pass's frames.
        psx_render_pass_guest_escape("thread change");
        return change_by_fiber(ctx, cur, target, resume);
    }

    if (psx_sched_tcb_valid(ctx, cur)) psx_save_context_to_tcb(ctx, cur, resume);
    psx_sched_set_current_tcb(ctx, target);
    ctx->pc = psx_restore_context_from_tcb(ctx, target);
    // Inside a handler the interrupted context is not ours any more: the
    // CPU now holds the new thread's state, so the handler frame goes on
    // dispatching from its PC.
    if (psx_get_in_exception()) deferred_exception_longjmp(PSX_EXC_STATE_RESTORED, target);
    return 1;
}

void psx_thread_fiber_entry(void *arg) {
    ThreadFiber &self = s_gt.fibers[reinterpret_cast<uintptr_t>(arg)];
    CPUState *ctx = self.ctx;
    psx_sched_set_current_tcb(ctx, self.tcb);
    if (ctx->read_word(self.tcb + kTcbResume) == PSX_EXC_SENTINEL_PC)
        sentinel_fatal(self.tcb, "thread_fiber_entry dispatch");
    g_psx_exec.dispatch_depth = 0;
    psx_dispatch(ctx, psx_restore_context_from_tcb(ctx, self.tcb));
    self.finished = 1;
    for (;;) {
        if (!self.return_fiber) trap_crash("BIOS thread fiber returned with no scheduler target");
        psx_sched_set_current_tcb(ctx, self.return_tcb);
        psx_fiber *back = self.return_fiber;
        self.return_fiber = nullptr;
        psx_fiber_switch(back);
    }
}

uint64_t psx_tcb_ring_seq(void) { return s_gt.tcb_seq; }

const PsxTcbRecord *psx_tcb_ring_entry(uint64_t seq) {
    if (seq >= s_gt.tcb_seq || s_gt.tcb_seq - seq > PSX_TCB_RING_LEN) return nullptr;
    return &s_gt.tcb_ring[seq % PSX_TCB_RING_LEN];
}

} // extern "C"
