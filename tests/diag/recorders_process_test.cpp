// The recorders' switches in a real run of the staged tovalin on the
// first-run demo: they are read when the debug server starts, and each
// changes what the run does.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "host/staged_tovalin.h"
#include "support/loopback_client.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A headless run of the staged tovalin on the first-run demo (its
// game.toml beside the copy) until the demo draws; the output so far.
std::string demo_run(const std::vector<std::string> &env, bool debug_port) {
    qvtest::TempDir tmp;
    const fs::path exe = qvtest::stage_tovalin(tmp.path());
    qvtest::stage_first_run_game(tmp.path());
    std::vector<std::string> argv{exe.string(), "--headless", "--memcard-dir", tmp.path().string()};
    if (debug_port) argv.insert(argv.end(), {"--debug-port", std::to_string(qvtest::free_port())});
    qvtest::RunningProgram r(argv, env, tmp.path(), -1, true);
    const bool drew = r.wait_for("tty: demo: frame 60\n", 60);
    EXPECT_EQ(r.stop(SIGTERM), 0) << r.err();
    EXPECT_TRUE(drew) << r.err();
    return r.err();
}

TEST(RecordersProcess, TheCycleProfilePeriodAndTheImageRingFollowTheEnvironmentWhenTheServerRuns) {
    const std::string set = demo_run({"PSX_GCP_PERIOD=0x800", "PSX_PRESENT_IMAGE_RING=1"}, true);
    EXPECT_NE(set.find("quorvalen: guest cycle profile: one sample every 2048 guest cycles\n"), std::string::npos)
        << set;
    EXPECT_NE(set.find("quorvalen: present image ring on: 600 thumbnails 120 rows high (98.9 MiB)\n"),
              std::string::npos)
        << set;

    const std::string bad = demo_run({"PSX_GCP_PERIOD=0", "PSX_PRESENT_IMAGE_RING=0"}, true);
    EXPECT_NE(bad.find("quorvalen: PSX_GCP_PERIOD '0' is not a period of 64 or more guest cycles; using 4096\n"),
              std::string::npos)
        << bad;
    EXPECT_NE(bad.find("one sample every 4096 guest cycles\n"), std::string::npos) << bad;
    EXPECT_EQ(bad.find("present image ring"), std::string::npos) << bad;

    // Without the server nothing records, so nothing is read or set up.
    const std::string off = demo_run({"PSX_GCP_PERIOD=0", "PSX_PRESENT_IMAGE_RING=1"}, false);
    EXPECT_EQ(off.find("guest cycle profile"), std::string::npos) << off;
    EXPECT_EQ(off.find("PSX_GCP_PERIOD"), std::string::npos) << off;
    EXPECT_EQ(off.find("present image ring"), std::string::npos) << off;
}

} // namespace
