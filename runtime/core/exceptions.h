/* Exception delivery and interrupt checks. Recompiled code cannot be
 * interrupted between two instructions, so it calls a check at its control
 * transfers; the check does the host's periodic polls, the idle-loop skip
 * and deferred guest-thread switches, and delivers a pending, enabled
 * interrupt as a MIPS exception: EPC, Cause, the SR mode stack, the
 * kernel's handler found through the vector, run to completion by a nested
 * dispatch inside a setjmp frame. Escapes (longjmp to that frame) leave a
 * handler early. Called by generated code, the dispatch loop, the
 * interpreter, the scheduler and the state loader.
 *
 * Plain C99: generated code includes it. */
#ifndef PSX_EXCEPTIONS_H
#define PSX_EXCEPTIONS_H

#include <stdint.h>

#include "core/interrupts.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* A handler's resume PC when no usable one exists; its return is
 * recognised by the scheduler. */
#define PSX_EXC_SENTINEL_PC 0x80000048u
/* Handler entry with SR BEV set, and the kernel's vector stub. */
#define PSX_EXC_BEV_HANDLER 0xBFC00180u
#define PSX_EXC_VECTOR 0x80000080u

/* SR bits the delivery reads. */
#define PSX_SR_IEC 0x1u
#define PSX_SR_IM2 0x400u
#define PSX_SR_BEV 0x400000u
/* Cause: software interrupt bits, IP2 and the exception code field. */
#define PSX_CAUSE_SW 0x300u
#define PSX_CAUSE_IP2 0x400u
#define PSX_CAUSE_EXCCODE 0x7Cu

/* Cooldowns after a handler returns, in cycles. */
#define PSX_EXC_COOLDOWN_UNACKED 8192u
#define PSX_EXC_COOLDOWN_DEFAULT 128u

/* Escape codes of the handler frame (deferred_exception_longjmp). */
#define PSX_EXC_ESCAPE 1
#define PSX_EXC_STATE_RESTORED 2

/* Escape reasons. */
#define PSX_EXC_REASON_NONE 0u
#define PSX_EXC_REASON_RFE 1u
#define PSX_EXC_REASON_SENTINEL 3u

/* --- The exception state (emulation thread only). --- */
/* What besides a pending interrupt gives a check work, kept by delivery:
 * a deferred thread switch waiting, listeners hearing every check. */
#define PSX_IRQ_BUSY_SWITCH 1u
#define PSX_IRQ_BUSY_LISTENERS 2u
/* Every (mask + 1)th quiet check polls the host. */
#define PSX_IRQ_POLL_PERIOD_MASK 0x3FFFu
/* Delivery's one record. The inline quiet test of control transfers
 * (exec/psx_exception_calls.h, exec/psx_generated.h) and the interpreter
 * read its fields as plain loads of one named instance. */
typedef struct PsxExcState {
    /* Non-zero while a guest exception handler runs. */
    uint32_t in_exception;
    /* PSX_IRQ_BUSY_ bits; read by the inline quiet test. */
    uint32_t irq_check_busy;
    /* The one attention word of the inline "anything due?" test at
     * control transfers. Whatever may give the interrupt check work raises
     * it (sets it non-zero): an interrupt request or mask write leaving a
     * line pending, a Cause or Status write (MTC0, RFE, exception entry and
     * exit, a thread switch), handler entry, a call-frame bail, a deferred
     * switch or check listener, a save-state request, frozen guest time, a
     * cycle accumulator, the idle-skip switch and a state restore. Raising
     * is a plain store; it is lowered only by the out-of-line settle
     * (psx_irq_attention_settle), once none of those conditions holds. The
     * inline test is then: the flag clear, cycle count plus batch short of
     * the device deadline, and the periodic host poll not due. */
    uint32_t attention;
    /* Quiet checks so far. Unsigned: a wait loop's rounds are counted at
     * once, and the count wraps within hours of guest time. */
    uint32_t irq_quiet_checks;
    int32_t nest_depth;
    int32_t pending_longjmp;
    uint64_t cooldown_until;
    uint64_t setjmp_epoch;
    uint32_t real_epc;
    uint32_t escape_reason;
    uint32_t rfe_escape_pending;
    /* The interpreter's safe resume PC (0 = none) and the kind of place the
     * resume context was taken at (0 = none). */
    uint32_t dirty_safe_resume_pc;
    uint32_t cosim_dirty_pump_site;
    /* Where and when the last check that evaluated delivery ran (cycle ~0:
     * none since the latches were cleared). */
    uint32_t last_irq_check_pc;
    uint64_t last_irq_check_cycle;
} PsxExcState;
extern PsxExcState g_psx_exc;

/* --- Check points. --- */
/* Generated code's check: pc is where it continues afterwards. */
void psx_check_interrupts_at(struct CPUState *cpu, uint32_t pc);
/* The same, skipped when a check already ran at this cycle and PC. */
void psx_check_interrupts_dispatch_entry(struct CPUState *cpu, uint32_t pc);
void psx_check_interrupts(struct CPUState *cpu);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
/* The delivery decision alone (counts each outcome). */
int psx_interrupt_delivery_needed(struct CPUState *cpu);

