// The first run a new user sees: the built tovalin started with no BIOS
// and no disc picks the bundled BIOS and the demo disc beside it, boots
// the demo and keeps running until it is told to stop; a stop signal ends
// it with code 0 after the memory cards were written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using Running = qvtest::RunningProgram;

TEST(FirstRun, HeadlessBootsTheDemoFromTheDiscBesideTovalin) {
    qvtest::TempDir tmp;
    Running r({QV_TOVALIN_EXE, "--headless", "--memcard-dir", tmp.path().string()}, {}, tmp.path());
    ASSERT_TRUE(r.wait_for("tty: demo: frame 60\n", 60)) << r.err();
    EXPECT_EQ(r.stop(SIGTERM), 0) << r.err();
    const std::string &e = r.err();
    const fs::path dir = fs::path(QV_TOVALIN_EXE).parent_path();
    const std::string lines[] = {
        "quorvalen: main() entered\n",
        "quorvalen runtime: loading BIOS from " + (dir / "bios" / "openbios.bin").string() + "\n",
        "quorvalen runtime: executing from PC=0xBFC00000\n",
        "tty: demo: booted from the disc by the bundled BIOS\n",
        "tty: demo: drawing\n",
        "tty: demo: frame 60\n",
    };
    size_t at = 0;
    for (const std::string &l : lines) {
        const size_t found = e.find(l, at);
        EXPECT_NE(found, std::string::npos) << "in order: " << l << e;
        if (found != std::string::npos) at = found + l.size();
    }
}

TEST(FirstRun, AHiddenWindowUnderXvfbEndsWithCode0AndTheCardsWrittenOnSigterm) {
    // The display server picks a free display and says which on fd 3.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Running x({"/usr/bin/Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, {}, {},
              fds[1]);
    ::close(fds[1]);
    std::string display;
    for (char c; ::read(fds[0], &c, 1) == 1 && c != '\n';) display += c;
    ::close(fds[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start: " << x.err();

    qvtest::TempDir tmp;
    // Under LeakSanitizer, SDL's video start leaves its known bytes inside
    // libdbus and Mesa: the display tests' suppressions name only those.
    const std::string lsan = std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR + "/tests/gpu/display/lsan.supp";
    // The software renderer: what this checks does not depend on OpenGL.
    Running r({QV_TOVALIN_EXE, "--hidden-window", "--renderer", "software", "--memcard-dir", tmp.path().string()},
              {"DISPLAY=:" + display, lsan}, tmp.path());
    ASSERT_TRUE(r.wait_for("tty: demo: drawing\n", 90)) << r.err();
    EXPECT_EQ(r.stop(SIGTERM), 0) << r.err();
    EXPECT_EQ(r.err().find("SDL_"), std::string::npos) << r.err();
    for (const char *card : {"card1.mcd", "card2.mcd"}) {
        std::error_code ec;
        EXPECT_EQ(fs::file_size(tmp.file(card), ec), 131072u) << card << (ec ? " missing" : "");
    }
    x.stop(SIGTERM);
}

} // namespace
