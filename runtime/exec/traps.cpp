// Traps of guest code. Everything here runs on the guest road (called from
// generated routines and the dispatch loop), so it is C-style: fixed
// buffers, no owning objects.
#include "exec/traps.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/exceptions.h"
#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "diag/crash_trace.h"
#include "diag/debug_hooks.h"
#include "diag/debug_server.h"
#include "diag/fntrace.h"
#include "exec/guest_threads.h"
#include "psx_cpu.h"
#include "psx_env.h"
#include "psx_fatal.h"

namespace {

constexpr const char *kCrashFile = "psx_crash.txt";
// Hardware picks between these two by bit 22 of the status register: the vector in RAM while it is
// clear, the one in ROM while it is set. psx_syscall also reads the RAM one to see whether a
// handler is there.
constexpr uint32_t kExceptionVector = 0x80000080u;
constexpr uint32_t kBevVector = 0xBFC00180u;
constexpr uint32_t kSyscallCode = 8;
constexpr int kCop0BadVaddr = 8;

// Linked into the environment module's switch list, so it stays its own object.
PsxEnvSwitch s_fail_fast = PSX_ENV_SWITCH("PSX_FAIL_FAST_UNKNOWN_DISPATCH", 1);

// The key is all four of pc, a, ra and b; frame holds the latest sighting, not the first. The used
// flag marks an occupied slot, because a key of zeros cannot be told from an empty one.
struct BailEntry {
    uint32_t pc, a, ra, b;
    uint32_t count;
    uint32_t frame;
    uint32_t used;
};
// Must stay a power of two: the hash and the probe both wrap by masking with kBailSlots - 1.
constexpr uint32_t kBailSlots = 1024;
constexpr uint32_t kBailProbes = 16;

// The traps' state, re-initialised whole by traps_reset.
struct Traps {
    // This run's crash text; republished whole on every addition so the
    // file on disk is always complete.
    char crash_text[65536];
    // Length without the terminator; appendf keeps it at or below the buffer size minus one.
    size_t crash_len;
    int unaligned_hits;
    // Why a routine left with PC 0, and the unknown dispatches survived.
    int32_t pc0_reason;
    uint64_t unknown_dispatch_count;
    BailEntry bail_ledger[kBailSlots];
    uint32_t bail_unique;
    uint32_t bail_first_latched;
    uint32_t bail_first[4];
    uint32_t bail_first_frame, bail_first_in_exc;
    uint32_t ra_trip_latched;
    uint32_t ra_trip_pc;
    uint32_t ra_trip_site, ra_trip_prev_ra, ra_trip_frame, ra_trip_in_exc, ra_trip_sp;
};
Traps s_tr;

// Appends at *len and cuts what does not fit, so a long report loses its tail but stays
// terminated. A buffer that is already full takes nothing more and raises no error.
void appendf(char *buf, size_t cap, size_t *len, const char *fmt, ...) PSX_PRINTF(4, 5);
void appendf(char *buf, size_t cap, size_t *len, const char *fmt, ...) {
    if (*len >= cap) return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf + *len, cap - *len, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, not what it wrote. With cap 64, *len 60 and n 10,
    // four bytes are left, so *len grows by 3 to 63, where the terminator sits; adding n itself
    // would put later writes past the end.
    if (n > 0) *len += static_cast<size_t>(n) < cap - *len ? static_cast<size_t>(n) : cap - *len - 1;
}

// The low six status bits are three pairs of mode and interrupt enable. The shift moves current to
// previous and previous to old, drops the old pair and leaves current as kernel mode with
// interrupts off: 0x401 becomes 0x404.
inline uint32_t push_modes(uint32_t sr) { return (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu); }

// Enters the kernel's exception handler with the given code, as the
// hardware does: EPC, Cause code, the mode stack pushed, the vector.
void enter_exception(CPUState *ctx, uint32_t epc, uint32_t code) {
    uint32_t sr = ctx->cop0[PSX_COP0_STATUS];
    ctx->cop0[PSX_COP0_EPC] = epc;
    // The mask clears the code field (bits 2 to 6) and the branch-delay flag (bit 31) and keeps
    // the pending interrupt bits. Code 8 goes in as 0x20.
    ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | (code << 2);
    ctx->cop0[PSX_COP0_STATUS] = push_modes(sr);
    g_psx_exc.attention = 1;
    ctx->pc = (sr & 0x00400000u) ? kBevVector : kExceptionVector;
}

// The ledger's most counted bail, or null while it holds none.
const BailEntry *bail_ledger_top_entry() {
    const BailEntry *top = nullptr;
    // The comparison is strict, so among equal counts the entry in the lowest slot wins.
    for (const BailEntry &e : s_tr.bail_ledger)
        if (e.used && (!top || e.count > top->count)) top = &e;
    return top;
}

} // namespace

