// Routine discovery and C emission. The instruction fields and register
// roles come from the runtime's shared decoder; what each instruction does
// is written here, independently of the interpreter, so that comparing the
// two catches a fault in either.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <tuple>
#include <vector>

#include "cdrom/checksum.h"
#include "core/mips_decode.h"
#include "core/psx_loads.h"
#include "exec/psx_dispatch_loop.h"
#include "exec/psx_gen_states.h"
#include "psxgen.h"

namespace psxgen {

namespace {

constexpr uint32_t kRomPhys = 0x1FC00000u;

uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }

std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}
std::string lit(uint32_t v) { return "0x" + hex8(v) + "u"; }

enum class Kind { Kernel, Shell, Rom, Ram };

Kind kind_of(const Layout &L, uint32_t home) {
    uint32_t p = phys(home);
    if (L.kernel_hi > L.kernel_lo && p >= L.kernel_lo && p < L.kernel_hi) return Kind::Kernel;
    if (L.shell_size && p >= L.shell_ram && p - L.shell_ram < L.shell_size) return Kind::Shell;
    if (p >= kRomPhys && p < kRomPhys + 0x80000u) return Kind::Rom;
    return Kind::Ram;
}

// Where the byte at a home address is stored in the ROM (physical).
uint32_t rom_form(const Layout &L, uint32_t home) {
    uint32_t p = phys(home);
    switch (kind_of(L, home)) {
    case Kind::Kernel: return kRomPhys + L.kernel_rom_off + (p - L.kernel_lo);
    case Kind::Shell: return kRomPhys + L.shell_rom_off + (p - L.shell_ram);
    default: return p;
    }
}

// The value a resume wrapper stores: the ROM address in KSEG1 form for
// code the ROM holds, the home address for code that lives only in RAM.
uint32_t resume_value(const Layout &L, uint32_t home) {
    return kind_of(L, home) == Kind::Ram ? home : (rom_form(L, home) | 0xA0000000u);
}

// The load-delay rule of the contract (psx_gen_load_delayed).
bool load_delayed(uint32_t home) {
    uint32_t p = phys(home);
    return (p >= kRomPhys && p < kRomPhys + 0x80000u) || home < 0x10000u;
}

bool is_branch(uint32_t w) {
    uint32_t op = mips_op(w);
    return op == MIPS_OP_REGIMM || (op >= MIPS_OP_BEQ && op <= MIPS_OP_BGTZ);
}
bool is_call(uint32_t w) {
    uint32_t op = mips_op(w);
    if (op == MIPS_OP_JAL) return true;
    if (op == MIPS_OP_SPECIAL && mips_funct(w) == MIPS_FN_JALR) return true;
    return op == MIPS_OP_REGIMM && (mips_rt(w) == MIPS_RI_BLTZAL || mips_rt(w) == MIPS_RI_BGEZAL);
}
bool is_mtc0_status_cause(uint32_t w) {
    return mips_op(w) == MIPS_OP_COP0 && (mips_rs(w) == MIPS_CO_MT || mips_rs(w) == MIPS_CO_CT) &&
           (mips_rd(w) == 12 || mips_rd(w) == 13);
}

} // namespace

uint32_t table_key(const Layout &L, uint32_t home) {
    switch (kind_of(L, home)) {
    case Kind::Shell: return rom_form(L, home);
    case Kind::Ram: return phys(home) & 0x7FFFFFu;
    default: return phys(home);
    }
}

std::vector<uint8_t> rom_image(const ElfFile &elf, const Layout &L) {
    std::vector<uint8_t> rom(L.rom_size, 0);
    for (const ElfSegment &s : elf.segments) {
        for (uint32_t i = 0; i < s.filesz; i++) {
            uint32_t p = phys(s.paddr + i);
            if (p >= kRomPhys && p - kRomPhys < L.rom_size) rom[p - kRomPhys] = elf.bytes[(uint64_t)s.offset + i];
        }
    }
    return rom;
}

Program discover(const ElfFile &elf, const Layout &L) {
    std::vector<const ElfSection *> code;
    for (const ElfSection &s : elf.sections)
        if (s.exec() && s.size) code.push_back(&s);
    std::sort(code.begin(), code.end(), [](const ElfSection *a, const ElfSection *b) { return a->addr < b->addr; });
    if (code.empty()) throw GenError("psxgen: " + elf.path + ": no executable sections");
    for (const ElfSection *s : code) {
        if ((s->addr & 3u) || (s->size & 3u))
            throw GenError("psxgen: " + elf.path + ": section " + s->name + " is not word-aligned");
        Kind k = kind_of(L, s->addr);
        if ((k == Kind::Kernel || k == Kind::Shell) && phys(s->load) != rom_form(L, s->addr))
            throw GenError("psxgen: " + elf.path + ": section " + s->name + " is stored at 0x" + hex8(phys(s->load)) +
                           " but " + L.path + " puts its ROM copy at 0x" + hex8(rom_form(L, s->addr)));
    }
    auto section_of = [&](uint32_t a) -> const ElfSection * {
        for (const ElfSection *s : code)
            if (a >= s->addr && a - s->addr < s->size) return s;
        return nullptr;
    };

    std::set<uint32_t> entries;
    for (const ElfSection *s : code) entries.insert(s->addr);
    for (const ElfSymbol &sym : elf.symbols)
        if (sym.type == 2 && !(sym.value & 3u) && section_of(sym.value)) entries.insert(sym.value);
    for (const ElfSection *s : code)
        for (uint32_t a = s->addr; a < s->addr + s->size; a += 4) {
            uint32_t w = 0;
            elf.word_at(a, &w);
            if (mips_op(w) == MIPS_OP_JAL) {
                uint32_t t = mips_jump_target(a, w);
                if (section_of(t)) entries.insert(t);
            }
        }

    // Jump tables: words of the read-only and data sections that hold a
    // code address. A routine that jumps through a register other than
    // r31 takes those inside it as its case labels.
    std::set<uint32_t> table_words;
    for (const ElfSection &s : elf.sections) {
        if (s.exec() || s.type != 1 || !(s.flags & 0x2u)) continue; // PROGBITS, ALLOC
        if ((uint64_t)s.offset + s.size > elf.bytes.size()) continue;
        for (uint32_t i = (4u - (s.addr & 3u)) & 3u; i + 4u <= s.size; i += 4) {
            const uint8_t *b = &elf.bytes[(uint64_t)s.offset + i];
            const uint32_t v = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
            if (!(v & 3u) && section_of(v)) table_words.insert(v);
        }
    }

    Program prog;
    for (const ElfSection *s : code) {
        std::vector<uint32_t> starts;
        for (uint32_t e : entries)
            if (e >= s->addr && e - s->addr < s->size) starts.push_back(e);
        for (size_t i = 0; i < starts.size(); i++) {
            Routine R;
            R.start = starts[i];
            R.end = i + 1 < starts.size() ? starts[i + 1] : s->addr + s->size;
            R.lma = s->load + (R.start - s->addr);
            R.name = L.prefix + "_func_" + hex8(table_key(L, R.start));
            for (uint32_t a = R.start; a < R.end; a += 4) {
                uint32_t w = 0;
                elf.word_at(a, &w);
                auto inside = [&](uint32_t t) { return t >= R.start && t < R.end && !(t & 3u); };
                if (is_call(w) && inside(a + 8)) R.resumes.insert(a + 8);
                if (is_branch(w)) {
                    uint32_t t = mips_branch_target(a, w);
                    if (inside(t)) R.labels.insert(t);
                    if (inside(a + 8)) R.labels.insert(a + 8);
                }
                if (mips_op(w) == MIPS_OP_J) {
                    uint32_t t = mips_jump_target(a, w);
                    if (inside(t)) R.labels.insert(t);
                    if (inside(a + 8)) R.labels.insert(a + 8);
                }
                if (mips_op(w) == MIPS_OP_SPECIAL && mips_funct(w) == MIPS_FN_JR && inside(a + 8)) R.labels.insert(a + 8);
                if (mips_op(w) == MIPS_OP_SPECIAL && mips_funct(w) == MIPS_FN_JR && mips_rs(w) != 31)
                    for (auto t = table_words.upper_bound(R.start); t != table_words.end() && *t < R.end; ++t)
                        R.cases.insert(*t);
                // Control comes back after a syscall and after a Status or
                // Cause write that let an interrupt in.
                if (mips_op(w) == MIPS_OP_SPECIAL && mips_funct(w) == MIPS_FN_SYSCALL && inside(a + 4))
                    R.resumes.insert(a + 4);
                if (is_mtc0_status_cause(w) && inside(a + 4)) R.resumes.insert(a + 4);
            }
            R.labels.insert(R.cases.begin(), R.cases.end());
            R.labels.erase(R.start);
            R.resumes.erase(R.start);
            prog.routines.push_back(R);
        }
    }
    return prog;
}

namespace {

class RoutineEmitter {
public:
    // arrivals: the credit states transfers brought to each label, as an
    // earlier pass over the routine found them.
    RoutineEmitter(const ElfFile &elf, const Layout &L, const Routine &R, bool host_copies,
                   std::map<uint32_t, uint32_t> arrivals = {})
        : elf_(elf), L_(L), R_(R), host_copies_(host_copies), arrivals_(std::move(arrivals)) {
        delayed_ = load_delayed(R.start);
        leave_ = delayed_ ? "GEN_LEAVE_D" : "GEN_LEAVE";
    }

    std::string run() {
        o_ += "void " + R_.name + "(CPUState *c) {\n";
        o_ += "    uint32_t *const r = c->gpr;\n    (void)r;\n";
        const size_t seen_at = o_.size();
        if (delayed_) o_ += "    uint32_t pend_r = 0, pend_v = 0;\n    (void)pend_v;\n";
        // The run state that lets a run site met again skip its tests
        // (psx_gen_run_at); every entry starts it afresh.
        o_ += "    uint32_t quiet = 0;\n    (void)quiet;\n";
        // What the last load told the run after it (psx_gen_run_load_at).
        o_ += "    uint32_t timed = 0;\n    (void)timed;\n";
        // The quiet state a load is made under (psx_gen_insn_load_at).
        o_ += "    uint32_t lq = 0;\n    (void)lq;\n";
        o_ += "    switch (psx_gen_enter(c, " + lit(table_key(L_, R_.start)) + ")) {\n";
        for (uint32_t a : points()) o_ += "    case " + lit(resume_value(L_, a)) + ": goto L_" + hex8(a) + ";\n";
        o_ += "    default: break;\n    }\n";
        uint32_t a = R_.start;
        bool prev_load = false;
        while (a < R_.end) {
            uint32_t w = word(a);
            if (group_end_ == a) {
                o_ += "    }\n";
                group_end_ = 0;
            }
            if (a == R_.start ? target_of_self() : is_point(a)) {
                o_ += "L_" + hex8(a) + ":\n";
                label_at_ = a;
                // Transfers here bring the state they found; falling in
                // keeps the one of the straight line.
                const auto in = arrivals_.find(a);
                if (in != arrivals_.end())
                    credit_ = in->second;
                else if (a >= R_.start + 8 && always_leaves(word(a - 8)))
                    credit_ = 0;
            }
            if (label_at_ == a && !solo_) {
                if (const uint32_t n = loop_run(a)) {
                    a = fast_loop(a, n);
                    prev_load = false;
                    continue;
                }
            }
            if (mips_is_control_transfer(w) || mips_op(w) == MIPS_OP_J || mips_op(w) == MIPS_OP_JAL) {
                transfer(a, w, prev_load);
                // A jump into the delay slot runs it and carries on after it.
                if (a + 4 < R_.end && is_point(a + 4)) {
                    o_ += "    if (0) {\nL_" + hex8(a + 4) + ":\n";
                    solo_ = true;
                    plain(a + 4, word(a + 4), true);
                    solo_ = false;
                    o_ += "    }\n";
                }
                a += 8;
                prev_load = mips_is_gpr_load(word(a - 4));
                continue;
            }
            if (const uint32_t n = group_length(a)) store_group(a, n);
            plain(a, w, prev_load || is_point(a));
            prev_load = mips_is_gpr_load(w);
            a += 4;
        }
        // Falling off the end continues at the next routine.
        land();
        o_ += "    c->pc = " + lit(R_.end) + ";\n    " + leave_ + ";\n}\n\n";
        // The copies on host locals, then the roads to them.
        for (size_t at = o_.find("/*@host "); at != std::string::npos; at = o_.find("/*@host ", at)) {
            const uint32_t h = static_cast<uint32_t>(std::stoul(o_.substr(at + 8, 8), nullptr, 16));
            const uint32_t b = static_cast<uint32_t>(std::stoul(o_.substr(at + 17, 8), nullptr, 16));
            const std::string host = host_loop(h, b);
            if (!host.empty()) host_loops_.insert(h);
            const std::string made = host.empty() ? "" : "    if (0) {\nH_" + hex8(h) + ":\n" + host + "    }\n";
            o_.replace(at, host_mark(h, b).size(), made);
            at += made.size();
        }
        for (size_t at = o_.find("/*@to "); at != std::string::npos; at = o_.find("/*@to ", at)) {
            const uint32_t h = static_cast<uint32_t>(std::stoul(o_.substr(at + 6, 8), nullptr, 16));
            o_.replace(at, to_mark(h).size(), host_loops_.count(h) ? "H_" : "Q_");
        }
        // Only the run sites a transfer comes back to keep their label.
        for (const auto &site : loop_sites_) {
            const std::string mark = loop_mark(site.first);
            const size_t at = o_.find(mark);
            // A loop on host locals whose back-edge never finds its own
            // site named is gone on to from its head's run.
            const std::string entry = host_entries_.count(site.first) ? "    if (quiet == " +
                                                                            std::to_string(site.second.first) +
                                                                            "u) goto H_" + hex8(site.first) + ";\n"
                                                                      : "";
            o_.replace(at, mark.size(), looped_.count(site.first) ? entry + "Q_" + hex8(site.first) + ":\n" : "");
        }
        for (size_t at = o_.find("/*@bail "); at != std::string::npos; at = o_.find("/*@bail ", at)) {
            const uint32_t p = static_cast<uint32_t>(std::stoul(o_.substr(at + 8, 8), nullptr, 16));
            o_.replace(at, 19, bails_.count(p) ? "B_" + hex8(p) + ":\n" : "");
        }
        for (size_t at = o_.find("/*@keep "); at != std::string::npos; at = o_.find("/*@keep ", at)) {
            const uint32_t site = static_cast<uint32_t>(std::stoul(o_.substr(at + 8, 8), nullptr, 16));
            o_.replace(at, 19, looped_.count(site) ? "0" : "1");
        }
        if (runs_) o_.insert(seen_at, "    static uint64_t run_seen[" + std::to_string(runs_) + "];\n" + run_decls_);
        return o_;
    }

