// Rewind figures: the memory of one snapshot (bytes kept and bytes the
// allocator holds for it), per second of play at interval 15, the ring
// totals at depths 50 and 200, and the time of a capture and of a load
// (median of 21) on the rewind_frames guest program. Not a test: run by
// hand, the figures go into the commit.
//
// Callgrind, exact, with --toggle-collect='*namespace)::capture(*' (313
// captures, thumbnail included): 2.31 M host instructions per capture
// (the whole VRAM read out 0.98 M, comparing against the newest snapshot
// 0.57 M, thumbnail 0.35 M). Snapshots at depth 200, interval 1: 0.03 MiB
// each (the newest whole, the others the blocks they differ in).
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_guest.h"
#include "exec/guest_threads.h"
#include "gpu/gpu.h"
#include "guest_devices.h"
#include "guest_harness.h"
#include "savestate/rewind.h"
#include "savestate/savestate_slots.h"
#include "savestate/snap_ring.h"

namespace {

constexpr uint32_t kBios = 1, kEntry = 0x80010000u, kHint = 0x80010100u;
constexpr double kMiB = 1024.0 * 1024.0;
int s_resumes;

struct Totals {
    uint64_t bytes = 0, held = 0;
    uint32_t count = 0;
};
Totals ring_totals() {
    Totals t;
    const RbeSnapRing *r = psx_rewind_ring();
    for (uint32_t i = 0; r && i < r->capacity; i++)
        if (r->slots[i].occupied) {
            t.bytes += r->slots[i].size;
            t.held += malloc_usable_size(r->slots[i].data);
            t.count++;
        }
    return t;
}

void configure(unsigned interval, unsigned depth) {
    psx_rewind_reset_for_tests();
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(interval);
    psx_rewind_set_depth(depth);
    psx_rewind_configure(kBios, kEntry);
}

} // namespace

int main() {
    static CPUState cpu;
    if (!bench_boot_program("rewind_bench", "rewind_frames", &cpu, true)) return 1;
    psx_hle_scheduler_set_default(1);
    SavestateHostHooks hooks{};
    hooks.resume_at = [](uint32_t) { s_resumes++; };
    savestate_set_host_hooks(&hooks);
    gpu_set_vblank_callback(psx_rewind_note_frame);

    for (unsigned depth : {50u, 200u}) {
        configure(1, depth);
        qv_guest_run(&cpu, depth + depth / 10 + 10);
        const Totals t = ring_totals();
        std::printf("depth %u: %u snapshots, %.1f MiB kept, %.1f MiB held by the allocator (%.2f MiB each)\n", depth,
                    t.count, t.bytes / kMiB, t.held / kMiB, t.count ? t.held / kMiB / t.count : 0.0);
    }

    configure(15, 50);
    qv_guest_run(&cpu, 120);
    const Totals t = ring_totals();
    const double each = t.count ? double(t.held) / t.count : 0.0;
    std::printf("interval 15: %u snapshots in 120 frames; %.1f per second, %.1f MiB per second of play, "
                "%.0f s of history at depth 50\n",
                t.count, 60.0 / 15.0, each * 4.0 / kMiB, 15.0 * 50.0 / 60.0);

    // A capture is made at the poll after a due frame; interval 1 makes
    // every frame due.
    configure(1, 50);
    qv_guest_run(&cpu, 3);
    const double capture_ms = bench_median_ms([] {
        psx_rewind_note_frame();
        psx_rewind_poll(&cpu, kHint);
    });
    std::printf("capture: %.2f ms (%.3f ms per frame at interval 15)\n", capture_ms, capture_ms / 15.0);

    std::fflush(stderr);
    const int saved_err = dup(2);
    std::freopen("/dev/null", "w", stderr); // the loader's timing line per load
    const double load_ms = bench_median_ms([] {
        psx_rewind_toggle();
        psx_rewind_accept();
        psx_rewind_poll(&cpu, kHint);
    });
    std::fflush(stderr);
    dup2(saved_err, 2);
    close(saved_err);
    std::printf("load (with its backup): %.2f ms over %d loads\n", load_ms, s_resumes);
    gpu_set_vblank_callback(nullptr);
    psx_rewind_shutdown();
    return 0;
}
