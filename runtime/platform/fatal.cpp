#include "psx_fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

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
    char text[1024];
    std::snprintf(text, sizeof text, "quorvalen: fatal: %s\n", message ? message : "(fatal)");
    stop(text, 1);
}
