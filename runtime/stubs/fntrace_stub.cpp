#include "diag/fntrace.h"

// Nothing is traced until the dispatcher and the diagnostics land; only
// the text translator's hook is called. The game counts as started only
// when a restored state says so; nothing marks it from dispatches.
namespace {
int s_game_started;
}

extern "C" {
psx_fn_entry_text_fn g_fntrace_text_hook;
uint64_t fntrace_write_count(void) { return 0; }
int fntrace_entry_at(uint64_t, PsxFnTraceEntry *) { return 0; }
void fntrace_record(struct CPUState *ctx, uint32_t pc) {
    if (g_fntrace_text_hook) g_fntrace_text_hook(ctx, pc);
}
void psx_segment_miss_record_kind(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
int fntrace_is_game_started(void) { return s_game_started; }
void fntrace_restore_game_started(int started) { s_game_started = started ? 1 : 0; }
}

extern "C" void fntrace_maybe_mark_game_started(struct CPUState *, uint32_t) {}