    const std::map<uint32_t, uint32_t> &arrived() const { return arrived_; }

private:
    const ElfFile &elf_;
    const Layout &L_;
    const Routine &R_;
    const bool host_copies_;
    bool delayed_ = false;
    std::string leave_;
    // The credit state (PSX_GEN_CREDIT_ON, 0: none) straight-line code
    // most likely finds here, and those transfers bring to a label: what
    // psx_gen_run_on and psx_gen_load_run_at are told to expect.
    uint32_t credit_ = 0;
    std::map<uint32_t, uint32_t> arrivals_, arrived_;
    static constexpr uint32_t kCreditOn = PSX_GEN_CREDIT_ON(0, 0);
    static constexpr uint32_t kPendingOn = PSX_GEN_PENDING_ON(0);
    static constexpr uint32_t kSteppedOn = PSX_GEN_STEPPED_ON(0) & ~0xFFu;
    std::string o_;
    // The run whose fetches and steps were emitted at its first instruction.
    uint32_t run_start_ = 0, run_end_ = 0;
    // The delay-slot copy reached by a jump into the slot steps alone.
    bool solo_ = false;
    // Run sites so far: each keeps the I-cache generation it last saw.
    uint32_t runs_ = 0;
    std::string run_decls_;
    // Run sites of psx_gen_run_at by first address: number and length; and
    // those a transfer inside the routine comes back to (psx_gen_loop_on).
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> loop_sites_;
    std::set<uint32_t> looped_;
    // The last label placed in straight line (a delay-slot copy's is not).
    uint32_t label_at_ = 1;
    // The run_seen slot of the run starting at each address.
    std::map<uint32_t, uint32_t> run_index_;
    // Loop heads whose back-edge goes on to a loop on host locals
    // (host_loop), and the places in the usual code such a loop leaves
    // for (its store or load taking another road).
    std::set<uint32_t> host_loops_, bails_, host_entries_;
    // Inside a copy on host locals, where a multiply-unit instruction
    // leaves for when its quiet road does not hold (empty elsewhere).
    std::string loop_bail_;
    // A label no branch, jump or jump table comes to (a fall-through or a
    // resume point): no transfer's fused test can name it.
    bool unreached_label(uint32_t a) const {
        if (R_.cases.count(a)) return false;
        for (uint32_t p = R_.start; p < R_.end; p += 4) {
            const uint32_t w = word(p);
            if (is_branch(w) && mips_branch_target(p, w) == a) return false;
            if ((mips_op(w) == MIPS_OP_J || mips_op(w) == MIPS_OP_JAL) && mips_jump_target(p, w) == a) return false;
        }
        return true;
    }
    static std::string bail_mark(uint32_t a) { return "/*@bail " + hex8(a) + "@*/"; }
    // Where the copy on host locals of the loop from h back at b goes, and
    // a road to h that goes on to it if it is made.
    static std::string host_mark(uint32_t h, uint32_t b) { return "/*@host " + hex8(h) + " " + hex8(b) + "@*/"; }
    static std::string to_mark(uint32_t h) { return "/*@to " + hex8(h) + "@*/"; }
    // Guest registers go to host locals (fast_loop); those named so far,
    // and those written.
    bool locals_ = false;
    mutable std::set<uint32_t> locals_read_;
    std::set<uint32_t> locals_written_;
    static std::string loop_mark(uint32_t a) { return "/*@loop " + hex8(a) + "@*/"; }
    // Whether the run at a keeps the quiet state it finds (psx_gen_run_on).
    static std::string keep_mark(uint32_t a) { return "/*@keep " + hex8(a) + "@*/"; }

    uint32_t word(uint32_t a) const {
        uint32_t w = 0;
        elf_.word_at(a, &w);
        return w;
    }
    bool is_point(uint32_t a) const { return R_.labels.count(a) || R_.resumes.count(a); }
    bool target_of_self() const {
        for (uint32_t a = R_.start; a < R_.end; a += 4) {
            uint32_t w = word(a);
            if (is_branch(w) && mips_branch_target(a, w) == R_.start) return true;
            if (mips_op(w) == MIPS_OP_J && mips_jump_target(a, w) == R_.start) return true;
        }
        return false;
    }
    std::set<uint32_t> points() const {
        std::set<uint32_t> p = R_.labels;
        p.insert(R_.resumes.begin(), R_.resumes.end());
        return p;
    }
    bool inside(uint32_t t) const { return t >= R_.start && t < R_.end && !(t & 3u) && (t == R_.start ? target_of_self() : is_point(t)); }

    void line(const std::string &s) { o_ += "    " + s + "\n"; }
    void land() {
        if (delayed_) line("if (pend_r) { r[pend_r] = pend_v; pend_r = 0; }");
    }
    // A guest register: its slot in the context, or inside a loop held in
    // host locals (fast_loop) the local, noted as one the loop reads or
    // writes.
    std::string R(uint32_t n) const {
        if (!locals_) return "r[" + std::to_string(n) + "]";
        locals_read_.insert(n);
        return local(n);
    }
    static std::string local(uint32_t n) { return "x" + std::to_string(n); }
    // A register read: r0 is the constant it always holds.
    std::string V(uint32_t n) const { return n ? R(n) : std::string("0u"); }
    void set(uint32_t rd, const std::string &expr) {
        if (!rd) return;
        if (locals_) locals_written_.insert(rd);
        line(R(rd) + " = " + expr + ";");
    }
    void unsupported(uint32_t a) {
        line("psx_unknown_dispatch(c, " + lit(a) + ", " + lit(phys(a)) + ");");
        line(leave_ + ";");
    }

    static bool register_only(uint32_t w) { return mips_is_register_only(w) != 0; }
    static bool is_transfer(uint32_t w) { return mips_is_control_transfer(w) != 0; }
    static bool slot_follows(uint32_t w) { return mips_slot_always_follows(w) != 0; }
    // A jump, or a branch that is always taken: nothing falls through it.
    static bool always_leaves(uint32_t w) {
        const uint32_t op = mips_op(w);
        return op == MIPS_OP_J || op == MIPS_OP_JAL || (op == MIPS_OP_BEQ && mips_rs(w) == mips_rt(w)) ||
               (op == MIPS_OP_SPECIAL && (mips_funct(w) == MIPS_FN_JR || mips_funct(w) == MIPS_FN_JALR));
    }
    // Instructions from a that one psx_gen_run may cover: register-only
    // instructions up to a resume point or branch target, ended by any
    // other instruction but a load (its effect follows all the steps), a
    // transfer taking its delay slot along unless the slot is a load.
    uint32_t run_length(uint32_t a) const {
        uint32_t n = 0;
        for (uint32_t p = a; p < R_.end; p += 4) {
            const uint32_t w = word(p);
            if (n > 0 && (is_point(p) || mips_is_gpr_load(w))) break;
            n++;
            if (is_transfer(w)) {
                const uint32_t sw = p + 4 < R_.end ? word(p + 4) : 0;
                if (p + 4 < R_.end && slot_follows(w) && !mips_is_gpr_load(sw) && !is_transfer(sw)) n++;
                break;
            }
            if (!register_only(w)) break;
        }
        return n;
    }
    // The fetch and step of the instruction at a: nothing when a run
    // already covered it, else one run or one psx_gen_insn.
    void step(uint32_t a, uint32_t w) {
        if (!solo_ && a >= run_start_ && a < run_end_) return;
        const uint32_t n = solo_ ? 1u : run_length(a);
        const uint32_t expect = credit_;
        // Right after a load the quiet state is gone: a lone instruction
        // there steps alone. Elsewhere it is a run site of its own, which
        // keeps that state.
        const bool after_load = a > R_.start && !is_point(a) && mips_is_gpr_load(word(a - 4));
        if (solo_ || (n < 2 && after_load)) {
            if (!solo_ && steps_loaded(a)) {
                const uint32_t t = mips_rt(word(a - 4));
                line("psx_gen_insn_loaded(c, " + lit(a) + ", " + lit(mips_step_uses(w)) + ", " + std::to_string(t) +
                     ", timed, &quiet);");
                credit_ = kSteppedOn | t << 8 | PSX_LD_CLASS_RAM;
                return;
            }
            line("psx_gen_insn(c, " + lit(a) + ", " + lit(mips_step_uses(w)) + "); quiet = 0;");
            credit_ = 0;
            return;
        }
        const std::string args = run_args(a, n);
        // Right after a load in straight line the run knows which credit
        // its first step starts and where a read of that register ends it.
        if (after_load && !(a - 4 > R_.start && is_transfer(word(a - 8)))) {
            const uint32_t t = mips_rt(word(a - 4));
            line("psx_gen_run_load_at(" + args + ", " + std::to_string(t) + ", " +
                 std::to_string(first_read(a, n, t)) + ", timed);");
            credit_ = 0;
        } else {
            // Only a site a transfer comes back to names itself in the
            // quiet state; any other keeps the state it finds, so a loop
            // whose body stays quiet finds its own site named at the end.
            line("psx_gen_run_on(" + args + ", &quiet, " + std::to_string(runs_) + ", " + keep_mark(a) + ", " +
                 credit_mark(expect) + ");");
            credit_ = credit_after(expect, a, n);
            // A transfer back here may make its check and this run's
            // charge in one test and go on past the run.
            if (label_at_ == a) {
                loop_sites_[a] = {runs_, n};
                o_ += loop_mark(a);
            }
        }
    }
    // Whether a, no entry point, follows in straight line (not in a
    // transfer's slot) an LW, LH or LHU of a register.
    bool after_register_load(uint32_t a) const {
        if (a < R_.start + 4 || is_point(a)) return false;
        const uint32_t pw = word(a - 4), pop = mips_op(pw);
        if ((pop != MIPS_OP_LW && pop != MIPS_OP_LH && pop != MIPS_OP_LHU) || !mips_rt(pw)) return false;
        return !(a - 4 > R_.start && is_transfer(word(a - 8)));
    }
    // Whether the lone instruction at a, right after a load, steps from
    // the state that load told (psx_gen_insn_loaded): a register-only
    // instruction (which neither transfers nor uses the multiply unit), or
    // an SB, SH or SW (made in place, it keeps that state), after an LW, LH
    // or LHU of a register in straight line.
    bool steps_loaded(uint32_t a) const {
        const uint32_t w = word(a), wop = mips_op(w);
        const bool store = wop == MIPS_OP_SB || wop == MIPS_OP_SH || wop == MIPS_OP_SW;
        return !delayed_ && (register_only(w) || store) && after_register_load(a);
    }
    static std::string credit_mark(uint32_t state) {
        if (!state) return "0";
        const std::string r = std::to_string((state >> 8) & 31u);
        if ((state & kSteppedOn) == kSteppedOn) return "PSX_GEN_STEPPED_ON(" + r + ")";
        if ((state & kPendingOn) == kPendingOn) return "PSX_GEN_PENDING_ON(" + r + ")";
        return "PSX_GEN_CREDIT_ON(" + r + ", " + std::to_string(state & 0xFFu) + ")";
    }
    // The credit state after the run of n from a, found in state: the
    // credit counts down a step at a time, and a read of its register
    // ends it.
    uint32_t credit_after(uint32_t state, uint32_t a, uint32_t n) const {
        if (!state) return 0;
        const uint32_t r = (state >> 8) & 31u;
        uint32_t k = state & 0xFFu;
        for (uint32_t j = 0; j < n && k; j++) {
            k--;
            if (mips_step_uses(word(a + 4 * j)) & (1u << r)) k = 0;
        }
        // The steps made, the marks of the load are set: a plain credit.
        return k ? (state & ~0xFFu & ~(kSteppedOn & ~kCreditOn)) | k : 0;
    }
    // The arguments of the run of n instructions from a as a run site of
    // its own (the next number), which it then covers.
    // The registers the steps of the n instructions from a read, together.
    uint32_t steps_use(uint32_t a, uint32_t n) const {
        uint32_t all = 0;
        for (uint32_t k = 0; k < n; k++) all |= mips_step_uses(word(a + 4 * k));
        return all;
    }
    // The bytes an SB, SH or SW (by opcode) stores.
    static uint32_t store_width(uint32_t op) { return op == MIPS_OP_SB ? 1 : op == MIPS_OP_SH ? 2 : 4; }
    std::string run_args(uint32_t a, uint32_t n) {
        uint32_t all = 0, rest = 0;
        std::string masks;
        for (uint32_t k = 0; k < n; k++) {
            const uint32_t u = mips_step_uses(word(a + 4 * k));
            all |= u;
            if (k) rest |= u;
            masks += (k ? ", " : "") + lit(u);
        }
        // The masks live in static storage: built on the stack they cost
        // stores at every pass through the run.
        run_index_[a] = runs_;
        const std::string k = std::to_string(runs_++);
        run_decls_ += "    static const uint32_t run_uses_" + k + "[" + std::to_string(n) + "] = {" + masks + "};\n";
        run_start_ = a;
        run_end_ = a + 4 * n;
        return "c, " + lit(a) + ", " + std::to_string(n) + ", " + lit(all) + ", " + lit(rest) + ", run_uses_" + k +
               ", &run_seen[" + k + "]";
    }
    // The first of the run's instructions after its first that reads
    // register t (0: none does, and always for r0).
    uint32_t first_read(uint32_t a, uint32_t n, uint32_t t) const {
        const uint32_t bit = (1u << t) & ~1u;
        for (uint32_t j = 1; j < n; j++)
            if (mips_step_uses(word(a + 4 * j)) & bit) return j;
        return 0;
    }

