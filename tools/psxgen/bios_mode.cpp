// BIOS-module mode: a raw BIOS image (no symbols) becomes a native module
// the runtime loads in place of a generated backend. Routines are found by
// following the reset and exception vectors, the calls and jumps of the
// code reached from them. The kernel tables are scanned too: the copies
// the reset code makes (kernel, vector stubs, shell) give the kernel-bless
// window and the shell entry, the vector trampolines and the pointer
// tables in the kernel give its routines (translated at their RAM home,
// run natively while their RAM still holds the ROM's bytes), and the B0
// table's DeliverEvent gives the HLE anchor its handler calls return to.
// Whatever stays unreached is handed to the host's dirty-RAM dispatch, and
// what that cannot run to the unknown-dispatch report. The routines are
// compiled against the overlay prelude, so the module reaches the host only
// through the callback table and the host table it is given at init.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "cdrom/checksum.h"
#include "core/mips_decode.h"
#include "exec/psx_bios_module.h"
#include "overlay/overlay_module.h"
#include "platform/publish_file.h"
#include "psxgen.h"

extern char **environ;

namespace psxgen {

namespace {

constexpr uint32_t kRomBase = 0xBFC00000u;
constexpr uint32_t kRomSize = PSX_BIOS_MODULE_IMAGE_SIZE;
// The reset vector and the exception vector used while BEV is set.
constexpr uint32_t kVectors[] = {kRomBase, kRomBase + 0x180u};

std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

ElfFile rom_view(const std::vector<uint8_t> &image, const std::string &origin) {
    ElfFile elf;
    elf.path = origin;
    elf.bytes = image;
    ElfSection s;
    s.name = ".rom";
    s.type = 1;
    s.flags = 6;
    s.addr = s.load = kRomBase;
    s.size = kRomSize;
    elf.sections.push_back(s);
    return elf;
}

bool in_rom(uint32_t a) { return !(a & 3u) && (a & 0x1FFFFFFFu) >= 0x1FC00000u && (a & 0x1FFFFFFFu) < 0x1FC00000u + kRomSize; }

// Routine starts reachable from the vectors with the code reached from
// each: calls and jumps into the ROM start routines of their own.
std::map<uint32_t, uint32_t> follow(const ElfFile &rom) {
    std::map<uint32_t, uint32_t> found; // start -> reach end
    std::vector<uint32_t> work(std::begin(kVectors), std::end(kVectors));
    while (!work.empty()) {
        const uint32_t start = work.back();
        work.pop_back();
        if (found.count(start)) continue;
        const uint32_t end = reach_end(rom, start, kRomBase + kRomSize);
        found[start] = end;
        for (uint32_t a = start; a < end; a += 4) {
            uint32_t w = 0;
            rom.word_at(a, &w);
            const uint32_t op = mips_op(w);
            if (op != MIPS_OP_JAL && op != MIPS_OP_J) continue;
            // Targets are taken in the ROM's own segment.
            const uint32_t t = kRomBase | (mips_jump_target(a, w) & 0x0FFFFFFFu);
            if (mips_jump_target(a, w) == t && in_rom(t) && (op == MIPS_OP_JAL || t < start || t >= end)) work.push_back(t);
        }
    }
    return found;
}

// The constant register values at one point of straight-line code.
struct Regs {
    uint32_t v[32] = {};
    uint32_t known = 1u; // bit r: v[r] is known; r0 always
    bool has(uint32_t r) const { return (known >> r) & 1u; }
    void set(uint32_t r, uint32_t value) {
        if (!r) return;
        v[r] = value;
        known |= 1u << r;
    }
    void drop(uint32_t r) {
        if (r) known &= ~(1u << r);
    }
};

// The effect of one instruction on the constants; anything not followed
// forgets its destination.
void step(Regs &R, uint32_t w) {
    const uint32_t op = mips_op(w), rs = mips_rs(w), rt = mips_rt(w), rd = mips_rd(w);
    switch (op) {
    case MIPS_OP_LUI: R.set(rt, mips_imm_u(w) << 16); return;
    case MIPS_OP_ADDIU:
        if (R.has(rs)) R.set(rt, R.v[rs] + mips_imm_s(w));
        else R.drop(rt);
        return;
    case MIPS_OP_ORI:
        if (R.has(rs)) R.set(rt, R.v[rs] | mips_imm_u(w));
        else R.drop(rt);
        return;
    case MIPS_OP_SPECIAL: {
        const uint32_t fn = mips_funct(w);
        if (fn == MIPS_FN_ADDU || fn == MIPS_FN_SUBU || fn == MIPS_FN_OR) {
            if (R.has(rs) && R.has(rt))
                R.set(rd, fn == MIPS_FN_ADDU ? R.v[rs] + R.v[rt] : fn == MIPS_FN_SUBU ? R.v[rs] - R.v[rt] : R.v[rs] | R.v[rt]);
            else R.drop(rd);
        } else if (fn == MIPS_FN_JALR) {
            R.drop(rd);
        } else if (fn != MIPS_FN_JR && fn != MIPS_FN_SYSCALL && fn != MIPS_FN_BREAK) {
            R.drop(rd);
        }
        return;
    }
    default:
        // Loads and the other ALU immediates write rt; stores, branches and
        // jumps write no general register here.
        if ((op >= 0x20 && op <= 0x26) || (op >= MIPS_OP_ADDIU - 1 && op <= 0x0E)) R.drop(rt);
        // Coprocessor moves and control reads into a general register.
        if (op >= 0x10 && op <= 0x13 && (rs == 0 || rs == 2)) R.drop(rt);
        return;
    }
}

// A call the reset code makes, with the argument constants at it.
struct Call {
    uint32_t at = 0;
    bool jalr = false;
    uint32_t target = 0;
    Regs regs;
};

// The calls of the straight-line code of [start, end): each seen after its
// delay slot ran. A callee clobbers the caller-saved registers.
std::vector<Call> calls_of(const ElfFile &rom, uint32_t start, uint32_t end) {
    std::vector<Call> out;
    Regs R;
    for (uint32_t a = start; a + 4 < end; a += 4) {
        uint32_t w = 0, slot = 0;
        rom.word_at(a, &w);
        const bool jal = mips_op(w) == MIPS_OP_JAL;
        const bool jalr = mips_op(w) == MIPS_OP_SPECIAL && mips_funct(w) == MIPS_FN_JALR;
        if (!jal && !jalr) {
            step(R, w);
            continue;
        }
        Call c;
        c.at = a;
        c.jalr = jalr;
        const bool target_known = jal || R.has(mips_rs(w));
        c.target = jal ? mips_jump_target(a, w) : R.v[mips_rs(w)];
        rom.word_at(a + 4, &slot);
        step(R, slot);
        c.regs = R;
        if (target_known) out.push_back(c);
        for (uint32_t r : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 24u, 25u, 31u}) R.drop(r);
        a += 4;
    }
    return out;
}

uint32_t phys_of(uint32_t a) { return a & 0x1FFFFFFFu; }
bool rom_phys(uint32_t p) { return p >= 0x1FC00000u && p < 0x1FC00000u + kRomSize; }

// The target a vector trampoline (lui/addiu/ori then jr) leaves for, or 0.
uint32_t trampoline_target(const std::vector<uint8_t> &rom, uint32_t off) {
    Regs R;
    for (uint32_t i = 0; i < 4 && off + 4 * i + 4 <= rom.size(); i++) {
        uint32_t w;
        std::memcpy(&w, &rom[off + 4 * i], 4);
        if (mips_op(w) == MIPS_OP_SPECIAL && mips_funct(w) == MIPS_FN_JR)
            return R.has(mips_rs(w)) ? R.v[mips_rs(w)] : 0;
        step(R, w);
    }
    return 0;
}

// What the kernel scan found; zeros where nothing was.
struct KernelScan {
    uint32_t lo = 0, hi = 0, rom_off = 0, seg = 0; // physical RAM window, its ROM offset, its segment
    uint32_t shell_entry = 0;                       // physical
    uint32_t deliver_event_ret = 0;                 // in the kernel's segment
    std::vector<uint32_t> entries;                  // routine starts, in the kernel's segment
};

KernelScan scan_kernel(const ElfFile &rom_elf, const std::vector<uint8_t> &rom, uint32_t reset_end) {
    KernelScan K;
    uint32_t vec_src = 0, vec_dst = 0, vec_len = 0;
    std::vector<Call> calls = calls_of(rom_elf, kRomBase, reset_end);
    struct Copy {
        uint32_t dst, src, len;
    };
    std::vector<Copy> copies;
    for (const Call &c : calls) {
        if (c.jalr || !c.regs.has(4) || !c.regs.has(5) || !c.regs.has(6)) continue;
        const uint32_t dst = c.regs.v[4], src = phys_of(c.regs.v[5]), len = c.regs.v[6];
        if (!rom_phys(src) || phys_of(dst) >= 0x00800000u || !len || (len & 3u) || len > kRomSize ||
            src - 0x1FC00000u + len > kRomSize)
            continue;
        copies.push_back({dst, src, len});
    }
    for (const Copy &c : copies) {
        const uint32_t p = phys_of(c.dst);
        if (p < 0x100u && p + c.len <= 0x100u) {
            vec_dst = p;
            vec_src = c.src - 0x1FC00000u;
            vec_len = c.len;
        } else if (p < 0x10000u && c.len > K.hi - K.lo) {
            K.lo = p;
            K.hi = p + c.len;
            K.rom_off = c.src - 0x1FC00000u;
            K.seg = c.dst & 0xE0000000u;
        }
    }
    // The shell: the first copy above the kernel area that the reset code
    // then calls.
    for (const Copy &c : copies) {
        if (phys_of(c.dst) < 0x10000u || K.shell_entry) continue;
        for (const Call &k : calls)
            if (k.jalr && phys_of(k.target) == phys_of(c.dst)) K.shell_entry = phys_of(c.dst);
    }
    if (K.hi <= K.lo) return K;
    auto in_kernel = [&](uint32_t a) { return !(a & 3u) && phys_of(a) >= K.lo && phys_of(a) < K.hi; };
    auto home = [&](uint32_t a) { return K.seg | phys_of(a); };
    auto kernel_word = [&](uint32_t a, uint32_t *w) {
        const uint32_t off = K.rom_off + (phys_of(a) - K.lo);
        if (!in_kernel(a) || off + 4 > rom.size()) return false;
        std::memcpy(w, &rom[off], 4);
        return true;
    };
    // The trampolines of the vector stubs: the exception handler and the
    // A0, B0 and C0 call handlers.
    uint32_t b0_handler = 0;
    for (uint32_t v : {0x80u, 0xA0u, 0xB0u, 0xC0u}) {
        if (!vec_len || v < vec_dst || v + 16 > vec_dst + vec_len) continue;
        const uint32_t t = trampoline_target(rom, vec_src + (v - vec_dst));
        if (!in_kernel(t)) continue;
        K.entries.push_back(home(t));
        if (v == 0xB0u) b0_handler = home(t);
    }
    // Pointer tables: runs of kernel words that point into the kernel.
    std::vector<std::pair<uint32_t, uint32_t>> tables; // first word address, entries
    for (uint32_t a = K.lo; a < K.hi;) {
        uint32_t n = 0, w = 0;
        while (a + 4 * n < K.hi && kernel_word(a + 4 * n, &w) && w && in_kernel(w) && (w & 0xE0000000u) == K.seg) n++;
        if (n >= 4) {
            tables.push_back({a, n});
            for (uint32_t i = 0; i < n; i++) {
                kernel_word(a + 4 * i, &w);
                K.entries.push_back(home(w));
            }
        }
        a += 4 * (n ? n : 1);
    }
    // DeliverEvent is entry 7 of the table the B0 handler indexes; its
    // handler calls return just after its first jalr.
    if (b0_handler) {
        Regs R;
        for (uint32_t i = 0, w = 0; i < 16 && kernel_word(b0_handler + 4 * i, &w); i++) {
            step(R, w);
            const uint32_t rt = mips_rt(w);
            if ((mips_op(w) != MIPS_OP_ADDIU && mips_op(w) != MIPS_OP_ORI) || !R.has(rt)) continue;
            for (const auto &[first, n] : tables) {
                if (phys_of(R.v[rt]) != first || n < 8) continue;
                uint32_t deliver = 0;
                kernel_word(first + 28, &deliver);
                for (uint32_t a = deliver, x = 0; in_kernel(a) && kernel_word(a, &x) && a < deliver + 0x400u; a += 4)
                    if (mips_op(x) == MIPS_OP_SPECIAL && mips_funct(x) == MIPS_FN_JALR) {
                        K.deliver_event_ret = home(a + 8);
                        break;
                    }
            }
            if (K.deliver_event_ret) break;
        }
    }
    std::sort(K.entries.begin(), K.entries.end());
    K.entries.erase(std::unique(K.entries.begin(), K.entries.end()), K.entries.end());
    return K;
}

// The routines reached from the kernel entries, inside the kernel window:
// start -> reach end (home addresses). A branch or jump that leaves the
// routine it sits in, once the kernel is split at the routine starts,
// enters a routine of its own: without symbols that is the only way to
// know that code reached by a branch (a dispatcher's case) has a start.
std::map<uint32_t, uint32_t> follow_kernel(const ElfFile &kernel, const KernelScan &K) {
    std::map<uint32_t, uint32_t> found;
    const uint32_t limit = K.seg | K.hi;
    auto in_kernel = [&](uint32_t t) { return !(t & 3u) && phys_of(t) >= K.lo && phys_of(t) < K.hi; };
    std::vector<uint32_t> work = K.entries;
    for (;;) {
        while (!work.empty()) {
            const uint32_t start = work.back();
            work.pop_back();
            if (found.count(start)) continue;
            const uint32_t end = reach_end(kernel, start, limit);
            if (end <= start) continue;
            found[start] = end;
            for (uint32_t a = start; a < end; a += 4) {
                uint32_t w = 0;
                kernel.word_at(a, &w);
                if (mips_op(w) != MIPS_OP_JAL) continue;
                const uint32_t t = mips_jump_target(a, w);
                if (in_kernel(t)) work.push_back(t);
            }
        }
        for (auto it = found.begin(); it != found.end(); ++it) {
            const auto nx = std::next(it);
            const uint32_t start = it->first;
            const uint32_t split = nx == found.end() ? it->second : std::min(it->second, nx->first);
            for (uint32_t a = start; a < split; a += 4) {
                uint32_t w = 0;
                kernel.word_at(a, &w);
                const uint32_t op = mips_op(w);
                uint32_t t;
                if (op == MIPS_OP_J) t = mips_jump_target(a, w);
                else if (op == MIPS_OP_REGIMM || (op >= MIPS_OP_BEQ && op <= MIPS_OP_BGTZ)) t = mips_branch_target(a, w);
                else continue;
                if (in_kernel(t) && (t < start || t >= split) && !found.count(t)) work.push_back(t);
            }
        }
        if (work.empty()) return found;
    }
}

const char *kModuleCode = R"(

static struct {
    int (*ram_dispatch)(CPUState *, uint32_t, uint32_t);
    void (*unknown)(CPUState *, uint32_t, uint32_t);
    int (*kernel_dispatchable)(uint32_t);
    int (**hle_hook)(CPUState *, uint32_t);
    uint64_t *static_hits;
    int32_t *dispatch_depth;
} bm;

static const bm_routine *bm_find(uint32_t p) {
    size_t lo = 0, hi = sizeof bm_routines / sizeof bm_routines[0];
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (bm_routines[mid].hi <= p) lo = mid + 1;
        else if (bm_routines[mid].lo > p) hi = mid;
        else return &bm_routines[mid];
    }
    return NULL;
}