extern "C" {

int32_t psx_pc0_reason(void) { return s_tr.pc0_reason; }
uint64_t psx_unknown_dispatch_count(void) { return s_tr.unknown_dispatch_count; }
void traps_reset(void) { s_tr = Traps{}; }

// Text gathers over the run until traps_reset. Once the buffer is full further text is dropped,
// but the file is still written again with what is held.
void trap_crash_note(const char *text) {
    appendf(s_tr.crash_text, sizeof s_tr.crash_text, &s_tr.crash_len, "%s", text);
    // The crash text goes to the diagnostics folder, never the working
    // folder; without one (no handlers installed) it stays in memory.
    char path[4200];
    if (!psx_crash_trace_path(kCrashFile, path, sizeof path)) return;
    // Published as the report is: private (0600), whole, fsynced.
    if (!psx_crash_trace_publish(kCrashFile, s_tr.crash_text, s_tr.crash_len, 1))
        std::fprintf(stderr, "quorvalen: could not write %s: %s\n", path, std::strerror(errno));
}

// The note has to come first, since the halt does not return. The line buffer is larger than the
// longest message built in this file (4600 bytes), so the newline is not cut off.
void trap_crash(const char *message) {
    char line[4700];
    std::snprintf(line, sizeof line, "%s\n", message);
    trap_crash_note(line);
    psx_fatal_halt(message);
}

// The critical-section calls finish here and return 0 with the PC slot cleared; reason 3 tells a
// reader of that zero that it was no failed dispatch. Codes not served here return 1 with the PC
// slot at the exception vector, so the kernel's handler runs next.
int psx_syscall(struct CPUState *ctx) {
    uint32_t &sr = ctx->cop0[PSX_COP0_STATUS];
    switch (ctx->gpr[4]) {
    case 1: // EnterCriticalSection: v0 says whether interrupts were on
        ctx->gpr[2] = sr & 1u;
        sr &= ~1u;
        ctx->pc = 0;
        s_tr.pc0_reason = 3;
        return 0;
    case 2: // ExitCriticalSection
        // Sets the current interrupt enable (bit 0) and the mask bit for the hardware interrupt
        // line (bit 10); with either one clear no device interrupt is taken.
        sr |= 0x401u;
        ctx->pc = 0;
        s_tr.pc0_reason = 3;
        return 0;
    case 3:
        return psx_thread_change(ctx, ctx->gpr[5]);
    default:
        break;
    }
    // A zero first word is taken to mean that no handler is installed; going there would run empty
    // memory, so the guest stops with a message instead.
    if (ctx->read_word(kExceptionVector) == 0) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "SYSCALL %u with no handler @ PC=0x%08X", ctx->gpr[4], ctx->pc);
        trap_crash(msg);
    }
    // EPC is the SYSCALL's own address, so the handler has to step past it before it returns.
    enter_exception(ctx, ctx->pc, kSyscallCode);
    return 1;
}

void psx_break(uint32_t code, uint32_t pc) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
    trap_crash(msg);
}

void psx_arith_overflow(struct CPUState *ctx) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "OVERFLOW @ PC=0x%08X", ctx->pc);
    trap_crash(msg);
}

// Only reports: no exception is raised and the guest's registers stay as they are. The limit keeps
// a fault inside a loop from flooding the crash text.
void psx_unaligned_access(struct CPUState *ctx, uint32_t address, uint32_t pc) {
    if (s_tr.unaligned_hits >= 3) return;
    s_tr.unaligned_hits++;
    // The words below are the game's callback table and mask that the
    // first reports of this fault pointed at.
    char text[1024];
    size_t len = 0;
    appendf(text, sizeof text, &len,
            "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n  Callback table at "
            "0x800DFEE0:",
            address, pc, ctx->gpr[31], ctx->gpr[2], ctx->gpr[4], ctx->gpr[25], s_tr.unaligned_hits);
    // Eleven words end at 0x800DFF08, directly before the mask word at 0x800DFF0C.
    for (int i = 0; i < 11; i++)
        appendf(text, sizeof text, &len, " [%d]=0x%08X", i, ctx->read_word(0x800DFEE0u + 4u * static_cast<uint32_t>(i)));
    appendf(text, sizeof text, &len, "\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X\n", ctx->read_word(0x800DFF0Cu),
            ctx->gpr[16], ctx->gpr[17], ctx->gpr[18]);
    trap_crash_note(text);
}

