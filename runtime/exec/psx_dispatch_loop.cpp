// The dispatch loop. It is on the guest-execution road (escapes longjmp
// across it), so it is written C-style and owns nothing with a destructor.
#include "exec/psx_dispatch_loop.h"

#include <algorithm>
#include <cstring>

#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/psx_ram_geometry.h"
#include "diag/debug_hooks.h"
#include "diag/debug_server.h"
#include "diag/diag_recorders.h"
#include "diag/fntrace.h"
#include "exec/dirty_ram_interp.h"
#include "exec/guest_hooks.h"
#include "exec/psx_exception_calls.h"
#include "exec/traps.h"
#include "psx_cpu.h"

extern "C" {

PsxDispatch g_psx_dispatch;

void psx_gen_run_steps(CPUState *ctx, uint32_t pc, uint32_t n, const uint32_t *uses) {
    for (uint32_t k = 0; k < n; k++) {
        psx_icache_fetch(ctx, pc + 4u * k);
        psx_cyc_step(ctx, uses[k]);
    }
}

namespace {
// The wait-loop booking's switch and count.
struct GenPolls {
    bool on = true;
    uint64_t booked = 0;
};
GenPolls s_gen_polls;
} // namespace

uint64_t psx_wait_counter_rounds(uint32_t exit, uint32_t v, uint32_t step, uint64_t most) {
    if (exit > PSX_GEN_EXIT_GEZ || psx_wait_counter_exits(exit, v)) return 0;
    const int64_t x = (int32_t)v, s = (int32_t)step;
    if (s == 0) return most;
    // Rounds 0 to room keep x + j * s inside the signed word.
    const int64_t room = s > 0 ? (INT32_MAX - x) / s : (x - INT32_MIN) / -s;
    int64_t first = room + 1; // the first round whose test leaves, or past the room
    switch (exit) {
    case PSX_GEN_EXIT_EQZ:
        if (-x % s == 0 && -x / s > 0) first = -x / s;
        break;
    case PSX_GEN_EXIT_NEZ: first = 1; break; // it went round at zero
    case PSX_GEN_EXIT_LEZ:
        if (s < 0) first = (x - s - 1) / -s;
        break;
    case PSX_GEN_EXIT_GTZ:
        if (s > 0) first = -x / s + 1;
        break;
    case PSX_GEN_EXIT_LTZ:
        if (s < 0) first = x / -s + 1;
        break;
    default: // PSX_GEN_EXIT_GEZ
        if (s > 0) first = (-x + s - 1) / s;
        break;
    }
    return std::min<uint64_t>(most, (uint64_t)std::min(first, room + 1));
}

uint32_t psx_gen_poll_rounds(uint64_t batch, uint64_t round, uint32_t v, uint32_t step, uint32_t exit) {
    const uint32_t lo = static_cast<uint32_t>(batch), hi = static_cast<uint32_t>(batch >> 32);
    const uint32_t dl = static_cast<uint32_t>(round), dh = static_cast<uint32_t>(round >> 32);
    if (!s_gen_polls.on || dl == 0 || dh == 0 || (lo | hi) >= 0x80000000u) return 0;
    const uint32_t most = std::min((0x7FFFFFFFu - lo) / dl, (0x7FFFFFFFu - hi) / dh);
    const uint32_t k = static_cast<uint32_t>(psx_wait_counter_rounds(exit, v, step, most));
    s_gen_polls.booked += k;
    return k;
}

void psx_gen_set_poll_skip(int on) { s_gen_polls.on = on != 0; }
uint64_t psx_gen_poll_rounds_skipped(void) { return s_gen_polls.booked; }

} // extern "C"

namespace {

constexpr uint32_t kRomBase = 0x1FC00000u;
constexpr uint32_t kRomEnd = 0x1FC80000u;

inline bool in_scratchpad(uint32_t sp) { return ((sp & 0x1FFFFFFFu) - 0x1F800000u) < 0x400u; }

// The kernel vector stubs: lui/addiu/jr/nop or addiu/jr/nop/nop through
// t0. Their fetches and steps are charged as the four (or three)
// instructions would be; the target is dispatched by the next step.
bool kernel_trampoline(CPUState *ctx, uint32_t pc, uint32_t phys) {
    uint32_t w0 = ctx->read_word(phys), w1 = ctx->read_word(phys + 4u);
    uint32_t w2 = ctx->read_word(phys + 8u), w3 = ctx->read_word(phys + 12u);
    uint32_t target;
    if ((w0 & 0xFFFF0000u) == 0x3C080000u && (w1 & 0xFFFF0000u) == 0x25080000u && w2 == 0x01000008u && w3 == 0) {
        static const uint32_t masks[4] = {0x100u, 0x100u, 0x101u, 0x1u};
        psx_gen_run_steps(ctx, pc, 4, masks);
        target = (w0 << 16) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w1 & 0xFFFFu)));
    } else if ((w0 & 0xFFFF0000u) == 0x24080000u && w1 == 0x01000008u && w2 == 0 && w3 == 0) {
        static const uint32_t masks[3] = {0x100u, 0x100u, 0};
        psx_gen_run_steps(ctx, pc, 3, masks);
        target = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w0 & 0xFFFFu)));
    } else {
        return false;
    }
    ctx->gpr[8] = target;
    ctx->pc = target;
    return true;
}