    // A store group: from a, register-only instructions and SB, SH and SW
    // in straight line (no resume point or branch target after a, no load,
    // transfer or other instruction), ended by its last store, holding two
    // stores or more, each at an address known from the registers as they
    // stand at a (its base register unwritten since a, or moved only by
    // ADDIU of such a register). When the plain deferred batch is open and
    // every store of the group would be made in place, nothing the group
    // does is seen by anyone before its end: its steps are one run, its
    // stores go straight into RAM. Otherwise the usual code runs. Returns
    // the group's length, 0 for none.
    struct GroupStore {
        uint32_t base, off, width;
    };
    uint32_t group_length(uint32_t a, std::vector<GroupStore> *stores = nullptr) const {
        if (delayed_ || solo_ || locals_ || group_end_ || is_point(a) || (a >= run_start_ && a < run_end_)) return 0;
        // What each register holds as an offset from a register's value
        // at a (none: not known so).
        constexpr uint32_t kUnknown = 0xFFu;
        uint32_t from[32], plus[32];
        for (uint32_t r = 0; r < 32; r++) {
            from[r] = r;
            plus[r] = 0;
        }
        uint32_t n = 0, len = 0, count = 0;
        std::vector<GroupStore> found, kept;
        for (uint32_t p = a; p < R_.end && n < kMaxGroup; p += 4) {
            const uint32_t w = word(p), op = mips_op(w);
            if (p != a && is_point(p)) break;
            const bool st = op == MIPS_OP_SB || op == MIPS_OP_SH || op == MIPS_OP_SW;
            if (!st && !register_only(w)) break;
            n++;
            if (st) {
                const uint32_t b = mips_rs(w);
                if (from[b] == kUnknown) break;
                found.push_back({from[b], plus[b] + mips_imm_s(w), store_width(op)});
                len = n;
                count = static_cast<uint32_t>(found.size());
                kept = found;
                continue;
            }
            // The register this instruction writes.
            uint32_t d = 0;
            if (op == MIPS_OP_SPECIAL)
                d = mips_rd(w);
            else
                d = mips_rt(w);
            if (!d) continue;
            if (op == MIPS_OP_ADDIU && from[mips_rs(w)] != kUnknown) {
                const uint32_t s = mips_rs(w);
                from[d] = from[s];
                plus[d] = plus[s] + mips_imm_s(w);
            } else {
                from[d] = kUnknown;
            }
        }
        if (count < 2 || a + 4 * len >= R_.end) return 0;
        if (stores) *stores = kept;
        return len;
    }
    static constexpr uint32_t kMaxGroup = 48;
    // The end of the store group whose usual code is being emitted (0:
    // none): its else branch closes there.
    uint32_t group_end_ = 0;
    void store_group(uint32_t a, uint32_t n) {
        std::vector<GroupStore> stores;
        (void)group_length(a, &stores);
        // One test per base register: the bytes its stores touch lie in
        // one page (each aligned), so that page's test answers for all.
        std::map<uint32_t, std::vector<GroupStore>> by_base;
        for (const GroupStore &g : stores) by_base[g.base].push_back(g);
        std::string cond = "psx_gen_group_open(c)";
        for (const auto &b : by_base) {
            uint32_t lo = b.second[0].off, hi = lo, align = 0;
            std::string odd;
            for (const GroupStore &g : b.second) {
                if (static_cast<int32_t>(g.off - lo) < 0) lo = g.off;
                if (static_cast<int32_t>(g.off + g.width - 1u - hi) > 0) hi = g.off + g.width - 1u;
                if (g.off % g.width == 0)
                    align |= g.width - 1u;
                else
                    odd += " && !((" + V(b.first) + " + " + lit(g.off) + ") & " + lit(g.width - 1u) + ")";
            }
            if (hi - lo >= 0x1000u) return; // no one page can hold them
            cond += " && psx_gen_group_stores(" + V(b.first) + ", " + lit(lo) + ", " + lit(hi) + ", " + lit(align) + ")" +
                    odd;
        }
        const uint32_t expect = credit_;
        o_ += "    /* " + hex8(a) + ": a store group of " + std::to_string(n) + " */\n";
        line("if (" + cond + ") {");
        const std::string args = run_args(a, n);
        // Right after a load in straight line the run knows which credit
        // its first step starts, as step() makes it.
        const bool after_load = a > R_.start && mips_is_gpr_load(word(a - 4)) &&
                                !(a - 4 > R_.start && is_transfer(word(a - 8)));
        if (after_load) {
            const uint32_t t = mips_rt(word(a - 4));
            line("psx_gen_run_load_at(" + args + ", " + std::to_string(t) + ", " + std::to_string(first_read(a, n, t)) +
                 ", timed);");
        } else {
            line("psx_gen_run_on(" + args + ", &quiet, " + std::to_string(runs_) + ", 1, " + credit_mark(expect) +
                 ");");
        }
        uint32_t last = a;
        for (uint32_t p = a; p < a + 4 * n; p += 4) {
            const uint32_t w = word(p), op = mips_op(w);
            if (register_only(w)) {
                plain(p, w, false);
                continue;
            }
            o_ += "    /* " + hex8(p) + ": " + hex8(w) + " */\n";
            line("psx_gen_group_put(" + V(mips_rs(w)) + " + " + lit(mips_imm_s(w)) + ", " + V(mips_rt(w)) + ", " +
                 std::to_string(store_width(op)) + "u);");
            last = p;
        }
        line("psx_gen_group_done(" + lit(last) + ", " + std::to_string(stores.size()) + "u);");
        line("} else {");
        // The usual code makes its own runs from a.
        run_start_ = run_end_ = 0;
        credit_ = expect;
        group_end_ = a + 4 * n;
    }

