// Precise shadows following guest instructions: loads copy a word's shadow
// into a register's, stores copy it back, COP2 transfers move it between
// general and GTE registers, ALU, shift and HI/LO instructions keep a
// component only where it provably survives, and CPU mode carries whole
// registers as real numbers through arithmetic. The interpreter (and native
// overlay code) calls these after each instruction with the addresses and
// values it used; all return at once while propagation is off.
#include <cmath>

#include "gte/pgxp_internal.h"
#include "psx_cpu.h"

using namespace pgxp_detail;

namespace {

// Primary opcodes, compared with insn >> 26. LWL, LWR, SWL and SWR are listed because, at one
// alignment each, they move a whole word and are then handled as LW or SW.
enum : uint32_t {
    kLB = 32, kLH = 33, kLWL = 34, kLW = 35, kLBU = 36, kLHU = 37, kLWR = 38,
    kSB = 40, kSH = 41, kSWL = 42, kSW = 43, kSWR = 46, kLWC2 = 50, kSWC2 = 58, kCOP2 = 18,
};

uint32_t field_rs(uint32_t i) { return (i >> 21) & 31; }
uint32_t field_rt(uint32_t i) { return (i >> 16) & 31; }
uint32_t field_rd(uint32_t i) { return (i >> 11) & 31; }
int16_t s16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFFu); }

// Register 0 maps to the constant kNoShadow, so its array entry is not consulted. The result is a
// reference into live state: a callee that writes its destination must first finish reading the
// source, since both may name the same register.
const PGXPValue &reg_shadow(uint32_t r) { return r ? g_pgxp.regs.gpr[r] : kNoShadow; }

// Decides whether one half of a shadow still describes the same half of value: x stands for the
// low 16 bits, y for the high 16. Just that half of the recorded word is compared, so a shadow
// whose other half went out of date can still supply this one. Unclamped shadows are refused for
// either half.
bool usable(const PGXPValue &v, uint32_t value, bool high) {
    if (!current(v) || (v.flags & PGXP_UNCLAMPED))
        return false;
    if (!(v.flags & (high ? PGXP_VALID_Y : PGXP_VALID_X)))
        return false;
    const uint32_t mask = high ? 0xFFFF0000u : 0xFFFFu;
    return (v.value & mask) == (value & mask);
}

// dst := src reconciled with result, or a plain shadow when src is stale.
void copy_reconcile(PGXPValue &dst, const PGXPValue &src, uint32_t result) {
    if (!current(src)) {
        set_plain(dst, result);
        return;
    }
    // Reconciling works on a copy, so the source register's shadow stays as it was, and dst may be
    // the same object as src. Loads and stores, by contrast, reconcile their source in place.
    PGXPValue v = src;
    reconcile_if_changed(v, result);
    dst = v;
}

// CFC2 and CTC2: in CPU mode both shadows follow the word; otherwise the
// destination only learns its new value.
void control_transfer(PGXPValue &dst, PGXPScalar &dst_s, const PGXPValue &src, const PGXPScalar &src_s,
                      uint32_t value, bool follow) {
    if (follow) {
        copy_reconcile(dst, src, value);
        // The scalar has no reconcile step: it carries over on an exact match of the word or is
        // dropped by zeroing its generation.
        if (current(src_s) && src_s.value == value)
            dst_s = src_s;
        else
            dst_s.gen = 0;
    } else {
        set_plain(dst, value);
        dst_s.gen = 0;
    }
}

// Keeps SXY2 (14) and SXYP (15) identical after a transfer to either one. It merely copies; the
// FIFO shift that goes with a write to 15 is done in pgxp_gte_reg_written.
void screen_mirror(uint32_t reg) {
    if (reg == 14)
        g_pgxp.regs.gte[15] = g_pgxp.regs.gte[14];
    else if (reg == 15)
        g_pgxp.regs.gte[14] = g_pgxp.regs.gte[15];
}

// A register's two shadows as they were before the instruction wrote its
// destination (which may be the same register).
struct Operand {
    uint32_t reg;
    PGXPValue v;
    PGXPScalar s;
};

// Takes copies, not references, so precise_of still sees the old operand after the destination's
// shadow has been overwritten, as in ADDU r1, r1, r2.
Operand operand(uint32_t r) { return Operand{r, r ? g_pgxp.regs.gpr[r] : kNoShadow, r ? g_pgxp.regs.gpr_s[r] : PGXPScalar{}}; }

