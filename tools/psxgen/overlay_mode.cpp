// Overlay mode: a captured RAM window becomes a native overlay module. The
// routines are translated by the same emitter as a BIOS image; what differs
// is the prelude they are compiled against. A module links nothing of the
// host: every host operation is reached through the callback table handed
// to overlay_init, and guest cycles are kept in the module and charged at
// overlay_flush_cycles (or before anything that looks at guest time). What
// the table offers no entry for (BREAK, address errors, GTE and coprocessor
// loads) leaves the routine at that instruction, which the host then runs in
// the interpreter.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "cdrom/checksum.h"
#include "core/mips_decode.h"
#include "exec/psx_gen_states.h"
#include "overlay/overlay_module.h"
#include "psxgen.h"

namespace psxgen {

namespace {

std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// A credit-state macro of psx_gen_states.h restated as the prelude's text:
// "#define NAME(args) expansion", the expansion the preprocessor's own.
#define PSXGEN_TEXT(...) #__VA_ARGS__
#define PSXGEN_EXPANDED(...) PSXGEN_TEXT(__VA_ARGS__)
#define PSXGEN_STATE_DEF(call) "#define " #call " " PSXGEN_EXPANDED(call) "\n"

std::string slot(const char *name, int n) { return "#define " + std::string(name) + " " + std::to_string(n) + "\n"; }

} // namespace

std::string overlay_prelude() {
    std::string o;
    o += "#include <stddef.h>\n#include <stdint.h>\n#include <string.h>\n#include \"psx_cpu.h\"\n\n";
    o += slot("OVL_CB_CHECK_AT", OVERLAY_CB_CHECK_INTERRUPTS_AT);
    o += slot("OVL_CB_CHARGE", OVERLAY_CB_CPU_CHARGE);
    o += slot("OVL_CB_SYSCALL", OVERLAY_CB_SYSCALL);
    o += slot("OVL_CB_CALL_BAIL", OVERLAY_CB_CALL_BAIL);
    o += slot("OVL_CB_BAD_ENTRY", OVERLAY_CB_NATIVE_BAD_ENTRY);
    o += slot("OVL_CB_LOAD_WORD", OVERLAY_CB_LOAD_WORD_SLOW);
    o += slot("OVL_CB_LOAD_HALF", OVERLAY_CB_LOAD_HALF_SLOW);
    o += slot("OVL_CB_LOAD_BYTE", OVERLAY_CB_LOAD_BYTE);
    o += slot("OVL_CB_FETCH", OVERLAY_CB_ICACHE_FETCH);
    o += slot("OVL_CB_MULDIV_SET", OVERLAY_CB_MULDIV_SET);
    o += slot("OVL_CB_MULDIV_STALL", OVERLAY_CB_MULDIV_STALL);
    o += slot("OVL_CB_LAT_S", OVERLAY_CB_MULT_LATENCY_S);
    o += slot("OVL_CB_LAT_U", OVERLAY_CB_MULT_LATENCY_U);
    o += slot("OVL_CB_RFE_MARK", OVERLAY_CB_RFE_MARK_ESCAPE);
    o += slot("OVL_CB_LAST_STORE_PC", OVERLAY_CB_LAST_STORE_PC);
    o += "#define OVL_ABI " + std::to_string(OVERLAY_ABI_VERSION) + "u\n";
    o += R"(#define PSX_DIV_LATENCY 37u
/* A load outside main RAM may reach a device, which must see guest time. */
#define OVL_NOT_RAM(a) (((a) & 0x1F800000u) != 0)

static struct {
    void (*check_at)(CPUState *, uint32_t);
    void (*charge)(uint32_t);
    int (*syscall)(CPUState *);
    uint32_t *call_bail;
    void (*bad_entry)(void *, int32_t, uint32_t);
    uint32_t (*load_word)(CPUState *, uint32_t, uint32_t, uint32_t);
    uint32_t (*load_half)(CPUState *, uint32_t, uint32_t, uint32_t);
    uint32_t (*load_byte)(CPUState *, uint32_t, uint32_t, uint32_t);
    void (*fetch)(CPUState *, uint32_t);
    void (*muldiv_set)(CPUState *, uint32_t);
    void (*muldiv_stall)(CPUState *);
    uint32_t (*lat_s)(int32_t);
    uint32_t (*lat_u)(uint32_t);
    int (*rfe_mark)(void);
    uint32_t *last_store_pc;
} ovl;

/* Guest cycles run but not yet charged to the host. */
static uint32_t ovl_pending;
/* The resume PC of the routine entered last and whether it starts at the
 * top; the PC a routine left at for the interpreter to run. */
static uint32_t ovl_resume, ovl_top, ovl_punt_pc;

uint32_t overlay_abi(void);
void overlay_init(void *const *callbacks);
void overlay_flush_cycles(void);

uint32_t overlay_abi(void) { return OVL_ABI; }

void overlay_init(void *const *cb) {
    memcpy(&ovl.check_at, &cb[OVL_CB_CHECK_AT], sizeof ovl.check_at);
    memcpy(&ovl.charge, &cb[OVL_CB_CHARGE], sizeof ovl.charge);
    memcpy(&ovl.syscall, &cb[OVL_CB_SYSCALL], sizeof ovl.syscall);
    memcpy(&ovl.call_bail, &cb[OVL_CB_CALL_BAIL], sizeof ovl.call_bail);
    memcpy(&ovl.bad_entry, &cb[OVL_CB_BAD_ENTRY], sizeof ovl.bad_entry);
    memcpy(&ovl.load_word, &cb[OVL_CB_LOAD_WORD], sizeof ovl.load_word);
    memcpy(&ovl.load_half, &cb[OVL_CB_LOAD_HALF], sizeof ovl.load_half);
    memcpy(&ovl.load_byte, &cb[OVL_CB_LOAD_BYTE], sizeof ovl.load_byte);
    memcpy(&ovl.fetch, &cb[OVL_CB_FETCH], sizeof ovl.fetch);
    memcpy(&ovl.muldiv_set, &cb[OVL_CB_MULDIV_SET], sizeof ovl.muldiv_set);
    memcpy(&ovl.muldiv_stall, &cb[OVL_CB_MULDIV_STALL], sizeof ovl.muldiv_stall);
    memcpy(&ovl.lat_s, &cb[OVL_CB_LAT_S], sizeof ovl.lat_s);
    memcpy(&ovl.lat_u, &cb[OVL_CB_LAT_U], sizeof ovl.lat_u);
    memcpy(&ovl.rfe_mark, &cb[OVL_CB_RFE_MARK], sizeof ovl.rfe_mark);
    memcpy(&ovl.last_store_pc, &cb[OVL_CB_LAST_STORE_PC], sizeof ovl.last_store_pc);
}

void overlay_flush_cycles(void) {
    uint32_t n = ovl_pending;
    ovl_pending = 0;
    if (n) ovl.charge(n);
}

#define psx_cyc_batch_flush() overlay_flush_cycles()

/* Leaves the routine at pc for the interpreter; the next entry at that PC
 * is refused as a bad entry, so the interpreter runs it. */
static inline void ovl_punt(CPUState *c, uint32_t pc) {
    overlay_flush_cycles();
    ovl_punt_pc = pc;
    c->pc = pc;
}
#define psx_break(code, pc) ovl_punt(c, (pc))
#define psx_unknown_dispatch(ctx, pc, key) ovl_punt((ctx), (pc))

static inline uint32_t psx_gen_enter(CPUState *c, uint32_t key) {
    uint32_t r = c->pc, p = ovl_punt_pc;
    ovl_punt_pc = 0;
    c->pc = 0;
    ovl_resume = r;
    ovl_top = r == 0 || (r & 0x7FFFFFu) == key;
    if (p && (r ? r == p : (p & 0x7FFFFFu) == key)) {
        ovl_top = 0;
        ovl_resume = p;
        return 1u; /* names no resume point */
    }
    return r;
}

/* An entry at a PC that is neither the top nor a resume point. */
static inline int ovl_bad_entry(CPUState *c) {
    if (ovl_top) return 0;
    c->pc = ovl_resume;
    ovl.bad_entry(NULL, 0, ovl_resume);
    return 1;
}

static inline void psx_gen_leave(void) {}

static inline void ovl_step(CPUState *c, uint32_t uses) {
    uint32_t i = c->ld_credit_index, t;
    if (c->ld_credit[i])
        c->ld_credit[i]--;
    else
        ovl_pending++;
    uses &= ~1u;
    while (uses) {
        uint32_t r = 0;
        while (!((uses >> r) & 1u)) r++;
        c->ld_credit[r] = 0;
        uses &= uses - 1u;
    }
    t = c->ld_pending_target;
    c->ld_credit[t] = (uint8_t)c->ld_pending_credit;
    c->ld_pending_target = PSX_LD_NONE;
    c->ld_credit_index = (uint8_t)((t & 31u) | i);
    c->ld_prev_target = (uint8_t)t;
}

static inline void psx_gen_insn(CPUState *c, uint32_t pc, uint32_t uses) {
    ovl.fetch(c, pc);
    ovl_step(c, uses);
}

static inline void psx_gen_insn_load(CPUState *c, uint32_t pc, uint32_t uses) {
    (void)uses;
    ovl.fetch(c, pc);
}

static inline void psx_gen_run(CPUState *c, uint32_t pc, uint32_t n, uint32_t all, uint32_t rest,
                               const uint32_t *uses) {
    uint32_t k;
    (void)all;
    (void)rest;
    for (k = 0; k < n; k++) psx_gen_insn(c, pc + 4u * k, uses[k]);
}
static inline void psx_gen_run_at(CPUState *c, uint32_t pc, uint32_t n, uint32_t all, uint32_t rest,
                                  const uint32_t *uses, uint64_t *seen, uint32_t *quiet, uint32_t site) {
    (void)seen;
    (void)quiet;
    (void)site;
    psx_gen_run(c, pc, n, all, rest, uses);
}
)" PSXGEN_STATE_DEF(PSX_GEN_CREDIT_ON(r, k)) PSXGEN_STATE_DEF(PSX_GEN_PENDING_ON(r))
         PSXGEN_STATE_DEF(PSX_GEN_STEPPED_ON(r)) R"(static inline void psx_gen_insn_loaded(CPUState *c, uint32_t pc, uint32_t uses, uint32_t t, uint32_t timed,
                                       uint32_t *quiet) {
    (void)t;
    (void)timed;
    psx_gen_insn(c, pc, uses);
    *quiet = 0;
}
static inline void psx_gen_run_on(CPUState *c, uint32_t pc, uint32_t n, uint32_t all, uint32_t rest,
                                  const uint32_t *uses, uint64_t *seen, uint32_t *quiet, uint32_t site,
                                  uint32_t keep, uint32_t expect) {
    (void)keep;
    (void)expect;
    psx_gen_run_at(c, pc, n, all, rest, uses, seen, quiet, site);
}
static inline void psx_gen_run_load_at(CPUState *c, uint32_t pc, uint32_t n, uint32_t all, uint32_t rest,
                                       const uint32_t *uses, uint64_t *seen, uint32_t t, uint32_t first,
                                       uint32_t timed) {
    (void)t;
    (void)first;
    (void)seen;
    (void)timed;
    psx_gen_run(c, pc, n, all, rest, uses);
}

