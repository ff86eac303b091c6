// The interpreter's consultation of the widescreen sites. Runs on the main
// thread inside guest execution, for every candidate instruction while the
// hooks are installed: lookups and evaluators only, nothing allocates.
#include "widescreen/ws_site_hooks.h"

#include "core/memory.h"
#include "core/mips_decode.h"
#include "psx_cpu.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_cull.h"
#include "widescreen/ws_sites.h"

namespace {

// Changes the outcome of single guest instructions at widescreen sites. The candidate test picks
// the words worth hooking; the ALU hook may then supply a result, the branch hook decides whether
// the branch is taken, and the load and store hooks pass a value through or replace it. Compares
// and BLTZ can also match through automatic detection, which scans the code around the pc and
// caches its answer. The table reaches the interpreter only through ws_site_hooks_refresh, using
// the seam set beforehand.
constexpr InterpSiteHooks kHooks = {ws_site_alu, ws_site_branch, ws_site_load_word, ws_site_store_half,
                                    ws_site_candidate};

// These stand in while no seam is set, so callers of interp() need no null checks. The null table
// from no_site_hooks makes a refresh see nothing installed.
void no_set_site_hooks(const InterpSiteHooks *) {}
const InterpSiteHooks *no_site_hooks() { return nullptr; }
uint32_t no_word(uint32_t) { return 0; }
uint32_t no_generation() { return 0; }
constexpr WsInterpSeam kNoInterp = {no_set_site_hooks, no_site_hooks, no_word, no_generation};

// Takes the whole instruction word and keeps its low half: 0xFFF0 becomes 0xFFFFFFF0. The result
// is unsigned, which is what SLTIU compares against; signed compares cast it back.
uint32_t sext(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFFu))); }
uint32_t flag(bool b) { return b ? 1u : 0u; }

// Widening can happen under this configuration (a frame may still be shown
// at 4:3, which the evaluators see for themselves).
bool can_widen() {
    // An override of zero or more decides alone, so 0 turns widening off whatever the aspect is.
    // Otherwise mode 2 needs an aspect beyond 4:3, tested by cross-multiplying: 16:9 gives 48 >
    // 36, while 4:3 gives 12 > 12 and fails.
    if (ws_site_settings()->margin_override >= 0) return ws_site_settings()->margin_override > 0;
    return ws_config.xnum != ws_config.xden || (ws_config.mode == 2 && 3 * ws_config.num > 4 * ws_config.den);
}

// The automatic detection around one pc: bit 0 a screen cull in the
// window, bit 1 the word at pc is a cull BLTZ.
enum : uint32_t { kScreenCull = 1, kCullBltz = 2 };
// Must stay a power of two, as the slot index is formed with a mask of kCacheSize - 1.
constexpr uint32_t kCacheSize = 8192;
constexpr uint32_t kBefore = 127, kWords = 256; // pc - 508 .. pc + 512

// One slot of a direct-mapped cache. The pc, code generation and word must all match before the
// answer is used.
struct CullSiteEntry {
    uint32_t pc, generation, word, answer; // answer 0: empty
};
// The module's record: the interpreter's seam (none until one is set) and
// the detection's cache. Every initial value is zero, so the record stays
// in zeroed memory rather than in the program file.
struct SiteHooks {
    // While this is false the pointers in interp are null, so calls must go through interp()
    // rather than read the member directly.
    bool has_interp = false;
    WsInterpSeam interp{};
    CullSiteEntry cull_cache[kCacheSize]{};
};
SiteHooks s_sh;

const WsInterpSeam &interp() { return s_sh.has_interp ? s_sh.interp : kNoInterp; }

