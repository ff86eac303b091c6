// The fallback interpreter. This file is on the guest-execution road: it
// holds no object with a destructor and everything is plain C-style state.
#include "exec/fallback_interp.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/memory_diag.h"
#include "core/psx_cycles.h"
#include "core/psx_devices.h"
#include "core/psx_icache.h"
#include "core/psx_loads.h"
#include "core/psx_ram_pages.h"
#include "core/psx_ram_geometry.h"
#include "diag/debug_server.h"
#include "diag/fntrace.h"
#include "exec/data_shards.h"
#include "exec/dirty_ram_interp.h"
#include "exec/exec_diag.h"
#include "exec/guest_hooks.h"
#include "exec/interp_spans.h"
#include "exec/lockstep.h"
#include "core/mips_decode.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch_loop.h"
#include "exec/psx_exception_calls.h"
#include "exec/traps.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "overlay/overlay_loader.h"
#include "psx_cpu.h"
#include "exec/psx_generated.h"

extern "C" {
PsxInterpState g_interp;

// The store in place of run_block, inlined whole into it (its own size
// keeps the compiler from doing so unasked).
__attribute__((always_inline)) inline int psx_ram_store_in_place(const struct CPUState *c, uint32_t addr, uint32_t v,
                                                                  uint32_t width);
__attribute__((always_inline)) inline int psx_ram_store_offset(const struct CPUState *c, uint32_t addr, uint32_t *p);
__attribute__((always_inline)) inline int psx_ram_store_offset_window(const struct CPUState *c, uint32_t addr,
                                                                       uint32_t *p);
__attribute__((always_inline)) inline int psx_ram_store_page_open(uint32_t addr, uint32_t *p);
__attribute__((always_inline)) inline void psx_ram_store_bytes(uint8_t *b, uint32_t v, uint32_t width);
}

namespace {

struct InterpBlock;

// The load-delay model's state in a CPUState, ld_credit to ld_pending_credit.
struct LdBytes {
    uint8_t b[40];
};
static_assert(offsetof(CPUState, ld_pending_credit) + sizeof(int32_t) - offsetof(CPUState, ld_credit) ==
              sizeof(LdBytes));

// A wait loop polling the interrupt controller: between two device
// events nothing can change what it reads, so once one round is seen to
// leave everything as the round before left it, but for time, the counts
// and the chain epoch moving by fixed steps, every further round does the
// same while each of them stays as far from the roads that differ (the
// batch limit near the deadline, the devices' lag, the chain's page and
// guard, the periodic poll) as the seen one was. Those rounds are made at
// once: the steps added N times over. What a round reads and leaves is
// compared whole: the registers, the load-delay state, the batch and its
// limit, the deadline, the devices' synced cycle, the I-cache tags'
// generation, the interrupt controller and the last interrupt check.
struct PollState {
    const InterpBlock *b;
    const InterpChain *ch;
    // Moved by fixed steps each round.
    uint64_t cycle, insns, mmio, shadow, pumps, pump_last;
    uint32_t after, epoch, quiet;
    // Left as they were by a round.
    uint64_t deadline, synced, icache_gen, last_check, max_gap;
    uint32_t batch, limit, known, i_stat, i_mask, last_check_pc;
    LdBytes ld;
    uint32_t gpr[32];
};

// A RAM wait loop's round as its body's transfer back to the top left it
// in a fast chain (ram_poll_rounds_skipped): the chain's counts and guest
// time, which a round moves by fixed steps, and what it must leave alone.
struct RamPollState {
    const InterpBlock *b;
    const InterpBlock *start;
    uint64_t time, insns;
    uint32_t from, after, polls, epoch;
    // Its round seen to leave everything but the counter as it found it.
    bool steady;
    uint32_t pend[4];
    LdBytes ld;
    uint32_t gpr[32];
};

// The interpreter's state between calls, its hot fields first (the load
// delay and the chain test's marks are read on every block and transfer).
struct InterpState {
    // The site hooks installed (null: none), tested before every
    // instruction.
    const InterpSiteHooks *site_hooks = nullptr;
    // The pending load: armed with age 0 while the instruction in its delay
    // slot runs (that instruction still sees the old register), committed
    // when the one after starts.
    uint32_t ld_pend_armed = 0;
    uint32_t ld_pend_age = 0;
    uint32_t ld_pend_rt = 0;
    uint32_t ld_pend_val = 0;
    // Moves whenever a chain test's answers may have changed other than by
    // what the test looks at each time (the instruction count, the poll
    // period, the batch against the deadline): a run starting or ending, a
    // block decoded, code forgotten, anything a block does that may reach
    // past the interpreter and the cycle batch (a load or store through the
    // bus, an instruction of the generic road that may, a call). A device
    // service moves the deadline, which the chain test looks at too.
    uint32_t chain_epoch = 0;
    // Moves each time code is forgotten: a block's marks hold while it
    // holds.
    uint32_t code_forgets = 0;
    // The deadline when the chain epoch last moved.
    uint64_t chain_deadline = 0;
    // The I-cache tags' generation the last fast chain started under.
    uint64_t chain_icache_gen = 0;
    // The serial the next ready effect record takes.
    uint64_t fx_serial = 0;
    // In a fast chain, the block whose recorded effect (its fx_left) the
    // load-delay state was last left as (null: none known): only blocks
    // whose steps were made at once ran since, which leave that state
    // alone. Set anew at each chain's start, and noted where the chain
    // leaves records, not at each record entered straight from another.
    const InterpBlock *fx_left = nullptr;
    // The last record entered with its commit made (fx_commit_opens): the
    // batch and its limit before, and the cycles committed.
    struct {
        uint32_t batch, limit, committed;
    } fx_commit = {};
    // run_block<false, false>'s table of labels (DecodedInsn::at), which it
    // hands out when called with no machine: decode_block asks for it first.
    const void *const *whole_block_at = nullptr;
    // The wait loop's last round; whether wait loops have their rounds made
    // at once, and how many were.
    PollState poll = {};
    RamPollState ram_poll = {};
    bool poll_skip = true;
    uint64_t poll_rounds_skipped = 0;
    // How the last call made through the dispatch loop ended (PSX_NL_*).
    uint32_t nl_exit_code = 0;
};
InterpState s_it;

constexpr uint32_t kExcAdEL = PSX_EXC_ADEL;
constexpr uint32_t kExcAdES = PSX_EXC_ADES;

inline bool is_ram(uint32_t addr) { return (addr & 0x1F800000u) == 0; }

inline void ld_commit(CPUState *c) {
    if (s_it.ld_pend_rt != 0) c->gpr[s_it.ld_pend_rt] = s_it.ld_pend_val;
    s_it.ld_pend_armed = 0;
}

void unsupported(uint32_t pc, uint32_t w, const char *reason) {
    g_interp.unsupported_seen = 1;
    g_interp.unsupported_pc = pc;
    g_interp.unsupported_insn = w;
    g_interp.unsupported_reason = reason;
    g_interp.aborts++;
}

// The one place the interpreter raises a guest exception: address errors
// enter the kernel's vector like every other trap of guest code.
int raise_address_error(CPUState *c, uint32_t pc, uint32_t address, uint32_t code) {
    psx_address_error(c, address, pc, code);
    return 1;
}

static_assert((uint64_t)PSX_DIRTY_RAM_PC_BITMAP_WORDS << 7 >= PSX_RAM_BUFFER_BYTES &&
              (uint64_t)PSX_DIRTY_RAM_PAGE_BITMAP_WORDS << 17 >= PSX_RAM_BUFFER_BYTES);

inline void mark_executed(uint32_t pc) {
    if (!is_ram(pc)) return;
    // The mask is the RAM size less one, so p is always inside RAM.
    const uint32_t p = pc & g_psx_ram_mask;
    uint32_t &word = g_interp.exec_pc_bitmap[p >> 7];
    const uint32_t bit = 1u << ((p >> 2) & 31u);
    if (word & bit) [[likely]]
        return; // seen before: its page bit is set too
    word |= bit;
    g_dirty_ram.exec_page_bitmap[p >> 17] |= 1u << ((p >> 12) & 31u);
    psx_ram_page_watch_range(p, 1, PSX_RAM_PAGE_WATCH_EXEC, 1);
}

// The registers an instruction reads and writes depend on its word alone,
// so they are remembered by word: a direct-mapped table that needs no
// invalidation when code changes. Each entry packs the word (high half) and
// its mask (low half); an entry's initial word never hashes to its own slot,
// so an unfilled slot always misses.
constexpr uint32_t kUsesMemoBits = 12;
constexpr uint32_t kUsesMemoSize = 1u << kUsesMemoBits;

constexpr uint32_t uses_memo_slot(uint32_t w) { return (w ^ (w >> 13) ^ (w >> 26)) & (kUsesMemoSize - 1u); }

struct UsesMemo {
    uint64_t entry[kUsesMemoSize];
    constexpr UsesMemo() : entry() {
        for (uint32_t i = 0; i < kUsesMemoSize; i++) entry[i] = (uint64_t)(i ^ 1u) << 32;
    }
};
// Small words map to their own slot, which is what keeps unfilled slots missing.
static_assert(uses_memo_slot(kUsesMemoSize - 1u) == kUsesMemoSize - 1u);
// Apart from s_it: its slots start filled at compile time and it needs no reset.
constinit UsesMemo s_uses_memo;

inline uint32_t step_uses(uint32_t w) {
    uint64_t &e = s_uses_memo.entry[uses_memo_slot(w)];
    if ((uint32_t)(e >> 32) == w) [[likely]]
        return (uint32_t)e;
    const uint32_t uses = mips_step_uses(w);
    e = (uint64_t)w << 32 | uses;
    return uses;
}

inline bool load_delay_timing_on() {
    int32_t on = g_psx_clock.load_delay;
    if (on < 0) on = psx_load_delay_enabled();
    return on != 0;
}

// What a run of blocks knows of the load-delay state, kept by run_block
// and moved by its steps, runs and loads (with the load-delay model on).
enum LdKnown : uint8_t {
    kLdUnknown,
    // No credit runs or is about to start, and the sink and the previous
    // target are as a step leaves them then.
    kLdClean,
    // A RAM load made while clean or credited: its credit is about to
    // start, every register's credit is at zero and the index at 0.
    kLdLoaded,
    // No load is about to start and no register but the index's holds a
    // credit.
    kLdCredited,
};

// The timing of a load on the RAM road; known (a block's, with the
// load-delay model on) says what psx_cyc_ram_load_timing_inl would find,
// and is left as the load leaves it. Clean or credited, only the step's
// cycle, the running credit's end, the load's cost and the credit it
// starts are left to make.
inline __attribute__((always_inline)) void ram_load_timing(CPUState *c, uint32_t rt, uint32_t uses, LdKnown *known) {
    if (known && (*known == kLdClean || *known == kLdCredited)) {
        const uint32_t i = c->ld_credit_index, step = c->ld_credit[i] ? 0u : 1u;
        if (*known == kLdCredited) {
            c->ld_credit[i] = 0;
            c->ld_credit[PSX_LD_NONE] = (uint8_t)c->ld_pending_credit;
            c->ld_prev_target = PSX_LD_NONE;
        }
        c->ld_credit_index = 0;
        c->ld_pending_credit = PSX_LD_CLASS_RAM;
        c->ld_pending_target = (uint8_t)rt;
        psx_cyc_charge_step_then(step, PSX_LD_CLASS_RAM + 2u);
        *known = kLdLoaded;
        return;
    }
    (void)psx_cyc_ram_load_timing_inl(c, rt, uses);
    if (known) *known = kLdUnknown;
}

// Loads through the cycle-charged paths: plain RAM takes the inline fast
// path, made in place with its timing, everything else the slow one. The
// word and halfword loads come aligned (the caller raised the address
// error), so a RAM one lies inside the buffer whole.
inline __attribute__((always_inline, flatten)) uint32_t load_word(CPUState *c, uint32_t a, uint32_t rt,
                                                                  uint32_t uses, LdKnown *known = nullptr) {
    if (psx_cyc_load_takes_slow(a)) {
        s_it.chain_epoch++;
        if (known) *known = kLdUnknown;
        return psx_cyc_load_word_slow(c, a, rt, uses);
    }
    ram_load_timing(c, rt, uses, known);
    return psx_cyc_ram_word_aligned(a);
}
inline __attribute__((always_inline, flatten)) uint32_t load_half(CPUState *c, uint32_t a, uint32_t rt,
                                                                  uint32_t uses, LdKnown *known = nullptr) {
    if (psx_cyc_load_takes_slow(a)) {
        s_it.chain_epoch++;
        if (known) *known = kLdUnknown;
        return psx_cyc_load_half_slow(c, a, rt, uses);
    }
    ram_load_timing(c, rt, uses, known);
    return psx_cyc_ram_half_aligned(a);
}
inline uint32_t load_byte(CPUState *c, uint32_t a, uint32_t rt, uint32_t uses, LdKnown *known = nullptr) {
    if (psx_cyc_load_takes_slow(a)) {
        s_it.chain_epoch++;
        if (known) *known = kLdUnknown;
        return psx_cyc_load_byte(c, a, rt, uses);
    }
    ram_load_timing(c, rt, uses, known);
    return g_psx_bus.ram[a & g_psx_ram_mask & 0x1FFFFFFFu];
}

// A target the interpreter may run in place of a call: RAM above the first
// 64 KiB whose page is interpretable.
bool interpretable_call_target(uint32_t target, bool check_word) {
    if (!is_ram(target)) return false;
    if ((target & g_psx_ram_mask) < 0x10000u) return false;
    if (!dirty_ram_is_dirty(target)) return false;
    if (!check_word) return true;
    uint32_t w = interp_fetch_word(target);
    return w != 0xFFFFFFFFu && w != 0xFFFFFFFDu && mips_is_decodable(w);
}

// A call from interpreted code (JAL, or JALR into r31). The callee is run
// natively when something offers to, interpreted in place when it is
// interpretable RAM, and sent through the dispatch loop otherwise. *path
// says which way it went, for the call/return watch.
int call_handling_path(CPUState *c, uint32_t pc, uint32_t target, bool is_jal, uint32_t *next, uint32_t *path) {
    uint32_t ret = pc + 8u;
    if (g_psx_exec.precise_mode || g_ls.mode == LS_MODE_REPLAY || g_ls.replay_active || dirty_ram_span_contains(pc & 0x1FFFFFFFu)) {
        *path = PSX_CALLRET_TO_DISPATCHER;
        c->pc = target;
        return 1;
    }
    uint32_t sp = c->gpr[29];
    bool ran = false, by_override = false;
    c->pc = 0;
    if (g_psx_dispatch.func_override_hook && g_psx_dispatch.func_override_hook(c, target & 0x1FFFFFFFu)) ran = by_override = true;
    if (!ran && overlay_loader_call_native(c, target)) ran = true;
    if (!ran) {
        if (interpretable_call_target(target, is_jal)) {
            // A callee run in place never passes the dispatch loop, so the
            // function entry is told to the function trace here.
            fntrace_record(c, target);
            *path = PSX_CALLRET_INTERPRETED;
            c->pc = target;
            return 1;
        }
        int r = dispatch_nonlocal_call(c, target, ret, next);
        *path = s_it.nl_exit_code;
        if (r && s_it.nl_exit_code == PSX_NL_RETURNED) *path |= PSX_CALLRET_MOVED;
        return r;
    }
    *path = by_override ? PSX_CALLRET_OVERRIDE : PSX_CALLRET_NATIVE_BAIL;
    if (g_psx_exec.call_bail) return 1;
    if (c->pc != 0) {
        if (!by_override) *path = PSX_CALLRET_NATIVE_LEFT;
        return 1;
    }
    if (psx_call_contract(c, ret, sp)) {
        if (!by_override) *path = PSX_CALLRET_NATIVE_CONTRACT;
        return 1;
    }
    c->pc = ret;
    if (!by_override) *path = PSX_CALLRET_NATIVE_CONTINUES;
    if (dirty_ram_pump_boundary(c, ret, PSX_PUMP_CALL_BOUNDARY)) {
        *path |= PSX_CALLRET_MOVED;
        return 1;
    }
    c->pc = 0;
    *next = ret;
    return 0;
}

// JALR calls from sites in the call/return window are recorded.
int call_handling(CPUState *c, uint32_t pc, uint32_t target, bool is_jal, uint32_t *next) {
    uint32_t path = 0;
    if (is_jal || !callret_armed()) return call_handling_path(c, pc, target, is_jal, next, &path);
    uint64_t watch = callret_call_begin(c, pc, target);
    int r = call_handling_path(c, pc, target, is_jal, next, &path);
    callret_call_end(watch, c, path);
    return r;
}

// Branch tail: the delay slot always runs; a slot that itself left the
// straight line keeps the PC it set.
inline int branch(CPUState *c, uint32_t pc, bool taken, uint32_t w) {
    if (exec_delay_slot(c, pc + 4u)) return 1;
    c->pc = taken ? mips_branch_target(pc, w) : pc + 8u;
    return 1;
}

// A two-operand or compare-with-zero branch, its decision first offered
// to the site hooks.
template <bool kSites> inline int cond_branch(CPUState *c, uint32_t pc, bool taken, uint32_t w) {
    if constexpr (kSites)
        taken = s_it.site_hooks->branch(pc, w, c->gpr[mips_rs(w)], c->gpr[mips_rt(w)], taken) != 0;
    return branch(c, pc, taken, w);
}

int exec_cop0(CPUState *c, uint32_t pc, uint32_t w) {
    uint32_t rs = mips_rs(w), rt = mips_rt(w), rd = mips_rd(w);
    switch (rs) {
    case MIPS_CO_MF:
    case MIPS_CO_CF:
        c->gpr[rt] = c->cop0[rd];
        c->gpr[0] = 0;
        c->ld_pending_target = (uint8_t)rt;
        c->ld_pending_credit = 0;
        return 0;
    case MIPS_CO_MT:
    case MIPS_CO_CT: {
        uint32_t v = c->gpr[rt];
        if (rd == PSX_COP0_CAUSE)
            c->cop0[rd] = (c->cop0[rd] & ~0x300u) | (v & 0x300u);
        else
            c->cop0[rd] = v;
        if (rd != PSX_COP0_STATUS && rd != PSX_COP0_CAUSE) return 0;
        g_psx_exc.attention = 1;
        uint32_t sr = c->cop0[PSX_COP0_STATUS];
        if (!((sr & c->cop0[PSX_COP0_CAUSE] & 0x300u) && (sr & 1u))) return 0;
        // A software interrupt just became deliverable: take it here, with
        // every register as the next instruction would see it.
        if (s_it.ld_pend_armed) ld_commit(c);
        uint32_t resume = pc + 4u;
        c->pc = resume;
        g_psx_exc.dirty_safe_resume_pc = resume;
        psx_check_interrupts(c);
        if (c->pc != resume) return 1;
        c->pc = 0;
        return 0;
    }
    default:
        break;
    }
    if (rs == 0x10 && mips_funct(w) == 0x10) {
        uint32_t &sr = c->cop0[PSX_COP0_STATUS];
        sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        psx_rfe_mark_escape();
        return 0;
    }
    unsupported(pc, w, "COP0 op");
    return 1;
}

int exec_cop2(CPUState *c, uint32_t pc, uint32_t w) {
    uint32_t rs = mips_rs(w), rt = mips_rt(w), rd = mips_rd(w);
    if (rs & 0x10u) {
        gte_execute(c, w & 0x1FFFFFFu);
        return 0;
    }
    switch (rs) {
    case MIPS_CO_MF:
        psx_gte_read(c, rt);
        c->gpr[rt] = gte_read_data(c, rd);
        break;
    case MIPS_CO_CF:
        psx_gte_read(c, rt);
        c->gpr[rt] = gte_read_ctrl(c, rd);
        break;
    case MIPS_CO_MT:
        psx_gte_stall(c);
        gte_write_data(c, rd, c->gpr[rt]);
        break;
    case MIPS_CO_CT:
        psx_gte_stall(c);
        gte_write_ctrl(c, rd, c->gpr[rt]);
        break;
    default:
        unsupported(pc, w, "COP2 op");
        return 1;
    }
    c->gpr[0] = 0;
    return 0;
}

// What an instruction read and moved, as precise geometry needs it: the
// operand registers before the instruction wrote any result, and for memory
// forms the effective address and the word that went to or from the GTE.
struct PgxpMove {
    uint32_t rs, rt, address, word;
};

void pgxp_notice(CPUState *c, uint32_t w, const PgxpMove &m);

} // namespace

