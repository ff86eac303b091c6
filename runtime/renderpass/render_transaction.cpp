// The render-pass transaction. Everything between the jump point in
// run_callback and an abort (the callback, the guest code it runs, the
// watchdog and the device-read guard) is C-style: plain records, no
// object with a destructor, no lock; the abort lands in run_callback and
// the checkpoint restore puts back whatever the abandoned frames had
// changed.
#include "renderpass/render_transaction.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/dma.h"
#include "core/exceptions.h"
#include "core/fnv_words.h"
#include "core/guest_cycle_scale.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/memory_diag.h"
#include "core/mod_memory.h"
#include "core/mod_seam.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/psx_ram_geometry.h"
#include "core/psx_ram_pages.h"
#include "core/render_pass_seam.h"
#include "core/timers.h"
#include "diag/debug_server.h"
#include "exec/dirty_ram_interp.h"
#include "exec/interp_spans.h"
#include "exec/lockstep.h"
#include "gl/gl_backend_diag.h"
#include "gl/gl_render_pass.h"
#include "gpu/gpu_precise_tri.h"
#include "gpu/gpu_snapshot.h"
#include "gte/gte_precision.h"
#include "gte/gte_projection.h"
#include "mdec/mdec.h"
#include "netplay/netplay.h"
#include "netplay/netplay_frame.h"
#include "present/frame_pacer.h"
#include "overlay/overlay_loader.h"
#include "platform/host_time.h"
#include "psx_cpu.h"
#include "psx_env.h"
#include "renderpass/frame_trace.h"
#include "renderpass/render_pass.h"
#include "savestate/rewind.h"
#include "sio/sio.h"
#include "spu/spu.h"
#include "widescreen/widescreen.h"

static_assert(sizeof(RenderPassAttempt) == 160, "the attempt record is 160 bytes");
static_assert(sizeof(RenderPassStats) == 656, "the statistics record is 656 bytes");
// state_hash reads this record by fixed byte offsets, so a change of layout means revisiting the
// offsets there as well as this size.
static_assert(sizeof(CPUState) == 632, "the checkpoint copies the CPU record whole");

namespace {

constexpr uint64_t kWatchdogDefault = 8000000u;
// note_fault adds up VRAM leaks, watchdog overruns, device reads and escapes; once the sum reaches
// this, the session runs no more passes.
constexpr int kFaultLimit = 8;

// The default GL side. transaction_status indexes the inner braces by pass type, so their order
// has to follow the RENDER_PASS_TYPE_ values.
const RenderPassGlSide kOpenGl = {
    gl_renderer_pass_begin,
    gl_renderer_stereo_begin,
    gl_renderer_local_view_begin,
    gl_renderer_local_pair_begin,
    gl_renderer_pass_end,
    gl_renderer_local_view_end,
    gl_renderer_stereo_end,
    {gl_renderer_pass_unavailable, gl_renderer_stereo_unavailable, gl_renderer_local_view_unavailable,
     gl_renderer_local_pair_unavailable},
    gl_renderer_pass_leaks,
    gl_renderer_pass_verify_vram,
    gl_renderer_pass_begin_diag,
    gl_renderer_pass_note_cost,
    gl_renderer_pass_service_presents,
};

// The host's nesting state on the guest's behalf: what an abort out of
// guest code can leave open.
struct HostNesting {
    // The depths are signed because an abort report prints the difference from the checkpoint,
    // which may go either way.
    int32_t call_unit, dma_depth, dma_channel, host_store;
    uint32_t dma_madr, dma_bcr, dma_initiator;
    uint32_t interp_active, exec_phase, precise, safe_resume_pc;
};

// Holds the small state by value. Main RAM and the DMA snapshot live in ram_copy and dma_copy,
// while the GPU, the mod arenas and the GTE precision data are saved and rolled back by their own
// modules. A new item needs a line in both checkpoint_items and checkpoint_restore.
struct Checkpoint {
    CPUState cpu;
    uint32_t ram_size;
    uint8_t scratchpad[1024];
    uint32_t icache[PSX_ICACHE_WORDS];
    uint32_t i_stat, i_mask, since_vblank;
    uint16_t t_counts[3], t_targets[3];
    uint32_t t_modes[3], t_toggles[3], t_rems[3];
    uint32_t dma_size;
    uint64_t stores, mmio;
    uint32_t last_store_pc, current_function;
    int32_t dispatch_depth;
    uint32_t call_bail;
    HostNesting nest;
    PsxLdDelayRecord ld;
    int32_t overlay_depth;
    uint32_t overlay_second;
    void (*flush)(void);
    PsxModEntryContext mod;
    uint32_t host_calls;
    GteRenderPose pose;
    uint32_t span_lo, span_hi;
};

// The transaction's state. A session's reset starts `session` afresh and
// keeps the rest: the checkpoint's buffers the next pass reuses, the plan's
// serial and period, the capture choice, the switches read from the
// environment once and the GL side a test installed. The other fields live
// only while a pass runs.
struct TransactionState {
    // A field placed here is cleared at each session start. restored_valid guards the three
    // restored_ values outside this struct, baseline_ready lets the next eye reuse the checkpoint,
    // and baseline_enabled is -1 until PSX_STEREO_BASELINE has been read, so every session reads
    // it again.
    struct Session {
        RenderPassStats stats{};
        RenderPassAttempt attempt{};
        RenderPassEyeStats eye{};
        int netplay_allowed = 0;
        int open_generation = 0;
        int device_read_fault = 0;
        int restored_valid = 0;
        int baseline_ready = 0;
        int baseline_enabled = -1;
    };
    Session session;

    const RenderPassGlSide *gl = &kOpenGl;
    Checkpoint ck{};
    uint8_t *ram_copy = nullptr;
    // Capacity of ram_copy, which only grows; the number of bytes in use by the current checkpoint
    // is ck.ram_size.
    uint32_t ram_copy_cap = 0;
    uint8_t *dma_copy = nullptr;
    uint32_t dma_copy_size = 0;

