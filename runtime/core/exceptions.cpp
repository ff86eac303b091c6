// Exception delivery and interrupt checks. Everything here runs on the
// guest-execution road between a setjmp and its longjmp, so it is written
// C-style: plain variables and structs, no object with a destructor.
// Locals that change after setjmp and are read after a longjmp are volatile.
#include "core/exceptions.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/check_polls.h"
#include "core/dma.h"
#include "core/exceptions_diag.h"
#include "core/guest_exec_seam.h"
#include "core/idle_skip.h"
#include "core/memory.h"
#include "core/mod_seam.h"
#include "core/netplay_seam.h"
#include "core/psx_cycles.h"
#include "core/psx_escape.h"
#include "core/psx_fiber.h"
#include "core/psx_ram_geometry.h"
#include "diag/debug_server.h"
#include "diag/event_ring.h"
#include "gpu/gpu.h"
#include "platform/zero_pages.h"
#include "psx_cpu.h"
#include "psx_env.h"
#include "psx_fatal.h"

namespace {

// Decides at each check whether a pending interrupt, a software interrupt or a deferred thread
// switch is due, and runs the guest kernel's handler for it. check_body leaves early when nothing
// can be delivered; otherwise it services events and polls, then calls exception_enter, which
// saves the interrupted context and dispatches the handler under a setjmp. Escapes out of the
// handler (an RFE, a restored state) return to that setjmp through jump_to_handler_frame, on the
// fiber that set it. g_psx_exc holds the externally visible half of the state, s and s_diag the
// private half. Hooks come in through the extern "C" setters and survive the resets.
constexpr uint32_t kIrqLines = 0x7FFu;
constexpr uint32_t kLineVblank = 1u << 0;
constexpr uint32_t kLineCdrom = 1u << 2;
constexpr uint32_t kLineSio = 1u << 7;
// Strips the segment bits, so mirrors compare equal: 0x80010000 and 0xA0010000 both become
// 0x00010000.
constexpr uint32_t kPhys = 0x1FFFFFFFu;
// Holds a pointer to the word that names the running thread's TCB, so finding the TCB takes two
// reads (current_tcb).
constexpr uint32_t kKernelTcbPtr = 0x80000108u;
constexpr uint32_t kTcbInUse = 0x4000u;
constexpr uint32_t kPollPeriodMask = PSX_IRQ_POLL_PERIOD_MASK;
constexpr int kK0 = 26;
// Event-ring kinds of this module: delivery refusals (2), restores of the
// handler frame and guest-thread events.
constexpr int kEvtRefused = 2;
constexpr int kEvtRestore = 12;
constexpr int kEvtThread = 13;
// Under netplay, VBlank alone is not delivered at these two check points
// of the title's frame loop: both peers must take it at the same place.
constexpr uint32_t kNetplayVblankHold[2] = {0x8006CD54u, 0x800768C8u};

// Guest execution's answers (core/guest_exec_seam.h); the stand-ins until
// it installs them.
void no_dispatch(CPUState *, uint32_t) {}
int not_dispatchable(uint32_t) { return 0; }
void no_scheduler_escape(uint32_t, uint32_t) { psx_fatal_halt("exceptions: a scheduler escape with no scheduler"); }
void no_tcb_save(CPUState *, uint32_t, uint32_t) {}
int no_scheduler() { return 0; }
constexpr PsxGuestExecSeam kNoGuestExec = {no_dispatch,  not_dispatchable, no_scheduler_escape,
                                           no_tcb_save,  no_scheduler,     no_scheduler};

// What the layers above install: the observers, the host's polls and guest
// execution's answers. Delivery's resets leave them in place.
struct DeliveryWiring {
    // An installed observer has a `checked` hook: only then does the end of
    // a check look at the observers.
    bool check_heard = false;
    // Kept as pointers, not copies: an observer must outlive its installation.
    const PsxDeliveryObserver *observers[PSX_DELIVERY_OBS_SLOTS] = {};
    PsxCheckPoll check_polls[PSX_CHECK_POLLS] = {};
    PsxGuestExecSeam exec = kNoGuestExec;
    // Equal to exec.dispatch unless psx_exception_set_dispatch has put another function here.
    psx_exception_dispatch_fn dispatch = no_dispatch;
};

// A guest-thread switch a handler made, taken at the next check outside it.
struct DeferredSwitch {
    // While pending, `from` is the thread still running in the CPU registers and `target` the one
    // the kernel chose. PSX_IRQ_BUSY_SWITCH in irq_check_busy is set and cleared together with
    // this flag.
    int32_t pending = 0;
    uint32_t from = 0;
    uint32_t target = 0;
};

// Delivery's own state beside the named g_psx_exc: the check path's fields
// first, the handler frame last.
struct DeliveryState {
    int32_t poll_urgent = 0; // a poll waits: the next check polls at once
    DeferredSwitch defer;
    // Counts checks that got past check_body's early exits, not calls; its low bits pace the host
    // polls on that road.
    uint64_t total_checks = 0;
    // Resume PC of compiled code for the check being made, 0 when there is none;
    // dirty_safe_resume_pc outranks it in check_pc.
    uint32_t compiled_interrupt_resume_pc = 0;
    uint32_t snapshot_host_call_depth = 0;
    // The fiber whose stack holds the live setjmp frame. A longjmp to handler_frame from another
    // fiber would land on the wrong stack.
    psx_fiber *owner_fiber = nullptr;
    DeliveryWiring wiring;
    // The frame of the handler being run: every exception escape lands here
    // (jump_to_handler_frame).
    jmp_buf handler_frame = {};
};
// constinit rules out a run-time constructor, so hooks installed by another module's static
// initialiser cannot be overwritten by a later start-up of s.
constinit DeliveryState s;

// The check path's and the delivery decision's tallies and the handler
// exits by source.
struct CheckTallies {
    // path_fast_none and path_eval can both count one check: when idle skipping brings an
    // interrupt due, the check carries on into the full evaluation. The three outcomes may
    // therefore add up to more than path_entry.
    uint64_t path_entry, path_fast_sr, path_fast_none, path_eval;
    uint64_t need_irq, need_defer, skip_none, skip_sr, skip_cooldown, skip_nested;
    uint64_t exit_count[PSX_EXC_SOURCES];
    uint64_t exit_cycles[PSX_EXC_SOURCES];
};
// The delivery counters with the interrupt-context ring, and the tallies;
// machine set-up sets them anew.
struct DeliveryDiag {
    PsxExcDiag pub;
    CheckTallies tally;
};
DeliveryDiag s_diag;

[[noreturn]] void scheduler_escape(uint32_t code, uint32_t arg) {
    s.wiring.exec.scheduler_escape(code, arg);
    // Keeps the noreturn promise should an installed hook come back.
    std::abort();
}

// The environment's switches stay apart: the environment's reset list
// holds their addresses.
PsxEnvSwitch s_clear_resume_latch = PSX_ENV_SWITCH("PSX_EXC_CLEAR_RESUME_LATCH", 1);
// -1 lets same_thread_mode choose by whether lockstep is on.
PsxEnvSwitch s_same_thread_mode = PSX_ENV_SWITCH("PSX_SAME_THREAD_RESTORE", -1);
// Zero turns deferral off: handler_thread_switch then leaves through the scheduler at once.
PsxEnvSwitch s_defer_switch = PSX_ENV_SWITCH("PSX_DEFER_SWITCH", 1);

// The lines both raised and unmasked: I_STAT 0x5 with I_MASK 0x4 gives 0x4, the CD-ROM line alone.
inline uint32_t pending_enabled() { return memory_get_i_stat() & memory_get_i_mask() & kIrqLines; }
inline uint32_t phys(uint32_t a) { return a & kPhys; }
inline uint64_t now() { return psx_get_cycle_count(); }

// PC at which the interrupted code could resume, 0 when neither latch is set. The interpreter's
// latch wins over the compiled one.
uint32_t check_pc() { return g_psx_exc.dirty_safe_resume_pc ? g_psx_exc.dirty_safe_resume_pc : s.compiled_interrupt_resume_pc; }

uint32_t guest_read(CPUState *cpu, uint32_t a) { return cpu->read_word ? cpu->read_word(a) : psx_read_word(a); }
void guest_write(CPUState *cpu, uint32_t a, uint32_t v) {
    if (cpu->write_word)
        cpu->write_word(a, v);
    else
        psx_write_word(a, v);
}

// Returns 0 while the kernel's pointer is still null, as it may be early in boot.
uint32_t current_tcb(CPUState *cpu) {
    uint32_t p = guest_read(cpu, kKernelTcbPtr);
    return p ? guest_read(cpu, p) : 0;
}

// Changes the word the kernel's pointer leads to, not the pointer itself; does nothing while that
// pointer is null.
void set_current_tcb(CPUState *cpu, uint32_t tcb) {
    uint32_t p = guest_read(cpu, kKernelTcbPtr);
    if (p) guest_write(cpu, p, tcb);
}

bool in_bios_window(uint32_t pc) { return phys(pc) >= 0x1FC00000u && phys(pc) <= 0x1FC7FFFFu; }

// A PC a handler may return to: aligned, and either dispatchable BIOS code
// or RAM. PC 0 means "no PC" in every latch, so it never qualifies.
bool usable_resume_pc(uint32_t pc) {
    if (pc == 0 || (pc & 3u)) return false;
    // An address in the BIOS window qualifies if guest execution has an entry for it; in RAM the
    // range test below is enough.
    if (in_bios_window(pc)) return s.wiring.exec.is_dispatchable(pc) != 0;
    return phys(pc) < psx_ram_size();
}

// Shifts the three pairs of mode and interrupt-enable bits up by one pair, as exception entry
// does: low bits 0x01 become 0x04, so interrupts are off and the old enable sits in the previous
// pair. The oldest pair is lost.
void sr_push(CPUState *cpu) {
    uint32_t &sr = cpu->cop0[PSX_COP0_STATUS];
    sr = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
}

// Undoes one sr_push for the current and previous pairs: 0x04 becomes 0x01 again.
void sr_pop(CPUState *cpu) {
    uint32_t &sr = cpu->cop0[PSX_COP0_STATUS];
    sr = (sr & ~0x3Fu) | ((sr >> 2) & 0xFu);
}

void host_polls(CPUState *cpu) {
    // Read once, so that each poll is given the same PC even if an earlier one moves a latch.
    uint32_t pc = check_pc();
    for (PsxCheckPoll poll : s.wiring.check_polls)
        if (poll) poll(cpu, pc);
    debug_server_poll();
    // The host's work may have touched any device.
    psx_devices_events_changed();
}

// Each call advances the counter, so a caller must put this first in an || or the count stands
// still. True when the masked low bits wrap to zero.
bool periodic_poll_due() { return (++g_psx_exc.irq_quiet_checks & kPollPeriodMask) == 0; }

// Events 1 and 2 record that an escape was asked for (state restore, plain escape); 3 and 4 record
// its arrival in exception_enter.
void restore_event(int n, uint32_t detail) { event_ring_record_aux(kEvtRestore, n, detail); }
// 30 is a switch taken at once, 31 one put off, 32 a deferred one taken, 33 a deferred one dropped
// because the kernel had moved on.
void thread_event(int n, uint32_t tcb) { event_ring_record_aux(kEvtThread, n, tcb); }

// Registers the handler may clobber, as they were at delivery.
struct SavedRegs {
    uint32_t gpr[32];
    uint32_t hi;
    uint32_t lo;
};

// Register 0 is skipped because it is hardwired to zero. k0 is the kernel's own scratch register
// for leaving a handler, so it is put back only on request.
void restore_regs(CPUState *cpu, const SavedRegs &r, bool with_k0) {
    for (int i = 1; i < 32; i++)
        if (i != kK0 || with_k0) cpu->gpr[i] = r.gpr[i];
    cpu->hi = r.hi;
    cpu->lo = r.lo;
}

void observers_entered() {
    for (const PsxDeliveryObserver *o : s.wiring.observers)
        if (o && o->entered) o->entered();
}

// Stops at the first observer that says yes; those in later slots are not asked.
bool observer_unwinds_thread_switch() {
    for (const PsxDeliveryObserver *o : s.wiring.observers)
        if (o && o->thread_switch_bail && o->thread_switch_bail()) return true;
    return false;
}

void observers_escaping(uint32_t status) {
    for (const PsxDeliveryObserver *o : s.wiring.observers)
        if (o && o->escaping) o->escaping(g_psx_exc.setjmp_epoch, status);
}

uint32_t observers_native_call_depth() {
    uint32_t depth = 0;
    for (const PsxDeliveryObserver *o : s.wiring.observers)
        if (o && o->native_call_depth) depth += o->native_call_depth();
    return depth;
}

// Unset or out of range means automatic: 3 under lockstep, 1 otherwise, so a setting of 7 acts
// like -1. exception_enter tests only for 1 or not 1. Mode 1 restores on a matching return PC
// without asking for the same thread, and restores k0 too.
int same_thread_mode() {
    long m = psx_env_number(&s_same_thread_mode);
    if (m < -1 || m > 3) m = -1;
    if (m == -1) m = psx_seam_lockstep() ? 3 : 1;
    return static_cast<int>(m);
}

// When several lines are up the lowest takes the credit: 0x5 (VBlank and CD-ROM) gives 0. Returns
// -1 for no line.
int lowest_line(uint32_t bits) {
    for (int i = 0; i < 11; i++)
        if (bits & (1u << i)) return i;
    return -1;
}

uint32_t kernel_handler(CPUState *cpu) {
    // With BEV set, exceptions vector into the BIOS instead of the kernel's RAM stub, so there is
    // no stub to decode and no register to load.
    if (cpu->cop0[PSX_COP0_STATUS] & PSX_SR_BEV) return PSX_EXC_BEV_HANDLER;
    // The kernel's stub: lui k0,hi / addiu k0,k0,lo / jr k0. The add is
    // signed, and the register it loads holds the target afterwards.
    uint32_t w0 = guest_read(cpu, PSX_EXC_VECTOR);
    uint32_t w1 = guest_read(cpu, PSX_EXC_VECTOR + 4u);
    // Example: immediates 0x8001 and 0xFFF0 give 0x80010000 - 0x10 = 0x8000FFF0. Joining the
    // halves without sign extension would give 0x8001FFF0.
    uint32_t target = ((w0 & 0xFFFFu) << 16) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w1 & 0xFFFFu)));
    // The stub is skipped, not executed, so its register result is written by hand. Field 0 is
    // left alone to keep register 0 at zero.
    uint32_t rt = (w1 >> 16) & 31u;
    if (rt) cpu->gpr[rt] = target;
    return target;
}

