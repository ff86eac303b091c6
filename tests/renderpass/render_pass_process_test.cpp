// The render-pass switches in a real run of the built tovalin on its demo:
// the session reset reads them, the demo runs on, and since no stereo pair
// or other pass can run in this build the run says they are idle; a value out of range
// is refused with a line naming it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/staged_tovalin.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace {

// The first-run demo's game.toml beside a staged copy of tovalin.
std::string demo_run(const std::vector<std::string> &env) {
    namespace fs = std::filesystem;
    // Only the case's own switches reach the run.
    for (const char *name : {"PSX_FRAME_TRACE", "PSX_FRAME_TRACE_CAP", "PSX_STEREO_SHED", "PSX_STEREO_SHED_PROBE_MS",
                             "PSX_STEREO_SHED_MAX_STREAK", "PSX_STEREO_SHED_HYSTERESIS",
                             "PSX_RENDER_PASS_WATCHDOG", "PSX_RENDER_PASS_VERIFY", "PSX_RENDER_PASS_REFUSE",
                             "PSX_RENDER_PASS_BUDGET", "PSX_STEREO_BASELINE", "PSX_STEREO_SHED_BUDGET_MS"})
        unsetenv(name);
    qvtest::TempDir tmp;
    const fs::path exe = qvtest::stage_tovalin(tmp.path());
    qvtest::stage_first_run_game(tmp.path());
    const std::vector<std::string> argv{exe.string(), "--headless", "--memcard-dir", tmp.path().string()};
    qvtest::RunningProgram r(argv, env, tmp.path(), -1, true);
    const bool drawing = r.wait_for("tty: demo: drawing\n", 60);
    r.stop(SIGTERM);
    EXPECT_TRUE(drawing) << r.err();
    return r.err();
}

TEST(RenderPassProcess, TheTraceAndShedSwitchesReachTheSessionAndSayTheyAreIdle) {
    const std::string on = demo_run({"PSX_FRAME_TRACE=1", "PSX_FRAME_TRACE_CAP=100", "PSX_STEREO_SHED_MAX_STREAK=500",
                                     "PSX_RENDER_PASS_WATCHDOG=5000"});
    EXPECT_NE(on.find("quorvalen: frame trace on (128 records) but empty: no stereo pair runs in this build\n"),
              std::string::npos)
        << on;
    EXPECT_NE(on.find("quorvalen: PSX_STEREO_SHED_MAX_STREAK=500 refused: expected a whole number from 1 to 240\n"),
              std::string::npos)
        << on;
    EXPECT_NE(on.find("quorvalen: PSX_STEREO_SHED settings not used: no stereo pair runs in this build\n"),
              std::string::npos)
        << on;
    EXPECT_NE(on.find("quorvalen: PSX_RENDER_PASS settings not used: no mod registers a render pass in this build\n"),
              std::string::npos)
        << on;
    // The stereo baseline switch belongs to the transaction too.
    const std::string baseline = demo_run({"PSX_STEREO_BASELINE=0"});
    EXPECT_NE(
        baseline.find("quorvalen: PSX_RENDER_PASS settings not used: no mod registers a render pass in this build\n"),
        std::string::npos)
        << baseline;
    // The generated frames' budget belongs to the passes too.
    const std::string pass_budget = demo_run({"PSX_RENDER_PASS_BUDGET=50"});
    EXPECT_NE(pass_budget.find(
                  "quorvalen: PSX_RENDER_PASS settings not used: no mod registers a render pass in this build\n"),
              std::string::npos)
        << pass_budget;
    // The pair budget is the shed policy's too.
    const std::string budget = demo_run({"PSX_STEREO_SHED_BUDGET_MS=8"});
    EXPECT_NE(budget.find("quorvalen: PSX_STEREO_SHED settings not used: no stereo pair runs in this build\n"),
              std::string::npos)
        << budget;
    const std::string off = demo_run({"PSX_FRAME_TRACE=0"});
    EXPECT_EQ(off.find("PSX_RENDER_PASS"), std::string::npos) << off;
    EXPECT_EQ(off.find("frame trace"), std::string::npos) << off;
    EXPECT_EQ(off.find("PSX_STEREO_SHED"), std::string::npos) << off;
}

} // namespace