    // Non-zero from just before the freeze until the restore is done. transaction_status then
    // answers busy, which keeps a pass from starting inside another and overwriting the single
    // checkpoint.
    int nesting = 0;
    CPUState *pass_cpu = nullptr;
    // Written between the jump point and the abort's longjmp.
    volatile int abort_armed = 0;
    // Valid only while abort_armed is set, because the jump needs run_callback's frame to be still
    // on the stack.
    jmp_buf abort_jmp{};
    const char *escape = nullptr; // the way out an aborted pass's guest code took
    char abort_detail[192] = {};
    psx_cycle_freeze_state freeze{};
    unsigned leaks_before = 0;
    int local_scope = 0;
    const char *checkpoint_failure = nullptr;
    // Plan serial, guest cycle and store count as the last restore left them; restored_still
    // compares them with the present.
    uint64_t restored_plan = 0, restored_cycle = 0, restored_stores = 0;
    uint64_t plan_serial = 0;
    int plan_period = 2;
    int capture_only = 0, capture_pair = 0;
    // The verification switch, read through the shared cache (a reset of the
    // environment switches makes the next use read it again).
    PsxEnvSwitch verify = PSX_ENV_SWITCH("PSX_RENDER_PASS_VERIFY", 0);
    // Zero means not read yet. A valid budget is at least 1000, so zero cannot be mistaken for a
    // setting.
    uint64_t watchdog_budget = 0;
    // The eye being traced, 0 or 1, or -1 when none is; each exit of render_transaction leaves it
    // at -1.
    int sub_eye = -1;
};

constinit TransactionState s_tx;

// Ticks are nanoseconds, so 2500000 of them make 2.5 ms.
const double kMsPerTick = 1e-6; // the performance counter is psx_host_mono_ns

uint64_t ticks() { return psx_host_mono_ns(); }

// Kinds 0 and 1 are the eyes of a stereo pair, 2 and 3 those of a local pair, and the low bit is
// the eye. An unknown kind also comes out as a local pair; render_transaction's argument check
// refuses it.
int type_of(int kind) {
    if (kind == RENDER_PASS_KIND_PLAIN) return RENDER_PASS_TYPE_PLAIN;
    if (kind == RENDER_PASS_KIND_LOCAL_VIEW) return RENDER_PASS_TYPE_LOCAL_VIEW;
    if (kind == 0 || kind == 1) return RENDER_PASS_TYPE_STEREO;
    return RENDER_PASS_TYPE_LOCAL_PAIR;
}
bool is_eye(int kind) { return kind >= 0 && kind <= 3; }

// An on/off switch by the shared parser ("0...", "off", "false", "no"
// mean off); unset keeps the default.
bool env_switch(const char *name, bool unset) {
    // A negative answer means the parser found no setting, and the caller's default stands.
    const int v = psx_env_parse_on_off(psx_env_value(name));
    return v < 0 ? unset : v == 1;
}

uint64_t guest_cycles() { return psx_get_cycle_count(); }

// Copies the whole attempt record, so it must be called after the reason and status are written;
// later changes to the attempt do not reach the copy.
void fail_copy() { s_tx.session.stats.last_failure = s_tx.session.attempt; }

// ---- hashing ----------------------------------------------------------------

struct Fnv {
    uint64_t h = PSX_FNV_WORDS_START;
    void word(uint64_t v) { h = psx_fnv_word(h, v); }
    void bytes(const uint8_t *p, size_t n) { h = psx_fnv_words(h, p, n); }
    // Feeds each byte as a word of its own, so 8 bytes take 8 hash steps.
    void bytes_one_by_one(const uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; i++) word(p[i]);
    }
};

// Hashes a module's state through its own snapshot writer. A zero size or a failed allocation adds
// nothing to the hash.
template <typename Size, typename Write> void hash_snapshot(Fnv &f, Size (*size)(void), Write write) {
    const uint64_t n = static_cast<uint64_t>(size());
    if (n == 0) return;
    uint8_t *buf = static_cast<uint8_t *>(std::malloc(n));
    if (!buf) return;
    write(buf);
    f.bytes(buf, n);
    std::free(buf);
}

// Digest of the machine for verification, taken after the checkpoint and again after the restore.
// Only equality of the two matters, so the order of the pieces is free as long as both calls share
// it.
uint64_t state_hash(const CPUState *cpu) {
    Fnv f;
    const uint8_t *c = reinterpret_cast<const uint8_t *>(cpu);
    // Covers bytes 0 to 127, 132 to 139 and 140 to 523 of the CPU record. Bytes 128 to 131 and the
    // tail from 524 to 631 stay out of the hash, though the checkpoint copies them.
    f.bytes(c, 128);
    f.bytes_one_by_one(c + 132, 8);
    f.bytes(c + 140, 384);
    f.bytes(memory_get_ram_ptr(), memory_get_ram_bytes());
    f.bytes(memory_get_scratchpad_ptr(), 1024);
    f.word(render_pass_mod_arenas_hash());
    f.bytes(reinterpret_cast<const uint8_t *>(g_psx_icache_tv), sizeof g_psx_icache_tv);
    const uint32_t irq[3] = {g_psx_bus.i_stat, g_psx_bus.i_mask, interrupts_get_cycles_since_vblank()};
    f.bytes_one_by_one(reinterpret_cast<const uint8_t *>(irq), sizeof irq);
    // The cycle count takes part, so the second hash has to come after psx_cycle_freeze_end has
    // ended the pass's own time.
    f.word(guest_cycles());
    psx_guest_cycle_scale_state gcs{};
    psx_guest_cycle_scale_snapshot(&gcs);
    f.bytes(reinterpret_cast<const uint8_t *>(&gcs), sizeof gcs);
    uint16_t counts[3], targets[3];
    uint32_t modes[3], toggles[3], rems[3];
    timers_get_snapshot(counts, modes, targets, toggles, rems);
    f.bytes(reinterpret_cast<const uint8_t *>(counts), sizeof counts);
    f.bytes(reinterpret_cast<const uint8_t *>(modes), sizeof modes);
    f.bytes(reinterpret_cast<const uint8_t *>(targets), sizeof targets);
    f.bytes(reinterpret_cast<const uint8_t *>(toggles), sizeof toggles);
    f.bytes(reinterpret_cast<const uint8_t *>(rems), sizeof rems);
    // The buffer exists by the time either hash runs, because both follow a checkpoint that needed
    // it.
    if (s_tx.dma_copy) hash_snapshot(f, dma_snapshot_bytes, [](uint8_t *b) { dma_snapshot_write(b); });
    f.word(gpu_pass_state_hash());
    // The checkpoint does not save these four devices. They are hashed so that a pass which
    // changed one shows up as a mismatch.
    hash_snapshot(f, spu_snapshot_bytes, spu_snapshot_write);
    hash_snapshot(f, cdrom_snapshot_bytes, cdrom_snapshot_write);
    hash_snapshot(f, mdec_snapshot_bytes, mdec_snapshot_write);
    hash_snapshot(f, sio_snapshot_bytes, sio_snapshot_write);
    return f.h;
}

// ---- checkpoint ---------------------------------------------------------------

void nesting_now(HostNesting *n) {
    std::memset(n, 0, sizeof *n);
    n->call_unit = static_cast<int32_t>(overlay_loader_call_unit_depth());
    n->dma_depth = g_dma_move.depth;
    n->dma_channel = g_dma_move.ch;
    n->host_store = g_psx_bus.host_store_depth;
    n->dma_madr = g_dma_move.madr;
    n->dma_bcr = g_dma_move.bcr;
    n->dma_initiator = g_dma_move.initiator_pc;
    n->interp_active = g_psx_exec.dirty_interp_active;
    n->exec_phase = g_psx_exec.exec_phase;
    n->precise = g_psx_exec.precise_mode;
    n->safe_resume_pc = g_psx_exc.dirty_safe_resume_pc;
}

void mod_context_save(PsxModEntryContext *out) {
    *out = PsxModEntryContext{};
    // Without a mod seam the record stays zeroed, so two such saves compare equal.
    if (const PsxModSeam *m = psx_mod_seam()) m->entry_context_save(out);
}