// Picks the return address in order of trustworthiness: the check's own PC, then cpu->pc while the
// scheduler resumes at top level, then the sentinel. The sentinel is no guest location, so its
// reason code tells exception_enter to judge the return by thread instead of by PC.
uint32_t select_epc(CPUState *cpu) {
    uint32_t cand = check_pc();
    if (usable_resume_pc(cand)) return cand;
    if (s.wiring.exec.scheduler_top_level_resume_active() && usable_resume_pc(cpu->pc)) return cpu->pc;
    guest_write(cpu, PSX_EXC_SENTINEL_PC, 0);
    g_psx_exc.escape_reason = PSX_EXC_REASON_SENTINEL;
    return PSX_EXC_SENTINEL_PC;
}

void fill_ring_entry(CPUState *cpu, PsxIrqCtx *e, uint32_t tcb) {
    uint32_t istat = memory_get_i_stat();
    std::memset(e, 0, sizeof *e);
    e->seq = s_diag.pub.irqctx_seq;
    e->entry_cycle = now();
    e->tcb = tcb;
    uint32_t pc = check_pc();
    uint32_t word = 0;
    // entry_word stays 0 when there is no aligned PC to look at.
    if (pc && !(pc & 3u)) psx_peek_word(pc, &word);
    e->entry_word = word;
    e->cdrom_dma = static_cast<uint64_t>(dma_cdrom_transfer_active());
    e->i_stat = istat;
    e->frame = s_frame_count;
    e->mask_sr = static_cast<uint64_t>(memory_get_i_mask()) << 32 | cpu->cop0[PSX_COP0_STATUS];
    e->vblank_dma = static_cast<uint64_t>(istat & kLineVblank) << 32 | static_cast<uint32_t>(g_dma_move.depth);
    // Bits 0-31 hold the stack pointer and bits 32-47 the site. The 16-bit cast keeps a negative
    // site (-1 becomes 0xFFFF) out of bits 48 and up, where exception_enter adds the restore count
    // on the way out.
    e->restores_sp_site =
        static_cast<uint64_t>(static_cast<uint16_t>(g_psx_exc.cosim_dirty_pump_site)) << 32 | cpu->gpr[29];
}

