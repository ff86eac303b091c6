#include "psx_fatal.h"

#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "diag/crash_trace.h"
#include "diag/debug_server.h"

namespace {
psx_fatal_hook_fn s_hook = nullptr;

[[noreturn]] void stop(const char *message, int code) {
    std::fputs(message, stderr);
    std::fflush(stderr);
    if (s_hook) s_hook(message, code);
    std::exit(code);
}
} // namespace

extern "C" void psx_fatal_set_hook(psx_fatal_hook_fn hook) { s_hook = hook; }

extern "C" void psx_fatal_startup(const char *fmt, ...) {
    char text[1024];
    int n = std::snprintf(text, sizeof text, "FATAL: ");
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text + n, sizeof text - static_cast<size_t>(n), fmt, ap);
    va_end(ap);
    stop(text, 1);
}

extern "C" void psx_fatal_halt(const char *message) {
    const char *reason = message ? message : "(fatal)";
    char text[4800];
    std::snprintf(text, sizeof text, "quorvalen: fatal: %s\n", reason);
    std::fputs(text, stderr);
    std::fflush(stderr);
    if (s_hook) s_hook(text, 1);
    // The first fatal stop writes the last-run report and the fatal freeze
    // dump; the at-exit report then keeps its reason.
    if (psx_crash_trace_fatal(reason)) {
        char path[4200];
        if (psx_crash_trace_path(PSX_LAST_RUN_REPORT_NAME, path, sizeof path))
            std::fprintf(stderr, "quorvalen: last-run report: %s\n", path);
    }
    int listening = 0;
    unsigned port = 0;
    debug_server_get_status(&listening, &port, nullptr);
    if (!listening) std::exit(1);
    std::fprintf(stderr,
                 "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %u for post-mortem "
                 "ring queries.\n",
                 g_psx_fatal_reason ? g_psx_fatal_reason : reason, port);
    std::fflush(stderr);
    // The guest never runs again; debug clients can still read the rings.
    for (;;) {
        debug_server_poll();
        timespec t{0, 1000 * 1000};
        nanosleep(&t, nullptr);
    }
}