extern "C" {

uint32_t interp_fetch_word(uint32_t pc) {
    if (is_ram(pc)) {
        uint32_t p = pc & g_psx_ram_mask & ~3u;
        const uint8_t *b = g_psx_bus.ram + p;
        return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    }
    return psx_peek_word_untraced(pc & ~3u);
}

int exec_delay_slot(CPUState *c, uint32_t pc) {
    uint32_t w = interp_fetch_word_fast(pc);
    if (mips_is_control_transfer(w)) {
        unsupported(pc, w, "control-transfer in delay slot");
        return 0;
    }
    uint32_t next;
    uint32_t saved = c->pc;
    int r = exec_one_fetched(c, pc, w, &next);
    g_interp.insns_run++;
    if (r) return 1;
    c->pc = saved;
    return 0;
}

} // extern "C"

namespace {

// Steps 6 to 8 of one instruction. Instantiated so that the plain copy
// carries nothing of precise geometry (kTrack) or of site hooks (kSites).
// The multiply unit's products, as execute and run_block's own forms make them.
inline void mult_signed(CPUState *c, uint32_t a, uint32_t b) {
    const int64_t p = (int64_t)(int32_t)a * (int64_t)(int32_t)b;
    psx_muldiv_set(c, psx_mult_latency_s((int32_t)b));
    c->lo = (uint32_t)p;
    c->hi = (uint32_t)((uint64_t)p >> 32);
}
inline void mult_unsigned(CPUState *c, uint32_t a, uint32_t b) {
    const uint64_t p = (uint64_t)a * b;
    psx_muldiv_set(c, psx_mult_latency_u(b));
    c->lo = (uint32_t)p;
    c->hi = (uint32_t)(p >> 32);
}

template <bool kTrack, bool kSites = false>
inline __attribute__((always_inline)) int execute(CPUState *c, uint32_t pc, uint32_t w, uint32_t *next,
                                                  uint32_t uses, bool delayed, uint32_t old_rt) {
    uint32_t *r = c->gpr;
    const uint32_t op = mips_op(w);
    const uint32_t rs = mips_rs(w), rt = mips_rt(w);
    [[maybe_unused]] PgxpMove moved{};
    if constexpr (kTrack) moved = PgxpMove{r[rs], r[rt], 0, 0};

    // 6. Execute. A site hook may answer an ALU or compare instruction
    //    in its place, from the operands as they are now.
    int result = 0;
    bool answered = false;
    if constexpr (kSites) {
        uint32_t value;
        answered = s_it.site_hooks->alu(c, pc, w, &value) != 0;
        if (answered) r[op == MIPS_OP_SPECIAL ? mips_rd(w) : rt] = value;
    }
    if (!answered) switch (op) {
    case MIPS_OP_SPECIAL: {
        const uint32_t rd = mips_rd(w), sa = mips_sa(w);
        switch (mips_funct(w)) {
        case MIPS_FN_SLL: r[rd] = r[rt] << sa; break;
        case MIPS_FN_SRL: r[rd] = r[rt] >> sa; break;
        case MIPS_FN_SRA: r[rd] = (uint32_t)((int32_t)r[rt] >> sa); break;
        case MIPS_FN_SLLV: r[rd] = r[rt] << (r[rs] & 31u); break;
        case MIPS_FN_SRLV: r[rd] = r[rt] >> (r[rs] & 31u); break;
        case MIPS_FN_SRAV: r[rd] = (uint32_t)((int32_t)r[rt] >> (r[rs] & 31u)); break;
        case MIPS_FN_JR: {
            uint32_t target = r[rs];
            if (target & 3u) return raise_address_error(c, pc, target, kExcAdEL);
            if (exec_delay_slot(c, pc + 4u)) return 1;
            c->pc = target;
            return 1;
        }
        case MIPS_FN_JALR: {
            uint32_t target = r[rs];
            if (target & 3u) return raise_address_error(c, pc, target, kExcAdEL);
            if (rd != 0) r[rd] = pc + 8u;
            if (exec_delay_slot(c, pc + 4u)) return 1;
            if (rd == 31) return call_handling(c, pc, target, false, next);
            c->pc = target;
            return 1;
        }
        case MIPS_FN_SYSCALL:
            c->pc = pc;
            psx_syscall(c);
            if (c->pc != 0) return 1;
            return 0;
        case MIPS_FN_BREAK:
            psx_break(mips_code20(w), pc);
            return 1;
        case MIPS_FN_MFHI: psx_muldiv_stall(c); r[rd] = c->hi; break;
        case MIPS_FN_MTHI: c->hi = r[rs]; break;
        case MIPS_FN_MFLO: psx_muldiv_stall(c); r[rd] = c->lo; break;
        case MIPS_FN_MTLO: c->lo = r[rs]; break;
        case MIPS_FN_MULT: mult_signed(c, r[rs], r[rt]); break;
        case MIPS_FN_MULTU: mult_unsigned(c, r[rs], r[rt]); break;
        case MIPS_FN_DIV: {
            int32_t n = (int32_t)r[rs], d = (int32_t)r[rt];
            if (d == 0) {
                c->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
                c->hi = (uint32_t)n;
            } else if ((uint32_t)n == 0x80000000u && d == -1) {
                c->lo = 0x80000000u;
                c->hi = 0;
            } else {
                c->lo = (uint32_t)(n / d);
                c->hi = (uint32_t)(n % d);
            }
            psx_muldiv_set(c, PSX_DIV_LATENCY);
            break;
        }
        case MIPS_FN_DIVU: {
            uint32_t n = r[rs], d = r[rt];
            if (d == 0) {
                c->lo = 0xFFFFFFFFu;
                c->hi = n;
            } else {
                c->lo = n / d;
                c->hi = n % d;
            }
            psx_muldiv_set(c, PSX_DIV_LATENCY);
            break;
        }
        // No overflow exception: ADD and SUB behave as ADDU and SUBU.
        case MIPS_FN_ADD:
        case MIPS_FN_ADDU: r[rd] = r[rs] + r[rt]; break;
        case MIPS_FN_SUB:
        case MIPS_FN_SUBU: r[rd] = r[rs] - r[rt]; break;
        case MIPS_FN_AND: r[rd] = r[rs] & r[rt]; break;
        case MIPS_FN_OR: r[rd] = r[rs] | r[rt]; break;
        case MIPS_FN_XOR: r[rd] = r[rs] ^ r[rt]; break;
        case MIPS_FN_NOR: r[rd] = ~(r[rs] | r[rt]); break;
        case MIPS_FN_SLT: r[rd] = (int32_t)r[rs] < (int32_t)r[rt] ? 1u : 0u; break;
        case MIPS_FN_SLTU: r[rd] = r[rs] < r[rt] ? 1u : 0u; break;
        default: break; // the remaining function codes do nothing
        }
        break;
    }
    case MIPS_OP_REGIMM: {
        int32_t v = (int32_t)r[rs];
        bool taken;
        switch (rt) {
        case MIPS_RI_BLTZ: taken = v < 0; break;
        case MIPS_RI_BGEZ: taken = v >= 0; break;
        case MIPS_RI_BLTZAL: taken = v < 0; r[31] = pc + 8u; break;
        case MIPS_RI_BGEZAL: taken = v >= 0; r[31] = pc + 8u; break;
        default:
            unsupported(pc, w, "REGIMM rt");
            return 1;
        }
        if constexpr (kSites) taken = s_it.site_hooks->branch(pc, w, (uint32_t)v, 0, taken) != 0;
        return branch(c, pc, taken, w); // v: rs as read before a link wrote r31
    }
    case MIPS_OP_J:
        if (exec_delay_slot(c, pc + 4u)) return 1;
        c->pc = mips_jump_target(pc, w);
        return 1;
    case MIPS_OP_JAL: {
        r[31] = pc + 8u;
        if (exec_delay_slot(c, pc + 4u)) return 1;
        return call_handling(c, pc, mips_jump_target(pc, w), true, next);
    }
    case MIPS_OP_BEQ: return cond_branch<kSites>(c, pc, r[rs] == r[rt], w);
    case MIPS_OP_BNE: return cond_branch<kSites>(c, pc, r[rs] != r[rt], w);
    case MIPS_OP_BLEZ: return cond_branch<kSites>(c, pc, (int32_t)r[rs] <= 0, w);
    case MIPS_OP_BGTZ: return cond_branch<kSites>(c, pc, (int32_t)r[rs] > 0, w);
    case MIPS_OP_ADDI:
    case MIPS_OP_ADDIU: r[rt] = r[rs] + mips_imm_s(w); break;
    case MIPS_OP_SLTI: r[rt] = (int32_t)r[rs] < (int32_t)mips_imm_s(w) ? 1u : 0u; break;
    case MIPS_OP_SLTIU: r[rt] = r[rs] < mips_imm_s(w) ? 1u : 0u; break;
    case MIPS_OP_ANDI: r[rt] = r[rs] & mips_imm_u(w); break;
    case MIPS_OP_ORI: r[rt] = r[rs] | mips_imm_u(w); break;
    case MIPS_OP_XORI: r[rt] = r[rs] ^ mips_imm_u(w); break;
    case MIPS_OP_LUI: r[rt] = mips_imm_u(w) << 16; break;
    case MIPS_OP_COP0: result = exec_cop0(c, pc, w); break;
    case MIPS_OP_COP2: result = exec_cop2(c, pc, w); break;
    case MIPS_OP_LB:
    case MIPS_OP_LH:
    case MIPS_OP_LWL:
    case MIPS_OP_LW:
    case MIPS_OP_LBU:
    case MIPS_OP_LHU:
    case MIPS_OP_LWR: {
        uint32_t a = r[rs] + mips_imm_s(w);
        if (g_psx_mod_counts.instruction_hooks) a = psx_guest_mod_memory_address(c, pc, w, a);
        uint32_t v;
        switch (op) {
        case MIPS_OP_LB: v = (uint32_t)(int32_t)(int8_t)load_byte(c, a, rt, uses); break;
        case MIPS_OP_LBU: v = load_byte(c, a, rt, uses); break;
        case MIPS_OP_LH:
            if (a & 1u) return raise_address_error(c, pc, a, kExcAdEL);
            v = (uint32_t)(int32_t)(int16_t)load_half(c, a, rt, uses);
            break;
        case MIPS_OP_LHU:
            if (a & 1u) return raise_address_error(c, pc, a, kExcAdEL);
            v = load_half(c, a, rt, uses);
            break;
        case MIPS_OP_LW:
            if (a & 3u) return raise_address_error(c, pc, a, kExcAdEL);
            v = load_word(c, a, rt, uses);
            if constexpr (kSites) v = s_it.site_hooks->load_word(pc, w, v);
            break;
        case MIPS_OP_LWL: {
            uint32_t m = load_word(c, a & ~3u, rt, uses), s = (a & 3u) * 8u;
            v = (r[rt] & (0x00FFFFFFu >> s)) | (m << (24u - s));
            break;
        }
        default: { // LWR
            uint32_t m = load_word(c, a & ~3u, rt, uses), s = (a & 3u) * 8u;
            v = s ? (r[rt] & ~(0xFFFFFFFFu >> s)) | (m >> s) : m;
            break;
        }
        }
        r[rt] = v;
        if constexpr (kTrack) moved.address = a;
        break;
    }
    case MIPS_OP_SB:
    case MIPS_OP_SH:
    case MIPS_OP_SWL:
    case MIPS_OP_SW:
    case MIPS_OP_SWR: {
        uint32_t a = r[rs] + mips_imm_s(w);
        if (g_psx_mod_counts.instruction_hooks) a = psx_guest_mod_memory_address(c, pc, w, a);
        uint32_t v = r[rt];
        if constexpr (kTrack) moved.address = a;
        switch (op) {
        case MIPS_OP_SB:
            g_debug_last_store_pc = pc;
            c->write_byte(a, v & 0xFFu);
            break;
        case MIPS_OP_SH:
            if (a & 1u) return raise_address_error(c, pc, a, kExcAdES);
            if constexpr (kSites) v = s_it.site_hooks->store_half(pc, w, v);
            g_debug_last_store_pc = pc;
            c->write_half(a, v & 0xFFFFu);
            break;
        case MIPS_OP_SW:
            if (a & 3u) return raise_address_error(c, pc, a, kExcAdES);
            g_debug_last_store_pc = pc;
            c->write_word(a, v);
            break;
        case MIPS_OP_SWL: {
            uint32_t al = a & ~3u, s = (a & 3u) * 8u;
            uint32_t m = c->read_word(al);
            m = s == 24u ? v : (m & (0xFFFFFF00u << s)) | (v >> (24u - s));
            g_debug_last_store_pc = pc;
            c->write_word(al, m);
            break;
        }
        default: { // SWR
            uint32_t al = a & ~3u, s = (a & 3u) * 8u;
            uint32_t m = c->read_word(al);
            m = s ? (m & (0x00FFFFFFu >> (24u - s))) | (v << s) : v;
            g_debug_last_store_pc = pc;
            c->write_word(al, m);
            break;
        }
        }
        break;
    }
    case MIPS_OP_LWC2: {
        uint32_t a = r[rs] + mips_imm_s(w);
        if (a & 3u) return raise_address_error(c, pc, a, kExcAdEL);
        psx_gte_stall(c);
        const uint32_t v = psx_cyc_lwc2_read(c, a);
        gte_write_data(c, rt, v);
        if constexpr (kTrack) moved = PgxpMove{moved.rs, moved.rt, a, v};
        break;
    }
    case MIPS_OP_SWC2: {
        uint32_t a = r[rs] + mips_imm_s(w);
        if (a & 3u) return raise_address_error(c, pc, a, kExcAdES);
        psx_gte_stall(c);
        uint32_t v = gte_read_data(c, rt);
        g_debug_last_store_pc = pc;
        c->write_word(a, v);
        if constexpr (kTrack) moved = PgxpMove{moved.rs, moved.rt, a, v};
        break;
    }
    default:
        unsupported(pc, w, "primary opcode");
        return 1;
    }
    r[0] = 0;

    // 7. Precise geometry follows what the instruction moved.
    if constexpr (kTrack) pgxp_notice(c, w, moved);

    // 8. A delayed load hides its value from the next instruction.
    if (delayed && r[rt] != old_rt) {
        if (s_it.ld_pend_armed && s_it.ld_pend_rt != rt) ld_commit(c);
        s_it.ld_pend_armed = 1;
        s_it.ld_pend_age = 0;
        s_it.ld_pend_rt = rt;
        s_it.ld_pend_val = r[rt];
        r[rt] = old_rt;
    }
    return result;
}

// The copies with precise geometry tracking, site hooks, or both.
__attribute__((noinline, cold)) int execute_observed(CPUState *c, uint32_t pc, uint32_t w, uint32_t *next,
                                                    uint32_t uses, bool delayed, uint32_t old_rt) {
    if (!s_it.site_hooks) return execute<true>(c, pc, w, next, uses, delayed, old_rt);
    if (g_pgxp_active) return execute<true, true>(c, pc, w, next, uses, delayed, old_rt);
    return execute<false, true>(c, pc, w, next, uses, delayed, old_rt);
}

} // namespace

extern "C" {

int exec_one_fetched(CPUState *c, uint32_t pc, uint32_t w, uint32_t *next) {
    uint32_t *r = c->gpr;

    // 1. The pending load lands now, except for the instruction in its
    //    delay slot; a partial load into the same register merges with the
    //    loaded value, so it lands first.
    if (s_it.ld_pend_armed) {
        if (s_it.ld_pend_age)
            ld_commit(c);
        else if (mips_is_lwl_lwr(w) && mips_rt(w) == s_it.ld_pend_rt)
            ld_commit(c);
        else
            s_it.ld_pend_age = 1;
    }

    // 2. Mod hooks.
    if (g_psx_mod_counts.instruction_hooks) psx_guest_mod_instruction(c, pc);
    if (g_psx_mod_counts.immediate_live) w = psx_guest_mod_immediate_patch(pc, w);

    const uint32_t op = mips_op(w);
    const uint32_t rt = mips_rt(w);

    // 3. Only kernel and ROM code relies on the load delay slot; game code
    //    is run as if loads landed at once.
    bool delayed = false;
    uint32_t old_rt = 0;
    if (op >= MIPS_OP_LB && op <= MIPS_OP_LWR && rt != 0) {
        uint32_t phys = pc & 0x1FFFFFFFu;
        if ((phys >= 0x1FC00000u && phys < 0x1FC80000u) || phys < 0x10000u) {
            delayed = true;
            old_rt = r[rt];
        }
    }

    // 4. Executed-code bitmaps.
    mark_executed(pc);
    *next = pc + 4u;

    // 5. Fetch and cycle step. A load's own timing includes the step when
    //    the load-delay timing model is on.
    const uint32_t uses = step_uses(w);
    if (g_ls.replay_active) {
        uint32_t i = c->ld_credit_index;
        if (c->ld_credit[i]) c->ld_credit[i]--;
    } else {
        psx_icache_fetch(c, pc);
        if (!(op >= MIPS_OP_LB && op <= MIPS_OP_LWR && load_delay_timing_on())) psx_cyc_step(c, uses);
    }

    // 6-8. Execute. While precise geometry tracks the guest's values the
    //      tracking copy also reports every move to it, and while site hooks
    //      are installed they are asked: one test while both are off.
    if (g_pgxp_active | (s_it.site_hooks != nullptr)) [[unlikely]]
        return execute_observed(c, pc, w, next, uses, delayed, old_rt);
    return execute<false>(c, pc, w, next, uses, delayed, old_rt);
}

} // extern "C"

// Pre-decoded blocks. A block is a straight line of game code in RAM (above
// the kernel's 64 KiB, so no load there has a delay slot) inside one 4 KiB
// page: it ends after a transfer and its delay slot, before an instruction
// the per-instruction road must run (traps, COP0, forms the interpreter
// refuses), or at the page end. Its decoded form is kept by PC in a
// direct-mapped table and checked against the words in RAM at every entry,
// so it never runs stale code however RAM changed; a store or a device
// that overwrites code of a page the interpreter ran from bumps
// s_it.code_forgets, and a block ends at the next instruction boundary when
// that moved (the rest runs from the new words). The instructions do
// exactly what exec_one_fetched does for them with every optional hook
// off; fetches and steps of a run (see mips_run_length) are made at once
// when every fetch hits and the whole charge fits in the batch, which is
// what the steps one by one give.
namespace {

enum BlockKind : uint8_t {
    BK_SLOW, // not in a block: the per-instruction road runs it
    BK_GENERIC, // no transfer, no trap: exec's own body
    BK_MFHI, BK_MFLO, BK_MULT, BK_MULTU, // the multiply unit's busiest forms, by their decoded fields
    BK_NOP,
    BK_SLL, BK_SRL, BK_SRA, BK_SLLV, BK_SRLV, BK_SRAV,
    BK_ADDU, BK_SUBU, BK_AND, BK_OR, BK_XOR, BK_NOR, BK_SLT, BK_SLTU,
    BK_ADDIU, BK_SLTI, BK_SLTIU, BK_ANDI, BK_ORI, BK_XORI, BK_LI,
    BK_LB, BK_LBU, BK_LH, BK_LHU, BK_LW,
    BK_SB, BK_SH, BK_SW,
    BK_BEQ, BK_BNE, BK_BLEZ, BK_BGTZ, BK_BLTZ, BK_BGEZ, BK_BLTZAL, BK_BGEZAL,
    BK_J, BK_JAL, BK_JR, BK_JALR,
};
// Added to a kind, the covered form's entry in run_block's table, and the
// delay-slot form's.
constexpr uint8_t kGoCovered = BK_JALR + 1;
constexpr uint8_t kGoSlot = 2 * kGoCovered;
constexpr uint8_t kGoRound = 3 * kGoCovered;

constexpr uint32_t kBlockMax = 32;
constexpr uint32_t kBlockSlots = 2048;

struct DecodedInsn {
    uint32_t imm; // the immediate as the operation takes it, or the transfer's target
    uint32_t pc, word, uses; // where it is, its word, the registers its step reads
    // Where the whole-block road (run_block<false, false>) dispatches it:
    // its table's entry for go (a delay slot's: for its slot form).
    const void *at;
    uint8_t kind, rs, rt, rd, sa, run; // run: instructions a run starting here covers (0, or >= 2; kRunEnd past the last)
    uint8_t load;
    // How the instruction is dispatched when a run covers it: kind when
    // it is the last the run covers (or no run does), else kind +
    // kGoCovered.
    uint8_t go;
};
static_assert(sizeof(DecodedInsn) == 32);
// No run is one instruction long: the mark one past a block's last.
constexpr uint8_t kRunEnd = 1;

constexpr uint32_t kFxMem = 4;
constexpr uint8_t kFxMissesMax = 4;
inline LdBytes *ld_bytes(CPUState *c) { return reinterpret_cast<LdBytes *>(c->ld_credit); }
// Sixteen bytes at a time where the host has them: the test that picks a
// block's record runs at every entry of a block that has one.
inline bool ld_bytes_equal(const LdBytes &a, const LdBytes &b) {
#if defined(__SSE2__)
    const __m128i *p = reinterpret_cast<const __m128i *>(a.b), *q = reinterpret_cast<const __m128i *>(b.b);
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(p), _mm_loadu_si128(q)),
                                       _mm_cmpeq_epi8(_mm_loadu_si128(p + 1), _mm_loadu_si128(q + 1)));
    uint64_t x, y;
    std::memcpy(&x, a.b + 32, 8);
    std::memcpy(&y, b.b + 32, 8);
    return _mm_movemask_epi8(same) == 0xFFFF && x == y;