// Puts the interrupted context back and defers the switch the handler
// made, or leaves for the scheduler with the new thread.
void handler_thread_switch(CPUState *cpu, const SavedRegs &regs, uint32_t sr_entry, uint32_t entry_tcb,
                           uint32_t tcb_now) {
    // A shadow comparison replaying native code unwinds to the scheduler by
    // its own bail, which then resumes the thread the kernel made current.
    if (observer_unwinds_thread_switch()) return;
    uint32_t epc = g_psx_exc.real_epc;
    // Deferral needs two things: native frames on the host stack that must finish first (a
    // dispatch depth or an observer's call depth above zero), and a real, dispatchable address at
    // which the interrupted thread can go on.
    bool deferrable = psx_env_flag(&s_defer_switch) && usable_resume_pc(epc) && epc != PSX_EXC_SENTINEL_PC &&
                      s.wiring.exec.is_dispatchable(epc) && (g_psx_exec.dispatch_depth > 0 || observers_native_call_depth() > 0);
    if (deferrable) {
        // k0 is restored too: the thread carries on as though no handler had run.
        restore_regs(cpu, regs, true);
        // The status from before the push, so the mode stack is level again whichever way the
        // handler left.
        cpu->cop0[PSX_COP0_STATUS] = sr_entry;
        cpu->pc = epc;
        // The old thread keeps running until the switch is taken, so the kernel must see it as
        // current; otherwise a later handler would save its registers into the new thread's TCB.
        set_current_tcb(cpu, entry_tcb);
        s.defer.pending = 1;
        g_psx_exc.irq_check_busy |= PSX_IRQ_BUSY_SWITCH;
        g_psx_exc.attention = 1;
        s.defer.from = entry_tcb;
        s.defer.target = tcb_now;
        thread_event(31, tcb_now);
        return;
    }
    thread_event(30, tcb_now);
    // Does not return. The host frames between here and the scheduler are abandoned, which is why
    // deferral is preferred while native calls are open.
    scheduler_escape(PSX_SCHED_ESC_RESUME_TCB, tcb_now);
}