// Returns the detection bits for a pc, scanning the window only on a cache miss. Slots repeat
// every 32768 bytes: 0x80010008 and 0x80018008 both land in slot 2, and the later one replaces the
// earlier.
uint32_t cull_site_bits(uint32_t pc) {
    pc &= ~3u;
    const WsInterpSeam &in = interp();
    const uint32_t generation = in.code_generation(), word = in.fetch_word(pc);
    CullSiteEntry &e = s_sh.cull_cache[(pc >> 2) & (kCacheSize - 1)];
    // Only the word at pc is compared directly; a change elsewhere in the window shows up through
    // the generation.
    if (e.answer && e.pc == pc && e.generation == generation && e.word == word) return e.answer & 3u;
    uint32_t words[kWords];
    for (uint32_t i = 0; i < kWords; i++) words[i] = in.fetch_word(pc - 4u * kBefore + 4u * i);
    uint32_t bits = 0;
    // The BLTZ test runs only inside a window with a screen cull, so kCullBltz is never set
    // without kScreenCull.
    if (psx_ws_func_has_screen_cull(words, static_cast<int>(kWords))) {
        bits |= kScreenCull;
        if (psx_ws_cull_bltz_at(words, static_cast<int>(kWords), static_cast<int>(kBefore))) bits |= kCullBltz;
    }
    // Bit 2 marks the slot as filled, so a scan that found nothing is stored as 4 and is not
    // repeated. Readers mask it off.
    e = CullSiteEntry{pc, generation, word, bits | 4u};
    return bits;
}

// With no positive margin a keep site branches as the game wrote it.
bool keep_branch(uint32_t pc) { return psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() > 0; }

int32_t positive_margin() {
    const int32_t m = psx_ws_x_margin();
    return m > 0 ? m : 0;
}

// SLT, SLTU, SUB/SUBU from $zero and AND of the SPECIAL group.
int special_alu(CPUState *c, uint32_t pc, uint32_t w, uint32_t *value) {
    const uint32_t rs = c->gpr[mips_rs(w)], rt = c->gpr[mips_rt(w)];
    switch (mips_funct(w)) {
    case MIPS_FN_SLT: {
        // The unmodified compare result is worked out first because the cone and keep evaluators
        // take it as input. The || chain stops at the first evaluator that claims the site.
        const uint32_t vanilla = flag(static_cast<int32_t>(rs) < static_cast<int32_t>(rt));
        return psx_ws_cull_scale_site(pc, w, rs, rt, value) || psx_ws_aspect_cone_site(c, pc, w, vanilla, value) ||
               psx_ws_cull_keep_site(pc, w, vanilla, value);
    }
    case MIPS_FN_SLTU: {
        if (psx_ws_cull_packed_x_site(pc, w, rs, rt, value) || psx_ws_cull_scale_site(pc, w, rs, rt, value) ||
            psx_ws_cull_keep_site(pc, w, flag(rs < rt), value))
            return 1;
        // The general screen-x band is the last resort, after the evaluators that match on both pc
        // and word.
        if (!psx_ws_is_cull_screen_x_site(pc)) return 0;
        *value = psx_ws_cull_sltu_band(rs, rt);
        return 1;
    }
    case MIPS_FN_SUB:
    case MIPS_FN_SUBU:
        // Only a negation, with $zero as the first operand, qualifies. The result moves down by
        // the margin: with rt = 10 and a margin of 53, -10 becomes -63.
        if (mips_rs(w) != 0 || !psx_ws_is_cull_negsub_site(pc)) return 0;
        *value = static_cast<uint32_t>(-positive_margin()) - rt;
        return 1;
    case MIPS_FN_AND: {
        // Register 0 means no match. The vertex operand may sit in either field, so the other
        // operand is picked by comparing register numbers.
        const uint32_t reg = psx_ws_sxy_cull_vertex_reg(pc, w, psx_read_word);
        if (reg == 0) return 0;
        const uint32_t other = mips_rs(w) == reg ? rt : rs;
        *value = psx_ws_cull_sxy_and(other, c->gpr[reg]);
        return 1;
    }
    default: return 0;
    }
}

// The cheap tests come first: cull_site_bits may fetch 256 words, so an immediate that is not a
// known width never gets that far.
bool auto_screen_cull(uint32_t pc, uint32_t imm) {
    return psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && (cull_site_bits(pc) & kScreenCull);
}

} // namespace

