#include "diag/parity_trace.h"

// The parity trace is never armed without the diagnostics module.
extern "C" void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