// The precise value of an operand holding v (CPU mode), or false.
bool precise_of(const Operand &o, uint32_t v, double *p) {
    // Register 0 has no precise value; callers then use the plain integer. For other registers the
    // scalar is preferred, as it covers the full 32-bit range, and the x/y shadow is the fallback.
    if (o.reg == 0)
        return false;
    const PGXPScalar &sc = o.s;
    if (current(sc) && sc.value == v) {
        *p = sc.precise;
        return true;
    }
    const PGXPValue &pv = o.v;
    // The fallback needs a word that is a single 16-bit number, sign- or zero-extended, with y
    // holding exactly the extension bits and no fraction. Since x is signed, zero-extended words
    // from 0x8000 up need 65536 added: for v = 0x0000FFFF an x of -1.0 gives 65535.0, while v =
    // 0xFFFFFFFF keeps -1.0.
    const bool fits = static_cast<int32_t>(v) == s16(v) || v <= 0xFFFFu;
    if (current(pv) && pv.value == v && (pv.flags & 0x03) == 0x03 && fits &&
        static_cast<uint32_t>(pv.y) == (v & 0xFFFF0000u)) {
        *p = pv.x / 65536.0 + (v >= 0x8000u && v <= 0xFFFFu ? 65536.0 : 0.0);
        return true;
    }
    return false;
}

// A stored half-word component from a CPU-mode scalar: the written
// component of slot becomes floor(P * 65536) when P still rounds to t.
bool store_scalar_half(PGXPValue &slot, uint32_t rt, uint32_t t, bool low) {
    const PGXPScalar &sc = g_pgxp.regs.gpr_s[rt];
    const int32_t ts = s16(t);
    // The half-word is read as signed and P must lie strictly between ts - 1 and ts + 2. A
    // register holding 65535 with P = 65535.0 has ts = -1 and fails; the slot is then untouched
    // and psx_pgxp_store tries the x shadow instead.
    if (!current(sc) || s16(sc.value) != ts || !(sc.precise > ts - 1 && sc.precise < ts + 2))
        return false;
    const int32_t c = static_cast<int32_t>(std::floor(sc.precise * 65536.0));
    // Loose marks a component whose integer part is not the native one. With t = 5, P = 5.75 is
    // stored as 376832 and is not loose; P = 6.25 is stored as 409600 and is.
    const bool loose = std::floor(sc.precise) != ts;
    if (low) {
        slot.x = c;
        slot.flags |= PGXP_VALID_X | (loose ? PGXP_LOOSE_X : 0);
    } else {
        slot.y = c;
        slot.flags |= PGXP_VALID_Y | (loose ? PGXP_LOOSE_Y : 0);
    }
    return true;
}

// --- ALU rules ---

bool half_consistent(int32_t p, int32_t n, bool loose) {
    const int64_t d = int64_t{p} - int64_t{n} * 65536;
    if (loose)
        return d >= -0xFFFF && d <= 0x1FFFF;
    const uint32_t u = static_cast<uint32_t>(n) & 0xFFFFu;
    const uint32_t low11 = u & 0x7FFu;
    const uint32_t bit10 = (u >> 10) & 1u, bits1112 = (u >> 11) & 3u;
    // With projection preserved, the window widens to just under 4 units below and 5 above, so n =
    // 100 accepts 103.5. It applies when bits 11 and 12 repeat bit 10, as in a sign-extended
    // 11-bit coordinate; bits 13 to 15 are not examined. The 11-bit end values 1023 and 1024 (that
    // is, -1024) are left to the strict test, which wants the integer part to equal n.
    if (g_pgxp.preserve_projection && low11 != 1023 && low11 != 1024 && bits1112 == (bit10 ? 3u : 0u))
        return d >= -0x3FFFF && d <= 0x4FFFF;
    return (p >> 16) == n;
}

// A depth of zero counts as no depth, even with the flag set. Null is accepted because immediate
// operands have no shadow.
bool has_depth(const PGXPValue *v) { return v && current(*v) && (v->flags & PGXP_VALID_Z) && v->z; }

