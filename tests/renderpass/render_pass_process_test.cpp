// The render-pass switches in a real run of the built tovalin on its demo:
// the session reset reads them, the demo runs on, and since no stereo pair
// can run in this build the run says they are idle; a value out of range
// is refused with a line naming it.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "support/running_program.h"
#include "support/test_support.h"

namespace {

std::string demo_run(const std::vector<std::string> &env) {
    qvtest::TempDir tmp;
    const std::vector<std::string> argv{QV_TOVALIN_EXE, "--headless", "--memcard-dir", tmp.path().string()};
    qvtest::RunningProgram r(argv, env, std::filesystem::path(QV_TOVALIN_EXE).parent_path(), -1, true);
    const bool drawing = r.wait_for("tty: demo: drawing\n", 60);
    r.stop(SIGTERM);
    EXPECT_TRUE(drawing) << r.err();
    return r.err();
}

TEST(RenderPassProcess, TheTraceAndShedSwitchesReachTheSessionAndSayTheyAreIdle) {
    const std::string on = demo_run({"PSX_FRAME_TRACE=1", "PSX_FRAME_TRACE_CAP=100", "PSX_STEREO_SHED_MAX_STREAK=500"});
    EXPECT_NE(on.find("quorvalen: frame trace on (128 records) but empty: no stereo pair runs in this build\n"),
              std::string::npos)
        << on;
    EXPECT_NE(on.find("quorvalen: PSX_STEREO_SHED_MAX_STREAK=500 refused: expected a whole number from 1 to 240\n"),
              std::string::npos)
        << on;
    EXPECT_NE(on.find("quorvalen: PSX_STEREO_SHED settings not used: no stereo pair runs in this build\n"),
              std::string::npos)
        << on;
    const std::string off = demo_run({"PSX_FRAME_TRACE=0"});
    EXPECT_EQ(off.find("frame trace"), std::string::npos) << off;
    EXPECT_EQ(off.find("PSX_STEREO_SHED"), std::string::npos) << off;
}

} // namespace