// Runs one handler from entry to exit. Host-side execution state is saved, reset for the handler
// and put back afterwards; then the outcome decides whether the interrupted registers are
// restored, how long the next delivery waits and whether the guest thread changes. It may not
// return, if that switch goes to the scheduler.
void exception_enter(CPUState *cpu) {
    // Kept for the exit, where it names the interrupt's source and shows whether the handler
    // acknowledged anything.
    uint32_t istat_entry = memory_get_i_stat();
    uint64_t entry_cycle = now();
    s_diag.pub.irq_deliveries++;
    if (istat_entry & kLineVblank) s_diag.pub.vblank_deliveries++;
    if (istat_entry & kLineCdrom) s_diag.pub.cdrom_deliveries++;
    uint32_t entry_tcb = current_tcb(cpu);
    // The mask works as a modulo only for a power-of-two ring length. The sequence number is
    // raised after the entry is filled, so seq and slot agree.
    PsxIrqCtx *ring = &s_diag.pub.irqctx_ring[s_diag.pub.irqctx_seq & (PSX_IRQCTX_RING_LEN - 1u)];
    fill_ring_entry(cpu, ring, entry_tcb);
    s_diag.pub.irqctx_seq++;
    observers_entered();

    // May already be 1, since check_body lets a handler be interrupted once; the inner exit must
    // then leave it at 1.
    uint32_t old_in_exception = g_psx_exc.in_exception;
    g_psx_exc.in_exception = 1;
    g_psx_exc.attention = 1;
    g_psx_exc.nest_depth++;
    s_diag.pub.entries_total++;
    // Taken before sr_push, for a deferred switch that resumes the thread.
    uint32_t sr_entry = cpu->cop0[PSX_COP0_STATUS];
    cpu->cop0[PSX_COP0_CAUSE] &= ~PSX_CAUSE_EXCCODE;
    // A software interrupt can bring us here with no hardware line up, and then IP2 must read 0.
    if (pending_enabled())
        cpu->cop0[PSX_COP0_CAUSE] |= PSX_CAUSE_IP2;
    else
        cpu->cop0[PSX_COP0_CAUSE] &= ~PSX_CAUSE_IP2;
    psx_irq_refresh_cause_ip2();
    sr_push(cpu);

    SavedRegs regs;
    // Copied before kernel_handler, which overwrites k0; a later copy would save the stub's target
    // as the thread's value.
    std::memcpy(regs.gpr, cpu->gpr, sizeof regs.gpr);
    regs.hi = cpu->hi;
    regs.lo = cpu->lo;

    uint32_t epc = select_epc(cpu);
    cpu->cop0[PSX_COP0_EPC] = epc;
    g_psx_exc.real_epc = epc;
    uint32_t handler = kernel_handler(cpu);
    ring->resume_epc = static_cast<uint64_t>(check_pc()) << 32 | epc;

    psx_fiber *saved_owner = s.owner_fiber;
    s.owner_fiber = psx_fiber_current();
    // An outer handler's parked jump must not be taken by this one; it is put back on the way out.
    int32_t saved_pending = g_psx_exc.pending_longjmp;
    g_psx_exc.pending_longjmp = 0;
    // A bail left over from the interrupted code would make the handler's first calls unwind, so
    // it is dropped and counted.
    if (g_psx_exec.call_bail) {
        g_psx_exec.call_bail = 0;
        s_diag.pub.bail_anomalies++;
    }
    uint32_t saved_interp_active = g_psx_exec.dirty_interp_active;
    g_psx_exec.dirty_interp_active = 0;
    bool clear_latch = psx_env_flag(&s_clear_resume_latch) != 0;
    uint32_t saved_safe_pc = g_psx_exc.dirty_safe_resume_pc;
    // check_pc prefers this latch, so leaving it set would make checks inside the handler report
    // the interrupted code's PC as their own. The ring's resume_epc is written above for the same
    // reason.
    if (clear_latch) g_psx_exc.dirty_safe_resume_pc = 0;
    uint32_t saved_phase = g_psx_exec.exec_phase;
    g_psx_exec.exec_phase = PSX_PHASE_HOST_CALL;
    int32_t saved_depth = g_psx_exec.dispatch_depth;
    // The handler counts its dispatch depth from zero; the interrupted depth returns at exit.
    g_psx_exec.dispatch_depth = 0;
    jmp_buf saved_jmp;
    // A nested handler reuses the single frame buffer. The outer frame is kept on this stack and
    // copied back at exit, so the outer handler can still escape.
    std::memcpy(&saved_jmp, &s.handler_frame, sizeof(jmp_buf));
    PsxModEntryContext mod_ctx = {};
    const PsxModSeam *mods = psx_mod_seam();
    if (mods) mods->entry_context_save(&mod_ctx);
    uint32_t saved_host_calls = s.snapshot_host_call_depth;
    // Numbers the new frame; observers are given this number when an escape heads for it.
    g_psx_exc.setjmp_epoch++;

    volatile uint32_t dispatch_pc = handler;
    volatile int escaped = 0;
    volatile uint32_t restores = 0;
    for (;;) {
        // Set again on each pass, so a handler continued after a state restore also has a live
        // frame to escape to.
        int code = setjmp(s.handler_frame);
        if (code == 0) {
            s.wiring.dispatch(cpu, dispatch_pc);
            break;
        }
        // The guest state was replaced in mid-handler: the loop goes round and dispatches from the
        // restored PC.
        if (code == PSX_EXC_STATE_RESTORED) {
            restores = restores + 1;
            restore_event(3, cpu->pc);
            dispatch_pc = cpu->pc;
            continue;
        }
        // The jump skipped the clean-up of the calls it cut through, so the mod context, the
        // host-call count and the dispatch depth are reset by hand.
        if (mods) mods->entry_context_restore(&mod_ctx);
        s.snapshot_host_call_depth = saved_host_calls;
        g_psx_exec.dispatch_depth = 0;
        restore_event(4, cpu->pc);
        escaped = 1;
        break;
    }
    (void)escaped;

    s.owner_fiber = saved_owner;
    g_psx_exc.pending_longjmp = saved_pending;
    g_psx_exec.dirty_interp_active = saved_interp_active;
    std::memcpy(&s.handler_frame, &saved_jmp, sizeof(jmp_buf));
    if (clear_latch) g_psx_exc.dirty_safe_resume_pc = saved_safe_pc;
    g_psx_exec.exec_phase = saved_phase;
    g_psx_exec.dispatch_depth = saved_depth;

    // Same thread: the handler came back to where it interrupted (or, from
    // the sentinel, the kernel still runs the thread it interrupted).
    uint32_t tcb_now = current_tcb(cpu);
    uint32_t reason = g_psx_exc.escape_reason;
    bool sentinel = reason == PSX_EXC_REASON_SENTINEL;
    int mode = same_thread_mode();
    bool same_tcb = tcb_now == entry_tcb;
    bool restore;
    // From the sentinel the return PC says nothing about the interrupted code, so an unchanged
    // thread decides. Outside mode 1, cpu->pc is then rebuilt from the latches for a top-level
    // resume, or set to 0, meaning no PC.
    if (sentinel) {
        restore = same_tcb;
        if (mode != 1 && s.wiring.exec.scheduler_top_level_resume_active()) {
            uint32_t pc = s.compiled_interrupt_resume_pc ? s.compiled_interrupt_resume_pc
                          : g_psx_exc.last_irq_check_pc   ? g_psx_exc.last_irq_check_pc
                                                        : cpu->pc;
            cpu->pc = pc;
        } else if (mode != 1) {
            cpu->pc = 0;
        }
    } else {
        // Compared without segment bits, so a return to 0xA0012340 matches an EPC of 0x80012340.
        restore = phys(cpu->pc) == phys(epc) && (mode == 1 || same_tcb);
    }
    if (restore) restore_regs(cpu, regs, mode == 1);

    uint64_t exit_cycle = now();
    uint64_t spent = exit_cycle - entry_cycle;
    s_diag.pub.exits_total++;
    s_diag.pub.cycles_total += spent;
    int src = lowest_line(istat_entry & memory_get_i_mask());
    if (src >= 0) {
        s_diag.tally.exit_count[src]++;
        s_diag.tally.exit_cycles[src] += spent;
    }
    ring->restores_sp_site |= static_cast<uint64_t>(restores) << 48;
    // Layout: bits 0-7 the reason, 8-39 the exit PC, 40 whether registers were restored, 48
    // whether the thread stayed the same. interrupts_log_last_vblank_irqctx unpacks it the same
    // way.
    ring->decision = reason | static_cast<uint64_t>(cpu->pc) << 8 | static_cast<uint64_t>(restore) << 40 |
                     static_cast<uint64_t>(same_tcb) << 48;
    ring->v0 = static_cast<uint64_t>(cpu->gpr[2]) << 32 | regs.gpr[2];
    ring->v1 = static_cast<uint64_t>(cpu->gpr[3]) << 32 | regs.gpr[3];
    ring->exit_cycle = exit_cycle;

    // psx_interrupt_delivery_needed refuses while either field is set, so a leftover would hold
    // back later interrupts.
    g_psx_exc.rfe_escape_pending = 0;
    g_psx_exc.escape_reason = PSX_EXC_REASON_NONE;
    // A handler left before its RFE still has the mode stack pushed.
    if (!(cpu->cop0[PSX_COP0_STATUS] & PSX_SR_IEC)) sr_pop(cpu);
    g_psx_exc.in_exception = old_in_exception;
    g_psx_exc.attention = 1; // the mode stack and Cause moved
    g_psx_exc.nest_depth--;

    // A handler that acknowledged nothing would be entered again at once:
    // give the guest time to run. The serial port's line 7 is exempt so
    // pad and card transfers keep their byte pacing.
    uint32_t istat_exit = memory_get_i_stat();
    uint64_t t = now();
    if (pending_enabled() && istat_exit == istat_entry)
        g_psx_exc.cooldown_until = t + PSX_EXC_COOLDOWN_UNACKED;
    else if ((istat_exit & kLineSio) || ((istat_entry & kLineSio) && !(istat_exit & kLineSio)))
        g_psx_exc.cooldown_until = t;
    else
        g_psx_exc.cooldown_until = t + PSX_EXC_COOLDOWN_DEFAULT;

    // Only the outermost handler acts on a thread change: a nested one returns into a handler that
    // has yet to finish. The new TCB must be non-null and marked in use.
    if (!old_in_exception && s.wiring.exec.hle_scheduler_enabled() && tcb_now != entry_tcb && tcb_now &&
        guest_read(cpu, tcb_now) == kTcbInUse)
        handler_thread_switch(cpu, regs, sr_entry, entry_tcb, tcb_now);
}