// Items 1-20 of the checkpoint; the GPU's was taken first.
void checkpoint_items(const CPUState *cpu) {
    // Expects ram_copy and dma_copy to be allocated and large enough, which checkpoint_full sees
    // to before calling.
    Checkpoint &k = s_tx.ck;
    std::memcpy(&k.cpu, cpu, sizeof k.cpu);
    k.ram_size = memory_get_ram_bytes();
    std::memcpy(s_tx.ram_copy, memory_get_ram_ptr(), k.ram_size);
    std::memcpy(k.scratchpad, memory_get_scratchpad_ptr(), sizeof k.scratchpad);
    std::memcpy(k.icache, g_psx_icache_tv, sizeof k.icache);
    k.i_stat = g_psx_bus.i_stat;
    k.i_mask = g_psx_bus.i_mask;
    k.since_vblank = interrupts_get_cycles_since_vblank();
    timers_get_snapshot(k.t_counts, k.t_modes, k.t_targets, k.t_toggles, k.t_rems);
    k.dma_size = s_tx.dma_copy_size;
    dma_snapshot_write(s_tx.dma_copy);
    k.stores = g_guest_store_count;
    k.mmio = g_mmio_access_count;
    k.last_store_pc = g_debug_last_store_pc;
    k.current_function = g_debug_current_func_addr;
    k.dispatch_depth = g_psx_exec.dispatch_depth;
    k.call_bail = g_psx_exec.call_bail;
    nesting_now(&k.nest);
    dirty_ram_ld_delay_save(&k.ld);
    overlay_loader_native_nesting(&k.overlay_depth, &k.overlay_second);
    k.flush = g_psx_bus.overlay_flush_pending_cycles;
    mod_context_save(&k.mod);
    k.host_calls = psx_snapshot_host_call_depth();
    gte_render_pose_get(&k.pose);
    dirty_ram_span_get(&k.span_lo, &k.span_hi);
    // Opens a checkpoint that checkpoint_restore rolls back, so each pass opens it once; the path
    // that reuses the first eye's copies calls it directly.
    gte_precision_checkpoint_begin();
}

// The full checkpoint; false with s_tx.checkpoint_failure set.
bool checkpoint_full(const CPUState *cpu) {
    // Allocates first, then saves the GPU, then copies the rest. Any failure returns before the
    // GTE precision checkpoint is opened, so the caller has only the GL side to end.
    const uint32_t ram = memory_get_ram_bytes();
    if (s_tx.ram_copy_cap < ram) {
        void *p = std::realloc(s_tx.ram_copy, ram);
        // A failed realloc leaves the old buffer allocated, and ram_copy with its capacity still
        // describes it. The comma expression sets the reason and returns false.
        if (!p) return s_tx.checkpoint_failure = "checkpoint_ram", false;
        s_tx.ram_copy = static_cast<uint8_t *>(p);
        s_tx.ram_copy_cap = ram;
    }
    if (!s_tx.dma_copy) {
        const uint32_t n = dma_snapshot_bytes();
        // At least one byte is asked for, since malloc(0) may return null and would look like a
        // failure.
        s_tx.dma_copy = static_cast<uint8_t *>(std::malloc(n ? n : 1));
        if (!s_tx.dma_copy) return s_tx.checkpoint_failure = "checkpoint_dma", false;
        s_tx.dma_copy_size = n;
    }
    if (!gpu_pass_checkpoint_save()) return s_tx.checkpoint_failure = "checkpoint_gpu", false;
    checkpoint_items(cpu);
    return true;
}

// Puts the machine back to the checkpoint, both after a normal return and after an abort. It works
// on values alone and does not depend on how the callback ended, and it leaves the copies intact,
// so a second eye can restore from them again.
void checkpoint_restore(CPUState *cpu) {
    const Checkpoint &k = s_tx.ck;
    gpu_pass_checkpoint_restore();
    dma_snapshot_read(s_tx.dma_copy, static_cast<int>(k.dma_size));
    timers_set_snapshot(k.t_counts, k.t_modes, k.t_targets, k.t_toggles, k.t_rems);
    interrupts_set_cycles_since_vblank(k.since_vblank);
    g_psx_bus.i_stat = k.i_stat;
    memory_set_i_mask(k.i_mask);
    std::memcpy(memory_get_ram_ptr(), s_tx.ram_copy, k.ram_size);
    std::memcpy(memory_get_scratchpad_ptr(), k.scratchpad, sizeof k.scratchpad);
    std::memcpy(g_psx_icache_tv, k.icache, sizeof k.icache);
    std::memcpy(cpu, &k.cpu, sizeof k.cpu);
    // The interrupt bit of the cause register follows from i_stat and i_mask, so this waits until
    // both are back and the CPU record has been copied over.
    psx_irq_refresh_cause_ip2();
    // With the store count put back, a later difference from restored_stores means the guest has
    // stored something outside a pass.
    g_guest_store_count = k.stores;
    g_mmio_access_count = k.mmio;
    g_debug_last_store_pc = k.last_store_pc;
    g_debug_current_func_addr = k.current_function;
    g_psx_exec.dispatch_depth = k.dispatch_depth;
    g_psx_exec.call_bail = k.call_bail;
    // Depths are assigned outright instead of being unwound: after the longjmp the frames that
    // would have lowered them no longer exist.
    overlay_loader_set_call_unit_depth(k.nest.call_unit);
    g_dma_move.depth = k.nest.dma_depth;
    g_psx_bus.host_store_depth = k.nest.host_store;
    g_dma_move.ch = k.nest.dma_channel;
    g_dma_move.madr = k.nest.dma_madr;
    g_dma_move.bcr = k.nest.dma_bcr;
    g_dma_move.initiator_pc = k.nest.dma_initiator;
    g_psx_exec.dirty_interp_active = k.nest.interp_active;
    g_psx_exec.exec_phase = k.nest.exec_phase;
    g_psx_exec.precise_mode = k.nest.precise;
    g_psx_exc.dirty_safe_resume_pc = k.nest.safe_resume_pc;
    dirty_ram_ld_delay_restore(&k.ld);
    overlay_loader_set_native_nesting(k.overlay_depth, k.overlay_second);
    g_psx_bus.overlay_flush_pending_cycles = k.flush;
    psx_ram_store_road_update();
    // The seam is looked up again here; with none installed there is no mod context to put back.
    if (const PsxModSeam *m = psx_mod_seam()) m->entry_context_restore(&k.mod);
    psx_snapshot_host_call_restore(k.host_calls);
    gte_render_pose_set(&k.pose);
    dirty_ram_span_set(k.span_lo, k.span_hi);
    render_pass_mod_arenas_rollback();
    gte_precision_checkpoint_rollback();
}

// ---- faults and the abort -------------------------------------------------------

bool mod_context_equal(const PsxModEntryContext &a, const PsxModEntryContext &b) {
    // Compared member by member, so padding bytes cannot cause a false difference.
    return a.function_entry_depth == b.function_entry_depth && a.replacement_depth == b.replacement_depth &&
           a.plugin == b.plugin && a.cpu == b.cpu && a.finished == b.finished;
}

// Host nesting now against the checkpoint (verification mode).
bool nesting_balanced() {
    HostNesting n;
    nesting_now(&n);
    const HostNesting &c = s_tx.ck.nest;
    int32_t depth;
    uint32_t second;
    overlay_loader_native_nesting(&depth, &second);
    uint32_t lo, hi;
    dirty_ram_span_get(&lo, &hi);
    PsxModEntryContext mod;
    mod_context_save(&mod);
    // The DMA channel, its address and block registers, its initiator and the safe-resume address
    // are not compared; checkpoint_restore puts them back in any case.
    return n.call_unit == c.call_unit && n.dma_depth == c.dma_depth && n.host_store == c.host_store &&
           n.interp_active == c.interp_active && n.exec_phase == c.exec_phase && n.precise == c.precise &&
           depth == s_tx.ck.overlay_depth && g_psx_bus.overlay_flush_pending_cycles == s_tx.ck.flush &&
           lo == s_tx.ck.span_lo && hi == s_tx.ck.span_hi && mod_context_equal(mod, s_tx.ck.mod) &&
           psx_snapshot_host_call_depth() == s_tx.ck.host_calls;
}

