/*
 * Watches guest function entries and keeps the records made from them. Each call of fntrace_record
 * feeds the short dispatch tail, the stack-change ring, the hooks and the detection of the game's
 * start, and then, only for armed targets, the large entry ring. Beside it stand a log of dispatch
 * targets found only under another segment and the parsers for the addresses and ranges that arm
 * traces. All of it shares s_ft, whose rings are indexed by masked running counts, so their
 * lengths must be powers of two.
 */
#include "diag/fntrace.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "diag/debug_server.h"
#include "diag/diag_exec_seam.h"
#include "diag/parity_trace.h"
#include "platform/zero_pages.h"
#include "psx_cpu.h"

namespace {

// A count of 0 marks a free slot, so a stored entry starts at 1.
struct MissUnique {
    uint32_t pc, home, kind;
    uint64_t count;
};

// The trace's record. The function-entry ring (4 Mi entries of 36 bytes)
// is allocated when the trace first records, so a run that never arms it
// does not carry 144 MiB; the text translator's hook is installed from
// above and outlives a reset.
struct FnTraceState {
    PsxFnTraceEntry *ring;
    uint64_t seq;
    PsxDispTailEntry disp_tail[PSX_DISP_TAIL_LEN];
    uint64_t disp_tail_seq;
    PsxSpDomainEntry spdom[PSX_SPDOM_LEN];
    uint64_t spdom_seq;
    // 0 means no earlier entry to compare with, so the first entry after a reset records no
    // change.
    uint32_t spdom_prev_sp;
    uint64_t last_bail;

    uint32_t arm_targets[PSX_FNTRACE_ARM_MAX];
    int arm_count;
    int arm_record_all;
    int env_all; // PSX_FNTRACE_ALL, read at the first entry (-1 before)

    // The entry address without its segment bits; 0 means none is set and turns the automatic
    // start detection off.
    uint32_t game_entry_phys;
    int game_started;

    // Dispatch targets found only under another segment.
    struct {
        PsxSegmentMiss ring[PSX_SEGMENT_MISS_LEN];
        uint64_t total;
        MissUnique unique[PSX_SEGMENT_MISS_UNIQUE];
        uint32_t unique_count;
    } miss;

