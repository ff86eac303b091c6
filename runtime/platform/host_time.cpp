// Host clock over CLOCK_MONOTONIC and sleeps to an absolute deadline, so a
// signal that interrupts the sleep does not stretch or shorten it.
#include "platform/host_time.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr uint64_t kNsPerSec = 1000000000ull;

void sleep_ns(uint64_t ns) {
    if (ns == 0) return;
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return;
    uint64_t due = static_cast<uint64_t>(now.tv_sec) * kNsPerSec + static_cast<uint64_t>(now.tv_nsec) + ns;
    timespec until{};
    until.tv_sec = static_cast<time_t>(due / kNsPerSec);
    until.tv_nsec = static_cast<long>(due % kNsPerSec);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace

extern "C" {

uint64_t psx_host_mono_ns(void) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * kNsPerSec + static_cast<uint64_t>(t.tv_nsec);
}

uint64_t psx_host_mono_us(void) { return psx_host_mono_ns() / 1000u; }
uint64_t psx_host_mono_ms(void) { return psx_host_mono_ns() / 1000000u; }

void psx_host_sleep_micros(uint32_t micros) { sleep_ns(static_cast<uint64_t>(micros) * 1000u); }

uint32_t psx_host_sleep_ms_clamped(uint32_t ms) { return ms > PSX_HOST_SLEEP_MAX_MS ? PSX_HOST_SLEEP_MAX_MS : ms; }

void psx_host_sleep_ms(uint32_t ms) { sleep_ns(static_cast<uint64_t>(psx_host_sleep_ms_clamped(ms)) * 1000000u); }

} // extern "C"