    // Everything but branches and jumps. land_after: a delayed load may be
    // pending when this instruction starts.
    void plain(uint32_t a, uint32_t w, bool land_after) {
        const uint32_t op = mips_op(w), rs = mips_rs(w), rt = mips_rt(w), rd = mips_rd(w), sa = mips_sa(w);
        const uint32_t uses = mips_step_uses(w);
        const std::string A = lit(a), U = lit(uses);
        if (!mips_is_decodable(w) && !(op == MIPS_OP_SPECIAL)) {
            o_ += "    /* " + hex8(a) + ": " + hex8(w) + " */\n";
            step(a, w);
            unsupported(a);
            return;
        }
        o_ += "    /* " + hex8(a) + ": " + hex8(w) + " */\n";
        if (mips_is_gpr_load(w)) {
            load(a, w, land_after);
            return;
        }
        step(a, w);
        // A plain store keeps the quiet state when it is made in place.
        const bool plain_store = op == MIPS_OP_SB || op == MIPS_OP_SH || op == MIPS_OP_SW;
        // The multiply unit's helpers keep it when they need no flush.
        const bool unit = muldiv(w);
        // A wait eats into the credit running, if the unit is not ready:
        // the sites after it still expect the credit as no wait leaves it
        // (one that ate all of it leaves a plain state, which they take
        // as any other).
        if (!register_only(w) && !plain_store && !unit) {
            line("quiet = 0;");
            credit_ = 0;
        }
        // A copy on host locals may come back here, its step made.
        if (unit && !locals_) o_ += bail_mark(a);
        // Inside such a copy the unit's helpers work on its local batch and
        // leave for the usual code when their quiet road does not hold.
        const bool in_copy = locals_ && !loop_bail_.empty();
        auto set_at = [&](const std::string &latency) {
            return in_copy ? "if (PSX_GEN_RARE(!psx_gen_loop_muldiv_set(c, " + latency + ", batch, base))) " + loop_bail_
                           : "psx_gen_muldiv_set_at(c, " + latency + ", &quiet);";
        };
        const std::string stall_at = in_copy ? "if (PSX_GEN_RARE(!psx_gen_loop_muldiv_stall(c, &batch, base))) " + loop_bail_
                                             : "psx_gen_muldiv_stall_at(c, &quiet);";
        const std::string S = V(rs), T = V(rt), imm_s = lit(mips_imm_s(w)), imm_u = lit(mips_imm_u(w));
        switch (op) {
        case MIPS_OP_SPECIAL:
            switch (mips_funct(w)) {
            case MIPS_FN_SLL: set(rd, T + " << " + std::to_string(sa)); break;
            case MIPS_FN_SRL: set(rd, T + " >> " + std::to_string(sa)); break;
            case MIPS_FN_SRA: set(rd, "(uint32_t)((int32_t)" + T + " >> " + std::to_string(sa) + ")"); break;
            case MIPS_FN_SLLV: set(rd, T + " << (" + S + " & 31u)"); break;
            case MIPS_FN_SRLV: set(rd, T + " >> (" + S + " & 31u)"); break;
            case MIPS_FN_SRAV: set(rd, "(uint32_t)((int32_t)" + T + " >> (" + S + " & 31u))"); break;
            case MIPS_FN_SYSCALL:
                line("if (psx_gen_syscall(c, " + A + ")) " + leave_ + ";");
                break;
            case MIPS_FN_BREAK:
                line("psx_cyc_batch_flush();");
                line("psx_break(" + lit(mips_code20(w)) + ", " + A + ");");
                line(leave_ + ";");
                break;
            case MIPS_FN_MFHI: line(stall_at); set(rd, "c->hi"); break;
            case MIPS_FN_MFLO: line(stall_at); set(rd, "c->lo"); break;
            case MIPS_FN_MTHI: line("c->hi = " + S + ";"); break;
            case MIPS_FN_MTLO: line("c->lo = " + S + ";"); break;
            case MIPS_FN_MULT:
                line("{ int64_t p = (int64_t)(int32_t)" + S + " * (int64_t)(int32_t)" + T + "; " +
                     set_at("psx_mult_latency_s((int32_t)" + T + ")") +
                     " c->lo = (uint32_t)p; c->hi = (uint32_t)((uint64_t)p >> 32); }");
                break;
            case MIPS_FN_MULTU:
                line("{ uint64_t p = (uint64_t)" + S + " * (uint64_t)" + T + "; " + set_at("psx_mult_latency_u(" + T + ")") +
                     " c->lo = (uint32_t)p; c->hi = (uint32_t)(p >> 32); }");
                break;
            case MIPS_FN_DIV:
                // Division by zero and the one overflowing quotient give the
                // R3000's fixed results instead of trapping.
                line("{ int32_t n = (int32_t)" + S + ", d = (int32_t)" + T + ";");
                line("  if (d == 0) { c->lo = n < 0 ? 1u : 0xFFFFFFFFu; c->hi = (uint32_t)n; }");
                line("  else if (n == INT32_MIN && d == -1) { c->lo = 0x80000000u; c->hi = 0; }");
                line("  else { c->lo = (uint32_t)(n / d); c->hi = (uint32_t)(n % d); }");
                line("  " + set_at("PSX_DIV_LATENCY") + " }");
                break;
            case MIPS_FN_DIVU:
                line("{ uint32_t n = " + S + ", d = " + T + ";");
                line("  if (d == 0) { c->lo = 0xFFFFFFFFu; c->hi = n; } else { c->lo = n / d; c->hi = n % d; }");
                line("  " + set_at("PSX_DIV_LATENCY") + " }");
                break;
            case MIPS_FN_ADD: case MIPS_FN_ADDU: set(rd, S + " + " + T); break;
            case MIPS_FN_SUB: case MIPS_FN_SUBU: set(rd, S + " - " + T); break;
            case MIPS_FN_AND: set(rd, S + " & " + T); break;
            case MIPS_FN_OR: set(rd, S + " | " + T); break;
            case MIPS_FN_XOR: set(rd, S + " ^ " + T); break;
            case MIPS_FN_NOR: set(rd, "~(" + S + " | " + T + ")"); break;
            case MIPS_FN_SLT: set(rd, "(int32_t)" + S + " < (int32_t)" + T + " ? 1u : 0u"); break;
            case MIPS_FN_SLTU: set(rd, S + " < " + T + " ? 1u : 0u"); break;
            default: break; // the other function codes change nothing
            }
            break;
        case MIPS_OP_ADDI: case MIPS_OP_ADDIU: set(rt, S + " + " + imm_s); break;
        case MIPS_OP_SLTI: set(rt, "(int32_t)" + S + " < (int32_t)" + imm_s + " ? 1u : 0u"); break;
        case MIPS_OP_SLTIU: set(rt, S + " < " + imm_s + " ? 1u : 0u"); break;
        case MIPS_OP_ANDI: set(rt, S + " & " + imm_u); break;
        case MIPS_OP_ORI: set(rt, S + " | " + imm_u); break;
        case MIPS_OP_XORI: set(rt, S + " ^ " + imm_u); break;
        case MIPS_OP_LUI: set(rt, lit(mips_imm_u(w) << 16)); break;
        case MIPS_OP_COP0:
            if (rs == MIPS_CO_MF || rs == MIPS_CO_CF) {
                set(rt, "c->cop0[" + std::to_string(rd) + "]");
                line("c->ld_pending_target = " + std::to_string(rt) + "; c->ld_pending_credit = 0;");
            } else if (rs == MIPS_CO_MT || rs == MIPS_CO_CT) {
                if (is_mtc0_status_cause(w)) land();
                line("if (psx_gen_mtc0(c, " + std::to_string(rd) + ", " + T + ", " + lit(a + 4) + ")) " + leave_ + ";");
            } else if (rs == 0x10 && mips_funct(w) == 0x10) {
                line("psx_gen_rfe(c);");
            } else {
                unsupported(a);
            }
            break;
        case MIPS_OP_COP2: {
            const std::string RD = std::to_string(rd), RT = std::to_string(rt);
            if (rs & 0x10u) {
                line("if (psx_gen_cop2(c, " + A + ", " + lit(w) + ")) " + leave_ + ";");
            } else if (rs == MIPS_CO_MF || rs == MIPS_CO_CF) {
                const char *fn = rs == MIPS_CO_MF ? "psx_gen_mfc2" : "psx_gen_cfc2";
                line("{ uint32_t v; if (" + std::string(fn) + "(c, " + A + ", " + RD + ", " + RT + ", &v)) " + leave_ +
                     "; " + (rt ? T + " = v;" : std::string("(void)v;")) + " }");
            } else if (rs == MIPS_CO_MT || rs == MIPS_CO_CT) {
                const char *fn = rs == MIPS_CO_MT ? "psx_gen_mtc2" : "psx_gen_ctc2";
                line("if (" + std::string(fn) + "(c, " + A + ", " + RD + ", " + T + ")) " + leave_ + ";");
            } else {
                unsupported(a);
                return;
            }
            break;
        }
        case MIPS_OP_LWC2:
        case MIPS_OP_SWC2:
            line("if (" + std::string(op == MIPS_OP_LWC2 ? "psx_gen_lwc2" : "psx_gen_swc2") + "(c, " + A + ", " + S +
                 " + " + imm_s + ", " + std::to_string(rt) + ")) " + leave_ + ";");
            break;
        case MIPS_OP_SB: store_at(a, w, 1); break;
        case MIPS_OP_SH: store_at(a, w, 2); break;
        case MIPS_OP_SW: store_at(a, w, 4); break;
        case MIPS_OP_SWL: store(a, w, "psx_gen_swl", false); break;
        case MIPS_OP_SWR: store(a, w, "psx_gen_swr", false); break;
        default: unsupported(a); return; // the other coprocessor forms are not translated
        }
        if (land_after) land();
    }

    std::string store_operands(uint32_t a, uint32_t w) const {
        return "c, " + lit(a) + ", " + V(mips_rs(w)) + " + " + lit(mips_imm_s(w)) + ", " + V(mips_rt(w));
    }
    void store(uint32_t a, uint32_t w, const char *fn, bool can_fault) {
        const std::string call = std::string(fn) + "(" + store_operands(a, w) + ")";
        if (can_fault)
            line("if (" + call + ") " + leave_ + ";");
        else
            line(call + ";");
    }
    // SB, SH and SW: the store keeps the quiet state when made in place.
    void store_at(uint32_t a, uint32_t w, uint32_t width) {
        if (!locals_) o_ += bail_mark(a);
        line("if (psx_gen_store_at(" + store_operands(a, w) + ", " + std::to_string(width) + "u, &quiet)) " + leave_ +
             ";");
    }

    // Whether the load at a, in straight line, is made with the run after
    // it (psx_gen_load_run_at): an LW, LH or LHU of a register followed by
    // a run of two or more.
    bool fuses(uint32_t a) const {
        const uint32_t w = word(a), op = mips_op(w), next = a + 4;
        return (op == MIPS_OP_LW || op == MIPS_OP_LH || op == MIPS_OP_LHU) && mips_rt(w) && !delayed_ &&
               next < R_.end && !is_point(next) && !mips_is_gpr_load(word(next)) && run_length(next) >= 2;
    }
    // Whether the instruction is one of the multiply unit's, and one that
    // waits for it.
    static bool muldiv(uint32_t w) {
        const uint32_t fn = mips_funct(w);
        return mips_op(w) == MIPS_OP_SPECIAL && (fn == MIPS_FN_MULT || fn == MIPS_FN_MULTU || fn == MIPS_FN_DIV ||
                                                 fn == MIPS_FN_DIVU || fn == MIPS_FN_MFHI || fn == MIPS_FN_MFLO);
    }
    static bool muldiv_waits(uint32_t w) {
        return mips_op(w) == MIPS_OP_SPECIAL && (mips_funct(w) == MIPS_FN_MFHI || mips_funct(w) == MIPS_FN_MFLO);
    }
    // Whether the LW, LH or LHU of a register at a, not made with its run,
    // is followed in straight line by one that is: a copy on host locals
    // makes the two (psx_gen_loop_load_lone, psx_gen_loop_load_pending).
    bool lone_load(uint32_t a) const {
        const uint32_t w = word(a), op = mips_op(w);
        return (op == MIPS_OP_LW || op == MIPS_OP_LH || op == MIPS_OP_LHU) && mips_rt(w) && !fuses(a) &&
               a + 4 < R_.end && !is_point(a + 4) && fuses(a + 4);
    }
    // Whether the LW, LH or LHU at a, not made with its run, follows in
    // straight line an LW, LH or LHU of a register, which leaves it the
    // state psx_gen_load_pending_at expects when timed on the RAM road.
    bool chained(uint32_t a) const {
        const uint32_t w = word(a), op = mips_op(w);
        if (solo_ || delayed_ || fuses(a)) return false;
        if (op != MIPS_OP_LW && op != MIPS_OP_LH && op != MIPS_OP_LHU) return false;
        return after_register_load(a);
    }
    void load(uint32_t a, uint32_t w, bool land_after) {
        const uint32_t op = mips_op(w), rs = mips_rs(w), rt = mips_rt(w);
        const std::string A = lit(a), U = lit(mips_step_uses(w)), RT = std::to_string(rt);
        const bool partial = mips_is_lwl_lwr(w);
        // LW, LH and LHU tell the run after them how they were timed.
        const bool tells = op == MIPS_OP_LW || op == MIPS_OP_LH || op == MIPS_OP_LHU;
        // Followed in straight line by a run of two or more, the load and
        // that run are made together.
        const bool in_slot = a > R_.start && is_transfer(word(a - 4));
        const uint32_t next = a + 4;
        if (!solo_ && !in_slot && fuses(a)) {
            const uint32_t n = run_length(next), first = first_read(next, n, rt);
            const std::string args = run_args(next, n);
            o_ += bail_mark(a);
            line("{ uint32_t ea = " + V(rs) + " + " + lit(mips_imm_s(w)) + ", v;");
            line("  if (psx_gen_load_run_at(c, " + A + ", ea, " + RT + ", " + U + ", &v, " +
                 (op == MIPS_OP_LW ? "4u, " : "2u, ") + args.substr(3) + ", " + std::to_string(first) + ", &quiet, " +
                 std::to_string(runs_) + ", " + credit_mark(credit_) + ")) " + leave_ + ";");
            // The credit the load leaves, unless the run ends it.
            const uint32_t spent = std::min(PSX_LD_CLASS_RAM, first ? first : n - 1);
            credit_ = !first && spent < PSX_LD_CLASS_RAM ? kCreditOn | rt << 8 | (PSX_LD_CLASS_RAM - spent) : 0;
            line("  " + R(rt) + " = " + (op == MIPS_OP_LH ? "(uint32_t)(int32_t)(int16_t)(uint16_t)v" : "v") + "; }");
            if (land_after) land();
            return;
        }
        credit_ = 0;
        // A copy on host locals may leave for this load (lone_load).
        if (tells && !solo_ && !in_slot && !locals_) o_ += bail_mark(a);
        if (chained(a)) {
            // Right after a load timed on the RAM road, the state it left
            // is known.
            line("{ uint32_t ea = " + V(rs) + " + " + lit(mips_imm_s(w)) + ", v;");
            line("  if (psx_gen_load_pending_at(c, " + A + ", ea, " + RT + ", " + U + ", &v, &timed, &quiet, PSX_GEN_PENDING_ON(" +
                 std::to_string(mips_rt(word(a - 4))) + "), " + (op == MIPS_OP_LW ? "4u" : "2u") + ")) " + leave_ + ";");
            if (op == MIPS_OP_LH) line("  v = (uint32_t)(int32_t)(int16_t)(uint16_t)v;");
        } else if (tells)
            line("lq = psx_gen_insn_load_at(c, " + A + ", " + U + ", quiet); quiet = 0;");
        else
            line("psx_gen_insn_load(c, " + A + ", " + U + "); quiet = 0; timed = 0;");
        // A partial load of the register a delayed load is filling merges
        // into the loaded value.
        if (partial && delayed_ && land_after) line("if (pend_r == " + RT + ") { r[pend_r] = pend_v; pend_r = 0; }");
        if (!chained(a)) line("{ uint32_t ea = " + V(rs) + " + " + lit(mips_imm_s(w)) + ", v;");
        switch (chained(a) ? 0u : op) {
        case 0: break;
        case MIPS_OP_LW: line("  if (psx_gen_lw_at(c, " + A + ", ea, " + RT + ", " + U + ", &v, &timed, lq)) " + leave_ + ";"); break;
        case MIPS_OP_LH: line("  if (psx_gen_lh_at(c, " + A + ", ea, " + RT + ", " + U + ", &v, &timed, lq)) " + leave_ + ";"); break;
        case MIPS_OP_LHU:
            line("  if (psx_gen_lhu_at(c, " + A + ", ea, " + RT + ", " + U + ", &v, &timed, lq)) " + leave_ + ";");
            break;
        case MIPS_OP_LB: line("  v = psx_gen_lb(c, ea, " + RT + ", " + U + ");"); break;
        case MIPS_OP_LBU: line("  v = psx_gen_lbu(c, ea, " + RT + ", " + U + ");"); break;
        case MIPS_OP_LWL: line("  v = psx_gen_lwl(c, ea, " + RT + ", " + U + ", " + V(rt) + ");"); break;
        default: line("  v = psx_gen_lwr(c, ea, " + RT + ", " + U + ", " + V(rt) + ");"); break;
        }
        if (!rt) {
            line("  (void)v; }");
            if (land_after) land();
            return;
        }
        if (delayed_ && load_delayed(a)) {
            // The next instruction still sees the old value; a load of the
            // same register replaces the one in flight.
            line("  if (v != " + R(rt) + ") { if (pend_r && pend_r != " + RT +
                 ") r[pend_r] = pend_v; pend_r = " + RT + "; pend_v = v; }");
            line("  else if (pend_r) { r[pend_r] = pend_v; pend_r = 0; } }");
            return;
        }
        line("  " + R(rt) + " = v; }");
        // A load made with its run right after this one expects this
        // one's credit about to start.
        if (tells && rt && !solo_ && !in_slot && !delayed_ && next < R_.end && !is_point(next) &&
            (fuses(next) || chained(next))) {
            line("quiet = timed ? PSX_GEN_PENDING_ON(" + RT + ") : 0u;");
            credit_ = kPendingOn | rt << 8;
        }
        if (land_after) land();
    }

