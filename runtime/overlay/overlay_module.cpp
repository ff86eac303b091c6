// The host side of the overlay module interface: the callback table and the
// wrappers it carries. Everything here runs on the guest-execution road
// (native code calls it between setjmp and longjmp), so it is C-style and
// owns nothing.
#include "overlay/overlay_module.h"

#include <stdlib.h>

#include "core/exceptions.h"
#include "core/idle_skip.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/psx_loads.h"
#include "core/psx_ram_pages.h"
#include "diag/debug_server.h"
#include "exec/exec_diag.h"
#include "exec/guest_hooks.h"
#include "exec/interp_spans.h"
#include "exec/psx_dispatch_loop.h"
#include "exec/psx_bios_backend.h"
#include "exec/traps.h"
#include "gte/gte.h"
#include "gte/gte_nclip.h"
#include "gte/gte_precision.h"
#include "gte/pgxp.h"
#include "include/psx_cpu.h"
#include "include/psx_env.h"
#include "overlay/overlay_loader.h"
#include "widescreen/widescreen.h"

namespace {

constexpr uint32_t kCdromIrqBit = 1u << 2;
constexpr uint64_t kNoCheckYet = ~0ull;

// The callback table and the precise-geometry notices it points to (in the
// order modules index them). Loaded modules keep the table's address, so
// it is filled in place and never re-initialised.
struct CallbackTable {
    void *slots[OVERLAY_CB_SLOTS];
    void *pgxp_hooks[5];
};
CallbackTable s_table;

// Bad entries: whether one is pending for the dispatcher, and the count,
// owner and pc of the last.
struct BadEntry {
    int32_t pending;
    int32_t owner;
    uint32_t pc;
    uint64_t count;
};

// Why the interrupt checks native code asks for were skipped or taken.
struct CheckCounts {
    uint64_t enter, skip_deliv, skip_sr, skip_none, skip_supp, skip_unit;
};

// The wrappers' state: bad entries, the open call units and the policy of
// the interrupt checks native code asks for.
struct ModuleState {
    BadEntry bad = {};
    // Overlay call units open on the host stack.
    int32_t call_unit_depth = 0;
    int suppress_irq = 0;
    uint32_t irq_ratelimit = 0;
    uint32_t irq_callcount = 0;
    uint64_t irq_suppressed = 0;
    uint32_t irq_budget_cycles = 0;
    uint64_t irq_last_check_cycle = kNoCheckYet;
    int irq_suppress_cdrom_only = 0;
    int irq_defer_cdrom = 0;
    int irq_post_dispatch_pump = 0;
    // The CD-ROM line hidden by the outermost deferring check now, or 0.
    uint32_t cdrom_hidden = 0;
    CheckCounts ci = {};
};
ModuleState s_mod;

// Linked into the environment module's switch list, so they stay objects
// of their own that a reset leaves alone.
struct ModuleSwitches {
    PsxEnvSwitch unit_irq_defer = PSX_ENV_SWITCH("PSX_OVERLAY_UNIT_IRQ_DEFER", 0);
    PsxEnvSwitch unit_defer = PSX_ENV_SWITCH("PSX_OVERLAY_UNIT_DEFER", 1);
};
ModuleSwitches s_env;

template <typename F>
void *fn_addr(F *f) {
    return reinterpret_cast<void *>(f);
}

// Step 3 of the policy: true when the check may go on (and is recorded as
// the last one).
bool budget_allows() {
    if (s_mod.irq_budget_cycles == 0) return true;
    uint64_t now = psx_get_cycle_count();
    if (s_mod.irq_last_check_cycle != kNoCheckYet && now - s_mod.irq_last_check_cycle < s_mod.irq_budget_cycles)
        return false;
    s_mod.irq_last_check_cycle = now;
    return true;
}

uint32_t pending_irqs() { return memory_get_i_stat() & memory_get_i_mask(); }

// Steps 1 to 6: true when the check is to run.
bool policy_lets_check(CPUState *ctx) {
    if (s_mod.call_unit_depth > 0 && psx_env_flag(&s_env.unit_irq_defer)) {
        s_mod.ci.skip_unit++;
        return false;
    }
    bool suppressed = psx_overlay_shadow_diff_active() != 0;
    if (!suppressed && s_mod.suppress_irq) {
        if (s_mod.irq_ratelimit == 0)
            suppressed = true;
        else
            suppressed = (++s_mod.irq_callcount % s_mod.irq_ratelimit) != 0;
    }
    if (!suppressed && s_mod.irq_suppress_cdrom_only && pending_irqs() == kCdromIrqBit) suppressed = true;
    if (!suppressed && !budget_allows()) suppressed = true;
    if (suppressed) {
        s_mod.ci.skip_supp++;
        s_mod.irq_suppressed++;
        return false;
    }
    if (pending_irqs() == 0) {
        s_mod.ci.skip_none++;
        return false;
    }
    uint32_t sr = ctx->cop0[PSX_COP0_STATUS];
    if (!(sr & PSX_SR_IEC) || !(sr & PSX_SR_IM2)) {
        s_mod.ci.skip_sr++;
        return false;
    }
    if (!psx_interrupt_delivery_needed(ctx)) {
        s_mod.ci.skip_deliv++;
        return false;
    }
    s_mod.ci.enter++;
    return true;
}

// Step 7: with CD-ROM deferral the CD-ROM line stays pending but is not
// delivered from inside native code.
uint32_t hide_cdrom() {
    if (!s_mod.irq_defer_cdrom) return 0;
    uint32_t stat = memory_get_i_stat();
    if (!(stat & kCdromIrqBit)) return 0;
    memory_set_i_stat(stat & ~kCdromIrqBit);
    s_mod.cdrom_hidden = kCdromIrqBit;
    return kCdromIrqBit;
}

void unhide_cdrom(uint32_t hidden) {
    if (!hidden || !s_mod.cdrom_hidden) return;
    s_mod.cdrom_hidden = 0;
    memory_set_i_stat(memory_get_i_stat() | hidden);
}

void fill_table() {
    s_table.pgxp_hooks[0] = fn_addr(psx_pgxp_load);
    s_table.pgxp_hooks[1] = fn_addr(psx_pgxp_store);
    s_table.pgxp_hooks[2] = fn_addr(psx_pgxp_alu);
    s_table.pgxp_hooks[3] = fn_addr(psx_pgxp_muldiv);
    s_table.pgxp_hooks[4] = fn_addr(psx_pgxp_cop2);

    void **t = s_table.slots;
    t[OVERLAY_CB_DISPATCH_CALL] = fn_addr(overlay_dispatch_call_probed);
    t[OVERLAY_CB_CHECK_INTERRUPTS] = fn_addr(overlay_ci_wrapper);
    t[OVERLAY_CB_CHECK_INTERRUPTS_AT] = fn_addr(overlay_ci_at_wrapper);
    t[OVERLAY_CB_CPU_CHARGE] = fn_addr(overlay_cpu_charge);
    t[OVERLAY_CB_GTE_EXECUTE] = fn_addr(gte_execute);
    t[OVERLAY_CB_SYSCALL] = fn_addr(psx_syscall);
    t[OVERLAY_CB_UNKNOWN_DISPATCH] = fn_addr(psx_unknown_dispatch);
    t[OVERLAY_CB_RESERVED_7] = nullptr;
    t[OVERLAY_CB_RESTORE_STATE_ESCAPE] = fn_addr(psx_restore_state_escape);
    t[OVERLAY_CB_CALL_BAIL] = &g_psx_exec.call_bail;
    t[OVERLAY_CB_BAIL_FIRST] = &g_psx_dispatch.bail_first;
    t[OVERLAY_CB_BAIL_RESOLVED] = &g_psx_dispatch.bail_resolved;
    t[OVERLAY_CB_WS_BACKDROP_X] = fn_addr(psx_ws_backdrop_x);
    t[OVERLAY_CB_WS_X_MARGIN] = fn_addr(psx_ws_x_margin);
    t[OVERLAY_CB_WS_SPRITE_TAG] = fn_addr(psx_ws_sprite_tag);
    t[OVERLAY_CB_WS_BACKDROP_VALUE] = fn_addr(psx_ws_backdrop_value);
    t[OVERLAY_CB_NATIVE_BAD_ENTRY] = fn_addr(psx_native_bad_entry);
    t[OVERLAY_CB_LOAD_WORD_SLOW] = fn_addr(psx_cyc_load_word_slow);
    t[OVERLAY_CB_LOAD_HALF_SLOW] = fn_addr(psx_cyc_load_half_slow);
    t[OVERLAY_CB_LOAD_BYTE] = fn_addr(psx_cyc_load_byte);
    t[OVERLAY_CB_LWC2_READ] = fn_addr(psx_cyc_lwc2_read);
    t[OVERLAY_CB_ICACHE_FETCH] = fn_addr(psx_icache_fetch_fn);
    t[OVERLAY_CB_MULDIV_SET] = fn_addr(psx_muldiv_set);
    t[OVERLAY_CB_MULDIV_STALL] = fn_addr(psx_muldiv_stall);
    t[OVERLAY_CB_MULT_LATENCY_S] = fn_addr(psx_mult_latency_s);
    t[OVERLAY_CB_MULT_LATENCY_U] = fn_addr(psx_mult_latency_u);
    t[OVERLAY_CB_GTE_STALL] = fn_addr(psx_gte_stall);
    t[OVERLAY_CB_GTE_READ] = fn_addr(psx_gte_read);
    t[OVERLAY_CB_SLICE_BLOCK] = fn_addr(psx_slice_block_impl);
    t[OVERLAY_CB_GTE_READ_DATA] = fn_addr(gte_read_data);
    t[OVERLAY_CB_GTE_READ_CTRL] = fn_addr(gte_read_ctrl);
    t[OVERLAY_CB_GTE_WRITE_DATA] = fn_addr(gte_write_data);
    t[OVERLAY_CB_GTE_WRITE_CTRL] = fn_addr(gte_write_ctrl);
    t[OVERLAY_CB_RFE_MARK_ESCAPE] = fn_addr(psx_rfe_mark_escape);
    t[OVERLAY_CB_WS_PLAYER_X_BOUND] = fn_addr(psx_ws_player_x_bound);
    t[OVERLAY_CB_GTE_PRECISION_STORE_WORD] = fn_addr(gte_precision_store_word);
    t[OVERLAY_CB_WS_DEPTH_BOUND] = fn_addr(psx_ws_depth_bound);
    t[OVERLAY_CB_WS_PLANE_NX] = fn_addr(psx_ws_plane_nx);
    t[OVERLAY_CB_WS_XCLIP_BOUND] = fn_addr(psx_ws_xclip_bound);
    t[OVERLAY_CB_WS_CULL_KEEP_RESULT] = fn_addr(psx_ws_cull_keep_result);
    t[OVERLAY_CB_WS_ASPECT_CONE_RESULT] = fn_addr(psx_ws_aspect_cone_result);
    t[OVERLAY_CB_WS_ANGLE_WIDEN] = fn_addr(psx_ws_angle_widen);
    t[OVERLAY_CB_GAME_TEXT_NATIVE_OK] = fn_addr(psx_game_text_native_ok);
    t[OVERLAY_CB_PGXP_HOOKS] = s_table.pgxp_hooks;
    t[OVERLAY_CB_WS_SCREEN_X_BOUND] = fn_addr(psx_ws_screen_x_bound);
    t[OVERLAY_CB_MOD_FUNCTION_ENTRY] = fn_addr(psx_guest_mod_function_entry);
    t[OVERLAY_CB_LAST_STORE_PC] = &g_debug_last_store_pc;
    t[OVERLAY_CB_WS_MASKED_REJECT] = fn_addr(psx_ws_masked_reject);
    t[OVERLAY_CB_WS_NCLIP_BRANCH] = fn_addr(psx_ws_nclip_branch);
    t[OVERLAY_CB_WS_CULL_SCALE] = fn_addr(psx_ws_cull_scale);
    t[OVERLAY_CB_GTE_NCLIP_EXACT_SIGN] = fn_addr(gte_nclip_exact_sign);
    t[OVERLAY_CB_MOD_INSTRUCTION] = fn_addr(psx_guest_mod_instruction);
    t[OVERLAY_CB_MOD_MEMORY_ADDRESS] = fn_addr(psx_guest_mod_memory_address);
    t[OVERLAY_CB_MOD_IMMEDIATE_SELECT] = fn_addr(psx_guest_mod_immediate_select);
    t[OVERLAY_CB_MOD_TRY_FUNCTION_REPLACEMENT] = fn_addr(psx_guest_mod_try_function_replacement);
}

}  // namespace