/* The host's load times the instruction itself when its load-delay model
 * is on; that model always rewrites the previous-target field, so a mark
 * left there tells whether the step is still to be charged here. */
static inline uint32_t ovl_load(CPUState *c, uint32_t (*f)(CPUState *, uint32_t, uint32_t, uint32_t), uint32_t addr,
                                uint32_t rt, uint32_t uses) {
    uint8_t prev = c->ld_prev_target;
    uint32_t v;
    if (OVL_NOT_RAM(addr)) overlay_flush_cycles();
    c->ld_prev_target = 0xFFu;
    v = f(c, addr, rt, uses);
    if (c->ld_prev_target == 0xFFu) {
        c->ld_prev_target = prev;
        ovl_step(c, uses);
    }
    return v;
}

static inline int psx_gen_lw(CPUState *c, uint32_t pc, uint32_t addr, uint32_t rt, uint32_t uses, uint32_t *out) {
    if (addr & 3u) { ovl_punt(c, pc); return 1; }
    *out = ovl_load(c, ovl.load_word, addr, rt, uses);
    return 0;
}
static inline int psx_gen_lhu(CPUState *c, uint32_t pc, uint32_t addr, uint32_t rt, uint32_t uses, uint32_t *out) {
    if (addr & 1u) { ovl_punt(c, pc); return 1; }
    *out = ovl_load(c, ovl.load_half, addr, rt, uses) & 0xFFFFu;
    return 0;
}
static inline int psx_gen_lh(CPUState *c, uint32_t pc, uint32_t addr, uint32_t rt, uint32_t uses, uint32_t *out) {
    if (psx_gen_lhu(c, pc, addr, rt, uses, out)) return 1;
    *out = (uint32_t)(int32_t)(int16_t)(uint16_t)*out;
    return 0;
}
/* The host times a module's loads: their road tells the run nothing. */
#define psx_gen_lw_at(c, pc, addr, rt, uses, out, timed, quiet) (*(timed) = 0, psx_gen_lw((c), (pc), (addr), (rt), (uses), (out)))
#define psx_gen_lhu_at(c, pc, addr, rt, uses, out, timed, quiet) (*(timed) = 0, psx_gen_lhu((c), (pc), (addr), (rt), (uses), (out)))
#define psx_gen_lh_at(c, pc, addr, rt, uses, out, timed, quiet) (*(timed) = 0, psx_gen_lh((c), (pc), (addr), (rt), (uses), (out)))
static inline uint32_t psx_gen_insn_load_at(CPUState *c, uint32_t pc, uint32_t uses, uint32_t quiet) {
    (void)quiet;
    psx_gen_insn_load(c, pc, uses);
    return 0;
}
/* A load and the run after it: the one, then the other. */
static inline int psx_gen_load_run_at(CPUState *c, uint32_t pc, uint32_t addr, uint32_t rt, uint32_t luses,
                                      uint32_t *out, uint32_t width, uint32_t rpc, uint32_t n, uint32_t all,
                                      uint32_t rest, const uint32_t *uses, uint64_t *seen, uint32_t first,
                                      uint32_t *quiet, uint32_t site, uint32_t expect) {
    (void)site;
    (void)expect;
    psx_gen_insn_load(c, pc, luses);
    if (width == 4u ? psx_gen_lw(c, pc, addr, rt, luses, out) : psx_gen_lhu(c, pc, addr, rt, luses, out)) return 1;
    psx_gen_run_load_at(c, rpc, n, all, rest, uses, seen, rt, first, 0u);
    (void)quiet;
    return 0;
}
static inline uint32_t psx_gen_lbu(CPUState *c, uint32_t addr, uint32_t rt, uint32_t uses) {
    return ovl_load(c, ovl.load_byte, addr, rt, uses) & 0xFFu;
}
static inline uint32_t psx_gen_lb(CPUState *c, uint32_t addr, uint32_t rt, uint32_t uses) {
    return (uint32_t)(int32_t)(int8_t)(uint8_t)psx_gen_lbu(c, addr, rt, uses);
}
static inline uint32_t psx_gen_lwl(CPUState *c, uint32_t addr, uint32_t rt, uint32_t uses, uint32_t old) {
    uint32_t w = ovl_load(c, ovl.load_word, addr & ~3u, rt, uses);
    uint32_t sh = (3u - (addr & 3u)) * 8u;
    uint32_t keep = sh == 0 ? 0u : (0xFFFFFFFFu >> (32u - sh));
    return (old & keep) | (w << sh);
}
static inline uint32_t psx_gen_lwr(CPUState *c, uint32_t addr, uint32_t rt, uint32_t uses, uint32_t old) {
    uint32_t w = ovl_load(c, ovl.load_word, addr & ~3u, rt, uses);
    uint32_t sh = (addr & 3u) * 8u;
    uint32_t keep = sh == 0 ? 0u : ~(0xFFFFFFFFu >> sh);
    return (old & keep) | (w >> sh);
}