/* Flat dispatch: a routine leaves with the next PC in the slot (calls
 * included); the run ends at PC 0, at ret, or when a call frame bails.
 * A kernel routine runs natively only while the kernel-bless guard finds
 * its RAM still holding the ROM's bytes. */
static int bm_run(CPUState *c, uint32_t pc, uint32_t ret) {
    for (;;) {
        const bm_routine *rt;
        uint32_t p;
        if (ret && pc == ret) {
            overlay_flush_cycles();
            c->pc = pc;
            return 1;
        }
        if (!pc || *ovl.call_bail) {
            overlay_flush_cycles();
            return 0;
        }
        p = pc & 0x1FFFFFFFu;
        /* The host's BIOS HLE serves the call in place of the kernel. */
        if (*bm.hle_hook) {
            overlay_flush_cycles();
            c->pc = 0;
            if ((*bm.hle_hook)(c, p)) {
                pc = c->gpr[31];
                continue;
            }
        }
        rt = (pc & 3u) ? NULL : bm_find(p);
        if (rt && rt->kernel && !bm.kernel_dispatchable(p)) rt = NULL;
        if (rt) {
            bm_missed = 0;
            ovl_punt_pc = 0;
            c->pc = p == rt->lo ? 0u : ((p + rt->rom_delta) | 0xA0000000u);
            (*bm.static_hits)++;
            rt->fn(c);
            if (bm_missed) {
                bm_missed = 0;
            } else if (ovl_punt_pc) {
                pc = ovl_punt_pc;
                ovl_punt_pc = 0;
            } else {
                pc = c->pc;
                continue;
            }
        }
        overlay_flush_cycles();
        c->pc = pc;
        if (!bm.ram_dispatch(c, pc, ret)) {
            bm.unknown(c, pc, p);
            return 0;
        }
        pc = c->pc;
    }
}

