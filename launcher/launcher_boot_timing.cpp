#include "launcher/launcher_timing.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/host_time.h"
#include "psx_env.h"

// Start-up marks: with PSX_LAUNCHER_BOOT_TIMING (or, when that is unset or
// empty, LNG_BOOT_TIMING) switched on, each mark prints the time since the
// previous mark and since the first.
extern "C" void launcher_boot_timing_mark(const char *name) {
    static const bool enabled = [] {
        const char *v = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
        if (!v || !*v) v = std::getenv("LNG_BOOT_TIMING");
        return v && *v && psx_env_parse_on_off(v) == 1;
    }();
    if (!enabled) return;
    static const uint64_t first_ns = psx_host_mono_ns();
    static uint64_t last_ns = first_ns;
    const uint64_t now = psx_host_mono_ns();
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", double(now - last_ns) / 1e6,
                 double(now - first_ns) / 1e6, name && *name ? name : "?");
    last_ns = now;
    std::fflush(stderr);
}