// The deferred guest-thread switch, taken at a top-level check.
void take_deferred_switch(CPUState *cpu) {
    // Without the scheduler there is nobody to hand the thread to, so the switch stays pending.
    if (!s.wiring.exec.hle_scheduler_enabled()) return;
    uint32_t tcb = current_tcb(cpu);
    // The kernel no longer has the thread that was put back, so the recorded switch is out of date
    // and is dropped without saving any context.
    if (tcb != s.defer.from) {
        s.defer.pending = 0;
        g_psx_exc.irq_check_busy &= ~PSX_IRQ_BUSY_SWITCH;
        thread_event(33, tcb);
        return;
    }
    uint32_t pc = check_pc();
    // The PC becomes the old thread's resume point, so it must be one guest execution can enter
    // again. Otherwise the switch waits for a later check.
    if (!pc || (pc & 3u) || !s.wiring.exec.is_dispatchable(pc) || g_psx_exc.cosim_dirty_pump_site != 0) return;
    // A shadow comparison replaying native code unwinds first; the switch
    // stays pending until a check outside it.
    if (observer_unwinds_thread_switch()) return;
    uint32_t target = s.defer.target;
    // Cleared before the escape, which does not return; a flag left set would replay the switch.
    s.defer.pending = 0;
    g_psx_exc.irq_check_busy &= ~PSX_IRQ_BUSY_SWITCH;
    // Must come while the registers still belong to the old thread.
    s.wiring.exec.save_context_to_tcb(cpu, s.defer.from, pc);
    set_current_tcb(cpu, target);
    thread_event(32, target);
    scheduler_escape(PSX_SCHED_ESC_RESUME_TCB, target);
}