    // Leaves for target t (a constant or an expression).
    void out_to(const std::string &t) {
        land();
        line("if (psx_gen_check(c, " + t + ")) " + leave_ + ";");
        line("c->pc = " + t + ";");
        line(leave_ + ";");
    }
    void go(uint32_t t) {
        if (inside(t)) {
            if (credit_) arrived_.emplace(t, credit_);
            const auto site = loop_sites_.find(t);
            if (site != loop_sites_.end()) {
                const uint32_t n = site->second.second, k = run_index_.at(t);
                line("if (psx_gen_loop_on(c, " + lit(t) + ", " + std::to_string(n) + ", " + lit(steps_use(t, n)) +
                     ", &run_seen[" + std::to_string(k) + "], &quiet, " + std::to_string(site->second.first) +
                     ")) goto " + to_mark(t) + hex8(t) + ";");
                looped_.insert(t);
            }
            line("if (psx_gen_check_run(c, " + lit(t) + ", &quiet)) " + leave_ + ";");
            line("goto L_" + hex8(t) + ";");
        } else {
            out_to(lit(t));
        }
    }

    // The condition of a branch, empty for a REGIMM form that is not
    // translated.
    std::string branch_cond(uint32_t w) const {
        const uint32_t rs = mips_rs(w), rt = mips_rt(w);
        switch (mips_op(w)) {
        case MIPS_OP_REGIMM:
            if (rt == MIPS_RI_BLTZ || rt == MIPS_RI_BLTZAL) return "(int32_t)" + V(rs) + " < 0";
            if (rt == MIPS_RI_BGEZ || rt == MIPS_RI_BGEZAL) return "(int32_t)" + V(rs) + " >= 0";
            return "";
        case MIPS_OP_BEQ: return rs == rt ? "1" : V(rs) + " == " + V(rt);
        case MIPS_OP_BNE: return rs == rt ? "0" : V(rs) + " != " + V(rt);
        case MIPS_OP_BLEZ: return "(int32_t)" + V(rs) + " <= 0";
        case MIPS_OP_BGTZ: return "(int32_t)" + V(rs) + " > 0";
        default: return "";
        }
    }

    // The length of the run at a when it is the whole of a loop: register-
    // only instructions ending with a branch back to a (not one that links)
    // and its delay slot, in a routine with no delayed loads; else 0.
    uint32_t loop_run(uint32_t a) const {
        const uint32_t n = run_length(a);
        if (delayed_ || n < 2) return 0;
        const uint32_t b = a + 4 * (n - 2), bw = word(b);
        const bool back = is_branch(bw) && !is_call(bw) && mips_branch_target(b, bw) == a;
        if (!back || branch_cond(bw).empty() || !register_only(word(b + 4))) return 0;
        for (uint32_t p = a; p < b; p += 4)
            if (!register_only(word(p))) return 0;
        return n;
    }

    // A loop that is the run of n at a (loop_run) going round a fixed
    // number of times: its branch back goes round while one register, the
    // counter, is not zero; one ADDIU of the counter to itself before the
    // branch moves it and nothing else of the loop writes it. Entered with
    // the counter at start (what the ADDIU or ORI from r0 right before the
    // loop sets), it makes passes passes, two or more but a few. passes 0:
    // not such a loop.
    struct FixedCount {
        uint32_t rc = 0, start = 0, passes = 0;
    };
    FixedCount fixed_count(uint32_t a, uint32_t n) const {
        constexpr uint32_t kMaxPasses = 16, kMaxWords = 64;
        const FixedCount none;
        const uint32_t b = a + 4 * (n - 2), bw = word(b);
        if (a < R_.start + 4 || mips_op(bw) != MIPS_OP_BNE || (mips_rs(bw) == 0) == (mips_rt(bw) == 0)) return none;
        FixedCount k;
        k.rc = mips_rs(bw) | mips_rt(bw);
        const uint32_t set = word(a - 4), sop = mips_op(set);
        if ((sop != MIPS_OP_ADDIU && sop != MIPS_OP_ORI) || mips_rs(set) || mips_rt(set) != k.rc) return none;
        k.start = sop == MIPS_OP_ADDIU ? mips_imm_s(set) : mips_imm_u(set);
        uint32_t step = 0;
        for (uint32_t p = a; p <= b + 4; p += 4) {
            if (p == b) continue;
            const uint32_t x = word(p), op = mips_op(x);
            const uint32_t wr = op != MIPS_OP_SPECIAL ? mips_rt(x) : mips_roles(x) & MIPS_ROLE_RD ? mips_rd(x) : 0u;
            if (wr != k.rc) continue;
            if (op != MIPS_OP_ADDIU || mips_rs(x) != k.rc || p == b + 4 || step) return none;
            step = mips_imm_s(x);
        }
        uint32_t v = k.start;
        for (uint32_t j = 1; step && j <= kMaxPasses && j * n <= kMaxWords; j++) {
            v += step;
            if (!v) {
                if (j < 2) return none;
                k.passes = j;
                return k;
            }
        }
        return none;
    }
    // The loop that is the run of n at a, its guest registers held in host
    // locals: the run site as usual, then the passes the back-edge would
    // make on its fused test one after another (psx_gen_loop_room) go
    // round without leaving the locals, booked at once when the loop ends
    // (psx_gen_loop_passes); the last back-edge or the fall-through then
    // goes as any transfer does. Returns the address after the loop.
    uint32_t fast_loop(uint32_t a, uint32_t n) {
        const uint32_t b = a + 4 * (n - 2), bw = word(b), end = a + 4 * n;
        step(a, word(a));
        const uint32_t site = loop_sites_.at(a).first;
        std::string head;
        head.swap(o_);
        locals_ = true;
        for (uint32_t p = a; p < b; p += 4) plain(p, word(p), false);
        o_ += "    /* " + hex8(b) + ": " + hex8(bw) + " */\n";
        line("t = " + branch_cond(bw) + ";");
        plain(b + 4, word(b + 4), false);
        locals_ = false;
        std::string body;
        body.swap(o_);
        o_.swap(head);
        line("{");
        std::string in, out;
        for (uint32_t k : locals_read_) in += (in.empty() ? "uint32_t " : ", ") + local(k) + " = " + R(k);
        for (uint32_t k : locals_written_) out += (out.empty() ? "" : " ") + R(k) + " = " + local(k) + ";";
        if (!in.empty()) line(in + ";");
        line("const uint32_t room = psx_gen_loop_room(&quiet, " + std::to_string(site) + ", " + std::to_string(n) +
             ");");
        line("uint32_t left = room;");
        line("int t;");
        line("for (;;) {");
        o_ += body;
        line("if (!t) break;");
        line("if (!left) break;");
        line("left--;");
        line("}");
        if (!out.empty()) line(out);
        line("psx_gen_loop_passes(c, " + std::to_string(n) + ", room - left);");
        locals_read_.clear();
        locals_written_.clear();
        line("if (t) {");
        go(a);
        line("}");
        if (end < R_.end)
            line("if (psx_gen_check_run(c, " + lit(end) + ", &quiet)) " + leave_ + ";");
        else
            out_to(lit(end));
        line("}");
        return end;
    }

    // What a copy on host locals knows at a place: the site the quiet
    // state names as the usual code would have it (a loop inside names its
    // own), and the load credit running (ck steps left on register cr; cr
    // 0: none). The copy keeps the context's credits as they stand all the
    // way, so a road leaving it only books the locals back and names that
    // state.
    // Also what the copy knows of the context's credits: the registers
    // whose credit is 0 (clear), and the load whose effects on the
    // credits, the index and the pending load nothing has changed since it
    // was made (last, 0: none).
    // And the register of a load not made with a run whose credit is about
    // to start (pend, 0: none): the load made with its run right after it
    // takes it.
    struct HostState {
        uint32_t named = 0, cr = 0, ck = 0, clear = 0, last = 0, pend = 0;
        bool operator<(const HostState &o) const {
            return std::tie(named, cr, ck, clear, last, pend) < std::tie(o.named, o.cr, o.ck, o.clear, o.last, o.pend);
        }
    };
    // The steps of the n instructions from a under the credit of s, as
    // psx_gen_credit_steps makes them: free while the credit lasts, a read
    // of its register ending it. Returns the cycles charged; s then holds
    // the credit left.
    uint32_t credit_run(HostState &s, uint32_t a, uint32_t n) const {
        uint32_t charged = 0;
        for (uint32_t j = 0; j < n; j++) {
            if (!s.ck) {
                charged++;
                continue;
            }
            s.ck--;
            if (mips_step_uses(word(a + 4 * j)) & (1u << s.cr)) s.ck = 0;
        }
        if (!s.ck) s.cr = 0;
        return charged;
    }

