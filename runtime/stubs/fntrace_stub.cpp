#include "diag/fntrace.h"

// Nothing is traced until the dispatcher and the diagnostics land.
extern "C" uint64_t fntrace_write_count(void) { return 0; }
extern "C" int fntrace_entry_at(uint64_t, PsxFnTraceEntry *) { return 0; }