static inline void ovl_store_prep(uint32_t pc, uint32_t addr) {
    *ovl.last_store_pc = pc;
    if (OVL_NOT_RAM(addr)) overlay_flush_cycles();
}
static inline int psx_gen_sw(CPUState *c, uint32_t pc, uint32_t addr, uint32_t v) {
    if (addr & 3u) { ovl_punt(c, pc); return 1; }
    ovl_store_prep(pc, addr);
    c->write_word(addr, v);
    return 0;
}
static inline int psx_gen_sh(CPUState *c, uint32_t pc, uint32_t addr, uint32_t v) {
    if (addr & 1u) { ovl_punt(c, pc); return 1; }
    ovl_store_prep(pc, addr);
    c->write_half(addr, v & 0xFFFFu);
    return 0;
}
static inline void psx_gen_sb(CPUState *c, uint32_t pc, uint32_t addr, uint32_t v) {
    ovl_store_prep(pc, addr);
    c->write_byte(addr, v & 0xFFu);
}
static inline int psx_gen_store_at(CPUState *c, uint32_t pc, uint32_t addr, uint32_t v, uint32_t width,
                                   uint32_t *quiet) {
    (void)quiet;
    if (width == 4u) return psx_gen_sw(c, pc, addr, v);
    if (width == 2u) return psx_gen_sh(c, pc, addr, v);
    psx_gen_sb(c, pc, addr, v);
    return 0;
}
static inline void psx_gen_swl(CPUState *c, uint32_t pc, uint32_t addr, uint32_t v) {
    uint32_t a = addr & ~3u, sh = (3u - (addr & 3u)) * 8u, w;
    uint32_t keep = sh == 0 ? 0u : ~(0xFFFFFFFFu >> sh);
    ovl_store_prep(pc, addr);
    w = c->read_word(a);
    c->write_word(a, (w & keep) | (v >> sh));
}
static inline void psx_gen_swr(CPUState *c, uint32_t pc, uint32_t addr, uint32_t v) {
    uint32_t a = addr & ~3u, sh = (addr & 3u) * 8u, w;
    uint32_t keep = sh == 0 ? 0u : (0xFFFFFFFFu >> (32u - sh));
    ovl_store_prep(pc, addr);
    w = c->read_word(a);
    c->write_word(a, (w & keep) | (v << sh));
}