    // A wait loop polling RAM, whose rounds a copy on host locals books at
    // once (psx_gen_loop_rounds): from h a block of a branch out comparing
    // one register, the counter, with zero, and its slot; then straight
    // line to the branch back to h at b and its slot, register arithmetic
    // and one LW, LH or LHU made with its run. One ADDIU of the counter to
    // itself moves it; every other value the round leaves, the load's
    // address and the branch back's test are the same each round, so a
    // round only moves the counter. rc 0: not such a loop.
    struct PollShape {
        uint32_t rc = 0, step = 0, exit = 0, load = 0;
    };
    PollShape poll_shape(uint32_t h, uint32_t b, uint32_t nh) const {
        const PollShape none;
        PollShape k;
        const uint32_t w = word(h), op = mips_op(w), rs = mips_rs(w), rt = mips_rt(w), bw = word(b);
        if (nh != 2u || b < h + 8u || !is_branch(w) || is_call(w) || !register_only(word(h + 4))) return none;
        const uint32_t out = mips_branch_target(h, w);
        if (out >= h && out < b + 8u) return none;
        uint32_t rc = rs;
        if (op == MIPS_OP_BEQ || op == MIPS_OP_BNE) {
            if ((rs == 0) == (rt == 0)) return none;
            rc = rs | rt;
            k.exit = op == MIPS_OP_BEQ ? PSX_GEN_EXIT_EQZ : PSX_GEN_EXIT_NEZ;
        } else if (op == MIPS_OP_BLEZ || op == MIPS_OP_BGTZ) {
            k.exit = op == MIPS_OP_BLEZ ? PSX_GEN_EXIT_LEZ : PSX_GEN_EXIT_GTZ;
        } else if (op == MIPS_OP_REGIMM && (rt == MIPS_RI_BLTZ || rt == MIPS_RI_BGEZ)) {
            k.exit = rt == MIPS_RI_BLTZ ? PSX_GEN_EXIT_LTZ : PSX_GEN_EXIT_GEZ;
        } else {
            return none;
        }
        if (!rc || !is_branch(bw) || is_call(bw) || mips_branch_target(b, bw) != h || branch_cond(bw).empty() ||
            !register_only(word(b + 4)))
            return none;
        // The round in order: h's slot, the body, b's test, b's slot. What
        // each reads and writes (the registers, as bits).
        struct Step {
            uint32_t reads, writes;
        };
        std::vector<Step> round;
        uint32_t writers = 0;
        for (uint32_t p = h + 4u; p <= b + 4u; p += 4) {
            const uint32_t x = word(p), xop = mips_op(x), roles = mips_roles(x);
            Step st{0, 0};
            if (p == b) {
                st.reads = (roles & MIPS_ROLE_RS ? 1u << mips_rs(x) : 0u) | (roles & MIPS_ROLE_RT ? 1u << mips_rt(x) : 0u);
            } else if (p != h + 4u && p != b + 4u && mips_is_gpr_load(x)) {
                if ((xop != MIPS_OP_LW && xop != MIPS_OP_LH && xop != MIPS_OP_LHU) || !mips_rt(x) || k.load || !fuses(p))
                    return none;
                k.load = p;
                st = {1u << mips_rs(x), 1u << mips_rt(x)};
            } else if (register_only(x) && !is_transfer(x)) {
                const bool special = xop == MIPS_OP_SPECIAL;
                if (special && !(roles & MIPS_ROLE_RD)) return none; // MTHI, MTLO and no-ops of unknown codes
                st.reads = (roles & MIPS_ROLE_RS ? 1u << mips_rs(x) : 0u) |
                           (special && (roles & MIPS_ROLE_RT) ? 1u << mips_rt(x) : 0u);
                st.writes = 1u << (special ? mips_rd(x) : mips_rt(x));
            } else {
                return none;
            }
            st.writes &= ~1u;
            if (st.writes >> rc & 1u) {
                if (xop != MIPS_OP_ADDIU || mips_rs(x) != rc || writers++) return none;
                k.step = mips_imm_s(x);
            }
            round.push_back(st);
        }
        if (!k.load || writers != 1u) return none;
        // Each value the round reads is one that does not move from round
        // to round: a register the loop never writes, or one written
        // before in the same round from such values (not the one the round
        // before left, which a round just made may not have). Only the
        // counter's step reads the counter.
        uint32_t moved = 0, written = 0;
        for (const Step &st : round) moved |= st.writes;
        for (const Step &st : round) {
            const bool counts = (st.writes >> rc & 1u) != 0;
            if (!counts && (st.reads & ~1u & (1u << rc | (moved & ~written)))) return none;
            written |= st.writes;
        }
        k.rc = rc;
        return k;
    }

    // The loop from the run site h (a label psx_gen_loop_at comes back to)
    // to the branch back at b on host locals, when every instruction the
    // copy goes through is register-only, an SB, SH or SW, or an LW, LH or
    // LHU made with its run; no delay slot holds more than a register-only
    // instruction or a store; and a loop inside is one run or goes round
    // in the copy. Empty: not such a loop.
    // The copy is made from h in blocks, one for each place and state the
    // copy reaches: a branch to h goes round, a branch inside [h, b + 8)
    // goes to that place's block, and a branch from there to another
    // place of the routine goes to a block there that ends with its first
    // transfer (tail); every other transfer goes out. A load's credit that
    // outlasts its run is carried in the state, its steps worked out here,
    // so the copy never looks at it; the state back at h must be the
    // plain one the copy was entered with. A loop whose back-edge finds
    // a loop inside named makes h's run there as h's own site does, and is
    // gone on to from h's run as well as from the fused test.
    // The passes go round on the roads the quiet state makes sure of, the
    // checks on locals (psx_gen_loop_check); a store or load that takes
    // another road, and every check that finds something due, books the
    // locals back and goes on in the usual code at that place.
    std::string host_loop(uint32_t h, uint32_t b) {
        const auto site = loop_sites_.find(h);
        if (!host_copies_ || delayed_ || solo_ || site == loop_sites_.end() || host_loops_.count(h) || h >= b ||
            b + 8 >= R_.end || !run_index_.count(h))
            return "";
        // A tail the copy cannot make is gone out to instead.
        std::set<uint32_t> no_tail;
        // The credits a copy may take as clear when its entry finds them
        // so: those of every register no load of the loop writes (a load
        // outside it, in a tail, fails the copy that took its register),
        // and the credit of index 0 (bit 0) unless a load writes r0.
        uint32_t loaded = 0;
        for (uint32_t a = h; a < b + 8; a += 4)
            if (mips_is_gpr_load(word(a))) loaded |= 1u << mips_rt(word(a));
        for (;;) {
            uint32_t bad = 0;
            std::string o;
            // Told what it knows of the credits, a copy may need more
            // blocks than it may hold; without, it needs fewer. Entered
            // with the credits it reads clear, it needs no clears of them.
            for (const uint32_t known : {~loaded, 0u}) {
                for (const bool track : {known == 0, known != 0}) {
                    if (o.empty() && !bad) o = host_loop_try(h, b, no_tail, &bad, track, known);
                }
            }
            if (!o.empty() || !bad || no_tail.count(bad)) return o;
            no_tail.insert(bad);
        }
    }

