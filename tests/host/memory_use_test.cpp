// Peak resident memory of the first-run demo as a user starts it: the
// staged tovalin with the build's demo, no debug server, read from the
// kernel's high-water mark (what /usr/bin/time -v reports) once the demo
// has run 600 frames.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/staged_tovalin.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace {

using Running = qvtest::RunningProgram;

// VmHWM of a running process in KiB; -1 when unreadable.
long peak_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The demo run until frame 600; its peak in KiB, or -1 when it did not get
// there (the reason added to the test's failures).
long demo_peak(const std::vector<std::string> &args, const std::vector<std::string> &env) {
    qvtest::TempDir tmp;
    qvtest::stage_first_run_game(tmp.path());
    std::vector<std::string> argv{qvtest::stage_tovalin(tmp.path()).string(), "--no-launcher", "--memcard-dir",
                                  tmp.path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    Running r(argv, env, tmp.path());
    if (!r.wait_for("tty: demo: frame 600\n", 180)) {
        ADD_FAILURE() << "the demo did not reach frame 600: " << r.err();
        return -1;
    }
    const long kib = peak_kib(r.pid());
    EXPECT_EQ(r.stop(SIGTERM), 0) << r.err();
    return kib;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(MemoryUse, TheHeadlessDemoPeaksUnder60MB) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory is not the program's";
    const long kib = demo_peak({"--headless"}, {});
    RecordProperty("peak_rss_kib", static_cast<int>(kib));
    ASSERT_GT(kib, 0);
    EXPECT_LE(kib * 1024, 60'000'000L) << kib << " KiB";
}

// Under Xvfb most of the window's peak is the GL driver's (llvmpipe and
// the LLVM library it loads: about 80 MB here, and different on every
// machine), so the bound only catches a return of the fixed buffers this
// program used to hold (the trace rings, the shader compiler's state,
// VRAM-sized staging); the figure is in the test's properties.
TEST(MemoryUse, TheWindowedDemoPeakStaysWellBelowItsOldFigure) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory is not the program's";
    qvtest::Xvfb x("1280x720x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    const long kib = demo_peak({}, {"DISPLAY=:" + x.display(), "SDL_AUDIODRIVER=dummy"});
    RecordProperty("peak_rss_kib", static_cast<int>(kib));
    std::printf("windowed demo peak RSS: %ld KiB\n", kib);
    ASSERT_GT(kib, 0);
    EXPECT_LE(kib * 1024, 160'000'000L) << kib << " KiB";
}

} // namespace
