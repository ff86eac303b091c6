#include "psx_fatal.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>


namespace {
// What the host put in to hear of a fatal stop and to halt the machine.
struct FatalHooks {
    psx_fatal_hook_fn hook = nullptr;
    const PsxFatalHaltHooks *halt = nullptr;
};
FatalHooks s_fatal;

[[noreturn]] void stop(const char *message, int code) {
    std::fputs(message, stderr);
    std::fflush(stderr);
    if (s_fatal.hook) s_fatal.hook(message, code);
    std::exit(code);
}
} // namespace

extern "C" void psx_fatal_set_hook(psx_fatal_hook_fn hook) { s_fatal.hook = hook; }
extern "C" void psx_fatal_set_halt_hooks(const PsxFatalHaltHooks *hooks) { s_fatal.halt = hooks; }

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
    if (s_fatal.hook) s_fatal.hook(text, 1);
    const PsxFatalHaltHooks *h = s_fatal.halt;
    if (!h) std::exit(1);
    // The first fatal stop writes the last-run report and the fatal freeze
    // dump; the at-exit report then keeps its reason.
    char path[4200] = "";
    if (h->report && h->report(reason, path, sizeof path) && path[0])
        std::fprintf(stderr, "quorvalen: last-run report: %s\n", path);
    unsigned port = 0;
    if (!h->serving || !h->serving(&port)) std::exit(1);
    const char *held = h->reason ? h->reason() : nullptr;
    std::fprintf(stderr,
                 "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %u for post-mortem "
                 "ring queries.\n",
                 held ? held : reason, port);
    std::fflush(stderr);
    // The guest never runs again; debug clients can still read the rings.
    // A stop signal ends the halt (the report already holds the reason);
    // its self-pipe wakes the wait at once.
    const int fd = h->stop_fd ? h->stop_fd() : -1;
    for (;;) {
        if (h->stop_requested && h->stop_requested()) {
            std::fputs("quorvalen: stop signal received; ending the halted process\n", stderr);
            std::exit(1);
        }
        if (h->serve) h->serve();
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1) > 0 && (p.revents & POLLIN)) {
                char drain[64];
                while (read(fd, drain, sizeof drain) > 0) {
                }
            }
        } else {
            timespec t{0, 1000 * 1000};
            nanosleep(&t, nullptr);
        }
    }
}