/* The GTE is the host's: its instructions leave for the host to run. */
static inline int ovl_cop2_punt(CPUState *c, uint32_t pc) {
    ovl_punt(c, pc);
    return 1;
}
#define psx_gen_cop2(c, pc, command) ovl_cop2_punt((c), (pc))
#define psx_gen_mfc2(c, pc, rd, rt, out) (*(out) = 0, ovl_cop2_punt((c), (pc)))
#define psx_gen_cfc2(c, pc, rd, rt, out) (*(out) = 0, ovl_cop2_punt((c), (pc)))
#define psx_gen_mtc2(c, pc, rd, v) ovl_cop2_punt((c), (pc))
#define psx_gen_ctc2(c, pc, rd, v) ovl_cop2_punt((c), (pc))
#define psx_gen_lwc2(c, pc, addr, rt) ovl_cop2_punt((c), (pc))
#define psx_gen_swc2(c, pc, addr, rt) ovl_cop2_punt((c), (pc))

static inline int psx_gen_check(CPUState *c, uint32_t next) {
    c->pc = next;
    overlay_flush_cycles();
    ovl.check_at(c, next);
    if (*ovl.call_bail || c->pc != next) return 1;
    c->pc = 0;
    return 0;
}

static inline int psx_gen_check_run(CPUState *c, uint32_t next, uint32_t *quiet) {
    (void)quiet;
    return psx_gen_check(c, next);
}
/* Modules keep no quiet state: a loop's check and run always follow. */
static inline int psx_gen_loop_at(CPUState *c, uint32_t n, const uint32_t *quiet, uint32_t site) {
    (void)c;
    (void)n;
    (void)quiet;
    (void)site;
    return 0;
}
static inline int psx_gen_loop_on(CPUState *c, uint32_t pc, uint32_t n, uint32_t all, uint64_t *seen,
                                  uint32_t *quiet, uint32_t site) {
    (void)pc;
    (void)all;
    (void)seen;
    return psx_gen_loop_at(c, n, quiet, site);
}
static inline uint32_t psx_gen_loop_room(const uint32_t *quiet, uint32_t site, uint32_t n) {
    (void)quiet;
    (void)site;
    (void)n;
    return 0;
}
static inline void psx_gen_loop_passes(CPUState *c, uint32_t n, uint32_t passes) {
    (void)c;
    (void)n;
    (void)passes;
}
/* Nor loops on host locals: psx_gen_loop_at never goes to one. */
static inline int psx_gen_loop_enter(const CPUState *c, uint64_t *batch, uint64_t *base, uint32_t kinds) {
    (void)c;
    (void)kinds;
    *batch = 0;
    *base = 0;
    return 0;
}
#define psx_gen_seen(seen) 0
#define psx_gen_loop_check(batch) 0
#define psx_gen_loop_book(batch, base) ((void)0)
#define psx_gen_loop_store(c, pc, addr, v, width) 0
#define psx_gen_loop_load(c, addr, rt, luses, out, width, n, rest, uses0, first, batch, z0) (*(out) = 0, 0)
#define PSX_GEN_RARE(x) (x)
#define psx_gen_loop_load_again(c, addr, out, width, cycles, batch, z0) (*(out) = 0, 0)
#define psx_gen_loop_rounds(batch, mark, v, step, exit) ((void)(batch), (void)(mark), (v))
#define psx_gen_loop_load_on(c, addr, rt, luses, out, width, n, rest, uses0, first, batch, cr, z0) (*(out) = 0, 0)
#define psx_gen_clear_credits(c, mask) ((void)0)
#define psx_gen_fetch_hits(pc) 0
#define psx_gen_loop_credits_clear(c, mask) 0
#define psx_gen_loop_load_lone(c, addr, rt, luses, out, width, batch) (*(out) = 0, 0)
#define psx_gen_loop_load_pending(c, addr, rt, luses, out, width, n, rest, uses0, first, batch, p, z0) (*(out) = 0, 0)
#define psx_gen_loop_muldiv_set(c, latency, batch, base) 0
#define psx_gen_loop_muldiv_stall(c, batch, base) 0
#define psx_gen_group_open(c) 0
#define psx_gen_load_pending_at(c, pc, addr, rt, uses, out, timed, quiet, expect, width) ((void)psx_gen_insn_load_at((c), (pc), (uses), 0u), (width) == 4u ? psx_gen_lw_at((c), (pc), (addr), (rt), (uses), (out), (timed), 0) : psx_gen_lhu_at((c), (pc), (addr), (rt), (uses), (out), (timed), 0))
#define psx_gen_group_stores(base, lo, hi, align) 0
#define psx_gen_group_put(addr, v, width) ((void)0)
#define psx_gen_group_done(pc, k) ((void)0)