void check_body(CPUState *cpu) {
    // Frozen guest time means no delivery, no events and no host polls.
    if (g_psx_clock.guest_time_frozen) return;
    // Books the batched cycles first, so that now() is current for the cooldown test and the event
    // service below.
    psx_cyc_batch_flush();
    s_diag.tally.path_entry++;

    bool hold_netplay_vblank = false;
    if (psx_seam_netplay_active()) {
        uint32_t pc = check_pc();
        g_psx_exc.last_irq_check_pc = pc;
        if (!g_psx_exc.in_exception && !s.defer.pending) gpu_vblank_flush_present();
        uint32_t p = pending_enabled();
        // Tests for VBlank alone: with the CD-ROM line also up (0x5) there is no hold and delivery
        // goes ahead.
        hold_netplay_vblank = p == kLineVblank && (pc == kNetplayVblankHold[0] || pc == kNetplayVblankHold[1]);
    }
    // An urgent request is served ahead of the early exits and of delivery, so the poll sees the
    // state before a handler starts.
    if (s.poll_urgent) {
        if (PsxCheckPoll poll = s.wiring.check_polls[PSX_CHECK_POLL_SAVESTATE]) poll(cpu, check_pc());
        psx_devices_events_changed();
    }

    uint32_t sr = cpu->cop0[PSX_COP0_STATUS];
    if (!g_psx_exc.in_exception && !s.defer.pending) {
        uint32_t p = pending_enabled();
        // A line is up but the guest has interrupts off. Both IEc and IM2 are needed, so the check
        // can leave early, still pacing the host polls.
        if (p && (sr & (PSX_SR_IEC | PSX_SR_IM2)) != (PSX_SR_IEC | PSX_SR_IM2)) {
            s_diag.tally.path_fast_sr++;
            if (periodic_poll_due() || s.poll_urgent) host_polls(cpu);
            return;
        }
        // Nothing raised, and no software interrupt whose request bit in Cause is matched by its
        // enable bit in SR.
        if (!p && !(sr & cpu->cop0[PSX_COP0_CAUSE] & PSX_CAUSE_SW)) {
            s_diag.tally.path_fast_none++;
            if (psx_idle_skip_is_enabled()) psx_idle_note_check(cpu, check_pc());
            // Asked again because noting an idle check can move guest time on to an interrupt; the
            // check then goes on to the full evaluation.
            if (!pending_enabled()) {
                if (periodic_poll_due()) host_polls(cpu);
                return;
            }
        }
    }

    s_diag.tally.path_eval++;
    g_psx_exc.last_irq_check_pc = check_pc();
    g_psx_exc.last_irq_check_cycle = now();
    s.total_checks++;
    interrupts_note_sio_progress();
    // Left out inside a handler; events that fall due then wait for a check after it.
    if (!g_psx_exc.in_exception) interrupts_service_scheduled_events();
    if (!pending_enabled() && psx_idle_skip_is_enabled()) psx_idle_note_check(cpu, check_pc());
    if ((s.total_checks & kPollPeriodMask) == 0 || s.poll_urgent) host_polls(cpu);

    // Does not come back when the switch is taken.
    if (s.defer.pending && !g_psx_exc.in_exception) take_deferred_switch(cpu);

    // Read again, since the polls and events above may have changed it.
    sr = cpu->cop0[PSX_COP0_STATUS];
    // IEc is left out here and tested below, so that a refusal by cooldown (2) and one by disabled
    // interrupts (3) are recorded apart.
    bool want = (pending_enabled() && (sr & PSX_SR_IM2)) || (sr & cpu->cop0[PSX_COP0_CAUSE] & PSX_CAUSE_SW);
    if (!want || hold_netplay_vblank) return;
    if (now() < g_psx_exc.cooldown_until) {
        event_ring_record_aux(kEvtRefused, 2, check_pc());
        return;
    }
    if (!(sr & PSX_SR_IEC)) {
        event_ring_record_aux(kEvtRefused, 3, check_pc());
        return;
    }
    // One level of nesting is allowed: depth 1 may be interrupted, depth 2 may not. A handler on
    // its way out is left alone, and so is one entered from the sentinel, whose escape_reason is
    // set from the start.
    if (g_psx_exc.in_exception && (g_psx_exc.nest_depth >= 2 || g_psx_exc.rfe_escape_pending || g_psx_exc.escape_reason)) {
        s_diag.pub.reentry_blocks++;
        return;
    }
    exception_enter(cpu);
}

// The caller must be on owner_fiber with a handler running; otherwise the frame is dead or on
// another stack.
[[noreturn]] void jump_to_handler_frame(int code) { longjmp(s.handler_frame, code); }

static_assert(sizeof(PsxIrqCtx) == 15 * sizeof(uint64_t), "ring entries are 15 words");

// What a state restore and the machine set-up both start from: no handler
// running, no escape, no latch, no deferred switch.
void clear_delivery_state() {
    // A time left from before would be measured against a clock that a restore may have set back,
    // and could block delivery for long.
    g_psx_exc.cooldown_until = 0;
    g_psx_exc.in_exception = 0;
    g_psx_exc.nest_depth = 0;
    g_psx_exc.rfe_escape_pending = 0;
    g_psx_exc.escape_reason = PSX_EXC_REASON_NONE;
    g_psx_exc.real_epc = 0;
    psx_irq_clear_resume_latches();
    s.defer = DeferredSwitch{};
    g_psx_exc.irq_check_busy &= ~PSX_IRQ_BUSY_SWITCH;
    g_psx_exc.cosim_dirty_pump_site = 0;
    g_psx_exc.irq_quiet_checks = 0;
    s.total_checks = 0;
}

constexpr PsxExcState exc_power_on() {
    PsxExcState e{};
    e.attention = 1;
    // No real cycle count equals this, so psx_interrupts_checked_at_current_cycle answers no until
    // a check has run.
    e.last_irq_check_cycle = ~0ull;
    return e;
}

} // namespace