    // known: the registers whose credits the copy takes as clear (bit 0:
    // the credit of index 0), its entry testing them (those it would clear
    // and, where a load would look at it, index 0's); no load of the copy
    // may write one.
    std::string host_loop_try(uint32_t h, uint32_t b, const std::set<uint32_t> &no_tail, uint32_t *bad_tail,
                              bool track, uint32_t known) {
        const auto site = loop_sites_.find(h);
        const uint32_t nh = site->second.second, hsite = site->second.first, hall = steps_use(h, nh);
        const uint32_t saved_credit = credit_;
        credit_ = 0;
        std::set<uint32_t> seen{run_index_.at(h)};
        std::string head;
        head.swap(o_);
        const uint32_t saved_start = run_start_, saved_end = run_end_;
        // No instruction of the copy makes its own step.
        locals_ = true;
        run_start_ = R_.start;
        run_end_ = R_.end;
        bool ok = true, loads = false, stores = false, muldivs = false, nested = false, round = false, top_used = false;
        // A wait loop's rounds booked at once (poll_shape): where the top
        // notes the local, and whether a back-edge books them.
        const PollShape poll = poll_shape(h, b, nh);
        const std::string mark = "/*@mark@*/";
        bool rounds = false;
        std::set<uint32_t> bails, lone;
        // Where the locals are booked back, filled in once they are known.
        const std::string sync = "/*@sync@*/";
        const std::string tag = hex8(h);
        // The state the copy is entered in: the quiet state naming h, whose
        // run cleared the credits it reads.
        HostState top;
        top.named = hsite;
        top.clear = (track ? hall : 0u) | (known & ~1u);
        // What the entry must find clear, and the loads' registers.
        uint32_t entry = 0, wrote = 0;
        const uint32_t z0 = known & 1u;
        // Credits cleared at once, and one set, as the copy knows them.
        auto clear = [&](HostState &s, uint32_t mask) {
            entry |= mask & known & ~hall & ~1u;
            const uint32_t need = mask & ~s.clear & ~1u;
            if (!need) return;
            line("psx_gen_clear_credits(c, " + lit(need) + ");");
            if (track) s.clear |= need;
            s.last = 0;
        };
        auto credit_to = [&](HostState &s, uint32_t r, uint32_t k) {
            line("c->ld_credit[" + std::to_string(r) + "] = " + std::to_string(k) + ";");
            s.clear = track && !k ? s.clear | 1u << r : s.clear & ~(1u << r);
            s.last = 0;
        };
        using Place = std::pair<uint32_t, HostState>;
        std::map<Place, std::string> blocks;
        std::vector<Place> todo;
        auto block = [&](uint32_t a, const HostState &s) {
            const auto it = blocks.find({a, s});
            if (it != blocks.end()) return it->second;
            const std::string name = "HB_" + tag + "_" + std::to_string(blocks.size());
            blocks.emplace(Place{a, s}, name);
            todo.push_back({a, s});
            return name;
        };
        auto in_loop = [&](uint32_t a) { return a >= h && a < b + 8; };
        auto syncq = [&](const HostState &s) {
            return sync + " quiet = " +
                   (s.pend ? "PSX_GEN_PENDING_ON(" + std::to_string(s.pend) + ")"
                    : s.cr ? "PSX_GEN_CREDIT_ON(" + std::to_string(s.cr) + ", " + std::to_string(s.ck) + ")"
                           : std::to_string(s.named) + "u") +
                   ";";
        };
        auto leave_for = [&](const HostState &s, uint32_t to) {
            line("if (PSX_GEN_RARE(!psx_gen_loop_check(&batch))) { " + syncq(s) + " if (psx_gen_check_run(c, " +
                 lit(to) + ", &quiet)) " + leave_ + "; goto L_" + hex8(to) + "; }");
        };
        // One block from p in state s, covered: the end of the run made
        // already (h's at the top). False: the copy cannot make it.
        auto walk = [&](uint32_t p, HostState s, uint32_t covered, bool tail) -> bool {
            const uint32_t start = p;
            // The wait loop's load made on its plain road in this block: its
            // round then adds the same to the local each time.
            bool poll_plain = false;
            auto fail = [&] {
                if (tail) *bad_tail = start;
                return false;
            };
            for (;;) {
                if (p >= R_.end) return fail();
                if (p != start && p >= covered && is_point(p)) {
                    // Falling into a label: its block, or out.
                    if (tail || !in_loop(p)) {
                        line(syncq(s) + " goto L_" + hex8(p) + ";");
                        return true;
                    }
                    line("goto " + block(p, s) + ";");
                    return true;
                }
                const uint32_t w = word(p), op = mips_op(w);
                const bool in_slot = p > R_.start && is_transfer(word(p - 4));
                if (in_slot && p == start) return fail();
                if (p >= covered && fuses(p) && !in_slot) {
                    const uint32_t n = run_length(p + 4), rt = mips_rt(w), first = first_read(p + 4, n, rt);
                    if (!run_index_.count(p + 4)) return fail();
                    const uint32_t rest = steps_use(p + 8, n - 1);
                    seen.insert(run_index_.at(p + 4));
                    loads = true;
                    wrote |= 1u << rt;
                    // Clears of credits known clear are left out: the
                    // load's own, its run's first step's (made after it)
                    // and the rest's (made once the load set rt's).
                    entry |= (mips_step_uses(w) | mips_step_uses(word(p + 4)) | rest) & known & ~hall & ~1u;
                    const uint32_t lu = mips_step_uses(w) & ~s.clear;
                    const uint32_t u0 = mips_step_uses(word(p + 4)) & ~(s.clear | lu);
                    const uint32_t ru = rest & ~((s.clear | lu | u0) & ~(1u << rt));
                    bails.insert(p);
                    o_ += "    /* " + hex8(p) + ": " + hex8(w) + " */\n";
                    line("{ uint32_t v;");
                    const uint32_t spent = std::min(PSX_LD_CLASS_RAM, first ? first : n - 1);
                    const std::string ea = V(mips_rs(w)) + " + " + lit(mips_imm_s(w));
                    const std::string width = op == MIPS_OP_LW ? "4u" : "2u";
                    if (s.pend) {
                        // Right after a load not made with a run: that
                        // load's credit lands and ends at this one's step.
                        if (z0) entry |= 1u;
                        line("  if (PSX_GEN_RARE(!psx_gen_loop_load_pending(c, " + ea + ", " + std::to_string(rt) + ", " +
                             lit(lu) + ", &v, " + width + ", " + std::to_string(n) + ", " + lit(ru) + ", " + lit(u0) + ", " +
                             std::to_string(first) + ", &batch, " + std::to_string(s.pend) + ", " + std::to_string(z0) +
                             "u))) { " + syncq(s) + " goto B_" + hex8(p) + "; }");
                    } else if (s.last == p && !s.cr && !(mips_step_uses(w) & 1u)) {
                        // Made again with nothing between: what it sets
                        // stands, so only its first step's look at the
                        // credit of index 0 is left.
                        if (z0) entry |= 1u;
                        line("  if (PSX_GEN_RARE(!psx_gen_loop_load_again(c, " + ea + ", &v, " + width + ", " +
                             std::to_string(3u + PSX_LD_CLASS_RAM + (n - 1) - spent) + "u, &batch, " + std::to_string(z0) +
                             "u))) { " + syncq(s) + " goto B_" + hex8(p) + "; }");
                    } else {
                        // Under a credit the load's step is free and ends it.
                        if (z0) entry |= 1u;
                        poll_plain = p == poll.load && !s.cr && z0;
                        line(std::string("  if (PSX_GEN_RARE(!") + (s.cr ? "psx_gen_loop_load_on" : "psx_gen_loop_load") +
                             "(c, " + ea + ", " + std::to_string(rt) + ", " + lit(lu) + ", &v, " + width + ", " +
                             std::to_string(n) + ", " + lit(ru) + ", " + lit(u0) + ", " + std::to_string(first) + ", &batch" +
                             (s.cr ? ", " + std::to_string(s.cr) : "") + ", " + std::to_string(z0) + "u))) { " + syncq(s) +
                             " goto B_" + hex8(p) + "; }");
                    }
                    line("  " + R(rt) + " = " + (op == MIPS_OP_LH ? "(uint32_t)(int32_t)(int16_t)(uint16_t)v" : "v") +
                         "; }");
                    if (rt) locals_written_.insert(rt);
                    // The credit the load leaves, unless its run ends it.
                    const uint32_t pend = s.pend;
                    s.cr = s.ck = 0;
                    s.last = s.pend = 0;
                    if (track)
                        s.clear |= (mips_step_uses(w) | mips_step_uses(word(p + 4)) | rest | 1u << rt | 1u << pend) & ~1u;
                    if (!first && spent < PSX_LD_CLASS_RAM) {
                        s.cr = rt;
                        s.ck = PSX_LD_CLASS_RAM - spent;
                        s.clear &= ~(1u << rt);
                    } else if (track && !pend) {
                        s.last = p;
                    }
                    covered = p + 4 + 4 * n;
                    p += 4;
                    continue;
                }
                if (p >= covered && !in_slot && !s.cr && !s.pend && lone_load(p)) {
                    // A load the one after it, made with its run, follows
                    // at once: its fetch is looked at on entry.
                    const uint32_t rt = mips_rt(w);
                    lone.insert(p);
                    loads = true;
                    wrote |= 1u << rt;
                    entry |= mips_step_uses(w) & known & ~hall & ~1u;
                    bails.insert(p);
                    o_ += "    /* " + hex8(p) + ": " + hex8(w) + " */\n";
                    line("{ uint32_t v;");
                    line("  if (PSX_GEN_RARE(!psx_gen_loop_load_lone(c, " + V(mips_rs(w)) + " + " + lit(mips_imm_s(w)) +
                         ", " + std::to_string(rt) + ", " + lit(mips_step_uses(w) & ~s.clear) + ", &v, " +
                         (op == MIPS_OP_LW ? "4u" : "2u") + ", &batch))) { " + syncq(s) + " goto B_" + hex8(p) + "; }");
                    line("  " + R(rt) + " = " + (op == MIPS_OP_LH ? "(uint32_t)(int32_t)(int16_t)(uint16_t)v" : "v") +
                         "; }");
                    locals_written_.insert(rt);
                    if (track) s.clear |= mips_step_uses(w) & ~1u;
                    s.last = 0;
                    s.pend = rt;
                    p += 4;
                    continue;
                }
                if (p >= covered && p != h && loop_sites_.count(p) && loop_run(p) && run_index_.count(p)) {
                    // A loop inside that is one run: its site names itself,
                    // then its passes go as its fused test makes them.
                    if (s.cr) return fail();
                    const uint32_t n = loop_run(p), e = p + 4 * (n - 2), ew = word(e), in = loop_sites_.at(p).first;
                    const uint32_t all = steps_use(p, n);
                    seen.insert(run_index_.at(p));
                    line("batch += " + std::to_string(n) + "u;");
                    clear(s, all);
                    s.named = in;
                    auto pass = [&] {
                        for (uint32_t k = p; k < e; k += 4) plain(k, word(k), false);
                        o_ += "    /* " + hex8(e) + ": " + hex8(ew) + " */\n";
                        line("t = " + branch_cond(ew) + ";");
                        plain(e + 4, word(e + 4), false);
                    };
                    // Entered with its counter where it goes round a fixed
                    // number of times, the passes' checks are one test.
                    const FixedCount fixed = fixed_count(p, n);
                    if (fixed.passes) {
                        line("if (" + V(fixed.rc) + " == " + lit(fixed.start) + " && psx_gen_loop_ahead(&batch, " +
                             std::to_string(fixed.passes - 1) + "u, " + std::to_string(n) + "u)) {");
                        for (uint32_t j = 0; j < fixed.passes; j++) pass();
                        line("} else {");
                    }
                    line("for (;;) {");
                    pass();
                    line("if (!t) break;");
                    leave_for(s, p);
                    line("batch += " + std::to_string(n) + "u;");
                    line("}");
                    if (fixed.passes) line("}");
                    leave_for(s, p + 4 * n);
                    covered = p + 4 * n;
                    p = covered;
                    continue;
                }
                if (p >= covered) {
                    // A run site of psx_gen_run_on that keeps the state it
                    // finds, its steps under the credit running.
                    if (mips_is_gpr_load(w) || !run_index_.count(p)) return fail();
                    const uint32_t n = run_length(p), all = steps_use(p, n), cr = s.cr, before = s.ck;
                    seen.insert(run_index_.at(p));
                    const uint32_t charged = credit_run(s, p, n);
                    if (charged) line("batch += " + std::to_string(charged) + "u;");
                    clear(s, all);
                    if (cr && !(all & (1u << cr)) && s.ck != before) credit_to(s, cr, s.ck);
                    covered = p + 4 * n;
                }
                if (is_transfer(w)) {
                    const uint32_t t = is_branch(w) && !is_call(w) ? mips_branch_target(p, w) : 0;
                    const uint32_t sw = word(p + 4), sop = mips_op(sw);
                    const bool slot_store = sop == MIPS_OP_SB || sop == MIPS_OP_SH || sop == MIPS_OP_SW;
                    const std::string cond = branch_cond(w);
                    if (in_slot || !is_branch(w) || is_call(w) || cond.empty() || !(register_only(sw) || slot_store) ||
                        p + 4 >= covered || !inside(t) || (cond != "1" && !inside(p + 8)))
                        return fail();
                    // Where the branch goes in the copy: round (h), a block
                    // (inside the loop, or a tail from there) or out.
                    const bool to_block = t != h && !tail && (in_loop(t) || !no_tail.count(t));
                    o_ += "    /* " + hex8(p) + ": " + hex8(w) + " */\n";
                    line("t = " + cond + ";");
                    if (slot_store) {
                        // A store in the delay slot that takes another road
                        // is made there, then the transfer goes as usual.
                        const uint32_t width = store_width(sop);
                        o_ += "    /* " + hex8(p + 4) + ": " + hex8(sw) + " */\n";
                        stores = true;
                        line("if (PSX_GEN_RARE(!psx_gen_loop_store(" + store_operands(p + 4, sw) + ", " + std::to_string(width) +
                             "u))) {");
                        line(syncq(s));
                        line("if (psx_gen_store_at(" + store_operands(p + 4, sw) + ", " + std::to_string(width) +
                             "u, &quiet)) " + leave_ + ";");
                        if (cond == "1") {
                            go(t);
                        } else {
                            line("if (t) {");
                            go(t);
                            line("}");
                            line("if (psx_gen_check_run(c, " + lit(p + 8) + ", &quiet)) " + leave_ + ";");
                            line("goto L_" + hex8(p + 8) + ";");
                        }
                        line("}");
                    } else {
                        plain(p + 4, sw, false);
                    }
                    if (cond != "0") {
                        if (cond != "1") line("if (t) {");
                        leave_for(s, t);
                        if (t == h) {
                            // Round: h's run, which must leave the plain
                            // state the copy began with.
                            HostState r = s;
                            const uint32_t charged = credit_run(r, h, nh);
                            if (r.cr) return fail();
                            if (charged) line("batch += " + std::to_string(charged) + "u;");
                            if (s.cr) credit_to(r, s.cr, 0);
                            // Named by a loop inside, the fused test fails and
                            // the head's run is made at its own site.
                            if (s.named != hsite) {
                                if (!track) r.clear = known & ~1u;
                                clear(r, hall);
                                nested = true;
                            }
                            r.named = hsite;
                            if (!track) {
                                r.clear = known & ~1u;
                                r.last = 0;
                            }
                            const bool top_again = r.clear == top.clear && r.last == top.last;
                            if (top_again && poll.rc && poll_plain) {
                                set(poll.rc, "psx_gen_loop_rounds(&batch, mark, " + R(poll.rc) + ", " + lit(poll.step) +
                                                 ", " + std::to_string(poll.exit) + "u)");
                                rounds = true;
                            }
                            line("goto " + (top_again ? "HT_" + tag : block(h, r)) + ";");
                            top_used |= top_again;
                            round = true;
                        } else if (to_block) {
                            line("goto " + block(t, s) + ";");
                        } else {
                            line(syncq(s) + " goto L_" + hex8(t) + ";");
                        }
                        if (cond != "1") line("}");
                    }
                    if (cond == "1") return true;
                    leave_for(s, p + 8);
                    if (tail || !in_loop(p + 8)) {
                        line(syncq(s) + " goto L_" + hex8(p + 8) + ";");
                        return true;
                    }
                    p += 8;
                    continue;
                }
                if (register_only(w)) {
                    plain(p, w, false);
                } else if ((op == MIPS_OP_SB || op == MIPS_OP_SH || op == MIPS_OP_SW) && !in_slot) {
                    const uint32_t width = store_width(op);
                    bails.insert(p);
                    stores = true;
                    o_ += "    /* " + hex8(p) + ": " + hex8(w) + " */\n";
                    line("if (PSX_GEN_RARE(!psx_gen_loop_store(" + store_operands(p, w) + ", " + std::to_string(width) + "u))) { " +
                         syncq(s) + " goto B_" + hex8(p) + "; }");
                } else if (muldiv(w) && !in_slot && !s.pend && (!muldiv_waits(w) || !s.cr)) {
                    // A wait under a credit would eat into it: the copy
                    // would no longer know the credit.
                    bails.insert(p);
                    muldivs = true;
                    loop_bail_ = "{ " + syncq(s) + " goto B_" + hex8(p) + "; }";
                    plain(p, w, false);
                    loop_bail_.clear();
                } else {
                    return fail();
                }
                p += 4;
            }
        };
        // The blocks a copy may hold, to keep the emitted code's size in
        // check.
        constexpr size_t kMaxBlocks = 16;
        o_ += "HT_" + tag + ":\n" + mark;
        ok = walk(h, top, h + 4 * nh, false);
        for (size_t i = 0; ok && i < todo.size(); i++) {
            if (blocks.size() > kMaxBlocks) {
                ok = false;
                break;
            }
            const Place at = todo[i];
            const bool tail = !in_loop(at.first);
            o_ += blocks.at(at) + ":\n";
            const size_t from = o_.size();
            std::set<uint32_t> loop_seen;
            if (tail) loop_seen.swap(seen);
            ok = walk(at.first, at.second, at.first == h ? h + 4 * nh : at.first, tail);
            if (tail) {
                // A tail's fetches are looked at when the copy gets there:
                // the usual code may never have been that way.
                loop_seen.swap(seen);
                std::string hit;
                for (uint32_t k : loop_seen) hit += (hit.empty() ? "" : " && ") + std::string("psx_gen_seen(&run_seen[") + std::to_string(k) + "])";
                if (!hit.empty())
                    o_.insert(from, "    if (PSX_GEN_RARE(!(" + hit + "))) { " + syncq(at.second) + " goto L_" + hex8(at.first) + "; }\n");
            }
        }
        ok = ok && round && !(wrote & known);
        locals_ = false;
        run_start_ = saved_start;
        run_end_ = saved_end;
        credit_ = saved_credit;
        std::string body;
        body.swap(o_);
        o_.swap(head);
        if (!ok) {
            locals_read_.clear();
            locals_written_.clear();
            return "";
        }
        bails_.insert(bails.begin(), bails.end());
        if (!top_used) body.erase(0, ("HT_" + tag + ":\n").size());
        body.replace(body.find(mark), mark.size(), rounds ? "    mark = batch;\n" : "");
        std::string in, out;
        // A register the copy only reads stays in the context: its reads
        // take it from there, which leaves the host's registers to the
        // ones the copy writes.
        for (uint32_t k : locals_read_) {
            if (!locals_written_.count(k)) {
                body = read_in_context(body, k);
                continue;
            }
            in += (in.empty() ? "uint32_t " : ", ") + local(k) + " = " + R(k);
        }
        for (uint32_t k : locals_written_) out += R(k) + " = " + local(k) + "; ";
        locals_read_.clear();
        locals_written_.clear();
        const std::string book = out + "psx_gen_loop_book(batch, base);";
        for (size_t at = body.find(sync); at != std::string::npos; at = body.find(sync, at + book.size()))
            body.replace(at, sync.size(), book);
        std::string o = "    {\n";
        if (!in.empty()) o += "    " + in + ";\n";
        o += std::string("    uint64_t batch, base") + (rounds ? ", mark" : "") + ";\n    int t;\n";
        // PSX_GEN_LOOP_LOADS (1), PSX_GEN_LOOP_STORES (2) and
        // PSX_GEN_LOOP_MULDIV (4), as numbers:
        // the overlay prelude names none.
        const uint32_t kinds = (loads ? 1u : 0u) | (stores ? 2u : 0u) | (muldivs ? 4u : 0u);
        std::string enter = "psx_gen_loop_enter(c, &batch, &base, " + std::to_string(kinds) + "u)";
        // The sites' tests made together, as one test the compiler takes
        // for the likely road.
        std::string hit;
        for (uint32_t k : seen) hit += (hit.empty() ? "" : " & ") + std::string("psx_gen_seen(&run_seen[") + std::to_string(k) + "])";
        for (uint32_t a : lone) hit += " & psx_gen_fetch_hits(" + lit(a) + ")";
        if (entry) hit += " & psx_gen_loop_credits_clear(c, " + lit(entry) + ")";
        enter += " && (" + hit + ")";
        looped_.insert(h);
        if (nested) host_entries_.insert(h);
        o += "    if (PSX_GEN_RARE(!(" + enter + "))) goto Q_" + hex8(h) + ";\n";
        o += body + "    }\n";
        return o;
    }