static inline int psx_gen_jump_target_bad(CPUState *c, uint32_t pc, uint32_t target) {
    if (!(target & 3u)) return 0;
    ovl_punt(c, pc);
    return 1;
}

static inline int psx_gen_mtc0(CPUState *c, uint32_t rd, uint32_t value, uint32_t next) {
    uint32_t sr, cause;
    if (rd == PSX_COP0_CAUSE)
        c->cop0[PSX_COP0_CAUSE] = (c->cop0[PSX_COP0_CAUSE] & ~0x300u) | (value & 0x300u);
    else
        c->cop0[rd & 31u] = value;
    if (rd != PSX_COP0_STATUS && rd != PSX_COP0_CAUSE) return 0;
    sr = c->cop0[PSX_COP0_STATUS];
    cause = c->cop0[PSX_COP0_CAUSE];
    if (!(sr & cause & 0x300u) || !(sr & 1u)) return 0;
    return psx_gen_check(c, next);
}

static inline void psx_gen_rfe(CPUState *c) {
    uint32_t sr = c->cop0[PSX_COP0_STATUS];
    c->cop0[PSX_COP0_STATUS] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    ovl.rfe_mark();
}

static inline int psx_gen_syscall(CPUState *c, uint32_t pc) {
    overlay_flush_cycles();
    c->pc = pc;
    if (ovl.syscall(c)) return 1;
    c->pc = 0;
    return 0;
}