/* The host's dispatch depth counts this loop as one of its own. */
static int bm_loop(CPUState *c, uint32_t pc, uint32_t ret) {
    int r;
    (*bm.dispatch_depth)++;
    r = bm_run(c, pc, ret);
    (*bm.dispatch_depth)--;
    return r;
}

static void bm_dispatch(CPUState *c, uint32_t pc) { (void)bm_loop(c, pc, 0); }
static int bm_dispatch_call(CPUState *c, uint32_t pc, uint32_t ret) { return bm_loop(c, pc, ret); }

static const psx_bios_backend bm_backend = {&bm_image, bm_dispatch, bm_dispatch_call, BM_KERNEL_BODIES,
                                            BM_KERNEL_BODY_COUNT, NULL, 0};

uint32_t psx_bios_module_abi(void);
uint32_t psx_bios_module_codegen_hash(void);
int psx_bios_module_init(void *const *callbacks, const void *host);
const psx_bios_backend *psx_bios_module_backend(void);

uint32_t psx_bios_module_abi(void) { return BM_ABI; }
uint32_t psx_bios_module_codegen_hash(void) { return BM_CODEGEN_HASH; }

/* The host table: its size, then pointer slots from byte 8. */
int psx_bios_module_init(void *const *cb, const void *host) {
    const unsigned char *h = (const unsigned char *)host;
    uint32_t size;
    if (!cb || !host) return 0;
    memcpy(&size, h, 4);
    if (size != BM_HOST_TABLE_SIZE) return 0;
    overlay_init(cb);
    memcpy(&bm.ram_dispatch, h + 8 + BM_HOST_RAM_DISPATCH * sizeof(void *), sizeof bm.ram_dispatch);
    memcpy(&bm.static_hits, h + 8 + BM_HOST_STATIC_HITS * sizeof(void *), sizeof bm.static_hits);
    memcpy(&bm.kernel_dispatchable, h + 8 + BM_HOST_KERNEL_DISPATCHABLE * sizeof(void *), sizeof bm.kernel_dispatchable);
    memcpy(&bm.dispatch_depth, h + 8 + BM_HOST_DISPATCH_DEPTH * sizeof(void *), sizeof bm.dispatch_depth);
    memcpy(&bm.hle_hook, h + 8 + BM_HOST_HLE_HOOK * sizeof(void *), sizeof bm.hle_hook);
    memcpy(&bm.unknown, &cb[OVL_CB_UNKNOWN], sizeof bm.unknown);
    return bm.ram_dispatch && bm.static_hits && bm.kernel_dispatchable && bm.dispatch_depth && bm.hle_hook &&
           bm.unknown && ovl.call_bail;
}