/* --- Escapes. --- */
/* At RFE in native code: inside a handler marks an escape; returns
 * g_psx_exc.in_exception. */
int psx_rfe_mark_escape(void);
/* After each dispatched step: takes a marked escape (does not return). */
void psx_rfe_escape_check(struct CPUState *cpu);
void psx_exception_longjmp(void);
/* The state-load path: 0 outside a handler; inside, does not return. */
int psx_restore_state_escape(void);
/* Jumps back to the handler frame with `status` as code, first switching
 * to the fiber that entered the handler. */
void deferred_exception_longjmp(int status, uint32_t detail);
/* On the owner fiber, after a switch back to it: takes an escape another
 * fiber left pending (does not return then). */
void psx_exception_take_pending_longjmp(void);
/* Bumped each time a handler frame is set up (the shadow comparison tells
 * its own escapes from older ones by it). */
uint64_t psx_exception_setjmp_epoch(void);

/* --- Resume latches. --- */
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint32_t psx_last_irq_check_pc(void);
uint64_t psx_last_irq_check_cycle(void);

/* --- Snapshot safety (save states, render passes). --- */
void psx_snapshot_host_call_begin(void);
void psx_snapshot_host_call_end(void);
void psx_snapshot_host_call_reset(void);
uint32_t psx_snapshot_host_call_depth(void);
void psx_snapshot_host_call_restore(uint32_t depth);
int32_t psx_irq_resume_context_snapshot_site(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe(void);

/* --- Lifecycle. --- */
/* Machine set-up: everything of this module zeroed. */
void psx_exception_state_reset(void);
void interrupts_resync_after_restore(void);

/* Who hears of exception delivery from above the core: the lockstep
 * recorder and the overlay loader's native frames and shadow comparison.
 * Each registers once at start-up; members may be null. */
typedef struct PsxDeliveryObserver {
    /* A handler is about to run. */
    void (*entered)(void);
    /* An interrupt check ended (one that escaped does not end). */
    void (*checked)(void);
    /* Delivery state was cleared after a state restore. */
    void (*resynced)(void);
    /* A handler switched guest threads: 1 when the observer unwinds the
     * native run itself, and delivery then does nothing more. */
    int (*thread_switch_bail)(void);
    /* An escape to the handler frame of setjmp epoch `epoch` with `status`
     * is about to be taken. */
    void (*escaping)(uint64_t epoch, uint32_t status);
    /* Native call frames the observer holds open on the host stack. */
    uint32_t (*native_call_depth)(void);
} PsxDeliveryObserver;
enum { PSX_DELIVERY_OBS_RECORDER = 0, PSX_DELIVERY_OBS_NATIVE = 1, PSX_DELIVERY_OBS_SLOTS = 2 };
void psx_exception_set_observer(int slot, const PsxDeliveryObserver *observer);

/* Test seam: runs the handler (null: the dispatch guest execution
 * installed, core/guest_exec_seam.h). */
typedef void (*psx_exception_dispatch_fn)(struct CPUState *cpu, uint32_t pc);
void psx_exception_set_dispatch(psx_exception_dispatch_fn fn);

/* --- Guest execution (dispatch loop, syscalls, interpreter): the state
 * delivery shares with it, defined in the core, and its functions, which
 * delivery reaches only through core/guest_exec_seam.h. The scheduler's
 * escape is in core/psx_escape.h. --- */
void psx_dispatch(struct CPUState *cpu, uint32_t pc);
enum {
    PSX_PHASE_NONE = 0,
    PSX_PHASE_INTERP = 1,      /* inside the interpreter */
    PSX_PHASE_NATIVE = 2,      /* inside a native overlay routine */
    PSX_PHASE_HOST_CALL = 3,   /* inside a host-initiated guest call */
    PSX_PHASE_GPU_COMMAND = 4  /* inside a GP0 command write */
};
typedef struct PsxGuestExec {
    /* Dispatch loops on the host stack; its address is a slot of the host
     * table a BIOS module is given. */
    int32_t dispatch_depth;
    /* Set while a call frame that never returned is being unwound. */
    uint32_t call_bail;
    /* What the host thread is doing on the guest's behalf (PSX_PHASE_);
     * saved and restored around each change. */
    uint32_t exec_phase;
    uint32_t dirty_interp_active;
    uint32_t precise_mode;
} PsxGuestExec;
extern PsxGuestExec g_psx_exec;
int psx_hle_scheduler_enabled(void);
int psx_is_dispatchable(uint32_t pc);
int psx_scheduler_top_level_resume_active(void);
void psx_save_context_to_tcb(struct CPUState *cpu, uint32_t tcb, uint32_t resume_pc);

#ifdef __cplusplus
}
#endif

#endif