    // The text of a copy with every read of local k (a whole word xk) made
    // from the register's slot in the context instead.
    static std::string read_in_context(const std::string &text, uint32_t k) {
        const std::string name = local(k), slot = "r[" + std::to_string(k) + "]";
        auto word_char = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
        std::string o;
        size_t from = 0;
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + name.size())) {
            const size_t end = at + name.size();
            if ((at > 0 && word_char(text[at - 1])) || (end < text.size() && word_char(text[end]))) continue;
            o.append(text, from, at - from);
            o += slot;
            from = end;
        }
        o.append(text, from, std::string::npos);
        return o;
    }

    void transfer(uint32_t a, uint32_t w, bool prev_load) {
        const uint32_t op = mips_op(w), rs = mips_rs(w), rt = mips_rt(w);
        const uint32_t slot = a + 4;
        if (slot >= R_.end) throw GenError("psxgen: " + elf_.path + ": the delay slot of the jump at 0x" + hex8(a) +
                                           " lies outside its routine");
        const uint32_t sw = word(slot);
        if (mips_is_control_transfer(sw) || mips_op(sw) == MIPS_OP_J || mips_op(sw) == MIPS_OP_JAL)
            throw GenError("psxgen: " + elf_.path + ": a branch or jump sits in the delay slot at 0x" + hex8(slot));
        o_ += "    /* " + hex8(a) + ": " + hex8(w) + " */\n";
        step(a, w);
        line("{");
        const std::string S = V(rs);
        bool dynamic = false;
        switch (op) {
        case MIPS_OP_REGIMM:
            if (branch_cond(w).empty()) { unsupported(a); line("}"); return; }
            line("int t = " + branch_cond(w) + ";");
            if (rt & 0x10u) line("r[31] = " + lit(a + 8) + ";");
            break;
        case MIPS_OP_BEQ: case MIPS_OP_BNE: case MIPS_OP_BLEZ: case MIPS_OP_BGTZ:
            line("int t = " + branch_cond(w) + ";");
            break;
        case MIPS_OP_J: break;
        case MIPS_OP_JAL: line("r[31] = " + lit(a + 8) + ";"); break;
        default: { // JR, JALR
            dynamic = true;
            line("uint32_t tg = " + S + ";");
            line("if (psx_gen_jump_target_bad(c, " + lit(a) + ", tg)) " + leave_ + ";");
            if (mips_funct(w) == MIPS_FN_JALR && mips_rd(w)) set(mips_rd(w), lit(a + 8));
            break;
        }
        }
        if (prev_load) land();
        plain(slot, sw, false);
        if (dynamic) {
            // A jump through a table lands on a case label natively.
            if (op == MIPS_OP_SPECIAL && mips_funct(w) == MIPS_FN_JR && rs != 31 && !R_.cases.empty()) {
                line("switch (tg) {");
                for (uint32_t t : R_.cases) {
                    line("case " + lit(t) + ":");
                    go(t);
                }
                line("default: break;");
                line("}");
            }
            out_to("tg");
        } else if (op == MIPS_OP_J || op == MIPS_OP_JAL) {
            uint32_t t = mips_jump_target(a, w);
            if (op == MIPS_OP_JAL) out_to(lit(t)); else go(t);
        } else {
            uint32_t t = mips_branch_target(a, w);
            uint32_t fall = a + 8;
            bool is_link = op == MIPS_OP_REGIMM && (rt & 0x10u);
            // The copy on host locals is made once the whole routine is,
            // so that it knows every run site (a tail may lie further on).
            const bool host = !is_link && loop_sites_.count(t) && t < a;
            line("if (t) {");
            if (is_link) out_to(lit(t)); else go(t);
            line("}");
            if (fall < R_.end) {
                line("if (psx_gen_check_run(c, " + lit(fall) + ", &quiet)) " + leave_ + ";");
            } else {
                out_to(lit(fall));
            }
            line("}");
            if (host) o_ += host_mark(t, a);
            return;
        }
        line("}");
    }
};

void put(std::string &o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void put(std::string &o, const char *fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    o += buf;
}

} // namespace

std::string emit_routine(const ElfFile &elf, const Layout &L, const Routine &R, bool host_copies) {
    // A first pass finds the credit states transfers bring to labels.
    RoutineEmitter first(elf, L, R, host_copies);
    (void)first.run();
    return RoutineEmitter(elf, L, R, host_copies, first.arrived()).run();
}

std::string emit(const ElfFile &elf, const Layout &L, const Program &prog, const std::vector<uint8_t> &rom) {
    std::string o;
    const std::string &P = L.prefix;
    o += "/* Generated by psxgen from " + elf.path + " and " + L.path + ". Do not edit. */\n";
    o += "#include <stdint.h>\n#include <stddef.h>\n#include \"exec/psx_generated.h\"\n\n";
    o += "#define GEN_LEAVE do { psx_gen_leave(); return; } while (0)\n";
    o += "#define GEN_LEAVE_D do { if (pend_r) r[pend_r] = pend_v; psx_gen_leave(); return; } while (0)\n\n";

    struct Key {
        uint32_t key;
        std::string fn;
    };
    std::vector<Key> keys;
    for (const Routine &R : prog.routines) {
        o += "void " + R.name + "(CPUState *c);\n";
        keys.push_back({table_key(L, R.start), R.name});
        std::set<uint32_t> pts = R.labels;
        pts.insert(R.resumes.begin(), R.resumes.end());
        for (uint32_t a : pts) {
            std::string w = R.name + "_cont_" + hex8(resume_value(L, a));
            o += "void " + w + "(CPUState *c);\n";
            keys.push_back({table_key(L, a), w});
        }
    }
    o += "\n";
    for (const Routine &R : prog.routines) {
        o += emit_routine(elf, L, R);
        std::set<uint32_t> pts = R.labels;
        pts.insert(R.resumes.begin(), R.resumes.end());
        for (uint32_t a : pts) {
            std::string v = hex8(resume_value(L, a));
            o += "void " + R.name + "_cont_" + v + "(CPUState *c) { c->pc = 0x" + v + "u; " + R.name + "(c); }\n";
        }
        if (!pts.empty()) o += "\n";
    }
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.key < b.key; });
    for (size_t i = 1; i < keys.size(); i++)
        if (keys[i].key == keys[i - 1].key)
            throw GenError("psxgen: " + elf.path + ": two routines claim the table key 0x" + hex8(keys[i].key));

    // Image facts.
    uint32_t crc = crc32_compute(rom.data(), rom.size());
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= rom.size(); i += 4)
        sum += (uint32_t)rom[i] | (uint32_t)rom[i + 1] << 8 | (uint32_t)rom[i + 2] << 16 | (uint32_t)rom[i + 3] << 24;
    uint8_t digest[32];
    psx_sha256_compute(rom.data(), rom.size(), digest);
    std::string sha;
    for (uint8_t b : digest) put(sha, "%02x", b);

    put(o, "const struct psx_bios_image %s_psx_bios_image = {\n", P.c_str());
    put(o, "    0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu,\n", L.kernel_lo, L.kernel_hi, L.kernel_rom_off,
        L.shell_entry, L.deliver_event_ret);
    put(o, "    0x%08Xu, 0x%08Xu, 0x%08Xu,\n", (uint32_t)rom.size(), crc, sum);
    put(o, "    \"%s\", \"%s\", %uu};\n\n", sha.c_str(), L.image_id.c_str(), L.bundled);

    std::vector<std::string> kb, sb;
    for (const Routine &R : prog.routines) {
        Kind k = kind_of(L, R.start);
        if (k != Kind::Kernel && k != Kind::Shell) continue;
        std::vector<uint32_t> ks{R.start};
        std::set<uint32_t> pts = R.labels;
        pts.insert(R.resumes.begin(), R.resumes.end());
        ks.insert(ks.end(), pts.begin(), pts.end());
        for (uint32_t a : ks) {
            std::string e;
            if (k == Kind::Kernel)
                put(e, "    {0x%08Xu, 0x%08Xu, 0x%08Xu},\n", phys(a), phys(R.start), phys(R.end));
            else
                put(e, "    {0x%08Xu, 0x%08Xu, 0x%08Xu},\n", rom_form(L, a), rom_form(L, R.start), rom_form(L, R.start) + (R.end - R.start));
            (k == Kind::Kernel ? kb : sb).push_back(e);
        }
    }
    std::sort(kb.begin(), kb.end());
    std::sort(sb.begin(), sb.end());
    auto table = [&](const char *type, const std::string &name, const std::vector<std::string> &rows, bool is_static) {
        if (rows.empty()) return;
        put(o, "%sconst %s %s[%zu] = {\n", is_static ? "static " : "", type, name.c_str(), rows.size());
        for (const std::string &r : rows) o += r;
        o += "};\n\n";
    };
    table("struct psx_bios_kernel_body", P + "_psx_bios_kernel_bodies", kb, false);
    table("struct psx_bios_kernel_body", P + "_shell_bodies", sb, true);
    std::vector<std::string> pr;
    for (const PatchRange &r : L.patches) {
        std::string e;
        put(e, "    {0x%08Xu, 0x%08Xu},\n", r.start, r.end);
        pr.push_back(e);
    }
    table("struct psx_bios_kernel_patch_range", P + "_psx_bios_kernel_patch_ranges", pr, false);
    std::vector<std::string> dt;
    for (const Key &k : keys) dt.push_back("    {0x" + hex8(k.key) + "u, 0, " + k.fn + "},\n");
    table("psx_dispatch_entry", P + "_dispatch_table", dt, true);

    put(o, "static const psx_dispatch_image %s_dispatch_image = {\n", P.c_str());
    put(o, "    &%s_psx_bios_image, %s, %zuu, 0x%08Xu, 0x%08Xu, %s, %zuu};\n\n", P.c_str(),
        dt.empty() ? "NULL" : (P + "_dispatch_table").c_str(), dt.size(), L.shell_rom_off, L.shell_size,
        sb.empty() ? "NULL" : (P + "_shell_bodies").c_str(), sb.size());
    put(o, "void %s_psx_dispatch(CPUState *ctx, uint32_t pc);\n", P.c_str());
    put(o, "int %s_psx_dispatch_call(CPUState *ctx, uint32_t pc, uint32_t ret);\n", P.c_str());
    put(o, "void %s_psx_dispatch(CPUState *ctx, uint32_t pc) { psx_dispatch_loop(&%s_dispatch_image, ctx, pc, 0); }\n",
        P.c_str(), P.c_str());
    put(o, "int %s_psx_dispatch_call(CPUState *ctx, uint32_t pc, uint32_t ret) {\n", P.c_str());
    put(o, "    return psx_dispatch_loop(&%s_dispatch_image, ctx, pc, ret);\n}\n\n", P.c_str());
    put(o, "const psx_bios_backend %s_psx_bios_backend = {\n", P.c_str());
    put(o, "    &%s_psx_bios_image, %s_psx_dispatch, %s_psx_dispatch_call,\n", P.c_str(), P.c_str(), P.c_str());
    put(o, "    %s, %zuu, %s, %zuu};\n", kb.empty() ? "NULL" : (P + "_psx_bios_kernel_bodies").c_str(), kb.size(),
        pr.empty() ? "NULL" : (P + "_psx_bios_kernel_patch_ranges").c_str(), pr.size());
    return o;
}

} // namespace psxgen