static inline void psx_muldiv_set(CPUState *c, uint32_t latency) {
    overlay_flush_cycles();
    ovl.muldiv_set(c, latency);
}
static inline void psx_muldiv_stall(CPUState *c) {
    overlay_flush_cycles();
    ovl.muldiv_stall(c);
}
#define psx_gen_muldiv_set(c, latency) psx_muldiv_set((c), (latency))
#define psx_gen_muldiv_stall(c) psx_muldiv_stall(c)
#define psx_gen_muldiv_set_at(c, latency, quiet) psx_muldiv_set((c), (latency))
#define psx_gen_muldiv_stall_at(c, quiet) psx_muldiv_stall(c)
static inline uint32_t psx_mult_latency_s(int32_t v) { return ovl.lat_s(v); }
static inline uint32_t psx_mult_latency_u(uint32_t v) { return ovl.lat_u(v); }

#define GEN_LEAVE do { psx_gen_leave(); return; } while (0)
#define GEN_LEAVE_D do { if (pend_r) r[pend_r] = pend_v; psx_gen_leave(); return; } while (0)

)";
    return o;
}

namespace {

bool is_call_or_jump(uint32_t w) {
    uint32_t op = mips_op(w);
    return op == MIPS_OP_J || op == MIPS_OP_JAL || mips_is_control_transfer(w);
}

} // namespace