extern "C" {

// Guest execution's state that delivery saves, reads and restores
// (core/exceptions.h); the dispatch loop and the interpreter keep it.
PsxGuestExec g_psx_exec;
// Attention raised at start-up (the first check settles it); no check
// since the latches were cleared.
PsxExcState g_psx_exc = exc_power_on();

int psx_get_in_exception(void) { return g_psx_exc.in_exception != 0; }

void psx_check_poll_set(int slot, PsxCheckPoll poll) {
    if (slot >= 0 && slot < PSX_CHECK_POLLS) s.wiring.check_polls[slot] = poll;
}
void psx_check_poll_set_urgent(int on) { s.poll_urgent = on != 0; }
int psx_check_poll_urgent(void) { return s.poll_urgent; }

void psx_exception_set_observer(int slot, const PsxDeliveryObserver *observer) {
    if (slot < 0 || slot >= PSX_DELIVERY_OBS_SLOTS) return;
    s.wiring.observers[slot] = observer;
    // Worked out afresh from the slots, so removing one listener does not silence another that
    // still has a `checked` hook.
    s.wiring.check_heard = false;
    for (const PsxDeliveryObserver *o : s.wiring.observers)
        if (o && o->checked) s.wiring.check_heard = true;
    if (s.wiring.check_heard) {
        g_psx_exc.irq_check_busy |= PSX_IRQ_BUSY_LISTENERS;
        g_psx_exc.attention = 1;
    } else
        g_psx_exc.irq_check_busy &= ~PSX_IRQ_BUSY_LISTENERS;
}

void psx_exception_set_dispatch(psx_exception_dispatch_fn fn) { s.wiring.dispatch = fn ? fn : s.wiring.exec.dispatch; }

void psx_guest_exec_install(const PsxGuestExecSeam *seam) {
    // Must be asked before exec is replaced: afterwards the old pointer is gone, and a dispatcher
    // set on purpose could not be told from the default one.
    bool own_dispatch = s.wiring.dispatch == s.wiring.exec.dispatch;
    s.wiring.exec = seam ? *seam : kNoGuestExec;
    if (own_dispatch) s.wiring.dispatch = s.wiring.exec.dispatch;
}

// A cheap question for callers, using the tests check_body applies to hardware lines but
// delivering nothing. A deferred switch answers yes ahead of the others, because taking it does
// not depend on a raised line.
int psx_interrupt_delivery_needed(CPUState *cpu) {
    if (g_psx_clock.guest_time_frozen) return 0;
    if (s.defer.pending) {
        s_diag.tally.need_defer++;
        return 1;
    }
    if (!pending_enabled()) {
        s_diag.tally.skip_none++;
        return 0;
    }
    uint32_t sr = cpu->cop0[PSX_COP0_STATUS];
    if (!(sr & PSX_SR_IEC) || !(sr & PSX_SR_IM2)) {
        s_diag.tally.skip_sr++;
        return 0;
    }
    if (now() < g_psx_exc.cooldown_until) {
        s_diag.tally.skip_cooldown++;
        return 0;
    }
    if ((g_psx_exc.in_exception && g_psx_exc.nest_depth > 1) || g_psx_exc.rfe_escape_pending || g_psx_exc.escape_reason) {
        s_diag.tally.skip_nested++;
        return 0;
    }
    s_diag.tally.need_irq++;
    return 1;
}

// The `checked` hooks run after the check and any handler it ran. A check that ends in a scheduler
// escape does not reach them.
void psx_check_interrupts(CPUState *cpu) {
    check_body(cpu);
    if (s.wiring.check_heard)
        for (const PsxDeliveryObserver *o : s.wiring.observers)
            if (o && o->checked) o->checked();
}

void psx_check_interrupts_at(CPUState *cpu, uint32_t pc) {
    // Saved because a handler run by this check can make checks of its own with other PCs.
    uint32_t saved = s.compiled_interrupt_resume_pc;
    s.compiled_interrupt_resume_pc = pc;
    psx_check_interrupts(cpu);
    s.compiled_interrupt_resume_pc = saved;
}

// True when the last evaluated check was at this very cycle and address, which spares a dispatch
// entry a second check right after the first.
int psx_interrupts_checked_at_current_cycle(uint32_t pc) {
    return now() == g_psx_exc.last_irq_check_cycle && phys(pc) == phys(g_psx_exc.last_irq_check_pc);
}

void psx_check_interrupts_dispatch_entry(CPUState *cpu, uint32_t pc) {
    if (psx_interrupts_checked_at_current_cycle(pc)) return;
    psx_check_interrupts_at(cpu, pc);
}

int psx_rfe_mark_escape(void) {
    g_psx_exc.attention = 1; // RFE popped the mode stack
    if (g_psx_exc.in_exception) {
        g_psx_exc.rfe_escape_pending = 1;
        // The sentinel reason is kept, since exception_enter uses it to choose its restore rule;
        // psx_rfe_escape_check changes it once the handler turns out to return somewhere real.
        if (g_psx_exc.escape_reason != PSX_EXC_REASON_SENTINEL) g_psx_exc.escape_reason = PSX_EXC_REASON_RFE;
    }
    return static_cast<int>(g_psx_exc.in_exception);
}

void psx_rfe_escape_check(CPUState *cpu) {
    // A PC at the sentinel is no return to guest code, so the escape is not taken here.
    if (!g_psx_exc.rfe_escape_pending || !g_psx_exc.in_exception || cpu->pc == PSX_EXC_SENTINEL_PC) return;
    if (psx_fiber_current() != s.owner_fiber) return;
    g_psx_exc.rfe_escape_pending = 0;
    if (g_psx_exc.escape_reason == PSX_EXC_REASON_SENTINEL) g_psx_exc.escape_reason = PSX_EXC_REASON_RFE;
    // Told before the jump, as nothing after it in this function runs.
    observers_escaping(1);
    jump_to_handler_frame(PSX_EXC_ESCAPE);
}

void deferred_exception_longjmp(int status, uint32_t detail) {
    (void)detail;
    // Without a handler frame there is nowhere to jump to.
    if (!g_psx_exc.in_exception) return;
    observers_escaping(static_cast<uint32_t>(status));
    psx_fiber *owner = s.owner_fiber;
    if (owner && owner != psx_fiber_current()) {
        // The frame lives on the owner's stack: only the owner may jump.
        g_psx_exc.pending_longjmp = status;
        // Control comes back here only when this fiber is next switched to; the owner makes the
        // jump in psx_exception_take_pending_longjmp.
        psx_fiber_switch(owner);
        return;
    }
    jump_to_handler_frame(status);
}

void psx_exception_take_pending_longjmp(void) {
    int32_t code = g_psx_exc.pending_longjmp;
    if (!code || !g_psx_exc.in_exception || psx_fiber_current() != s.owner_fiber) return;
    // Cleared first: after a state restore the handler loop goes on without clearing it, and the
    // same jump would be taken again.
    g_psx_exc.pending_longjmp = 0;
    jump_to_handler_frame(code);
}

void psx_exception_longjmp(void) {
    uint32_t pc = debug_cpu_ptr ? debug_cpu_ptr->pc : 0;
    restore_event(2, pc);
    deferred_exception_longjmp(PSX_EXC_ESCAPE, pc);
}

// Returns 0 when no handler runs and the caller can carry on normally. On the owner's fiber it
// does not return; 1 is seen when the jump was handed to the owner and this fiber was resumed
// later.
int psx_restore_state_escape(void) {
    if (!g_psx_exc.in_exception) return 0;
    restore_event(1, 0);
    deferred_exception_longjmp(PSX_EXC_STATE_RESTORED, 0);
    return 1;
}

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    // 0 would mean no PC and a misaligned address cannot be resumed, so either leaves the latches
    // as they were.
    if (!pc || (pc & 3u)) return;
    s.compiled_interrupt_resume_pc = pc;
    g_psx_exc.last_irq_check_pc = pc;
}

void psx_irq_clear_resume_latches(void) {
    s.compiled_interrupt_resume_pc = 0;
    g_psx_exc.last_irq_check_pc = 0;
    g_psx_exc.last_irq_check_cycle = ~0ull;
}

uint32_t psx_compiled_irq_resume_pc(void) { return s.compiled_interrupt_resume_pc; }
uint32_t psx_last_irq_check_pc(void) { return g_psx_exc.last_irq_check_pc; }
uint64_t psx_last_irq_check_cycle(void) { return g_psx_exc.last_irq_check_cycle; }

void psx_snapshot_host_call_begin(void) { s.snapshot_host_call_depth++; }
void psx_snapshot_host_call_end(void) {
    // An end without a begin, as after a reset, must not wrap the count to a huge depth.
    if (s.snapshot_host_call_depth) s.snapshot_host_call_depth--;
}
void psx_snapshot_host_call_reset(void) { s.snapshot_host_call_depth = 0; }
uint32_t psx_snapshot_host_call_depth(void) { return s.snapshot_host_call_depth; }
void psx_snapshot_host_call_restore(uint32_t depth) { s.snapshot_host_call_depth = depth; }