void alu_bitwise(PGXPValue *dst, const PGXPValue *a_in, uint32_t a, const PGXPValue *b_in, uint32_t b,
                 uint32_t result) {
    // The destination may be one of the operands.
    PGXPValue a_copy{}, b_copy{};
    const PGXPValue *as = nullptr, *bs = nullptr;
    if (a_in) {
        a_copy = *a_in;
        as = &a_copy;
    }
    if (b_in) {
        b_copy = *b_in;
        bs = &b_copy;
    }
    set_plain(*dst, result);
    // Puts an operand that carries depth first, since the loop below takes the first operand that
    // qualifies for each half. The values must be swapped together with the pointers, or usable
    // would compare a shadow with the wrong word.
    if (!has_depth(as) && has_depth(bs)) {
        const PGXPValue *ts = as;
        as = bs;
        bs = ts;
        const uint32_t tv = a;
        a = b;
        b = tv;
    }
    const PGXPValue *ops[2] = {as, bs};
    const uint32_t vals[2] = {a, b};
    int from[2] = {-1, -1};
    for (int half = 0; half < 2; ++half) {
        const bool high = half == 1;
        const uint32_t rh = high ? result >> 16 : result & 0xFFFFu;
        for (int o = 0; o < 2 && from[half] < 0; ++o) {
            const PGXPValue *v = ops[o];
            if (!v || !usable(*v, vals[o], high))
                continue;
            const uint32_t oh = high ? vals[o] >> 16 : vals[o] & 0xFFFFu;
            const int32_t p = high ? v->y : v->x;
            const bool loose = v->flags & (high ? PGXP_LOOSE_Y : PGXP_LOOSE_X);
            // A half survives if the operation left its low 11 bits alone; the upper five may
            // change, which lets flag bits be set or masked off.
            if (!half_consistent(p, s16(oh), loose) || ((rh ^ oh) & 0x7FFu))
                continue;
            // Moves the component by the whole-unit change of its half-word, keeping the fraction:
            // 0x0064 with x = 100.5, ORed with 0x0800, becomes 0x0864 with x = 2148.5. The sum is
            // unsigned so that it wraps instead of overflowing a signed integer.
            const int32_t c = static_cast<int32_t>(static_cast<uint32_t>(p) +
                                                   (static_cast<uint32_t>(s16(rh) - s16(oh)) << 16));
            if (high) {
                dst->y = c;
                dst->flags |= PGXP_VALID_Y | (loose ? PGXP_LOOSE_Y : 0);
            } else {
                dst->x = c;
                dst->flags |= PGXP_VALID_X | (loose ? PGXP_LOOSE_X : 0);
            }
            from[half] = o;
        }
        // A half that came out as zero is marked valid although no operand supplied it. The
        // component itself is not written here, so this relies on what set_plain left in it. from
        // stays -1, which also keeps depth from being carried below.
        if (from[half] < 0 && rh == 0)
            dst->flags |= high ? PGXP_VALID_Y : PGXP_VALID_X;
    }
    // Depth describes a whole vertex, so it passes on when one operand supplied both halves and
    // the other has no depth of its own. Masking 0x00640032 with 0x07FF clears the high half, so x
    // may survive but z does not.
    if (from[0] >= 0 && from[0] == from[1] && has_depth(ops[from[0]]) && !has_depth(ops[1 - from[0]])) {
        dst->z = ops[from[0]]->z;
        dst->flags |= PGXP_VALID_Z;
    }
}

// The offset rule of CPU mode: a + b (or a - b), where b is the rt shadow
// or, with bs null, the immediate k.
void alu_offset(PGXPValue &dst, const PGXPValue &as, uint32_t a, const PGXPValue *bs, uint32_t b, bool sub,
                uint32_t result) {
    const uint32_t la = a & 0xFFFFu, lb = b & 0xFFFFu;
    const int64_t low = sub ? int64_t{la} - lb : int64_t{la} + lb;
    // The halves are added separately, which is right just when the low half neither carries nor
    // borrows. 0x00640032 + 5 qualifies; adding -5 does not, since 0x0032 + 0xFFFB exceeds 0xFFFF,
    // and the result becomes plain. In that case the scalar computed by psx_pgxp_alu can still
    // hold the precise sum.
    const bool fits = result == (sub ? a - b : a + b) && low >= 0 && low <= 0xFFFF;
    const bool ax = usable(as, a, false), ay = usable(as, a, true);
    const bool bx = bs && usable(*bs, b, false), by = bs && usable(*bs, b, true);
    if (!fits || (!bs && !current(as)) || !(ax || ay || bx || by)) {
        set_plain(dst, result);
        return;
    }
    // A half without a usable shadow takes part as its integer value with a zero fraction, so one
    // precise half is enough for both result components to be marked valid.
    const int64_t xa = ax ? as.x : static_cast<int32_t>(la << 16);
    const int64_t xb = bx ? bs->x : static_cast<int32_t>(lb << 16);
    const int64_t ya = ay ? as.y : static_cast<int32_t>(a & 0xFFFF0000u);
    const int64_t yb = by ? bs->y : static_cast<int32_t>(b & 0xFFFF0000u);
    uint16_t flags = 0x03;
    if ((ax && (as.flags & PGXP_LOOSE_X)) || (bx && (bs->flags & PGXP_LOOSE_X)))
        flags |= PGXP_LOOSE_X;
    if ((ay && (as.flags & PGXP_LOOSE_Y)) || (by && (bs->flags & PGXP_LOOSE_Y)))
        flags |= PGXP_LOOSE_Y;
    uint16_t z = 0;
    const bool a_depth = has_depth(&as), b_depth = has_depth(bs);
    // Depth comes from the one operand that has it, provided both of its halves were used. In a
    // subtraction just the minuend can pass it on; with depth on both sides there is no single
    // answer and it is dropped.
    if (ax && ay && a_depth && !b_depth) {
        z = as.z;
    } else if (!sub && bx && by && b_depth && !a_depth) {
        z = bs->z;
    }
    if (z)
        flags |= PGXP_VALID_Z;
    // Starts from the old dst, so fields not set below, such as the projection record, keep their
    // former contents; the rebuilt flags do not include the projection bit. dst is written last
    // because it may alias an operand that was read above.
    PGXPValue v = dst;
    // Cutting the 64-bit sum to 32 bits makes a component wrap as its half-word does: 32767.5 + 1
    // becomes -32767.5, whose integer part is the half-word 0x8000.
    v.x = static_cast<int32_t>(sub ? xa - xb : xa + xb);
    v.y = static_cast<int32_t>(sub ? ya - yb : ya + yb);
    v.z = z;
    v.flags = flags;
    v.value = result;
    v.gen = g_pgxp.gen;
    dst = v;
}