extern "C" {

// Copies the seam, so the caller's struct need not outlive the call. Nothing is installed here;
// ws_site_hooks_refresh does that, so it has to follow.
void ws_site_hooks_set_interp(const WsInterpSeam *seam) {
    s_sh.has_interp = seam != nullptr;
    s_sh.interp = seam ? *seam : WsInterpSeam{};
}

// An entry of zeroes has answer 0, which reads as empty, so the next query of each pc scans again.
void ws_site_hooks_forget_detection(void) {
    for (CullSiteEntry &e : s_sh.cull_cache) e = CullSiteEntry{};
}

// Call again after the sites or the aspect settings change, as this is where the decision to hook
// is made.
void ws_site_hooks_refresh(void) {
    const bool on = (ws_sites_configured() || ws_aspect_cone_site_count() > 0) && can_widen();
    // Latches are dropped only on the change from installed to removed. The test must precede
    // set_site_hooks, which alters what site_hooks reports.
    if (!on && interp().site_hooks()) ws_aspect_cone_clear_latches();
    interp().set_site_hooks(on ? &kHooks : nullptr);
}

// Asks the detection directly, whether or not automatic culling is on.
int ws_cull_site(uint32_t pc) { return (cull_site_bits(pc) & kScreenCull) ? 1 : 0; }

// Returns nonzero with *value set when a site replaces the result, and 0 when the instruction
// should run as usual. The first matching test wins, so the order of tests within a case is part
// of the behaviour.
int ws_site_alu(CPUState *c, uint32_t pc, uint32_t w, uint32_t *value) {
    const uint32_t op = mips_op(w), imm = w & 0xFFFFu;
    const uint32_t v = c->gpr[mips_rs(w)];
    switch (op) {
    case MIPS_OP_SPECIAL: return special_alu(c, pc, w, value);
    case MIPS_OP_SLTI: {
        const uint32_t vanilla = flag(static_cast<int32_t>(v) < static_cast<int32_t>(sext(w)));
        if (psx_ws_aspect_cone_site(c, pc, w, vanilla, value) || psx_ws_cull_keep_site(pc, w, vanilla, value))
            return 1;
        if (psx_ws_is_cull_depth_site(pc)) {
            *value = flag(static_cast<int32_t>(v) < static_cast<int32_t>(psx_ws_depth_bound(sext(w))));
            return 1;
        }
        const bool screen_x = psx_ws_is_cull_screen_x_site(pc) != 0;
        // A compare with 0 is a sign test, so it takes the same evaluator as a BLTZ at a screen-x
        // site.
        if (imm == 0 && screen_x) {
            *value = psx_ws_cull_bltz_hi(v);
            return 1;
        }
        if (psx_ws_is_cull_slti_lower_site(pc)) {
            *value = psx_ws_cull_slti_lower(v, imm);
            return 1;
        }
        // A listed screen-x site is kept out of automatic detection here; with a nonzero immediate
        // it changes only if it is also a listed SLTI site.
        if (psx_ws_is_cull_slti_site(pc) || (!screen_x && auto_screen_cull(pc, imm))) {
            *value = psx_ws_cull_slti(v, imm);
            return 1;
        }
        return 0;
    }
    case MIPS_OP_SLTIU: {
        if (psx_ws_cull_keep_site(pc, w, flag(v < sext(w)), value)) return 1;
        if (psx_ws_is_cull_depth_site(pc)) {
            *value = flag(v < psx_ws_depth_bound(sext(w)));
            return 1;
        }
        if (psx_ws_is_cull_vxrange_site(pc)) {
            *value = psx_ws_cull_vxrange(v, imm);
            return 1;
        }
        // Pairs with the bias sites below, which shift the value by one margin, so the range grows
        // by two. With a margin of 40, x + 64 < 448 accepts -64..383; x + 104 < 528 accepts
        // -104..423, which is 40 more at each end.
        if (psx_ws_is_cull_range_site(pc)) {
            *value = flag(v < sext(w) + 2u * static_cast<uint32_t>(psx_ws_activation_margin()));
            return 1;
        }
        if (psx_ws_is_cull_screen_x_site(pc) || auto_screen_cull(pc, imm)) {
            *value = psx_ws_cull_sltiu(v, imm);
            return 1;
        }
        return 0;
    }
    case MIPS_OP_ADDI:
    case MIPS_OP_ADDIU: {
        uint32_t angle;
        // The angle takes the place of the immediate; it is not added on top of it.
        if (psx_ws_angle_site(pc, w, &angle)) {
            *value = v + angle;
            return 1;
        }
        // ADDIU from $zero loads a constant, which is how a bound reaches a register. A target of
        // $zero is excluded because such a write has no effect.
        if (op == MIPS_OP_ADDIU && mips_rs(w) == 0 && mips_rt(w) != 0 && psx_ws_is_signed_x_bound_site(pc, w)) {
            *value = psx_ws_screen_x_bound(sext(w));
            return 1;
        }
        const uint32_t m = static_cast<uint32_t>(psx_ws_activation_margin());
        if (psx_ws_is_cull_bias_lower_site(pc)) {
            *value = v + sext(w) - m;
            return 1;
        }
        if (psx_ws_is_cull_bias_site(pc)) {
            *value = v + sext(w) + m;
            return 1;
        }
        return 0;
    }
    case MIPS_OP_ORI:
        // ORI zero-extends its immediate, so the bound is passed as imm, where the ADDIU form
        // passes sext(w).
        if (mips_rs(w) != 0 || !psx_ws_is_signed_x_bound_site(pc, w)) return 0;
        *value = psx_ws_screen_x_bound(imm);
        return 1;
    case MIPS_OP_LUI:
        if (psx_ws_is_signed_x_bound_site(pc, w)) {
            *value = psx_ws_player_x_bound(imm << 16);
            return 1;
        }
        if (psx_ws_is_cull_screen_x_site(pc)) {
            *value = psx_ws_cull_lui_hi(imm);
            return 1;
        }
        return 0;
    default: return 0;
    }
}

// Unlike the ALU hook, this returns the final decision: nonzero takes the branch, and an
// instruction with no matching site gives back the interpreter's own result.
int ws_site_branch(uint32_t pc, uint32_t w, uint32_t rs_value, uint32_t, int taken) {
    const uint32_t vanilla = taken ? 1u : 0u;
    switch (mips_op(w)) {
    case MIPS_OP_REGIMM: {
        const uint32_t kind = mips_rt(w);
        if (kind == MIPS_RI_BLTZ) {
            if (psx_ws_is_cull_bltz_site(pc)) return static_cast<int>(psx_ws_cull_bltz(rs_value));
            if (psx_ws_is_cull_screen_x_site(pc)) return static_cast<int>(psx_ws_cull_bltz_hi(rs_value));
            if (psx_ws_auto_cull_on() && (cull_site_bits(pc) & kCullBltz))
                return static_cast<int>(psx_ws_cull_bltz(rs_value));
        } else if (kind == MIPS_RI_BGEZ && psx_ws_is_cull_bgez_site(pc)) {
            return static_cast<int>(psx_ws_cull_bgez(rs_value));
        }
        // Comes after the cull evaluators, so a listed BLTZ or BGEZ site gets its widened test
        // instead of being forced to fall through.
        if (keep_branch(pc)) return 0;
        if (ws_masked_reject_find(pc, w)) return static_cast<int>(psx_ws_masked_reject_site(pc, w, rs_value, vanilla));
        return static_cast<int>(psx_ws_nclip_branch(pc, w, rs_value, vanilla));
    }
    case MIPS_OP_BEQ: return keep_branch(pc) ? 0 : taken;
    case MIPS_OP_BNE:
        if (keep_branch(pc)) return 0;
        return static_cast<int>(psx_ws_masked_reject_site(pc, w, rs_value, vanilla));
    case MIPS_OP_BLEZ:
    case MIPS_OP_BGTZ:
        // A keep site does not return early here: it hands the evaluator 0 as the ordinary
        // outcome, and the evaluator still has the last word.
        return static_cast<int>(psx_ws_nclip_branch(pc, w, rs_value, keep_branch(pc) ? 0u : vanilla));
    default: return taken;
    }
}

// Receives the word already loaded and returns what the register should get. The first matching
// list wins, and other loads pass through unchanged.
uint32_t ws_site_load_word(uint32_t pc, uint32_t, uint32_t value) {
    if (psx_ws_is_local_viewport_width_site(pc)) return psx_ws_local_viewport_width(value);
    if (psx_ws_is_cull_plane_nx_site(pc)) return psx_ws_plane_nx(value);
    if (psx_ws_is_cull_xclip_load_site(pc)) return psx_ws_xclip_bound(value);
    if (psx_ws_is_cull_clip_edge_x_load_site(pc))
        return psx_ws_clip_edge_x(value, static_cast<uint32_t>(psx_ws_clip_edge_width()));
    return value;
}

// Conservative: a word any lookup of its instruction kind might match, and
// every width compare and BLTZ while automatic detection is on.
int ws_site_candidate(uint32_t pc, uint32_t w) {
    // A lookup added to one of the hooks needs its counterpart here, or its instructions may never
    // reach that hook.
    const uint32_t op = mips_op(w);
    const bool screen_x = psx_ws_is_cull_screen_x_site(pc) != 0;
    const bool auto_on = psx_ws_auto_cull_on() != 0;
    switch (op) {
    case MIPS_OP_SPECIAL:
        switch (mips_funct(w)) {
        case MIPS_FN_SLT:
        case MIPS_FN_SLTU:
            return screen_x || ws_cull_scale_find(pc, w) || ws_aspect_cone_find(pc, w) || ws_cull_keep_find(pc, w) ||
                   ws_packed_x_find(pc, w);
        case MIPS_FN_SUB:
        case MIPS_FN_SUBU: return psx_ws_is_cull_negsub_site(pc);
        // Passes no memory reader, where special_alu passes psx_read_word for the full check.
        case MIPS_FN_AND: return psx_ws_sxy_cull_vertex_reg(pc, w, nullptr) != 0;
        default: return 0;
        }
    case MIPS_OP_SLTI:
    case MIPS_OP_SLTIU:
        // SLTI and SLTIU share one list, so a word may pass here for a site that only the other
        // opcode handles; ws_site_alu then returns 0 and nothing changes.
        return screen_x || (auto_on && psx_ws_is_cull_w_imm(w & 0xFFFFu)) || ws_aspect_cone_find(pc, w) ||
               ws_cull_keep_find(pc, w) || psx_ws_is_cull_depth_site(pc) || psx_ws_is_cull_slti_lower_site(pc) ||
               psx_ws_is_cull_slti_site(pc) || psx_ws_is_cull_vxrange_site(pc) || psx_ws_is_cull_range_site(pc);
    case MIPS_OP_ADDI:
    case MIPS_OP_ADDIU:
    case MIPS_OP_ORI:
    case MIPS_OP_LUI:
        return screen_x || ws_angle_find(pc, w) || psx_ws_is_signed_x_bound_site(pc, w) ||
               psx_ws_is_cull_bias_lower_site(pc) || psx_ws_is_cull_bias_site(pc);
    case MIPS_OP_REGIMM:
    case MIPS_OP_BEQ:
    case MIPS_OP_BNE:
    case MIPS_OP_BLEZ:
    case MIPS_OP_BGTZ:
        // With automatic detection on, every REGIMM word passes without a window scan; the scan
        // waits until the branch hook runs.
        return screen_x || (auto_on && op == MIPS_OP_REGIMM) || psx_ws_is_cull_bltz_site(pc) ||
               psx_ws_is_cull_bgez_site(pc) || psx_ws_is_cull_branch_keep_site(pc) || ws_masked_reject_find(pc, w) ||
               ws_nclip_find(pc, w, nullptr) || ws_nclip_zero_find(pc, w);
    case MIPS_OP_LW:
        return psx_ws_is_local_viewport_width_site(pc) || psx_ws_is_cull_plane_nx_site(pc) ||
               psx_ws_is_cull_xclip_load_site(pc) || psx_ws_is_cull_clip_edge_x_load_site(pc);
    case MIPS_OP_SH: return psx_ws_is_backdrop_site(pc);
    default: return 0;
    }
}

// A replaced x is cut to the 16 bits that SH stores; other values are returned whole.
uint32_t ws_site_store_half(uint32_t pc, uint32_t, uint32_t value) {
    return psx_ws_is_backdrop_site(pc) ? psx_ws_backdrop_x(value) & 0xFFFFu : value;
}

} // extern "C"
