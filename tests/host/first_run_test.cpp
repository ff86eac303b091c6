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

#include "support/test_support.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

// A program running in the background with its standard error captured.
class Running {
public:
    Running(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env, const fs::path &cwd,
            int keep_fd = -1) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        std::vector<std::string> env;
        for (char **e = environ; *e; e++) env.emplace_back(*e);
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        std::vector<char *> cargv, cenv;
        for (const std::string &a : argv) cargv.push_back(const_cast<char *>(a.c_str()));
        cargv.push_back(nullptr);
        for (const std::string &kv : env) cenv.push_back(const_cast<char *>(kv.c_str()));
        cenv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            int in = ::open("/dev/null", O_RDWR);
            ::dup2(in, 0);
            ::dup2(in, 1);
            ::dup2(fds[1], 2);
            if (keep_fd >= 0) ::dup2(keep_fd, 3);
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::execve(cargv[0], cargv.data(), cenv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        err_fd_ = fds[0];
    }
    ~Running() {
        if (pid_ > 0 && code_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (err_fd_ >= 0) ::close(err_fd_);
    }
    // Reads standard error until it holds text or seconds pass.
    bool wait_for(const std::string &text, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (err_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(int(left.count()))) return err_.find(text) != std::string::npos;
        }
        return true;
    }
    // Sends sig and returns the exit code (128 + signal when killed).
    int stop(int sig) {
        ::kill(pid_, sig);
        while (read_some(20000)) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return code_;
    }
    const std::string &err() const { return err_; }
    pid_t pid() const { return pid_; }

private:
    bool read_some(int ms) {
        pollfd p{err_fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char buf[4096];
        const ssize_t n = ::read(err_fd_, buf, sizeof buf);
        if (n <= 0) return false;
        err_.append(buf, size_t(n));
        return true;
    }
    pid_t pid_ = -1;
    int err_fd_ = -1;
    int code_ = -1;
    std::string err_;
};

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