const psx_bios_backend *psx_bios_module_backend(void) { return &bm_backend; }
)";

} // namespace

BiosModuleSource bios_module_build(const std::vector<uint8_t> &image, const std::string &origin,
                                   const std::string &image_id) {
    if (image.size() < kRomSize)
        throw GenError("psxgen: " + origin + ": a BIOS image holds at least " + std::to_string(kRomSize) + " bytes");
    std::vector<uint8_t> rom(image.begin(), image.begin() + kRomSize);
    const ElfFile whole = rom_view(rom, origin);
    const std::map<uint32_t, uint32_t> found = follow(whole);
    const KernelScan K = scan_kernel(whole, rom, found.count(kRomBase) ? found.at(kRomBase) : kRomBase);
    // The kernel as the code runs it: its RAM home, its bytes the ROM copy.
    ElfFile kernel;
    kernel.path = origin;
    kernel.bytes = rom;
    std::map<uint32_t, uint32_t> kfound;
    if (K.hi > K.lo) {
        ElfSection s = whole.sections[0];
        s.name = ".kernel";
        s.addr = K.seg | K.lo;
        s.load = kRomBase + K.rom_off;
        s.offset = K.rom_off;
        s.size = K.hi - K.lo;
        kernel.sections.push_back(s);
        kfound = follow_kernel(kernel, K);
    }

    // Only the reached code is translated: data between routines would
    // otherwise be read as instructions.
    ElfFile elf;
    elf.path = origin;
    elf.bytes = rom;
    for (const auto &[start, end] : found) {
        if (!elf.sections.empty()) {
            ElfSection &last = elf.sections.back();
            if (start <= last.addr + last.size) {
                last.size = std::max(last.addr + last.size, end) - last.addr;
                continue;
            }
        }
        ElfSection s = whole.sections[0];
        s.name = ".rom_" + hex8(start);
        s.addr = s.load = start;
        s.offset = start - kRomBase;
        s.size = end - start;
        elf.sections.push_back(s);
    }
    for (const auto &[start, end] : kfound) {
        const ElfSection &k = kernel.sections[0];
        if (!elf.sections.empty() && elf.sections.back().name.rfind(".kernel", 0) == 0) {
            ElfSection &last = elf.sections.back();
            if (start <= last.addr + last.size) {
                last.size = std::max(last.addr + last.size, end) - last.addr;
                continue;
            }
        }
        ElfSection s = k;
        s.name = ".kernel_" + hex8(start);
        s.addr = start;
        s.load = k.load + (start - k.addr);
        s.offset = k.offset + (start - k.addr);
        s.size = end - start;
        elf.sections.push_back(s);
    }
    std::map<uint32_t, uint32_t> starts = found;
    starts.insert(kfound.begin(), kfound.end());
    for (const auto &entry : starts) {
        ElfSymbol sym;
        sym.name = "entry_" + hex8(entry.first);
        sym.value = entry.first;
        sym.type = 2;
        elf.symbols.push_back(sym);
    }
    Layout L;
    L.path = origin;
    L.prefix = "bm";
    L.kernel_lo = K.lo;
    L.kernel_hi = K.hi;
    L.kernel_rom_off = K.rom_off;
    Program prog = discover(elf, L);

    BiosModuleSource out;
    out.kernel_lo = K.lo;
    out.kernel_hi = K.hi;
    out.kernel_rom_off = K.rom_off;
    out.shell_entry = K.shell_entry;
    out.deliver_event_ret = K.deliver_event_ret;
    std::string protos, body, table;
    std::vector<std::pair<uint32_t, std::string>> rows; // by physical start
    std::vector<std::string> bodies;
    for (Routine R : prog.routines) {
        R.end = reach_end(elf, R.start, R.end);
        for (auto *set : {&R.labels, &R.resumes})
            for (auto it = set->begin(); it != set->end();) it = *it >= R.end ? set->erase(it) : std::next(it);
        R.name = "bios_" + hex8(R.start);
        std::string text;
        try {
            text = emit_routine(elf, L, R);
        } catch (const GenError &e) {
            std::printf("emit: %s (routine 0x%08X left to the host)\n", e.what(), R.start);
            continue;
        }
        const std::string sw = "    default: break;\n    }\n";
        size_t at = text.find(sw);
        if (at == std::string::npos) throw GenError("psxgen: " + origin + ": routine 0x" + hex8(R.start) + " has no entry switch");
        // An entry the routine has no resume point for goes to the host.
        text.replace(at, sw.size(), "    default: if (!ovl_top) { bm_missed = 1; return; } break;\n    }\n");
        protos += "void " + R.name + "(CPUState *c);\n";
        body += text;
        const bool in_kernel = K.hi > K.lo && (R.start & 0x1FFFFFFFu) >= K.lo && (R.start & 0x1FFFFFFFu) < K.hi;
        // A kernel routine's resume points are its ROM bytes' addresses.
        const uint32_t delta = in_kernel ? kRomBase - 0xA0000000u + K.rom_off - K.lo : 0;
        rows.push_back({R.start & 0x1FFFFFFFu, "    {0x" + hex8(R.start & 0x1FFFFFFFu) + "u, 0x" +
                                                   hex8(R.end & 0x1FFFFFFFu) + "u, 0x" + hex8(delta) + "u, " +
                                                   (in_kernel ? "1" : "0") + ", " + R.name + "},\n"});
        if (in_kernel) {
            std::set<uint32_t> points = R.labels;
            points.insert(R.resumes.begin(), R.resumes.end());
            points.insert(R.start);
            for (uint32_t a : points) {
                char row[64];
                std::snprintf(row, sizeof row, "    {0x%08Xu, 0x%08Xu, 0x%08Xu},\n", a & 0x1FFFFFFFu,
                              R.start & 0x1FFFFFFFu, R.end & 0x1FFFFFFFu);
                bodies.push_back(row);
            }
            out.kernel_routines++;
        }
        out.routines++;
    }
    if (!out.routines) throw GenError("psxgen: " + origin + ": no routine reached from the reset vector could be translated");

    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= rom.size(); i += 4)
        sum += (uint32_t)rom[i] | (uint32_t)rom[i + 1] << 8 | (uint32_t)rom[i + 2] << 16 | (uint32_t)rom[i + 3] << 24;
    uint8_t digest[32];
    psx_sha256_compute(rom.data(), rom.size(), digest);
    char sha[65];
    for (int i = 0; i < 32; i++) std::snprintf(sha + 2 * i, 3, "%02x", digest[i]);
    std::string id;
    for (char ch : image_id) id += (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_') ? ch : '_';
    char desc[512];
    std::snprintf(desc, sizeof desc,
                  "static const struct psx_bios_image bm_image = {0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu, "
                  "0x%08Xu, 0x%08Xu, 0x%08Xu, \"%s\", \"%s\", 0};\n",
                  K.lo, K.hi, K.rom_off, K.shell_entry, K.deliver_event_ret, kRomSize,
                  crc32_compute(rom.data(), rom.size()), sum, sha, id.c_str());

    std::string o = "/* Generated by psxgen (BIOS-module mode) from a raw image. Do not edit. */\n";
    o += overlay_prelude();
    o += "#include \"exec/psx_bios_backend.h\"\n\n";
    o += "#define BM_ABI " + std::to_string(PSX_BIOS_MODULE_ABI) + "u\n";
    o += "#define BM_CODEGEN_HASH 0x" + hex8(OVERLAY_CODEGEN_HASH) + "u\n";
    o += "#define BM_HOST_TABLE_SIZE " + std::to_string(PSX_BIOS_MODULE_HOST_TABLE_SIZE) + "u\n";
    // Pointer slots of the host table: dirty_ram_dispatch, the kernel-bless
    // guard, the HLE hook, the dispatch depth and the count of table
    // routines run.
    o += "#define BM_HOST_RAM_DISPATCH 4\n#define BM_HOST_STATIC_HITS 16\n";
    o += "#define BM_HOST_KERNEL_DISPATCHABLE 7\n#define BM_HOST_HLE_HOOK 14\n#define BM_HOST_DISPATCH_DEPTH 15\n";
    o += "#define OVL_CB_UNKNOWN " + std::to_string(OVERLAY_CB_UNKNOWN_DISPATCH) + "\n\n";
    o += desc;
    o += "/* Set when a routine was entered where it has no resume point. */\nstatic uint32_t bm_missed;\n";
    o += "\n" + protos + "\n" + body;
    o += "\n/* Translated routines by physical ROM range, sorted. */\n";
    o += "typedef struct {\n    uint32_t lo, hi, rom_delta, kernel;\n    void (*fn)(CPUState *);\n} bm_routine;\n\n";
    std::sort(rows.begin(), rows.end());
    for (const auto &r : rows) table += r.second;
    o += "static const bm_routine bm_routines[] = {\n" + table + "};\n";
    std::sort(bodies.begin(), bodies.end());
    if (bodies.empty()) {
        o += "#define BM_KERNEL_BODIES NULL\n#define BM_KERNEL_BODY_COUNT 0u\n";
    } else {
        o += "\n/* Kernel routine entries with the body holding each, for the bless guard. */\n";
        o += "static const struct psx_bios_kernel_body bm_kernel_bodies[] = {\n";
        for (const std::string &b : bodies) o += b;
        o += "};\n#define BM_KERNEL_BODIES bm_kernel_bodies\n#define BM_KERNEL_BODY_COUNT " +
             std::to_string(bodies.size()) + "u\n";
    }
    o += kModuleCode;
    out.c_source = o;
    return out;
}