// Does not stop the guest. The handler finds the faulting address in BadVaddr and the instruction
// in EPC, and the caller must let control go on from the PC slot.
void psx_address_error(struct CPUState *ctx, uint32_t address, uint32_t pc, uint32_t code) {
    ctx->cop0[kCop0BadVaddr] = address;
    enter_exception(ctx, pc, code);
}

// The full report goes into the crash text before the fail-fast switch is looked at, so it is kept
// on both roads. The PC slot is not touched here.
void psx_unknown_dispatch(struct CPUState *ctx, uint32_t target, uint32_t phys) {
    s_tr.unknown_dispatch_count++;
    psx_unknown_dispatch_record(target, phys, ctx->gpr[31], ctx->gpr[4], ctx->gpr[5]);
    char text[4096];
    size_t len = 0;
    appendf(text, sizeof text, &len, "DISPATCH FATAL: misaligned target 0x%08X\n", target);
    appendf(text, sizeof text, &len, "  aligned=0x%08X phys=0x%08X key=0x%08X\n", target & ~3u,
            target & 0x1FFFFFFFu, phys);
    appendf(text, sizeof text, &len, "  regs:");
    for (int r = 0; r < 32; r++)
        appendf(text, sizeof text, &len, "%s r%d=0x%08X", r % 8 == 0 ? "\n   " : "", r, ctx->gpr[r]);
    appendf(text, sizeof text, &len, "\n  hi=0x%08X lo=0x%08X sr=0x%08X cause=0x%08X epc=0x%08X\n", ctx->hi, ctx->lo,
            ctx->cop0[PSX_COP0_STATUS], ctx->cop0[PSX_COP0_CAUSE], ctx->cop0[PSX_COP0_EPC]);
    uint64_t n = fntrace_write_count();
    appendf(text, sizeof text, &len, "  last dispatch targets:");
    // Newest first. The test against n keeps n - 1 - i from wrapping below zero when fewer than 16
    // dispatches were traced.
    for (uint64_t i = 0; i < 16 && i < n; i++) {
        PsxFnTraceEntry e;
        if (fntrace_entry_at(n - 1 - i, &e)) appendf(text, sizeof text, &len, " 0x%08X", e.target);
    }
    // Where in RAM the bad target is stored often names the pointer that
    // sent control there.
    appendf(text, sizeof text, &len, "\n  RAM words holding the target:");
    const uint8_t *ram = memory_get_ram_ptr();
    int found = 0;
    // Only aligned words are compared, and the search ends after eight matches. A null RAM pointer
    // skips the loop and prints "none". Offsets are shown as KSEG0 addresses, so 0x1000 appears as
    // 0x80001000.
    for (uint32_t a = 0; ram && a + 4 <= psx_ram_size() && found < 8; a += 4) {
        uint32_t w;
        std::memcpy(&w, ram + a, 4);
        if (w == target) {
            appendf(text, sizeof text, &len, " 0x%08X", 0x80000000u | a);
            found++;
        }
    }
    appendf(text, sizeof text, &len, "%s\n", found ? "" : " none");
    trap_crash_note(text);

    if (psx_env_flag(&s_fail_fast)) {
        // The line names the report only when it was written, by its path.
        char report[4200], where[4300];
        // The order matters: the path is asked for only after the dump has succeeded, so the
        // message never points to a report that was not written.
        if (psx_crash_trace_dump("fail_fast_unknown_dispatch") &&
            psx_crash_trace_path(PSX_LAST_RUN_REPORT_NAME, report, sizeof report))
            std::snprintf(where, sizeof where, "see %s", report);
        else
            std::snprintf(where, sizeof where, "no last-run report could be written");
        char msg[4600];
        std::snprintf(msg, sizeof msg,
                      "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X \xE2\x80\x94 "
                      "%s (PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 reports and carries on)",
                      target, target & 0x1FFFFFFFu, ctx->gpr[31], ctx->gpr[4], ctx->gpr[5], where);
        trap_crash(msg);
    }
    // Reached only with the fail-fast switch off, as trap_crash does not return.
    s_tr.pc0_reason = 4;
}

// Rejects just zero and the sentinel. Alignment and range are not looked at, so a pass does not
// prove that code exists at pc.
int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXC_SENTINEL_PC; }