uint32_t reach_end(const ElfFile &elf, uint32_t start, uint32_t limit) {
    std::set<uint32_t> seen;
    std::vector<uint32_t> work{start};
    uint32_t end = start + 4;
    auto inside = [&](uint32_t t) { return t >= start && t < limit && !(t & 3u); };
    while (!work.empty()) {
        uint32_t a = work.back();
        work.pop_back();
        while (inside(a) && seen.insert(a).second) {
            uint32_t w = 0;
            elf.word_at(a, &w);
            end = std::max(end, a + 4);
            if (!mips_is_decodable(w) && mips_op(w) != MIPS_OP_SPECIAL) break;
            if (!is_call_or_jump(w)) {
                a += 4;
                continue;
            }
            end = std::max(end, std::min(a + 8, limit));
            uint32_t op = mips_op(w);
            if (op == MIPS_OP_J) {
                uint32_t t = mips_jump_target(a, w);
                if (inside(t)) work.push_back(t);
                break;
            }
            if (op == MIPS_OP_SPECIAL && mips_funct(w) == MIPS_FN_JR) break;
            if (op != MIPS_OP_JAL && !(op == MIPS_OP_SPECIAL)) {
                uint32_t t = mips_branch_target(a, w);
                if (inside(t)) work.push_back(t);
            }
            a += 8; // calls return here, untaken branches go on here
        }
    }
    return std::min(end, limit);
}

OverlayModule overlay_build(const OverlayWindow &w, const std::string &origin) {
    if (w.bytes.empty() || (w.bytes.size() & 3u) || (w.load_addr & 3u))
        throw GenError("psxgen: " + origin + ": the window at 0x" + hex8(w.load_addr) + " is empty or not word-aligned");
    const uint32_t seg = w.load_addr & 0xE0000000u;
    if (seg != 0x80000000u && seg != 0x00000000u && seg != 0xA0000000u)
        throw GenError("psxgen: " + origin + ": the window at 0x" + hex8(w.load_addr) + " is not in KUSEG, KSEG0 or KSEG1");
    const uint32_t phys = w.load_addr & 0x1FFFFFFFu;
    if (phys >= 0x800000u || w.bytes.size() > 0x800000u - phys)
        throw GenError("psxgen: " + origin + ": the window at 0x" + hex8(w.load_addr) + " does not lie in RAM");

    ElfFile elf;
    elf.path = origin;
    elf.bytes = w.bytes;
    ElfSection s;
    s.name = ".overlay";
    s.type = 1;
    s.flags = 6;
    s.addr = s.load = w.load_addr;
    s.size = static_cast<uint32_t>(w.bytes.size());
    elf.sections.push_back(s);
    const uint32_t end = w.load_addr + s.size;
    std::set<uint32_t> wanted;
    for (uint32_t e : w.entries) {
        if ((e & 0xE0000000u) != seg || (e & 3u) || e < w.load_addr || e >= end) continue;
        wanted.insert(e);
        ElfSymbol sym;
        sym.name = "entry_" + hex8(e);
        sym.value = e;
        sym.type = 2;
        elf.symbols.push_back(sym);
    }
    // Calls inside the window start routines of their own.
    for (uint32_t a = w.load_addr; a < end; a += 4) {
        uint32_t word = 0;
        elf.word_at(a, &word);
        if (mips_op(word) == MIPS_OP_JAL) {
            uint32_t t = mips_jump_target(a, word);
            if (t >= w.load_addr && t < end) wanted.insert(t);
        }
    }
    if (wanted.empty()) throw GenError("psxgen: " + origin + ": no entry point lies in the window at 0x" + hex8(w.load_addr));
    Layout L;
    L.path = origin;
    L.prefix = "ovl";
    Program prog = discover(elf, L);

    OverlayModule m;
    m.segment = seg;
    const uint32_t image_crc = crc32_compute(w.bytes.data(), w.bytes.size());
    m.stem = hex8(phys) + "_" + hex8(image_crc);
    std::string body, protos;
    m.manifest = "# quorvalen overlay module " + m.stem + " (psxgen)\n";
    if (seg != 0x80000000u) m.manifest += "S " + hex8(seg) + "\n";
    for (Routine R : prog.routines) {
        if (!wanted.count(R.start)) continue;
        uint32_t limit = R.end;
        R.end = reach_end(elf, R.start, limit);
        for (auto *set : {&R.labels, &R.resumes})
            for (auto it = set->begin(); it != set->end();) it = *it >= R.end ? set->erase(it) : std::next(it);
        R.name = "func_" + hex8(R.start);
        std::string text;
        try {
            text = emit_routine(elf, L, R, false);
        } catch (const GenError &e) {
            std::fprintf(stderr, "%s (routine 0x%08X left to the interpreter)\n", e.what(), R.start);
            continue;
        }
        // An entry the routine cannot serve goes back to the host.
        const std::string sw = "    default: break;\n    }\n";
        size_t at = text.find(sw);
        if (at == std::string::npos) throw GenError("psxgen: " + origin + ": routine 0x" + hex8(R.start) + " has no entry switch");
        text.replace(at, sw.size(), "    default: if (ovl_bad_entry(c)) return; break;\n    }\n");
        protos += "void " + R.name + "(CPUState *c);\n";
        body += text;
        const uint32_t off = R.start - w.load_addr, len = R.end - R.start;
        const uint32_t crc = crc32_compute(w.bytes.data() + off, len);
        // Range starts are written in KSEG0 form whatever the segment.
        m.manifest += "F " + hex8(R.start) + " " + hex8(crc) + "\nR " + hex8((R.start & 0x1FFFFFFFu) | 0x80000000u) + " " +
                      hex8(len) + "\n";
        m.routines++;
    }
    if (!m.routines) throw GenError("psxgen: " + origin + ": no routine of the window at 0x" + hex8(w.load_addr) + " could be translated");
    m.c_source = "/* Generated by psxgen (overlay mode) from " + origin + ". Do not edit. */\n" + overlay_prelude() + protos + "\n" + body;
    return m;
}