const psx_dispatch_entry *table_find(const psx_dispatch_image *img, uint32_t key) {
    int64_t lo = 0, hi = static_cast<int64_t>(img->count) - 1;
    while (lo <= hi) {
        int64_t mid = (lo + hi) / 2;
        uint32_t k = img->table[mid].addr;
        if (k == key) return &img->table[mid];
        if (k < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// The shell's RAM copy may run as the shell's native code only while the
// RAM bytes of the routine holding the key still are the ROM's: the game
// or the kernel reuse that memory, and running the shell's translation in
// place of what they put there would run the wrong code.
bool shell_copy_intact(const psx_dispatch_image *img, uint32_t rom_key) {
    uint32_t rom_lo = kRomBase + img->shell_rom_off, rom_hi = rom_lo + img->shell_size;
    uint32_t lo = rom_lo, hi = rom_hi;
    uint32_t a = 0, b = img->shell_body_count;
    while (a < b) {
        uint32_t m = a + (b - a) / 2;
        const psx_bios_kernel_body &body = img->shell_bodies[m];
        if (body.entry == rom_key) {
            lo = body.body_lo < rom_lo ? rom_lo : body.body_lo;
            hi = body.body_hi > rom_hi ? rom_hi : body.body_hi;
            break;
        }
        if (body.entry < rom_key)
            a = m + 1;
        else
            b = m;
    }
    uint32_t ram = img->image->shell_entry_phys + (lo - rom_lo);
    uint32_t rom_off = lo - kRomBase;
    uint32_t n = hi > lo ? hi - lo : 0;
    if (rom_off > PSX_BIOS_BYTES || n > PSX_BIOS_BYTES - rom_off) return false;
    if (ram > psx_ram_size() || n > psx_ram_size() - ram) return false;
    return std::memcmp(memory_get_ram_ptr() + ram, memory_get_bios_ptr() + rom_off, n) == 0;
}

// The home address a routine was translated for; 0 for keys that have no
// fixed home.
uint32_t home_of(const psx_dispatch_image *img, uint32_t key) {
    const struct psx_bios_image *im = img->image;
    uint32_t shell_rom = kRomBase + img->shell_rom_off;
    if (key >= im->kbless_ram_lo && key < im->kbless_ram_hi) return key;
    if (key >= shell_rom && key - shell_rom < img->shell_size)
        return 0x80000000u | (key - shell_rom + im->shell_entry_phys);
    if (key >= kRomBase && key < kRomEnd) return key | 0xA0000000u;
    return 0;
}

// One step of the loop: the links in their fixed order. Leaves the PC
// slot at the next PC (0 = the run has ended).
void dispatch_step(const psx_dispatch_image *img, CPUState *ctx, uint32_t pc, uint32_t ret) {
    const struct psx_bios_image *im = img->image;
    uint32_t phys = pc & 0x1FFFFFFFu;

    if (g_psx_mod_counts.guest_functions && psx_guest_mod_guest_function(ctx, pc)) return;
    if (g_psx_dispatch.bios_hle_hook && g_psx_dispatch.bios_hle_hook(ctx, phys)) {
        ctx->pc = ctx->gpr[31];
        return;
    }
    if (((pc & 0x1FFFFFEFu) == 0xA0u || phys == 0xC0u) && kernel_trampoline(ctx, pc, phys)) {
        // A kernel call through its vector: table A0, B0 or C0, index t1.
        if (g_diag_recorders_on)
            psx_bioscall_record(phys, ctx->gpr[9], ctx->pc, ctx->gpr[4], ctx->gpr[5], ctx->gpr[6], ctx->gpr[7],
                                ctx->gpr[31]);
        return;
    }
    if (g_psx_dispatch.func_override_hook && g_psx_dispatch.func_override_hook(ctx, phys)) {
        ctx->pc = ctx->gpr[31];
        return;
    }

    uint32_t key = phys;
    bool shell_ram_key = false;
    if ((pc & 0x1F800000u) == 0) {
        key = phys & g_psx_ram_mask;
        uint32_t shell_ram = im->shell_entry_phys;
        if (img->shell_size && shell_ram && key >= shell_ram && key - shell_ram < img->shell_size) {
            key = key - shell_ram + kRomBase + img->shell_rom_off;
            shell_ram_key = true;
        }
    } else {
        uint32_t krom = kRomBase + im->kbless_rom_off;
        uint32_t span = im->kbless_ram_hi - im->kbless_ram_lo;
        if (key >= krom && key - krom < span) key = key - krom + im->kbless_ram_lo;
    }

    const psx_dispatch_entry *hit = nullptr;
    if (!shell_ram_key || shell_copy_intact(img, key)) {
        hit = table_find(img, key);
    } else {
        key = phys & g_psx_ram_mask;
    }
    if (hit && key >= im->kbless_ram_lo && key < im->kbless_ram_hi && !psx_kernel_bless_dispatchable(key))
        hit = nullptr;

    if (hit) {
        g_debug_current_func_addr = key;
        debug_server_trace_dispatch(key);
        uint32_t home = home_of(img, key);
        if (home && (pc ^ home) > 0x1FFFFFFFu) {
            g_psx_dispatch.segment_misses++;
            psx_segment_miss_record_kind(pc, home, ctx->gpr[31], ctx->gpr[29], static_cast<uint32_t>(s_frame_count),
                                         1);
        }
        hit->fn(ctx);
        g_psx_dispatch.static_hits++;
        return;
    }
    if (!dirty_ram_dispatch(ctx, pc, ret)) psx_unknown_dispatch(ctx, pc, key);
}

int finish_call(CPUState *ctx, int32_t entry_depth, uint32_t ret) {
    g_psx_exec.dispatch_depth--;
    ctx->pc = 0;
    if (entry_depth == 0) {
        psx_check_interrupts_at(ctx, ret);
        if (ctx->pc == ret) ctx->pc = 0;
    }
    return 1;
}

} // namespace

extern "C" int psx_dispatch_loop(const psx_dispatch_image *img, CPUState *ctx, uint32_t pc, uint32_t ret) {
    int32_t entry_depth = g_psx_exec.dispatch_depth++;
    uint32_t entry_sp = ctx->gpr[29];
    for (;;) {
        fntrace_record(ctx, pc);
        if (g_psx_mod_counts.boot_watch) psx_guest_mod_on_dispatch(pc);
        ctx->pc = 0;
        dispatch_step(img, ctx, pc, ret);

        psx_rfe_escape_check(ctx);
        if (g_psx_exec.call_bail) {
            if (ret && ctx->pc == ret && ctx->gpr[29] == entry_sp) {
                g_psx_exec.call_bail = 0;
                g_psx_dispatch.bail_resolved++;
                return finish_call(ctx, entry_depth, ret);
            }
            if (entry_depth != 0) {
                g_psx_exec.dispatch_depth--;
                return 0;
            }
            g_psx_exec.call_bail = 0;
            g_psx_dispatch.bail_flattened++;
            pc = ctx->pc;
            continue;
        }
        uint32_t next = ctx->pc;
        if (next) {
            // A callee that moved between the scratchpad stack and the RAM
            // stack comes back with another SP; its link still says ret.
            if (ret && next == ret &&
                (ctx->gpr[29] == entry_sp ||
                 (in_scratchpad(entry_sp) != in_scratchpad(ctx->gpr[29]) && ctx->gpr[31] == ret)))
                return finish_call(ctx, entry_depth, ret);
            pc = next;
            continue;
        }
        if (!ret) {
            g_psx_exec.dispatch_depth--;
            if (entry_depth == 0) psx_check_interrupts(ctx);
            return 0;
        }
        if (ctx->gpr[29] == entry_sp && ctx->gpr[31] == ret) return finish_call(ctx, entry_depth, ret);
        // The routine ended the run inside a call whose frame never came
        // back: unwind every nested loop; the outermost carries on at r31.
        g_psx_exec.call_bail = 1;
        g_psx_exc.attention = 1;
        ctx->pc = ctx->gpr[31];
        g_psx_dispatch.bail_first++;
        if (entry_depth != 0) {
            g_psx_exec.dispatch_depth--;
            return 0;
        }
        g_psx_exec.call_bail = 0;
        g_psx_dispatch.bail_flattened++;
        pc = ctx->gpr[31];
    }
}