// Keeps the very first bail apart from the ledger, then counts this one under its key by open
// addressing. Slots are never freed one by one, so the first empty slot proves the key is absent.
// If all 16 probes hold other keys, the bail is not counted and bail_unique stays too low.
void psx_bail_record(uint32_t pc, uint32_t a, uint32_t ra, uint32_t b) {
    if (!s_tr.bail_first_latched) {
        s_tr.bail_first_latched = 1;
        s_tr.bail_first[0] = pc;
        s_tr.bail_first[1] = a;
        s_tr.bail_first[2] = ra;
        s_tr.bail_first[3] = b;
        s_tr.bail_first_frame = static_cast<uint32_t>(s_frame_count);
        s_tr.bail_first_in_exc = g_psx_exc.in_exception ? 1 : 0;
    }
    // Only ra and pc are hashed, so bails that differ in a or b alone start at the same slot and
    // spread by probing. The arithmetic wraps at 32 bits: ra 1 and pc 4 give 0x237 ^ 0x2C4 =
    // 0x0F3, slot 243.
    uint32_t h = ((ra * static_cast<uint32_t>(-457)) ^ (pc * 433u)) & (kBailSlots - 1);
    for (uint32_t i = 0; i < kBailProbes; i++) {
        // Probing wraps round the table: from slot 1020, the probe with i = 6 lands on slot 2.
        BailEntry &e = s_tr.bail_ledger[(h + i) & (kBailSlots - 1)];
        if (!e.used) {
            e = BailEntry{pc, a, ra, b, 1, static_cast<uint32_t>(s_frame_count), 1};
            s_tr.bail_unique++;
            return;
        }
        if (e.pc == pc && e.ra == ra && e.a == a && e.b == b) {
            e.count++;
            e.frame = static_cast<uint32_t>(s_frame_count);
            return;
        }
    }
}

int psx_bail_ledger_top(uint32_t *pc, uint32_t *ra, uint32_t *count, uint32_t *unique) {
    const BailEntry *top = bail_ledger_top_entry();
    *unique = s_tr.bail_unique;
    // With an empty ledger only *unique has been written; the caller's other three values are left
    // as they were.
    if (!top) return 0;
    *pc = top->pc;
    *ra = top->ra;
    *count = top->count;
    return 1;
}

// Later hits are ignored until traps_reset, so the record shows where the bad link first appeared.
// The pc argument and the PC slot are kept separately, as they may differ.
void psx_ra_tripwire(struct CPUState *ctx, uint32_t pc) {
    if (s_tr.ra_trip_latched || ctx->gpr[31] != 1) return;
    s_tr.ra_trip_latched = 1;
    s_tr.ra_trip_site = pc;
    s_tr.ra_trip_pc = ctx->pc;
    s_tr.ra_trip_prev_ra = ctx->gpr[31];
    s_tr.ra_trip_sp = ctx->gpr[29];
    s_tr.ra_trip_frame = static_cast<uint32_t>(s_frame_count);
    s_tr.ra_trip_in_exc = g_psx_exc.in_exception ? 1 : 0;
}

void psx_bail_ledger_view(PsxBailLedgerView *out) {
    *out = PsxBailLedgerView{};
    const BailEntry *top = bail_ledger_top_entry();
    // A bail is recorded as (expected return, site sp, r31, r29).
    if (top) {
        out->top_site_ra = top->pc, out->top_wild_pc = top->ra;
        out->top_site_sp = top->a, out->top_guest_sp = top->b;
        out->top_count = top->count;
    }
    out->unique_keys = s_tr.bail_unique;
    // The latched array has the argument order of psx_bail_record, so index 0 is the expected
    // return and index 2 is r31. Without a latched bail these fields stay zero.
    if (s_tr.bail_first_latched) {
        out->first_site_ra = s_tr.bail_first[0], out->first_wild_pc = s_tr.bail_first[2];
        out->first_frame = s_tr.bail_first_frame, out->first_in_exc = s_tr.bail_first_in_exc;
    }
    out->tw_latched = s_tr.ra_trip_latched;
    if (s_tr.ra_trip_latched) {
        out->tw_site = s_tr.ra_trip_site, out->tw_pc = s_tr.ra_trip_pc, out->tw_prev_ra = s_tr.ra_trip_prev_ra;
        out->tw_frame = s_tr.ra_trip_frame, out->tw_in_exc = s_tr.ra_trip_in_exc, out->tw_sp = s_tr.ra_trip_sp;
    }
}

uint32_t traps_parity_rw(struct CPUState *ctx, uint32_t address) { return ctx->read_word(address); }

} // extern "C"
