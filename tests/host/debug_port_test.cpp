// --debug-port through the built program: the first-run demo runs with the
// debug server on 127.0.0.1 only, a client pings it, reads the demo's
// 320 x 240 display from gpu_state and ends the run with quit, which takes
// the normal shutdown road. Without the option no socket is opened; a value
// that is no port stops start-up.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_client.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The local addresses of TCP listeners on port (from the kernel's table).
std::vector<std::string> listeners_on(int port) {
    std::vector<std::string> found;
    // Both tables are read, so a listener opened on IPv6 would show up too.
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream f(table);
        std::string line;
        // The first line holds the column titles.
        std::getline(f, line);
        while (std::getline(f, line)) {
            std::istringstream in(line);
            std::string slot, local, remote, state;
            in >> slot >> local >> remote >> state;
            const size_t colon = local.rfind(':');
            // State 0A is LISTEN, and the port is written in hexadecimal: 1F90 is 8080. The colon
            // is checked before substr uses its position.
            if (state == "0A" && colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port)
                found.push_back(local.substr(0, colon));
        }
    }
    return found;
}

// Socket descriptors the process holds.
int sockets_of(pid_t pid) {
    int n = 0;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    // With the error code, a process that is gone or cannot be read yields no entries and a count
    // of 0. A caller expecting 0 must therefore know that the process is still running.
    for (const auto &e : fs::directory_iterator(fds, ec)) {
        std::error_code lec;
        // A socket's link reads "socket:[inode]", and rfind from position 0 tests for that prefix.
        // A descriptor closed in the meantime gives an empty path and is not counted.
        if (fs::read_symlink(e.path(), lec).string().rfind("socket:", 0) == 0) n++;
    }
    return n;
}