// Shift by 16 of a current rt shadow: the half-words trade places.
void half_word_move(PGXPValue &dst, const PGXPValue &src, uint32_t a, bool left, uint32_t result) {
    // The caller has already made dst plain and passes src as a copy, so here halves are just
    // added. A left shift moves x to y, loose mark included, and the vacated low half is an exact
    // zero whether or not x was usable.
    if (left) {
        if (usable(src, a, false)) {
            dst.y = src.x;
            dst.flags |= PGXP_VALID_Y | ((src.flags & PGXP_LOOSE_X) ? PGXP_LOOSE_Y : 0);
        }
        dst.x = 0;
        dst.flags |= PGXP_VALID_X;
    } else {
        if (usable(src, a, true)) {
            dst.x = src.y;
            dst.flags |= PGXP_VALID_X | ((src.flags & PGXP_LOOSE_Y) ? PGXP_LOOSE_X : 0);
        }
        // The upper half comes from the result, so it covers zero fill and sign fill alike:
        // 0xFFF60000 shifted right arithmetically gives 0xFFFFFFF6 and y = 0xFFFF0000, the form
        // precise_of expects of a sign-extended number.
        dst.y = static_cast<int32_t>(result & 0xFFFF0000u);
        dst.flags |= PGXP_VALID_Y;
    }
}

} // namespace