#else
    return std::memcmp(&a, &b, sizeof a) == 0;
#endif
}

// A loads_fast block's load-delay work depends on no data: entered in a
// fast chain with the state in it leaves out and the batch charge on,
// known known, while its loads stay on the RAM road. Made one by one the
// first time (ready once recorded), then applied at once; pre*: the state
// where the k-th of its loads and stores starts (a load's timing, a store
// once its step is made), for one that faults or leaves the road, for at
// most kFxMem loads and stores. fixed: the state it leaves is the one it
// needs (out == in).
struct FxRecord {
    bool ready, fixed;
    uint8_t known;
    uint8_t pre_known[kFxMem];
    uint32_t charge, pre_charge[kFxMem];
    // Its loads' own costs as its steps one by one charge them, after the
    // step's cycle, by the cycles past the record's start (below 64): a
    // bit for each cycle inside one (cost_inside) and for each one's end
    // (cost_ends). A charge reaching the batch's limit commits the batch
    // with itself, so a commit falling inside one lands at its end,
    // elsewhere at the limit.
    uint64_t cost_inside, cost_ends;
    LdBytes in, out, pre[kFxMem];
    // Set from s_it.fx_serial when it becomes ready, 0 while not: no two
    // records are ever ready under the same serial.
    uint64_t serial;
    // By the transfer that last left a fast chain's block after this record
    // was applied or made (not taken, taken): a record found then for the
    // next block with a record, whose starting state is the one this
    // leaves, as the serial it had. Cleared when this one is made anew.
    FxRecord *then[2];
    uint64_t then_serial[2];
    // While the chain epoch holds then_epoch[k]: the block then[k] belongs
    // to is then_block[k], the one this record's block's link for the same
    // transfer leads to, and a fast chain leaving there after this record
    // was applied enters it on then[k] as its steps one by one would (it is
    // not one run entered with no load credit, nor this block going round),
    // its fetches hitting (the tags changing moves the epoch before a chain
    // starts).
    // A record made anew, like a block decoded, moves the epoch: while it
    // holds, then[k] is still the record it was, and its block's miss count
    // still the 0 the entry that found it there left.
    InterpBlock *then_block[2];
    uint32_t then_epoch[2];
    // The cache above emptied: then[k] is never found, here or as a direct
    // road (then_serial[k] no serial).
    void then_clear() {
        for (uint32_t k = 0; k < 2; k++) {
            then[k] = &s_fx_unset;
            then_serial[k] = ~0ull;
            then_epoch[k] = s_it.chain_epoch - 1u;
        }
    }
    static FxRecord s_fx_unset;
};
// What an emptied entry points to: never written, its serial 0 never the ~0 expected.
FxRecord FxRecord::s_fx_unset;

// Where a block's transfer went on to (pc, never odd once set) while the
// chain epoch held epoch: the chain test's answers for it stand until then.
struct InterpLink {
    uint32_t pc, epoch;
    InterpBlock *block;
};

struct InterpBlock {
    uint32_t pc; // 0: empty (0 is never a block's PC)
    uint32_t n; // instructions; 0 when the first one takes the per-instruction road
    uint32_t mark_word, mark_lo, mark_hi; // the executed-word bits of the block
    uint64_t icache_gen; // every fetch of the block hit while g_psx_icache_gen held this
    // Every word of the block was seen marked executed while s_it.code_forgets
    // held marked_forgets: bits are only cleared along with a forget.
    uint32_t marked_forgets;
    bool marked;
    // The block is one run of register arithmetic ending in a transfer:
    // once its fetches and steps are made at once, nothing it does can
    // store, call out or service a device.
    bool one_run;
    // One run of the plain arithmetic kinds ending in a branch or a jump
    // (no call, nothing that may leave): a chain of such blocks may go on
    // under checks worked out once (run_block's fast chain).
    bool chains_fast;
    // Whether a fast chain may start here: it chains fast or loads fast,
    // and fewer than kFastMissesMax chains started here in a row
    // (fast_misses) ended at their first transfer.
    bool fast_starts;
    uint8_t fast_misses;
    bool rounds; // a block that chains fast whose transfer taken goes to its own start
    // A wait loop's shape: register arithmetic and one load, ending in a
    // branch back to its own start with arithmetic in its slot. Where the
    // load reads the interrupt controller, its rounds may be made at once
    // (poll_rounds_skipped). poll_load: that load's index.
    bool polls;
    uint8_t poll_load;
    // A wait loop's body polling RAM: plain arithmetic and one load whose
    // base no instruction of it writes, ending in a branch back to the two
    // words before it (the loop's top, a branch testing a counter and its
    // slot) with arithmetic in its slot, its steps recordable. Its rounds
    // in a fast chain may be made at once (ram_poll_rounds_skipped).
    bool ram_polls;
    // Plain arithmetic, loads and stores ending in a branch or a jump, its
    // slot arithmetic or a store, and not chains_fast: a fast chain may go
    // on through it
    // with its steps made one by one as it runs, while every fetch hits
    // and either the batch has room for charge_max, the most they can
    // charge (so none commits it), or, the batch open, even that most
    // lands short of the device deadline (a commit there only commits:
    // fast_steps_fit). A load that leaves RAM, or a store not made in
    // place, ends the chain first.
    bool loads_fast;
    uint32_t charge_max;
    // A loads_fast block's recorded effects, one for each of two entry
    // states (a block is often entered from two blocks that leave the
    // load-delay state differently); fx_next: the one a miss records anew.
    // A block with more than kFxMem loads and stores never records;
    // fx_ord: by instruction, the ordinal (from 1) of a load or store
    // among them. fx_misses: runs in a row that found no record to apply;
    // at kFxMissesMax the block records no more (set at decode where it
    // never may).
    FxRecord fx[2];
    FxRecord *fx_left; // the one last applied or recorded
    uint8_t fx_misses, fx_next;
    uint8_t fx_ord[kBlockMax];
    // The entry check goes eight words at a time over chunks8 chunks (0
    // when the last would read past the RAM buffer: word by word); check8
    // has a bit for each of the block's words in the last chunk.
    uint32_t chunks8;
    uint32_t check8;
    InterpLink link[2]; // by the transfer: not taken, taken
    uint32_t raw[kBlockMax]; // the words as RAM holds them, for the entry check
    uint32_t word[kBlockMax];
    uint32_t uses[kBlockMax];
    // A run starting at an instruction: its masks' union, and that of all
    // but the first.
    uint32_t run_all[kBlockMax], run_rest[kBlockMax];
    // By register: a bit for each instruction whose step reads it (none
    // for r0, whose credit no read ends).
    uint32_t reads[32];
    // One past the last: a mark (run kRunEnd) where the whole-block road
    // falls off the block's end.
    DecodedInsn ins[kBlockMax + 1];
};

// The decoded-block cache, direct-mapped by PC. A table of its own beside
// s_it: its type comes with the decoder, after the code that uses s_it.
InterpBlock s_blocks[kBlockSlots];

template <bool kMark, bool kCut>
int run_block(CPUState *c, InterpBlock *b, uint32_t limit, uint32_t *next, uint32_t *done, InterpChain *ch);

inline uint32_t block_slot(uint32_t pc) { return (pc >> 2) & (kBlockSlots - 1u); }

// The kind of a SPECIAL word. Arithmetic into r0 changes nothing.
BlockKind special_kind(uint32_t w) {
    BlockKind k;
    switch (mips_funct(w)) {
    case MIPS_FN_SLL: k = BK_SLL; break;
    case MIPS_FN_SRL: k = BK_SRL; break;
    case MIPS_FN_SRA: k = BK_SRA; break;
    case MIPS_FN_SLLV: k = BK_SLLV; break;
    case MIPS_FN_SRLV: k = BK_SRLV; break;
    case MIPS_FN_SRAV: k = BK_SRAV; break;
    case MIPS_FN_ADD:
    case MIPS_FN_ADDU: k = BK_ADDU; break;
    case MIPS_FN_SUB:
    case MIPS_FN_SUBU: k = BK_SUBU; break;
    case MIPS_FN_AND: k = BK_AND; break;
    case MIPS_FN_OR: k = BK_OR; break;
    case MIPS_FN_XOR: k = BK_XOR; break;
    case MIPS_FN_NOR: k = BK_NOR; break;
    case MIPS_FN_SLT: k = BK_SLT; break;
    case MIPS_FN_SLTU: k = BK_SLTU; break;
    case MIPS_FN_JR: return BK_JR;
    case MIPS_FN_JALR: return BK_JALR;
    case MIPS_FN_SYSCALL:
    case MIPS_FN_BREAK: return BK_SLOW;
    // A read into r0 still waits for the unit.
    case MIPS_FN_MFHI: return BK_MFHI;
    case MIPS_FN_MFLO: return BK_MFLO;
    case MIPS_FN_MULT: return BK_MULT;
    case MIPS_FN_MULTU: return BK_MULTU;
    default:
        // The multiply unit's moves and operations; the function codes left do nothing.
        return mips_is_decodable(w) ? BK_GENERIC : BK_NOP;
    }
    return mips_rd(w) == 0 ? BK_NOP : k;
}

// The kind of word w and its immediate operand (at pc, for transfers).
BlockKind decode_kind(uint32_t pc, uint32_t w, uint32_t *imm) {
    const uint32_t op = mips_op(w), rt = mips_rt(w);
    *imm = mips_imm_s(w);
    const bool to_r0 = rt == 0;
    switch (op) {
    case MIPS_OP_SPECIAL: return special_kind(w);
    case MIPS_OP_REGIMM:
        *imm = mips_branch_target(pc, w);
        switch (rt) {
        case MIPS_RI_BLTZ: return BK_BLTZ;
        case MIPS_RI_BGEZ: return BK_BGEZ;
        case MIPS_RI_BLTZAL: return BK_BLTZAL;
        case MIPS_RI_BGEZAL: return BK_BGEZAL;
        default: return BK_SLOW;
        }
    case MIPS_OP_J: *imm = mips_jump_target(pc, w); return BK_J;
    case MIPS_OP_JAL: *imm = mips_jump_target(pc, w); return BK_JAL;
    case MIPS_OP_BEQ: *imm = mips_branch_target(pc, w); return BK_BEQ;
    case MIPS_OP_BNE: *imm = mips_branch_target(pc, w); return BK_BNE;
    case MIPS_OP_BLEZ: *imm = mips_branch_target(pc, w); return BK_BLEZ;
    case MIPS_OP_BGTZ: *imm = mips_branch_target(pc, w); return BK_BGTZ;
    case MIPS_OP_ADDI:
    case MIPS_OP_ADDIU: return to_r0 ? BK_NOP : BK_ADDIU;
    case MIPS_OP_SLTI: return to_r0 ? BK_NOP : BK_SLTI;
    case MIPS_OP_SLTIU: return to_r0 ? BK_NOP : BK_SLTIU;
    case MIPS_OP_ANDI: *imm = mips_imm_u(w); return to_r0 ? BK_NOP : BK_ANDI;
    case MIPS_OP_ORI: *imm = mips_imm_u(w); return to_r0 ? BK_NOP : BK_ORI;
    case MIPS_OP_XORI: *imm = mips_imm_u(w); return to_r0 ? BK_NOP : BK_XORI;
    case MIPS_OP_LUI: *imm = mips_imm_u(w) << 16; return to_r0 ? BK_NOP : BK_LI;
    case MIPS_OP_COP2: {
        const uint32_t rs = mips_rs(w);
        const bool known = (rs & 0x10u) || rs == MIPS_CO_MF || rs == MIPS_CO_CF || rs == MIPS_CO_MT || rs == MIPS_CO_CT;
        return known ? BK_GENERIC : BK_SLOW;
    }
    case MIPS_OP_LB: return BK_LB;
    case MIPS_OP_LBU: return BK_LBU;
    case MIPS_OP_LH: return BK_LH;
    case MIPS_OP_LHU: return BK_LHU;
    case MIPS_OP_LW: return BK_LW;
    case MIPS_OP_LWL:
    case MIPS_OP_LWR:
    case MIPS_OP_SWL:
    case MIPS_OP_SWR:
    case MIPS_OP_LWC2:
    case MIPS_OP_SWC2: return BK_GENERIC;
    case MIPS_OP_SB: return BK_SB;
    case MIPS_OP_SH: return BK_SH;
    case MIPS_OP_SW: return BK_SW;
    default: return BK_SLOW; // COP0 and the refused opcodes
    }
}

inline bool is_transfer_kind(uint32_t k) { return k >= BK_BEQ; }

// Site hooks are asked on the per-instruction road only, so an instruction
// they may answer takes that road.
BlockKind block_kind(uint32_t pc, uint32_t w, uint32_t *imm) {
    const BlockKind k = decode_kind(pc, w, imm);
    if (s_it.site_hooks && k != BK_SLOW && s_it.site_hooks->candidate(pc, w)) return BK_SLOW;
    return k;
}

uint32_t load_word_at(uint32_t phys) {
    uint32_t v;
    std::memcpy(&v, g_psx_bus.ram + phys, 4);
    return v;
}

