// Dirty-RAM dispatch: picks the runner of a RAM PC and drives the
// interpreter over it. On the guest-execution road: plain state only.
#include "exec/dirty_ram_interp.h"

#include <cstdio>
#include <cstring>

#include "core/dirty_ram.h"
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_pages.h"
#include "core/psx_ram_geometry.h"
#include "diag/debug_server.h"
#include "diag/fntrace.h"
#include "exec/dirty_ram_interp_diag.h"
#include "exec/fallback_interp.h"
#include "exec/guest_hooks.h"
#include "exec/interp_spans.h"
#include "core/mips_decode.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_exception_calls.h"
#include "overlay/overlay_loader.h"
#include "psx_cpu.h"
#include "psx_env.h"
#include "psx_fatal.h"

namespace {
// A 4 KiB page is 1024 words: 32 bitmap words.
constexpr uint32_t kPcWordsPerPage = 32;
// The exit pump runs when more instructions than this ran unchecked.
constexpr uint64_t kExitPumpGap = 4095;
constexpr uint32_t kEntryPollEvery = 64;
// No guest page has this number (pages are PC >> 12).
constexpr uint32_t kNoPage = ~0u;

// Linked into the environment module's switch list, so they stay objects
// of their own.
struct DispatchSwitches {
    PsxEnvSwitch rec_limit = PSX_ENV_SWITCH("PSX_RECURSION_LIMIT", 256);
    PsxEnvSwitch entry_poll = PSX_ENV_SWITCH("PSX_DIRTY_ENTRY_POLL", 1);
};
DispatchSwitches s_env;

// The dispatch's own state: the recursion guard's latch, the entry poll's
// count and switch (-1 until read), the PC the last run left in the PC slot
// (a run starting there chains on from it and is no fresh entry) and where
// an asynchronous RFE wants the run to resume (0 = none).
struct DirtyDispatch {
    uint32_t rec_guard = 0;
    uint32_t entry_poll_count = 0;
    int entry_poll_enabled = -1;
    uint32_t chain_target = 0;
    uint32_t async_rfe_resume_pc = 0;
};
DirtyDispatch s_dd;
PsxDirtyRamDiag s_diag;

inline bool is_ram(uint32_t addr) { return (addr & 0x1F800000u) == 0; }
// The physical address with the RAM mirrors folded for RAM addresses.
inline uint32_t ram_phys(uint32_t addr) {
    uint32_t p = addr & 0x1FFFFFFFu;
    return is_ram(p) ? p & g_psx_ram_mask : p;
}

long recursion_limit() {
    long v = psx_env_number(&s_env.rec_limit);
    return v <= 31 ? 32 : v;
}

void set_bit(uint32_t *bm, uint32_t p) { bm[p >> 7] |= 1u << ((p >> 2) & 31u); }

PsxDirtyPcStat *pc_stat(uint32_t phys, bool claim) {
    if (phys == 0) return nullptr;
    uint32_t h = phys * 0x9E3779B1u;
    for (uint32_t i = 0; i < PSX_DIRTY_PC_TABLE_PROBES; i++) {
        PsxDirtyPcStat *e = &s_diag.pc_table[(h + i) & (PSX_DIRTY_PC_TABLE_LEN - 1u)];
        if (e->pc == phys) return e;
        if (e->pc == 0) {
            if (!claim) return nullptr;
            e->pc = phys;
            return e;
        }
    }
    return nullptr;
}

void hot_site_note(PsxHotSite *s) {
    uint32_t frame = (uint32_t)s_frame_count;
    if (s->cur_count != 0 && frame != s->cur_frame) {
        PsxHotSiteEntry *e = &s->ring[s->seq % PSX_HOT_SITE_RING];
        e->frame = s->cur_frame;
        e->count = s->cur_count;
        e->cycle = psx_get_cycle_count();
        s->seq++;
        s->cur_count = 0;
    }
    s->cur_frame = frame;
    s->cur_count++;
    if (s->cur_count > s->max_per_frame) s->max_per_frame = s->cur_count;
}

// Whether a PC on a clean page may be taken up by the interpreter: game
// RAM outside the native text, holding something that looks like code.
bool accept_clean_page(uint32_t pc) {
    if (!is_ram(pc)) return false;
    uint32_t p = pc & g_psx_ram_mask;
    if (p >= psx_ram_size()) return false;
    if (!(p >= g_dirty_ram.overlay_region_floor || (p >= 0x10000u && p < g_dirty_ram.text_image_lo))) return false;
    uint32_t w = interp_fetch_word(pc);
    if (w == 0xFFFFFFFFu || w == 0xFFFFFFFDu || !mips_is_decodable(w)) return false;
    dirty_ram_mark_executable_range(p, 4);
    return true;
}


// The interrupt check at a transfer target t (not 0) when it would not be
// quiet: 1 when it moved control.
[[gnu::noinline]] bool transfer_pump_full(CPUState *c, uint32_t t) {
    dirty_ram_pump_check(c, t, PSX_PUMP_TRANSFER);
    if (g_psx_exec.call_bail) return true;
    if (c->pc == 0) {
        c->pc = t;
        s_diag.async_rfe_fire_count++;
    }
    return c->pc != t;
}

// What a taken transfer does before the interrupt check when a call bail,
// an RFE escape or the attention word is raised: 1 when the run ends,
// else the check at the PC slot's value has run and left control there.
[[gnu::noinline]] bool transfer_raised(CPUState *c) {
    if (g_psx_exec.call_bail) return true;
    if (g_psx_exc.rfe_escape_pending) psx_rfe_escape_check(c);
    const uint32_t t = c->pc;
    if (t == 0) return true;
    if (psx_irq_check_would_be_quiet(c)) {
        dirty_ram_count_quiet_transfer(t);
        return false;
    }
    return transfer_pump_full(c, t);
}

// The run yields to the dispatch loop at pc after n instructions; the
// record says so in the place reports read the last stop from.
void guard_yield(uint32_t at, uint32_t n, uint32_t entry, uint32_t entry_ra, uint32_t entry_sp) {
    s_diag.last_unsupported_reason = "instruction guard";
    s_diag.last_unsupported_pc = at;
    s_diag.last_unsupported_insn = interp_fetch_word(at);
    s_diag.last_unsupported_insns = n;
    s_diag.last_unsupported_entry = entry;
    s_diag.last_unsupported_entry_ra = entry_ra;
    s_diag.last_unsupported_entry_sp = entry_sp;
    s_diag.guard_yields++;
}

// A transfer target offered to native runners: 1 when one ran it.
[[gnu::noinline]] bool native_offer_slow(CPUState *c, uint32_t t) {
    if (overlay_loader_is_candidate(t) && overlay_loader_dispatch(c, t)) return true;
    if (g_psx_mod_counts.function_entry_hooks && psx_guest_mod_function_entry(c, t)) return true;
    return g_psx_mod_counts.function_replacements && psx_guest_mod_try_function_replacement(c, t) != 0;
}

// With no overlay entry known and no mod hook or replacement installed,
// nothing can take the target: one inline test.
inline bool native_offer(CPUState *c, uint32_t t) {
    if (!dirty_ram_native_runner_live()) [[likely]]
        return false;
    if (native_offer_slow(c, t)) return true;
    c->pc = t; // a runner that declined may have left the slot moved
    return false;
}

} // namespace