extern "C" {

void pgxp_invalidate_word(uint32_t address) {
    if (!g_pgxp_active)
        return;
    if (PGXPValue *slot = slot_for_change(address))
        slot->gen = 0;
}

void psx_pgxp_load(CPUState *, uint32_t insn, uint32_t address, uint32_t value) {
    if (!g_pgxp_active)
        return;
    const uint32_t rt = field_rt(insn);
    if (!rt)
        return;
    // Memory slots hold component shadows but no scalars, so a loaded register loses its scalar
    // whatever the slot contains.
    g_pgxp.regs.gpr_s[rt].gen = 0;
    PGXPValue &dst = g_pgxp.regs.gpr[rt];
    uint32_t op = insn >> 26;
    // On the little-endian guest, LWL at byte offset 3 and LWR at offset 0 replace the entire
    // register, so they can follow the LW path. At other offsets they merge bytes and end up
    // plain.
    if ((op == kLWL && (address & 3u) == 3u) || (op == kLWR && (address & 3u) == 0u))
        op = kLW;
    if (op == kLH || op == kLHU) {
        set_plain(dst, value);
        // The upper half is pure sign or zero extension and therefore known exactly, even when no
        // slot is found. The slot's matching half, y for address bit 1 set and x otherwise, then
        // lands in the register's x.
        dst.y = static_cast<int32_t>(value & 0xFFFF0000u);
        dst.flags = PGXP_VALID_Y;
        uint32_t bit = 0;
        const PGXPValue *slot = slot_of(address, &bit);
        const bool high = (address & 2u) != 0;
        if (slot && current(*slot) && !(slot->flags & PGXP_UNCLAMPED) &&
            (slot->flags & (high ? PGXP_VALID_Y : PGXP_VALID_X)) &&
            ((high ? slot->value >> 16 : slot->value) & 0xFFFFu) == (value & 0xFFFFu)) {
            dst.x = high ? slot->y : slot->x;
            dst.flags = 0x03;
            if (slot->flags & (high ? PGXP_LOOSE_Y : PGXP_LOOSE_X))
                dst.flags |= PGXP_LOOSE_X;
        }
        return;
    }
    if (op != kLW) {
        set_plain(dst, value);
        return;
    }
    PGXPValue *slot = slot_for_change(address);
    if (!slot || !current(*slot)) {
        set_plain(dst, value);
        return;
    }
    // The slot itself is brought into line with the word just read, not merely the register's
    // copy, so later loads of the same word start from the corrected shadow.
    reconcile_if_changed(*slot, value);
    dst = *slot;
}

void psx_pgxp_store(CPUState *, uint32_t insn, uint32_t address, uint32_t value) {
    if (!g_pgxp_active)
        return;
    PGXPValue *slot = slot_for_change(address);
    if (!slot)
        return;
    const uint32_t rt = field_rt(insn);
    const bool low = (address & 2u) == 0;
    uint32_t op = insn >> 26;
    if ((op == kSWL && (address & 3u) == 3u) || (op == kSWR && (address & 3u) == 0u))
        op = kSW;
    switch (op) {
    case kSB:
        if (current(*slot)) {
            // Patches the byte into the recorded word so that later comparisons match memory:
            // offset 2 gives a shift of 16. A slot that is not current stays that way.
            const uint32_t shift = 8u * (address & 3u);
            slot->value = (slot->value & ~(0xFFu << shift)) | ((value & 0xFFu) << shift);
            // The masks drop the component flags of the half being written and keep those of the
            // other: the low one clears bits 0 and 4 and keeps 1 and 5, the high one the reverse.
            // Both also clear bits 2, 3 and 6, which concern the vertex as a whole.
            slot->flags &= low ? 0xFFA2u : 0xFF91u;
            slot->z = 0;
        }
        return;
    case kSH: {
        const uint32_t t = value & 0xFFFFu;
        if (!current(*slot)) {
            // Nothing is known here about the unwritten half, so it is entered as zero in the
            // recorded word.
            set_plain(*slot, low ? t : t << 16);
        } else {
            slot->value = low ? (slot->value & 0xFFFF0000u) | t : (slot->value & 0xFFFFu) | (t << 16);
            slot->flags &= low ? 0xFFA2u : 0xFF91u;
        }
        slot->z = 0;
        const PGXPValue &src = reg_shadow(rt);
        // store_scalar_half writes the slot as a side effect of this test, so the order counts: in
        // CPU mode the scalar gets first claim, and the register's x is used when it declines. SH
        // stores the low half of the register, hence x is the source even when y is the target.
        if (!(g_pgxp.cpu_mode && rt && store_scalar_half(*slot, rt, t, low)) && current(src) &&
            (src.flags & PGXP_VALID_X) && !(src.flags & PGXP_UNCLAMPED) && (src.value & 0xFFFFu) == t) {
            if (low) {
                slot->x = src.x;
                slot->flags |= PGXP_VALID_X | ((src.flags & PGXP_LOOSE_X) ? PGXP_LOOSE_X : 0);
            } else {
                slot->y = src.x;
                slot->flags |= PGXP_VALID_Y | ((src.flags & PGXP_LOOSE_X) ? PGXP_LOOSE_Y : 0);
            }
        }
        note_store(41, static_cast<uint8_t>(rt), rt ? &g_pgxp.regs.gpr[rt] : nullptr, address, t, slot);
        return;
    }
    case kSW: {
        // Saved before the reconcile below, so that the store record shows the source as the store
        // found it.
        const PGXPValue before = reg_shadow(rt);
        if (rt && current(g_pgxp.regs.gpr[rt])) {
            reconcile_if_changed(g_pgxp.regs.gpr[rt], value);
            *slot = g_pgxp.regs.gpr[rt];
        } else {
            set_plain(*slot, value);
            slot->flags = 0;
        }
        const PGXPScalar &sc = g_pgxp.regs.gpr_s[rt];
        const int32_t c = static_cast<int32_t>(value);
        // A scalar overrides the copied shadow if the word is a sign-extended 16-bit number and P
        // is near it. For value 0xFFFFFFF6 (-10) and P = -9.75, x becomes -638976, y becomes
        // 0xFFFF0000, and the floor of P is -10, so x is not loose. Depth is cleared because a
        // scalar carries none.
        if (g_pgxp.cpu_mode && rt && current(sc) && sc.value == value && c == s16(value) && sc.precise > c - 1 &&
            sc.precise < c + 2) {
            slot->x = static_cast<int32_t>(std::floor(sc.precise * 65536.0));
            slot->y = static_cast<int32_t>(value & 0xFFFF0000u);
            slot->z = 0;
            slot->flags = 0x03 | (std::floor(sc.precise) != c ? PGXP_LOOSE_X : 0);
            slot->value = value;
            slot->gen = g_pgxp.gen;
        }
        note_store(43, static_cast<uint8_t>(rt), rt ? &before : nullptr, address, value, slot);
        return;
    }
    default:
        // SWL and SWR at the remaining offsets change part of the word, and no component is
        // followed through that, so the slot is dropped.
        slot->gen = 0;
        return;
    }
}

void psx_pgxp_cop2(CPUState *, uint32_t insn, uint32_t value, uint32_t address) {
    if (!g_pgxp_active)
        return;
    const uint32_t op = insn >> 26, rt = field_rt(insn);
    if (op == kLWC2) {
        PGXPValue *slot = slot_for_change(address);
        if (slot && current(*slot)) {
            reconcile_if_changed(*slot, value);
            g_pgxp.regs.gte[rt] = *slot;
        } else {
            set_plain(g_pgxp.regs.gte[rt], value);
        }
        // As with LW, memory supplies no scalar, so an old one must not outlive the register's new
        // value.
        g_pgxp.regs.gte_s[rt].gen = 0;
        screen_mirror(rt);
        return;
    }
    if (op == kSWC2) {
        PGXPValue *slot = slot_for_change(address);
        if (!slot)
            return;
        // Taken before reconciling, for the same reason as in the SW case. The register's scalar
        // takes no part in SWC2; just the component shadow reaches memory.
        const PGXPValue before = g_pgxp.regs.gte[rt];
        if (current(g_pgxp.regs.gte[rt])) {
            reconcile_if_changed(g_pgxp.regs.gte[rt], value);
            *slot = g_pgxp.regs.gte[rt];
        } else {
            set_plain(*slot, value);
            slot->flags = 0;
        }
        note_store(58, static_cast<uint8_t>(rt), &before, address, value, slot);
        return;
    }
    if (op != kCOP2)
        return;
    const uint32_t rs = field_rs(insn), rd = field_rd(insn);
    switch (rs) {
    case 0: // MFC2
        if (!rt)
            return;
        // The GTE register's shadow is reconciled in place before the copy, so both registers end
        // with the same components. The scalar moves along in CPU mode and only on an exact value
        // match.
        if (current(g_pgxp.regs.gte[rd])) {
            reconcile_if_changed(g_pgxp.regs.gte[rd], value);
            g_pgxp.regs.gpr[rt] = g_pgxp.regs.gte[rd];
        } else {
            set_plain(g_pgxp.regs.gpr[rt], value);
        }
        if (g_pgxp.cpu_mode && current(g_pgxp.regs.gte_s[rd]) && g_pgxp.regs.gte_s[rd].value == value)
            g_pgxp.regs.gpr_s[rt] = g_pgxp.regs.gte_s[rd];
        else
            g_pgxp.regs.gpr_s[rt].gen = 0;
        return;
    case 2: // CFC2
        if (!rt)
            return;
        control_transfer(g_pgxp.regs.gpr[rt], g_pgxp.regs.gpr_s[rt], g_pgxp.regs.gtc[rd], g_pgxp.regs.gtc_s[rd], value, g_pgxp.cpu_mode != 0);
        return;
    case 4: // MTC2
        if (rt && current(g_pgxp.regs.gpr[rt])) {
            reconcile_if_changed(g_pgxp.regs.gpr[rt], value);
            g_pgxp.regs.gte[rd] = g_pgxp.regs.gpr[rt];
        } else {
            set_plain(g_pgxp.regs.gte[rd], value);
        }
        g_pgxp.regs.gte_s[rd].gen = 0;
        // Data registers 8 to 11 are IR0 to IR3, which hold signed 16-bit values. The scalar is
        // kept if the word already is such a number, as truncation would otherwise separate it
        // from the register; pgxp_gte_mvmva reads these scalars back for IR1 to IR3.
        if (g_pgxp.cpu_mode && rd >= 8 && rd <= 11 && rt && current(g_pgxp.regs.gpr_s[rt]) && g_pgxp.regs.gpr_s[rt].value == value &&
            static_cast<int32_t>(value) == s16(value))
            g_pgxp.regs.gte_s[rd] = PGXPScalar{g_pgxp.regs.gpr_s[rt].precise, value, g_pgxp.gen};
        screen_mirror(rd);
        return;
    case 6: // CTC2
        // With rt = 0 follow is false, so the control register becomes plain and the entries of
        // register 0 passed here are not read.
        control_transfer(g_pgxp.regs.gtc[rd], g_pgxp.regs.gtc_s[rd], g_pgxp.regs.gpr[rt], g_pgxp.regs.gpr_s[rt], value, g_pgxp.cpu_mode && rt);
        return;
    default:
        return;
    }
}

void psx_pgxp_alu(CPUState *, uint32_t insn, uint32_t result, uint32_t a, uint32_t b) {
    if (!g_pgxp_active)
        return;
    const uint32_t op = insn >> 26, funct = insn & 63;
    const uint32_t rs = field_rs(insn), rt = field_rt(insn);
    // HI and LO share the register array under the indices kHi and kLo, so MTHI and MTLO run
    // through the same code as other destinations. Immediate forms write rt, the remaining
    // register forms rd.
    uint32_t dest;
    if (op != 0)
        dest = rt;
    else if (funct == 17)
        dest = kHi;
    else if (funct == 19)
        dest = kLo;
    else
        dest = field_rd(insn);
    if (dest == 0)
        return;
    PGXPValue &dst = g_pgxp.regs.gpr[dest];
    const bool cpu = g_pgxp.cpu_mode != 0;
    // Captured before any case writes dst, because the destination may be rs or rt and the scalar
    // step runs after the component step.
    const Operand ors = operand(rs), ort = operand(rt);
    bool have_p = false;
    double p = 0.0;
    double pa = 0.0, pb = 0.0;

    if (op != 0) {
        const uint32_t imm = insn & 0xFFFFu;
        // Sign-extended for ADDI and ADDIU; the bitwise cases below use the zero-extended imm
        // instead.
        const uint32_t k = static_cast<uint32_t>(static_cast<int32_t>(s16(imm)));
        switch (op) {
        case 8:
        case 9: // ADDI, ADDIU
            // Adding zero is a register move, so the entire shadow, depth included, is kept even
            // outside CPU mode.
            if (k == 0)
                copy_reconcile(dst, reg_shadow(rs), result);
            else if (cpu)
                alu_offset(dst, reg_shadow(rs), a, nullptr, k, false, result);
            else
                set_plain(dst, result);
            if (cpu && rs && precise_of(ors, a, &pa) && a + k == result) {
                p = pa + static_cast<int32_t>(k);
                have_p = true;
            }
            break;
        case 12: // ANDI
        case 14: // XORI
            alu_bitwise(&dst, &reg_shadow(rs), a, nullptr, imm, result);
            break;
        case 13: // ORI
            alu_bitwise(&dst, &reg_shadow(rs), a, nullptr, imm, result);
            // Completes a LUI and ORI pair: with the low half of a at zero, the result's low half
            // is exactly the immediate. LUI 0x0064 followed by ORI 0x0032 ends with y = 100.0 and
            // x = 50.0.
            if (!(dst.flags & PGXP_VALID_X) && (a & 0xFFFFu) == 0) {
                dst.x = static_cast<int32_t>(imm << 16);
                dst.flags |= PGXP_VALID_X;
            }
            break;
        case 15: // LUI
            set_plain(dst, result);
            dst.y = static_cast<int32_t>(result & 0xFFFF0000u);
            dst.flags = 0x03;
            break;
        default:
            set_plain(dst, result);
            break;
        }
    } else {
        switch (funct) {
        case 0: case 2: case 3: case 4: case 6: case 7: { // shifts
            // For shifts, a is the value of rt and b the register that holds the amount, of which
            // the low five bits count. Functs below 4 encode the amount in the instruction.
            const uint32_t amount = funct < 4 ? (insn >> 6) & 31 : b & 31;
            const bool left = funct == 0 || funct == 4;
            const PGXPValue src = reg_shadow(rt);
            set_plain(dst, result);
            if (cpu && amount == 16 && current(src))
                half_word_move(dst, src, a, left, result);
            if (cpu && precise_of(ort, a, &pa)) {
                // A shift scales the precise value by a power of two and keeps the bits the
                // integer loses: a = 7 with P = 7.5, shifted right by one, gives 3 with P = 3.75.
                // A logical right shift of a negative word is not a division, so it yields no
                // scalar.
                if (left && (a << amount) == result) {
                    p = std::ldexp(pa, static_cast<int>(amount));
                    have_p = true;
                } else if (funct == 3 || funct == 7 || ((funct == 2 || funct == 6) && static_cast<int32_t>(a) >= 0)) {
                    p = std::ldexp(pa, -static_cast<int>(amount));
                    have_p = true;
                }
            }
            break;
        }
        case 32: case 33: case 34: case 35: { // ADD, ADDU, SUB, SUBU
            const bool sub = funct >= 34;
            if (rs == 0 && rt == 0)
                set_plain(dst, result);
            else if (rt == 0)
                copy_reconcile(dst, reg_shadow(rs), result);
            else if (rs == 0 && !sub)
                copy_reconcile(dst, reg_shadow(rt), result);
            else if (cpu)
                alu_offset(dst, reg_shadow(rs), a, &reg_shadow(rt), b, sub, result);
            else
                set_plain(dst, result);
            // One precise operand is enough; the other enters as its signed integer. The test on
            // result keeps a scalar from being attached to a word that is not this sum or
            // difference.
            if (cpu && result == (sub ? a - b : a + b)) {
                const bool ha = precise_of(ors, a, &pa), hb = precise_of(ort, b, &pb);
                if (ha || hb) {
                    const double va = ha ? pa : static_cast<int32_t>(a), vb = hb ? pb : static_cast<int32_t>(b);
                    p = sub ? va - vb : va + vb;
                    have_p = true;
                }
            }
            break;
        }
        case 37: // OR
            if (rs == 0 && rt == 0) {
                set_plain(dst, result);
            } else if (rs == 0 || rt == 0) {
                // OR with register 0 is the other common move, so shadow and scalar both pass
                // through. With two real operands the bitwise rule handles the halves and no
                // scalar is formed.
                const Operand &other = rs ? ors : ort;
                copy_reconcile(dst, other.v, result);
                if (cpu && precise_of(other, rs ? a : b, &pa)) {
                    p = pa;
                    have_p = true;
                }
            } else {
                alu_bitwise(&dst, &ors.v, a, &ort.v, b, result);
            }
            break;
        case 36: case 38: case 39: // AND, XOR, NOR
            alu_bitwise(&dst, &ors.v, a, &ort.v, b, result);
            break;
        case 16: case 18: { // MFHI, MFLO
            const uint32_t src = funct == 16 ? kHi : kLo;
            if (cpu) {
                // Aligns the HI or LO shadow with the value actually read before copying it.
                // Outside CPU mode the destination simply becomes plain.
                if (current(g_pgxp.regs.gpr[src]))
                    reconcile_if_changed(g_pgxp.regs.gpr[src], result);
                copy_reconcile(dst, g_pgxp.regs.gpr[src], result);
                if (current(g_pgxp.regs.gpr_s[src]) && g_pgxp.regs.gpr_s[src].value == result) {
                    p = g_pgxp.regs.gpr_s[src].precise;
                    have_p = true;
                }
            } else {
                set_plain(dst, result);
            }
            break;
        }
        case 17: case 19: // MTHI, MTLO
            if (cpu && rs) {
                copy_reconcile(dst, ors.v, result);
                if (precise_of(ors, a, &pa)) {
                    p = pa;
                    have_p = true;
                }
            } else {
                set_plain(dst, result);
            }
            break;
        default:
            set_plain(dst, result);
            break;
        }
    }
    // The one place where the destination's scalar is written. A case that left have_p false must
    // clear it, as the register now holds a different result.
    if (cpu) {
        if (have_p)
            g_pgxp.regs.gpr_s[dest] = PGXPScalar{p, result, g_pgxp.gen};
        else
            g_pgxp.regs.gpr_s[dest].gen = 0;
    }
}

void psx_pgxp_muldiv(CPUState *, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t rs_value, uint32_t rt_value) {
    if (!g_pgxp_active)
        return;
    // Both registers are reset before any early return below, so a result without precise operands
    // cannot inherit old shadows. HI gets no scalar on any path.
    set_plain(g_pgxp.regs.gpr[kHi], hi);
    set_plain(g_pgxp.regs.gpr[kLo], lo);
    g_pgxp.regs.gpr_s[kHi].gen = g_pgxp.regs.gpr_s[kLo].gen = 0;
    if (!g_pgxp.cpu_mode)
        return;
    const uint32_t funct = insn & 63;
    const bool is_unsigned = funct == 25 || funct == 27;
    const int32_t a = static_cast<int32_t>(rs_value), b = static_cast<int32_t>(rt_value);
    // The arithmetic below reads the operands as signed; an unsigned operand with the top bit set
    // would be taken as negative, so no scalar is formed.
    if (is_unsigned && (a < 0 || b < 0))
        return;
    double pa = 0.0, pb = 0.0;
    const bool ha = precise_of(operand(field_rs(insn)), rs_value, &pa);
    const bool hb = precise_of(operand(field_rt(insn)), rt_value, &pb);
    if (!ha && !hb)
        return;
    if (!ha)
        pa = a;
    if (!hb)
        pb = b;
    if (funct == 24 || funct == 25) {
        // LO equals the product only if it fits in a signed 32-bit word. Then 3 with P = 3.5 times
        // a plain 2 leaves lo = 6 with the scalar 7.0.
        if (int64_t{static_cast<int32_t>(lo)} == int64_t{a} * b)
            g_pgxp.regs.gpr_s[kLo] = PGXPScalar{pa * pb, lo, g_pgxp.gen};
    } else if (funct == 26 || funct == 27) {
        // Excludes division by zero, native or precise, and 0x80000000 / -1, whose quotient does
        // not fit. Otherwise the fraction dropped by the integer division is kept: 7 / 3 with P =
        // 7.5 for the dividend gives lo = 2 and the scalar 2.5.
        if (b != 0 && pb != 0.0 && !(rs_value == 0x80000000u && b == -1))
            g_pgxp.regs.gpr_s[kLo] = PGXPScalar{pa / pb, lo, g_pgxp.gen};
    }
}

} // extern "C"
