// BIOS HLE. The hook runs inside the dispatch loop (on the guest road), so
// it is C-style: static state, no owning objects.
#include "exec/bios_hle.h"

#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "diag/fntrace.h"
#include "exec/dirty_ram_interp.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch_loop.h"
#include "psx_cpu.h"

namespace {

// Kernel variables of the event calls (PS1 kernel layout).
constexpr uint32_t kEventTablePtr = 0xA0000120u;
// The size word counts bytes, not blocks: 448 there means 448 / 28 = 16 event blocks.
constexpr uint32_t kEventTableSize = 0xA0000124u;
constexpr uint32_t kProcessBlockPtr = 0xA0000108u;
constexpr uint32_t kEventBlockBytes = 28;
// Upper bound on a believable table; a larger size word makes event_call leave the call to the
// kernel instead of looping over it.
constexpr uint32_t kMaxEventBlocks = 4096;

constexpr uint32_t kEvFree = 0;
constexpr uint32_t kEvDisabled = 0x1000;
constexpr uint32_t kEvEnabled = 0x2000;
constexpr uint32_t kEvReady = 0x4000;
constexpr uint32_t kModeCall = 0x1000;
constexpr uint32_t kModeReady = 0x2000;

// Offsets within an event control block.
constexpr uint32_t kEvClass = 0, kEvStatus = 4, kEvSpec = 8, kEvMode = 12, kEvHandler = 16;

// Identical calls in a row fold into one record; looking this far back
// catches a poll loop that alternates a few calls.
constexpr uint64_t kFoldLookback = 8;

// The switches, the shell skip and the call ring, re-initialised whole by
// psx_bios_hle_reset.
struct BiosHle {
    uint32_t call_hle_on;
    uint32_t boot_skip_on;
    // One-time latch: set when the shell is skipped and cleared by the next configure or reset.
    uint32_t shell_skipped;
    PsxHleRecord ring[PSX_HLE_RING_LEN];
    // Number of records opened so far, which is also the next sequence number; a record lives in
    // slot seq % PSX_HLE_RING_LEN.
    uint64_t ring_seq;
};
BiosHle s_bh;

struct CallArgs {
    uint32_t function, a0, a1, a2, a3, ra;
};

// The PS1 kernel calling convention puts the function number in r9 (t1), the arguments in r4 to r7
// and the return address in r31.
CallArgs args_of(const CPUState *ctx) {
    return {ctx->gpr[9], ctx->gpr[4], ctx->gpr[5], ctx->gpr[6], ctx->gpr[7], ctx->gpr[31]};
}

uint32_t current_thread(CPUState *ctx) {
    uint32_t pcb = ctx->read_word(kProcessBlockPtr);
    // Only a pointer into installed RAM is followed. The mask rejects the scratchpad, I/O and BIOS
    // regions, and the size test rejects offsets past the end of RAM; the thread is then logged as
    // 0.
    if (pcb == 0 || (pcb & 0x1F800000u) != 0 || (pcb & 0x1FFFFFFFu) >= psx_ram_size()) return 0;
    return ctx->read_word(pcb);
}

// Folds a call into a recent identical record or opens a new one. The result is part of the
// comparison, so a poll that returns 0 a hundred times and then 1 leaves two records, the first
// with count 100.
void log_call(CPUState *ctx, uint32_t vector, const CallArgs &a, uint32_t result, uint8_t kind) {
    uint32_t thread = current_thread(ctx);
    uint8_t in_exc = psx_get_in_exception() ? 1 : 0;
    uint64_t now = psx_get_cycle_count();
    // Early on, fewer than eight records exist, and the lookback must not reach below sequence 0.
    uint64_t back = s_bh.ring_seq < kFoldLookback ? s_bh.ring_seq : kFoldLookback;
    for (uint64_t i = 1; i <= back; i++) {
        PsxHleRecord &r = s_bh.ring[(s_bh.ring_seq - i) % PSX_HLE_RING_LEN];
        if (r.vector == vector && r.function == a.function && r.kind == kind && r.a0 == a.a0 && r.a1 == a.a1 &&
            r.a2 == a.a2 && r.a3 == a.a3 && r.ra == a.ra && r.result == result && r.thread == thread &&
            r.in_exception == in_exc) {
            r.count++;
            // A folded record keeps its place and first_cycle, so the ring is ordered by when each
            // record was opened, not by last_cycle.
            r.last_cycle = now;
            return;
        }
    }
    PsxHleRecord &r = s_bh.ring[s_bh.ring_seq % PSX_HLE_RING_LEN];
    r = PsxHleRecord{};
    r.seq = s_bh.ring_seq;
    r.first_cycle = r.last_cycle = now;
    r.vector = vector;
    r.function = a.function;
    r.a0 = a.a0;
    r.a1 = a.a1;
    r.a2 = a.a2;
    r.a3 = a.a3;
    r.ra = a.ra;
    r.result = result;
    r.count = 1;
    r.thread = thread;
    r.kind = kind;
    r.in_exception = in_exc;
    s_bh.ring_seq++;
}

void charge(uint32_t cycles) {
    psx_cyc_charge(cycles);
    psx_cyc_batch_flush();
}

// DeliverEvent: ready-mode blocks become ready, call-mode blocks run their
// handler as a guest call that returns to the kernel's own return point.
void deliver_event(CPUState *ctx, uint32_t table, uint32_t n, uint32_t cls, uint32_t spec) {
    // The handler call needs a guest return address that the dispatcher can recognise as its end;
    // without this anchor call-mode blocks are passed over.
    uint32_t anchor = psx_bios_image_state()->image.deliver_event_ret;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t b = table + i * kEventBlockBytes;
        // Only enabled blocks take a delivery, so one that is already ready stays ready and a
        // second event before the test is not counted.
        if (ctx->read_word(b + kEvStatus) != kEvEnabled || ctx->read_word(b + kEvClass) != cls ||
            ctx->read_word(b + kEvSpec) != spec)
            continue;
        uint32_t mode = ctx->read_word(b + kEvMode);
        if (mode == kModeReady) {
            ctx->write_word(b + kEvStatus, kEvReady);
        } else if (mode == kModeCall) {
            uint32_t handler = ctx->read_word(b + kEvHandler);
            if (!handler || !anchor) continue;
            // The handler runs as guest code in the middle of the caller's call, so the caller's
            // return address and the execution phase are put back afterwards.
            uint32_t saved_ra = ctx->gpr[31];
            uint32_t saved_phase = g_psx_exec.exec_phase;
            ctx->gpr[31] = anchor;
            g_psx_exec.exec_phase = PSX_PHASE_HOST_CALL;
            psx_dispatch_call(ctx, handler, anchor);
            g_psx_exec.exec_phase = saved_phase;
            ctx->gpr[31] = saved_ra;
        }
    }
    // Set after the loop because a handler may have left its own value in r2.
    ctx->gpr[2] = 0;
    // The charge grows with the table size, whether or not a block matched: 16 blocks cost 36 + 12
    // * 16 = 228 cycles.
    charge(36 + 12 * n);
}

