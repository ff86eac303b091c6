// Function replacements: up to 64 host functions that the RAM dispatcher
// tries after the function-entry hooks and before native or interpreted
// code. A handled call returns to the r31 the function was entered with.
#include "mods/mod_runtime_state.h"

#include "psx_cpu.h"

namespace {

constexpr uint32_t kMaxReplacements = 64;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

struct Replacement {
    uint32_t address; // physical
    psx_mod_function_replacement_fn replacement;
};

// The replacements in force (their count is the core's mod count) and
// the nesting of replacement calls.
struct ReplacementState {
    Replacement table[kMaxReplacements] = {};
    int depth = 0;
};
constinit ReplacementState s_repl;

} // namespace

extern "C" {

int psx_mod_set_function_replacement(uint32_t address, psx_mod_function_replacement_fn replacement) {
    if (address == 0 || (address & 3u)) return 0;
    const uint32_t phys = address & kPhysicalMask;
    uint32_t &count = g_psx_mod_counts.function_replacements;
    for (uint32_t i = 0; i < count; i++) {
        if (s_repl.table[i].address != phys) continue;
        if (replacement) {
            s_repl.table[i].replacement = replacement;
        } else {
            s_repl.table[i] = s_repl.table[count - 1];
            count--;
        }
        return 1;
    }
    if (!replacement) return 1;
    if (count >= kMaxReplacements) return 0;
    s_repl.table[count++] = {phys, replacement};
    return 1;
}

int psx_mod_try_function_replacement(CPUState *ctx, uint32_t address) {
    if (!ctx) return 0;
    const uint32_t phys = address & kPhysicalMask;
    for (uint32_t i = 0; i < g_psx_mod_counts.function_replacements; i++) {
        if (s_repl.table[i].address != phys) continue;
        const uint32_t ra = ctx->gpr[31];
        const int depth = s_repl.depth++;
        int handled;
        try {
            handled = s_repl.table[i].replacement(ctx, address);
        } catch (...) {
            s_repl.depth = depth;
            throw;
        }
        s_repl.depth = depth;
        if (!handled) return 0;
        ctx->pc = ra;
        return 1;
    }
    return 0;
}

void psx_mod_clear_function_replacements(void) { g_psx_mod_counts.function_replacements = 0; }

int psx_mod_function_replacement_depth(void) { return s_repl.depth; }

void psx_mod_function_replacement_restore_depth(int depth) { s_repl.depth = depth; }

} // extern "C"

namespace QuorvalenV4::modrt {
void clear_function_replacements() { psx_mod_clear_function_replacements(); }
} // namespace QuorvalenV4::modrt