TEST(DebugPort, TheDemoAnswersOnLoopbackAndQuitsThroughTheNormalShutdown) {
    qvtest::TempDir tmp;
    const int port = qvtest::free_port();
    qvtest::RunningProgram r(
        {QV_TOVALIN_EXE, "--headless", "--debug-port", std::to_string(port), "--memcard-dir", tmp.path().string()}, {},
        tmp.path(), -1, true);
    // The line is awaited before the first connection, which could otherwise come before the
    // server listens.
    ASSERT_TRUE(r.wait_for("quorvalen: debug server LISTENING on 127.0.0.1:" + std::to_string(port) + "\n", 60))
        << r.err();
    ASSERT_TRUE(r.wait_for("tty: demo: drawing\n", 60)) << r.err();
    EXPECT_EQ(listeners_on(port), std::vector<std::string>{"0100007F"});

    EXPECT_EQ(qvtest::ask(port, "{\"cmd\":\"ping\",\"id\":1}\n"), "{\"id\":1,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    // The bare word is run by the emulation thread between guest instructions.
    // Its frame is the debug frame counter, which every VBlank advances,
    // headless too.
    const auto frame_of = [&] {
        const std::string pong = qvtest::ask(port, "ping\n");
        EXPECT_EQ(pong.rfind("{\"id\":0,\"ok\":true,\"frame\":", 0), 0u) << pong;
        // The 8 is the length of "frame": with its quotes and colon; strtoull then stops at the
        // first character that is no digit.
        return std::strtoull(pong.c_str() + pong.find("\"frame\":") + 8, nullptr, 10);
    };
    const unsigned long long first = frame_of();
    EXPECT_GT(first, 0u);
    unsigned long long later = first;
    // Polls up to 50 times with 50 ms between, about 2.5 seconds of waiting at most, and stops as
    // soon as the counter moves.
    for (int tries = 0; tries < 50 && later == first; tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        later = frame_of();
    }
    EXPECT_GT(later, first);
    const std::string gpu = qvtest::ask(port, "{\"cmd\":\"gpu_state\",\"id\":2}\n");
    // Only the beginning is compared, as more fields follow the height.
    EXPECT_EQ(gpu.rfind("{\"id\":2,\"ok\":true,\"display_x\":0,\"display_y\":0,\"width\":320,\"height\":240,", 0), 0u)
        << gpu;
    EXPECT_EQ(qvtest::ask(port, "{\"cmd\":\"quit\",\"id\":3}\n"), "{\"id\":3,\"ok\":true}\n");
    EXPECT_EQ(r.wait_exit(30), 0) << r.err();
    for (const char *card : {"card1.mcd", "card2.mcd"}) {
        std::error_code ec;
        // A memory card image is 128 KiB, 131072 bytes. For a missing file file_size returns the
        // largest value, so the check fails and the message says so.
        EXPECT_EQ(fs::file_size(tmp.file(card), ec), 131072u) << card << (ec ? " missing" : "");
    }
    EXPECT_TRUE(listeners_on(port).empty());
}

TEST(DebugPort, ARunWithoutTheOptionOpensNoSocket) {
    qvtest::TempDir tmp;
    qvtest::RunningProgram r({QV_TOVALIN_EXE, "--headless", "--memcard-dir", tmp.path().string()}, {}, tmp.path(), -1,
                             true);
    ASSERT_TRUE(r.wait_for("tty: demo: drawing\n", 60)) << r.err();
    // The wait above shows that the program got as far as drawing, so the count is not taken
    // before start-up is done.
    EXPECT_EQ(sockets_of(r.pid()), 0);
    EXPECT_EQ(r.err().find("debug server"), std::string::npos) << r.err();
    EXPECT_EQ(r.stop(SIGTERM), 0) << r.err();
}

TEST(DebugPort, APortAlreadyTakenLeavesTheServerOffAndTheSessionRuns) {
    qvtest::TempDir tmp;
    int port = 0;
    // The holder stays open until the end of the test, so the program cannot bind the port at any
    // time during its run.
    const int holder = qvtest::listen_on_free_port(&port);
    ASSERT_GE(holder, 0);
    qvtest::RunningProgram r(
        {QV_TOVALIN_EXE, "--headless", "--debug-port", std::to_string(port), "--memcard-dir", tmp.path().string()}, {},
        tmp.path(), -1, true);
    EXPECT_TRUE(r.wait_for("quorvalen: debug server bind(" + std::to_string(port) + ") FAILED\n", 60)) << r.err();
    // Reaching frame 60 shows that the session goes on after the failed bind, and the socket count
    // below that no descriptor was left behind by it.
    EXPECT_TRUE(r.wait_for("tty: demo: frame 60\n", 60)) << r.err();
    EXPECT_EQ(sockets_of(r.pid()), 0);
    EXPECT_EQ(r.stop(SIGTERM), 0) << r.err();
    ::close(holder);
}

TEST(DebugPort, AValueThatIsNoPortStopsStartUp) {
    qvtest::TempDir tmp;
    // 0 and 65536 lie just outside the range, "12x" has a tail, " 80" has a leading space that the
    // C number functions would skip, and the last value overflows 64 bits.
    for (const char *value : {"0", "65536", "abc", "12x", "-5", " 80", "99999999999999999999"}) {
        const qvtest::ProcessResult r =
            qvtest::run_process({QV_TOVALIN_EXE, "--headless", "--debug-port", value, "--memcard-dir", tmp.path().string()},
                                {}, tmp.path());
        EXPECT_EQ(r.exit_code, 1) << value;
        EXPECT_NE(r.err.find(std::string("quorvalen: --debug-port value '") + value + "' is not a port number (1..65535)"),
                  std::string::npos)
            << value << r.err;
    }
    // The option comes last with nothing after it; it must be reported as an empty value and not
    // be ignored.
    const qvtest::ProcessResult r =
        qvtest::run_process({QV_TOVALIN_EXE, "--headless", "--memcard-dir", tmp.path().string(), "--debug-port"}, {},
                            tmp.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("quorvalen: --debug-port value '' is not a port number"), std::string::npos) << r.err;
}

} // namespace