// One B0 event call; 0 = not served (the recompiled kernel runs it).
int event_call(CPUState *ctx, const CallArgs &a) {
    uint32_t table = ctx->read_word(kEventTablePtr);
    // A null table pointer means there are no event blocks to work on, so the kernel keeps the
    // call.
    if (!table) return 0;
    uint32_t n = ctx->read_word(kEventTableSize) / kEventBlockBytes;
    if (n < 1 || n > kMaxEventBlocks) return 0;
    // A descriptor is 0xF1000000 | index, as function 8 hands out, so 0xF1000004 selects block 4
    // at table + 112. Functions 7 and 8 take a class in a0 instead and are handled before this
    // index is checked.
    uint32_t index = a.a0 & 0xFFFFu;
    uint32_t block = table + index * kEventBlockBytes;
    switch (a.function) {
    case 7:
        deliver_event(ctx, table, n, a.a0, a.a1);
        return 1;
    case 8:
        // The first free block is taken. It starts disabled and receives no events until function
        // 12 enables it.
        for (uint32_t i = 0; i < n; i++) {
            uint32_t b = table + i * kEventBlockBytes;
            if (ctx->read_word(b + kEvStatus) != kEvFree) continue;
            ctx->write_word(b + kEvClass, a.a0);
            ctx->write_word(b + kEvSpec, a.a1);
            ctx->write_word(b + kEvMode, a.a2);
            ctx->write_word(b + kEvHandler, a.a3);
            ctx->write_word(b + kEvStatus, kEvDisabled);
            ctx->gpr[2] = 0xF1000000u | i;
            charge(46 + 6 * i);
            return 1;
        }
        // With no free block the guest gets -1, and the call still counts as served.
        ctx->gpr[2] = 0xFFFFFFFFu;
        charge(40 + 6 * n);
        return 1;
    }
    // The other calls name a block; one past the table is left to the
    // kernel rather than written by us outside the table.
    if (index >= n) return 0;
    switch (a.function) {
    case 9:
        ctx->write_word(block + kEvStatus, kEvFree);
        ctx->gpr[2] = 1;
        charge(36);
        return 1;
    case 11:
        // Testing consumes the event: a ready block goes back to enabled, so one delivery yields 1
        // exactly once.
        if (ctx->read_word(block + kEvStatus) == kEvReady) {
            ctx->write_word(block + kEvStatus, kEvEnabled);
            ctx->gpr[2] = 1;
        } else {
            ctx->gpr[2] = 0;
        }
        charge(40);
        return 1;
    case 12:
    case 13:
        // A free block stays free, since giving it a status would make an unopened block look
        // allocated. Enabling a ready block also drops its pending event. The result is 1 in
        // either case.
        if (ctx->read_word(block + kEvStatus) != 0)
            ctx->write_word(block + kEvStatus, a.function == 12 ? kEvEnabled : kEvDisabled);
        ctx->gpr[2] = 1;
        charge(40);
        return 1;
    default:
        // Function 10 and the others not listed here go to the kernel.
        return 0;
    }
}

} // namespace