// The format attribute lets the compiler check the arguments against the format string, as it does
// for printf.
void detail_add(size_t *at, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends one item to abort_detail, with a comma before all but the first. *at is the write offset
// and stays at 191 or below, the last byte of the 192-byte buffer; once it gets there, further
// items are dropped.
void detail_add(size_t *at, const char *fmt, ...) {
    if (*at >= sizeof s_tx.abort_detail - 1) return;
    if (*at > 0)
        *at += static_cast<size_t>(std::snprintf(s_tx.abort_detail + *at, sizeof s_tx.abort_detail - *at, ", "));
    if (*at >= sizeof s_tx.abort_detail - 1) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(s_tx.abort_detail + *at, sizeof s_tx.abort_detail - *at, fmt, ap);
    va_end(ap);
    if (n > 0) *at += static_cast<size_t>(n);
    // vsnprintf returns the length it wanted, not what it stored: at offset 180 a 20-character
    // item gives 200, which is pulled back to 191.
    if (*at >= sizeof s_tx.abort_detail) *at = sizeof s_tx.abort_detail - 1;
}

// What an abort left open, against the checkpoint; the restore puts every
// item back.
void abort_detail() {
    // Flushes cycles the abandoned overlay code still had pending, through the hook installed now
    // and while guest time is still frozen. The restore later puts the checkpoint's hook back.
    if (g_psx_bus.overlay_flush_pending_cycles) g_psx_bus.overlay_flush_pending_cycles();
    s_tx.abort_detail[0] = '\0';
    size_t at = 0;
    HostNesting n;
    nesting_now(&n);
    const HostNesting &c = s_tx.ck.nest;
    // The deferral is kept in the freeze record, not in the checkpoint, so it is compared with
    // that.
    if (g_psx_clock.bb_defer != s_tx.freeze.bb_defer)
        detail_add(&at, "cycle deferral %+d", g_psx_clock.bb_defer - s_tx.freeze.bb_defer);
    // The signed format shows direction: a depth of 3 now against 1 at the checkpoint prints +2,
    // two levels left open.
    if (n.call_unit != c.call_unit) detail_add(&at, "call unit %+d", n.call_unit - c.call_unit);
    if (n.dma_depth != c.dma_depth) detail_add(&at, "DMA depth %+d", n.dma_depth - c.dma_depth);
    if (n.host_store != c.host_store) detail_add(&at, "host store depth %+d", n.host_store - c.host_store);
    if (n.interp_active != c.interp_active) detail_add(&at, "interpreter flag");
    if (n.precise != c.precise) detail_add(&at, "precise flag");
    if (n.exec_phase != c.exec_phase) detail_add(&at, "exec phase %u->%u", n.exec_phase, c.exec_phase);
    PsxLdDelayRecord ld;
    dirty_ram_ld_delay_save(&ld);
    if (ld.armed != s_tx.ck.ld.armed) detail_add(&at, "pending load");
    PsxModEntryContext mod;
    mod_context_save(&mod);
    if (mod.function_entry_depth != s_tx.ck.mod.function_entry_depth)
        detail_add(&at, "mod entries %+d", mod.function_entry_depth - s_tx.ck.mod.function_entry_depth);
    if (mod.replacement_depth != s_tx.ck.mod.replacement_depth)
        detail_add(&at, "mod replacements %+d", mod.replacement_depth - s_tx.ck.mod.replacement_depth);
    if (mod.plugin != s_tx.ck.mod.plugin || mod.cpu != s_tx.ck.mod.cpu || mod.finished != s_tx.ck.mod.finished)
        detail_add(&at, "mod owner");
    const uint32_t calls = psx_snapshot_host_call_depth();
    if (calls != s_tx.ck.host_calls) detail_add(&at, "host adapter depth %u->%u", s_tx.ck.host_calls, calls);
    uint32_t lo, hi;
    dirty_ram_span_get(&lo, &hi);
    if (lo != s_tx.ck.span_lo || hi != s_tx.ck.span_hi) detail_add(&at, "guest span");
    // Counts aborts that left something open, once each, however many items were listed.
    if (at > 0) s_tx.session.stats.nesting_repairs++;
    // Kept for the statistics because note_fault empties abort_detail after printing it.
    std::memcpy(s_tx.session.stats.last_abort_detail, s_tx.abort_detail, sizeof s_tx.abort_detail);
}

// Callers check abort_armed first; without an armed jump point there is no frame to land in.
[[noreturn]] void abort_pass() {
    // Disarmed before the jump, so that a watchdog overrun during the cleanup, such as one from
    // the cycle flush in abort_detail, is counted and returns instead of jumping again.
    s_tx.abort_armed = 0;
    // No lock can be held here. The jump leaves from four abort points,
    // all on the emulation thread in guest code: the watchdog's overrun
    // (a guest cycle advance), the device-read guard (a guest bus read),
    // a scheduler escape and a thread change onto another fiber. The
    // locks guest code can reach, the render-thread ring's and the mod
    // command table's, are scoped to one call that neither advances guest
    // cycles nor reads the bus (a mod command runs after its lock is let
    // go), so none spans the first two. The last two are called from guest
    // code (a syscall, a restore's resume) as their first step, before the
    // scheduler or the fiber switch takes a lock of its own, and no call
    // holding one of those locks runs guest code, so none spans them
    // either.
    std::longjmp(s_tx.abort_jmp, 1);
}

// Called by the frozen clock when the pass has spent its cycle budget. While the callback runs it
// does not return; once the jump is disarmed it only records the overrun.
void watchdog_overrun() {
    s_tx.session.stats.watchdog++;
    // Tells the end of render_transaction which reason to report, and is cleared there for the
    // next pass.
    s_tx.session.stats.watchdog_flag = 1;
    if (s_tx.session.stats.watchdog <= 4 && s_tx.pass_cpu)
        std::fprintf(stderr, "quorvalen: render pass watchdog pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                     s_tx.pass_cpu->pc, g_debug_current_func_addr, s_tx.pass_cpu->gpr[31], g_debug_last_store_pc);
    if (s_tx.abort_armed) abort_pass();
}

// Reports a pass rolled back for a fault; a callback that merely returned 0 is counted as
// discarded and does not come here. Messages stop after the fourth, the counting goes on.
void note_fault(const char *reason) {
    s_tx.session.stats.aborted++;
    if (s_tx.session.stats.aborted <= 4) {
        const bool detail = s_tx.abort_detail[0] != '\0';
        std::fprintf(stderr, "quorvalen: render pass rolled back (%s%s%s)\n", reason,
                     detail ? "; restored skipped exits: " : "", detail ? s_tx.abort_detail : "");
    }
    // Emptied so that a later fault without an abort, such as a VRAM leak, does not print old
    // details.
    s_tx.abort_detail[0] = '\0';
    // Leaks count one by one, not per pass: two watchdog overruns and a single pass with six leaks
    // already make eight.
    const uint64_t faults = s_tx.session.stats.vram_leaks + s_tx.session.stats.watchdog +
                            s_tx.session.stats.device_reads + s_tx.session.stats.escapes;
    if (faults >= kFaultLimit && !s_tx.session.stats.disabled) {
        // Stays set until the session reset; transaction_status checks it before anything else.
        s_tx.session.stats.disabled = 1;
        std::fprintf(stderr, "quorvalen: render passes disabled for this session after %u faults\n", kFaultLimit);
    }
}

// The one jump point: 1 when the callback returned non-zero, 0 when it
// returned 0, -1 when the pass aborted.
int run_callback(CPUState *cpu, RenderPassCallback cb, void *user, uint32_t alpha) {
    // setjmp returns 0 on the direct call and 1 when abort_pass jumps back. The parameters are not
    // changed in between, so they keep their values across the jump.
    if (setjmp(s_tx.abort_jmp) != 0) return -1;
    s_tx.abort_armed = 1;
    s_tx.pass_cpu = cpu;
    const int ok = cb(cpu, user, alpha) != 0;
    // Must be cleared before returning, or a later device read would jump into a frame that is
    // gone.
    s_tx.abort_armed = 0;
    return ok;
}

// Moving average with a tenth of weight on the new sample: 10 followed by 20 gives 11. An average
// of zero counts as empty, so the first sample is taken whole.
double ema(double avg, double sample) { return avg > 0 ? 0.9 * avg + 0.1 * sample : sample; }

// True while the guest has not moved since the last restore. Running code raises the cycle or
// store count, and a new plan or pair raises the serial; any one of these makes the old checkpoint
// stale.
bool restored_still(uint64_t cycle) {
    return s_tx.session.restored_valid && s_tx.restored_plan == s_tx.plan_serial && s_tx.restored_cycle == cycle &&
           s_tx.restored_stores == g_guest_store_count;
}

// Closes a GL side that has begun but whose checkpoint failed, with a result of 0 so that nothing
// is kept. Both kinds of pair end through stereo_end, so kind 3 ends eye 1.
void gl_end_failed(int kind) {
    if (kind == RENDER_PASS_KIND_LOCAL_VIEW)
        s_tx.gl->local_view_end(0);
    else if (kind == RENDER_PASS_KIND_PLAIN)
        s_tx.gl->pass_end(0, 0);
    else
        s_tx.gl->stereo_end(kind & 1, 0);
}

// Reads the switch on first use, with reuse on by default. A verification mismatch in a reused
// pass sets the field to 0, and that holds for the rest of the session.
bool baseline_enabled() {
    if (s_tx.session.baseline_enabled < 0)
        s_tx.session.baseline_enabled = env_switch("PSX_STEREO_BASELINE", true) ? 1 : 0;
    return s_tx.session.baseline_enabled != 0;
}

} // namespace

extern "C" {

int render_pass_verification_enabled(void) { return psx_env_flag(&s_tx.verify); }

uint64_t render_pass_watchdog_budget(void) {
    // The first call fixes the budget for the whole run, since the session reset does not touch
    // this field.
    if (s_tx.watchdog_budget) return s_tx.watchdog_budget;
    s_tx.watchdog_budget = kWatchdogDefault;
    const char *v = psx_env_value("PSX_RENDER_PASS_WATCHDOG");
    if (v && *v) {
        char *end = nullptr;
        const unsigned long long n = std::strtoull(v, &end, 10);
        // The setting can only lower the budget: 8000000 is refused just as 999 is, and the
        // default stays. The sign is checked because strtoull accepts a minus and wraps the value
        // round.
        if (end != v && *end == '\0' && v[0] != '-' && n >= 1000 && n <= 7999999) {
            s_tx.watchdog_budget = n;
            std::fprintf(
                stderr, "quorvalen: render pass watchdog lowered to %llu guest cycles (PSX_RENDER_PASS_WATCHDOG)\n", n);
        }
    }
    return s_tx.watchdog_budget;
}

// Says whether a pass of this type may start now. The checks run from the lasting reasons to the
// momentary ones and the first that applies is returned, so a disabled session reports that even
// while a pass is running.
int transaction_status(int type) {
    if (s_tx.session.stats.disabled) return RENDER_PASS_DISABLED;
    const int netplay = psx_netplay_active();
    // Local views need netplay and local pairs need its absence, while plain and stereo passes run
    // under netplay only if a mod allowed it. Resimulation, an open rewind and lockstep stop every
    // type.
    if ((type == RENDER_PASS_TYPE_LOCAL_VIEW && !netplay) || (type == RENDER_PASS_TYPE_LOCAL_PAIR && netplay) ||
        ((type == RENDER_PASS_TYPE_PLAIN || type == RENDER_PASS_TYPE_STEREO) && netplay &&
         !s_tx.session.netplay_allowed) ||
        psx_netplay_is_resimulating() || psx_selfcheck_resim_active() || psx_rewind_is_open() ||
        g_ls.mode != LS_MODE_OFF || g_ls.replay_active)
        return RENDER_PASS_NOT_NOW;
    if (psx_presentation_fast_forward()) return RENDER_PASS_FAST_FORWARD;
    if (type >= 0 && type <= 3)
        if (const int r = s_tx.gl->unavailable[type]()) return r;
    // Guest state is between steps in these cases: a pass is already open, time is frozen, an
    // exception is being handled or a GPU command list is being walked.
    if (s_tx.nesting || g_psx_clock.guest_time_frozen || psx_get_in_exception() || dma_gpu_linked_list_active())
        return RENDER_PASS_BUSY;
    return RENDER_PASS_OK;
}

// Runs the callback as a pass and takes the machine back to where it was, returning 1 when the
// picture is kept and 0 otherwise. An exit added after the GL begin must end the GL side, and one
// after the checkpoint must also restore it.
uint32_t render_transaction(CPUState *cpu, const RenderPassRequest *req, RenderPassCallback callback, void *user,
                            int kind) {
    // 1. The attempt.
    s_tx.sub_eye = -1;
    s_tx.session.attempt = RenderPassAttempt{};
    s_tx.session.stats.pass_attempts++;
    s_tx.session.attempt.attempt = s_tx.session.stats.pass_attempts;
    s_tx.session.attempt.plan = s_tx.plan_serial;
    s_tx.session.attempt.guest_cycle = guest_cycles();
    const int type = type_of(kind);
    const bool eye = is_eye(kind);
    if (kind == RENDER_PASS_KIND_LOCAL_VIEW) s_tx.session.stats.local_attempts++;

    // 2. Arguments.
    bool args = req && req->size >= 16 && cpu && callback && kind >= -2 && kind <= 3;
    // The request is recorded before it is judged, so a refused attempt still shows what was asked
    // for.
    if (req) {
        s_tx.session.attempt.struct_size = req->size;
        s_tx.session.attempt.alpha_q16 = req->alpha_q16;
        const uint16_t rect[4] = {req->x, req->y, req->w, req->h};
        std::memcpy(s_tx.session.attempt.rect, rect, sizeof rect);
        args = args && req->w != 0 && req->h != 0;
        // Only a plain pass limits alpha, to 1 through 65535; both 0 and 65536 are refused.
        if (kind == RENDER_PASS_KIND_PLAIN) args = args && req->alpha_q16 >= 1 && req->alpha_q16 <= 65535;
    }
    if (!args) {
        s_tx.session.stats.argument_refused++;
        // Bad arguments win over the status, but the status is still recorded, so the failure
        // shows both.
        s_tx.session.attempt.status = static_cast<uint32_t>(transaction_status(type));
        s_tx.session.attempt.reason = "arguments";
        fail_copy();
        return 0;
    }

    // 3. Status.
    if (const int status = transaction_status(type)) {
        s_tx.session.stats.status_refused++;
        s_tx.session.attempt.reason = "status";
        s_tx.session.attempt.status = static_cast<uint32_t>(status);
        fail_copy();
        return 0;
    }

    // 4. Cycles native overlay code has not charged yet.
    if (g_psx_bus.overlay_flush_pending_cycles) g_psx_bus.overlay_flush_pending_cycles();
    // Read again because the flush may have advanced the count, and restored_still compares this
    // value below.
    s_tx.session.attempt.guest_cycle = guest_cycles();
    const uint64_t t0 = ticks();
    const int x = req->x, y = req->y, w = req->w, h = req->h;
    const uint32_t alpha = req->alpha_q16;

    // 5. Per-eye trace.
    uint64_t prims0 = 0, tex0 = 0;
    if (eye && !s_tx.capture_only && psx_frame_trace_enabled()) {
        s_tx.sub_eye = kind & 1;
        // Running totals; the trace takes the difference after the pass as the eye's own draw
        // count.
        gl_renderer_scene_prim_counts(&prims0, &tex0);
    }

    // 6. GL begin.
    const int reuse = restored_still(s_tx.session.attempt.guest_cycle) ? 1 : 0;
    int begun = 0;
    // A plain pass that opens a plan's generation passes 0 for reuse, even when the machine still
    // stands where the last restore left it.
    if (kind == RENDER_PASS_KIND_PLAIN)
        begun = s_tx.gl->pass_begin(x, y, w, h, s_tx.session.open_generation, s_tx.plan_period,
                                    s_tx.session.open_generation ? 0 : reuse);
    else if (kind == RENDER_PASS_KIND_LOCAL_VIEW)
        begun = s_tx.gl->local_view_begin(x, y, w, h);
    else if (type == RENDER_PASS_TYPE_STEREO)
        begun = s_tx.gl->stereo_begin(x, y, w, h, reuse);
    else
        begun = s_tx.gl->local_pair_begin(x, y, w, h, reuse);
    if (!begun) {
        // The GL side refused to begin, so there is nothing to end; its own diagnosis supplies the
        // status and the reason.
        s_tx.gl->begin_diag(s_tx.session.attempt.gl_diag);
        s_tx.session.stats.begin_refused++;
        s_tx.session.attempt.status = gl_pass_diag_low(s_tx.session.attempt.gl_diag[2]);
        const char *why = gl_pass_diag_text(s_tx.session.attempt.gl_diag[0]);
        s_tx.session.attempt.reason = why ? why : "gl_begin";
        fail_copy();
        s_tx.sub_eye = -1;
        return 0;
    }

    // 7. A plan's generation is consumed by its first pass.
    s_tx.session.open_generation = 0;
    // The leak counter runs on across passes; the difference from this value belongs to the
    // present one.
    s_tx.leaks_before = s_tx.gl->leaks();

    // 8. Checkpoint (a second eye may reuse the first eye's, but only while
    // the machine has not run since that eye's restore: an older
    // checkpoint would roll it back to the past).
    const bool baseline = s_tx.session.baseline_ready && baseline_enabled() &&
                          (!s_tx.capture_only || s_tx.capture_pair) &&
                          restored_still(s_tx.session.attempt.guest_cycle) && s_tx.ram_copy && s_tx.dma_copy &&
                          s_tx.ck.ram_size == memory_get_ram_bytes() && s_tx.dma_copy_size == dma_snapshot_bytes();
    s_tx.checkpoint_failure = nullptr;
    bool checkpointed;
    // The second eye keeps the first eye's copies of RAM, CPU and the rest, which saves copying
    // all of RAM again. The GPU and GTE precision checkpoints are taken anew on either path, since
    // each restore rolls them back.
    if (baseline) {
        checkpointed = gpu_pass_checkpoint_save() != 0;
        if (!checkpointed) s_tx.checkpoint_failure = "checkpoint_gpu";
        else gte_precision_checkpoint_begin();
    } else {
        checkpointed = checkpoint_full(cpu);
    }
    if (!checkpointed) {
        s_tx.gl->begin_diag(s_tx.session.attempt.gl_diag);
        s_tx.session.stats.checkpoint_refused++;
        // Asked for before the GL side is ended, so the record shows the state at the moment of
        // failure.
        s_tx.session.attempt.status = static_cast<uint32_t>(transaction_status(type));
        gl_end_failed(kind);
        s_tx.session.attempt.reason = s_tx.checkpoint_failure ? s_tx.checkpoint_failure : "checkpoint";
        fail_copy();
        s_tx.sub_eye = -1;
        return 0;
    }

    // 9. The projective scope of an eye.
    const bool projective = eye && !s_tx.capture_only;
    // Here the GL side and the checkpoint are open but guest time is not yet frozen, so the exit
    // ends the first, restores the second and needs no psx_cycle_freeze_end.
    if (projective && !gpu_render_projective_begin()) {
        s_tx.gl->begin_diag(s_tx.session.attempt.gl_diag);
        s_tx.session.attempt.status = static_cast<uint32_t>(transaction_status(type));
        s_tx.gl->stereo_end(kind & 1, 0);
        checkpoint_restore(cpu);
        s_tx.session.attempt.reason = "projective_pgxp";
        fail_copy();
        s_tx.sub_eye = -1;
        return 0;
    }

    // 10. Count.
    if (baseline) {
        s_tx.session.eye.checkpoint_reuses++;
    } else {
        s_tx.session.eye.checkpoint_saves++;
        s_tx.session.eye.checkpoint_ram_bytes += s_tx.ck.ram_size;
    }

    // 11.-14. Hash, freeze, scope.
    const bool verify = render_pass_verification_enabled() != 0;
    // Hashed after the checkpoint and before the callback, so it describes the state the restore
    // must bring back.
    const uint64_t before = verify ? state_hash(cpu) : 0;
    // Taken after the hash, so verification time counts towards the begin average, not the guest
    // one.
    const uint64_t t1 = ticks();
    s_tx.nesting = 1;
    // Cleared per pass; render_pass_device_reads therefore reports the latest pass, while the
    // counts run on.
    s_tx.session.device_read_fault = 0;
    s_tx.escape = nullptr;
    const uint64_t c0 = guest_cycles();
    if (eye) {
        s_tx.session.eye.eye_cycles[kind & 1] = c0;
        s_tx.session.eye.eye_hashes[kind & 1] = before;
    }
    // No return lies between here and the matching psx_cycle_freeze_end, and none may be added:
    // guest time would stay frozen and later passes would be refused as busy.
    psx_cycle_freeze_begin(&s_tx.freeze, render_pass_watchdog_budget(), watchdog_overrun);
    // Marks drawing meant for this machine's player alone; a plain pass joins in when netplay runs
    // and a mod has allowed it.
    if (kind == RENDER_PASS_KIND_LOCAL_VIEW || type == RENDER_PASS_TYPE_LOCAL_PAIR ||
        (kind == RENDER_PASS_KIND_PLAIN && psx_netplay_active() && s_tx.session.netplay_allowed)) {
        s_tx.local_scope = 1;
        gpu_ws_set_local_view_scope(1);
    }

    // 15. Run.
    const int ran = run_callback(cpu, callback, user, alpha);
    // Only a non-zero answer from the callback keeps the pass; both 0 and the abort's -1 clear it.
    int ok = ran > 0;
    if (ran == 0) s_tx.session.stats.discarded++;
    // Checked only when the callback returned by itself, since an abort is expected to leave
    // nesting open. An eye is then rejected, while other kinds are counted and kept.
    if (ran >= 0 && verify && !nesting_balanced()) {
        s_tx.session.stats.verify_mismatch++;
        std::fprintf(stderr, "quorvalen: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)\n");
        if (eye) ok = 0;
    }
    if (ran < 0) {
        // Must run before the restore, which wipes out the differences it lists.
        abort_detail();
        ok = 0;
    }

    // 16. After the guest code.
    s_tx.session.stats.guest_cycles_last = guest_cycles() - c0;
    // Fetched before checkpoint_restore sets the checkpoint's render pose again.
    if (eye) gte_render_view_get(s_tx.session.eye.eye_view[kind & 1]);
    const uint64_t t2 = ticks();
    s_tx.pass_cpu = nullptr;
    // Unsigned subtraction gives the right count even if the counter has wrapped.
    const unsigned leaks = s_tx.gl->leaks() - s_tx.leaks_before;

    // 17.-18. End the GL side.
    if (s_tx.session.device_read_fault || leaks > 0) {
        // A leak or a device read spoils the pass even if its callback reported success.
        s_tx.session.stats.vram_leaks += leaks;
        ok = 0;
    }
    const uint32_t gl_alpha = ok ? alpha : 0;
    if (kind == RENDER_PASS_KIND_LOCAL_VIEW) {
        // The end call stands on the left of the && so that it runs for a failed pass too; the
        // pass succeeds only if both agree.
        ok = s_tx.gl->local_view_end(ok != 0) && ok;
    } else if (kind == RENDER_PASS_KIND_PLAIN) {
        s_tx.gl->pass_end(gl_alpha, ok);
    } else if (!s_tx.gl->stereo_end(kind & 1, ok)) {
        // Noted only when the capture itself failed, not when the pass was already lost.
        if (ok) s_tx.session.eye.last_failure = "eye_capture";
        ok = 0;
    }
    const uint64_t t3 = ticks();

    // 19. Restore.
    if (s_tx.local_scope) {
        s_tx.local_scope = 0;
        gpu_ws_set_local_view_scope(0);
    }
    // Closed while the pass's state is still in place, in the reverse order of its opening after
    // the checkpoint.
    if (projective) gpu_render_projective_end();
    // Restored while time is still frozen. Only after that may the clock run on and another pass
    // start.
    checkpoint_restore(cpu);
    psx_cycle_freeze_end(&s_tx.freeze);
    s_tx.nesting = 0;
    // A successful local view leaves its restore unusable for reuse, so the next pass takes a full
    // checkpoint; every other outcome allows reuse.
    s_tx.session.restored_valid = kind != RENDER_PASS_KIND_LOCAL_VIEW || !ok;
    s_tx.restored_plan = s_tx.plan_serial;
    // Read after the freeze has ended, so it is the count a following pass will see if the guest
    // has not run.
    s_tx.restored_cycle = guest_cycles();
    s_tx.restored_stores = g_guest_store_count;
    const uint64_t t4 = ticks();

    // 20. Averages.
    s_tx.session.stats.avg_begin_ms = ema(s_tx.session.stats.avg_begin_ms, double(t1 - t0) * kMsPerTick);
    s_tx.session.stats.avg_guest_ms = ema(s_tx.session.stats.avg_guest_ms, double(t2 - t1) * kMsPerTick);
    s_tx.session.stats.avg_end_ms = ema(s_tx.session.stats.avg_end_ms, double(t3 - t2) * kMsPerTick);
    s_tx.session.stats.avg_restore_ms = ema(s_tx.session.stats.avg_restore_ms, double(t4 - t3) * kMsPerTick);

    // 21. The eye's trace.
    if (s_tx.sub_eye >= 0) {
        const unsigned first = kind == 0 ? 2u : 6u;
        // Ticks are nanoseconds and the trace takes microseconds, so 2500000 is recorded as 2500.
        psx_frame_trace_add(first, (t1 - t0) / 1000u);
        psx_frame_trace_add(first + 1, (t2 - t1) / 1000u);
        psx_frame_trace_add(first + 2, (t3 - t2) / 1000u);
        psx_frame_trace_add(first + 3, (t4 - t3) / 1000u);
        uint64_t prims1 = 0, tex1 = 0;
        gl_renderer_scene_prim_counts(&prims1, &tex1);
        psx_frame_trace_draw(static_cast<unsigned>(s_tx.sub_eye), static_cast<unsigned>(prims1 - prims0),
                             static_cast<unsigned>(tex1 - tex0));
        psx_frame_trace_eye_cycles(static_cast<unsigned>(s_tx.sub_eye),
                                   static_cast<unsigned>(s_tx.session.stats.guest_cycles_last));
        psx_frame_trace_gpu(0, leaks);
        if (baseline) psx_frame_trace_flag(0x100);
        // Cleared here as well, so render_pass_traced_eye answers -1 between passes.
        s_tx.sub_eye = -1;
    }

    // 22. Verification.
    if (verify) {
        const uint64_t after = state_hash(cpu);
        s_tx.session.stats.verify_checks++;
        // VRAM is compared only when the hashes agree; a differing hash already decides the
        // matter.
        if (after != before || !s_tx.gl->verify_vram()) {
            s_tx.session.stats.verify_mismatch++;
            if (eye) {
                // The GL side has ended by now, so this changes the result handed to the caller,
                // which must not use the eye.
                ok = 0;
                s_tx.session.eye.last_failure = "restore_verify";
            }
            // Reuse is the likely cause only if this pass reused a checkpoint. Testing for 1 keeps
            // the message to one per session.
            if (baseline && s_tx.session.baseline_enabled == 1) {
                s_tx.session.baseline_enabled = 0;
                std::fprintf(stderr, "quorvalen: pair baseline reuse disabled after a restore-verify mismatch\n");
            }
            if (s_tx.session.stats.verify_mismatch <= 8)
                std::fprintf(stderr, "quorvalen: RENDER PASS VERIFY mismatch (state %016llx -> %016llx)\n",
                             static_cast<unsigned long long>(before), static_cast<unsigned long long>(after));
            // Forces the next eye to take a full checkpoint instead of building on copies that did
            // not match.
            s_tx.session.baseline_ready = 0;
        } else {
            s_tx.session.baseline_ready = eye && ok && (!s_tx.capture_only || s_tx.capture_pair);
        }
    } else {
        // Only a successful eye can lend its checkpoint, and a capture only when it belongs to a
        // pair.
        s_tx.session.baseline_ready = eye && ok && (!s_tx.capture_only || s_tx.capture_pair);
    }

    // 23.-24. Outcome.
    const uint64_t t5 = ticks();
    // Spans everything from the flush to here, verification included, so it can exceed the sum of
    // the four phases.
    s_tx.session.stats.last_pass_ms = double(t5 - t0) * kMsPerTick;
    s_tx.session.stats.avg_pass_ms = ema(s_tx.session.stats.avg_pass_ms, s_tx.session.stats.last_pass_ms);
    if (kind == RENDER_PASS_KIND_PLAIN) s_tx.gl->note_cost(t5 - t0);
    if (ok) {
        // A local view would also tell netplay its view is drawn; netplay
        // is compiled out of this build.
        if (kind == RENDER_PASS_KIND_LOCAL_VIEW)
            s_tx.session.stats.local_views++;
        else
            s_tx.session.stats.passes++;
    } else if (leaks > 0) {
        // One reason is reported per pass, with leaks first and escapes last. A callback that
        // returned 0 without a fault matches none of them and counts as discarded only.
        note_fault("VRAM write outside the pass rect");
    } else if (s_tx.session.stats.watchdog_flag) {
        note_fault("guest-cycle watchdog");
    } else if (s_tx.session.device_read_fault) {
        note_fault("read from an uncheckpointed device");
    } else if (s_tx.escape) {
        note_fault(s_tx.escape);
    }
    s_tx.escape = nullptr;
    // Held back until the machine is restored and the pass is closed.
    if (kind == RENDER_PASS_KIND_PLAIN) s_tx.gl->service_presents();
    s_tx.session.stats.watchdog_flag = 0;
    return ok ? 1u : 0u;
}

// Called by the bus guard for a read of an uncheckpointed device. Inside the callback it jumps out
// and the guest never gets a value; otherwise it records the read and returns.
void render_transaction_device_read(uint32_t address, uint32_t width) {
    s_tx.session.device_read_fault = 1;
    s_tx.session.stats.last_device_read = address;
    s_tx.session.stats.last_device_read_width = width;
    s_tx.session.stats.device_reads++;
    if (s_tx.session.stats.device_reads <= 4 && s_tx.pass_cpu)
        std::fprintf(stderr,
                     "quorvalen: render pass device read=0x%08X pc=0x%08X function=0x%08X ra=0x%08X "
                     "last_store=0x%08X\n",
                     address, s_tx.pass_cpu->pc, g_debug_current_func_addr, s_tx.pass_cpu->gpr[31],
                     g_debug_last_store_pc);
    s_tx.session.attempt.reason = "device_read";
    // The failure is saved before the jump, because nothing after abort_pass runs.
    fail_copy();
    if (s_tx.abort_armed) abort_pass();
}

void render_transaction_guest_escape(const char *what) {
    // Outside a callback this does nothing, so callers need not know whether a pass is running.
    if (!s_tx.abort_armed) return;
    s_tx.session.stats.escapes++;
    // Only the pointer is kept and it is printed after the abort, so the text must outlive the
    // abandoned guest frames, as a string literal does.
    s_tx.escape = what ? what : "guest escape";
    s_tx.session.attempt.reason = "guest_escape";
    fail_copy();
    abort_pass();
}

void render_pass_device_reads(RenderPassDeviceReads *out) {
    if (!out) return;
    out->count = s_tx.session.stats.device_reads;
    out->last_address = s_tx.session.stats.last_device_read;
    out->last_width = s_tx.session.stats.last_device_read_width;
    out->fault = s_tx.session.device_read_fault;
}

void render_pass_get_stats(void *out) {
    if (!out) return;
    // The dropped-store counts are kept on the bus side and fetched when asked for, so the field
    // is current only after this call.
    std::memcpy(s_tx.session.stats.dropped, psx_render_pass_dropped_writes(), sizeof s_tx.session.stats.dropped);
    // Copies 656 bytes, so the caller's buffer must hold a whole RenderPassStats.
    std::memcpy(out, &s_tx.session.stats, sizeof s_tx.session.stats);
}

void render_pass_eye_stats(RenderPassEyeStats *out) {
    if (out) *out = s_tx.session.eye;
}

int psx_mod_set_render_pass_netplay(int on) {
    // The GL side keeps its own permission, so both are set together.
    s_tx.session.netplay_allowed = on != 0;
    gl_renderer_pass_set_netplay_allowed(s_tx.session.netplay_allowed);
    return 1;
}

int psx_mod_set_render_pass_flip(unsigned shown) {
    // A value other than 0 or 1 is refused and changes nothing.
    if (shown > 1) return 0;
    gl_renderer_pass_set_flip_shown(shown);
    return 1;
}

int psx_mod_local_view_scope(void) { return s_tx.local_scope; }

void render_pass_set_open_generation(int generation) { s_tx.session.open_generation = generation; }
uint64_t render_pass_plan_serial(void) { return s_tx.plan_serial; }

void render_pass_pair_start(void) {
    // The new serial makes restored_still false, so the first eye takes a full checkpoint and only
    // the second can reuse it.
    s_tx.plan_serial++;
    s_tx.session.baseline_ready = 0;
    std::memset(s_tx.session.eye.eye_cycles, 0, sizeof s_tx.session.eye.eye_cycles);
    std::memset(s_tx.session.eye.eye_hashes, 0, sizeof s_tx.session.eye.eye_hashes);
    s_tx.session.eye.last_failure = nullptr;
}

void render_pass_set_capture(int only, int pair) {
    s_tx.capture_only = only != 0;
    s_tx.capture_pair = pair != 0;
}

void render_pass_baseline_clear(void) { s_tx.session.baseline_ready = 0; }

void render_pass_plan_opened(uint32_t period, uint32_t planned) {
    s_tx.plan_period = static_cast<int>(period);
    s_tx.plan_serial++;
    // Consumed by the next pass whose GL side begins.
    s_tx.session.open_generation = 1;
    s_tx.session.stats.plans++;
    s_tx.session.stats.planned += planned;
}

void render_pass_plan_counts(uint32_t wanted, int refused) {
    s_tx.session.stats.wanted += wanted;
    if (refused) s_tx.session.stats.refused++;
}

void render_pass_note_span(int ok) {
    if (ok)
        s_tx.session.stats.spans++;
    else
        s_tx.session.stats.span_failures++;
}

int render_pass_traced_eye(void) { return s_tx.sub_eye; }

void render_pass_local_view_refused(const RenderPassRequest *req) {
    s_tx.session.attempt = RenderPassAttempt{};
    // Carries the number of the last real attempt, because pass_attempts is not raised for a view
    // refused before it reached render_transaction.
    s_tx.session.attempt.attempt = s_tx.session.stats.pass_attempts;
    s_tx.session.attempt.plan = s_tx.plan_serial;
    s_tx.session.attempt.guest_cycle = guest_cycles();
    if (req) {
        s_tx.session.attempt.struct_size = req->size;
        s_tx.session.attempt.alpha_q16 = req->alpha_q16;
        const uint16_t rect[4] = {req->x, req->y, req->w, req->h};
        std::memcpy(s_tx.session.attempt.rect, rect, sizeof rect);
    }
    s_tx.session.stats.local_attempts++;
    s_tx.session.stats.argument_refused++;
    s_tx.session.attempt.status = static_cast<uint32_t>(transaction_status(RENDER_PASS_TYPE_LOCAL_VIEW));
    s_tx.session.attempt.reason = "arguments";
    fail_copy();
}

// Keeps the pointer, so the table must stay alive while installed; null brings the OpenGL side
// back. A session reset does not undo the choice.
void render_pass_set_gl_side(const RenderPassGlSide *side) { s_tx.gl = side ? side : &kOpenGl; }


void render_transaction_session_reset(void) {
    // Replaces the session part whole, which also enables passes again after too many faults. The
    // buffers and the plan serial carry on, but with restored_valid and baseline_ready cleared no
    // old checkpoint is reused.
    s_tx.session = TransactionState::Session{};
    // The GL side's copy of the permission lies outside the session struct and is cleared to
    // match.
    gl_renderer_pass_set_netplay_allowed(0);
}

} // extern "C"
