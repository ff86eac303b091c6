// A program that ends the way a test asks, with the crash handlers and the
// freeze watchdog of the runtime running: crash_child MODE WRITABLE_DIR
// [PORT]. Modes: "abort" (abort()), "segv" (a store to an unmapped
// address), "hang" (the main thread blocks in a native loop), "fatal" (a
// fatal halt while the debug server listens on PORT, so the process stays
// up), "fatal-served" (the same with stop requests served, as a session
// does), "hang-served" (a blocked main thread while stop requests are
// served, so nothing answers them), "two-crashes" (the main thread
// segfaults; a second thread aborts while the report is being written),
// "exit" (returns 0).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "diag/crash_trace.h"
#include "diag/debug_server.h"
#include "diag/watchdog.h"
#include "psx_fatal.h"

extern "C" {
volatile uint64_t qv_child_spins;

// Where the freeze dump must find the main thread.
__attribute__((noinline)) void qv_child_native_block(void) {
    for (;;) qv_child_spins = qv_child_spins + 1;
}
}

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    const char *mode = argv[1];
    psx_crash_trace_install_handlers();
    psx_crash_trace_set_writable_dir(argv[2]);
    psx_crash_trace_set_exit_origin("crash_child");
    if (!freeze_heartbeat_start("crash-child")) return 3;
    // Stops are served before the child says it is ready: a stop sent at
    // once finds them served.
    const bool served = std::strcmp(mode, "hang-served") == 0;
    if (served) psx_crash_trace_serve_stops(1);
    std::fputs("crash_child: ready\n", stderr);
    if (std::strcmp(mode, "abort") == 0) std::abort();
    if (std::strcmp(mode, "segv") == 0) {
        volatile uintptr_t where = 16;
        *reinterpret_cast<volatile int *>(where) = 1;
        return 4;
    }
    if (std::strcmp(mode, "hang") == 0) qv_child_native_block();
    if (served) qv_child_native_block();
    if (std::strcmp(mode, "two-crashes") == 0) {
        // The second crash comes once the first one's report is on disk
        // (its checkpoint), while the first thread still writes.
        const std::string report = std::string(psx_crash_trace_folder()) + "/" + PSX_LAST_RUN_REPORT_NAME;
        std::thread([report] {
            while (!std::filesystem::exists(report)) std::this_thread::yield();
            std::abort();
        }).detach();
        volatile uintptr_t where = 16;
        *reinterpret_cast<volatile int *>(where) = 1;
        return 4;
    }
    if (std::strcmp(mode, "fatal-served") == 0 && argc > 3) {
        psx_crash_trace_serve_stops(1);
        debug_server_init(std::atoi(argv[3]));
        psx_fatal_halt("child fatal stop");
    }
    if (std::strcmp(mode, "fatal") == 0 && argc > 3) {
        debug_server_init(std::atoi(argv[3]));
        psx_fatal_halt("child fatal stop");
    }
    if (std::strcmp(mode, "exit") == 0) return 0;
    return 2;
}