extern "C" {

int bios_hle_dispatch(struct CPUState *ctx, uint32_t phys) {
    if (phys == 0xB0u) {
        // Taken before the call is served, because serving overwrites r2 and an event handler may
        // change the argument registers that the log needs.
        CallArgs a = args_of(ctx);
        // The hook can be installed for the boot skip alone; event calls are then logged and
        // passed on.
        if (!s_bh.call_hle_on || !event_call(ctx, a)) {
            log_call(ctx, 0xB0u, a, 0, PSX_HLE_KIND_PASSED);
            return 0;
        }
        log_call(ctx, 0xB0u, a, ctx->gpr[2], PSX_HLE_KIND_SERVED);
        return 1;
    }
    if (phys == 0xA0u || phys == 0xC0u) {
        log_call(ctx, phys, args_of(ctx), 0, PSX_HLE_KIND_PASSED);
        return 0;
    }
    uint32_t shell = psx_bios_image_state()->image.shell_entry_phys;
    // A zero anchor means the image has none. The latch lets a later jump to the same address run
    // the real shell, and once the game has started nothing is skipped.
    if (shell && shell == phys && s_bh.boot_skip_on && !s_bh.shell_skipped && !fntrace_is_game_started()) {
        ctx->gpr[2] = 0;
        s_bh.shell_skipped = 1;
        CallArgs a = args_of(ctx);
        // At the shell entry r9 carries no function number, so the record shows 0.
        a.function = 0;
        log_call(ctx, shell, a, 0, PSX_HLE_KIND_SHELL_SKIPPED);
        return 1;
    }
    return 0;
}

void psx_bios_hle_configure(int tier, int boot_skip) {
    bool shell_anchor = psx_bios_image_state()->image.shell_entry_phys != 0;
    // A requested tier without its anchor takes the other branch, where the hook may still be
    // needed: tier 1, no DeliverEvent anchor and an available boot skip gives call HLE off with
    // the hook installed.
    if (tier && psx_bios_image_state()->image.deliver_event_ret != 0) {
        s_bh.call_hle_on = 1;
        g_psx_dispatch.bios_hle_hook = bios_hle_dispatch;
        s_bh.boot_skip_on = boot_skip && shell_anchor;
    } else {
        s_bh.call_hle_on = 0;
        s_bh.boot_skip_on = boot_skip && shell_anchor;
        g_psx_dispatch.bios_hle_hook = s_bh.boot_skip_on ? bios_hle_dispatch : nullptr;
    }
    // Each configuration arms the skip afresh; the call ring is left as it is.
    s_bh.shell_skipped = 0;
}

void psx_bios_hle_reset(void) {
    s_bh = BiosHle{};
    g_psx_dispatch.bios_hle_hook = nullptr;
}

int psx_bios_hle_enabled(void) { return static_cast<int>(s_bh.call_hle_on); }
int psx_bios_hle_boot_skip_enabled(void) { return static_cast<int>(s_bh.boot_skip_on); }
// Tied to the game start and not to the latch, so it stays 1 after the shell was skipped while the
// game is still loading.
int psx_bios_hle_boot_turbo_active(void) { return s_bh.boot_skip_on && !fntrace_is_game_started(); }

const char *psx_bios_hle_backend_name(void) {
    return s_bh.call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}

uint64_t psx_hle_ring_seq(void) { return s_bh.ring_seq; }

const PsxHleRecord *psx_hle_ring_entry(uint64_t seq) {
    // With 20000 records opened, sequences 3616 to 19999 are held. The returned pointer is into
    // the live ring, so later calls can raise its count or overwrite it.
    if (seq >= s_bh.ring_seq || s_bh.ring_seq - seq > PSX_HLE_RING_LEN) return nullptr;
    return &s_bh.ring[seq % PSX_HLE_RING_LEN];
}

} // extern "C"