inline uint64_t load8(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Decodes the block at pc (RAM, physical address phys) into b.
__attribute__((noinline)) void decode_block(InterpBlock *b, uint32_t pc, uint32_t phys) {
    if (!s_it.whole_block_at) run_block<false, false>(nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    const uint32_t room = (PSX_DIRTY_RAM_PAGE_BYTES - (phys & (PSX_DIRTY_RAM_PAGE_BYTES - 1u))) / 4u;
    const uint32_t avail = room < kBlockMax ? room : kBlockMax;
    uint32_t n = 0;
    for (uint32_t k = 0; k < avail; k++) b->word[k] = interp_fetch_word(pc + 4u * k);
    while (n < avail) {
        const uint32_t w = b->word[n];
        uint32_t imm;
        const BlockKind kind = block_kind(pc + 4u * n, w, &imm);
        if (kind == BK_SLOW) break;
        if (is_transfer_kind(kind)) {
            // The slot runs inline: it must be here and need no road of its own.
            if (n + 1 >= avail) break;
            uint32_t simm;
            const BlockKind sk = block_kind(pc + 4u * n + 4u, b->word[n + 1], &simm);
            if (sk == BK_SLOW || is_transfer_kind(sk)) break;
            n += 2;
            break;
        }
        n++;
    }
    b->pc = pc;
    b->n = n;
    b->icache_gen = g_psx_icache_gen - 1u;
    b->marked = false;
    b->one_run = b->chains_fast = b->fast_starts = b->rounds = b->loads_fast = false;
    b->charge_max = 0;
    for (FxRecord &r : b->fx) {
        r.ready = false;
        r.serial = 0;
        r.then_clear();
    }
    b->fx_left = &b->fx[0];
    b->fx_misses = 0;
    b->fx_next = 0;
    b->fast_misses = 0;
    b->link[0] = b->link[1] = InterpLink{1u, 0u, nullptr};
    s_it.chain_epoch++; // a link may lead to this slot
    const uint32_t checked = n ? n : 1u;
    const uint32_t chunks = (checked + 7u) / 8u;
    b->chunks8 = phys <= PSX_RAM_BUFFER_BYTES - 32u * chunks ? chunks : 0u;
    b->check8 = (2u << ((checked - 1u) & 7u)) - 1u;
    for (uint32_t k = 0; k < checked; k++) b->raw[k] = load_word_at(phys + 4u * k);
    for (uint32_t &m : b->reads) m = 0;
    for (uint32_t k = 0; k < n; k++) {
        DecodedInsn &d = b->ins[k];
        const uint32_t w = b->word[k];
        uint32_t imm;
        d.kind = decode_kind(pc + 4u * k, w, &imm);
        d.imm = imm;
        d.rs = (uint8_t)mips_rs(w);
        d.rt = (uint8_t)mips_rt(w);
        d.rd = (uint8_t)mips_rd(w);
        d.sa = (uint8_t)mips_sa(w);
        d.load = (uint8_t)mips_is_gpr_load(w);
        d.go = d.kind;
        d.pc = pc + 4u * k;
        d.word = w;
        d.uses = b->uses[k] = mips_step_uses(w);
        for (uint32_t m = d.uses & ~1u; m; m &= m - 1u) b->reads[__builtin_ctz(m)] |= 1u << k;
    }
    for (uint32_t k = 0; k < n; k++) {
        DecodedInsn &d = b->ins[k];
        const uint32_t len = mips_run_length(&b->word[k], n - k);
        // A run takes in a store in a transfer's slot; such a block is not one.
        if (k == 0) b->one_run = len == n && len >= 2u && mips_is_register_only(b->word[n - 1u]);
        d.run = (uint8_t)(len >= 2 ? len : 0);
        // Every run covering an instruction ends where the one starting
        // there does: the runs starting inside this one mark as it does.
        if (len >= 2)
            for (uint32_t j = k; j + 1 < k + len; j++) b->ins[j].go = (uint8_t)(b->ins[j].kind + kGoCovered);
        b->run_all[k] = b->run_rest[k] = 0;
        for (uint32_t j = 0; j < len; j++) {
            b->run_all[k] |= b->uses[k + j];
            if (j) b->run_rest[k] |= b->uses[k + j];
        }
    }
    for (uint32_t k = 0; k < n; k++) b->ins[k].at = s_it.whole_block_at[b->ins[k].go];
    b->ins[n].run = kRunEnd;
    // A delay slot is reached only from its transfer, by its slot form.
    if (n >= 2u && is_transfer_kind(b->ins[n - 2u].kind))
        b->ins[n - 1u].at = s_it.whole_block_at[b->ins[n - 1u].kind + kGoSlot];
    if (b->one_run && is_transfer_kind(b->ins[n - 2u].kind) && b->ins[n - 2u].kind <= BK_J) {
        bool plain = true;
        for (uint32_t k = 0; k < n; k++)
            if (k != n - 2u) plain &= b->ins[k].kind >= BK_NOP && b->ins[k].kind <= BK_LI;
        b->chains_fast = b->fast_starts = plain;
        b->rounds = b->ins[n - 2u].imm == pc;
        if (b->rounds) b->ins[n - 1u].at = s_it.whole_block_at[b->ins[n - 1u].kind + kGoRound];
        // Entered with a load credit running, its steps go one by one.
        if (plain) b->charge_max = n;
    }
    // A wait loop's shape, going back to its own start (polls) or to the
    // two words before it, a block that tests a counter (ram_polls: that
    // block is checked where its rounds would be made at once).
    b->polls = b->ram_polls = false;
    if (n >= 3u && b->ins[n - 2u].kind >= BK_BEQ && b->ins[n - 2u].kind <= BK_BGEZ) {
        // The load's base register is written by nothing in the block, so
        // every round reads the same address.
        uint32_t loads = 0, writes = 0;
        bool plain = true;
        for (uint32_t k = 0; k < n; k++) {
            const DecodedInsn &d = b->ins[k];
            if (k == n - 2u) continue;
            if (d.kind >= BK_LB && d.kind <= BK_LW && k + 2u < n) {
                loads++;
                b->poll_load = (uint8_t)k;
                writes |= 1u << d.rt;
            } else if (d.kind >= BK_NOP && d.kind <= BK_LI) {
                writes |= 1u << (d.kind <= BK_SRAV || (d.kind >= BK_ADDU && d.kind <= BK_SLTU) ? d.rd : d.rt);
            } else {
                plain = false;
            }
        }
        const bool shape = plain && loads == 1u && !(writes >> b->ins[b->poll_load].rs & 1u);
        b->polls = shape && b->ins[n - 2u].imm == pc;
        b->ram_polls = shape && b->ins[n - 2u].imm == pc - 8u;
    }
    const auto is_store_kind = [](uint8_t kind) { return kind >= BK_SB && kind <= BK_SW; };
    if (!b->chains_fast && n >= 2u && is_transfer_kind(b->ins[n - 2u].kind) && b->ins[n - 2u].kind <= BK_J &&
        ((b->ins[n - 1u].kind >= BK_NOP && b->ins[n - 1u].kind <= BK_LI) || is_store_kind(b->ins[n - 1u].kind))) {
        // A step charges at most its cycle, a RAM load that and its own cost.
        bool plain = true;
        uint32_t most = 0;
        for (uint32_t k = 0; k + 2u < n; k++) {
            const uint8_t kind = b->ins[k].kind;
            const bool load = kind >= BK_LB && kind <= BK_LW;
            plain &= (kind >= BK_NOP && kind <= BK_LI) || load || is_store_kind(kind);
            most += load ? PSX_LD_CLASS_RAM + 3u : 1u;
        }
        b->loads_fast = b->fast_starts = plain;
        b->charge_max = plain ? most + 2u : 0u;
        // Each load and store notes its ordinal (from 1) for the record of
        // its start; the slot may be a store.
        uint8_t mem = 0;
        for (uint32_t k = 0; plain && k < n; k++)
            if ((b->ins[k].load || is_store_kind(b->ins[k].kind)) && ++mem <= kFxMem) b->fx_ord[k] = mem;
        if (mem > kFxMem) b->fx_misses = kFxMissesMax;
        // Applied, a load or a store goes straight on to the next
        // instruction and the rest to the next through the at_d road only
        // where that is a load (whose step is then its fetch alone): a
        // block where arithmetic not covered by a run goes on to anything
        // else never records.
        for (uint32_t k = 0; plain && k + 2u < n; k++)
            if (!b->ins[k].load && !is_store_kind(b->ins[k].kind) && b->ins[k].go < kGoCovered &&
                !b->ins[k + 1u].load)
                b->fx_misses = kFxMissesMax;
    }
    // The executed-word bits: a block lies in one page, so in at most two
    // neighbouring bitmap words.
    const uint32_t first = phys >> 2, last = first + checked - 1u;
    b->mark_word = phys >> 7;
    const uint64_t span = ((checked >= 64 ? ~0ull : ((1ull << checked) - 1ull))) << (first & 31u);
    b->mark_lo = (uint32_t)span;
    b->mark_hi = (last >> 5) != (first >> 5) ? (uint32_t)(span >> 32) : 0u;
}

// Whether RAM at phys still holds the words block b was decoded from, word
// by word: four at a time, then two, then one. A block lies in one page,
// so reading RAM up to its last word stays inside the buffer.
bool block_words_match_each(const InterpBlock *b, uint32_t phys) {
    const uint8_t *ram = g_psx_bus.ram + phys;
    const uint32_t checked = b->n ? b->n : 1u;
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(b->raw);
    uint64_t diff = 0;
    uint32_t k = 0;
    for (; k + 4u <= checked; k += 4u)
        diff |= (load8(raw + 4u * k) ^ load8(ram + 4u * k)) | (load8(raw + 4u * k + 8u) ^ load8(ram + 4u * k + 8u));
    if (checked & 2u) {
        diff |= load8(raw + 4u * k) ^ load8(ram + 4u * k);
        k += 2u;
    }
    if (checked & 1u) diff |= b->raw[k] ^ load_word_at(phys + 4u * k);
    return diff == 0;
}

// The same, eight words at a time (those past the block's end masked off),
// for a block that allows it; false also when it does not.
#if defined(__SSE2__)
// One bit for each of the eight words at raw and mem that are the same.
inline uint32_t same_words8(const __m128i *raw, const __m128i *mem) {
    const __m128i lo = _mm_cmpeq_epi32(_mm_loadu_si128(raw), _mm_loadu_si128(mem));
    const __m128i hi = _mm_cmpeq_epi32(_mm_loadu_si128(raw + 1), _mm_loadu_si128(mem + 1));
    return (uint32_t)_mm_movemask_ps(_mm_castsi128_ps(lo)) | (uint32_t)_mm_movemask_ps(_mm_castsi128_ps(hi)) << 4;
}
#endif

inline bool block_words_match8(const InterpBlock *b, uint32_t phys) {
#if defined(__SSE2__)
    const __m128i *raw = reinterpret_cast<const __m128i *>(b->raw);
    const __m128i *mem = reinterpret_cast<const __m128i *>(g_psx_bus.ram + phys);
    const uint32_t chunks = b->chunks8;
    if (chunks == 0) return false;
    for (uint32_t k = 1; k < chunks; k++, raw += 2, mem += 2)
        if (same_words8(raw, mem) != 0xFFu) return false;
    return (b->check8 & ~same_words8(raw, mem)) == 0;
#else
    (void)b;
    (void)phys;
    return false;
#endif
}

// The fetch and step of one instruction, as exec_one_fetched makes them.
// What known says is known of the state spares the looks psx_cyc_step
// would make (a load's step is its timing's).
inline __attribute__((always_inline)) void block_step(CPUState *c, const InterpBlock *b, const DecodedInsn &d,
                                                      bool ld_timing, LdKnown &known) {
    const uint32_t pc = d.pc, uses = d.uses;
    // Every fetch of the block seen hitting under the tags as they stand
    // hits again: one test for the block's generation instead of the tag's.
    if (b->icache_gen != g_psx_icache_gen) psx_icache_fetch(c, pc);
    if (d.load && ld_timing) return;
    switch (known) {
    case kLdClean: psx_cyc_charge(1); return;
    case kLdLoaded: {
        // The credit starts, with none running to consume or clear.
        const uint32_t t = c->ld_pending_target;
        psx_cyc_charge(1);
        c->ld_credit[t] = (uint8_t)c->ld_pending_credit;
        c->ld_pending_target = PSX_LD_NONE;
        c->ld_credit_index = (uint8_t)t;
        c->ld_prev_target = (uint8_t)t;
        known = kLdCredited;
        return;
    }
    case kLdCredited: {
        // Only the index's credit to consume or end.
        const uint32_t i = c->ld_credit_index;
        if (c->ld_credit[i])
            c->ld_credit[i]--;
        else
            psx_cyc_charge(1);
        if ((uses & ~1u) >> i & 1u) c->ld_credit[i] = 0;
        c->ld_credit[PSX_LD_NONE] = (uint8_t)c->ld_pending_credit;
        c->ld_prev_target = PSX_LD_NONE;
        if (!c->ld_credit[i]) known = kLdClean;
        return;
    }
    default: break;
    }
    if (c->ld_pending_target == PSX_LD_NONE && !psx_cyc_any_credit(c)) {
        // No credit running and none about to start: the step is its cycle,
        // and the credit index stays where it is.
        psx_cyc_charge(1);
        c->ld_credit[PSX_LD_NONE] = (uint8_t)c->ld_pending_credit;
        c->ld_prev_target = PSX_LD_NONE;
        known = kLdClean;
        return;
    }
    psx_cyc_step(c, uses);
}

// Whether the fetches of n instructions from pc all hit the I-cache.
inline bool fetches_hit(uint32_t pc, uint32_t n) {
    uint32_t miss = 0;
    for (uint32_t j = 0; j < n; j++) miss |= g_psx_icache_tv[((pc >> 2) + j) & (PSX_ICACHE_WORDS - 1u)] ^ (pc + 4u * j);
    return miss == 0;
}

// Of the steps of instructions from to from + steps - 1 of b while a load
// credit of *credit steps runs on register j, the free ones: those up to
// the first that reads j (the read ends the credit) or the credit's end.
// *credit is left as those steps leave it.
inline uint32_t credit_free_steps(const InterpBlock *b, uint32_t j, uint32_t from, uint32_t steps, uint32_t *credit) {
    uint32_t reads = j < 32u ? b->reads[j] >> from : 0u;
    if (steps < 32u) reads &= (1u << steps) - 1u;
    const uint32_t first = reads ? (uint32_t)__builtin_ctz(reads) : ~0u;
    if (first < *credit) {
        *credit = 0;
        return first + 1u;
    }
    const uint32_t free = *credit < steps ? *credit : steps;
    *credit -= free;
    return free;
}

// The steps of the run of n instructions starting at instruction s of b
// while a load credit runs or is about to start, as the steps one by one
// make them: the first starts a credit about to (and is then made as
// psx_cyc_step makes it), the others are free while the credit lasts, and
// the first to read the credited register ends it. The credits of the
// other registers the run reads are cleared at its end. The batch takes
// the charge.
__attribute__((noinline)) void run_credit_steps(CPUState *c, const InterpBlock *b, uint32_t s, uint32_t n,
                                                uint32_t all, uint32_t rest) {
    uint32_t k = 0, charged = 0;
    if (c->ld_pending_target != PSX_LD_NONE) {
        const uint32_t i = c->ld_credit_index, t = c->ld_pending_target;
        if (c->ld_credit[i])
            c->ld_credit[i]--;
        else
            charged = 1;
        psx_cyc_clear_uses(c, b->uses[s] & ~1u);
        c->ld_credit[t] = (uint8_t)c->ld_pending_credit;
        c->ld_pending_target = PSX_LD_NONE;
        c->ld_credit_index = (uint8_t)((t & 31u) | i);
        all = rest;
        k = 1;
    }
    const uint32_t j = c->ld_credit_index, steps = n - k;
    uint32_t credit = c->ld_credit[j], free = 0;
    if (credit) {
        free = credit_free_steps(b, j, s + k, steps, &credit);
        c->ld_credit[j] = (uint8_t)credit;
    }
    g_psx_clock.batch += charged + steps - free;
    psx_cyc_clear_uses(c, all & ~1u);
}

// Whether the fetches of the run starting at instruction d of b all hit.
// Once every fetch of the block was seen hitting, that holds until a tag
// changes.
inline bool run_fetches_hit(InterpBlock *b, const DecodedInsn &d) {
    if (b->icache_gen == g_psx_icache_gen) [[likely]]
        return true;
    if (fetches_hit(b->pc, b->n)) {
        b->icache_gen = g_psx_icache_gen;
        return true;
    }
    return fetches_hit(d.pc, d.run);
}

// The steps of a run of n with no load credit anywhere and every fetch
// hitting, made at once: into the batch while it has room, else committing
// it in place when that is all the steps one by one would do. 1 when made.
inline bool clean_steps_charged(uint32_t n) {
    if ((uint64_t)g_psx_clock.batch + n < g_psx_clock.batch_limit) [[likely]] {
        g_psx_clock.batch += n;
        return true;
    }
    return psx_cyc_charge_steps_committing(n) != 0;
}

// block_run for a run whose steps no longer fit the batch: with no load
// credit anywhere they are charged at once when all they would do is
// commit the batch short of the deadline.
__attribute__((noinline)) bool block_run_committing(InterpBlock *b, const DecodedInsn &d, LdKnown known) {
    return known == kLdClean && run_fetches_hit(b, d) && psx_cyc_charge_steps_committing(d.run) != 0;
}

// The fetches and steps of the run starting at instruction d of b, made at
// once when that gives what the steps one by one give: every fetch hits and
// the charges all join the batch. 1 when made.
inline __attribute__((always_inline)) bool block_run(CPUState *c, InterpBlock *b, const DecodedInsn &d,
                                                     LdKnown &known) {
    const uint32_t n = d.run;
    if ((uint64_t)g_psx_clock.batch + n >= g_psx_clock.batch_limit) [[unlikely]]
        return block_run_committing(b, d, known);
    if (!run_fetches_hit(b, d)) return false;
    if (known == kLdClean) {
        // The open road below, with nothing to clear or set.
        g_psx_clock.batch += n;
        return true;
    }
    if (known != kLdUnknown) {
        // run_credit_steps with nothing to clear: the credit runs on one
        // register alone, the loaded one once its first step starts it
        // (the index at 0 finds no credit).
        const uint32_t s = (uint32_t)(&d - b->ins), k = known == kLdLoaded ? 1u : 0u;
        if (k) {
            const uint32_t t = c->ld_pending_target;
            c->ld_credit[t] = (uint8_t)c->ld_pending_credit;
            c->ld_pending_target = PSX_LD_NONE;
            c->ld_credit_index = (uint8_t)t;
        }
        const uint32_t j = c->ld_credit_index;
        uint32_t credit = c->ld_credit[j];
        const uint32_t free = credit_free_steps(b, j, s + k, n - k, &credit);
        c->ld_credit[j] = (uint8_t)credit;
        g_psx_clock.batch += n - free;
        c->ld_credit[PSX_LD_NONE] = (uint8_t)c->ld_pending_credit;
        c->ld_prev_target = PSX_LD_NONE;
        known = credit ? kLdCredited : kLdClean;
        return true;
    }
    // The masks are known only now: their credits are cleared bit by bit.
    if ((c->ld_pending_target != PSX_LD_NONE) | (c->ld_credit[c->ld_credit_index] != 0)) {
        const uint32_t s = (uint32_t)(&d - b->ins);
        run_credit_steps(c, b, s, n, b->run_all[s], b->run_rest[s]);
    } else {
        g_psx_clock.batch += n;
        if (psx_cyc_any_credit(c))
            psx_cyc_clear_uses(c, b->run_all[&d - b->ins] & ~1u);
        else
            known = kLdClean;
    }
    c->ld_credit[PSX_LD_NONE] = (uint8_t)c->ld_pending_credit;
    c->ld_prev_target = PSX_LD_NONE;
    return true;
}

// Whether pre-decoded blocks may run at all: no optional hook asks about
// single instructions and no load is pending on the per-instruction road.
inline bool blocks_open() {
    return !(s_it.ld_pend_armed | g_psx_mod_counts.instruction_hooks | g_psx_mod_counts.immediate_live | (uint32_t)g_ls.replay_active |
             g_pgxp_active);
}


inline void chain_epoch_moves() {
    s_it.chain_epoch++;
    s_it.chain_deadline = g_psx_clock.next_service_cycle;
}

// Whether block b, found for its PC with its words unchanged, runs as it
// is: it has instructions and was seen marked executed since the last
// forget.
inline bool block_ready(const InterpBlock *b) {
    return b->n != 0 && b->marked && b->marked_forgets == s_it.code_forgets;
}

// Whether a run goes on at transfer target t, after instructions outside
// delay slots, without the dispatch loop: every check the loop makes there
// would let it (no call bail, RFE escape or attention word, a quiet
// interrupt check, t within the page the run chains in and not the return
// address, no native runner live, no debug poll or guard due). The
// chain's page is ~0u unless the run may chain, so t is not 0 here.
inline bool chain_goes_on(const InterpChain *ch, uint32_t t, uint32_t after) {
    if (g_psx_exec.call_bail | g_psx_exc.rfe_escape_pending | g_psx_exc.attention | g_interp.unsupported_seen) return false;
    if (dirty_ram_native_runner_live()) return false;
    return (t >> 12) == ch->chain_page && t != ch->ret && (after & 4095u) != 0 && after < PSX_DIRTY_INSN_GUARD &&
           psx_irq_check_would_be_quiet_lowered();
}

// Whether one_run block b, just run whole with its fetches and steps made
// at once after the chain test let it go round, goes round again at
// instructions outside delay slots: what that test looked at stands but
// for the instruction count and the poll period (the quiet check also
// finds the batch short of the deadline), and no load credit is left to
// consume. A round whose first steps were still made one by one may have
// serviced the devices (which moves the deadline): an interrupt raised
// there is the chain test's to see.
inline bool loop_goes_round(const CPUState *c, const InterpBlock *b, uint32_t after) {
    return c->ld_credit[c->ld_credit_index] == 0 && g_psx_clock.next_service_cycle == s_it.chain_deadline &&
           (after & 4095u) != 0 && after + b->n <= PSX_DIRTY_INSN_GUARD && psx_irq_check_would_be_quiet_lowered();
}

// A fast chain: blocks that chain fast going from one to the next. Such
// a block stores nothing, calls nothing and services no device, so of
// what the chain test looks at only the instruction count, the poll count
// and guest time move, each by the blocks' own steps: the test at a
// transfer is the count against a stop worked out when the chain starts,
// a budget of quiet checks and the deadline, and what those quiet checks
// count is added when the chain ends.
struct FastChain {
    uint32_t from, after; // the chain's instruction count (InterpChain::n) where this one started, and now
    // A block must end below it: the next multiple of 4096, or one past the
    // guard, or the count where the quiet checks left would run out first.
    uint32_t stop;
    uint32_t polls, polls0; // quiet checks left before the one that polls, and at the start
    uint32_t gap; // the longest gap between its checks: its longest block
    InterpBlock *start; // where it started
    // While run_block spins a block round its own start: spin - 1 more
    // rounds may go round with no test but the transfer's, of spin_from - 1
    // allowed when the spin started (fast_rounds_ahead).
    uint32_t spin, spin_from;
};

// A fast chain that ends at its first transfer costs more than it saves:
// a block where that happened this many times running starts none.
constexpr uint8_t kFastMissesMax = 4;

// The fetches and steps of chains_fast block b made at once, its fetches
// seen hitting: 1 when made.
inline bool fast_run_charged(const InterpBlock *b) {
    return b->icache_gen == g_psx_icache_gen && clean_steps_charged(b->n);
}

// Whether fast chain f goes on into a block of n instructions entered at
// instruction count after, as far as the chain test is concerned. Its
// deadline test needs no look: a chain starts only with the batch's limit
// short of the deadline (count plus limit at most the deadline), which
// every charge its blocks make keeps (they fill the batch below the limit,
// and a commit short of the deadline sets the limit from the distance
// left), so guest time stays short of the deadline all along. Nor does
// its budget of quiet checks: every transfer takes one and moves the count
// by at least one, and the stop lies no further than that budget ahead.
inline bool fast_chain_lets(const FastChain &f, uint32_t after, uint32_t n) { return after + n < f.stop; }

// The chain gone on past a block of n instructions, the count at after.
inline void fast_chain_took(FastChain &f, uint32_t after, uint32_t n) {
    f.polls--;
    f.after = after;
    if (n > f.gap) f.gap = n;
}

// The chain gone on past a block along a straight road between records,
// whose length leaves the longest gap between checks as it is: such a
// road is made in a chain that just went on past the block it leaves, so
// that chain's gap holds the block's length, and every later chain of the
// epoch starts after that gap was noted (g_interp.pump_max_gap_insns).
// Only a caller sets the noted gap back, between runs, and every run
// moves the epoch.
inline void fast_chain_took_straight(FastChain &f, uint32_t after) {
    f.polls--;
    f.after = after;
}

// Of the rounds a chains_fast block of n instructions going round its own
// start may go on to make in fast chain f, its fetches hitting and no load
// credit left, how many more each pass the chain test as the last one did:
// the count stays below the chain's stop, a quiet check is left for each,
// and their steps only fill and commit the batch short of the deadline.
// Such rounds store nothing, call nothing and service no device, so
// nothing else the test looks at moves between them.
inline uint32_t fast_rounds_ahead(const FastChain &f, uint32_t n) {
    const uint32_t m = n - 1u; // the rounds' count leaves the delay slot out
    if (f.stop <= f.after + n) return 0;
    const uint32_t by_stop = (f.stop - f.after - n - 1u) / m;
    // The steps fill the batch and commit it whole, short of the deadline.
    const uint64_t by_time = psx_cyc_steps_far_room() / n;
    return (uint32_t)std::min<uint64_t>({f.polls, by_stop, by_time});
}

// The counts of k rounds of a block of n instructions made in fast chain f
// with no test between them, each as fast_chain_took and the steps' charge
// leave them.
inline void fast_rounds_made(FastChain &f, uint32_t n, uint32_t k) {
    f.polls -= k;
    f.after += k * (n - 1u);
    if (k && n > f.gap) f.gap = n;
    psx_cyc_charge_steps_far(k * n);
}

// How loads_fast block nb (or a chains_fast one entered with a load credit
// running: both have a charge_max) may run in a fast chain now, its steps
// made as it goes (its fetches hit): kStepsRoom, the batch has room for the most
// they can charge; kStepsCommit, they may commit the batch, but short of
// the deadline (the batch open, so on the plain road), where a commit
// does nothing else: the steps one by one then make what they make on the
// chain test's road. kStepsNo: it may not.
enum : uint8_t { kStepsNo, kStepsRoom, kStepsCommit };
inline uint8_t fast_steps_fit(const InterpBlock *nb) {
    if (nb->charge_max == 0 || nb->icache_gen != g_psx_icache_gen) return kStepsNo;
    const uint64_t most = (uint64_t)g_psx_clock.batch + nb->charge_max;
    if (most < g_psx_clock.batch_limit) [[likely]]
        return kStepsRoom;
    return g_psx_clock.batch_limit != 0 && g_psx_clock.cycle_count + most < g_psx_clock.next_service_cycle ? kStepsCommit : kStepsNo;
}

// Whether a fast chain starts at block nb, which the chain test just let
// the run go on to at instruction count after: nb chains fast (or loads
// fast) and the quiet check just made counted (every later one does, guest
// time having moved on since). With no load credit left a chains_fast nb
// has its steps made here (kChainAtOnce), else they go one by one, with
// room in the batch for them all (kChainStepped), as on a transfer of the
// chain into it.
enum : uint8_t { kChainNo, kChainAtOnce, kChainStepped };
inline uint8_t fast_chain_starts(FastChain &f, InterpBlock *nb, uint32_t after, LdKnown known) {
    if (!nb->fast_starts) return kChainNo;
    const uint64_t last_check = g_psx_exc.last_irq_check_cycle; // ~0: none yet
    // Too few quiet checks left before the one that polls for the chain to
    // pass even its first transfer: none starts (the next ones poll).
    const uint32_t polls = PSX_IRQ_POLL_PERIOD_MASK - (g_psx_exc.irq_quiet_checks & PSX_IRQ_POLL_PERIOD_MASK);
    if (polls < 2u * kBlockMax || g_interp.pump_last_insns != g_interp.insns_run ||
        (last_check > g_psx_clock.cycle_count + g_psx_clock.batch && last_check != ~0ull) ||
        g_psx_clock.cycle_count + g_psx_clock.batch_limit > g_psx_clock.next_service_cycle)
        return kChainNo;
    uint8_t how = kChainAtOnce;
    if (known != kLdClean || !nb->chains_fast) [[unlikely]] {
        if (fast_steps_fit(nb) != kStepsRoom) return kChainNo;
        how = kChainStepped;
    } else if (!fast_run_charged(nb)) {
        return kChainNo;
    }
    // The straight roads between records hold for the tags they were made
    // under, which no chain changes (its fetches all hit): tags changed
    // since the last chain started stand them down.
    if (g_psx_icache_gen != s_it.chain_icache_gen) [[unlikely]] {
        s_it.chain_icache_gen = g_psx_icache_gen;
        s_it.chain_epoch++;
    }
    f.from = f.after = after;
    f.gap = 0;
    s_it.fx_left = nullptr;
    f.start = nb;
    const uint32_t page_end = (after & ~4095u) + 4096u;
    f.stop = std::min(page_end <= PSX_DIRTY_INSN_GUARD ? page_end : PSX_DIRTY_INSN_GUARD + 1u, after + polls);
    f.polls = f.polls0 = polls;
    return how;
}

// The end of fast chain f at block cur: the counts its quiet checks left,
// one at each transfer it made.
inline void fast_chain_ends(const FastChain &f, InterpChain *ch, uint32_t cur) {
    const uint32_t checks = f.polls0 - f.polls;
    if (checks) {
        f.start->fast_misses = 0;
    } else if (++f.start->fast_misses == kFastMissesMax) {
        f.start->fast_starts = false;
    }
    g_interp.insns_run += f.after - f.from + checks; // the delay slots too
    g_interp.pump_count += checks;
    g_psx_exc.irq_quiet_checks += checks;
    g_interp.pump_last_insns = g_interp.insns_run;
    if (f.gap > g_interp.pump_max_gap_insns) g_interp.pump_max_gap_insns = f.gap;
    ch->n = f.after;
    ch->cur = cur;
}


// The counters a round moves by fixed steps, as they stand now.
inline void poll_take_counts(PollState &s, uint32_t after) {
    s.cycle = g_psx_clock.cycle_count;
    s.insns = g_interp.insns_run;
    s.mmio = g_mmio_access_count;
    s.shadow = g_psx_bus.shadow_mmio_hits;
    s.pumps = g_interp.pump_count;
    s.pump_last = g_interp.pump_last_insns;
    s.after = after;
    s.epoch = s_it.chain_epoch;
    s.quiet = g_psx_exc.irq_quiet_checks;
}

// Whether the steady parts of two states are the same.
inline bool poll_steady(const PollState &a, const PollState &b) {
    return a.b == b.b && a.ch == b.ch && a.deadline == b.deadline && a.synced == b.synced &&
           a.icache_gen == b.icache_gen && a.last_check == b.last_check && a.max_gap == b.max_gap &&
           a.batch == b.batch && a.limit == b.limit && a.known == b.known && a.i_stat == b.i_stat &&
           a.i_mask == b.i_mask && a.last_check_pc == b.last_check_pc && ld_bytes_equal(a.ld, b.ld) &&
           std::memcmp(a.gpr, b.gpr, sizeof a.gpr) == 0;
}

// Whether nothing outside the block and the devices' usual answer could
// take a round another road: the bus unobserved, time unscaled and
// plainly batched, the devices the console's, no window or replay open,
// no lockstep or data-shard recording noting accesses.
inline bool poll_roads_plain() {
    return !(g_psx_bus_observed | g_psx_render_pass_active | g_psx_clock.guest_time_frozen | g_psx_clock.in_device_service |
             g_psx_clock.step_conservative | (uint32_t)g_psx_bus_replaying | (uint32_t)g_psx_clock.bb_defer |
             (uint32_t)g_ls.mode | (uint32_t)g_ds_recording) &&
           g_psx_clock.gcs_recip_q16 == PSX_GCS_UNSCALED && !g_psx_clock.local_acc && psx_devices_console_table();
}

// At the transfer of poll block b back to its own start, its checks made
// and passed for a round to come at instruction count *after: makes as
// many further rounds at once as is exact (moving *after past them), and
// notes the state the next round is compared with.
__attribute__((noinline)) void poll_rounds_skipped(CPUState *c, InterpBlock *b, const InterpChain *ch, uint32_t *after,
                                                   LdKnown known) {
    if (!s_it.poll_skip || !poll_roads_plain()) {
        s_it.poll.b = nullptr;
        return;
    }
    const DecodedInsn &ld = b->ins[b->poll_load];
    const uint32_t a = c->gpr[ld.rs] + ld.imm, p = a & 0x1FFFFFFFu;
    const uint32_t width = ld.kind == BK_LW ? 4u : ld.kind >= BK_LH ? 2u : 1u;
    // The interrupt controller's status and mask, each access one a whole
    // register answers (a lagging read leaves both as they are).
    if (a >= 0xC0000000u || p < 0x1F801070u || p > 0x1F801077u || (p & (width - 1u)) ||
        (width == 4u && (p & 3u)) || (width == 2u && (p & 3u) == 3u)) {
        s_it.poll.b = nullptr;
        return;
    }
    PollState now;
    now.b = b;
    now.ch = ch;
    poll_take_counts(now, *after);
    now.deadline = g_psx_clock.next_service_cycle;
    now.synced = psx_devices_get_synced_cycle();
    now.icache_gen = g_psx_icache_gen;
    now.last_check = g_psx_exc.last_irq_check_cycle;
    now.max_gap = g_interp.pump_max_gap_insns;
    now.batch = g_psx_clock.batch;
    now.limit = g_psx_clock.batch_limit;
    now.known = known;
    now.i_stat = g_psx_bus.i_stat;
    now.i_mask = g_psx_bus.i_mask;
    now.last_check_pc = g_psx_exc.last_irq_check_pc;
    now.ld = *ld_bytes(c);
    std::memcpy(now.gpr, c->gpr, sizeof now.gpr);
    const PollState was = s_it.poll;
    s_it.poll = now;
    // The round seen: one whole round of b in this chain (whose count
    // leaves the delay slot out), one load off the RAM road moving the
    // epoch and nothing else, one read, one quiet check.
    const uint64_t dc = now.cycle - was.cycle, dn = b->n;
    const uint32_t da = b->n - 1u;
    if (!poll_steady(was, now) || now.after - was.after != da || now.insns - was.insns != dn ||
        now.epoch - was.epoch != 1u || now.quiet - was.quiet != 1u || now.pumps - was.pumps != 1u ||
        now.mmio - was.mmio != 1u || now.cycle <= was.cycle || dc > PSX_BATCH_MAX)
        return;
    // Every quiet check passes at the time of its round, and each round
    // finds the deadline more than a batch away wherever it charges.
    if (now.last_check != ~0ull && now.last_check >= was.cycle) return;
    const uint64_t t = now.cycle + now.batch, need = 2u * dc + 2u * PSX_BATCH_MAX;
    if (now.deadline <= t || now.deadline - t <= need) return;
    uint64_t rounds = (now.deadline - t - need) / dc;
    // The devices' lag stays within what a lagging read accepts.
    const uint64_t lag_end = now.synced + PSX_DEADLINE_MAX;
    if (lag_end <= t + 2u * dc) return;
    rounds = std::min<uint64_t>(rounds, (lag_end - t - 2u * dc) / dc);
    // The chain's transfers stay off its page end, and each finds the
    // whole block below the guard.
    const uint32_t page_end = (now.after | 4095u) + 1u;
    rounds = std::min<uint64_t>(rounds, (page_end - 1u - now.after) / da);
    if (now.after + b->n > PSX_DIRTY_INSN_GUARD) return;
    rounds = std::min<uint64_t>(rounds, (PSX_DIRTY_INSN_GUARD - b->n - now.after) / da);
    // The periodic poll is not reached: the check at round j counts
    // quiet + 1 + j.
    const uint32_t r = (now.quiet + 1u) & PSX_IRQ_POLL_PERIOD_MASK;
    rounds = std::min<uint64_t>(rounds, PSX_IRQ_POLL_PERIOD_MASK - r);
    if (rounds == 0) return;
    const uint32_t k = (uint32_t)rounds;
    g_psx_clock.cycle_count += rounds * dc;
    g_interp.insns_run += rounds * dn;
    g_mmio_access_count += rounds;
    g_psx_bus.shadow_mmio_hits += rounds * (now.shadow - was.shadow);
    g_interp.pump_count += rounds;
    g_interp.pump_last_insns += rounds * (now.pump_last - was.pump_last);
    g_psx_exc.irq_quiet_checks = now.quiet + k;
    // The link the transfer holds was made under the epoch it had.
    InterpLink &lk = b->link[1];
    const bool linked = lk.epoch == s_it.chain_epoch;
    s_it.chain_epoch += k;
    if (linked) lk.epoch = s_it.chain_epoch;
    *after += k * da;
    s_it.poll_rounds_skipped += rounds;
    poll_take_counts(s_it.poll, *after);
}

// The test that leaves a RAM wait loop at its top, as the wait-loop
// counter's arithmetic names it: the zero-compare kinds in the same order.
static_assert(BK_BNE - BK_BEQ == PSX_GEN_EXIT_NEZ && BK_BLEZ - BK_BEQ == PSX_GEN_EXIT_LEZ &&
              BK_BGTZ - BK_BEQ == PSX_GEN_EXIT_GTZ && BK_BLTZ - BK_BEQ == PSX_GEN_EXIT_LTZ &&
              BK_BGEZ - BK_BEQ == PSX_GEN_EXIT_GEZ && PSX_GEN_EXIT_EQZ == 0);
inline __attribute__((always_inline)) bool zero_branch_taken(uint8_t kind, uint32_t v) {
    return psx_wait_counter_exits(uint32_t(kind - BK_BEQ), v);
}
inline uint64_t counter_rounds_untaken(uint8_t kind, uint32_t v, uint32_t step, uint64_t max) {
    return psx_wait_counter_rounds(uint32_t(kind - BK_BEQ), v, step, max);
}

// The counter of a RAM wait loop: body b's branch goes back to top, a
// block of a branch comparing one register with zero whose fall-through
// is b. One addiu of that register to itself moves it each round, and no
// other instruction of the two touches it. rc 0: not such a loop.
struct RamPollCounter {
    uint32_t rc, top_step, body_step;
};
RamPollCounter ram_poll_counter(const InterpBlock *top, const InterpBlock *b) {
    RamPollCounter k = {0, 0, 0};
    if (top->n != 2u || !top->chains_fast || top->pc + 8u != b->pc || b->ins[b->n - 2u].imm != top->pc) return k;
    const DecodedInsn &br = top->ins[0];
    uint32_t rc;
    if (br.kind == BK_BEQ || br.kind == BK_BNE) {
        if ((br.rs == 0) == (br.rt == 0)) return k;
        rc = br.rs | br.rt;
    } else if (br.kind >= BK_BLEZ && br.kind <= BK_BGEZ && br.rs != 0) {
        rc = br.rs;
    } else {
        return k;
    }
    uint32_t adds = 0;
    const auto step_of = [&](const DecodedInsn &d, uint32_t *step) {
        if (!(d.uses >> rc & 1u)) return true;
        if (d.kind != BK_ADDIU || d.rs != rc || d.rt != rc) return false;
        *step = d.imm;
        adds++;
        return true;
    };
    if (!step_of(top->ins[1], &k.top_step)) return k;
    for (uint32_t j = 0; j < b->n; j++)
        if (!step_of(b->ins[j], &k.body_step)) return k;
    if (adds == 1u) k.rc = rc;
    return k;
}

// What a RAM wait loop's round compares, as it stands now.
inline void ram_poll_take(RamPollState &s, CPUState *c, const InterpBlock *b, const FastChain &fc) {
    s.b = b;
    s.steady = false;
    s.start = fc.start;
    s.time = g_psx_clock.cycle_count + g_psx_clock.batch;
    s.insns = g_interp.insns_run;
    s.from = fc.from;
    s.after = fc.after;
    s.polls = fc.polls;
    s.epoch = s_it.chain_epoch;
    s.pend[0] = s_it.ld_pend_armed;
    s.pend[1] = s_it.ld_pend_age;
    s.pend[2] = s_it.ld_pend_rt;
    s.pend[3] = s_it.ld_pend_val;
    s.ld = *ld_bytes(c);
    std::memcpy(s.gpr, c->gpr, sizeof s.gpr);
}

// The steps of RAM wait-loop body b, entered with no load credit, as a
// fast chain makes them one by one where they may commit the batch: a run
// made at once where block_run makes it, else each instruction's step and
// the load's timing. Only guest time and the load-delay state move; the
// instructions' values are the caller's.
void ram_poll_body_stepped(CPUState *c, InterpBlock *b, LdKnown &known) {
    for (uint32_t k = 0; k < b->n; k++) {
        const DecodedInsn &d = b->ins[k];
        if (d.run && block_run(c, b, d, known)) {
            k += d.run - 1u;
            continue;
        }
        block_step(c, b, d, true, known);
        if (d.load) ram_load_timing(c, d.rt, d.uses, &known);
    }
}

// The record a fast chain entering b with load-delay state st and no
// record just applied or made applies (null: it records anew), for the
// stepped entry and the RAM wait loop's rounds alike.
inline FxRecord *fx_record_found(InterpBlock *b, const LdBytes &st) {
    if (b->fx[0].ready && ld_bytes_equal(st, b->fx[0].in)) return &b->fx[0];
    if (b->fx[1].ready && ld_bytes_equal(st, b->fx[1].in)) return &b->fx[1];
    return nullptr;
}

// Notes, while record fr is made, the cost of the load at d whose start
// is its k-th memory access, with the load-delay state as c and known
// hold before its timing: as ram_load_timing charges it, the step's cycle
// (none while a credit runs) and then the load's own. A record charging
// 64 cycles or more never commits (fx_commit_opens): past that, nothing.
inline void fx_cost_noted(FxRecord *fr, uint32_t k, const CPUState *c, const DecodedInsn *d, LdKnown known) {
    if (!d->load) return;
    const uint32_t from = fr->pre_charge[k] + (c->ld_credit[c->ld_credit_index] ? 0u : 1u);
    const bool none_pending = known == kLdClean || known == kLdCredited || c->ld_pending_target == PSX_LD_NONE;
    const uint32_t to = from + PSX_LD_CLASS_RAM + (none_pending ? 2u : 0u);
    if (to >= 64u) return;
    fr->cost_inside |= ((1ull << to) - 1u) & ~((2ull << from) - 1u);
    fr->cost_ends |= 1ull << to;
}

// Record h, whose charge does not fit the batch, entered with the commit
// its steps one by one would make there: the one charge that reaches the
// limit commits the batch with itself (landing at the limit, or at the end
// of a load's cost that crosses it) and the rest join the next batch, under
// the limit set from the distance left to the deadline. Only where that
// commit lands short of the deadline and the rest stay under that limit
// (so it does nothing but commit), with the batch holding cycles (an empty
// one is left to the steps, whose commit then depends on its limit), on
// the plain road: a limit of at most a batch (the clock's other roads,
// scaled time, replay, stepping device by device and an accumulator, keep
// it at 0, and a deferred block's is open) and no device service running.
// The batch is left short of the charge by what the commit took, so the
// charge added at the record's end leaves what the steps leave; what a
// record left part way needs is noted (fx_charged_part_way). 1 when so
// entered, else nothing changed.
__attribute__((noinline)) bool fx_commit_opens(const FxRecord *h) {
    const uint32_t b = g_psx_clock.batch, limit = g_psx_clock.batch_limit;
    if (b == 0 || b >= limit || limit > PSX_BATCH_MAX || h->charge >= 64u || g_psx_clock.in_device_service)
        return false;
    const uint32_t t = limit - b; // where the charges reach the limit, at most the charge
    const uint32_t x = h->cost_inside >> t & 1u ? t + (uint32_t)__builtin_ctzll(h->cost_ends >> t) : t;
    if (!psx_cyc_commit_short_of_deadline(g_psx_clock.cycle_count + b + x, h->charge - x)) return false;
    s_it.fx_commit = {b, limit, b + x};
    g_psx_clock.batch -= h->charge;
    return true;
}

// A record left part way, p cycles of its charge past its start: guest
// time as its steps one by one leave it there. One entered with its
// commit made (the batch then stands at or above its limit, which never
// happens otherwise) has the commit taken back if they had not reached it.
__attribute__((noinline)) void fx_charged_part_way(uint32_t p) {
    const auto &m = s_it.fx_commit;
    if (g_psx_clock.batch < g_psx_clock.batch_limit || m.batch + p >= m.committed) {
        g_psx_clock.batch += p;
        return;
    }
    g_psx_clock.cycle_count -= m.committed;
    g_psx_clock.batch = m.batch + p;
    g_psx_clock.batch_limit = m.limit;
}

// In fast chain fc, at RAM wait-loop body b's transfer back to its top,
// its recorded effect fr just applied: once a round is seen to have left
// everything but the counter as the round before left it, with the
// chain's counts and guest time moved by one round's steps and nothing
// else between, every further round reads the same RAM word and does the
// same: between device events nothing writes RAM (a DMA transfer moves
// only in a device service, and none is in flight), and the chain runs
// short of the deadline. Those rounds are made here, each with the
// chain's own tests of its two transfers (page end, guard, periodic poll,
// the batch's room and commit short of the deadline) and the counter's
// test at the top, stopping before the first that would take another
// road, with only the counter, the batch and the chain's counts moved.
__attribute__((noinline)) void ram_poll_rounds_skipped(CPUState *c, InterpBlock *b, const FxRecord *fr, FastChain &fc,
                                                       LdKnown known, uint8_t fx_misses_max) {
    if (!s_it.poll_skip || !poll_roads_plain() || !dma_steps_idle()) {
        s_it.ram_poll.b = nullptr;
        return;
    }
    const InterpLink &back = b->link[1];
    if (back.epoch != s_it.chain_epoch || !back.block) return;
    InterpBlock *const top = back.block;
    const RamPollCounter k = ram_poll_counter(top, b);
    if (k.rc == 0) {
        b->ram_polls = false; // never one: no more looks until decoded anew
        return;
    }
    // The state seen in this chain (nothing but the chain's own blocks ran
    // since: its instruction count is added only at its end), everything
    // but the counter as it is now. Seen one round before, that round left
    // it as it found it; so did a round seen so before in this chain.
    RamPollState &was = s_it.ram_poll;
    const uint32_t da = top->n - 1u + b->n - 1u, step = k.top_step + k.body_step;
    const uint64_t time = g_psx_clock.cycle_count + g_psx_clock.batch;
    const uint32_t pend[4] = {s_it.ld_pend_armed, s_it.ld_pend_age, s_it.ld_pend_rt, s_it.ld_pend_val};
    uint32_t v = c->gpr[k.rc];
    bool same = was.b == b && was.start == fc.start && was.from == fc.from && was.insns == g_interp.insns_run &&
                was.epoch == s_it.chain_epoch && std::memcmp(was.pend, pend, sizeof pend) == 0 &&
                ld_bytes_equal(was.ld, *ld_bytes(c));
    if (same && !was.steady)
        same = fc.after - was.after == da && was.polls - fc.polls == 2u && time - was.time == top->n + fr->charge &&
               was.gpr[k.rc] + step == v;
    if (same) {
        was.gpr[k.rc] = v;
        same = std::memcmp(was.gpr, c->gpr, sizeof was.gpr) == 0;
    }
    if (!same) {
        ram_poll_take(was, c, b, fc);
        return;
    }
    was.steady = true;
    was.after = fc.after;
    was.polls = fc.polls;
    was.time = time;
    // Each round finds the same roads: the top made at once with no load
    // credit, its link to the body, the body's record found as the one it
    // left and applied.
    const InterpLink &down = top->link[0];
    if (known != kLdClean || !fr->fixed || s_it.fx_left != b || b->fx_left != fr || b->fx_misses >= fx_misses_max ||
        down.epoch != s_it.chain_epoch || down.block != b || fr->then_epoch[1] == s_it.chain_epoch)
        return;
    uint64_t rounds = 0;
    bool stepped = false; // the last round's body stepped one by one
    // Where the last body stepped left the rounds (rounds 0: none yet).
    struct {
        uint64_t rounds, time;
        uint32_t batch, limit;
    } mark = {0, 0, 0, 0};
    const uint32_t round_charge = top->n + fr->charge;
    const uint8_t kind = top->ins[0].kind;
    for (;;) {
        // The rounds ahead whose charges all join the batch, both
        // transfers inside the chain's stop and polls, their fetches
        // hitting: the body's room test, the stricter, passes for each
        // while the batch grows by a round's charge. The round that
        // commits the batch goes on below.
        const uint32_t first = g_psx_clock.batch + top->n + b->charge_max;
        const uint32_t last_after = fc.after + b->n - 1u + top->n - 1u + b->n;
        if (first < g_psx_clock.batch_limit && last_after < fc.stop && b->charge_max != 0 &&
            top->icache_gen == g_psx_icache_gen && b->icache_gen == g_psx_icache_gen) {
            uint32_t ahead = std::min({(g_psx_clock.batch_limit - 1u - first) / round_charge + 1u,
                                       (fc.stop - 1u - last_after) / da + 1u, fc.polls / 2u});
            const uint32_t j = (uint32_t)counter_rounds_untaken(kind, v, step, ahead);
            if (j) {
                stepped = false;
                fast_chain_took(fc, fc.after + b->n - 1u, b->n);
                fast_chain_took(fc, fc.after + top->n - 1u, top->n);
                fc.after += (j - 1u) * da;
                fc.polls -= 2u * (j - 1u);
                g_psx_clock.batch += j * round_charge;
                v += j * step;
                rounds += j;
            }
            if (j < ahead) break;
        }
        const uint64_t cycle = g_psx_clock.cycle_count;
        const uint32_t batch = g_psx_clock.batch, limit = g_psx_clock.batch_limit;
        const FastChain f = fc;
        uint32_t after = fc.after + b->n - 1u;
        if (!fast_chain_lets(fc, after, top->n) || !fast_run_charged(top)) break;
        fast_chain_took(fc, after, b->n);
        after = fc.after + top->n - 1u;
        uint8_t fit = kStepsNo;
        if (!zero_branch_taken(kind, v) && fast_chain_lets(fc, after, b->n)) fit = fast_steps_fit(b);
        // Where the body's steps may commit the batch, they go one by one
        // as the chain makes them; the next round finds the record again
        // where they leave the load-delay state as it applies.
        if (fit == kStepsRoom) {
            g_psx_clock.batch += fr->charge;
        } else if (fit == kStepsCommit) {
            const LdBytes ld = *ld_bytes(c);
            LdKnown kn = kLdClean;
            ram_poll_body_stepped(c, b, kn);
            if (kn != kLdClean || fx_record_found(b, *ld_bytes(c)) != fr) {
                *ld_bytes(c) = ld;
                fit = kStepsNo;
            }
        }
        if (fit == kStepsNo) {
            g_psx_clock.cycle_count = cycle;
            g_psx_clock.batch = batch;
            g_psx_clock.batch_limit = limit;
            fc = f;
            break;
        }
        stepped = fit == kStepsCommit;
        fast_chain_took(fc, after, top->n);
        v += step;
        rounds++;
        if (!stepped) continue;
        // A body stepped that leaves the batch and its limit as the one
        // stepped before left them ends a period: the rounds since then
        // start from the same state but for guest time, the counter and
        // the chain's counts, and each period after them does the same
        // while it stays as far from the roads that differ. Those periods
        // are made in one sum: every commit in them lands more than a
        // batch short of the deadline (so each limit is a whole batch),
        // both transfers of their last round are inside the chain's stop
        // and polls, and the counter's test lets each of their rounds go
        // round.
        const uint64_t t = g_psx_clock.cycle_count + g_psx_clock.batch;
        if (mark.rounds && g_psx_clock.batch == mark.batch && g_psx_clock.batch_limit == mark.limit) {
            const uint64_t p = rounds - mark.rounds, dt = t - mark.time;
            const uint64_t due = g_psx_clock.next_service_cycle, margin = 2u * PSX_BATCH_MAX + top->n + b->charge_max;
            const uint64_t need = (uint64_t)fc.after + b->n + 1u;
            uint64_t m = due > t + margin ? (due - t - margin) / dt : 0;
            m = fc.stop >= need ? std::min(m, (fc.stop - need) / (p * da)) : 0;
            m = std::min(m, fc.polls / (2u * p));
            m = counter_rounds_untaken(kind, v, step, m * p) / p;
            g_psx_clock.cycle_count += m * dt;
            fc.after += (uint32_t)(m * p * da);
            fc.polls -= (uint32_t)(2u * m * p);
            v += (uint32_t)(m * p) * step;
            rounds += m * p;
        }
        mark = {rounds, g_psx_clock.cycle_count + g_psx_clock.batch, g_psx_clock.batch, g_psx_clock.batch_limit};
    }
    if (rounds == 0) return;
    // A body stepped last leaves no record applied for the next to find.
    if (stepped) s_it.fx_left = nullptr;
    c->gpr[k.rc] = v;
    s_it.poll_rounds_skipped += rounds;
    was.gpr[k.rc] = v;
    was.after = fc.after;
    was.polls = fc.polls;
    was.time = g_psx_clock.cycle_count + g_psx_clock.batch;
}

// Runs block b: the instructions jump straight from one to the next
// through a table of labels by kind. kMark: its executed-word bits still
// need setting; kCut: limit may end it before its last instruction.
//
// Where a run's fetches and steps were made at once (d below covered),
// the instructions before its last are register arithmetic: nothing between
// them can store, call out or service a device, so the forget check and
// the step are made only at the others. A delay slot is a block's last
// instruction, so the end test is also where its transfer resumes.
template <bool kMark, bool kCut>
int run_block(CPUState *c, InterpBlock *b, uint32_t limit, uint32_t *next, uint32_t *done, InterpChain *ch) {
    // In BlockKind's order, three times: an instruction dispatched by its
    // kind ends at the next one's step; one dispatched by kind +
    // kGoCovered (a covered instruction not the last of its run) goes
    // straight on to the next, covered too; a delay slot dispatched by
    // kind + kGoSlot goes straight back to its transfer. Only register
    // arithmetic has the third form; a transfer's second form knows its slot
    // covered by the same run. The fourth, kind + kGoRound, is the slot of
    // a block going round its own start (InterpBlock::rounds), which looks
    // for a spin first.
    static const void *const kAt[] = {
        &&op_generic,   &&op_generic,  &&op_mfhi,   &&op_mflo,   &&op_mult,  &&op_multu,   // SLOW, GENERIC, multiply unit
        &&op_nop,
        &&op_sll,       &&op_srl,      &&op_sra,    &&op_sllv,   &&op_srlv,  &&op_srav,    //
        &&op_addu,      &&op_subu,     &&op_and,    &&op_or,     &&op_xor,   &&op_nor,     &&op_slt, &&op_sltu,
        &&op_addiu,     &&op_slti,     &&op_sltiu,  &&op_andi,   &&op_ori,   &&op_xori,    &&op_li,
        &&op_lb,        &&op_lbu,      &&op_lh,     &&op_lhu,    &&op_lw,
        &&op_sb,        &&op_sh,       &&op_sw,
        &&op_beq,       &&op_bne,      &&op_blez,   &&op_bgtz,   &&op_bltz,  &&op_bgez,    &&op_bltzal, &&op_bgezal,
        &&op_j,         &&op_jal,      &&op_jr,     &&op_jalr,
        &&op_generic_c, &&op_generic_c, &&op_mfhi,  &&op_mflo,   &&op_mult,  &&op_multu,
        &&op_nop_c,
        &&op_sll_c,     &&op_srl_c,    &&op_sra_c,  &&op_sllv_c, &&op_srlv_c, &&op_srav_c,
        &&op_addu_c,    &&op_subu_c,   &&op_and_c,  &&op_or_c,   &&op_xor_c, &&op_nor_c,   &&op_slt_c, &&op_sltu_c,
        &&op_addiu_c,   &&op_slti_c,   &&op_sltiu_c, &&op_andi_c, &&op_ori_c, &&op_xori_c, &&op_li_c,
        &&op_lb,        &&op_lbu,      &&op_lh,     &&op_lhu,    &&op_lw,
        &&op_sb,        &&op_sh,       &&op_sw,
        &&op_beq_c,     &&op_bne_c,    &&op_blez_c, &&op_bgtz_c, &&op_bltz_c, &&op_bgez_c, &&op_bltzal_c, &&op_bgezal_c,
        &&op_j_c,       &&op_jal_c,    &&op_jr_c,   &&op_jalr_c,
        &&op_generic,   &&op_generic,  &&op_mfhi,   &&op_mflo,   &&op_mult,  &&op_multu,
        &&op_nop_s,
        &&op_sll_s,     &&op_srl_s,    &&op_sra_s,  &&op_sllv_s, &&op_srlv_s, &&op_srav_s,
        &&op_addu_s,    &&op_subu_s,   &&op_and_s,  &&op_or_s,   &&op_xor_s, &&op_nor_s,   &&op_slt_s, &&op_sltu_s,
        &&op_addiu_s,   &&op_slti_s,   &&op_sltiu_s, &&op_andi_s, &&op_ori_s, &&op_xori_s, &&op_li_s,
        &&op_lb,        &&op_lbu,      &&op_lh,     &&op_lhu,    &&op_lw,
        &&op_sb,        &&op_sh,       &&op_sw,
        &&op_beq,       &&op_bne,      &&op_blez,   &&op_bgtz,   &&op_bltz,  &&op_bgez,    &&op_bltzal, &&op_bgezal,
        &&op_j,         &&op_jal,      &&op_jr,     &&op_jalr,
        &&op_generic,   &&op_generic,  &&op_mfhi,   &&op_mflo,   &&op_mult,  &&op_multu,
        &&op_nop_r,
        &&op_sll_r,     &&op_srl_r,    &&op_sra_r,  &&op_sllv_r, &&op_srlv_r, &&op_srav_r,
        &&op_addu_r,    &&op_subu_r,   &&op_and_r,  &&op_or_r,   &&op_xor_r, &&op_nor_r,   &&op_slt_r, &&op_sltu_r,
        &&op_addiu_r,   &&op_slti_r,   &&op_sltiu_r, &&op_andi_r, &&op_ori_r, &&op_xori_r, &&op_li_r,
        &&op_lb,        &&op_lbu,      &&op_lh,     &&op_lhu,    &&op_lw,
        &&op_sb,        &&op_sh,       &&op_sw,
        &&op_beq,       &&op_bne,      &&op_blez,   &&op_bgtz,   &&op_bltz,  &&op_bgez,    &&op_bltzal, &&op_bgezal,
        &&op_j,         &&op_jal,      &&op_jr,     &&op_jalr,
    };
    static_assert(sizeof kAt / sizeof kAt[0] == 4u * kGoCovered);
    // The whole-block road dispatches by go through the label the
    // instruction holds, one load fewer.
    constexpr bool kWhole = !kMark && !kCut;
    if constexpr (kWhole) {
        if (!c) [[unlikely]] {
            s_it.whole_block_at = kAt;
            return 0;
        }
    }
#define QV_GO(d) goto *(kWhole ? (d)->at : kAt[(d)->go])
    uint32_t *r = c->gpr;
    const bool ld_timing = load_delay_timing_on();
    // Blocks record effects only with the load-delay model on: below this,
    // a block's miss count lets it apply or make one (one test for both).
    const uint8_t fx_misses_max = ld_timing ? kFxMissesMax : 0u;
    // The chain test let the run go on at block b, which is one run: a
    // transfer of b back to its own start has the target the test let
    // through, and while b's rounds stay pure they need no new test.
    bool looping = false;
    // A call never goes on to another block: these stay false there.
    bool call = false, is_jal = false;
    // Instructions before the transfer that its exit counts.
    uint32_t uncounted = 0;
    // What block_run's and block_step's first looks would find of the
    // load-delay state: only what the blocks do moves it, also between
    // chained blocks.
    LdKnown known = ch ? (LdKnown)ch->known : kLdUnknown;
    // While fast, the run is in a fast chain.
    bool fast = false;
    // In a loads_fast block of the fast chain: kFxApply, its recorded
    // effect is made at its end, its steps and load timings skipped;
    // kFxRecord, its steps are made one by one and recorded (from the batch
    // at fx_batch). One test at each load.
    // kFxSpin: a chains_fast block going round its own start in the fast
    // chain, its next rounds tested at the transfer alone (spin below).
    enum : uint8_t { kFxNone, kFxRecord, kFxApply, kFxSpin };
    uint8_t fx = kFxNone;
    uint32_t fx_batch = 0;
    FxRecord *fr = nullptr; // the record applied or being made
    FastChain fc{};
    uint32_t forgets, n, target;
    // A run may cover the instructions up to end (a transfer's slot
    // belongs to this block even when the limit falls right after it).
    // Instructions below covered had their fetch and step made by a run.
    const DecodedInsn *ins, *end, *last, *covered, *d;
    // Set by the block's transfer, which every road reading it ran; a
    // block entered on a fast chain reads the one that led there.
    bool taken = true, in_slot;
enter:
    forgets = s_it.code_forgets;
    n = kCut && limit < b->n ? limit : b->n;
    ins = b->ins;
    end = ins + (kCut && n < b->n && is_transfer_kind(ins[n - 1].kind) ? n + 1 : n);
    last = ins + n;
    covered = d = ins;
    in_slot = false;
    target = 0;
    goto at_d;

    // A block of the fast chain: it runs whole, its steps made already
    // (chains_fast) or made as it goes (loads_fast).
fast_enter:
    n = b->n;
    ins = d = b->ins;
    end = last = ins + n;
    in_slot = false;
    covered = last;
    QV_GO(d);

    // A loads_fast block of the fast chain (which is not one run), or a
    // chains_fast one entered with a load credit running: its steps are
    // made as it goes. Entered at fast_step_plain, it keeps them one by one
    // without a record.
#define QV_STEP_ENTER()                                                                                                \
    do {                                                                                                               \
        n = b->n;                                                                                                      \
        ins = d = covered = b->ins;                                                                                    \
        end = last = ins + n;                                                                                          \
        in_slot = false;                                                                                               \
        looping = false;                                                                                               \
    } while (0)
fast_step_enter:
    QV_STEP_ENTER();
    if (b->fx_misses < fx_misses_max) {
        // The state is the one the last record applied or made left: the
        // record it led to last time, when that one stands, is found
        // without a look (a block that leaves the state it needs, entered
        // again with nothing between that moved it, finds its own).
        const LdBytes &st = *ld_bytes(c);
        fr = nullptr;
        FxRecord *from = nullptr;
        const InterpBlock *const left = s_it.fx_left;
        if (left) {
            from = left->fx_left;
            FxRecord *const h = from->then[taken];
            if ((uintptr_t)h - (uintptr_t)b->fx < sizeof b->fx && h->serial == from->then_serial[taken]) fr = h;
        }
        if (!fr) {
            fr = fx_record_found(b, st);
            if (fr && from) {
                from->then[taken] = fr;
                from->then_serial[taken] = fr->serial;
            }
        }
        if (fr && from) {
            // The road straight from the left block to this record, where
            // that block's transfer leads here on its link and the
            // record's known state would take this one there.
            const InterpLink &lk = left->link[taken];
            const bool direct = lk.block == b && lk.epoch == s_it.chain_epoch && !(taken && left->rounds) &&
                                !(b->chains_fast && from->known == kLdClean);
            from->then_block[taken] = b;
            from->then_epoch[taken] = direct ? s_it.chain_epoch : s_it.chain_epoch - 1u;
        }
        if (fr) {
            fx = kFxApply;
            b->fx_misses = 0;
            covered = last;
            QV_GO(d);
        }
        // A record is made anew where the state matches neither; the one
        // it takes the place of (in turn) stands no more, nor does any
        // direct road into the block (the epoch moves).
        b->fx_misses++;
        s_it.chain_epoch++;
        fx = kFxRecord;
        fx_batch = g_psx_clock.batch;
        fr = &b->fx[b->fx_next];
        b->fx_next ^= 1u;
        fr->ready = false;
        fr->serial = 0;
        fr->then_clear();
        fr->cost_inside = fr->cost_ends = 0;
        fr->in = st;
    }
    s_it.fx_left = nullptr;
    goto at_d;
fast_step_plain:
    QV_STEP_ENTER();
    s_it.fx_left = nullptr;
    goto at_d;

round:
    in_slot = false;
    d = ins;
    // block_run's open road for the whole block: no load pending, the
    // fetches seen hitting and every register's credit cleared already.
    if (!clean_steps_charged(b->n)) {
        // The batch is full before the round's end and the steps do more
        // than commit it: they go one by one, as the chain test's entry
        // would make them.
        covered = ins;
        goto at_d;
    }
    covered = last;
    QV_GO(d);

    // An instruction not covered by a run made before it: its fetch and
    // step, or those of the run it starts. A covered instruction goes
    // from one to the next without a test: every run that covers an
    // instruction ends where the one starting there ends, so whether the
    // next is covered too is known at decode (DecodedInsn::go).
advance:
    d++;
at_d:
    // The whole-block road finds the block's end by its mark, on the road
    // of the runs, which is taken less often than the steps'.
    if (!kWhole && d >= last) goto fell_off;
    if (s_it.code_forgets != forgets) goto fell_off; // code may have changed: the rest runs from the new words
    if (kMark) mark_executed(d->pc);
    if (d->run) {
        if (kWhole && d->run == kRunEnd) goto fell_off;
        if ((!kCut || d + d->run <= end) && block_run(c, b, *d, known)) {
            covered = d + d->run;
            QV_GO(d);
        }
    }
    block_step(c, b, *d, ld_timing, known);
    goto *kAt[d->kind];

    // The instruction count is added where the block is left (from
    // d - ins): what it calls out to before then (a device service, a
    // store's handler) sees the count at its start.
#define QV_NEXT goto advance
#define QV_COVERED_NEXT                                                                                                \
    do {                                                                                                               \
        d++;                                                                                                           \
        if (kMark) mark_executed(d->pc);                                                                               \
        QV_GO(d);                                                                                                      \
    } while (0)
    // Register arithmetic, in its three forms.
#define QV_ALU(name, ...)                                                                                              \
    op_##name : __VA_ARGS__;                                                                                           \
    QV_NEXT;                                                                                                           \
    op_##name##_c : __VA_ARGS__;                                                                                       \
    QV_COVERED_NEXT;                                                                                                   \
    op_##name##_s : __VA_ARGS__;                                                                                       \
    goto slot_done;                                                                                                    \
    op_##name##_r : __VA_ARGS__;                                                                                       \
    goto slot_done_round
    QV_ALU(nop, (void)0);
    QV_ALU(sll, r[d->rd] = r[d->rt] << d->sa);
    QV_ALU(srl, r[d->rd] = r[d->rt] >> d->sa);
    QV_ALU(sra, r[d->rd] = (uint32_t)((int32_t)r[d->rt] >> d->sa));
    QV_ALU(sllv, r[d->rd] = r[d->rt] << (r[d->rs] & 31u));
    QV_ALU(srlv, r[d->rd] = r[d->rt] >> (r[d->rs] & 31u));
    QV_ALU(srav, r[d->rd] = (uint32_t)((int32_t)r[d->rt] >> (r[d->rs] & 31u)));
    QV_ALU(addu, r[d->rd] = r[d->rs] + r[d->rt]);
    QV_ALU(subu, r[d->rd] = r[d->rs] - r[d->rt]);
    QV_ALU(and, r[d->rd] = r[d->rs] & r[d->rt]);
    QV_ALU(or, r[d->rd] = r[d->rs] | r[d->rt]);
    QV_ALU(xor, r[d->rd] = r[d->rs] ^ r[d->rt]);
    QV_ALU(nor, r[d->rd] = ~(r[d->rs] | r[d->rt]));
    QV_ALU(slt, r[d->rd] = (int32_t)r[d->rs] < (int32_t)r[d->rt] ? 1u : 0u);
    QV_ALU(sltu, r[d->rd] = r[d->rs] < r[d->rt] ? 1u : 0u);
    QV_ALU(addiu, r[d->rt] = r[d->rs] + d->imm);
    QV_ALU(slti, r[d->rt] = (int32_t)r[d->rs] < (int32_t)d->imm ? 1u : 0u);
    QV_ALU(sltiu, r[d->rt] = r[d->rs] < d->imm ? 1u : 0u);
    QV_ALU(andi, r[d->rt] = r[d->rs] & d->imm);
    QV_ALU(ori, r[d->rt] = r[d->rs] | d->imm);
    QV_ALU(xori, r[d->rt] = r[d->rs] ^ d->imm);
    QV_ALU(li, r[d->rt] = d->imm);
#undef QV_ALU
    // A load: with the model off its timing leaves the state alone, and
    // nothing of it is known.
#define QV_LOADED()                                                                                                    \
    do {                                                                                                               \
        if (!ld_timing) known = kLdUnknown;                                                                            \
    } while (0)
    // A load in a fast chain that faults or leaves the RAM road may reach
    // anything: the chain ends at its block's start first, as if the block
    // had been entered by the chain test's road. Tested only on those roads.
#define QV_FAST_ENDS()                                                                                                 \
    do {                                                                                                               \
        if (!kMark && !kCut && fast) {                                                                                 \
            fast = false;                                                                                              \
            fx = kFxNone;                                                                                              \
            fast_chain_ends(fc, ch, b->pc);                                                                            \
            c->pc = b->pc;                                                                                             \
        }                                                                                                              \
    } while (0)
#define QV_FAST_SLOW_LOAD(a)                                                                                           \
    do {                                                                                                               \
        if (psx_cyc_load_takes_slow(a)) [[unlikely]]                                                                   \
            QV_FAST_ENDS();                                                                                            \
    } while (0)
    // A load or store of the recorded effect that faults or leaves the road
    // goes on one by one from the state it started with; while recording,
    // that state is noted.
#define QV_FX_PRE_TAKEN()                                                                                              \
    do {                                                                                                               \
        const uint32_t pre = b->fx_ord[d - ins] - 1u;                                                                  \
        fx = kFxNone;                                                                                                  \
        s_it.fx_left = nullptr;                                                                                        \
        covered = ins;                                                                                                 \
        *ld_bytes(c) = fr->pre[pre];                                                                                   \
        fx_charged_part_way(fr->pre_charge[pre]);                                                                      \
        known = (LdKnown)fr->pre_known[pre];                                                                           \
    } while (0)
#define QV_FX_PRE_NOTED()                                                                                              \
    do {                                                                                                               \
        const uint32_t pre = b->fx_ord[d - ins] - 1u;                                                                  \
        fr->pre[pre] = *ld_bytes(c);                                                                                   \
        fr->pre_charge[pre] = g_psx_clock.batch - fx_batch;                                                              \
        fr->pre_known[pre] = (uint8_t)known;                                                                           \
        fx_cost_noted(fr, pre, c, d, known);                                                                           \
    } while (0)
    // A load of the recorded effect: its value read from RAM.
#define QV_FX_LOAD(a, align, read)                                                                                     \
    do {                                                                                                               \
        if (!kWhole || fx == kFxNone) [[likely]] {                                                                     \
        } else if (fx == kFxApply) {                                                                                   \
            if (!((a) & (align)) && !psx_cyc_load_takes_slow(a)) [[likely]] {                                          \
                r[d->rt] = read(a);                                                                                    \
                r[0] = 0;                                                                                              \
                d++;                                                                                                   \
                QV_GO(d);                                                                                              \
            }                                                                                                          \
            QV_FX_PRE_TAKEN();                                                                                         \
        } else {                                                                                                       \
            QV_FX_PRE_NOTED();                                                                                         \
        }                                                                                                              \
    } while (0)
    // A store of the recorded effect: made in place (which looks at no
    // cycle), then straight on; a store in a delay slot ends the block.
#define QV_FX_STORE(a, align, width)                                                                                   \
    do {                                                                                                               \
        if (!kWhole || fx == kFxNone) [[likely]] {                                                                     \
        } else if (fx == kFxApply) {                                                                                   \
            if (!((a) & (align)) && psx_ram_store_in_place(c, a, r[d->rt], width)) [[likely]] {                        \
                g_debug_last_store_pc = d->pc;                                                                         \
                if (++d < last) QV_GO(d);                                                                              \
                goto fell_off;                                                                                         \
            }                                                                                                          \
            QV_FX_PRE_TAKEN();                                                                                         \
        } else {                                                                                                       \
            QV_FX_PRE_NOTED();                                                                                         \
        }                                                                                                              \
    } while (0)
#define QV_FX_BYTE(a) g_psx_bus.ram[(a) & g_psx_ram_mask & 0x1FFFFFFFu]
#define QV_FX_BYTE_S(a) (uint32_t)(int32_t)(int8_t)QV_FX_BYTE(a)
#define QV_FX_HALF(a)                                                                                                  \
    (d->kind == BK_LH ? (uint32_t)(int32_t)(int16_t)psx_cyc_ram_half_aligned(a) : psx_cyc_ram_half_aligned(a))
op_lb: {
    const uint32_t a = r[d->rs] + d->imm;
    QV_FX_LOAD(a, 0u, QV_FX_BYTE_S);
    QV_FAST_SLOW_LOAD(a);
    QV_LOADED();
    r[d->rt] = (uint32_t)(int32_t)(int8_t)load_byte(c, a, d->rt, d->uses, &known);
    r[0] = 0;
    QV_NEXT;
}
op_lbu: {
    const uint32_t a = r[d->rs] + d->imm;
    QV_FX_LOAD(a, 0u, QV_FX_BYTE);
    QV_FAST_SLOW_LOAD(a);
    QV_LOADED();
    r[d->rt] = load_byte(c, a, d->rt, d->uses, &known);
    r[0] = 0;
    QV_NEXT;
}
op_lh:
op_lhu: {
    const uint32_t a = r[d->rs] + d->imm;
    QV_FX_LOAD(a, 1u, QV_FX_HALF);
    if (a & 1u) {
        QV_FAST_ENDS();
        raise_address_error(c, d->pc, a, kExcAdEL);
        goto left;
    }
    QV_LOADED();
    QV_FAST_SLOW_LOAD(a);
    const uint32_t v = load_half(c, a, d->rt, d->uses, &known);
    r[d->rt] = d->kind == BK_LH ? (uint32_t)(int32_t)(int16_t)v : v;
    r[0] = 0;
    QV_NEXT;
}
op_lw: {
    const uint32_t a = r[d->rs] + d->imm;
    QV_FX_LOAD(a, 3u, psx_cyc_ram_word_aligned);
    // The common case in one test: aligned, on the RAM road, timed.
    if (!((a & 3u) | (uint32_t)psx_cyc_load_takes_slow(a)) && ld_timing) [[likely]] {
        ram_load_timing(c, d->rt, d->uses, &known);
        r[d->rt] = psx_cyc_ram_word_aligned(a);
        r[0] = 0;
        QV_NEXT;
    }
    if (a & 3u) {
        QV_FAST_ENDS();
        raise_address_error(c, d->pc, a, kExcAdEL);
        goto left;
    }
    QV_LOADED();
    QV_FAST_SLOW_LOAD(a);
    r[d->rt] = load_word(c, a, d->rt, d->uses, &known);
    r[0] = 0;
    QV_NEXT;
}
    // A store made in place changes nothing the chain test looks at (code
    // pages the interpreter ran from are watched, so never stored to in
    // place); one through the bus may reach anything, so a fast chain ends
    // at its block's start first, as for a load that leaves the RAM road.
#define QV_STORE(a, width)                                                                                             \
    do {                                                                                                               \
        if (!psx_ram_store_in_place(c, a, r[d->rt], width)) {                                                          \
            QV_FAST_ENDS();                                                                                            \
            s_it.chain_epoch++;                                                                                        \
            known = kLdUnknown;                                                                                        \
            psx_ram_store_bus(c, a, r[d->rt], width);                                                                  \
        }                                                                                                              \
    } while (0)
op_sb: {
    const uint32_t a = r[d->rs] + d->imm;
    QV_FX_STORE(a, 0u, 1u);
    g_debug_last_store_pc = d->pc;
    QV_STORE(a, 1u);
    QV_NEXT;
}
    // The halfword and word stores, each with its width fixed.
#define QV_STORE_ALIGNED(align, width)                                                                                 \
    {                                                                                                                  \
        const uint32_t a = r[d->rs] + d->imm;                                                                          \
        QV_FX_STORE(a, align, width);                                                                                  \
        if (a & (align)) {                                                                                             \
            QV_FAST_ENDS();                                                                                            \
            raise_address_error(c, d->pc, a, kExcAdES);                                                                \
            goto left;                                                                                                 \
        }                                                                                                              \
        g_debug_last_store_pc = d->pc;                                                                                 \
        QV_STORE(a, width);                                                                                            \
        QV_NEXT;                                                                                                       \
    }
op_sh:
    QV_STORE_ALIGNED(1u, 2u);
op_sw:
    QV_STORE_ALIGNED(3u, 4u);
#undef QV_STORE_ALIGNED
#undef QV_STORE
    // The multiply unit's SPECIAL forms reach the cycle batch only; the
    // rest (COP2, partial and GTE loads and stores) may reach the bus. Only
    // the moves to HI and LO are register arithmetic. A wait for the unit
    // takes from the running credit alone (the index's), which leaves what
    // is known of the load-delay state standing; the rest may start a
    // load's credit.
#define QV_GENERIC(then)                                                                                               \
    {                                                                                                                  \
        uint32_t unused;                                                                                               \
        if (d->word >> 26) {                                                                                           \
            s_it.chain_epoch++;                                                                                        \
            known = kLdUnknown;                                                                                        \
        }                                                                                                              \
        if (execute<false>(c, d->pc, d->word, &unused, d->uses, false, 0)) goto left;                                  \
        then;                                                                                                          \
    }
op_generic:
    QV_GENERIC(QV_NEXT);
    // The multiply unit's reads wait for it; nothing of these reaches the bus.
op_mfhi:
    psx_muldiv_stall(c);
    r[d->rd] = c->hi;
    r[0] = 0;
    QV_NEXT;
op_mflo:
    psx_muldiv_stall(c);
    r[d->rd] = c->lo;
    r[0] = 0;
    QV_NEXT;
op_mult:
    mult_signed(c, r[d->rs], r[d->rt]);
    QV_NEXT;
op_multu:
    mult_unsigned(c, r[d->rs], r[d->rt]);
    QV_NEXT;
op_generic_c:
    QV_GENERIC(QV_COVERED_NEXT);
#undef QV_GENERIC
#undef QV_FX_HALF
#undef QV_FX_BYTE_S
#undef QV_FX_BYTE
#undef QV_FX_STORE
#undef QV_FX_LOAD
#undef QV_FX_PRE_NOTED
#undef QV_FX_PRE_TAKEN
#undef QV_FAST_SLOW_LOAD
#undef QV_FAST_ENDS
#undef QV_LOADED
#undef QV_COVERED_NEXT
#undef QV_NEXT

    // A transfer: its operands as it saw them, then the delay slot. In its
    // covered form (not the last its run covers) the slot is covered too.
#define QV_TRANSFER(name, ...)                                                                                         \
    op_##name : __VA_ARGS__;                                                                                           \
    goto slot;                                                                                                         \
    op_##name##_c : __VA_ARGS__;                                                                                       \
    goto slot_covered
    QV_TRANSFER(beq, taken = r[d->rs] == r[d->rt]);
    QV_TRANSFER(bne, taken = r[d->rs] != r[d->rt]);
    QV_TRANSFER(blez, taken = (int32_t)r[d->rs] <= 0);
    QV_TRANSFER(bgtz, taken = (int32_t)r[d->rs] > 0);
    QV_TRANSFER(bltz, taken = (int32_t)r[d->rs] < 0);
    QV_TRANSFER(bgez, taken = (int32_t)r[d->rs] >= 0);
    QV_TRANSFER(bltzal, taken = (int32_t)r[d->rs] < 0; r[31] = d->pc + 8u);
    QV_TRANSFER(bgezal, taken = (int32_t)r[d->rs] >= 0; r[31] = d->pc + 8u);
    QV_TRANSFER(j, taken = true);
    QV_TRANSFER(jal, r[31] = d->pc + 8u; taken = call = is_jal = true);
#undef QV_TRANSFER
    // A register jump's address is checked first.
#define QV_JUMP_REG(then)                                                                                              \
    {                                                                                                                  \
        taken = true;                                                                                                  \
        target = r[d->rs];                                                                                             \
        if (target & 3u) {                                                                                             \
            raise_address_error(c, d->pc, target, kExcAdEL);                                                           \
            goto left;                                                                                                 \
        }                                                                                                              \
        if (d->kind == BK_JALR) {                                                                                      \
            if (d->rd != 0) r[d->rd] = d->pc + 8u;                                                                     \
            call = d->rd == 31;                                                                                        \
        }                                                                                                              \
        goto then;                                                                                                     \
    }
op_jr:
op_jalr:
    QV_JUMP_REG(slot);
op_jr_c:
op_jalr_c:
    QV_JUMP_REG(slot_covered);
#undef QV_JUMP_REG
    // A branch's or a jump's target is its decoded immediate: taken up
    // only where the transfer leaves through the road below.
slot:
    // A slot a run made at once covers follows register arithmetic alone
    // since the run's start (or the fast chain's), where the forget check
    // was made: only a slot stepped here needs it.
    if (d + 1 < covered) {
    slot_covered:
        d++;
        if (kMark) mark_executed(d->pc);
        in_slot = true;
        goto *(kWhole ? d->at : kAt[d->kind + kGoSlot]);
    }
    if (s_it.code_forgets != forgets) {
        // The slot's word may have changed: it runs from RAM.
        if (!kMark && !kCut && fast) {
            fast = false;
            fx = kFxNone;
            fast_chain_ends(fc, ch, b->pc);
        }
        s_it.chain_epoch++;
        known = kLdUnknown;
        g_interp.insns_run += (uint32_t)(d - ins);
        uncounted = 0;
        if (exec_delay_slot(c, d->pc + 4u)) {
            *done = (uint32_t)(d - ins) + 1u;
            g_interp.insns_run++;
            return 1;
        }
        goto transfer;
    }
    d++;
    if (kMark) mark_executed(d->pc);
    block_step(c, b, *d, ld_timing, known);
    in_slot = true;
    goto *(kWhole ? d->at : kAt[d->kind + kGoSlot]);

slot_done_round:
    if constexpr (kWhole) {
        if (fx == kFxSpin) {
            if (taken && fc.spin > 1u) {
                fc.spin--;
                d = ins;
                in_slot = false;
                QV_GO(d);
            }
            fx = kFxNone;
            fast_rounds_made(fc, b->n, fc.spin_from - fc.spin);
        }
    }
    goto slot_done;
fell_off:
    if (in_slot) {
        d--;
    slot_done:
        // The slot at d stayed on the straight line: back to its
        // transfer, which sets the PC slot.
        d--;
        if (!kMark && !kCut && fast) {
            // The fast chain goes on where the block's transfer goes, on
            // to the block its link holds (or round to its own start).
            // The chain's count leaves the delay slot out; the run's does not.
            // A branch's or a jump's targets are fixed: a link of this
            // epoch holds the block at the one it went to.
            if (fx == kFxApply) {
                // Nothing but loads on the RAM road ran: the block's
                // recorded effect is what its steps one by one make. What
                // it leaves known, the record applied last and the mode are
                // set where the chain leaves records (below): a block
                // entered straight on a record looks at none of them before
                // its own transfer here, and one leaving records on its way
                // sets them afresh. Along records entered straight one
                // from another the load-delay state is the last one's out
                // (the next one's in), which none of them reads: it is
                // written where that road ends (or taken from a record's
                // pre where a load or store leaves it).
                g_psx_clock.batch += fr->charge;
                if (fr->then_epoch[taken] == s_it.chain_epoch) {
                    // Straight on to the record the next block is entered
                    // on, as the road below and the entry would find it.
                    FxRecord *const h = fr->then[taken];
                    InterpBlock *const nb = fr->then_block[taken];
                    const uint32_t after = fc.after + b->n - 1u;
                    if (fast_chain_lets(fc, after, nb->n) &&
                        ((uint64_t)g_psx_clock.batch + h->charge < g_psx_clock.batch_limit || fx_commit_opens(h)))
                        [[likely]] {
                        // The entry's own, but for looping: a record is
                        // applied only on a road through the entry, which
                        // left it false. (The plain entry's lines, written
                        // out: a jump there costs the game loop more than
                        // it saves here.) fx stays kFxApply, and nb's miss
                        // count 0 (FxRecord::then_epoch).
                        fast_chain_took_straight(fc, after);
                        b = nb;
                        n = b->n;
                        ins = d = b->ins;
                        end = last = ins + n;
                        in_slot = false;
                        fr = h;
                        covered = last;
                        QV_GO(d);
                    }
                }
                // Records left here.
                *ld_bytes(c) = fr->out;
                s_it.fx_left = b;
                b->fx_left = fr;
                fx = kFxNone;
                known = (LdKnown)fr->known;
                // The body of a RAM wait loop going back to its top.
                if (b->ram_polls & taken) [[unlikely]]
                    ram_poll_rounds_skipped(c, b, fr, fc, known, fx_misses_max);
            } else if (fx == kFxRecord) {
                fx = kFxNone;
                fr->out = *ld_bytes(c);
                fr->charge = g_psx_clock.batch - fx_batch;
                fr->known = (uint8_t)known;
                fr->ready = true;
                fr->serial = ++s_it.fx_serial;
                fr->fixed = ld_bytes_equal(fr->out, fr->in);
                s_it.fx_left = b;
                b->fx_left = fr;
            }
            const uint32_t after = fc.after + b->n - 1u;
            InterpBlock *nb = b;
            bool on;
            uint8_t stepped = kStepsNo; // how nb's steps are made when they go one by one
            if (taken && b->rounds) {
                // Round its own start: b chains fast and its fetches hit;
                // entered with a load credit running, it may have one left.
                if (known == kLdClean && fast_chain_lets(fc, after, b->n) && clean_steps_charged(b->n)) {
                    // Every entry left ins, last and end as b's own.
                    fast_chain_took(fc, after, b->n);
                    fc.spin = fc.spin_from = 1u + fast_rounds_ahead(fc, b->n);
                    fx = kFxSpin;
                    d = ins;
                    in_slot = false;
                    covered = last;
                    QV_GO(d);
                }
                on = false;
            } else {
                // No load credit may be left where the next block's steps
                // are made at once: a chains_fast block entered with one
                // makes them one by one.
                const InterpLink &lk = b->link[taken];
                nb = lk.block;
                on = lk.epoch == s_it.chain_epoch && fast_chain_lets(fc, after, nb->n);
                if (on) {
                    if (nb->chains_fast && known == kLdClean) [[likely]]
                        on = fast_run_charged(nb);
                    else {
                        // Steps that may commit the batch leave the
                        // recorded effect aside: it charges in one sum.
                        stepped = fast_steps_fit(nb);
                        on = stepped != kStepsNo;
                    }
                }
            }
            if (on) {
                fast_chain_took(fc, after, b->n);
                b = nb;
                if (stepped == kStepsRoom) goto fast_step_enter;
                if (stepped == kStepsCommit) goto fast_step_plain;
                if (b->rounds) {
                    // Entered with no load credit, its steps made: the
                    // rounds after this one spin from the start, as they
                    // would from its first transfer round (none ahead: the
                    // transfer's own road starts the spin).
                    fc.spin = fc.spin_from = 1u + fast_rounds_ahead(fc, b->n);
                    fx = kFxSpin;
                }
                goto fast_enter;
            }
            // This transfer takes the chain test's own road.
            fast = false;
            fast_chain_ends(fc, ch, b->pc);
        }
        uncounted = (uint32_t)(d - ins) + 1u; // the slot too
        goto transfer;
    }
    g_interp.insns_run += (uint32_t)(d - ins);
    *done = (uint32_t)(d - ins);
    *next = b->pc + 4u * (uint32_t)(d - ins);
    if (ch) ch->known = known; // the run may go straight on at *next
    return 0;

transfer: {
    int rr = 1;
    if (d->kind < BK_JR) target = d->imm;
    if (call) {
        s_it.chain_epoch++; // a native callee may do anything
        g_interp.insns_run += uncounted;
        uncounted = 0;
        rr = call_handling(c, d->pc, target, is_jal, next);
    } else
        c->pc = taken ? target : d->pc + 8u;
    // A refusal below (a changed slot, a callee's run) leaves this
    // instruction uncounted, as the per-instruction road does.
    if (g_interp.unsupported_seen) {
        g_interp.insns_run += uncounted;
        *done = (uint32_t)(d - ins);
        return rr;
    }
    g_interp.insns_run += uncounted + 1u;
    if (!kMark && !kCut && ch && !call) {
        // A plain transfer to a block that runs whole as it is: the run
        // goes on there when the dispatch loop would carry it on.
        const uint32_t t = c->pc;
        uint32_t after = ch->n + (uint32_t)(d - ins) + 1u;
        if (looping && t == b->pc && covered == last && loop_goes_round(c, b, after)) {
            dirty_ram_count_quiet_transfer(t);
            ch->n = after;
            if (const uint8_t how = fast_chain_starts(fc, b, after, known)) {
                fast = true;
                if (how == kChainStepped) [[unlikely]]
                    goto fast_step_enter;
                goto fast_enter;
            }
            goto round;
        }
        // Nothing but a device service (which moves the deadline) or what
        // moves the epoch changes what the chain test looks at other than
        // the count, the poll period and the batch: while neither
        // happened, a transfer that went on to a block goes on to it again
        // on those three.
        if (g_psx_clock.next_service_cycle != s_it.chain_deadline) [[unlikely]]
            chain_epoch_moves();
        InterpLink &lk = b->link[taken];
        InterpBlock *nb;
        if (lk.pc == t && lk.epoch == s_it.chain_epoch) {
            nb = lk.block;
            // The guard's test: nb has instructions, so after is below it.
            if (!((after & 4095u) != 0 && after + nb->n <= PSX_DIRTY_INSN_GUARD &&
                  psx_irq_check_would_be_quiet_lowered()))
                goto stop;
        } else {
            if (!chain_goes_on(ch, t, after)) goto stop;
            nb = &s_blocks[block_slot(t)];
            // It runs whole unless the guard or the return address cuts it.
            if (!(blocks_open() && nb->pc == t && block_words_match8(nb, t & g_psx_ram_mask) && block_ready(nb) &&
                  nb->n <= PSX_DIRTY_INSN_GUARD - after && ch->ret_stop - 1u - t >= nb->n * 4u - 1u))
                goto stop;
            lk = InterpLink{t, s_it.chain_epoch, nb};
            // A poll block's load off the RAM road moves the epoch: its
            // transfer back to its start comes this way.
            if (b->polls && nb == b) [[unlikely]]
                poll_rounds_skipped(c, b, ch, &after, known);
        }
        dirty_ram_count_quiet_transfer(t);
        ch->n = after;
        ch->cur = t;
        looping = nb->one_run;
        b = nb;
        if (const uint8_t how = fast_chain_starts(fc, b, after, known)) {
            fast = true;
            forgets = s_it.code_forgets;
            if (how == kChainStepped) [[unlikely]]
                goto fast_step_enter;
            goto fast_enter;
        }
        goto enter;
    }
stop:
    *done = (uint32_t)(d - ins) + 1u;
    return rr;
}

left:
    // The instruction at d left the straight line (an address error); a
    // delay slot doing so counts its transfer too.
    g_interp.insns_run += (uint32_t)(d - ins) + 1u;
    if (in_slot) {
        *done = (uint32_t)(d - ins);
        return 1;
    }
    *done = (uint32_t)(d - ins) + 1u;
    return 1;
#undef QV_STEP_ENTER
#undef QV_GO
}

// Runs block b, not seen marked executed since the last forget: it marks
// its words as it goes unless they all are.
__attribute__((noinline)) int run_unmarked_block(CPUState *c, InterpBlock *b, uint32_t limit, uint32_t *next,
                                                 uint32_t *done, InterpChain *ch) {
    const uint32_t *bm = &g_interp.exec_pc_bitmap[b->mark_word];
    if ((bm[0] & b->mark_lo) != b->mark_lo || (b->mark_hi != 0 && (bm[1] & b->mark_hi) != b->mark_hi))
        return run_block<true, true>(c, b, limit, next, done, ch);
    b->marked = true;
    b->marked_forgets = s_it.code_forgets;
    if (limit < b->n) return run_block<false, true>(c, b, limit, next, done, ch);
    return run_block<false, false>(c, b, limit, next, done, ch);
}

// Runs block b, decoded from the words RAM holds now.
inline int run_decoded_block(CPUState *c, InterpBlock *b, uint32_t limit, uint32_t *next, uint32_t *done,
                             InterpChain *ch) {
    if (b->n == 0) return -1;
    if (!b->marked || b->marked_forgets != s_it.code_forgets) [[unlikely]]
        return run_unmarked_block(c, b, limit, next, done, ch);
    if (limit < b->n) return run_block<false, true>(c, b, limit, next, done, ch);
    return run_block<false, false>(c, b, limit, next, done, ch);
}

// The entry the eight-word test did not settle: slot b may hold no block
// for pc, or a stale one, which is decoded afresh first.
__attribute__((noinline)) int run_checked_block(CPUState *c, InterpBlock *b, uint32_t pc, uint32_t limit,
                                                uint32_t *next, uint32_t *done, InterpChain *ch) {
    const uint32_t phys = pc & g_psx_ram_mask;
    if (b->pc != pc || !block_words_match_each(b, phys)) decode_block(b, pc, phys);
    return run_decoded_block(c, b, limit, next, done, ch);
}

// The entry of the block at pc: -1 when pc takes the per-instruction
// road, else as run_block.
inline __attribute__((always_inline)) int run_block_at(CPUState *c, uint32_t pc, uint32_t limit, uint32_t *next,
                                                       uint32_t *done, InterpChain *ch) {
    if (!blocks_open()) return -1;
    if (!is_ram(pc) || (pc & 3u)) return -1;
    const uint32_t phys = pc & g_psx_ram_mask;
    if (phys < 0x10000u) return -1;
    InterpBlock *b = &s_blocks[block_slot(pc)];
    if (b->pc != pc || !block_words_match8(b, phys)) [[unlikely]]
        return run_checked_block(c, b, pc, limit, next, done, ch);
    return run_decoded_block(c, b, limit, next, done, ch);
}

} // namespace

extern "C" {

int interp_run_block(CPUState *c, uint32_t pc, uint32_t limit, uint32_t *next, uint32_t *done) {
    return run_block_at(c, pc, limit, next, done, nullptr);
}

int interp_run_chain(CPUState *c, InterpChain *ch, uint32_t *next, uint32_t *done) {
    const uint32_t ret_stop = ch->ret_stop, ret_stop_m1 = ret_stop - 1u;
    chain_epoch_moves(); // anything may have happened since the last run, and ch is new
    ch->known = kLdUnknown;
    // The block at ch->cur when the one before fell straight onto it and
    // found it by its link (words, marks and all as the entry checks them
    // while the epoch holds), else null.
    InterpBlock *fell_onto = nullptr;
    for (;;) {
        // A block stops where the per-instruction road would look at the
        // next PC: the return address and the guard. n is below the guard
        // here, so limit is at least 1. Only a return address less than
        // the guard's bytes ahead can bound it. A block that ends in a
        // transfer may have gone on to others itself (ch moved along).
        const uint32_t cur = ch->cur;
        uint32_t limit = PSX_DIRTY_INSN_GUARD - ch->n;
        if (ret_stop_m1 - cur < PSX_DIRTY_INSN_GUARD * 4u - 1u) [[unlikely]] {
            if (ret_stop != 0 && ret_stop_m1 - cur < limit * 4u - 1u) limit = (ret_stop - cur) >> 2;
        }
        const int r = fell_onto ? run_decoded_block(c, fell_onto, limit, next, done, ch)
                                : run_block_at(c, cur, limit, next, done, ch);
        fell_onto = nullptr;
        if (r == 0) {
            // A block that ends without a transfer: the dispatch loop goes
            // straight on at the next word, with no interrupt check, while
            // that is on the chain's page, not the return address and
            // below the guard. Nothing between moves the epoch.
            const uint32_t x = *next, after = ch->n + *done;
            if ((x >> 12) == ch->chain_page && x != ch->ret && after < PSX_DIRTY_INSN_GUARD && !g_interp.unsupported_seen) {
                // The block that ran last is the one at ch->cur. Fallen off
                // its end, it keeps the block after it in link[0], which a
                // block without a transfer never takes otherwise.
                InterpBlock *b = &s_blocks[block_slot(ch->cur)];
                if (b->pc == ch->cur && x == b->pc + 4u * b->n) {
                    InterpLink &lk = b->link[0];
                    if (lk.pc == x && lk.epoch == s_it.chain_epoch) {
                        fell_onto = lk.block;
                    } else {
                        InterpBlock *nb = &s_blocks[block_slot(x)];
                        if (blocks_open() && nb->pc == x && block_words_match8(nb, x & g_psx_ram_mask) &&
                            block_ready(nb)) {
                            lk = InterpLink{x, s_it.chain_epoch, nb};
                            fell_onto = nb;
                        }
                    }
                }
                ch->n = after;
                ch->cur = x;
                continue; // with what the block left known
            }
        }
        ch->known = kLdUnknown;
        if (r != 1 || !chain_goes_on(ch, c->pc, ch->n + *done)) [[unlikely]] {
            // No link outlives the run: one it is nested in (a callee's
            // run, a span run from a device's event) goes on under other
            // bounds.
            s_it.chain_epoch++;
            return r;
        }
        const uint32_t t = c->pc, after = ch->n + *done;
        dirty_ram_count_quiet_transfer(t);
        ch->n = after;
        ch->cur = t;
    }
}

void interp_blocks_code_changed(void) {
    s_it.code_forgets++;
    s_it.chain_epoch++;
}

uint32_t interp_code_generation(void) { return s_it.code_forgets; }

const InterpSiteHooks *interp_site_hooks(void) { return s_it.site_hooks; }
uint32_t interp_nl_exit_code(void) { return s_it.nl_exit_code; }
void interp_set_poll_skip(int on) { s_it.poll_skip = on != 0; }
uint64_t interp_poll_rounds_skipped(void) { return s_it.poll_rounds_skipped; }

void interp_set_site_hooks(const InterpSiteHooks *hooks) {
    if (!hooks && !s_it.site_hooks) return;
    s_it.site_hooks = hooks;
    for (InterpBlock &b : s_blocks) b.pc = 0;
    s_it.chain_epoch++;
}

int dispatch_nonlocal_call(CPUState *c, uint32_t target, uint32_t ret, uint32_t *next) {
    uint32_t phase = g_psx_exec.exec_phase;
    g_psx_exec.exec_phase = PSX_PHASE_HOST_CALL;
    c->pc = 0;
    psx_dispatch_call(c, target, ret);
    g_psx_exec.exec_phase = phase;
    if (g_psx_exec.call_bail) {
        s_it.nl_exit_code = PSX_NL_BAIL;
        return 1;
    }
    if (c->pc != 0) {
        s_it.nl_exit_code = PSX_NL_LEFT;
        return 1;
    }
    s_it.nl_exit_code = PSX_NL_RETURNED;
    c->pc = ret;
    if (dirty_ram_pump_boundary(c, ret, PSX_PUMP_CALL_BOUNDARY)) return 1;
    c->pc = 0;
    *next = ret;
    return 0;
}

int psx_call_contract(CPUState *c, uint32_t ret, uint32_t sp) {
    if (g_psx_exec.call_bail) {
        if (c->pc == ret && c->gpr[29] == sp) {
            g_psx_exec.call_bail = 0;
            g_psx_dispatch.bail_resolved++;
            c->pc = 0;
            return 0;
        }
        return 1;
    }
    if (c->gpr[29] == sp && c->gpr[31] == ret) return 0;
    g_psx_exec.call_bail = 1;
    g_psx_exc.attention = 1;
    g_psx_dispatch.bail_first++;
    psx_bail_record(ret, sp, c->gpr[31], c->gpr[29]);
    c->pc = c->gpr[31];
    return 1;
}

int dirty_ram_pump_boundary(CPUState *c, uint32_t pc, uint32_t site) {
    dirty_ram_pump_check(c, pc, site);
    if (g_psx_exec.call_bail) return 1;
    if (c->pc == 0) c->pc = pc;
    if (c->pc != pc) return 1;
    return 0;
}

uint32_t dirty_ram_ld_delay_flush(uint32_t *regs) {
    if (!s_it.ld_pend_armed) return 0;
    s_it.ld_pend_armed = 0;
    if (s_it.ld_pend_rt == 0) return 0;
    regs[s_it.ld_pend_rt] = s_it.ld_pend_val;
    regs[0] = 0;
    return s_it.ld_pend_rt;
}

void dirty_ram_ld_delay_discard(void) {
    s_it.ld_pend_armed = 0;
    s_it.ld_pend_age = 0;
    s_it.ld_pend_rt = 0;
    s_it.ld_pend_val = 0;
}

void dirty_ram_ld_delay_save(PsxLdDelayRecord *record) {
    if (!record) return;
    record->rt = s_it.ld_pend_rt;
    record->value = s_it.ld_pend_val;
    record->age = s_it.ld_pend_age;
    record->armed = s_it.ld_pend_armed;
}

void dirty_ram_ld_delay_restore(const PsxLdDelayRecord *record) {
    if (!record) return;
    s_it.ld_pend_rt = record->rt & 31u;
    s_it.ld_pend_val = record->value;
    s_it.ld_pend_age = record->age ? 1u : 0u;
    s_it.ld_pend_armed = record->armed ? 1u : 0u;
}

int dirty_ram_ld_delay_pending(void) { return s_it.ld_pend_armed ? 1 : 0; }

} // extern "C"

namespace {

// The operations take the values as the instruction saw them: shifts pass
// the shifted value first, moves pass the moved value, set-on-less-than
// passes no operands.
void pgxp_notice(CPUState *c, uint32_t w, const PgxpMove &m) {
    const uint32_t *r = c->gpr;
    const uint32_t op = mips_op(w), rt = mips_rt(w), rd = mips_rd(w);
    const uint32_t in_rs = m.rs, in_rt = m.rt, a = m.address;
    if (mips_is_gpr_load(w)) {
        psx_pgxp_load(c, w, a, r[rt]);
        return;
    }
    switch (op) {
    case MIPS_OP_SPECIAL:
        switch (mips_funct(w)) {
        case MIPS_FN_SLL:
        case MIPS_FN_SRL:
        case MIPS_FN_SRA:
        case MIPS_FN_SLLV:
        case MIPS_FN_SRLV:
        case MIPS_FN_SRAV: psx_pgxp_alu(c, w, r[rd], in_rt, in_rs); break;
        case MIPS_FN_MFHI:
        case MIPS_FN_MFLO: psx_pgxp_alu(c, w, r[rd], r[rd], 0); break;
        case MIPS_FN_MTHI:
        case MIPS_FN_MTLO: psx_pgxp_alu(c, w, in_rs, in_rs, 0); break;
        case MIPS_FN_MULT:
        case MIPS_FN_MULTU:
        case MIPS_FN_DIV:
        case MIPS_FN_DIVU: psx_pgxp_muldiv(c, w, c->hi, c->lo, in_rs, in_rt); break;
        case MIPS_FN_SLT:
        case MIPS_FN_SLTU: psx_pgxp_alu(c, w, r[rd], 0, 0); break;
        case MIPS_FN_ADD:
        case MIPS_FN_ADDU:
        case MIPS_FN_SUB:
        case MIPS_FN_SUBU:
        case MIPS_FN_AND:
        case MIPS_FN_OR:
        case MIPS_FN_XOR:
        case MIPS_FN_NOR: psx_pgxp_alu(c, w, r[rd], in_rs, in_rt); break;
        default: break;
        }
        break;
    case MIPS_OP_ADDI:
    case MIPS_OP_ADDIU:
    case MIPS_OP_SLTI:
    case MIPS_OP_SLTIU:
    case MIPS_OP_ANDI:
    case MIPS_OP_ORI:
    case MIPS_OP_XORI:
    case MIPS_OP_LUI: psx_pgxp_alu(c, w, r[rt], in_rs, 0); break;
    case MIPS_OP_SB: psx_pgxp_store(c, w, a, in_rt & 0xFFu); break;
    case MIPS_OP_SH: psx_pgxp_store(c, w, a, in_rt & 0xFFFFu); break;
    case MIPS_OP_SWL:
    case MIPS_OP_SW:
    case MIPS_OP_SWR: psx_pgxp_store(c, w, a, in_rt); break;
    case MIPS_OP_COP2:
        switch (mips_rs(w)) {
        case MIPS_CO_MF:
        case MIPS_CO_CF: psx_pgxp_cop2(c, w, r[rt], 0); break;
        case MIPS_CO_MT:
        case MIPS_CO_CT: psx_pgxp_cop2(c, w, in_rt, 0); break;
        default: break;
        }
        break;
    case MIPS_OP_LWC2: psx_pgxp_cop2(c, w, m.word, a); break;
    case MIPS_OP_SWC2: psx_pgxp_cop2(c, w, m.word, a); break;
    default: break;
    }
}

} // namespace
