#include "diag/host_span.h"

// No span is recorded until the diagnostics rings land.
extern "C" uint64_t host_span_begin(void) { return 0; }
extern "C" void host_span_end(int, uint64_t, int) {}
