// Guest seconds per wall second of a game's frame loop, headless: every
// frame the guest program (tests/guest/programs/gameloop.c) moves 1400
// spinning objects, sorts a shaded quad and a sprite for each into an
// ordering table cleared by DMA, sends the table to the GPU (software
// renderer, no window) as a linked list and waits for the VBlank
// interrupt by polling the count its handler keeps. Also reports guest
// instructions per second. Not a test: run by hand, the figures go into
// the commit that changes the guest-execution path.
//
//   game_bench [frames] [interp|native|both]
//
// "interp" times the interpreter, "native" the routines psxgen translated
// from the same program; "both" (the default) times the two and checks
// they end alike. Generated code counts no instructions, so "native"
// first runs the frames interpreted, untimed, for the count (both run the
// same guest instructions).
//
// Figures at this commit: 600 frames (10 guest seconds, the guest busy 57%
// of each frame), RelWithDebInfo, best of three on a 15-core machine at a
// load of about 1:
//   interpreter:    17.57 guest seconds per wall second, 306.4 M guest instructions/s
//   generated code: 36.97 guest seconds per wall second, 644.8 M guest instructions/s
// Under callgrind (exact, the difference of a 60- and a 30-frame run):
// 69.1 host instructions per guest instruction interpreted and 31.3 as
// generated code, of which the software drawing takes 15.4 in both.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "backend_run.h"
#include "bench_guest.h"
#include "exec/psx_bios_backend.h"
#include "gpu/psx_video_timing.h"
#include "guest_harness.h"
#include "interpreted_backend.h"

extern "C" const psx_bios_backend QvGuest_gameloop_psx_bios_backend;

namespace {

constexpr double kConsoleHz = 33868800.0;

struct Timed {
    double secs = 0;
    uint64_t insns = 0; // interpreted instructions (none for generated code)
    uint64_t cycles = 0;
    uint32_t frames = 0, vblanks = 0, result = 0, busy_lines = 0, done = 0;
};

Timed run(const std::string &bios, uint32_t frames, const psx_bios_backend *backend) {
    static CPUState cpu;
    if (!bench_load_program("game_bench", bios, "gameloop", &cpu, false)) std::exit(1);
    qv_guest_results_mut()->param = frames;
    const QvBackendRun run = qv_backend_run(&cpu, backend);
    Timed t;
    t.secs = run.secs;
    t.insns = run.interpreted;
    t.cycles = run.cycles;
    const QvGuestResults *r = qv_guest_results();
    t.done = r->done;
    if (t.done == 1 && r->count >= 4) {
        t.frames = r->values[0];
        t.vblanks = r->values[1];
        t.result = r->values[2];
        t.busy_lines = r->values[3];
    }
    return t;
}

bool alike(const Timed &a, const Timed &b) {
    return a.done == 1 && b.done == 1 && a.cycles == b.cycles && a.result == b.result && a.vblanks == b.vblanks;
}

void report(const char *what, const Timed &t, uint64_t insns) {
    const double guest_secs = double(t.cycles) / kConsoleHz;
    std::printf("%-15s %.3f s wall for %.2f guest s: %.2f guest seconds per wall second, %.1f M guest "
                "instructions/s\n",
                what, t.secs, guest_secs, guest_secs / t.secs, double(insns) / t.secs / 1e6);
}

} // namespace

int main(int argc, char **argv) {
    const uint32_t frames = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 300u;
    const std::string mode = argc > 2 ? argv[2] : "both";
    if (frames == 0 || (mode != "interp" && mode != "native" && mode != "both")) {
        std::fprintf(stderr, "usage: game_bench [frames > 0] [interp|native|both]\n");
        return 2;
    }
    const std::string bios = bench_blank_bios("game_bench");
    if (bios.empty()) return 1;
    const Timed interp = run(bios, frames, &qv_interpreted_backend);
    Timed native;
    if (mode != "interp") native = run(bios, frames, &QvGuest_gameloop_psx_bios_backend);
    std::filesystem::remove(bios);
    if (interp.done != 1 || interp.frames != frames) {
        std::fprintf(stderr, "quorvalen: game_bench: the interpreted run did not finish its %u frames\n", frames);
        return 1;
    }
    if (mode != "interp" && !alike(interp, native)) {
        std::fprintf(stderr,
                     "quorvalen: game_bench: the runs differ (result 0x%08X / 0x%08X, cycles %llu / %llu, "
                     "VBlanks %u / %u)\n",
                     interp.result, native.result, static_cast<unsigned long long>(interp.cycles),
                     static_cast<unsigned long long>(native.cycles), interp.vblanks, native.vblanks);
        return 1;
    }
    std::printf("game loop: %u frames, %u VBlanks, result 0x%08X, guest instructions %llu, guest busy %.0f%% of "
                "each frame\n",
                frames, interp.vblanks, interp.result, static_cast<unsigned long long>(interp.insns),
                100.0 * interp.busy_lines / (double(frames) * g_psx_lines_per_frame));
    if (mode != "native") report("interpreter:", interp, interp.insns);
    if (mode != "interp") report("generated code:", native, interp.insns);
    if (mode != "interp" && native.insns)
        std::printf("generated code left %llu instructions to the interpreter\n",
                    static_cast<unsigned long long>(native.insns));
    if (mode == "both") std::printf("generated / interpreted: %.1fx\n", interp.secs / native.secs);
    return 0;
}