int32_t psx_irq_resume_context_snapshot_site(void) { return g_psx_exc.cosim_dirty_pump_site; }
uint32_t psx_irq_resume_context_snapshot_pc(void) { return g_psx_exc.dirty_safe_resume_pc; }

// Whether a snapshot taken at pc could be resumed. An open mod entry or host call refuses, because
// its host frames are not part of guest state. With no pump site the answer is yes; otherwise
// there must be no handler or nested call, the site must be 1-4 or 6, and pc must match the
// latched resume PC.
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
    const PsxModSeam *mods = psx_mod_seam();
    if ((mods && mods->function_entry_active()) || s.snapshot_host_call_depth) return 0;
    int32_t site = g_psx_exc.cosim_dirty_pump_site;
    if (site == 0) return 1;
    if (g_psx_exec.dispatch_depth > 1 || pc == 0 || g_psx_exc.in_exception || observers_native_call_depth() > 0 || (pc & 3u))
        return 0;
    bool kind_ok = (site >= 1 && site <= 4) || site == 6;
    return kind_ok && phys(pc) == phys(g_psx_exc.dirty_safe_resume_pc);
}

int psx_irq_resume_context_snapshot_safe(void) { return psx_irq_resume_context_snapshot_safe_at(g_psx_exc.dirty_safe_resume_pc); }

// Full set-up: besides the shared clearing it drops the counters, the frame number and the owner
// fiber. Installed hooks stay.
void psx_exception_state_reset(void) {
    clear_delivery_state();
    // The context ring is some 480 KB that a run fills an entry per
    // delivery: cleared by page, its pages still zero stay out of memory.
    psx_zero_pages(&s_diag, sizeof s_diag);
    g_psx_exc.setjmp_epoch = 0;
    s.owner_fiber = nullptr;
    g_psx_exc.pending_longjmp = 0;
    g_psx_exc.dirty_safe_resume_pc = 0;
    s.snapshot_host_call_depth = 0;
}

// Lighter than the full reset: the tallies, owner fiber and frame number stay. It clears
// in_exception, so a psx_restore_state_escape called after it finds no handler and returns 0.
void interrupts_resync_after_restore(void) {
    clear_delivery_state();
    g_psx_exc.attention = 1;
    interrupts_diag()->dispatch_count = 0;
    for (const PsxDeliveryObserver *o : s.wiring.observers)
        if (o && o->resynced) o->resynced();
    interrupts_note_sio_progress();
    gpu_vblank_clear_deferred_present();
}

uint64_t psx_interrupt_total_checks(void) { return s.total_checks; }
uint32_t psx_interrupt_fast_maintenance(void) { return g_psx_exc.irq_quiet_checks; }

void psx_interrupt_delivery_diag(PsxDeliveryDiag *out) {
    out->need_defer = s_diag.tally.need_defer;
    out->need_irq = s_diag.tally.need_irq;
    out->skip_none = s_diag.tally.skip_none;
    out->skip_sr = s_diag.tally.skip_sr;
    out->skip_cooldown = s_diag.tally.skip_cooldown;
    out->skip_nested = s_diag.tally.skip_nested;
}

void psx_interrupt_check_path_diag(PsxCheckPathDiag *out) {
    out->entry = s_diag.tally.path_entry;
    out->fast_sr = s_diag.tally.path_fast_sr;
    out->fast_none = s_diag.tally.path_fast_none;
    out->total_checks = s.total_checks;
    out->evaluations = s_diag.tally.path_eval;
    out->deliveries = s_diag.pub.irq_deliveries;
}

void psx_get_freeze_diag(PsxFreezeDiag *out) {
    uint64_t t = now();
    out->total_checks = s.total_checks;
    out->dispatch_count = interrupts_diag()->dispatch_count;
    out->in_exception = g_psx_exc.in_exception;
    // Clamped, because the unsigned difference would wrap once the cooldown has passed: until 500
    // at cycle 600 gives 0.
    out->cooldown_left = g_psx_exc.cooldown_until > t ? g_psx_exc.cooldown_until - t : 0;
    out->entries = s_diag.pub.entries_total;
    out->reentry_blocks = s_diag.pub.reentry_blocks;
}

void psx_exception_source_stats(uint64_t exits[PSX_EXC_SOURCES], uint64_t cycles[PSX_EXC_SOURCES]) {
    for (int i = 0; i < PSX_EXC_SOURCES; i++) {
        exits[i] = s_diag.tally.exit_count[i];
        cycles[i] = s_diag.tally.exit_cycles[i];
    }
}

uint64_t psx_exception_setjmp_epoch(void) { return g_psx_exc.setjmp_epoch; }

PsxExcDiag *psx_exception_diag(void) { return &s_diag.pub; }

void interrupts_log_last_vblank_irqctx(const char *label) {
    // Before the ring has filled, only the entries written so far are looked at.
    uint64_t n = s_diag.pub.irqctx_seq < PSX_IRQCTX_RING_LEN ? s_diag.pub.irqctx_seq : PSX_IRQCTX_RING_LEN;
    for (uint64_t i = 0; i < n; i++) {
        // Walks back from the newest entry: with irqctx_seq at 5 it visits slots 4, 3, 2, 1, 0.
        const PsxIrqCtx &e = s_diag.pub.irqctx_ring[(s_diag.pub.irqctx_seq - 1 - i) & (PSX_IRQCTX_RING_LEN - 1u)];
        // The upper half holds the VBlank bit as it stood at entry; the first entry that has it is
        // printed and the search ends.
        if (!(e.vblank_dma >> 32)) continue;
        std::fprintf(stderr,
                     "quorvalen: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x "
                     "epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                     label ? label : "?", static_cast<unsigned long long>(e.seq),
                     static_cast<unsigned long long>(e.entry_cycle), static_cast<unsigned>((e.decision >> 40) & 0xFFu),
                     static_cast<unsigned>((e.decision >> 48) & 0xFFu), static_cast<unsigned>(e.decision & 0xFFu),
                     static_cast<unsigned>((e.decision >> 8) & 0xFFFFFFFFu), static_cast<unsigned>(e.resume_epc),
                     static_cast<unsigned>(e.v0 >> 32), static_cast<unsigned>(e.v0), static_cast<unsigned>(e.v1 >> 32),
                     static_cast<unsigned>(e.v1));
        return;
    }
}

} // extern "C"