namespace {

int usage() {
    std::fprintf(stderr, "usage: psxgen --bios-module --dump BIOS --toolchain DIR --stem STEM --out FILE.so "
                         "[--flavor N] [--arch-abi ABI] [--compiler gcc|tcc] [--gcc PATH] [--tcc PATH]\n");
    return 2;
}

// Runs argv (no shell), its output going where ours goes; its exit code.
int run(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

std::vector<uint8_t> read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw GenError("psxgen: " + path + ": cannot be read");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void publish(const std::string &path, const std::vector<uint8_t> &data) {
    char err[512];
    if (!psx_publish_file(path.c_str(), data.data(), data.size(), err, sizeof err))
        throw GenError("psxgen: " + path + ": " + err);
}

} // namespace

int bios_module_main(int argc, char **argv) {
    std::string dump, toolchain, stem, out, compiler = "gcc", gcc, tcc;
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        std::string v = argv[++i];
        if (a == "--dump") dump = v;
        else if (a == "--toolchain") toolchain = v;
        else if (a == "--stem") stem = v;
        else if (a == "--out") out = v;
        else if (a == "--compiler") compiler = v;
        else if (a == "--gcc") gcc = v;
        else if (a == "--tcc") tcc = v;
        else if (a != "--flavor" && a != "--arch-abi") return usage();
    }
    if (dump.empty() || toolchain.empty() || stem.empty() || out.empty() || (compiler != "gcc" && compiler != "tcc") ||
        (compiler == "tcc" && tcc.empty()))
        return usage();
    char tmpl[] = "/tmp/psxgen-bios-XXXXXX";
    std::string work, c_path, so_path;
    // The work folder goes whatever happens; the compiler's messages are
    // already in the log.
    auto clean = [&] {
        if (work.empty()) return;
        ::unlink(c_path.c_str());
        ::unlink(so_path.c_str());
        ::rmdir(work.c_str());
    };
    try {
        std::printf("dump: reading %s\n", dump.c_str());
        std::vector<uint8_t> image = read_all(dump);
        std::printf("emit: translating the routines reached from the vectors\n");
        BiosModuleSource src = bios_module_build(image, dump, stem);
        std::printf("emit: %zu routines\n", src.routines);
        if (!mkdtemp(tmpl)) throw GenError("psxgen: cannot make a work folder in /tmp");
        work = tmpl;
        c_path = work + "/" + stem + ".c";
        so_path = work + "/" + stem + ".so";
        {
            std::ofstream f(c_path, std::ios::binary);
            f << src.c_source;
            if (!f.flush()) throw GenError("psxgen: " + c_path + ": cannot be written");
        }
        std::printf("compile: %s\n", stem.c_str());
        const std::string inc = "-I" + toolchain + "/include";
        std::vector<std::string> cmd;
        if (compiler == "gcc")
            cmd = {gcc.empty() ? "gcc" : gcc, "-std=c99", "-O1", "-fPIC", "-shared", inc, "-o", so_path, c_path};
        else
            cmd = {tcc, "-shared", inc, "-o", so_path, c_path};
        const int code = run(cmd);
        if (code != 0)
            throw GenError("psxgen: " + dump + ": the compiler " + cmd[0] + " exited " + std::to_string(code));
        std::printf("self-check: %s\n", so_path.c_str());
        publish(out, read_all(so_path));
        clean();
        std::printf("PSX_BIOS_MODULE_PUBLISHED %s\n", out.c_str());
        std::fflush(stdout);
        return 0;
    } catch (const GenError &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", e.what());
        clean();
        return 1;
    }
}

} // namespace psxgen
