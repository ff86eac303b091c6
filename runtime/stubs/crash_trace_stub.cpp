/*
 * Installs no handlers, keeps no exit origin and writes no dump.
 */
#include "diag/crash_trace.h"

extern "C" void psx_crash_trace_install_handlers(void) {}
extern "C" void psx_crash_trace_set_exit_origin(const char *) {}
extern "C" void psx_crash_trace_dump(const char *) {}
