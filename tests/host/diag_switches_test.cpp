// The start-up switches of the traces through the built program: the
// parity and device-event traces are armed from theirs (a watched word
// that is no address named and skipped), and the
// function-entry trace takes the arm list of PSX_FNTRACE_ARM when the
// debug server starts, naming a word it cannot read and keeping the rest.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/loopback_client.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace {

TEST(DiagSwitches, TheTraceSwitchesAreHeardInARealRun) {
    qvtest::TempDir tmp;
    const int port = qvtest::free_port();
    qvtest::RunningProgram r(
        {QV_TOVALIN_EXE, "--headless", "--debug-port", std::to_string(port), "--memcard-dir", tmp.path().string()},
        {"PSX_PARITY_TRACE=1", "PSX_PARITY_WATCH=0x80010000, zz", "PSX_FNTRACE_ARM=all,zz;0x80010000"}, tmp.path(),
        -1, true);
    ASSERT_TRUE(r.wait_for("tty: demo: drawing\n", 60)) << r.err();
    EXPECT_EQ(qvtest::ask(port, "{\"cmd\":\"quit\",\"id\":3}\n"), "{\"id\":3,\"ok\":true}\n");
    EXPECT_EQ(r.wait_exit(30), 0) << r.err();
    const std::string err = r.err();
    for (const char *line : {"quorvalen: PSX_PARITY_WATCH: \"zz\" is not a 32-bit address; skipped\n",
                             "quorvalen: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (1 watch)\n",
                             "quorvalen: device-event trace ARMED\n",
                             "quorvalen: PSX_FNTRACE_ARM: \"zz\" is not a 32-bit address; it is skipped\n"})
        EXPECT_NE(err.find(line), std::string::npos) << line << err;
    EXPECT_EQ(err.find("PSX_FNTRACE_ARM is unavailable"), std::string::npos) << err;
}

} // namespace