extern "C" {


void *const *overlay_loader_callbacks(void) {
    fill_table();
    return s_table.slots;
}

uint32_t overlay_loader_codegen_hash(void) { return OVERLAY_CODEGEN_HASH; }
const char *overlay_loader_arch_abi(void) { return OVERLAY_ARCH_ABI; }

void overlay_dispatch_call_probed(CPUState *ctx, uint32_t pc, uint32_t ret) {
    dirty_ram_xprobe_call_note(ctx, pc, ret, 0);
    uint32_t saved_phase = g_psx_exec.exec_phase;
    g_psx_exec.exec_phase = PSX_PHASE_HOST_CALL;
    psx_dispatch_call(ctx, pc, ret);
    g_psx_exec.exec_phase = saved_phase;
    dirty_ram_xprobe_call_note(ctx, pc, ret, 1);
}

void overlay_ci_wrapper(CPUState *ctx) {
    if (!policy_lets_check(ctx)) return;
    uint32_t hidden = hide_cdrom();
    psx_check_interrupts(ctx);
    unhide_cdrom(hidden);
}

void overlay_ci_at_wrapper(CPUState *ctx, uint32_t pc) {
    if (!policy_lets_check(ctx)) return;
    // A check at the routine's own return or inside its own code is a
    // poll of the routine itself, not an idle loop of the guest.
    bool quiet_idle = pc == ctx->gpr[31] || overlay_loader_active_covers(pc);
    uint32_t hidden = hide_cdrom();
    if (quiet_idle) psx_idle_note_suppress(1);
    psx_check_interrupts_at(ctx, pc);
    if (quiet_idle) psx_idle_note_suppress(0);
    unhide_cdrom(hidden);
}

void overlay_cpu_charge(uint32_t cycles) {
    if (g_psx_clock.gcs_recip_q16 != PSX_GCS_UNSCALED) {
        uint64_t t = static_cast<uint64_t>(cycles) * g_psx_clock.gcs_recip_q16 + g_psx_clock.gcs_frac;
        g_psx_clock.gcs_frac = static_cast<uint32_t>(t & 0xFFFFu);
        cycles = static_cast<uint32_t>(t >> 16);
        if (cycles == 0) return;
    }
    // Takes the pending batch with it and services the devices at the
    // deadline, exactly as the inline charge does.
    psx_advance_cycles(cycles);
}

void psx_native_bad_entry(void *, int32_t owner, uint32_t pc) {
    s_mod.bad.pending = 1;
    s_mod.bad.count++;
    s_mod.bad.owner = owner;
    s_mod.bad.pc = pc;
}

int overlay_take_native_bad_entry(void) {
    const int pending = s_mod.bad.pending;
    s_mod.bad.pending = 0;
    return pending;
}

int overlay_native_bad_entry_pending(void) { return s_mod.bad.pending; }

void overlay_loader_bad_entry_stats(int32_t *owner, uint32_t *pc, uint64_t *count) {
    if (owner) *owner = s_mod.bad.owner;
    if (pc) *pc = s_mod.bad.pc;
    if (count) *count = s_mod.bad.count;
}

void overlay_flush_enter(overlay_flush_frame *frame, overlay_flush_fn callee) {
    frame->saved_flush = g_psx_bus.overlay_flush_pending_cycles;
    frame->saved_phase = g_psx_exec.exec_phase;
    if (g_psx_bus.overlay_flush_pending_cycles) g_psx_bus.overlay_flush_pending_cycles();
    g_psx_bus.overlay_flush_pending_cycles = callee;
    psx_ram_store_road_update();
    g_psx_exec.exec_phase = PSX_PHASE_NATIVE;
}

void overlay_flush_leave(const overlay_flush_frame *frame) {
    if (g_psx_bus.overlay_flush_pending_cycles) g_psx_bus.overlay_flush_pending_cycles();
    g_psx_bus.overlay_flush_pending_cycles = frame->saved_flush;
    psx_ram_store_road_update();
    g_psx_exec.exec_phase = frame->saved_phase;
}

void overlay_flush_escape(void) {
    overlay_flush_fn f = g_psx_bus.overlay_flush_pending_cycles;
    g_psx_bus.overlay_flush_pending_cycles = nullptr;
    psx_ram_store_road_update();
    if (f) f();
}

void overlay_module_escape_fixup(void) {
    overlay_flush_escape();
    // A check that hid the CD-ROM line was left by a jump: the line must
    // not stay hidden, or the interrupt is lost for good.
    unhide_cdrom(s_mod.cdrom_hidden);
}

void overlay_module_call(overlay_routine_fn routine, CPUState *ctx, overlay_flush_fn flush) {
    overlay_flush_frame frame;
    overlay_flush_enter(&frame, flush);
    routine(ctx);
    overlay_flush_leave(&frame);
}

int overlay_loader_set_irq_suppress(int on, uint32_t ratelimit) {
    s_mod.irq_callcount = 0;
    s_mod.irq_suppressed = 0;
    s_mod.irq_ratelimit = ratelimit;
    s_mod.suppress_irq = on != 0;
    return s_mod.suppress_irq;
}

void overlay_module_irq_counters(uint32_t *callcount, uint64_t *suppressed) {
    *callcount = s_mod.irq_callcount;
    *suppressed = s_mod.irq_suppressed;
}

void overlay_module_set_irq_counters(uint32_t callcount, uint64_t suppressed) {
    s_mod.irq_callcount = callcount;
    s_mod.irq_suppressed = suppressed;
}

void overlay_loader_get_irq_suppress(int *on, uint32_t *ratelimit, uint64_t *suppressed) {
    if (on) *on = s_mod.suppress_irq;
    if (ratelimit) *ratelimit = s_mod.irq_ratelimit;
    if (suppressed) *suppressed = s_mod.irq_suppressed;
}

void overlay_loader_set_irq_budget(uint32_t cycles) {
    s_mod.irq_budget_cycles = cycles;
    s_mod.irq_last_check_cycle = kNoCheckYet;
}

void overlay_loader_set_irq_no_cdrom(int on) { s_mod.irq_suppress_cdrom_only = on != 0; }
void overlay_loader_set_irq_defer_cdrom(int on) { s_mod.irq_defer_cdrom = on != 0; }

void overlay_loader_set_irq_post_pump(int on) {
    s_mod.irq_post_dispatch_pump = on != 0;
    s_mod.irq_last_check_cycle = kNoCheckYet;
}

void overlay_loader_get_ci_skip_diag(uint64_t *unit, uint64_t *supp, uint64_t *none, uint64_t *sr,
                                     uint64_t *deliv, uint64_t *enter) {
    if (unit) *unit = s_mod.ci.skip_unit;
    if (supp) *supp = s_mod.ci.skip_supp;
    if (none) *none = s_mod.ci.skip_none;
    if (sr) *sr = s_mod.ci.skip_sr;
    if (deliv) *deliv = s_mod.ci.skip_deliv;
    if (enter) *enter = s_mod.ci.enter;
}

uint32_t overlay_loader_call_unit_depth(void) { return static_cast<uint32_t>(s_mod.call_unit_depth); }
void overlay_loader_set_call_unit_depth(int32_t depth) { s_mod.call_unit_depth = depth; }

void overlay_post_dispatch_irq_pump(CPUState *ctx) {
    if (!s_mod.irq_post_dispatch_pump || psx_overlay_shadow_diff_active()) return;
    if (!budget_allows()) {
        s_mod.irq_suppressed++;
        return;
    }
    if (ctx->pc != 0)
        psx_check_interrupts_at(ctx, ctx->pc);
    else
        psx_check_interrupts(ctx);
}

int overlay_unit_defer_enabled(void) { return psx_env_flag(&s_env.unit_defer); }

void overlay_module_reset(void) {
    // Call units still open on the host stack close through the depth.
    const int32_t open_units = s_mod.call_unit_depth;
    s_mod = ModuleState{};
    s_mod.call_unit_depth = open_units;
    g_psx_bus.overlay_flush_pending_cycles = nullptr;
    psx_ram_store_road_update();
}

}  // extern "C"