namespace {

std::vector<uint8_t> base64_decode(const std::string &s, const std::string &origin) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (s.size() % 4) throw GenError("psxgen: " + origin + ": bytes_b64 is not a whole number of Base64 groups");
    std::vector<uint8_t> out;
    for (size_t i = 0; i < s.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; k++) {
            char c = s[i + k];
            if (c == '=' && i + 4 == s.size() && k >= 2) {
                v[k] = 0;
                pad++;
            } else if ((v[k] = val(c)) < 0 || pad) {
                throw GenError("psxgen: " + origin + ": bytes_b64 holds a character outside the Base64 alphabet");
            }
        }
        uint32_t t = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        out.push_back(uint8_t(t >> 16));
        if (pad < 2) out.push_back(uint8_t(t >> 8));
        if (pad < 1) out.push_back(uint8_t(t));
    }
    return out;
}

uint32_t parse_addr(const nlohmann::json &j, const std::string &origin) {
    if (!j.is_string()) throw GenError("psxgen: " + origin + ": an address is not a \"0x...\" string");
    const std::string s = j.get<std::string>();
    char *endp = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &endp, 16);
    if (s.size() < 3 || s.compare(0, 2, "0x") || !endp || *endp || v > 0xFFFFFFFFul)
        throw GenError("psxgen: " + origin + ": \"" + s + "\" is not a 32-bit hexadecimal address");
    return static_cast<uint32_t>(v);
}

} // namespace

std::vector<OverlayWindow> overlay_read_captures(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw GenError("psxgen: " + path + ": cannot be read");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) throw GenError("psxgen: " + path + ": not a JSON array of capture windows");
    std::vector<OverlayWindow> out;
    for (size_t i = 0; i < doc.size(); i++) {
        const nlohmann::json &o = doc[i];
        const std::string where = path + " window " + std::to_string(i);
        if (!o.is_object() || o.value("schema", "") != "quorvalen overlay capture v3")
            throw GenError("psxgen: " + where + ": not a \"quorvalen overlay capture v3\" object");
        if (!o.contains("load_addr") || !o.contains("bytes_b64") || !o["bytes_b64"].is_string() ||
            !o.contains("guard_bytes") || !o["guard_bytes"].is_number_unsigned())
            throw GenError("psxgen: " + where + ": load_addr, guard_bytes or bytes_b64 is missing");
        OverlayWindow w;
        w.load_addr = parse_addr(o["load_addr"], where);
        w.bytes = base64_decode(o["bytes_b64"].get<std::string>(), where);
        const uint64_t guard = o["guard_bytes"].get<uint64_t>();
        if (guard > w.bytes.size()) throw GenError("psxgen: " + where + ": guard_bytes exceeds the window");
        w.bytes.resize(w.bytes.size() - guard);
        const nlohmann::json *list = nullptr;
        if (o.contains("dispatch_entry_segments") && o["dispatch_entry_segments"].contains("kseg0"))
            list = &o["dispatch_entry_segments"]["kseg0"];
        else if (o.contains("seeds"))
            list = &o["seeds"];
        if (list && list->is_array())
            for (const nlohmann::json &e : *list) w.entries.push_back(parse_addr(e, where));
        out.push_back(std::move(w));
    }
    return out;
}

} // namespace psxgen