    psx_fn_entry_text_fn text_hook;
};

// Zero-filled, so that the rings stay out of the program file; env_all's
// -1 is set by the initialiser below.
FnTraceState s_ft;

// Carries the allocated ring and the text hook across the wipe; losing the ring pointer would leak
// it. The counts return to 0, so old ring entries can no longer be read, and the armed targets and
// game state are dropped.
void init_record() {
    PsxFnTraceEntry *const ring = s_ft.ring;
    const psx_fn_entry_text_fn hook = s_ft.text_hook;
    // Cleared by page: the rings' pages no run wrote stay out of memory.
    psx_zero_pages(&s_ft, sizeof s_ft);
    s_ft.ring = ring;
    s_ft.text_hook = hook;
    s_ft.env_all = -1;
}

// Runs as a static initialiser. s_ft is zero-filled before any of these run, so a text hook that
// another one installed earlier is carried over. Without this step env_all would stay 0 and
// PSX_FNTRACE_ALL would never be read.
const struct RecordInit {
    RecordInit() { init_record(); }
} s_record_init;

/* Peeks only: the pointer at 0x108 is guest data and may aim at I/O, whose
   reads would sync devices and pop their queues. Unpeekable words read 0. */
uint32_t peek_or_zero(uint32_t address) {
    uint32_t v = 0;
    return psx_peek_word(address, &v) ? v : 0;
}

// Follows the pointer held at 0x108, with its segment bits removed, and returns the word it aims
// at; a null or unreadable pointer gives 0.
uint32_t thread_word() {
    const uint32_t p = peek_or_zero(0x108);
    return p ? peek_or_zero(p & 0x1FFFFFFFu) : 0;
}

void start_game(CPUState *ctx) {
    if (s_ft.game_started) return;
    // Set before the work below, so a call that arrives here again meanwhile returns at once and
    // the start is handled once.
    s_ft.game_started = 1;
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    cdrom_notify_game_started();
    const PsxDiagExecSeam *x = g_psx_diag_exec;
    if (x && x->boot_state_capture && ctx) x->boot_state_capture(ctx);
}

// The exact entry address counts under any segment. Any other address counts only once a text
// image is registered and guest execution confirms that it lies in the game's text and has native
// code.
bool reaches_game(uint32_t pc) {
    if ((pc & 0x1FFFFFFFu) == s_ft.game_entry_phys) return true;
    if (!dirty_ram_text_image_registered()) return false;
    const PsxDiagExecSeam *x = g_psx_diag_exec;
    return x && x->game_address_in_text && x->game_text_native_ok && x->game_address_in_text(pc) &&
           x->game_text_native_ok(pc);
}

bool env_record_all() {
    // The environment is read once and the answer kept until the next reset. An unset or empty
    // variable, or one starting with 0, means off.
    if (s_ft.env_all < 0) {
        const char *v = std::getenv("PSX_FNTRACE_ALL");
        s_ft.env_all = v && v[0] && v[0] != '0' ? 1 : 0;
    }
    return s_ft.env_all != 0;
}

bool in_list(uint32_t target) {
    for (int i = 0; i < s_ft.arm_count; i++)
        if (s_ft.arm_targets[i] == target) return true;
    return false;
}

bool armed_for(uint32_t target) { return s_ft.arm_record_all || env_record_all() || in_list(target); }

bool is_sep(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';'; }

// Blank space, then an unsigned number with a base prefix; a '-' or a
// value past 32 bits is refused.
bool range_number(const char *&p, uint32_t *out) {
    while (*p == ' ' || *p == '\t') p++;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(p, &end, 0);
    if (errno || end == p || v > 0xFFFFFFFFull) return false;
    // "0x" with no digits leaves strtoull on the 'x'.
    if (*end == 'x' || *end == 'X') return false;
    p = end;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Larger counts first, equal counts by lower address. An address occupies one slot at most, so no
// two entries tie, which psx_segment_miss_summary relies on to step from one to the next.
bool miss_before(const MissUnique &a, const MissUnique &b) {
    return a.count != b.count ? a.count > b.count : a.pc < b.pc;
}

} // namespace

extern "C" {

// Works on a copy because text need not end at len. The number must fill the whole trimmed text:
// "0x" fails since parsing stops at the 'x'. Base 0 follows the C prefixes, so "0x10" is 16 and
// "010" is 8. The leading digit test keeps out signs, which strtoull would accept. On failure out
// is left alone.
int psx_diag_read_u32(const char *text, size_t len, uint32_t *out) {
    char buf[80];
    while (len && (*text == ' ' || *text == '\t')) text++, len--;
    while (len && (text[len - 1] == ' ' || text[len - 1] == '\t')) len--;
    if (len == 0 || len >= sizeof buf || !std::isdigit(static_cast<unsigned char>(text[0]))) return 0;
    std::memcpy(buf, text, len);
    buf[len] = '\0';
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(buf, &end, 0);
    if (errno || end != buf + len || v > 0xFFFFFFFFull) return 0;
    *out = static_cast<uint32_t>(v);
    return 1;
}

uint64_t fntrace_write_count(void) { return s_ft.seq; }

int fntrace_entry_at(uint64_t seq, PsxFnTraceEntry *out) {
    // The sequence must be below the count before the subtraction, which would otherwise wrap. The
    // ring is null until the first armed entry.
    if (!s_ft.ring || seq >= s_ft.seq || s_ft.seq - seq > PSX_FNTRACE_RING_LEN) return 0;
    if (out) *out = s_ft.ring[seq & (PSX_FNTRACE_RING_LEN - 1)];
    return 1;
}

// Only the count goes back; that alone hides the old entries, and the armed targets stay.
void fntrace_clear(void) { s_ft.seq = 0; }

void fntrace_reset(void) { init_record(); }

// Hands out the live ring, not a copy. The newest entry is at (seq - 1) masked by the length, once
// seq is above 0.
const PsxDispTailEntry *fntrace_disp_tail(uint64_t *seq) {
    if (seq) *seq = s_ft.disp_tail_seq;
    return s_ft.disp_tail;
}

const PsxSpDomainEntry *fntrace_spdom_ring(uint64_t *seq) {
    if (seq) *seq = s_ft.spdom_seq;
    return s_ft.spdom;
}

void fntrace_set_text_hook(psx_fn_entry_text_fn hook) { s_ft.text_hook = hook; }

void fntrace_record(CPUState *ctx, uint32_t target) {
    const PsxDiagExecSeam *x = g_psx_diag_exec;
    // Runs before ra and sp are read, so a change it makes to them shows in every record below.
    if (x && x->mod_on_dispatch) x->mod_on_dispatch(ctx, target);
    const uint32_t ra = ctx->gpr[31], sp = ctx->gpr[29];
    const uint64_t cycle = psx_get_cycle_count();
    s_ft.disp_tail[s_ft.disp_tail_seq & (PSX_DISP_TAIL_LEN - 1)] = PsxDispTailEntry{cycle, target, ra, sp};
    s_ft.disp_tail_seq++;
    // True when the upper 16 bits differ, taken as a move to another stack. From 0x801FFF00 to
    // 0x801F0100 the XOR is 0xFE00 and nothing is recorded; to 0x80200010 it is 0x003FFF10 and the
    // change is kept.
    if ((s_ft.spdom_prev_sp ^ sp) > 0xFFFFu && s_ft.spdom_prev_sp) {
        const uint64_t seq = s_ft.spdom_seq;
        s_ft.spdom[seq & (PSX_SPDOM_LEN - 1)] = PsxSpDomainEntry{
            seq, cycle, s_ft.spdom_prev_sp, sp, target, ra, thread_word(), static_cast<uint32_t>(s_frame_count)};
        s_ft.spdom_seq = seq + 1;
    }
    s_ft.spdom_prev_sp = sp;
    if (s_ft.text_hook) s_ft.text_hook(ctx, target);
    if (g_parity_trace_armed) parity_trace_record(PARITY_DISPATCH, target, ra, sp, target, parity_rw_cb, ctx);
    // Compares with the count seen at the previous entry, so several bails between two entries
    // make one record.
    if (x && x->bail_flattened && *x->bail_flattened != s_ft.last_bail) {
        s_ft.last_bail = *x->bail_flattened;
        if (x->bail_record) x->bail_record(g_debug_current_func_addr, sp, target, ra);
    }
    if (!s_ft.game_started && s_ft.game_entry_phys && reaches_game(target)) start_game(ctx);
    uint32_t *frozen = x ? x->insn_log_frozen : nullptr;
    // The old value is read before the flag is set, so an armed entry that sets it is still
    // recorded and the ones after it are not.
    const uint32_t was_frozen = frozen ? *frozen : 0;
    if (frozen && (target & 0x1FFFFFFFu) < 0x40u) *frozen = 1;
    if (!armed_for(target) || was_frozen) return;
    // A failed allocation leaves the count alone, and the next armed entry tries again.
    if (!s_ft.ring) {
        s_ft.ring = static_cast<PsxFnTraceEntry *>(std::calloc(PSX_FNTRACE_RING_LEN, sizeof(PsxFnTraceEntry)));
        if (!s_ft.ring) return;
    }
    // By the MIPS convention registers 4 to 7 hold the first four arguments, and 19 is s3.
    s_ft.ring[s_ft.seq & (PSX_FNTRACE_RING_LEN - 1)] =
        PsxFnTraceEntry{static_cast<uint32_t>(s_frame_count), target, ra, ctx->gpr[4], ctx->gpr[5], ctx->gpr[6],
                        ctx->gpr[7], ctx->gpr[19], sp};
    s_ft.seq++;
}

// The int carries the address bits, so 0x80010000 arrives negative and the cast restores it. 0
// disarms everything set through here but not PSX_FNTRACE_ALL; 0xFFFFFFFF records all entries and
// keeps the list. Duplicates, and targets beyond the capacity, are dropped without a word.
void fntrace_arm(int target) {
    const uint32_t t = static_cast<uint32_t>(target);
    if (t == 0) {
        s_ft.arm_count = 0;
        s_ft.arm_record_all = 0;
        return;
    }
    if (t == 0xFFFFFFFFu) {
        s_ft.arm_record_all = 1;
        return;
    }
    if (!in_list(t) && s_ft.arm_count < PSX_FNTRACE_ARM_MAX) s_ft.arm_targets[s_ft.arm_count++] = t;
}

int fntrace_arm_clear(void) {
    fntrace_arm(0);
    return 0;
}

int fntrace_arm_count(void) { return s_ft.arm_count; }

int fntrace_arm_all(void) { return s_ft.arm_record_all; }

uint32_t fntrace_arm_get(int index) { return index >= 0 && index < s_ft.arm_count ? s_ft.arm_targets[index] : 0; }

// Arms each word in turn and returns the last number accepted; ALL does not change that result. A
// 0 in the list clears what came before it: "0x80010000,0,0x80020000" leaves just 0x80020000
// armed.
uint32_t fntrace_arm_from_env(const char *name) {
    const char *v = name ? std::getenv(name) : nullptr;
    uint32_t last = 0;
    int full = 0;
    for (const char *p = v; p && *p;) {
        while (*p && is_sep(*p)) p++;
        const char *w = p;
        while (*p && !is_sep(*p)) p++;
        const size_t n = static_cast<size_t>(p - w);
        if (!n) break;
        if (n == 3 && std::toupper(static_cast<unsigned char>(w[0])) == 'A' &&
            std::toupper(static_cast<unsigned char>(w[1])) == 'L' &&
            std::toupper(static_cast<unsigned char>(w[2])) == 'L') {
            s_ft.arm_record_all = 1;
            continue;
        }
        uint32_t t;
        if (!psx_diag_read_u32(w, n, &t)) {
            std::fprintf(stderr, "quorvalen: %s: \"%.*s\" is not a 32-bit address; it is skipped\n", name,
                         static_cast<int>(n > 40 ? 40 : n), w);
            continue;
        }
        // Tested here because fntrace_arm gives no sign that the list is full. The two special
        // values and targets already armed need no room, so they pass.
        if (t != 0 && t != 0xFFFFFFFFu && s_ft.arm_count >= PSX_FNTRACE_ARM_MAX && !in_list(t)) {
            full++;
            continue;
        }
        fntrace_arm(static_cast<int>(t));
        last = t;
    }
    if (full)
        std::fprintf(stderr, "quorvalen: %s: %d more targets than the %d the trace arms were skipped\n", name, full,
                     PSX_FNTRACE_ARM_MAX);
    return last;
}

// Clears the started flag too, so the next entry that reaches the game runs the start steps again.
void fntrace_set_game_range(uint32_t entry, uint32_t) {
    s_ft.game_started = 0;
    s_ft.game_entry_phys = entry & 0x1FFFFFFFu;
}

int fntrace_is_game_started(void) { return s_ft.game_started; }

// Sets the flag alone; none of the steps of start_game run.
void fntrace_restore_game_started(int started) { s_ft.game_started = started ? 1 : 0; }

void fntrace_mark_game_started(CPUState *ctx) { start_game(ctx); }

void fntrace_maybe_mark_game_started(CPUState *ctx, uint32_t pc) {
    if (!s_ft.game_started && s_ft.game_entry_phys && reaches_game(pc)) start_game(ctx);
}

// Every miss goes into the ring; the table counts each address once, probing onward from a slot
// taken from the address. The shift drops the two low bits, which are 0 for aligned instructions.
// An entry keeps the home and kind of its first miss. With the table full, a new address is kept
// in the ring only. Returns the ring slot, not the sequence.
uint32_t psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                      uint32_t kind) {
    const uint64_t seq = s_ft.miss.total;
    const uint32_t slot = static_cast<uint32_t>(seq & (PSX_SEGMENT_MISS_LEN - 1));
    s_ft.miss.ring[slot] = PsxSegmentMiss{seq, pc, home, ra, sp, frame, kind};
    s_ft.miss.total = seq + 1;
    if (!pc) return slot;
    for (uint32_t i = 0; i < PSX_SEGMENT_MISS_UNIQUE; i++) {
        MissUnique &u = s_ft.miss.unique[((pc >> 2) + i) & (PSX_SEGMENT_MISS_UNIQUE - 1)];
        if (u.count && u.pc == pc) {
            u.count++;
            break;
        }
        if (!u.count) {
            u = MissUnique{pc, home, kind, 1};
            s_ft.miss.unique_count++;
            break;
        }
    }
    return slot;
}

uint32_t psx_segment_miss_record(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame) {
    return psx_segment_miss_record_kind(pc, home, ra, sp, frame, 0);
}

// Tries the same physical address in the three segments in table order and skips pc itself: for
// 0xA0001000 it asks about 0x00001000, then 0x80001000.
uint32_t psx_segment_miss_home(uint32_t pc, psx_has_code_fn has_code) {
    if (!has_code) return 0;
    static const uint32_t kBases[] = {0x00000000u, 0x80000000u, 0xA0000000u};
    for (uint32_t base : kBases) {
        const uint32_t alias = (pc & 0x1FFFFFFFu) | base;
        if (alias != pc && has_code(alias)) return alias;
    }
    return 0;
}

// Records only when pc has no code and an alias does; the other cases return 0 and leave no trace.
uint32_t psx_segment_miss_note(uint32_t pc, psx_has_code_fn has_code, uint32_t ra, uint32_t sp, uint32_t frame) {
    if (!has_code || has_code(pc)) return 0;
    const uint32_t home = psx_segment_miss_home(pc, has_code);
    if (home) psx_segment_miss_record_kind(pc, home, ra, sp, frame, 0);
    return home;
}

uint64_t psx_segment_miss_total(void) { return s_ft.miss.total; }
uint32_t psx_segment_miss_unique(void) { return s_ft.miss.unique_count; }

// The index is a ring slot, as psx_segment_miss_record returns it, and wraps at the length. A slot
// not yet written reads as all zeros.
int psx_segment_miss_get(PsxSegmentMiss *out, uint32_t index) {
    if (!out) return 0;
    *out = s_ft.miss.ring[index & (PSX_SEGMENT_MISS_LEN - 1)];
    return 1;
}

const char *psx_segment_miss_kind_name(uint32_t kind) { return kind == 1 ? "bios" : "game"; }

int psx_segment_miss_summary(uint32_t *pcs, uint32_t *homes, uint64_t *counts, uint32_t *kinds, int n) {
    const MissUnique *prev = nullptr;
    int out = 0;
    // Each pass picks the first entry that ranks after the previous pick, so the table is neither
    // sorted nor copied. Counts 5, 3, 3 at 0x100, 0x300, 0x200 come out as 0x100, 0x200, 0x300.
    for (; out < n; out++) {
        const MissUnique *best = nullptr;
        for (const MissUnique &u : s_ft.miss.unique) {
            if (!u.count || (prev && !miss_before(*prev, u))) continue;
            if (!best || miss_before(u, *best)) best = &u;
        }
        if (!best) break;
        if (pcs) pcs[out] = best->pc;
        if (homes) homes[out] = best->home;
        if (counts) counts[out] = best->count;
        if (kinds) kinds[out] = best->kind;
        prev = best;
    }
    return out;
}

void psx_segment_miss_reset(void) { psx_zero_pages(&s_ft.miss, sizeof s_ft.miss); }

// Reads "lo,hi" pairs separated by ';'. Returns the number of pairs, 0 for blank text, -1 for
// malformed text and -2 for more pairs than capacity. Pairs before an error are already written to
// ranges. A trailing ';' is malformed, since a number must follow it.
int psx_debug_parse_trace_ranges(const char *text, PsxTraceRange *ranges, int capacity) {
    const char *p = text ? text : "";
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    if (!*p) return 0;
    int count = 0;
    for (;;) {
        uint32_t lo, hi;
        if (!range_number(p, &lo)) return -1;
        while (*p == ' ' || *p == '\t') p++;
        if (*p++ != ',') return -1;
        if (!range_number(p, &hi)) return -1;
        // Segment bits go before the comparison, so 0x80010000,0xA0020000 becomes 0x10000 to
        // 0x20000 and is accepted, while an upper bound of 0x20000000 becomes 0 and is refused.
        lo &= 0x1FFFFFFFu;
        hi &= 0x1FFFFFFFu;
        if (lo >= hi) return -1;
        if (count >= capacity) return -2;
        if (ranges) ranges[count] = PsxTraceRange{lo, hi};
        count++;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
        if (!*p) return count;
        if (*p++ != ';') return -1;
    }
}

} // extern "C"