extern "C" {

PsxDirtyRamDiag *dirty_ram_diag(void) { return &s_diag; }
uint32_t dirty_ram_async_rfe_resume_pc(void) { return s_dd.async_rfe_resume_pc; }

void dirty_ram_interp_reset_bitmaps(void) {
    std::memset(g_interp.dispatch_pc_bitmap, 0, sizeof g_interp.dispatch_pc_bitmap);
    std::memset(g_interp.dispatch_seg_bitmap, 0, sizeof g_interp.dispatch_seg_bitmap);
    std::memset(g_interp.exec_pc_bitmap, 0, sizeof g_interp.exec_pc_bitmap);
    std::memset(g_dirty_ram.exec_page_bitmap, 0, sizeof g_dirty_ram.exec_page_bitmap);
    psx_ram_page_watch_clear_all(PSX_RAM_PAGE_WATCH_EXEC);
    interp_blocks_code_changed();
}

void dirty_ram_interp_forget_page(uint32_t page) {
    if (page >= PSX_DIRTY_RAM_PAGE_BITMAP_WORDS * 32) return;
    uint32_t first = page * kPcWordsPerPage;
    size_t bytes = kPcWordsPerPage * sizeof(uint32_t);
    std::memset(&g_interp.exec_pc_bitmap[first], 0, bytes);
    std::memset(&g_interp.dispatch_pc_bitmap[first], 0, bytes);
    for (auto &seg : g_interp.dispatch_seg_bitmap) std::memset(&seg[first], 0, bytes);
    g_dirty_ram.exec_page_bitmap[page >> 5] &= ~(1u << (page & 31));
    psx_ram_page_watch_range(page << PSX_RAM_PAGE_SHIFT, 1u << PSX_RAM_PAGE_SHIFT, PSX_RAM_PAGE_WATCH_EXEC, 0);
    interp_blocks_code_changed();
}

int dirty_ram_interp_is_active(void) { return (int)g_psx_exec.dirty_interp_active; }
int psx_exec_phase(void) { return (int)g_psx_exec.exec_phase; }

void dirty_ram_pump_check(CPUState *c, uint32_t pc, uint32_t site) {
    c->pc = pc;
    if (psx_interrupts_checked_at_current_cycle(pc)) return;
    const int32_t old_site = g_psx_exc.cosim_dirty_pump_site;
    const uint32_t old_resume = g_psx_exc.dirty_safe_resume_pc;
    g_psx_exc.cosim_dirty_pump_site = (int32_t)site;
    g_psx_exc.dirty_safe_resume_pc = pc;
    dirty_ram_note_pump();
    psx_check_interrupts(c);
    g_psx_exc.cosim_dirty_pump_site = old_site;
    g_psx_exc.dirty_safe_resume_pc = old_resume;
}

const PsxDirtyPcStat *dirty_ram_pc_stat(uint32_t phys) { return pc_stat(phys, false); }

void dirty_ram_irq_ambient_resync_after_restore(void) {
    s_dd.entry_poll_count = 0;
    g_interp.pump_last_insns = g_interp.insns_run;
}

void dirty_ram_log_marker(uint32_t pc, uint32_t value, int32_t kind) {
    if (s_diag.insn_log_frozen) return;
    PsxInsnLogEntry e = {};
    e.seq = ++s_diag.insn_log_seq;
    e.pc = pc;
    e.value = value;
    e.frame = (uint32_t)s_frame_count;
    e.kind = kind - 56;
    s_diag.insn_log = e;
}

int dirty_ram_dispatch(CPUState *c, uint32_t pc, uint32_t ret) {
    // 1. Runaway recursion between native and interpreted code.
    if (!s_dd.rec_guard && g_psx_exec.dispatch_depth > recursion_limit()) {
        s_dd.rec_guard = 1;
        psx_fatal_halt("dispatch recursion guard tripped — runaway self-call (see dispatch_depth + "
                       "dirty_block cycle for the recursing PC)");
    }

    // 2. Enter.
    fntrace_maybe_mark_game_started(c, pc);
    const uint32_t saved_active = g_psx_exec.dirty_interp_active, saved_phase = g_psx_exec.exec_phase;
    g_psx_exec.dirty_interp_active = 1;
    g_psx_exec.exec_phase = PSX_PHASE_INTERP;
    if (pc == 0x8001A954u) hot_site_note(&s_diag.site_dd954);
    if (pc == 0x80046264u) hot_site_note(&s_diag.site_dd264);

    // 3. Where the PC is.
    const uint32_t phys = ram_phys(pc);
    const uint32_t entry_ra = c->gpr[31], entry_sp = c->gpr[29];
    PsxDirtyPcStat *stat = nullptr;
    uint32_t n = 0;
    bool may_chain = false;
    uint32_t cur_page = 0; // guest (not physical) page of the current PC
    bool cur_dirty = false;

    // 4. The exception sentinel: the handler's return with no resume PC.
    if (pc == PSX_EXC_SENTINEL_PC) {
        s_diag.sentinel_reach_dirty++;
        if (!psx_get_in_exception()) s_diag.sentinel_reach_traps++;
        c->pc = 0;
        uint32_t async = s_dd.async_rfe_resume_pc;
        if (psx_get_in_exception()) psx_exception_longjmp();
        if (async) {
            c->pc = async;
            s_dd.async_rfe_resume_pc = 0;
            s_diag.sentinel_reach_async++;
            s_diag.async_rfe_fire_count++;
        }
        goto exit;
    }

    {
        // 5. A render-pass span interprets every PC inside it directly.
        const bool in_span = dirty_ram_span_contains(pc & 0x1FFFFFFFu) != 0;
        if (!in_span) {
            // 6. A native overlay routine.
            if (overlay_loader_dispatch(c, pc)) goto exit;
            if (s_diag.insn_freeze_addr != 0 && s_diag.insn_freeze_addr == phys && ++s_diag.insn_freeze_count == s_diag.insn_freeze_nth)
                s_diag.insn_log_frozen = 1;
            // 7. A clean page needs accepting first.
            if (!dirty_ram_is_dirty(pc) && !accept_clean_page(pc)) {
                g_psx_exec.dirty_interp_active = saved_active;
                g_psx_exec.exec_phase = saved_phase;
                return 0;
            }
            // 8. Mod links.
            if (g_psx_mod_counts.function_entry_hooks && psx_guest_mod_function_entry(c, pc)) goto exit;
            if (g_psx_mod_counts.function_replacements && psx_guest_mod_try_function_replacement(c, pc)) goto exit;
            // 9. Statistics.
            s_diag.window_dispatches++;
            stat = pc_stat(phys, true);
            if (stat) stat->dispatches++;
            if (is_ram(pc) && phys < PSX_RAM_BUFFER_BYTES) {
                set_bit(g_interp.dispatch_pc_bitmap, phys);
                uint32_t seg = pc >> 29;
                uint32_t kind = seg == 4 ? 1u : seg == 5 ? 2u : 0u;
                set_bit(g_interp.dispatch_seg_bitmap[kind], phys);
            }
            if (stat && pc != s_dd.chain_target) {
                stat->fresh_entries++;
                uint32_t crc = 0;
                stat->resident = (uint8_t)(psx_overlay_resident_crc_at(pc, &crc) ? 1 : 0);
                stat->resident_crc = crc;
                stat->entry_ra = entry_ra;
            }
            // 10. Chaining keeps interpreting across transfers.
            may_chain = is_ram(pc) && phys > 0xFFFFu;
        }
        s_diag.blocks_run++;

        // 11. Entry poll: an interrupt already waiting is taken before the
        //     run starts.
        if (s_dd.entry_poll_enabled < 0) s_dd.entry_poll_enabled = psx_env_flag(&s_env.entry_poll);
        if (s_dd.entry_poll_enabled) {
            const uint32_t sr = c->cop0[PSX_COP0_STATUS];
            bool due = (memory_get_i_stat() & memory_get_i_mask()) != 0 && !psx_get_in_exception() &&
                       (sr & 0x401u) == 0x401u;
            if (due || ++s_dd.entry_poll_count % kEntryPollEvery == 0) {
                c->pc = pc;
                dirty_ram_note_pump();
                psx_check_interrupts_at(c, pc);
                if (c->pc != pc && c->pc != 0) goto exit;
                c->pc = pc;
            }
        }

        g_interp.unsupported_seen = 0;
        uint32_t cur = pc;
        cur_page = cur >> 12;
        cur_dirty = dirty_ram_is_dirty(cur) != 0;
        // The page a transfer chains within without a second look: the
        // current page when the run may chain, the page is dirty and its RAM
        // lies above the first 64 KiB (all of a page or none of it is);
        // otherwise none.
        const auto chain_page_of = [may_chain](uint32_t a) {
            return may_chain && is_ram(a) && ram_phys(a) > 0xFFFFu ? a >> 12 : kNoPage;
        };
        uint32_t chain_page = cur_dirty ? chain_page_of(cur) : kNoPage;
        // Only a word-aligned return address bounds a block; one more than
        // the guard's bytes ahead of the PC it cannot.
        InterpChain ch;
        ch.ret = ret;
        ch.ret_stop = (ret & 3u) ? 0u : ret;
        for (;;) {
            uint32_t next, done; // set by every run that is not stepped
            // Blocks run chained while their transfers need nothing of the
            // tail below; the last one tried comes back here.
            ch.cur = cur;
            ch.n = n;
            ch.chain_page = chain_page;
            int r = interp_run_chain(c, &ch, &next, &done);
            cur = ch.cur;
            n = ch.n;
            if (r < 0) [[unlikely]] {
                const uint32_t word = interp_fetch_word_fast(cur);
                r = exec_one_fetched(c, cur, word, &next);
                done = 0;
                if (!g_interp.unsupported_seen) {
                    g_interp.insns_run++;
                    done = 1;
                }
            }
            if (g_interp.unsupported_seen) [[unlikely]] {
                n += done;
                if (n == 0) {
                    if (stat) stat->dispatches--;
                    g_psx_exec.dirty_interp_active = saved_active;
                    g_psx_exec.exec_phase = saved_phase;
                    dirty_ram_ld_delay_flush(c->gpr);
                    return 0;
                }
                s_diag.last_unsupported_reason = g_interp.unsupported_reason;
                s_diag.last_unsupported_pc = g_interp.unsupported_pc;
                s_diag.last_unsupported_insn = g_interp.unsupported_insn;
                s_diag.last_unsupported_insns = n;
                s_diag.last_unsupported_entry = pc;
                s_diag.last_unsupported_entry_ra = entry_ra;
                s_diag.last_unsupported_entry_sp = entry_sp;
                s_diag.unsupported_midblock++;
                c->pc = 0;
                goto exit;
            }
            n += done;

            if (r == 0) [[unlikely]] {
                const uint32_t x = next;
                if (ret != 0 && x == ret) {
                    dirty_ram_pump_check(c, x, PSX_PUMP_CALL_RETURN);
                    goto exit;
                }
                if ((x & 0x1FFFFFFFu) < 0x10000u && !dirty_ram_ld_delay_pending()) {
                    const uint32_t xp = x & 0x1FFFFFFFu;
                    if (psx_kernel_patch_range_ends_at(xp) && psx_kernel_bless_dispatchable(xp)) {
                        c->pc = x;
                        s_diag.native_handoffs++;
                        goto exit;
                    }
                }
                const uint32_t xpage = x >> 12;
                if (xpage != cur_page || !cur_dirty) {
                    if (!dirty_ram_is_dirty(x)) {
                        dirty_ram_pump_check(c, x, PSX_PUMP_CLEAN_PAGE);
                        goto exit;
                    }
                    cur_page = xpage;
                    cur_dirty = true;
                    chain_page = chain_page_of(x);
                }
                if (n >= PSX_DIRTY_INSN_GUARD) {
                    c->pc = x;
                    guard_yield(x, n, pc, entry_ra, entry_sp);
                    goto exit;
                }
                cur = x;
                continue;
            }

            // A transfer, then the interrupt check at its target. A call
            // bail, a pending RFE escape and a raised attention word are
            // rare: one test for all three.
            if (g_psx_exec.call_bail | g_psx_exc.rfe_escape_pending | g_psx_exc.attention) [[unlikely]] {
                if (transfer_raised(c)) goto exit;
            } else {
                if (c->pc == 0) goto exit;
                if (!psx_irq_check_would_be_quiet_lowered()) [[unlikely]] {
                    if (transfer_pump_full(c, c->pc)) goto exit;
                } else {
                    dirty_ram_count_quiet_transfer(c->pc);
                }
            }
            const uint32_t t = c->pc;
            // t is not 0: a top-level run (ret 0) never stops here.
            if (t == ret) goto exit;
            if ((t >> 12) != chain_page) [[unlikely]] {
                if (!may_chain) goto exit;
                if (ram_phys(t) <= 0xFFFFu || !is_ram(t)) goto exit;
                // Pages only turn clean on a restore, which never returns
                // here: the current page needs no second look.
                const uint32_t tpage = t >> 12;
                if (!(tpage == cur_page && cur_dirty) && !dirty_ram_is_dirty(t)) goto exit;
                cur_page = tpage;
                cur_dirty = true;
                chain_page = tpage;
            }
            if (native_offer(c, t)) {
                s_diag.native_handoffs++;
                goto exit;
            }
            if ((n & 4095u) == 0) [[unlikely]] {
                debug_server_poll();
                debug_server_wait_if_paused();
                c->pc = t;
            }
            cur = t; // the PC slot holds t
            if (n >= PSX_DIRTY_INSN_GUARD) [[unlikely]] {
                guard_yield(t, n, pc, entry_ra, entry_sp);
                goto exit;
            }
        }
    }

exit:
    if (stat) stat->insns += n;
    s_dd.chain_target = c->pc;
    dirty_ram_ld_delay_flush(c->gpr);
    if (c->pc == 0) {
        s_diag.pczero_count++;
        if (!s_diag.pczero_latched) {
            s_diag.pczero_latched = 1;
            s_diag.pczero_addr = pc;
            s_diag.pczero_ra = c->gpr[31];
            s_diag.pczero_in_exc = (uint32_t)psx_get_in_exception();
            s_diag.pczero_async_rfe = s_dd.async_rfe_resume_pc;
            s_diag.pczero_dirty_safe = g_psx_exc.dirty_safe_resume_pc;
        }
    }
    if (g_interp.insns_run - g_interp.pump_last_insns > kExitPumpGap) {
        const uint32_t keep = c->pc;
        const int32_t old_site = g_psx_exc.cosim_dirty_pump_site;
        const uint32_t old_resume = g_psx_exc.dirty_safe_resume_pc;
        g_psx_exc.cosim_dirty_pump_site = PSX_PUMP_EXIT;
        g_psx_exc.dirty_safe_resume_pc = keep;
        dirty_ram_note_pump();
        psx_check_interrupts(c);
        g_psx_exc.cosim_dirty_pump_site = old_site;
        g_psx_exc.dirty_safe_resume_pc = old_resume;
        if (keep != 0 && c->pc == 0) c->pc = keep;
    }
    g_psx_exec.dirty_interp_active = saved_active;
    g_psx_exec.exec_phase = saved_phase;
    return 1;
}

} // extern "C"

// The interpreter's code records hear of code writes for as long as the
// program runs.
namespace {
// A boot starts the dispatch's own state anew with the code records, and
// the instruction log runs again (a freeze of the last machine would stop
// the new machine's function trace too); an armed freeze stays armed.
void boot_reset() {
    s_dd = DirtyDispatch{};
    s_diag.insn_log = PsxInsnLogEntry{};
    s_diag.insn_log_seq = 0;
    s_diag.insn_log_frozen = 0;
    s_diag.insn_freeze_count = 0;
    dirty_ram_interp_reset_bitmaps();
}
const PsxCodeWriteObserver kCodeWrites = {boot_reset, dirty_ram_interp_forget_page, nullptr, nullptr, nullptr};
[[maybe_unused]] const bool s_code_writes_registered =
    (dirty_ram_set_code_write_observer(PSX_CODE_OBS_INTERP, &kCodeWrites), true);

// A state restore leaves no load pending and no ambient interrupt state.
void resync_after_restore() {
    dirty_ram_ld_delay_discard();
    dirty_ram_irq_ambient_resync_after_restore();
}
[[maybe_unused]] const bool s_resync_registered = (psx_cycles_set_resync_listener(resync_after_restore), true);
} // namespace
